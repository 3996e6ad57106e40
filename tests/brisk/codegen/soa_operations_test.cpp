// The shared emitters as four-lane code: each row is one operation on inputs chosen for its special values, run at
// every level and compared lane by lane with the reference interpreter.
#include "brisk/interface/opcodes.h"
#include "brisk/interface/sample_call_record.h"
#include "host/shader/generator.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/instruction_set_level.h"
#include "tests/brisk/codegen/soa_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <xmmintrin.h>

namespace {

using namespace SoaRunner;

constexpr uint32_t kNaN = 0x7FC00000;
constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kNegZero = 0x80000000;
constexpr uint32_t kSmallestDenormal = 0x00000001;
constexpr uint32_t kLargestNegativeDenormal = 0x807FFFFF;

constexpr uint32_t F(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Four values of an input; lane l reads value (l + c) mod 4 in component c, so that every value meets every other
// operand's values in some lane.
using Values = std::array<uint32_t, 4>;

struct SCase {
    const char* Name;
    const char* Body; // reads v0 to v2, writes o0 and o1
    Values A, B, C;
    // Bitwise unless the row says otherwise.
    Ref::STolerance Tolerance{};
    // The component pairs that hold doubles, which lie in memory as each lane's 64-bit words side by side: bit
    // 2r + p for pair p (xy, zw) of v<r>, bit 8 + 2r + p of o<r>.
    uint32_t DoublePairs = 0;
    // The row's answer needs MINPS and MAXPS to read denormal sources as zeros, as the generated code's control word
    // asks.
    bool NeedsDenormalsReadAsZero = false;
};

// Every processor reads denormal sources of MINPS as zeros under the control word the generated code runs with; an
// emulator may not (the one that stands in for older processors keeps them), and there such a row cannot be judged.
bool MinReadsDenormalsAsZero()
{
    constexpr unsigned kDenormalsAreZero = 0x0040;
    constexpr unsigned kFlushToZero = 0x8000;
    volatile uint32_t largestNegativeDenormal = 0x807FFFFF;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | kDenormalsAreZero | kFlushToZero);
    const __m128 value = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(largestNegativeDenormal)));
    const uint32_t least = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(_mm_min_ps(value, value))));
    _mm_setcsr(saved);
    return least == 0x80000000;
}

constexpr uint32_t kDoubleOutputShift = 8;

// Word w of the 32 bytes of pair p of a register: in the 32-bit layout lane w % 4 of component 2p + w / 4; in the
// double layout word w % 2 of lane w / 2's double.
void ConvertDoubleLayout(std::vector<Ref::Registers>& lanes, uint32_t r, uint32_t pair, bool toDoubles)
{
    std::array<uint32_t, 8> memory{};
    const auto asWords = [&](uint32_t w) -> uint32_t& { return lanes[w % 4][r][2 * pair + w / 4]; };
    const auto asDoubles = [&](uint32_t w) -> uint32_t& { return lanes[w / 2][r][2 * pair + w % 2]; };
    for (uint32_t w = 0; w < 8; ++w) {
        memory[w] = toDoubles ? asDoubles(w) : asWords(w);
    }
    for (uint32_t w = 0; w < 8; ++w) {
        (toDoubles ? asWords(w) : asDoubles(w)) = memory[w];
    }
}

std::string Program(const char* body)
{
    return std::string("vs_4_0\n"
                       "dcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
                       "dcl_output o0.xyzw\ndcl_output o1.xyzw\n"
                       "dcl_temps 2\n") +
           body + "\nret\n";
}

std::vector<Ref::Registers> LaneInputs(const SCase& row)
{
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            inputs[lane][0][c] = row.A[(lane + c) % 4];
            inputs[lane][1][c] = row.B[(lane + c) % 4];
            inputs[lane][2][c] = row.C[(lane + c) % 4];
        }
    }
    return inputs;
}

// The generated code and the reference agree bit for bit on o0 and o1, at every level.
void ExpectAsTheReference(const SCase& row, uint32_t featureBits = kDefaultFeatureBits)
{
    if (row.NeedsDenormalsReadAsZero && !MinReadsDenormalsAsZero()) {
        std::printf("not judged here, since this processor's MINPS keeps denormals: %s\n", row.Name);
        return;
    }
    const std::string text = Program(row.Body);
    const Ref::SShader shader = Ref::Assemble(text);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    const std::vector<Ref::Registers> inputs = LaneInputs(row);
    std::vector<Ref::Registers> laidOut = inputs;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t pair = 0; pair < 2; ++pair) {
            if (row.DoublePairs & (1u << (2 * r + pair))) {
                ConvertDoubleLayout(laidOut, r, pair, true);
            }
        }
    }
    for (uint32_t level : RunnableLevels()) {
        SRun run = CompileAndRun(text, level, laidOut, featureBits);
        for (uint32_t r = 0; r < 2 && run.Result == 0; ++r) {
            for (uint32_t pair = 0; pair < 2; ++pair) {
                if (row.DoublePairs & (1u << (kDoubleOutputShift + 2 * r + pair))) {
                    ConvertDoubleLayout(run.Outputs, r, pair, false);
                }
            }
        }
        ASSERT_EQ(run.Result, 0) << row.Name << ", level " << level;
        const SRequiredLevel required = HighestRequiredLevel(run.Code);
        EXPECT_LE(required.Level, level) << row.Name << ": " << required.Instruction;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < 2; ++r) {
                EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], row.Tolerance))
                    << row.Name << ", level " << level << ", lane " << lane << ", o" << r << ": "
                    << Ref::ToString(run.Outputs[lane][r]) << ", expected " << Ref::ToString(expected[r]);
            }
        }
    }
}

