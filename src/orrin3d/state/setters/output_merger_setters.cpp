/*
 * Records blending, depth, stencil and sample-mask state for the emission. Values take one of two
 * ways: some are encoded at once and packed into the images with Update, while blend factors, the
 * alpha test and the depth and stencil values stay unencoded in the record through Store. Setters
 * for a single target pass through SetTargetField or SetFactor, which hold the range check. The
 * sample mask is different, because the command depends on the sample count and on a pending depth
 * clear as well as on the mask given.
 */
#include "orrin3d/state/setters/output_merger_setters.h"

#include "orrin3d/state/images/output_merger.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// Bounds the stencil read and write masks, and cuts the stencil reference to its low byte.
constexpr uint32_t kLargestStencilValue = 0xFF;

// The match is exact and covers all four channels: (1, 1, 1, 0) equals none of the three and is
// refused.
bool IsAcceptedQuad(const SColor& value)
{
    constexpr SColor kAccepted[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}};
    return std::ranges::find(kAccepted, value) != std::end(kAccepted);
}

} // namespace

void COutputMergerSetters::SetBlendState(CBlendState* state)
{
    m_Record.Bind(m_Record.BlendState, state, BindDirty::BlendState);
}

void COutputMergerSetters::SetDepthStencilState(CDepthStencilState* state)
{
    m_Record.Bind(m_Record.DepthStencilState, state, BindDirty::DepthStencilState);
}

void COutputMergerSetters::SetTargetField(uint32_t target, SField field, uint32_t value)
{
    // The one range check for the packed fields; the public setters hand over their target
    // unchecked.
    if (target < kRenderTargetCount) {
        m_Record.Update(m_Record.Images.Blend[target], field, value, BindDirty::BlendValues);
    }
}

void COutputMergerSetters::SetFieldOfAllTargets(SField field, uint32_t value)
{
    // Each target's entry has its own copy of such a setting, so every copy must be written for
    // the targets to agree.
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        SetTargetField(target, field, value);
    }
}

// Factors reach the image only at emission, which adapts them to targets without alpha.
void COutputMergerSetters::SetFactor(uint32_t target, BlendFactor STargetBlendDescription::*member, BlendFactor factor)
{
    // The member pointer picks which of the four factors is written, so that they share this check
    // and one dirty bit.
    if (target < kRenderTargetCount) {
        m_Record.Store(m_Record.BlendValues.Targets[target].*member, factor, BindDirty::BlendValues);
    }
}

void COutputMergerSetters::SetBlendEnable(uint32_t target, bool enable)
{
    SetTargetField(target, BlendEntry::BlendEnable, enable);
}

void COutputMergerSetters::SetIndependentAlphaBlendEnable(uint32_t target, bool enable)
{
    SetTargetField(target, BlendEntry::IndependentAlpha, enable);
}

void COutputMergerSetters::SetPreBlendClamp(uint32_t target, bool enable)
{
    SetTargetField(target, BlendEntry::PreBlendClamp, enable);
}

void COutputMergerSetters::SetPostBlendClamp(uint32_t target, bool enable)
{
    SetTargetField(target, BlendEntry::PostBlendClamp, enable);
}

void COutputMergerSetters::SetSrcBlend(uint32_t target, BlendFactor factor)
{
    SetFactor(target, &STargetBlendDescription::SrcBlend, factor);
}

void COutputMergerSetters::SetDestBlend(uint32_t target, BlendFactor factor)
{
    SetFactor(target, &STargetBlendDescription::DestBlend, factor);
}

void COutputMergerSetters::SetSrcBlendAlpha(uint32_t target, BlendFactor factor)
{
    SetFactor(target, &STargetBlendDescription::SrcBlendAlpha, factor);
}

void COutputMergerSetters::SetDestBlendAlpha(uint32_t target, BlendFactor factor)
{
    SetFactor(target, &STargetBlendDescription::DestBlendAlpha, factor);
}

void COutputMergerSetters::SetBlendOp(uint32_t target, BlendOp op)
{
    SetTargetField(target, BlendEntry::Op, EncodeBlendOp(op));
}

void COutputMergerSetters::SetBlendOpAlpha(uint32_t target, BlendOp op)
{
    SetTargetField(target, BlendEntry::OpAlpha, EncodeBlendOp(op));
}

void COutputMergerSetters::SetRenderTargetWriteMask(uint32_t target, const SChannelMask& enables)
{
    // The caller gives the channels to write, but the field is one of disables, so the mask must
    // pass through the encoder and not be stored as it is.
    SetTargetField(target, BlendEntry::WriteDisables, EncodeWriteDisables(enables));
}

