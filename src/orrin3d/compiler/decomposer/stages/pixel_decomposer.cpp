// The frame of the pixel decomposer, and discards.

#include "orrin3d/compiler/decomposer/stages/pixel_decomposer.h"

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

namespace Orrin3D {
namespace {

// As many inputs as one register of the lookup table has addresses for.
constexpr uint32_t kMaxGatheredInputs = 16;

// Discard compares and narrows the pixel mask in one instruction. Compare is the plain comparison
// of the same type, for a predicated discard, which must combine the outcome with the predicate
// before it touches the mask.
struct SDiscardRule {
    ILOpcode Opcode;
    SerialOp Discard;
    SerialOp Compare;
};

// Discard tests its single source as an integer, so -0.0, whose bits are 0x80000000, does not
// count as zero.
constexpr SDiscardRule kDiscardRules[] = {
    {ILOpcode::DiscardCmp, SerialOp::DISCARD_FCMP, SerialOp::FCMP},
    {ILOpcode::DiscardICmp, SerialOp::DISCARD_ICMP, SerialOp::ICMP},
    {ILOpcode::DiscardUCmp, SerialOp::DISCARD_UCMP, SerialOp::UCMP},
    {ILOpcode::Discard, SerialOp::DISCARD_UCMP, SerialOp::UCMP},
};

LIRCondition GetCondition(const SDecodedILInstruction& instruction)
{
    // For Discard the condition says when the pixel goes: a test for zero discards on Equal. The
    // other opcodes, Kill among them, use the decoded comparison as it is, so the cast needs both
    // enumerations to give their conditions the same values.
    if (instruction.Opcode == ILOpcode::Discard) {
        return instruction.Test == ILTest::Zero ? LIRCondition::Equal : LIRCondition::NotEqual;
    }
    return static_cast<LIRCondition>(instruction.Comparison);
}

// Compares a channel of the loaded sources, or of the only one with zero.
COrvCSComparisonInstruction& Compare(const CInstanceBuilder& build, SerialOp opcode,
                                     const SDecodedILInstruction& instruction, uint32_t channel, bool intoValue = false)
{
    auto& compare =
        build.Add(CreateCSComparisonInstruction(build.Context(), opcode, build.Width(), build.Registers(), intoValue));
    compare.FlagDestination().SetConsecutive(build.Flag());
    compare.SetCondition(GetCondition(instruction));
    for (uint32_t i = 0; const SILSource& source : instruction.Sources) {
        // Names a staged channel, which LoadSources must have loaded before.
        compare.SetSource(i, build.Source(i, channel));
        compare.Source(i).Negate = source.Negate;
        compare.Source(i++).Absolute = source.Absolute;
    }
    // A literal of 0 has the same bits as an integer and as a float, so it serves both Discard's
    // integer test and Kill's float test.
    if (instruction.Sources.size() == 1) {
        compare.SetSourceLiteral(1, 0);
    }
    return compare;
}

void SetPixelMasks(COrvCSComparisonInstruction& discard, ValueNumber after, ValueNumber before)
{
    // Source 2 is the mask before the discard and destination 0 the mask after it. A plain discard
    // names the same value for both, while Kill keeps them apart to test four channels against one
    // mask.
    discard.SetDestination(0, after);
    discard.SetSource(2, before);
    discard.Flags() = kNoMaskFlags;
}

// The predicate is in flag 1. Going through a value keeps the stale flag bits of disabled channels out of the mask.
void DiscardPredicated(const CInstanceBuilder& build, SerialOp compare, const SDecodedILInstruction& instruction)
{
    // Result 0 serves as a scratch value: first the outcome of the comparison, then that outcome
    // with the predicate applied. Compare writes flag 0, which is why the predicate has to wait in
    // flag 1.
    const ValueNumber discards = build.Result(0, 0);
    Compare(build, compare, instruction, 0, true).SetDestination(0, discards);
    // Keeps the outcome where the predicate holds and puts 0 elsewhere; a negated predicate turns
    // this round. A pixel whose comparison is true but whose predicate fails gets 0, and the test
    // for NotEqual below leaves it alive.
    COrvCSALUInstruction& select = build.Select(discards, build.Flag(1), {discards});
    select.SetSourceLiteral(1, 0);
    select.SetPredicateInverted(instruction.Predicate->Negate);

    auto& discard = build.Add(
        CreateCSComparisonInstruction(build.Context(), SerialOp::DISCARD_UCMP, build.Width(), build.Registers()), {},
        {discards});
    discard.FlagDestination().SetConsecutive(build.Flag());
    discard.SetSourceLiteral(1, 0);
    discard.SetCondition(LIRCondition::NotEqual);
    SetPixelMasks(discard, build.PixelMask(), build.PixelMask());
}

} // namespace

// Returns null for a generation that has no pixel decomposer here, which the caller must check
// for.
std::unique_ptr<COrvShaderDecomposer> CreatePixelShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                  const CPixelShader& shader, const SPixelStateKey& key,
                                                                  COrvPixelShaderSymbolTable& symbols)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Welk:
        return std::make_unique<CWelk_0PixelShaderDecomposer>(adapter, shader, key, symbols);
    // Ryss_5 runs the pixel programs of Ryss_0: its channel-serial translation is the same, and without it no pixel
    // shader would compile there.
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return std::make_unique<CRyss_0PixelShaderDecomposer>(adapter, shader, key, symbols);
    default:
        return nullptr;
    }
}

