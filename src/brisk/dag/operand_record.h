// The operand record of an expression quad: what one operand's value words name, and the functions that the DAG
// builders, the constant folder and the code generators use to read and write it.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

class ConstVal;

// Value kinds of an operand.
struct ValueKind {
    static constexpr uint32_t None = 0;
    static constexpr uint32_t Float = 1;
    static constexpr uint32_t Integer = 2;
    static constexpr uint32_t Double = 3;
    static constexpr uint32_t Address = 4; // the result of a register-address quad
};

// What the value words of an operand name.
struct OperandClass {
    static constexpr uint32_t None = 0;          // also the branch target of control quads (word 0 the label)
    static constexpr uint32_t Temp = 1;          // word 0 a temp identifier: the value another quad produces
    static constexpr uint32_t TempLocation = 4;  // word 0 the slot of an r# component
    static constexpr uint32_t ArrayLocation = 5; // word 0 the slot of an x# component; the quad names the array
    static constexpr uint32_t RegisterWord = 7;  // word 0 the operand type (upper 16 bits) and register index
    static constexpr uint32_t Immediate = 8;     // up to four immediate words; a double takes words 0 (low) and 1
};

struct OperandRecord {
    uint32_t Kind;  // ValueKind
    uint32_t Class; // OperandClass
    uint32_t Value[4];
    uint8_t VectorFlag; // 0: word 0 stands for all four components

    [[nodiscard]] uint64_t Double() const { return uint64_t{Value[1]} << 32 | Value[0]; }
    friend bool operator==(const OperandRecord&, const OperandRecord&) = default;
};

// The word of an immediate that component `component` of a read takes: its own with the vector flag set, else word 0,
// which then stands for every component.
[[nodiscard]] inline uint32_t ImmediateWord(const OperandRecord& record, uint32_t component)
{
    return record.VectorFlag != 0 ? record.Value[component & 3] : record.Value[0];
}

void ClearQuadOperand(OperandRecord& record);
OperandRecord& ClearedQuadOperand(OperandRecord& record);
void SetIntImmediate(OperandRecord& record, uint32_t value);
void SetFloatImmediate(OperandRecord& record, uint32_t bits);
void SetDoubleImmediate(OperandRecord& record, uint64_t bits);
// With `perComponent` 0 only word 0 is taken and replicated; the integer form then clears the vector flag, the float
// form keeps it set.
void SetIntImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t perComponent);
void SetFloatImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t perComponent);
// An immediate: kind 1, 2 or 3 and the immediate class.
[[nodiscard]] bool IsValidQuadOperand(const OperandRecord& record);
void SetImmediateVector(OperandRecord& record, const uint32_t words[4], uint32_t kind);
// An empty record yields true and leaves the outputs alone; a record that is no immediate yields false.
[[nodiscard]] bool GetImmediateVector(const OperandRecord& record, uint32_t& kind, uint32_t words[4]);
[[nodiscard]] bool GetImmediateScalar(const OperandRecord& record, uint32_t& kind, uint32_t& word);
void SetImmediateFromConstVal(OperandRecord& record, const ConstVal& value, uint32_t kind);
[[nodiscard]] bool GetImmediateIntoConstVal(const OperandRecord& record, uint32_t& kind, ConstVal& value);
// Whether the components that the mask names hold one word; if so it is stored in `word`.
[[nodiscard]] uint32_t AreMaskedComponentsEqual(const OperandRecord& record, uint8_t mask, uint32_t& word);

// The location index of a component mask: 0, 1, 2, 4, 8 give 0 to 4, anything else 5.
[[nodiscard]] uint32_t GetWidthCode(uint8_t mask);
// 1, 2, 4 and 8 are supported; 0 throws BriskException -3.
[[nodiscard]] bool IsSupportedWidth(uint8_t mask);
// Throws BriskException -3 for anything but 1, 2, 4 and 8.
[[nodiscard]] uint32_t Log2Width(uint8_t mask);

[[nodiscard]] bool IsNaNFloat(uint32_t bits);
[[nodiscard]] bool IsNaNDouble(uint64_t bits);
// Whether the components of `words` that the mask selects are equal; if so the value.
[[nodiscard]] bool UniformValueTest(const uint32_t words[4], uint8_t mask, uint32_t& value);

// Hands out the temp identifiers that name the values of quads; they stay unique across the blocks of a compile
// until the builder restarts them.
class TempIdentifierManager {
public:
    virtual ~TempIdentifierManager() = default;
    // A cleared record of class Temp naming the next identifier; a kind outside 1 to 4 becomes kind 0 and takes none.
    void NewTemp(OperandRecord& record, uint32_t kind);
    void ResetTempIds() { m_Next = 0; }

private:
    uint32_t m_Next = 0;
};

} // namespace WGFShaderCompiler
