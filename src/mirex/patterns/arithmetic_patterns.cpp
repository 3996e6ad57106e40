#include "mirex/patterns/form_steps.h"

// ADD, OR, ADC, SBB, AND, SUB, XOR and CMP: one template of fourteen forms over a base opcode and a /digit.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

struct SArithmeticMember {
    MirexClass iclass;
    uint8_t base;                // op+0 .. op+5
    uint8_t digit;               // the /digit of 0x80, 0x81 and 0x83
    bool signed_accumulator_imm; // AL, imm8 takes the signed 8-bit binder
    bool signed_group_imm;       // 0x80 with a register or memory takes the signed 8-bit binder
    bool lockable;               // the memory-destination forms take a lock prefix
};

constexpr SArithmeticMember kArithmeticMembers[] = {
    {MirexClass::ADD, 0x00, 0, true, true, true},   {MirexClass::OR, 0x08, 1, false, true, true},
    {MirexClass::ADC, 0x10, 2, true, true, true},   {MirexClass::SBB, 0x18, 3, true, true, true},
    {MirexClass::AND, 0x20, 4, true, false, true},  {MirexClass::SUB, 0x28, 5, true, true, true},
    {MirexClass::XOR, 0x30, 6, false, false, true}, {MirexClass::CMP, 0x38, 7, true, true, false},
};

constexpr uint8_t kGroupImm8 = 0x80;
constexpr uint8_t kGroupImmz = 0x81;
constexpr uint8_t kGroupSimm8 = 0x83;

bool BindImm8(mirex_encoder_request_t& r, bool is_signed)
{
    return is_signed ? mirex_bind_simm8(r) : mirex_bind_imm8(r);
}

bool Lockable(mirex_encoder_request_t& r, const SArithmeticMember& m)
{
    if (m.lockable) {
        r.Set(Op::LOCKABLE, 1);
    }
    return true;
}

bool BindRegisterForms(mirex_encoder_request_t& r, const SArithmeticMember& m)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    const bool imm8 = r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
    if (mirex_order_is(r, {Op::REG0, Op::IMM0})) {
        if (reg0 == R::AL && imm8 && BindImm8(r, m.signed_accumulator_imm)) {
            return mirex_record_form(r, 1);
        }
        if (mirex_bind_accumulator(r, reg0) && mirex_imm_is_16_or_32(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 2);
        }
        if (mirex_bind_gpr8_to_rm(r, reg0) && imm8 && mirex_bind_register_form(r) && BindImm8(r, m.signed_group_imm)) {
            return mirex_record_form(r, 5);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && mirex_imm_is_16_or_32(r) && mirex_bind_register_form(r) &&
            mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 6);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && imm8 && mirex_bind_register_form(r) && mirex_bind_simm8(r)) {
            return mirex_record_form(r, 7);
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

bool BindMemoryForms(mirex_encoder_request_t& r, const SArithmeticMember& m)
{
    const R reg0 = r.Reg(Op::REG0);
    const bool imm8 = r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
    if (mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        if (mirex_bind_gpr8_to_reg(r, reg0) && mirex_bind_memory_of(r, W::Byte)) {
            return mirex_record_form(r, 8);
        }
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_memory_of(r, W::OperandSize)) {
            return mirex_record_form(r, 9);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        if (mirex_memory_width_is(r, W::Byte) && mirex_bind_gpr8_to_reg(r, reg0) && Lockable(r, m) &&
            mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 10);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && mirex_bind_gprv_to_reg(r, reg0) && Lockable(r, m) &&
            mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 11);
        }
        return false;
    }
    if (mirex_order_is(r, {Op::MEM0, Op::IMM0})) {
        if (mirex_memory_width_is(r, W::Byte) && imm8 && Lockable(r, m) && mirex_bind_memory_operand(r) &&
            BindImm8(r, m.signed_group_imm)) {
            return mirex_record_form(r, 12);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && mirex_imm_is_16_or_32(r) && Lockable(r, m) &&
            mirex_bind_memory_operand(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 13);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && imm8 && Lockable(r, m) && mirex_bind_memory_operand(r) &&
            mirex_bind_simm8(r)) {
            return mirex_record_form(r, 14);
        }
    }
    return false;
}

bool BindArithmetic(mirex_encoder_request_t& r)
{
    const SArithmeticMember* member = mirex_find_member(r, kArithmeticMembers);
    return member != nullptr && (BindRegisterForms(r, *member) || BindMemoryForms(r, *member));
}

bool EmitArithmetic(mirex_encoder_request_t& r)
{
    const SArithmeticMember* member = mirex_find_member(r, kArithmeticMembers);
    if (member == nullptr) {
        return false;
    }
    const uint8_t op = member->base;
    const uint8_t d = member->digit;
    const std::array<SMirexFormBytes, 14> forms = {
        MirexBytes(op + 4),
        MirexBytes(op + 5),
        MirexBytes(op + 0, M::Reg),
        MirexBytes(op + 1, M::Reg),
        MirexBytes(kGroupImm8, M::Digit, d),
        MirexBytes(kGroupImmz, M::Digit, d),
        MirexBytes(kGroupSimm8, M::Digit, d),
        MirexBytes(op + 2, M::Reg),
        MirexBytes(op + 3, M::Reg),
        MirexBytes(op + 0, M::Reg),
        MirexBytes(op + 1, M::Reg),
        MirexBytes(kGroupImm8, M::Digit, d),
        MirexBytes(kGroupImmz, M::Digit, d),
        MirexBytes(kGroupSimm8, M::Digit, d),
    };
    return mirex_emit_recorded_form(r, forms);
}

} // namespace

MIREX_PATTERN_FILE(arithmetic)
{
    for (const SArithmeticMember& member : kArithmeticMembers) {
        mirex_register_patterns(member.iclass, BindArithmetic, EmitArithmetic);
    }
}
