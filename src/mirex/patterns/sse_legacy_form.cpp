#include "mirex/patterns/sse_legacy_form.h"

#include "mirex/memory_operand.h"
#include "mirex/patterns/nonterminals.h"
#include "mirex/register_binders.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;

// The values of REFINING that the core's legacy-prefix step turns into 0xF3 and 0xF2.
constexpr uint32_t kRefiningNone = 0;
constexpr uint32_t kRefiningRepeatNot = 2;
constexpr uint32_t kRefiningRepeat = 3;

bool BindToReg(mirex_encoder_request_t& request, ESseRegisterKind kind, MIREX_REG_ENUM_T reg)
{
    switch (kind) {
    case ESseRegisterKind::Xmm:
        return mirex_bind_xmm_to_reg(request, reg);
    case ESseRegisterKind::Mmx:
        return mirex_bind_mmx_to_reg(request, reg);
    case ESseRegisterKind::Gpr32:
        return mirex_bind_gpr32_to_reg(request, reg);
    case ESseRegisterKind::Gpr64:
        return mirex_bind_gpr64_to_reg(request, reg);
    case ESseRegisterKind::GprOfOperandSize:
        return mirex_bind_gpry_to_reg(request, reg);
    }
    return false;
}

bool BindToRm(mirex_encoder_request_t& request, ESseRegisterKind kind, MIREX_REG_ENUM_T reg)
{
    switch (kind) {
    case ESseRegisterKind::Xmm:
        return mirex_bind_xmm_to_rm(request, reg);
    case ESseRegisterKind::Mmx:
        return mirex_bind_mmx_to_rm(request, reg);
    case ESseRegisterKind::Gpr32:
        return mirex_bind_gpr32_to_rm(request, reg);
    case ESseRegisterKind::Gpr64:
        return mirex_bind_gpr64_to_rm(request, reg);
    case ESseRegisterKind::GprOfOperandSize:
        return mirex_bind_gpry_to_rm(request, reg);
    }
    return false;
}

// The memory operand of the given width; a width of 0 never matches.
bool MemoryOfWidth(const mirex_encoder_request_t& request, MIREX_WIDTH_CODE width)
{
    return request.Is(Op::MEM0, 1) && request.Get(Op::MEM_WIDTH) != 0 && mirex_operand_width_matches(request, width);
}

bool ModeMatches(const mirex_encoder_request_t& request, ELegacyMode mode)
{
    const bool is64 = request.Is(Op::MODE, kMirexMode64);
    return mode == ELegacyMode::Any || (mode == ELegacyMode::Only64) == is64;
}

bool OperandsMatch(mirex_encoder_request_t& request, const SLegacyPattern& pattern)
{
    const ELegacyImmediate imm = pattern.immediate;
    const MIREX_REG_ENUM_T reg0 = request.Reg(Op::REG0);
    const MIREX_REG_ENUM_T reg1 = request.Reg(Op::REG1);
    switch (pattern.operands) {
    case ELegacyOperands::RegisterPair:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1}, imm) &&
               BindToReg(request, pattern.first, reg0) && BindToRm(request, pattern.second, reg1);
    case ELegacyOperands::RegisterPairSwapped:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::REG1}, imm) &&
               BindToRm(request, pattern.first, reg0) && BindToReg(request, pattern.second, reg1);
    case ELegacyOperands::Load:
        return mirex_operand_order_then_immediates(request, {Op::REG0, Op::MEM0}, imm) &&
               BindToReg(request, pattern.first, reg0) && MemoryOfWidth(request, pattern.memoryWidth);
    case ELegacyOperands::Store:
        return mirex_operand_order_then_immediates(request, {Op::MEM0, Op::REG0}, imm) &&
               MemoryOfWidth(request, pattern.memoryWidth) && BindToReg(request, pattern.first, reg0);
    case ELegacyOperands::None:
        return request.order_count == 0;
    case ELegacyOperands::RegisterInRm:
        return mirex_operand_order_then_immediates(request, {Op::REG0}, imm) && BindToRm(request, pattern.first, reg0);
    case ELegacyOperands::MemoryInRm:
        return mirex_operand_order_then_immediates(request, {Op::MEM0}, imm) &&
               MemoryOfWidth(request, pattern.memoryWidth);
    }
    return false;
}

bool HasMemory(ELegacyOperands operands)
{
    return operands == ELegacyOperands::Load || operands == ELegacyOperands::Store ||
           operands == ELegacyOperands::MemoryInRm;
}

bool HasRegisterRm(ELegacyOperands operands)
{
    return operands == ELegacyOperands::RegisterPair || operands == ELegacyOperands::RegisterPairSwapped ||
           operands == ELegacyOperands::RegisterInRm;
}

