// What a draw reads from a buffer that the CPU keeps a copy of on a switching device, and what stream output leaves
// in a buffer that the software pipeline has read. Each case runs on every generation, on a pass-through and on a
// switching device with several workers, once with the processor in step and once lagging (the kernel holding its
// batches). Direct3D's rules that the cases check, one a row:
// - a draw reads the indices that the application had written when it issued the draw: an index appended through a
//   no-overwrite map is read by the draw that follows, and never one of the round before a discard, nor one of the
//   next round;
// - stream output writes the buffer itself: a read-back and a draw from the buffer see the last stream output, also
//   after the buffer has been read as vertices;
// - a copy into a constant buffer, of the whole resource (Direct3D 11.3, 5.6.3) or of a region (5.6.2), reaches the
//   reads of the buffer as cb0 (7.5) of the draws issued after it and of none before, as the immediate context's
//   commands take effect as issued (6.3.1), whatever the draws before it still have queued.
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/wait_limit.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kClear = 0; // R8G8B8A8 as a little-endian word

struct SVertex {
    float X, Y, Z, W;
    float R, G, B, A;
};

// Passes the position and the colour on; the pixel shader writes the colour.
constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; "
                                           "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
                                           "mov o0, v0; mov o1, v1; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

// The colour that names `value`, as an R8G8B8A8 word: the red channel holds it, alpha is full.
uint32_t ColourWord(uint32_t value)
{
    return 0xFF000000u | (value & 0xFF);
}

// A point on the centre of pixel `x` of a row `width` wide, coloured to name `value`.
SVertex PointOn(uint32_t x, uint32_t width, uint32_t value)
{
    return {ToClipX(static_cast<float>(x) + 0.5f, width), 0.0f, 0.5f, 1.0f,
            static_cast<float>(value) / 255.0f,           0,    0,    1};
}

void BindPointDrawing(CDevice& device)
{
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetInputLayout(device.CreateElementLayout(
        {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0), PerVertex(1, DXGI_FORMAT_R32G32B32A32_FLOAT, 16)}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
}

// One index appended a draw through a no-overwrite map, the buffer discarded when full: draw i reads index i, so that
// it colours pixel i and only that.
TEST(BufferCopies, EachDrawReadsTheIndexAppendedForIt)
{
    constexpr uint32_t kDraws = 60;
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kCapacity = 16; // indices of the index buffer
    for (const SDeviceMode& mode : AllDeviceModes()) {
        SCOPED_TRACE(mode.Name());
        SModeDevice run(mode);
        CDevice& device = run.Device;
        const CTarget target(device, kWidth, 1);
        device.Clear(target.View, {0, 0, 0, 0});
        std::vector<SVertex> vertices;
        for (uint32_t x = 0; x < kWidth; ++x) {
            vertices.push_back(PointOn(x, kWidth, x));
        }
        BindPointDrawing(device);
        device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(vertices)),
                               sizeof(SVertex));
        const CResource indices = device.CreateBuffer(
            D3D10_DDI_BIND_INDEX_BUFFER, std::vector<uint16_t>(kCapacity, 0xFFFF), D3D10_DDI_USAGE_DYNAMIC);
        device.SetIndexBuffer(indices, DXGI_FORMAT_R16_UINT);
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            const uint32_t position = draw % kCapacity;
            const D3D10DDI_MAPPED_SUBRESOURCE mapped =
                device.Map(indices, position == 0 ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE_NOOVERWRITE);
            ASSERT_NE(mapped.pData, nullptr);
            // The application takes its time to write, while the workers run the draws before.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            static_cast<uint16_t*>(mapped.pData)[position] = static_cast<uint16_t>(draw);
            device.Unmap(indices);
            device.DrawIndexed(1, position);
        }
        device.Finish();
        std::vector<uint32_t> expected(kWidth, kClear);
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            expected[draw] = ColourWord(draw);
        }
        EXPECT_EQ(device.Read<uint32_t>(target.Resource), expected);
        if (mode.Switching) {
            EXPECT_GT(run.Machine->Tool.CpuVertexSamples(), 0u) << "no draw ran on the software pipeline";
        }
    }
}

