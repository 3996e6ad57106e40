#include "mirex/patterns/vex_form.h"

#include "mirex/memory_operand.h"
#include "mirex/patterns/nonterminals.h"
#include "mirex/patterns/sse_legacy_form.h"
#include "mirex/register_binders.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;

// VEX.vvvv of 1111b names no register; the fields hold it inverted, bit 3 apart from the low three bits.
constexpr uint32_t kNoVvvvHigh = 1;
constexpr uint32_t kNoVvvvLow = 7;
constexpr uint32_t kLength128 = 0;
constexpr uint32_t kLength256 = 1;

struct SPatternShape {
    bool threeOperands;
    bool memory;
    bool wide;
};

constexpr SPatternShape ShapeOf(EVexPattern pattern)
{
    switch (pattern) {
    case EVexPattern::ThreeRegisters128:
        return {true, false, false};
    case EVexPattern::ThreeRegisters256:
        return {true, false, true};
    case EVexPattern::ThreeMemory128:
        return {true, true, false};
    case EVexPattern::ThreeMemory256:
        return {true, true, true};
    case EVexPattern::TwoRegisters128:
        return {false, false, false};
    case EVexPattern::TwoRegisters256:
        return {false, false, true};
    case EVexPattern::TwoMemory128:
        return {false, true, false};
    case EVexPattern::ShiftImmediate128:
        return {true, false, false};
    case EVexPattern::TwoMemory256:
    case EVexPattern::None:
        break;
    }
    return {false, true, true};
}

bool BindVector(mirex_encoder_request_t& request, bool wide, MIREX_REG_ENUM_T reg,
                bool (*xmm)(mirex_encoder_request_t&, MIREX_REG_ENUM_T),
                bool (*ymm)(mirex_encoder_request_t&, MIREX_REG_ENUM_T))
{
    return wide ? ymm(request, reg) : xmm(request, reg);
}

bool OrderMatches(const mirex_encoder_request_t& request, const SPatternShape& shape)
{
    const Op last = shape.memory ? Op::MEM0 : (shape.threeOperands ? Op::REG2 : Op::REG1);
    return shape.threeOperands ? mirex_operand_order_is(request, {Op::REG0, Op::REG1, last})
                               : mirex_operand_order_is(request, {Op::REG0, last});
}

void BindVexFields(mirex_encoder_request_t& request, const SVexForm& form, const SPatternShape& shape)
{
    request.Set(Op::VEXVALID, 1);
    request.Set(Op::MAP, static_cast<uint32_t>(form.map));
    request.Set(Op::VEX_PREFIX, static_cast<uint32_t>(form.prefix));
    request.Set(Op::VL, shape.wide ? kLength256 : kLength128);
    if (!shape.threeOperands) {
        request.Set(Op::VEXDEST3, kNoVvvvHigh);
        request.Set(Op::VEXDEST210, kNoVvvvLow);
    }
    if (form.w != EVexW::Unbound) {
        request.Set(Op::REXW, form.w == EVexW::One ? 1 : 0);
    }
}

bool BindShiftImmediate(mirex_encoder_request_t& request, const SVexForm& form)
{
    if (!mirex_operand_order_is(request, {Op::REG0, Op::REG1, Op::IMM0}) ||
        !mirex_bind_xmm_to_vvvv(request, request.Reg(Op::REG0)) ||
        !mirex_bind_xmm_to_rm(request, request.Reg(Op::REG1)) || !request.Is(Op::IMM0, 1)) {
        return false;
    }
    BindVexFields(request, form, ShapeOf(EVexPattern::ShiftImmediate128));
    request.Set(Op::MOD, kMirexModRegister);
    return mirex_bind_imm8(request);
}

bool BindPattern(mirex_encoder_request_t& request, const SVexForm& form, EVexPattern pattern)
{
    if (pattern == EVexPattern::None) {
        return false;
    }
    if (pattern == EVexPattern::ShiftImmediate128) {
        return BindShiftImmediate(request, form);
    }
    const SPatternShape shape = ShapeOf(pattern);
    if (!OrderMatches(request, shape) ||
        !BindVector(request, shape.wide, request.Reg(Op::REG0), mirex_bind_xmm_to_reg, mirex_bind_ymm_to_reg)) {
        return false;
    }
    if (shape.threeOperands &&
        !BindVector(request, shape.wide, request.Reg(Op::REG1), mirex_bind_xmm_to_vvvv, mirex_bind_ymm_to_vvvv)) {
        return false;
    }
    if (!shape.memory) {
        const Op source = shape.threeOperands ? Op::REG2 : Op::REG1;
        if (!BindVector(request, shape.wide, request.Reg(source), mirex_bind_xmm_to_rm, mirex_bind_ymm_to_rm)) {
            return false;
        }
        BindVexFields(request, form, shape);
        request.Set(Op::MOD, kMirexModRegister);
        return true;
    }
    const MIREX_WIDTH_CODE width = shape.wide ? MIREX_WIDTH_CODE::Yword : form.memoryWidth128;
    if (!request.Is(Op::MEM0, 1) || request.Get(Op::MEM_WIDTH) == 0 || !mirex_operand_width_matches(request, width)) {
        return false;
    }
    BindVexFields(request, form, shape);
    return mirex_bind_memory_operand(request);
}

} // namespace

bool mirex_bind_vex(mirex_encoder_request_t& request, const SVexForm& form)
{
    for (size_t i = 0; i < form.patterns.size(); ++i) {
        if (BindPattern(request, form, form.patterns[i])) {
            request.state->form = static_cast<uint16_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool mirex_emit_vex(mirex_encoder_request_t& request, const SVexForm& form)
{
    const uint16_t number = request.state->form;
    if (number == 0 || number > form.patterns.size() || form.patterns[number - 1] == EVexPattern::None) {
        return false;
    }
    if (form.patterns[number - 1] == EVexPattern::ShiftImmediate128) {
        mirex_emit_byte(request, form.immediateOpcode);
        mirex_emit_modrm_with_reg(request, form.digit);
        return mirex_emit_imm8(request);
    }
    mirex_emit_byte(request, form.opcode);
    mirex_emit_modrm_with_reg(request, request.Get(Op::REG));
    if (ShapeOf(form.patterns[number - 1]).memory && !mirex_emit_sib_and_displacement(request)) {
        return false;
    }
    return request.NoError();
}

const SVexForm* mirex_find_vex_form(std::span<const SVexForm> forms, MIREX_ICLASS_ENUM_T iclass)
{
    const auto found = std::ranges::find(forms, iclass, &SVexForm::iclass);
    return found == forms.end() ? nullptr : &*found;
}
