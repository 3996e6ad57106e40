// Folding equals running: every operation that the constant folder evaluates, on edge inputs of its kind, compiled
// once with its operands as immediates (the folder computes it) and once with them read from the vertex inputs (the
// generated code computes it), in every form and level; the two must agree bit for bit.
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

namespace Ref = Host::Shader;

// Shift counts are a kind of their own, so that the second source of a shift takes the few values
// around the word size instead of the whole integer list.
enum class Kind { Float, Integer, ShiftCount };

// Signed zeros, the smallest and largest denormals of either sign, infinities, quiet NaNs of either sign, 2^23, 2^24,
// 2^31, -2^31 and two ordinary values.
const std::vector<uint32_t> kFloatEdges = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x7F800000,
                                           0xFF800000, 0x7FC00000, 0xFFC00000, 0x4B000000, 0x4B800000,
                                           0x4F000000, 0xCF000000, 0x3FC00000, 0xC0200000};
// 2^23, 2^24, 2^31 (also -2^31), the extremes and the shift counts around the word size.
const std::vector<uint32_t> kIntegerEdges = {0,          1,          0xFFFFFFFF, 0x00800000, 0x01000000,
                                             0x80000000, 0x7FFFFFFF, 31,         32,         33};
// Direct3D shifts use the low five bits of the count, so 32 shifts by 0 and 33 by 1. x86 vector
// shifts clear or sign-fill at such counts, so the generated code has to mask them as the folder
// does.
const std::vector<uint32_t> kShiftCounts = {0, 31, 32, 33};

const std::vector<uint32_t>& Edges(Kind kind)
{
    return kind == Kind::Float ? kFloatEdges : kind == Kind::Integer ? kIntegerEdges : kShiftCounts;
}

struct SOperation {
    const char* Mnemonic;
    // The kinds of the sources; their number is the arity. A third source walks its edges alongside the pairs.
    std::vector<Kind> Sources;
    // For an instruction of two results, the result under test: 0 the first, 1 the second (the other is discarded).
    int Result = -1;
    // A dot product reads several components: each case is a component of its own with its sources replicated.
    bool Reduces = false;
};

