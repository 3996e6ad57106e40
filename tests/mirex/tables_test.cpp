#include "tests/mirex/request_builder.h"

#include "mirex/encode.h"
#include "mirex/iclass.h"
#include "mirex/memory_operand.h"
#include "mirex/pattern_table.h"
#include "mirex/register_binders.h"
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

// The fields that a binder wrote for a register it accepted.
struct SBound {
    uint32_t field = 0;
    uint32_t extension = 0;
    bool needs_rex = false;
    bool forbids_rex = false;
};

using Binder = bool (*)(mirex_encoder_request_t&, R);

// Binds every register value with the binder; the accepted ones with their fields.
std::vector<std::pair<R, SBound>> BindAll(Binder binder, MIREX_OPERAND_ENUM_T field, MIREX_OPERAND_ENUM_T extension)
{
    using Op = MIREX_OPERAND_ENUM_T;
    std::vector<std::pair<R, SBound>> accepted;
    for (uint32_t value = 1; value < kMirexRegisterCount; ++value) {
        mirex_encoder_request_t request{};
        request.Set(Op::MODE, kMirexMode64);
        const auto reg = static_cast<R>(value);
        if (binder(request, reg)) {
            accepted.push_back({reg,
                                {request.Get(field), extension == Op::INVALID ? 0u : request.Get(extension),
                                 request.Is(Op::NEEDREX, 1), request.Is(Op::NOREX, 1)}});
        }
    }
    return accepted;
}

// Every entry that a binder's fields can name holds the register bound there, and every other entry `missing`.
template <size_t N>
void ExpectTableOfBinder(const char* name, const mirex_reg_lookup_table<N>& table, Binder binder,
                         MIREX_OPERAND_ENUM_T field, MIREX_OPERAND_ENUM_T extension,
                         uint32_t (*index)(const SBound& bound), R missing)
{
    std::vector<R> expected(N, missing);
    for (const auto& [reg, bound] : BindAll(binder, field, extension)) {
        ASSERT_LT(index(bound), N) << name;
        expected[index(bound)] = reg;
    }
    for (size_t entry = 0; entry < N; ++entry) {
        EXPECT_EQ(table[entry], expected[entry]) << name << " entry " << entry;
    }
}

uint32_t NumberLayout(const SBound& b)
{
    return b.extension * 8 + b.field;
}

uint32_t Interleaved(const SBound& b)
{
    return b.field * 2 + b.extension;
}

uint32_t FieldAlone(const SBound& b)
{
    return b.field;
}

