#include "orrin3d/state/images/output_merger.h"

namespace Orrin3D {
namespace {

BlendEntry BuildBlendEntry(const SBlendDescription& description, const STargetBlendDescription& target)
{
    BlendEntry entry;
    entry.Set(BlendEntry::BlendEnable, target.BlendEnable);
    entry.Set(BlendEntry::IndependentAlpha, target.IndependentAlphaEnable);
    entry.Set(BlendEntry::Op, EncodeBlendOp(target.Op));
    entry.Set(BlendEntry::OpAlpha, EncodeBlendOp(target.OpAlpha));
    entry.Set(BlendEntry::Src, EncodeBlendFactor(target.SrcBlend));
    entry.Set(BlendEntry::SrcAlpha, EncodeBlendFactor(target.SrcBlendAlpha));
    entry.Set(BlendEntry::Dest, EncodeBlendFactor(target.DestBlend));
    entry.Set(BlendEntry::DestAlpha, EncodeBlendFactor(target.DestBlendAlpha));
    entry.Set(BlendEntry::AlphaToCoverage, description.AlphaToCoverageEnable);
    entry.Set(BlendEntry::AlphaToCoverageDither, description.AlphaToCoverageEnable);
    entry.Set(BlendEntry::AlphaToOne, description.AlphaToOneEnable);
    entry.Set(BlendEntry::AlphaTestEnable, target.AlphaTestEnable);
    entry.Set(BlendEntry::AlphaTestFunc, target.AlphaTestFunc);
    entry.Set(BlendEntry::ClampRange, EncodeClampRange(target.ClampRange));
    entry.Set(BlendEntry::PreBlendClamp, target.PreBlendClamp);
    entry.Set(BlendEntry::PostBlendClamp, target.PostBlendClamp);
    entry.Set(BlendEntry::DitherEnable, target.DitherEnable);
    if (BlendEntry::DitherOffsetX.Fits(target.DitherOffsetX) && BlendEntry::DitherOffsetY.Fits(target.DitherOffsetY)) {
        entry.Set(BlendEntry::DitherOffsetX, target.DitherOffsetX);
        entry.Set(BlendEntry::DitherOffsetY, target.DitherOffsetY);
    }
    entry.Set(BlendEntry::LogicOpEnable, target.LogicOpEnable);
    entry.Set(BlendEntry::LogicOp, target.LogicOp);
    entry.Set(BlendEntry::WriteDisables, EncodeWriteDisables(target.WriteEnables));
    return entry;
}

void SetStencilFace(DepthStencilImage& image, const SStencilFaceFields& fields, const SStencilFaceDescription& face)
{
    image.Set(fields.Func, face.Func);
    image.Set(fields.FailOp, face.FailOp);
    image.Set(fields.DepthFailOp, face.DepthFailOp);
    image.Set(fields.PassOp, face.PassOp);
    image.Set(fields.ReadMask, fields.ReadMask.Fits(face.ReadMask) ? face.ReadMask : 0);
    image.Set(fields.WriteMask, fields.WriteMask.Fits(face.WriteMask) ? face.WriteMask : 0);
}

} // namespace

HardwareBlendFactor EncodeBlendFactor(BlendFactor factor)
{
    using enum HardwareBlendFactor;
    static constexpr HardwareBlendFactor kFactors[] = {Zero,
                                                       One,
                                                       SourceColor,
                                                       InverseSourceColor,
                                                       SourceAlpha,
                                                       InverseSourceAlpha,
                                                       DestinationAlpha,
                                                       InverseDestinationAlpha,
                                                       DestinationColor,
                                                       InverseDestinationColor,
                                                       SourceAlphaSaturate,
                                                       ConstantColor,
                                                       InverseConstantColor,
                                                       ConstantAlpha,
                                                       InverseConstantAlpha,
                                                       SecondSourceColor,
                                                       InverseSecondSourceColor,
                                                       SecondSourceAlpha,
                                                       InverseSecondSourceAlpha};
    return factor < BlendFactor::Invalid ? kFactors[static_cast<uint32_t>(factor)] : None;
}

uint32_t EncodeBlendOp(BlendOp op)
{
    return op < BlendOp::Invalid ? static_cast<uint32_t>(op) : 0;
}

uint32_t EncodeClampRange(ColorClampRange range)
{
    return range < ColorClampRange::Invalid ? static_cast<uint32_t>(range) : 0;
}

uint32_t EncodeWriteDisables(const SChannelMask& enables)
{
    BlendEntry entry;
    entry.Set(BlendEntry::DisableRed, !enables.Red);
    entry.Set(BlendEntry::DisableGreen, !enables.Green);
    entry.Set(BlendEntry::DisableBlue, !enables.Blue);
    entry.Set(BlendEntry::DisableAlpha, !enables.Alpha);
    return entry.Get(BlendEntry::WriteDisables);
}

BlendImage BuildBlendImage(const SBlendDescription& description)
{
    BlendImage image;
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        image[target] = BuildBlendEntry(description, description.Targets[target]);
    }
    return image;
}

DepthStencilImage BuildDepthStencilImage(const SDepthStencilDescription& description)
{
    DepthStencilImage image;
    SetStencilFace(image, DepthStencilImage::Front, description.Front);
    SetStencilFace(image, DepthStencilImage::Back, description.Back);
    image.Set(DepthStencilImage::TwoSidedStencil, description.TwoSidedStencilEnable);
    image.Set(DepthStencilImage::StencilWriteEnable, description.StencilWriteEnable);
    image.Set(DepthStencilImage::StencilTestEnable, description.StencilTestEnable);
    image.Set(DepthStencilImage::DepthWriteEnable, description.DepthWriteEnable);
    image.Set(DepthStencilImage::DepthFunc, description.DepthFunc);
    image.Set(DepthStencilImage::DepthTestEnable, description.DepthTestEnable);
    return image;
}

} // namespace Orrin3D
