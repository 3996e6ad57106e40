// Folding equals running: every operation that the constant folder evaluates, on edge inputs of its kind, compiled
// once with its operands as immediates (the folder computes it) and once with them read from the vertex inputs (the
// generated code computes it), in every form and level; the two must agree bit for bit.
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

enum class Kind { Float, Integer, ShiftCount };

// Signed zeros, the smallest and largest denormals of either sign, infinities, quiet NaNs of either sign, 2^23, 2^24,
// 2^31, -2^31 and two ordinary values.
const std::vector<uint32_t> kFloatEdges = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x7F800000,
                                           0xFF800000, 0x7FC00000, 0xFFC00000, 0x4B000000, 0x4B800000,
                                           0x4F000000, 0xCF000000, 0x3FC00000, 0xC0200000};
// 2^23, 2^24, 2^31 (also -2^31), the extremes and the shift counts around the word size.
const std::vector<uint32_t> kIntegerEdges = {0,          1,          0xFFFFFFFF, 0x00800000, 0x01000000,
                                             0x80000000, 0x7FFFFFFF, 31,         32,         33};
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

constexpr uint32_t kOutputs = 8;
constexpr uint32_t kPerProgram = 4 * kOutputs;

// Source s of every case: the pairs of the first two sources' edges, a third source cycling through its edges.
std::vector<std::vector<uint32_t>> Cases(const SOperation& op)
{
    std::vector<std::vector<uint32_t>> cases;
    const std::vector<uint32_t>& first = Edges(op.Sources[0]);
    const std::vector<uint32_t>& second = op.Sources.size() > 1 ? Edges(op.Sources[1]) : std::vector<uint32_t>{0};
    for (uint32_t a : first) {
        for (uint32_t b : second) {
            std::vector<uint32_t> sources = {a, b};
            if (op.Sources.size() > 2) {
                const std::vector<uint32_t>& third = Edges(op.Sources[2]);
                sources.push_back(third[cases.size() % third.size()]);
            }
            sources.resize(op.Sources.size());
            cases.push_back(sources);
        }
    }
    return cases;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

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
    if (!folded) {
        for (uint32_t r = 0; r < kOutputs * op.Sources.size(); ++r) {
            text += "dcl_input v" + std::to_string(r) + ".xyzw\n";
        }
    }
    for (uint32_t k = 0; k < kOutputs; ++k) {
        text += "dcl_output o" + std::to_string(k) + ".xyzw\n";
    }
    const auto immediate = [&](size_t i, size_t s, uint32_t c) {
        return op.Reduces
                   ? Hex(cases[i][s]) + ", " + Hex(cases[i][s]) + ", " + Hex(cases[i][s]) + ", " + Hex(cases[i][s])
                   : (c ? ", " : "") + Hex(cases[i][s]);
    };
    for (uint32_t k = 0; k < kOutputs; ++k) {
        for (uint32_t c = 0; c < (op.Reduces ? 4u : 1u); ++c) {
            const std::string component = op.Reduces ? std::string(".") + "xyzw"[c] : "";
            text += op.Mnemonic + std::string(" ") + Destinations(op, k) + component;
            for (size_t s = 0; s < op.Sources.size(); ++s) {
                if (folded) {
                    text += ", l(";
                    for (uint32_t d = 0; d < 4; ++d) {
                        if (!op.Reduces || d == c) {
                            text += immediate(std::min(begin + 4 * k + d, cases.size() - 1), s, d);
                        }
                    }
                    text += ")";
                } else {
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
            const Ref::SShader folded = Ref::Assemble(Program(op, cases, begin, true));
            const Ref::SShader computed = Ref::Assemble(Program(op, cases, begin, false));
            const Ref::Registers inputs = Inputs(op, cases, begin);
            for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
                const std::vector<Ref::Registers> lanes(form.Lanes, inputs);
                const ::Test::SVertexRun fold =
                    ::Test::RunVertexShader(folded, form, WGFShaderCompiler::kDefaultFeatureBits, {}, lanes);
                const ::Test::SVertexRun run =
                    ::Test::RunVertexShader(computed, form, WGFShaderCompiler::kDefaultFeatureBits, {}, lanes);
                if (::Test::IsRefusalOfTheForm(fold.Result) || ::Test::IsRefusalOfTheForm(run.Result)) {
                    continue;
                }
                if (fold.Result != 0 || run.Result != 0) {
                    ADD_FAILURE() << op.Mnemonic << ", " << form.Name << ": the fold's compile gave " << fold.Result
                                  << ", the code's " << run.Result;
                    continue;
                }
                for (uint32_t k = 0; k < kOutputs; ++k) {
                    for (uint32_t c = 0; c < 4 && begin + 4 * k + c < cases.size(); ++c) {
                        const std::vector<uint32_t>& sources = cases[begin + 4 * k + c];
                        std::string name = op.Mnemonic;
                        for (uint32_t value : sources) {
                            name += " " + Hex(value);
                        }
                        EXPECT_EQ(Hex(fold.Outputs[0][k][c]), Hex(run.Outputs[0][k][c]))
                            << name << " (result " << op.Result << "), " << form.Name << ": the fold, then the code";
                    }
                }
            }
        }
    }
}

} // namespace
