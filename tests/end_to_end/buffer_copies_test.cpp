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
//   commands take effect as issued (6.3.1), whatever the draws before it still have queued;
// - a constant buffer written by a map with discard (5.6.1.1), an update (5.6.8) or a copy, or immutable, is read by
//   every stage that binds it (7.5) as the application had written it when it issued the draw or dispatch, also when
//   a second device made beside the first meanwhile has turned off the CPU copies of constant buffers.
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

// Binds `count` points, one on each of the first pixels of a row `width` wide, as the vertices of a point list: draw
// i of one vertex from vertex i colours pixel i.
void BindPointRow(CDevice& device, uint32_t count, uint32_t width)
{
    device.SetInputLayout(device.CreateElementLayout(
        {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0), PerVertex(1, DXGI_FORMAT_R32G32B32A32_FLOAT, 16)}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    std::vector<SVertex> points;
    for (uint32_t x = 0; x < count; ++x) {
        points.push_back(PointOn(x, width, 0));
    }
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)), sizeof(SVertex));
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
                BindPointRow(device, kDraws, kWidth);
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

// The ways in which an application gives a constant buffer new contents.
enum class ConstantsWrite { DiscardingMap, Update, Copy, CopyRegion, Immutable };

// When the buffer is made and first bound, against the second device made beside the first.
enum class ConstantsBirth { MadeAndBoundBefore, MadeBeforeBoundAfter, MadeAfter };

