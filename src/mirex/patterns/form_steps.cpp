#include "mirex/patterns/form_steps.h"

namespace {

// The emitters of immediates and displacements that follow the ModRM, SIB and displacement bytes, in the order the
// architecture places them; each writes only when its bind step chose it.
constexpr mirex_pattern_function_t kTrailingEmitters[] = {
    mirex_emit_branch_disp8,
    mirex_emit_branch_disp32,
    mirex_emit_branch_disp16_or_32,
    mirex_emit_moffs_displacement,
    mirex_emit_imm16_or_32,
    mirex_emit_imm_of_operand_size,
    mirex_emit_imm16,
    mirex_emit_simm8,
    mirex_emit_imm8,
    mirex_emit_second_imm8,
};

// An opcode that names a register in its low three bits, and the ModRM mod that names one in rm.
constexpr uint32_t kPlusRegisterBase = 0xF8;
constexpr uint32_t kPlusRegister = 0x07;
constexpr uint32_t kModRegister = 3;

void EmitOpcode(mirex_encoder_request_t& request, const SMirexFormBytes& bytes)
{
    for (uint32_t i = 0; i + 1 < bytes.opcode_count; ++i) {
        mirex_encoder_emit_bits(request, 8, bytes.opcode[i]);
    }
    const uint8_t last = bytes.opcode[bytes.opcode_count - 1];
    switch (bytes.modrm) {
    case EMirexModrm::PlusRm:
        mirex_encoder_emit_bits(request, 8, (last & kPlusRegisterBase) | (request.Get(MirexOp::RM) & kPlusRegister));
        break;
    case EMirexModrm::PlusReg:
        mirex_encoder_emit_bits(request, 8, (last & kPlusRegisterBase) | (request.Get(MirexOp::REG) & kPlusRegister));
        break;
    default:
        mirex_encoder_emit_bits(request, 8, last);
        break;
    }
}

void EmitModrm(mirex_encoder_request_t& request, const SMirexFormBytes& bytes)
{
    switch (bytes.modrm) {
    case EMirexModrm::Reg:
    case EMirexModrm::Digit:
        mirex_encoder_emit_2_3_3(request, request.Get(MirexOp::MOD),
                                 bytes.modrm == EMirexModrm::Reg ? request.Get(MirexOp::REG) : bytes.digit,
                                 request.Get(MirexOp::RM));
        break;
    case EMirexModrm::DigitMod3:
        mirex_encoder_emit_2_3_3(request, kModRegister, bytes.digit, request.Get(MirexOp::RM));
        break;
    default:
        break;
    }
}

} // namespace

bool mirex_emit_form_bytes(mirex_encoder_request_t& request, const SMirexFormBytes& bytes)
{
    EmitOpcode(request, bytes);
    EmitModrm(request, bytes);
    if (!mirex_emit_sib_and_displacement(request)) {
        return false;
    }
    for (const auto emit : kTrailingEmitters) {
        if (!emit(request)) {
            return false;
        }
    }
    return request.NoError();
}

bool mirex_bind_no_operands(mirex_encoder_request_t& request)
{
    return mirex_order_is(request, {}) && mirex_record_form(request, 1);
}

bool mirex_bind_no_operands_mod3(mirex_encoder_request_t& request)
{
    return mirex_order_is(request, {}) && mirex_bind_register_form(request) && mirex_record_form(request, 1);
}

bool mirex_bind_no_operands_outside_64bit(mirex_encoder_request_t& request)
{
    return !request.Is(MirexOp::MODE, kMirexMode64) && mirex_bind_no_operands(request);
}

bool mirex_bind_no_operands_64bit_only(mirex_encoder_request_t& request)
{
    return request.Is(MirexOp::MODE, kMirexMode64) && mirex_bind_no_operands(request);
}

bool mirex_bind_no_operands_size16(mirex_encoder_request_t& request)
{
    return request.Is(MirexOp::EOSZ, kMirexSize16) && mirex_bind_no_operands(request);
}

bool mirex_bind_no_operands_size32(mirex_encoder_request_t& request)
{
    return request.Is(MirexOp::EOSZ, kMirexSize32) && mirex_bind_no_operands(request);
}

bool mirex_bind_no_operands_size64(mirex_encoder_request_t& request)
{
    return request.Is(MirexOp::EOSZ, kMirexSize64) && mirex_bind_no_operands_64bit_only(request);
}