void COutputMergerSetters::SetClampRange(ColorClampRange range)
{
    SetFieldOfAllTargets(BlendEntry::ClampRange, EncodeClampRange(range));
}

void COutputMergerSetters::SetDitherEnable(bool enable)
{
    SetFieldOfAllTargets(BlendEntry::DitherEnable, enable);
}

void COutputMergerSetters::SetLogicOpEnable(bool enable)
{
    SetFieldOfAllTargets(BlendEntry::LogicOpEnable, enable);
}

void COutputMergerSetters::SetAlphaToOneEnable(bool enable)
{
    SetFieldOfAllTargets(BlendEntry::AlphaToOne, enable);
}

void COutputMergerSetters::SetDitherOffset(uint32_t x, uint32_t y)
{
    // Both coordinates are tested before either is written. A y that does not fit therefore cannot
    // leave a new x beside the old y.
    if (BlendEntry::DitherOffsetX.Fits(x) && BlendEntry::DitherOffsetY.Fits(y)) {
        SetFieldOfAllTargets(BlendEntry::DitherOffsetX, x);
        SetFieldOfAllTargets(BlendEntry::DitherOffsetY, y);
    }
}

void COutputMergerSetters::SetLogicOpFunction(uint32_t truthTable)
{
    SetFieldOfAllTargets(BlendEntry::LogicOp, truthTable);
}

void COutputMergerSetters::SetAlphaTestEnable(bool enable)
{
    // The alpha test is kept in each target's description although the caller names no target. The
    // loop takes references, so that Store changes the record and not a copy.
    for (STargetBlendDescription& target : m_Record.BlendValues.Targets) {
        m_Record.Store(target.AlphaTestEnable, enable, BindDirty::BlendValues);
    }
}

void COutputMergerSetters::SetAlphaTestFunc(CompareFunction function)
{
    for (STargetBlendDescription& target : m_Record.BlendValues.Targets) {
        m_Record.Store(target.AlphaTestFunc, function, BindDirty::BlendValues);
    }
}

void COutputMergerSetters::SetAlphaTestReference(float reference)
{
    // Has a setup bit of its own, so a new reference does not mark the blend values dirty.
    m_Record.Store(m_Record.AlphaTestReference, reference, SetupDirty::AlphaTestReference);
}

void COutputMergerSetters::SetAlphaToCoverageEnable(bool enable)
{
    m_Record.Store(m_Record.BlendValues.AlphaToCoverageEnable, enable, BindDirty::BlendValues);
}

void COutputMergerSetters::SetBlendConstant(const SColor& color)
{
    for (uint32_t channel = 0; channel < color.size(); ++channel) {
        // The four channels lie in consecutive fields: channel 2 goes to BlendConstant + 2.
        m_Record.Update(m_Record.Images.ColorCalculator, ColorCalculatorImage::BlendConstant + channel, color[channel]);
    }
}

void COutputMergerSetters::SetColorWritesEnabled(bool enable)
{
    // The write masks of the targets are left alone, so they are still in place when color writes
    // are turned on again.
    m_Record.Store(m_Record.ColorWritesEnabled, enable, SetupDirty::ColorWrites);
}

void COutputMergerSetters::SetSetupQuad13(const SColor& value)
{
    // A refused quad leaves the earlier one in force.
    if (IsAcceptedQuad(value)) {
        m_Record.Store(m_Record.SetupQuad13, value, SetupDirty::SetupQuad13);
    }
}

void COutputMergerSetters::SetSetupQuad14(const SColor& value)
{
    if (IsAcceptedQuad(value)) {
        m_Record.Store(m_Record.SetupQuad14, value, SetupDirty::SetupQuad14);
    }
}

void COutputMergerSetters::SetSampleMask(uint32_t mask)
{
    // The mask is recorded as given, before any narrowing. With two samples and no depth clear,
    // 0xFFFFFFFF stays whole in the record while the command gets 0x3, so nothing is lost if the
    // count later grows.
    m_Record.SampleMask = mask;
    ApplySampleMask(mask);
}

