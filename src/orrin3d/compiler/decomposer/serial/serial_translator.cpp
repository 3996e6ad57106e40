// The translator's values and instructions; its IL operands are in operand_access.cpp.
#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

namespace Orrin3D {

using enum SerialOp;

CSerialTranslator::CSerialTranslator(COrvChannelSerialShaderDecomposer& decomposer,
                                     const SDecodedILInstruction& instruction, COrvLIRInstructionList& list,
                                     SLIRFlags flags)
    : CChannelSerialContext(list, decomposer.Slots(), decomposer.Symbols().GetShape()), Decomposer(decomposer),
      Stage(decomposer.Stage()), Symbols(decomposer.Symbols()), Instruction(instruction), Flags(flags)
{
}

SSerialValue CSerialTranslator::NewValue()
{
    return PerInstance([&](uint32_t) { return Symbols.NewValue(GetShape().Halves); });
}

SSerialValue CSerialTranslator::NewFlag()
{
    return PerInstance([&](uint32_t) { return Symbols.NewValue(); });
}

SSerialValue CSerialTranslator::SourceChannel(uint32_t source, uint32_t channel) const
{
    return PerInstance([&](uint32_t instance) { return Symbols.SourceChannel(source, channel, instance); });
}

SSerialValue CSerialTranslator::Result(uint32_t destination, uint32_t channel) const
{
    return PerInstance([&](uint32_t instance) { return Symbols.Result(destination, channel, instance); });
}

SSerialValue CSerialTranslator::Staging(uint32_t index) const
{
    return PerInstance([&](uint32_t instance) { return Symbols.Staging(index, instance); });
}

SSerialValue CSerialTranslator::Flag(uint32_t flag) const
{
    return PerInstance([&](uint32_t instance) { return Symbols.Flag(flag, instance); });
}

LIRPtr<COrvCommonDataMovementInstruction> CSerialTranslator::CreateDataMovement(DataMovementOp opcode,
                                                                                const SDataMovementShape& shape) const
{
    return CreateDataMovementInstruction(GetLIRContext(), opcode, GetExecWidth(), GetRegisterCount(), shape);
}

void CSerialTranslator::SetSource(COrvLIRInstruction& instruction, uint32_t i, const SSerialValue& source)
{
    const SSerialValue registers = source.Literal ? NewValue() : source;
    if (source.Literal) {
        Alu(MOV_I, registers, {source.Plain()});
    }
    instruction.SetSource(i, At(registers));
    instruction.Source(i).Negate = source.Negate;
    instruction.Source(i).Absolute = source.Absolute;
}

// Constant propagation finds the other places where a literal can go.
bool CSerialTranslator::AcceptsLiteral(SerialOp opcode, uint32_t i, uint32_t literal)
{
    constexpr SerialOp kAnyLiteral[] = {AND,  OR,   XOR,  ASR,  SHL,  SHR,  ISHL, ISHR, FADD, IADD, UADD,  FMUL, FMAX,
                                        IMAX, UMAX, FMIN, IMIN, UMIN, FSEL, ISEL, USEL, FCMP, ICMP, FCMPN, UCMP};
    constexpr SerialOp kWordLiteral[] = {IMUL, UMUL, IMAD, UMAD};
    return i == 1 && (std::ranges::count(kAnyLiteral, opcode) != 0 ||
                      (std::ranges::count(kWordLiteral, opcode) != 0 && literal <= INT16_MAX));
}

void CSerialTranslator::SetAluSource(COrvLIRInstruction& instruction, SerialOp opcode, uint32_t i,
                                     const SSerialValue& source)
{
    const ConstantType type = instruction.Has(LIRTrait::FloatSources) ? ConstantType::Float : ConstantType::Signed;
    const uint32_t literal = ApplySourceModifiers(source.Literal.value_or(0), type, source.Absolute, source.Negate);
    if (opcode == MOV_I) {
        instruction.RecordSourceLiteral(0, literal);
    } else if (source.Literal && AcceptsLiteral(opcode, i, literal)) {
        instruction.SetSourceLiteral(i, literal);
    } else {
        SetSource(instruction, i, source);
    }
}

void CSerialTranslator::SetFlagSource(COrvLIRInstruction& instruction, const SSerialValue& flag) const
{
    instruction.FlagSource().SetConsecutive(flag.First[GetInstance()]);
    instruction.SetPredicateInverted(flag.Negate);
}

void CSerialTranslator::SetResult(COrvLIRInstruction& instruction, uint32_t i, const SSerialResult& result) const
{
    instruction.SetDestination(i, At(result.Value));
    instruction.Destination(i).Saturate = result.Saturate;
    if (result.Predicate && instruction.IsPredicated()) {
        SetFlagSource(instruction, *result.Predicate);
    }
}

void CSerialTranslator::EmitAlu(SerialOp opcode, std::initializer_list<SSerialResult> results, CSources sources)
{
    const bool predicated = results.begin()->Predicate.has_value();
    ForEachInstance([&] {
        auto alu = CreateCSALUInstruction(GetLIRContext(), opcode, GetExecWidth(), GetRegisterCount(), predicated);
        if (alu->IsPredicated() != predicated) {
            return Fail();
        }
        for (uint32_t i = 0; const SSerialValue& source : sources) {
            SetAluSource(*alu, opcode, i++, source);
        }
        for (uint32_t i = 0; const SSerialResult& result : results) {
            SetResult(*alu, i++, result);
        }
        Append(std::move(alu));
    });
}

void CSerialTranslator::Alu(SerialOp opcode, const SSerialResult& result, CSources sources)
{
    EmitAlu(opcode, {result}, sources);
}

void CSerialTranslator::Alu(SerialOp opcode, const SSerialResult& first, const SSerialResult& second, CSources sources)
{
    EmitAlu(opcode, {first, second}, sources);
}

SSerialValue CSerialTranslator::Compute(SerialOp opcode, CSources sources)
{
    const SSerialValue result = NewValue();
    Alu(opcode, result, sources);
    return result;
}

// Without a modifier or saturation a move only copies bits, so the float and integer forms give the same result and the
// typed opcode is needed only where one of those applies.
void CSerialTranslator::Move(const SSerialResult& result, const SSerialValue& source, SerialOp opcode)
{
    if (source.HasModifier() || result.Saturate) {
        return Alu(opcode, result, {source});
    }
    if (source.Literal || result.Predicate) {
        return Alu(source.Literal ? MOV_I : IMOV, result, {source});
    }
    ForEachInstance([&] {
        auto& copy = Append(CreateDataMovement(DataMovementOp::COPYREG));
        copy.SetSource(0, At(source));
        SetResult(copy, 0, result);
    });
}

void CSerialTranslator::CopyFlag(const SSerialValue& flag, const SSerialValue& source)
{
    ForEachInstance([&] {
        auto& copy = Append(CreateDataMovement(DataMovementOp::COPYFLAG));
        SetFlagSource(copy, source.Plain());
        copy.FlagDestination().SetConsecutive(flag.First[GetInstance()]);
    });
}

void CSerialTranslator::Replicate(const SSerialValue& result, ValueNumber source, uint32_t dword)
{
    ForEachInstance([&] {
        auto& replicate = Append(CreateDataMovement(DataMovementOp::REPLICATECOMPONENT));
        replicate.SetSourceFixedRegister(0, source, dword);
        SetResult(replicate, 0, result);
    });
}

SSerialValue CSerialTranslator::ChannelNumbers()
{
    const SSerialValue numbers = NewValue();
    ForEachInstance([&] { SetResult(Append(CreateDataMovement(DataMovementOp::IRAMP_I)), 0, numbers); });
    return numbers;
}

SSerialValue CSerialTranslator::Compare(SerialOp opcode, const SSerialValue& a, LIRCondition condition,
                                        const SSerialValue& b, const std::optional<SSerialValue>& mask)
{
    const SSerialValue flag = NewFlag();
    ForEachInstance([&] {
        auto compare = CreateCSComparisonInstruction(GetLIRContext(), opcode, GetExecWidth(), GetRegisterCount(),
                                                     mask.has_value());
        compare->SetCondition(condition);
        SetAluSource(*compare, opcode, 0, a);
        SetAluSource(*compare, opcode, 1, b);
        compare->FlagDestination().SetConsecutive(flag.First[GetInstance()]);
        if (mask) {
            SetResult(*compare, 0, *mask);
        }
        Append(std::move(compare));
    });
    return flag;
}

void CSerialTranslator::Select(SerialOp opcode, const SSerialResult& result, const SSerialValue& flag,
                               const SSerialValue& a, const SSerialValue& b)
{
    assert(!result.Predicate);
    ForEachInstance([&] {
        auto select = CreateCSALUInstruction(GetLIRContext(), opcode, GetExecWidth(), GetRegisterCount());
        SetFlagSource(*select, flag);
        SetAluSource(*select, opcode, 0, a);
        SetAluSource(*select, opcode, 1, b);
        SetResult(*select, 0, result);
        Append(std::move(select));
    });
}

void CSerialTranslator::Split(const SSerialValue& value)
{
    if (GetRegisterCount() == 1 || value.Literal) {
        return;
    }
    ForEachInstance([&] {
        auto& split = Append(CreateSplitInstruction(GetLIRContext(), SplitOp::SIMDSPLITREG, GetExecWidth(), 2, 1));
        split.SetSource(0, At(value));
        split.SetDestination(0, At(value));
        split.SetDestination(1, At(value) + 1);
    });
}

void CSerialTranslator::Join(const SSerialValue& value)
{
    if (GetRegisterCount() == 1) {
        return;
    }
    ForEachInstance([&] {
        auto& join = Append(CreateJoinInstruction(GetLIRContext(), JoinOp::JOINREG, GetExecWidth(), 1, 2));
        join.SetSource(0, At(value));
        join.SetSource(1, At(value) + 1);
        join.SetDestination(0, At(value));
    });
}

CStructuredFlow::CBranchPtr CSerialTranslator::CreateBranch(FlowOp opcode, const SSerialValue& flag)
{
    CStructuredFlow::CBranchPtr branch = Decomposer.Flow().Create(opcode, GetList());
    branch->SetChannelGroup(IsWelk() ? GetChannelGroup() : 0);
    SetFlagSource(*branch, flag);
    if (const uint32_t instances = branch->FlagSource().Size(); instances > 1) {
        auto& join = GetList().Append(
            CreateJoinInstruction(GetLIRContext(), JoinOp::JOINFLAG, Stage.GetExecWidth(), 1, instances));
        for (uint32_t instance = 0; instance < instances; ++instance) {
            join.FlagSource(instance).SetConsecutive(flag.First[instance]);
        }
        join.FlagDestination().SetConsecutive(Symbols.NewValue(instances));
        branch->FlagSource().Values = join.FlagDestination().Values;
    }
    return branch;
}

void CSerialTranslator::EmitIf(const SSerialValue& flag, bool allChannels)
{
    CStructuredFlow::CBranchPtr branch = CreateBranch(FlowOp::IF_F, flag);
    branch->SetAllChannelsPredicate(allChannels);
    Record(Decomposer.Flow().EmitIf(std::move(branch), GetList()));
}

void CSerialTranslator::EmitElse()
{
    Record(Decomposer.Flow().EmitElse(GetList()));
}

void CSerialTranslator::EmitEndIf()
{
    Record(Decomposer.Flow().EmitEndIf(GetList()));
}

} // namespace Orrin3D