const SCase kFloatSpecialCases[] = {
    {"min and max with NaNs on either side",
     "min o0, v0, v1\nmax o1, v0, v1",
     {kNaN, F(1.5f), kNaN, F(-2.0f)},
     {F(3.0f), kNaN, kNaN, F(-0.0f)}},
    {"min and max of a NaN-free constant",
     "min o0, v0, l(1.0, -1.0, 0.5, 100.0)\nmax o1, v0, l(2.0, 2.0, 2.0, 2.0)",
     {kNaN, F(1.5f), kInf, F(-2.0f)}},
    {"min and max with a constant as either operand",
     "min o0, v0, l(1.0, -1.0, 0.5, 100.0)\nmax o1, l(2.0, 2.0, 2.0, 2.0), v0",
     {kNaN, F(1.5f), kInf, F(-2.0f)}},
    // -0 is the lesser zero whichever side it is on, and denormals read as zeros of their sign.
    {"min and max of zeros and denormals of either sign",
     "min o0, v0, v1\nmax o1, v0, v1",
     {0, kNegZero, kSmallestDenormal, kLargestNegativeDenormal},
     {kNegZero, 0, kLargestNegativeDenormal, kSmallestDenormal},
     {},
     {},
     0,
     true},
    {"min and max of a value with itself",
     "min o0, v0, v0\nmax o1, v1, v1",
     {kSmallestDenormal, kLargestNegativeDenormal, kNegZero, F(1.5f)},
     {kLargestNegativeDenormal, kSmallestDenormal, F(-2.0f), kNaN},
     {},
     {},
     0,
     true},
    {"min and max of a constant of zeros",
     "min o0, v0, l(0.0, -0.0, 0.0, -0.0)\nmax o1, v0, l(-0.0, 0.0, -0.0, 0.0)",
     {0, kNegZero, kSmallestDenormal, kLargestNegativeDenormal}},
    {"frc of small negatives, halves, large values and non-finite values",
     "frc o0, v0\nfrc o1, v1",
     {F(-1e-10f), F(2.5f), F(-2.5f), F(1e9f)},
     {kInf, kNegInf, kNaN, F(-8388607.5f)},
     {},
     // Level 1 makes every NaN all ones.
     {Ref::Comparison::Float}},
};

TEST(SoaOperations, FloatSpecialValuesAsTheReference)
{
    for (const SCase& row : kFloatSpecialCases) {
        ExpectAsTheReference(row);
    }
}

TEST(SoaOperations, PlainMinAndMaxWithoutNaNsAsTheReference)
{
    const SCase row{"plain min and max",
                    "min o0, v0, v1\nmax o1, v1, v0",
                    {F(1.0f), F(-3.0f), F(0.25f), kInf},
                    {F(2.0f), F(-4.0f), F(0.125f), kNegInf}};
    ExpectAsTheReference(row, kDefaultFeatureBits | FeatureBit::PlainMinMaxRsq);
}

const SCase kIntegerSelectCases[] = {
    {"equality and signed compares",
     "ieq o0.xy, v0.xyxy, v1.xyxy\nine o0.zw, v0.zwzw, v1.zwzw\nige o1.xy, v0.xyxy, v1.xyxy\n"
     "ilt o1.zw, v0.zwzw, v1.zwzw",
     {0x80000000, 0x7FFFFFFF, 5, 0xFFFFFFFF},
     {0x7FFFFFFF, 0x80000000, 5, 1}},
    {"unsigned compares",
     "uge o0, v0, v1\nult o1, v0, v1",
     {0x80000000, 0x7FFFFFFF, 5, 0xFFFFFFFF},
     {0x7FFFFFFF, 0x80000000, 5, 1}},
    {"signed minimum and maximum",
     "imin o0, v0, v1\nimax o1, v0, v1",
     {0x80000000, 0x7FFFFFFF, 5, 0xFFFFFFFF},
     {0x7FFFFFFF, 0x80000000, 5, 1}},
    {"unsigned minimum and maximum",
     "umin o0, v0, v1\numax o1, v1, v0",
     {0x80000000, 0x7FFFFFFF, 5, 0xFFFFFFFF},
     {0x7FFFFFFF, 0x80000000, 1, 1}},
    {"minimum and maximum of a value with itself", "imin o0, v0, v0\numax o1, v1, v1", {1, 2, 3, 4}, {5, 6, 7, 8}},
    {"movc on conditions with only the sign bit, and with equal values",
     "movc o0, v0, v1, v2\nmovc o1, v0, v1, v1",
     {0x80000000, 0, 1, 0xFFFFFFFF},
     {F(1.0f), F(2.0f), F(3.0f), F(4.0f)},
     {F(-1.0f), F(-2.0f), F(-3.0f), F(-4.0f)}},
    {"not and integer negate", "not o0, v0\nineg o1, v0", {0x80000000, 0, 1, 0xFFFFFFFF}},
    // A one-bit field at bit 31 is the same shift on both sides of the select between a field inside the word and one
    // that reaches its top; the other components' selects still read that shift afterwards.
    {"a select between one value and itself, which later selects read",
     "dcl_immediateConstantBuffer { { 860406677, 4294967295, 31, 679331551 } }\n"
     "ubfe o0, l(1), icb[0].xyzw, v0.wzyy\nmov o1, v0",
     {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x00200000}},
};