// The execution width is that of one instance: two registers per value give 16 channels, and two
// such instances make 32. The fog factor takes registers for all instances together, 4 in that
// case, and its number stays 0 when fog is off.
CWelk_0PixelShaderDecomposer::CWelk_0PixelShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                           const CPixelShader& shader, const SPixelStateKey& key,
                                                           COrvPixelShaderSymbolTable& symbols)
    : COrvShaderDecomposer(adapter, shader, 8 * symbols.RegistersPerValue, symbols),
      m_Description(shader.Description()), m_Key(key), m_Symbols(symbols),
      m_Channels(CreateChannelSerialShaderDecomposer(*this, symbols)), m_InstanceCount(symbols.GetInstanceCount()),
      m_FogFactor(key.Fog.IsEnabled ? symbols.NewValue(m_InstanceCount * symbols.RegistersPerValue) : 0)
{
    // Welk cannot branch on 32 channels, so each instance gets a copy of the program.
    if (IsWelk() && GetExecWidth() == 16 && m_InstanceCount == 2 && shader.Declarations().Analysis.HasFlowControl) {
        // From here on the symbol table speaks for one instance, while m_InstanceCount keeps the 2
        // read before. DecomposeProgram recognizes a split program by that difference.
        symbols.SetFixedInstance(0);
    }
}

Status CWelk_0PixelShaderDecomposer::DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list)
{
    const bool isSplit = m_Symbols.GetInstanceCount() != m_InstanceCount;
    return isSplit && &function == GetShader().GetMainFunction()
               ? DecomposeProgramSplit(function, list)
               : COrvShaderDecomposer::DecomposeProgram(function, list);
}

Status CWelk_0PixelShaderDecomposer::DecomposeProgramSplit(const CShaderFunction& function,
                                                           COrvLIRInstructionList& list)
{
    const auto append = [&](FlowOp opcode) -> COrvLIRInstruction& {
        return list.Append(
            CreateFlowControlInstruction(list.GetContext(), opcode, GetExecWidth(), m_Symbols.RegistersPerValue));
    };
    // Fixing the instance first makes each pass translate the same function with that instance's
    // values.
    for (uint32_t instance = 0; instance < m_InstanceCount; ++instance) {
        m_Symbols.SetFixedInstance(instance);
        // The label must exist before the fork, whose second literal names it, and is popped once
        // it has been placed after the copy. Each copy thus has a label of its own.
        RETURN_IF_FAILED(Labels().PushIfLabel());
        COrvLIRInstruction& fork = append(FlowOp::FORK);
        fork.RecordSourceLiteral(0, instance + 1);
        fork.RecordSourceLiteral(1, Labels().GetIfLabel());
        RETURN_IF_FAILED(DecomposeFunction(function, list));
        list.Append(CreateLabelInstruction(list.GetContext(), Labels().GetIfLabel()));
        RETURN_IF_FAILED(Labels().PopIfLabel());
        append(FlowOp::ENDFORK);
    }
    // Runs once, when the instructions of both copies are in the list.
    CompleteOperands(list);
    return Status::Success;
}

Status CWelk_0PixelShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    using enum ILOpcode;
    const SDecodedILInstruction& instruction = position.Instruction;
    switch (instruction.Opcode) {
    case EvalSnapped:
    case EvalSampleIndex:
    case EvalCentroid:
        return DecomposeEvaluate(instruction, list);
    case Sync:
        return DecomposeSync(instruction, list);
    case DerivRtx:
    case DerivRty:
        return m_Channels->DecomposeUnaryOperation(instruction, list);
    case DiscardCmp:
    case DiscardICmp:
    case DiscardUCmp:
    case Discard:
        return DecomposeDiscard(instruction, list);
    case Kill:
        return DecomposeKill(instruction, list);
    default:
        return COrvShaderDecomposer::DecomposeInstruction(position, list);
    }
}

SSamplerKey CWelk_0PixelShaderDecomposer::GetSamplerKey(uint32_t sampler) const
{
    // A sampler past the end of the key's table gets a default key.
    return sampler < m_Key.Samplers.size() ? m_Key.Samplers[sampler] : SSamplerKey{};
}

bool CWelk_0PixelShaderDecomposer::NeedsIndexedInputCopy() const
{
    // At width 8 with one instance, a range end of 15 needs no copy and one of 16 does. Width 16
    // or a second instance needs the copy whatever the range.
    return GetExecWidth() != 8 || m_Symbols.GetInstanceCount() != 1 || GetIndexedInputRangeEnd() >= kMaxGatheredInputs;
}

