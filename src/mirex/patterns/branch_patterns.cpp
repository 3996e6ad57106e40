#include "mirex/patterns/form_steps.h"

// Jumps, calls, returns, interrupts and the fast system calls. The caller hands in a relative displacement already
// computed with its width; the width alone picks the short or the near form, and no pattern changes it.

namespace {

using Op = MirexOp;
using W = MIREX_WIDTH_CODE;
using M = EMirexModrm;

constexpr uint8_t kEscape = 0x0F;
constexpr uint8_t kGroup5 = 0xFF;

bool Is64(const mirex_encoder_request_t& r)
{
    return r.Is(Op::MODE, kMirexMode64);
}

bool RelativeBranch(const mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::RELBR}) && r.Is(Op::RELBR, 1);
}

struct SConditionalJump {
    MirexClass iclass;
    uint8_t short_opcode;
    uint8_t near_opcode; // after 0x0F
};

constexpr SConditionalJump kConditionalJumps[] = {
    {MirexClass::JO, 0x70, 0x80},   {MirexClass::JNO, 0x71, 0x81},  {MirexClass::JB, 0x72, 0x82},
    {MirexClass::JNB, 0x73, 0x83},  {MirexClass::JZ, 0x74, 0x84},   {MirexClass::JNZ, 0x75, 0x85},
    {MirexClass::JBE, 0x76, 0x86},  {MirexClass::JNBE, 0x77, 0x87}, {MirexClass::JS, 0x78, 0x88},
    {MirexClass::JNS, 0x79, 0x89},  {MirexClass::JP, 0x7A, 0x8A},   {MirexClass::JNP, 0x7B, 0x8B},
    {MirexClass::JL, 0x7C, 0x8C},   {MirexClass::JNL, 0x7D, 0x8D},  {MirexClass::JLE, 0x7E, 0x8E},
    {MirexClass::JNLE, 0x7F, 0x8F},
};

// In 64-bit mode the size is forced to 64 bits before the width is tested, so a failed short form leaves it set.
bool BindConditionalJump(mirex_encoder_request_t& r)
{
    if (!RelativeBranch(r)) {
        return false;
    }
    if (!Is64(r)) {
        if (mirex_bind_branch_disp8(r)) {
            return mirex_record_form(r, 1);
        }
        return mirex_bind_branch_disp16_or_32(r) && mirex_record_form(r, 3);
    }
    if (mirex_bind_force_df64(r) && mirex_bind_branch_disp8(r)) {
        return mirex_record_form(r, 2);
    }
    return mirex_bind_force_df64(r) && mirex_bind_branch_disp32(r) && mirex_record_form(r, 4);
}

bool EmitConditionalJump(mirex_encoder_request_t& r)
{
    const SConditionalJump* m = mirex_find_member(r, kConditionalJumps);
    if (m == nullptr) {
        return false;
    }
    const std::array<SMirexFormBytes, 4> forms = {
        MirexBytes(m->short_opcode),
        MirexBytes(m->short_opcode),
        MirexBytes2(kEscape, m->near_opcode),
        MirexBytes2(kEscape, m->near_opcode),
    };
    return mirex_emit_recorded_form(r, forms);
}

// The register and memory forms of the indirect near branches: patterns first and first + 1.
bool BindIndirectNear(mirex_encoder_request_t& r, uint16_t first)
{
    if (mirex_order_is(r, {Op::REG0})) {
        return mirex_bind_gprv_to_rm(r, r.Reg(Op::REG0)) && mirex_bind_register_form(r) &&
               mirex_bind_df64_in_64bit_mode(r) && mirex_record_form(r, first);
    }
    return mirex_order_is(r, {Op::MEM0}) && mirex_memory_width_is(r, W::OperandSize) &&
           mirex_bind_df64_in_64bit_mode(r) && mirex_bind_memory_operand(r) && mirex_record_form(r, first + 1);
}

// In 64-bit mode the near form forces the 64-bit size before it tests the width, so the short form after it is
// encoded at that size whatever size the caller gave.
bool BindJmp(mirex_encoder_request_t& r)
{
    if (RelativeBranch(r)) {
        if (!Is64(r) && mirex_bind_branch_disp16_or_32(r)) {
            return mirex_record_form(r, 1);
        }
        if (Is64(r) && mirex_bind_force_df64(r) && mirex_bind_branch_disp32(r)) {
            return mirex_record_form(r, 2);
        }
        return mirex_bind_df64_in_64bit_mode(r) && mirex_bind_branch_disp8(r) && mirex_record_form(r, 3);
    }
    return BindIndirectNear(r, 4);
}

constexpr std::array<SMirexFormBytes, 5> kJmpForms = {
    MirexBytes(0xE9),
    MirexBytes(0xE9),
    MirexBytes(0xEB),
    MirexBytes(kGroup5, M::Digit, 4),
    MirexBytes(kGroup5, M::Digit, 4),
};

