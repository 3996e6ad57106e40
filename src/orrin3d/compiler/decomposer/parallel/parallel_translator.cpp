/*
 * Carries one IL instruction from its operands to LIR. A translation loads sources, old
 * destination contents and the predicate into staging values, computes on those, and stores the
 * results. Swizzles, modifiers, masks and saturation travel with the value descriptions and take
 * effect when SetSource and SetResult copy them into an instruction. Flag 0 carries the predicate
 * but is also the default target of Compare, so the order of loading and comparing matters.
 * Branches go through the decomposer's structured flow, whose failures end up in the translator's
 * status.
 */
#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"

#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"

namespace Orrin3D {
namespace {

// A null destination counts as writing no channels, whatever mask the IL gives it, so it adds
// nothing to what the sources are loaded for.
ComponentMask MaskOf(const SILDestination& destination)
{
    return destination.Is(ILRegisterType::Null) ? 0 : destination.Mask;
}

} // namespace

CParallelTranslator::CParallelTranslator(COrvChannelParallelShaderDecomposer& decomposer,
                                         const SDecodedILInstruction& instruction, COrvLIRInstructionList& list)
    : Decomposer(decomposer), Stage(decomposer.Stage()), Symbols(decomposer.Symbols()), Instruction(instruction),
      List(list)
{
}

SParallelValue CParallelTranslator::Source(uint32_t source) const
{
    const SILSource& operand = Instruction.Sources[source];
    return SourceSlot(source).Swizzled(operand.Swizzle).Modified(operand.Negate, operand.Absolute);
}

// The predicate is just named here, not loaded: flag 0 must hold it by the time an instruction
// uses this result.
SParallelResult CParallelTranslator::FinalResult(uint32_t destination) const
{
    const SILDestination& operand = Instruction.Destinations[destination];
    return {Result(destination), MaskOf(operand), operand.Saturate, Predicate()};
}

std::optional<SParallelValue> CParallelTranslator::Predicate() const
{
    if (!Instruction.Predicate) {
        return std::nullopt;
    }
    return Flag().Swizzled(Instruction.Predicate->Swizzle).NegatedIf(Instruction.Predicate->Negate);
}

ComponentMask CParallelTranslator::WrittenChannels() const
{
    ComponentMask written = 0;
    for (const SILDestination& destination : Instruction.Destinations) {
        written = UnionChannelMasks(written, MaskOf(destination));
    }
    return written;
}

void CParallelTranslator::LoadPredicate()
{
    if (Instruction.Predicate) {
        CopyFlag(Flag(), {Symbols.PredicateValue});
    }
}

// Suits operations that work channel by channel. One that reads channels it does not write, as a
// dot product with a single result does, has to load its sources with a wider mask, or a literal
// may lack components.
void CParallelTranslator::LoadOperands()
{
    for (uint32_t source = 0; source < Instruction.Sources.size(); ++source) {
        LoadSourceOperand(source, WrittenChannels());
    }
    PrepareDestinations();
}

void CParallelTranslator::PrepareDestinations()
{
    for (uint32_t destination = 0; destination < Instruction.Destinations.size(); ++destination) {
        PrepareDestination(destination);
    }
    LoadPredicate();
}

void CParallelTranslator::PrepareDestination(uint32_t destination)
{
    // With a mask of xy, the staging value must hold the old z and w before the operation writes x
    // and y, since the store may take the whole value.
    if (!FinalResult(destination).IsWhole()) {
        LoadDestinationOperand(destination);
    }
}

void CParallelTranslator::StoreDestinationOperands()
{
    if (Instruction.Destinations.size() == 1) {
        return StoreDestinationOperand();
    }
    // One destination may be the index of the other.
    const uint32_t first = Instruction.Destinations[1].IsRelative() ? 1 : 0;
    // If the destinations are r1 and x0[r1.x], the second is stored first, because storing r1
    // would change the index. A relative destination 0 goes first by default.
    const uint32_t second = 1 - first;
    const SILDestination& stored = Instruction.Destinations[first];
    const SILDestination& pending = Instruction.Destinations[second];
    const SParallelResult result = FinalResult(second);
    StoreDestinationOperand(first);

    // With r0.xy and r0.zw, the second staging value still has the x and y from before the first
    // store, and would bring them back. If either has an element index, the register numbers
    // cannot rule out an overlap, so one is assumed. No repair is needed if one of them writes
    // nothing or the second is written whole.
    const bool mayCoincide = stored.Type == pending.Type && (stored.Register == pending.Register ||
                                                             stored.Element.IsPresent() || pending.Element.IsPresent());
    if (mayCoincide && MaskOf(stored) != 0 && result.Mask != 0 && !result.IsWhole()) {
        const SParallelValue computed = NewValue();
        Move(computed, result.Value());
        // The reload picks up the channels just stored but overwrites the staged result, which is
        // why that was set aside.
        LoadDestinationOperand(second);
        // IMOV merges the bits unchanged under the mask and predicate, so flag 0 must still hold
        // the predicate here.
        Move(result.Unsaturated(), computed, ParallelOp::IMOV);
    }
    StoreDestinationOperand(second);
}

// Expects one to three sources, and computes and stores destination 0 alone.
void CParallelTranslator::Compute(ParallelOp opcode)
{
    LoadOperands();
    switch (Instruction.Sources.size()) {
    case 1:
        Alu(opcode, FinalResult(), {Source(0)});
        break;
    case 2:
        Alu(opcode, FinalResult(), {Source(0), Source(1)});
        break;
    default:
        Alu(opcode, FinalResult(), {Source(0), Source(1), Source(2)});
    }
    StoreDestinationOperand();
}

COrvCPALUInstruction& CParallelTranslator::Alu(ParallelOp opcode, const SParallelResult& result, CSources inputs,
                                               uint32_t parts)
{
    const SParallelOpRow& row = RowOf(opcode);
    assert(inputs.size() == row.GetInputCount());
    auto& alu = List.Append(
        CreateCPALUInstruction(List.GetContext(), opcode, GetExecWidth(), parts, result.Predicate.has_value()));
    // The inputs mix sources and immediates in one order, while the instruction numbers the two
    // separately, so the row maps a position to its index. An input in an immediate's place must
    // hold a literal.
    for (uint32_t position = 0; const SParallelValue& input : inputs) {
        if (row.IsImmediate(position)) {
            alu.RecordSourceLiteral(row.IndexOf(position), *input.Literal);
        } else {
            SetSource(alu, row.IndexOf(position), input);
        }
        ++position;
    }
    SetResult(alu, 0, result);
    if (alu.IsPredicated()) {
        SetFlagSource(alu, *result.Predicate);
    }
    // Flag 1 leaves the predicate in flag 0 intact.
    if (alu.GetFlagDestinationCount() != 0) {
        alu.FlagDestination().SetConsecutive(Flag(1).First);
    }
    // Index value 0 serves as work space here, so an index loaded into it does not outlive such an
    // operation.
    if (alu.CountNonFixedDestinations() > 1) {
        alu.SetDestination(1, Index(0).First);
    }
    return alu;
}

void CParallelTranslator::Alu(ParallelOp opcode, const SParallelResult& first, const SParallelResult& second,
                              CSources inputs)
{
    // Replaces the index value that the other overload may have put in destination 1. The
    // predicate comes from `first`; one in `second` has no effect.
    SetResult(Alu(opcode, first, inputs), 1, second);
}

void CParallelTranslator::Move(const SParallelResult& result, const SParallelValue& source, ParallelOp opcode)
{
    // A copy takes the register as it is, so a swizzle, modifier, partial mask, predicate or
    // saturation calls for a real move.
    if (source.IsPlain() && result.IsWhole() && !result.Saturate) {
        auto& copy = AppendDataMovement(DataMovementOp::COPYREG);
        copy.SetDestination(0, result.First);
        copy.SetSource(0, source.First);
    } else {
        Alu(source.Literal ? ParallelOp::MOV_I : opcode, result, {source});
    }
}

// Go on with the returned value, not the one passed in: once -v is resolved the register holds the
// negated number, and reading it through the old description would negate it again.
SParallelValue CParallelTranslator::Resolve(const SParallelValue& value, ParallelOp move)
{
    if (!value.IsPlain()) {
        Alu(move, value, {value});
    }
    return value.Plain();
}

void CParallelTranslator::CopyFlag(const SParallelValue& flag, const SParallelValue& source)
{
    auto& copy = AppendDataMovement(DataMovementOp::COPYFLAG);
    copy.FlagDestination().SetConsecutive(flag.First);
    copy.FlagSource().SetConsecutive(source.First);
}

SParallelValue CParallelTranslator::Compare(ParallelCompareOp opcode, const SParallelValue& a, LIRCondition condition,
                                            const SParallelValue& b, uint32_t flag,
                                            const std::optional<SParallelResult>& mask)
{
    auto& compare =
        List.Append(CreateCPComparisonInstruction(List.GetContext(), opcode, GetExecWidth(), mask.has_value()));
    compare.SetCondition(condition);
    SetSource(compare, 0, a);
    SetSource(compare, 1, b);
    compare.FlagDestination().SetConsecutive(Flag(flag).First);
    if (mask) {
        // SetResult passes on the mask but no predicate, so one in `mask` has no effect.
        SetResult(compare, 0, mask->Unsaturated());
    }
    return Flag(flag);
}

void CParallelTranslator::Select(ParallelOp opcode, const SParallelResult& result, const SParallelValue& flag,
                                 const SParallelValue& a, const SParallelValue& b)
{
    // The selecting flag takes the flag source that a predicate would need.
    assert(!result.Predicate);
    SetFlagSource(Alu(opcode, result, {a, b}), flag);
}

void CParallelTranslator::MathFunction(ParallelOp opcode, const SParallelResult& result, CSources inputs)
{
    if (!IsWelk() || GetPartCount() == 1) {
        Alu(opcode, result, inputs);
        return;
    }
    // At width 4 the result is two values, of which the operation writes both as one register. To
    // keep channels it does not write, part 0 is joined with part 1 first, and part 1 needs a
    // definition because the join reads it. A whole result needs neither.
    if (!result.IsWhole()) {
        Init(result.Value().Part(1));
        Join(result.Value());
    }
    Alu(opcode, result, inputs, GetPartCount());
    Split(result.Value());
}

void CParallelTranslator::Init(const SParallelValue& value)
{
    List.Append(CreateInitInstruction(List.GetContext(), ValueKind::Register)).SetDestination(0, value.First);
}

void CParallelTranslator::Join(const SParallelValue& value)
{
    if (GetPartCount() > 1) {
        JoinValues(value.First, GetPartCount());
    }
}

void CParallelTranslator::Split(const SParallelValue& value)
{
    if (GetPartCount() > 1) {
        SplitValues(SplitOp::SIMDSPLITREG, value.First, value.First, GetPartCount());
    }
}

void CParallelTranslator::JoinValues(ValueNumber first, uint32_t count)
{
    auto& join = List.Append(CreateJoinInstruction(List.GetContext(), JoinOp::MULTIJOINREG, GetExecWidth(), 1, count));
    join.SetDestination(0, first);
    for (uint32_t i = 0; i < count; ++i) {
        join.SetSource(i, first + i);
    }
}

void CParallelTranslator::SplitValues(SplitOp opcode, ValueNumber to, ValueNumber from, uint32_t count)
{
    auto& split = List.Append(CreateSplitInstruction(List.GetContext(), opcode, GetExecWidth(), count, 1));
    split.SetSource(0, from);
    for (uint32_t i = 0; i < count; ++i) {
        split.SetDestination(i, to + i);
    }
}

void CParallelTranslator::EmitIf(const SParallelValue& flag)
{
    Record(Decomposer.Flow().EmitIf(CreateBranch(FlowOp::IF_F, flag), List));
}

void CParallelTranslator::EmitIfCompareImmediate(const SParallelValue& value, LIRCondition condition,
                                                 uint32_t immediate)
{
    const SParallelValue literal = SParallelValue::Int(immediate);
    // Welk's IF compares by itself and leaves the flags alone; the other platforms need a separate
    // comparison first.
    if (IsWelk()) {
        Record(Decomposer.Flow().EmitIf(CreateBranch(FlowOp::IF_UCMP_I, value, condition, literal), List));
    } else {
        EmitIf(Compare(ParallelCompareOp::UCMP, value, condition, literal));
    }
}

void CParallelTranslator::EmitElse()
{
    Record(Decomposer.Flow().EmitElse(List));
}

void CParallelTranslator::EmitEndIf()
{
    Record(Decomposer.Flow().EmitEndIf(List));
}

CStructuredFlow::CBranchPtr CParallelTranslator::CreateBranch(FlowOp opcode, const SParallelValue& flag) const
{
    CStructuredFlow::CBranchPtr branch = Decomposer.Flow().Create(opcode, List);
    SetFlagSource(*branch, flag);
    return branch;
}

CStructuredFlow::CBranchPtr CParallelTranslator::CreateBranch(FlowOp opcode, const SParallelValue& a,
                                                              LIRCondition condition, const SParallelValue& b) const
{
    CStructuredFlow::CBranchPtr branch = Decomposer.Flow().Create(opcode, List);
    branch->SetCondition(condition);
    SetSource(*branch, 0, a);
    // A literal is recorded as literal 0 and source 1 stays unset, so the opcode must be of the
    // form that matches `b`.
    if (b.Literal) {
        branch->RecordSourceLiteral(0, *b.Literal);
    } else {
        SetSource(*branch, 1, b);
    }
    return branch;
}

COrvCommonDataMovementInstruction& CParallelTranslator::AppendDataMovement(DataMovementOp opcode, uint32_t size,
                                                                           const SDataMovementShape& shape)
{
    return List.Append(CreateDataMovementInstruction(List.GetContext(), opcode, GetExecWidth(), size, shape));
}

void CParallelTranslator::SetSource(COrvLIRInstruction& instruction, uint32_t i, const SParallelValue& source)
{
    // Swizzle and modifiers are not applied to a literal, so the number must already include them.
    if (source.Literal) {
        return instruction.SetSourceLiteral(i, *source.Literal);
    }
    if (source.Dword) {
        instruction.SetSourceFixedRegister(i, source.First, *source.Dword);
    } else {
        instruction.SetSource(i, source.First);
    }
    SLIRSource& operand = instruction.Source(i);
    operand.Swizzle = source.Swizzle;
    operand.Negate = source.Negate;
    operand.Absolute = source.Absolute;
}

void CParallelTranslator::SetFlagSource(COrvLIRInstruction& instruction, const SParallelValue& flag)
{
    instruction.FlagSource().SetConsecutive(flag.First);
    instruction.FlagSource().Swizzle = flag.Swizzle;
    // Negating a flag inverts the predicate of the whole instruction; it is not a source modifier.
    instruction.SetPredicateInverted(flag.Negate);
}

// Leaves out the result's predicate, which the caller has to set through SetFlagSource.
void CParallelTranslator::SetResult(COrvLIRInstruction& instruction, uint32_t i, const SParallelResult& result)
{
    instruction.SetDestination(i, result.First);
    instruction.Destination(i).WriteMask = result.Mask;
    instruction.Destination(i).Saturate = result.Saturate;
}

} // namespace Orrin3D
