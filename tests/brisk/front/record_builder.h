// Decoded records written by hand, field by field, for the front end's tests.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace RecordBuilder {

using DUDI::DecodedInstruction;
using DUDI::SDecodedOperand;

// Component masks sit in the upper half of the low byte, where the records keep them, so x is 0x10
// and not 1.
constexpr uint32_t kX = 0x10, kY = 0x20, kZ = 0x40, kW = 0x80, kXyzw = 0xF0;

// The base of the register operands below. The representations stay zero, which stands for a plain
// immediate index.
inline SDecodedOperand Register(DUDI::OperandType type, int32_t index)
{
    SDecodedOperand operand{};
    operand.Type = static_cast<uint32_t>(type);
    operand.IndexDimension = 1;
    operand.Indices[0].Immediate = index;
    // Source is set in the unused entries too, because zero is the operand type of a temp and
    // would read as an index relative to r0.
    for (DUDI::SDecodedIndex& entry : operand.Indices) {
        entry.Source = DUDI::kIndexSourceImmediate;
    }
    operand.ComponentCount = static_cast<uint32_t>(DUDI::ComponentCount::Four);
    return operand;
}

inline SDecodedOperand Masked(DUDI::OperandType type, int32_t index, uint32_t mask)
{
    SDecodedOperand operand = Register(type, index);
    operand.SelectionMode = static_cast<uint32_t>(DUDI::SelectionMode::Mask);
    operand.SetMask(mask);
    return operand;
}

inline SDecodedOperand Swizzled(DUDI::OperandType type, int32_t index, uint8_t x, uint8_t y, uint8_t z, uint8_t w)
{
    SDecodedOperand operand = Register(type, index);
    operand.SelectionMode = static_cast<uint32_t>(DUDI::SelectionMode::Swizzle);
    operand.Selectors[0] = x;
    operand.Selectors[1] = y;
    operand.Selectors[2] = z;
    operand.Selectors[3] = w;
    return operand;
}

// The component goes into SelectedComponent and all four selectors, since code may read either;
// the record writer, for one, takes Selectors[0].
inline SDecodedOperand Selected(DUDI::OperandType type, int32_t index, uint8_t component)
{
    SDecodedOperand operand = Register(type, index);
    operand.SelectionMode = static_cast<uint32_t>(DUDI::SelectionMode::SelectOne);
    std::memset(operand.Selectors, component, sizeof(operand.Selectors));
    operand.SelectedComponent = component;
    return operand;
}

// Pass one word for a scalar or four for a vector. Any count but one is marked as four components,
// with the words left out being zero.
inline SDecodedOperand Immediate(std::initializer_list<uint32_t> words)
{
    SDecodedOperand operand{};
    operand.Type = static_cast<uint32_t>(DUDI::OperandType::Immediate32);
    operand.ComponentCount =
        static_cast<uint32_t>(words.size() == 1 ? DUDI::ComponentCount::One : DUDI::ComponentCount::Four);
    uint32_t index = 0;
    for (uint32_t word : words) {
        operand.Immediates[index++] = word;
    }
    return operand;
}

// Needs a constructed record, as it first releases the payload; clearing the bytes first would
// lose the pointer to it. Set Values, Saturate and the like after this call, since it zeroes them.
inline void Fill(DecodedInstruction& record, WGFShaderCompiler::Opcode opcode,
                 std::initializer_list<SDecodedOperand> operands = {})
{
    record.ReleasePayload();
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.Opcode = WGFShaderCompiler::ToNumber(opcode);
    for (const SDecodedOperand& operand : operands) {
        record.Operands[record.OperandCount++] = operand;
    }
}

// A program of at most kCapacity records that own their payloads.
class CProgram {
public:
    static constexpr uint32_t kCapacity = 64;

    // The array has its full size from the start and does not move, so the returned reference
    // stays good while more records are added. The caller keeps within kCapacity.
    DecodedInstruction& Add(WGFShaderCompiler::Opcode opcode, std::initializer_list<SDecodedOperand> operands = {})
    {
        DecodedInstruction& record = m_Records[m_Count++];
        Fill(record, opcode, operands);
        return record;
    }
    [[nodiscard]] const DecodedInstruction* Data() const { return m_Records.get(); }
    [[nodiscard]] uint32_t Count() const { return m_Count; }
    DecodedInstruction& operator[](size_t index) { return m_Records[index]; }

private:
    std::unique_ptr<DecodedInstruction[]> m_Records{new DecodedInstruction[kCapacity]};
    uint32_t m_Count = 0;
};

} // namespace RecordBuilder
