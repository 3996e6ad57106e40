#include "mirex/patterns/sse_two_operand_form.h"

#include "mirex/memory_operand.h"
#include "mirex/pattern_table.h"
#include "mirex/register_binders.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;

// The prefix values of REFINING that the core's legacy-prefix step turns into 0xF3 and 0xF2.
constexpr uint32_t kRefiningNone = 0;
constexpr uint32_t kRefiningRepeatNot = 2;
constexpr uint32_t kRefiningRepeat = 3;

constexpr uint32_t kModRegister = 3;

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

bool mirex_bind_sse_two_operand(mirex_encoder_request_t& request, const SSseTwoOperandMember& member)
{
    const MIREX_REG_ENUM_T destination = request.Reg(Op::REG0);
    if (mirex_operand_order_is(request, {Op::REG0, Op::REG1}) && mirex_bind_xmm_to_reg(request, destination) &&
        mirex_bind_xmm_to_rm(request, request.Reg(Op::REG1))) {
        mirex_bind_sse_mandatory_prefix(request, member.prefix);
        request.Set(Op::MOD, kModRegister);
        request.state->form = kSseFormRegister;
        return true;
    }
    if (mirex_operand_order_is(request, {Op::REG0, Op::MEM0}) && mirex_bind_xmm_to_reg(request, destination) &&
        request.Is(Op::MEM0, 1) && request.Get(Op::MEM_WIDTH) != 0 &&
        mirex_operand_width_matches(request, member.memoryWidth)) {
        mirex_bind_sse_mandatory_prefix(request, member.prefix);
        request.state->form = kSseFormMemory;
        return mirex_bind_memory_operand(request);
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

bool mirex_emit_sse_two_operand(mirex_encoder_request_t& request, const SSseTwoOperandMember& member)
{
    const uint16_t form = request.state->form;
    if (form != kSseFormRegister && form != kSseFormMemory) {
        return false;
    }
    mirex_emit_byte(request, 0x0F);
    mirex_emit_byte(request, member.opcode);
    mirex_emit_modrm_with_reg(request, request.Get(Op::REG));
    if (form == kSseFormMemory && !mirex_emit_sib_and_displacement(request)) {
        return false;
    }
    return request.NoError();
}

const SSseTwoOperandMember* mirex_find_sse_member(std::span<const SSseTwoOperandMember> members,
                                                  MIREX_ICLASS_ENUM_T iclass)
{
    const auto found = std::ranges::find(members, iclass, &SSseTwoOperandMember::iclass);
    return found == members.end() ? nullptr : &*found;
}
