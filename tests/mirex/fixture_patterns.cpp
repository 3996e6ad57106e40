#include "fixture_patterns.h"

#include "mirex/patterns/nonterminals.h"
#include "mirex/table_init.h"

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

bool Order(const mirex_encoder_request_t& r, std::initializer_list<Op> names)
{
    return mirex_operand_order_is(r, names);
}

bool Form(mirex_encoder_request_t& r, uint16_t form)
{
    r.state->form = form;
    return true;
}

bool RegisterForm(mirex_encoder_request_t& r)
{
    r.Set(Op::MOD, 3);
    return true;
}

bool Memory(mirex_encoder_request_t& r, MIREX_WIDTH_CODE width)
{
    return r.Is(Op::MEM0, 1) && mirex_operand_width_matches(r, width) && mirex_bind_memory_operand(r);
}

void Byte(mirex_encoder_request_t& r, uint32_t value)
{
    mirex_encoder_emit_bits(r, 8, value);
}

void Modrm(mirex_encoder_request_t& r, uint32_t reg)
{
    mirex_encoder_emit_bits(r, 2, r.Get(Op::MOD));
    mirex_encoder_emit_bits(r, 3, reg);
    mirex_encoder_emit_bits(r, 3, r.Get(Op::RM));
}

bool NoError(const mirex_encoder_request_t& r)
{
    return r.Error() == MIREX_ERROR_ENUM_T::NONE;
}

// ADD: 00 /r and 01 /r between registers, 03 /r from memory, 01 /r to memory, 83 /0 ib and 81 /0 iz.
bool BindAdd(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (Order(r, {Op::REG0, Op::REG1}) && mirex_bind_gpr8_to_rm(r, reg0) && mirex_bind_gpr8_to_reg(r, reg1) &&
        RegisterForm(r)) {
        return Form(r, 1);
    }
    if (Order(r, {Op::REG0, Op::REG1}) && mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_gprv_to_reg(r, reg1) &&
        RegisterForm(r)) {
        return Form(r, 2);
    }
    if (Order(r, {Op::REG0, Op::MEM0}) && mirex_bind_gprv_to_reg(r, reg0) && Memory(r, MIREX_WIDTH_CODE::OperandSize)) {
        return Form(r, 3);
    }
    if (Order(r, {Op::MEM0, Op::REG0}) && Memory(r, MIREX_WIDTH_CODE::OperandSize) && mirex_bind_gprv_to_reg(r, reg0)) {
        r.Set(Op::LOCKABLE, 1);
        return Form(r, 4);
    }
    if (Order(r, {Op::REG0, Op::IMM0}) && mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_simm8(r) && RegisterForm(r)) {
        return Form(r, 5);
    }
    if (Order(r, {Op::REG0, Op::IMM0}) && mirex_bind_gprv_to_rm(r, reg0) && mirex_bind_imm16_or_32(r) &&
        RegisterForm(r)) {
        return Form(r, 6);
    }
    if (Order(r, {Op::MEM0, Op::IMM0}) && Memory(r, MIREX_WIDTH_CODE::OperandSize) && mirex_bind_simm8(r)) {
        r.Set(Op::LOCKABLE, 1);
        return Form(r, 7);
    }
    return false;
}

bool EmitAdd(mirex_encoder_request_t& r)
{
    switch (r.state->form) {
    case 1:
    case 2:
        Byte(r, r.state->form == 1 ? 0x00 : 0x01);
        Modrm(r, r.Get(Op::REG));
        return NoError(r);
    case 3:
    case 4:
        Byte(r, r.state->form == 3 ? 0x03 : 0x01);
        Modrm(r, r.Get(Op::REG));
        return mirex_emit_sib_and_displacement(r);
    case 5:
        Byte(r, 0x83);
        Modrm(r, 0);
        return mirex_emit_simm8(r);
    case 6:
        Byte(r, 0x81);
        Modrm(r, 0);
        return mirex_emit_imm16_or_32(r);
    case 7:
        Byte(r, 0x83);
        Modrm(r, 0);
        return mirex_emit_sib_and_displacement(r) && mirex_emit_simm8(r);
    default:
        return false;
    }
}

