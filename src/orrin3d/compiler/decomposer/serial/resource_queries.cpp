/*
 * Answers size and sample queries by sending a CSamplerRequest and correcting what comes back. The
 * corrections work on integers in the resource's own channel order; conversion to float follows,
 * and the swizzle is applied last, by StoreSwizzled. Sample counts and sample positions start from
 * the same query, which gives a count and a pattern code. FindResourceQuery chooses the
 * translation by opcode and gives none for BufInfo on Welk.
 */
#include "orrin3d/compiler/decomposer/serial/resource_queries.h"

#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/decomposer/serial/sampler_request.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;
using Platform::Workaround;

namespace {

void DecomposeResourceInfo(CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    const SILSource& resource = t.Instruction.Sources[1];
    const SDimensionInfo dimension =
        GetDimensionInfo(t.Stage.GetShader().GetResourceDimension(t.Instruction, resource));
    // The reciprocal is taken of size axes alone, so a dimension without any is refused.
    if (opcode == ResInfoRcp && dimension.SizeAxes == 0) {
        return t.Fail();
    }
    const SSerialValue level = t.ReadSource(0, 0);
    // Welk's surfaces have no array flag: one slice deep, an array answers 0 slices as a plain texture does. An
    // array view has at least one slice wherever its width is not 0, which is at each of its levels.
    std::optional<uint32_t> slices = t.IsWelk() ? dimension.ArraySizeChannel() : std::nullopt;
    // Reads turns written channels into the resource channels behind them: with the swizzle zxyw
    // and only x written, channel z is read. If the slice count is not among them, it needs no
    // correction.
    if (slices && (resource.Swizzle.Reads(t.WrittenChannels()) & (1u << *slices)) == 0) {
        slices.reset();
    }
    // The correction of the slice count needs the width, so x is requested even where the program
    // does not read it.
    const ComponentMask channels = GetRequestedChannels(t) | (slices ? kMaskX | (1u << *slices) : 0u);
    CSamplerRequest request(t, 1);
    if (request.Controls.Surface == SampledSurface::UnorderedAccessView) {
        request.Controls.Surface = SampledSurface::UnorderedAccessViewSize;
    }
    CSerialVector size = request.QuerySize(level, channels);
    if (const auto absent = dimension.AbsentArraySizeChannel();
        absent && !t.IsWelk() && t.Has(Workaround::ZeroArraySize)) {
        // A copy, not the bare literal, because the conversion below writes its result back into
        // the same value.
        size[*absent] = CopyOf(t, IntLiteral(0));
    }
    if (slices) {
        // Width 256 with 0 slices gives max(0, min(256, 1)), which is 1; 6 slices stay 6, and a
        // width of 0 leaves 0. This has to come before the conversion to float.
        size[*slices] = t.Compute(UMAX, {size[*slices], t.Compute(UMIN, {size[0], IntLiteral(1)})});
    }
    // An empty mask leaves the integers alone for ResInfoUInt. For ResInfoRcp only the size axes
    // are inverted, so a width of 256 becomes 1/256 while the remaining channels stay plain
    // floats.
    t.ForEachComponent(opcode == ResInfoUInt ? 0 : resource.Swizzle.Reads(t.WrittenChannels()), [&](uint32_t c) {
        t.Alu(UTOF, size[c], {size[c]});
        if (opcode == ResInfoRcp && c < dimension.SizeAxes) {
            t.Alu(FRCP, size[c], {size[c]});
        }
    });
    StoreSwizzled(t, size, resource.Swizzle);
}

void DecomposeBufferInfo(CSerialTranslator& t)
{
    // Only x of the answer is stored, and the source's swizzle is not consulted.
    StoreSwizzled(t, CSamplerRequest(t, 0).QuerySize(IntLiteral(0)), "x");
}

struct SSampleInfo {
    SSerialValue Count;
    SSerialValue Pattern;
};

SSampleInfo QuerySamples(CSerialTranslator& t)
{
    const bool isRasterizer = t.Instruction.Sources[0].Is(ILRegisterType::Rasterizer);
    const CSerialVector info = CSamplerRequest(t, 0).Send(isRasterizer ? SAMPLEINFO_RAST_UINT : SAMPLEINFO_UINT);
    // The first channel of the answer is the count, the last the code of the pattern.
    return {info.front(), info.back()};
}

SSerialValue Equals(CSerialTranslator& t, const SSerialValue& value, size_t number)
{
    return t.Compare(ICMP, value, LIRCondition::Equal, IntLiteral(static_cast<uint32_t>(number)));
}

// Pattern codes differ with a workaround, so comparisons get them from here and not as fixed
// numbers.
uint32_t CodeOf(const CSerialTranslator& t, SamplePattern pattern)
{
    return GetSamplePatternCode(pattern, t.Has(Workaround::AlternatePatternCodes));
}

void DecomposeSampleInfo(CSerialTranslator& t)
{
    const auto [count, pattern] = QuerySamples(t);
    if (t.Has(Workaround::SampleCount2As4)) {
        // Must precede the pattern test below. A count of 2 first becomes 4, and a pattern code
        // from TwoSamples upward then sets it to 2 again; in the other order, real two-sample
        // surfaces would end with 4.
        t.Move(Where(Equals(t, count, 2), count), IntLiteral(4));
    }
    const SSerialValue twoSamples = IntLiteral(CodeOf(t, SamplePattern::TwoSamples));
    t.Move(Where(t.Compare(ICMP, pattern, LIRCondition::GreaterEqual, twoSamples), count), IntLiteral(2));
    if (t.Has(Workaround::ZeroSampleCount)) {
        // Follows both corrections of the count, so that 0 stands for an empty pattern, and
        // precedes the rasterizer's minimum, which turns that 0 into 1.
        t.Move(Where(Equals(t, pattern, CodeOf(t, SamplePattern::NoSamples)), count), IntLiteral(0));
    }
    // The rasterizer has one sample where no target or depth buffer gives it more, and its entry is then null
    // (Direct3D 11.3, 3.5.6.4).
    if (t.Instruction.Sources[0].Is(ILRegisterType::Rasterizer)) {
        t.Alu(UMAX, count, {count, IntLiteral(1)});
    }
    if (t.Instruction.Opcode == SampleInfo) {
        t.Alu(UTOF, count, {count});
    }
    const SSerialValue zero = IntLiteral(0);
    StoreSwizzled(t, {count, zero, zero, zero}, t.Instruction.Sources[0].Swizzle);
}

// A sample that the pattern does not have lies at the centre.
void DecomposeSamplePosition(CSerialTranslator& t)
{
    const SSerialValue index = CopyOf(t, t.ReadSource(1, 0), IMOV), zero = FloatLiteral(0);
    // Channels x and y are copied to registers because the look-up overwrites them; z and w stay
    // the literal 0.
    const CSerialVector position = {CopyOf(t, zero), CopyOf(t, zero), zero, zero};
    const SSampleInfo info = QuerySamples(t);
    // Emits a compare and two predicated moves for each table entry. An index that matches no
    // entry leaves the position at 0.
    const auto lookUp = [&](std::span<const CSamplePosition> samples) {
        for (size_t sample = 0; sample < samples.size(); ++sample) {
            const SSerialValue isAsked = Equals(t, index, sample);
            t.Move(Where(isAsked, position[0]), FloatLiteral(samples[sample][0]));
            t.Move(Where(isAsked, position[1]), FloatLiteral(samples[sample][1]));
        }
    };
    const auto lookUpByCount = [&](std::span<const CSamplePosition> samples) {
        t.EmitIfBlock(Equals(t, info.Count, samples.size()), [&] { lookUp(samples); });
    };

    // The depth is announced before any block opens: one level for the pattern and, except on
    // Welk, a second for the count inside it.
    t.Stage.OnNestingDepthChanged(t.Decomposer.GetNestingDepth() + (t.IsWelk() ? 1 : 2));
    t.EmitIfBlock(Equals(t, info.Pattern, CodeOf(t, SamplePattern::TwoSamples)), [&] { lookUp(kTwoSamples); });
    t.EmitIfBlock(Equals(t, info.Pattern, CodeOf(t, SamplePattern::Standard)), [&] {
        if (t.IsWelk()) {
            return lookUp(kFourSamples);
        }
        // Four and eight samples share the Standard pattern, and the count tells them apart. With
        // any other count the position stays 0.
        lookUpByCount(kFourSamples);
        lookUpByCount(kEightSamples);
    });
    StoreSwizzled(t, position, t.Instruction.Sources[0].Swizzle);
}

} // namespace

CSerialTranslation FindResourceQuery(const CSerialTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ResInfo:
    case ResInfoUInt:
    case ResInfoRcp:     return DecomposeResourceInfo;
    case BufInfo:        return t.IsWelk() ? nullptr : DecomposeBufferInfo;
    case SampleInfo:
    case SampleInfoUInt: return DecomposeSampleInfo;
    case SamplePos:      return DecomposeSamplePosition;
    default:             return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
