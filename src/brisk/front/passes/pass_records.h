// What the passes over the decoded records share: building a new record array in order, the small operands they
// write into the records they make, and the opcode tests they ask of a record.
#pragma once

#include "brisk/interface/decoded_instruction.h"
#include "brisk/interface/opcodes.h"
#include "brisk/interface/record_operations.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace WGFShaderCompiler {

// Fills a new record array front to back with copies that own their payloads. Until Finish, the partly built array
// belongs to the builder and goes when it does, so a pass that throws leaves its input to its caller.
class CRecordArrayBuilder {
public:
    explicit CRecordArrayBuilder(uint64_t capacity) : m_Records(NewRecordArray(capacity)), m_Capacity(capacity) {}
    ~CRecordArrayBuilder() { ReleaseRecordArray(m_Records); }
    CRecordArrayBuilder(const CRecordArrayBuilder&) = delete;
    CRecordArrayBuilder& operator=(const CRecordArrayBuilder&) = delete;

    DecodedInstruction& Append(const DecodedInstruction& record);
    // Copies records [first, end) of `records`.
    void AppendRange(const DecodedInstruction* records, uint64_t first, uint64_t end);
    // An empty record with the opcode and the operands, every other field zero.
    DecodedInstruction& AppendNew(Opcode opcode, std::initializer_list<SDecodedOperand> operands = {});
    [[nodiscard]] uint64_t Count() const { return m_Count; }

    // Releases the pass's input and hands the new array over.
    [[nodiscard]] DecodedInstruction* Finish(DecodedInstruction* input);
    // Hands the new array over.
    [[nodiscard]] DecodedInstruction* Take();

private:
    DecodedInstruction& Next();

    DecodedInstruction* m_Records;
    uint64_t m_Capacity;
    uint64_t m_Count = 0;
};

// Makes the record empty and gives it the opcode and the operands.
void MakeRecord(DecodedInstruction& record, Opcode opcode, std::initializer_list<SDecodedOperand> operands = {});

[[nodiscard]] inline bool Is(const DecodedInstruction& record, Opcode opcode)
{
    return record.Opcode == ToNumber(opcode);
}
[[nodiscard]] inline bool IsAnyOf(const DecodedInstruction& record, std::initializer_list<Opcode> opcodes)
{
    for (Opcode opcode : opcodes) {
        if (Is(record, opcode)) {
            return true;
        }
    }
    return false;
}
[[nodiscard]] inline bool HasType(const SDecodedOperand& operand, DUDI::OperandType type)
{
    return operand.Type == DUDI::ToNumber(type);
}
// Operand `index` of the record, when the record has that many.
[[nodiscard]] inline const SDecodedOperand* FindOperand(const DecodedInstruction& record, uint32_t index)
{
    return index < record.OperandCount ? &record.Operands[index] : nullptr;
}
[[nodiscard]] inline bool HasTwoDestinations(const DecodedInstruction& record)
{
    return GetDestinationCount(record.Opcode) == 2;
}
// The number a label, call target or phase operand names: the immediate index of its first dimension.
[[nodiscard]] inline uint32_t LabelNumber(const SDecodedOperand& operand)
{
    return static_cast<uint32_t>(operand.Indices[0].Immediate);
}

// A 32-bit immediate of one component.
[[nodiscard]] SDecodedOperand ScalarImmediate(uint32_t value);
// A 32-bit immediate as the passes write it: the type and the first value only, no component count.
[[nodiscard]] SDecodedOperand BareImmediate(uint32_t value);
// A label operand naming `label`, without a relative part.
[[nodiscard]] SDecodedOperand LabelOperand(uint32_t label);
// Register `index` of a one-dimensional operand type, four components, component x written.
[[nodiscard]] SDecodedOperand MaskedX(DUDI::OperandType type, uint32_t index);

// Where an `fcall`'s operand names the interface, the array index of its slot and the call site.
inline constexpr uint32_t kInterfaceDimension = 0;
inline constexpr uint32_t kSlotArrayDimension = 1;
inline constexpr uint32_t kCallSiteDimension = 2;

[[nodiscard]] inline uint32_t ImmediateIndex(const SDecodedOperand& operand, uint32_t dimension)
{
    return static_cast<uint32_t>(operand.Indices[dimension].Immediate);
}

class CDeclarations;
// The function bodies an `fcall` may reach: the body for its call site of each table that its interface lists.
[[nodiscard]] std::vector<uint32_t> InterfaceCallBodies(const CDeclarations& declarations,
                                                        const DecodedInstruction& call);

} // namespace WGFShaderCompiler
