// The structure-of-arrays form's flow control. Lanes that disagree on a branch cannot take it; in a block that
// updates the mask stack, the flow-control quads narrow the levels of the constructs instead, and a real jump only
// skips code that no lane needs any more. Masks are 4-bit lane sets in 32-bit words.
#include "brisk/codegen/code_generator_soa.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

// Turns branches and jumps into updates of lane masks kept in numbered levels of a mask stack.
// EmitConditionTest sends each flow-control quad to the masked branch or jump emitter, which
// computes the lanes that go on, stores them in the construct's level and jumps only if the set is
// empty. The block's m_ControlKind picks the sequence, and m_InDivergentRegion tells whether the
// active lanes must be taken into account. Switch cases also move the block's m_MaskSlot while
// code is generated, so their quads must be emitted in order.
constexpr uint32_t kAllLanes = 15;

} // namespace

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitConditionTest(ExpressionQuad* quad, int32_t opcode)
{
    CBasicBlock& block = *this->m_CurrentBlock;
    // Where the block has no divergent control, all lanes go the same way and the base class's
    // ordinary jumps are enough.
    if (!block.m_DivergentControl) {
        return CodeGenerator<N>::EmitConditionTest(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    switch (quad->m_Opcode) {
    case QOP_TEST: {
        // The test's value is the condition itself.
        const uint8_t r = LoadSourceToVector(quad, 1);
        if (ExpressionQuad* second = quad->m_Operands[2].Definition) {
            // The second operand is not read in this form, so its use is dropped.
            second->RemoveUser(quad);
        }
        vectors.Acquire(r, quad, kAnyComponents);
        return true;
    }
    case QOP_CASE: {
        // Lanes whose selector equals the case value become zero.
        const uint8_t r = LoadSourceToVector(quad, 1);
        const Operand value = this->GetSourceOperand(quad, 2);
        const uint8_t d = vectors.Acquire(r, quad, kAnyComponents);
        // Subtraction makes equality a zero test, which the branch emitter expects: selectors 3,
        // 5, 3, 7 against case 3 give 0, 2, 0, 4, so lanes 0 and 2 match.
        e.PSUBD(this->Vector(d), value);
        return true;
    }
    case QOP_BRANCH_ZERO:
    case QOP_BRANCH_NONZERO:
        EmitMaskedBranch(quad, quad->m_Opcode);
        return true;
    case QOP_JUMP:
        EmitMaskedJump(quad);
        return true;
    case QOP_CALL:
        return this->EmitSubroutineCall(quad, opcode);
    case QOP_RETURN:
        return this->EmitSubroutineReturn(quad, opcode);
    default:
        return true;
    }
}

// On entry, stay holds the lanes that do not break; on return it holds the new content of the loop
// or switch level, ready for the caller's emptiness test. work is scratch. The result is false
// when the target is a switch, and the caller then emits no jump.
template <uint32_t N>
bool CodeGeneratorSOA<N>::KeepBreakingLanes(Operand stay, Operand work)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    CBasicBlock& block = *this->m_CurrentBlock;
    // The breaking lanes leave the loop's level, and its continue level above it.
    if (block.m_Target && block.m_Target->m_DivergentContinue) {
        const Operand next = MaskStackLevel(block.m_MaskSlot + 1);
        // The continue level is narrowed through a copy, because stay is needed unchanged for the
        // level below.
        e.MOV(work, stay);
        e.AND(work, next);
        e.MOV(next, work);
    }
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    e.AND(stay, level);
    e.MOV(level, stay);
    return !(block.m_Target && block.m_Target->m_ControlKind == BlockKind::Switch);
}

template <uint32_t N>
void CodeGeneratorSOA<N>::EmitMaskedBranch(ExpressionQuad* quad, uint32_t code)
{
    using K = BlockKind;
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    CBasicBlock& block = *this->m_CurrentBlock;
    const K kind = block.m_ControlKind;
    // Outside a divergent region the active mask is left out of the computations, and all four
    // lanes count as running.
    const bool divergent = block.m_InDivergentRegion != 0;
    // The code whose jump is taken when the test is false.
    const uint32_t falseCode = kind == K::If ? QOP_BRANCH_ZERO : QOP_BRANCH_NONZERO;
    // The condition register is overwritten by the compare, hence the Acquire further down.
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand zero = this->GetBroadcastConstant(0, 128);
    const uint8_t d = this->m_VectorPool.Acquire(r, quad, kAnyComponents);
    e.PCMPEQD(this->Vector(d), zero);
    const Operand g1 = e.Gpr32(this->m_GprPool.Allocate());
    const Operand g2 = e.Gpr32(this->m_GprPool.Allocate());
    // Bit i of G1: the condition of lane i is zero.
    e.MOVMSKPS(g1, this->Vector(d));
    const Operand active = this->GetBinding21Operand();
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    if (kind != K::If) {
        // For a break on nonzero with zero lanes 0101 and active lanes 0111, the inactive lanes
        // are 1000 and the staying ones 1101: only lane 1 leaves.
        if (code == falseCode && divergent) {
            // The lanes that stay are those whose condition is zero, and the inactive ones.
            e.MOV(g2, active);
            e.XOR(g2, e.Imm32(kAllLanes));
            e.OR(g1, g2);
        } else if (code != falseCode) {
            if (divergent) {
                e.AND(g1, active);
            }
            // A switch case keeps the lanes that match; the other kinds need those that stay,
            // which is the inverse. With zero lanes 0101, all of them active, a break on zero
            // keeps 1010.
            if (kind != K::Switch) {
                e.XOR(g1, e.Imm32(kAllLanes));
            }
        }
    }
    const auto leaveWhenEmpty = [&] {
        e.TEST(g1, g1);
        this->EmitJumpIfZero(quad, static_cast<int32_t>(code));
    };
    switch (kind) {
    case K::BreakC:
        // The helper must run in either case, since it emits the mask updates; its answer decides
        // only about the jump.
        if (KeepBreakingLanes(g1, g2)) {
            leaveWhenEmpty();
        }
        return;
    case K::ContinueC:
        // Only the continue level shrinks, so these lanes take part again in the next iteration.
        e.AND(g1, level);
        e.MOV(level, g1);
        leaveWhenEmpty();
        return;
    case K::If:
        if (block.m_HasElse) {
            // The lanes of the else part.
            e.MOV(g2, g1);
            if (code == QOP_BRANCH_NONZERO) {
                e.XOR(g2, e.Imm32(kAllLanes));
            }
            if (divergent) {
                e.AND(g2, active);
            }
            // The else mask goes one level below the then mask, where it waits until the else part
            // starts.
            e.MOV(MaskStackLevel(block.m_MaskSlot - 1), g2);
        }
        if (code == QOP_BRANCH_ZERO) {
            e.XOR(g1, e.Imm32(kAllLanes));
        }
        if (divergent) {
            e.AND(g1, active);
        }
        e.MOV(level, g1);
        leaveWhenEmpty();
        return;
    case K::Switch:
        // The default's level lies among those of the cases and must not be overwritten by one.
        // With default slot 5, a case at slot 6 writes there, and the next one skips from 5 to 4.
        if (block.m_MaskSlot == block.m_DefaultSlot) {
            --block.m_MaskSlot;
        }
        // The slot may just have moved, so the level is looked up again.
        e.MOV(MaskStackLevel(block.m_MaskSlot), g1);
        if (block.m_HasDefault) {
            const Operand clear = MaskStackLevel(block.m_DefaultSlot);
            // The default's level gathers the lanes that matched a case; the switch's closing jump
            // inverts it.
            e.OR(g1, clear);
            e.MOV(clear, g1);
        }
        --block.m_MaskSlot;
        return;
    case K::RetC:
        if (divergent) {
            // Level 0 holds the lanes that have not returned. Lanes that are inactive here stay in
            // G1, so the AND keeps earlier returns from being undone.
            e.AND(g1, MaskStackLevel(0));
        }
        e.MOV(MaskStackLevel(0), g1);
        leaveWhenEmpty();
        return;
    default:
        leaveWhenEmpty();
        return;
    }
}

template <uint32_t N>
void CodeGeneratorSOA<N>::EmitMaskedJump(ExpressionQuad* quad)
{
    using K = BlockKind;
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    CBasicBlock& block = *this->m_CurrentBlock;
    const bool divergent = block.m_InDivergentRegion != 0;
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    const Operand active = this->GetBinding21Operand();
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    const Operand g1 = e.Gpr32(this->m_GprPool.Allocate());
    const auto leaveWhenEmpty = [&] {
        e.TEST(g1, g1);
        this->EmitJumpIfZero(quad, opcode);
    };
    switch (block.m_ControlKind) {
    case K::Break:
        e.MOV(g1, active);
        // An unconditional break takes all active lanes out. NOT also sets the bits above the four
        // lanes, which the AND with the level clears again.
        e.NOT(g1);
        if (KeepBreakingLanes(g1, e.Gpr32(this->m_GprPool.Allocate()))) {
            leaveWhenEmpty();
        }
        return;
    case K::Continue:
        e.MOV(g1, active);
        e.NOT(g1);
        e.AND(g1, level);
        e.MOV(level, g1);
        leaveWhenEmpty();
        return;
    case K::EndLoop:
        // The body runs again while any lane is active.
        e.MOV(g1, active);
        e.TEST(g1, g1);
        this->EmitJumpIfNotZero(quad, opcode);
        return;
    case K::Else:
        // The mask was stored by the if, so nothing is computed here; the else part is skipped
        // when no lane needs it.
        e.MOV(g1, level);
        leaveWhenEmpty();
        return;
    case K::Switch: {
        if (!block.m_HasDefault) {
            return;
        }
        const Operand clear = MaskStackLevel(block.m_DefaultSlot);
        e.MOV(g1, clear);
        if (divergent) {
            // What is left for the default are the active lanes that no case matched: matches 0101
            // with active lanes 0111 leave 0010.
            e.NOT(g1);
            e.AND(g1, active);
        } else {
            e.XOR(g1, e.Imm32(kAllLanes));
        }
        e.MOV(clear, g1);
        if (block.m_MaskSlot == block.m_DefaultSlot) {
            --block.m_MaskSlot;
        }
        return;
    }
    case K::Ret:
        if (divergent) {
            e.MOV(g1, active);
            e.NOT(g1);
            e.AND(g1, MaskStackLevel(0));
        } else {
            // All lanes return together: the zero mask makes the emptiness test succeed, so the
            // jump is always taken.
            e.MOV(g1, e.Imm32(0));
        }
        e.MOV(MaskStackLevel(0), g1);
        leaveWhenEmpty();
        return;
    default:
        this->EmitJump(quad, opcode);
        return;
    }
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
