// Unordered access from pixel shaders and from compute shaders of model 4, judged by Direct3D's rules alone; the rules
// of views, atomics, counters and thread groups of model 5 are judged in unordered_access_test.cpp and
// compute_test.cpp. Every expected value below comes from these rules and the closed form of a row's geometry; each
// row runs on every generation that has the feature, on both device kinds, in step and with the processor lagging.
//
// The rules, one a row or a table below:
// - A pixel shader's accesses of views are made by every pixel that the primitive covers and no other: a helper
//   pixel, which runs only to fill a 2x2 quad, changes no view (Direct3D 11.3, 16.12.2, 16.13).
// - A discard stops the pixel's later accesses: what it wrote before the discard stays, what comes after it changes
//   nothing, and the render target keeps what it held (16.13).
// - Without forceEarlyDepthStencil a shader that accesses views runs for every covered pixel, also one that then fails
//   the depth test, whose colour is not written (16.12.2).
// - With forceEarlyDepthStencil the depth test comes first: a pixel that fails it runs no shader and writes no view,
//   one that passes runs it (16.12.1).
// - A compute shader of model 4 has groups of up to 768 threads and 16 KB of shared memory, declared structured, one
//   structure a thread, written by each thread in its own structure at literal offsets, of up to 256 bytes a thread
//   for 64 threads and 16 for 768; every thread reads the whole group's after a barrier, and each group has its own
//   (18.7.2.5 to 18.7.2.9, 22.17.7).
// - Feature level 10.1 has no unordered access in pixel shaders; a generation of it runs only the compute rows (5.3.9,
//   18.7.2).
// What the text leaves undefined is not judged: the answer of an immediate atomic in a helper pixel or after a discard
// (16.13), and the order of the accesses of different pixels.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/run_device.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kPixels = kSize * kSize;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr float kTriangleDepth = 0.5f;
constexpr uint32_t kRawViews = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
constexpr SViewDescription kRaw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};

// A triangle in pixels of the target whose long edge crosses the 2x2 quads along the diagonal, so that many quads hold
// covered and uncovered pixels, and whose edges pass no pixel's centre.
struct SPoint {
    double X, Y;
};
constexpr std::array<SPoint, 3> kTriangle = {{{0.3, -0.4}, {8.9, 8.2}, {-0.6, 8.7}}};

double Edge(SPoint a, SPoint b, SPoint p)
{
    return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
}

// Whether the triangle covers the centre of pixel (x, y): the three edge functions of a point inside share the sign
// of the triangle's area.
bool Covers(uint32_t x, uint32_t y)
{
    const SPoint centre = {x + 0.5, y + 0.5};
    const double area = Edge(kTriangle[0], kTriangle[1], kTriangle[2]);
    for (size_t i = 0; i < 3; ++i) {
        const double edge = Edge(kTriangle[i], kTriangle[(i + 1) % 3], centre);
        EXPECT_GT(std::abs(edge), 1e-3) << "a centre on an edge would leave the top-left rule to decide";
        if (edge * area < 0) {
            return false;
        }
    }
    return true;
}

// What a pixel row asks: the depth that the target holds before the draw, whether the shader forces the early depth
// test, and whether pixels of odd x discard between the shader's two additions to the pixel's word.
struct SPixelRow {
    const char* Name;
    float ClearedDepth;
    bool Early;
    bool Discards;
};

// The depth test is LESS: the triangle at 0.5 passes where 1 is stored and fails where 0.25 is.
constexpr SPixelRow kPixelRows[] = {
    {"every covered pixel adds to its word once, no helper pixel does", 1.0f, false, false},
    {"a discard keeps the addition before it and drops the one after", 1.0f, false, true},
    {"a pixel that fails the late depth test still runs the shader", 0.25f, false, false},
    {"a pixel that fails the late depth test and discards keeps the addition before", 0.25f, false, true},
    {"a pixel that fails the forced early depth test runs nothing", 0.25f, true, false},
    {"a pixel that passes the forced early depth test runs the shader", 1.0f, true, true},
};

// Adds 1 to the word of its pixel in u1, discards at odd x if asked, adds 16 and writes green.
std::string PixelShader(const SPixelRow& row)
{
    return std::string("ps_5_0; ") + (row.Early ? "dcl_globalFlags forceEarlyDepthStencil; " : "") +
           "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_output o0.xyzw; dcl_temps 1;"
           "ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(8), r0.x; ishl r0.z, r0.z, l(2); atomic_iadd u1, r0.z, l(1);" +
           (row.Discards ? "and r0.w, r0.x, l(1); discard_nz r0.w;" : "") +
           "atomic_iadd u1, r0.z, l(16); mov o0, l(0.0, 1.0, 0.0, 1.0); ret";
}

class UnorderedAccessRules : public CRunDevice {
protected:
    bool HasPixelViews() const { return std::string_view(GetParam().Profile) != "welk"; }