bool EmitJmp(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kJmpForms);
}

bool BindCallNear(mirex_encoder_request_t& r)
{
    if (RelativeBranch(r)) {
        if (!Is64(r)) {
            return mirex_bind_branch_disp16_or_32(r) && mirex_record_form(r, 1);
        }
        return mirex_bind_force_df64(r) && mirex_bind_branch_disp32(r) && mirex_record_form(r, 2);
    }
    return BindIndirectNear(r, 3);
}

constexpr std::array<SMirexFormBytes, 4> kCallNearForms = {
    MirexBytes(0xE8),
    MirexBytes(0xE8),
    MirexBytes(kGroup5, M::Digit, 2),
    MirexBytes(kGroup5, M::Digit, 2),
};

bool EmitCallNear(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kCallNearForms);
}

// A direct far target is the offset in the branch displacement and the selector as a 16-bit immediate; only
// outside 64-bit mode. The memory forms follow the caller's operand size.
bool BindFar(mirex_encoder_request_t& r, W memory_width)
{
    if (mirex_order_is(r, {Op::PTR, Op::IMM0})) {
        return !Is64(r) && r.Is(Op::PTR, 1) && r.Is(Op::IMM0, 1) && mirex_bind_branch_disp16_or_32(r) &&
               mirex_bind_imm16(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::MEM0}) && mirex_bind_memory_of(r, memory_width) && mirex_record_form(r, 2);
}

bool BindJmpFar(mirex_encoder_request_t& r)
{
    return BindFar(r, W::FarPointerShort);
}

bool BindCallFar(mirex_encoder_request_t& r)
{
    return BindFar(r, W::FarPointer);
}

constexpr std::array<SMirexFormBytes, 2> kJmpFarForms = {MirexBytes(0xEA), MirexBytes(kGroup5, M::Digit, 5)};
constexpr std::array<SMirexFormBytes, 2> kCallFarForms = {MirexBytes(0x9A), MirexBytes(kGroup5, M::Digit, 3)};

bool EmitJmpFar(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kJmpFarForms);
}

bool EmitCallFar(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kCallFarForms);
}

bool BindJrcxz(mirex_encoder_request_t& r)
{
    return RelativeBranch(r) && mirex_bind_branch_disp8(r) && mirex_record_form(r, 1);
}

bool BindLoop(mirex_encoder_request_t& r)
{
    return RelativeBranch(r) && r.Is(Op::BRDISP_WIDTH, 8) && mirex_bind_df64_in_64bit_mode(r) &&
           mirex_bind_branch_disp8(r) && mirex_record_form(r, 1);
}

// With MODEP5 set, the conditional loops accept no repeat prefix or only their own one; with it clear, any.
bool BindConditionalLoop(mirex_encoder_request_t& r, uint32_t own_rep)
{
    if (!RelativeBranch(r) || !r.Is(Op::BRDISP_WIDTH, 8)) {
        return false;
    }
    uint16_t form = 0;
    if (r.Is(Op::MODEP5, 1) && r.Is(Op::REP, 0)) {
        form = 1;
    } else if (r.Is(Op::MODEP5, 1) && r.Is(Op::REP, own_rep)) {
        form = 2;
    } else if (r.Is(Op::MODEP5, 0)) {
        form = 3;
    }
    return form != 0 && mirex_bind_df64_in_64bit_mode(r) && mirex_bind_branch_disp8(r) && mirex_record_form(r, form);
}

constexpr uint32_t kRepRepe = 3;
constexpr uint32_t kRepRepne = 2;

bool BindLoope(mirex_encoder_request_t& r)
{
    return BindConditionalLoop(r, kRepRepe);
}

bool BindLoopne(mirex_encoder_request_t& r)
{
    return BindConditionalLoop(r, kRepRepne);
}

bool EmitShortBranch(mirex_encoder_request_t& r, uint8_t opcode)
{
    const SMirexFormBytes form = MirexBytes(opcode);
    return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 3>{form, form, form});
}

bool EmitJrcxz(mirex_encoder_request_t& r)
{
    return r.state->form == 1 && EmitShortBranch(r, 0xE3);
}

bool EmitLoop(mirex_encoder_request_t& r)
{
    return r.state->form == 1 && EmitShortBranch(r, 0xE2);
}

bool EmitLoope(mirex_encoder_request_t& r)
{
    return EmitShortBranch(r, 0xE1);
}

bool EmitLoopne(mirex_encoder_request_t& r)
{
    return EmitShortBranch(r, 0xE0);
}

bool Imm16(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::IMM0}) && r.Is(Op::IMM0, 1) && mirex_bind_imm16(r);
}

