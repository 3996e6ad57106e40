#include "mirex/operand_width.h"
#include "mirex/patterns/nonterminals.h"
#include "mirex/register_binders.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;

using BinderFunction = bool (*)(mirex_encoder_request_t&, R);

struct SBinderCase {
    const char* name;
    BinderFunction binder;
    R reg;
    std::map<Op, uint16_t> given; // fields set before the binder runs
    bool accepts;
    std::map<Op, uint16_t> fields; // fields expected afterwards
};

TEST(MirexRegisterBinders, AcceptTheirClassAndWriteItsEncoding)
{
    const SBinderCase cases[] = {
        {"SIL into rm needs REX",
         mirex_bind_gpr8_to_rm,
         R::SIL,
         {},
         true,
         {{Op::RM, 6}, {Op::NEEDREX, 1}, {Op::REXB, 0}}},
        {"DH into rm forbids REX", mirex_bind_gpr8_to_rm, R::DH, {}, true, {{Op::RM, 6}, {Op::NOREX, 1}}},
        {"R12B into reg", mirex_bind_gpr8_to_reg, R::R12B, {}, true, {{Op::REG, 4}, {Op::REXR, 1}, {Op::NEEDREX, 0}}},
        {"AX is no byte register", mirex_bind_gpr8_to_reg, R::AX, {}, false, {{Op::OUTREG, mirex_reg_value(R::AX)}}},
        {"XMM9 into vvvv", mirex_bind_xmm_to_vvvv, R::XMM9, {}, true, {{Op::VEXDEST3, 0}, {Op::VEXDEST210, 6}}},
        {"XMM0 into vvvv", mirex_bind_xmm_to_vvvv, R::XMM0, {}, true, {{Op::VEXDEST3, 1}, {Op::VEXDEST210, 7}}},
        {"YMM15 into vvvv", mirex_bind_ymm_to_vvvv, R::YMM15, {}, true, {{Op::VEXDEST3, 0}, {Op::VEXDEST210, 0}}},
        {"CR1 does not exist", mirex_bind_cr_to_reg, R::CR1, {}, false, {}},
        {"CR8 into reg", mirex_bind_cr_to_reg, R::CR8, {}, true, {{Op::REG, 0}, {Op::REXR, 1}}},
        {"DR7 into reg", mirex_bind_dr_to_reg, R::DR7, {}, true, {{Op::REG, 7}, {Op::REXR, 0}}},
        {"segment DS by its encoding", mirex_bind_segment_to_reg, R::DS, {}, true, {{Op::REG, 3}}},
        {"segment ES by its encoding", mirex_bind_segment_to_reg, R::ES, {}, true, {{Op::REG, 0}}},
        {"MMX7 into rm", mirex_bind_mmx_to_rm, R::MMX7, {}, true, {{Op::RM, 7}, {Op::REXB, 0}}},
        {"ST3 into rm", mirex_bind_x87_to_rm, R::ST3, {}, true, {{Op::RM, 3}}},
        {"XMM13 into reg", mirex_bind_xmm_to_reg, R::XMM13, {}, true, {{Op::REG, 5}, {Op::REXR, 1}}},
        {"YMM11 into rm", mirex_bind_ymm_to_rm, R::YMM11, {}, true, {{Op::RM, 3}, {Op::REXB, 1}}},
        {"R15W into rm", mirex_bind_gpr16_to_rm, R::R15W, {}, true, {{Op::RM, 7}, {Op::REXB, 1}}},
        {"gprz takes ECX at 64 bits", mirex_bind_gprz_to_rm, R::ECX, {{Op::EOSZ, 3}}, true, {{Op::RM, 1}}},
        {"gprv refuses ECX at 64 bits",
         mirex_bind_gprv_to_rm,
         R::ECX,
         {{Op::EOSZ, 3}},
         false,
         {{Op::RM, 1}, {Op::REXB, 0}}},
        {"gprv takes R9 at 64 bits",
         mirex_bind_gprv_to_reg,
         R::R9,
         {{Op::EOSZ, 3}},
         true,
         {{Op::REG, 1}, {Op::REXR, 1}}},
        {"gpry takes EDX at 16 bits", mirex_bind_gpry_to_reg, R::EDX, {{Op::EOSZ, 1}}, true, {{Op::REG, 2}}},
        {"gpry refuses DX at 16 bits", mirex_bind_gpry_to_reg, R::DX, {{Op::EOSZ, 1}}, false, {}},
        {"gprv refuses everything without a size", mirex_bind_gprv_to_rm, R::EAX, {}, false, {}},
        {"YMM8 is past the selector's reach",
         mirex_bind_ymm_to_esrc,
         R::YMM8,
         {},
         false,
         {{Op::OUTREG, mirex_reg_value(R::YMM8)}}},
        {"YMM7 into the selector", mirex_bind_ymm_to_esrc, R::YMM7, {}, true, {{Op::ESRC, 7}}},
        {"XMM12 selector outside 64-bit mode", mirex_bind_xmm_to_is4_by_mode, R::XMM12, {{Op::MODE, 1}}, false, {}},
        {"XMM12 selector in 64-bit mode",
         mirex_bind_xmm_to_is4_by_mode,
         R::XMM12,
         {{Op::MODE, 2}},
         true,
         {{Op::ESRC, 12}}},
        {"accumulator at 64 bits", mirex_bind_accumulator, R::RAX, {{Op::EOSZ, 3}}, true, {}},
        {"accumulator of another size", mirex_bind_accumulator, R::EAX, {{Op::EOSZ, 3}}, false, {}},
        {"accumulator capped at 32 bits", mirex_bind_accumulator_max32, R::EAX, {{Op::EOSZ, 3}}, true, {}},
        {"EBP is the frame pointer at 32-bit addresses", mirex_is_addr_bp, R::EBP, {{Op::EASZ, 2}}, true, {}},
        {"EBP at 64-bit addresses", mirex_is_addr_bp, R::EBP, {{Op::EASZ, 3}}, false, {}},
        {"R13 at 64-bit addresses", mirex_is_addr_r13, R::R13, {{Op::EASZ, 3}}, true, {}},
    };
    for (const auto& c : cases) {
        mirex_encoder_request_t request{};
        for (const auto& [field, value] : c.given) {
            request.Set(field, value);
        }
        EXPECT_EQ(c.binder(request, c.reg), c.accepts) << c.name;
        EXPECT_EQ(request.Reg(Op::OUTREG), c.reg) << c.name;
        for (const auto& [field, value] : c.fields) {
            EXPECT_EQ(request.Get(field), value) << c.name << ", field " << static_cast<uint32_t>(field);
        }
        if (!c.accepts && c.fields.empty()) {
            for (const auto field : {Op::REG, Op::RM, Op::REXR, Op::REXB, Op::ESRC, Op::VEXDEST3, Op::VEXDEST210}) {
                EXPECT_EQ(request.Get(field), 0) << c.name << " wrote field " << static_cast<uint32_t>(field);
            }
        }
    }
}

