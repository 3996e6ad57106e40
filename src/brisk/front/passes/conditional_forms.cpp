// Rewrites between the two forms of conditional control flow: a conditional instruction with a zero or non-zero
// test (`breakc`, `continuec`, `callc`, `retc`, `movc`) and an `if` block around the plain instruction. Which form
// the code generators handle better depends on the form of the compile, so the compiler rewrites both ways.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"

#include <cstring>
#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;
using DUDI::RecordValue;
using DUDI::SelectionMode;

uint32_t TestOf(const DecodedInstruction& record)
{
    return record.Values[RecordValue::Test];
}

constexpr uint32_t kTestNonZero = 1;

// The conditional records met outside an `if` block. The walk keeps no nesting count: the first `endif` ends the
// block, so what follows an inner block's `endif` counts as outside.
std::vector<uint32_t> FindUnguardedRecords(const DecodedInstruction* records, uint32_t count,
                                           std::initializer_list<Opcode> opcodes)
{
    std::vector<uint32_t> listed;
    bool insideIf = false;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, If)) {
            insideIf = true;
        } else if (Is(record, EndIf)) {
            insideIf = false;
        } else if (!insideIf && IsAnyOf(record, opcodes)) {
            listed.push_back(index);
        }
    }
    return listed;
}

// The plain instruction that an `if` block around a conditional record holds, and the operand of that record that
// goes with it.
struct SExpansion {
    Opcode Plain;
    bool CarriesTarget; // the plain instruction takes the conditional record's operand 1, the label
};

template <class ExpansionOf>
DecodedInstruction* ExpandIntoIfBlocks(DecodedInstruction* records, uint32_t& count,
                                       std::initializer_list<Opcode> opcodes, ExpansionOf expansionOf)
{
    const std::vector<uint32_t> listed = FindUnguardedRecords(records, count, opcodes);
    if (listed.empty()) {
        return records;
    }
    const uint64_t newCount = uint64_t{count} + 2 * listed.size();
    CRecordArrayBuilder output(newCount);
    uint32_t next = 0;
    for (uint32_t position : listed) {
        output.AppendRange(records, next, position);
        const DecodedInstruction& conditional = records[position];
        const SExpansion expansion = expansionOf(conditional);
        output.AppendNew(If, {conditional.Operands[0]}).Values[RecordValue::Test] = TestOf(conditional);
        if (expansion.CarriesTarget) {
            output.AppendNew(expansion.Plain, {conditional.Operands[1]});
        } else {
            output.AppendNew(expansion.Plain);
        }
        output.AppendNew(EndIf);
        next = position + 1;
    }
    output.AppendRange(records, next, count);
    count = static_cast<uint32_t>(newCount);
    return output.Finish(records);
}

// The conditional form of the plain instruction inside an `if` block, when there is one.
bool ContractedForm(const DecodedInstruction& plain, Opcode& conditional)
{
    static constexpr struct {
        Opcode Plain;
        Opcode Conditional;
    } kForms[] = {{Break, BreakC}, {Continue, ContinueC}, {Call, CallC}, {Ret, RetC}};
    for (const auto& form : kForms) {
        if (Is(plain, form.Plain)) {
            conditional = form.Conditional;
            return true;
        }
    }
    return false;
}

bool IsSaturated(const DecodedInstruction& record)
{
    return record.Saturate != 0;
}

bool SameOperand(const SDecodedOperand& a, const SDecodedOperand& b)
{
    return std::memcmp(&a, &b, sizeof(SDecodedOperand)) == 0;
}

// The old value of a `mov`'s destination as a source, each written component reading itself.
SDecodedOperand OldValueOf(const SDecodedOperand& destination)
{
    const uint32_t mask = destination.GetMask();
    SDecodedOperand source = destination;
    source.SelectionMode = DUDI::ToNumber(SelectionMode::Swizzle);
    source.Selectors[0] = 0;
    source.Selectors[1] = (mask & 0x20) ? 1 : 0;
    source.Selectors[2] = (mask & 0x40) ? 2 : 0;
    source.Selectors[3] = (mask & 0x80) ? 3 : 0;
    return source;
}

// `movc` of a `mov` guarded by the `if`: the `mov`'s value when the test holds, else the old value.
void AppendGuardedMove(CRecordArrayBuilder& output, const DecodedInstruction& test, const DecodedInstruction& move)
{
    const SDecodedOperand& value = move.Operands[1];
    const SDecodedOperand old = OldValueOf(move.Operands[0]);
    const bool nonZero = TestOf(test) == kTestNonZero;
    MakeFourOperandRecord(output.AppendNew(MovC), ToNumber(MovC), move.Operands[0], test.Operands[0],
                          nonZero ? value : old, nonZero ? old : value);
}

