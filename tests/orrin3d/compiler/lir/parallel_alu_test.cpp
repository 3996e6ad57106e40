/*
 * Builds short instruction lists, runs them through the emission fixture and compares registers
 * dword by dword with expected words. Place appends an instruction and wires it to a fixed
 * register plan, Execute presets the source registers and runs the list, and ExpectResult checks
 * written channels against the table and the others against their previous contents. SetFlag has
 * to be appended before an instruction that reads the flag, and Restart separates the cases within
 * one test. The folding tests apply PropagateConstants to an instruction and hold the outcome
 * against executed results or against lists of opcodes.
 */
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"
#include "orrin3d/compiler/lir/parallel/geometry_alu.h"
#include "orrin3d/compiler/lir/parallel/hull_alu.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>

namespace Orrin3D::Tests {
namespace {

using enum ParallelOp;
using CWords = std::vector<uint32_t>;

// Operands and results travel as raw dwords, so that negative zeros, NaNs and denormals are
// compared by their bits: Of(1) is 0x3F800000.
constexpr uint32_t Of(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Wraps modulo 2^32, so Int(-7) is 0xFFFFFFF9.
constexpr uint32_t Int(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// Each double takes two dwords, the low one first: 1.5 becomes 0 and 0x3FF80000. Four doubles
// therefore fill the eight dwords of a register.
CWords Doubles(std::initializer_list<double> values)
{
    CWords words;
    for (const double value : values) {
        const auto bits = std::bit_cast<uint64_t>(value);
        words.insert(words.end(), {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
    }
    return words;
}

// The test for equality comes first because it accepts 0 against -0 and equal infinities, whose
// difference would be a NaN. Two NaNs match whatever their payload. The tolerance is absolute up
// to a magnitude of 1 and relative to y above it, so 2e-6 allows 2e-3 at 1000. With a tolerance of
// 0 two different finite values do not match.
bool AreClose(uint32_t a, uint32_t b, float tolerance)
{
    const auto x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
    return x == y || (std::isnan(x) && std::isnan(y)) || std::fabs(x - y) <= tolerance * std::max(1.0f, std::fabs(y));
}

// Source i is in register kSources + i, destination i in kResults + i, and its previous value in kPrevious + i.
class ParallelALU : public CEmissionFixture {
protected:
    // The ranges lie ten registers apart, so that sources, results and previous values do not
    // overlap. kWork takes destinations that are fixed or larger than one register, and kCondition
    // is what SetFlag compares with zero.
    static constexpr uint32_t kSources = 10, kResults = 20, kPrevious = 30, kWork = 40, kCondition = 60, kFlag = 1;

    // At width 4 everything lies in an upper half but the second result.
    ValueNumber At(uint32_t reg) const { return code.HalfRegisters ? 2 * reg + (reg != kResults + 1) : reg; }
    // With half registers a value number counts halves, so At turns source register 10 into 21,
    // its upper half, and the second result, register 21, into 42, a lower half. The instruction
    // then covers four channels instead of eight.
    uint32_t Width() const { return code.HalfRegisters ? 4 : 8; }

    // The order matters. The destinations first name the kPrevious registers, and
    // AddImplicitSourcesForPartialWrites runs while they do, so that a partial write takes its
    // unwritten channels from there. The destinations are renamed to kResults after that; renaming
    // them earlier would make the result register its own previous value. Flag destinations are
    // left to the caller.
    template <typename T>
    T& Place(LIRPtr<T> created, ComponentMask firstMask = kMaskXYZW, ComponentMask secondMask = kMaskXYZW)
    {
        T& instruction = list.Append(std::move(created));
        for (uint32_t i = 0; i < instruction.GetSourceCount(); ++i) {
            instruction.SetSource(i, At(kSources + i));
        }
        for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
            // Work registers are written in full, so the masks of the caller apply to the ordinary
            // results alone: firstMask to destination 0, secondMask to the others.
            const bool isWork = instruction.IsFixedDestination(i) || instruction.Destination(i).Size() > 1;
            instruction.SetDestination(i, At(isWork ? kWork : kPrevious + i));
            instruction.Destination(i).WriteMask = isWork ? kMaskXYZW : i == 0 ? firstMask : secondMask;
        }
        // This gives predicates and selects the flag that SetFlag writes by default. A test that
        // wants another flag overwrites it after Place returns.
        std::ranges::for_each(instruction.FlagSources(), [](SLIRSource& flag) { flag.Values = {kFlag}; });
        instruction.AddImplicitSourcesForPartialWrites();
        // Stops at the first destination larger than one register, which stays at kWork.
        for (uint32_t i = 0; i < instruction.CountNonFixedDestinations() && instruction.Destination(i).Size() == 1;
             ++i) {
            instruction.SetDestination(i, At(kResults + i));
        }
        return instruction;
    }

    // Sets the flag in channels x and w.
    void SetFlag(ValueNumber flag = kFlag)
    {
        // The comparison keeps its default condition, which holds where the condition register is
        // not zero. Execute presets that register with 1, 0, 0, 1 in both halves, so channels x
        // and w are set at either width.
        auto& compare = list.Append(CreateCPComparisonInstruction(lir, ParallelCompareOp::UCMP, Width()));
        compare.SetSource(0, At(kCondition));
        compare.SetSourceLiteral(1, 0);
        compare.FlagDestination().Values = {flag};
    }

    // Source i fills register kSources + i, and a list shorter than eight dwords is repeated: {a,
    // b} becomes a, b, a, b and so on. Each list needs at least one word, since its size is the
    // divisor of the index; an opcode without register sources can pass no lists or a dummy {0}.
    void Execute(const std::vector<CWords>& sources)
    {
        std::map<uint32_t, CWords> presets = {{kCondition, {1, 0, 0, 1, 1, 0, 0, 1}}};
        for (uint32_t i = 0; i < sources.size(); ++i) {
            for (uint32_t dword = 0; dword < 8; ++dword) {
                presets[kSources + i].push_back(sources[i][dword % sources[i].size()]);
            }
        }
        code.BeginKernel({});
        // One mask bit for each channel that runs: four at half width, eight otherwise.
        Run({.DispatchMask = code.HalfRegisters ? 0xFu : 0xFFu, .ChannelParallel = true}, presets);
    }

    // Channels outside `written` keep their previous values.
    void ExpectResult(uint32_t destination, const CWords& expected, ComponentMask written, float tolerance = 0)
    {
        // The two offsets are looked up separately because they can differ: at width 4 the second
        // result lies in a lower half while its previous value lies in an upper one.
        const uint32_t first = code.GetRegisterElementOffset(At(kResults + destination));
        const uint32_t firstKept = code.GetRegisterElementOffset(At(kPrevious + destination));
        for (uint32_t lane = 0; lane < Width(); ++lane) {
            const uint32_t actual = Dwords(kResults + destination)[first + lane];
            // The mask has four channels and applies to both groups of four, so lane 5 is channel
            // y of the second group.
            const bool isWritten = HasComponent(written, lane % 4);
            // Expected words repeat over the lanes, so a single word stands for all of them. A
            // kept lane is compared with what the fixture put into the previous register at the
            // start.
            const uint32_t wanted =
                isWritten ? expected[lane % expected.size()] : Initial(kPrevious + destination, firstKept + lane);
            // Kept lanes must match bit for bit even when a tolerance is given. A failure ends
            // this helper at the first wrong lane but does not end the calling test.
            ASSERT_TRUE(actual == wanted || (isWritten && tolerance != 0 && AreClose(actual, wanted, tolerance)))
                << "destination " << destination << " lane " << lane << std::hex << ": " << actual << " for " << wanted
                << "\n"
                << ToString(list);
        }
    }

    // Relies on the order of the enumerators: on Welk, F32TO16 and the opcodes after it are
    // absent. An opcode added before F32TO16 counts as present on each generation.
    bool Exists(ParallelOp opcode) const { return !IsWelk() || opcode < F32TO16; }
};

// Adds nothing to the fixture. The separate name lets the double-precision tests be instantiated
// for kRyssGenerations alone.
class ParallelDoubles : public ParallelALU {};

INSTANTIATE_TEST_SUITE_P(Generations, ParallelALU, kAllGenerations);
INSTANTIATE_TEST_SUITE_P(Generations, ParallelDoubles, kRyssGenerations);

// Runs each row with three pairs of write masks, in whole and half registers, with and without
// predication, so a row states its result once and the kept channels are checked along the way.
TEST_P(ParallelALU, ComputesInTheWrittenChannelsAndKeepsTheOthers)
{
    const CWords ramp = {Of(1), Of(2), Of(3), Of(4)};
    // The lowest byte belongs to channel x: 0x38 is the 1.5 and 0x50 the 4 of channel w.
    constexpr uint32_t kPacked = 0x50484038; // 1.5, 2, 3, 4
    // Some rows pin down conventions. IDIV_R gives -7 and 4 the remainder -3, with the sign of the
    // dividend. UBFE with width 4 and offset 4 takes 0xA from 0x1A5, which IBFE sign-extends to
    // -6. FLERP computes 0.25 * 8 + 0.75 * 4 = 5. UMAD_II wraps: 0x10001 * 0x10001 + 4 leaves
    // 0x20005. The selects take the first input in channels x and w, where the flag is set.
    const struct {
        ParallelOp Opcode;
        std::vector<CWords> Sources;
        CWords Literals;
        CWords Expected;
        // Left empty where no second destination is checked. For the wide multiplies Expected is
        // the high half and Second the low one: -2 * 12 gives -1 and -24, and 0x40000000 * 12
        // gives 3 and 0. For UADDC and USUBB it is the carry or borrow, as in 0xFFFFFFFF + 2 = 1
        // with carry 1.
        CWords Second = {};
    } cases[] = {
        {MOV_I, {}, {77}, {77}},
        {VFMOV_I, {}, {kPacked}, {Of(1.5f), Of(2), Of(3), Of(4)}},
        {FRND_NI, {{Of(-1.5f), Of(2.5f)}}, {}, {Of(-2), Of(2)}},
        {FRND_NE, {{Of(-1.5f), Of(2.5f), Of(3.5f), Of(0.75f)}}, {}, {Of(-2), Of(2), Of(4), Of(1)}},
        {FRND_Z, {{Of(-1.5f), Of(2.5f)}}, {}, {Of(-1), Of(2)}},
        {FRND_PI, {{Of(-1.5f), Of(2.5f)}}, {}, {Of(-1), Of(3)}},
        {FSQRT, {{Of(4), Of(9)}}, {}, {Of(2), Of(3)}},
        {FPOW, {{Of(2)}, ramp}, {}, {Of(2), Of(4), Of(8), Of(16)}},
        {IDIV_R, {{Int(-7), 9}, {4}}, {}, {Int(-3), 1}},
        {FADD_I, {ramp}, {Of(1)}, {Of(2), Of(3), Of(4), Of(5)}},
        {VFADD_I, {ramp}, {kPacked}, {Of(2.5f), Of(4), Of(6), Of(8)}},
        {FMUL_I, {{Of(3)}}, {Of(2)}, {Of(6)}},
        {VFMUL_I, {ramp}, {kPacked}, {Of(1.5f), Of(4), Of(9), Of(16)}},
        {IADD_I, {{5}}, {Int(-7)}, {Int(-2)}},
        {UADD_I, {{5}}, {7}, {12}},
        {IMUL_I_16BITRESULT, {{Int(-5)}}, {7}, {Int(-35)}},
        {UMUL_I_16BITRESULT, {{5}}, {7}, {35}},
        {UOR_I, {{12}}, {10}, {14}},
        {UAND_I, {{12}}, {10}, {8}},
        {UXOR_I, {{12}}, {10}, {6}},
        {SHL_I, {{12}}, {2}, {48}},
        {SHR_I, {{0x80000000}}, {4}, {0x08000000}},
        {FDP2, {ramp, ramp}, {}, {Of(5)}},
        {FDP3, {ramp, ramp}, {}, {Of(14)}},
        {FDP4, {ramp, ramp}, {}, {Of(30)}},
        {IMUL, {{Int(-2), 0x40000000}, {12}}, {}, {Int(-1), 3}, {Int(-24), 0}},
        {IMUL_I, {{Int(-2)}}, {3}, {Int(-1)}, {Int(-6)}},
        {UMUL_I, {{0xFFFFFFFF}}, {2}, {1}, {0xFFFFFFFE}},
        {UMAX, {{1, Int(-1)}, {7}}, {}, {7, Int(-1)}},
        {FMAD_II, {ramp}, {Of(2), Of(1)}, {Of(3), Of(5), Of(7), Of(9)}},
        {UMAD_II, {{0x10001}}, {0x10001, 4}, {0x20005}},
        {FMAD_IR, {{Of(3)}, {Of(1)}}, {Of(2)}, {Of(7)}},
        {IMAD_IR, {{3}, {1}}, {Int(-2)}, {Int(-5)}},
        {FMAD_RI, {{Of(3)}, {Of(2)}}, {Of(1)}, {Of(7)}},
        {FMAD, {ramp, {Of(2)}, {Of(1)}}, {}, {Of(3), Of(5), Of(7), Of(9)}},
        {IMAD, {{3}, {Int(-2)}, {1}}, {}, {Int(-5)}},
        {UMAD, {{3}, {2}, {1}}, {}, {7}},
        {FLERP, {{Of(0.25f)}, {Of(8)}, {Of(4)}}, {}, {Of(5)}},
        {FSEL_I, {{Of(1)}}, {Of(2)}, {Of(1), Of(2), Of(2), Of(1)}},
        {VFSEL_I, {{Of(1)}}, {kPacked}, {Of(1), Of(2), Of(3), Of(1)}},
        {ISEL_I, {{1}}, {2}, {1, 2, 2, 1}},
        {USEL_I, {{1}}, {2}, {1, 2, 2, 1}},
        {USEL, {{1}, {2}}, {}, {1, 2, 2, 1}},
        {F32TO16, {{Of(1), Of(-2)}}, {}, {0x3C00, 0xC000}},
        {UBFE, {{4}, {4}, {0x1A5}}, {}, {0xA}},
        {IBFE, {{4}, {4}, {0x1A5}}, {}, {Int(-6)}},
        {BFI, {{8}, {4}, {0xAB}, {0xFFFFFFFF}}, {}, {0xFFFFFABF}},
        {UADDC, {{0xFFFFFFFF, 1}, {2}}, {}, {1, 3}, {1, 0}},
        {USUBB, {{1, 5}, {2}}, {}, {0xFFFFFFFF, 3}, {1, 0}},
    };
    // The two columns are the masks of the first and second destination. They differ in the later
    // rows, so that mixing up the two masks shows in the result.
    const ComponentMask masks[][2] = {{kMaskXYZW, kMaskXYZW}, {kMaskX | kMaskZ, kMaskXY}, {kMaskXYZ, kMaskY}};
    for (const auto& row : cases) {
        // The number encodes three choices: variant % 3 picks the masks, variant / 3 % 2 the half
        // registers, and 6 and above the predication. Variant 10 thus means masks xz and xy, half
        // registers, predicated.
        for (uint32_t variant = 0; variant < 12; ++variant) {
            const auto [first, second] = masks[variant % 3];
            Restart();
            code.HalfRegisters = variant / 3 % 2;
            // Needed even without predication, since the select opcodes read the flag too.
            SetFlag();
            auto& alu = Place(CreateCPALUInstruction(lir, row.Opcode, Width(), 1, variant >= 6), first, second);
            for (uint32_t slot = 0; slot < row.Literals.size(); ++slot) {
                alu.RecordSourceLiteral(slot, row.Literals[slot]);
            }
            // An opcode that the generation lacks must make emission fail instead of producing
            // some other code.
            if (!Exists(row.Opcode)) {
                EXPECT_EQ(Emit(), Status::Failed);
                continue;
            }
            Execute(row.Sources);
            // Under predication y and z are switched off by the flag, so they keep their previous
            // values even where the write mask names them.
            const ComponentMask enabled = alu.IsPredicated() ? kMaskX | kMaskW : kMaskXYZW;
            ExpectResult(0, row.Expected, first & enabled);
            if (!row.Second.empty()) {
                ExpectResult(1, row.Second, second & enabled);
            }
        }
    }
}

// Executes a randomly built instruction as it stands, offers its constants for folding, executes
// the outcome on the same registers and expects the same dwords. An opcode whose row has no fold
// runs no trials.
TEST_P(ParallelALU, FoldedEqualsExecuted)
{
    const CWords floats = {Of(0), Of(1), Of(-1), Of(0.5f), Of(2), Of(-3), Of(0.375f), Of(1000), Of(-0.0f)};
    const CWords extremes = {Of(3e9f), Of(-3e9f), Of(-1e-10f), 0x7F800000, 0x7FC00000};
    const CWords integers = {0, 1, 5, 33, Int(-1), Int(-7), 0x80000000, 0x12345678};
    // The seed is fixed, and the raw generator is used with % instead of a library distribution,
    // so a failing trial number can be reproduced on the same generation.
    std::mt19937 random(6);
    const auto pick = [&](const CWords& pool) { return pool[random() % pool.size()]; };

    // Counts from 0 up to ITOD, so the enumerators must be consecutive and each must have a row.
    for (uint32_t number = 0; number <= static_cast<uint32_t>(ITOD); ++number) {
        const auto opcode = static_cast<ParallelOp>(number);
        const SParallelOpRow& row = RowOf(opcode);
        const bool isFloat = row.Type == EUType::F;
        const bool isArc = opcode == FACOS || opcode == FATAN;
        uint32_t changed = 0;
        for (uint32_t trial = 0; trial < 120 && row.Fold != FoldOp::None && Exists(opcode); ++trial) {
            Restart();
            SetFlag();
            // Even trials draw a mask from 1 to 15, so it is never empty. The arc functions get
            // the full mask and no predication.
            const ComponentMask mask = isArc || trial % 2 ? kMaskXYZW : 1 + static_cast<uint32_t>(random() % 15);
            auto& alu = Place(CreateCPALUInstruction(lir, opcode, 8, 1, !isArc && trial % 5 == 0), mask, mask);
            // In a wide multiply destination 0 is the high half and destination 1 the low one; the
            // low half is what gets compared.
            const uint32_t result = row.Form == ParallelForm::WideMultiply ? 1 : 0;
            alu.Destination().Saturate = alu.SupportsSaturate() && trial % 7 == 0;
            // Inputs that are not register sources are literals. They come from the float pool for
            // integer opcodes as well, where they serve as plain bit patterns.
            for (uint32_t slot = 0; slot < row.GetInputCount() - row.GetSourceCount(); ++slot) {
                alu.RecordSourceLiteral(slot, pick(floats));
            }

            // The identities take a zero factor for a zero product, so only known values are extreme. The quotient by
            // zero is the decomposer's business, and a half is rounded as the control register says.
            const bool allKnown = trial % 3 == 0;
            // Both conditions on the trial hold at multiples of 12, so at most ten of the 120
            // trials may use infinities, NaNs and values beyond the integer range.
            const bool isExtreme = allKnown && trial % 4 == 0 && !row.HasImmediates() && !isArc && opcode != F32TO16;
            COrvRegImmedMap map;
            std::vector<CWords> sources;
            for (uint32_t i = 0; i < row.GetSourceCount(); ++i) {
                // F16TO32 reads half-precision bits out of an integer word, so it draws from the
                // integers although its row has the float type.
                const CWords& pool = !isFloat || opcode == F16TO32 ? integers
                                     : isExtreme && random() % 2   ? extremes
                                                                   : floats;
                // Two times out of three the channels share one word, which a single literal can
                // express. Otherwise they are drawn one by one, and a fold has to cope with
                // different values per channel.
                CWords words =
                    random() % 3 ? CWords(4, pick(pool)) : CWords{pick(pool), pick(pool), pick(pool), pick(pool)};
                if (i == 1 && (opcode == IDIV_Q || opcode == IDIV_R)) {
                    std::ranges::replace(words, 0u, 3u);
                }
                // Whether a source is known is drawn once, in the loop's initializer: either its
                // four channels are recorded or none is.
                for (uint32_t channel = 0, known = allKnown || random() % 2; channel < 4 && known; ++channel) {
                    map.SetChannelConstant(kSources + i, channel, words[channel]);
                }
                sources.push_back(words);
                // The map and the registers hold the words before these modifiers and the swizzle,
                // so folding has to apply them itself, just as execution does.
                alu.Source(i).Negate = random() % 4 == 0;
                alu.Source(i).Absolute = isFloat && random() % 6 == 0;
                // Welk's math functions cannot swizzle their sources, so they are left as they
                // are.
                if (random() % 3 == 0 && !(IsWelk() && alu.IsMathFunction())) {
                    alu.Source(i).Swizzle = SILSwizzle::FromBits(static_cast<uint32_t>(random()));
                }
            }

            // This run has to come before PropagateConstants, which may rewrite the instruction in
            // place. The result and the text are copied for the same reason.
            Execute(sources);
            const CWords executed = Dwords(kResults + result);
            const std::string original = ToString(alu);
            COrvSSAMappingTable table;
            table.SetActive(true);
            // Folding reports in two ways: it returns a new instruction, or it returns null and
            // may have altered the old one. Once the list has replaced it, alu is not used again;
            // the code below goes through the list and the saved text.
            if (LIRPtr<> replacement = alu.PropagateConstants(table, map)) {
                list.Replace(alu, std::move(replacement));
            }
            // Comparing the text counts both ways of folding, since the last instruction is either
            // the replacement or the altered original.
            changed += ToString(*list.GetLast()) != original;
            Execute(sources);
            for (uint32_t lane = 0; lane < 8; ++lane) {
                const uint32_t folded = Dwords(kResults + result)[lane];
                // For float results in written channels, zeros of either sign and NaNs of
                // different payload count as equal. Integer results, half-precision bits and kept
                // channels must agree exactly.
                const bool comparesFloats =
                    row.ResultType == EUType::F && opcode != F32TO16 && HasComponent(mask, lane % 4);
                ASSERT_TRUE(folded == executed[lane] ||
                            (comparesFloats && AreClose(folded, executed[lane], isArc ? 1e-5f : 0)))
                    << std::hex << folded << " for " << executed[lane] << " in trial " << std::dec << trial << " of "
                    << original << "\n"
                    << ToString(list) << testing::PrintToString(sources);
                // If folding recorded a constant for the result, it must be the value that was
                // computed. Without a record value_or makes the comparison hold trivially.
                ASSERT_EQ(map.FindChannelConstant(kResults + result, lane % 4).value_or(folded), folded) << original;
            }
        }
        // Guards against an empty success: an opcode with a fold must have been changed in at
        // least one trial.
        EXPECT_TRUE(changed != 0 || row.Fold == FoldOp::None || !Exists(opcode)) << row.Name;
    }
}

// A multiply of 3 and 4 folds while nothing reads its high half. AddInstruction then enters a user
// of kResults, the register of that high half, and the same call must return null. Constants for
// channel x are enough because no other channel is written.
TEST_P(ParallelALU, KeepsAProductWhoseHighHalfIsRead)
{
    COrvRegImmedMap map;
    COrvSSAMappingTable table;
    table.SetActive(true);
    auto& product = Place(CreateCPALUInstruction(lir, IMUL, 8), kMaskX, kMaskX);
    map.SetChannelConstant(kSources, 0, 3);
    map.SetChannelConstant(kSources + 1, 0, 4);
    EXPECT_TRUE(product.PropagateConstants(table, map));
    table.AddInstruction(kResults, product);
    EXPECT_FALSE(product.PropagateConstants(table, map));
}

// The units read a denormal as a zero of its sign and order signed zeros their own way, so each pair of kinds of float
// folds to what the processor computes, the bits of a selected denormal included.
TEST_P(ParallelALU, FoldsEveryPairOfSpecialFloatsAsExecuted)
{
    for (const ParallelOp opcode : {FADD, FMUL, FMIN, FMAX}) {
        ForEachPairOfFloatKinds([&](uint32_t a, uint32_t b) {
            Restart();
            auto& alu = Place(CreateCPALUInstruction(lir, opcode, 8));
            Execute({{a}, {b}});
            // One lane is enough, as both sources hold the same word in all of them.
            const uint32_t executed = Dwords(kResults)[0];
            COrvRegImmedMap map;
            // The write mask is full, so all four channels of both sources must be known for the
            // fold.
            for (uint32_t channel = 0; channel < 4; ++channel) {
                map.SetChannelConstant(kSources, channel, a);
                map.SetChannelConstant(kSources + 1, channel, b);
            }
            COrvSSAMappingTable table;
            LIRPtr<> folded = alu.PropagateConstants(table, map);
            // A failed assertion leaves only the lambda, so the remaining pairs are still tried.
            ASSERT_TRUE(folded && folded->IsMove()) << ToString(alu);
            // Compares bits, not values, so a zero of the wrong sign or a flushed denormal is
            // noticed.
            EXPECT_EQ(folded->GetLiteral(), executed)
                << std::hex << RowOf(opcode).Name << " of " << a << " and " << b << ", executed " << executed;
        });
    }
}

// Constant folding knows only some opcodes: their classes have no folding routine, or the routine of their class
// leaves them alone, as it does the immediate forms, which have no register source left to look up, and everything in
// double precision.
TEST_P(ParallelALU, FoldsWhatItsFoldingClassFoldsWhenEveryInputIsKnown)
{
    // clang-format off
    constexpr ParallelOp kWithoutRoutine[] = {
        VFADD_I, VFMUL_I, IMUL_I_16BITRESULT, UMUL_I_16BITRESULT, FDP2, FDP3, FDP4, UMAD_II, IMAD_IR, IMAD, UMAD,
        FSEL_I, VFSEL_I, ISEL_I, USEL_I, READSUBREGISTER, UADDC, USUBB};
    // An opcode belongs in one of the two lists exactly when it must not fold. Double-precision
    // opcodes need no entry, because the row answers for them.
    constexpr ParallelOp kLeftAlone[] = {
        FRND_NI, FRND_NE, FRND_Z, FRND_PI, FSINCOS, FADD_I, FMUL_I, IADD_I, UADD_I, IMUL_I, UMUL_I, UOR_I, UAND_I,
        UXOR_I, SHL_I, SHR_I, UBFE, IBFE};
    // clang-format on
    const auto isNamed = [](const auto& list, ParallelOp opcode) {
        return std::ranges::find(list, opcode) != std::end(list);
    };
    for (auto number = static_cast<uint32_t>(FTOI); number <= static_cast<uint32_t>(ITOD); ++number) {
        const auto opcode = static_cast<ParallelOp>(number);
        const SParallelOpRow& row = RowOf(opcode);
        if (!Exists(opcode)) {
            continue;
        }
        // Every function is defined at one half, and every integer operation at three.
        const uint32_t word = row.Type == EUType::F ? Of(0.5f) : 3;
        Restart();
        auto& alu = Place(CreateCPALUInstruction(lir, opcode, 8));
        // The literals get the same word as the registers, so no input is left unknown.
        for (uint32_t slot = 0; slot < row.GetInputCount() - row.GetSourceCount(); ++slot) {
            alu.RecordSourceLiteral(slot, word);
        }
        COrvRegImmedMap map;
        for (uint32_t i = 0; i < row.GetSourceCount(); ++i) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                map.SetChannelConstant(kSources + i, channel, word);
            }
        }
        const std::string original = ToString(alu);
        COrvSSAMappingTable table;
        table.SetActive(true);
        const LIRPtr<> replacement = alu.PropagateConstants(table, map);
        // An instruction altered in place counts as folded just like a returned replacement.
        const bool folded = replacement || ToString(alu) != original;
        // Checks both directions: an opcode that gains a fold must leave its list, and one that
        // loses it must be added.
        EXPECT_EQ(folded, !isNamed(kWithoutRoutine, opcode) && !isNamed(kLeftAlone, opcode) && !row.IsDouble())
            << row.Name;
    }
}

// Welk's math functions take their sources unswizzled, and a source of the math functions, of the linear
// interpolation, of the bit-field operations and of the double multiply-add is read whole, never as a repeated dword;
// the float multiply-add only where a source already repeats one.
TEST_P(ParallelALU, NamesTheOpcodesThatReadTheirSourcesUnswizzledOrWhole)
{
    constexpr ParallelOp kMathFunctions[] = {FCOS, FEXP2,  FLOG2,  FRCP,   FRSQ,   FSIN,    FSQRT,
                                             FPOW, IDIV_Q, IDIV_R, UDIV_Q, UDIV_R, FSINCOS, FDIV};
    constexpr ParallelOp kWholeSources[] = {FLERP, UBFE, IBFE, BFI, DMAD};
    // Starts at MOV_I, so opcodes that come before it in the enumeration are not covered.
    for (auto number = static_cast<uint32_t>(MOV_I); number <= static_cast<uint32_t>(ITOD); ++number) {
        const auto opcode = static_cast<ParallelOp>(number);
        if (!Exists(opcode)) {
            continue;
        }
        const bool isMath = std::ranges::find(kMathFunctions, opcode) != std::end(kMathFunctions);
        const bool readsWhole = isMath || std::ranges::find(kWholeSources, opcode) != std::end(kWholeSources);
        auto alu = CreateCPALUInstruction(lir, opcode, 8);
        EXPECT_EQ(alu->IsMathFunction(), isMath) << RowOf(opcode).Name;
        // FMAD is left out of the general rule because its answer depends on its swizzles, and a
        // fresh instruction repeats no dword. The check after the loop makes source 1 repeat z,
        // which turns the answer around.
        EXPECT_EQ(alu->AllowsSourceSubstitution(), !readsWhole && opcode != FMAD) << RowOf(opcode).Name;
    }
    auto mad = CreateCPALUInstruction(lir, FMAD, 8);
    mad->Source(1).Swizzle = SILSwizzle::Replicate(2);
    EXPECT_TRUE(mad->AllowsSourceSubstitution());
}

// Having an immediate does not make an opcode a literal form: VFADD_I, IMUL_I_16BITRESULT,
// UMAD_II, IMAD_IR and FSEL_I take literals and still answer false.
TEST_P(ParallelALU, NamesItsLiteralForms)
{
    const std::pair<ParallelOp, bool> cases[] = {
        {MOV_I, true},    {VFMOV_I, true},  {FADD_I, true},
        {VFADD_I, false}, {IMUL_I, true},   {SHR_I, true},
        {FMAD_II, true},  {FMAD_RI, true},  {IMUL_I_16BITRESULT, false},
        {UMAD_II, false}, {IMAD_IR, false}, {FSEL_I, false},
        {FADD, false},
    };
    for (const auto& [opcode, isLiteralForm] : cases) {
        EXPECT_EQ(CreateCPALUInstruction(lir, opcode, 8)->IsLiteralFormOpcode(), isLiteralForm) << RowOf(opcode).Name;
    }
}

// Compares with the C++ library over the domain of the arc cosine. The arguments of the arc
// tangent are tripled, so they run from -3 to 3 and fall on both sides of 1 in magnitude.
TEST_P(ParallelALU, ArcFunctions)
{
    const float arguments[] = {-1, -0.9f, -0.5f, 0, 0.1f, 0.5f, 0.9f, 1};
    for (const ParallelOp opcode : {FACOS, FATAN}) {
        CWords x, expected;
        for (const float argument : arguments) {
            x.push_back(Of(opcode == FACOS ? argument : 3 * argument));
            expected.push_back(Of(opcode == FACOS ? std::acos(argument) : std::atan(3 * argument)));
        }
        Restart();
        // Place assigns flag sources but no flag destination, so the one of the arc functions is
        // set here before the list runs.
        Place(CreateCPALUInstruction(lir, opcode, 8)).FlagDestination().Values = {kFlag};
        Execute({x});
        ExpectResult(0, expected, kMaskXYZW, opcode == FACOS ? 1.5e-5f : 2e-6f);
    }
}

// A math function that runs on all channels still keeps the channels that it does not write: Welk's math writes every
// channel, so those are put back there as when the channel mask governs.
TEST_P(ParallelALU, AMathFunctionOnAllChannelsKeepsTheUnwrittenOnes)
{
    const struct {
        ParallelOp Opcode;
        std::vector<CWords> Sources;
        CWords Expected;
    } cases[] = {
        {FRCP, {{Of(4), Of(0.5f)}}, {Of(0.25f), Of(2)}},
        {FPOW, {{Of(2)}, {Of(1), Of(2), Of(3), Of(4)}}, {Of(2), Of(4), Of(8), Of(16)}},
    };
    for (const auto& row : cases) {
        for (const bool halves : {false, true}) {
            // The masks leave out yw and x, so each channel except z is once among the kept ones.
            for (const ComponentMask mask : {ComponentMask(kMaskX | kMaskZ), ComponentMask(kMaskY | kMaskZ | kMaskW)}) {
                Restart();
                code.HalfRegisters = halves;
                auto& math = Place(CreateCPALUInstruction(lir, row.Opcode, Width()), mask);
                // Set after Place, when the previous value is already attached as a source. The
                // expected result is the same as with channel masking.
                math.Flags().NoMask = true;
                Execute(row.Sources);
                ExpectResult(0, row.Expected, mask);
            }
        }
    }
}

// Exact results where the expansions take a fixed branch: a tiny constant term whose sign follows x <= 0, and the ends
// of the arc cosine, which are 0 and the single just below pi from where its series stops converging.
TEST_P(ParallelALU, ArcFunctionsAtTheirBranches)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // Both zeros satisfy x <= 0 and give the same -1e-14. The infinities give plus and minus pi /
    // 2. Arguments outside the domain of the arc cosine, 2 and -2, end at the same values as 1 and
    // -1.
    const struct {
        ParallelOp Opcode;
        CWords Arguments;
        CWords Expected;
    } cases[] = {
        {FATAN, {Of(0), Of(-0.0f), Of(infinity), Of(-infinity)}, {Of(-1e-14f), Of(-1e-14f), 0x3FC90FDB, 0xBFC90FDB}},
        {FACOS,
         {Of(1), Of(-1), Of(0.999999f), Of(-0.999999f), Of(2), Of(-2)},
         {0, 0x40490FDA, 0, 0x40490FDA, 0, 0x40490FDA}},
    };
    for (const auto& row : cases) {
        Restart();
        Place(CreateCPALUInstruction(lir, row.Opcode, 8)).FlagDestination().Values = {kFlag};
        CWords arguments = row.Arguments, expected = row.Expected;
        // Arguments and expected words are padded alike with their first entry, so the added lanes
        // stay paired: the six of the arc cosine gain two lanes of 1 with result 0.
        arguments.resize(8, row.Arguments[0]);
        expected.resize(8, row.Expected[0]);
        Execute({arguments});
        // No tolerance is given, so these results must match bit for bit.
        ExpectResult(0, expected, kMaskXYZW);
    }
}

// Near 1 the series of the arc cosine falls below 0 before it stops: the angle has to stay within [0, pi] all the way
// to 1 and -1, and near sqrt(2 (1 - |x|)). Each magnitude is 1 - n units of 2^-24.
TEST_P(ParallelALU, ArcCosineStaysWithinItsRangeNearOne)
{
    CWords arguments;
    for (uint32_t n = 0; n <= 80; ++n) {
        // Singles just below 1 are 2^-24 apart, so each step is the next representable value and
        // the subtraction is exact.
        const float magnitude = 1.0f - static_cast<float>(n) / (1 << 24);
        arguments.push_back(Of(magnitude));
        arguments.push_back(Of(-magnitude));
    }
    // Rounds up to whole registers: 81 magnitudes with two signs are 162 arguments, padded with
    // six ones to 168, which makes 21 runs.
    arguments.resize((arguments.size() + 7) / 8 * 8, Of(1));
    for (size_t first = 0; first < arguments.size(); first += 8) {
        const CWords x(arguments.begin() + first, arguments.begin() + first + 8);
        Restart();
        Place(CreateCPALUInstruction(lir, FACOS, 8)).FlagDestination().Values = {kFlag};
        Execute({x});
        const uint32_t offset = code.GetRegisterElementOffset(At(kResults));
        for (uint32_t lane = 0; lane < 8; ++lane) {
            const float argument = std::bit_cast<float>(x[lane]);
            const float angle = std::bit_cast<float>(Dwords(kResults)[offset + lane]);
            SCOPED_TRACE(testing::Message() << "acos " << std::setprecision(9) << argument << " = " << angle);
            EXPECT_GE(angle, 0.0f);
            EXPECT_LE(angle, std::numbers::pi_v<float>);
            // The reference is computed in double precision. The true angle is about sqrt(2n /
            // 2^24), some 0.0031 at n = 80, so this bound accepts a result of 0 up to n = 61 and
            // rejects it from 62 on.
            EXPECT_NEAR(angle, std::acos(static_cast<double>(argument)), 2.7e-3);
        }
    }
}

// Source 1 is a fixed register read from dword 4 on by both groups of four, that is 1, 2, 3, 4.
// With yyyy the result is 2 * 2 + 1 = 5 in all lanes; with wzyx it is 9, 7, 5, 3. The lower half
// holds zeros, so reading it would give 1 instead.
TEST_P(ParallelALU, MultiplyAddOfSourcesThatBothInstancesShare)
{
    for (const SILSwizzle swizzle : {SILSwizzle("yyyy"), SILSwizzle("wzyx")}) {
        Restart();
        auto& mad = Place(CreateCPALUInstruction(lir, FMAD, 8));
        mad.SetSourceFixedRegisterReplicated(1, kSources + 1, 4);
        mad.Source(1).Swizzle = swizzle;
        Execute({{Of(2)}, {0, 0, 0, 0, Of(1), Of(2), Of(3), Of(4)}, {Of(1)}});
        ExpectResult(0, swizzle.IsReplicate() ? CWords{Of(5)} : CWords{Of(9), Of(7), Of(5), Of(3)}, kMaskXYZW);
    }
}

TEST_P(ParallelALU, ReadsAByte)
{
    // Byte 6 is the third byte of dword 1, which is 0x33 in 0x44332211. At width 1 only the first
    // result dword is written, so the second must keep its initial value.
    Place(CreateCPALUInstruction(lir, READSUBREGISTER, 1)).Source().SubRegister = 6;
    Execute({{0, 0x44332211}});
    EXPECT_EQ(Dwords(kResults, 2), (CWords{0x33, Initial(kResults, 1)}));
}

TEST_P(ParallelALU, AConstantFirstSourceOfAComparisonBecomesTheSecond)
{
    // The first constant is the same in all channels; the second differs by channel, so one scalar
    // literal cannot hold it. Both give the same outcome: 2.1 > 1, 3, 2, 4 and 1.5 > 1, 1 > 3, 4 >
    // 2, 4 > 4 are each true, false, true, false. The last pair is equal, so a swap that turned
    // "greater" into "less or equal" would fail.
    for (const CWords& constant : {CWords(4, Of(2.1f)), CWords{Of(1.5f), Of(1), Of(4), Of(4)}}) {
        Restart();
        auto& compare = Place(CreateCPComparisonInstruction(lir, ParallelCompareOp::FCMP, 8, true));
        compare.SetCondition(LIRCondition::Greater);
        COrvRegImmedMap map;
        COrvSSAMappingTable table;
        table.SetActive(true);
        // The comparison must be entered as a user of its sources before folding, or the empty
        // user list checked below would prove nothing.
        compare.RegisterInValueTables(table);
        for (uint32_t channel = 0; channel < 4; ++channel) {
            map.SetChannelConstant(kSources, channel, constant[channel]);
        }
        compare.PropagateConstants(table, map);
        EXPECT_TRUE(compare.IsSourceLiteral(1));
        EXPECT_THAT(table.GetUsers(kSources), testing::IsEmpty());
        // The register of the constant now holds 0, which is greater than none of the others. The
        // expected trues can therefore come only from the literal.
        Execute({{0}, {Of(1), Of(3), Of(2), Of(4)}});
        ExpectResult(0, {Int(-1), 0, Int(-1), 0}, kMaskXYZW);
    }
}

// The kept channels come over from another flag first; after Welk that may be a half of the second flag register.
TEST_P(ParallelALU, APartlyWrittenFlagKeepsItsOtherChannels)
{
    // Pairs of the flag that holds the old channels and the flag that receives the result.
    std::vector<std::pair<ValueNumber, ValueNumber>> moves = {{kFlag, 0}};
    if (!IsWelk()) {
        moves.insert(moves.end(), {{1, 2}, {3, 0}, {2, 3}, {0, 3}});
    }
    for (const auto& [from, to] : moves) {
        Restart();
        SetFlag(from);
        auto& compare = list.Append(CreateCPComparisonInstruction(lir, ParallelCompareOp::ICMP, 8));
        compare.SetSource(0, kSources);
        compare.SetSource(1, kSources + 1);
        // The same order as in Place: the old flag is named while the implicit source is added,
        // and the destination is switched to the new flag afterwards.
        compare.FlagDestination().Values = {from};
        compare.FlagDestination().WriteMask = kMaskXY;
        compare.AddImplicitSourcesForPartialWrites();
        compare.FlagDestination().Values = {to};
        Place(CreateCPALUInstruction(lir, USEL, 8)).FlagSource().Values = {to};
        Execute({{1}, {2}});
        SCOPED_TRACE(testing::Message() << "from flag " << from << " to " << to);
        // The comparison finds 1 and 2 different and sets x and y; z and w come from the old flag,
        // where z is clear and w set. The select then takes 1, 1, 2, 1.
        ExpectResult(0, {1, 1, 2, 1}, kMaskXYZW);
    }
}

TEST_P(ParallelDoubles, Arithmetic)
{
    const CWords a = Doubles({1.5, -2, 0x1p-1060, 8}), b = Doubles({2, -3, 0x1p-1060, 0.5});
    const CWords whole = Doubles({1, 2, 3, 4});
    // A double covers two channels, so mask xy means the first double of each group and zw the
    // second. DADD keeps denormals: 2^-1060 twice is 2^-1059. DMAD adds 3 to a product that
    // underflows to 0. DMOVC takes its conditions from x and y of each group and ignores the
    // nines. DTOU turns -2 into 0.
    const struct {
        ParallelOp Opcode;
        std::vector<CWords> Sources;
        CWords Expected;
        // Words of Expected outside the mask are not compared, as with the doubles 0 and 2 in the
        // DMUL row.
        ComponentMask Mask = kMaskXYZW;
    } cases[] = {
        {DMOV, {a}, a, kMaskXY},
        {DADD, {a, b}, Doubles({3.5, -5, 0x1p-1059, 8.5})},
        {DMUL, {a, b}, Doubles({3, 6, 0, 4}), kMaskZ | kMaskW},
        {DMAD, {a, b, whole}, Doubles({4, 8, 3, 8})},
        {DMIN, {a, b}, Doubles({1.5, -3, 0x1p-1060, 0.5})},
        {DMAX, {a, b}, Doubles({2, -2, 0x1p-1060, 8})},
        {DMOVC, {{1, 0, 9, 9, 0, 1, 9, 9}, a, whole}, Doubles({1.5, 2, 3, 8})},
        {DMOVC, {{1, 0, 9, 9, 0, 1, 9, 9}, a, whole}, Doubles({0, 2, 0, 8}), kMaskZ | kMaskW},
        {DTOF, {whole}, {0, Of(1), 0, Of(2), 0, Of(3), 0, Of(4)}, kMaskY | kMaskW},
        {DTOI, {a}, {1, Int(-2), 0, 0, 0, 8, 0, 0}, kMaskXY},
        {DTOU, {a}, {1, 0, 0, 0, 0, 8, 0, 0}, kMaskXY},
        {FTOD, {{Of(1), Of(2), 0, 0, Of(3), Of(4), 0, 0}}, whole},
        {ITOD, {{Int(-1), 2}}, Doubles({-1, 2})},
        {UTOD, {{Int(-1), 2}}, Doubles({4294967295.0, 2})},
    };
    for (const auto& row : cases) {
        Restart();
        Place(CreateCPALUInstruction(lir, row.Opcode, 8), row.Mask);
        Execute(row.Sources);
        ExpectResult(0, row.Expected, row.Mask);
    }
}

TEST_P(ParallelDoubles, Comparison)
{
    auto& compare = Place(CreateCPComparisonInstruction(lir, ParallelCompareOp::DCMP, 8), kMaskXYZ);
    compare.SetCondition(LIRCondition::Less);
    compare.FlagDestination().Values = {2};
    // Nothing earlier in this list sets a flag, so the comparison is given no previous flag value.
    compare.FindPreviousFlagValue(0)->Values.clear();
    Execute({Doubles({1, 5, 5, 1}), Doubles({2})});
    // 1, 5, 5, 1 against 2 is true, false, false, true. Each group gets its two answers in x and
    // y, and z repeats x; w is not written and keeps its previous value.
    ExpectResult(0, {Int(-1), 0, Int(-1), 0, 0, Int(-1), 0, 0}, kMaskXYZ);
}

// DMOVC needs a flag of its own, here 3. The select after it reads flag 0, set before the move,
// and must still find x and w there. The move writes the second result so that the select can have
// the first.
TEST_P(ParallelDoubles, ConditionalMoveLeavesOtherFlagsAlone)
{
    SetFlag();
    list.GetLast()->FlagDestination().Values = {0};
    auto& move = Place(CreateCPALUInstruction(lir, DMOVC, 8));
    move.FlagDestination().Values = {3};
    move.SetDestination(0, kResults + 1);
    Place(CreateCPALUInstruction(lir, USEL, 8)).FlagSource().Values = {0};
    Execute({{1}, {2}, {3}});
    ExpectResult(0, {1, 2, 2, 1}, kMaskXYZW);
    ExpectResult(1, {2}, kMaskXYZW);
}

// The geometry stage's moves and logic with an immediate, on every generation: the written channels get the result and
// the others keep the previous value, in whole registers and in halves; a move in place only merges.
TEST_P(ParallelALU, GeometryMovesAndLogicWithAnImmediate)
{
    using enum GeometryALUOp;
    // Inside this test the opcode names mean GeometryALUOp, since the block's using declaration
    // hides the ones from the namespace. A worked row: 12 | 10 = 14, 1 | 10 = 11, and the top bit
    // of 0x80000000 survives.
    const struct {
        GeometryALUOp Opcode;
        CWords Source;
        uint32_t Immediate;
        CWords Expected;
    } cases[] = {
        {MOV_I, {}, 77, {77}},
        {MOV, {5, 6, 7, 8}, 0, {5, 6, 7, 8}},
        {OR_I, {12, 1, 0x80000000, 0}, 10, {14, 11, 0x8000000A, 10}},
        {AND_I, {12, 0xFF, 3, 0}, 10, {8, 10, 2, 0}},
    };
    for (const auto& row : cases) {
        for (const ComponentMask mask : {kMaskXYZW, kMaskX | kMaskZ}) {
            for (const bool half : {false, true}) {
                Restart();
                code.HalfRegisters = half;
                SCOPED_TRACE(testing::Message()
                             << static_cast<int>(row.Opcode) << " mask " << mask << " half " << half);
                auto& alu = Place(CreateGSALUInstruction(lir, row.Opcode, Width()), mask);
                alu.RecordSourceLiteral(0, row.Immediate);
                // MOV_I has no source, but Execute cannot repeat an empty list, so it gets a
                // single zero.
                Execute({row.Source.empty() ? CWords{0} : row.Source});
                ExpectResult(0, row.Expected, mask);
            }
        }
    }

    Restart();
    // Appended without Place, because source and destination have to be the same register and no
    // previous value may be attached. Such a move must emit nothing at all.
    auto& move = list.Append(CreateGSALUInstruction(lir, MOV, 8));
    move.SetSource(0, kResults);
    move.SetDestination(0, kResults);
    code.BeginKernel({});
    Run({.DispatchMask = 0xFF, .ChannelParallel = true}, {{kResults, {1, 2, 3, 4, 5, 6, 7, 8}}});
    EXPECT_EQ(code.GetInstructionCount(), 0u) << ToString(list);
}

// Shares the register plan and checks of the parallel fixture, but creates hull instructions,
// which are tested on kRyssGenerations.
class HullALU : public ParallelALU {
protected:
    CRyssHSALUInstruction& PlaceHull(HullALUOp opcode, uint32_t literal, ComponentMask mask = kMaskXYZW)
    {
        auto& alu = Place(CreateHSALUInstruction(lir, opcode, Width()), mask);
        alu.RecordSourceLiteral(0, literal);
        return alu;
    }

