#include "mirex/instruction_description.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;
using Kind = MIREX_ENCODER_OPERAND_KIND;

mirex_encoder_operand_t Register(R reg)
{
    mirex_encoder_operand_t operand;
    operand.kind = Kind::REG;
    operand.reg = reg;
    return operand;
}

mirex_encoder_operand_t Memory(R base, R index, uint32_t scale, R segment = R::INVALID)
{
    mirex_encoder_operand_t operand;
    operand.kind = Kind::MEM;
    operand.memory = {segment, base, index, scale, -8, 8};
    operand.width = 32;
    return operand;
}

mirex_encoder_instruction_t Describe(MIREX_ICLASS_ENUM_T iclass,
                                     std::initializer_list<mirex_encoder_operand_t> operands)
{
    mirex_encoder_instruction_t description;
    description.iclass = iclass;
    for (const auto& operand : operands) {
        description.operands[description.operand_count++] = operand;
    }
    return description;
}

std::vector<Op> Order(const mirex_encoder_request_t& request)
{
    std::vector<Op> order;
    for (uint32_t i = 0; i < request.order_count; ++i) {
        order.push_back(request.OrderAt(i));
    }
    return order;
}

TEST(MirexDescription, ConvertsOperandsInOrderWithTheirParts)
{
    mirex_encoder_operand_t immediate;
    immediate.kind = Kind::SIMM0;
    immediate.signed_value = -3;
    immediate.width = 8;
    auto description =
        Describe(MIREX_ICLASS_ENUM_T::ADD, {Memory(R::RSP, R::R9, 4, R::FS), Register(R::ECX), immediate});
    description.operand_width = 32;
    description.prefixes = MIREX_PREFIX_REP | MIREX_PREFIX_REPNE | MIREX_PREFIX_LOCK;

    mirex_encoder_request_t request{};
    ASSERT_TRUE(mirex_convert_to_encoder_request(request, description));
    EXPECT_EQ(Order(request), (std::vector<Op>{Op::MEM0, Op::REG0, Op::IMM0}));
    EXPECT_EQ(request.Get(Op::ICLASS), static_cast<uint16_t>(MIREX_ICLASS_ENUM_T::ADD));
    EXPECT_EQ(request.Get(Op::MODE), 2);
    EXPECT_EQ(request.Get(Op::EOSZ), 2);
    EXPECT_EQ(request.Get(Op::EASZ), 0);
    EXPECT_EQ(request.Get(Op::REP), 2);
    EXPECT_EQ(request.Get(Op::LOCK), 1);
    EXPECT_EQ(request.Reg(Op::BASE0), R::RSP);
    EXPECT_EQ(request.Reg(Op::INDEX), R::R9);
    EXPECT_EQ(request.Get(Op::SCALE), 4);
    EXPECT_EQ(request.Reg(Op::SEG0), R::FS);
    EXPECT_EQ(request.Get(Op::MEM_WIDTH), 4);
    EXPECT_EQ(request.Get(Op::DISP_WIDTH), 8);
    EXPECT_EQ(request.Get(Op::DISP0), 0xFFF8);
    EXPECT_EQ(request.Reg(Op::REG0), R::ECX);
    EXPECT_EQ(request.Get(Op::IMM_WIDTH), 8);
    EXPECT_EQ(request.Get(Op::UIMM00), 0xFFFD);
    EXPECT_EQ(request.Get(Op::IMM0SIGNED), 1);
}

TEST(MirexDescription, AddressSizeComesFromTheRegistersOfTheAddress)
{
    mirex_tables_init();
    struct SCase {
        R base;
        R index;
        uint16_t easz;
    };
    const SCase cases[] = {
        {R::EBX, R::RCX, 2},         {R::BX, R::ECX, 1},      {R::RBX, R::RCX, 0},
        {R::INVALID, R::INVALID, 0}, {R::RIP, R::INVALID, 0},
    };
    for (const auto& c : cases) {
        mirex_encoder_request_t request{};
        ASSERT_TRUE(mirex_convert_to_encoder_request(request,
                                                     Describe(MIREX_ICLASS_ENUM_T::MOV, {Memory(c.base, c.index, 1)})));
        EXPECT_EQ(request.Get(Op::EASZ), c.easz) << mirex_reg_value(c.base) << " " << mirex_reg_value(c.index);
    }
}

TEST(MirexDescription, AddressComputationsAndSecondMemoryOperands)
{
    mirex_encoder_request_t lea{};
    ASSERT_TRUE(mirex_convert_to_encoder_request(
        lea, Describe(MIREX_ICLASS_ENUM_T::LEA, {Register(R::RAX), Memory(R::RBX, R::RCX, 2)})));
    EXPECT_EQ(Order(lea), (std::vector<Op>{Op::REG0, Op::AGEN}));
    EXPECT_EQ(lea.Get(Op::AGEN), 1);
    EXPECT_EQ(lea.Get(Op::MEM0), 0);
    EXPECT_EQ(lea.Reg(Op::BASE0), R::RBX);
    EXPECT_EQ(lea.Reg(Op::INDEX), R::RCX);

    mirex_encoder_request_t movs{};
    ASSERT_TRUE(mirex_convert_to_encoder_request(
        movs, Describe(MIREX_ICLASS_ENUM_T::MOVSB,
                       {Memory(R::RDI, R::INVALID, 1, R::ES), Memory(R::RSI, R::RDX, 8, R::GS)})));
    EXPECT_EQ(Order(movs), (std::vector<Op>{Op::MEM0, Op::MEM1}));
    EXPECT_EQ(movs.Reg(Op::BASE1), R::RSI);
    EXPECT_EQ(movs.Reg(Op::SEG1), R::GS);
    EXPECT_EQ(movs.Reg(Op::INDEX), R::INVALID);
    EXPECT_EQ(movs.Get(Op::SCALE), 1);
}

TEST(MirexDescription, AnUnknownOperandKindFailsAfterTheOperandsBeforeIt)
{
    mirex_encoder_operand_t unknown;
    unknown.kind = static_cast<Kind>(11);
    mirex_encoder_request_t request{};
    EXPECT_FALSE(mirex_convert_to_encoder_request(
        request, Describe(MIREX_ICLASS_ENUM_T::ADD, {Register(R::EAX), unknown, Register(R::ECX)})));
    EXPECT_EQ(Order(request), (std::vector<Op>{Op::REG0}));
    EXPECT_EQ(request.Reg(Op::REG1), R::INVALID);
}

TEST(MirexDescription, RegisterNumbersAndScales)
{
    EXPECT_EQ(mirex_gpr8_from_number(6), R::SIL);
    EXPECT_EQ(mirex_gpr8_from_number(4), R::SPL);
    EXPECT_EQ(mirex_gpr16_from_number(15), R::R15W);
    EXPECT_EQ(mirex_gpr32_from_number(8), R::R8D);
    EXPECT_EQ(mirex_gpr64_from_number(16), R::INVALID);
    const uint32_t scales[] = {1, 2, 4, 8, 1, 2, 4, 8, 0, 0, 0};
    for (uint32_t form = 0; form < std::size(scales); ++form) {
        EXPECT_EQ(mirex_scale_from_form(form), scales[form]) << form;
    }
}

} // namespace
