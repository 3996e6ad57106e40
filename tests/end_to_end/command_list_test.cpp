#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;
constexpr uint32_t kBlue = 0xFFFF0000; // R8G8B8A8 as a little-endian word
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

struct SVertex {
    float X, Y, Z, W;
};

// The half of the target below its diagonal from the top left corner to the bottom right one, and a small square in the
// top right corner.
constexpr SVertex kHalf[] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}};
constexpr SVertex kCorner[] = {{0.5f, 0.5f, 0, 1}, {0.5f, 1, 0, 1}, {1, 0.5f, 0, 1},
                               {1, 0.5f, 0, 1},    {0.5f, 1, 0, 1}, {1, 1, 0, 1}};

// What a pixel shows after the steps below, worked out from the geometry alone. The pixel centres on the diagonal lie
// on the right edge of the half, which does not cover them; the square is the top right 8 x 8 pixels.
uint32_t Expected(uint32_t x, uint32_t y, bool half, bool corner)
{
    if (corner && x >= 24 && y < 8) {
        return kGreen;
    }
    if (half && y > x) {
        return kRed;
    }
    return kBlue;
}

std::vector<uint32_t> ExpectedPicture(bool half, bool corner)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            pixels.push_back(Expected(x, y, half, corner));
        }
    }
    return pixels;
}

// Draws the same things on the immediate device or on a deferred context.
class CommandLists : public testing::Test {
protected:
    CommandLists()
        : m_System("ryss0"), m_Device(m_System),
          m_Target(m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = kTargetBind})),
          m_View(m_Device.CreateRenderTargetView(m_Target)),
          m_Layout(m_Device.CreateElementLayout(
              {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}})),
          m_VertexShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                               "mov o0, v0; ret")),
          m_Red(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret")),
          m_Green(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret")),
          m_Half(m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kHalf)),
          m_Corner(m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kCorner))
    {
    }

    static constexpr uint32_t kTargetBind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE;

    void Prepare(CContext& context)
    {
        context.SetRenderTargets({m_View});
        context.SetViewport(kSize, kSize);
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetShader(m_VertexShader);
    }

    void ClearAndDrawHalf(CContext& context)
    {
        Prepare(context);
        context.Clear(m_View, {0, 0, 1, 1});
        context.SetShader(m_Red);
        context.SetVertexBuffer(0, m_Half, sizeof(SVertex));
        context.Draw(3);
    }

    void ClearAndDrawHalfAndCorner(CContext& context)
    {
        ClearAndDrawHalf(context);
        DrawCorner(context);
    }

    void DrawCorner(CContext& context, uint32_t times = 1)
    {
        Prepare(context);
        context.SetShader(m_Green);
        context.SetVertexBuffer(0, m_Corner, sizeof(SVertex));
        for (uint32_t time = 0; time < times; ++time) {
            context.Draw(6);
        }
    }

    // The target as the display receives it, byte for byte, and how many of its texels show each colour. The surface
    // may be laid out in tiles and padded, so texels are counted, not placed.
    struct SPicture {
        std::vector<uint8_t> Bytes;
        size_t Cleared = 0, Red = 0, Green = 0;
    };

    SPicture Picture()
    {
        SPicture picture;
        m_Device.Session().OnPresent = [&](CGraphicsMemory& source, CGraphicsMemory*) {
            const std::span<uint8_t> bytes = source.Bytes();
            picture.Bytes.assign(bytes.begin(), bytes.end());
            for (size_t offset = 0; offset + sizeof(uint32_t) <= bytes.size(); offset += sizeof(uint32_t)) {
                uint32_t word;
                std::memcpy(&word, &bytes[offset], sizeof(word));
                picture.Cleared += word == kBlue;
                picture.Red += word == kRed;
                picture.Green += word == kGreen;
            }
        };
        m_Device.Present(m_Target);
        return picture;
    }

    // The same steps on the immediate device, from a target cleared to nothing.
    SPicture Reference(auto steps)
    {
        m_Device.Clear(m_View, {0, 0, 0, 0});
        steps(m_Device);
        return Picture();
    }

    static size_t ExpectedCount(bool half, bool corner, uint32_t colour)
    {
        return static_cast<size_t>(std::ranges::count(ExpectedPicture(half, corner), colour));
    }

    static size_t ExpectedCleared(bool half, bool corner) { return ExpectedCount(half, corner, kBlue); }

    // The picture is the reference's, and both show what the geometry gives.
    static void ExpectSame(const SPicture& picture, const SPicture& reference, bool half, bool corner)
    {
        for (const SPicture* shown : {&picture, &reference}) {
            EXPECT_EQ(shown->Cleared, ExpectedCleared(half, corner));
            EXPECT_EQ(shown->Red, ExpectedCount(half, corner, kRed));
            EXPECT_EQ(shown->Green, ExpectedCount(half, corner, kGreen));
        }
        EXPECT_TRUE(picture.Bytes == reference.Bytes);
    }

    CMachine m_Machine;
    CSystem m_System;
    CDevice m_Device;
    CResource m_Target;
    CRenderTargetView m_View;
    CElementLayout m_Layout;
    CShader m_VertexShader, m_Red, m_Green;
    CResource m_Half, m_Corner;
};

