// The messages of pointer accesses: Welk's, the dword messages and the block read, and the neutral forms, which no
// decomposition makes yet, through the messages that take their place. Each runs on the model against a buffer whose
// dword i holds Constant(surface, i).
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cstring>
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

class CPointerMessageTest : public CEmissionFixture {
protected:
    // The surface is a literal; the header, where there is one, is the last source. The addresses are multiples of 4.
    CComputePointerInstruction& Place(PointerOp opcode, uint32_t width, SPointerShape shape = {.IsDwordAligned = true})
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

    // Runs the atomic of eight channels placed last on the words from dword 5 on. The first operand of the even
    // channels equals what their word holds, so that compare-and-write stores there; it is negative in the upper
    // channels, for the signed forms.
    void RunAtomic(const SAtomicCase& each)
    {
        const uint32_t width = 8;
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
        auto& moved =
            list.Append(CreateComputePointerInstruction(lir, write, width, width / 8, {.IsDwordAligned = true}));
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

using CAtomicPointerTest = CPointerMessageTest;

TEST_P(CAtomicPointerTest, UpdatesEachChannelsWordAndAnswersWhatItHeld)
{
    for (const SAtomicCase& each : kAtomics) {
        const PointerOp opcode = IsWelk() ? each.Welk : each.Later;
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        Place(opcode, 8);
        RunAtomic(each);
    }
}

INSTANTIATE_TEST_SUITE_P(, CAtomicPointerTest, kAllGenerations);

// Welk's messages drop the low bits of a byte address: a write or an atomic whose address is not known to be a
// multiple of 4 would change other bytes, so it is not emitted. A read is, since an unaligned one is put together from
// the dwords that it answers.
using CWelkPointerWriteTest = CPointerMessageTest;

TEST_P(CWelkPointerWriteTest, GoesOnlyWhereTheAddressIsAMultipleOf4)
{
    struct SCase {
        PointerOp Opcode;
        bool IsAligned;
        Status Emitted;
    };
    constexpr SCase kCases[] = {
        {WELK_POINTER_SCATTERED_WRITE, false, Status::Failed}, {WELK_POINTER_SCATTERED_WRITE, true, Status::Success},
        {WELK_POINTER_ATOMIC_XOR, false, Status::Failed},      {WELK_POINTER_ATOMIC_XOR, true, Status::Success},
        {WELK_POINTER_SCATTERED_READ, false, Status::Success},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(static_cast<uint32_t>(each.Opcode) * 2 + each.IsAligned);
        Place(each.Opcode, 8, {.IsDwordAligned = each.IsAligned});
        EXPECT_EQ(Emit(), each.Emitted);
        Restart();
    }
}

INSTANTIATE_TEST_SUITE_P(, CWelkPointerWriteTest, testing::Values(Platform::Generation::Welk));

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

// The neutral forms that a program gives: their operands as Place gives them to a message, a load's component k
// answering into kResponse + kR on; the message that takes their place, after the folding, is what runs.
class CLoweredPointerTest : public CPointerMessageTest {
protected:
    LIRPtr<CComputePointerInstruction> Macro(PointerOp opcode, uint32_t width, SPointerShape shape)
    {
        const uint32_t r = width / 8;
        auto macro = CreateComputePointerInstruction(lir, opcode, width, r, shape);
        EXPECT_NE(macro, nullptr);
        for (uint32_t i = 1; i + 1 < macro->GetSourceCount(); ++i) {
            macro->SetSource(i, kSource + 2 * i);
        }
        macro->SetSource(macro->GetSourceCount() - 1, kHeader);
        macro->SetSourceLiteral(0, kSurface);
        for (uint32_t i = 0; i < macro->GetDestinationCount(); ++i) {
            macro->SetDestination(i, kResponse + r * i);
        }
        macro->SetDwordAligned(shape.IsDwordAligned);
        return macro;
    }

    // Appends the message of the macro, and gives its payload the registers from kPayload on.
    CComputePointerInstruction& Lower(const CComputePointerInstruction& macro)
    {
        auto message = LowerPointerMacro(macro);
        EXPECT_NE(message, nullptr);
        ValueNumber payload = kPayload;
        message->AssignDestinationValues(payload);
        return list.Append(std::move(message));
    }

    // The dword that starts at any byte of the surface.
    uint32_t At(uint32_t byte) const
    {
        uint32_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(memory.at(kSurface).data()) + byte, 4);
        return word;
    }
};

// Four dwords of each channel, of which y is never read, go as one untyped read of x, z and w; one dword at an address
// that is not a multiple of 4 goes byte by byte.
TEST_P(CLoweredPointerTest, LoadsWhatTheLiveComponentsRead)
{
    for (const uint32_t width : {8u, 16u}) {
        SCOPED_TRACE(width);
        const uint32_t r = width / 8;
        auto vector = Macro(LOAD_RAW_POINTER_MACRO, width, {.Channels = kMaskXYZW, .IsDwordAligned = true});
        CValueSet live;
        for (const uint32_t component : {0u, 2u, 3u}) {
            live.Insert(kResponse + r * component);
        }
        COrvSSAMappingTable table;
        vector->UpdateValueTables(live, {}, table);
        EXPECT_EQ(Lower(*vector).GetOpcode(), POINTER_ALIGNED_UNTYPED_READ);
        const CDwords addresses = ByteAddresses(width, 0);
        CDwords spread(width);
        std::ranges::transform(addresses, spread.begin(), [](uint32_t address) { return 4 * address; });
        Run({.DispatchMask = 0xFFFF}, {{kSource + 2, spread}});
        for (uint32_t place = 0; const uint32_t component : {0u, 2u, 3u}) {
            for (uint32_t lane = 0; lane < width; ++lane) {
                EXPECT_EQ(Dwords(kResponse + r * place, width)[lane], Constant(kSurface, 4 * lane + component)) << lane;
            }
            ++place;
        }
        Restart();

        Lower(*Macro(LOAD_RAW_POINTER_MACRO, width, {}));
        CDwords unaligned(width);
        for (uint32_t lane = 0; lane < width; ++lane) {
            unaligned[lane] = 4 * lane + 1 + lane % 3;
        }
        Run({.DispatchMask = 0xFFFF}, {{kSource + 2, unaligned}});
        for (uint32_t lane = 0; lane < width; ++lane) {
            EXPECT_EQ(Dwords(kResponse, width)[lane], At(unaligned[lane])) << lane;
        }
        Restart();
    }
}

// Two dwords at an aligned address go as one untyped write; two bytes of each channel go byte by byte.
TEST_P(CLoweredPointerTest, StoresEachChannelsComponents)
{
    const uint32_t width = 8;
    Lower(*Macro(STORE_RAW_POINTER_MACRO, width, {.Channels = kMaskXY, .IsDwordAligned = true}));
    const CDwords first = Sequence(700, width), second = Sequence(800, width);
    CDwords pairs(width);
    for (uint32_t lane = 0; lane < width; ++lane) {
        pairs[lane] = 4 * (8 + 2 * lane);
    }
    Run({.DispatchMask = 0xFF}, {{kSource + 2, pairs}, {kSource + 4, first}, {kSource + 6, second}});
    for (uint32_t lane = 0; lane < width; ++lane) {
        EXPECT_EQ(memory[kSurface][8 + 2 * lane], first[lane]) << lane;
        EXPECT_EQ(memory[kSurface][9 + 2 * lane], second[lane]) << lane;
    }
    Restart();

    Lower(*Macro(STORE_RAW_POINTER_MACRO, width, {.ElementSize = 2}));
    Run({.DispatchMask = 0xFF}, {{kSource + 2, ByteAddresses(width, 16)}, {kSource + 4, CDwords(width, 0xABCD1234)}});
    for (uint32_t lane = 0; lane < width; ++lane) {
        EXPECT_EQ(memory[kSurface][16 + lane], (Constant(kSurface, 16 + lane) & 0xFFFF0000) | 0x1234) << lane;
    }
}

// Each atomic goes as the message of its operation, and compare-and-write takes its second operand with it.
TEST_P(CLoweredPointerTest, UpdatesEachChannelsWordAsItsAtomicSays)
{
    for (const SAtomicCase& each : kAtomics) {
        const auto index = static_cast<uint32_t>(each.Later) - static_cast<uint32_t>(POINTER_ATOMIC_IADD);
        const auto macro = static_cast<PointerOp>(static_cast<uint32_t>(ATOMIC_POINTER_MACRO_IADD) + index);
        SCOPED_TRACE(static_cast<uint32_t>(macro));
        EXPECT_EQ(Lower(*Macro(macro, 8, {})).GetOpcode(), each.Later);
        RunAtomic(each);
    }
}

// A neutral form is never sent itself; nor is a shape that no message serves lowered.
TEST_P(CLoweredPointerTest, SendsNoNeutralForm)
{
    list.Append(Macro(ATOMIC_POINTER_MACRO_IADD, 8, {}));
    EXPECT_EQ(Emit(), Status::Failed);
    EXPECT_EQ(LowerPointerMacro(*Macro(LOAD_RAW_POINTER_MACRO, 8, {.Channels = kMaskXY})), nullptr);
}

INSTANTIATE_TEST_SUITE_P(, CLoweredPointerTest, kRyssGenerations);

TEST(ComputePointerInstruction, IsMadeOnlyForTheGenerationAndShapesOfItsMessage)
{
    CLIRContext welk(Platform::Generation::Welk), ryss(Platform::Generation::Ryss_0);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, WELK_POINTER_SCATTERED_READ, 8, 1, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(welk, POINTER_SCATTERED_READ, 8, 1, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(welk, WELK_POINTER_ATOMIC_IADD, 16, 2, {}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_SCATTERED_READ, 8, 1, {.ElementSize = 3}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_ALIGNED_DWORD_SCATTERED_READ, 8, 1, {.ElementSize = 2}),
              nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, POINTER_SCATTERED_READ, 8, 1, {.Channels = kMaskXY}), nullptr);
    EXPECT_NE(CreateComputePointerInstruction(ryss, POINTER_ALIGNED_UNTYPED_READ, 16, 2, {.Channels = kMaskXY}),
              nullptr);
    EXPECT_NE(CreateComputePointerInstruction(ryss, POINTER_BLOCKREAD, 4, 1, {}), nullptr);
}