// A request inside an encode, with its state and a buffer, for the nonterminals.
struct SNonterminalFixture {
    SNonterminalFixture()
    {
        state.length = static_cast<uint32_t>(bytes.size());
        request.output = bytes.data();
        request.state = &state;
    }
    std::vector<uint8_t> Written() const { return {bytes.begin(), bytes.begin() + state.bit_position / 8}; }
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
    mirex_encode_state_t state{};
    mirex_encoder_request_t request{};
};

struct SNonterminalCase {
    const char* name;
    bool (*bind)(mirex_encoder_request_t&);
    bool (*emit)(mirex_encoder_request_t&);
    std::map<Op, uint16_t> given;
    bool accepts;
    std::vector<uint8_t> bytes;
};

TEST(MirexNonterminals, TakeOnlyTheWidthTheCallerGaveAndWriteItLittleEndian)
{
    const SNonterminalCase cases[] = {
        {"imm8", mirex_bind_imm8, mirex_emit_imm8, {{Op::IMM_WIDTH, 8}, {Op::UIMM00, 0x1F0}}, true, {0xF0}},
        {"imm8 refuses 16 bits", mirex_bind_imm8, mirex_emit_imm8, {{Op::IMM_WIDTH, 16}}, false, {}},
        {"imm16", mirex_bind_imm16, mirex_emit_imm16, {{Op::IMM_WIDTH, 16}, {Op::UIMM00, 0x1234}}, true, {0x34, 0x12}},
        {"imm32 at 32 bits",
         mirex_bind_imm16_or_32,
         mirex_emit_imm16_or_32,
         {{Op::IMM_WIDTH, 32}, {Op::EOSZ, 2}, {Op::UIMM00, 0x5678}, {Op::UIMM01, 0x1234}},
         true,
         {0x78, 0x56, 0x34, 0x12}},
        {"imm32 at 64 bits stays 32",
         mirex_bind_imm16_or_32,
         mirex_emit_imm16_or_32,
         {{Op::IMM_WIDTH, 32}, {Op::EOSZ, 3}, {Op::UIMM00, 1}},
         true,
         {1, 0, 0, 0}},
        {"imm16 refused at 32 bits",
         mirex_bind_imm16_or_32,
         mirex_emit_imm16_or_32,
         {{Op::IMM_WIDTH, 16}, {Op::EOSZ, 2}},
         false,
         {}},
        {"imm32 refused at 16 bits",
         mirex_bind_imm16_or_32,
         mirex_emit_imm16_or_32,
         {{Op::IMM_WIDTH, 32}, {Op::EOSZ, 1}},
         false,
         {}},
        {"imm64 refused by the 32-bit immediate",
         mirex_bind_imm16_or_32,
         mirex_emit_imm16_or_32,
         {{Op::IMM_WIDTH, 64}, {Op::EOSZ, 3}},
         false,
         {}},
        {"imm64 at 64 bits",
         mirex_bind_imm_of_operand_size,
         mirex_emit_imm_of_operand_size,
         {{Op::IMM_WIDTH, 64},
          {Op::EOSZ, 3},
          {Op::UIMM00, 0x0201},
          {Op::UIMM01, 0x0403},
          {Op::UIMM02, 0x0605},
          {Op::UIMM03, 0x0807}},
         true,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"imm64 refused at 32 bits",
         mirex_bind_imm_of_operand_size,
         mirex_emit_imm_of_operand_size,
         {{Op::IMM_WIDTH, 64}, {Op::EOSZ, 2}},
         false,
         {}},
        {"second immediate", mirex_bind_second_imm8, mirex_emit_second_imm8, {{Op::UIMM1, 0x9A}}, true, {0x9A}},
        {"branch disp8",
         mirex_bind_branch_disp8,
         mirex_emit_branch_disp8,
         {{Op::BRDISP_WIDTH, 8}, {Op::BRDISP0, 0xFFFE}},
         true,
         {0xFE}},
        {"branch disp32 whatever the size",
         mirex_bind_branch_disp32,
         mirex_emit_branch_disp32,
         {{Op::BRDISP_WIDTH, 32}, {Op::EOSZ, 1}, {Op::BRDISP0, 0x3344}, {Op::BRDISP1, 0x1122}},
         true,
         {0x44, 0x33, 0x22, 0x11}},
        {"branch disp16 refused at 32 bits",
         mirex_bind_branch_disp16_or_32,
         mirex_emit_branch_disp16_or_32,
         {{Op::BRDISP_WIDTH, 16}, {Op::EOSZ, 2}},
         false,
         {}},
        {"branch disp32 refused at 16 bits",
         mirex_bind_branch_disp16_or_32,
         mirex_emit_branch_disp16_or_32,
         {{Op::BRDISP_WIDTH, 32}, {Op::EOSZ, 1}},
         false,
         {}},
        {"branch disp16 at 16 bits",
         mirex_bind_branch_disp16_or_32,
         mirex_emit_branch_disp16_or_32,
         {{Op::BRDISP_WIDTH, 16}, {Op::EOSZ, 1}, {Op::BRDISP0, 0xABCD}},
         true,
         {0xCD, 0xAB}},
        {"moffs 32 refused at 64-bit addresses",
         mirex_bind_moffs_displacement,
         mirex_emit_moffs_displacement,
         {{Op::DISP_WIDTH, 32}, {Op::EASZ, 3}},
         false,
         {}},
        {"moffs 64 refused at 32-bit addresses",
         mirex_bind_moffs_displacement,
         mirex_emit_moffs_displacement,
         {{Op::DISP_WIDTH, 64}, {Op::EASZ, 2}},
         false,
         {}},
        {"moffs 16",
         mirex_bind_moffs_displacement,
         mirex_emit_moffs_displacement,
         {{Op::DISP_WIDTH, 16}, {Op::EASZ, 1}, {Op::DISP0, 0x0102}},
         true,
         {0x02, 0x01}},
        {"selector byte", mirex_bind_is4_byte, mirex_emit_is4_byte, {{Op::ESRC, 12}}, true, {0xC0}},
    };
    for (const auto& c : cases) {
        SNonterminalFixture f;
        for (const auto& [field, value] : c.given) {
            f.request.Set(field, value);
        }
        EXPECT_EQ(c.bind(f.request), c.accepts) << c.name;
        // An emitter whose binder did not choose it writes nothing and succeeds.
        EXPECT_TRUE(c.emit(f.request)) << c.name;
        EXPECT_EQ(f.Written(), c.bytes) << c.name;
    }
}

