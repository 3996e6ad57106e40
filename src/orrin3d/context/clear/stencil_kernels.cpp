#include "orrin3d/context/clear/stencil_kernels.h"

#include "orrin3d/shaders/il/builder.h"

namespace Orrin3D {
namespace {

using namespace IL;

constexpr uint32_t kPosition = 0, kCoordinate = 1;

SILSource Negative(const SILSource& source)
{
    return source.ApplyNegate(ILDataType::Int);
}

void DeclareStencilInputs(CPixelShader& shader)
{
    shader.DeclarePixelInput(kPosition, SystemValue::None, kMaskXYZW, InterpolationMode::Linear);
    shader.DeclarePixelInput(kCoordinate, SystemValue::TextureCoordinate, kMaskXYZW, InterpolationMode::Linear);
}

// From the pixel in r12.xy to the address of its stencil byte in the plane, in r10.xy: each block of 8 by 8 pixels
// fills 16 by 4 bytes.
void WritePlaneAddress(CILBuilder& il)
{
    il.Op(ILOpcode::UShr, Temp(2).Masked(kMaskXY), {Temp(12), Literal(3)});
    il.Mov(Temp(3), Literal(4, 2, 3, 3));
    il.Op(ILOpcode::IShl, Temp(4), {Temp(2).Swizzled("xyxy"), Temp(3)});
    il.Op(ILOpcode::IAdd, Temp(5).Masked(kMaskXY), {Temp(12), Negative(Temp(4).Swizzled("zwzw"))});
    il.Op(ILOpcode::UShr, Temp(6).Masked(kMaskXY), {Temp(5), Literal(2)});
    il.Op(ILOpcode::IShl, Temp(6).Masked(kMaskY), {Temp(6), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(6).Masked(kMaskY), {Temp(6).Swizzled("xxxx"), Temp(6).Swizzled("yyyy")});
    il.Mov(Temp(6).Masked(kMaskX), Literal(0));
    il.Op(ILOpcode::And, Temp(7).Masked(kMaskXY), {Temp(5), Literal(3)});
    il.Op(ILOpcode::UShr, Temp(8).Masked(kMaskXY), {Temp(7), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(8).Masked(kMaskXY), {Temp(8), Literal(2, 3, 0, 0)});
    il.Op(ILOpcode::IAdd, Temp(8).Masked(kMaskX), {Temp(8).Swizzled("xxxx"), Temp(8).Swizzled("yyyy")});
    il.Op(ILOpcode::And, Temp(9).Masked(kMaskXY), {Temp(7), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(9).Masked(kMaskY), {Temp(9), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(9).Masked(kMaskX), {Temp(9).Swizzled("xxxx"), Temp(9).Swizzled("yyyy")});
    il.Op(ILOpcode::IAdd, Temp(8).Masked(kMaskX), {Temp(8).Swizzled("xxxx"), Temp(9).Swizzled("xxxx")});
    il.Mov(Temp(8).Masked(kMaskY), Literal(0));
    il.Op(ILOpcode::IAdd, Temp(10).Masked(kMaskXY), {Temp(4), Temp(6)});
    il.Op(ILOpcode::IAdd, Temp(10).Masked(kMaskXY), {Temp(10), Temp(8)});
    il.Mov(Temp(10).Masked(kMaskZ), Literal(0));
    il.Op(ILOpcode::FToI, Temp(10).Masked(kMaskW), {Input(kCoordinate)});
}

// Reads the pixel's stencil byte from the plane bound at `plane` into r13.x.
void WriteStencilLoad(CILBuilder& il, uint32_t plane, bool oneDimensional)
{
    if (oneDimensional) {
        il.Mov(Temp(12).Masked(kMaskY), Literal(0));
    }
    WritePlaneAddress(il);
    il.Op(ILOpcode::Ld, Temp(13).Masked(kMaskX), {Temp(10), Resource(plane)});
}

} // namespace

Status BuildStencilMergeKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                               Plinth::CRef<CPixelShader>& shader)
{
    if (variant.Samples > 1) {
        return Status::Failed;
    }
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    DeclareStencilInputs(*built);
    built->DeclareTemporaries(14);
    built->DeclareResource(0, ResourceDimension::Texture2D, ResourceReturnType::Float);
    built->DeclareOutput(0, SystemValue::Color, 0, variant.ThirtyTwoBits ? kMaskXYZW : kMaskXY);
    CILBuilder il(*built);
    il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
    WriteStencilLoad(il, 0, variant.OneDimensional);
    // The stencil is the top byte of a 32-bit texel, the second word of a 64-bit one.
    il.Mov(Output(0).Masked(variant.ThirtyTwoBits ? kMaskW : kMaskY), Temp(13).Swizzled("xxxx"));
    RETURN_IF_FAILED(il.End());
    shader = std::move(built);
    return Status::Success;
}

Status BuildDepthStencilCombineKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                                      Plinth::CRef<CPixelShader>& shader)
{
    if (variant.Samples > 1) {
        return Status::Failed;
    }
    constexpr uint32_t kDepth = 0, kPlane = 1;
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    DeclareStencilInputs(*built);
    built->DeclareTemporaries(14);
    built->DeclareResource(
        kDepth, variant.OneDimensional ? ResourceDimension::Texture1DArray : ResourceDimension::Texture2DArray,
        ResourceReturnType::Float);
    built->DeclareResource(kPlane, ResourceDimension::Texture2D, ResourceReturnType::Float);
    built->DeclareOutput(0, SystemValue::Color, 0, variant.ThirtyTwoBits ? kMaskX : kMaskXY);
    CILBuilder il(*built);
    il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
    il.Op(ILOpcode::Ld, Temp(0).Masked(kMaskX), {Temp(12), Resource(kDepth)});
    if (variant.ThirtyTwoBits) {
        il.Op(ILOpcode::And, Temp(0).Masked(kMaskX), {Temp(0), Literal(0xFFFFFF)});
    }
    WriteStencilLoad(il, kPlane, variant.OneDimensional);
    if (variant.ThirtyTwoBits) {
        il.Op(ILOpcode::IShl, Temp(13).Masked(kMaskX), {Temp(13).Swizzled("xxxx"), Literal(24)});
        il.Op(ILOpcode::Or, Output(0).Masked(kMaskX), {Temp(0).Swizzled("xxxx"), Temp(13).Swizzled("xxxx")});
    } else {
        il.Mov(Output(0).Masked(kMaskX), Temp(0).Swizzled("xxxx"));
        il.Mov(Output(0).Masked(kMaskY), Temp(13).Swizzled("xxxx"));
    }
    RETURN_IF_FAILED(il.End());
    shader = std::move(built);
    return Status::Success;
}

Status BuildStencilExtractKernel(ShaderLevel level, bool multisampled, Plinth::CRef<CPixelShader>& shader)
{
    if (multisampled) {
        return Status::Failed;
    }
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    DeclareStencilInputs(*built);
    built->DeclareTemporaries(15);
    built->DeclareResource(0, ResourceDimension::Texture2DArray, ResourceReturnType::Float);
    built->DeclareOutput(0, SystemValue::Color, 0, kMaskX);
    CILBuilder il(*built);
    // From the byte (x', y') of the plane back to the pixel whose stencil it holds, in r11.xy.
    il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
    il.Op(ILOpcode::UShr, Temp(2).Masked(kMaskXY), {Temp(12), Literal(4, 2, 0, 0)});
    il.Op(ILOpcode::IShl, Temp(3), {Temp(2).Swizzled("xyxy"), Literal(4, 2, 3, 3)});
    il.Op(ILOpcode::IAdd, Temp(4).Masked(kMaskX), {Temp(12), Negative(Temp(3))});
    il.Op(ILOpcode::UShr, Temp(5).Masked(kMaskX), {Temp(4), Literal(2)});
    il.Op(ILOpcode::And, Temp(6).Masked(kMaskX), {Temp(4), Literal(3)});
    il.Op(ILOpcode::IAdd, Temp(7).Masked(kMaskX), {Temp(12).Swizzled("yyyy"), Negative(Temp(3).Swizzled("yyyy"))});
    il.Op(ILOpcode::And, Temp(8).Masked(kMaskX), {Temp(12).Swizzled("yyyy"), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(8).Masked(kMaskX), {Temp(8), Literal(2)});
    il.Op(ILOpcode::And, Temp(9).Masked(kMaskX), {Temp(5), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(9).Masked(kMaskX), {Temp(9), Literal(1)});
    il.Op(ILOpcode::And, Temp(10).Masked(kMaskX), {Temp(6), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(3).Swizzled("zzzz"), Temp(8)});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(11), Temp(9)});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(11), Temp(10)});
    il.Op(ILOpcode::UShr, Temp(12).Masked(kMaskX), {Temp(7), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(12).Masked(kMaskX), {Temp(12), Literal(2)});
    il.Op(ILOpcode::UShr, Temp(13).Masked(kMaskX), {Temp(5), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(13).Masked(kMaskX), {Temp(13), Literal(1)});
    il.Op(ILOpcode::UShr, Temp(14).Masked(kMaskX), {Temp(6), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(3).Swizzled("wwww"), Temp(12).Swizzled("xxxx")});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(11), Temp(13).Swizzled("xxxx")});
    il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(11), Temp(14).Swizzled("xxxx")});
    il.Mov(Temp(11).Masked(kMaskZ | kMaskW), Temp(12));
    il.Op(ILOpcode::Ld, Temp(11), {Temp(11), Resource(0)});
    // The source's format puts the stencil in the second channel.
    il.Mov(Output(0).Masked(kMaskX), Temp(11).Swizzled("yyyy"));
    RETURN_IF_FAILED(il.End());
    shader = std::move(built);
    return Status::Success;
}

} // namespace Orrin3D
