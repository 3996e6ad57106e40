// The scalar form's resource queries on a view record of the pipeline's layout: dimensions at a level, zeros for a
// level outside the view (the array size among them) while the mip count is still read, the array size never refined
// into a reciprocal, the components a dimension lacks as zeros, and the sample count.
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/query_view_record.h"
#include "tests/brisk/codegen/soa_runner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

namespace Ref = Host::Shader;
using WGFShaderCompiler::CodeGenKind;

constexpr uint32_t kMipLevels = ::Test::kQueryMipLevels;
constexpr uint32_t kArraySize = ::Test::kQueryArraySize;
constexpr uint32_t kSampleCount = ::Test::kQuerySampleCount;
constexpr const auto& kExtents = ::Test::kQueryExtents;

const char* const kQueries = R"(vs_5_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texture2dmsarray(4) (float,float,float,float) t1
dcl_resource_texture1d (float,float,float,float) t2
dcl_resource_texture3d (float,float,float,float) t3
resinfo_uint o0.xyzw, v0.x, t0.xyzw
resinfo o1.xyzw, l(1), t0.xyzw
resinfo_rcpFloat o2.xyzw, l(0), t0.xyzw
sampleinfo_uint o3.x, t1.x
sampleinfo o3.y, t1.x
sampleinfo_uint o3.z, t1.y
resinfo o3.w, l(0), t2.yyyy
resinfo_uint o4.xyzw, v0.x, t3.xyzw
ret
)";

TEST(ScalarResourceQuery, AnswersFromTheViewRecord)
{
    const auto view = ::Test::MakeQueryView();
    const Ref::SShader shader = Ref::Assemble(kQueries);
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    // Levels in the view, one below it and one equal to the mip count.
    for (const uint32_t asked : {2u, 0u, 0xFFFFFFFFu, kMipLevels}) {
        Ref::Registers inputs{};
        inputs[0][0] = asked;
        for (uint32_t level : SoaRunner::RunnableLevels()) {
            const ::Test::SVertexRun run = ::Test::RunVertexShader(
                shader, {"scalar", CodeGenKind::Scalar, 1, level}, WGFShaderCompiler::kDefaultFeatureBits, {}, {inputs},
                {{0, view.get()}, {1, view.get()}, {2, view.get()}, {3, view.get()}});
            ASSERT_EQ(run.Result, 0) << "level " << level;
            const Ref::Registers& out = run.Outputs[0];
            const bool inView = asked < kMipLevels;
            const auto extent = [&](uint32_t c) { return inView ? kExtents[asked][c] : 0; };
            const std::string where = "level " + std::to_string(level) + ", mip " + std::to_string(asked);
            EXPECT_EQ(out[0], (Ref::Vector{extent(0), extent(1), inView ? kArraySize : 0, kMipLevels})) << where;
            EXPECT_EQ(out[1], (Ref::Vector{f(32.0f), f(16.0f), f(5.0f), f(3.0f)})) << where;
            EXPECT_EQ(out[2], (Ref::Vector{f(1.0f / 64.0f), f(1.0f / 32.0f), f(5.0f), f(3.0f)})) << where;
            EXPECT_EQ(out[3], (Ref::Vector{kSampleCount, f(4.0f), 0, f(0.0f)})) << where;
            EXPECT_EQ(out[4], (Ref::Vector{extent(0), extent(1), extent(2), kMipLevels})) << where;
        }
    }
}

} // namespace
