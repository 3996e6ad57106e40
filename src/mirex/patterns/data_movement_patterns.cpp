#include "mirex/patterns/form_steps.h"

// MOV, the extending moves, LEA, XCHG, BSWAP, MOVBE, MOVNTI and the conditional moves.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kEscape38 = 0x38;

bool Imm8(const mirex_encoder_request_t& r)
{
    return r.Is(Op::IMM0, 1) && r.Is(Op::IMM_WIDTH, 8);
}

// The direct-address forms: no base, no index, a displacement as wide as the address size. The emit step writes
// every displacement whose choice is set, so when the segment step refuses the override the moffs choice is given
// back: the ModRM form that then takes the request writes its displacement once.
bool BindMoffs(mirex_encoder_request_t& r)
{
    if (!r.Is(Op::BASE0, 0) || !r.Is(Op::INDEX, 0) || !mirex_bind_moffs_displacement(r)) {
        return false;
    }
    if (!mirex_bind_segment_prefix_first(r)) {
        r.state->moffs_width_code = 0;
        return false;
    }
    return true;
}

bool BindMovMoffs(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        if (reg0 == R::AL && mirex_memory_width_is(r, W::Byte) && BindMoffs(r)) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_accumulator(r, reg0) && mirex_memory_width_is(r, W::OperandSize) && BindMoffs(r) &&
               mirex_record_form(r, 2);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        if (mirex_memory_width_is(r, W::Byte) && reg0 == R::AL && BindMoffs(r)) {
            return mirex_record_form(r, 3);
        }
        return mirex_memory_width_is(r, W::OperandSize) && mirex_bind_accumulator(r, reg0) && BindMoffs(r) &&
               mirex_record_form(r, 4);
    }
    return false;
}

bool BindMovRegister(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::IMM0})) {
        if (mirex_bind_gpr8_to_rm(r, reg0) && Imm8(r) && mirex_bind_imm8(r)) {
            return mirex_record_form(r, 5);
        }
        if (mirex_bind_gprv_to_rm(r, reg0) && r.Is(Op::IMM0, 1) && mirex_bind_imm_of_operand_size(r)) {
            return mirex_record_form(r, 6);
        }
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_imm_is_16_or_32(r) && mirex_bind_register_form(r) &&
               mirex_bind_imm16_or_32(r) && mirex_record_form(r, 11);
    }
    if (!mirex_order_is(r, {Op::REG0, Op::REG1})) {
        return false;
    }
    if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_gpr8_to_reg(r, reg1) && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 7);
    }
    if (mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, reg1) && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 8);
    }
    if (mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_segment_to_reg(r, reg1) && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 9);
    }
    return mirex_bind_segment_to_reg(r, reg0) && mirex_bind_gpr16_to_rm(r, reg1) && mirex_bind_register_form(r) &&
           mirex_record_form(r, 10);
}

bool BindMovMemory(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        if (mirex_memory_width_is(r, W::Byte) && mirex_bind_gpr8_to_reg(r, reg0) && mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 12);
        }
        if (mirex_memory_width_is(r, W::OperandSize) && mirex_bind_gprv_to_reg(r, reg0) &&
            mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 13);
        }
        return mirex_memory_width_is(r, W::Word) && mirex_bind_segment_to_reg(r, reg0) &&
               mirex_bind_memory_operand(r) && mirex_record_form(r, 16);
    }
    if (mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        if (mirex_bind_gpr8_to_reg(r, reg0) && mirex_bind_memory_of(r, W::Byte)) {
            return mirex_record_form(r, 14);
        }
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_memory_of(r, W::OperandSize)) {
            return mirex_record_form(r, 15);
        }
        return mirex_bind_segment_to_reg(r, reg0) && mirex_bind_memory_of(r, W::Word) && mirex_record_form(r, 17);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::IMM0})) {
        if (mirex_memory_width_is(r, W::Byte) && Imm8(r) && mirex_bind_memory_operand(r) && mirex_bind_imm8(r)) {
            return mirex_record_form(r, 18);
        }
        return mirex_memory_width_is(r, W::OperandSize) && mirex_imm_is_16_or_32(r) && mirex_bind_memory_operand(r) &&
               mirex_bind_imm16_or_32(r) && mirex_record_form(r, 19);
    }
    return false;
}

bool BindMov(mirex_encoder_request_t& r)
{
    return BindMovMoffs(r) || BindMovRegister(r) || BindMovMemory(r);
}

constexpr std::array<SMirexFormBytes, 19> kMovForms = {
    MirexBytes(0xA0),
    MirexBytes(0xA1),
    MirexBytes(0xA2),
    MirexBytes(0xA3),
    MirexBytes(0xB0, M::PlusRm),
    MirexBytes(0xB8, M::PlusRm),
    MirexBytes(0x88, M::Reg),
    MirexBytes(0x89, M::Reg),
    MirexBytes(0x8C, M::Reg),
    MirexBytes(0x8E, M::Reg),
    MirexBytes(0xC7, M::Digit, 0),
    MirexBytes(0x88, M::Reg),
    MirexBytes(0x89, M::Reg),
    MirexBytes(0x8A, M::Reg),
    MirexBytes(0x8B, M::Reg),
    MirexBytes(0x8C, M::Reg),
    MirexBytes(0x8E, M::Reg),
    MirexBytes(0xC6, M::Digit, 0),
    MirexBytes(0xC7, M::Digit, 0),
};

