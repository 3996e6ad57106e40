#include "mirex/patterns/form_steps.h"

// Processor control, descriptor tables and task state, far-pointer loads and the control and debug register
// moves.

namespace {

using Op = MirexOp;
using R = MirexReg;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kGroup6 = 0x00; // after 0x0F: the selector group
constexpr uint8_t kGroup7 = 0x01; // after 0x0F: the descriptor-table group

bool Is64(const mirex_encoder_request_t& r)
{
    return r.Is(Op::MODE, kMirexMode64);
}

bool BindSwapgs(mirex_encoder_request_t& r)
{
    return Is64(r) && mirex_bind_no_operands_mod3(r);
}

bool BindInvlpg(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, W::Byte) && mirex_record_form(r, 1);
}

// A descriptor-table operand is 6 bytes at 16 bits and 10 bytes otherwise; in 64-bit mode the size is 64 bits.
bool BindDescriptorTable(mirex_encoder_request_t& r)
{
    if (!mirex_order_is(r, {Op::MEM0})) {
        return false;
    }
    if (!Is64(r)) {
        return mirex_bind_memory_of(r, W::DescriptorTableBySize) && mirex_record_form(r, 1);
    }
    return mirex_memory_width_is(r, W::DescriptorTable) && mirex_bind_force_df64(r) && mirex_bind_memory_operand(r) &&
           mirex_record_form(r, 2);
}

bool BindSelectorLoad(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0})) {
        return mirex_bind_gpr16_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_register_form(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, W::Word) && mirex_record_form(r, 2);
}

// The register form stores into a register of the operand size; memory is 2 bytes at every size.
bool BindSelectorStore(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {Op::REG0})) {
        return mirex_bind_gprv_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_register_form(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, W::Word) && mirex_record_form(r, 2);
}

bool BindAccessRights(mirex_encoder_request_t& r, bool source_of_operand_size)
{
    const R reg0 = r.Reg(Op::REG0);
    if (mirex_order_is(r, {Op::REG0, Op::REG1})) {
        const auto source = source_of_operand_size ? mirex_bind_gprv_to_rm : mirex_bind_gprz_to_rm;
        return mirex_bind_gprv_to_reg(r, reg0) && source(r, r.Reg(Op::REG1)) && mirex_bind_register_form(r) &&
               mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) &&
           mirex_bind_memory_of(r, W::Word) && mirex_record_form(r, 2);
}

bool BindLar(mirex_encoder_request_t& r)
{
    return BindAccessRights(r, true);
}

bool BindLsl(mirex_encoder_request_t& r)
{
    return BindAccessRights(r, false);
}

bool BindFarLoadOutside64(mirex_encoder_request_t& r)
{
    return !Is64(r) && mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprz_to_reg(r, r.Reg(Op::REG0)) &&
           mirex_bind_memory_of(r, W::FarPointerShort) && mirex_record_form(r, 1);
}

bool BindFarLoad(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0)) &&
           mirex_bind_memory_of(r, W::FarPointer) && mirex_record_form(r, 1);
}

using SpecialBinder = bool (*)(mirex_encoder_request_t&, MirexReg);

// The special register goes into ModRM.reg and the general register into rm. No step sets MOD: the mod field
// keeps the 0 of the cleared request, which these opcodes ignore.
bool BindSpecialMove(mirex_encoder_request_t& r, SpecialBinder special, mirex_pattern_function_t size_step)
{
    if (!mirex_order_is(r, {Op::REG0, Op::REG1})) {
        return false;
    }
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    const bool is64 = Is64(r);
    const auto general = is64 ? mirex_bind_gpr64_to_rm : mirex_bind_gpr32_to_rm;
    if (general(r, reg0) && special(r, reg1) && size_step(r)) {
        return mirex_record_form(r, is64 ? 2 : 1);
    }
    return special(r, reg0) && general(r, reg1) && size_step(r) && mirex_record_form(r, is64 ? 4 : 3);
}

bool BindMovCr(mirex_encoder_request_t& r)
{
    return BindSpecialMove(r, mirex_bind_cr_to_reg, mirex_bind_widest_operand_size);
}

bool BindMovDr(mirex_encoder_request_t& r)
{
    return BindSpecialMove(r, mirex_bind_dr_to_reg, mirex_bind_df64_in_64bit_mode);
}

// The emit rows of every class: the bytes of pattern 1, and of pattern 2 where the memory form shares them.
struct SSystemMember {
    MirexClass iclass;
    mirex_pattern_function_t bind;
    SMirexFormBytes bytes;
    uint8_t patterns;
};