TEST(SoaOperations, IntegerComparesMinMaxAndSelectsAsTheReference)
{
    for (const SCase& row : kIntegerSelectCases) {
        ExpectAsTheReference(row);
    }
}

const SCase kBitCases[] = {
    {"first bit from the low end and from the high end",
     "firstbit_lo o0, v0\nfirstbit_hi o1, v0",
     {8, 0x80000000, 0, 1}},
    {"first bit that differs from the sign",
     "firstbit_shi o0, v0\nfirstbit_shi o1, v1",
     {0xFFFFFFFF, 0xFFFFFFFE, 5, 0},
     {0x80000000, 0x7FFFFFFF, 0x00010000, 0xFFFF0000}},
    {"bit reversal",
     "bfrev o0, v0\nbfrev o1, v1",
     {1, 0x12345678, 0, 0xFFFFFFFF},
     {0x80000000, 0xF0F0F0F0, 3, 0x00010000}},
};

TEST(SoaOperations, BitSearchesAndReversalAsTheReference)
{
    for (const SCase& row : kBitCases) {
        ExpectAsTheReference(row);
    }
}

const SCase kIntegerOperationCases[] = {
    {"integer add and the bitwise operations",
     "iadd o0, v0, v1\nand o1.xy, v0.xyxy, v1.xyxy\nor o1.z, v0.z, v1.z\n"
     "xor o1.w, v0.w, v1.w",
     {0x80000000, 0xFFFFFFFF, 0x12345678, 7},
     {0x80000000, 1, 0x0F0F0F0F, 0xFFFFFFF8}},
    {"shifts by immediates, of which 33 shifts by 1",
     "ishl o0.xy, v0.xyxy, l(33, 4, 0, 0)\n"
     "ishr o0.zw, v0.zwzw, l(0, 0, 31, 1)\nushr o1, v0, l(1, 1, 1, 1)",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3}},
    {"shifts by a count of its own in each lane",
     "ishl o0, v0, v1\nishr o1.xy, v0.xyxy, v1.xyxy\n"
     "ushr o1.zw, v0.zwzw, v1.zwzw",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3},
     {33, 0, 31, 4}},
    // At level 1 the lane walk shifts its registers down: later readers of the same values must still see them whole.
    {"a shift by per-lane counts leaves its computed sources whole",
     "iadd r0, v0, v2\niadd r1, v1, v2\n"
     "ishl o0, r0, r1\nxor o1, r0, r1",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3},
     {33, 0, 31, 4},
     {0, 0, 0, 0}},
    {"multiplies by constants with and without a plan",
     "imul null, o0, v0, l(1613716705, 502368819, 31, 5)\n"
     "imul null, o1, v0, l(5, 5, 5, 5)",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3}},
    {"multiplies with both halves",
     "imul o0, o1, v0, v1",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3},
     {0xFFFFFFFF, 0xFFFFFFFF, 7, 0x80000000}},
    {"unsigned multiplies with both halves",
     "umul o0, o1, v0, v1",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3},
     {0xFFFFFFFF, 0xFFFFFFFF, 7, 0x80000000}},
    {"unsigned division, by zero among the divisors",
     "udiv o0, o1, v0, v1",
     {0x80000001, 0xFFFFFFFF, 100, 3},
     {0, 7, 0xFFFFFFFF, 10}},
    {"a value divided by itself, zero among its lanes", "udiv o0, o1, v0, v0", {0, 7, 0xFFFFFFFF, 10}},
    {"a value shifted by itself, lane by lane",
     "iadd r0, v0, v2\nishl o0, r0, r0\nushr o1, r0, r0",
     {0x80000001, 0xFFFFFFFF, 0x40000000, 3},
     {},
     {0, 0, 0, 0}},
    {"bit counts",
     "countbits o0, v0\ncountbits o1, v1",
     {0xFFFFFFFF, 0, 0x80000001, 0x12345678},
     {1, 0x7FFFFFFF, 0xF0F0F0F0, 0x00010000}},
};

TEST(SoaOperations, IntegerOperationsAsTheReference)
{
    for (const SCase& row : kIntegerOperationCases) {
        ExpectAsTheReference(row);
    }
}