// PUSH of a register: 50+r, 64-bit by default in 64-bit mode.
bool BindPush(mirex_encoder_request_t& r)
{
    if (Order(r, {Op::REG0}) && mirex_bind_df64_in_64bit_mode(r) && mirex_bind_gprv_to_rm(r, r.Reg(Op::REG0))) {
        return Form(r, 1);
    }
    return false;
}

bool EmitPush(mirex_encoder_request_t& r)
{
    if (r.state->form != 1) {
        return false;
    }
    mirex_encoder_emit_bits(r, 5, 0x50 >> 3);
    mirex_encoder_emit_bits(r, 3, r.Get(Op::RM));
    return NoError(r);
}

// MOV of the accumulator from a direct address: A1 with a displacement of the address size.
bool BindMov(mirex_encoder_request_t& r)
{
    if (Order(r, {Op::REG0, Op::MEM0}) && mirex_bind_accumulator(r, r.Reg(Op::REG0)) && r.Is(Op::BASE0, 0) &&
        r.Is(Op::INDEX, 0) && mirex_bind_moffs_displacement(r) && mirex_bind_segment_prefix_first(r)) {
        return Form(r, 1);
    }
    return false;
}

bool EmitMov(mirex_encoder_request_t& r)
{
    if (r.state->form != 1) {
        return false;
    }
    Byte(r, 0xA1);
    return mirex_emit_moffs_displacement(r);
}

// JMP: EB cb and E9 cd.
bool BindJmp(mirex_encoder_request_t& r)
{
    if (!Order(r, {Op::RELBR}) || !mirex_bind_widest_operand_size(r)) {
        return false;
    }
    if (mirex_bind_branch_disp8(r)) {
        return Form(r, 1);
    }
    if (mirex_bind_branch_disp32(r)) {
        return Form(r, 2);
    }
    return false;
}

bool EmitJmp(mirex_encoder_request_t& r)
{
    switch (r.state->form) {
    case 1:
        Byte(r, 0xEB);
        return mirex_emit_branch_disp8(r);
    case 2:
        Byte(r, 0xE9);
        return mirex_emit_branch_disp32(r);
    default:
        return false;
    }
}

// ADDPS: 0F 58 /r.
bool BindAddps(mirex_encoder_request_t& r)
{
    if (Order(r, {Op::REG0, Op::REG1}) && mirex_bind_xmm_to_reg(r, r.Reg(Op::REG0)) &&
        mirex_bind_xmm_to_rm(r, r.Reg(Op::REG1)) && RegisterForm(r)) {
        return Form(r, 1);
    }
    if (Order(r, {Op::REG0, Op::MEM0}) && mirex_bind_xmm_to_reg(r, r.Reg(Op::REG0)) &&
        Memory(r, MIREX_WIDTH_CODE::PackedSingle)) {
        return Form(r, 2);
    }
    return false;
}

bool EmitAddps(mirex_encoder_request_t& r)
{
    if (r.state->form != 1 && r.state->form != 2) {
        return false;
    }
    Byte(r, 0x0F);
    Byte(r, 0x58);
    Modrm(r, r.Get(Op::REG));
    return r.state->form == 1 ? NoError(r) : mirex_emit_sib_and_displacement(r);
}

void Vex(mirex_encoder_request_t& r, uint32_t map, uint32_t prefix, uint32_t length)
{
    r.Set(Op::VEXVALID, 1);
    r.Set(Op::MAP, map);
    r.Set(Op::VEX_PREFIX, prefix);
    r.Set(Op::VL, length);
}

// VADDPS: VEX.0F 58 /r at 128 and 256 bits, from registers or memory.
bool BindVaddps(mirex_encoder_request_t& r)
{
    const R reg0 = r.Reg(Op::REG0);
    const R reg1 = r.Reg(Op::REG1);
    if (mirex_operand_order_is_row(r, 7) && mirex_bind_xmm_to_reg(r, reg0) && mirex_bind_xmm_to_vvvv(r, reg1) &&
        mirex_bind_xmm_to_rm(r, r.Reg(Op::REG2)) && RegisterForm(r)) {
        Vex(r, 1, 0, 0);
        return Form(r, 1);
    }
    if (mirex_operand_order_is_row(r, 7) && mirex_bind_ymm_to_reg(r, reg0) && mirex_bind_ymm_to_vvvv(r, reg1) &&
        mirex_bind_ymm_to_rm(r, r.Reg(Op::REG2)) && RegisterForm(r)) {
        Vex(r, 1, 0, 1);
        return Form(r, 1);
    }
    if (mirex_operand_order_is_row(r, 6) && mirex_bind_xmm_to_reg(r, reg0) && mirex_bind_xmm_to_vvvv(r, reg1) &&
        Memory(r, MIREX_WIDTH_CODE::Oword)) {
        Vex(r, 1, 0, 0);
        return Form(r, 2);
    }
    return false;
}

