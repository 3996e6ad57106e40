// What pixel programs can do after Welk: ask the interpolator, and wait for memory.

#include "orrin3d/compiler/decomposer/stages/pixel_decomposer.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/compiler/lir/pixel/evaluate.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

namespace Orrin3D {
namespace {

// The dwords of the centroid parameters. The first two are all ones where that replacement is not wanted.
enum CentroidParameter : uint32_t { kSkipPull, kSkipCentre, kPulledSample };

// The result banks that an evaluation works in; bank 0 is the destination's.
constexpr uint32_t kValueBank = 1;
// Holds a second evaluation of the same input until a select merges it into the value bank.
constexpr uint32_t kCandidateBank = 2;
constexpr uint32_t kPlaceSource = 1;
constexpr uint32_t kMaxSampleCount = 8;

bool HasPerspective(InterpolationMode mode)
{
    using enum InterpolationMode;
    // Everything but these three modes counts as perspective, Constant included.
    return mode != NoPerspective && mode != NoPerspectiveCentroid && mode != NoPerspectiveSample;
}

// Turns the place operand into a message for the interpolator. A sample index must be a literal by
// the time it gets here, and EvaluateAtAnySample takes the others.
SInterpolation DescribePlace(const SDecodedILInstruction& instruction)
{
    const SILSource& place = instruction.Sources[kPlaceSource];
    if (instruction.Opcode == ILOpcode::EvalSampleIndex) {
        return {.Message = InterpolatorMessage::SamplePosition, .SampleIndex = place.LiteralValue(0)};
    }
    if (!place.IsLiteral()) {
        // The offsets differ per pixel, so the message carries none itself; Evaluate attaches the
        // registers that LoadPlace filled.
        return {InterpolatorMessage::PerSlotOffset};
    }
    return {.Message = InterpolatorMessage::SharedOffset,
            .OffsetX = place.LiteralValue(0),
            .OffsetY = place.LiteralValue(1)};
}

void ApplyModifiers(COrvLIRInstruction& move, const SILSource& source)
{
    move.Source().Negate = source.Negate;
    move.Source().Absolute = source.Absolute;
}

} // namespace

// Returns the comparison key if this opcode and sampler are the ones that the description singles
// out, and null otherwise. The pointer refers into m_Key, so it is good only as long as the
// decomposer.
const SComparisonSamplingKey* CRyss_0PixelShaderDecomposer::GetDesignatedSample(ILOpcode opcode, uint32_t sampler) const
{
    const std::optional<SShadowSampling>& shadow = m_Description.ShadowSampling;
    const SComparisonSamplingKey& key = m_Key.Comparison;
    return shadow && shadow->Opcode == opcode && key.IsValid && key.Sampler == sampler ? &key : nullptr;
}

// Unlit pixels take the first enabled sample if the sample mask is partial, and else the centre.
Status CRyss_0PixelShaderDecomposer::SetupCentroidBarycentrics(const CInstanceBuilder& build, SCentroidForm form)
{
    const ValueNumber parameters = m_Symbols.CentroidParametersValue;
    // Sets the flag from the pixel mask and one parameter dword, then replaces the centroid
    // coordinates under it. Both calls below share the flag and the target, so each test has to
    // stay directly ahead of its own replacement.
    const auto replaceUnless = [&](CentroidParameter skip, ValueNumber others) {
        COrvPSALUInstruction& mask = SetFlag(build, PixelOp::SAMPLEMASK, {build.PixelMask()});
        mask.SetSourceFixedRegister(1, parameters, skip);
        mask.Flags() = kNoMaskFlags;
        ReplaceBarycentrics(build, form.Centroid, others);
    };

    // Two coordinates for each pixel, each filling build.Registers() registers: where that is 2,
    // the pull returns 4 registers.
    const uint32_t count = 2 * build.Registers();
    const ValueNumber pulled = m_Symbols.NewValue(count);
    const SerialOp opcode =
        HasPerspective(form.Centroid) ? SerialOp::PULL_PERSPECTIVE_INTERPOLATION : SerialOp::PULL_LINEAR_INTERPOLATION;
    auto& pull = build.Add(CreateCSALUInstruction(build.Context(), opcode, build.Width(), count), {pulled});
    pull.SetSourceFixedRegister(0, parameters, kPulledSample);
    pull.SetAuxiliaryWord(PayloadInstance(build));
    pull.Flags() = kNoMaskFlags;
    // Splits the result in place: destination i is the register pulled + i that it already
    // occupies, so with a count of 4 the registers pulled to pulled + 3 each become a value of
    // their own.
    auto& split =
        build.Add(CreateSplitInstruction(build.Context(), SplitOp::CHANNELSPLITREG, 8, count, 1), {}, {pulled});
    for (uint32_t i = 0; i < count; ++i) {
        split.SetDestination(i, pulled + i);
    }
    split.Flags() = kNoMaskFlags;

    replaceUnless(kSkipPull, pulled);
    // Comes after the pulled sample because both write the same coordinates, so the centre has the
    // last word where both replacements apply.
    replaceUnless(kSkipCentre, m_Symbols.GetBarycentricRegister(form.Centre, build.Instance()));
    return Status::Success;
}

Status CRyss_0PixelShaderDecomposer::DecomposeEvaluate(const SDecodedILInstruction& instruction,
                                                       COrvLIRInstructionList& list)
{
    const SILSource& attribute = instruction.Sources[0];
    const SILDestination& destination = instruction.Destinations[0];
    // The input has to be known while compiling, since its declaration selects the mode and the
    // components. An attribute with a relative index therefore fails, as does a predicated
    // instruction.
    if (!attribute.Is(ILRegisterType::Input) || attribute.IsRelative() || instruction.Predicate) {
        return Status::Failed;
    }
    const uint32_t input = attribute.Register + attribute.Element.Offset();
    // Has to precede the loop, whose evaluations read the place from the source registers of each
    // instance.
    RETURN_IF_FAILED(LoadPlace(instruction, list));
    for (const CInstanceBuilder build : Instances(list)) {
        // Tested first because DescribePlace would read a literal that this operand does not have.
        if (instruction.Opcode == ILOpcode::EvalSampleIndex && !instruction.Sources[kPlaceSource].IsLiteral()) {
            EvaluateAtAnySample(build, input);
        } else if (instruction.Opcode == ILOpcode::EvalCentroid) {
            EvaluateAtCentroid(build, input);
        } else {
            Evaluate(build, DescribePlace(instruction), input, kValueBank);
        }
    }
    // The value bank holds the components in declared order, and the swizzle is applied only on
    // the way to bank 0. With a swizzle of yxzw, channel x reads component 1 and channel y still
    // finds component 0 intact, which a move within one bank would have overwritten.
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        if (!destination.Writes(channel)) {
            continue;
        }
        // The moves of all instances come first, as the store below is made once per channel for
        // the whole list.
        for (const CInstanceBuilder build : Instances(list)) {
            auto& move = build.ALU(SerialOp::FMOV, build.Result(0, channel),
                                   {build.Result(kValueBank, attribute.Swizzle[channel])});
            ApplyModifiers(move, attribute);
            move.Destination().Saturate = destination.Saturate;
        }
        RETURN_IF_FAILED(m_Channels->StoreDestinationChannel({}, instruction, 0, channel, channel, list));
    }
    return Status::Success;
}