// Streams four points into a buffer in each step, then draws the buffer as vertices and reads it back: both show the
// step's points, which lie on pixels of their own and name the step in their colour.
TEST(BufferCopies, StreamOutputReachesABufferThatWasReadAsVertices)
{
    constexpr uint32_t kSteps = 3;
    constexpr uint32_t kPoints = 4;
    constexpr uint32_t kWidth = 16;
    const SStreamOutputDescription streamed = {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}},
                                               .Strides = {sizeof(SVertex)}};
    for (const SDeviceMode& mode : AllDeviceModes()) {
        SCOPED_TRACE(mode.Name());
        SModeDevice run(mode);
        CDevice& device = run.Device;
        const CTarget target(device, kWidth, 1);
        BindPointDrawing(device);
        const CShader streaming = device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), streamed);
        const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER,
                                                     std::vector<SVertex>(kPoints, SVertex{}));
        for (uint32_t step = 1; step <= kSteps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            std::vector<SVertex> points;
            std::vector<uint32_t> expected(kWidth, kClear);
            for (uint32_t point = 0; point < kPoints; ++point) {
                const uint32_t x = kPoints * step + point;
                points.push_back(PointOn(x, kWidth, 16 * step + point));
                expected[x] = ColourWord(16 * step + point);
            }
            device.SetShader(Stage::Geometry, streaming);
            device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)),
                                   sizeof(SVertex));
            device.SetStreamOutputTargets({buffer});
            device.Draw(kPoints);
            device.SetStreamOutputTargets({});
            device.SetShader(Stage::Geometry, {});
            device.Clear(target.View, {0, 0, 0, 0});
            device.SetVertexBuffer(0, buffer, sizeof(SVertex));
            device.Draw(kPoints);
            device.Finish();
            EXPECT_EQ(device.Read<uint32_t>(target.Resource), expected);
            const std::vector<SVertex> read = device.Read<SVertex>(buffer);
            ASSERT_EQ(read.size(), points.size());
            EXPECT_EQ(std::memcmp(read.data(), points.data(), sizeof(SVertex) * kPoints), 0);
        }
        if (mode.Switching) {
            EXPECT_GT(run.Machine->Tool.CpuVertexSamples(), 0u) << "no draw ran on the software pipeline";
        }
    }
}

// Copies into a bound constant buffer between draws that nothing waits for: the pixel shader writes the buffer's first
// constant, and each of the points reads what the copy before it wrote, of the whole resource or of a region without a
// box. A switching device queues the copies behind
// the draws, once the first has waited. A second device made beside it is a pass-through one, which leaves every
// constant buffer of the process to the graphics processor's copies, the switching device's too, whose queued copies
// then write the buffer itself.
TEST(BufferCopies, EachDrawReadsTheConstantsThatTheCopyBeforeItLeft)
{
    constexpr uint32_t kDraws = 6;
    constexpr uint32_t kWidth = 8;
    for (const SDeviceMode& mode : AllDeviceModes()) {
        for (const auto& [secondDevice, region] :
             {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
            const std::string what = mode.Name() + (secondDevice ? ", beside a second device" : "") +
                                     (region ? ", copying the region of the whole buffer" : "");
            RunOrStopIfItWaitsForEver(what, [&] {
                SCOPED_TRACE(what);
                SModeDevice run(mode);
                CDevice& device = run.Device;
                std::optional<CDevice> second;
                if (secondDevice) {
                    second.emplace(*run.Machine->Adapter, Interface::Direct3D11);
                }
                const CTarget target(device, kWidth, 1);
                device.Clear(target.View, {0, 0, 0, 0});
                device.SetShader(device.CreateShader(kVertexShader));
                device.SetShader(device.CreateShader(
                    "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[0]; ret"));
                device.SetInputLayout(device.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0),
                                                                  PerVertex(1, DXGI_FORMAT_R32G32B32A32_FLOAT, 16)}));
                device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
                std::vector<SVertex> points;
                for (uint32_t x = 0; x < kDraws; ++x) {
                    points.push_back(PointOn(x, kWidth, 0));
                }
                device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)),
                                       sizeof(SVertex));
                const auto constantsOf = [](uint32_t value) {
                    return std::vector<float>{static_cast<float>(value) / 255.0f, 0, 0, 1};
                };
                const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constantsOf(0));
                device.SetConstantBuffer(Stage::Pixel, 0, constants);
                std::vector<CResource> sources;
                for (uint32_t draw = 0; draw < kDraws; ++draw) {
                    sources.push_back(device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constantsOf(10 + draw)));
                }
                std::vector<uint32_t> expected(kWidth, kClear);
                for (uint32_t draw = 0; draw < kDraws; ++draw) {
                    if (region) {
                        device.CopyRegion(constants, 0, {0, 0, 0}, sources[draw], 0);
                    } else {
                        device.Copy(constants, sources[draw]);
                    }
                    device.Draw(1, draw);
                    expected[draw] = ColourWord(10 + draw);
                }
                device.Finish();
                EXPECT_EQ(device.Read<uint32_t>(target.Resource), expected);
                if (mode.Switching) {
                    EXPECT_GT(run.Machine->Tool.CpuVertexSamples(), 0u) << "no draw ran on the software pipeline";
                }
            });
        }
    }
}

} // namespace
} // namespace Host
