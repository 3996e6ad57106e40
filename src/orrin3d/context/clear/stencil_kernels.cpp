/*
 * Writes the pixel shaders that read or fill a stencil plane, whose bytes do not lie in pixel
 * order. Merge and combine start from a pixel, work out where its byte lies and load it;
 * extraction starts from a byte and works out its pixel. With several samples, pixel and sample
 * first become one position in a larger grid, the address is translated there, and the result is
 * split into pixel and sample again. The helpers hand values on in fixed temporaries, so their
 * order and the registers they overwrite matter to the programs.
 */
#include "orrin3d/context/clear/stencil_kernels.h"

#include "orrin3d/shaders/il/builder.h"

namespace Orrin3D {
namespace {

using namespace IL;

constexpr uint32_t kPosition = 0, kCoordinate = 1;

// The programs subtract by adding a negated operand, and the negation has to be that of an
// integer, not of a float.
SILSource Negative(const SILSource& source)
{
    return source.ApplyNegate(ILDataType::Int);
}

// Reading the sample index makes the shader run once for each sample, which lets every sample
// receive its own stencil. It is declared only for multisampled kernels, so the others still run
// once per pixel.
constexpr uint32_t kSampleIndex = 2;

void DeclareStencilInputs(CPixelShader& shader, bool multisampled)
{
    shader.DeclarePixelInput(kPosition, SystemValue::None, kMaskXYZW, InterpolationMode::Linear);
    shader.DeclarePixelInput(kCoordinate, SystemValue::TextureCoordinate, kMaskXYZW, InterpolationMode::Linear);
    if (multisampled) {
        shader.DeclarePixelInput(kSampleIndex, SystemValue::SampleIndex, kMaskX, InterpolationMode::Linear);
    }
}

bool IsMultisampled(const SStencilKernelVariant& variant)
{
    return variant.Samples == 4 || variant.Samples == 8;
}

// A multisampled stencil surface keeps each sample as a pixel of its own: from the pixel in r12.xy and the sample
// index to that pixel of the plane, in r12.xy again.
void WriteSamplePixel(CILBuilder& il, uint32_t samples)
{
    // The lowest bit of x and y stays in place and the bits above it move up to make room for the
    // sample. With 4 samples, pixel (5, 3) and sample 3 give (8 + 1 + 2, 4 + 1 + 2) = (11, 7).
    il.Op(ILOpcode::And, Temp(14), {Temp(12), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(15), {Temp(12), Negative(Temp(14))});
    il.Op(ILOpcode::IShl, Temp(15), {Temp(15), Literal(1)});
    if (samples == 8) {
        // Eight samples need four columns and two rows for each pixel, so x moves up by one more
        // bit. Pixel (5, 3) and sample 5 give x = 16 + 1 + 2 + 4 = 23 and y = 4 + 1 + 0 = 5.
        il.Op(ILOpcode::IShl, Temp(15).Masked(kMaskX), {Temp(15).Swizzled("xxxx"), Literal(1)});
    }
    il.Op(ILOpcode::IAdd, Temp(15), {Temp(15), Temp(14)});
    il.Op(ILOpcode::And, Temp(16), {Input(kSampleIndex).Swizzled("xxxx"), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(16).Masked(kMaskX), {Temp(16), Literal(1)});
    if (samples == 8) {
        il.Op(ILOpcode::And, Temp(20), {Input(kSampleIndex).Swizzled("xxxx"), Literal(4)});
        il.Op(ILOpcode::IAdd, Temp(16).Masked(kMaskX), {Temp(16), Temp(20)});
    }
    // Bit 1 of the sample selects the row and is already worth 2, so it needs no shift. Bit 0 goes
    // to x, as does bit 2 when there are eight samples.
    il.Op(ILOpcode::And, Temp(16).Masked(kMaskY), {Input(kSampleIndex).Swizzled("xxxx"), Literal(2)});
    // Only x and y are replaced. The extract kernel still needs the slice and level in r12.zw
    // afterwards.
    il.Op(ILOpcode::IAdd, Temp(12).Masked(kMaskXY), {Temp(15), Temp(16)});
}

// The inverse: the pixel in r<pixel>.xy of a surface that keeps each sample as a pixel of its own, as the sample in
// r1.x of the pixel written back to r<pixel>.xy.
void WritePlaneSample(CILBuilder& il, uint32_t samples, uint32_t pixel = 10)
{
    // Takes the bits that hold the sample. With 4 samples, (11, 7) gives (3, 3), then (1, 1) after
    // the shift, and 1 + 2 = sample 3.
    il.Op(ILOpcode::And, Temp(18).Masked(kMaskX), {Temp(pixel), Literal(samples == 8 ? 7 : 3)});
    il.Op(ILOpcode::And, Temp(18).Masked(kMaskY), {Temp(pixel), Literal(3)});
    il.Op(ILOpcode::UShr, Temp(18), {Temp(18), Literal(1)});
    if (samples == 8) {
        // In x the sample's bit 2 sits right above its bit 0, worth 2 instead of 4, so it is added
        // a second time. For x = 23 the shifted bits are 3, and 3 + 2 = 5 is the sample's part
        // from x.
        il.Op(ILOpcode::UShr, Temp(19), {Temp(18), Literal(1)});
        il.Op(ILOpcode::IShl, Temp(19), {Temp(19), Literal(1)});
        il.Op(ILOpcode::IAdd, Temp(18).Masked(kMaskX), {Temp(18), Temp(19)});
    }
    il.Op(ILOpcode::IShl, Temp(18).Masked(kMaskY), {Temp(18), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(1).Masked(kMaskX), {Temp(18).Swizzled("xxxx"), Temp(18).Swizzled("yyyy")});
    // Drops the sample bits and puts the lowest pixel bit back. With 8 samples, (23, 5) becomes
    // (2, 1), doubled (4, 2), and with the low bits (1, 1) the pixel (5, 3).
    il.Op(ILOpcode::UShr, Temp(19), {Temp(pixel), Literal(2)});
    if (samples == 8) {
        il.Op(ILOpcode::UShr, Temp(19).Masked(kMaskX), {Temp(19).Swizzled("xxxx"), Literal(1)});
    }
    il.Op(ILOpcode::IShl, Temp(19), {Temp(19), Literal(1)});
    il.Op(ILOpcode::And, Temp(20), {Temp(pixel), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(pixel).Masked(kMaskXY), {Temp(20), Temp(19)});
}

// From the pixel in r12.xy to the address of its stencil byte in the plane, in r10.xy: each block of 8 by 8 pixels
// fills 16 by 4 bytes.
void WritePlaneAddress(CILBuilder& il)
{
    // Pixel (13, 6) serves as the example below. It lies in block (1, 0), which starts at byte
    // (16, 0) of the plane and at pixel (8, 0); r4 holds both, the first in xy and the second in
    // zw.
    il.Op(ILOpcode::UShr, Temp(2).Masked(kMaskXY), {Temp(12), Literal(3)});
    il.Mov(Temp(3), Literal(4, 2, 3, 3));
    il.Op(ILOpcode::IShl, Temp(4), {Temp(2).Swizzled("xyxy"), Temp(3)});
    il.Op(ILOpcode::IAdd, Temp(5).Masked(kMaskXY), {Temp(12), Negative(Temp(4).Swizzled("zwzw"))});
    // The row in the block is the number of the 4 by 4 quarter. The example is at (5, 6) in its
    // block, so in quarter (1, 1), and its row is 1 + 2 * 1 = 3.
    il.Op(ILOpcode::UShr, Temp(6).Masked(kMaskXY), {Temp(5), Literal(2)});
    il.Op(ILOpcode::IShl, Temp(6).Masked(kMaskY), {Temp(6), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(6).Masked(kMaskY), {Temp(6).Swizzled("xxxx"), Temp(6).Swizzled("yyyy")});
    il.Mov(Temp(6).Masked(kMaskX), Literal(0));
    // The column interleaves the bits of the position in the quarter: x bit 0, y bit 0, x bit 1, y
    // bit 1, from the lowest up. Position (1, 2) gives 1 + 8 = 9.
    il.Op(ILOpcode::And, Temp(7).Masked(kMaskXY), {Temp(5), Literal(3)});
    il.Op(ILOpcode::UShr, Temp(8).Masked(kMaskXY), {Temp(7), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(8).Masked(kMaskXY), {Temp(8), Literal(2, 3, 0, 0)});
    il.Op(ILOpcode::IAdd, Temp(8).Masked(kMaskX), {Temp(8).Swizzled("xxxx"), Temp(8).Swizzled("yyyy")});
    il.Op(ILOpcode::And, Temp(9).Masked(kMaskXY), {Temp(7), Literal(1)});
    il.Op(ILOpcode::IShl, Temp(9).Masked(kMaskY), {Temp(9), Literal(1)});
    il.Op(ILOpcode::IAdd, Temp(9).Masked(kMaskX), {Temp(9).Swizzled("xxxx"), Temp(9).Swizzled("yyyy")});
    il.Op(ILOpcode::IAdd, Temp(8).Masked(kMaskX), {Temp(8).Swizzled("xxxx"), Temp(9).Swizzled("xxxx")});
    il.Mov(Temp(8).Masked(kMaskY), Literal(0));
    // Block start, row and column add up to the address. The example ends at (16 + 9, 0 + 3) =
    // (25, 3).
    il.Op(ILOpcode::IAdd, Temp(10).Masked(kMaskXY), {Temp(4), Temp(6)});
    il.Op(ILOpcode::IAdd, Temp(10).Masked(kMaskXY), {Temp(10), Temp(8)});
}

// Reads the pixel's stencil byte (the sample's, when multisampled) from the plane bound at `plane` into r13.x. The
// pixel is in r12.xy; the kind-1 move comes before.
void WriteStencilLoad(CILBuilder& il, uint32_t plane, const SStencilKernelVariant& variant)
{
    // Overwrites r2 to r10, and with several samples also r1, r12.xy, r14 to r16 and r18 to r20.
    // It leaves r0 alone, where the combine kernel keeps the depth meanwhile.
    const bool multisampled = IsMultisampled(variant);
    if (multisampled) {
        WriteSamplePixel(il, variant.Samples);
    }
    // The translation works on the enlarged grid when there are samples. Widening has to come
    // before it and the split into pixel and sample after it, since the load wants a pixel and a
    // sample index.
    WritePlaneAddress(il);
    if (multisampled) {
        WritePlaneSample(il, variant.Samples);
    }
    // The load takes its mip level from w, so that is filled from the coordinate; z means nothing
    // for a texture without slices.
    il.Mov(Temp(10).Masked(kMaskZ), Literal(0));
    il.Op(ILOpcode::FToI, Temp(10).Masked(kMaskW), {Input(kCoordinate)});
    if (multisampled) {
        il.Op(ILOpcode::LdMs, Temp(13).Masked(kMaskX), {Temp(10), Resource(plane), Temp(1).Swizzled("xxxx")});
    } else {
        il.Op(ILOpcode::Ld, Temp(13).Masked(kMaskX), {Temp(10), Resource(plane)});
    }
}

// In one dimension y of the coordinate carries the slice, not a row. It must be 0 before the
// plane's address is computed, or slice 2 would read the stencil of row 2.
void WriteOneDimensionalMove(CILBuilder& il, const SStencilKernelVariant& variant)
{
    if (variant.OneDimensional) {
        il.Mov(Temp(12).Masked(kMaskY), Literal(0));
    }
}

// The temporaries the programs use: r1 to r13, and up to r20 with samples.
constexpr uint32_t kTemporaries = 21;

} // namespace

// Writes only the stencil channel of the target. The other channels have to be masked off in the
// draw, as MergeStencilSlice does, for the depth to survive.
Status BuildStencilMergeKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                               Plinth::CRef<CPixelShader>& shader)
{
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        DeclareStencilInputs(*built, IsMultisampled(variant));
        built->DeclareTemporaries(kTemporaries);
        built->DeclareResource(0, ResourceDimension::Texture2D, ResourceReturnType::Float);
        built->DeclareOutput(0, SystemValue::Color, 0, variant.ThirtyTwoBits ? kMaskXYZW : kMaskXY);
        CILBuilder il(*built);
        il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
        WriteOneDimensionalMove(il, variant);
        WriteStencilLoad(il, 0, variant);
        // The stencil is the top byte of a 32-bit texel, the second word of a 64-bit one.
        il.Mov(Output(0).Masked(variant.ThirtyTwoBits ? kMaskW : kMaskY), Temp(13).Swizzled("xxxx"));
        return il.End();
    }));
    // Assigned only once the program is complete, so a failure leaves the caller's reference as it
    // was.
    shader = std::move(built);
    return Status::Success;
}

// Puts out whole texels, so no channel mask is needed. The depth comes from texture 0 and the
// stencil from the plane in texture 1.
Status BuildDepthStencilCombineKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                                      Plinth::CRef<CPixelShader>& shader)
{
    constexpr uint32_t kDepth = 0, kPlane = 1;
    const bool multisampled = IsMultisampled(variant);
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        DeclareStencilInputs(*built, multisampled);
        built->DeclareTemporaries(kTemporaries);
        built->DeclareResource(
            kDepth, variant.OneDimensional ? ResourceDimension::Texture1DArray : ResourceDimension::Texture2DArray,
            ResourceReturnType::Float);
        built->DeclareResource(kPlane, ResourceDimension::Texture2D, ResourceReturnType::Float);
        built->DeclareOutput(0, SystemValue::Color, 0, variant.ThirtyTwoBits ? kMaskX : kMaskXY);
        CILBuilder il(*built);
        // The depth is read at the pixel (and sample) itself; only the stencil goes through the plane's address.
        il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
        if (multisampled) {
            il.Op(ILOpcode::LdMs, Temp(0).Masked(kMaskX),
                  {Temp(12), Resource(kDepth), Input(kSampleIndex).Swizzled("xxxx")});
        } else {
            il.Op(ILOpcode::Ld, Temp(0).Masked(kMaskX), {Temp(12), Resource(kDepth)});
        }
        // Stands after the depth load, which still needs the slice in y, and before the stencil
        // load, which needs 0 there.
        WriteOneDimensionalMove(il, variant);
        if (variant.ThirtyTwoBits) {
            // Clears the top byte so that the stencil can be put in with an Or. Depth 0x123456 and
            // stencil 0xAB give 0xAB123456.
            il.Op(ILOpcode::And, Temp(0).Masked(kMaskX), {Temp(0), Literal(0xFFFFFF)});
        }
        WriteStencilLoad(il, kPlane, variant);
        if (variant.ThirtyTwoBits) {
            il.Op(ILOpcode::IShl, Temp(13).Masked(kMaskX), {Temp(13).Swizzled("xxxx"), Literal(24)});
            il.Op(ILOpcode::Or, Output(0).Masked(kMaskX), {Temp(0).Swizzled("xxxx"), Temp(13).Swizzled("xxxx")});
        } else {
            // A 64-bit texel has a word for each part, so the depth keeps all its 32 bits and the
            // stencil needs no shift.
            il.Mov(Output(0).Masked(kMaskX), Temp(0).Swizzled("xxxx"));
            il.Mov(Output(0).Masked(kMaskY), Temp(13).Swizzled("xxxx"));
        }
        return il.End();
    }));
    shader = std::move(built);
    return Status::Success;
}