// The offset or the sample index, unless it is a literal.
Status CRyss_0PixelShaderDecomposer::LoadPlace(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list)
{
    // The opcode is tested first, so the place operand of a centroid evaluation is never looked
    // at.
    if (instruction.Opcode == ILOpcode::EvalCentroid || instruction.Sources[kPlaceSource].IsLiteral()) {
        return Status::Success;
    }
    const SILSource& place = instruction.Sources[kPlaceSource];
    // A snapped offset has x and y, a sample index just one channel.
    for (uint32_t channel = 0; channel < (instruction.Opcode == ILOpcode::EvalSnapped ? 2u : 1u); ++channel) {
        RETURN_IF_FAILED(m_Channels->LoadSourceChannel({}, instruction, kPlaceSource, channel, list));
        for (const CInstanceBuilder build : Instances(list)) {
            if (const ValueNumber value = build.Source(kPlaceSource, channel); place.HasModifier()) {
                // Rewrites the loaded register in place with an integer move, so that later
                // readers get the value with its modifiers already applied.
                ApplyModifiers(build.ALU(SerialOp::IMOV, value, {value}), place);
            }
        }
    }
    return Status::Success;
}

// Interpolates the declared components of an input into a result bank.
void CRyss_0PixelShaderDecomposer::Evaluate(const CInstanceBuilder& build, SInterpolation request, uint32_t input,
                                            uint32_t bank) const
{
    // The declaration decides the outcome for each component, whatever place is requested. All
    // four components of the bank get written, which the selects and the swizzled moves of the
    // callers depend on.
    const SShaderRegisterDeclType& declaration = Inputs()[input];
    request.Simd16 = build.Width() == 16;
    request.SecondSlotGroup = PayloadInstance(build) != 0;
    request.Linear = !HasPerspective(declaration.Interpolation);

    const ValueNumber barycentrics = m_Symbols.NewValue(2 * build.Registers());
    auto& evaluate = build.Add(CreatePSEvalInstruction(build.Context(), request), {barycentrics});
    // The message determines how many sources the instruction has, and thus how many channels of
    // the place are read.
    for (uint32_t i = 0; i < evaluate.GetSourceCount(); ++i) {
        evaluate.SetSource(i, build.Source(kPlaceSource, i));
    }
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        if (!HasComponent(declaration.Mask, component)) {
            // An undeclared component reads as zero, so a swizzle that names it still finds a
            // defined value.
            build.SetLiteral(build.Result(bank, component), 0);
        } else if (declaration.Interpolation == InterpolationMode::Constant) {
            // A constant input has the same value at every place, so the coordinates play no part.
            build.Copy(build.Result(bank, component), build.Input(input, component));
        } else {
            Interpolate(build, build.Result(bank, component), input, component, barycentrics);
        }
    }
}