    // Adds 1 to the second source into the second result where flag kFlag holds.
    void AddWhereFlagged()
    {
        // Makes a flag visible in a register: flagged channels get the sum, the others keep the
        // previous value. As in Place, the previous register is named before the implicit sources
        // are added and the result register after.
        auto& add = list.Append(CreateHSALUInstruction(lir, HullALUOp::UADD_I_P, 8));
        add.FlagSource().Values = {kFlag};
        add.SetSource(0, kSources + 1);
        add.SetDestination(0, kPrevious + 1);
        add.AddImplicitSourcesForPartialWrites();
        add.SetDestination(0, kResults + 1);
        add.RecordSourceLiteral(0, 1);
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, HullALU, kRyssGenerations);

TEST_P(HullALU, ComputesWithImmediatesInTheWrittenChannels)
{
    using enum HullALUOp;
    const struct {
        HullALUOp Opcode;
        CWords Source;
        uint32_t Immediate;
        CWords Expected;
        bool Predicated = false;
    } cases[] = {
        {MOV_I, {}, 77, {77}},    {MOV, {5, 6, 7, 8}, 0, {5, 6, 7, 8}},   {OR_I, {12}, 10, {14}},
        {AND_I, {12}, 10, {8}},   {SHR_I, {0x80000000}, 4, {0x08000000}}, {UADD_I_P, {5}, 7, {12}, true},
        {UADD_I_O, {5}, 7, {12}},
    };
    for (const auto& row : cases) {
        for (const ComponentMask mask : {kMaskXYZW, kMaskY | kMaskW}) {
            for (const bool half : {false, true}) {
                Restart();
                code.HalfRegisters = half;
                SCOPED_TRACE(testing::Message()
                             << static_cast<int>(row.Opcode) << " mask " << mask << " half " << half);
                // The flag has to be computed before the predicated addition in the list, hence
                // ahead of PlaceHull.
                if (row.Predicated) {
                    SetFlag();
                }
                PlaceHull(row.Opcode, row.Immediate, mask);
                Execute({row.Source.empty() ? CWords{0} : row.Source});
                // For the predicated opcode the flag and the mask both apply: with mask yw only w
                // is written.
                ExpectResult(0, row.Expected, row.Predicated ? mask & (kMaskX | kMaskW) : mask);
            }
        }
    }
}

TEST_P(HullALU, ComparesAndOverflowsIntoTheFlag)
{
    using enum HullALUOp;
    // FCMPN_I flags channels that are not less than the immediate, so 2.5 against 2.5 counts.
    // UADD_I_O flags the carry: of the four sums, only 0xFFFFFFFF + 1 leaves the range.
    const struct {
        HullALUOp Opcode;
        CWords Source;
        uint32_t Immediate;
        ComponentMask Flagged;
    } cases[] = {
        {FCMPN_I, {Of(1), Of(2), Of(3), Of(4)}, Of(2.5f), kMaskZ | kMaskW},
        {FCMPN_I, {Of(2.5f), Of(-3)}, Of(2.5f), kMaskX | kMaskZ},
        {UADD_I_O, {1, 2, 3, 0xFFFFFFFF}, 1, kMaskW},
    };
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.Opcode));
        auto& alu = PlaceHull(row.Opcode, row.Immediate);
        alu.FlagDestination().Values = {kFlag};
        AddWhereFlagged();
        Execute({row.Source, {41}});
        // The second source is 41, so 42 must appear in the flagged channels and nowhere else.
        ExpectResult(1, {42}, row.Flagged);
        if (row.Opcode == UADD_I_O) {
            ExpectResult(0, {2, 3, 4, 0}, kMaskXYZW);
        }
    }
}

