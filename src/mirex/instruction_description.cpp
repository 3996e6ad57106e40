#include "mirex/instruction_description.h"

#include <algorithm>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;
using Kind = MIREX_ENCODER_OPERAND_KIND;
using C = MIREX_REG_CLASS_ENUM_T;

constexpr uint32_t kGprCount = 16;

MIREX_REG_ENUM_T GprFromNumber(R first, uint32_t number)
{
    return number < kGprCount ? mirex_reg_at(first, number) : R::INVALID;
}

bool HasClass(R reg, C gpr_class)
{
    return mirex_gpr_reg_class(static_cast<int32_t>(mirex_reg_value(reg))) == static_cast<uint32_t>(gpr_class);
}

// The conversion's progress through the operands: how many registers and memory operands it has seen.
struct SConversion {
    mirex_encoder_request_t& request;
    MIREX_ICLASS_ENUM_T iclass;
    uint32_t registers = 0;
    uint32_t memories = 0;

    void Append(Op name) { mirex_encoder_request_set_order(request, request.order_count, name); }
};

// A base or index of 32 bits gives a 32-bit address, one of 16 bits a 16-bit address, whichever comes last.
void ConvertMemory(SConversion& c, const mirex_encoder_operand_t& operand)
{
    mirex_encoder_request_t& r = c.request;
    const mirex_encoder_memory_t& m = operand.memory;
    if (HasClass(m.base, C::GPR32) || HasClass(m.index, C::GPR32)) {
        r.Set(Op::EASZ, kMirexSize32);
    }
    if (HasClass(m.base, C::GPR16) || HasClass(m.index, C::GPR16)) {
        r.Set(Op::EASZ, kMirexSize16);
    }
    const bool first = c.memories++ == 0;
    if (c.iclass == MIREX_ICLASS_ENUM_T::LEA) {
        mirex_encoder_request_set_agen(r);
        c.Append(Op::AGEN);
    } else if (first) {
        mirex_encoder_request_set_mem0(r);
        c.Append(Op::MEM0);
    } else {
        mirex_encoder_request_set_mem1(r);
        c.Append(Op::MEM1);
    }
    if (first) {
        mirex_encoder_request_set_base0(r, m.base);
        mirex_encoder_request_set_index(r, m.index);
        mirex_encoder_request_set_scale(r, m.scale);
        mirex_encoder_request_set_seg0(r, m.segment);
    } else {
        mirex_encoder_request_set_base1(r, m.base);
        mirex_encoder_request_set_seg1(r, m.segment);
    }
    mirex_encoder_request_set_mem_width(r, operand.width / 8);
    if (m.displacement_width != 0) {
        mirex_operand_values_set_disp_bytes(r, m.displacement, m.displacement_width / 8);
    }
}

bool ConvertOperand(SConversion& c, const mirex_encoder_operand_t& operand)
{
    mirex_encoder_request_t& r = c.request;
    switch (operand.kind) {
    case Kind::BRDISP:
        mirex_encoder_request_set_brdisp(r, operand.signed_value, operand.width / 8);
        mirex_encoder_request_set_relbr(r);
        c.Append(Op::RELBR);
        return true;
    case Kind::REG: {
        const Op field = mirex_reg_operand(c.registers++);
        mirex_encoder_request_set_field(r, field, mirex_reg_value(operand.reg));
        c.Append(field);
        return true;
    }
    case Kind::IMM0:
        mirex_encoder_request_set_uimm0(r, operand.unsigned_value, operand.width);
        c.Append(Op::IMM0);
        return true;
    case Kind::SIMM0:
        mirex_encoder_request_set_simm0(r, operand.signed_value, operand.width / 8);
        c.Append(Op::IMM0);
        return true;
    case Kind::IMM1:
        mirex_encoder_request_set_uimm1(r, operand.byte);
        c.Append(Op::IMM1);
        return true;
    case Kind::MEM:
        ConvertMemory(c, operand);
        return true;
    case Kind::PTR:
        mirex_encoder_request_set_brdisp(r, operand.signed_value, operand.width / 8);
        mirex_encoder_request_set_ptr(r);
        c.Append(Op::PTR);
        return true;
    case Kind::SEG0:
        mirex_encoder_request_set_seg0(r, operand.reg);
        return true;
    case Kind::SEG1:
        mirex_encoder_request_set_seg1(r, operand.reg);
        return true;
    case Kind::OTHER:
        mirex_encoder_request_set_field(r, operand.name, operand.other_value);
        c.Append(operand.name);
        return true;
    default:
        return false;
    }
}

} // namespace

bool mirex_convert_to_encoder_request(mirex_encoder_request_t& request, const mirex_encoder_instruction_t& description)
{
    mirex_encoder_request_zero_set_mode(request, description.machine);
    mirex_encoder_request_set_iclass(request, description.iclass);
    if (description.operand_width != 0) {
        mirex_encoder_request_set_eosz(request, description.operand_width);
    }
    if (description.address_width != 0) {
        mirex_encoder_request_set_easz(request, description.address_width);
    }
    if ((description.prefixes & MIREX_PREFIX_REP) != 0) {
        mirex_encoder_request_set_rep(request);
    }
    if ((description.prefixes & MIREX_PREFIX_REPNE) != 0) {
        mirex_encoder_request_set_repne(request);
    }
    if ((description.prefixes & MIREX_PREFIX_LOCK) != 0) {
        mirex_encoder_request_set_lock(request);
    }
    SConversion conversion{request, description.iclass};
    const uint32_t count = std::min(description.operand_count, kMirexDescriptionOperands);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ConvertOperand(conversion, description.operands[i])) {
            return false;
        }
    }
    return true;
}

MIREX_REG_ENUM_T mirex_gpr64_from_number(uint32_t number)
{
    return GprFromNumber(R::RAX, number);
}

MIREX_REG_ENUM_T mirex_gpr32_from_number(uint32_t number)
{
    return GprFromNumber(R::EAX, number);
}

MIREX_REG_ENUM_T mirex_gpr16_from_number(uint32_t number)
{
    return GprFromNumber(R::AX, number);
}

MIREX_REG_ENUM_T mirex_gpr8_from_number(uint32_t number)
{
    return GprFromNumber(R::AL, number);
}

uint32_t mirex_scale_from_form(uint32_t form)
{
    constexpr uint32_t kScales[] = {1, 2, 4, 8};
    return form < 8 ? kScales[form % 4] : 0;
}
