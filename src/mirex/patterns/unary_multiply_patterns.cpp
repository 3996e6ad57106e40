#include "mirex/patterns/form_steps.h"

// TEST, INC, DEC, NEG, NOT, MUL, IMUL, DIV and IDIV. The implicit accumulator and DX operands of the multiply and
// divide classes are not in the request.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

bool SetLockable(mirex_encoder_request_t& r, bool lockable)
{
    if (lockable) {
        r.Set(Op::LOCKABLE, 1);
    }
    return true;
}

bool Imm8(const mirex_encoder_request_t& r)
{
    return r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
}

// One explicit operand of 8 bits or of the operand size in ModRM.rm: F6/F7 (NEG to IDIV) or FE/FF (INC, DEC).
struct SOneOperandMember {
    MirexClass iclass;
    uint8_t digit;
    bool lockable;
};

constexpr SOneOperandMember kGroupMembers[] = {
    {MirexClass::NOT, 2, true},  {MirexClass::NEG, 3, true},   {MirexClass::MUL, 4, false},
    {MirexClass::DIV, 6, false}, {MirexClass::IDIV, 7, false},
};

constexpr SOneOperandMember kIncrementMembers[] = {
    {MirexClass::INC, 0, true},
    {MirexClass::DEC, 1, true},
};

constexpr uint8_t kGroup3Byte = 0xF6;
constexpr uint8_t kGroup3 = 0xF7;
constexpr uint8_t kGroup4 = 0xFE;
constexpr uint8_t kGroup5 = 0xFF;
constexpr uint8_t kIncRegister = 0x40;
constexpr uint8_t kDecRegister = 0x48;
constexpr uint8_t kImulDigit = 5;

// Patterns first to first + 3: register 8, register v, memory 8, memory v.
bool BindOneOperand(mirex_encoder_request_t& r, bool lockable, uint16_t first)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0})) {
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, first);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, first + 1);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::MEM0})) {
        if (mirex_memory_width_is(r, W::Byte) && SetLockable(r, lockable) && mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, first + 2);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && SetLockable(r, lockable) && mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, first + 3);
        }
    }
    return false;
}

bool BindGroup(mirex_encoder_request_t& r)
{
    const SOneOperandMember* m = mirex_find_member(r, kGroupMembers);
    return m != nullptr && BindOneOperand(r, m->lockable, 1);
}

bool EmitGroup(mirex_encoder_request_t& r)
{
    const SOneOperandMember* m = mirex_find_member(r, kGroupMembers);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 4> forms = {
        MirexBytes(kGroup3Byte, M::Digit, m->digit),
        MirexBytes(kGroup3, M::Digit, m->digit),
        MirexBytes(kGroup3Byte, M::Digit, m->digit),
        MirexBytes(kGroup3, M::Digit, m->digit),
    };
    return mirex_emit_recorded_form(r, forms);
}

// Outside 64-bit mode a register of the operand size takes the one-byte form; there 0x40 to 0x4F are REX prefixes.
bool BindIncrement(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0}) && !r.Is(Op::MODE, kMirexMode64) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0))) {
        return mirex_record_form(r, 1);
    }
    return BindOneOperand(r, true, 2);
}

bool EmitIncrement(mirex_encoder_request_t& r)
{
    const SOneOperandMember* m = mirex_find_member(r, kIncrementMembers);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 5> forms = {
        MirexBytes(m->digit == 0 ? kIncRegister : kDecRegister, M::PlusReg),
        MirexBytes(kGroup4, M::Digit, m->digit),
        MirexBytes(kGroup5, M::Digit, m->digit),
        MirexBytes(kGroup4, M::Digit, m->digit),
        MirexBytes(kGroup5, M::Digit, m->digit),
    };
    return mirex_emit_recorded_form(r, forms);
}

bool BindTestRegister(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::IMM0})) {
        if (reg0 == R::AL && Imm8(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 1);
        }
        if (mirex_bind_accumulator(r, reg0) && mirex_imm_is_16_or_32(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 2);
        }
        if (mirex_bind_gpr8_to_rm(r, reg0) && Imm8(r) && mirex_bind_register_form(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 5);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && mirex_imm_is_16_or_32(r) && mirex_bind_register_form(r) &&
            mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 6);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_gpr8_to_reg(r, reg1) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 3);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, reg1) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 4);
        }
    }
    return false;
}

