// Work that the kernel's lists or command buffer are too small to take whole, judged by the DDI's rules: a draw, a
// clear and a flush return nothing and may report only a removed device. The kernel grants less than the driver asks
// for; what a caller then meets is the work drawn right, or the removal reported, never the work dropped without a
// word.
//
// Every case runs on every generation, on both device kinds, in step and with the processor lagging.
#include "host/kernel/misuse.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/removal_answers.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 4;
constexpr uint32_t kGreenPixel = 0xFF00FF00u;
constexpr Color kRed = {1.0f, 0.0f, 0.0f, 1.0f};

// The most views that a stage of shader model 4 binds.
constexpr uint32_t kStageViews = 128;

// A stage's shader that adds word 0 of each of `views` buffers, one in each view slot from t0 on.
std::string SumOfViews(uint32_t views)
{
    std::string text;
    for (uint32_t slot = 0; slot < views; ++slot) {
        text += "dcl_resource_buffer (uint,uint,uint,uint) t" + std::to_string(slot) + ";";
    }
    text += "mov r1.x, l(0);";
    for (uint32_t slot = 0; slot < views; ++slot) {
        text += "ld r2, l(0, 0, 0, 0), t" + std::to_string(slot) + ".xyzw; iadd r1.x, r1.x, r2.x;";
    }
    return text;
}

// A triangle over the whole viewport whose vertices, and then its pixels, each read every one of `views` buffers that
// hold a 1: the pixel is green where both sums are right, and blue where either is not.
std::string CoveringVertexShader(uint32_t views)
{
    return "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_output o1.x; dcl_temps 3;" +
           SumOfViews(views) +
           "ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0);"
           "mov o0.zw, l(0.0, 0.0, 0.5, 1.0); mov o1.x, r1.x; ret";
}

std::string CheckingPixelShader(uint32_t views)
{
    const std::string expected = std::to_string(views);
    return "ps_4_0; dcl_input_ps constant v1.x; dcl_output o0; dcl_temps 3;" + SumOfViews(views) +
           "ieq r0.x, r1.x, l(" + expected + "); ieq r0.y, v1.x, l(" + expected +
           "); and r0.x, r0.x, r0.y;"
           "movc o0, r0.xxxx, l(0.0, 1.0, 0.0, 1.0), l(0.0, 0.0, 1.0, 1.0); ret";
}

// What the kernel grants at most, and what the case is called.
struct SLimits {
    const char* Name;
    CKernelSession::SListLimits Limits;
};
const SLimits kLimits[] = {
    {"the lists asked for", {}},
    {"the first lists kept", {.CommandBufferSize = 0x8000, .AllocationListSize = 256, .PatchLocationListSize = 1024}},
    {"an allocation list of 64", {.AllocationListSize = 64}},
    {"an allocation list of 8", {.AllocationListSize = 8}},
    {"a patch location list of 4", {.PatchLocationListSize = 4}},
    {"a command buffer of 8 kilobytes", {.CommandBufferSize = 0x2000}},
    {"a command buffer of 4 kilobytes", {.CommandBufferSize = 0x1000}},
};

// The buffers that the covering draw reads, each holding a 1, bound in every view slot of the vertex and pixel stages.
struct CManyViews {
    explicit CManyViews(CDevice& device)
    {
        const std::array<uint32_t, 4> ones = {1, 1, 1, 1};
        for (uint32_t slot = 0; slot < kStageViews; ++slot) {
            Buffers.push_back(device.CreateResource(BufferDescription(sizeof(ones), D3D10_DDI_BIND_SHADER_RESOURCE),
                                                    std::as_bytes(std::span(ones))));
            Views.push_back(device.CreateShaderResourceView(Buffers.back(), {.Format = DXGI_FORMAT_R32_UINT}));
        }
        VertexShader = device.CreateShader(CoveringVertexShader(kStageViews));
        PixelShader = device.CreateShader(CheckingPixelShader(kStageViews));
    }

