// The four-lane resource queries on a view record of the pipeline's layout: dimensions at a level of each lane or one
// for all, the mip count without a level check, reciprocals of the dimensions only, and zeros for a
// level outside the view.
#include "tests/brisk/codegen/query_view_record.h"
#include "tests/brisk/codegen/soa_runner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace {

using namespace SoaRunner;

constexpr uint32_t kMipLevels = ::Test::kQueryMipLevels;
constexpr uint32_t kArraySize = ::Test::kQueryArraySize;
constexpr uint32_t kSampleCount = ::Test::kQuerySampleCount;
constexpr const auto& kExtents = ::Test::kQueryExtents;
// The level each lane asks for: three in the view, one negative.
constexpr uint32_t kLaneLevels[4] = {2, 0, 0xFFFFFFFF, 1};

const char* const kQueries = R"(vs_5_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texture2dmsarray(4) (float,float,float,float) t1
resinfo_uint o0.xyzw, v0.x, t0.xyzw
resinfo o1.xyzw, l(1), t0.xyzw
resinfo_rcpFloat o2.xyzw, l(0), t0.xyzw
sampleinfo_uint o3.x, t1.x
sampleinfo o3.y, t1.x
sampleinfo_uint o3.z, t1.y
mov o3.w, l(0)
ret
)";

TEST(SoaResourceQuery, AnswersFromTheViewRecordLaneByLane)
{
    const auto view = ::Test::MakeQueryView();
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs[lane][0][0] = kLaneLevels[lane];
    }
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(kQueries, level, inputs, kDefaultFeatureBits, [&](IShaderContext& context) {
            context.SetShaderResource(0, view.get(), nullptr);
            context.SetShaderResource(1, view.get(), nullptr);
        });
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t asked = kLaneLevels[lane];
            const bool inView = asked < kMipLevels;
            const Ref::Vector perLane = {inView ? kExtents[asked][0] : 0, inView ? kExtents[asked][1] : 0,
                                         inView ? kArraySize : 0, kMipLevels};
            EXPECT_EQ(run.Outputs[lane][0], perLane) << "level " << level << ", lane " << lane;
            const Ref::Vector levelOne = {f(32.0f), f(16.0f), f(5.0f), f(3.0f)};
            EXPECT_EQ(run.Outputs[lane][1], levelOne) << "level " << level << ", lane " << lane;
            const Ref::Vector reciprocals = {f(1.0f / 64.0f), f(1.0f / 32.0f), f(5.0f), f(3.0f)};
            EXPECT_EQ(run.Outputs[lane][2], reciprocals) << "level " << level << ", lane " << lane;
            const Ref::Vector samples = {kSampleCount, f(4.0f), 0, 0};
            EXPECT_EQ(run.Outputs[lane][3], samples) << "level " << level << ", lane " << lane;
        }
    }
}

// A buffer's element count from its view record, and 0 through the default pointer for a slot without a view.
const char* const kBufferInfo = R"(vs_5_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_resource_buffer (float,float,float,float) t0
dcl_resource_buffer (float,float,float,float) t1
bufinfo o0.x, t0
bufinfo o0.y, t1
mov o0.zw, l(0, 0, 0, 0)
ret
)";

TEST(SoaResourceQuery, BufferInfoReadsTheElementCountAndZeroForAMissingView)
{
    constexpr uint32_t kElements = 37;
    const auto view = std::make_unique<DUDI::SampledTexture>();
    std::memset(view.get(), 0, sizeof(DUDI::SampledTexture));
    view->ElementCount = kElements;
    const std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(kBufferInfo, level, inputs, kDefaultFeatureBits, [&](IShaderContext& context) {
            context.SetShaderResource(0, view.get(), nullptr);
        });
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Vector expected = {kElements, 0, 0, 0};
            EXPECT_EQ(run.Outputs[lane][0], expected) << "level " << level << ", lane " << lane;
        }
    }
}

} // namespace
