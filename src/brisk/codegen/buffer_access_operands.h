// The operands of a raw or structured access, as the DAG builder places them in its quad: the structure index, the
// byte offset (a raw access's byte address), the view or declaration number, the Direct3D operand type in the upper
// half of the next operand, and the component mask.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"

#include <bit>
#include <cstdint>

namespace WGFShaderCompiler::BufferAccessOperands {

inline constexpr uint32_t kIndexOperand = 1;
inline constexpr uint32_t kOffsetOperand = 5;
inline constexpr uint32_t kViewOperand = 6;
inline constexpr uint32_t kTypeOperand = 7;
inline constexpr uint32_t kMaskOperand = 8;

// The Direct3D operand types that an access names.
inline constexpr uint32_t kShaderResourceView = 7;
inline constexpr uint32_t kUnorderedAccessView = 30;
inline constexpr uint32_t kSharedMemory = 31;

// The scratch entries of an access: the words a load leaves and those a store takes.
inline constexpr uint32_t kLoadedEntry = 0;
inline constexpr uint32_t kStoredEntry = 1;
// The view fields of a buffer: its limit words and the address of its memory.
inline constexpr uint32_t kLimitField = 1;
inline constexpr uint32_t kMemoryField = 3;

inline constexpr uint32_t kComponents = 4;
inline constexpr uint32_t kWordBytes = 4;
// The low bits of a raw address, which must be clear: the address is a multiple of four.
inline constexpr uint32_t kRawMisalignment = 3;
inline constexpr uint32_t kXmmBits = 128;
// The SHUFPS immediates that replicate component c into every element.
inline constexpr uint8_t kBroadcast[kComponents] = {0x00, 0x55, 0xAA, 0xFF};
// Shared-memory offsets are taken word-aligned and wrap inside the group's 32 KB block.
inline constexpr uint32_t kWordAligned = 0xFFFFFFFC;
inline constexpr uint32_t kSharedWindow = 0x7FFF;

inline uint32_t OperandTypeOf(const ExpressionQuad* quad)
{
    return quad->m_Operands[kTypeOperand].Record.Value[0] >> 16;
}

inline bool IsImmediateOperand(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate;
}

inline uint32_t ViewNumberOf(const ExpressionQuad* quad)
{
    return quad->m_Operands[kViewOperand].Record.Value[0];
}

inline uint32_t ComponentMaskOf(const ExpressionQuad* quad)
{
    return quad->m_Operands[kMaskOperand].Record.Value[0];
}

inline bool HasComponent(uint32_t mask, uint32_t c)
{
    return ((mask >> c) & 1) != 0;
}

// The highest component that a non-zero mask names.
inline uint32_t HighestComponent(uint32_t mask)
{
    return static_cast<uint32_t>(std::bit_width(mask & 0xF)) - 1;
}

// Whether the producer of source i may give each lane a value of its own.
inline bool ProducerVaries(const ExpressionQuad* quad, uint32_t i)
{
    const ExpressionQuad* producer = quad->m_Operands[i].Definition;
    return producer && producer->m_Varying;
}

// Whether a structured access at an immediate byte offset can be written without checking the offset in the code:
// the offset is a multiple of 4, and the last word of every component of `mask` lies inside the structure, as the
// run-time routines require of each component.
inline bool IsInlineStructureOffset(const OperandRecord* offset, uint32_t mask, uint32_t stride)
{
    return offset && offset->Value[0] % kWordBytes == 0 && (mask & 0xF) != 0 &&
           uint64_t{offset->Value[0]} + uint64_t{kWordBytes} * (HighestComponent(mask) + 1) <= stride;
}

} // namespace WGFShaderCompiler::BufferAccessOperands
