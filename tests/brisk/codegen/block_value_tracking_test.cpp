// Programs that lean on what a block's graph does with its values: an array element loaded and stored back after a
// store through an index that may reach it, and the negations that the scalar builder may move behind products and
// quotients. Each runs in every form, folded and unfolded, with negation lifting on and off, and is judged by the
// reference interpreter.
#include "brisk/interface/compile_options.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

namespace Ref = Host::Shader;
using WGFShaderCompiler::FeatureBit;
using WGFShaderCompiler::kDefaultFeatureBits;

// Values loaded from an array and stored back to where they came from, after a store through an index that may land
// on the same element. The partial store back merges the first load of the element with the one that its merge
// reads after the indexed store: two loads of one place that must stay two values.
const char* const kStoresBack = R"(vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 3
dcl_indexableTemp x0[4], 4
and r1.x, v1.x, l(3)
mov x0[0], v0
mov x0[1], v0.wzyx
mov x0[2], v0.yxwz
mov x0[3], v0.zwxy
mov r0, x0[1]
mov x0[r1.x + 0], l(5.0, 6.0, 7.0, 8.0)
mov x0[1], r0
mov o0, x0[r1.x + 0]
mov r2.xy, x0[2].xyxx
mov x0[r1.x + 0].xz, v0.wwyy
mov x0[2].xy, r2.xyxx
mov o1, x0[r1.x + 0]
mov o2, x0[2]
ret
)";

// Products and quotients of negated sources next to the same ones un-negated, and wide integer products whose
// halves are read.
const char* const kNegatedProducts = R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 1
mul o0.x, -v0.x, v0.y
mul o0.y, v0.x, v0.y
mul o0.z, -v0.x, -v0.y
mul o0.w, v0.y, -v0.x
div o1.x, -v0.z, v0.w
div o1.y, v0.z, v0.w
div o1.z, v0.z, -v0.w
div o1.w, -v0.z, -v0.w
imul null, o2.x, -v1.x, -v1.y
imul null, o2.y, v1.x, v1.y
imul o2.z, o2.w, -v1.z, -v1.w
imul o3.x, o3.y, v1.z, v1.w
ineg r0.x, v1.x
imul null, o3.z, r0.x, v1.y
mul o3.w, -v0.x, v0.y
ret
)";

struct SProgram {
    const char* Name;
    const char* Text;
    uint32_t Outputs;
};

const SProgram kPrograms[] = {
    {"stores back", kStoresBack, 3},
    {"negated products", kNegatedProducts, 4},
};

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Eight lanes: v0 non-zero floats, v1 integers with the extremes; v1.x picks each of the four array elements twice.
std::vector<Ref::Registers> Inputs()
{
    std::vector<Ref::Registers> lanes;
    for (uint32_t lane = 0; lane < 8; ++lane) {
        Ref::Registers registers{};
        const float base = 0.75f + static_cast<float>(lane) * 1.25f;
        registers[0] = {Bits(base), Bits(-2.5f + static_cast<float>(lane)), Bits(base * 3.0f), Bits(0.5f - base)};
        registers[1] = {lane * 0x9E3779B9u, 0x80000000u + lane, 0x80000000u, lane % 2 ? 0xFFFFFFFFu : 3u};
        lanes.push_back(registers);
    }
    return lanes;
}

class BlockValueTracking : public testing::TestWithParam<SProgram> {};

TEST_P(BlockValueTracking, EveryFormComputesWhatTheReferenceComputes)
{
    const SProgram& program = GetParam();
    const Ref::SShader shader = Ref::Assemble(program.Text);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    const std::vector<Ref::Registers> inputs = Inputs();
    const uint32_t featureSets[] = {
        kDefaultFeatureBits,
        kDefaultFeatureBits & ~FeatureBit::ConstantFolding,
        kDefaultFeatureBits | FeatureBit::NegationLifting,
        (kDefaultFeatureBits | FeatureBit::NegationLifting) & ~FeatureBit::ConstantFolding,
    };
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        for (uint32_t features : featureSets) {
            for (size_t first = 0; first < inputs.size(); first += form.Lanes) {
                const std::vector<Ref::Registers> group(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                                        inputs.begin() +
                                                            static_cast<std::ptrdiff_t>(first + form.Lanes));
                const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, features, resources, group);
                if (::Test::IsRefusalOfTheForm(run.Result)) {
                    break;
                }
                ASSERT_EQ(run.Result, 0) << form.Name;
                for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
                    const Ref::Registers expected = interpreter.RunVertex(group[lane]);
                    for (uint32_t r = 0; r < program.Outputs; ++r) {
                        EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], {Ref::Comparison::Untyped}))
                            << form.Name << " features " << std::hex << features << std::dec << ", lane "
                            << first + lane << ", o" << r << ": " << Ref::ToString(run.Outputs[lane][r]) << " for "
                            << Ref::ToString(expected[r]);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BlockValueTracking, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<SProgram>& info) {
                             std::string name = info.param.Name;
                             for (char& c : name) {
                                 c = c == ' ' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