// The register tables read back what the register binders encode: each table entry names the register whose binder
// writes that entry's fields, and fields that no binder writes name none.
TEST(MirexRegisters, LookupTablesNameTheRegistersThatTheBindersEncode)
{
    using Op = MIREX_OPERAND_ENUM_T;
    using Set = MIREX_REG_SET;
    mirex_tables_init();
    const auto& t = mirex_reg_lookup_tables;
    const auto set = [&t](Set which) -> const mirex_reg_lookup_table<16>& {
        return t.by_number[static_cast<uint32_t>(which)];
    };
    const auto mixed = [&t](Set which) -> const mirex_reg_lookup_table<16>& {
        return t.interleaved[static_cast<uint32_t>(which)];
    };
    const struct {
        const char* name;
        Set set;
        Binder to_reg;
        Binder to_rm;
    } sets[] = {
        {"GPR64", Set::Gpr64, mirex_bind_gpr64_to_reg, mirex_bind_gpr64_to_rm},
        {"GPR32", Set::Gpr32, mirex_bind_gpr32_to_reg, mirex_bind_gpr32_to_rm},
        {"GPR16", Set::Gpr16, mirex_bind_gpr16_to_reg, mirex_bind_gpr16_to_rm},
        {"CR", Set::Cr, mirex_bind_cr_to_reg, nullptr},
        {"DR", Set::Dr, mirex_bind_dr_to_reg, nullptr},
        {"XMM", Set::Xmm, mirex_bind_xmm_to_reg, mirex_bind_xmm_to_rm},
        {"YMM", Set::Ymm, mirex_bind_ymm_to_reg, mirex_bind_ymm_to_rm},
    };
    for (const auto& s : sets) {
        ExpectTableOfBinder(s.name, set(s.set), s.to_reg, Op::REG, Op::REXR, NumberLayout, R::ERROR);
        ExpectTableOfBinder(s.name, mixed(s.set), s.to_reg, Op::REG, Op::REXR, Interleaved, R::ERROR);
        if (s.to_rm) {
            ExpectTableOfBinder(s.name, mixed(s.set), s.to_rm, Op::RM, Op::REXB, Interleaved, R::ERROR);
        }
    }
    for (uint32_t n = 0; n < 16; ++n) {
        EXPECT_EQ(set(Set::Tmp)[n], mirex_reg_at(R::TMP0, n));
    }
    ExpectTableOfBinder("MMX", t.mmx, mirex_bind_mmx_to_reg, Op::REG, Op::INVALID, FieldAlone, R::ERROR);
    ExpectTableOfBinder("x87", t.x87, mirex_bind_x87_to_rm, Op::RM, Op::INVALID, FieldAlone, R::ERROR);
    ExpectTableOfBinder("segment", t.segment, mirex_bind_segment_to_reg, Op::REG, Op::INVALID, FieldAlone, R::ERROR);
    ExpectTableOfBinder("XMM0-7", t.xmm_low, mirex_bind_xmm_to_is4, Op::ESRC, Op::INVALID, FieldAlone, R::ERROR);
    ExpectTableOfBinder("YMM0-7", t.ymm_low, mirex_bind_ymm_to_esrc, Op::ESRC, Op::INVALID, FieldAlone, R::ERROR);
    ExpectTableOfBinder("XMM source", t.xmm_source, mirex_bind_xmm_to_is4_wide, Op::ESRC, Op::INVALID, FieldAlone,
                        R::ERROR);
    ExpectTableOfBinder("YMM source", t.ymm_source, mirex_bind_ymm_to_is4_wide, Op::ESRC, Op::INVALID, FieldAlone,
                        R::ERROR);
    ExpectTableOfBinder("XMM vvvv", t.xmm_source_inverted, mirex_bind_xmm_to_vvvv, Op::VEXDEST210, Op::VEXDEST3,
                        NumberLayout, R::ERROR);
    ExpectTableOfBinder("YMM vvvv", t.ymm_source_inverted, mirex_bind_ymm_to_vvvv, Op::VEXDEST210, Op::VEXDEST3,
                        NumberLayout, R::ERROR);
    for (const R entry : t.no_register) {
        EXPECT_EQ(entry, R::ERROR);
    }

    // Byte registers: AH to BH exist only without a REX prefix, SPL to DIL only with one.
    std::vector<R> without(16, R::ERROR);
    std::vector<R> with(16, R::ERROR);
    std::vector<R> by_prefix(32, R::ERROR);
    for (const auto& [reg, b] : BindAll(mirex_bind_gpr8_to_reg, Op::REG, Op::REXR)) {
        if (!b.forbids_rex) {
            with[b.extension * 8 + b.field] = reg;
            by_prefix[b.field * 4 + 2 + b.extension] = reg;
        }
        if (!b.needs_rex) {
            without[b.extension * 8 + b.field] = reg;
            by_prefix[b.field * 4 + b.extension] = reg;
        }
    }
    for (size_t entry = 0; entry < 16; ++entry) {
        EXPECT_EQ(t.gpr8_without_rex[entry], without[entry]) << entry;
        EXPECT_EQ(t.gpr8_with_rex[entry], with[entry]) << entry;
    }
    for (size_t entry = 0; entry < 32; ++entry) {
        EXPECT_EQ(t.gpr8_by_prefix[entry], by_prefix[entry]) << entry;
    }

    // By size: the operand-size binders accept exactly the entry of their size code.
    for (uint32_t eosz = 1; eosz <= 3; ++eosz) {
        for (uint32_t n = 0; n < 16; ++n) {
            mirex_encoder_request_t request{};
            request.Set(Op::EOSZ, eosz);
            EXPECT_TRUE(mirex_bind_gprv_to_reg(request, t.gpr_by_size[n][eosz])) << n << " at " << eosz;
            EXPECT_EQ(request.Get(Op::REXR) * 8 + request.Get(Op::REG), n);
            if (n < 8) {
                EXPECT_TRUE(mirex_bind_gprz_to_reg(request, t.gpr_by_size_max32[n][eosz])) << n << " at " << eosz;
                EXPECT_EQ(request.Get(Op::REG), n);
            }
        }
        const uint32_t bits = 8u << eosz;
        EXPECT_EQ(mirex_reg_width_table[mirex_reg_value(t.ip_by_size[eosz])], bits);
        EXPECT_EQ(mirex_reg_class_table[mirex_reg_value(t.ip_by_size[eosz])], static_cast<uint32_t>(C::IP));
        EXPECT_EQ(mirex_reg_width_table[mirex_reg_value(t.flags_by_size[eosz])], bits);
        EXPECT_EQ(mirex_reg_class_table[mirex_reg_value(t.flags_by_size[eosz])], static_cast<uint32_t>(C::FLAGS));
    }
    EXPECT_EQ(t.gpr_by_size[4][0], R::INVALID);
}