// Undoes WritePlaneAddress. There is no one-dimensional variant: the target is a plane with two
// dimensions, and the source is read as a two-dimensional array.
Status BuildStencilExtractKernel(ShaderLevel level, uint32_t samples, Plinth::CRef<CPixelShader>& shader)
{
    const bool multisampled = IsMultisampled({.Samples = samples});
    Plinth::CRef<CPixelShader> built;
    RETURN_IF_FAILED(CPixelShader::Create(level, built));
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        DeclareStencilInputs(*built, multisampled);
        built->DeclareTemporaries(kTemporaries);
        built->DeclareResource(0, ResourceDimension::Texture2DArray, ResourceReturnType::Float);
        built->DeclareOutput(0, SystemValue::Color, 0, kMaskX);
        CILBuilder il(*built);
        // From the byte (x', y') of the plane back to the pixel whose stencil it holds, in r11.xy.
        il.Op(ILOpcode::FToI, Temp(12), {Input(kCoordinate)});
        // A multisampled plane is drawn sample by sample: the byte is the one that the target's sample stands for.
        if (multisampled) {
            WriteSamplePixel(il, samples);
        }
        // A block is 16 by 4 bytes here, hence the shifts by 4 and 2. Byte (25, 3) lies in block
        // (1, 0); r3 holds the block's first byte in xy and its first pixel (8, 0) in zw.
        il.Op(ILOpcode::UShr, Temp(2).Masked(kMaskXY), {Temp(12), Literal(4, 2, 0, 0)});
        il.Op(ILOpcode::IShl, Temp(3), {Temp(2).Swizzled("xyxy"), Literal(4, 2, 3, 3)});
        // The column in the block, 25 - 16 = 9 in the example, is split into its upper two bits
        // (2) in r5 and its lower two (1) in r6.
        il.Op(ILOpcode::IAdd, Temp(4).Masked(kMaskX), {Temp(12), Negative(Temp(3))});
        il.Op(ILOpcode::UShr, Temp(5).Masked(kMaskX), {Temp(4), Literal(2)});
        il.Op(ILOpcode::And, Temp(6).Masked(kMaskX), {Temp(4), Literal(3)});
        il.Op(ILOpcode::IAdd, Temp(7).Masked(kMaskX), {Temp(12).Swizzled("yyyy"), Negative(Temp(3).Swizzled("yyyy"))});
        il.Op(ILOpcode::And, Temp(8).Masked(kMaskX), {Temp(12).Swizzled("yyyy"), Literal(1)});
        il.Op(ILOpcode::IShl, Temp(8).Masked(kMaskX), {Temp(8), Literal(2)});
        il.Op(ILOpcode::And, Temp(9).Masked(kMaskX), {Temp(5), Literal(1)});
        il.Op(ILOpcode::IShl, Temp(9).Masked(kMaskX), {Temp(9), Literal(1)});
        il.Op(ILOpcode::And, Temp(10).Masked(kMaskX), {Temp(6), Literal(1)});
        // Bit 0 of the row is worth 4 in x, bit 2 of the column 2 and bit 0 of the column 1. The
        // example gives 8 + 4 + 0 + 1 = 13.
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(3).Swizzled("zzzz"), Temp(8)});
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(11), Temp(9)});
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskX), {Temp(11), Temp(10)});
        // From here r12.x is scratch. The plane's column and row were both taken from r12 above,
        // so these lines cannot move up.
        il.Op(ILOpcode::UShr, Temp(12).Masked(kMaskX), {Temp(7), Literal(1)});
        il.Op(ILOpcode::IShl, Temp(12).Masked(kMaskX), {Temp(12), Literal(2)});
        il.Op(ILOpcode::UShr, Temp(13).Masked(kMaskX), {Temp(5), Literal(1)});
        il.Op(ILOpcode::IShl, Temp(13).Masked(kMaskX), {Temp(13), Literal(1)});
        il.Op(ILOpcode::UShr, Temp(14).Masked(kMaskX), {Temp(6), Literal(1)});
        // In y, bit 1 of the row is worth 4, bit 3 of the column 2 and bit 1 of the column 1. The
        // example gives 0 + 4 + 2 + 0 = 6, so byte (25, 3) holds the stencil of pixel (13, 6).
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(3).Swizzled("wwww"), Temp(12).Swizzled("xxxx")});
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(11), Temp(13).Swizzled("xxxx")});
        il.Op(ILOpcode::IAdd, Temp(11).Masked(kMaskY), {Temp(11), Temp(14).Swizzled("xxxx")});
        // The slice and the mip level were left untouched in r12.zw and are needed for the load
        // from the array.
        il.Mov(Temp(11).Masked(kMaskZ | kMaskW), Temp(12));
        if (multisampled) {
            // The pixel found lies in the enlarged grid, so it is split into the real pixel, back
            // in r11.xy, and the sample in r1.x. The slice and level in r11.zw are kept.
            WritePlaneSample(il, samples, 11);
            il.Op(ILOpcode::LdMs, Temp(11), {Temp(11), Resource(0), Temp(1).Swizzled("xxxx")});
        } else {
            il.Op(ILOpcode::Ld, Temp(11), {Temp(11), Resource(0)});
        }
        // The source's format puts the stencil in the second channel.
        il.Mov(Output(0).Masked(kMaskX), Temp(11).Swizzled("yyyy"));
        return il.End();
    }));
    shader = std::move(built);
    return Status::Success;
}

} // namespace Orrin3D
