#include "mirex/patterns/form_steps.h"

// PUSH, POP and their all-register and flags forms, ENTER, LEAVE, XLAT, BOUND and ARPL. Stack operations default
// to 64 bits in 64-bit mode, so a 64-bit push needs the 64-bit size in the request and gets no REX.W.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;

bool Is64(const mirex_encoder_request_t& r)
{
    return r.Is(Op::MODE, kMirexMode64);
}

// A segment register with a one-byte push or pop outside 64-bit mode; FS and GS use the two-byte forms.
struct SSegmentForm {
    R segment;
    uint16_t form;
};

constexpr SSegmentForm kPushLegacySegments[] = {{R::ES, 1}, {R::CS, 2}, {R::SS, 3}, {R::DS, 4}};
constexpr SSegmentForm kPopLegacySegments[] = {{R::ES, 1}, {R::SS, 2}, {R::DS, 3}};

template <size_t N>
bool BindLegacySegment(mirex_encoder_request_t& r, const SSegmentForm (&segments)[N])
{
    if (Is64(r)) {
        return false;
    }
    for (const SSegmentForm& segment : segments) {
        if (r.Reg(Op::REG0) == segment.segment) {
            return mirex_record_form(r, segment.form);
        }
    }
    return false;
}

// The forms every push and pop share: a register of the operand size, FS, GS and memory.
bool BindStackOperand(mirex_encoder_request_t& r, uint16_t register_form, uint16_t fs_form, uint16_t memory_form)
{
    if (mirex_order_is(r, {Op::MEM0})) {
        return mirex_memory_width_is(r, W::OperandSize) && mirex_bind_df64_in_64bit_mode(r) &&
               mirex_bind_memory_operand(r) && mirex_record_form(r, memory_form);
    }
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_bind_gprv_to_rm(r, reg0)) {
        return mirex_bind_df64_in_64bit_mode(r) && mirex_record_form(r, register_form);
    }
    if (reg0 == R::FS || reg0 == R::GS) {
        return mirex_bind_df64_in_64bit_mode(r) && mirex_record_form(r, reg0 == R::FS ? fs_form : fs_form + 1);
    }
    return false;
}

bool BindPush(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::IMM0})) {
        if (!r.Is(Op::IMM0, 1) || !mirex_bind_df64_in_64bit_mode(r)) {
            return false;
        }
        if (mirex_imm_is_16_or_32(r) && mirex_bind_imm16_or_32(r)) {
            return mirex_record_form(r, 6);
        }
        return r.Is(Op::IMM_WIDTH, 8) && mirex_bind_simm8(r) && mirex_record_form(r, 7);
    }
    if (mirex_order_is(r, {Op::REG0}) && BindLegacySegment(r, kPushLegacySegments)) {
        return true;
    }
    return (mirex_order_is(r, {Op::REG0}) || mirex_order_is(r, {Op::MEM0})) && BindStackOperand(r, 5, 8, 10);
}

constexpr std::array<SMirexFormBytes, 10> kPushForms = {
    MirexBytes(0x06),
    MirexBytes(0x0E),
    MirexBytes(0x16),
    MirexBytes(0x1E),
    MirexBytes(0x50, M::PlusRm),
    MirexBytes(0x68),
    MirexBytes(0x6A),
    MirexBytes2(kEscape, 0xA0),
    MirexBytes2(kEscape, 0xA8),
    MirexBytes(0xFF, M::Digit, 6),
};

bool EmitPush(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kPushForms);
}

bool BindPop(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0}) && BindLegacySegment(r, kPopLegacySegments)) {
        return true;
    }
    return (mirex_order_is(r, {Op::REG0}) || mirex_order_is(r, {Op::MEM0})) && BindStackOperand(r, 4, 5, 7);
}

constexpr std::array<SMirexFormBytes, 7> kPopForms = {
    MirexBytes(0x07),
    MirexBytes(0x17),
    MirexBytes(0x1F),
    MirexBytes(0x58, M::PlusRm),
    MirexBytes2(kEscape, 0xA1),
    MirexBytes2(kEscape, 0xA9),
    MirexBytes(0x8F, M::Digit, 0),
};

bool EmitPop(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kPopForms);
}

bool BindAllRegisters16(mirex_encoder_request_t& r)
{
    return !Is64(r) && mirex_bind_no_operands_size16(r);
}

bool BindAllRegisters32(mirex_encoder_request_t& r)
{
    return !Is64(r) && mirex_bind_no_operands_size32(r);
}

