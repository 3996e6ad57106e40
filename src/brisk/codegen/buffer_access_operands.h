// The operands of a raw or structured access, as the DAG builder places them in its quad: the structure index, the
// byte offset (a raw access's byte address), the view or declaration number, the Direct3D operand type in the upper
// half of the next operand, and the component mask.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"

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

inline constexpr uint32_t kComponents = 4;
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

} // namespace WGFShaderCompiler::BufferAccessOperands