// An instruction with two results has a row for each of them, with Result naming the one that is
// kept. The first source of movc is an integer because it is tested as bits: 0x80000000 selects
// the second source although it is -0 as a float.
const SOperation kOperations[] = {
    {"add", {Kind::Float, Kind::Float}},
    {"mul", {Kind::Float, Kind::Float}},
    {"div", {Kind::Float, Kind::Float}},
    {"min", {Kind::Float, Kind::Float}},
    {"max", {Kind::Float, Kind::Float}},
    {"eq", {Kind::Float, Kind::Float}},
    {"ne", {Kind::Float, Kind::Float}},
    {"ge", {Kind::Float, Kind::Float}},
    {"lt", {Kind::Float, Kind::Float}},
    {"dp2", {Kind::Float, Kind::Float}, -1, true},
    {"mad", {Kind::Float, Kind::Float, Kind::Float}},
    {"movc", {Kind::Integer, Kind::Float, Kind::Float}},
    {"frc", {Kind::Float}},
    {"round_ne", {Kind::Float}},
    {"round_ni", {Kind::Float}},
    {"round_pi", {Kind::Float}},
    {"round_z", {Kind::Float}},
    {"sqrt", {Kind::Float}},
    {"rsq", {Kind::Float}},
    {"exp", {Kind::Float}},
    {"log", {Kind::Float}},
    {"ftoi", {Kind::Float}},
    {"ftou", {Kind::Float}},
    {"f32tof16", {Kind::Float}},
    {"sincos", {Kind::Float}, 0},
    {"sincos", {Kind::Float}, 1},
    {"and", {Kind::Integer, Kind::Integer}},
    {"or", {Kind::Integer, Kind::Integer}},
    {"xor", {Kind::Integer, Kind::Integer}},
    {"iadd", {Kind::Integer, Kind::Integer}},
    {"imin", {Kind::Integer, Kind::Integer}},
    {"imax", {Kind::Integer, Kind::Integer}},
    {"umin", {Kind::Integer, Kind::Integer}},
    {"umax", {Kind::Integer, Kind::Integer}},
    {"ieq", {Kind::Integer, Kind::Integer}},
    {"ine", {Kind::Integer, Kind::Integer}},
    {"ige", {Kind::Integer, Kind::Integer}},
    {"ilt", {Kind::Integer, Kind::Integer}},
    {"uge", {Kind::Integer, Kind::Integer}},
    {"ult", {Kind::Integer, Kind::Integer}},
    {"imad", {Kind::Integer, Kind::Integer, Kind::Integer}},
    {"imul", {Kind::Integer, Kind::Integer}, 0},
    {"imul", {Kind::Integer, Kind::Integer}, 1},
    {"umul", {Kind::Integer, Kind::Integer}, 0},
    {"umul", {Kind::Integer, Kind::Integer}, 1},
    {"udiv", {Kind::Integer, Kind::Integer}, 0},
    {"udiv", {Kind::Integer, Kind::Integer}, 1},
    {"ishl", {Kind::Integer, Kind::ShiftCount}},
    {"ishr", {Kind::Integer, Kind::ShiftCount}},
    {"ushr", {Kind::Integer, Kind::ShiftCount}},
    {"not", {Kind::Integer}},
    {"ineg", {Kind::Integer}},
    {"itof", {Kind::Integer}},
    {"utof", {Kind::Integer}},
    {"countbits", {Kind::Integer}},
    {"firstbit_lo", {Kind::Integer}},
    {"firstbit_hi", {Kind::Integer}},
    {"firstbit_shi", {Kind::Integer}},
    {"bfrev", {Kind::Integer}},
    {"f16tof32", {Kind::Integer}},
};

// The literal 8 in the register number 8s + k of Program and Inputs is this count too, so the
// three change together. With three sources the inputs take 3 * 8 = 24 registers, within the 32
// that a vertex shader of this model can declare.
constexpr uint32_t kOutputs = 8;
constexpr uint32_t kPerProgram = 4 * kOutputs;

// Source s of every case: the pairs of the first two sources' edges, a third source cycling through its edges.
std::vector<std::vector<uint32_t>> Cases(const SOperation& op)
{
    std::vector<std::vector<uint32_t>> cases;
    const std::vector<uint32_t>& first = Edges(op.Sources[0]);
    // An operation of one source gets a single stand-alone 0 as its second list, so the inner loop
    // runs once for each edge of the first.
    const std::vector<uint32_t>& second = op.Sources.size() > 1 ? Edges(op.Sources[1]) : std::vector<uint32_t>{0};
    for (uint32_t a : first) {
        for (uint32_t b : second) {
            std::vector<uint32_t> sources = {a, b};
            if (op.Sources.size() > 2) {
                const std::vector<uint32_t>& third = Edges(op.Sources[2]);
                sources.push_back(third[cases.size() % third.size()]);
            }
            // Drops the unused 0 of a one-source operation; with two or three sources it changes
            // nothing. A case therefore has exactly as many entries as the operation has sources.
            sources.resize(op.Sources.size());
            cases.push_back(sources);
        }
    }
    return cases;
}

// Gives the bits as text, both for immediates in the assembled program and for comparisons. As
// text, a NaN equals the same NaN and -0 differs from +0. The ten characters and the terminator
// fit in the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

// For k = 3 this gives "o3" with one result, "o3, null" for the first of two and "null, o3" for
// the second. Program appends a component to the returned text for a reducing operation; dp2, the
// only one in the table, has a single destination, so the component lands on the output.
std::string Destinations(const SOperation& op, uint32_t k)
{
    const std::string out = "o" + std::to_string(k);
    if (op.Result < 0) {
        return out;
    }
    return op.Result == 0 ? out + ", null" : "null, " + out;
}

