#include "mirex/patterns/sse_legacy_form.h"

#include "mirex/memory_operand.h"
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
    }
    return false;
}

// The memory operand of the given width; a width of 0 never matches.
bool MemoryOfWidth(const mirex_encoder_request_t& request, MIREX_WIDTH_CODE width)
{
    return request.Is(Op::MEM0, 1) && request.Get(Op::MEM_WIDTH) != 0 && mirex_operand_width_matches(request, width);
}

// What one pattern accepts, once the MMX variants are resolved.
struct SPatternShape {
    ESseMandatoryPrefix prefix;
    ESseRegisterKind regKind;
    ESseRegisterKind rmKind;
    MIREX_WIDTH_CODE width;
};

SPatternShape ShapeOf(const SSseLegacyForm& form, ESsePattern pattern)
{
    if (pattern == ESsePattern::MmxRegister || pattern == ESsePattern::MmxLoad) {
        return {ESseMandatoryPrefix::None, ESseRegisterKind::Mmx, ESseRegisterKind::Mmx, form.mmxMemoryWidth};
    }
    return {form.prefix, form.regKind, form.rmKind, form.memoryWidth};
}

bool BindPattern(mirex_encoder_request_t& request, const SSseLegacyForm& form, ESsePattern pattern)
{
    const MIREX_REG_ENUM_T reg0 = request.Reg(Op::REG0);
    const SPatternShape shape = ShapeOf(form, pattern);
    switch (pattern) {
    case ESsePattern::None:
        return false;
    case ESsePattern::Register:
    case ESsePattern::MmxRegister:
        if (!mirex_operand_order_is(request, {Op::REG0, Op::REG1}) || !BindToReg(request, shape.regKind, reg0) ||
            !BindToRm(request, shape.rmKind, request.Reg(Op::REG1))) {
            return false;
        }
        mirex_bind_sse_mandatory_prefix(request, shape.prefix);
        request.Set(Op::MOD, kMirexModRegister);
        return true;
    case ESsePattern::Load:
    case ESsePattern::MmxLoad:
        if (!mirex_operand_order_is(request, {Op::REG0, Op::MEM0}) || !BindToReg(request, shape.regKind, reg0) ||
            !MemoryOfWidth(request, shape.width)) {
            return false;
        }
        mirex_bind_sse_mandatory_prefix(request, shape.prefix);
        return mirex_bind_memory_operand(request);
    case ESsePattern::Store:
        if (!mirex_operand_order_is(request, {Op::MEM0, Op::REG0}) || !MemoryOfWidth(request, shape.width) ||
            !BindToReg(request, shape.regKind, reg0)) {
            return false;
        }
        mirex_bind_sse_mandatory_prefix(request, shape.prefix);
        return mirex_bind_memory_operand(request);
    }
    return false;
}

} // namespace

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

bool mirex_bind_sse_legacy(mirex_encoder_request_t& request, const SSseLegacyForm& form)
{
    for (size_t i = 0; i < form.patterns.size(); ++i) {
        if (BindPattern(request, form, form.patterns[i])) {
            request.state->form = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

void mirex_emit_byte(mirex_encoder_request_t& request, uint8_t value)
{
    mirex_encoder_emit_bits(request, 8, value);
}

void mirex_emit_modrm_with_reg(mirex_encoder_request_t& request, uint32_t reg)
{
    mirex_encoder_emit_bits(request, 2, request.Get(Op::MOD));
    mirex_encoder_emit_bits(request, 3, reg);
    mirex_encoder_emit_bits(request, 3, request.Get(Op::RM));
}

bool mirex_emit_sse_legacy(mirex_encoder_request_t& request, const SSseLegacyForm& form)
{
    const uint16_t number = request.state->form;
    if (number == 0 || number > form.patterns.size() || form.patterns[number - 1] == ESsePattern::None) {
        return false;
    }
    const ESsePattern pattern = form.patterns[number - 1];
    mirex_emit_byte(request, 0x0F);
    mirex_emit_byte(request, pattern == ESsePattern::Store ? form.storeOpcode : form.loadOpcode);
    mirex_emit_modrm_with_reg(request, request.Get(Op::REG));
    const bool memory = pattern != ESsePattern::Register && pattern != ESsePattern::MmxRegister;
    if (memory && !mirex_emit_sib_and_displacement(request)) {
        return false;
    }
    return request.NoError();
}

const SSseLegacyForm* mirex_find_sse_legacy_form(std::span<const SSseLegacyForm> forms, MIREX_ICLASS_ENUM_T iclass)
{
    const auto found = std::ranges::find(forms, iclass, &SSseLegacyForm::iclass);
    return found == forms.end() ? nullptr : &*found;
}