// Ryss has a mask bit for each of eight samples whatever the count. A target of two or four samples, which it draws
// in its four-sample mode, keeps the first four.
//
// A target of two keeps the first two on both generations: samples 2 and 3 of the four-sample mode repeat them, and
// a draw that wrote them would run a per-sample shader four times a pixel with sample indices and coverage that the
// target lacks, and an occlusion query would count them. Nothing reads them back (a resolve averages the first two,
// a load of a further sample gives zero), so leaving them out of every draw also keeps one draw's depth there from
// failing or passing the next draw's early test. A depth clear alone writes all four.
void COutputMergerSetters::ApplySampleMask(uint32_t mask)
{
    constexpr uint32_t kFourSamples = 0xF;
    constexpr uint32_t kTwoSamples = 0x3;
    // The count and the depth-clear field below are read as they stand now. Both must be up to
    // date before this is called, and a later change to either needs another call.
    const uint32_t samples = m_Record.Derived.SampleCount;
    const bool isRyss = Environment().IsRyss();
    // For 0xFF on Ryss, four samples give 0xF. Two samples give 0xF here and 0x3 below, or stay at
    // 0xF during a depth clear. Other counts pass the mask through unchanged.
    if (isRyss && (samples == 2 || samples == 4)) {
        mask &= kFourSamples;
    }
    // The lambda is generic so that it accepts whichever image type VisitImages hands it.
    const bool clearingDepth = m_Record.VisitImages(
        [](const auto& images) { return images.PixelDispatch.Get(images.PixelDispatch.DepthClear) != 0; });
    if (samples == 2 && !clearingDepth) {
        mask &= kTwoSamples;
    }
    // The two generations keep the mask in different fields of the same command image.
    const SField field = isRyss ? SampleMaskCommand::RyssMask : SampleMaskCommand::WelkMask;
    m_Record.Update(m_Record.Images.SampleMask, field, mask);
}

void COutputMergerSetters::SetDepthTestEnable(bool enable)
{
    // The depth and stencil values, both faces included, share one dirty bit, so a change to any
    // of them marks the whole group.
    m_Record.Store(m_Record.DepthStencilValues.DepthTestEnable, enable, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetDepthWriteEnable(bool enable)
{
    m_Record.Store(m_Record.DepthStencilValues.DepthWriteEnable, enable, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetDepthFunc(CompareFunction function)
{
    m_Record.Store(m_Record.DepthStencilValues.DepthFunc, function, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetStencilTestEnable(bool enable)
{
    m_Record.Store(m_Record.DepthStencilValues.StencilTestEnable, enable, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetStencilWriteEnable(bool enable)
{
    m_Record.Store(m_Record.DepthStencilValues.StencilWriteEnable, enable, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetTwoSidedStencilEnable(bool enable)
{
    // Values for the back face are stored whether or not this is on, so the two can be set in
    // either order.
    m_Record.Store(m_Record.DepthStencilValues.TwoSidedStencilEnable, enable, BindDirty::DepthStencilValues);
}

SStencilFaceDescription& COutputMergerSetters::Face(StencilFace face)
{
    // Returns a reference into the record, which lets callers pass its members straight to Store.
    // A copy would lose the change.
    return face == StencilFace::Front ? m_Record.DepthStencilValues.Front : m_Record.DepthStencilValues.Back;
}

void COutputMergerSetters::SetStencilOps(StencilFace face, StencilOp fail, StencilOp depthFail, StencilOp pass)
{
    m_Record.Store(Face(face).FailOp, fail, BindDirty::DepthStencilValues);
    m_Record.Store(Face(face).DepthFailOp, depthFail, BindDirty::DepthStencilValues);
    m_Record.Store(Face(face).PassOp, pass, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetStencilFunc(StencilFace face, CompareFunction function)
{
    m_Record.Store(Face(face).Func, function, BindDirty::DepthStencilValues);
}

void COutputMergerSetters::SetStencilReadMask(StencilFace face, uint32_t mask)
{
    // A mask that is too wide is refused, not cut: 0x1FF leaves the previous mask in force. The
    // reference below is treated the other way.
    if (mask <= kLargestStencilValue) {
        m_Record.Store(Face(face).ReadMask, mask, BindDirty::DepthStencilValues);
    }
}

void COutputMergerSetters::SetStencilWriteMask(StencilFace face, uint32_t mask)
{
    // Cutting 0x100 to eight bits would give 0 and block all stencil writes, so the call is
    // ignored instead.
    if (mask <= kLargestStencilValue) {
        m_Record.Store(Face(face).WriteMask, mask, BindDirty::DepthStencilValues);
    }
}

// Direct3D takes any 32-bit reference and compares and replaces with its low 8 bits, the stencil's width; ignoring a
// larger one would leave the reference of an earlier call in force.
void COutputMergerSetters::SetStencilReference(StencilFace face, uint32_t reference)
{
    const SField field = face == StencilFace::Front ? ColorCalculatorImage::StencilReference
                                                    : ColorCalculatorImage::BackStencilReference;
    // 0x1FF becomes 0xFF and 0x100 becomes 0. The reference sits in the color calculator image
    // beside the blend constant, so it does not mark the depth-stencil values dirty.
    m_Record.Update(m_Record.Images.ColorCalculator, field, reference & kLargestStencilValue);
}

} // namespace Orrin3D
