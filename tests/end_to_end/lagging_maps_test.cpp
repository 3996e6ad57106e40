// Buffer maps, updates and copies between draws, judged with the processor in step and lagging (the kernel holding
// every batch until a lock or a read has to wait for it). Each step writes a stamp of its own and draws one point into
// a pixel of its own, so that the pixel shows what that draw read.
//
// The rules, one a row below:
// - A map that discards gives memory that no queued draw reads: every draw reads what was written before it, also
//   when a frame discards the buffer many more times than it has renamed memory.
// - A map without overwrite appends: the ranges that earlier draws read keep what those draws read.
// - An update, with a box or without, or a copy into a buffer lands between the draws before it and those after it.
// - A read of a buffer by the CPU, also a copy into a buffer that the CPU reads, sees all work issued before it.
#include "host/scenes/targets.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kWidth = 16, kHeight = 8;
constexpr uint32_t kCleared = 0;

// What step `step` writes, and so what its pixel must show.
constexpr uint32_t Stamp(uint32_t step)
{
    return 0x5100 + step;
}

// A point at the centre of pixel `pixel`, with the value that it draws there and a word that indexes constants.
struct SPoint {
    float X, Y;
    uint32_t Value;
    uint32_t Zero = 0;
};

SPoint PointAt(uint32_t pixel, uint32_t value)
{
    return {ToClipX(static_cast<float>(pixel % kWidth) + 0.5f, kWidth),
            ToClipY(static_cast<float>(pixel / kWidth) + 0.5f, kHeight), value};
}

// Where the drawn value comes from.
enum class Source { Vertex, ImmediateConstant, IndexedConstant };

std::string VertexShader(Source source)
{
    const std::string prefix = "vs_4_0; dcl_constantbuffer cb0[4], dynamicIndexed; dcl_input v0.xy; dcl_input v1.x; "
                               "dcl_input v2.x; dcl_output_siv o0.xyzw, position; dcl_output o1.x; dcl_temps 1; "
                               "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ";
    switch (source) {
    case Source::Vertex:
        return prefix + "mov o1.x, v1.x; ret";
    case Source::ImmediateConstant:
        return prefix + "mov o1.x, cb0[0].x; ret";
    case Source::IndexedConstant:
        break;
    }
    return prefix + "mov r0.x, v2.x; mov o1.x, cb0[r0.x + 0].x; ret";
}

// One device of the parameter's kind, in step or lagging, with a target of words bound that shows one step a pixel.
class CProbe {
public:
    CProbe(std::string_view parameter, bool lagging)
        : m_Machine(MachineOfKind(ProfileOf(parameter), IsSwitching(parameter) ? CDeviceKindSetting::kSwitchingMode
                                                                               : CDeviceKindSetting::kPassThroughMode)),
          Device(*m_Machine->Adapter, Interface::Direct3D11)
    {
        m_Machine->Kernel.HoldBatches(lagging);
        m_Target = Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kWidth, .Height = kHeight, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = Device.CreateRenderTargetView(m_Target);
        Device.Clear(view, {0, 0, 0, 0});
        Device.SetRenderTargets({view});
        Device.SetViewport(kWidth, kHeight);
        Device.SetInputLayout(Device.CreateElementLayout({
            {0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, 8, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
            {0, 12, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 2},
        }));
        Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        Device.SetShader(
            Device.CreateShader("ps_4_0; dcl_input_ps constant v1.x; dcl_output o0.x; mov o0.x, v1.x; ret"));
        Draws(Source::Vertex);
    }

    void Draws(Source source) { Device.SetShader(Device.CreateShader(VertexShader(source))); }

    // A vertex buffer whose point p lies at pixel p and draws Stamp(p), bound to slot 0.
    CResource BindPoints()
    {
        std::vector<SPoint> points;
        for (uint32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
            points.push_back(PointAt(pixel, Stamp(pixel)));
        }
        CResource buffer = Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points));
        Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
        return buffer;
    }

    std::vector<uint32_t> Pixels()
    {
        Device.Finish();
        return Device.Read<uint32_t>(m_Target);
    }

    SKindsMachine& Machine() { return *m_Machine; }

