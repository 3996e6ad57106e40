/*
 * Builds record arrays of a capacity fixed at construction and makes the records and operands that
 * passes put in them. Both append paths take the next slot from the builder and fill it, one by
 * deep copy, the other from an opcode and operands. A pass ends with a call that gives the array
 * away, after which nothing more may be appended. The operand makers start from a zeroed operand
 * and set just the fields their form needs.
 */
#include "brisk/front/passes/pass_records.h"

#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"

#include <cstring>

namespace WGFShaderCompiler {

using DUDI::ComponentCount;
using DUDI::OperandType;
using DUDI::SelectionMode;

DecodedInstruction& CRecordArrayBuilder::Next()
{
    // Each pass sizes its array from its own scan; running past it is a fault of the pass, never of the shader.
    if (m_Count >= m_Capacity) {
        throw BriskException(BriskCode::Internal);
    }
    // The array never grows or moves, so a returned reference holds while later records are
    // appended.
    return m_Records[m_Count++];
}

DecodedInstruction& CRecordArrayBuilder::Append(const DecodedInstruction& record)
{
    DecodedInstruction& destination = Next();
    CopyRecord(destination, record);
    return destination;
}

void CRecordArrayBuilder::AppendRange(const DecodedInstruction* records, uint64_t first, uint64_t end)
{
    // An empty range, with first equal to end, appends nothing.
    for (uint64_t index = first; index < end; ++index) {
        Append(records[index]);
    }
}

DecodedInstruction& CRecordArrayBuilder::AppendNew(Opcode opcode, std::initializer_list<SDecodedOperand> operands)
{
    DecodedInstruction& record = Next();
    MakeRecord(record, opcode, operands);
    return record;
}

DecodedInstruction* CRecordArrayBuilder::Finish(DecodedInstruction* input)
{
    // The copied records own their payloads, so the input can go before the new array is handed
    // over.
    ReleaseRecordArray(input);
    return Take();
}

DecodedInstruction* CRecordArrayBuilder::Take()
{
    DecodedInstruction* records = m_Records;
    // Without this the destructor would release the array that the caller now owns.
    m_Records = nullptr;
    return records;
}

void MakeRecord(DecodedInstruction& record, Opcode opcode, std::initializer_list<SDecodedOperand> operands)
{
    // Must come before the zeroing, which would wipe the record's hold on its payload.
    record.ReleasePayload();
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.Opcode = ToNumber(opcode);
    for (const SDecodedOperand& operand : operands) {
        // The zeroed count doubles as the write position: two operands land at 0 and 1 and leave
        // it at 2.
        record.Operands[record.OperandCount++] = operand;
    }
}

SDecodedOperand ScalarImmediate(uint32_t value)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(OperandType::Immediate32);
    operand.ComponentCount = DUDI::ToNumber(ComponentCount::One);
    operand.Immediates[0] = value;
    return operand;
}

SDecodedOperand BareImmediate(uint32_t value)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(OperandType::Immediate32);
    operand.Immediates[0] = value;
    return operand;
}

SDecodedOperand LabelOperand(uint32_t label)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(OperandType::Label);
    // LabelNumber casts this back, so the number survives the signed field unchanged.
    operand.Indices[0].Immediate = static_cast<int32_t>(label);
    operand.Indices[0].Source = DUDI::kIndexSourceImmediate;
    operand.IndexDimension = 1;
    return operand;
}

SDecodedOperand MaskedX(OperandType type, uint32_t index)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(type);
    operand.Indices[0].Immediate = static_cast<int32_t>(index);
    operand.IndexDimension = 1;
    operand.ComponentCount = DUDI::ToNumber(ComponentCount::Four);
    operand.SelectionMode = DUDI::ToNumber(SelectionMode::Mask);
    operand.SetMask(0x10);
    return operand;
}

std::vector<uint32_t> InterfaceCallBodies(const CDeclarations& declarations, const DecodedInstruction& call)
{
    const uint32_t interface = ImmediateIndex(call.Operands[0], kInterfaceDimension);
    const uint32_t callSite = ImmediateIndex(call.Operands[0], kCallSiteDimension);
    std::vector<uint32_t> bodies;
    const uint32_t tables = declarations.GetInterfaceFunctionTableCount(interface);
    for (uint32_t position = 0; position < tables; ++position) {
        // One entry per table, in table order: three tables give three entries, and a body that
        // two of them share appears twice. An interface without tables gives an empty list.
        bodies.push_back(
            declarations.GetFunctionTableBody(declarations.GetInterfaceFunctionTable(interface, position), callSite));
    }
    return bodies;
}

} // namespace WGFShaderCompiler
