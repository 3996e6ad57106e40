#include "orrin3d/compiler/decomposer/serial/flow_translation.h"

#include "orrin3d/compiler/lir/flow/synchronisation.h"

namespace Orrin3D {

using enum FlowOp;
using enum ILOpcode;
using enum SerialOp;

namespace {

using CBranchPtr = CStructuredFlow::CBranchPtr;

// Welk's branches can compare by themselves; later ones read a flag.
CBranchPtr CreateComparingBranch(CSerialTranslator& t, FlowOp opcode, const SSerialValue& a, LIRCondition condition,
                                 const std::optional<SSerialValue>& b = {})
{
    CBranchPtr branch = t.Decomposer.Flow().Create(opcode, t.GetList());
    branch->SetCondition(condition);
    t.SetSource(*branch, 0, a);
    b ? t.SetSource(*branch, 1, *b) : branch->RecordSourceLiteral(0, 0);
    return branch;
}

// The flag that is set where source 0 passes a test.
SSerialValue TestSource(CSerialTranslator& t, ILTest test)
{
    if (t.Instruction.Sources[0].Is(ILRegisterType::Condition)) {
        return t.SourcePredicate(0).NegatedIf(test == ILTest::Zero);
    }
    return t.Compare(ICMP, t.ReadSource(0, 0), ConditionOf(test), IntLiteral(0));
}

CBranchPtr CreateTestingBranch(CSerialTranslator& t, FlowOp onFlag, FlowOp onValue, ILTest test)
{
    if (t.IsWelk() && !t.Instruction.Sources[0].Is(ILRegisterType::Condition)) {
        return CreateComparingBranch(t, onValue, t.ReadSource(0, 0), ConditionOf(test));
    }
    return t.CreateBranch(onFlag, TestSource(t, test));
}

void EmitJump(CSerialTranslator& t, FlowOp jump, const SSerialValue& flag)
{
    t.Record(t.Decomposer.Flow().EmitJump(t.CreateBranch(jump, flag), t.GetList()));
}

void DecomposeIf(CSerialTranslator& t)
{
    t.Record(t.Decomposer.Flow().EmitIf(CreateTestingBranch(t, IF_F, IF_ICMP_I, t.Instruction.Test), t.GetList()));
}

template <SerialOp kCompare, FlowOp kComparingIf>
void DecomposeComparedIf(CSerialTranslator& t)
{
    const SSerialValue a = t.ReadSource(0, 0), b = t.ReadSource(1, 0);
    const LIRCondition condition = ConditionOf(t.Instruction.Comparison);
    CBranchPtr branch = t.IsWelk() ? CreateComparingBranch(t, kComparingIf, a, condition, b)
                                   : t.CreateBranch(IF_F, t.Compare(kCompare, a, condition, b));
    t.Record(t.Decomposer.Flow().EmitIf(std::move(branch), t.GetList()));
}

template <FlowOp kJump>
void DecomposeTestedJump(CSerialTranslator& t)
{
    EmitJump(t, kJump, TestSource(t, t.Instruction.Test));
}

void DecomposeComparedBreak(CSerialTranslator& t)
{
    const SSerialValue a = t.ReadSource(0, 0), b = t.ReadSource(1, 0);
    EmitJump(t, BREAK_F, t.Compare(FCMP, a, ConditionOf(t.Instruction.Comparison), b));
}

void DecomposeUntil(CSerialTranslator& t)
{
    const ILTest repeats = t.Instruction.Test == ILTest::Zero ? ILTest::NonZero : ILTest::Zero;
    t.Record(t.Decomposer.Flow().EmitEndLoop(CreateTestingBranch(t, ENDLOOP_F, ENDLOOP_I, repeats), t.GetList()));
}

void DecomposeWhileLoopStart(CSerialTranslator& t)
{
    CStructuredFlow& flow = t.Decomposer.Flow();
    if (t.IsWelk()) {
        const SSerialValue tested = t.LoadSource(0, 0);
        t.Record(flow.BeginTestedLoop(t.GetList()));
        CBranchPtr test = CreateComparingBranch(t, WHILE_ICMP_I, tested, ConditionOf(t.Instruction.Test));
        test->SetLoopControl(t.Decomposer.CarriesLoopControl(t.Instruction));
        flow.EmitLoopTest(std::move(test), t.GetList());
    } else {
        t.Record(flow.EmitLoop(t.GetList()));
        EmitJump(t, BREAK_F, -TestSource(t, t.Instruction.Test));
    }
}

// The operands of For.
enum CountedLoopSource : uint32_t { kStart, kBound, kStep };

void AdvanceCounter(CSerialTranslator& head)
{
    const SSerialValue step = head.ReadSource(kStep, 0);
    head.ComputeChannels([&](uint32_t c) {
        head.Alu(IADD, head.Result(0, c), {head.LoadDestinationChannel(0, c), step});
    });
}

// Welk advances the counter at the end of the loop. Later generations do so at its head, and start one step early.
void DecomposeCountedLoopStart(CSerialTranslator& t)
{
    // Without a written channel there is no counter to test, and a loop that tested some other register would run a
    // count that nothing in the program sets.
    if (t.WrittenChannels() == 0) {
        return t.Fail();
    }
    CStructuredFlow& flow = t.Decomposer.Flow();
    const SSerialValue counter = t.Result(0, static_cast<uint32_t>(std::countr_zero(t.WrittenChannels())));
    const SSerialValue start = t.ReadSource(kStart, 0);
    if (t.IsWelk()) {
        t.ComputeChannels([&](uint32_t c) { t.Move(t.Result(0, c), start, IMOV); });
        t.Record(flow.BeginTestedLoop(t.GetList()));
        const SSerialValue bound = t.ReadSource(kBound, 0);
        CBranchPtr test = CreateComparingBranch(t, FOR_ICMP, counter, LIRCondition::Less, bound);
        test->SetLoopControl(t.Decomposer.CarriesLoopControl(t.Instruction));
        flow.EmitLoopTest(std::move(test), t.GetList());
    } else {
        const SSerialValue step = t.ReadSource(kStep, 0);
        t.ComputeChannels([&](uint32_t c) { t.Alu(IADD, t.Result(0, c), {start, -step}); });
        t.Record(flow.EmitLoop(t.GetList()));
        AdvanceCounter(t);
        EmitJump(t, BREAK_F, -t.Compare(ICMP, counter, LIRCondition::Less, t.ReadSource(kBound, 0)));
    }
}

// On Welk the end of a While or a For brings up to date the values that the test at the head reads.
void DecomposeTestedLoopEnd(CSerialTranslator& t)
{
    CStructuredFlow& flow = t.Decomposer.Flow();
    t.Record(flow.EndLoopBody(t.GetList()));
    if (t.IsWelk()) {
        CSerialTranslator head(t.Decomposer, t.Decomposer.GetClosedLoopHead(), t.GetList());
        head.Instruction.Opcode == For ? AdvanceCounter(head) : head.LoadSourceChannels(0, kMaskX);
        t.Record(head.GetStatus());
    }
    t.Record(flow.EmitEndLoop(flow.Create(ENDLOOP, t.GetList()), t.GetList()));
}

// The selector is the first channel of the source after its swizzle, as the test of a While is.
void DecomposeSwitch(CSerialTranslator& t)
{
    const SSerialValue selector = t.NewValue();
    t.Move(selector, t.ReadSource(0, 0), IMOV);
    t.Record(t.Decomposer.Flow().BeginSwitch(t.At(selector), t.GetList()));
}

// The interface's register holds a distance for each of the stage's kernels.
void DecomposeFunctionTableCall(CSerialTranslator& t)
{
    constexpr uint32_t kVariantCount = 3;
    if (t.Symbols.VariantIndex >= kVariantCount) {
        return t.Fail();
    }
    // The branch takes all channels to one body: the distance is that of a channel on the path, which need not be
    // the first one.
    const SSerialValue distances = t.LoadSource(0, t.Symbols.VariantIndex);
    if (t.Decomposer.CallsOneElement()) {
        t.Record(t.Decomposer.EmitInterfaceCall(t.Instruction, t.ReadActiveChannel(distances), t.GetList()));
        return;
    }
    // Where the channels may name different elements, each round calls the body of one channel that still waits with
    // every channel whose distance is the same, and those leave the loop; the round always serves the channel that
    // it read, so the loop ends.
    CStructuredFlow& flow = t.Decomposer.Flow();
    t.Record(flow.EmitLoop(t.GetList()));
    const ValueNumber distance = t.ReadActiveChannel(distances);
    const SSerialValue served = t.NewValue();
    t.Replicate(served, distance, 0);
    t.EmitIf(t.Compare(ICMP, distances, LIRCondition::Equal, served));
    t.Record(t.Decomposer.EmitInterfaceCall(t.Instruction, distance, t.GetList()));
    t.Record(flow.EmitJump(flow.Create(BREAK, t.GetList()), t.GetList()));
    t.EmitEndIf();
    t.Record(flow.EmitEndLoop(flow.Create(ENDLOOP, t.GetList()), t.GetList()));
}

void DecomposeUntestedFlow(CSerialTranslator& t)
{
    t.Record(t.Decomposer.DecomposeUntestedFlow(t.Instruction, t.GetList()));
}

// After Welk the stages do this themselves.
void DecomposeSynchronize(CSerialTranslator& t)
{
    constexpr uint32_t kBothScopes = kSyncGroupUavMemory | kSyncGlobalUavMemory;
    const uint32_t flags = t.Instruction.SyncFlags;
    if (flags == 0 || flags >= kBothScopes) {
        return t.Fail();
    }
    const auto append = [&](SyncOp opcode, uint32_t execWidth) {
        auto& sync = t.GetList().Append(CreateWelkSyncInstruction(t.GetLIRContext(), opcode, execWidth));
        sync.SetSource(0, t.Symbols.SyncSourceValue);
        sync.SetDestination(0, t.Symbols.NewValue(sync.Destination().Size()));
    };
    if (flags != kSyncThreadsInGroup) {
        append(SyncOp::MEMORY_FENCE, 8);
    }
    if ((flags & kSyncThreadsInGroup) != 0) {
        append(SyncOp::SYNC, t.GetExecWidth());
    }
}

} // namespace

CSerialTranslation FindFlowTranslation(const CSerialTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case If:            return DecomposeIf;
    case IfCmp:         return DecomposeComparedIf<FCMP, IF_FCMP>;
    case IfICmp:        return DecomposeComparedIf<ICMP, IF_ICMP>;
    case IfUCmp:        return DecomposeComparedIf<UCMP, IF_UCMP>;
    case BreakC:        return DecomposeTestedJump<BREAK_F>;
    case ContinueC:     return DecomposeTestedJump<CONTINUE_F>;
    case BreakCmp:      return DecomposeComparedBreak;
    case Until:         return DecomposeUntil;
    case While:         return DecomposeWhileLoopStart;
    case For:           return DecomposeCountedLoopStart;
    case EndWhile:
    case EndFor:        return DecomposeTestedLoopEnd;
    case Switch:        return DecomposeSwitch;
    case InterfaceCall: return DecomposeFunctionTableCall;
    case Sync:          return t.IsWelk() ? DecomposeSynchronize : nullptr;
    case End:           return [](CSerialTranslator&) {};
    default:            return IsILFlowControlOpcode(t.Instruction.Opcode) ? DecomposeUntestedFlow : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
