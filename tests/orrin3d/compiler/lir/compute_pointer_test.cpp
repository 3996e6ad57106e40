// The messages of pointer accesses that no decomposition of a program reaches: Welk's, whose compute programs are not
// built, the dword messages and the block read. Each runs on the model against a buffer whose dword i holds
// Constant(surface, i).
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <functional>

namespace Orrin3D::Tests {
namespace {

using enum PointerOp;
using CDwords = std::vector<uint32_t>;

constexpr uint32_t kSource = 10; // source i starts at kSource + 2i
constexpr uint32_t kResponse = 40;
constexpr uint32_t kPayload = 60;
constexpr uint32_t kSurface = 1;
constexpr uint32_t kHeader = 0; // its dword 2, the global offset, is 0

class CPointerMessageTest : public CEmissionFixture {
protected:
    // The surface is a literal; the header, where there is one, is the last source.
    CComputePointerInstruction& Place(PointerOp opcode, uint32_t width, SPointerShape shape = {})
    {
        auto access = CreateComputePointerInstruction(lir, opcode, width, std::max(width / 8, 1u), shape);
        EXPECT_NE(access, nullptr);
        for (uint32_t i = 1; i < access->GetSourceCount(); ++i) {
            access->SetSource(i, kSource + 2 * i);
        }
        if (opcode == WELK_POINTER_BLOCKREAD || opcode == POINTER_BLOCKREAD || IsWelk()) {
            access->SetSource(access->GetSourceCount() - 1, kHeader);
        }
        access->SetSourceLiteral(0, kSurface);
        if (access->CountNonFixedDestinations() > 0) {
            access->SetDestination(0, kResponse);
        }
        ValueNumber payload = kPayload;
        access->AssignDestinationValues(payload);
        return list.Append(std::move(access));
    }

    static CDwords ByteAddresses(uint32_t count, uint32_t first = 0)
    {
        CDwords addresses(count);
        for (uint32_t lane = 0; lane < count; ++lane) {
            addresses[lane] = 4 * (first + lane);
        }
        return addresses;
    }