Status CWelk_0PixelShaderDecomposer::LoadSources(const SDecodedILInstruction& instruction, uint32_t channel,
                                                 COrvLIRInstructionList& list)
{
    // Stages one channel of each source. Callers do this before they loop over the instances,
    // whose comparisons read the staged values.
    for (uint32_t source = 0; source < instruction.Sources.size(); ++source) {
        RETURN_IF_FAILED(m_Channels->LoadSourceChannel({}, instruction, source, channel, list));
    }
    return Status::Success;
}

Status CWelk_0PixelShaderDecomposer::DecomposeDiscard(const SDecodedILInstruction& instruction,
                                                      COrvLIRInstructionList& list)
{
    // The search finds a row because DecomposeInstruction sends just the table's four opcodes
    // here. A new discard opcode needs a row as well as a case.
    const SDiscardRule& rule = *std::ranges::find(kDiscardRules, instruction.Opcode, &SDiscardRule::Opcode);
    RETURN_IF_FAILED(LoadSources(instruction, 0, list));
    if (instruction.Predicate) {
        RETURN_IF_FAILED(m_Channels->LoadInstructionPredicate({}, instruction, 1, 0, list));
    }
    for (const CInstanceBuilder build : Instances(list)) {
        if (instruction.Predicate) {
            DiscardPredicated(build, rule.Compare, instruction);
        } else {
            SetPixelMasks(Compare(build, rule.Discard, instruction, 0), build.PixelMask(), build.PixelMask());
        }
        RETURN_IF_FAILED(OnPixelKill());
    }
    return FinishDiscard(list);
}

Status CWelk_0PixelShaderDecomposer::DecomposeKill(const SDecodedILInstruction& instruction,
                                                   COrvLIRInstructionList& list)
{
    // The comparisons below apply no predicate, so a predicated Kill is refused before anything is
    // emitted.
    if (instruction.Predicate) {
        return Status::Failed;
    }
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        RETURN_IF_FAILED(LoadSources(instruction, channel, list));
    }
    for (const CInstanceBuilder build : Instances(list)) {
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            // Each channel is tested against the same starting mask and leaves its survivors in
            // its own staging value. A pixel that z alone discards loses its bit in Staging(2)
            // only, and the AND below then clears it in the pixel mask.
            SetPixelMasks(Compare(build, SerialOp::DISCARD_FCMP, instruction, channel), build.Staging(channel),
                          build.PixelMask());
            RETURN_IF_FAILED(OnPixelKill());
        }
        COrvCSALUInstruction& survivors =
            build.ALU(SerialOp::AND_COMPOSED, build.PixelMask(),
                      {build.Staging(0), build.Staging(1), build.Staging(2), build.Staging(3), build.PixelMask()});
        survivors.Flags() = kNoMaskFlags;
    }
    return FinishDiscard(list);
}

Status CWelk_0PixelShaderDecomposer::FinishDiscard(COrvLIRInstructionList& list)
{
    // Inside a block the request for a check stays in m_ChecksForEarlyEnd until
    // OnOutermostBlockClosed runs.
    return m_Channels->IsOutsideAllBlocks() ? OnOutermostBlockClosed(list) : Status::Success;
}

Status CWelk_0PixelShaderDecomposer::OnPixelKill()
{
    const SShaderPassResults& passes = GetShader().Declarations().PassResults;
    // Counts emitted discards, not IL instructions: a Kill on two instances adds 8. A discard past
    // EarlyDiscardCount asks for no check, but it does not cancel a request that is still waiting.
    ++m_DiscardCount;
    m_ChecksForEarlyEnd |= passes.EarlyDiscard && m_DiscardCount <= passes.EarlyDiscardCount;
    return Status::Success;
}

// Ends the thread if the discards since the last check have left no pixel.
Status CWelk_0PixelShaderDecomposer::OnOutermostBlockClosed(COrvLIRInstructionList& list)
{
    // The exchange comes first so that the request is cleared even when no check follows, and
    // several discards in one block share one check. With more than one instance there is none, as
    // an empty mask of one says nothing about the pixels of another.
    if (!std::exchange(m_ChecksForEarlyEnd, false) || m_Symbols.GetInstanceCount() != 1) {
        return Status::Success;
    }
    const CInstanceBuilder build(list, m_Symbols, 0);
    auto& discarded =
        build.Add(CreateDataMovementInstruction(build.Context(), DataMovementOp::MASKTOFLAG, 1, build.Registers()), {},
                  {build.PixelMask()});
    discarded.FlagDestination().SetConsecutive(build.Flag());
    // An instruction of width 1 would do nothing if its single channel were disabled, so it must
    // ignore the execution mask.
    discarded.Flags() = kNoMaskFlags;

    // The branch needs the flag in all channels. A thread with a pixel left skips the epilogue and
    // goes on after the end of the block.
    RETURN_IF_FAILED(m_Channels->EmitIfFlag({.AllChannels = true}, list));
    DecomposeEpilogue(list, true);
    return m_Channels->EmitEndIf(list);
}

} // namespace Orrin3D
