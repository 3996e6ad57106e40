#include "mirex/encoder_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Op = MIREX_OPERAND_ENUM_T;

// A request wired to a buffer of the given length, as mirex_encode sets it up.
struct SEmitFixture {
    explicit SEmitFixture(uint32_t length) : bytes(length, 0xAA)
    {
        state.length = length;
        request.output = bytes.data();
        request.state = &state;
    }
    std::vector<uint8_t> bytes;
    mirex_encode_state_t state{};
    mirex_encoder_request_t request{};
};

TEST(MirexBitEmitter, PacksSubByteFieldsFromTheHighBitAndStoresWordsLittleEndian)
{
    SEmitFixture f(9);
    mirex_encoder_emit_bits(f.request, 2, 3);
    mirex_encoder_emit_bits(f.request, 3, 2);
    mirex_encoder_emit_bits(f.request, 3, 1);
    mirex_encoder_emit_bits(f.request, 16, 0x1234);
    mirex_encoder_emit_bits(f.request, 5, 0b01010);
    mirex_encoder_emit_bits(f.request, 3, 3);
    mirex_encoder_emit_bits(f.request, 32, 0x12345678);
    EXPECT_EQ(f.request.Error(), MIREX_ERROR_ENUM_T::NONE);
    EXPECT_EQ(f.state.bit_position, 64u);
    // One byte short of the end: the emitter never fills the buffer's last byte.
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + 7),
              (std::vector<uint8_t>{0xD1, 0x34, 0x12, 0x53, 0x78, 0x56, 0x34}));
}

TEST(MirexBitEmitter, RefusesAWriteThatWouldReachTheLastByte)
{
    struct SCase {
        uint32_t position;
        uint32_t count;
        bool fits;
    };
    const SCase cases[] = {{104, 8, true}, {112, 8, false}, {104, 16, false},
                           {88, 16, true}, {116, 3, true},  {116, 4, false}};
    for (const auto& c : cases) {
        SEmitFixture f(15);
        f.state.bit_position = c.position;
        mirex_encoder_emit_bits(f.request, c.count, 0xFF);
        EXPECT_EQ(f.request.Error() == MIREX_ERROR_ENUM_T::NONE, c.fits) << c.position << " + " << c.count;
        EXPECT_EQ(f.state.bit_position, c.fits ? c.position + c.count : c.position);
        if (!c.fits) {
            EXPECT_EQ(f.bytes[14], 0xAA);
        }
    }
}

const std::vector<Op> kDisp = {Op::DISP0, Op::DISP1, Op::DISP2, Op::DISP3};
const std::vector<Op> kImm = {Op::UIMM00, Op::UIMM01, Op::UIMM02, Op::UIMM03};
const std::vector<Op> kBranch = {Op::BRDISP0, Op::BRDISP1};

struct SSplitCase {
    const char* name;
    void (*set)(mirex_encoder_request_t&);
    const std::vector<Op>& fields;
    std::vector<uint16_t> pieces;
    uint32_t width;
    Op width_field;
};

TEST(MirexRequest, SplitsValuesIntoSixteenBitPiecesWithTheirSignFill)
{
    const SSplitCase cases[] = {
        {"disp -2 as a byte",
         [](auto& r) { mirex_encoder_request_set_disp(r, -2, 1); },
         kDisp,
         {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF},
         8,
         Op::DISP_WIDTH},
        {"disp 0x80 as a byte",
         [](auto& r) { mirex_encoder_request_set_disp(r, 0x80, 1); },
         kDisp,
         {0xFF80, 0, 0, 0},
         8,
         Op::DISP_WIDTH},
        {"disp 32-bit negative",
         [](auto& r) { mirex_encoder_request_set_disp(r, -0x12345, 4); },
         kDisp,
         {0xDCBB, 0xFFFE, 0xFFFF, 0xFFFF},
         32,
         Op::DISP_WIDTH},
        {"disp 64-bit",
         [](auto& r) { mirex_encoder_request_set_disp(r, 0x1122334455667788, 8); },
         kDisp,
         {0x7788, 0x5566, 0x3344, 0x1122},
         64,
         Op::DISP_WIDTH},
        {"uimm 0x1FF as a byte",
         [](auto& r) { mirex_encoder_request_set_uimm0(r, 0x1FF, 8); },
         kImm,
         {0xFF, 0, 0, 0},
         8,
         Op::IMM_WIDTH},
        {"uimm 64-bit",
         [](auto& r) { mirex_encoder_request_set_uimm0(r, 0x8000000000000001, 64); },
         kImm,
         {1, 0, 0, 0x8000},
         64,
         Op::IMM_WIDTH},
        {"simm -1 as a word",
         [](auto& r) { mirex_encoder_request_set_simm0(r, -1, 2); },
         kImm,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         16,
         Op::IMM_WIDTH},
        {"simm -2 at 64 bits",
         [](auto& r) { mirex_encoder_request_set_simm0(r, -2, 8); },
         kImm,
         {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF},
         64,
         Op::IMM_WIDTH},
        {"branch -3 as a byte",
         [](auto& r) { mirex_encoder_request_set_brdisp(r, -3, 1); },
         kBranch,
         {0xFFFD, 0xFFFF},
         8,
         Op::BRDISP_WIDTH},
        {"branch 0x12345678",
         [](auto& r) { mirex_encoder_request_set_brdisp(r, 0x12345678, 4); },
         kBranch,
         {0x5678, 0x1234},
         32,
         Op::BRDISP_WIDTH},
    };
    for (const auto& c : cases) {
        mirex_encoder_request_t request{};
        c.set(request);
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(request.Get(c.fields[i]), c.pieces[i]) << c.name << " piece " << i;
        }
        EXPECT_EQ(request.Get(c.width_field), c.width) << c.name;
    }
}

TEST(MirexRequest, SetsSizesOrderAndMachineMode)
{
    mirex_encoder_request_t request{};
    mirex_encoder_request_set_eosz(request, 32);
    mirex_encoder_request_set_eosz(request, 8);
    EXPECT_EQ(request.Get(Op::EOSZ), 0);
    mirex_encoder_request_set_easz(request, 16);
    mirex_encoder_request_set_easz(request, 8);
    EXPECT_EQ(request.Get(Op::EASZ), 1);

    mirex_encoder_request_set_order(request, 2, Op::IMM0);
    EXPECT_EQ(request.order_count, 3);
    mirex_encoder_request_set_order(request, 0, Op::REG0);
    EXPECT_EQ(request.order_count, 3);

    struct SModeCase {
        mirex_machine_state_t machine;
        uint16_t mode;
        uint16_t smode;
        uint16_t realmode;
    };
    const SModeCase modes[] = {
        {{1, 8}, 2, 2, 0}, {{2, 4}, 1, 1, 0}, {{4, 2}, 1, 0, 0}, {{3, 2}, 0, 0, 0},
        {{5, 4}, 0, 1, 0}, {{6, 2}, 0, 0, 1}, {{7, 4}, 0, 1, 0},
    };
    for (const auto& m : modes) {
        mirex_encoder_request_zero_set_mode(request, m.machine);
        EXPECT_EQ(request.order_count, 0);
        EXPECT_EQ(request.Get(Op::MODE), m.mode) << m.machine.machine_mode;
        EXPECT_EQ(request.Get(Op::SMODE), m.smode) << m.machine.machine_mode;
        EXPECT_EQ(request.Get(Op::REALMODE), m.realmode) << m.machine.machine_mode;
    }
}

} // namespace
