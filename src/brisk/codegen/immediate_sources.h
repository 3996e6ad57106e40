// The immediate behind a quad's source: the emitters that fold a constant, or test it, read it the same way whether
// the builder left it in the quad's own operand or in an immediate move that produces the source.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"

#include <cstdint>

namespace WGFShaderCompiler {

// The immediate record of source i, or null when the source is computed.
inline const OperandRecord* ImmediateSourceRecord(const ExpressionQuad* quad, uint32_t i)
{
    if (quad->m_Operands[i].Record.Class == OperandClass::Immediate) {
        return &quad->m_Operands[i].Record;
    }
    const ExpressionQuad* node = quad->m_Operands[i].Definition;
    return node && node->IsImmediateMove() ? &node->m_Operands[1].Record : nullptr;
}

// The words of an immediate that count: all four with the vector flag set, else the first alone.
inline uint32_t CountedImmediateWords(const OperandRecord& record)
{
    return record.VectorFlag != 0 ? 4 : 1;
}

} // namespace WGFShaderCompiler
