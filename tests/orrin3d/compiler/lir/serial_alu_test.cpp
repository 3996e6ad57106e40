/*
 * Runs serial ALU, comparison and double-precision instructions on preset registers and compares
 * the results with known answers, and checks that putting constants in place of registers leaves
 * the results as they were. Place or Add gives an instruction the standard registers and appends
 * it, the test adjusts it, and RunOn fills the sources, runs the list and restarts it. Results are
 * read after that from the registers, which outlive the list, while references to instructions
 * should not be used any more. Propagate and Compute build on this to run one case with any subset
 * of its sources known.
 */
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/alu_table.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/compiler/lir/serial/double_halves.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cmath>
#include <random>

namespace Orrin3D::Tests {
namespace {

using enum SerialOp;
using testing::Each;
using testing::ElementsAre;
using CDwords = std::vector<uint32_t>;

constexpr uint32_t kSource = 10; // source i starts at kSource + 2i
constexpr uint32_t kResult = 40; // destination i at kResult + 2i

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Turns a function of the lane into register contents. A double fills two dwords, low half first,
// so eight lanes of doubles take as much room as sixteen of dwords. Other results must be 32 bits
// wide for the bit cast to compile.
template <typename Value>
CDwords Lanes(uint32_t count, Value value)
{
    CDwords lanes;
    for (uint32_t lane = 0; lane < count; ++lane) {
        if constexpr (std::is_same_v<decltype(value(lane)), double>) {
            const auto halves = std::bit_cast<std::array<uint32_t, 2>>(value(lane));
            lanes.insert(lanes.end(), halves.begin(), halves.end());
        } else {
            lanes.push_back(std::bit_cast<uint32_t>(value(lane)));
        }
    }
    return lanes;
}

class CSerialALUTest : public CEmissionFixture {
protected:
    template <typename T>
    T& Place(LIRPtr<T> instruction)
    {
        // Two registers an operand hold sixteen dwords or eight doubles. Sources start at r10 and
        // results at r40, so up to fifteen sources fit without touching a result.
        for (uint32_t i = 0; i < instruction->GetSourceCount(); ++i) {
            instruction->SetSource(i, kSource + 2 * i);
        }
        for (uint32_t i = 0; i < instruction->GetDestinationCount(); ++i) {
            instruction->SetDestination(i, kResult + 2 * i);
        }
        // The list takes over the instruction, and the reference returned is to the one in the
        // list, so tests can still change it before it runs.
        return list.Append(std::move(instruction));
    }

    COrvCSALUInstruction& Add(SerialOp opcode, uint32_t width = 16, bool predicated = false)
    {
        return Place(CreateCSALUInstruction(lir, opcode, width, width / 8, predicated));
    }

    // Flag 0 is set in the channels whose register 2 is not zero.
    void AddFlagFromRegister()
    {
        // RunOn puts the lane's lowest bit into register 2, so the flag is set in the odd channels
        // and clear in the even ones.
        auto& compare = list.Append(CreateCSComparisonInstruction(lir, UCMP, 16, 2));
        compare.SetSource(0, 2);
        compare.SetSourceLiteral(1, 0);
    }

    void RunOn(const std::vector<CDwords>& sources, uint32_t dispatchMask = 0xFFFF)
    {
        // Register 2 is preset even when no instruction reads it. An empty entry in sources just
        // holds a place, so that later entries keep their registers.
        std::map<uint32_t, CDwords> presets = {{2, Lanes(16, [](uint32_t lane) { return lane % 2; })}};
        for (uint32_t i = 0; i < sources.size(); ++i) {
            presets[kSource + 2 * i] = sources[i];
        }
        Run({.DispatchMask = dispatchMask}, presets);
        Restart();
    }

    // Propagates the sources in the mask, and tells whether that left a literal move.
    bool Propagate(COrvLIRInstruction& instruction, const CDwords& operands, uint32_t known)
    {
        COrvSSAMappingTable table;
        table.SetActive(true);
        COrvRegImmedMap map;
        // A source covers two registers and both must be known. With known = 2 the loop records
        // values 2 and 3, that is r12 and r13, with the second operand.
        for (uint32_t value = 0; value < 2 * operands.size(); ++value) {
            if (known >> value / 2 & 1) {
                map.SetConstant(kSource + value, operands[value / 2]);
            }
        }
        LIRPtr<> replacement = instruction.PropagateConstants(table, map);
        return replacement && list.Replace(instruction, std::move(replacement)).IsMove();
    }