// The folder would replace a division by a constant zero; without it the generated division must not fault.
TEST(SoaOperations, DivisionByConstantsWithAZeroAmongThemAsTheReference)
{
    const SCase row{
        "unsigned division by constants", "udiv o0, o1, v0, l(0, 7, 1, 0xFFFFFFFF)", {0x80000001, 0xFFFFFFFF, 100, 3}};
    ExpectAsTheReference(row);
    ExpectAsTheReference(row, kDefaultFeatureBits & ~FeatureBit::ConstantFolding);
}

// The compiler's own signed division, reached only through parsed records: the unsigned division's record is made
// one. Quotient and remainder come from 64-bit arithmetic, all ones for a zero divisor; 0x80000000 / -1 must give
// 0x80000000 and 0 rather than fault, for a divisor of each lane and for constant divisors.
TEST(SoaOperations, SignedDivisionByMinusOneAndZeroDoesNotFault)
{
    const auto makeSigned = [](DUDI::DecodedInstruction* records, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].Opcode == ToNumber(Opcode::UDiv)) {
                records[i].Opcode = ToNumber(Opcode::IDiv);
            }
        }
    };
    const Values dividends{0x80000000, 7, 0xFFFFFFF9, 0x80000001};
    const Values divisors{0xFFFFFFFF, 0, 2, 0xFFFFFFFF};
    const struct {
        const char* Body;
        uint32_t FeatureBits;
    } rows[] = {
        {"udiv o0, o1, v0, v1", kDefaultFeatureBits},
        {"udiv o0, o1, v0, l(-1, 0, 2, -1)", kDefaultFeatureBits & ~FeatureBit::ConstantFolding},
        {"udiv o0, o1, v0, l(-1, -1, -1, -1)", kDefaultFeatureBits & ~FeatureBit::ConstantFolding},
    };
    for (const auto& row : rows) {
        const SCase inputs{row.Body, row.Body, dividends, divisors};
        const std::vector<Ref::Registers> lanes = LaneInputs(inputs);
        const bool constant = std::string(row.Body).find("l(") != std::string::npos;
        const bool allMinusOne = std::string(row.Body).find("l(-1, -1") != std::string::npos;
        for (uint32_t level : RunnableLevels()) {
            const SRun run = CompileAndRun(Program(row.Body), level, lanes, row.FeatureBits, {}, makeSigned);
            ASSERT_EQ(run.Result, 0) << row.Body << ", level " << level;
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                for (uint32_t c = 0; c < 4; ++c) {
                    const auto a = static_cast<int32_t>(lanes[lane][0][c]);
                    const uint32_t byWord = allMinusOne ? 0xFFFFFFFF : constant ? divisors[c] : lanes[lane][1][c];
                    const auto b = static_cast<int32_t>(byWord);
                    const uint32_t quotient = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} / b);
                    const uint32_t remainder = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} % b);
                    EXPECT_EQ(run.Outputs[lane][0][c], quotient)
                        << row.Body << ", level " << level << ", lane " << lane << ", component " << c;
                    EXPECT_EQ(run.Outputs[lane][1][c], remainder)
                        << row.Body << ", level " << level << ", lane " << lane << ", component " << c;
                }
            }
        }
    }
}

// The sample-call records that a compile of the vertex program leaves in its container, in the form asked for.
std::vector<SampleCallRecord> SampleCallRecordsOf(const std::string& text, CodeGenKind kind, uint32_t lanes)
{
    // The code is only compiled, never run: any routine offsets serve.
    struct SRoutines final : ICompilerCallbacks {
        uint64_t GetSamplerCodeOffset(uint32_t, uint32_t, uint32_t, uint8_t) noexcept override { return 64; }
        uint64_t GetSamplerDescriptionOffset() noexcept override { return 128; }
    } routines;
    const Ref::SShader shader = Ref::Assemble(text);
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    ICompiler* compiler = CreateCompiler(&routines);
    ICodeContainer* container = CreateCodeContainer();
    CompileOptions options;
    options.SetSimdWidth(lanes);
    options.SetCpuLevel(RunnableLevels().back());
    options.SetOption(OptionKey::ForcedForm, static_cast<int32_t>(ToNumber(kind)));
    std::vector<SampleCallRecord> records;
    const int32_t result = compiler->Compile(container, parser.GetRecords(), count, kVertexStage, &options);
    EXPECT_EQ(result, 0) << text;
    if (result == 0) {
        uint32_t recordCount = 0;
        const SampleCallRecord* first = container->GetGeneratorRecords(&recordCount);
        records.assign(first, first + recordCount);
    }
    container->Release();
    compiler->Release();
    return records;
}

// The forms that leave sample-call records: the eight-lane one where the processor has AVX.
struct SForm {
    const char* Name;
    CodeGenKind Kind;
    uint32_t Lanes;
};
std::vector<SForm> RecordForms()
{
    std::vector<SForm> forms = {{"scalar", CodeGenKind::Scalar, 1},
                                {"packed", CodeGenKind::Packed, 1},
                                {"four lanes", CodeGenKind::StructureOfArrays, kLanes}};
    if (__builtin_cpu_supports("avx")) {
        forms.push_back({"eight lanes", CodeGenKind::StructureOfArrays, 8});
    }
    return forms;
}