// Where the prologue found that the centre stands in for the interpolator's centroid, the centre is asked for too.
void CRyss_0PixelShaderDecomposer::EvaluateAtCentroid(const CInstanceBuilder& build, uint32_t input) const
{
    Evaluate(build, {InterpolatorMessage::Centroid}, input, kValueBank);
    // Without pair margins there is nothing to choose between, and the first evaluation stands as
    // the result.
    if (m_PairMargins.empty()) {
        return;
    }
    Evaluate(build, {InterpolatorMessage::SharedOffset}, input, kCandidateBank); // at no offset from the centre
    // Sets the flag that the selects read, so it belongs after both evaluations and directly ahead
    // of the loop. Flagged pixels keep the interpolator's centroid, the others take the centre.
    FlagHardwareCentroids(build);
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        const ValueNumber value = build.Result(kValueBank, component);
        build.Select(value, build.Flag(), {value, build.Result(kCandidateBank, component)});
    }
}

// A message names one sample for all pixels, so every sample is asked for and each pixel keeps its own.
void CRyss_0PixelShaderDecomposer::EvaluateAtAnySample(const CInstanceBuilder& build, uint32_t input) const
{
    Evaluate(build, {InterpolatorMessage::SamplePosition}, input, kValueBank);
    // Sample 0 is covered by the evaluation above, so the loop adds 1 to 7, whatever the render
    // target's sample count. For an index of 3, the passes for 1 and 2 leave the value alone, the
    // pass for 3 replaces it, and 4 to 7 no longer match. An index above 7 matches nothing and
    // keeps the first evaluation.
    for (uint32_t sample = 1; sample < kMaxSampleCount; ++sample) {
        Evaluate(build, {.Message = InterpolatorMessage::SamplePosition, .SampleIndex = sample}, input, kCandidateBank);
        auto& compare =
            build.Add(CreateCSComparisonInstruction(build.Context(), SerialOp::UCMP, build.Width(), build.Registers()),
                      {}, {build.Source(kPlaceSource, 0)});
        compare.SetSourceLiteral(1, sample);
        compare.SetCondition(LIRCondition::Equal);
        compare.FlagDestination().SetConsecutive(build.Flag());
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            const ValueNumber value = build.Result(kValueBank, component);
            // The candidate comes first here, because the flag marks the pixels that want the new
            // sample; in EvaluateAtCentroid it marks those that keep the old value.
            build.Select(value, build.Flag(), {build.Result(kCandidateBank, component), value});
        }
    }
}

// Typed views are written through the render cache, the others through the data cache.
Status CRyss_0PixelShaderDecomposer::DecomposeSync(const SDecodedILInstruction& instruction,
                                                   COrvLIRInstructionList& list)
{
    const CShaderResourceDecl& views = GetShader().Bindings().UnorderedAccessViews;
    // Without unordered access views there is no memory to wait for, and the instruction leaves
    // nothing in the list.
    if (views.IsEmpty()) {
        return Status::Success;
    }
    auto& sync = list.Append(CreateSyncInstruction(list.GetContext(), false));
    sync.SetSource(0, m_Symbols.HeaderValue);
    // The fences are added only if the flags are exactly this one; with any other combination the
    // message goes out with its parts as created.
    if (instruction.SyncFlags == kSyncGlobalUavMemory) {
        SSyncParts& parts = sync.Parts();
        // One view is enough to request its cache, and further views of the same kind change
        // nothing.
        for (const uint32_t view : views) {
            (views[view].IsTyped() ? parts.FenceRenderCache : parts.FenceDataCache) = true;
        }
        // A typed view next to an untyped one sets both fences and thereby the commit; two typed
        // views set the render cache fence alone.
        parts.FenceCommit = parts.FenceRenderCache && parts.FenceDataCache;
    }
    return Status::Success;
}

} // namespace Orrin3D