bool EmitMov(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovForms);
}

bool BindExtend(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_gpr8_to_rm(r, reg1) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_gpr16_to_rm(r, reg1) && mirex_bind_register_form(r) &&
               mirex_record_form(r, 2);
    }
    if (mirex_order_is(r, {Op::REG0, Op::MEM0})) {
        if (mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_memory_of(r, W::Byte)) {
            return mirex_record_form(r, 3);
        }
        return mirex_bind_gprv_to_reg(r, reg0) && mirex_bind_memory_of(r, W::Word) && mirex_record_form(r, 4);
    }
    return false;
}

struct SExtendMember {
    MirexClass iclass;
    uint8_t from_byte;
    uint8_t from_word;
};

constexpr SExtendMember kExtendMembers[] = {
    {MirexClass::MOVSX, 0xBE, 0xBF},
    {MirexClass::MOVZX, 0xB6, 0xB7},
};

bool EmitExtend(mirex_encoder_request_t& r)
{
    const SExtendMember* m = mirex_find_member(r, kExtendMembers);
    if (m == nullptr) {
        return false;
    }
    return mirex_emit_escaped_opcode_pair(r, m->from_byte, m->from_word);
}

bool BindMovsxd(mirex_encoder_request_t& r)
{
    if (!r.Is(Op::MODE, kMirexMode64)) {
        return false;
    }
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1}) && mirex_bind_gprv_to_reg(r, reg0) &&
        mirex_bind_gpr32_to_rm(r, r.Reg(Op::REG1)) && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) &&
           mirex_bind_memory_of(r, W::Dword) && mirex_record_form(r, 2);
}

constexpr std::array<SMirexFormBytes, 2> kMovsxdForms = {MirexBytes(0x63, M::Reg), MirexBytes(0x63, M::Reg)};

bool EmitMovsxd(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovsxdForms);
}

// No memory width is tested, and an address computation takes no segment.
bool BindLea(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0, Op::AGEN}) && r.Is(Op::AGEN, 1) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0)) &&
           mirex_bind_memory_operand(r) && mirex_bind_agen_no_segment(r) && mirex_record_form(r, 1);
}

constexpr std::array<SMirexFormBytes, 1> kLeaForms = {MirexBytes(0x8D, M::Reg)};

bool EmitLea(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kLeaForms);
}

bool SetLockable(mirex_encoder_request_t& r)
{
    r.Set(Op::LOCKABLE, 1);
    return true;
}

// In 64-bit mode 0x90 is a no-operation that leaves the upper half of RAX alone, while exchanging EAX with itself
// clears it; that exchange takes the ModRM form.
bool ExchangesEaxWithItselfIn64BitMode(const mirex_encoder_request_t& r, R reg0, R reg1)
{
    return r.Is(Op::MODE, kMirexMode64) && reg0 == R::EAX && reg1 == R::EAX;
}

bool BindXchg(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        if (!ExchangesEaxWithItselfIn64BitMode(r, reg0, reg1) && mirex_bind_gprv_to_rm(r, reg0) &&
            mirex_bind_accumulator(r, reg1)) {
            return mirex_record_form(r, 1);
        }
        if (mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_gpr8_to_reg(r, reg1) && mirex_bind_register_form(r)) {
            return mirex_record_form(r, 2);
        }
        return mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, reg1) && mirex_bind_register_form(r) &&
               mirex_record_form(r, 3);
    }
    if (mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        if (mirex_memory_width_is(r, W::Byte) && mirex_bind_gpr8_to_reg(r, reg0) && SetLockable(r) &&
            mirex_bind_memory_operand(r)) {
            return mirex_record_form(r, 4);
        }
        return mirex_memory_width_is(r, W::OperandSize) && mirex_bind_gprv_to_reg(r, reg0) && SetLockable(r) &&
               mirex_bind_memory_operand(r) && mirex_record_form(r, 5);
    }
    return false;
}

constexpr std::array<SMirexFormBytes, 5> kXchgForms = {
    MirexBytes(0x90, M::PlusRm), MirexBytes(0x86, M::Reg), MirexBytes(0x87, M::Reg),
    MirexBytes(0x86, M::Reg),    MirexBytes(0x87, M::Reg),
};

bool EmitXchg(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kXchgForms);
}

bool BindBswap(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0}) && mirex_bind_gprv_to_rm(r, r.Reg(Op::REG0)) && mirex_record_form(r, 1);
}

constexpr std::array<SMirexFormBytes, 1> kBswapForms = {MirexBytes2(kEscape, 0xC8, M::PlusRm)};

bool EmitBswap(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kBswapForms);
}

