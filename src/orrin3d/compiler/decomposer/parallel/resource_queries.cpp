// The size of a resource, and the number and the positions of its samples.

#include "orrin3d/compiler/decomposer/parallel/sampler_messages.h"
#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

using enum ParallelOp;
using Platform::Workaround;
using SValue = SParallelValue;

// The channels of the sample information.
constexpr uint32_t kSampleCount = 0;
constexpr uint32_t kSamplePattern = 3;

uint32_t CodeOf(const CParallelTranslator& t, SamplePattern pattern)
{
    return GetSamplePatternCode(pattern, t.Has(Workaround::AlternatePatternCodes));
}

// Welk's surfaces have no array flag: one slice deep, an array answers 0 slices as a plain texture does. An array
// view has at least one slice wherever its width is not 0, which is at each of its levels.
SValue AtLeastOneSlice(CParallelTranslator& t, const SValue& size, uint32_t slices)
{
    const SValue least = t.NewValue();
    t.Move(least, SValue::Int(0), IMOV);
    t.Alu(UMIN, {least, 1u << slices}, {size.Channel(0), SValue::Int(1)});
    const SValue counted = t.NewValue();
    t.Alu(UMAX, counted, {size, least});
    return counted;
}

void DecomposeResourceInfo(CParallelTranslator& t)
{
    const SValue level = t.LoadSourceOperand(0, kMaskX).Channel(0);
    CParallelSamplerMessages messages(t, 1);
    SValue size = messages.QuerySize(level);
    const std::optional<uint32_t> arraySize = messages.Dimension().AbsentArraySizeChannel();
    if (arraySize && !t.IsWelk() && t.Has(Workaround::ZeroArraySize)) {
        t.Move({size, 1u << *arraySize}, SValue::Int(0));
    }
    if (const std::optional<uint32_t> slices = messages.Dimension().ArraySizeChannel(); slices && t.IsWelk()) {
        size = AtLeastOneSlice(t, size, *slices);
    }
    if (t.Instruction.Opcode != ILOpcode::ResInfoUInt) {
        t.Alu(UTOF, size, {size});
    }
    if (t.Instruction.Opcode == ILOpcode::ResInfoRcp) {
        const uint32_t extents = messages.Dimension().SizeAxes;
        extents != 0 ? t.MathFunction(FRCP, {size, (1u << extents) - 1}, {size}) : t.Fail();
    }
    messages.Return(size);
}

void DecomposeBufferInfo(CParallelTranslator& t)
{
    CParallelSamplerMessages messages(t, 0);
    const SValue level = t.NewValue();
    t.Move(level, SValue::Int(0));
    messages.Return(messages.QuerySize(level).Channel(0));
}

// The hardware keeps two samples as four, and tells them apart by their pattern.
void DecomposeSampleInfo(CParallelTranslator& t)
{
    CParallelSamplerMessages messages(t, 0);
    const SValue info = messages.QuerySamples();
    const auto correct = [&](uint32_t channel, LIRCondition condition, uint32_t value, uint32_t count) {
        const SValue applies = t.Compare(ParallelCompareOp::ICMP, info.Channel(channel), condition, SValue::Int(value));
        t.Move(SParallelResult(info, kMaskX).Where(applies), SValue::Int(count));
    };
    if (t.Has(Workaround::SampleCount2As4)) {
        correct(kSampleCount, LIRCondition::Equal, 2, 4);
    }
    correct(kSamplePattern, LIRCondition::GreaterEqual, CodeOf(t, SamplePattern::TwoSamples), 2);
    if (t.Has(Workaround::ZeroSampleCount)) {
        correct(kSamplePattern, LIRCondition::Equal, CodeOf(t, SamplePattern::NoSamples), 0);
    }
    if (t.Instruction.Opcode == ILOpcode::SampleInfo) {
        t.Alu(UTOF, info, {info});
    }
    t.Move({info, kMaskXYZW & ~kMaskX}, SValue::Int(0));
    messages.Return(info);
}

// Of any other pattern, count or index the position is zero.
void DecomposeSamplePosition(CParallelTranslator& t)
{
    const SValue index = t.LoadSourceOperand(1, kMaskX).Channel(0);
    CParallelSamplerMessages messages(t, 0);
    const SValue info = messages.QuerySamples();
    const SValue position = t.NewValue();
    t.Move(position, SValue::Float(0));

    const auto lookUp = [&](uint32_t channel, size_t value, std::span<const CSamplePosition> positions) {
        t.EmitIfCompareImmediate(info.Channel(channel), LIRCondition::Equal, static_cast<uint32_t>(value));
        for (uint32_t sample = 0; sample < positions.size(); ++sample) {
            const SValue isIt = t.Compare(ParallelCompareOp::ICMP, index, LIRCondition::Equal, SValue::Int(sample));
            t.Move({position, kMaskX, false, isIt}, SValue::Float(positions[sample][0]));
            t.Move({position, kMaskY, false, isIt}, SValue::Float(positions[sample][1]));
        }
        t.EmitEndIf();
    };
    t.EmitIfCompareImmediate(info.Channel(kSamplePattern), LIRCondition::Equal, CodeOf(t, SamplePattern::Standard));
    lookUp(kSampleCount, std::size(kFourSamples), kFourSamples);
    // Welk has no table of eight: its 8-sample resources share the standard pattern and read zero, not the positions
    // of four.
    if (!t.IsWelk()) {
        lookUp(kSampleCount, std::size(kEightSamples), kEightSamples);
    }
    t.EmitEndIf();
    lookUp(kSamplePattern, CodeOf(t, SamplePattern::TwoSamples), kTwoSamples);
    messages.Return(position);
}

} // namespace

CParallelTranslation FindResourceQueryTranslation(const CParallelTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ILOpcode::ResInfo:
    case ILOpcode::ResInfoUInt:
    case ILOpcode::ResInfoRcp:     return DecomposeResourceInfo;
    case ILOpcode::BufInfo:        return DecomposeBufferInfo;
    case ILOpcode::SampleInfo:
    case ILOpcode::SampleInfoUInt: return DecomposeSampleInfo;
    case ILOpcode::SamplePos:      return DecomposeSamplePosition;
    default:                       return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