// What a record says of one coordinate: a literal's word, a constant-buffer element's byte offset in cb0, or unknown.
struct SDescribed {
    OperandAddressKind Kind;
    uint32_t Word = 0;
};
constexpr SDescribed Literal(float value)
{
    return {OperandAddressKind::Constant, std::bit_cast<uint32_t>(value)};
}
constexpr SDescribed InCb0(uint32_t offset)
{
    return {OperandAddressKind::ConstantBufferElement, offset};
}
constexpr SDescribed kUnknown{OperandAddressKind::Unknown};

// A sampling call at level 0 with constant view and sampler numbers leaves a record of where each of its coordinates
// comes from, which the pipeline reads to prepare the site: a literal, a constant-buffer element, and unknown for a
// lane's own input. Every form describes every component, the packed one too, whose coordinates are one value.
TEST(SoaOperations, SampleCallRecordsDescribeTheCoordinates)
{
    struct SRow {
        const char* Name;
        const char* Body;
        std::array<SDescribed, 4> Inputs;
    };
    const SRow rows[] = {
        {"a literal",
         "sample_l o0, l(0.25, 0.5, 0.75, 1.0), t1.xyzw, s2, l(0.0)\n",
         {Literal(0.25f), Literal(0.5f), Literal(0.75f), Literal(1.0f)}},
        {"a literal, a constant and the input in one temporary",
         "mov r0.x, l(0.25)\nmov r0.y, cb0[1].z\nmov r0.zw, v0.xxxy\nsample_l o0, r0.xyzw, t1.xyzw, s2, l(0.0)\n",
         {Literal(0.25f), InCb0(16 + 8), kUnknown, kUnknown}},
        {"a constant read in another order",
         "sample_l o0, cb0[1].wzyx, t1.xyzw, s2, l(0.0)\n",
         {InCb0(16 + 12), InCb0(16 + 8), InCb0(16 + 4), InCb0(16)}},
        {"a literal moved and read in another order",
         "mov r0, l(0.25, 0.5, 0.75, 1.0)\nsample_l o0, r0.yxwz, t1.xyzw, s2, l(0.0)\n",
         {Literal(0.5f), Literal(0.25f), Literal(1.0f), Literal(0.75f)}},
        {"literals written over the input",
         "mov r0, v0\nmov r0.xz, l(0.25, 0, 0.75, 0)\n"
         "sample_l o0, r0.xyzw, t1.xyzw, s2, l(0.0)\n",
         {Literal(0.25f), kUnknown, Literal(0.75f), kUnknown}},
    };
    for (const SForm& form : RecordForms()) {
        for (const SRow& row : rows) {
            const std::vector<SampleCallRecord> records =
                SampleCallRecordsOf(std::string("vs_4_0\n"
                                                "dcl_constantbuffer cb0[2], immediateIndexed\n"
                                                "dcl_resource_texture2d (float,float,float,float) t1\n"
                                                "dcl_sampler s2, mode_default\n"
                                                "dcl_input v0.xyzw\ndcl_output o0.xyzw\ndcl_temps 1\n") +
                                        row.Body + "ret\n",
                                    form.Kind, form.Lanes);
            ASSERT_EQ(records.size(), 1u) << form.Name << ", " << row.Name;
            EXPECT_EQ(records[0].Operand1, 1u);
            EXPECT_EQ(records[0].Operand2, 2u);
            for (uint32_t c = 0; c < 4; ++c) {
                const OperandAddress& input = records[0].Inputs[c];
                const SDescribed& expected = row.Inputs[c];
                SCOPED_TRACE(std::string(form.Name) + ", " + row.Name + ", component " + std::to_string(c));
                EXPECT_EQ(input.Kind, static_cast<uint32_t>(expected.Kind));
                if (expected.Kind == OperandAddressKind::Constant) {
                    EXPECT_EQ(input.Value, expected.Word);
                } else if (expected.Kind == OperandAddressKind::ConstantBufferElement) {
                    EXPECT_EQ(input.Buffer, 0);
                    EXPECT_EQ(input.Offset, expected.Word);
                }
            }
        }
    }
}

// The code of the n-th call that takes a sampling site addresses site n, which the pipeline fills from record n: a
// call whose coordinates are all a lane's own leaves no record, so that the literal call after it keeps site 0.
TEST(SoaOperations, OnlyCallsThatTakeASiteLeaveARecord)
{
    const std::string text = "vs_4_0\n"
                             "dcl_resource_texture2d (float,float,float,float) t1\n"
                             "dcl_resource_texture2d (float,float,float,float) t3\n"
                             "dcl_sampler s2, mode_default\ndcl_sampler s4, mode_default\n"
                             "dcl_input v0.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xyzw\n"
                             "sample_l o0, v0.xyzw, t1.xyzw, s2, l(0.0)\n"
                             "sample_l o1, l(0.25, 0.5, 0, 0), t3.xyzw, s4, l(0.0)\n"
                             "ret\n";
    for (const SForm& form : RecordForms()) {
        const std::vector<SampleCallRecord> records = SampleCallRecordsOf(text, form.Kind, form.Lanes);
        ASSERT_EQ(records.size(), 1u) << form.Name;
        EXPECT_EQ(records[0].Operand1, 3u) << form.Name;
        EXPECT_EQ(records[0].Operand2, 4u) << form.Name;
        EXPECT_EQ(records[0].Inputs[0].Value, F(0.25f)) << form.Name;
    }
}