    void Bind(CContext& context, const CTarget& target) const
    {
        context.SetShader(VertexShader);
        context.SetShader(PixelShader);
        for (uint32_t slot = 0; slot < kStageViews; ++slot) {
            context.SetShaderResource(Stage::Vertex, slot, Views[slot]);
            context.SetShaderResource(Stage::Pixel, slot, Views[slot]);
        }
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetRenderTargets({target.View});
        context.SetViewport(kSize, kSize);
    }

    std::vector<CResource> Buffers;
    std::vector<CShaderResourceView> Views;
    CShader VertexShader;
    CShader PixelShader;
};

class OversizedBatches : public CRunOfKind {
protected:
    // After `work` (a draw of the covering triangle, then an event, then a flush) under each of the limits: the target
    // shows the draw, or a call of the work or the read after it reported the removal; the event answers either way,
    // and another device beside draws right. With the lists asked for, the draw shows.
    template <typename TWork>
    static void ExpectDrawnOrRemoved(const SRun& run, TWork&& work)
    {
        for (const SLimits& limits : kLimits) {
            SCOPED_TRACE(limits.Name);
            const CMisuseLog misuse;
            {
                SDeviceBesideHealthy devices(run, kSize);
                CDevice& device = devices.Device;
                device.Session().ListLimits = limits.Limits;
                const CTarget target(device, kSize, kSize);
                const CManyViews views(device);
                const CQuery event = device.CreateQuery(D3D10DDI_QUERY_EVENT);
                const HRESULT drawn = Reported([&] {
                    device.Clear(target.View, kRed);
                    device.Flush();
                    work(device, views, target);
                    device.End(event);
                    device.Flush();
                });
                BOOL done = 0;
                const HRESULT answered = AwaitResult(device, event, done);
                std::optional<SPicture> picture;
                const HRESULT read = Reported([&] { picture = target.Read(device); });
                if (drawn == S_OK && read == S_OK) {
                    EXPECT_EQ(answered, S_OK);
                    EXPECT_THAT(picture->Pixels, testing::Each(kGreenPixel));
                } else {
                    EXPECT_EQ(drawn == S_OK ? read : drawn, D3DDDIERR_DEVICEREMOVED);
                    // The query answers: the removal, or that the work before it is done, as none is left to do.
                    EXPECT_TRUE(answered == S_OK || answered == D3DDDIERR_DEVICEREMOVED) << answered;
                    EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED);
                }
                if (!limits.Limits.CommandBufferSize && !limits.Limits.AllocationListSize &&
                    !limits.Limits.PatchLocationListSize) {
                    EXPECT_EQ(drawn, S_OK);
                    EXPECT_EQ(read, S_OK);
                }
                devices.ExpectHealthyClear({0.0f, 1.0f, 0.0f, 1.0f}, kGreenPixel);
            }
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
        }
    }
};

// A draw that binds as many views to two stages as they hold, so that it names more memory than a small list holds.
TEST_P(OversizedBatches, ADrawThatNoBatchCanTakeShowsOrRemovesTheDevice)
{
    ExpectDrawnOrRemoved(GetParam(), [](CDevice& device, const CManyViews& views, const CTarget& target) {
        views.Bind(device, target);
        device.Draw(3);
    });
}

// The same draw recorded by a deferred context, whose batches are as large as the lists that the driver asks for, and
// run on an immediate context that the kernel grants less.
TEST_P(OversizedBatches, ACommandListThatNoBatchCanTakeShowsOrRemovesTheDevice)
{
    if (GetParam().IsSwitching) {
        GTEST_SKIP() << "a switching device records no command lists of its own";
    }
    ExpectDrawnOrRemoved(GetParam(), [](CDevice& device, const CManyViews& views, const CTarget& target) {
        CDeferredContext context(device, ListRecording::ByDriver);
        views.Bind(context, target);
        context.Draw(3);
        device.Execute(context.Finish());
    });
}

// A clear of the whole target to green, which the clear processor writes as its own draw or as a fast clear.
TEST_P(OversizedBatches, AClearThatNoBatchCanTakeShowsOrRemovesTheDevice)
{
    ExpectDrawnOrRemoved(GetParam(), [](CDevice& device, const CManyViews&, const CTarget& target) {
        device.Clear(target.View, {0.0f, 1.0f, 0.0f, 1.0f});
    });
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, OversizedBatches, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
