// Branches, subroutine calls and returns, and the integer tests and compares that set the flags a branch reads.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

// A source counts as immediate in two forms: its own record has the immediate class, or the quad
// that defines it is an immediate move. A source without a defining quad has a null Definition, so
// the record's class decides alone.
bool IsImmediateSource(const ExpressionQuad* quad, uint32_t i)
{
    const ExpressionQuad* node = quad->m_Operands[i].Definition;
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate || (node && node->IsImmediateMove());
}

// Word k of an immediate source: the quad's own record, or that of the immediate move that produces it.
uint32_t ImmediateSourceWord(const ExpressionQuad* quad, uint32_t i, uint32_t k)
{
    // Valid only after IsImmediateSource has answered true: with a defining quad, operand 1 is
    // read as constant words without a further check of what that quad is.
    const ExpressionQuad* node = quad->m_Operands[i].Definition;
    return node ? node->m_Operands[1].Record.Value[k] : quad->m_Operands[i].Record.Value[k];
}

} // namespace

template <uint32_t N>
uint16_t CodeGenerator<N>::BranchLabel(const ExpressionQuad* quad) const
{
    // Operand 0 holds the target as a label number, except for kEndOfProgram, which is no label
    // and is turned into the exit label here. The jumps get their target through this method, so
    // each can also leave the program.
    const uint32_t word = quad->m_Operands[0].Record.Value[0];
    return static_cast<uint16_t>(word == kEndOfProgram ? m_ExitLabel : word);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitJump(ExpressionQuad* quad, int32_t)
{
    m_Encoder->JMP(m_Encoder->JumpLabel(BranchLabel(quad)));
    return true;
}

// Reads the zero flag left by an earlier TEST or CMP and sets none itself, so an instruction
// emitted in between must not change the flags.
template <uint32_t N>
bool CodeGenerator<N>::EmitJumpIfZero(ExpressionQuad* quad, int32_t)
{
    m_Encoder->JZ(m_Encoder->JumpLabel(BranchLabel(quad)));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitJumpIfNotZero(ExpressionQuad* quad, int32_t)
{
    m_Encoder->JNZ(m_Encoder->JumpLabel(BranchLabel(quad)));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSubroutineCall(ExpressionQuad* quad, int32_t)
{
    // The operand is taken directly as a label, without the end-of-program translation that the
    // jumps use.
    m_Encoder->CALL_NEAR(m_Encoder->CallLabel(static_cast<uint16_t>(quad->m_Operands[0].Record.Value[0])));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSubroutineReturn(ExpressionQuad*, int32_t)
{
    // Must precede the RET, since code emitted after it would not run.
    EmitCallFrameRelease();
    m_Encoder->RET_NEAR();
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitIntegerTest(ExpressionQuad* quad, int32_t)
{
    const bool immediate1 = quad->m_Operands[1].Record.Class == OperandClass::Immediate;
    const bool immediate2 = quad->m_Operands[2].Record.Class == OperandClass::Immediate;
    if (!immediate1 && !immediate2) {
        ExpressionQuad* first = quad->m_Operands[1].Definition;
        // Two sources that both lack a defining quad are not taken as the same value, hence the
        // null check.
        const bool same = first && first == quad->m_Operands[2].Definition;
        // Has to happen before the load, which would otherwise still see two reads outstanding.
        if (same) {
            // The single load counts as the quad's only read.
            first->RemoveUser(quad);
        }
        const uint8_t r1 = LoadComponentToGpr(quad, 1);
        const uint8_t r2 = same ? r1 : LoadComponentToGpr(quad, 2);
        m_Encoder->TEST(m_Encoder->Gpr32(r1), m_Encoder->Gpr32(r2));
        return true;
    }
    // TEST is symmetric, so either source may be the encoded constant. If both are immediates, the
    // first is encoded and the second is loaded into a register.
    const uint32_t registerSide = immediate1 ? 2 : 1;
    const uint32_t immediateSide = immediate1 ? 1 : 2;
    const uint8_t r = LoadComponentToGpr(quad, registerSide);
    const uint32_t k = GetSourceComponent(quad, immediateSide);
    m_Encoder->TEST(m_Encoder->Gpr32(r), m_Encoder->Imm32(quad->m_Operands[immediateSide].Record.Value[k]));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitGprCompare(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    // The register goes first even when the constant was source 1. Swapping the sides keeps the
    // zero flag, the one flag that the branches here read, but would reverse a less-than or
    // greater-than test.
    if (m_Declarations->GetOptionBits() & FeatureBit::ConstantFolding) {
        const bool c1 = IsImmediateSource(quad, 1);
        const bool c2 = IsImmediateSource(quad, 2);
        const uint32_t k = GetSourceComponent(quad, 1);
        if (c1 || c2) {
            const uint32_t immediateSide = c1 ? 1 : 2;
            const uint8_t r = LoadComponentToGpr(quad, c1 ? 2 : 1);
            const auto value = static_cast<int32_t>(ImmediateSourceWord(quad, immediateSide, k));
            EmitImmediateOp(code, e.Gpr32(r), e.Imm(value));
            return true;
        }
    }
    const uint8_t r1 = LoadComponentToGpr(quad, 1);
    const uint8_t r2 = LoadComponentToGpr(quad, 2);
    e.CMP(e.Gpr32(r1), e.Gpr32(r2));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitConditionTest(ExpressionQuad* quad, int32_t opcode)
{
    // The choice follows the quad's own opcode; the argument is merely passed on, and only
    // EmitGprCompare uses it, to select the immediate form.
    switch (quad->m_Opcode) {
    case QOP_TEST:
        return EmitIntegerTest(quad, opcode);
    case QOP_CASE:
        return EmitGprCompare(quad, opcode);
    case QOP_BRANCH_ZERO:
        return EmitJumpIfZero(quad, opcode);
    case QOP_JUMP:
        return EmitJump(quad, opcode);
    case QOP_BRANCH_NONZERO:
        return EmitJumpIfNotZero(quad, opcode);
    case QOP_CALL:
        return EmitSubroutineCall(quad, opcode);
    case QOP_RETURN:
        return EmitSubroutineReturn(quad, opcode);
    default:
        // Not a flow-control condition: nothing generated.
        return false;
    }
}

// The member templates are defined in a source file, so other sources can link only to the levels
// instantiated here, and these lines must follow the definitions.
template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
