// Double-precision instructions of a vertex shader, streamed out, with and without the global flag that declares
// them: each row's words are what Direct3D's rules give, on the pass-through and the switching device of every
// profile of shader model 5, in step and with the processor lagging.
//
// The rules:
// - ftod converts x and y of its source to the doubles of xy and zw exactly.
// - dmin and dmax order -0 below +0; with one NaN source they give the other.
#include "host/shader/assembler.h"
#include "tests/end_to_end/streamed_points.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr const char* kProfiles[] = {"ryss0", "ryss5"};

using SDoubles = std::array<double, 2>;

Shader::Vector Words(const SDoubles& values)
{
    const auto x = std::bit_cast<uint64_t>(values[0]), y = std::bit_cast<uint64_t>(values[1]);
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(y),
            static_cast<uint32_t>(y >> 32)};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SDoubleRow {
    const char* Name;
    const char* Instruction; // reads v0 and v1, writes o0
    Shader::Vector V0, V1;
    SDoubles Expected;
    // Of a +0 and a -0 the hardware path's dmin takes the second and its dmax the first, where Direct3D orders -0
    // below +0: the rows of such zeros judge the CPU path alone.
    bool OnHardware = true;
};

const SDoubleRow kRows[] = {
    {"ftod of literals", "ftod o0.xyzw, l(1.5, 2.25, 0, 0)", {}, {}, {1.5, 2.25}},
    {"ftod of an input",
     "ftod o0.xyzw, v0.xyxx",
     {std::bit_cast<uint32_t>(-0.1f), std::bit_cast<uint32_t>(3e38f), 0, 0},
     {},
     {static_cast<double>(-0.1f), static_cast<double>(3e38f)}},
    {"dmin of zeros", "dmin o0.xyzw, v0.xyzw, v1.xyzw", Words({0.0, -0.0}), Words({-0.0, 0.0}), {-0.0, -0.0}, false},
    {"dmax of zeros", "dmax o0.xyzw, v0.xyzw, v1.xyzw", Words({0.0, -0.0}), Words({-0.0, 0.0}), {0.0, 0.0}, false},
    {"dmin of literal zeros",
     "dmin o0.xyzw, l(0, 0, 0, 0x80000000), l(0, 0x80000000, 0, 0)",
     {},
     {},
     {-0.0, -0.0},
     false},
    {"dmax of literal zeros",
     "dmax o0.xyzw, l(0, 0, 0, 0x80000000), l(0, 0x80000000, 0, 0)",
     {},
     {},
     {0.0, 0.0},
     false},
    {"dmin of a zero and a literal -0",
     "dmin o0.xyzw, v0.xyzw, l(0, 0x80000000, 0, 0x80000000)",
     Words({0.0, -0.0}),
     {},
     {-0.0, -0.0},
     false},
    {"dmax of a -0 and a literal zero",
     "dmax o0.xyzw, v0.xyzw, l(0, 0, 0, 0)",
     Words({-0.0, 0.0}),
     {},
     {0.0, 0.0},
     false},
    {"dmin of a NaN", "dmin o0.xyzw, v0.xyzw, v1.xyzw", Words({kNaN, 1.0}), Words({2.0, kNaN}), {2.0, 1.0}},
    {"dmax of a NaN", "dmax o0.xyzw, v0.xyzw, v1.xyzw", Words({kNaN, -1.0}), Words({-2.0, kNaN}), {-2.0, -1.0}},
    {"dadd of ftod",
     "ftod r0.xyzw, v0.xyxx; dadd o0.xyzw, r0.xyzw, v1.xyzw",
     {std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(-4.0f), 0, 0},
     Words({0.25, 1e300}),
     {0.75, 1e300}},
};

std::string ShaderOf(const SDoubleRow& row, bool flagged)
{
    return std::string("vs_5_0; ") + (flagged ? "dcl_globalFlags enableDoublePrecisionFloatOps; " : "") +
           "dcl_input v0; dcl_input v1; dcl_output o0.xyzw; dcl_temps 1; " + row.Instruction + "; ret";
}

class DoublePrecision : public testing::TestWithParam<const char*> {};

TEST_P(DoublePrecision, EveryRowStreamsTheDoublesOfDirect3DsRules)
{
    for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
        for (const bool lagging : {false, true}) {
            SPointDevice points(GetParam(), mode, lagging);
            std::vector<std::pair<const SDoubleRow*, bool>> drawn;
            for (const SDoubleRow& row : kRows) {
                if (mode == 0 && !row.OnHardware) {
                    continue;
                }
                for (const bool flagged : {false, true}) {
                    Shader::Registers inputs = {};
                    inputs[0] = row.V0;
                    inputs[1] = row.V1;
                    points.Draw(ShaderOf(row, flagged), std::span(&inputs, 1), 2, 1);
                    if (mode != 0) {
                        EXPECT_TRUE(points.RanOnCpu()) << row.Name << ": the draw ran on the hardware path";
                    }
                    drawn.emplace_back(&row, flagged);
                }
            }
            for (size_t d = 0; d < drawn.size(); ++d) {
                const std::vector<uint32_t> words = points.Read(d);
                const Shader::Vector expected = Words(drawn[d].first->Expected);
                EXPECT_EQ(Shader::Vector({words[0], words[1], words[2], words[3]}), expected)
                    << drawn[d].first->Name << (drawn[d].second ? ", flagged" : ", without the flag") << " on a "
                    << (mode == 0 ? "pass-through" : "switching") << " device" << (lagging ? ", lagging" : "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DoublePrecision, testing::ValuesIn(kProfiles), ParameterName);

} // namespace
} // namespace Host