bool BindRetNear(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {})) {
        return mirex_bind_df64_in_64bit_mode(r) && mirex_record_form(r, 1);
    }
    return mirex_order_is(r, {Op::IMM0}) && mirex_bind_df64_in_64bit_mode(r) && Imm16(r) && mirex_record_form(r, 2);
}

bool BindRetFar(mirex_encoder_request_t& r)
{
    if (mirex_order_is(r, {})) {
        return mirex_record_form(r, 1);
    }
    return Imm16(r) && mirex_record_form(r, 2);
}

constexpr std::array<SMirexFormBytes, 2> kRetNearForms = {MirexBytes(0xC3), MirexBytes(0xC2)};
constexpr std::array<SMirexFormBytes, 2> kRetFarForms = {MirexBytes(0xCB), MirexBytes(0xCA)};

bool EmitRetNear(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kRetNearForms);
}

bool EmitRetFar(mirex_encoder_request_t& r)
{
    return mirex_emit_recorded_form(r, kRetFarForms);
}

bool BindInt(mirex_encoder_request_t& r)
{
    return mirex_order_is(r, {Op::IMM0}) && r.Is(Op::IMM0, 1) && mirex_bind_imm8(r) && mirex_record_form(r, 1);
}

bool BindSyscall(mirex_encoder_request_t& r)
{
    return mirex_bind_no_operands_64bit_only(r) && mirex_bind_force_df64(r);
}

bool BindSysret(mirex_encoder_request_t& r)
{
    if (!Is64(r) || !mirex_order_is(r, {})) {
        return false;
    }
    if (r.Is(Op::EOSZ, kMirexSize64)) {
        return mirex_record_form(r, 1);
    }
    return r.Is(Op::EOSZ, kMirexSize32) && mirex_record_form(r, 2);
}

bool EmitSysret(mirex_encoder_request_t& r)
{
    const SMirexFormBytes form = MirexBytes2(kEscape, 0x07);
    return mirex_emit_recorded_form(r, std::array<SMirexFormBytes, 2>{form, form});
}

constexpr SMirexSingleForm kSingleForms[] = {
    {MirexClass::INT, BindInt, MirexBytes(0xCD)},
    {MirexClass::INT1, mirex_bind_no_operands, MirexBytes(0xF1)},
    {MirexClass::INT3, mirex_bind_no_operands, MirexBytes(0xCC)},
    {MirexClass::INTO, mirex_bind_no_operands_outside_64bit, MirexBytes(0xCE)},
    {MirexClass::IRET, mirex_bind_no_operands_size16, MirexBytes(0xCF)},
    {MirexClass::IRETD, mirex_bind_no_operands_size32, MirexBytes(0xCF)},
    {MirexClass::IRETQ, mirex_bind_no_operands_size64, MirexBytes(0xCF)},
    {MirexClass::SYSCALL, BindSyscall, MirexBytes2(kEscape, 0x05)},
    {MirexClass::SYSCALL_AMD, mirex_bind_no_operands_outside_64bit, MirexBytes2(kEscape, 0x05)},
    {MirexClass::SYSRET_AMD, mirex_bind_no_operands_outside_64bit, MirexBytes2(kEscape, 0x07)},
    {MirexClass::SYSENTER, mirex_bind_no_operands, MirexBytes2(kEscape, 0x34)},
    {MirexClass::SYSEXIT, mirex_bind_no_operands, MirexBytes2(kEscape, 0x35)},
};

bool EmitSingleForm(mirex_encoder_request_t& r)
{
    return mirex_emit_single_form(r, kSingleForms);
}

} // namespace

MIREX_PATTERN_FILE(branch)
{
    for (const SConditionalJump& jump : kConditionalJumps) {
        mirex_register_patterns(jump.iclass, BindConditionalJump, EmitConditionalJump);
    }
    mirex_register_patterns(MirexClass::JMP, BindJmp, EmitJmp);
    mirex_register_patterns(MirexClass::CALL_NEAR, BindCallNear, EmitCallNear);
    mirex_register_patterns(MirexClass::JMP_FAR, BindJmpFar, EmitJmpFar);
    mirex_register_patterns(MirexClass::CALL_FAR, BindCallFar, EmitCallFar);
    mirex_register_patterns(MirexClass::JRCXZ, BindJrcxz, EmitJrcxz);
    mirex_register_patterns(MirexClass::LOOP, BindLoop, EmitLoop);
    mirex_register_patterns(MirexClass::LOOPE, BindLoope, EmitLoope);
    mirex_register_patterns(MirexClass::LOOPNE, BindLoopne, EmitLoopne);
    mirex_register_patterns(MirexClass::RET_NEAR, BindRetNear, EmitRetNear);
    mirex_register_patterns(MirexClass::RET_FAR, BindRetFar, EmitRetFar);
    mirex_register_patterns(MirexClass::SYSRET, BindSysret, EmitSysret);
    mirex_register_single_forms(kSingleForms, EmitSingleForm);
}
