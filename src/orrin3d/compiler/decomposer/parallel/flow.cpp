// The branches that test a value. An instance goes one way with all its channels, so only one channel counts. Welk's
// branches can compare by themselves; the later ones always read a flag.

#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

using enum FlowOp;
using enum ParallelCompareOp;
using SValue = SParallelValue;

constexpr SValue kZero = {.Literal = 0};

SValue LoadScalar(CParallelTranslator& t, uint32_t source)
{
    return t.LoadSourceOperand(source, kMaskX).Channel(0);
}

bool TestsConditionRegister(const CParallelTranslator& t)
{
    return t.Instruction.Sources[0].Is(ILRegisterType::Condition);
}

// The flag that is set where the instruction's test of source 0 holds.
SValue LoadTest(CParallelTranslator& t)
{
    if (!TestsConditionRegister(t)) {
        return t.Compare(ICMP, LoadScalar(t, 0), ConditionOf(t.Instruction.Test), kZero).Channel(0);
    }
    t.CopyFlag(t.Flag(), {t.Symbols.PredicateValue});
    return t.Flag().Channel(t.Instruction.Sources[0].Swizzle[0]).NegatedIf(t.Instruction.Test == ILTest::Zero);
}

// A branch that is taken where a test of source 0 holds; `onFlag` and `onValue` are its two forms.
CStructuredFlow::CBranchPtr CreateTestedBranch(CParallelTranslator& t, FlowOp onFlag, FlowOp onValue, ILTest test)
{
    if (t.IsWelk() && !TestsConditionRegister(t)) {
        return t.CreateBranch(onValue, LoadScalar(t, 0), ConditionOf(test), kZero);
    }
    return t.CreateBranch(onFlag, LoadTest(t).NegatedIf(test != t.Instruction.Test));
}

void EmitJump(CParallelTranslator& t, FlowOp jump, const SValue& flag)
{
    t.Record(t.Decomposer.Flow().EmitJump(t.CreateBranch(jump, flag), t.List));
}

void EmitPlainEndLoop(CParallelTranslator& t)
{
    CStructuredFlow& flow = t.Decomposer.Flow();
    t.Record(flow.EmitEndLoop(flow.Create(ENDLOOP, t.List), t.List));
}

void DecomposeUntestedFlow(CParallelTranslator& t)
{
    t.Record(t.Decomposer.DecomposeUntestedFlow(t.Instruction, t.List));
}

void DecomposeIf(CParallelTranslator& t)
{
    t.Record(t.Decomposer.Flow().EmitIf(CreateTestedBranch(t, IF_F, IF_ICMP_I, t.Instruction.Test), t.List));
}

template <ParallelCompareOp kCompare, FlowOp kWelkBranch>
void DecomposeComparedIf(CParallelTranslator& t)
{
    const SValue a = LoadScalar(t, 0);
    const SValue b = LoadScalar(t, 1);
    const LIRCondition condition = ConditionOf(t.Instruction.Comparison);
    if (t.IsWelk()) {
        t.Record(t.Decomposer.Flow().EmitIf(t.CreateBranch(kWelkBranch, a, condition, b), t.List));
    } else {
        t.EmitIf(t.Compare(kCompare, a, condition, b).Channel(0));
    }
}

template <FlowOp kJump>
void DecomposeTestedJump(CParallelTranslator& t)
{
    EmitJump(t, kJump, LoadTest(t));
}

void DecomposeComparedBreak(CParallelTranslator& t)
{
    const SValue a = LoadScalar(t, 0);
    const SValue b = LoadScalar(t, 1);
    EmitJump(t, BREAK_F, t.Compare(FCMP, a, ConditionOf(t.Instruction.Comparison), b).Channel(0));
}

// The test comes after the labels, so that an instance that has continued makes it too.
void DecomposeUntil(CParallelTranslator& t)
{
    const ILTest repeats = t.Instruction.Test == ILTest::Zero ? ILTest::NonZero : ILTest::Zero;
    CStructuredFlow& flow = t.Decomposer.Flow();
    t.Record(flow.EndLoopBody(t.List));
    t.Record(flow.EmitEndLoop(CreateTestedBranch(t, ENDLOOP_F, ENDLOOP_I, repeats), t.List));
}

void DecomposeWhileLoop(CParallelTranslator& t)
{
    CStructuredFlow& flow = t.Decomposer.Flow();
    if (t.IsWelk()) {
        t.Record(flow.BeginTestedLoop(t.List));
        flow.EmitLoopTest(CreateTestedBranch(t, WHILE_F, WHILE_ICMP_I, t.Instruction.Test), t.List);
    } else {
        t.Record(flow.EmitLoop(t.List));
        EmitJump(t, BREAK_F, -LoadTest(t));
    }
}

void StepCounter(CParallelTranslator& t)
{
    const SValue step = t.LoadSourceOperand(2);
    t.LoadDestinationOperand();
    t.Alu(ParallelOp::IADD, t.FinalResult(), {t.Result(), step});
    t.StoreDestinationOperand();
}

