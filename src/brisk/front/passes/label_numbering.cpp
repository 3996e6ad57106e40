// Puts plain labels and function bodies into one label space and turns every interface call into a `switch` over the
// function tables that the interface may hold, one plain `call` a table. Function bodies keep their numbers 0 to
// F - 1; plain label n becomes F + n.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/declarations.h"

#include <vector>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;

void ShiftLabel(SDecodedOperand& operand, uint32_t shift)
{
    operand.Indices[0].Immediate = static_cast<int32_t>(static_cast<uint32_t>(operand.Indices[0].Immediate) + shift);
}

// The `switch` on the function table that interface slot I (plus the array index) holds, a `case` and `call` for
// each table the interface lists, and an empty `default`.
void AppendInterfaceSwitch(CRecordArrayBuilder& output, const DecodedInstruction& call,
                           const CDeclarations& declarations)
{
    const SDecodedOperand& target = call.Operands[0];
    const uint32_t interface = ImmediateIndex(target, kInterfaceDimension);
    const uint32_t callSite = ImmediateIndex(target, kCallSiteDimension);
    DecodedInstruction& selector = output.Append(call);
    selector.Opcode = ToNumber(Switch);
    SDecodedOperand& slot = selector.Operands[0];
    slot.Indices[kInterfaceDimension].Immediate = 0;
    slot.Indices[kSlotArrayDimension].Immediate =
        static_cast<int32_t>(ImmediateIndex(slot, kSlotArrayDimension) + interface);
    // The element is the interface's number plus the index (Direct3D 11.3, 22.7.19): a register index that came
    // without a literal part must now take the literal, which holds that number, or fp1[r0.x] would call as fp0[r0.x].
    if (slot.Representations[kSlotArrayDimension] == DUDI::ToNumber(DUDI::IndexRepresentation::Relative)) {
        slot.Representations[kSlotArrayDimension] = DUDI::ToNumber(DUDI::IndexRepresentation::Immediate32PlusRelative);
    }
    slot.IndexDimension = 2;
    const uint32_t tables = declarations.GetInterfaceFunctionTableCount(interface);
    for (uint32_t position = 0; position < tables; ++position) {
        const uint32_t table = declarations.GetInterfaceFunctionTable(interface, position);
        output.AppendNew(Case, {ScalarImmediate(table)});
        output.AppendNew(Call, {LabelOperand(declarations.GetFunctionTableBody(table, callSite))});
        output.AppendNew(Break);
    }
    output.AppendNew(Default);
    output.AppendNew(EndSwitch);
}

} // namespace

DecodedInstruction* ResolveLabelsAndInterfaceCalls(const CDeclarations& declarations, DecodedInstruction* records,
                                                   uint32_t& count)
{
    const uint32_t functionBodies = declarations.GetFunctionBodyCount();
    uint64_t extra = 0;
    std::vector<uint32_t> positions;
    for (uint32_t index = 0; index < count; ++index) {
        DecodedInstruction& record = records[index];
        if (Is(record, Call)) {
            ShiftLabel(record.Operands[0], functionBodies);
        } else if (Is(record, CallC)) {
            ShiftLabel(record.Operands[1], functionBodies);
        } else if (Is(record, Label)) {
            if (HasType(record.Operands[0], OperandType::Label)) {
                ShiftLabel(record.Operands[0], functionBodies);
            } else {
                positions.push_back(index);
            }
        } else if (Is(record, FCall)) {
            extra += 3 * uint64_t{declarations.GetInterfaceFunctionTableCount(
                             ImmediateIndex(record.Operands[0], kInterfaceDimension))} +
                     2;
            positions.push_back(index);
        }
    }
    if (extra == 0) {
        return records;
    }
    CRecordArrayBuilder output(count + extra);
    uint32_t next = 0;
    for (uint32_t position : positions) {
        output.AppendRange(records, next, position);
        const DecodedInstruction& record = records[position];
        if (Is(record, Label)) {
            output.Append(record).Operands[0].Type = DUDI::ToNumber(OperandType::Label);
        } else {
            AppendInterfaceSwitch(output, record, declarations);
        }
        next = position + 1;
    }
    output.AppendRange(records, next, count);
    count = static_cast<uint32_t>(count + extra);
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