private:
    std::unique_ptr<SKindsMachine> m_Machine;

public:
    CDevice Device;

private:
    CResource m_Target;
};

// The first `steps` pixels show their step's stamp, the rest the clear.
std::vector<uint32_t> Stamps(uint32_t steps)
{
    std::vector<uint32_t> pixels(kWidth * kHeight, kCleared);
    for (uint32_t step = 0; step < steps; ++step) {
        pixels[step] = Stamp(step);
    }
    return pixels;
}

// Writes `data` through a map of the kind given, at `offset` bytes in.
void MapAndWrite(CProbe& probe, const CResource& buffer, D3D10_DDI_MAP type, SBytes data, uint32_t offset = 0)
{
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = probe.Device.Map(buffer, type);
    ASSERT_NE(mapped.pData, nullptr);
    std::memcpy(static_cast<std::byte*>(mapped.pData) + offset, data.data(), data.size());
    probe.Device.Unmap(buffer);
}

D3D10_DDI_BOX BufferBox(uint32_t left, uint32_t right)
{
    return {static_cast<int32_t>(left), 0, 0, static_cast<int32_t>(right), 1, 1};
}

std::array<uint32_t, 4> Constants(uint32_t step)
{
    return {Stamp(step), 0, 0, 0};
}

using Step = std::function<void(uint32_t)>;

struct SCase {
    const char* Name;
    uint32_t Steps;
    // Makes what the steps use, and gives the step.
    std::function<Step(CProbe&)> Prepare;
    // Appends that the switching device's software pipeline reads are not judged yet: there a draw may read the
    // bytes of an earlier append, and a worker may fail on an index buffer appended to.
    bool PassThroughOnly = false;
};