    CResource RawBuffer(uint32_t words)
    {
        SResourceDescription description = BufferDescription(words * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = kRawViews;
        const std::vector<uint32_t> zeros(words, 0);
        return m_Device.CreateResource(description, std::as_bytes(std::span(zeros)));
    }
};

TEST_P(UnorderedAccessRules, PixelsAccessViewsAsTheyAreCoveredDiscardedAndDepthTested)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    m_Device.SetShader(
        m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.SetViewport(kSize, kSize);
    std::array<std::array<float, 4>, 3> corners;
    for (size_t i = 0; i < 3; ++i) {
        corners[i] = {static_cast<float>(2 * kTriangle[i].X / kSize - 1),
                      static_cast<float>(1 - 2 * kTriangle[i].Y / kSize), kTriangleDepth, 1};
    }
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners))),
                             4 * sizeof(float));
    D3D10_DDI_DEPTH_STENCIL_DESC depthState = kDefaultDepthStencil;
    depthState.DepthFunc = D3D10_DDI_COMPARISON_LESS;
    depthState.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL;
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depthState));
    for (const SPixelRow& row : kPixelRows) {
        SCOPED_TRACE(row.Name);
        const CResource colour =
            m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView target = m_Device.CreateRenderTargetView(colour);
        const CResource depth = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_D32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView depthView = m_Device.CreateDepthStencilView(depth);
        const CResource words = RawBuffer(kPixels);
        m_Device.SetRenderTargetsAndUnorderedAccessViews({target}, depthView, 1,
                                                         {m_Device.CreateUnorderedAccessView(words, kRaw)});
        m_Device.Clear(target, {1, 0, 0, 1});
        m_Device.Clear(depthView, row.ClearedDepth);
        m_Device.SetShader(m_Device.CreateShader(PixelShader(row)));
        m_Device.Draw(3);
        const bool passes = kTriangleDepth < row.ClearedDepth;
        std::vector<uint32_t> added(kPixels, 0), colours(kPixels, kRed);
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                if (!Covers(x, y) || (row.Early && !passes)) {
                    continue;
                }
                const bool discarded = row.Discards && x % 2 == 1;
                added[y * kSize + x] = discarded ? 1 : 17;
                if (passes && !discarded) {
                    colours[y * kSize + x] = kGreen;
                }
            }
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), added);
        EXPECT_EQ(m_Device.Read<uint32_t>(colour), colours);
    }
}

// A group shape and the bytes of shared memory that each thread writes, within the limit of its group size.
struct SSharedRow {
    uint32_t Threads;
    uint32_t BytesPerThread;
};

constexpr SSharedRow kSharedRows[] = {{64, 256}, {68, 240}, {128, 128}, {512, 32}, {768, 16}};

// Each thread of each of two groups writes the words (group * 4096 + thread) * 64 + k of its structure, four at a time
// at literal offsets, waits for the group, and copies the structure of thread `threads - 1 - t` to its place in u0.
std::string SharedMemoryProgram(const std::string& model, const SSharedRow& row)
{
    const uint32_t words = row.BytesPerThread / 4;
    std::string program = model +
                          "; dcl_uav_raw u0; dcl_input vThreadGroupID.x; dcl_input vThreadIDInGroupFlattened;"
                          "dcl_temps 4; dcl_tgsm_structured g0, " +
                          std::to_string(row.BytesPerThread) + ", " + std::to_string(row.Threads) +
                          "; dcl_thread_group " + std::to_string(row.Threads) +
                          ", 1, 1;"
                          "imad r0.x, vThreadGroupID.x, l(4096), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(6);";
    for (uint32_t word = 0; word < words; word += 4) {
        const std::string offset = std::to_string(word * 4);
        program += "iadd r1, r0.xxxx, l(" + std::to_string(word) + ", " + std::to_string(word + 1) + ", " +
                   std::to_string(word + 2) + ", " + std::to_string(word + 3) +
                   "); store_structured g0.xyzw, vThreadIDInGroupFlattened.x, l(" + offset + "), r1;";
    }
    program += "sync_g_t; iadd r2.x, l(" + std::to_string(row.Threads - 1) +
               "), -vThreadIDInGroupFlattened.x;"
               "imad r2.y, vThreadGroupID.x, l(" +
               std::to_string(row.Threads) + "), vThreadIDInGroupFlattened.x; imul null, r2.y, r2.y, l(" +
               std::to_string(row.BytesPerThread) + ");";
    for (uint32_t word = 0; word < words; word += 4) {
        const std::string offset = std::to_string(word * 4);
        program += "ld_structured r3, r2.x, l(" + offset + "), g0.xyzw; iadd r2.z, r2.y, l(" + offset +
                   "); store_raw u0.xyzw, r2.z, r3;";
    }
    return program + "ret";
}

// Of the largest sizes that each group shape allows, on both models that may run it.
TEST_P(UnorderedAccessRules, EachThreadOfAModelFourGroupWritesItsSharedStructureAndReadsAnyOther)
{
    const std::vector<std::string> models = HasPixelViews() ? std::vector<std::string>{"cs_4_0", "cs_4_1", "cs_5_0"}
                                                            : std::vector<std::string>{"cs_4_0", "cs_4_1"};
    for (const std::string& model : models) {
        for (const SSharedRow& row : kSharedRows) {
            SCOPED_TRACE(model + ", " + std::to_string(row.Threads) + " threads of " +
                         std::to_string(row.BytesPerThread) + " bytes");
            constexpr uint32_t kGroups = 2;
            const uint32_t words = row.BytesPerThread / 4;
            const CResource output = RawBuffer(kGroups * row.Threads * words);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(output, kRaw));
            m_Device.SetShader(m_Device.CreateShader(SharedMemoryProgram(model, row)));
            m_Device.Dispatch(kGroups);
            std::vector<uint32_t> expected;
            for (uint32_t group = 0; group < kGroups; ++group) {
                for (uint32_t thread = 0; thread < row.Threads; ++thread) {
                    for (uint32_t word = 0; word < words; ++word) {
                        expected.push_back((group * 4096 + row.Threads - 1 - thread) * 64 + word);
                    }
                }
            }
            EXPECT_EQ(m_Device.Read<uint32_t>(output), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, UnorderedAccessRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