// Cases [begin, begin + 32) of the operation: output k component c holds case begin + 4k + c. As immediates when
// `folded`, else read from v(8s + k).
std::string Program(const SOperation& op, const std::vector<std::vector<uint32_t>>& cases, size_t begin, bool folded)
{
    std::string text = "vs_5_0\n";
    // The folded program declares no inputs, since its operands are literals. The other declares
    // eight registers for each source, so add uses v0 to v15.
    if (!folded) {
        for (uint32_t r = 0; r < kOutputs * op.Sources.size(); ++r) {
            text += "dcl_input v" + std::to_string(r) + ".xyzw\n";
        }
    }
    for (uint32_t k = 0; k < kOutputs; ++k) {
        text += "dcl_output o" + std::to_string(k) + ".xyzw\n";
    }
    // Writes the literal's share for one case. A reducing operation gets the value four times,
    // filling the literal at once; any other gets one component, with a comma before it unless it
    // is the first.
    const auto immediate = [&](size_t i, size_t s, uint32_t c) {
        return op.Reduces
                   ? Hex(cases[i][s]) + ", " + Hex(cases[i][s]) + ", " + Hex(cases[i][s]) + ", " + Hex(cases[i][s])
                   : (c ? ", " : "") + Hex(cases[i][s]);
    };
    for (uint32_t k = 0; k < kOutputs; ++k) {
        // A componentwise operation handles four cases in one instruction. A dot product gives one
        // value from several components, so it needs an instruction for each output component, 32
        // in a program instead of 8.
        for (uint32_t c = 0; c < (op.Reduces ? 4u : 1u); ++c) {
            const std::string component = op.Reduces ? std::string(".") + "xyzw"[c] : "";
            text += op.Mnemonic + std::string(" ") + Destinations(op, k) + component;
            for (size_t s = 0; s < op.Sources.size(); ++s) {
                if (folded) {
                    text += ", l(";
                    for (uint32_t d = 0; d < 4; ++d) {
                        // Without reduction the four components take four neighbouring cases. With
                        // it only the case of component c is written, already replicated.
                        if (!op.Reduces || d == c) {
                            // The last program of an operation may have fewer than 32 cases left,
                            // and the clamp then repeats the last one. The 196 pairs of add make
                            // seven programs, and the last, from 192, holds four cases and then
                            // case 195 again.
                            text += immediate(std::min(begin + 4 * k + d, cases.size() - 1), s, d);
                        }
                    }
                    text += ")";
                } else {
                    // For a reducing operation the component is doubled: component 1 reads v(8s +
                    // k).yy. Both terms of dp2 then use the same pair of values, as they do with
                    // the replicated literal of the folded program.
                    text += ", v" + std::to_string(8 * s + k) + (op.Reduces ? component + "xyzw"[c] : "");
                }
            }
            text += "\n";
        }
    }
    return text + "ret\n";
}

Ref::Registers Inputs(const SOperation& op, const std::vector<std::vector<uint32_t>>& cases, size_t begin)
{
    Ref::Registers inputs{};
    for (size_t s = 0; s < op.Sources.size(); ++s) {
        for (uint32_t k = 0; k < kOutputs; ++k) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Must mirror the register numbering and the clamp of Program, or the two programs
                // would compute different cases. With begin = 32, v10.w holds the second source (s
                // = 1, k = 2, c = 3) of case 32 + 8 + 3 = 43.
                inputs[8 * s + k][c] = cases[std::min(begin + 4 * k + c, cases.size() - 1)][s];
            }
        }
    }
    return inputs;
}