// The neutral forms of both generations take the header last and have no payload; an atomic takes its second operand
// whether it reads it or not. None knows that its addresses are aligned until told.
TEST(ComputePointerInstruction, ShapesTheNeutralForms)
{
    struct SCase {
        PointerOp Macro;
        uint32_t Width;
        SPointerShape Shape;
        std::vector<uint32_t> Sources, Destinations; // their components
        bool HasSideEffects;
    };
    const SCase cases[] = {
        {LOAD_RAW_POINTER_MACRO, 16, {.Channels = kMaskXYZW, .IsDwordAligned = true}, {2, 2, 1}, {2, 2, 2, 2}, false},
        {LOAD_RAW_POINTER_MACRO, 8, {.Channels = kMaskX | kMaskZ}, {1, 1, 1}, {1, 0, 1}, false},
        {LOAD_RAW_POINTER_MACRO, 8, {.ElementSize = 1}, {1, 1, 1}, {1}, false},
        {STORE_RAW_POINTER_MACRO, 8, {.Channels = kMaskXY}, {1, 1, 1, 1, 1}, {}, true},
        {STORE_RAW_POINTER_MACRO, 16, {.ElementSize = 2}, {2, 2, 2, 1}, {}, true},
        {ATOMIC_POINTER_MACRO_XOR, 16, {}, {2, 2, 2, 2, 1}, {2}, true},
        {ATOMIC_POINTER_MACRO_CMPXCHG, 8, {.IsDwordAligned = true}, {1, 1, 1, 1, 1}, {1}, true},
    };
    for (const Platform::Generation generation : {Platform::Generation::Welk, Platform::Generation::Ryss_5}) {
        CLIRContext context(generation);
        for (const SCase& each : cases) {
            SCOPED_TRACE(static_cast<uint32_t>(each.Macro) * 100 + each.Width);
            auto macro = CreateComputePointerInstruction(context, each.Macro, each.Width, each.Width / 8, each.Shape);
            ASSERT_NE(macro, nullptr);
            std::vector<uint32_t> sources, destinations;
            std::ranges::transform(macro->Sources(), std::back_inserter(sources), &SLIRSource::Size);
            std::ranges::transform(macro->Destinations(), std::back_inserter(destinations), &SLIRDestination::Size);
            EXPECT_EQ(sources, each.Sources);
            EXPECT_EQ(destinations, each.Destinations);
            EXPECT_EQ(macro->HasSideEffects(), each.HasSideEffects);
            EXPECT_EQ(macro->IsRemovableWhenUnused(), !each.HasSideEffects);
            EXPECT_FALSE(macro->HasPayload());
            EXPECT_FALSE(macro->GetShape().IsDwordAligned);
        }
    }
    // An atomic moves one dword a channel, and never under a predicate.
    CLIRContext ryss(Platform::Generation::Ryss_0);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, ATOMIC_POINTER_MACRO_IADD, 8, 1, {.IsPredicated = true}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, ATOMIC_POINTER_MACRO_IADD, 8, 1, {.Channels = kMaskXY}), nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, ATOMIC_POINTER_MACRO_UMAX, 8, 1, {.ElementSize = 2}), nullptr);
    EXPECT_NE(CreateComputePointerInstruction(ryss, LOAD_RAW_POINTER_MACRO, 8, 1, {.IsPredicated = true}), nullptr);
    // Several components are dwords; a width is that of the program.
    EXPECT_EQ(
        CreateComputePointerInstruction(ryss, LOAD_RAW_POINTER_MACRO, 8, 1, {.Channels = kMaskXY, .ElementSize = 2}),
        nullptr);
    EXPECT_EQ(CreateComputePointerInstruction(ryss, STORE_RAW_POINTER_MACRO, 4, 1, {}), nullptr);
}