// A move of a value onto itself that keeps every written channel in place needs no instruction, though the channels
// that it does not write still take the previous value; a swizzle that moves a written channel still moves.
TEST_P(HullALU, AMoveInPlaceOnlyMergesThePreviousValue)
{
    using enum HullALUOp;
    const CWords source = {1, 2, 3, 4, 5, 6, 7, 8};
    const CWords previous = {11, 12, 13, 14, 15, 16, 17, 18};
    // In the second row the swizzle xxzz reads x for x and z for z, and the other two channels are
    // not written, so nothing has to move. The third row needs one instruction for the merge of z
    // and w. In the fourth y also goes to x, which takes a second one.
    const struct {
        SILSwizzle Swizzle;
        ComponentMask Mask;
        bool HasPrevious;
        uint32_t Instructions;
        CWords Expected;
    } cases[] = {
        {"xyzw", kMaskXYZW, false, 0, source},
        {"xxzz", kMaskX | kMaskZ, false, 0, source},
        {"xyzw", kMaskX | kMaskY, true, 1, {1, 2, 13, 14, 5, 6, 17, 18}},
        {"yyzw", kMaskX | kMaskY, true, 2, {2, 2, 13, 14, 6, 6, 17, 18}},
    };
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(testing::Message() << "swizzle " << static_cast<int>(row.Swizzle.Bits) << " mask " << row.Mask);
        auto& move = list.Append(CreateHSALUInstruction(lir, MOV, 8));
        move.SetSource(0, kResults);
        move.Source().Swizzle = row.Swizzle;
        // Source and final destination are the same register, so the previous value must be
        // attached while the destination still names kPrevious. Place cannot be used, as it would
        // read from kSources.
        move.SetDestination(0, kPrevious);
        move.Destination().WriteMask = row.Mask;
        if (row.HasPrevious) {
            move.AddImplicitSourcesForPartialWrites();
        }
        move.SetDestination(0, kResults);
        code.BeginKernel({});
        Run({.DispatchMask = 0xFF, .ChannelParallel = true}, {{kResults, source}, {kPrevious, previous}});
        EXPECT_EQ(code.GetInstructionCount(), row.Instructions) << ToString(list);
        EXPECT_EQ(Dwords(kResults), row.HasPrevious ? row.Expected : source);
    }
}