TEST(FoldEqualsRun, EveryFoldableOperationOnEdgeInputsInEveryForm)
{
    for (const SOperation& op : kOperations) {
        const std::vector<std::vector<uint32_t>> cases = Cases(op);
        for (size_t begin = 0; begin < cases.size(); begin += kPerProgram) {
            // The two programs differ only in where their operands come from, so case n ends up in
            // the same output component of both and the results can be compared word by word.
            const Ref::SShader folded = Ref::Assemble(Program(op, cases, begin, true));
            const Ref::SShader computed = Ref::Assemble(Program(op, cases, begin, false));
            const Ref::Registers inputs = Inputs(op, cases, begin);
            for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
                // Every lane gets the same inputs, which is why reading lane 0 of the outputs is
                // enough to compare the two programs.
                const std::vector<Ref::Registers> lanes(form.Lanes, inputs);
                const ::Test::SVertexRun fold =
                    ::Test::RunVertexShader(folded, form, WGFShaderCompiler::kDefaultFeatureBits, {}, lanes);
                const ::Test::SVertexRun run =
                    ::Test::RunVertexShader(computed, form, WGFShaderCompiler::kDefaultFeatureBits, {}, lanes);
                // The comparison needs both results, so a refusal of either program skips the
                // form. Any other nonzero result counts as a failure below.
                if (::Test::IsRefusalOfTheForm(fold.Result) || ::Test::IsRefusalOfTheForm(run.Result)) {
                    continue;
                }
                if (fold.Result != 0 || run.Result != 0) {
                    // Records the failure and goes on, so one failing compile does not hide the
                    // results of the remaining forms and operations. The outputs must not be read
                    // here, because a failed compile leaves them empty.
                    ADD_FAILURE() << op.Mnemonic << ", " << form.Name << ": the fold's compile gave " << fold.Result
                                  << ", the code's " << run.Result;
                    continue;
                }
                for (uint32_t k = 0; k < kOutputs; ++k) {
                    // The second condition leaves out the components that only repeat the last
                    // case as padding.
                    for (uint32_t c = 0; c < 4 && begin + 4 * k + c < cases.size(); ++c) {
                        const std::vector<uint32_t>& sources = cases[begin + 4 * k + c];
                        std::string name = op.Mnemonic;
                        for (uint32_t value : sources) {
                            name += " " + Hex(value);
                        }
                        // The interpreter takes no part here: the test demands that folder and
                        // code agree exactly, not that either is right.
                        EXPECT_EQ(Hex(fold.Outputs[0][k][c]), Hex(run.Outputs[0][k][c]))
                            << name << " (result " << op.Result << "), " << form.Name << ": the fold, then the code";
                    }
                }
            }
        }
    }
}

// Each body must end its lines itself and write nothing beyond o3, because the test adds only the
// version, four output declarations and the final ret around it.
struct SConstantProgram {
    const char* Name;
    const char* Body; // after the declarations of o0 to o3
};

// Constants that the operation table above does not take: doubles, and results that fall below the smallest normal
// float, which the code flushes.
const SConstantProgram kConstantPrograms[] = {
    {"double minimum and maximum of zeros and NaNs",
     "dmin o0.xy, l(0, 0x80000000, 0, 0), l(0, 0, 0, 0)\ndmax o0.zw, l(0, 0, 0, 0), l(0, 0, 0, 0x80000000)\n"
     "dmin o1.xy, l(0, 0, 0, 0), l(0, 0x80000000, 0, 0)\ndmax o1.zw, l(0, 0, 0, 0x80000000), l(0, 0, 0, 0)\n"
     "dmin o2.xy, l(0, 0x7ff80000, 0, 0), l(0, 0x40000000, 0, 0)\n"
     "dmax o2.zw, l(0, 0, 0, 0x40000000), l(0, 0, 0, 0x7ff80000)\n"},
    {"double conversions of tiny values",
     "dtof o0.x, l(0x8a7d2d12, 0x37adf4a2, 0, 0)\ndtof o0.y, l(0, 0, 0, 0x47f00000)\n"
     "dtof o0.zw, l(1, 0, 0, 0x80000000)\nftod o1.xy, l(0x00000001, 0, 0, 0)\nftod o1.zw, l(0, 0x807fffff, 0, 0)\n"
     "ftod o2, l(0x7fc00001, 0xff800000, 0, 0)\n"},
    {"exponentials below the smallest normal", "exp o0, l(0xC3020000, 0xC3150000, 0xC2FD0000, 0xC2FE0000)\n"
                                               "log o1, l(0x00800000, 0x00000001, 0x80000000, 0xBF800000)\n"},
};

