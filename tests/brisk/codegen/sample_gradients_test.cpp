// The arguments of a sampling call with explicit gradients, as the view's routine receives them in every form.
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "brisk/interface/compiler.h"
#include "brisk/interface/sampled_texture.h"
#include "host/shader/assembler.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <bit>

namespace WGFShaderCompiler {
namespace {

namespace Ref = Host::Shader;

// Sampler records hold nothing for these calls: every offset into them may be 0.
struct SNoSamplerRecords final : ICompilerCallbacks {
    uint64_t GetSamplerCodeOffset(uint32_t, uint32_t, uint32_t, uint8_t) noexcept override { return 0; }
    uint64_t GetSamplerDescriptionOffset() noexcept override { return 0; }
};

// Gives each lane x = the first component of its x-gradient and y = that of its y-gradient, in the lanes' layout.
template <uint32_t Lanes>
void ZOQ_MS_ABI RecordGradients(float* output, const float*, const int8_t*, const float* dx, const float* dy,
                                const void*, const void*)
{
    // The output holds a component for all lanes before the next component: with four lanes, the y
    // of lane 2 goes to output[4 + 2].
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        output[lane] = dx[lane];
        output[Lanes + lane] = dy[lane];
        // The routine fills z and w too, so all four components of o0 have a defined value
        // although the test compares only x and y.
        output[2 * Lanes + lane] = 0;
        output[3 * Lanes + lane] = 0;
    }
}

// The routine gets no lane count as an argument, so each width needs its own instantiation. The
// cast drops the signature: the compiler can't check that the parameters of RecordGradients match
// the generated call.
template <uint32_t Lanes>
DUDI::ViewRoutine Recorder()
{
    return reinterpret_cast<DUDI::ViewRoutine>(&RecordGradients<Lanes>);
}

TEST(SampleGradients, TheRoutineTakesTheXGradientBeforeTheYGradientInEveryForm)
{
    SNoSamplerRecords routines;
    // Declared after the records, so it is destroyed before them.
    const ::Test::CScopedSamplingRoutines scoped(routines);
    DUDI::SampledTexture view{};
    view.MipLevels = 1;
    // The entries stand in the order of one, four and eight lanes.
    view.Sampling[static_cast<uint32_t>(DUDI::SamplingOperation::Grad)] = {Recorder<1>(), Recorder<4>(), Recorder<8>()};
    const Ref::SShader shader =
        Ref::Assemble("vs_4_1\ndcl_resource_texture1d (float,float,float,float) t0\ndcl_sampler s0, mode_default\n"
                      "dcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\ndcl_output o0.xyzw\n"
                      "sample_d o0.xyzw, v0.xxxx, t0.xyzw, s0, v1.xxxx, v2.xxxx\nret\n");
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (!::Test::RunsOnThisProcessor(form)) {
            continue;
        }
        std::vector<Ref::Registers> inputs(form.Lanes);
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            // Lane 3 gets 4.0 here and -11.0 as its y-gradient. Up to eight lanes, the x-gradients
            // run from 1 to 8 and the y-gradients from -8 to -15, so swapped arguments or mixed-up
            // lanes can't compare equal.
            inputs[lane][1][0] = std::bit_cast<uint32_t>(1.0f + static_cast<float>(lane));
            inputs[lane][2][0] = std::bit_cast<uint32_t>(-8.0f - static_cast<float>(lane));
        }
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, form, kDefaultFeatureBits, {}, inputs, {{0, &view}});
        ASSERT_EQ(run.Result, 0) << form.Name;
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            // Both sides are raw float bits; equality holds because the recorder copies the
            // gradients without arithmetic.
            EXPECT_EQ(run.Outputs[lane][0][0], inputs[lane][1][0]) << form.Name << ", lane " << lane << ": dx";
            EXPECT_EQ(run.Outputs[lane][0][1], inputs[lane][2][0]) << form.Name << ", lane " << lane << ": dy";
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