bool NoRefining(mirex_encoder_request_t& r)
{
    r.Set(Op::REFINING, 0);
    return true;
}

bool BindMovbe(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) && NoRefining(r) &&
        mirex_bind_memory_of(r, W::OperandSize)) {
        return mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0, Op::REG0}) && mirex_memory_width_is(r, W::OperandSize) &&
           mirex_bind_gprv_to_reg(r, reg0) && NoRefining(r) && mirex_bind_memory_operand(r) && mirex_record_form(r, 2);
}

constexpr std::array<SMirexFormBytes, 2> kMovbeForms = {
    MirexBytes3(kEscape, kEscape38, 0xF0, M::Reg),
    MirexBytes3(kEscape, kEscape38, 0xF1, M::Reg),
};

bool EmitMovbe(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovbeForms);
}

// The 32-bit form takes only the mode's own operand size: the operand-size stage would give any other 0x66, with
// which 0x0F 0xC3 is no instruction at all.
bool BindMovnti(mirex_encoder_request_t& r)
{
    if (!mirex_order_is(r, {Op::MEM0, Op::REG0})) {
        return false;
    }
    const R reg0 = r.Reg(Op::REG0);
    r.Set(Op::REFINING, 0);
    r.Set(Op::OSZ, 0);
    if (!r.Is(Op::EOSZ, kMirexSize64)) {
        const uint32_t own_size = r.Is(Op::MODE, kMirexMode16) ? kMirexSize16 : kMirexSize32;
        return r.Is(Op::EOSZ, own_size) && mirex_memory_width_is(r, W::Dword) && mirex_bind_gpr32_to_reg(r, reg0) &&
               mirex_bind_memory_operand(r) && mirex_record_form(r, 1);
    }
    return mirex_memory_width_is(r, W::Qword) && mirex_bind_gpr64_to_reg(r, reg0) && mirex_bind_memory_operand(r) &&
           mirex_record_form(r, 2);
}

constexpr std::array<SMirexFormBytes, 2> kMovntiForms = {
    MirexBytes2(kEscape, 0xC3, M::Reg),
    MirexBytes2(kEscape, 0xC3, M::Reg),
};

bool EmitMovnti(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovntiForms);
}

struct SConditionalMoveMember {
    MirexClass iclass;
    uint8_t opcode;
};

constexpr SConditionalMoveMember kConditionalMoves[] = {
    {MirexClass::CMOVO, 0x40}, {MirexClass::CMOVNO, 0x41}, {MirexClass::CMOVB, 0x42},  {MirexClass::CMOVNB, 0x43},
    {MirexClass::CMOVZ, 0x44}, {MirexClass::CMOVNZ, 0x45}, {MirexClass::CMOVBE, 0x46}, {MirexClass::CMOVNBE, 0x47},
    {MirexClass::CMOVS, 0x48}, {MirexClass::CMOVNS, 0x49}, {MirexClass::CMOVP, 0x4A},  {MirexClass::CMOVNP, 0x4B},
    {MirexClass::CMOVL, 0x4C}, {MirexClass::CMOVNL, 0x4D}, {MirexClass::CMOVLE, 0x4E}, {MirexClass::CMOVNLE, 0x4F},
};

bool EmitConditionalMove(mirex_encoder_request_t& r)
{
    const SConditionalMoveMember* m = mirex_find_member(r, kConditionalMoves);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 2> forms = {MirexBytes2(kEscape, m->opcode, M::Reg),
                                                  MirexBytes2(kEscape, m->opcode, M::Reg)};
    return mirex_emit_recorded_form(r, forms);
}

} // namespace

bool mirex_bind_gprv_from_gprv_or_memory(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1}) && mirex_bind_gprv_to_reg(r, reg0) &&
        mirex_bind_gprv_to_rm(r, r.Reg(Op::REG1)) && mirex_bind_register_form(r)) {
        return mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) &&
           mirex_bind_memory_of(r, W::OperandSize) && mirex_record_form(r, 2);
}

MIREX_PATTERN_FILE(data_movement)
{
    mirex_register_patterns(MirexClass::MOV, BindMov, EmitMov);
    for (const SExtendMember& member : kExtendMembers) {
        mirex_register_patterns(member.iclass, BindExtend, EmitExtend);
    }
    mirex_register_patterns(MirexClass::MOVSXD, BindMovsxd, EmitMovsxd);
    mirex_register_patterns(MirexClass::LEA, BindLea, EmitLea);
    mirex_register_patterns(MirexClass::XCHG, BindXchg, EmitXchg);
    mirex_register_patterns(MirexClass::BSWAP, BindBswap, EmitBswap);
    mirex_register_patterns(MirexClass::MOVBE, BindMovbe, EmitMovbe);
    mirex_register_patterns(MirexClass::MOVNTI, BindMovnti, EmitMovnti);
    for (const SConditionalMoveMember& member : kConditionalMoves) {
        mirex_register_patterns(member.iclass, mirex_bind_gprv_from_gprv_or_memory, EmitConditionalMove);
    }
}