bool DigitInReg(ELegacyOperands operands)
{
    return operands == ELegacyOperands::RegisterInRm || operands == ELegacyOperands::MemoryInRm;
}

bool BindPattern(mirex_encoder_request_t& request, const SLegacyPattern& pattern)
{
    if (!ModeMatches(request, pattern.mode) || !OperandsMatch(request, pattern)) {
        return false;
    }
    mirex_bind_sse_mandatory_prefix(request, pattern.prefix);
    if (pattern.rexW != ELegacyRexW::Unbound) {
        request.Set(Op::REXW, pattern.rexW == ELegacyRexW::One ? 1 : 0);
    }
    if (HasRegisterRm(pattern.operands)) {
        request.Set(Op::MOD, kMirexModRegister);
    }
    if (HasMemory(pattern.operands) && !mirex_bind_memory_operand(request)) {
        return false;
    }
    if (!mirex_bind_legacy_immediates(request, pattern.immediate)) {
        return false;
    }
    return !pattern.segmentOverride || mirex_bind_segment_prefix_first(request);
}

bool EmitPattern(mirex_encoder_request_t& request, const SLegacyPattern& pattern)
{
    const bool suffix = pattern.map == ELegacyMap::Escape0F0FSuffix;
    mirex_emit_byte(request, 0x0F);
    if (pattern.map == ELegacyMap::Escape0F38) {
        mirex_emit_byte(request, 0x38);
    } else if (pattern.map == ELegacyMap::Escape0F3A) {
        mirex_emit_byte(request, 0x3A);
    }
    mirex_emit_byte(request, suffix ? 0x0F : pattern.opcode);
    if (pattern.operands != ELegacyOperands::None) {
        mirex_emit_modrm_with_reg(request, DigitInReg(pattern.operands) ? pattern.digit : request.Get(Op::REG));
    }
    // The operation byte of the suffixed map is offered to the bit emitter even when the address could not be
    // written, so that the failure is reported the same way whichever step ran short.
    const bool addressWritten = !HasMemory(pattern.operands) || mirex_emit_sib_and_displacement(request);
    if (suffix) {
        mirex_emit_byte(request, pattern.opcode);
    }
    return addressWritten && mirex_emit_legacy_immediates(request, pattern.immediate) && request.NoError();
}

} // namespace

bool mirex_bind_legacy_immediates(mirex_encoder_request_t& request, ELegacyImmediate immediate)
{
    switch (immediate) {
    case ELegacyImmediate::None:
        return true;
    case ELegacyImmediate::Imm8:
        return request.Is(Op::IMM0, 1) && mirex_bind_imm8(request);
    case ELegacyImmediate::TwoImm8:
        return request.Is(Op::IMM0, 1) && request.Is(Op::IMM1, 1) && mirex_bind_imm8(request) &&
               mirex_bind_second_imm8(request);
    }
    return false;
}

bool mirex_emit_legacy_immediates(mirex_encoder_request_t& request, ELegacyImmediate immediate)
{
    switch (immediate) {
    case ELegacyImmediate::None:
        return true;
    case ELegacyImmediate::Imm8:
        return mirex_emit_imm8(request);
    case ELegacyImmediate::TwoImm8:
        return mirex_emit_imm8(request) && mirex_emit_second_imm8(request);
    }
    return false;
}

void mirex_bind_sse_mandatory_prefix(mirex_encoder_request_t& request, ESseMandatoryPrefix prefix)
{
    switch (prefix) {
    case ESseMandatoryPrefix::None:
        request.Set(Op::REFINING, kRefiningNone);
        request.Set(Op::OSZ, 0);
        break;
    case ESseMandatoryPrefix::OperandSize:
        request.Set(Op::REFINING, kRefiningNone);
        request.Set(Op::OSZ, 1);
        break;
    case ESseMandatoryPrefix::Repeat:
        request.Set(Op::REFINING, kRefiningRepeat);
        break;
    case ESseMandatoryPrefix::RepeatNot:
        request.Set(Op::REFINING, kRefiningRepeatNot);
        break;
    }
}

bool mirex_bind_legacy_patterns(mirex_encoder_request_t& request, std::span<const SLegacyPattern> patterns)
{
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (BindPattern(request, patterns[i])) {
            request.state->form = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool mirex_emit_legacy_patterns(mirex_encoder_request_t& request, std::span<const SLegacyPattern> patterns)
{
    const uint16_t number = request.state->form;
    if (number == 0 || number > patterns.size()) {
        return false;
    }
    return EmitPattern(request, patterns[number - 1]);
}