// SIB.index names what the memory-operand steps put there, and its no-index value names no register.
TEST(MirexRegisters, IndexTablesReadBackTheSibIndex)
{
    using Op = MIREX_OPERAND_ENUM_T;
    mirex_tables_init();
    const struct {
        mirex_reg_lookup_table<16> table;
        R first;
        R base;
        uint32_t easz;
    } cases[] = {
        {mirex_reg_lookup_tables.index64, R::RAX, R::RSP, kMirexSize64},
        {mirex_reg_lookup_tables.index32, R::EAX, R::ESP, kMirexSize32},
    };
    for (const auto& c : cases) {
        std::vector<R> expected(16, R::ERROR);
        for (int32_t number = -1; number < 16; ++number) {
            mirex_encoder_request_t request{};
            mirex_encode_state_t state{};
            request.state = &state;
            request.Set(Op::MODE, kMirexMode64);
            request.Set(Op::EASZ, c.easz);
            request.Set(Op::BASE0, mirex_reg_value(c.base));
            const R index = number < 0 ? R::INVALID : mirex_reg_at(c.first, static_cast<uint32_t>(number));
            request.Set(Op::INDEX, mirex_reg_value(index));
            request.Set(Op::SCALE, 1);
            if (mirex_bind_memory_operand(request)) {
                ASSERT_EQ(state.has_sib, 1) << number;
                expected[request.Get(Op::SIBINDEX) * 2 + request.Get(Op::REXX)] = index;
            }
        }
        for (size_t entry = 0; entry < 16; ++entry) {
            EXPECT_EQ(c.table[entry], expected[entry]) << entry;
        }
    }
}

// A segment table gives, by override code, the segment that an encoded instruction uses, and whether that is the
// operand's default: the one the instruction uses when no override byte is written.
TEST(MirexRegisters, SegmentTablesFollowTheOverrideBytes)
{
    using Op = MIREX_OPERAND_ENUM_T;
    mirex_tables_init();
    const auto& t = mirex_reg_lookup_tables;
    struct SPrefix {
        uint8_t byte;
        R segment;
    };
    constexpr SPrefix kOverrides[] = {{0x2E, R::CS}, {0x3E, R::DS}, {0x26, R::ES},
                                      {0x36, R::SS}, {0x64, R::FS}, {0x65, R::GS}};
    const struct {
        const char* name;
        const mirex_segment_lookup_t& table;
        mirex_machine_state_t machine;
        R base;
        R implied;
    } cases[] = {
        {"data, first operand", t.data_segment_first, mirex_test::kMode32, R::EAX, R::DS},
        {"data, second operand", t.data_segment_second, mirex_test::kMode32, R::EAX, R::DS},
        {"stack", t.stack_segment, mirex_test::kMode32, R::EBP, R::SS},
        {"data in 64-bit mode", t.data_segment_first_64, mirex_test::kMode64, R::RAX, R::INVALID},
        {"second operand in 64-bit mode", t.data_segment_second_64, mirex_test::kMode64, R::RAX, R::INVALID},
        {"stack in 64-bit mode", t.stack_segment_64, mirex_test::kMode64, R::RBP, R::INVALID},
    };
    for (const auto& c : cases) {
        for (const R segment : {R::INVALID, R::CS, R::DS, R::ES, R::SS, R::FS, R::GS}) {
            mirex_test::CRequest request(I::MOV, c.machine);
            const bool wide = c.machine.machine_mode == 1;
            request.Size(wide ? 64 : 32).Reg(wide ? R::RAX : R::EAX).Mem(c.base, R::INVALID, 1, 8, 1, wide ? 8 : 4);
            if (segment != R::INVALID) {
                request.Segment(segment);
            }
            const mirex_test::SEncoded encoded = mirex_test::Encode(request);
            ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << c.name;
            R used = c.implied;
            uint32_t is_default = 1;
            for (const SPrefix& prefix : kOverrides) {
                if (encoded.bytes[0] == prefix.byte) {
                    used = prefix.segment;
                    is_default = 0;
                }
            }
            const uint32_t code = request.Get().Get(Op::SEG_OVD);
            ASSERT_LT(code, 7u) << c.name;
            EXPECT_EQ(c.table.segment[code], used) << c.name << " code " << code;
            EXPECT_EQ(c.table.is_default[code], is_default) << c.name << " code " << code;
        }
    }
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