constexpr SSystemMember kMembers[] = {
    {MirexClass::HLT, mirex_bind_no_operands, MirexBytes(0xF4), 1},
    {MirexClass::CLI, mirex_bind_no_operands, MirexBytes(0xFA), 1},
    {MirexClass::STI, mirex_bind_no_operands, MirexBytes(0xFB), 1},
    {MirexClass::CLTS, mirex_bind_no_operands, MirexBytes2(kEscape, 0x06), 1},
    {MirexClass::CPUID, mirex_bind_no_operands, MirexBytes2(kEscape, 0xA2), 1},
    {MirexClass::GETSEC, mirex_bind_no_operands, MirexBytes2(kEscape, 0x37), 1},
    {MirexClass::RDMSR, mirex_bind_no_operands, MirexBytes2(kEscape, 0x32), 1},
    {MirexClass::WRMSR, mirex_bind_no_operands, MirexBytes2(kEscape, 0x30), 1},
    {MirexClass::RDPMC, mirex_bind_no_operands, MirexBytes2(kEscape, 0x33), 1},
    {MirexClass::RDTSC, mirex_bind_no_operands, MirexBytes2(kEscape, 0x31), 1},
    {MirexClass::RSM, mirex_bind_no_operands, MirexBytes2(kEscape, 0xAA), 1},
    {MirexClass::UD2, mirex_bind_no_operands, MirexBytes2(kEscape, 0x0B), 1},
    {MirexClass::RDTSCP, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xF9), 1},
    {MirexClass::XGETBV, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xD0), 1},
    {MirexClass::XSETBV, mirex_bind_no_operands_mod3, MirexBytes3(kEscape, kGroup7, 0xD1), 1},
    {MirexClass::SWAPGS, BindSwapgs, MirexBytes3(kEscape, kGroup7, 0xF8), 1},
    {MirexClass::INVLPG, BindInvlpg, MirexBytes2(kEscape, kGroup7, M::Digit, 7), 1},
    {MirexClass::SGDT, BindDescriptorTable, MirexBytes2(kEscape, kGroup7, M::Digit, 0), 2},
    {MirexClass::SIDT, BindDescriptorTable, MirexBytes2(kEscape, kGroup7, M::Digit, 1), 2},
    {MirexClass::LGDT, BindDescriptorTable, MirexBytes2(kEscape, kGroup7, M::Digit, 2), 2},
    {MirexClass::LIDT, BindDescriptorTable, MirexBytes2(kEscape, kGroup7, M::Digit, 3), 2},
    {MirexClass::SLDT, BindSelectorStore, MirexBytes2(kEscape, kGroup6, M::Digit, 0), 2},
    {MirexClass::STR, BindSelectorStore, MirexBytes2(kEscape, kGroup6, M::Digit, 1), 2},
    {MirexClass::LLDT, BindSelectorLoad, MirexBytes2(kEscape, kGroup6, M::Digit, 2), 2},
    {MirexClass::LTR, BindSelectorLoad, MirexBytes2(kEscape, kGroup6, M::Digit, 3), 2},
    {MirexClass::VERR, BindSelectorLoad, MirexBytes2(kEscape, kGroup6, M::Digit, 4), 2},
    {MirexClass::VERW, BindSelectorLoad, MirexBytes2(kEscape, kGroup6, M::Digit, 5), 2},
    {MirexClass::SMSW, BindSelectorStore, MirexBytes2(kEscape, kGroup7, M::Digit, 4), 2},
    {MirexClass::LMSW, BindSelectorLoad, MirexBytes2(kEscape, kGroup7, M::Digit, 6), 2},
    {MirexClass::LAR, BindLar, MirexBytes2(kEscape, 0x02, M::Reg), 2},
    {MirexClass::LSL, BindLsl, MirexBytes2(kEscape, 0x03, M::Reg), 2},
    {MirexClass::LES, BindFarLoadOutside64, MirexBytes(0xC4, M::Reg), 1},
    {MirexClass::LDS, BindFarLoadOutside64, MirexBytes(0xC5, M::Reg), 1},
    {MirexClass::LSS, BindFarLoad, MirexBytes2(kEscape, 0xB2, M::Reg), 1},
    {MirexClass::LFS, BindFarLoad, MirexBytes2(kEscape, 0xB4, M::Reg), 1},
    {MirexClass::LGS, BindFarLoad, MirexBytes2(kEscape, 0xB5, M::Reg), 1},
};

bool EmitMember(mirex_encoder_request_t& r)
{
    const SSystemMember* m = mirex_find_member(r, kMembers);
    if (m == nullptr || r.state->form == 0 || r.state->form > m->patterns || !r.NoError()) {
        return false;
    }
    return mirex_emit_form_bytes(r, m->bytes);
}

constexpr std::array<SMirexFormBytes, 4> kMovCrForms = {
    MirexBytes2(kEscape, 0x20, M::Reg), MirexBytes2(kEscape, 0x20, M::Reg), MirexBytes2(kEscape, 0x22, M::Reg),
    MirexBytes2(kEscape, 0x22, M::Reg)};
constexpr std::array<SMirexFormBytes, 4> kMovDrForms = {
    MirexBytes2(kEscape, 0x21, M::Reg), MirexBytes2(kEscape, 0x21, M::Reg), MirexBytes2(kEscape, 0x23, M::Reg),
    MirexBytes2(kEscape, 0x23, M::Reg)};

bool EmitMovCr(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovCrForms);
}

bool EmitMovDr(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kMovDrForms);
}

} // namespace

MIREX_PATTERN_FILE(system)
{
    for (const SSystemMember& member : kMembers) {
        mirex_register_patterns(member.iclass, member.bind, EmitMember);
    }
    mirex_register_patterns(MirexClass::MOV_CR, BindMovCr, EmitMovCr);
    mirex_register_patterns(MirexClass::MOV_DR, BindMovDr, EmitMovDr);
}