bool BindTestMemory(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        if (mirex_memory_width_is(r, W::Byte) && mirex_bind_gpr8_to_reg(r, reg0) && mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 7);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && mirex_bind_gprv_to_reg(r, reg0) &&
            mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 8);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::MEM0, Op::IMM0})) {
        if (mirex_memory_width_is(r, W::Byte) && Imm8(r) && mirex_bind_memory_operand(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 9);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && mirex_imm_is_16_or_32(r) && mirex_bind_memory_operand(r) &&
            mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 10);
        }
    }
    return false;
}

bool BindTest(mirex_encoder_request_t& r)
{
    return BindTestRegister(r) || BindTestMemory(r);
}

constexpr std::array<SMirexFormBytes, 10> kTestForms = {
    MirexBytes(0xA8),
    MirexBytes(0xA9),
    MirexBytes(0x84, M::Reg),
    MirexBytes(0x85, M::Reg),
    MirexBytes(kGroup3Byte, M::Digit, 0),
    MirexBytes(kGroup3, M::Digit, 0),
    MirexBytes(0x84, M::Reg),
    MirexBytes(0x85, M::Reg),
    MirexBytes(kGroup3Byte, M::Digit, 0),
    MirexBytes(kGroup3, M::Digit, 0),
};

bool EmitTest(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kTestForms);
}

// The two- and three-operand forms put the destination in ModRM.reg, the reverse of TEST.
bool BindImulRegisterSource(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::REG1, Op::IMM0})) {
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_gprv_to_rm(r, reg1) && mirex_imm_is_16_or_32(r) &&
            mirex_bind_register_form(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 5);
        }
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_gprv_to_rm(r, reg1) && Imm8(r) &&
            mirex_bind_register_form(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 6);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::REG0, Op::REG1}) && mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_gprv_to_rm(r, reg1) &&
        mirex_bind_register_form(r)) {
        return mirex_record_form(r, 7);
    }
    return false;
}

bool BindImulMemorySource(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::MEM0, Op::IMM0})) {
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_memory_width_is(r, W::OperandSize) && mirex_imm_is_16_or_32(r) &&
            mirex_bind_memory_operand(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 8);
        }
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_memory_width_is(r, W::OperandSize) && Imm8(r) &&
            mirex_bind_memory_operand(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 9);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) &&
        mirex_bind_memory_of(r, W::OperandSize)) {
        return mirex_record_form(r, 10);
    }
    return false;
}

bool BindImul(mirex_encoder_request_t& r)
{
    return BindOneOperand(r, false, 1) || BindImulRegisterSource(r) || BindImulMemorySource(r);
}

constexpr std::array<SMirexFormBytes, 10> kImulForms = {
    MirexBytes(kGroup3Byte, M::Digit, kImulDigit),
    MirexBytes(kGroup3, M::Digit, kImulDigit),
    MirexBytes(kGroup3Byte, M::Digit, kImulDigit),
    MirexBytes(kGroup3, M::Digit, kImulDigit),
    MirexBytes(0x69, M::Reg),
    MirexBytes(0x6B, M::Reg),
    MirexBytes2(0x0F, 0xAF, M::Reg),
    MirexBytes(0x69, M::Reg),
    MirexBytes(0x6B, M::Reg),
    MirexBytes2(0x0F, 0xAF, M::Reg),
};

bool EmitImul(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kImulForms);
}

} // namespace

MIREX_PATTERN_FILE(unary_multiply)
{
    for (const SOneOperandMember& member : kGroupMembers) {
        mirex_register_patterns(member.iclass, BindGroup, EmitGroup);
    }
    for (const SOneOperandMember& member : kIncrementMembers) {
        mirex_register_patterns(member.iclass, BindIncrement, EmitIncrement);
    }
    mirex_register_patterns(MirexClass::TEST, BindTest, EmitTest);
    mirex_register_patterns(MirexClass::IMUL, BindImul, EmitImul);
}
