/*
 * Checks the 8-byte compact form of 16-byte instructions, first one instruction at a time and then
 * over whole kernels. The format tests send instructions through TryCompact and Expand and compare
 * the results. The kernel tests emit native code into a fixture, call CompactKernel, and walk the
 * packed bytes with ReadInstruction and GetEncodedSize to find where each instruction landed. A
 * jump is right when its count, applied to its new offset, gives the new offset of its target.
 * Random cases are seeded by constants or loop counters, so a failure repeats.
 */
#include "orrin3d/compiler/eu/compact_format.h"
#include "tests/orrin3d/compiler/eu/kernel_fixture.h"

namespace Tests {
namespace {

// Expanding noise reaches every entry of the tables; flipping a bit then lands just beside them.
TEST(CompactFormat, ExpandsToWhatWasCompacted)
{
    CRandom random(1);
    uint32_t compacted = 0;
    for (uint32_t round = 0; round < 30000; ++round) {
        const Generation generation = kGenerations[round % 3];
        // Two random words are as much as the compact form holds. The opcode and the compacted bit
        // are then forced, so that Expand takes the noise for a compact Add.
        SEUInstruction noise = {random.Bits(), random.Bits(), 0, 0};
        noise.Set(EUField::Opcode, Add);
        noise.Set(EUField::Compacted, true);
        SEUInstruction native = Expand(generation, noise);
        // Align16 results and those with an immediate as source 0 are left out of the round trip.
        if (native.Has(EUField::AccessMode) || CEUInstructionDecoder(generation, native).GetSource(0).IsImmediate()) {
            continue;
        }
        if (random.Coin()) {
            // Picks word 1 or word 3 and flips one of its low 25 bits, so about half the rounds
            // try an instruction that the tables may not contain.
            native.Words[1 + 2 * random.Below(2)] ^= 1u << random.Below(25);
        }
        // The flip can turn source 0 into an immediate, and a source 1 that is no immediate leaves
        // the top 7 bits of word 3 unused. Such bits need not survive compaction, so these cases
        // are not compared.
        const bool hasUnusedBits =
            native.Get<EURegisterFile>(EUField::SrcFile[0]) == EURegisterFile::Immediate ||
            (!CEUInstructionDecoder(generation, native).GetSource(1).IsImmediate() && native.Words[3] >> 25 != 0);
        if (const auto compact = TryCompact(generation, native); compact && !hasUnusedBits) {
            ASSERT_EQ(Expand(generation, *compact), native) << "round " << round;
            ++compacted;
        }
    }
    // Most of the check sits behind conditions. This count shows that the comparison really ran
    // often enough and that TryCompact did not simply refuse.
    EXPECT_GT(compacted, 5000u);
}

TEST(CompactFormat, TakesOnlyWhatFits)
{
    const STestKernel k(Generation::Ryss_0);
    const auto add = [&](int32_t value) { return k.Align1(Add, 8, Grf(10).As(D), Grf(2).As(D), ImmD(value)); };
    // Control 11, data type 14, sub-register 0, source 28.
    EXPECT_THAT(TryCompact(Generation::Ryss_0, add(4095))->Words, testing::ElementsAre(0x2001CB40, 0xFF020A7F, 0, 0));
    // Each entry departs from a fitting add in one respect: an immediate of 4096, just past the
    // 4095 that fits, a negative one, flag 2, the second nibble, or an opcode that is refused.
    for (const SEUInstruction& instruction :
         std::initializer_list<SEUInstruction>{add(4096), add(-1), add(1).Flag(2), add(1).Nibble(true),
                                               add(1).Set(EUField::Opcode, Break), add(1).Set(EUField::Opcode, Mad)}) {
        EXPECT_EQ(TryCompact(Generation::Ryss_0, instruction), std::nullopt) << std::hex << instruction.Words[0];
    }

    // An instruction that fits, given the opcode of a jump whose count the compact form could not carry.
    const auto jump = [](Generation generation, EUOpcode opcode) {
        const STestKernel on(generation);
        return TryCompact(generation,
                          on.Align1(Add, 8, Grf(9).As(F), Grf(2).As(F), Grf(3).As(F)).Set(EUField::Opcode, opcode))
            .has_value();
    };
    // The answer depends on the generation as well as the opcode: Case is refused on Welk but
    // accepted on Ryss_0. The plain Add shows that the operands themselves fit.
    const std::tuple<Generation, EUOpcode, bool> jumps[] = {
        {Generation::Welk, Add, true},    {Generation::Welk, Fork, false},   {Generation::Welk, Case, false},
        {Generation::Welk, If, false},    {Generation::Welk, Halt, false},   {Generation::Ryss_0, Case, true},
        {Generation::Ryss_0, Brd, false}, {Generation::Ryss_5, Brc, false},  {Generation::Ryss_5, While, false},
        {Generation::Welk, Call, false},  {Generation::Ryss_0, Call, false}, {Generation::Ryss_5, Ret, true},
    };
    for (const auto& [generation, opcode, compacts] : jumps) {
        EXPECT_EQ(jump(generation, opcode), compacts)
            << static_cast<int>(generation) << " " << static_cast<int>(opcode);
    }
}

// One way to write a jump: the opcode, the field that holds its distance and the unit of that
// distance.
struct SJumpKind {
    Generation On;
    EUOpcode Opcode;
    SField Field;
    // With 8 bytes to a count, a native instruction spans two counts and a compact one spans one.
    // An Add to the instruction pointer counts single bytes.
    uint32_t BytesPerCount = 8;
    // Restricts the target to the jump itself or an instruction after it.
    bool Forwards = false;
};

// One jump among instructions of which a random half shrink.
TEST(Compaction, EveryJumpStillReachesItsInstruction)
{
    using namespace EUField;
    constexpr Generation kWelk = Generation::Welk, kRyss = Generation::Ryss_0;
    constexpr SJumpKind kKinds[] = {
        {kWelk, If, WelkJumpCount},   {kWelk, Fork, WelkJumpCount},
        {kWelk, Case, WelkJumpCount}, {kWelk, Cont, UpdateIP},
        {kWelk, Call, JumpIP},        {kWelk, Jmpi, JumpIP},
        {kWelk, Add, Immediate, 1},   {kRyss, If, UpdateIP},
        {kRyss, While, JumpIP},       {kRyss, Break, JumpIP},
        {kRyss, Jmpi, JumpIP},        {kRyss, Brd, JumpIP},
        {kRyss, Brc, UpdateIP},       {kRyss, Add, Immediate, 1, true},
    };
    constexpr uint32_t kLength = 40;
    // Kinds take turns by seed, so each of them gets 20 random kernels.
    for (uint32_t seed = 0; seed < 20 * std::size(kKinds); ++seed) {
        CRandom random(seed);
        const SJumpKind& kind = kKinds[seed % std::size(kKinds)];
        const uint32_t from = random.Below(kLength);
        const uint32_t to = kind.Forwards ? from + random.Below(kLength - from) : random.Below(kLength);
        // Jmpi measures its distance from the instruction after it, the other kinds from the jump
        // itself.
        const uint32_t next = kind.Opcode == Jmpi ? 1 : 0;
        STestKernel k(kind.On);
        for (uint32_t index = 0; index < kLength; ++index) {
            if (index == from) {
                // Brd and Brc get an immediate source here, because with a register source the
                // packer leaves the kernel alone.
                const SEUOperand source = kind.Opcode == Brd || kind.Opcode == Brc ? ImmD(0) : Ip();
                // A backward distance wraps as unsigned and is read back below as a signed 16-bit
                // value. From 10 to 4 at 8 bytes a count gives -6 * 2 = -12, and for Jmpi -7 * 2 =
                // -14.
                k.Emit(k.Align1(kind.Opcode, 1, Ip(), source, ImmD(0))
                           .NoMask()
                           .Set(kind.Field, (to - from - next) * (16 / kind.BytesPerCount)));
            } else {
                // The filler shrinks to 8 bytes, while an immediate of 1 << 20 is too large for
                // the compact form and keeps its move at 16.
                random.Coin() ? k.EmitFiller(index) : k.Emit(k.Align1(Mov, 8, Grf(index), Imm(1 << 20)));
            }
        }
        const uint32_t size = k.CompactKernel();
        SCOPED_TRACE(testing::Message() << "seed " << seed << '\n' << k.Listing());
        ASSERT_EQ(k.GetCode().size(), size);
        ASSERT_LT(size, kLength * kEUInstructionSize);

        // Collects the start of each instruction plus the end of the code, 41 entries in all. The
        // extra entry also serves a Jmpi in last place, whose distance starts at the end.
        std::vector<uint32_t> offsets = {0};
        while (offsets.size() <= kLength) {
            offsets.push_back(offsets.back() + GetEncodedSize(*ReadInstruction(k.GetCode().subspan(offsets.back()))));
        }
        ASSERT_EQ(offsets.back(), size);
        // The buffer keeps its native length after packing, and what lies behind the packed code
        // must be cleared.
        EXPECT_THAT(std::as_bytes(k.GetInstructions()).subspan(size), testing::Each(std::byte{0}));
        const SEUInstruction jump = Expand(kind.On, *ReadInstruction(k.GetCode().subspan(offsets[from])));
        // The cast sign-extends the count, and unsigned wrap-around then makes backward jumps come
        // out right: offset 136 with count -10 gives 136 - 80 = 56.
        ASSERT_EQ(offsets[from + next] + static_cast<uint32_t>(jump.Get<int16_t>(kind.Field)) * kind.BytesPerCount,
                  offsets[to]);
    }
}

// A nenop always has its compact form when a kernel is packed, but is no reason of its own to pack one.
TEST(Compaction, PacksANenopOnlyWithAnInstructionThatShrinks)
{
    for (const bool withFiller : {false, true}) {
        SCOPED_TRACE(withFiller ? "with an instruction that fits" : "with nothing else that fits");
        STestKernel k(Generation::Ryss_0);
        const SEUInstruction nenop = k.Align1(Nenop, 8);
        EXPECT_EQ(TryCompact(Generation::Ryss_0, nenop), std::nullopt);
        k.Emit(nenop);
        k.Emit(k.Align1(Mov, 8, Grf(4), Imm(1 << 20)));
        if (withFiller) {
            k.EmitFiller();
        }
        const std::string before = k.Listing();
        const uint32_t size = k.CompactKernel();
        // Both cases total 32 bytes, one from three packed instructions and one from two native
        // ones. The size alone cannot tell them apart, so the size of the first instruction is
        // checked too.
        EXPECT_EQ(size, withFiller ? 8u + 16u + 8u : 32u);
        const SEUInstruction first = *ReadInstruction(k.GetCode());
        EXPECT_EQ(GetEncodedSize(first), withFiller ? 8u : 16u);
        EXPECT_EQ(Expand(Generation::Ryss_0, first).GetOpcode(), Nenop);
        if (!withFiller) {
            EXPECT_EQ(k.Listing(), before);
        }
    }
}

TEST(Compaction, LeavesAKernelWhoseJumpsItCannotFollow)
{
    STestKernel k(Generation::Ryss_0);
    // The last three take their distance from a register, so its value is unknown when the kernel
    // is packed.
    for (const SEUInstruction& jump : std::initializer_list<SEUInstruction>{
             k.Align1(Else, 8).JumpIP(4), k.Align1(Brd, 8, Null(), Grf(1)), k.Align1(Brc, 8, Null(), Grf(1)),
             k.Align1(Jmpi, 1, Ip(), Ip(), Grf(1))}) {
        k.BeginKernel({});
        k.Emit(jump);
        // The filler would shrink by itself, so an unchanged 32 bytes shows that one such jump
        // holds back the whole kernel.
        k.EmitFiller();
        const std::string before = k.Listing();
        EXPECT_EQ(k.CompactKernel(), 32u);
        EXPECT_EQ(k.Listing(), before);
    }
}

// Packing brings the target of a jump over many instructions within reach of the compact form's immediate, while the
// jump itself was placed native.
TEST(Compaction, KeepsTheNativePlaceOfAJumpThatComesWithinReach)
{
    for (const Generation generation : kGenerations) {
        SCOPED_TRACE(static_cast<int>(generation));
        STestKernel k(generation);
        constexpr uint32_t kAhead = 300; // 4800 bytes before packing, under 4096 after
        // The target is instruction 300, the last filler. If the jump keeps 16 bytes and the 299
        // fillers before the target take 8 each, it moves from byte 4800 to 2408.
        k.Emit(k.Align1(Add, 1, Ip(), Ip(), ImmD(kAhead * kEUInstructionSize)).NoMask());
        for (uint32_t index = 0; index < kAhead; ++index) {
            k.EmitFiller();
        }
        const uint32_t size = k.CompactKernel();
        std::vector<uint32_t> offsets = {0};
        // Were the jump shrunk after the others had been placed, a gap of 8 bytes would follow it
        // and this walk would lose its step. The opcode check and the number of offsets both guard
        // against that.
        while (offsets.back() < size) {
            const auto instruction = ReadInstruction(k.GetCode().subspan(offsets.back()));
            ASSERT_TRUE(instruction);
            ASSERT_NE(Expand(generation, *instruction).GetOpcode(), EUOpcode::Illegal) << "at " << offsets.back();
            offsets.push_back(offsets.back() + GetEncodedSize(*instruction));
        }
        // One jump and 300 fillers make 301 starts, and the end of the code adds one more.
        ASSERT_EQ(offsets.size(), kAhead + 2);
        // The jump sits at offset 0, so its byte distance equals the offset of its target.
        EXPECT_EQ(Expand(generation, *ReadInstruction(k.GetCode())).Get(EUField::Immediate), offsets[kAhead]);
    }
}

} // namespace
} // namespace Tests