bool BindFlags16(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands_size16(r) && mirex_bind_df64_in_64bit_mode(r);
}

bool BindFlags32(mirex_encoder_request_t& r)
{
    return !Is64(r) && mirex_bind_no_operands_size32(r) && mirex_bind_df64_in_64bit_mode(r);
}

bool BindFlags64(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands_size64(r) && mirex_bind_df64_in_64bit_mode(r);
}

// The frame size is a 16-bit immediate; the nesting level has no width test and its low byte is written.
bool BindEnter(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::IMM0, Op::IMM1}) && r.Is(Op::IMM0, 1) && r.Is(Op::IMM1, 1) &&
           r.Is(Op::IMM_WIDTH, 16) && mirex_bind_df64_in_64bit_mode(r) && mirex_bind_imm16(r) &&
           mirex_bind_second_imm8(r) && mirex_record_form(r, 1);
}

bool BindLeave(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands(r) && mirex_bind_df64_in_64bit_mode(r);
}

bool BindXlat(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands(r) && mirex_bind_segment_prefix_first(r);
}

// The bound pair follows the machine mode, not the operand size.
bool BindBound(mirex_encoder_request_t& r)
{
    if (!mirex_order_is(r, {Op::REG0, Op::MEM0}) || Is64(r) || !mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0))) {
        return false;
    }
    const bool mode16 = r.Is(Op::MODE, kMirexMode16);
    return mirex_bind_memory_of(r, mode16 ? W::Dword : W::Qword) && mirex_record_form(r, mode16 ? 1 : 2);
}

bool BindArpl(mirex_encoder_request_t& r)
{
    if (Is64(r)) {
        return false;
    }
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        return mirex_bind_gpr16_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_gpr16_to_reg(r, r.Reg(Op::REG1)) &&
               mirex_bind_register_form(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0, Op::REG0}) && mirex_memory_width_is(r, W::Word) &&
           mirex_bind_gpr16_to_reg(r, r.Reg(Op::REG0)) && mirex_bind_memory_operand(r) && mirex_record_form(r, 2);
}

bool EmitPairOf(mirex_encoder_request_t& r, const SMirexFormBytes& bytes)
{
    return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 2>{bytes, bytes});
}

bool EmitBound(mirex_encoder_request_t& r)
{
    return EmitPairOf(r, MirexBytes(0x62, M::Reg));
}

bool EmitArpl(mirex_encoder_request_t& r)
{
    return EmitPairOf(r, MirexBytes(0x63, M::Reg));
}

constexpr SMirexSingleForm kSingleForms[] = {
    {MirexClass::PUSHA, BindAllRegisters16, MirexBytes(0x60)},
    {MirexClass::PUSHAD, BindAllRegisters32, MirexBytes(0x60)},
    {MirexClass::POPA, BindAllRegisters16, MirexBytes(0x61)},
    {MirexClass::POPAD, BindAllRegisters32, MirexBytes(0x61)},
    {MirexClass::PUSHF, BindFlags16, MirexBytes(0x9C)},
    {MirexClass::PUSHFD, BindFlags32, MirexBytes(0x9C)},
    {MirexClass::PUSHFQ, BindFlags64, MirexBytes(0x9C)},
    {MirexClass::POPF, BindFlags16, MirexBytes(0x9D)},
    {MirexClass::POPFD, BindFlags32, MirexBytes(0x9D)},
    {MirexClass::POPFQ, BindFlags64, MirexBytes(0x9D)},
    {MirexClass::ENTER, BindEnter, MirexBytes(0xC8)},
    {MirexClass::LEAVE, BindLeave, MirexBytes(0xC9)},
    {MirexClass::XLAT, BindXlat, MirexBytes(0xD7)},
};

bool EmitSingleForm(mirex_encoder_request_t& r)
{
    return mirex_emit_single_form(r, kSingleForms);
}

} // namespace

MIREX_PATTERN_FILE(stack)
{
    mirex_register_patterns(MirexClass::PUSH, BindPush, EmitPush);
    mirex_register_patterns(MirexClass::POP, BindPop, EmitPop);
    mirex_register_patterns(MirexClass::BOUND, BindBound, EmitBound);
    mirex_register_patterns(MirexClass::ARPL, BindArpl, EmitArpl);
    mirex_register_single_forms(kSingleForms, EmitSingleForm);
}
