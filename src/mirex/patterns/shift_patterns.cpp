#include "mirex/patterns/form_steps.h"

// The group-2 shifts and rotates and the double-precision shifts. The count is CL, tested for equality and not
// encoded, or an unsigned 8-bit immediate; a count of 1 still takes the imm8 form.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

struct SShiftMember {
    MirexClass iclass;
    uint8_t digit;
};

constexpr SShiftMember kShiftMembers[] = {
    {MirexClass::ROL, 0}, {MirexClass::ROR, 1}, {MirexClass::RCL, 2}, {MirexClass::RCR, 3},
    {MirexClass::SHL, 4}, {MirexClass::SHR, 5}, {MirexClass::SAR, 7},
};

struct SDoubleShiftMember {
    MirexClass iclass;
    uint8_t by_cl;
    uint8_t by_imm8;
};

constexpr SDoubleShiftMember kDoubleShiftMembers[] = {
    {MirexClass::SHLD, 0xA5, 0xA4},
    {MirexClass::SHRD, 0xAD, 0xAC},
};

constexpr uint8_t kShiftByteByCl = 0xD2;
constexpr uint8_t kShiftByCl = 0xD3;
constexpr uint8_t kShiftByteByImm8 = 0xC0;
constexpr uint8_t kShiftByImm8 = 0xC1;
constexpr uint8_t kEscape = 0x0F;

bool Imm8(const mirex_encoder_request_t& r)
{
    return r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
}

bool BindShiftRegister(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1}) && r.Reg(Op::REG1) == R::CL) {
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_register_form(r) && mirex_record_form(r, 2);
    }
    if (mirex_order_is(r, {Op::REG0, Op::IMM0}) && Imm8(r)) {
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_register_form(r) && mirex_bind_imm8(r)) {
            return mirex_record_form(r, 3);
        }
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_register_form(r) && mirex_bind_imm8(r) &&
               mirex_record_form(r, 4);
    }
    return false;
}

// In the memory forms the count register is REG0: the memory operand is not counted among the registers.
bool BindShiftMemory(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::MEM0, Op::REG0}) && r.Reg(Op::REG0) == R::CL) {
        if (mirex_bind_memory_of(r, W::Byte)) {
            return mirex_record_form(r, 5);
        }
        return mirex_bind_memory_of(r, W::OperandSize) && mirex_record_form(r, 6);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::IMM0}) && Imm8(r)) {
        if (mirex_bind_memory_of(r, W::Byte) && mirex_bind_imm8(r)) {
            return mirex_record_form(r, 7);
        }
        return mirex_bind_memory_of(r, W::OperandSize) && mirex_bind_imm8(r) && mirex_record_form(r, 8);
    }
    return false;
}

bool BindShift(mirex_encoder_request_t& r)
{
    return BindShiftRegister(r) || BindShiftMemory(r);
}

bool EmitShift(mirex_encoder_request_t& r)
{
    const SShiftMember* m = mirex_find_member(r, kShiftMembers);
    if (m == nullptr) {
        return false;
    }
    const uint8_t d = m->digit;
    const std::array<SMirexFormBytes, 8> forms = {
        MirexBytes(kShiftByteByCl, M::Digit, d),   MirexBytes(kShiftByCl, M::Digit, d),
        MirexBytes(kShiftByteByImm8, M::Digit, d), MirexBytes(kShiftByImm8, M::Digit, d),
        MirexBytes(kShiftByteByCl, M::Digit, d),   MirexBytes(kShiftByCl, M::Digit, d),
        MirexBytes(kShiftByteByImm8, M::Digit, d), MirexBytes(kShiftByImm8, M::Digit, d),
    };
    return mirex_emit_recorded_form(r, forms);
}

// The destination goes into ModRM.rm and the source register into ModRM.reg.
bool BindDoubleShift(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::REG1, Op::REG2}) && mirex_bind_gprv_to_rm(r, reg0) &&
        mirex_bind_gprv_to_reg(r, reg1) && r.Reg(Op::REG2) == R::CL && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 1);
    }
    if (mirex_order_is(r, {Op::REG0, Op::REG1, Op::IMM0}) && mirex_bind_gprv_to_rm(r, reg0) &&
        mirex_bind_gprv_to_reg(r, reg1) && Imm8(r) && mirex_bind_register_form(r) && mirex_bind_imm8(r)) {
        return mirex_record_form(r, 2);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0, Op::REG1}) && mirex_memory_width_is(r, W::OperandSize) &&
        mirex_bind_gprv_to_reg(r, reg0) && reg1 == R::CL && mirex_bind_memory_operand(r)) {
        return mirex_record_form(r, 3);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0, Op::IMM0}) && mirex_memory_width_is(r, W::OperandSize) &&
        mirex_bind_gprv_to_reg(r, reg0) && Imm8(r) && mirex_bind_memory_operand(r) && mirex_bind_imm8(r)) {
        return mirex_record_form(r, 4);
    }
    return false;
}

bool EmitDoubleShift(mirex_encoder_request_t& r)
{
    const SDoubleShiftMember* m = mirex_find_member(r, kDoubleShiftMembers);
    if (m == nullptr) {
        return false;
    }
    return mirex_emit_escaped_opcode_pair(r, m->by_cl, m->by_imm8);
}

} // namespace

MIREX_PATTERN_FILE(shift)
{
    for (const SShiftMember& member : kShiftMembers) {
        mirex_register_patterns(member.iclass, BindShift, EmitShift);
    }
    for (const SDoubleShiftMember& member : kDoubleShiftMembers) {
        mirex_register_patterns(member.iclass, BindDoubleShift, EmitDoubleShift);
    }
}