TEST_P(HullALU, BuildsHalvesAndHeaders)
{
    using enum HullALUOp;
    const CWords source = {1, 2, 3, 4, 5, 6, 7, 8};
    const CWords second = {11, 12, 13, 14, 15, 16, 17, 18};
    const CWords fourth = {31, 32, 33, 34, 35, 36, 37, 38};
    // The initial contents of the result register rise by one per dword, so dword n that was not
    // written holds keep + n.
    const uint32_t keep = Initial(kResults, 0);
    const auto kept = [&](uint32_t dword) { return keep + dword; };
    // UADD_I_UPPER_HALF adds the immediate to the lower four dwords, 1 to 4, and puts the sums
    // into the upper half. CLEAR_PAYLOAD_R02 copies the source and puts the immediate into the
    // masked dwords. The header takes dwords 0 and 1 from the first source, 3 and 4 from the
    // second, and dword 5 from dword 1 of the fourth, or from the immediate in the _I form.
    const struct {
        HullALUOp Opcode;
        ComponentMask Mask;
        CWords Expected;
    } cases[] = {
        {UADD_I_UPPER_HALF, kMaskXYZW, {1, 2, 3, 4, 101, 102, 103, 104}},
        {UADD_I_UPPER_HALF, kMaskX | kMaskZ, {1, kept(1), 3, kept(3), 101, kept(5), 103, kept(7)}},
        {CLEAR_PAYLOAD_R02, kMaskY | kMaskZ, {1, 100, 100, 4, 5, 6, 7, 8}},
        {CREATE_CP_URB_HEADER, kMaskXYZW, {1, 2, kept(2), 14, 15, 32, kept(6), kept(7)}},
        {CREATE_CP_URB_HEADER_I, kMaskXYZW, {1, 2, kept(2), 14, 15, 100, kept(6), kept(7)}},
    };
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.Opcode) << " mask " << row.Mask);
        // The header opcodes run at width 4. The comparison depends on their coming last in the
        // enumeration.
        auto& alu = list.Append(CreateHSALUInstruction(lir, row.Opcode, row.Opcode >= CREATE_CP_URB_HEADER ? 4 : 8));
        for (uint32_t i = 0; i < alu.GetSourceCount(); ++i) {
            alu.SetSource(i, kSources + i);
        }
        alu.SetDestination(0, kResults);
        alu.Destination().WriteMask = row.Mask;
        alu.RecordSourceLiteral(0, 100);
        Execute({source, second, {0}, fourth});
        EXPECT_EQ(Dwords(kResults), row.Expected);
    }
}

} // namespace
} // namespace Orrin3D::Tests
