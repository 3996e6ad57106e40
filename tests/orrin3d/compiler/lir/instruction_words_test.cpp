// The exact words that the low-level instructions emit, worked out by hand from the instruction format: the model of
// the processor reads what we write, so a field that both get wrong would pass every test that runs the code.
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"
#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

namespace Orrin3D::Tests {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

using CWords = std::vector<uint32_t>;

class InstructionWords : public CEmissionFixture {
protected:
    // Every dword of every instruction emitted, in order, before labels are resolved.
    CWords Words()
    {
        for (const COrvLIRInstruction& instruction : list) {
            EXPECT_EQ(instruction.EmitEU(code), Status::Success) << ToString(list);
        }
        CWords words;
        for (const SEUInstruction& instruction : code.GetInstructions()) {
            words.insert(words.end(), std::begin(instruction.Words), std::end(instruction.Words));
        }
        return words;
    }

    // Compares r10 with r11 into r20 and f0.1.
    COrvCPComparisonInstruction& CompareIntoRegister(LIRCondition condition)
    {
        auto& compare = list.Append(CreateCPComparisonInstruction(lir, ParallelCompareOp::ICMP, 8, true));
        compare.SetCondition(condition);
        compare.SetSource(0, 10);
        compare.SetSource(1, 11);
        compare.FlagDestination().Values = {1};
        compare.SetDestination(0, 20);
        return compare;
    }

