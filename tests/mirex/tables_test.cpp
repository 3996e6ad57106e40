#include "mirex/iclass.h"
#include "mirex/pattern_table.h"
#include "mirex/register_lookup.h"
#include "mirex/registers.h"
#include "mirex/small_tables.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using R = MIREX_REG_ENUM_T;
using C = MIREX_REG_CLASS_ENUM_T;
using I = MIREX_ICLASS_ENUM_T;

TEST(MirexIclass, KeepsTheFixedNumbering)
{
    struct SCase {
        I iclass;
        uint32_t value;
        const char* name;
    };
    const SCase cases[] = {
        {I::AAA, 1, "AAA"},
        {I::ADD, 6, "ADD"},
        {I::ADDPS, 8, "ADDPS"},
        {I::CALL_NEAR, 38, "CALL_NEAR"},
        {I::LEA, 268, "LEA"},
        {I::MOV, 301, "MOV"},
        {I::RET_NEAR, 544, "RET_NEAR"},
        {I::VADDPS, 625, "VADDPS"},
        {I::XOR, 905, "XOR"},
        {I::XSETBV, 912, "XSETBV"},
        {I::LAST, 913, "INVALID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.iclass), c.value) << c.name;
        EXPECT_EQ(mirex_iclass_name(c.iclass), c.name);
    }
}

TEST(MirexRegisters, AttributeTablesDescribeEveryRegister)
{
    mirex_tables_init();
    struct SCase {
        R reg;
        C reg_class;
        C gpr_class;
        uint32_t width;
        R enclosing;
    };
    const SCase cases[] = {
        {R::AH, C::GPR, C::GPR8, 8, R::RAX},
        {R::BH, C::GPR, C::GPR8, 8, R::RBX},
        {R::SPL, C::GPR, C::GPR8, 8, R::RSP},
        {R::R15W, C::GPR, C::GPR16, 16, R::R15},
        {R::RSP, C::GPR, C::GPR64, 64, R::RSP},
        {R::R9D, C::GPR, C::GPR32, 32, R::R9},
        {R::FLAGS, C::FLAGS, C::INVALID, 16, R::RFLAGS},
        {R::IP, C::IP, C::INVALID, 16, R::RIP},
        {R::XMM5, C::XMM, C::INVALID, 128, R::XMM5},
        {R::YMM0, C::YMM, C::INVALID, 256, R::YMM0},
        {R::ERROR, C::INVALID, C::INVALID, 0, R::ERROR},
        {R::ST3, C::X87, C::INVALID, 80, R::ST3},
        {R::CR8, C::CR, C::INVALID, 32, R::CR8},
        {R::MXCSR, C::MXCSR, C::INVALID, 0, R::MXCSR},
        {R::X87TOP, C::PSEUDO, C::INVALID, 0, R::X87TOP},
        {R::TMP7, C::TMP, C::INVALID, 0, R::TMP7},
        {R::GS, C::SR, C::INVALID, 16, R::GS},
    };
    for (const auto& c : cases) {
        const uint32_t v = mirex_reg_value(c.reg);
        EXPECT_EQ(mirex_reg_class_table[v], static_cast<uint32_t>(c.reg_class)) << v;
        EXPECT_EQ(mirex_gpr_reg_class(static_cast<int32_t>(v)), static_cast<uint32_t>(c.gpr_class)) << v;
        EXPECT_EQ(mirex_reg_width_table[v], c.width) << v;
        EXPECT_EQ(mirex_reg_enclosing_table[v], mirex_reg_value(c.enclosing)) << v;
    }
    for (const int32_t outside : {-1, 195, 1000}) {
        EXPECT_EQ(mirex_gpr_reg_class(outside), static_cast<uint32_t>(C::INVALID)) << outside;
    }
}

TEST(MirexRegisters, LookupsReadTheRegisterBackFromItsFields)
{
    mirex_tables_init();
    using Op = MIREX_OPERAND_ENUM_T;
    using T = MIREX_LOOKUP_TABLE;
    struct SCase {
        const char* name;
        mirex_reg_lookup_routine routine;
        std::vector<std::pair<Op, uint16_t>> fields;
        R reg;
        Op default_field;
        uint16_t is_default;
    };
    const auto table = [](T which, uint32_t size) {
        return mirex_reg_lookup_routine_tables[static_cast<uint32_t>(which)][size];
    };
    const SCase cases[] = {
        {"R13 by reg", table(T::GprvByReg, 2), {{Op::REXR, 1}, {Op::REG, 5}}, R::R13, Op::INVALID, 0},
        {"R12D by rm, capped", table(T::GprzByRm, 2), {{Op::REXB, 1}, {Op::RM, 4}}, R::R12D, Op::INVALID, 0},
        {"SI by rm", table(T::GprvByRm, 0), {{Op::RM, 6}}, R::SI, Op::INVALID, 0},
        {"FS in 64-bit mode", table(T::DataSegmentFirst, 2), {{Op::SEG_OVD, 4}}, R::FS, Op::USING_DEFAULT_SEGMENT0, 0},
        {"DS dropped in 64-bit mode",
         table(T::DataSegmentSecond, 2),
         {{Op::SEG_OVD, 2}},
         R::INVALID,
         Op::USING_DEFAULT_SEGMENT1,
         1},
        {"stack default", table(T::StackSegment, 1), {}, R::SS, Op::USING_DEFAULT_SEGMENT0, 1},
        {"ES override of data",
         table(T::DataSegmentFirst, 0),
         {{Op::SEG_OVD, 3}},
         R::ES,
         Op::USING_DEFAULT_SEGMENT0,
         0},
        {"XMM12 only in 64-bit mode", table(T::XmmBySource, 2), {{Op::ESRC, 12}}, R::XMM12, Op::INVALID, 0},
        {"eight XMM registers elsewhere", table(T::XmmBySource, 1), {{Op::ESRC, 12}}, R::XMM4, Op::INVALID, 0},
        {"YMM9", table(T::YmmBySource, 2), {{Op::ESRC, 9}}, R::YMM9, Op::INVALID, 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.routine, nullptr) << c.name;
        mirex_encoder_request_t request{};
        for (const auto& [field, value] : c.fields) {
            request.Set(field, value);
        }
        c.routine(request);
        EXPECT_EQ(request.Reg(Op::OUTREG), c.reg) << c.name;
        EXPECT_EQ(request.Error(), MIREX_ERROR_ENUM_T::NONE) << c.name;
        if (c.default_field != Op::INVALID) {
            EXPECT_EQ(request.Get(c.default_field), c.is_default) << c.name;
        }
    }
    mirex_encoder_request_t request{};
    request.Set(Op::SEG_OVD, 7);
    mirex_lookup_data_segment_first(request);
    EXPECT_EQ(request.Error(), MIREX_ERROR_ENUM_T::BAD_REGISTER);
}

TEST(MirexPatternTable, OperandOrderRowsAndRegistrations)
{
    mirex_tables_init();
    mirex_tables_init();
    EXPECT_EQ(mirex_pattern_registration_conflicts(), 0u);
    EXPECT_EQ(mirex_pattern_function_table[0].bind, nullptr);
    using Op = MIREX_OPERAND_ENUM_T;
    mirex_encoder_request_t request{};
    for (const auto name : {Op::MEM0, Op::REG0, Op::REG1}) {
        mirex_encoder_request_set_order(request, request.order_count, name);
    }
    EXPECT_TRUE(mirex_operand_order_is_row(request, 21));
    EXPECT_FALSE(mirex_operand_order_is_row(request, 6));
    EXPECT_EQ(mirex_operand_order_count[2], 0u);
    EXPECT_EQ(mirex_operand_order_count[20], 4u);
    EXPECT_EQ(mirex_operand_order_table[27][1], Op::AGEN);
}

TEST(MirexSmallTables, FieldKindsWidthNamesAndChipFeatures)
{
    mirex_tables_init();
    using Op = MIREX_OPERAND_ENUM_T;
    using K = MIREX_OPERAND_CTYPE_ENUM_T;
    struct SField {
        Op field;
        K kind;
        uint32_t bits;
    };
    const SField fields[] = {{Op::ICLASS, K::MIREX_ICLASS_ENUM_T, 16},
                             {Op::REG5, K::MIREX_REG_ENUM_T, 16},
                             {Op::VEXDEST210, K::MIREX_BITS_T, 3},
                             {Op::DISP2, K::MIREX_INT16_T, 16},
                             {Op::UIMM1, K::MIREX_UINT8_T, 8},
                             {Op::INVALID, K::INVALID, 0},
                             {Op::LAST, K::INVALID, 0}};
    for (const auto& f : fields) {
        EXPECT_EQ(mirex_operand_field_ctype[static_cast<uint32_t>(f.field)], static_cast<uint32_t>(f.kind));
        EXPECT_EQ(mirex_operand_field_bits[static_cast<uint32_t>(f.field)], f.bits);
    }
    uint32_t catalogued = 0;
    for (const uint32_t kind : mirex_operand_field_ctype) {
        catalogued += kind != 0 ? 1 : 0;
    }
    EXPECT_EQ(catalogued, 102u);

    EXPECT_STREQ(mirex_width_name_table[16], "xmmword ");
    EXPECT_STREQ(mirex_width_suffix_table[4], "l ");
    EXPECT_EQ(mirex_width_name_table[3], nullptr);

    uint64_t union_of_models = 0;
    for (uint32_t chip = 1; chip < 34; ++chip) {
        union_of_models |= mirex_chip_features_table[chip];
    }
    const uint64_t bits_1_to_40 = ((uint64_t{1} << 41) - 1) & ~uint64_t{1};
    EXPECT_EQ(mirex_chip_features_table[0], 0u);
    EXPECT_EQ(mirex_chip_features_table[34], bits_1_to_40);
    EXPECT_EQ(union_of_models, bits_1_to_40);
    EXPECT_EQ(mirex_chip_features_table[31], (1u << 1) | (1u << 3) | (uint64_t{3} << 34) | (uint64_t{1} << 37));
    EXPECT_EQ(mirex_chip_features_table[6], mirex_chip_features_table[7]);
    EXPECT_EQ(mirex_chip_features_table[2] & ~mirex_chip_features_table[3], uint64_t{1} << 39);
}

} // namespace