// A neutral load drops the components whose values are all dead, keeping the destination of each in its place, unless
// that would drop them all.
TEST(ComputePointerInstruction, FoldsTheDeadComponentsOfANeutralLoad)
{
    CLIRContext context(Platform::Generation::Ryss_0);
    auto load = CreateComputePointerInstruction(context, LOAD_RAW_POINTER_MACRO, 16, 2, {.Channels = kMaskXYZW});
    ASSERT_NE(load, nullptr);
    for (uint32_t component = 0; component < 4; ++component) {
        load->SetDestination(component, 100 + 2 * component);
    }
    const auto fold = [&](std::initializer_list<ValueNumber> values) {
        CValueSet live;
        std::ranges::for_each(values, [&](ValueNumber value) { live.Insert(value); });
        COrvSSAMappingTable table;
        load->RegisterInValueTables(table);
        load->UpdateValueTables(live, {}, table);
        std::vector<uint32_t> sizes;
        std::ranges::transform(load->Destinations(), std::back_inserter(sizes), &SLIRDestination::Size);
        return std::pair(load->GetShape().Channels, sizes);
    };
    using CFolded = std::pair<ComponentMask, std::vector<uint32_t>>;
    // Only the second register of z is live: z stays.
    EXPECT_EQ(fold({100, 105, 106}), (CFolded{kMaskX | kMaskZ | kMaskW, {2, 0, 2, 2}}));
    EXPECT_EQ(load->Destination(2).Values, (CValueList{104, 105}));
    EXPECT_EQ(fold({105, 106}), (CFolded{kMaskZ | kMaskW, {0, 0, 2, 2}}));
    EXPECT_EQ(fold({}), (CFolded{kMaskZ | kMaskW, {0, 0, 2, 2}}));
    EXPECT_EQ(fold({105, 106, 107}), (CFolded{kMaskZ | kMaskW, {0, 0, 2, 2}}));
    EXPECT_EQ(fold({107}), (CFolded{kMaskW, {0, 0, 0, 2}}));
    EXPECT_EQ(load->Destination(3).Values, (CValueList{106, 107}));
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

// Welk has one dword a channel, whatever the alignment, which the message itself does not need.
TEST(ComputePointerInstruction, LowersEachNeutralFormToAWelkMessage)
{
    struct SCase {
        PointerOp Macro;
        SPointerShape Shape;
        std::optional<PointerOp> Message;
    };
    const SCase cases[] = {
        {LOAD_RAW_POINTER_MACRO, {}, WELK_POINTER_SCATTERED_READ},
        {LOAD_RAW_POINTER_MACRO, {.Channels = kMaskXY, .IsDwordAligned = true}, std::nullopt},
        {LOAD_RAW_POINTER_MACRO, {.ElementSize = 1}, std::nullopt},
        {STORE_RAW_POINTER_MACRO, {.IsDwordAligned = true}, WELK_POINTER_SCATTERED_WRITE},
        {STORE_RAW_POINTER_MACRO, {.ElementSize = 2}, std::nullopt},
        {ATOMIC_POINTER_MACRO_UMIN, {}, WELK_POINTER_ATOMIC_UMIN},
        {ATOMIC_POINTER_MACRO_CMPXCHG, {}, WELK_POINTER_ATOMIC_CMPXCHG},
        {WELK_POINTER_ATOMIC_IADD, {}, std::nullopt},
    };
    for (const SCase& each : cases) {
        EXPECT_EQ(LowerWelkPointerOp(each.Macro, each.Shape), each.Message) << static_cast<uint32_t>(each.Macro);
    }
}

} // namespace
} // namespace Orrin3D::Tests