// Each program gives the same words with folding and without it, in every form.
TEST(FoldEqualsRun, DoublesAndTinyResultsFoldToWhatTheCodeComputes)
{
    // The programs take their operands from literals, so the inputs are zeros that nothing reads.
    const Ref::Registers inputs{};
    for (const SConstantProgram& program : kConstantPrograms) {
        std::string text = "vs_5_0\n";
        for (uint32_t r = 0; r < 4; ++r) {
            text += "dcl_output o" + std::to_string(r) + ".xyzw\n";
        }
        text += std::string(program.Body) + "ret\n";
        const Ref::SShader shader = Ref::Assemble(text);
        const std::span<const ::Test::SFolding> foldings = ::Test::Foldings();
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            const std::vector<Ref::Registers> lanes(form.Lanes, inputs);
            // The same shader is compiled twice, and only the feature bits differ. Entry 0 is
            // taken as folding on and entry 1 as off; the equality holds either way round, but the
            // failure message relies on that order.
            const ::Test::SVertexRun fold = ::Test::RunVertexShader(shader, form, foldings[0].FeatureBits, {}, lanes);
            const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, foldings[1].FeatureBits, {}, lanes);
            if (::Test::IsRefusalOfTheForm(fold.Result) || ::Test::IsRefusalOfTheForm(run.Result)) {
                continue;
            }
            // Unlike the operation table's test, this one ends at the first compile that fails
            // with something other than a refusal.
            ASSERT_EQ(fold.Result, 0) << program.Name << ", " << form.Name;
            ASSERT_EQ(run.Result, 0) << program.Name << ", " << form.Name;
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    // The words that a program leaves unwritten are compared too, such as o3 of
                    // all three programs, so both compiles must leave the same values there.
                    EXPECT_EQ(Hex(fold.Outputs[0][r][c]), Hex(run.Outputs[0][r][c]))
                        << program.Name << ", " << form.Name << ": o" << r << "."
                        << "xyzw"[c] << " folded, then computed";
                }
            }
        }
    }
}