// A level-0 sample whose coordinates are a whole constant-buffer vector, read again in a subroutine that two calls
// reach and that may return early, compiles in every form: where the packed form's load holds several components, no
// one component offset describes a coordinate, which it then leaves to the lane; a record that the form keeps points
// at the element's own components.
TEST(SoaOperations, ASampleOfAConstantVectorCompilesInEveryForm)
{
    const std::string text = "vs_5_0\n"
                             "dcl_constantbuffer cb0[8], immediateIndexed\n"
                             "dcl_resource_texture2d (float,float,float,float) t1\n"
                             "dcl_sampler s0, mode_default\n"
                             "dcl_input v0\ndcl_output o0.xyzw\ndcl_temps 13\n"
                             "mov r12, v0\n"
                             "sample_l r5.xyzw, cb0[7].xyzw, t1.xyzw, s0, l(0)\n"
                             "call l2\ncall l2\nmov o0, r7\nret\n"
                             "label l2\nmov r7, r5\nretc_nz r12.x\nret\n";
    for (const CodeGenKind kind : {CodeGenKind::Scalar, CodeGenKind::Packed}) {
        const std::vector<SampleCallRecord> records = SampleCallRecordsOf(text, kind, 1);
        ASSERT_LE(records.size(), 1u);
        for (const SampleCallRecord& record : records) {
            for (uint32_t k = 0; k < 2; ++k) {
                const OperandAddress& coordinate = record.Inputs[k];
                if (coordinate.Kind != static_cast<uint32_t>(OperandAddressKind::Unknown)) {
                    EXPECT_EQ(coordinate.Kind, static_cast<uint32_t>(OperandAddressKind::ConstantBufferElement));
                    EXPECT_EQ(coordinate.Offset, 16u * 7 + 4 * k) << "coordinate " << k;
                }
            }
        }
    }
}

// Each lane writes and reads its own element of an indexable temporary.
TEST(SoaOperations, IndexedTemporariesWithAnIndexOfEachLaneAsTheReference)
{
    const SCase row{"indexed temporary",
                    "dcl_indexableTemp x0[4], 4\n"
                    "and r0.xy, v0.xyxy, l(3, 3, 0, 0)\n"
                    "mov x0[0].xyzw, l(1.0, 2.0, 3.0, 4.0)\n"
                    "mov x0[1].xyzw, l(5.0, 6.0, 7.0, 8.0)\n"
                    "mov x0[2].xyzw, v2.xyzw\n"
                    "mov x0[3].xyzw, v2.wzyx\n"
                    "mov x0[r0.x + 0].xyzw, v1.xyzw\n"
                    "mov o0.xyzw, x0[r0.y + 0].xyzw\n"
                    "mov o1.xyzw, x0[r0.x + 0].yxwz",
                    {0, 1, 2, 3},
                    {F(-1.0f), F(-2.0f), F(-3.0f), F(-4.0f)},
                    {F(10.0f), F(20.0f), F(30.0f), F(40.0f)}};
    ExpectAsTheReference(row);
}

// The lanes of a four-lane group are a 2 x 2 quad: the x derivative is lane 0 - lane 1 (and 2 - 3) for both lanes of
// its row, the y derivative lane 0 - lane 2 (and 1 - 3) for both lanes of its column.
TEST(SoaOperations, DerivativesAreTheDifferencesAcrossTheQuad)
{
    const SCase row{"derivatives", "deriv_rtx o0, v0\nderiv_rty o1, v0", {F(1.0f), F(2.0f), F(4.0f), F(8.0f)}};
    const std::vector<Ref::Registers> inputs = LaneInputs(row);
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(Program(row.Body), level, inputs);
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t c = 0; c < 4; ++c) {
            const auto at = [&](uint32_t lane) { return std::bit_cast<float>(inputs[lane][0][c]); };
            const float x[4] = {at(0) - at(1), at(0) - at(1), at(2) - at(3), at(2) - at(3)};
            const float y[4] = {at(0) - at(2), at(1) - at(3), at(0) - at(2), at(1) - at(3)};
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                EXPECT_EQ(run.Outputs[lane][0][c], F(x[lane])) << "level " << level << ", lane " << lane;
                EXPECT_EQ(run.Outputs[lane][1][c], F(y[lane])) << "level " << level << ", lane " << lane;
            }
        }
    }
}

float HalfToFloat(uint32_t half)
{
    const float sign = (half & 0x8000) != 0 ? -1.0f : 1.0f;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t fraction = half & 0x3FF;
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(fraction), -24);
    }
    return sign * std::ldexp(static_cast<float>(fraction | 0x400), static_cast<int>(exponent) - 25);
}