TEST_F(CommandLists, AListDrawsWhatTheImmediateDeviceDraws)
{
    const SPicture immediate = Reference([&](CContext& context) { ClearAndDrawHalf(context); });
    m_Device.Clear(m_View, {0, 0, 0, 0});
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    ClearAndDrawHalf(context);
    const CCommandList list = context.Finish();
    // Nothing of the recording reaches the target before the list is executed.
    EXPECT_EQ(Picture().Cleared, 0u);
    m_Device.Execute(list);
    ExpectSame(Picture(), immediate, true, false);
}

TEST_F(CommandLists, AListCanBeExecutedAgainAndAContextRecordsAfterItsFinish)
{
    const SPicture half = Reference([&](CContext& context) { ClearAndDrawHalf(context); });
    const SPicture both = Reference([&](CContext& context) { ClearAndDrawHalfAndCorner(context); });
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    ClearAndDrawHalf(context);
    const CCommandList halfList = context.Finish();
    DrawCorner(context);
    const CCommandList cornerList = context.Finish();

    m_Device.Execute(halfList);
    ExpectSame(Picture(), half, true, false);
    m_Device.Execute(cornerList);
    ExpectSame(Picture(), both, true, true);
    m_Device.Execute(halfList);
    ExpectSame(Picture(), half, true, false);
}

TEST_F(CommandLists, ANestedListRunsWhereItWasExecuted)
{
    const SPicture both = Reference([&](CContext& context) { ClearAndDrawHalfAndCorner(context); });
    CDeferredContext inner(m_Device, ListRecording::ByDriver);
    ClearAndDrawHalf(inner);
    const CCommandList half = inner.Finish();

    CDeferredContext outer(m_Device, ListRecording::ByDriver);
    // Executed twice, kept once; what follows draws over it.
    outer.Execute(half);
    outer.Execute(half);
    DrawCorner(outer);
    const CCommandList list = outer.Finish();
    m_Device.Clear(m_View, {0, 0, 0, 0});
    m_Device.Execute(list);
    ExpectSame(Picture(), both, true, true);
}

TEST_F(CommandLists, AListLargerThanACommandBufferKeepsAllItsDraws)
{
    // Enough draws to fill several command buffers of a recording; the last one must be there too.
    constexpr uint32_t kDraws = 4000;
    const SPicture both = Reference([&](CContext& context) { ClearAndDrawHalfAndCorner(context); });
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    ClearAndDrawHalf(context);
    DrawCorner(context, kDraws);
    const CCommandList list = context.Finish();
    m_Device.Clear(m_View, {0, 0, 0, 0});
    m_Device.Execute(list);
    ExpectSame(Picture(), both, true, true);
}

TEST_F(CommandLists, AnAbandonedRecordingLeavesNothingAndTheContextGoesOn)
{
    const SPicture corner = Reference([&](CContext& context) {
        context.Clear(m_View, {0, 0, 1, 1});
        DrawCorner(context);
    });
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    ClearAndDrawHalf(context);
    context.Abandon();
    DrawCorner(context);
    const CCommandList list = context.Finish();
    m_Device.Clear(m_View, {0, 0, 1, 1});
    m_Device.Execute(list);
    ExpectSame(Picture(), corner, false, true);
}