bool EmitVaddps(mirex_encoder_request_t& r)
{
    if (r.state->form != 1 && r.state->form != 2) {
        return false;
    }
    Byte(r, 0x58);
    Modrm(r, r.Get(Op::REG));
    return r.state->form == 1 ? NoError(r) : mirex_emit_sib_and_displacement(r);
}

// VBLENDVPS: VEX.66.0F3A 4A /r with the fourth register in the selector byte.
bool BindVblendvps(mirex_encoder_request_t& r)
{
    if (mirex_operand_order_is_row(r, 20) && mirex_bind_xmm_to_reg(r, r.Reg(Op::REG0)) &&
        mirex_bind_xmm_to_vvvv(r, r.Reg(Op::REG1)) && mirex_bind_xmm_to_rm(r, r.Reg(Op::REG2)) &&
        mirex_bind_xmm_to_is4_by_mode(r, r.Reg(Op::REG3)) && mirex_bind_is4_byte(r) && RegisterForm(r)) {
        Vex(r, 3, 1, 0);
        r.Set(Op::REXW, 0);
        return Form(r, 1);
    }
    return false;
}

bool EmitVblendvps(mirex_encoder_request_t& r)
{
    if (r.state->form != 1) {
        return false;
    }
    Byte(r, 0x4A);
    Modrm(r, r.Get(Op::REG));
    return mirex_emit_is4_byte(r);
}

// LEA: 8D /r, an address computation.
bool BindLea(mirex_encoder_request_t& r)
{
    if (Order(r, {Op::REG0, Op::AGEN}) && mirex_bind_gprv_to_reg(r, r.Reg(Op::REG0)) && mirex_bind_agen_no_segment(r) &&
        mirex_bind_memory_operand(r)) {
        return Form(r, 1);
    }
    return false;
}

bool EmitLea(mirex_encoder_request_t& r)
{
    if (r.state->form != 1) {
        return false;
    }
    Byte(r, 0x8D);
    Modrm(r, r.Get(Op::REG));
    return mirex_emit_sib_and_displacement(r);
}

struct SFixtureClass {
    MIREX_ICLASS_ENUM_T iclass;
    mirex_pattern_functions_t record;
};

const SFixtureClass kFixtureClasses[] = {
    {MIREX_ICLASS_ENUM_T::ADD, {BindAdd, EmitAdd}},
    {MIREX_ICLASS_ENUM_T::PUSH, {BindPush, EmitPush}},
    {MIREX_ICLASS_ENUM_T::MOV, {BindMov, EmitMov}},
    {MIREX_ICLASS_ENUM_T::JMP, {BindJmp, EmitJmp}},
    {MIREX_ICLASS_ENUM_T::ADDPS, {BindAddps, EmitAddps}},
    {MIREX_ICLASS_ENUM_T::VADDPS, {BindVaddps, EmitVaddps}},
    {MIREX_ICLASS_ENUM_T::VBLENDVPS, {BindVblendvps, EmitVblendvps}},
    {MIREX_ICLASS_ENUM_T::LEA, {BindLea, EmitLea}},
};

} // namespace

CFixturePatterns::CFixturePatterns()
{
    mirex_tables_init();
    for (const auto& c : kFixtureClasses) {
        auto& record = mirex_pattern_function_table[static_cast<uint32_t>(c.iclass)];
        m_Saved.push_back({c.iclass, record});
        record = c.record;
    }
}

CFixturePatterns::~CFixturePatterns()
{
    for (const auto& saved : m_Saved) {
        mirex_pattern_function_table[static_cast<uint32_t>(saved.iclass)] = saved.record;
    }
}