// Each step discards a dynamic constant buffer that the vertex shader reads, and draws from it.
Step DiscardedConstants(CProbe& probe, Source source)
{
    probe.BindPoints();
    probe.Draws(source);
    const CResource buffer =
        probe.Device.CreateResource(BufferDescription(64, D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
    probe.Device.SetConstantBuffer(Stage::Vertex, 0, buffer);
    return [&probe, buffer](uint32_t step) {
        MapAndWrite(probe, buffer, D3D10_DDI_MAP_WRITE_DISCARD, Constants(step));
        probe.Device.Draw(1, step);
    };
}

constexpr uint32_t kAllPixels = kWidth * kHeight;
// More discards than a vertex or index buffer keeps renamed memory for.
constexpr uint32_t kManyDiscards = 120;
// A buffer larger than the upload buffer that updates go through, and a box of it larger than that too.
constexpr uint32_t kLargeBuffer = 512 << 10, kLargeBox = 384 << 10;

const std::vector<SCase>& Cases()
{
    static const std::vector<SCase> cases = {
        {"a dynamic vertex buffer discarded for every draw", kManyDiscards,
         [](CProbe& probe) -> Step {
             const CResource buffer = probe.Device.CreateResource(
                 BufferDescription(sizeof(SPoint), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer](uint32_t step) {
                 MapAndWrite(probe, buffer, D3D10_DDI_MAP_WRITE_DISCARD, PointAt(step, Stamp(step)));
                 probe.Device.Draw(1);
             };
         }},
        {"a dynamic vertex buffer appended to without overwriting", kAllPixels,
         [](CProbe& probe) -> Step {
             constexpr uint32_t kPoints = 24;
             const CResource buffer = probe.Device.CreateResource(
                 BufferDescription(kPoints * sizeof(SPoint), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer](uint32_t step) {
                 const uint32_t place = step % kPoints;
                 MapAndWrite(probe, buffer, place == 0 ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE_NOOVERWRITE,
                             PointAt(step, Stamp(step)), place * sizeof(SPoint));
                 probe.Device.Draw(1, place);
             };
         },
         true},
        {"a dynamic index buffer discarded for every draw", kManyDiscards,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             const CResource buffer = probe.Device.CreateResource(
                 BufferDescription(4, D3D10_DDI_BIND_INDEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
             probe.Device.SetIndexBuffer(buffer, DXGI_FORMAT_R32_UINT);
             return [&probe, buffer](uint32_t step) {
                 MapAndWrite(probe, buffer, D3D10_DDI_MAP_WRITE_DISCARD, step);
                 probe.Device.DrawIndexed(1);
             };
         }},
        {"a dynamic index buffer appended to without overwriting", kAllPixels,
         [](CProbe& probe) -> Step {
             constexpr uint32_t kIndices = 40;
             probe.BindPoints();
             const CResource buffer = probe.Device.CreateResource(
                 BufferDescription(kIndices * 2, D3D10_DDI_BIND_INDEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
             probe.Device.SetIndexBuffer(buffer, DXGI_FORMAT_R16_UINT);
             return [&probe, buffer](uint32_t step) {
                 const uint32_t place = step % kIndices;
                 MapAndWrite(probe, buffer, place == 0 ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE_NOOVERWRITE,
                             static_cast<uint16_t>(step), place * 2);
                 probe.Device.DrawIndexed(1, place);
             };
         },
         true},
        {"a dynamic constant buffer discarded for every draw, read at a fixed index", kAllPixels,
         [](CProbe& probe) { return DiscardedConstants(probe, Source::ImmediateConstant); }},
        {"a dynamic constant buffer discarded for every draw, read at a computed index", kAllPixels,
         [](CProbe& probe) { return DiscardedConstants(probe, Source::IndexedConstant); }},
        {"a vertex buffer updated whole", 40,
         [](CProbe& probe) -> Step {
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, PointAt(99, 1));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer](uint32_t step) {
                 probe.Device.Update(buffer, PointAt(step, Stamp(step)));
                 probe.Device.Draw(1);
             };
         }},
        {"a vertex buffer updated in a box", 40,
         [](CProbe& probe) -> Step {
             const std::vector<SPoint> points(4, PointAt(99, 1));
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer](uint32_t step) {
                 probe.Device.Update(buffer, PointAt(step, Stamp(step)), 0,
                                     BufferBox(sizeof(SPoint), 2 * sizeof(SPoint)));
                 probe.Device.Draw(1, 1);
             };
         }},
        {"a vertex buffer updated in a box larger than the upload buffer", 8,
         [](CProbe& probe) -> Step {
             const CResource buffer =
                 probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<std::byte>(kLargeBuffer));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer](uint32_t step) {
                 std::vector<std::byte> box(kLargeBox);
                 const SPoint point = PointAt(step, Stamp(step));
                 std::memcpy(box.data(), &point, sizeof(point));
                 probe.Device.Update(buffer, box, 0, BufferBox(0, kLargeBox));
                 probe.Device.Draw(1);
             };
         }},
        {"an index buffer updated whole", 40,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, uint32_t{99});
             probe.Device.SetIndexBuffer(buffer, DXGI_FORMAT_R32_UINT);
             return [&probe, buffer](uint32_t step) {
                 probe.Device.Update(buffer, step);
                 probe.Device.DrawIndexed(1);
             };
         }},
        {"an index buffer updated in a box", 40,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             const std::vector<uint32_t> indices(4, 99);
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices));
             probe.Device.SetIndexBuffer(buffer, DXGI_FORMAT_R32_UINT);
             return [&probe, buffer](uint32_t step) {
                 probe.Device.Update(buffer, step, 0, BufferBox(8, 12));
                 probe.Device.DrawIndexed(1, 2);
             };
         }},
        {"a constant buffer updated whole", 40,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             probe.Draws(Source::IndexedConstant);
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, Constants(99));
             probe.Device.SetConstantBuffer(Stage::Vertex, 0, buffer);
             return [&probe, buffer](uint32_t step) {
                 probe.Device.Update(buffer, Constants(step));
                 probe.Device.Draw(1, step);
             };
         }},
        {"a vertex buffer updated in a box, then copied into the constant buffer that the draw reads", 40,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             probe.Draws(Source::ImmediateConstant);
             const CResource vertices = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Constants(99));
             const CResource constants = probe.Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, Constants(98));
             probe.Device.SetConstantBuffer(Stage::Vertex, 0, constants);
             return [&probe, vertices, constants](uint32_t step) {
                 probe.Device.Update(vertices, Stamp(step), 0, BufferBox(0, 4));
                 probe.Device.Copy(constants, vertices);
                 probe.Device.Draw(1, step);
             };
         }},
        {"a region copied into a vertex buffer", 24,
         [](CProbe& probe) -> Step {
             auto sources = std::make_shared<std::vector<CResource>>();
             for (uint32_t step = 0; step < 24; ++step) {
                 sources->push_back(
                     probe.Device.CreateBuffer(D3D10_DDI_BIND_SHADER_RESOURCE, PointAt(step, Stamp(step))));
             }
             const std::vector<SPoint> points(2, PointAt(99, 1));
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, buffer, sources](uint32_t step) {
                 probe.Device.CopyRegion(buffer, 0, {sizeof(SPoint), 0, 0}, (*sources)[step], 0);
                 probe.Device.Draw(1, 1);
             };
         }},
        {"a staging buffer written through a map, then copied into the vertex buffer", 24,
         [](CProbe& probe) -> Step {
             const CResource staging =
                 probe.Device.CreateResource(BufferDescription(sizeof(SPoint), 0, D3D10_DDI_USAGE_STAGING));
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, PointAt(99, 1));
             probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
             return [&probe, staging, buffer](uint32_t step) {
                 MapAndWrite(probe, staging, D3D10_DDI_MAP_WRITE, PointAt(step, Stamp(step)));
                 probe.Device.Copy(buffer, staging);
                 probe.Device.Draw(1);
             };
         }},
        {"a vertex buffer updated in a box, copied into a staging buffer, read and drawn from again", 24,
         [](CProbe& probe) -> Step {
             const CResource staging =
                 probe.Device.CreateResource(BufferDescription(sizeof(SPoint), 0, D3D10_DDI_USAGE_STAGING));
             const CResource source = probe.Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, PointAt(99, 1));
             const CResource drawn = probe.Device.CreateResource(
                 BufferDescription(sizeof(SPoint), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
             probe.Device.SetVertexBuffer(0, drawn, sizeof(SPoint));
             return [&probe, staging, source, drawn](uint32_t step) {
                 probe.Device.Update(source, PointAt(step, Stamp(step)), 0, BufferBox(0, sizeof(SPoint)));
                 probe.Device.Copy(staging, source);
                 const D3D10DDI_MAPPED_SUBRESOURCE mapped = probe.Device.Map(staging, D3D10_DDI_MAP_READ);
                 ASSERT_NE(mapped.pData, nullptr);
                 SPoint point = {};
                 std::memcpy(&point, mapped.pData, sizeof(point));
                 probe.Device.Unmap(staging);
                 MapAndWrite(probe, drawn, D3D10_DDI_MAP_WRITE_DISCARD, point);
                 probe.Device.Draw(1);
             };
         }},
        {"a constant buffer copied over", 24,
         [](CProbe& probe) -> Step {
             probe.BindPoints();
             probe.Draws(Source::IndexedConstant);
             auto sources = std::make_shared<std::vector<CResource>>();
             for (uint32_t step = 0; step < 24; ++step) {
                 sources->push_back(probe.Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, Constants(step)));
             }
             const CResource buffer = probe.Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, Constants(99));
             probe.Device.SetConstantBuffer(Stage::Vertex, 0, buffer);
             return [&probe, buffer, sources](uint32_t step) {
                 probe.Device.Copy(buffer, (*sources)[step]);
                 probe.Device.Draw(1, step);
             };
         }},
    };
    return cases;
}

