// Which addresses the structure-of-arrays forms hold one of for each lane, and how the constant-buffer address quads
// name their buffer.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

// Whether the pointer quad made an address of each lane (two registers) rather than one for all: a register-file
// entry of a varying quad, or a constant-buffer element with an index of each lane.
inline bool HasAddressOfEachLane(const ExpressionQuad* pointer)
{
    if (!pointer || !pointer->m_Varying) {
        return false;
    }
    if (pointer->m_Opcode != QOP_ADDR_CBUF) {
        return true;
    }
    const ExpressionQuad* element = pointer->m_Operands[2].Definition;
    return pointer->m_Operands[2].Record.Class != OperandClass::Immediate && element && element->m_Varying &&
           !element->IsImmediateMove();
}

// Whether a constant-buffer address quad reads the immediate constant buffer, whose rows are widened to one a lane.
inline bool NamesImmediateConstantBuffer(const ExpressionQuad* quad)
{
    return Upper16(quad->m_Operands[1].Record.Value[0]) == DUDI::ToNumber(DUDI::OperandType::ImmediateConstantBuffer);
}

} // namespace WGFShaderCompiler