// Of two zeros, double minimum gives -0 and maximum +0 whichever source holds which, as the folder computes them.
TEST(FoldEqualsRun, DoubleMinimumAndMaximumTakeMinusZeroAsTheLesserZero)
{
    // A double takes two components, low word first: v0.xyxy offers the first double of v0 and
    // v0.zwzw the second. Each pair is tried in both orders because the SSE minimum and maximum
    // return their second operand when both are zeros, so an uncorrected result would follow the
    // operand order.
    const std::string text = "vs_5_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\n"
                             "dcl_output o0.xyzw\ndcl_output o1.xyzw\ndcl_output o2.xyzw\ndcl_output o3.xyzw\n"
                             "dmin o0.xy, v0.xyxy, v0.zwzw\ndmin o0.zw, v0.zwzw, v0.xyxy\n"
                             "dmax o1.xy, v0.xyxy, v0.zwzw\ndmax o1.zw, v0.zwzw, v0.xyxy\n"
                             "dmin o2.xy, v1.xyxy, v1.zwzw\ndmax o2.zw, v1.zwzw, v1.xyxy\n"
                             "dmin o3.xy, v1.zwzw, v1.xyxy\ndmax o3.zw, v1.xyxy, v1.zwzw\nret\n";
    const Ref::SShader shader = Ref::Assemble(text);
    Ref::Registers inputs{};
    inputs[0] = {0, 0x80000000, 0, 0};          // -0, +0
    inputs[1] = {0, 0x3FF00000, 0, 0x40000000}; // 1, 2
    // o0 holds the minima of the two zeros, -0 in both orders, and o1 the maxima, +0 in both. In
    // o2 and o3 the ordinary values 1 and 2 give 1 and then 2, which shows that the handling of
    // zeros leaves other operands alone.
    const uint32_t kExpected[4][4] = {
        {0, 0x80000000, 0, 0x80000000}, {0, 0, 0, 0}, {0, 0x3FF00000, 0, 0x40000000}, {0, 0x3FF00000, 0, 0x40000000}};
    // The operands come from inputs, so the generated code computes the results under either
    // setting.
    for (const ::Test::SFolding& folding : ::Test::Foldings()) {
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            const std::vector<Ref::Registers> lanes(form.Lanes, inputs);
            const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, folding.FeatureBits, {}, lanes);
            if (::Test::IsRefusalOfTheForm(run.Result)) {
                continue;
            }
            ASSERT_EQ(run.Result, 0) << form.Name << ", " << folding.Name;
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(Hex(run.Outputs[0][r][c]), Hex(kExpected[r][c]))
                        << form.Name << ", " << folding.Name << ": o" << r << "."
                        << "xyzw"[c];
                }
            }
        }
    }
}

// The folder rounds to nearest as the code does, whatever rounding the thread that compiles has chosen: the pipeline
// runs the code to nearest, but the compile runs on the caller's thread.
TEST(FoldEqualsRun, FoldingRoundsToNearestUnderTheCallersRounding)
{
    const std::string text =
        "vs_5_0\ndcl_output o0.xyzw\ndcl_output o1.xyzw\n"
        "itof o0, l(0x01000003, 0xFEFFFFFD, 0x7FFFFFFF, 0x02000003)\n"
        "add o1, l(0x4B800000, 0xCB800000, 0x3F800000, 0x3F800001), l(0x40400000, 0xC0400000, 0x33800001, 0x33800000)\n"
        "ret\n";
    const Ref::SShader shader = Ref::Assemble(text);
    // Truncation would give other bits in each place. 0x01000003 is 2^24 + 3, halfway between two
    // floats: nearest-even gives 2^24 + 4 = 0x4B800002, truncation 0x4B800001. In the second row,
    // 1 plus slightly more than 2^-24 rounds up to 0x3F800001, and 0x3F800001 plus exactly 2^-24
    // is a tie that goes to the even 0x3F800002.
    const uint32_t kExpected[2][4] = {{0x4B800002, 0xCB800002, 0x4F000000, 0x4C000001},
                                      {0x4B800002, 0xCB800002, 0x3F800001, 0x3F800002}};
    // Both rounding-control bits of MXCSR. With both set the mode is toward zero, so the OR below
    // selects it whatever the saved word held there.
    constexpr uint32_t kRoundTowardZero = 0x6000;
    const uint32_t saved = _mm_getcsr();
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        const std::vector<Ref::Registers> lanes(form.Lanes, Ref::Registers{});
        _mm_setcsr(saved | kRoundTowardZero);
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, form, WGFShaderCompiler::kDefaultFeatureBits, {}, lanes);
        // Restored before any check, since a failing ASSERT returns from the test at once and
        // would otherwise leave the thread truncating for the tests after it.
        _mm_setcsr(saved);
        if (::Test::IsRefusalOfTheForm(run.Result)) {
            continue;
        }
        ASSERT_EQ(run.Result, 0) << form.Name;
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(Hex(run.Outputs[0][r][c]), Hex(kExpected[r][c])) << form.Name << ": o" << r << "."
                                                                           << "xyzw"[c];
            }
        }
    }
}

} // namespace