// The half-precision modifiers clear or set bit 15 of the half in each word's low 16 bits. That word is a float
// denormal, so flushing it as one would zero every half. (The reference applies the float modifier to the whole
// word instead, which leaves a half's sign alone; the row follows the modifiers' own rule.)
TEST(SoaOperations, HalfModifiersChangeTheSignOfTheHalfAndFlushNothing)
{
    const SCase row{"modifiers of halves", "f16tof32 o0, |v0|\nf16tof32 o1, -|v0|", {0xBC00, 0x3C00, 0x8001, 0x7BFF}};
    const std::vector<Ref::Registers> inputs = LaneInputs(row);
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(Program(row.Body), level, inputs);
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t half = inputs[lane][0][c];
                EXPECT_EQ(run.Outputs[lane][0][c], F(HalfToFloat(half & 0x7FFF))) << "level " << level;
                EXPECT_EQ(run.Outputs[lane][1][c], F(HalfToFloat(half | 0x8000))) << "level " << level;
            }
        }
    }
}

// An index that every lane shares, made by a vector operation on a constant-buffer word, is read into a
// general-purpose register from the one vector register that holds it; a store of each lane's own value through it
// still goes to one element for all lanes.
TEST(SoaOperations, AUniformIndexFromAVectorValueAsTheReference)
{
    const std::string text = "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xyzw\n"
                             "dcl_constantbuffer cb0[1], immediateIndexed\ndcl_temps 1\n"
                             "dcl_indexableTemp x0[4], 4\n"
                             "mov x0[0].xyzw, v0.xyzw\nmov x0[1].xyzw, v1.xyzw\n"
                             "mov x0[2].xyzw, v0.wzyx\nmov x0[3].xyzw, v1.wzyx\n"
                             "iadd r0.x, cb0[0].x, cb0[0].y\n"
                             "mov x0[r0.x + 1].xy, v0.zwzw\n"
                             "mov o0.xyzw, x0[r0.x + 0].xyzw\nmov o1.xyzw, x0[r0.x + 1].xyzw\nret\n";
    Ref::SResources resources;
    resources.ConstantBuffers[0] = {{1, 1, 0, 0}};
    const Ref::SShader shader = Ref::Assemble(text);
    const Ref::CInterpreter interpreter(shader, resources);
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    std::vector<Ref::Vector> constants = resources.ConstantBuffers[0];
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(text, level, inputs, kDefaultFeatureBits, [&](IShaderContext& context) {
            context.SetConstantBuffer(0, reinterpret_cast<uint64_t>(constants.data()),
                                      static_cast<uint32_t>(constants.size()));
        });
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < 2; ++r) {
                EXPECT_EQ(run.Outputs[lane][r], expected[r]) << "level " << level << ", lane " << lane << ", o" << r;
            }
        }
    }
}

constexpr uint32_t Low(double value)
{
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value));
}

constexpr uint32_t High(double value)
{
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32);
}

// A double takes components x and y (and z and w) of a register; each input holds two, in the lanes' rotation.
const SCase kDoubleCases[] = {
    {"double arithmetic",
     "dadd o0.xy, v0.xyxy, v1.xyxy\ndmul o0.zw, v0.zwzw, v1.zwzw\n"
     "dmov o1.xy, v0.zwzw\ndmul o1.zw, v0.xyxy, v0.xyxy",
     {Low(1.5), High(1.5), Low(-3.25), High(-3.25)},
     {Low(1e300), High(1e300), Low(-0.5), High(-0.5)},
     {},
     {},
     0xF0F},
    {"double compares",
     "deq o0.x, v0.xyxy, v1.xyxy\ndne o0.y, v0.xyxy, v1.xyxy\ndlt o0.z, v0.xyxy, v1.xyxy\n"
     "dge o0.w, v0.xyxy, v1.xyxy\ndge o1.x, v1.zwzw, v0.zwzw",
     {Low(2.0), High(2.0), Low(-1.0), High(-1.0)},
     {Low(2.0), High(2.0), Low(3.0), High(3.0)},
     {},
     {},
     0x00F},
    {"double minimum and maximum with NaNs",
     "dmin o0.xy, v0.xyxy, v1.xyxy\ndmax o0.zw, v0.xyxy, v1.xyxy\n"
     "dmin o1.xy, v1.zwzw, v0.zwzw\ndmax o1.zw, v0.zwzw, l(1.0, 1.0, 0, 0)",
     {Low(2.0), High(2.0), 0, 0x7FF80000},
     {0, 0x7FF80000, Low(-7.0), High(-7.0)},
     {},
     {},
     0xF0F},
    {"double conversions and conditional moves",
     "dtof o0.xy, v0.xyzw\nftod o0.zw, v1.x\n"
     "dmovc o1.xy, v2.x, v0.xyxy, v0.zwzw\ndmovc o1.zw, v2.y, v0.zwzw, v0.xyxy",
     {Low(1.25), High(1.25), Low(-1e10), High(-1e10)},
     {F(0.75f), F(-3.0f), F(1e30f), F(2.0f)},
     {0x80000000, 0, 1, 0},
     {},
     0xE03},
};