// Each discarding map of a recording gives the draws after it what it wrote, however often the recording maps the
// buffer, and the buffer holds the last of it once the list has run.
TEST_F(CommandLists, DiscardedDynamicBuffersReachTheListAndHoldTheirLastContents)
{
    const SPicture both = Reference([&](CContext& context) { ClearAndDrawHalfAndCorner(context); });
    const SPicture corner = Reference([&](CContext& context) {
        context.Clear(m_View, {0, 0, 1, 1});
        DrawCorner(context);
    });
    const SVertex kNowhere[6] = {};
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kNowhere, D3D10_DDI_USAGE_DYNAMIC);
    const float kBlack[4] = {};
    const CResource colour = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, kBlack, D3D10_DDI_USAGE_DYNAMIC);
    const float kRedColour[4] = {1, 0, 0, 1};
    const float kGreenColour[4] = {0, 1, 0, 1};
    const CShader fromConstants = m_Device.CreateShader(
        "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[0]; ret");
    const auto drawFromBuffers = [&](CContext& context) {
        Prepare(context);
        context.SetShader(fromConstants);
        context.SetConstantBuffer(Stage::Pixel, 0, colour);
        context.SetVertexBuffer(0, vertices, sizeof(SVertex));
    };

    CDeferredContext context(m_Device, ListRecording::ByDriver);
    drawFromBuffers(context);
    context.Clear(m_View, {0, 0, 1, 1});
    const SVertex halfOfSix[6] = {kHalf[0], kHalf[1], kHalf[2]};
    context.Write(vertices, halfOfSix);
    context.Write(colour, kRedColour);
    context.Draw(3);
    context.Write(vertices, kCorner);
    context.Write(colour, kGreenColour);
    context.Draw(6);
    const CCommandList list = context.Finish();
    m_Device.Clear(m_View, {0, 0, 0, 0});
    m_Device.Execute(list);
    ExpectSame(Picture(), both, true, true);

    m_Device.Clear(m_View, {0, 0, 1, 1});
    drawFromBuffers(m_Device);
    m_Device.Draw(6);
    ExpectSame(Picture(), corner, false, true);
}

// A list may outlive the context that recorded it, with the memory that its own discards took, and run after the
// device has discarded a buffer that the list reads but never wrote: its draw from that buffer shows what the device's
// discard wrote.
TEST_F(CommandLists, AListOutlivesItsContextAndReadsWhatTheDeviceDiscardedSince)
{
    const SPicture both = Reference([&](CContext& context) { ClearAndDrawHalfAndCorner(context); });
    const float kBlack[4] = {};
    const float kRedColour[4] = {1, 0, 0, 1};
    const SVertex kNowhere[std::size(kCorner)] = {};
    const CResource colour = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, kBlack, D3D10_DDI_USAGE_DYNAMIC);
    const CResource corner = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kNowhere, D3D10_DDI_USAGE_DYNAMIC);
    const CShader fromConstants = m_Device.CreateShader(
        "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[0]; ret");

    CCommandList list;
    {
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        Prepare(context);
        context.Clear(m_View, {0, 0, 1, 1});
        context.SetShader(fromConstants);
        context.Write(colour, kRedColour);
        context.SetConstantBuffer(Stage::Pixel, 0, colour);
        context.SetVertexBuffer(0, m_Half, sizeof(SVertex));
        context.Draw(3);
        context.SetShader(m_Green);
        context.SetVertexBuffer(0, corner, sizeof(SVertex));
        context.Draw(6);
        list = context.Finish();
    }
    // Twice, so that the second discard may hand back the memory that the first replaced.
    for (int time = 0; time < 2; ++time) {
        m_Device.Write(corner, kCorner);
        m_Device.Clear(m_View, {0, 0, 0, 0});
        m_Device.Execute(list);
        ExpectSame(Picture(), both, true, true);
        m_Device.Finish();
    }
    list = {};
    m_Device.Finish();
}