    static CDwords Words(uint32_t first, uint32_t count) { return Sequence(Constant(kSurface, first), count); }
};

using CScatteredPointerTest = CPointerMessageTest;

// The address of each channel is a byte address that is a multiple of 4; the message carries dword indices.
TEST_P(CScatteredPointerTest, ReadsAndWritesADwordForEachChannel)
{
    const bool welk = IsWelk();
    const PointerOp read = welk ? WELK_POINTER_SCATTERED_READ : POINTER_ALIGNED_DWORD_SCATTERED_READ;
    const PointerOp write = welk ? WELK_POINTER_SCATTERED_WRITE : POINTER_ALIGNED_DWORD_SCATTERED_WRITE;
    for (const uint32_t width : {8u, 16u}) {
        SCOPED_TRACE(width);
        Place(read, width);
        Place(write, width).SetSource(1, kSource + 2);
        // The write puts what was read 8 dwords further on.
        auto& moved = list.Append(CreateComputePointerInstruction(lir, write, width, width / 8, {}));
        moved.SetSourceLiteral(0, kSurface);
        moved.SetSource(1, kSource + 6);
        moved.SetSource(2, kResponse);
        if (welk) {
            moved.SetSource(3, kHeader);
        } else {
            ValueNumber payload = kPayload + 8;
            moved.AssignDestinationValues(payload);
        }
        const CDwords data = Sequence(500, width);
        Run({.DispatchMask = 0xFFFF},
            {{kSource + 2, ByteAddresses(width, 3)}, {kSource + 4, data}, {kSource + 6, ByteAddresses(width, 40)}});
        EXPECT_EQ(Dwords(kResponse, width), Words(3, width));
        // The second message wrote over the words that the first read, which the third put further on.
        EXPECT_EQ(CDwords(memory[kSurface].begin() + 3, memory[kSurface].begin() + 3 + width), data);
        EXPECT_EQ(CDwords(memory[kSurface].begin() + 40, memory[kSurface].begin() + 40 + width), Words(3, width));
        Restart();
    }
}

INSTANTIATE_TEST_SUITE_P(, CScatteredPointerTest, kAllGenerations);

struct SAtomicCase {
    PointerOp Welk;
    PointerOp Later;
    std::function<uint32_t(uint32_t old, uint32_t first, uint32_t second)> Stored;
};

int32_t Signed(uint32_t value)
{
    return static_cast<int32_t>(value);
}

const SAtomicCase kAtomics[] = {
    {WELK_POINTER_ATOMIC_IADD, POINTER_ATOMIC_IADD, [](uint32_t old, uint32_t a, uint32_t) { return old + a; }},
    {WELK_POINTER_ATOMIC_ISUB, POINTER_ATOMIC_ISUB, [](uint32_t old, uint32_t a, uint32_t) { return old - a; }},
    {WELK_POINTER_ATOMIC_IMAX, POINTER_ATOMIC_IMAX,
     [](uint32_t old, uint32_t a, uint32_t) { return Signed(old) > Signed(a) ? old : a; }},
    {WELK_POINTER_ATOMIC_IMIN, POINTER_ATOMIC_IMIN,
     [](uint32_t old, uint32_t a, uint32_t) { return Signed(old) < Signed(a) ? old : a; }},
    {WELK_POINTER_ATOMIC_UMAX, POINTER_ATOMIC_UMAX,
     [](uint32_t old, uint32_t a, uint32_t) { return std::max(old, a); }},
    {WELK_POINTER_ATOMIC_UMIN, POINTER_ATOMIC_UMIN,
     [](uint32_t old, uint32_t a, uint32_t) { return std::min(old, a); }},
    {WELK_POINTER_ATOMIC_AND, POINTER_ATOMIC_AND, [](uint32_t old, uint32_t a, uint32_t) { return old & a; }},
    {WELK_POINTER_ATOMIC_OR, POINTER_ATOMIC_OR, [](uint32_t old, uint32_t a, uint32_t) { return old | a; }},
    {WELK_POINTER_ATOMIC_XOR, POINTER_ATOMIC_XOR, [](uint32_t old, uint32_t a, uint32_t) { return old ^ a; }},
    {WELK_POINTER_ATOMIC_XCHG, POINTER_ATOMIC_XCHG, [](uint32_t, uint32_t a, uint32_t) { return a; }},
    {WELK_POINTER_ATOMIC_CMPXCHG, POINTER_ATOMIC_CMPXCHG,
     [](uint32_t old, uint32_t a, uint32_t b) { return old == a ? b : old; }},
};

using CAtomicPointerTest = CPointerMessageTest;

// The first operand of the even channels equals what their word holds, so that compare-and-write stores there; it is
// negative in the upper channels, for the signed forms.
TEST_P(CAtomicPointerTest, UpdatesEachChannelsWordAndAnswersWhatItHeld)
{
    const uint32_t width = 8;
    for (const SAtomicCase& each : kAtomics) {
        const PointerOp opcode = IsWelk() ? each.Welk : each.Later;
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        Place(opcode, width);
        CDwords first(width), second = Sequence(900, width);
        for (uint32_t lane = 0; lane < width; ++lane) {
            first[lane] = lane % 2 == 0 ? Constant(kSurface, 5 + lane) : (lane < 4 ? 3 * lane : 0x80000000 | lane);
        }
        Run({.DispatchMask = 0xFF},
            {{kSource + 2, ByteAddresses(width, 5)}, {kSource + 4, first}, {kSource + 6, second}});
        for (uint32_t lane = 0; lane < width; ++lane) {
            const uint32_t old = Constant(kSurface, 5 + lane);
            EXPECT_EQ(memory[kSurface][5 + lane], each.Stored(old, first[lane], second[lane])) << lane;
            EXPECT_EQ(Dwords(kResponse, width)[lane], old) << lane;
        }
        Restart();
    }
}

INSTANTIATE_TEST_SUITE_P(, CAtomicPointerTest, kAllGenerations);

using CBlockReadPointerTest = CPointerMessageTest;

// At a multiple of 16 the offset goes to the header in blocks, anywhere else in bytes; a register offset counts as
// bytes. The message always covers at least eight channels.
TEST_P(CBlockReadPointerTest, ReadsTheBlocksAtOneOffsetForAllChannels)
{
    const PointerOp opcode = IsWelk() ? WELK_POINTER_BLOCKREAD : POINTER_BLOCKREAD;
    struct SCase {
        uint32_t Width;
        std::optional<uint32_t> Literal;
        uint32_t Dwords;
    };
    for (const SCase& each : {SCase{4, 32, 4}, SCase{4, 20, 4}, SCase{8, 48, 8}, SCase{16, 16, 16}, SCase{8, {}, 8}}) {
        SCOPED_TRACE(each.Width * 1000 + each.Literal.value_or(1));
        auto& read = Place(opcode, each.Width);
        read.Flags().NoMask = true;
        if (each.Literal) {
            read.SetSourceLiteral(1, *each.Literal);
        }
        Run({.DispatchMask = 0xFFFF}, {{kSource + 2, {28}}});
        EXPECT_EQ(Dwords(kResponse, each.Dwords), Words(each.Literal.value_or(28) / 4, each.Dwords));
        Restart();
    }
    // Without NoMask the channels that are off would leave their dwords of the block unread.
    Place(opcode, 8).SetSourceLiteral(1, 16);
    EXPECT_EQ(Emit(), Status::Failed);
}

INSTANTIATE_TEST_SUITE_P(, CBlockReadPointerTest, kAllGenerations);

using CPointerSurfaceTest = CPointerMessageTest;

// A surface in a register is that of the first channel, ORed into the descriptor at run time.
TEST_P(CPointerSurfaceTest, TakesTheSurfaceOfARegister)
{
    const PointerOp opcode = IsWelk() ? WELK_POINTER_SCATTERED_READ : POINTER_SCATTERED_READ;
    auto& read = Place(opcode, 8);
    read.ClearSourceLiteral(0, 1);
    read.SetSource(0, kSource);
    memory[3] = Sequence(Constant(3, 0), 256);
    Run({.DispatchMask = 0xFF}, {{kSource, {3, 7, 7, 7, 7, 7, 7, 7}}, {kSource + 2, ByteAddresses(8, 2)}});
    EXPECT_EQ(Dwords(kResponse, 8), Sequence(Constant(3, 2), 8));
}

INSTANTIATE_TEST_SUITE_P(, CPointerSurfaceTest, kAllGenerations);

using CUntypedPointerTest = CPointerMessageTest;

// The dwords of a channel are 4 bytes apart; a dword that nothing reads leaves the message, and the others close up.
TEST_P(CUntypedPointerTest, ReadsTheLiveDwordsOfEachChannel)
{
    const uint32_t width = 8;
    auto& read = Place(POINTER_ALIGNED_UNTYPED_READ, width, {.Channels = kMaskXYZW, .IsDwordAligned = true});
    CValueSet live;
    for (const ValueNumber value : {kResponse, kResponse + 2, kResponse + 3}) {
        live.Insert(value);
    }
    COrvSSAMappingTable table;
    read.UpdateValueTables(live, {}, table);
    EXPECT_EQ(read.GetShape().Channels, kMaskX | kMaskZ | kMaskW);
    EXPECT_EQ(read.Destination().Values, (CValueList{kResponse, kResponse + 2, kResponse + 3}));
    const CDwords addresses = {0, 64, 128, 192, 256, 320, 384, 448};
    Run({.DispatchMask = 0xFF}, {{kSource + 2, addresses}});
    for (uint32_t place = 0; const uint32_t channel : {0u, 2u, 3u}) {
        for (uint32_t lane = 0; lane < width; ++lane) {
            EXPECT_EQ(Dwords(kResponse + place, width)[lane], Constant(kSurface, addresses[lane] / 4 + channel));
        }
        ++place;
    }
    // With every dword dead the read keeps them all, for the dead-code pass to judge.
    Restart();
    auto& unread = Place(POINTER_ALIGNED_UNTYPED_READ, width, {.Channels = kMaskXY, .IsDwordAligned = true});
    unread.UpdateValueTables({}, {}, table);
    EXPECT_EQ(unread.GetShape().Channels, kMaskXY);
}

INSTANTIATE_TEST_SUITE_P(, CUntypedPointerTest, kRyssGenerations);

TEST(ComputePointerInstruction, IsMadeOnlyForTheGenerationAndShapesOfItsMessage)
{
    CLIRContext welk(Platform::Generation::Welk), ryss(Platform::Generation::Ryss_0);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, WELK_POINTER_SCATTERED_READ, 8, 1, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(welk, POINTER_SCATTERED_READ, 8, 1, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, LOAD_RAW_POINTER_MACRO, 8, 1, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(welk, WELK_POINTER_ATOMIC_IADD, 16, 2, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_SCATTERED_READ, 8, 1, {.ElementSize = 3}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_ALIGNED_DWORD_SCATTERED_READ, 8, 1, {.ElementSize = 2}),
              nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_SCATTERED_READ, 8, 1, {.Channels = kMaskXY}), nullptr);
    EXPECT_NE(CreateComputePointerInstruction(ryss, POINTER_ALIGNED_UNTYPED_READ, 16, 2, {.Channels = kMaskXY}),
              nullptr);
    EXPECT_NE(CreateComputePointerInstruction(ryss, POINTER_BLOCKREAD, 4, 1, {}), nullptr);
}

// The message of each neutral form and shape: several dwords need an aligned address, and an aligned dword goes
// as an untyped message.
TEST(ComputePointerInstruction, LowersEachNeutralFormToItsMessage)
{
    struct SCase {
        PointerOp Macro;
        SPointerShape Shape;
        std::optional<PointerOp> Message;
    };
    const SCase cases[] = {
        {LOAD_RAW_POINTER_MACRO, {.Channels = kMaskXYZW, .IsDwordAligned = true}, POINTER_ALIGNED_UNTYPED_READ},
        {LOAD_RAW_POINTER_MACRO, {.Channels = kMaskXYZW}, std::nullopt},
        {LOAD_RAW_POINTER_MACRO, {.IsDwordAligned = true}, POINTER_ALIGNED_UNTYPED_READ},
        {LOAD_RAW_POINTER_MACRO, {}, POINTER_SCATTERED_READ},
        {LOAD_RAW_POINTER_MACRO, {.ElementSize = 2, .IsDwordAligned = true}, POINTER_SCATTERED_READ},
        {STORE_RAW_POINTER_MACRO, {.Channels = kMaskX | kMaskZ, .IsDwordAligned = true}, POINTER_ALIGNED_UNTYPED_WRITE},
        {STORE_RAW_POINTER_MACRO, {.ElementSize = 1}, POINTER_SCATTERED_WRITE},
        {STORE_RAW_POINTER_MACRO, {.ElementSize = 3}, std::nullopt},
        {STORE_RAW_POINTER_MACRO, {.Channels = kMaskXY, .ElementSize = 2, .IsDwordAligned = true}, std::nullopt},
        {ATOMIC_POINTER_MACRO_UMIN, {}, POINTER_ATOMIC_UMIN},
        {ATOMIC_POINTER_MACRO_CMPXCHG, {.IsDwordAligned = true}, POINTER_ATOMIC_CMPXCHG},
        {ATOMIC_POINTER_MACRO_IADD, {.ElementSize = 2}, std::nullopt},
        {POINTER_ATOMIC_IADD, {}, std::nullopt},
    };
    for (const SCase& each : cases) {
        EXPECT_EQ(LowerPointerOp(each.Macro, each.Shape), each.Message) << static_cast<uint32_t>(each.Macro);
    }
}

} // namespace
} // namespace Orrin3D::Tests
