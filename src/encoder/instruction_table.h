// What an instruction number means to the encoder library: its class, a fixed 8-bit immediate, the operand width
// and how the operand list is shaped. One table keeps the SSE forms on their legacy encodings, the other maps them to
// their VEX classes, so that the code generators issue the same calls at every instruction-set level.
#pragma once

#include "encoder/instruction_forms.h"

#include <array>
#include <cstdint>

namespace WGFShaderCompilerEncoder {

// The immediate byte of an entry: with the high bit set, an 8-bit immediate of the low seven bits is appended.
inline constexpr uint32_t kTableImmediatePresent = 0x80;
inline constexpr uint32_t kTableImmediateValueMask = 0x7F;

// Operand shaping of the VEX table.
inline constexpr uint32_t REPEAT_FIRST = 1 << 0;
inline constexpr uint32_t REPEAT_FIRST_IF_REGISTERS = 1 << 1;
inline constexpr uint32_t REPEAT_FIRST_IF_LOAD = 1 << 2;
inline constexpr uint32_t APPEND_XMM0 = 1 << 3;
// Operand-width rules for forms whose width the first operand does not give.
// The second operand's width (OUT, whose port comes first).
inline constexpr uint32_t WIDTH_FROM_SECOND = 1 << 4;
// 16 bits when the second operand has 16 (CRC32 of a word into a 32-bit register).
inline constexpr uint32_t WIDTH_16_FROM_SECOND = 1 << 5;
// 64 bits for an 8- or 32-bit immediate operand (PUSH, which has no 32-bit form in 64-bit mode).
inline constexpr uint32_t WIDTH_64_FOR_IMMEDIATE = 1 << 6;
// 32 bits into an MMX register (MOVD, which a 64-bit width would make MOVQ).
inline constexpr uint32_t WIDTH_32_FOR_MMX = 1 << 7;
inline constexpr uint32_t kWidthRuleFlags =
    WIDTH_FROM_SECOND | WIDTH_16_FROM_SECOND | WIDTH_64_FOR_IMMEDIATE | WIDTH_32_FOR_MMX;

struct InstructionTableEntry {
    uint32_t iclass = 0;       // MIREX_ICLASS_ENUM_T
    uint32_t immediate = 0;    // only the low byte counts
    uint32_t operandWidth = 0; // bits; 0: from the operands
    uint32_t flags = 0;
};
static_assert(sizeof(InstructionTableEntry) == 16);

using InstructionTable = std::array<InstructionTableEntry, kEncoderInstructionCount>;

extern const InstructionTable LegacyInstructionTable;
extern const InstructionTable VexInstructionTable;

} // namespace WGFShaderCompilerEncoder