    // Each operand is one dword that goes to all sixteen channels.
    struct SCase {
        SerialOp Opcode;
        CDwords Operands;
        uint32_t Negated = 0; // a mask of sources
        bool Saturate = false;
    };

    // The result in channels 0 and 15, after the known sources were propagated.
    std::array<uint32_t, 2> Compute(const SCase& test, uint32_t known, bool* folded = nullptr)
    {
        // Instructions that read the flag see it clear in channel 0 and set in channel 15, so the
        // two channels returned cover both outcomes.
        AddFlagFromRegister();
        // The plain conversion to half floats rounds toward zero, in the mode that the decomposer sets around it.
        if (test.Opcode == F32TO16) {
            list.Append(CreateDataMovementInstruction(lir, DataMovementOp::SET_RTZ, 16, 2));
        }
        COrvCSALUInstruction& alu = Add(test.Opcode);
        // An integer multiply puts the high half of the product in destination 0 and the low half
        // in destination 1. The low half is the one compared here.
        const uint32_t result = alu.Has(LIRTrait::IntegerMultiply) ? 1 : 0;
        alu.Destination(result).Saturate = test.Saturate;
        std::vector<CDwords> sources;
        for (uint32_t i = 0; i < test.Operands.size(); ++i) {
            alu.Source(i).Negate = test.Negated >> i & 1;
            sources.emplace_back(16, test.Operands[i]);
        }
        // The registers are filled for known sources too, so a partly propagated instruction finds
        // the same values as one that was left alone. Propagation may replace the instruction, and
        // alu is not used after it.
        const bool isMove = Propagate(alu, test.Operands, known);
        if (folded) {
            *folded = isMove;
        }
        RunOn(sources);
        const CDwords lanes = Dwords(kResult + 2 * result, 16);
        const EUType type = GetSerialALURow(test.Opcode).ResultType;
        // Reads just as many bits as the result type has, so whatever lies above a narrow result
        // does not count.
        return {static_cast<uint32_t>(ReadInteger(type, lanes[0])),
                static_cast<uint32_t>(ReadInteger(type, lanes[15]))};
    }

    // Where the compiler's answer is its own: a signed division by zero, narrowing a float that does not fit, and a
    // product with a zero factor, which is zero even when the other factor, once known, is infinite or not a number.
    static bool FoldsDifferently(const SCase& test, const SSerialALURow& row)
    {
        const float first = std::bit_cast<float>(test.Operands[0]) * (test.Negated & 1 ? -1.0f : 1.0f);
        // Division takes the divisor first, so a zero in operand 0 divides by zero. 127 is the
        // largest signed byte and serves for words as well, which leaves out more cases than it
        // must. A NaN fails the comparison with 127 and stays in the test.
        return ((test.Opcode == IDIV_Q || test.Opcode == IDIV_R) && test.Operands[0] == 0) ||
               (row.SourceType == EUType::F && IsNarrow(row.ResultType) && !test.Saturate && std::fabs(first) > 127) ||
               MultipliesZeroByNonFinite(test);
    }

    static bool MultipliesZeroByNonFinite(const SCase& test)
    {
        const auto isFinite = [](uint32_t bits) { return std::isfinite(std::bit_cast<float>(bits)); };
        const auto isZeroOrOne = [](uint32_t bits) { return IsZero(bits) || bits == Bits(1); };
        const std::span operands = test.Operands;
        switch (test.Opcode) {
        case FMUL:
        case FMAD:
            // For a multiply-add the addend does not matter, so just the first two operands are
            // looked at.
            return !std::ranges::all_of(operands.first(2), isFinite) && std::ranges::any_of(operands.first(2), IsZero);
        case FLERP: // t a + (1 - t) b
            // At t = 0 the first value is multiplied by zero, at t = 1 the second one is, since 1
            // - t vanishes.
            return !std::ranges::all_of(operands, isFinite) && isZeroOrOne(operands[0]);
        default:
            return false;
        }
    }