// The highest written channel counts. Welk steps at the end of the body; later the counter starts one step early.
// The start's modifiers belong to the start: a negate carried over to each test of the counter would compare the
// negated counter with the bound, and a loop from -n to n would never end.
void DecomposeCountedLoop(CParallelTranslator& t)
{
    const auto channel = static_cast<uint32_t>(std::bit_width(t.WrittenChannels() | kMaskX) - 1);
    const SValue counter = t.Result().Channel(channel);
    CStructuredFlow& flow = t.Decomposer.Flow();
    const SValue start = t.LoadSourceOperand(0);
    t.PrepareDestination();
    if (t.IsWelk()) {
        t.Move(t.FinalResult(), start, ParallelOp::IMOV);
        t.StoreDestinationOperand();
        t.Record(flow.BeginTestedLoop(t.List));
        flow.EmitLoopTest(
            t.CreateBranch(FOR_ICMP, counter, LIRCondition::Less, t.LoadSourceOperand(1).Channel(channel)), t.List);
    } else {
        t.Alu(ParallelOp::IADD, t.FinalResult(), {start, -t.LoadSourceOperand(2)});
        t.StoreDestinationOperand();
        t.Record(flow.EmitLoop(t.List));
        StepCounter(t);
        EmitJump(t, BREAK_F,
                 -t.Compare(ICMP, counter, LIRCondition::Less, t.LoadSourceOperand(1).Channel(channel)).Channel(0));
    }
}

void DecomposeEndCountedLoop(CParallelTranslator& t)
{
    if (t.IsWelk()) {
        t.Record(t.Decomposer.Flow().EndLoopBody(t.List));
        CParallelTranslator head(t.Decomposer, t.Decomposer.GetClosedLoopHead(), t.List);
        StepCounter(head);
        t.Record(head.GetStatus());
    }
    EmitPlainEndLoop(t);
}

void DecomposeSwitch(CParallelTranslator& t)
{
    const SValue selector = t.NewValue();
    t.Move(selector, LoadScalar(t, 0), ParallelOp::IMOV);
    t.Record(t.Decomposer.Flow().BeginSwitch(selector.First, t.List));
}

void DecomposeInterfaceCall(CParallelTranslator& t)
{
    const uint32_t channel = t.Symbols.VariantIndex;
    if (channel > 2) {
        return t.Fail();
    }
    // The branch takes all channels to one body: the distance is that of a channel on the path, which need not be
    // the first one.
    t.LoadSourceOperand(0, 1u << channel);
    const SValue distances = t.SourceSlot(0).Channel(channel);
    if (t.Decomposer.CallsOneElement()) {
        const SValue distance = t.ReadActiveChannel(distances, t.NewValue());
        t.Record(t.Decomposer.EmitInterfaceCall(t.Instruction, distance.First, t.List));
        return;
    }
    // Where the instances of a thread may name different elements, each round calls the body of one instance that
    // still waits with every instance whose distance is the same, and those leave the loop; the round always serves
    // the instance that it read, so the loop ends.
    CStructuredFlow& flow = t.Decomposer.Flow();
    t.Record(flow.EmitLoop(t.List));
    const SValue distance = t.ReadActiveChannel(distances, t.NewValue());
    t.EmitIf(t.Compare(ICMP, distances, LIRCondition::Equal, distance).Channel(0));
    t.Record(t.Decomposer.EmitInterfaceCall(t.Instruction, distance.First, t.List));
    t.Record(flow.EmitJump(flow.Create(BREAK, t.List), t.List));
    t.EmitEndIf();
    EmitPlainEndLoop(t);
}

} // namespace

CParallelTranslation FindFlowTranslation(const CParallelTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ILOpcode::If:            return DecomposeIf;
    case ILOpcode::IfCmp:         return DecomposeComparedIf<FCMP, IF_FCMP>;
    case ILOpcode::IfICmp:        return DecomposeComparedIf<ICMP, IF_ICMP>;
    case ILOpcode::IfUCmp:        return DecomposeComparedIf<UCMP, IF_UCMP>;
    case ILOpcode::BreakC:        return DecomposeTestedJump<BREAK_F>;
    case ILOpcode::ContinueC:     return DecomposeTestedJump<CONTINUE_F>;
    case ILOpcode::BreakCmp:      return DecomposeComparedBreak;
    case ILOpcode::Until:         return DecomposeUntil;
    case ILOpcode::While:         return DecomposeWhileLoop;
    case ILOpcode::EndWhile:      return EmitPlainEndLoop;
    case ILOpcode::For:           return DecomposeCountedLoop;
    case ILOpcode::EndFor:        return DecomposeEndCountedLoop;
    case ILOpcode::Switch:        return DecomposeSwitch;
    case ILOpcode::InterfaceCall: return DecomposeInterfaceCall;
    case ILOpcode::End:           return [](CParallelTranslator&) {};
    default:                      return IsILFlowControlOpcode(t.Instruction.Opcode) ? DecomposeUntestedFlow : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