TEST(MirexNonterminals, AddressSizePrefixFollowsTheMode)
{
    struct SCase {
        uint16_t mode;
        uint16_t easz;
        bool accepts;
        uint16_t asz;
    };
    const SCase cases[] = {{0, 1, true, 0},  {0, 2, true, 1},  {0, 3, false, 0}, {1, 1, true, 1}, {1, 2, true, 0},
                           {1, 3, false, 0}, {2, 1, false, 0}, {2, 2, true, 1},  {2, 3, true, 0}};
    for (const auto& c : cases) {
        mirex_encoder_request_t request{};
        request.Set(Op::MODE, c.mode);
        request.Set(Op::EASZ, c.easz);
        EXPECT_EQ(mirex_bind_address_size_prefix(request), c.accepts) << c.mode << "/" << c.easz;
        EXPECT_EQ(request.Get(Op::ASZ), c.asz) << c.mode << "/" << c.easz;
        EXPECT_EQ(request.Error(), MIREX_ERROR_ENUM_T::NONE);
    }
}

TEST(MirexOperandWidth, MatchesTheMemoryWidthAtTheOperandSize)
{
    mirex_tables_init();
    struct SCase {
        uint32_t code;
        uint16_t eosz;
        uint16_t mem_width;
        bool matches;
    };
    const SCase cases[] = {
        {49, 1, 2, true}, {49, 2, 4, true},   {49, 3, 8, true},   {49, 3, 4, false}, {49, 0, 3, true},
        {8, 2, 16, true}, {8, 2, 8, false},   {66, 3, 32, true},  {53, 1, 16, true}, {53, 2, 32, true},
        {53, 3, 5, true}, {55, 3, 24, true},  {57, 2, 9, true},   {64, 2, 1, true},  {64, 2, 2, false},
        {0, 2, 77, true}, {35, 2, 512, true}, {36, 2, 576, true}, {38, 3, 6, true},  {39, 3, 10, true},
    };
    for (const auto& c : cases) {
        mirex_encoder_request_t request{};
        request.Set(Op::EOSZ, c.eosz);
        request.Set(Op::MEM_WIDTH, c.mem_width);
        EXPECT_EQ(mirex_operand_width_matches(request, c.code), c.matches)
            << "code " << c.code << " eosz " << c.eosz << " width " << c.mem_width;
    }
}

} // namespace
