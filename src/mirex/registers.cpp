#include "mirex/registers.h"

uint32_t mirex_reg_class_table[kMirexRegisterCount];
uint32_t mirex_reg_gpr_class_table[kMirexRegisterCount];
uint32_t mirex_reg_width_table[kMirexRegisterCount];
uint32_t mirex_reg_enclosing_table[kMirexRegisterCount];

namespace {

using R = MIREX_REG_ENUM_T;
using C = MIREX_REG_CLASS_ENUM_T;

// The enclosing register of a group: the group's own register, one fixed register, or the 64-bit general register
// of the same number.
enum class EEnclosing {
    Itself,
    Fixed,
    Gpr64OfNumber,
};

// The attributes that every register of one run of the enumeration shares.
struct SRegisterGroup {
    R first;
    R last;
    C reg_class;
    C gpr_class;
    uint32_t width;
    EEnclosing enclosing;
    R fixed_enclosing;
};

constexpr SRegisterGroup kGroups[] = {
    {R::INVALID, R::INVALID, C::INVALID, C::INVALID, 0, EEnclosing::Fixed, R::INVALID},
    {R::CR_FIRST, R::CR_LAST, C::CR, C::INVALID, 32, EEnclosing::Itself, R::INVALID},
    {R::DR_FIRST, R::DR_LAST, C::DR, C::INVALID, 32, EEnclosing::Itself, R::INVALID},
    {R::FLAGS, R::FLAGS, C::FLAGS, C::INVALID, 16, EEnclosing::Fixed, R::RFLAGS},
    {R::EFLAGS, R::EFLAGS, C::FLAGS, C::INVALID, 32, EEnclosing::Fixed, R::RFLAGS},
    {R::RFLAGS, R::RFLAGS, C::FLAGS, C::INVALID, 64, EEnclosing::Fixed, R::RFLAGS},
    {R::GPR16_FIRST, R::GPR16_LAST, C::GPR, C::GPR16, 16, EEnclosing::Gpr64OfNumber, R::INVALID},
    {R::GPR32_FIRST, R::GPR32_LAST, C::GPR, C::GPR32, 32, EEnclosing::Gpr64OfNumber, R::INVALID},
    {R::GPR64_FIRST, R::GPR64_LAST, C::GPR, C::GPR64, 64, EEnclosing::Itself, R::INVALID},
    {R::GPR8_FIRST, R::GPR8_LAST, C::GPR, C::GPR8, 8, EEnclosing::Gpr64OfNumber, R::INVALID},
    {R::ERROR, R::ERROR, C::INVALID, C::INVALID, 0, EEnclosing::Itself, R::INVALID},
    {R::RIP, R::RIP, C::IP, C::INVALID, 64, EEnclosing::Fixed, R::RIP},
    {R::EIP, R::EIP, C::IP, C::INVALID, 32, EEnclosing::Fixed, R::RIP},
    {R::IP, R::IP, C::IP, C::INVALID, 16, EEnclosing::Fixed, R::RIP},
    {R::MMX_FIRST, R::MMX_LAST, C::MMX, C::INVALID, 64, EEnclosing::Itself, R::INVALID},
    {R::MXCSR, R::MXCSR, C::MXCSR, C::INVALID, 0, EEnclosing::Itself, R::INVALID},
    {R::PSEUDO_FIRST, R::PSEUDO_LAST, C::PSEUDO, C::INVALID, 0, EEnclosing::Itself, R::INVALID},
    {R::SR_FIRST, R::SR_LAST, C::SR, C::INVALID, 16, EEnclosing::Itself, R::INVALID},
    {R::TMP_FIRST, R::TMP_LAST, C::TMP, C::INVALID, 0, EEnclosing::Itself, R::INVALID},
    {R::X87_FIRST, R::X87_LAST, C::X87, C::INVALID, 80, EEnclosing::Itself, R::INVALID},
    {R::XMM_FIRST, R::XMM_LAST, C::XMM, C::INVALID, 128, EEnclosing::Itself, R::INVALID},
    {R::YMM_FIRST, R::YMM_LAST, C::YMM, C::INVALID, 256, EEnclosing::Itself, R::INVALID},
};

R EnclosingOf(R reg, const SRegisterGroup& group)
{
    switch (group.enclosing) {
    case EEnclosing::Itself:
        return reg;
    case EEnclosing::Fixed:
        return group.fixed_enclosing;
    case EEnclosing::Gpr64OfNumber:
        break;
    }
    return mirex_reg_at(R::RAX, mirex_reg_number(reg, group.first));
}

void FillGroup(const SRegisterGroup& group)
{
    for (uint32_t value = mirex_reg_value(group.first); value <= mirex_reg_value(group.last); ++value) {
        const auto reg = static_cast<R>(value);
        mirex_reg_class_table[value] = static_cast<uint32_t>(group.reg_class);
        mirex_reg_gpr_class_table[value] = static_cast<uint32_t>(group.gpr_class);
        mirex_reg_width_table[value] = group.width;
        mirex_reg_enclosing_table[value] = mirex_reg_value(EnclosingOf(reg, group));
    }
}

} // namespace

void mirex_init_register_attribute_table()
{
    for (const auto& group : kGroups) {
        FillGroup(group);
    }
    // AH to BH carry the numbers 4 to 7 but are the high bytes of RAX to RBX.
    for (uint32_t number = 0; number < 4; ++number) {
        const uint32_t value = mirex_reg_value(R::AH) + number;
        mirex_reg_class_table[value] = static_cast<uint32_t>(C::GPR);
        mirex_reg_gpr_class_table[value] = static_cast<uint32_t>(C::GPR8);
        mirex_reg_width_table[value] = 8;
        mirex_reg_enclosing_table[value] = mirex_reg_value(R::RAX) + number;
    }
}

uint32_t mirex_gpr_reg_class(int32_t reg)
{
    if (reg < 0 || static_cast<uint32_t>(reg) >= kMirexRegisterCount) {
        return static_cast<uint32_t>(C::INVALID);
    }
    return mirex_reg_gpr_class_table[reg];
}
