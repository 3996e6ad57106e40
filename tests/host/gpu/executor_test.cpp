/*
 * Hand-assembled kernels run on a simulated GPU thread, and the registers they leave behind are
 * compared with results worked out beforehand. Most tests go through CMachine, which owns the code
 * and what runs it, presets r1 to the lane numbers 0 to 7 and hands back the lanes of a register
 * as dwords. Set and Run return the machine, so that a test can chain input, run and Get in that
 * order. The barrier test builds its own threads instead, because two of them have to share one
 * memory and run as a group.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/gpu/messages/shared_functions.h"
#include "tests/host/gpu/kernel_builder.h"

namespace Host::Gpu::Testing {
namespace {

using enum Opcode;
using enum Type;
using Dwords = std::vector<uint32_t>;

// Marks a lane in the expected results whose value is unknown, either because nothing wrote it or
// because it was computed from such a lane. A lane that really holds these bits would look the
// same.
constexpr uint32_t kNeverWritten = 0xDEADDEAD;
constexpr uint32_t kAccumulator = 0x20;

class CMachine {
public:
    // The kernel is built from m_Code and not from the parameter, which has already been moved
    // from by then.
    CMachine(std::vector<uint8_t> code, const SThreadSetup& setup = {}, Generation generation = Generation::Ryss_0)
        : m_Code(std::move(code)), m_Kernel(generation, m_Code), m_Functions({generation}),
          m_Thread(m_Kernel, m_Functions, setup)
    {
        Set(1, {0, 1, 2, 3, 4, 5, 6, 7});
    }

    // Fills lanes from 0 upwards and leaves those beyond the list alone: Set(2, {7}) writes lane 0
    // of r2, and the other seven stay never-written unless something else wrote them.
    CMachine& Set(uint32_t reg, const Dwords& values)
    {
        for (uint32_t i = 0; i < values.size(); ++i) {
            m_Thread.Registers().Set(reg, i, {values[i]});
        }
        return *this;
    }

    CMachine& Run()
    {
        // The end is given in bytes. Reaching the offset just past the last instruction stops the
        // run, so test kernels need no message that ends the thread.
        m_Thread.RunUntil(static_cast<uint32_t>(m_Code.size()));
        return *this;
    }

    Dwords Get(uint32_t reg, uint32_t count = 8)
    {
        Dwords values;
        for (uint32_t i = 0; i < count; ++i) {
            const SValue value = m_Thread.Registers().Get(reg, i);
            values.push_back(value.IsWritten() ? value.Dword() : kNeverWritten);
        }
        return values;
    }

private:
    // Members are initialised in the order of their declaration: the kernel needs m_Code, and the
    // thread needs the kernel and the functions. Reordering these lines would pass on objects that
    // are not constructed yet.
    std::vector<uint8_t> m_Code;
    CKernel m_Kernel;
    CSharedFunctions m_Functions;
    CThread m_Thread;
};

// Each double becomes two dwords in the byte order of the host, so four doubles fill the eight
// lanes of one register. The copy takes 4 bytes for each dword, which is 8 for each double.
Dwords DoubleBits(const std::vector<double>& values)
{
    Dwords bits(2 * values.size());
    std::memcpy(bits.data(), values.data(), 4 * bits.size());
    return bits;
}

TEST(Executor, ComputesEdgeCasesByDirect3DRules)
{
    const uint32_t nan = FloatBits(NAN);
    // Inputs and results are raw bits, and one lane is enough. Some results worked out: a shift by
    // 33 counts as 33 & 31 = 1, so 0x80000000 becomes 0xC0000000; -7 divided by 4 leaves -3, with
    // the sign of the dividend; a field of 4 bits at bit 30 loses its upper two and gives
    // 0xC0000000; 65520 lies halfway between the largest half, 65504, and 65536, and rounds to
    // infinity.
    const struct {
        const char* Name;
        Opcode Operation;
        // Ends up in the same instruction bits for each operation, but means a condition to Cmp
        // and Sel (where 4 gives the maximum and 5 the minimum) and the function to Math.
        uint32_t Function;
        Type To, From;
        uint32_t A, B, Expected;
    } cases[] = {
        {"ftoi truncates", Mov, 0, D, F, FloatBits(-2.7f), 0, 0xFFFFFFFE},
        {"ftoi clamps", Mov, 0, D, F, FloatBits(3e10f), 0, 0x7FFFFFFF},
        {"ftou of a NaN", Mov, 0, UD, F, nan, 0, 0},
        {"utof", Mov, 0, F, UD, 0xFFFFFFFF, 0, FloatBits(4294967296.f)},
        {"a float move keeps denormals", Mov, 0, F, F, 5, 0, 5},
        {"arithmetic flushes them", Add, 0, F, F, 5, 5, 0},
        {"min skips a NaN", Sel, 5, F, F, FloatBits(3), nan, FloatBits(3)},
        {"max skips a NaN", Sel, 4, F, F, nan, FloatBits(3), FloatBits(3)},
        {"unsigned compare", Cmp, 3, UD, UD, 0x80000000, 1, 0xFFFFFFFF},
        {"signed compare", Cmp, 3, D, D, 0x80000000, 1, 0},
        {"shift counts wrap", Asr, 0, D, D, 0x80000000, 33, 0xC0000000},
        {"signed high product", Mach, 0, D, D, 0xFFFFFFFF, 5, 0xFFFFFFFF},
        {"unsigned high product", Mach, 0, UD, UD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
        {"division by zero", Math, 12, UD, UD, 7, 0, 0xFFFFFFFF},
        {"remainder", Math, 13, D, D, 0xFFFFFFF9, 4, 0xFFFFFFFD},
        {"power", Math, 10, F, F, FloatBits(2), FloatBits(5), FloatBits(32)},
        {"signed first bit", Fbh, 0, D, D, 0xFFFF0000, 0, 16},
        {"field mask", Bfi1, 0, UD, UD, 4, 30, 0xC0000000},
        {"half overflow", F32To16, 0, UD, F, FloatBits(65520), 0, 0x7C00},
        {"half denormal", F16To32, 0, F, F, 0x8001, 0, FloatBits(-0x1p-24f)},
    };
    for (const auto& c : cases) {
        CMachine machine(
            Assemble({Op(c.Operation, 1, Grf(4, c.To), Grf(2, c.From), Grf(3, c.From)).Function(c.Function)}));
        EXPECT_EQ(machine.Set(2, {c.A}).Set(3, {c.B}).Run().Get(4)[0], c.Expected) << c.Name;
    }
}

// The sine goes where the destination is, and the cosine into as much room again right after it: the next register
// for eight channels, the other half for four. Channels that the write mask leaves out keep what they held in both.
TEST(Executor, TheSineAndCosineFunctionWritesTheCosineAfterTheSine)
{
    const std::vector<float> angles = {0.0f, 0.5f, -1.0f, 2.0f, 3.14159f, -0.25f, 10.0f, 100.0f};
    Dwords bits;
    for (const float angle : angles) {
        bits.push_back(FloatBits(angle));
    }
    constexpr uint32_t k = 0xAAAAAAAA; // kept
    // Worked out in double and rounded once to float. The comparison is of bits, so the executor
    // has to arrive at exactly this float.
    const auto sine = [&](uint32_t lane) { return FloatBits(static_cast<float>(std::sin(double{angles[lane]}))); };
    const auto cosine = [&](uint32_t lane) { return FloatBits(static_cast<float>(std::cos(double{angles[lane]}))); };
    constexpr uint32_t kSinCos = static_cast<uint32_t>(MathFunction::SinCos);
    // The third case starts at byte 16, which is lane 4 of r4. Its four sines fill that register
    // up, and the cosines, 16 bytes further on, begin r5. In the last case the mask 0x5 lets x and
    // z of each group of four through.
    const struct {
        const char* Name;
        Generation Of;
        SCode Math;
        Dwords Low, High; // r4 and r5
    } cases[] = {
        {"eight channels",
         Generation::Welk,
         Op(Math, 8, Grf(4, F), Grf(2, F)).Function(kSinCos),
         {sine(0), sine(1), sine(2), sine(3), sine(4), sine(5), sine(6), sine(7)},
         {cosine(0), cosine(1), cosine(2), cosine(3), cosine(4), cosine(5), cosine(6), cosine(7)}},
        {"four channels",
         Generation::Welk,
         Op(Math, 4, Grf(4, F), Grf(2, F)).Function(kSinCos),
         {sine(0), sine(1), sine(2), sine(3), cosine(0), cosine(1), cosine(2), cosine(3)},
         {k, k, k, k, k, k, k, k}},
        {"four channels in the upper half",
         Generation::Welk,
         Op(Math, 4, Grf(4, F, 16), Grf(2, F, 16)).Function(kSinCos),
         {k, k, k, k, sine(4), sine(5), sine(6), sine(7)},
         {cosine(4), cosine(5), cosine(6), cosine(7), k, k, k, k}},
        {"a write mask",
         Generation::Ryss_0,
         Op(Math, 8, Grf(4, F), Grf(2, F).Swizzle(0xE4)).Align16(0x5).Function(kSinCos),
         {sine(0), k, sine(2), k, sine(4), k, sine(6), k},
         {cosine(0), k, cosine(2), k, cosine(4), k, cosine(6), k}},
    };
    for (const auto& c : cases) {
        CMachine machine(Assemble({c.Math}), {}, c.Of);
        // All three registers are filled beforehand, so that a lane written by mistake shows. r6
        // is there to catch a cosine that runs past r5.
        machine.Set(2, bits).Set(4, Dwords(8, k)).Set(5, Dwords(8, k)).Set(6, Dwords(8, k)).Run();
        EXPECT_EQ(machine.Get(4), c.Low) << c.Name;
        EXPECT_EQ(machine.Get(5), c.High) << c.Name;
        EXPECT_EQ(machine.Get(6), Dwords(8, k)) << c.Name;
    }
}

TEST(Executor, AddressesOperands)
{
    constexpr uint32_t n = kNeverWritten;
    // Built by hand because Grf makes direct operands only. Each lane takes its own byte address
    // from the address register. In the case below that is 60 - 4 * lane: lane 0 reads byte 60,
    // which is lane 7 of r1, as r1 starts at byte 32.
    const SArgument perLane = {1, 0, 1 << 15 | 15 << 21};
    // The region starts at byte 4, which is lane 1, and repeats one element per row of four: 1,
    // then 5. Swizzle 0x1B reverses each group of four, and mask 0xB leaves out its third lane.
    // For an immediate, the type codes of DF and B mean packed integers and packed floats, lowest
    // element first.
    const struct {
        const char* Name;
        std::vector<SCode> Program;
        // The carry goes to the accumulator: 6 + 0xFFFFFFFA is the first sum to reach 2^32.
        // Predicate control 3 gives each group of four the flag of its second lane; the compare
        // sets lane 5 alone, so the upper group takes r1 and the lower one 9. Anding with 0 gives
        // a known 0 even from an unknown value, whereas adding 0 leaves it unknown.
        Dwords Expected;
    } cases[] = {
        {"region", {Op(Mov, 8, Grf(4), Grf(1, UD, 4).Region(4, 4, 0))}, {1, 1, 1, 1, 5, 5, 5, 5}},
        {"swizzle and write mask", {Op(Mov, 8, Grf(4), Grf(1).Swizzle(0x1B)).Align16(0xB)}, {3, 2, n, 0, 7, 6, n, 4}},
        {"packed integers", {Op(Mov, 8, Grf(4), Imm(0x77665544, DF))}, {4, 5, 6, 7, 4, 5, 6, 7}},
        {"packed floats", {Op(Mov, 4, Grf(4, D), Imm(0x54C03000, B))}, {0, 1, 0xFFFFFFFE, 5, n, n, n, n}},
        {"an address for each lane",
         {Op(Mul, 8, Grf(2, D), Grf(1, D).Negated(), Imm(4)), Op(Add, 8, Arf(0x10, UW), Grf(2), Imm(60)),
          Op(Mov, 8, Grf(4), perLane)},
         {7, 6, 5, 4, 3, 2, 1, 0}},
        {"carry",
         {Op(Addc, 8, Grf(2), Grf(1), Imm(0xFFFFFFFA)), Op(Mov, 8, Grf(4), Arf(kAccumulator))},
         {0, 0, 0, 0, 0, 0, 1, 1}},
        {"replicated predicate",
         {Op(Cmp, 8, {}, Grf(1).Swizzle(0xE4), Imm(5)).Align16().When(Condition::Equal),
          Op(Sel, 8, Grf(4), Grf(1).Swizzle(0xE4), Imm(9)).Align16().Predicated(3)},
         {9, 9, 9, 9, 4, 5, 6, 7}},
        {"masking off never-written bits",
         {Op(And, 2, Grf(4), Grf(9), Imm(0)), Op(Add, 1, Grf(4), Grf(9), Imm(0))},
         {n, 0, n, n, n, n, n, n}},
        // Whatever its bits, an integer equals itself, but a float may be a NaN.
        {"an integer compared with itself",
         {Op(Cmp, 8, {}, Grf(9), Grf(9)).When(Condition::Equal), Op(Sel, 8, Grf(4), Grf(1), Imm(9)).Predicated()},
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a float compared with itself",
         {Op(Cmp, 8, {}, Grf(9, F), Grf(9, F)).When(Condition::Equal), Op(Sel, 8, Grf(4), Grf(1), Imm(9)).Predicated()},
         {n, n, n, n, n, n, n, n}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CMachine(Assemble(c.Program)).Run().Get(4), c.Expected) << c.Name;
    }
}

TEST(Executor, RunsThreeSourceInstructions)
{
    // mad r4 = r2 + r3 * (replicated r3.1)
    const SCode mad = {
        {0x0060015B, 0x041E0000, 0x390001C8 | 2 << 12, 0x00072000 | 3 << 1 | 1 << 10 | 1 << 19 | 3 << 22}};
    // Op lays out two sources at most, hence the raw words for mad. r3 holds lane + 1, so r3.1 is
    // 2 and lane 0 gets 100 + 1 * 2 = 102. The last move turns the floats into integers for the
    // comparison.
    CMachine machine(Assemble(
        {Op(Mov, 8, Grf(2, F), Imm(100)), Op(Add, 8, Grf(3, F), Grf(1), Imm(1)), mad, Op(Mov, 8, Grf(4), Grf(4, F))}));
    EXPECT_EQ(machine.Run().Get(4), (Dwords{102, 104, 106, 108, 110, 112, 114, 116}));
}

TEST(Executor, RunsCompactedInstructions)
{
    // add (8) r4:d r1<8;8,1>:d 0x123:d, by the indices of each generation's tables
    for (const auto& [generation, control, types, source] :
         {std::tuple{Generation::Welk, 2u, 10u, 2u}, {Generation::Ryss_0, 11u, 14u, 28u}}) {
        // The source index straddles the two dwords: its low two bits end the first and the rest
        // begin the second, so 28 splits into 0 and 7. The immediate is split too, into 1 at bit 3
        // and 0x23 in the top byte.
        const uint32_t words[] = {64 | control << 8 | types << 13 | 1 << 29 | source << 30,
                                  source >> 2 | 1 << 3 | 4 << 8 | 1 << 16 | 0x23u << 24};
        // A compacted instruction takes 8 bytes, and Assemble deals in 16-byte ones.
        std::vector<uint8_t> code(sizeof(words));
        std::memcpy(code.data(), words, sizeof(words));
        EXPECT_EQ(CMachine(code, {}, generation).Run().Get(4, 3), (Dwords{0x123, 0x124, 0x125}));
    }
}

TEST(Executor, GivesDoublesTheirChannels)
{
    // The extra bit selects the upper half of the dispatch mask. Of 0xD2 that is 0xD, binary 1101,
    // so the second double keeps its 0. The lower half would have let only the second one through.
    const SCode upperNibble = Op(Add, 8, Grf(4, DF), Grf(2, DF), Grf(2, DF)).With(1, 1 << 15);
    CMachine serial(Assemble({upperNibble}), {.DispatchMask = 0xD2});
    serial.Set(2, DoubleBits({1, 2, 3, 0.1})).Set(4, DoubleBits({0, 0, 0, 0}));
    EXPECT_EQ(serial.Run().Get(4), DoubleBits({2, 0, 6, 0.2}));

    // Here doubles 0 and 1 go with the low four mask bits and 2 and 3 with the high four. The
    // swizzle works on dword pairs and so swaps neighbouring doubles: 3, 4 becomes 4, 3.
    CMachine parallel(Assemble({Op(Mov, 8, Grf(4, DF), Grf(2, DF).Swizzle(0x4E)).Align16()}),
                      {.DispatchMask = 0xF0, .ChannelParallel = true});
    parallel.Set(2, DoubleBits({1, 2, 3, 4})).Set(4, DoubleBits({0, 0, 0, 0}));
    EXPECT_EQ(parallel.Run().Get(4), DoubleBits({0, 0, 4, 3}));
}

TEST(Executor, LoopsDiverge)
{
    // for (i = 0; i != lane; ) { ++i; if (i == 2) continue; if (i & 1) sum += i; else sum += 100; }
    for (const Generation g : {Generation::Welk, Generation::Ryss_0}) {
        // The first move covers 16 channels and ignores the mask, so it clears both r3 and r4,
        // even in lane 7, which is switched off. The second distance of the break depends on the
        // generation: Welk wants the instruction after the while, Ryss_0 the while itself.
        const std::vector<SCode> program = {
            Op(Mov, 16, Grf(3), Imm(0)).NoMask(),
            Op(Cmp, 8, {}, Grf(3), Grf(1)).When(Condition::Equal),
            Branch(g, Break, 10, g == Generation::Welk ? 11 : 10).Predicated(),
            Op(Add, 8, Grf(3), Grf(3), Imm(1)),
            Op(Cmp, 8, {}, Grf(3), Imm(2)).When(Condition::Equal),
            Branch(g, Cont, 7, 7).Predicated(),
            Op(And, 8, {}, Grf(3), Imm(1)).When(Condition::NotEqual),
            Branch(g, If, 3, 4).Predicated(),
            Op(Add, 8, Grf(4), Grf(4), Grf(3)),
            Branch(g, Else, 2),
            Op(Add, 8, Grf(4), Grf(4), Imm(100)),
            Branch(g, Endif, 1),
            Branch(g, While, -11),
            Op(Add, 8, Grf(4), Grf(4), Imm(1000)),
        };
        // Lane 5 adds 1, skips 2, then adds 3, 100 and 5, which makes 109. The final 1000 shows
        // that all seven enabled lanes are back together after the loop.
        EXPECT_EQ(CMachine(Assemble(program), {.DispatchMask = 0x7F}, g).Run().Get(4),
                  (Dwords{1000, 1001, 1001, 1004, 1104, 1109, 1209, 0}));
    }
}

TEST(Executor, SwitchesFallThroughInAnyOrder)
{
    // switch (lane) { case 1: sum += 1; break; default: sum += 10; case 2: sum += 100; }, with the default moved last
    constexpr Generation g = Generation::Welk;
    const auto test = [](uint32_t value, uint32_t skip) {
        SCode code = Op(Case, 8, {}, Grf(1, D), Imm(value, D)).When(Condition::Equal);
        // The distance replaces the upper half of the word. With could not do this, since it only
        // sets bits and Op has already put the destination there.
        code.Words[1] = (code.Words[1] & 0xFFFF) | 2 * skip << 16;
        return code;
    };
    // Lanes that match neither test reach the default near the end, and its break goes back three
    // instructions into the body of case 2. Lane 0 thus collects 10 + 100 + 1000, while lane 2
    // gets 100 + 1000.
    const std::vector<SCode> program = {
        Op(Mov, 8, Grf(4), Imm(0)),
        test(1, 3),
        Op(Add, 8, Grf(4), Grf(4), Imm(1)),
        Branch(g, Break, 6, 6),
        test(2, 3),
        Op(Add, 8, Grf(4), Grf(4), Imm(100)),
        Branch(g, Break, 3, 3),
        Op(Add, 8, Grf(4), Grf(4), Imm(10)),
        Branch(g, Break, -3, -3),
        Op(Add, 8, Grf(4), Grf(4), Imm(1000)),
    };
    EXPECT_EQ(CMachine(Assemble(program), {}, g).Run().Get(4, 4), (Dwords{1110, 1001, 1100, 1110}));
}

TEST(Executor, ReturnsWhenTheLastCallerDoes)
{
    constexpr Generation g = Generation::Ryss_0;
    const SCode ret = Op(Ret, 2, {}, Grf(5, D));
    // The call enters at the fourth instruction and keeps the return address in r5. Lanes 0 to 2
    // return from inside the if, the others at the end, and the addition after the call must run
    // once for all eight. The jmpi counts from the instruction after it: 2 + 1 + 7 = 10 is the end
    // of the kernel, past the subroutine.
    const std::vector<SCode> program = {
        Op(Call, 2, Grf(5, D)).With(3, 2 * 3),
        Op(Add, 8, Grf(4), Grf(4), Imm(10)),
        Branch(g, Jmpi, 7),
        Op(Mov, 8, Grf(4), Imm(1)),
        Op(Cmp, 8, {}, Grf(1), Imm(3)).When(Condition::Less),
        Branch(g, If, 2, 2).Predicated(),
        ret,
        Branch(g, Endif, 1),
        Op(Mov, 8, Grf(4), Imm(2)),
        ret,
    };
    EXPECT_EQ(CMachine(Assemble(program)).Run().Get(4), (Dwords{11, 11, 11, 12, 12, 12, 12, 12}));
}

TEST(Executor, RefusesWhatItCannotRun)
{
    constexpr Generation g = Generation::Ryss_0;
    const SCode nop = Op(Nop, 1);
    // Expected is a part of the fault's text, so the rest of the wording may change freely. The
    // while that jumps back for ever relies on the instruction limit set below to end in a fault.
    const struct {
        std::vector<SCode> Program;
        const char* Expected;
    } cases[] = {
        {{nop, Op(static_cast<Opcode>(3), 8)}, "offset 0x10: unknown opcode 3"},
        {{Op(Cmp, 8, {}, Grf(1), Grf(1)).Function(10)}, "conditional modifier 10"},
        {{Op(Mov, 16, Grf(127), Imm(0)).NoMask()}, "runs off the end"},
        {{Op(Mov, 8, Register(2, 1, UD), Imm(0))}, "has no register"},
        {{Op(Cmp, 8, {}, Grf(9), Imm(0)).When(Condition::Equal), Branch(g, If, 1).Predicated()}, "never-written"},
        {{nop, Branch(g, While, -1)}, "does not end"},
        {{Branch(g, Break, 1, 1), nop}, "the break names no while"},
        {{nop, Branch(g, Break, -1, -1), Branch(g, While, -2)}, "does not lie ahead"},
        {{Branch(g, Jmpi, 9)}, "leaves the kernel"},
        {{Op(Wait, 1)}, "waits for ever"},
        {{SendTo(SharedFunction::DataCache, 8, {}, 1, Lengths(1, 0) | 9 << 14)}, "no message of type 9"},
    };
    for (const auto& c : cases) {
        // The machine is constructed inside the action too, so a fault raised while the kernel is
        // being set up counts as well as one raised while it runs.
        const std::string fault = FaultOf([&] { CMachine(Assemble(c.Program), {.InstructionLimit = 100}).Run(); });
        EXPECT_NE(fault.find(c.Expected), std::string::npos) << c.Expected << " / " << fault;
    }
}

TEST(Executor, ThreadsMeetAtTheBarrier)
{
    // Each thread writes its number to shared memory and reads that of the other.
    constexpr uint32_t kOneChannelOfSharedMemory = 0x2E << 8 | 254;
    // The write takes its address from r1 and its data from r2, which is why the number is copied
    // first: a payload is a run of consecutive registers. The xor with 4 then turns address 0 into
    // 4 and 4 into 0, the place of the other thread. Without the wait, a thread could read before
    // the other has written.
    const std::vector<uint8_t> code = Assemble({
        Op(Mov, 1, Grf(2), Grf(1)),
        SendTo(SharedFunction::DataCache, 8, {}, 1, Lengths(2, 0) | 13 << 14 | kOneChannelOfSharedMemory),
        SendTo(SharedFunction::Gateway, 8, {}, 0, Lengths(1, 0) | 4),
        Op(Wait, 1),
        Op(Xor, 1, Grf(1), Grf(1), Imm(4)),
        SendTo(SharedFunction::DataCache, 8, Grf(4), 1, Lengths(1, 1) | 5 << 14 | kOneChannelOfSharedMemory),
        SendTo(SharedFunction::ThreadSpawner, 8, {}, 0, 0x82000010),
    });
    CKernel kernel(Generation::Ryss_0, code);
    // Two dwords, one for each thread, at byte addresses 0 and 4.
    CTrackedMemory shared(8);
    CSharedFunctions functions({.SharedMemory = &shared});
    CThread first(kernel, functions, {.DispatchMask = 1});
    CThread second(kernel, functions, {.DispatchMask = 1});
    first.Registers().Set(1, 0, {0});
    second.Registers().Set(1, 0, {4});
    // The threads have to run as a group: run alone to its end, the first would wait for a partner
    // that has not started.
    CThread::RunGroup(std::array{&first, &second});
    EXPECT_EQ(first.Registers().Get(4, 0), SValue{4});
    EXPECT_EQ(second.Registers().Get(4, 0), SValue{0});
}

} // namespace
} // namespace Host::Gpu::Testing