    // The sign bit is masked off, so -0 counts as zero.
    static bool IsZero(uint32_t bits) { return (bits & 0x7FFFFFFF) == 0; }
};

TEST_P(CSerialALUTest, PropagatingConstantsKeepsTheResult)
{
    const CDwords floats = {0,           Bits(1),     Bits(-1),   Bits(0.375f), Bits(-2.5f), Bits(7),    Bits(100.5f),
                            Bits(40000), Bits(-0.0f), Bits(3e9f), Bits(-3e9f),  0x7F800000,  0xFF800000, 0x7FC00000};
    const CDwords integers = {0, 1, 2, 7, 0x80, 0xFFFF, 0x12345, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    // The fixed seed gives the same operands in each run, so a failure can be repeated.
    std::mt19937 random(1);
    uint32_t foldedOpcodes = 0;
    // Steps through the enumerators by number and so depends on their order. On Welk the walk ends
    // at FLERP, on the others it goes on to BFI.
    for (auto opcode = FTOI; opcode <= (IsWelk() ? FLERP : BFI); opcode = SerialOp(static_cast<int>(opcode) + 1)) {
        const SSerialALURow& row = GetSerialALURow(opcode);
        if (row.SourceCount > 4 || row.Form == SerialALUForm::Plane) {
            continue;
        }
        const CDwords& pool = row.SourceType == EUType::F ? floats : integers;
        bool everFolded = false;
        for (uint32_t round = 0; round < 16; ++round) {
            SCase test = {opcode, Lanes(row.SourceCount, [&](uint32_t) { return pool[random() % pool.size()]; })};
            // Of four rounds, the second saturates, the third negates source 0, and the other two
            // are plain. Operations that do not take the modifier run plain in those rounds too.
            test.Saturate = round % 4 == 1 && (row.ResultType == EUType::F || row.Native == EUOpcode::Mov);
            test.Negated = round % 4 == 2 && (!IsNarrow(row.SourceType) && row.Form <= SerialALUForm::Math) ? 1 : 0;
            if (FoldsDifferently(test, row)) {
                continue;
            }
            const uint32_t all = (1u << row.SourceCount) - 1;
            const auto executed = Compute(test, 0);
            // One pass folds with everything known. The other knows a random subset, which may be
            // empty, and so covers instructions that take a literal beside a register.
            for (const uint32_t known : {all, static_cast<uint32_t>(random()) & all}) {
                bool folded = false;
                const auto propagated = Compute(test, known, &folded);
                everFolded |= folded;
                for (uint32_t i = 0; i < 2; ++i) {
                    const float a = std::bit_cast<float>(executed[i]);
                    const float b = std::bit_cast<float>(propagated[i]);
                    // For float results 0 equals -0, and one NaN is as good as another. Other
                    // types must agree bit for bit.
                    const bool sameFloat = row.ResultType == EUType::F && (a == b || (std::isnan(a) && std::isnan(b)));
                    EXPECT_TRUE(executed[i] == propagated[i] || sameFloat)
                        << row.Name << testing::PrintToString(test.Operands) << " round " << round << " known " << known
                        << ": executed " << executed[i] << ", propagated " << propagated[i];
                }
            }
        }
        foldedOpcodes += everFolded;
    }
    // The comparisons would also pass if nothing were folded. This lower bound catches folding
    // that was lost for an opcode.
    EXPECT_GE(foldedOpcodes, IsWelk() ? 100u : 112u);
}

TEST_P(CSerialALUTest, GivesKnownAnswersFoldedAndExecuted)
{
    // Some operand orders are not obvious. The divisor comes first, so {2, 7} is 7 / 2 = 3. FDP3
    // takes its factors in pairs: 1 * 2 + 3 * 4 + 5 * 6 = 44. FLERP starts with the weight: 0.25 *
    // 8 + 0.75 * 4 = 5. SMAD reads 0xFFFE as the word -2, so -2 * 3 + 10 = 4, while UMAD
    // multiplies full dwords and wraps.
    const std::pair<SCase, uint32_t> cases[] = {
        {{IDIV_Q, {2, 7}}, 3},
        {{UDIV_R, {0, 7}}, 0xFFFFFFFF},
        {{IDIV_Q, {0xFFFFFFFF, 0x80000000}}, 0x80000000},
        {{FTOI, {0x7FC00000}}, 0},
        {{FTOI, {Bits(3e9f)}}, 0x7FFFFFFF},
        {{FTOU, {Bits(-1)}}, 0},
        {{FTOU, {Bits(5e9f)}}, 0xFFFFFFFF},
        {{FTOS, {Bits(40000)}, 0, true}, 0x7FFF},
        {{FMOV, {0x7FC00000}, 0, true}, 0},
        {{STOI, {0x1FFFE}}, 0xFFFFFFFE},
        {{UADD, {9, 4}, 2}, 5},
        {{USUB, {9, 4}}, 5},
        {{FLERP, {Bits(0.25f), Bits(8), Bits(4)}}, Bits(5)},
        {{FDP3, {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}}, Bits(44)},
        {{SMAD, {0xFFFE, 3, 10}}, 4},
        {{UMAD, {0x10001, 0x10001, 2}}, 0x20003},
    };
    for (const auto& [test, expected] : cases) {
        // 0xFF covers the longest operand list here, the six of FDP3. Sources are thus all in
        // registers or all known.
        for (const uint32_t known : {0u, 0xFFu}) {
            EXPECT_THAT(Compute(test, known), Each(expected)) << GetSerialALURow(test.Opcode).Name << " " << known;
        }
    }
}

// As in the channel-parallel folding, every pair of kinds of float folds to the bits that the processor computes.
TEST_P(CSerialALUTest, FoldsEveryPairOfSpecialFloatsAsExecuted)
{
    for (const SerialOp opcode : {FADD, FMUL, FMIN, FMAX}) {
        ForEachPairOfFloatKinds([&](uint32_t a, uint32_t b) {
            const SCase test = {opcode, {a, b}};
            const auto executed = Compute(test, 0);
            bool folded = false;
            const auto propagated = Compute(test, 3, &folded);
            ASSERT_TRUE(folded) << GetSerialALURow(opcode).Name;
            // The bits must match here, including the sign of zero and the payload of a NaN, which
            // is stricter than the random test.
            EXPECT_THAT(propagated, Each(executed[0])) << std::hex << GetSerialALURow(opcode).Name << " of " << a
                                                       << " and " << b << ", executed " << executed[0];
        });
    }
}

TEST_P(CSerialALUTest, MultipliesEachChannelsOwnValues)
{
    // The values are 2^32 - 16 + lane, so a product is factor * 2^32 minus at most 16 * factor,
    // and its high half is factor - 1 in each lane. For factor 2 and lane 0 that is 0x1FFFFFFE0:
    // high 1, low 0xFFFFFFE0.
    const auto large = [](uint32_t lane) { return 0xFFFFFFF0 + lane; };
    CValueSet live;
    for (const ValueNumber value : {kResult, kResult + 2}) {
        live.Insert(value);
    }
    // One factor fits in sixteen bits and the other does not.
    for (const uint32_t factor : {2u, 0x12345u}) {
        COrvSSAMappingTable table;
        COrvCSALUInstruction& product = Add(UMUL);
        product.SetSourceLiteral(1, factor);
        // Both halves of the product are listed as live, since both are read below.
        product.UpdateValueTables(live, {}, table);
        RunOn({Lanes(16, large)});
        EXPECT_THAT(Dwords(kResult, 16), Each(factor - 1));
        EXPECT_EQ(Dwords(kResult + 2, 16), Lanes(16, [&](uint32_t lane) { return large(lane) * factor; }));
    }
    for (const SerialOp opcode : {IMAD_32, IMAD}) {
        Add(opcode);
        RunOn({Sequence(0, 16), CDwords(16, 100), Sequence(0, 16)});
        EXPECT_EQ(Dwords(kResult, 16), Lanes(16, [](uint32_t lane) { return 101 * lane; }));
    }
}

TEST_P(CSerialALUTest, PredicatedOperationsKeepThePreviousValue)
{
    constexpr uint32_t kPrevious = 60;
    for (const SerialOp opcode : {IMOV, SADD, UDIV_Q, UMAX, IMAD}) {
        AddFlagFromRegister();
        COrvCSALUInstruction& alu = Add(opcode, 16, true);
        if (opcode == IMAD) {
            alu.SetSourceLiteral(1, 3);
        }
        // Adds the source that carries the old value, so it must run before FindPreviousValue,
        // whose result is used without a test for null.
        alu.AddImplicitSourcesForPartialWrites();
        alu.FindPreviousValue(0)->SetConsecutive(kPrevious);
        RunOn({});
        const CDwords lanes = Dwords(kResult, 16);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            // The flag is clear in even lanes, which must still hold the pattern of r60. Odd lanes
            // must differ from it, which shows that the operation did run there.
            EXPECT_EQ(lanes[lane] == Initial(kPrevious, lane), lane % 2 == 0) << GetSerialALURow(opcode).Name << lane;
        }
    }
}

TEST_P(CSerialALUTest, DifferentiatesWithinQuads)
{
    const std::pair<SerialOp, std::array<float, 4>> cases[] = {
        {GRADIENT_X, {1, 1, 1, 1}},
        {GRADIENT_Y, {4, 4, 4, 4}},
        {DERIV_RTX_FINE, {1, 1, 5, 5}},
        {DERIV_RTY_FINE, {4, 8, 4, 8}},
    };
    const auto scale = [](uint32_t lane) { return static_cast<float>(1 + lane / 4); };
    for (const auto& [opcode, quad] : std::span(cases).first(IsWelk() ? 2 : 4)) {
        Add(opcode);
        // A quad holds 0, 1, 4, 9 times its scale. The coarse derivatives use the first pixel's
        // differences, 1 across and 4 down. The fine ones take their own row or column: 9 - 4 = 5
        // across the second row, 9 - 1 = 8 down the second column. The scale tells the quads
        // apart.
        RunOn({Lanes(16, [&](uint32_t lane) { return scale(lane) * static_cast<float>(lane % 4 * (lane % 4)); })});
        EXPECT_EQ(Dwords(kResult, 16), Lanes(16, [&](uint32_t lane) { return scale(lane) * quad[lane % 4]; }));
    }
}

TEST_P(CSerialALUTest, InterpolatesWithEitherPlaneOfARegister)
{
    Add(FBARYCENTRICINTERPOLATE2);
    // A register of x and one of y for every eight channels.
    RunOn({{0, 0, 0, 0, Bits(2), Bits(100), 0, Bits(1)},
           Lanes(32, [](uint32_t i) { return static_cast<float>(i / 8 % 2 ? i / 16 : i % 8); })});
    EXPECT_EQ(Dwords(kResult, 16),
              Lanes(16, [](uint32_t i) { return static_cast<float>(i % 8 * 2 + i / 8 * 100 + 1); }));
}

TEST_P(CSerialALUTest, ComparesWithAConstantOnEitherSide)
{
    for (const bool split : {false, true}) {
        adapter.WaTable.Set(Platform::Workaround::SplitWideCompare, split);
        auto& compare = Place(CreateCSComparisonInstruction(lir, ICMP, 16, 2, true));
        // Has to be set before propagation. The constant moves to source 1, so the condition must
        // be turned around with it for 11 > lane to keep its meaning.
        compare.SetCondition(LIRCondition::Greater);
        Propagate(compare, {11}, 1);
        EXPECT_TRUE(compare.IsSourceLiteral(1));
        // Source 0 is a literal by now, so its register is left without a preset.
        RunOn({{}, Sequence(0, 16)});
        EXPECT_EQ(Dwords(kResult, 16), Lanes(16, [](uint32_t lane) { return 11 > lane ? ~0u : 0u; }));
    }
}

TEST_P(CSerialALUTest, UpdatesThePixelMask)
{
    const auto withMask = [](uint32_t mask) { return CDwords{1, 2, 3, 4, 5, 6, 7, 0xAAAA0000 | mask}; };

    // Disabled channels stay.
    Place(CreateCSComparisonInstruction(lir, DISCARD_UCMP, 16, 2)).SetCondition(LIRCondition::Less);
    RunOn({Sequence(0, 16), CDwords(16, 10), withMask(0x7FFF)}, 0xFFFC);
    // The comparison holds for lanes 0 to 9, but lanes 0 and 1 are disabled. Bits 2 to 9 go from
    // 0x7FFF, which leaves 0x7C03. The other dwords and the upper half of the last one are carried
    // over.
    EXPECT_EQ(Dwords(kResult), withMask(0x7C03));

    Place(CreateCSComparisonInstruction(lir, DISCARD_KILLPIX, 8, 1)).Flags().SecondHalf = true;
    RunOn({withMask(0x7FFE), {0xC3}});
    // The second half changes the upper byte alone: 0x7F & 0xC3 = 0x43, and 0xFE stays.
    EXPECT_EQ(Dwords(kResult), withMask(0x43FE));

    // The pixels outside the predicate, the even ones, survive.
    AddFlagFromRegister();
    auto& nobody = list.Append(CreateCSComparisonInstruction(lir, UCMP, 16, 2));
    nobody.FlagDestination().SetConsecutive(1);
    // Flag 0 is the predicate and flag 1 the source. The odd bits go: 0xFFF0 & 0x5555 = 0x5550.
    Place(CreateCSComparisonInstruction(lir, DISCARD_KILLPIX_PREDICATED, 16, 2)).FlagSource(0).SetConsecutive(1);
    RunOn({withMask(0xFFF0)});
    EXPECT_EQ(Dwords(kResult), withMask(0x5550));

    Add(AND_COMPOSED);
    RunOn({withMask(0xFFFE), withMask(0xFFFD), withMask(0xFFFB), withMask(0x7FFF), withMask(0)});
    // The first four masks are combined. The fifth source has a mask of zero and would clear the
    // result if it took part.
    EXPECT_EQ(Dwords(kResult), withMask(0x7FF8));
}

TEST_P(CSerialALUTest, RefusesWhatTheProcessorLacks)
{
    // These are emitted directly, without operands or a list, because the status is what matters.
    EXPECT_EQ(CreateCSALUInstruction(lir, FADD, 4, 1)->EmitEU(code), Status::Failed);
    EXPECT_EQ(CreateCSALUInstruction(lir, BFREV, 8, 1)->EmitEU(code), IsWelk() ? Status::Failed : Status::Success);
}

// The processor shifts by the count's low five bits, so a count of 32 or more gives a multiple of 16 only when that
// remainder reaches 4: 36 does, 32, 33 and 35 do not.
TEST_P(CSerialALUTest, KnowsWhichShiftsGiveMultiples)
{
    const std::pair<uint32_t, bool> kMarked[] = {{3, true},  {4, false}, {31, false}, {32, true},
                                                 {33, true}, {35, true}, {36, false}, {0xFFFFFFE4, false}};
    for (const auto& [shift, marked] : kMarked) {
        // The set names the values not known to be multiples of 16. The source is put in it, so
        // the answer depends on the shift alone, and each case starts from a new set.
        CValueSet nonMultiples;
        nonMultiples.Insert(kSource);
        COrvCSALUInstruction& alu = Add(SHL);
        alu.SetSourceLiteral(1, shift);
        EXPECT_EQ(alu.MarkDefinedValues(16, nonMultiples), marked) << "shift by " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(, CSerialALUTest, kAllGenerations);

using CRyssSerialALUTest = CSerialALUTest;

// The alias gives these tests a suite name of their own, so they can be instantiated for the Ryss
// generations alone.
TEST_P(CRyssSerialALUTest, ComputesWithDoubles)
{
    const auto a = [](uint32_t lane) { return 1.5 * lane; };
    const auto b = [](uint32_t lane) { return 8.0 - lane; };
    const std::pair<SerialOp, CDwords> cases[] = {
        {DADD, Lanes(8, [&](uint32_t i) { return a(i) + b(i); })},
        {DMAD, Lanes(8, [&](uint32_t i) { return a(i) * b(i) + a(i); })},
        {DMIN, Lanes(8, [&](uint32_t i) { return std::min(a(i), b(i)); })},
        {DTOF, Lanes(8, [&](uint32_t i) { return static_cast<float>(a(i)); })},
    };
    for (const auto& [opcode, expected] : cases) {
        Place(CreateCSALUDPInstruction(lir, opcode));
        RunOn({Lanes(8, a), Lanes(8, b), Lanes(8, a)});
        // The size follows the expected data: sixteen dwords for doubles, eight for DTOF.
        EXPECT_EQ(Dwords(kResult, static_cast<uint32_t>(expected.size())), expected) << GetSerialALURow(opcode).Name;
    }

    Place(CreateCSALUDPInstruction(lir, ITOD)).Source().Negate = true;
    RunOn({Sequence(1)});
    EXPECT_EQ(Dwords(kResult, 16), Lanes(8, [](uint32_t i) { return -1.0 - i; }));

    // Both use the flag that they were given.
    Place(CreateCSALUDPInstruction(lir, DMOVC)).FlagDestination().SetConsecutive(2);
    RunOn({{1, 0, 0, 1, 0, 1, 1, 0}, Lanes(8, a), Lanes(8, b)});
    // 0x69 has bits 0, 3, 5 and 6 set, the lanes whose selector above is 1.
    EXPECT_EQ(Dwords(kResult, 16), Lanes(8, [&](uint32_t i) { return 0x69 >> i & 1 ? a(i) : b(i); }));

    auto& compare = Place(CreateCSComparisonDPInstruction(lir));
    compare.SetCondition(LIRCondition::Less);
    compare.FlagDestination().SetConsecutive(2);
    RunOn({Lanes(8, b), Lanes(8, a)});
    // The result is one dword a lane although the operands are doubles. 8 - i < 1.5 i holds from
    // lane 4 on.
    EXPECT_EQ(Dwords(kResult), Lanes(8, [&](uint32_t i) { return b(i) < a(i) ? ~0u : 0u; }));
}

TEST_P(CRyssSerialALUTest, SplitsAndJoinsDoubles)
{
    Place(CreateCSSplitDPInstruction(lir));
    RunOn({Sequence(0, 16)});
    EXPECT_EQ(Dwords(kResult), Lanes(8, [](uint32_t i) { return 2 * i; }));
    EXPECT_EQ(Dwords(kResult + 2), Lanes(8, [](uint32_t i) { return 2 * i + 1; }));

    // The high half of each double is one scalar, dword 3 of the source register, which holds 3.
    // Lane 7 is not dispatched, so the last two dwords keep their pattern.
    Place(CreateCSJoinDPInstruction(lir)).SetSourceFixedRegister(1, kSource, 3);
    RunOn({Sequence(0)}, 0x7F);
    EXPECT_THAT(Dwords(kResult, 16),
                ElementsAre(0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 5, 3, 6, 3, Initial(kResult, 14), Initial(kResult, 15)));
}

TEST_P(CRyssSerialALUTest, RunsTheOperationsThatNeverFold)
{
    Add(UADDC);
    RunOn({CDwords(16, 0xFFFFFFF6), Sequence(0, 16)});
    // 0xFFFFFFF6 is 2^32 - 10, so the sum carries from lane 10 on. The carry is the second
    // destination.
    EXPECT_EQ(Dwords(kResult + 2, 16), Lanes(16, [](uint32_t lane) { return uint32_t{lane >= 10}; }));

    // Width 4 and offset 8 cut 0xE out of 0xE00. As a signed four-bit number that is -2.
    EXPECT_THAT(Compute({IBFE, {4, 8, 0xE00}}, 0), Each(0xFFFFFFFE));

    Add(UNPACK_WORD_TO_DWORD, 8);
    // Each dword packs the words 2i and 2i + 1, low one first, so unpacking counts from 0 to 15.
    RunOn({Lanes(8, [](uint32_t i) { return 2 * i * 0x10001 + 0x10000; })});
    EXPECT_EQ(Dwords(kResult, 16), Sequence(0, 16));

    COrvCSALUInstruction& replace = Add(REPLACE_SUBREG, 8);
    replace.RecordSourceLiteral(0, 2);
    replace.RecordSourceLiteral(1, 99);
    RunOn({Sequence(0)});
    EXPECT_THAT(Dwords(kResult), ElementsAre(0, 1, 99, 3, 4, 5, 6, 7));

    Add(RECALC_SCRATCH_PTR, 8);
    RunOn({{0, 1, 2, 2, 4, 1048581, 6, 7}});
    // Dword 5 alone changes, by 5120; its neighbours must come through as they were.
    EXPECT_THAT(Dwords(kResult), ElementsAre(0, 1, 2, 2, 4, 1053701, 6, 7));
}

TEST_P(CRyssSerialALUTest, TheAtomicFixupLeavesTheFlagAsItWas)
{
    AddFlagFromRegister();
    Add(SCALAR_ATOMIC_IADD_POST_PSMASK);
    // Overwrites the fixup's result with a choice between 1 and 0 by the flag. It equals register
    // 2, which the flag was made from, if the fixup left the flag alone.
    COrvCSALUInstruction& select = Add(USEL);
    select.SetSourceLiteral(1, 0);
    RunOn({CDwords(16, 1), {}, {}, CDwords(16, 1)});
    EXPECT_EQ(Dwords(kResult, 16), Dwords(2, 16));
}

INSTANTIATE_TEST_SUITE_P(, CRyssSerialALUTest, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