// Each lane stores and loads its own element of an indexable temporary of doubles.
TEST(SoaOperations, DoublesThroughAnIndexOfEachLaneAsTheReference)
{
    const SCase row{"double indexed temporary",
                    "dcl_indexableTemp x0[4], 4\n"
                    "and r0.x, v2.x, l(3)\n"
                    "dmov x0[0].xy, v0.xyxy\ndmov x0[1].xy, v0.zwzw\ndmov x0[2].xy, v1.xyxy\ndmov x0[3].xy, v1.zwzw\n"
                    "dmov x0[0].zw, v1.xyxy\ndmov x0[1].zw, v1.zwzw\ndmov x0[2].zw, v0.xyxy\ndmov x0[3].zw, v0.zwzw\n"
                    "dmov x0[r0.x + 0].zw, v0.xyxy\n"
                    "dmov o0.xy, x0[r0.x + 0].xyxy\ndmov o0.zw, x0[r0.x + 0].zwzw\n"
                    "mov o1, l(0, 0, 0, 0)",
                    {Low(1.5), High(1.5), Low(-3.25), High(-3.25)},
                    {Low(1e300), High(1e300), Low(-0.5), High(-0.5)},
                    {0, 1, 2, 3},
                    {},
                    0x30F};
    ExpectAsTheReference(row);
}

// Inside a branch that splits the lanes, a store through each lane's own index leaves the elements of the lanes that
// do not take the branch as they were, for words and for doubles.
TEST(SoaOperations, StoresThroughAnIndexOfEachLaneKeepTheInactiveLanes)
{
    const uint32_t noConditionalMoves = kDefaultFeatureBits & ~FeatureBit::FormConditionalMoves;
    const SCase words{"word store under a lane mask",
                      "dcl_indexableTemp x0[4], 4\n"
                      "and r0.x, v2.x, l(3)\n"
                      "mov x0[0], v0\nmov x0[1], v0.yzwx\nmov x0[2], v0.zwxy\nmov x0[3], v0.wxyz\n"
                      "ult r0.y, v2.x, l(2)\n"
                      "if_nz r0.y\n"
                      "  mov x0[r0.x + 0], v1\n"
                      "endif\n"
                      "mov o0, x0[r0.x + 0]\nmov o1, x0[3]",
                      {F(1.0f), F(2.0f), F(3.0f), F(4.0f)},
                      {F(-1.0f), F(-2.0f), F(-3.0f), F(-4.0f)},
                      {0, 1, 2, 3}};
    ExpectAsTheReference(words, noConditionalMoves);
    const SCase doubles{"double store under a lane mask",
                        "dcl_indexableTemp x0[4], 4\n"
                        "and r0.x, v2.x, l(3)\n"
                        "dmov x0[0].xy, v0.xyxy\ndmov x0[1].xy, v0.zwzw\ndmov x0[2].xy, v0.xyxy\n"
                        "dmov x0[3].xy, v0.zwzw\n"
                        "ult r0.y, v2.x, l(2)\n"
                        "if_nz r0.y\n"
                        "  dmov x0[r0.x + 0].xy, v1.xyxy\n"
                        "endif\n"
                        "dmov o0.xy, x0[r0.x + 0].xyxy\ndmov o0.zw, x0[3].xyxy\nmov o1, l(0, 0, 0, 0)",
                        {Low(1.5), High(1.5), Low(-3.25), High(-3.25)},
                        {Low(1e300), High(1e300), Low(-0.5), High(-0.5)},
                        {0, 1, 2, 3},
                        {},
                        0x30F};
    ExpectAsTheReference(doubles, noConditionalMoves);
}

TEST(SoaOperations, DoubleOperationsAsTheReference)
{
    for (const SCase& row : kDoubleCases) {
        ExpectAsTheReference(row);
    }
}

// rsq is the estimate refined by one Newton-Raphson step: exact at 0, infinity and 1.0, near 1/sqrt(x) elsewhere.
TEST(SoaOperations, ReciprocalSquareRootIsExactAtItsSpecialValuesAndCloseElsewhere)
{
    const SCase row{"rsq",
                    "rsq o0, v0\nrsq o1, v1",
                    {F(0.0f), kInf, F(1.0f), F(4.0f)},
                    {F(2.0f), F(1e-20f), F(12345.678f), F(0.3f)}};
    const std::vector<Ref::Registers> inputs = LaneInputs(row);
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(Program(row.Body), level, inputs);
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    const float x = std::bit_cast<float>(inputs[lane][r][c]);
                    const uint32_t bits = run.Outputs[lane][r][c];
                    const std::string where = "level " + std::to_string(level) + ", rsq(" + std::to_string(x) + ")";
                    if (x == 0.0f) {
                        EXPECT_EQ(bits, kInf) << where;
                    } else if (std::isinf(x)) {
                        EXPECT_EQ(bits, 0u) << where;
                    } else if (x == 1.0f) {
                        EXPECT_EQ(bits, F(1.0f)) << where;
                    } else {
                        const double exact = 1.0 / std::sqrt(static_cast<double>(x));
                        EXPECT_NEAR(std::bit_cast<float>(bits), exact, exact * 0x1p-20) << where;
                    }
                }
            }
        }
    }
}

} // namespace