// A `mov` that may become a `movc` reading its old value: an output's old value cannot be read.
bool IsGuardableMove(const DecodedInstruction& record)
{
    return Is(record, Mov) && !IsSaturated(record) && !HasType(record.Operands[0], OperandType::Output);
}

bool TryIfElseMoves(const DecodedInstruction* r, CRecordArrayBuilder& output)
{
    if (!(Is(r[0], If) && Is(r[1], Mov) && Is(r[2], Else) && Is(r[3], Mov) && Is(r[4], EndIf))) {
        return false;
    }
    // Both moves must write the very same place: registers that differ only in a relative index are different.
    if (!SameOperand(r[1].Operands[0], r[3].Operands[0]) || r[1].Saturate != r[3].Saturate) {
        return false;
    }
    const bool nonZero = TestOf(r[0]) == kTestNonZero;
    const SDecodedOperand& whenTrue = nonZero ? r[1].Operands[1] : r[3].Operands[1];
    const SDecodedOperand& whenFalse = nonZero ? r[3].Operands[1] : r[1].Operands[1];
    DecodedInstruction& movc = output.AppendNew(MovC);
    MakeFourOperandRecord(movc, ToNumber(MovC), r[1].Operands[0], r[0].Operands[0], whenTrue, whenFalse);
    movc.Saturate = r[1].Saturate;
    return true;
}

bool TryIfMove(const DecodedInstruction* r, CRecordArrayBuilder& output)
{
    if (!(Is(r[0], If) && IsGuardableMove(r[1]) && Is(r[2], EndIf))) {
        return false;
    }
    AppendGuardedMove(output, r[0], r[1]);
    return true;
}

bool NamesRegister(const SDecodedOperand& a, const SDecodedOperand& b)
{
    return a.Type == b.Type && a.Indices[0].Immediate == b.Indices[0].Immediate;
}

bool TryIfTwoMoves(const DecodedInstruction* r, CRecordArrayBuilder& output)
{
    if (!(Is(r[0], If) && IsGuardableMove(r[1]) && IsGuardableMove(r[2]) && Is(r[3], EndIf))) {
        return false;
    }
    // The second `movc` reads the condition after the first has written.
    if (NamesRegister(r[1].Operands[0], r[0].Operands[0])) {
        return false;
    }
    AppendGuardedMove(output, r[0], r[1]);
    AppendGuardedMove(output, r[0], r[2]);
    return true;
}

} // namespace

DecodedInstruction* ExpandConditionalCalls(DecodedInstruction* records, uint32_t& count)
{
    return ExpandIntoIfBlocks(records, count, {CallC}, [](const DecodedInstruction&) {
        return SExpansion{Call, true};
    });
}

DecodedInstruction* ExpandConditionalBreaks(DecodedInstruction* records, uint32_t& count)
{
    return ExpandIntoIfBlocks(records, count, {BreakC, ContinueC}, [](const DecodedInstruction& record) {
        return SExpansion{Is(record, BreakC) ? Break : Continue, false};
    });
}

DecodedInstruction* ContractConditionalJumps(DecodedInstruction* records, uint32_t& count)
{
    uint32_t index = 0;
    while (index + 2 < count) {
        DecodedInstruction& test = records[index];
        Opcode conditional{};
        if (!(Is(test, If) && Is(records[index + 2], EndIf) && ContractedForm(records[index + 1], conditional))) {
            ++index;
            continue;
        }
        DecodedInstruction& plain = records[index + 1];
        const SDecodedOperand condition = test.Operands[0];
        const uint32_t testValue = TestOf(test);
        if (conditional == CallC) {
            MakeRecord(test, conditional, {condition, plain.Operands[0]});
        } else {
            MakeRecord(test, conditional, {condition});
        }
        test.Values[RecordValue::Test] = testValue;
        plain.Opcode = ToNumber(Nop);
        records[index + 2].Opcode = ToNumber(Nop);
        index += 3;
    }
    return records;
}

DecodedInstruction* FormConditionalMoves(DecodedInstruction* records, uint32_t& count)
{
    if (count == 0) {
        return records;
    }
    CRecordArrayBuilder output(count);
    uint32_t index = 0;
    uint32_t removed = 0;
    if (count >= 3) {
        while (index + 2 < count) {
            const DecodedInstruction* r = records + index;
            if (index + 4 < count && TryIfElseMoves(r, output)) {
                index += 5;
                removed += 4;
            } else if (TryIfMove(r, output)) {
                index += 3;
                removed += 2;
            } else if (index + 3 < count && TryIfTwoMoves(r, output)) {
                index += 4;
                removed += 2;
            } else {
                output.Append(records[index++]);
            }
        }
    }
    output.AppendRange(records, index, count);
    count -= removed;
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