// A constant buffer of each kind is bound to the vertex, geometry, pixel and compute stages of a device that has draws
// queued when a second device is made beside it, and is written again after that, with nothing waited for in between.
// The vertex, geometry and pixel shaders put its first constant's x, y and z into the red, green and blue of the point
// of each draw, the compute shader stores its w at the word that w names (each adds the zeros of slot 1): each draw and
// dispatch reads what the map with discard (Direct3D 11.3, 5.6.1.1), the update (5.6.8) or the copy (5.6.3, 5.6.2)
// before it wrote, and none of what came after it, as the immediate context's commands take effect as issued (6.3.1);
// an immutable buffer keeps its initial data throughout.
TEST(BufferCopies, ConstantsWrittenAroundASecondDeviceReachTheWorkIssuedAfterThem)
{
    constexpr uint32_t kRounds = 4; // before the second device, and after it
    constexpr uint32_t kWidth = 2 * kRounds;
    constexpr uint32_t kWords = 64;
    const auto constantsOf = [](uint32_t value) {
        const float unit = static_cast<float>(value) / 255.0f;
        return std::vector<float>{unit, unit, unit, static_cast<float>(value)};
    };
    const auto wordOf = [](uint32_t value) { return 0xFF000000u | value << 16 | value << 8 | value; };
    struct SCase {
        std::string Name;
        ConstantsWrite Write;
        ConstantsBirth Birth;
    };
    std::vector<SCase> cases;
    for (const auto& [write, writeName] :
         {std::pair{ConstantsWrite::DiscardingMap, "a dynamic buffer mapped with discard"},
          {ConstantsWrite::Update, "a default buffer updated"},
          {ConstantsWrite::Copy, "a default buffer copied into whole"},
          {ConstantsWrite::CopyRegion, "a default buffer copied into by region"},
          {ConstantsWrite::Immutable, "an immutable buffer"}}) {
        for (const auto& [birth, birthName] :
             {std::pair{ConstantsBirth::MadeAndBoundBefore, ", made and bound before"},
              {ConstantsBirth::MadeBeforeBoundAfter, ", made before and first bound after"},
              {ConstantsBirth::MadeAfter, ", made after"}}) {
            cases.push_back({std::string(writeName) + birthName, write, birth});
        }
    }
    for (const SDeviceMode& mode : AllDeviceModes()) {
        for (const SCase& test : cases) {
            const std::string what = mode.Name() + ", " + test.Name;
            RunOrStopIfItWaitsForEver(what, [&] {
                SCOPED_TRACE(what);
                SModeDevice run(mode);
                CDevice& device = run.Device;
                const CTarget target(device, kWidth, 1);
                device.Clear(target.View, {0, 0, 0, 0});
                device.SetShader(device.CreateShader(
                    "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_constantbuffer cb1[1], immediateIndexed;"
                    "dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                    "mov o0, v0; mov o1, v1; add o1.x, cb0[0].x, cb1[0].x; ret"));
                device.SetShader(device.CreateShader(
                    "gs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_constantbuffer cb1[1], immediateIndexed;"
                    "dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive point;"
                    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 1;"
                    "mov o0, v[0][0]; mov o1, v[0][1]; add o1.y, cb0[0].y, cb1[0].y; emit; ret"));
                device.SetShader(device.CreateShader(
                    "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_constantbuffer cb1[1], immediateIndexed;"
                    "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; add o0.z, cb0[0].z, cb1[0].z; ret"));
                device.SetShader(device.CreateShader(
                    "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_constantbuffer cb1[1], immediateIndexed;"
                    "dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 1, 1, 1; add r0.x, cb0[0].w, cb1[0].w;"
                    "ftou r0.x, r0.x; ishl r0.y, r0.x, l(2); store_raw u0.x, r0.y, r0.x; ret"));
                BindPointRow(device, kWidth, kWidth);
                SResourceDescription wordsDescription = BufferDescription(kWords * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
                wordsDescription.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
                const std::vector<uint32_t> zeros(kWords);
                const CResource words = device.CreateResource(wordsDescription, std::as_bytes(std::span(zeros)));
                device.SetUnorderedAccessView(
                    Stage::Compute, 0,
                    device.CreateUnorderedAccessView(
                        words, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));

                // The immutable buffer holds one value throughout; the others a new one each round.
                const bool immutable = test.Write == ConstantsWrite::Immutable;
                const auto valueOf = [&](uint32_t round) { return immutable ? 7u : 10u + round; };
                const D3D10_DDI_RESOURCE_USAGE usage = test.Write == ConstantsWrite::DiscardingMap
                                                           ? D3D10_DDI_USAGE_DYNAMIC
                                                       : immutable ? D3D10_DDI_USAGE_IMMUTABLE
                                                                   : D3D10_DDI_USAGE_DEFAULT;
                std::optional<CResource> constants;
                const auto make = [&] {
                    constants.emplace(
                        device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constantsOf(valueOf(0)), usage));
                };
                const auto bind = [&] {
                    for (const Stage stage : {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute}) {
                        device.SetConstantBuffer(stage, 0, *constants);
                    }
                };
                // Zeros in slot 1, from a buffer made before the second device and then from one made after, so
                // that the stages read slots of buffers made on either side of it at once.
                const std::vector<float> zeros4(4);
                const auto bindZeros = [&] {
                    const CResource zeros = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, zeros4);
                    for (const Stage stage : {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute}) {
                        device.SetConstantBuffer(stage, 1, zeros);
                    }
                };
                bindZeros();
                const auto write = [&](uint32_t round) {
                    const std::vector<float> values = constantsOf(valueOf(round));
                    switch (test.Write) {
                    case ConstantsWrite::DiscardingMap:
                        device.Write(*constants, std::span(values));
                        break;
                    case ConstantsWrite::Update:
                        device.Update(*constants, std::span(values));
                        break;
                    case ConstantsWrite::Copy:
                    case ConstantsWrite::CopyRegion: {
                        const CResource source = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, values);
                        if (test.Write == ConstantsWrite::Copy) {
                            device.Copy(*constants, source);
                        } else {
                            device.CopyRegion(*constants, 0, {0, 0, 0}, source, 0);
                        }
                        break;
                    }
                    case ConstantsWrite::Immutable:
                        break;
                    }
                };
                std::vector<uint32_t> expected(kWidth, kClear);
                std::vector<uint32_t> expectedWords(kWords, 0);
                const auto drawAndDispatch = [&](uint32_t round, uint32_t value) {
                    device.Draw(1, round);
                    device.Dispatch(1);
                    expected[round] = wordOf(value);
                    expectedWords[value] = value;
                };

                // Before the second device: rounds whose work stays queued.
                if (test.Birth != ConstantsBirth::MadeAfter) {
                    make();
                }
                if (test.Birth == ConstantsBirth::MadeAndBoundBefore) {
                    bind();
                    for (uint32_t round = 0; round < kRounds; ++round) {
                        if (round > 0) {
                            write(round);
                        }
                        drawAndDispatch(round, valueOf(round));
                    }
                } else {
                    // Queued work of other constants, so that the device is busy when the second comes.
                    const CResource other = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constantsOf(1));
                    for (const Stage stage : {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute}) {
                        device.SetConstantBuffer(stage, 0, other);
                    }
                    for (uint32_t round = 0; round < kRounds; ++round) {
                        drawAndDispatch(round, 1);
                    }
                }

                const CDevice second(*run.Machine->Adapter, Interface::Direct3D11);
                bindZeros();

                if (test.Birth == ConstantsBirth::MadeAfter) {
                    make();
                }
                if (test.Birth != ConstantsBirth::MadeAndBoundBefore) {
                    bind();
                }
                for (uint32_t round = kRounds; round < 2 * kRounds; ++round) {
                    // The first round after a late binding reads the buffer's initial data.
                    const bool initial = test.Birth != ConstantsBirth::MadeAndBoundBefore && round == kRounds;
                    if (!initial) {
                        write(round);
                    }
                    drawAndDispatch(round, initial ? valueOf(0) : valueOf(round));
                }
                device.Finish();
                EXPECT_EQ(device.Read<uint32_t>(target.Resource), expected);
                EXPECT_EQ(device.Read<uint32_t>(words), expectedWords);
                if (mode.Switching) {
                    EXPECT_GT(run.Machine->Tool.CpuVertexSamples(), 0u) << "no draw ran on the software pipeline";
                }
            });
        }
    }
}

} // namespace
} // namespace Host