    // The Align16 no-operation image that every vector instruction starts from.
    static constexpr uint32_t kNop16[] = {0x0080017E, 0x200F0000, 0x000E0004, 0x000E0004};
};

INSTANTIATE_TEST_SUITE_P(Generations, InstructionWords, kAllGenerations);

// Registers 10 and 11 compared into register 20 and flag f0.1, greater (modifier 3): opcode 0x10, Align16, eight
// channels, D sources; each source at vertical stride 3 with the identity swizzle; the flag sub-register in the first
// source's word.
TEST_P(InstructionWords, ComparisonIntoARegisterAndAFlag)
{
    CompareIntoRegister(LIRCondition::Greater);
    const uint32_t d0 = 0x10 | 1 << 8 | 3 << 21 | 3 << 24;
    const uint32_t types = 1 | 1 << 2 | 1 << 5 | 1 << 7 | 1 << 10 | 1 << 12;
    EXPECT_THAT(Words(), ElementsAre(d0, 0x200F0000 | types | 20 << 21, 0x000E0004 | 10 << 5 | 3 << 21 | 1 << 25,
                                     0x000E0004 | 11 << 5 | 3 << 21));
}

// Without a result the compare writes the null register under the flag's mask, and switches threads where the
// platform asks for it. Source 0 is negated, absolute, swizzled wzyx, read from the upper half and replicated (vertical
// stride 0); source 1 is an immediate of the compare's type, packed floats for the vector form.
TEST_P(InstructionWords, ComparisonIntoAFlagAlone)
{
    struct SCase {
        ParallelCompareOp Opcode;
        bool Switches;
        uint32_t Type, LiteralType;
    };
    for (const auto& [opcode, switches, type, literalType] :
         {SCase{ParallelCompareOp::UCMP, false, 0, 0}, SCase{ParallelCompareOp::UCMP, true, 0, 0},
          SCase{ParallelCompareOp::VFCMP, true, 7, 5}}) {
        Restart();
        adapter.Set(Platform::Workaround::ThreadSwitchOnFlagWrite, switches);
        auto& compare = list.Append(CreateCPComparisonInstruction(lir, opcode, 8));
        compare.SetCondition(LIRCondition::LessEqual);
        compare.SetSource(0, 10);
        SLIRSource& first = compare.Source(0);
        first.SubRegister = 4;
        first.Swizzle = "wzyx";
        first.Replicated = true;
        first.Negate = first.Absolute = true;
        compare.SetSourceLiteral(1, 0x30405060);
        compare.FlagDestination().Values = {1};
        const uint32_t d0 = 0x10 | 1 << 8 | 3 << 21 | 6 << 24 | (switches ? 2u << 14 : 0);
        const uint32_t d1 = 0x200F0000 | type << 2 | 1 << 5 | type << 7 | 3 << 10 | literalType << 12;
        const uint32_t d2 = 0xB | 1 << 4 | 10 << 5 | 1 << 13 | 1 << 14 | 1 << 16 | 1 << 25;
        EXPECT_THAT(Words(), ElementsAre(d0, d1, d2, 0x30405060)) << static_cast<int>(opcode);
    }
}

// A partial write brings the kept channels of the previous value (register 30) into register 20 first, and a flag
// that moves (f0.1 to f0.0) is copied by an Align1 move of one word without mask.
TEST_P(InstructionWords, ComparisonCopiesThePreviousResultAndFlag)
{
    auto& compare = CompareIntoRegister(LIRCondition::Equal);
    compare.FlagDestination().WriteMask = kMaskXY;
    compare.SetDestination(0, 30);
    compare.Destination(0).WriteMask = kMaskXY;
    compare.AddImplicitSourcesForPartialWrites();
    compare.FlagDestination().Values = {0};
    compare.SetDestination(0, 20);
    const uint32_t move16 = 0x01 | 1 << 8 | 3 << 21;
    const uint32_t d0 = 0x10 | 1 << 8 | 3 << 21 | 1 << 24;
    const uint32_t types = 1 | 1 << 2 | 1 << 5 | 1 << 7 | 1 << 10 | 1 << 12;
    EXPECT_THAT(Words(),
                ElementsAre(
                    // mov (8) r20.zw:ud r30:ud
                    move16, 0x200C0000 | 1 | 1 << 5 | 20 << 21, 0x000E0004 | 30 << 5 | 3 << 21, 0x000E0004,
                    // mov (1) f0.0:uw f0.1:uw, no mask
                    0x01 | 1 << 9, 2 << 2 | 2 << 7 | 0x30 << 21 | 1 << 29, 0x30 << 5 | 2, 0,
                    // cmp.z (8) r20.xy:d r10:d r11:d into f0.0
                    d0, 0x20030000 | types | 20 << 21, 0x000E0004 | 10 << 5 | 3 << 21, 0x000E0004 | 11 << 5 | 3 << 21));
}

// After Welk a flag may also move to or from a half of f1, architecture register 0x31: the move names that register and
// the half's byte, and the compare names the flag in bits 25-26 of its third word.
TEST_P(InstructionWords, ComparisonCopiesAFlagOfTheSecondFlagRegister)
{
    if (IsWelk()) {
        GTEST_SKIP() << "Welk has one flag register";
    }
    struct SCase {
        ValueNumber From, To;
        uint32_t FromRegister, FromByte, ToRegister, ToByte;
    };
    for (const SCase& move : {SCase{1, 2, 0x30, 2, 0x31, 0}, SCase{3, 0, 0x31, 2, 0x30, 0}}) {
        Restart();
        auto& compare = CompareIntoRegister(LIRCondition::Equal);
        compare.FlagDestination().Values = {move.From};
        compare.FlagDestination().WriteMask = kMaskXY;
        compare.AddImplicitSourcesForPartialWrites();
        compare.FlagDestination().Values = {move.To};
        const uint32_t d0 = 0x10 | 1 << 8 | 3 << 21 | 1 << 24;
        const uint32_t types = 1 | 1 << 2 | 1 << 5 | 1 << 7 | 1 << 10 | 1 << 12;
        EXPECT_THAT(Words(), ElementsAre(
                                 // mov (1) f<to>:uw f<from>:uw, no mask
                                 0x01 | 1 << 9, 2 << 2 | 2 << 7 | move.ToByte << 16 | move.ToRegister << 21 | 1 << 29,
                                 move.FromRegister << 5 | move.FromByte, 0,
                                 // cmp.z (8) r20:d r10:d r11:d into the flag
                                 d0, 0x200F0000 | types | 20 << 21, 0x000E0004 | 10 << 5 | 3 << 21 | move.To << 25,
                                 0x000E0004 | 11 << 5 | 3 << 21))
            << "from flag " << move.From << " to " << move.To;
    }
}

// Align1 regions by execution size and type: <8;8,1> with stride 1 for dwords, <16;8,2> with stride 2 for words, and
// <0;1,0> for a scalar source; element offsets scale by the stride.
constexpr uint32_t kRegion881 = 4 << 21 | 3 << 18 | 1 << 16, kRegion1682 = 5 << 21 | 3 << 18 | 2 << 16;

// fadd.sat (8) (-f0.1) r20:f -r10.2:f (abs)r12.0<0;1,0>:f
TEST_P(InstructionWords, SerialOperationFields)
{
    COrvCSALUInstruction& add = list.Append(CreateCSALUInstruction(lir, SerialOp::FADD, 8, 1, true));
    add.FlagSource().Values = {1};
    add.SetPredicateInverted(true);
    add.SetSource(0, 10);
    add.Source(0).SubRegister = 2;
    add.Source(0).Negate = true;
    add.SetSource(1, 12);
    add.Source(1).Scalar = true;
    add.Source(1).Absolute = true;
    add.SetDestination(0, 20);
    add.Destination(0).Saturate = true;
    const uint32_t d0 = 0x40 | 1 << 16 | 1 << 20 | 3 << 21 | 1u << 31;
    const uint32_t d1 = 1 | 7 << 2 | 1 << 5 | 7 << 7 | 1 << 10 | 7 << 12 | 20 << 21 | 1 << 29;
    EXPECT_THAT(Words(), ElementsAre(d0, d1, 8 | 10 << 5 | 1 << 14 | kRegion881 | 1 << 25, 12 << 5 | 1 << 13));
}

// A 16-bit add of sixteen channels is two of eight, the second one register higher and in the second quarter:
// add (8) r20<2>:w r10.1<16;8,2>:w r12<16;8,2>:w, then the same on r21, r11 and r13.
TEST_P(InstructionWords, SerialWordOperationSplitsIntoHalves)
{
    COrvCSALUInstruction& add = list.Append(CreateCSALUInstruction(lir, SerialOp::SADD, 16, 2));
    add.SetSource(0, 10);
    add.Source(0).SubRegister = 1;
    add.SetSource(1, 12);
    add.SetDestination(0, 20);
    const uint32_t types = 1 | 3 << 2 | 1 << 5 | 3 << 7 | 1 << 10 | 3 << 12 | 2 << 29;
    CWords expected;
    for (const uint32_t half : {0u, 1u}) {
        expected.insert(expected.end(), {0x40 | half << 12 | 3 << 21, types | (20 + half) << 21,
                                         4 | (10 + half) << 5 | kRegion1682, (12 + half) << 5 | kRegion1682});
    }
    EXPECT_THAT(Words(), ElementsAreArray(expected));
}

// Align16 branches of eight channels that jump to label 5. A branch on a flag reads it through a replicated swizzle
// (predicate 2 + the component) and, on Welk, has null sources of type D at vertical stride 3 and the label in the
// second word over an immediate destination of word type; Ryss sets no sources and carries the label as its jump
// (and, for an if, its update) count in the last word.
TEST_P(InstructionWords, Align16BranchOnAFlag)
{
    auto& branch = list.Append(CreateFlowControlInstructionWithFlag(lir, FlowOp::IF_F, 8));
    branch.FlagSource().Values = {1};
    branch.FlagSource().Swizzle = "y";
    branch.SetPredicateInverted(true);
    branch.RecordSourceLiteral(0, 5);
    branch.RecordSourceLiteral(1, 6);
    const uint32_t d0 = 0x22 | 1 << 8 | 3 << 16 | 1 << 20 | 3 << 21;
    if (IsWelk()) {
        EXPECT_THAT(Words(),
                    ElementsAre(d0, 5 << 16 | 1 << 7 | 1 << 12 | 3 | 3 << 2, 0x006E0004 | 1 << 25, 0x006E0004));
    } else {
        EXPECT_THAT(Words(), ElementsAre(d0, 0x200F0000, 0x000E0004 | 1 << 25, 6 << 16 | 5));
    }
}

// if.z (8) r10:d r11.yxzw:d on Welk: the compared sources in place of the null ones.
TEST_P(InstructionWords, Align16BranchOnAComparison)
{
    if (!IsWelk()) {
        GTEST_SKIP() << "only Welk compares inside a branch";
    }
    auto& branch = list.Append(CreateFlowControlInstructionWithFlag(lir, FlowOp::IF_ICMP, 8));
    branch.SetCondition(LIRCondition::Equal);
    branch.SetSource(0, 10);
    branch.SetSource(1, 11);
    branch.Source(1).Swizzle = "yxzw";
    branch.RecordSourceLiteral(0, 5);
    const uint32_t d0 = 0x22 | 1 << 8 | 3 << 21 | 1 << 24;
    const uint32_t d1 = 5 << 16 | 1 << 5 | 1 << 7 | 1 << 10 | 1 << 12 | 3 | 3 << 2;
    EXPECT_THAT(Words(), ElementsAre(d0, d1, 0x006E0004 | 10 << 5, 0x006E0001 | 11 << 5));
}

// Calls and returns of two channels, through the dword r6.2 or through the stack whose pointer is the word r5.0. The
// stack is set up at the place of r10.0 plus the eight bytes of the first entry; a call through it copies the pointer
// into a0.7, pushes and calls through a0.7; a return pops and returns through it.
TEST_P(InstructionWords, CallsAndReturns)
{
    constexpr uint32_t kStack = COrvLIRFunctionInstruction::kReturnStack, kLabel = 3;
    AppendFunction(FunctionOp::SETIPSTACK, 5, 10);
    AppendFunction(FunctionOp::CALL, 6, kLabel, 2);
    AppendFunction(FunctionOp::RET, 6, 2);
    AppendFunction(FunctionOp::CALL, 5, kLabel, kStack);
    AppendFunction(FunctionOp::RET, 5, kStack);
    constexpr uint32_t kRegion221 = 2 << 21 | 1 << 18 | 1 << 16, kStride1 = 1 << 29, kNoMask = 1 << 9;
    constexpr uint32_t kCall = 0x2C | 1 << 21, kRet = 0x2D | 1 << 21;
    constexpr uint32_t kPointerWord = 5 << 5; // r5.0 as a source
    // mov (1) a0.7:uw r5.0<0;1,0>:uw
    const CWords copyPointer = {0x01 | kNoMask, 2 << 2 | 1 << 5 | 2 << 7 | 14 << 16 | 0x10 << 21 | kStride1,
                                kPointerWord, 0};
    // add (1) r5.0:w r5.0<0;1,0>:w step:w; the processor reads the low half of a word immediate, and every word
    // immediate that we emit repeats it in the high half.
    const auto step = [&](uint32_t by) {
        return CWords{0x40 | kNoMask, 1 | 3 << 2 | 1 << 5 | 3 << 7 | 3 << 10 | 3 << 12 | 5 << 21 | kStride1,
                      kPointerWord, by * 0x10001};
    };
    CWords expected = {// mov (1) r5.0:uw 328:ud
                       0x01, 1 | 2 << 2 | 3 << 5 | 5 << 21 | kStride1, 0, (8 * 10) * 4 + 8,
                       // call (2) r6.2:d null<2;2,1>:d
                       kCall, 1 | 1 << 2 | 1 << 7 | 8 << 16 | 6 << 21 | kStride1, kRegion221, kLabel,
                       // ret (2) null:d r6.2<2;2,1>:d
                       kRet, 1 << 2 | 1 << 5 | 1 << 7 | kStride1, 8 | 6 << 5 | kRegion221, 0};
    const CWords push = step(8), pop = step(0xFFF8);
    expected.insert(expected.end(), copyPointer.begin(), copyPointer.end());
    expected.insert(expected.end(), push.begin(), push.end());
    // call (2) r[a0.7]:d null<2;2,1>:d
    expected.insert(expected.end(), {kCall, 1 | 1 << 2 | 1 << 7 | 7 << 26 | kStride1 | 1u << 31, kRegion221, kLabel});
    expected.insert(expected.end(), pop.begin(), pop.end());
    expected.insert(expected.end(), copyPointer.begin(), copyPointer.end());
    // ret (2) null:d r[a0.7]<2;2,1>:d
    expected.insert(expected.end(), {kRet, 1 << 2 | 1 << 5 | 1 << 7 | kStride1, 7 << 10 | 1 << 15 | kRegion221, 0});
    expected.insert(expected.end(), push.begin(), push.end());
    EXPECT_THAT(Words(), ElementsAreArray(expected));
}

// Welk's barrier and fence, from the thread header r2 through message register m3, every instruction without mask.
TEST_P(InstructionWords, WelkBarrierAndFence)
{
    if (!IsWelk()) {
        GTEST_SKIP() << "later generations synchronise otherwise";
    }
    constexpr uint32_t kNoMask = 1 << 9, kStride1 = 1 << 29, kEight = 3 << 21;
    constexpr uint32_t kMove = 0x01 | kNoMask | kEight;
    for (const SyncOp opcode : {SyncOp::SYNC, SyncOp::MEMORY_FENCE}) {
        Restart();
        auto& sync = list.Append(CreateWelkSyncInstruction(lir, opcode, 8));
        sync.SetSource(0, 2);
        sync.SetDestination(0, 20);
        sync.Message().Registers[0] = 3;
        if (opcode == SyncOp::SYNC) {
            // The request in r20 names r20 in bits 16-23 of its third dword; the gateway's reply goes to r21, and
            // the thread waits on n0.
            EXPECT_THAT(Words(),
                        ElementsAre(kMove, 1 | 1 << 5 | 20 << 21 | kStride1, 2 << 5 | kRegion881, 0,               //
                                    0x05 | kNoMask, 1 | 1 << 5 | 3 << 10 | 8 << 16 | 20 << 21 | kStride1,          //
                                    8 | 20 << 5, 0xFF00FFFF,                                                       //
                                    0x06 | kNoMask, 1 | 1 << 5 | 3 << 10 | 8 << 16 | 20 << 21 | kStride1,          //
                                    8 | 20 << 5, 20 << 16,                                                         //
                                    kMove, 2 | 1 << 5 | 3 << 21 | kStride1, 20 << 5 | kRegion881, 0,               //
                                    0x31 | kNoMask | kEight | 3 << 24, 1 | 2 << 5 | 3 << 10 | 21 << 21 | kStride1, //
                                    3 << 5 | kRegion881, 1 << 25 | 1 << 20 | 1 << 14 | 4,                          //
                                    0x30 | kNoMask, 0x90 << 21 | kStride1, 0x90 << 5, 0));
        } else {
            // A committed write of scattered dwords with a header to the stateless surface 255, whose reply in r20
            // is read back.
            const uint32_t descriptor = 3 << 25 | 1 << 20 | 1 << 19 | 1 << 17 | 11 << 13 | 2 << 8 | 255;
            EXPECT_THAT(Words(),
                        ElementsAre(kMove, 2 | 1 << 5 | 3 << 21 | kStride1, 2 << 5 | kRegion881, 0,                //
                                    kMove, 2 | 1 << 2 | 3 << 5 | 4 << 21 | kStride1, 0, 0xFFFFFFFF,                //
                                    0x31 | kNoMask | kEight | 5 << 24, 1 | 2 << 5 | 3 << 10 | 20 << 21 | kStride1, //
                                    3 << 5 | kRegion881, descriptor,                                               //
                                    kMove, 1 | 1 << 5 | 20 << 21 | kStride1, 20 << 5 | kRegion881, 0));
        }
    }
}

// The moves of a coefficient into the accumulator: which constant each loads, and the vertical-stride field of its
// immediate source, which is 1 on some of them, as it is on the arc cosine's move of 0 into the result where the series
// does not reach. Both comparisons of each function switch threads where the platform asks for it.
TEST_P(InstructionWords, ArcFunctionAccumulatorLoadsAndComparisons)
{
    struct SCase {
        ParallelOp Opcode;
        std::vector<std::pair<uint32_t, uint32_t>> Loads;
        std::vector<std::pair<uint32_t, uint32_t>> ImmediateResults = {}; // where the comparison did not hold
    };
    const SCase cases[] = {
        {ParallelOp::FATAN,
         {{0x3B0495A6, 0}, {0x3F8F8FEF, 1}, {0x3E3AF35E, 1}, {0x3F800000, 0}, {0x3F230DD8, 0}, {0x283424DC, 0}}},
        {ParallelOp::FACOS, {{0x3E27D82F, 0}, {0xBBB4C349, 1}, {0xB6F2E8FA, 1}}, {{0, 1}}},
    };
    for (const auto& [opcode, loads, immediateResults] : cases) {
        for (const bool switches : {false, true}) {
            Restart();
            adapter.Set(Platform::Workaround::ThreadSwitchOnFlagWrite, switches);
            auto& arc = list.Append(CreateCPALUInstruction(lir, opcode, 8));
            arc.SetSource(0, 10);
            arc.SetDestination(0, 20);
            arc.SetDestination(1, 30);
            arc.FlagDestination().Values = {1};
            std::vector<std::pair<uint32_t, uint32_t>> actual, results;
            std::vector<uint32_t> threadControls;
            Words();
            for (const SEUInstruction& instruction : code.GetInstructions()) {
                if (instruction.GetOpcode() == EUOpcode::Mov && instruction.Get(EUField::DstFile) == 0 &&
                    instruction.Get(EUField::DstRegister) == 0x20) {
                    actual.emplace_back(instruction.Words[3], instruction.Get(EUField::SrcVerticalStride));
                }
                if (instruction.GetOpcode() == EUOpcode::Mov && instruction.Get(EUField::DstFile) == 1 &&
                    instruction.Get(EUField::DstRegister) == 20 && instruction.Get(EUField::PredicateInverse) == 1) {
                    results.emplace_back(instruction.Words[3], instruction.Get(EUField::SrcVerticalStride));
                }
                if (instruction.GetOpcode() == EUOpcode::Cmp) {
                    threadControls.push_back(instruction.Get(EUField::ThreadControl));
                }
            }
            EXPECT_THAT(actual, ElementsAreArray(loads));
            EXPECT_THAT(results, ElementsAreArray(immediateResults));
            EXPECT_THAT(threadControls, ElementsAre(switches ? 2 : 0, switches ? 2 : 0));
        }
    }
}

// Welk's native math of eight channels: math.rcp (8) r20:f -r10<8;8,1>:f null<8;8,1>:f, and a power with its second
// source in place of the null register. Neither carries a write mask or a quarter.
TEST_P(InstructionWords, WelkNativeMath)
{
    if (!IsWelk()) {
        GTEST_SKIP() << "later generations encode math otherwise";
    }
    constexpr uint32_t kDestination = 1 | 7 << 2 | 1 << 5 | 7 << 7 | 20 << 21 | 1 << 29;
    constexpr uint32_t kRegion = 0x8D << 16;
    for (const ParallelOp opcode : {ParallelOp::FRCP, ParallelOp::FPOW}) {
        Restart();
        auto& math = list.Append(CreateCPALUInstruction(lir, opcode, 8));
        math.SetSource(0, 10);
        math.Source(0).Negate = true;
        if (opcode == ParallelOp::FPOW) {
            math.SetSource(1, 11);
            math.Source(1).Absolute = true;
        }
        math.SetDestination(0, 20);
        if (opcode == ParallelOp::FRCP) {
            EXPECT_THAT(Words(), ElementsAre(0x38 | 3 << 21 | 1 << 24, kDestination | 7 << 12,
                                             10 << 5 | 1 << 14 | kRegion, kRegion));
        } else {
            EXPECT_THAT(Words(), ElementsAre(0x38 | 3 << 21 | 10 << 24, kDestination | 1 << 10 | 7 << 12,
                                             10 << 5 | 1 << 14 | kRegion, 11 << 5 | 1 << 13 | kRegion));
        }
    }
}

// The same at width 4 with the source and the result in the upper halves of r10 and r20, writing x alone. The source is
// first brought to the start of r40, the first register of the work space, which no mask holds back; math reads it
// there as <4;4,1> (0x69 in bits 16-24), and the null source has that region too. The accumulator keeps the upper half
// of r20 around the math and gives its y, z and w back.
TEST_P(InstructionWords, WelkNativeMathInTheUpperHalves)
{
    if (!IsWelk()) {
        GTEST_SKIP() << "later generations encode math otherwise";
    }
    code.HalfRegisters = true;
    auto& math = list.Append(CreateCPALUInstruction(lir, ParallelOp::FRCP, 4));
    math.SetSource(0, 21);
    math.SetDestination(0, 41);
    math.Destination(0).WriteMask = kMaskX;
    math.SetDestination(1, 80);
    constexpr uint32_t kMove = 0x01 | 1 << 8 | 2 << 21, kRegion = 0x69 << 16;
    constexpr uint32_t kUpperSource = 1 << 4, kUpperDestination = 1 << 20;
    constexpr uint32_t kSource16 = 0x000E0004 | 3 << 21, kStride1 = 1 << 29, kAccumulator = 0x20;
    EXPECT_THAT(Words(),
                ElementsAre(
                    // mov (4) r40.0:ud r10.4:ud, no mask
                    kMove | 1 << 9, 0x000F0000 | kStride1 | 1 | 1 << 5 | 40 << 21, kSource16 | kUpperSource | 10 << 5,
                    0x000E0004,
                    // mov (4) acc0:ud r20.4:ud
                    kMove, 0x000F0000 | kStride1 | 1 << 5 | kAccumulator << 21, kSource16 | kUpperSource | 20 << 5,
                    0x000E0004,
                    // math.rcp (4) r20.4:f r40<4;4,1>:f null<4;4,1>:f
                    0x38 | 2 << 21 | 1 << 24, 1 | 7 << 2 | 1 << 5 | 7 << 7 | 7 << 12 | 16 << 16 | 20 << 21 | kStride1,
                    40 << 5 | kRegion, kRegion,
                    // mov (4) r20.4.yzw:ud acc0:ud
                    kMove, 0x000E0000 | kUpperDestination | kStride1 | 1 | 20 << 21, kSource16 | kAccumulator << 5,
                    0x000E0004));
}

// A vertex output whose swizzled channels all hold one constant becomes a literal, taken under its modifiers:
// absolute clears the sign, then negate flips it. r12 holds -2.0 in x and 1.0 elsewhere.
TEST_P(InstructionWords, VertexOutputsFoldUnderTheirModifiers)
{
    struct SCase {
        SILSwizzle Swizzle;
        bool Absolute, Negate;
        std::optional<uint32_t> Literal;
    };
    const SCase cases[] = {
        {"xxxx", false, false, 0xC0000000}, {"xxxx", true, false, 0x40000000}, {"xxxx", true, true, 0xC0000000},
        {"xxxx", false, true, 0x40000000},  {"yzwy", false, true, 0xBF800000}, {"xyzw", false, false, std::nullopt},
    };
    for (const SCase& test : cases) {
        Restart();
        auto& write = list.Append(CreateVSWriteURBInstruction(lir, 1));
        write.SetSource(0, 12);
        write.Source(0).Swizzle = test.Swizzle;
        write.Source(0).Absolute = test.Absolute;
        write.Source(0).Negate = test.Negate;
        write.SetSource(1, 1);
        COrvRegImmedMap map;
        COrvSSAMappingTable table;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            map.SetChannelConstant(12, channel, channel == 0 ? 0xC0000000 : 0x3F800000);
        }
        write.PropagateConstants(table, map);
        ASSERT_EQ(write.IsSourceLiteral(0), test.Literal.has_value()) << test.Swizzle.Bits;
        if (test.Literal) {
            EXPECT_EQ(write.GetLiteral(0), *test.Literal) << test.Swizzle.Bits;
            EXPECT_FALSE(write.Source(0).Negate || write.Source(0).Absolute);
        }
    }
}

// Welk's channel-serial math of sixteen channels is two of eight, the second in the second half and one register
// higher: math.rcp (8) r20:f r10<8;8,1>:f, then math.rcp (8) r21:f r11<8;8,1>:f.
TEST_P(InstructionWords, WelkSerialMathSplitsIntoHalves)
{
    if (!IsWelk()) {
        GTEST_SKIP() << "later generations encode math otherwise";
    }
    COrvCSALUInstruction& math = list.Append(CreateCSALUInstruction(lir, SerialOp::FRCP, 16, 2));
    math.SetSource(0, 10);
    math.SetDestination(0, 20);
    const CWords words = Words();
    ASSERT_EQ(words.size(), 8u);
    for (const uint32_t half : {0u, 1u}) {
        EXPECT_EQ(words[4 * half], 0x38 | half << 12 | 3 << 21 | 1 << 24) << half;
        EXPECT_EQ(words[4 * half + 1] & 0xFFFF03FF, 1 | 7 << 2 | 1 << 5 | 7 << 7 | (20 + half) << 21 | 1 << 29) << half;
        EXPECT_EQ(words[4 * half + 2], (10 + half) << 5 | kRegion881) << half;
    }
}

} // namespace
} // namespace Orrin3D::Tests