// A map that promises not to overwrite keeps what the discard before it wrote, also in a recording.
TEST_F(CommandLists, AMapWithoutOverwriteInARecordingKeepsWhatTheDiscardWrote)
{
    const SPicture corner = Reference([&](CContext& context) {
        context.Clear(m_View, {0, 0, 1, 1});
        DrawCorner(context);
    });
    const std::array<float, 8> kOpaque = {0, 0, 0, 1, 0, 0, 0, 0};
    const std::array<float, 4> kGreenPart = {0, 1, 0, 0};
    const CResource constants =
        m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::array<float, 8>{}, D3D10_DDI_USAGE_DYNAMIC);
    const CShader sum = m_Device.CreateShader("ps_4_0; dcl_constantbuffer cb0[2], immediateIndexed;"
                                              "dcl_output o0.xyzw; add o0, cb0[0], cb0[1]; ret");
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    Prepare(context);
    context.Clear(m_View, {0, 0, 1, 1});
    context.Write(constants, kOpaque);
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = context.Map(constants, D3D10_DDI_MAP_WRITE_NOOVERWRITE);
    ASSERT_NE(mapped.pData, nullptr);
    std::memcpy(static_cast<std::byte*>(mapped.pData) + sizeof(kGreenPart), kGreenPart.data(), sizeof(kGreenPart));
    context.Unmap(constants);
    context.SetShader(sum);
    context.SetConstantBuffer(Stage::Pixel, 0, constants);
    context.SetVertexBuffer(0, m_Corner, sizeof(SVertex));
    context.Draw(6);
    const CCommandList list = context.Finish();
    m_Device.Clear(m_View, {0, 0, 0, 0});
    m_Device.Execute(list);
    ExpectSame(Picture(), corner, false, true);
}

// A query begun and ended inside a recording counts the samples of the list's draws when the list is executed, as
// the same query does on the immediate device; so do one in a nested list and one around enough draws to fill
// several command buffers.
TEST_F(CommandLists, AQueryInAListCountsWhatTheImmediateDeviceCounts)
{
    const uint64_t half = kSize * kSize - ExpectedCleared(true, false);
    const CQuery direct = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    m_Device.Begin(direct);
    ClearAndDrawHalf(m_Device);
    m_Device.End(direct);
    ASSERT_EQ(m_Device.GetData(direct), half);

    const CQuery first = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    const CQuery second = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    const CQuery nested = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    CDeferredContext inner(m_Device, ListRecording::ByDriver);
    inner.Begin(nested);
    ClearAndDrawHalf(inner);
    inner.End(nested);
    const CCommandList innerList = inner.Finish();

    CDeferredContext context(m_Device, ListRecording::ByDriver);
    context.Begin(first);
    ClearAndDrawHalf(context);
    context.End(first);
    context.Execute(innerList);
    // Enough draws to spread the list over several command buffers; each corner covers 64 samples.
    constexpr uint32_t kDraws = 4000;
    context.Begin(second);
    DrawCorner(context, kDraws);
    context.End(second);
    const CCommandList list = context.Finish();
    m_Device.Execute(list);
    EXPECT_EQ(m_Device.GetData(first), half);
    EXPECT_EQ(m_Device.GetData(nested), half);
    EXPECT_EQ(m_Device.GetData(second), uint64_t{kDraws} * 64);

    // Executed again, the list gives the same counts.
    m_Device.Execute(list);
    EXPECT_EQ(m_Device.GetData(first), half);
    EXPECT_EQ(m_Device.GetData(second), uint64_t{kDraws} * 64);
}

// A deferred context that cannot be made is reported through the error callback, and the device draws on.
TEST_F(CommandLists, AFailedContextIsReportedAndTheDeviceGoesOn)
{
    bool created = false;
    for (uint32_t failing = 0; !created; ++failing) {
        SCOPED_TRACE(failing);
        try {
            const ::Test::CFailingAllocation failure(failing);
            CDeferredContext context(m_Device, ListRecording::ByDriver);
            created = true;
        } catch (const CDriverError& error) {
            EXPECT_EQ(error.Result, E_OUTOFMEMORY);
        }
        const CQuery query = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        m_Device.Begin(query);
        ClearAndDrawHalf(m_Device);
        m_Device.End(query);
        ASSERT_EQ(m_Device.GetData(query), kSize * kSize - ExpectedCleared(true, false));
    }
}

// The answer of a predicate comes only when a list runs, so no wait of a recording brings it: a predicated draw and a
// predicated update of a recording, whose predicate the same recording runs, are recorded at once.
TEST(DeferredContexts, PredicatedWorkIsRecordedWithoutWaitingForItsPredicate)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        CSystem system(profile);
        CDevice device(system);
        const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(4));
        CDeferredContext context(device, ListRecording::ByDriver);
        const CQuery predicate = device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        context.Begin(predicate);
        context.End(predicate);
        context.SetPredication(predicate, false);
        context.Draw(3);
        context.Update(buffer, std::vector<uint32_t>{1, 2, 3, 4});
        device.Execute(context.Finish());
        device.Finish();
    }
}

} // namespace
} // namespace Host