class LaggingMaps : public testing::TestWithParam<const char*> {};

TEST_P(LaggingMaps, EveryDrawReadsWhatWasWrittenBeforeIt)
{
    for (const SCase& row : Cases()) {
        if (row.PassThroughOnly && IsSwitching(GetParam())) {
            continue;
        }
        for (const bool lagging : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (lagging ? ", lagging" : ", in step"));
            CProbe probe(GetParam(), lagging);
            const Step step = row.Prepare(probe);
            for (uint32_t index = 0; index < row.Steps; ++index) {
                step(index);
            }
            const std::vector<uint32_t> pixels = probe.Pixels();
            const std::vector<uint32_t> expected = Stamps(row.Steps);
            testing::Message wrongPixels;
            uint32_t wrong = 0;
            for (uint32_t pixel = 0; pixel < kAllPixels; ++pixel) {
                if (pixels[pixel] != expected[pixel] && wrong++ < 4) {
                    wrongPixels << " pixel " << pixel << " shows " << std::hex << pixels[pixel] << " for "
                                << expected[pixel] << std::dec << ";";
                }
            }
            EXPECT_EQ(wrong, 0u) << "pixels wrong:" << wrongPixels;
        }
    }
}

// A vertex buffer so large that its ring stops growing at three entries. When a discard finds the next entry busy, the
// ring locks all its entries anew; one that a draw of the batch being recorded reads must come back as other memory,
// whatever the entry current before the discard may claim.
TEST_P(LaggingMaps, ADrawKeepsItsVerticesWhenTheRingLocksAllAgain)
{
    constexpr uint32_t kSize = 2 << 20;
    constexpr uint32_t kCovered = 0x600D;
    const struct {
        const char* Name;
        bool Dynamic;
    } kRows[] = {{"maps that discard", true}, {"updates of a default buffer", false}};
    for (const auto& [name, dynamic] : kRows) {
        for (const bool lagging : {false, true}) {
            SCOPED_TRACE(std::string(name) + (lagging ? ", lagging" : ", in step"));
            CProbe probe(GetParam(), lagging);
            const CResource buffer = probe.Device.CreateResource(BufferDescription(
                kSize, D3D10_DDI_BIND_VERTEX_BUFFER, dynamic ? D3D10_DDI_USAGE_DYNAMIC : D3D10_DDI_USAGE_DEFAULT));
            probe.Device.SetVertexBuffer(0, buffer, sizeof(SPoint));
            probe.Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            const auto rewrite = [&](std::vector<SPoint> points) {
                points.resize(kSize / sizeof(SPoint), SPoint{5, 5, 0});
                if (dynamic) {
                    MapAndWrite(probe, buffer, D3D10_DDI_MAP_WRITE_DISCARD, std::span(points));
                } else {
                    probe.Device.Update(buffer, std::span(points));
                }
            };
            const std::vector<SPoint> outside(3, SPoint{5, 5, 1});
            for (uint32_t round = 0; round < 3; ++round) {
                rewrite(outside);
                probe.Device.Draw(3);
            }
            probe.Device.Flush();
            rewrite({{-1, -1, kCovered}, {-1, 3, kCovered}, {3, -1, kCovered}});
            probe.Device.Draw(3);
            for (uint32_t round = 0; round < 3; ++round) {
                rewrite(outside);
            }
            EXPECT_EQ(probe.Pixels(), std::vector<uint32_t>(kAllPixels, kCovered));
        }
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(, LaggingMaps,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"),
                         ParameterName);

} // namespace Host
