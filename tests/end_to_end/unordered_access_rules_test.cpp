// Unordered access from pixel shaders and from compute shaders, judged by Direct3D's rules alone; further rules of
// views, atomics, counters and thread groups of model 5 are judged in unordered_access_test.cpp and compute_test.cpp.
// Every expected value below comes from these rules and the closed form of a row's geometry; each row runs on every
// generation that has the feature, on both device kinds, in step and with the processor lagging.
//
// The rules, one a row or a table below:
// - A pixel shader's accesses of views are made by every pixel that the primitive covers and no other: a helper
//   pixel, which runs only to fill a 2x2 quad, changes no view (Direct3D 11.3, 16.12.2, 16.13).
// - A discard stops the pixel's later accesses: what it wrote before the discard stays, what comes after it changes
//   nothing, an alloc of a view's counter included, and the render target keeps what it held (16.13, 22.17.17). A
//   helper pixel allocs nothing either; a pixel shader may fence its views with sync_uglobal (22.17.7).
// - Without forceEarlyDepthStencil a shader that accesses views runs for every covered pixel, also one that then fails
//   the depth test, whose colour is not written (16.12.2).
// - With forceEarlyDepthStencil the depth test comes first: a pixel that fails it runs no shader and writes no view,
//   one that passes runs it (16.12.1).
// - A compute shader of model 4 has groups of up to 768 threads and 16 KB of shared memory, declared structured, one
//   structure a thread, written by each thread in its own structure at literal offsets, of up to 256 bytes a thread
//   for 64 threads and 16 for 768; every thread reads the whole group's after a barrier, and each group has its own
//   (18.7.2.5 to 18.7.2.9, 22.17.7).
// - Feature level 10.1 has no unordered access in pixel shaders and only compute shaders of model 4, without typed
//   views, atomics or counters; a generation of it runs only the rows of model 4 (5.3.9, 18.7.2).
// - A structured view made with the counter or the append flag has a hidden counter of its own, set by every binding
//   call that gives a count (the render-target call too, each view its own), kept by -1 and by draws, dispatches and
//   flushes between; each alloc of a pixel or a thread raises it by one, and CopyStructureCount writes it as every
//   call before it left it. The records that the allocs place lie within the count, each once (5.3.10, 22.17.17).
// - A command list sets the counter where it binds the view with a count, each time it runs, and keeps what the
//   counter holds where it binds with -1 (5.3.10.2, 6.3.3).
// - A consume of a pixel lowers the counter and finds the record at the count that it leaves, each once (22.17.18).
// - A view's counter starts at 0 when the view is made, and another view of the same buffer has its own (5.3.10.1).
// - The counter has no clamp: allocs past 0xFFFFFFFF wrap to 0, and a consume at 0 answers 0xFFFFFFFF and leaves it
//   there (5.3.10.2, 22.17.17, 22.17.18).
// - With no render target and no depth-stencil view bound, the viewport's width and height, rounded down, are the
//   pixels that a draw rasterizes, one sample at each centre, and an enabled scissor narrows them, as does the width
//   and height of the largest texture, 16,384; a larger view or an earlier draw's smaller target changes nothing
//   (16.11, 3.5.6.4).
// - The pixel stage's views take the slots after its render targets; a slot between them that holds no view takes no
//   write, and each target takes its own output; beside seven targets the last slot, u7, takes a view (5.3.9.3).
// - Beside multisampled targets a shader that runs once a pixel accesses views once for each pixel of which any
//   sample is covered, one that reads the sample index once for each covered sample, at the standard positions where
//   the target asks for them (16.12.2, 19.2.4).
// - A compute shader of model 4 has groups of up to 768 threads, x and y up to 768 and z up to 64, dispatched at up
//   to 65,535 groups along x and y and one along z; each thread sees its SV_GroupID, SV_GroupThreadID,
//   SV_DispatchThreadID and SV_GroupIndex (18.7.2.1, 18.7.2.6, 18.6.3 to 18.6.5).
// - A model-4 shader's one view, in whichever slot it is bound and named, of a range of its buffer, raw from a
//   multiple of 256 bytes or structured, reaches its own words counted from its first: a load past its end gives 0 and
//   a store there is dropped, though the buffer goes on (18.7.2.2, 22.4.10 to 22.4.13).
// - Several declarations of shared memory that fill a model's whole size between them (32 KB, or model 4's 16 KB
//   within its per-thread limit) each keep their own words (7.14, 18.7.2.7, 18.7.2.8).
// - Each fence that a compute shader may give without group sync (sync_g, sync_ugroup, sync_uglobal and the last
//   two with _g) keeps a thread's own accesses of shared memory and views in order; the forms with _t are judged in
//   unordered_access_test.cpp, each of the five (22.17.7).
// - A texture of R10G10B10A2, R8G8B8A8, B8G8R8A8, B8G8R8X8, R16G16 or R32 typeless takes typed views of R32_UINT,
//   R32_SINT and R32_FLOAT, which load and store its words unaltered (5.3.9.5, 22.4.8).
// - Each atomic gives its own operation's closed form at the edges of the signed and unsigned ranges, on raw,
//   structured (at a field past the first) and typed views of R32_UINT and R32_SINT and on both kinds of shared
//   memory: the signed minimum and maximum order 0x80000000 below 0x7FFFFFFF and -1 below 0, the unsigned ones the
//   other way; an add wraps; a compare-store and a compare-exchange write only where the word equals the comparand;
//   one that answers gives the word as it was before its own operation, operands literal or from constants (22.17.8
//   to 22.17.28). The typed forms are judged only where the text allows them: the signed minimum and maximum on
//   R32_SINT, the unsigned on R32_UINT.
// - An atomic on a typed view of a texture takes as many address components as the view has dimensions, counted
//   from the view's level and first slice, and one past the view's edge changes nothing, though the resource has the
//   texel (22.17.8 ff., 5.3.9); a pixel shader's atomics reach a typed texture's texels the same way.
// What the text leaves undefined is not judged: the answer of an immediate atomic in a helper pixel or after a discard
// (16.13), or at an address out of range (22.17.17 ff.), the order of the accesses of different pixels, the order of
// an append view's records, one view bound in two slots of one call, which the runtime refuses (5.3.9.4), and a
// viewport that does not start at the origin, or several viewports, while no target is bound.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/run_device.h"
#include "tests/end_to_end/sample_loads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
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

// Whether the triangle covers a point: the three edge functions of a point inside share the sign of the triangle's
// area.
bool CoversPoint(SPoint point)
{
    const double area = Edge(kTriangle[0], kTriangle[1], kTriangle[2]);
    for (size_t i = 0; i < 3; ++i) {
        const double edge = Edge(kTriangle[i], kTriangle[(i + 1) % 3], point);
        EXPECT_GT(std::abs(edge), 1e-3) << "a point on an edge would leave the top-left rule to decide";
        if (edge * area < 0) {
            return false;
        }
    }
    return true;
}

bool Covers(uint32_t x, uint32_t y)
{
    return CoversPoint({x + 0.5, y + 0.5});
}

// Whether it covers the sample of pixel (x, y) at `offset` sixteenths of a pixel from the centre.
bool CoversSample(uint32_t x, uint32_t y, SSampleOffset offset)
{
    return CoversPoint({x + 0.5 + offset.X / 16.0, y + 0.5 + offset.Y / 16.0});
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

// Adds 1 to the word of its pixel in u1, discards at odd x if asked, adds 16, allocs a record of u2's counter for
// its index, fences its views and writes green.
std::string PixelShader(const SPixelRow& row)
{
    return std::string("ps_5_0; ") + (row.Early ? "dcl_globalFlags forceEarlyDepthStencil; " : "") +
           "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_uav_structured u2, 4;"
           "dcl_output o0.xyzw; dcl_temps 2;"
           "ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(8), r0.x; ishl r0.z, r0.z, l(2); atomic_iadd u1, r0.z, l(1);" +
           (row.Discards ? "and r0.w, r0.x, l(1); discard_nz r0.w;" : "") +
           "atomic_iadd u1, r0.z, l(16); ushr r1.y, r0.z, l(2); imm_atomic_alloc r1.x, u2;"
           "store_structured u2.x, r1.x, l(0), r1.y; sync_uglobal; mov o0, l(0.0, 1.0, 0.0, 1.0); ret";
}

class UnorderedAccessRules : public CRunDevice {
protected:
    bool HasPixelViews() const { return std::string_view(GetParam().Profile) != "welk"; }

    CResource RawBuffer(uint32_t words, uint32_t fill = 0)
    {
        SResourceDescription description = BufferDescription(words * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = kRawViews;
        const std::vector<uint32_t> contents(words, fill);
        return m_Device.CreateResource(description, std::as_bytes(std::span(contents)));
    }

    CResource StructuredBuffer(const std::vector<uint32_t>& words, uint32_t stride)
    {
        SResourceDescription description = BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
        description.Stride = stride;
        return m_Device.CreateResource(description, std::as_bytes(std::span(words)));
    }

    // Binds a vertex stage and the triangle of an 8x8 viewport.
    void BindTheTriangle()
    {
        BindCorners(kSize, kSize, [] {
            std::array<std::array<float, 4>, 3> corners;
            for (size_t i = 0; i < 3; ++i) {
                corners[i] = {static_cast<float>(2 * kTriangle[i].X / kSize - 1),
                              static_cast<float>(1 - 2 * kTriangle[i].Y / kSize), kTriangleDepth, 1};
            }
            return corners;
        }());
    }

    void BindCorners(float width, float height, const std::array<std::array<float, 4>, 3>& corners)
    {
        m_Device.SetShader(
            m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
        m_Device.SetInputLayout(m_Device.CreateElementLayout(
            {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetViewports({{0, 0, width, height, 0, 1}});
        m_Device.SetVertexBuffer(0,
                                 m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners))),
                                 4 * sizeof(float));
    }

    // Binds a vertex stage and a triangle that covers the whole viewport, of `width` by `height` pixels from the
    // origin, and culls nothing.
    void CoverTheViewport(float width, float height)
    {
        BindCorners(width, height, {{{-1, 1, 0.5f, 1}, {3, 1, 0.5f, 1}, {-1, -3, 0.5f, 1}}});
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.CullMode = D3D10_DDI_CULL_NONE;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    }
};

TEST_P(UnorderedAccessRules, PixelsAccessViewsAsTheyAreCoveredDiscardedAndDepthTested)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    BindTheTriangle();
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
        const CResource records = StructuredBuffer(std::vector<uint32_t>(kPixels, 0xFFFF), 4);
        const CUnorderedAccessView counted = m_Device.CreateUnorderedAccessView(
            records, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
        m_Device.SetRenderTargetsAndUnorderedAccessViews(
            {target}, depthView, 1, {m_Device.CreateUnorderedAccessView(words, kRaw), counted}, {kKeepCounter, 0});
        m_Device.Clear(target, {1, 0, 0, 1});
        m_Device.Clear(depthView, row.ClearedDepth);
        m_Device.SetShader(m_Device.CreateShader(PixelShader(row)));
        m_Device.Draw(3);
        const CResource count = RawBuffer(1, 0xFFFF);
        m_Device.CopyStructureCount(count, 0, counted);
        const bool passes = kTriangleDepth < row.ClearedDepth;
        std::vector<uint32_t> added(kPixels, 0), colours(kPixels, kRed), allocated;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                if (!Covers(x, y) || (row.Early && !passes)) {
                    continue;
                }
                const bool discarded = row.Discards && x % 2 == 1;
                added[y * kSize + x] = discarded ? 1 : 17;
                if (!discarded) {
                    allocated.push_back(y * kSize + x);
                }
                if (passes && !discarded) {
                    colours[y * kSize + x] = kGreen;
                }
            }
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), added);
        EXPECT_EQ(m_Device.Read<uint32_t>(colour), colours);
        EXPECT_THAT(m_Device.Read<uint32_t>(count), testing::ElementsAre(allocated.size()));
        const std::vector<uint32_t> found = m_Device.Read<uint32_t>(records);
        EXPECT_THAT(std::vector<uint32_t>(found.begin(), found.begin() + allocated.size()),
                    testing::UnorderedElementsAreArray(allocated));
        EXPECT_EQ(std::vector<uint32_t>(found.begin() + allocated.size(), found.end()),
                  std::vector<uint32_t>(kPixels - allocated.size(), 0xFFFF));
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

// The draw's number, which its pixels add to their records.
CResource DrawNumber(CDevice& device, uint32_t number)
{
    const std::array<uint32_t, 4> constants = {number, 0, 0, 0};
    return device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(constants)));
}

// Each pixel of an 8x8 viewport allocs a record in u1 and one in u2, and writes 64 * draw + its index into both.
constexpr char kAppendingPixels[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_constantbuffer cb0[1], immediateIndexed;"
    "dcl_uav_structured u1, 4; dcl_uav_structured u2, 4; dcl_output o0.xyzw; dcl_temps 2;"
    "ftou r0.xy, v0.xyxx; imad r0.x, r0.y, l(8), r0.x; imad r0.x, cb0[0].x, l(64), r0.x;"
    "imm_atomic_alloc r1.x, u1; store_structured u1.x, r1.x, l(0), r0.x;"
    "imm_atomic_alloc r1.y, u2; store_structured u2.x, r1.y, l(0), r0.x; mov o0, l(0.0, 1.0, 0.0, 1.0); ret";

// Eight threads alloc a record each in u0 and write 1000 + their index.
constexpr char kAppendingThreads[] = "cs_5_0; dcl_uav_structured u0, 4; dcl_input vThreadID.x; dcl_temps 1;"
                                     "dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u0; iadd r0.y, vThreadID.x, "
                                     "l(1000); store_structured u0.x, r0.x, l(0), r0.y; ret";

// Two views with counters, one of each flag, bound together by the render-target call at counts 3 and 9: three draws
// of 64 pixels with a flush before the third, the render-target call again with -1 for both, a fourth draw, then
// each view alone on the compute stage with -1 and eight threads. The counts after each step are copied out; the
// records within each final count are the starting words that it held plus every pixel's and thread's, once each.
TEST_P(UnorderedAccessRules, HiddenCountersCarryAcrossBindingsDrawsFlushesAndDispatches)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr uint32_t kRecords = 512;
    constexpr uint32_t kStart = 0xC0DE0000;
    std::vector<uint32_t> starting(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        starting[i] = kStart + i;
    }
    const std::array<uint32_t, 2> flags = {D3D11_DDI_BUFFER_UAV_FLAG_COUNTER, D3D11_DDI_BUFFER_UAV_FLAG_APPEND};
    const std::array<uint32_t, 2> initial = {3, 9};
    std::vector<CResource> records;
    std::vector<CUnorderedAccessView> views;
    for (const uint32_t flag : flags) {
        records.push_back(StructuredBuffer(starting, 4));
        views.push_back(
            m_Device.CreateUnorderedAccessView(records.back(), {.Format = DXGI_FORMAT_UNKNOWN, .Flags = flag}));
    }
    constexpr uint32_t kSteps = 7;
    const CResource counts = RawBuffer(2 * kSteps, 0xFFFF);
    const auto copyCounts = [&](uint32_t step) {
        for (uint32_t i = 0; i < 2; ++i) {
            m_Device.CopyStructureCount(counts, (2 * step + i) * 4, views[i]);
        }
    };
    CoverTheViewport(kSize, kSize);
    const CResource colour =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView target = m_Device.CreateRenderTargetView(colour);
    m_Device.SetShader(m_Device.CreateShader(kAppendingPixels));
    m_Device.SetRenderTargetsAndUnorderedAccessViews({target}, {}, 1, views, {initial[0], initial[1]});
    copyCounts(0);
    for (uint32_t draw = 0; draw < 4; ++draw) {
        if (draw == 2) {
            m_Device.Flush();
        }
        if (draw == 3) {
            m_Device.SetRenderTargetsAndUnorderedAccessViews({target}, {}, 1, views, {kKeepCounter, kKeepCounter});
        }
        m_Device.SetConstantBuffer(Stage::Pixel, 0, DrawNumber(m_Device, draw));
        m_Device.Draw(3);
        copyCounts(draw + 1);
    }
    m_Device.SetRenderTargets({target});
    m_Device.SetShader(m_Device.CreateShader(kAppendingThreads));
    for (uint32_t i = 0; i < 2; ++i) {
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, views[i], kKeepCounter);
        m_Device.Dispatch(1);
    }
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    copyCounts(5);
    m_Device.Flush();
    copyCounts(6);

    std::vector<uint32_t> expectedCounts;
    for (uint32_t step = 0; step < kSteps; ++step) {
        for (uint32_t i = 0; i < 2; ++i) {
            expectedCounts.push_back(initial[i] + 64 * std::min(step, 4u) + (step >= 5 ? 8 : 0));
        }
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(counts), expectedCounts);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "counter" : "append");
        const uint32_t count = initial[i] + 4 * 64 + 8;
        std::vector<uint32_t> expected(starting.begin(), starting.begin() + initial[i]);
        for (uint32_t value = 0; value < 4 * 64; ++value) {
            expected.push_back(value);
        }
        for (uint32_t thread = 0; thread < 8; ++thread) {
            expected.push_back(1000 + thread);
        }
        const std::vector<uint32_t> found = m_Device.Read<uint32_t>(records[i]);
        EXPECT_THAT(std::vector<uint32_t>(found.begin(), found.begin() + count),
                    testing::UnorderedElementsAreArray(expected));
        if (i == 0) {
            // A counter view keeps each record where its alloc placed it: the starting words stay past the count.
            EXPECT_EQ(std::vector<uint32_t>(found.begin() + count, found.end()),
                      std::vector<uint32_t>(starting.begin() + count, starting.end()));
        }
    }
}

// Three groups of eight threads append to a view from 0; CopyStructureCount writes the count into the vertex count of
// a draw's arguments, and that many points, each at pixel (0, 0), count themselves in u1 and append to the same view,
// bound again with -1, which a dispatch then appends to once more, bound with -1 on the compute stage again.
TEST_P(UnorderedAccessRules, ACopiedCountDrawsThatManyPointsAndTheCounterGoesOnBetweenStages)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr uint32_t kThreads = 3 * 8;
    const CResource records = StructuredBuffer(std::vector<uint32_t>(128, 0xFFFF), 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        records, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_APPEND}});
    SResourceDescription argumentsDescription = BufferDescription(16, D3D10_DDI_BIND_SHADER_RESOURCE);
    argumentsDescription.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    constexpr std::array<uint32_t, 4> kArguments = {0xFFFF, 1, 0, 0};
    const CResource arguments = m_Device.CreateResource(argumentsDescription, std::as_bytes(std::span(kArguments)));
    const CResource counts = RawBuffer(2, 0xFFFF);
    const CResource points = RawBuffer(1);
    const CShader appending = m_Device.CreateShader(kAppendingThreads);
    m_Device.SetShader(appending);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 0);
    m_Device.Dispatch(3);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.CopyStructureCount(arguments, 0, view);

    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position;"
                                             "mov o0, l(-0.875, 0.875, 0.5, 1.0); ret"));
    m_Device.SetShader(m_Device.CreateShader(
        "ps_5_0; dcl_uav_raw u1; dcl_uav_structured u2, 4; dcl_temps 1; atomic_iadd u1, l(0), l(1);"
        "imm_atomic_alloc r0.x, u2; store_structured u2.x, r0.x, l(0), l(2000); ret"));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    m_Device.SetViewport(kSize, kSize);
    m_Device.SetRenderTargetsAndUnorderedAccessViews(
        {}, {}, 1, {m_Device.CreateUnorderedAccessView(points, kRaw), view}, {kKeepCounter, kKeepCounter});
    m_Device.DrawInstancedIndirect(arguments);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    m_Device.CopyStructureCount(counts, 0, view);

    m_Device.SetShader(appending);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, kKeepCounter);
    m_Device.Dispatch(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.CopyStructureCount(counts, 4, view);

    EXPECT_THAT(m_Device.Read<uint32_t>(arguments), testing::ElementsAre(kThreads, 1u, 0u, 0u));
    EXPECT_THAT(m_Device.Read<uint32_t>(points), testing::ElementsAre(kThreads));
    EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(2 * kThreads, 2 * kThreads + 8));
    std::vector<uint32_t> expected;
    for (uint32_t thread = 0; thread < kThreads; ++thread) {
        expected.push_back(1000 + thread);
        expected.push_back(2000);
    }
    for (uint32_t thread = 0; thread < 8; ++thread) {
        expected.push_back(1000 + thread);
    }
    const std::vector<uint32_t> found = m_Device.Read<uint32_t>(records);
    EXPECT_THAT(std::vector<uint32_t>(found.begin(), found.begin() + expected.size()),
                testing::UnorderedElementsAreArray(expected));
}

// A view of 80 records 100 + i, bound by the render-target call at 70: each of the 64 pixels consumes one, finds the
// record at the count it leaves and writes it to its word of u1, so that records 6 to 69 are found once each and the
// counter is left at 6.
TEST_P(UnorderedAccessRules, EachPixelConsumesARecordOfItsOwn)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    std::vector<uint32_t> initial(80);
    for (uint32_t i = 0; i < initial.size(); ++i) {
        initial[i] = 100 + i;
    }
    const CResource records = StructuredBuffer(initial, 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        records, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_APPEND}});
    const CResource found = RawBuffer(kPixels, 0xFFFF);
    const CResource count = RawBuffer(1, 0xFFFF);
    CoverTheViewport(kSize, kSize);
    m_Device.SetShader(m_Device.CreateShader(
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_uav_structured u2, 4;"
        "dcl_temps 2; ftou r0.xy, v0.xyxx; imad r0.x, r0.y, l(8), r0.x; ishl r0.x, r0.x, l(2);"
        "imm_atomic_consume r1.x, u2; ld_structured r1.y, r1.x, l(0), u2.xxxx; store_raw u1.x, r0.x, r1.y; ret"));
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 1, {m_Device.CreateUnorderedAccessView(found, kRaw), view},
                                                     {kKeepCounter, 70});
    m_Device.Draw(3);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    m_Device.CopyStructureCount(count, 0, view);
    EXPECT_THAT(m_Device.Read<uint32_t>(found),
                testing::UnorderedElementsAreArray(std::vector<uint32_t>(initial.begin() + 6, initial.begin() + 70)));
    EXPECT_THAT(m_Device.Read<uint32_t>(count), testing::ElementsAre(6u));
}

// Three counter views of one buffer: the first copied before it was ever bound and after a bind with -1, both 0; the
// second bound at 5 takes eight allocs and the third, bound at 9 in the same call, none; then the first bound at 7
// and at 11 with nothing run between.
TEST_P(UnorderedAccessRules, EachViewHasItsOwnCounterThatStartsAtZero)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no counters";
    }
    const CResource records = StructuredBuffer(std::vector<uint32_t>(64, 0), 4);
    std::vector<CUnorderedAccessView> views;
    for (uint32_t i = 0; i < 3; ++i) {
        views.push_back(m_Device.CreateUnorderedAccessView(
            records, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}}));
    }
    const CResource counts = RawBuffer(6, 0xFFFF);
    m_Device.CopyStructureCount(counts, 0, views[0]);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, views[0], kKeepCounter);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.CopyStructureCount(counts, 4, views[0]);
    m_Device.SetShader(m_Device.CreateShader(kAppendingThreads));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, views[1], 5);
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, views[2], 9);
    m_Device.Dispatch(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
    m_Device.CopyStructureCount(counts, 8, views[1]);
    m_Device.CopyStructureCount(counts, 12, views[2]);
    // A count given at bind holds with no dispatch or draw after it, on either stage.
    m_Device.SetUnorderedAccessView(Stage::Compute, 2, views[0], 7);
    m_Device.SetUnorderedAccessView(Stage::Compute, 2, {});
    m_Device.CopyStructureCount(counts, 16, views[0]);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {views[0]}, {11});
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    m_Device.CopyStructureCount(counts, 20, views[0]);
    EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(0u, 0u, 13u, 9u, 7u, 11u));
}

// A command list, recorded by the runtime or by the driver, binds a counter view at 5, appends eight and copies the
// count; another binds it with -1, appends eight and copies. Executed after the device took the counter to 8: the
// first list sets 5 each time it runs, the second goes on from what the counter holds, and the device after them
// goes on from what the lists left.
TEST_P(UnorderedAccessRules, CommandListsSetAndKeepCountersAsTheyRun)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no counters";
    }
    for (const ListRecording recording : {ListRecording::AsTheCapsSay, ListRecording::ByDriver}) {
        if (recording == ListRecording::ByDriver && GetParam().IsSwitching) {
            continue; // The switching device makes no deferred contexts of its own; the runtime records for it.
        }
        SCOPED_TRACE(recording == ListRecording::ByDriver ? "recorded by the driver" : "recorded as the caps say");
        const CResource records = StructuredBuffer(std::vector<uint32_t>(64, 0), 4);
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
            records, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
        constexpr uint32_t kCopies = 6;
        const CResource counts = RawBuffer(kCopies, 0xFFFF);
        const CShader appending = m_Device.CreateShader(kAppendingThreads);
        const auto append = [&](CContext& context, uint32_t counter, uint32_t copy) {
            context.SetShader(appending);
            context.SetUnorderedAccessView(Stage::Compute, 0, view, counter);
            context.Dispatch(1);
            context.SetUnorderedAccessView(Stage::Compute, 0, {});
            context.CopyStructureCount(counts, copy * 4, view);
        };
        CDeferredContext deferred(m_Device, recording);
        append(deferred, 5, 1);
        const CCommandList setting = deferred.Finish();
        append(deferred, kKeepCounter, 2);
        const CCommandList keeping = deferred.Finish();
        append(m_Device, 0, 0);
        m_Device.Execute(keeping);
        m_Device.Execute(setting);
        append(m_Device, kKeepCounter, 3);
        m_Device.Execute(setting);
        m_Device.Execute(keeping);
        m_Device.CopyStructureCount(counts, 4 * 4, view);
        m_Device.CopyStructureCount(counts, 5 * 4, view);
        // Copies 1 and 2 are those of the lists' last runs: 5 + 8 from the setting list, then 13 + 8.
        EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(8u, 13u, 21u, 21u, 21u, 21u));
    }
}

// A counter bound at 0xFFFFFFFE takes three allocs, which find 0xFFFFFFFE, 0xFFFFFFFF and 0, and leaves 1; bound again
// at 0, a consume finds 0xFFFFFFFF and leaves it.
TEST_P(UnorderedAccessRules, HiddenCountersWrapWithoutClamping)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no counters";
    }
    const CResource words = StructuredBuffer(std::vector<uint32_t>(4, 0), 4);
    const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(
        words, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
    const CResource found = RawBuffer(4, 0xFFFF);
    const CResource counts = RawBuffer(2, 0xFFFF);
    m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(found, kRaw));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 0xFFFFFFFE);
    m_Device.SetShader(m_Device.CreateShader(
        "cs_5_0; dcl_uav_structured u0, 4; dcl_uav_raw u1; dcl_input vThreadID.x; dcl_temps 1;"
        "dcl_thread_group 3, 1, 1; imm_atomic_alloc r0.x, u0; ishl r0.y, vThreadID.x, l(2); store_raw u1.x, r0.y, r0.x;"
        "ret"));
    m_Device.Dispatch(1);
    m_Device.CopyStructureCount(counts, 0, view);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, view, 0);
    m_Device.SetShader(m_Device.CreateShader("cs_5_0; dcl_uav_structured u0, 4; dcl_uav_raw u1; dcl_temps 1;"
                                             "dcl_thread_group 1, 1, 1; imm_atomic_consume r0.x, u0;"
                                             "store_raw u1.x, l(12), r0.x; ret"));
    m_Device.Dispatch(1);
    m_Device.CopyStructureCount(counts, 4, view);
    const std::vector<uint32_t> answers = m_Device.Read<uint32_t>(found);
    EXPECT_THAT(std::vector<uint32_t>(answers.begin(), answers.begin() + 3),
                testing::UnorderedElementsAre(0xFFFFFFFEu, 0xFFFFFFFFu, 0u));
    EXPECT_EQ(answers[3], 0xFFFFFFFFu);
    EXPECT_THAT(m_Device.Read<uint32_t>(counts), testing::ElementsAre(1u, 0xFFFFFFFFu));
}

// What a draw without targets rasterizes: the viewport's size, the scissor if enabled, and what comes first: a draw
// into a target of 4x4, or a draw of the same view through a viewport of 4.5x4.5, whose pixels add to the row's.
enum class Before { Nothing, SmallTarget, SmallViewport };

struct SViewOnlyRow {
    const char* Name;
    float Width, Height;
    std::optional<D3D10_DDI_RECT> Scissor;
    Before First;
    uint32_t Left, Top, Right, Bottom; // The pixels that run, in half-open ranges.
};

const SViewOnlyRow kViewOnlyRows[] = {
    {"the viewport's whole pixels", 8, 6, {}, Before::Nothing, 0, 0, 8, 6},
    {"a fractional viewport rounds down", 8.7f, 6.5f, {}, Before::Nothing, 0, 0, 8, 6},
    {"an enabled scissor narrows the pixels", 8, 6, D3D10_DDI_RECT{2, 1, 6, 5}, Before::Nothing, 2, 1, 6, 5},
    {"a scissor beyond the viewport leaves the viewport", 8, 6, D3D10_DDI_RECT{0, 0, 100, 100}, Before::Nothing, 0, 0,
     8, 6},
    {"an earlier draw's smaller target leaves no bound", 12, 10, {}, Before::SmallTarget, 0, 0, 12, 10},
    {"a viewport changed alone rounds down anew", 8.7f, 6.5f, {}, Before::SmallViewport, 0, 0, 8, 6},
};

// Each pixel adds 1 to its word (16 a row) of a view of 256 words; the row's viewport and scissor say which run.
TEST_P(UnorderedAccessRules, ADrawWithoutTargetsRasterizesTheViewportsPixels)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr uint32_t kRow = 16;
    constexpr uint32_t kSmall = 4;
    const CShader counting = m_Device.CreateShader(
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_temps 1;"
        "ftou r0.xy, v0.xyxx; imad r0.x, r0.y, l(16), r0.x; ishl r0.x, r0.x, l(2); atomic_iadd u1, r0.x, l(1); ret");
    for (const SViewOnlyRow& row : kViewOnlyRows) {
        SCOPED_TRACE(row.Name);
        const CResource words = RawBuffer(kRow * kRow);
        const CUnorderedAccessView view = m_Device.CreateUnorderedAccessView(words, kRaw);
        CoverTheViewport(row.Width, row.Height);
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.CullMode = D3D10_DDI_CULL_NONE;
        rasterizer.ScissorEnable = row.Scissor.has_value();
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
        m_Device.SetScissorRects({row.Scissor.value_or(D3D10_DDI_RECT{0, 0, 1, 1})});
        m_Device.SetShader(counting);
        std::vector<uint32_t> expected(kRow * kRow, 0);
        if (row.First == Before::SmallTarget) {
            const CResource small =
                m_Device.CreateResource({.Width = kSmall, .Height = kSmall, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            m_Device.SetRenderTargetsAndUnorderedAccessViews(
                {m_Device.CreateRenderTargetView(small)}, {}, 1,
                {m_Device.CreateUnorderedAccessView(RawBuffer(kRow * kRow), kRaw)});
            m_Device.Draw(3);
        }
        m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 1, {view});
        if (row.First == Before::SmallViewport) {
            m_Device.SetViewports({{0, 0, kSmall + 0.5f, kSmall + 0.5f, 0, 1}});
            m_Device.Draw(3);
            m_Device.SetViewports({{0, 0, row.Width, row.Height, 0, 1}});
            for (uint32_t y = 0; y < kSmall; ++y) {
                for (uint32_t x = 0; x < kSmall; ++x) {
                    expected[y * kRow + x] = 1;
                }
            }
        }
        m_Device.Draw(3);
        m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
        for (uint32_t y = row.Top; y < row.Bottom; ++y) {
            for (uint32_t x = row.Left; x < row.Right; ++x) {
                ++expected[y * kRow + x];
            }
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
    }
}

// A viewport of 20,000 by 1 pixels and no targets: each pixel adds 1 to word x of a view, and only the first 16,384
// columns, the largest texture's width, run.
TEST_P(UnorderedAccessRules, ADrawWithoutTargetsKeepsToTheLargestTexturesWidth)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr uint32_t kWidth = 20000, kLargest = 16384;
    const CResource words = RawBuffer(kWidth);
    CoverTheViewport(kWidth, 1);
    m_Device.SetShader(m_Device.CreateShader(
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.x, position; dcl_uav_raw u1; dcl_temps 1;"
        "ftou r0.x, v0.x; ishl r0.x, r0.x, l(2); atomic_iadd u1, r0.x, l(1); ret"));
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 1, {m_Device.CreateUnorderedAccessView(words, kRaw)});
    m_Device.Draw(3);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    std::vector<uint32_t> expected(kWidth, 0);
    std::fill(expected.begin(), expected.begin() + kLargest, 1u);
    EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
}

// Three targets of `samples` samples and views in slots 3 and 5 with slot 4 empty, beside them a depth-free draw
// that covers every pixel. Each pixel writes red, green and blue to the three targets, adds 1 to its word of u3 and
// sets the bit of its sample in its word of u5 (bit 0 where the shader runs once a pixel), and stores to u4, which
// holds nothing.
struct SSlotRow {
    const char* Name;
    uint32_t Samples;
    bool PerSample;
};

constexpr SSlotRow kSlotRows[] = {
    {"single-sampled targets", 1, false},
    {"four samples, once a pixel", 4, false},
    {"four samples, once a sample", 4, true},
    {"eight samples, once a sample", 8, true},
};

std::string SlotShader(bool perSample)
{
    return std::string("ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position;") +
           (perSample ? "dcl_input_ps_sgv constant v1.x, sample_index;" : "") +
           "dcl_uav_raw u3; dcl_uav_raw u4; dcl_uav_raw u5; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
           "dcl_temps 2; ftou r0.xy, v0.xyxx; imad r0.x, r0.y, l(8), r0.x; ishl r0.x, r0.x, l(2);"
           "atomic_iadd u3, r0.x, l(1);" +
           (perSample ? "ishl r1.x, l(1), v1.x;" : "mov r1.x, l(1);") +
           "atomic_or u5, r0.x, r1.x; store_raw u4.x, r0.x, l(7);"
           "mov o0, l(1.0, 0.0, 0.0, 1.0); mov o1, l(0.0, 1.0, 0.0, 1.0); mov o2, l(0.0, 0.0, 1.0, 1.0); ret";
}

TEST_P(UnorderedAccessRules, PixelViewsTakeTheSlotsAfterTheTargetsOfEverySampleCount)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr std::array<uint32_t, 3> kColours = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    CoverTheViewport(kSize, kSize);
    for (const SSlotRow& row : kSlotRows) {
        SCOPED_TRACE(row.Name);
        if (row.Samples > 1 && m_Device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, row.Samples) == 0) {
            continue;
        }
        std::vector<CResource> colours;
        std::vector<CRenderTargetView> targets;
        for (uint32_t i = 0; i < 3; ++i) {
            colours.push_back(m_Device.CreateResource(
                {.Width = kSize, .Height = kSize, .SampleCount = row.Samples, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
            targets.push_back(m_Device.CreateRenderTargetView(colours.back()));
            m_Device.Clear(targets.back(), {0, 0, 0, 0});
        }
        const CResource counted = RawBuffer(kPixels);
        const CResource samples = RawBuffer(kPixels);
        m_Device.SetRenderTargetsAndUnorderedAccessViews(
            targets, {}, 3,
            {m_Device.CreateUnorderedAccessView(counted, kRaw), {}, m_Device.CreateUnorderedAccessView(samples, kRaw)});
        m_Device.SetShader(m_Device.CreateShader(SlotShader(row.PerSample)));
        m_Device.Draw(3);
        m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
        const uint32_t runs = row.PerSample ? row.Samples : 1;
        EXPECT_EQ(m_Device.Read<uint32_t>(counted), std::vector<uint32_t>(kPixels, runs));
        EXPECT_EQ(m_Device.Read<uint32_t>(samples), std::vector<uint32_t>(kPixels, (1u << runs) - 1));
        for (uint32_t i = 0; i < 3; ++i) {
            CResource single = colours[i];
            if (row.Samples > 1) {
                single =
                    m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
                m_Device.Resolve(single, colours[i]);
            }
            EXPECT_EQ(m_Device.Read<uint32_t>(single), std::vector<uint32_t>(kPixels, kColours[i])) << "target " << i;
        }
    }
}

// A multisampled target of the standard pattern of each count that the generation offers, and the edge triangle,
// drawn by a shader that runs once a pixel or, reading the sample index, once a sample: each run adds 1 to its pixel's
// word of u1 and sets its sample's bit (bit 0 once a pixel) in u2.
TEST_P(UnorderedAccessRules, PartlyCoveredMultisampledPixelsAccessViewsOnceAPixelOrOnceACoveredSample)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    BindTheTriangle();
    for (const std::span<const SSampleOffset> pattern : PatternsOf(GetParam())) {
        const uint32_t samples = static_cast<uint32_t>(pattern.size());
        for (const bool perSample : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << samples << " samples, " << (perSample ? "once a sample" : "once a pixel"));
            const CResource colour =
                m_Device.CreateResource({.Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = samples,
                                         .SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                         .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CResource counted = RawBuffer(kPixels);
            const CResource masks = RawBuffer(kPixels);
            m_Device.SetRenderTargetsAndUnorderedAccessViews(
                {m_Device.CreateRenderTargetView(colour)}, {}, 1,
                {m_Device.CreateUnorderedAccessView(counted, kRaw), m_Device.CreateUnorderedAccessView(masks, kRaw)});
            m_Device.SetShader(m_Device.CreateShader(
                std::string("ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position;") +
                (perSample ? "dcl_input_ps_sgv constant v1.x, sample_index;" : "") +
                "dcl_uav_raw u1; dcl_uav_raw u2; dcl_output o0.xyzw; dcl_temps 2; ftou r0.xy, v0.xyxx;"
                "imad r0.x, r0.y, l(8), r0.x; ishl r0.x, r0.x, l(2); atomic_iadd u1, r0.x, l(1);" +
                (perSample ? "ishl r1.x, l(1), v1.x;" : "mov r1.x, l(1);") +
                "atomic_or u2, r0.x, r1.x; mov o0, l(0.0, 1.0, 0.0, 1.0); ret"));
            m_Device.Draw(3);
            m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
            std::vector<uint32_t> runs(kPixels, 0), bits(kPixels, 0);
            uint32_t coveredOffCentre = 0;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    uint32_t mask = 0;
                    for (uint32_t sample = 0; sample < samples; ++sample) {
                        mask |= CoversSample(x, y, pattern[sample]) ? 1u << sample : 0;
                    }
                    coveredOffCentre += mask != 0 && !Covers(x, y);
                    runs[y * kSize + x] = perSample ? std::popcount(mask) : mask != 0;
                    bits[y * kSize + x] = perSample ? mask : mask != 0;
                }
            }
            ASSERT_GT(coveredOffCentre, 0u) << "the triangle must cover samples of pixels whose centres it leaves";
            EXPECT_EQ(m_Device.Read<uint32_t>(counted), runs);
            EXPECT_EQ(m_Device.Read<uint32_t>(masks), bits);
        }
    }
}

// The typeless formats of 32 bits a texel whose textures take typed views of the single-word formats.
constexpr DXGI_FORMAT kCastableFormats[] = {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                            DXGI_FORMAT_B8G8R8A8_TYPELESS,    DXGI_FORMAT_B8G8R8X8_TYPELESS,
                                            DXGI_FORMAT_R16G16_TYPELESS,      DXGI_FORMAT_R32_TYPELESS};

// A texture of 4x2 texels of each castable format, viewed as R32_UINT, R32_SINT and R32_FLOAT: thread (x, y) loads
// its texel, copies the word to u1, waits for the group, and stores it to texel (3 - x, y). The words move unaltered
// both ways; they are normal floats, which no conversion may change either.
TEST_P(UnorderedAccessRules, TypedViewsOfSingleWordFormatsMoveTheWordsOfOtherFormatsUnaltered)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no typed views";
    }
    constexpr uint32_t kWidth = 4, kHeight = 2;
    std::vector<uint32_t> texels(kWidth * kHeight);
    for (uint32_t i = 0; i < texels.size(); ++i) {
        texels[i] = (i % 2 ? 0xC0000000u : 0x40000000u) | ((i + 1) * 0x00123457u & 0x00FFFFFFu);
    }
    for (const DXGI_FORMAT format : kCastableFormats) {
        for (const auto& [viewFormat, type] :
             {std::pair{DXGI_FORMAT_R32_UINT, "uint"}, std::pair{DXGI_FORMAT_R32_SINT, "sint"},
              std::pair{DXGI_FORMAT_R32_FLOAT, "float"}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " as " << type);
            const CResource texture = m_Device.CreateResource(
                {.Format = format, .Width = kWidth, .Height = kHeight, .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS},
                std::as_bytes(std::span(texels)));
            const CResource seen = RawBuffer(kWidth * kHeight, 0xFFFF);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0,
                                            m_Device.CreateUnorderedAccessView(texture, {.Format = viewFormat}));
            m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(seen, kRaw));
            const std::string types = std::string(type) + "," + type + "," + type + "," + type;
            m_Device.SetShader(m_Device.CreateShader(
                "cs_5_0; dcl_uav_typed_texture2d (" + types +
                ") u0; dcl_uav_raw u1; dcl_input vThreadIDInGroup.xy; dcl_input vThreadIDInGroupFlattened;"
                "dcl_temps 2; dcl_thread_group 4, 2, 1; ld_uav_typed r0.x, vThreadIDInGroup.xyyy, u0.xyzw;"
                "ishl r1.x, vThreadIDInGroupFlattened.x, l(2); store_raw u1.x, r1.x, r0.x; sync_uglobal_t;"
                "iadd r1.x, l(3), -vThreadIDInGroup.x; mov r1.y, vThreadIDInGroup.y;"
                "store_uav_typed u0.xyzw, r1.xyyy, r0.xxxx; ret"));
            m_Device.Dispatch(1);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
            m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
            std::vector<uint32_t> mirrored(texels.size());
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    mirrored[y * kWidth + x] = texels[y * kWidth + kWidth - 1 - x];
                }
            }
            EXPECT_EQ(m_Device.Read<uint32_t>(seen), texels);
            EXPECT_EQ(m_Device.Read<uint32_t>(texture), mirrored);
        }
    }
}

// The fences without group sync that a compute shader may give, each alone.
constexpr const char* kFences[] = {"sync_g", "sync_ugroup", "sync_uglobal", "sync_ugroup_g", "sync_uglobal_g"};

// Each thread of 64 stores its index plus 1 to its own word of shared memory and of u0, fences, loads both back,
// adds them and stores the sum past u0's first 64 words.
TEST_P(UnorderedAccessRules, AFenceWithoutGroupSyncKeepsEachThreadsOwnAccessesInOrder)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no raw shared memory";
    }
    for (const char* fence : kFences) {
        SCOPED_TRACE(fence);
        const CResource words = RawBuffer(128, 0xFFFF);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
        m_Device.SetShader(m_Device.CreateShader(
            std::string("cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 256; dcl_input vThreadIDInGroupFlattened;"
                        "dcl_temps 2; dcl_thread_group 64, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2);"
                        "iadd r0.y, vThreadIDInGroupFlattened.x, l(1); store_raw g0.x, r0.x, r0.y;"
                        "store_raw u0.x, r0.x, r0.y;") +
            fence +
            "; ld_raw r1.x, r0.x, g0.xxxx; ld_raw r1.y, r0.x, u0.xxxx; iadd r1.x, r1.x, r1.y;"
            "iadd r0.x, r0.x, l(256); store_raw u0.x, r0.x, r1.x; ret"));
        m_Device.Dispatch(1);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected;
        for (uint32_t thread = 0; thread < 64; ++thread) {
            expected.push_back(thread + 1);
        }
        for (uint32_t thread = 0; thread < 64; ++thread) {
            expected.push_back(2 * (thread + 1));
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
    }
}

// Shared memory of several declarations that fill a model's whole size between them, in a group of as many threads
// as they hold: model 5's 32 KB as 8 KB raw, 12 KB of 1,024 structures of 12 bytes and 12 KB raw, and model 4's 14 KB
// of 512 structures of 8 bytes and 512 of 20, within its limit of 32 bytes a thread for 512 threads.
struct SSharedDeclarations {
    const char* Model;
    uint32_t Threads;
    const char* Declarations;
    // Each stores thread r0.x's words k = 0, 1, ... from r1.x, r1.y, ..., r2.w, and loads those of thread r0.y back
    // into the same places.
    const char* Stores;
    const char* Loads;
    uint32_t Words; // A thread's.
};

const SSharedDeclarations kSharedDeclarations[] = {
    {"cs_5_0", 1024, "dcl_tgsm_raw g0, 8192; dcl_tgsm_structured g1, 12, 1024; dcl_tgsm_raw g2, 12288;",
     "ishl r3.x, r0.x, l(3); store_raw g0.xy, r3.x, r1.xyxx; mov r4.xy, r1.zwzz; mov r4.z, r2.x;"
     "store_structured g1.xyz, r0.x, l(0), r4.xyzx; imul null, r3.x, r0.x, l(12); store_raw g2.xyz, r3.x, r2.yzwy;",
     "ishl r3.x, r0.y, l(3); ld_raw r1.xy, r3.x, g0.xyxx; ld_structured r4.xyz, r0.y, l(0), g1.xyzx;"
     "mov r1.zw, r4.xxxy; mov r2.x, r4.z; imul null, r3.x, r0.y, l(12); ld_raw r2.yzw, r3.x, g2.xxyz;",
     8},
    {"cs_4_0", 512, "dcl_tgsm_structured g0, 8, 512; dcl_tgsm_structured g1, 20, 512;",
     "store_structured g0.xy, r0.x, l(0), r1.xyxx; mov r4.xy, r1.zwzz; mov r4.zw, r2.xxxy;"
     "store_structured g1.xyzw, r0.x, l(0), r4.xyzw; store_structured g1.x, r0.x, l(16), r2.z;",
     "ld_structured r1.xy, r0.y, l(0), g0.xyxx; ld_structured r4.xyzw, r0.y, l(0), g1.xyzw; mov r1.zw, r4.xxxy;"
     "mov r2.xy, r4.zwzz; ld_structured r2.z, r0.y, l(16), g1.xxxx;",
     7},
};

// Each thread t writes 0x10000 * (k + 1) + t as its word k, waits for the group, reads the words of thread
// threads - 1 - t and stores them at its place in u0.
TEST_P(UnorderedAccessRules, SharedMemoryOfSeveralDeclarationsHoldsEachOnesWordsApart)
{
    for (const SSharedDeclarations& row : kSharedDeclarations) {
        if (std::string_view(row.Model) == "cs_5_0" && !HasPixelViews()) {
            continue;
        }
        SCOPED_TRACE(row.Model);
        const CResource words = RawBuffer(row.Threads * row.Words, 0xFFFF);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
        const std::string stores = row.Words == 8 ? "store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16);"
                                                    "store_raw u0.xyzw, r3.x, r2.xyzw;"
                                                  : "store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16);"
                                                    "store_raw u0.xyz, r3.x, r2.xyzx;";
        m_Device.SetShader(m_Device.CreateShader(
            std::string(row.Model) + "; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 5;" +
            row.Declarations + "dcl_thread_group " + std::to_string(row.Threads) +
            ", 1, 1; mov r0.x, vThreadIDInGroupFlattened.x; iadd r0.y, l(" + std::to_string(row.Threads - 1) +
            "), -r0.x; iadd r1, r0.xxxx, l(0x10000, 0x20000, 0x30000, 0x40000);"
            "iadd r2, r0.xxxx, l(0x50000, 0x60000, 0x70000, 0x80000);" +
            row.Stores + "sync_g_t;" + row.Loads + "imul null, r3.x, r0.x, l(" + std::to_string(4 * row.Words) + ");" +
            stores + "ret"));
        m_Device.Dispatch(1);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        std::vector<uint32_t> expected;
        for (uint32_t thread = 0; thread < row.Threads; ++thread) {
            for (uint32_t word = 0; word < row.Words; ++word) {
                expected.push_back(0x10000 * (word + 1) + row.Threads - 1 - thread);
            }
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
    }
}

// A model-4 view of a range of its buffer: raw from byte 256 (the alignment that model 4 asks) for 32 words, or
// structured of 8 bytes from element 32 for 16 elements, both over buffer words 64 to 95.
struct SModelFourRange {
    const char* Name;
    SViewDescription View;
    const char* Declaration;
    const char* Load;  // into r1.x, of view word r0.y
    const char* Store; // r1.x to view word r0.x
    uint32_t Slot;     // The one slot that the view takes, and the u# that names it.
};

const SModelFourRange kModelFourRanges[] = {
    {"raw",
     {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 64, .Count = 32, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW},
     "dcl_uav_raw u0;",
     "ishl r0.z, r0.y, l(2); ld_raw r1.x, r0.z, u0.xxxx;",
     "ishl r0.z, r0.x, l(2); store_raw u0.x, r0.z, r1.x;",
     0},
    {"structured",
     {.Format = DXGI_FORMAT_UNKNOWN, .First = 32, .Count = 16},
     "dcl_uav_structured u0, 8;",
     "ushr r0.z, r0.y, l(1); and r0.w, r0.y, l(1); ishl r0.w, r0.w, l(2); ld_structured r1.x, r0.z, r0.w, u0.xxxx;",
     "ushr r0.z, r0.x, l(1); and r0.w, r0.x, l(1); ishl r0.w, r0.w, l(2); store_structured u0.x, r0.z, r0.w, r1.x;",
     5},
};

// Thread t of 40 loads view word t + 8, waits for the group and stores what it found plus one to view word t: the
// view's words 0 to 23 take their successors' plus one, 24 to 31 find nothing past the end and take 1, and the
// stores of threads 32 to 39 past the end change nothing, though the buffer goes on.
TEST_P(UnorderedAccessRules, AModelFourViewOfARangeReachesItsOwnWordsAlone)
{
    for (const SModelFourRange& range : kModelFourRanges) {
        SCOPED_TRACE(range.Name);
        constexpr uint32_t kWords = 192;
        std::vector<uint32_t> initial(kWords);
        for (uint32_t i = 0; i < kWords; ++i) {
            initial[i] = 0x1000 + i;
        }
        SResourceDescription description = BufferDescription(kWords * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = range.View.Flags ? kRawViews : uint32_t{D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED};
        description.Stride = range.View.Flags ? 0 : 8;
        const CResource words = m_Device.CreateResource(description, std::as_bytes(std::span(initial)));
        m_Device.SetUnorderedAccessView(Stage::Compute, range.Slot,
                                        m_Device.CreateUnorderedAccessView(words, range.View));
        const std::string slotted = "u" + std::to_string(range.Slot);
        const auto named = [&](std::string text) {
            for (size_t at = text.find("u0"); at != std::string::npos; at = text.find("u0", at + 1)) {
                text.replace(at, 2, slotted);
            }
            return text;
        };
        m_Device.SetShader(
            m_Device.CreateShader(named(std::string("cs_4_0; ") + range.Declaration +
                                        "dcl_input vThreadIDInGroupFlattened; dcl_temps 2; dcl_thread_group 40, 1, 1;"
                                        "mov r0.x, vThreadIDInGroupFlattened.x; iadd r0.y, r0.x, l(8);" +
                                        range.Load + "sync_uglobal_t; iadd r1.x, r1.x, l(1);" + range.Store + "ret")));
        m_Device.Dispatch(1);
        m_Device.SetUnorderedAccessView(Stage::Compute, range.Slot, {});
        std::vector<uint32_t> expected = initial;
        for (uint32_t word = 0; word < 32; ++word) {
            expected[64 + word] = word + 8 < 32 ? initial[64 + word + 8] + 1 : 1;
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
    }
}

// Seven targets, each taking a grey of its own, and a view in the last slot, u7, which each pixel writes its index
// plus one to.
TEST_P(UnorderedAccessRules, TheLastSlotTakesAViewBesideSevenTargets)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    constexpr uint32_t kTargets = 7;
    CoverTheViewport(kSize, kSize);
    std::vector<CResource> colours;
    std::vector<CRenderTargetView> targets;
    std::string shader = "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u7;";
    std::string writes;
    for (uint32_t i = 0; i < kTargets; ++i) {
        colours.push_back(
            m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
        targets.push_back(m_Device.CreateRenderTargetView(colours.back()));
        m_Device.Clear(targets.back(), {0, 0, 0, 0});
        const std::string grey = std::to_string((i + 1) * 32 / 255.0);
        shader += "dcl_output o" + std::to_string(i) + ".xyzw;";
        writes += "mov o" + std::to_string(i) + ", l(" + grey + ", " + grey + ", " + grey + ", 1.0);";
    }
    const CResource words = RawBuffer(kPixels);
    m_Device.SetRenderTargetsAndUnorderedAccessViews(targets, {}, kTargets,
                                                     {m_Device.CreateUnorderedAccessView(words, kRaw)});
    m_Device.SetShader(
        m_Device.CreateShader(shader +
                              "dcl_temps 1; ftou r0.xy, v0.xyxx; imad r0.x, r0.y, l(8), r0.x;"
                              "iadd r0.y, r0.x, l(1); ishl r0.x, r0.x, l(2); store_raw u7.x, r0.x, r0.y;" +
                              writes + "ret"));
    m_Device.Draw(3);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    std::vector<uint32_t> expected(kPixels);
    for (uint32_t pixel = 0; pixel < kPixels; ++pixel) {
        expected[pixel] = pixel + 1;
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
    for (uint32_t i = 0; i < kTargets; ++i) {
        const uint32_t grey = (i + 1) * 32;
        EXPECT_EQ(m_Device.Read<uint32_t>(colours[i]),
                  std::vector<uint32_t>(kPixels, 0xFF000000u | grey << 16 | grey << 8 | grey))
            << "target " << i;
    }
}

// A model-4 shader reads buffers as shader resources through views of a range: raw from word 16 for 32 words, and
// structured of 12 bytes from element 3 for 5 elements. Thread t of 40 loads raw word t and the word at offset
// 4 * (t / 8 % 3) of structured element t % 8, and stores both at its place in u0; loads past a view's end give 0.
TEST_P(UnorderedAccessRules, AModelFourShaderReadsBufferResourcesThroughTheirViewsRange)
{
    std::vector<uint32_t> rawWords(64), structuredWords(3 * 12);
    for (uint32_t i = 0; i < rawWords.size(); ++i) {
        rawWords[i] = 0x1000 + i;
    }
    for (uint32_t i = 0; i < structuredWords.size(); ++i) {
        structuredWords[i] = 0x2000 + i;
    }
    SResourceDescription rawDescription = BufferDescription(rawWords.size() * 4, D3D10_DDI_BIND_SHADER_RESOURCE);
    rawDescription.Misc = kRawViews;
    SResourceDescription structuredDescription =
        BufferDescription(structuredWords.size() * 4, D3D10_DDI_BIND_SHADER_RESOURCE);
    structuredDescription.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    structuredDescription.Stride = 12;
    const CResource raw = m_Device.CreateResource(rawDescription, std::as_bytes(std::span(rawWords)));
    const CResource structured =
        m_Device.CreateResource(structuredDescription, std::as_bytes(std::span(structuredWords)));
    m_Device.SetShaderResource(
        Stage::Compute, 0,
        m_Device.CreateShaderResourceView(
            raw,
            {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 16, .Count = 32, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW}));
    m_Device.SetShaderResource(
        Stage::Compute, 1,
        m_Device.CreateShaderResourceView(structured, {.Format = DXGI_FORMAT_UNKNOWN, .First = 3, .Count = 5}));
    constexpr uint32_t kThreads = 40;
    const CResource words = RawBuffer(2 * kThreads, 0xFFFF);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
    m_Device.SetShader(m_Device.CreateShader(
        "cs_4_0; dcl_resource_raw t0; dcl_resource_structured t1, 12; dcl_uav_raw u0;"
        "dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group 40, 1, 1;"
        "mov r0.x, vThreadIDInGroupFlattened.x; ishl r0.y, r0.x, l(2); ld_raw r1.x, r0.y, t0.xxxx;"
        "and r0.z, r0.x, l(7); ushr r0.w, r0.x, l(3); udiv null, r0.w, r0.w, l(3); ishl r0.w, r0.w, l(2);"
        "ld_structured r1.y, r0.z, r0.w, t1.xxxx; ishl r2.x, r0.x, l(3); store_raw u0.xy, r2.x, r1.xyxx; ret"));
    m_Device.Dispatch(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    m_Device.SetShaderResource(Stage::Compute, 0, {});
    m_Device.SetShaderResource(Stage::Compute, 1, {});
    std::vector<uint32_t> expected;
    for (uint32_t thread = 0; thread < kThreads; ++thread) {
        const uint32_t element = thread % 8;
        expected.push_back(thread < 32 ? rawWords[16 + thread] : 0);
        expected.push_back(element < 5 ? structuredWords[(3 + element) * 3 + thread / 8 % 3] : 0);
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
}

// Each pixel of an 8x8 target adds its index plus 1 to its texel of a typed R32_UINT texture of 8x8 that starts at
// 0x100 plus the texel's index, and writes the word it found to its place in a raw view.
TEST_P(UnorderedAccessRules, PixelsAtomicallyUpdateTheirTexelsOfATypedTexture)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered access in pixel shaders";
    }
    std::vector<uint32_t> starts(kPixels);
    for (uint32_t i = 0; i < kPixels; ++i) {
        starts[i] = 0x100 + i;
    }
    const CResource texels = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS},
        std::as_bytes(std::span(starts)));
    const CResource found = RawBuffer(kPixels, 0xFFFF);
    const CResource colour =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    CoverTheViewport(kSize, kSize);
    m_Device.SetShader(m_Device.CreateShader(
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_typed_texture2d (uint,uint,uint,uint) "
        "u1; dcl_uav_raw u2; dcl_output o0.xyzw; dcl_temps 2; ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(8), r0.x;"
        "iadd r0.w, r0.z, l(1); imm_atomic_iadd r1.x, u1, r0.xyxx, r0.w; ishl r0.z, r0.z, l(2);"
        "store_raw u2.x, r0.z, r1.x; mov o0, l(0.0, 1.0, 0.0, 1.0); ret"));
    m_Device.SetRenderTargetsAndUnorderedAccessViews(
        {m_Device.CreateRenderTargetView(colour)}, {}, 1,
        {m_Device.CreateUnorderedAccessView(texels), m_Device.CreateUnorderedAccessView(found, kRaw)});
    m_Device.Draw(3);
    m_Device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    std::vector<uint32_t> expected(kPixels);
    for (uint32_t i = 0; i < kPixels; ++i) {
        expected[i] = starts[i] + i + 1;
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(found), starts);
    EXPECT_EQ(m_Device.Read<uint32_t>(texels), expected);
}

// A model-4 group shape within 768 threads and the groups of its dispatch, one along z.
struct SModelFourShape {
    std::array<uint32_t, 3> Size;
    std::array<uint32_t, 2> Groups;
};

constexpr SModelFourShape kModelFourShapes[] = {
    {{768, 1, 1}, {2, 1}}, {{1, 768, 1}, {1, 2}}, {{12, 1, 64}, {1, 1}}, {{1, 1, 64}, {2, 3}},
    {{3, 5, 7}, {3, 2}},   {{16, 48, 1}, {2, 1}}, {{1, 1, 1}, {5, 3}},   {{24, 32, 1}, {1, 1}},
};

// Each thread writes SV_GroupIndex, SV_DispatchThreadID.x, SV_DispatchThreadID.y with .z in the high half, and
// SV_GroupThreadID packed ten bits a component, at its place in the dispatch.
TEST_P(UnorderedAccessRules, EveryThreadOfAModelFourGroupSeesItsSystemValues)
{
    for (const char* model : {"cs_4_0", "cs_4_1"}) {
        for (const SModelFourShape& shape : kModelFourShapes) {
            const auto [X, Y, Z] = shape.Size;
            const auto [GX, GY] = shape.Groups;
            SCOPED_TRACE(testing::Message()
                         << model << " " << X << "x" << Y << "x" << Z << " groups " << GX << "x" << GY);
            const uint32_t threads = X * Y * Z * GX * GY;
            const CResource words = RawBuffer(threads * 4, 0xFFFFFFFF);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
            m_Device.SetShader(m_Device.CreateShader(
                std::string(model) +
                "; dcl_uav_raw u0; dcl_input vThreadGroupID.xy; dcl_input vThreadID.xyz; dcl_input "
                "vThreadIDInGroup.xyz;"
                "dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group " +
                std::to_string(X) + ", " + std::to_string(Y) + ", " + std::to_string(Z) +
                "; imad r0.x, vThreadGroupID.y, l(" + std::to_string(GX) + "), vThreadGroupID.x; imad r0.x, r0.x, l(" +
                std::to_string(X * Y * Z) +
                "), vThreadIDInGroupFlattened.x; ishl r0.x, r0.x, l(4);"
                "mov r1.x, vThreadIDInGroupFlattened.x; mov r1.y, vThreadID.x; ishl r2.x, vThreadID.z, l(16);"
                "or r1.z, r2.x, vThreadID.y; ishl r2.xy, vThreadIDInGroup.yzyy, l(10, 20, 0, 0);"
                "or r2.x, r2.x, r2.y; or r1.w, r2.x, vThreadIDInGroup.x; store_raw u0.xyzw, r0.x, r1.xyzw; ret"));
            m_Device.Dispatch(GX, GY, 1);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
            std::vector<uint32_t> expected(threads * 4);
            for (uint32_t gy = 0; gy < GY; ++gy) {
                for (uint32_t gx = 0; gx < GX; ++gx) {
                    for (uint32_t z = 0; z < Z; ++z) {
                        for (uint32_t y = 0; y < Y; ++y) {
                            for (uint32_t x = 0; x < X; ++x) {
                                const uint32_t index = x + y * X + z * X * Y;
                                const uint32_t place = (gy * GX + gx) * X * Y * Z + index;
                                expected[place * 4 + 0] = index;
                                expected[place * 4 + 1] = gx * X + x;
                                expected[place * 4 + 2] = (gy * Y + y) | (z << 16);
                                expected[place * 4 + 3] = x | (y << 10) | (z << 20);
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
        }
    }
}

// One thread a group and 65,535 groups along x or y, which the runs of a generation share out: each group writes its
// index plus one and the other coordinate, which must be 0, at its own place.
TEST_P(UnorderedAccessRules, TheLargestModelFourDispatchRunsEveryGroupOnce)
{
    constexpr uint32_t kGroups = 65535;
    const uint32_t axis = GetParam().IsSwitching ? 1 : 0;
    const std::string along = std::string("vThreadGroupID.") + "xy"[axis];
    const std::string other = std::string("vThreadGroupID.") + "yx"[axis];
    const CResource words = RawBuffer(2 * kGroups, 0xFFFFFFFF);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(words, kRaw));
    m_Device.SetShader(m_Device.CreateShader("cs_4_0; dcl_uav_raw u0; dcl_input vThreadGroupID.xy; dcl_temps 1;"
                                             "dcl_thread_group 1, 1, 1; ishl r0.x, " +
                                             along + ", l(3); iadd r0.y, " + along + ", l(1); mov r0.z, " + other +
                                             "; store_raw u0.xy, r0.x, r0.yzyy; ret"));
    m_Device.Dispatch(axis == 0 ? kGroups : 1, axis == 1 ? kGroups : 1, 1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    std::vector<uint32_t> expected;
    for (uint32_t group = 0; group < kGroups; ++group) {
        expected.insert(expected.end(), {group + 1, 0});
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
}

// The operations of the atomics, each with a closed form of the word it finds and its operands.
enum class Atomic {
    Add,
    SignedMin,
    SignedMax,
    UnsignedMin,
    UnsignedMax,
    And,
    Or,
    Xor,
    Exchange,
    CompareExchange,
    CompareStore
};

struct SAtomicEdge {
    Atomic Operation;
    uint32_t Start, A, B; // B is the value that a compare writes where the word equals A.
};

constexpr uint32_t kMin = 0x80000000, kMax = 0x7FFFFFFF, kAll = 0xFFFFFFFF;

// Each minimum and maximum takes each of these starts and operands: the ends of the signed range either way round,
// and -1 against 0 either way round.
constexpr std::array<std::array<uint32_t, 2>, 4> kOrderEdges = {{{kMin, kMax}, {kMax, kMin}, {kAll, 0}, {0, kAll}}};

const std::vector<SAtomicEdge> kAtomicEdges = [] {
    std::vector<SAtomicEdge> edges = {
        {Atomic::Add, kAll, 1, 0},
        {Atomic::Add, kMax, 1, 0},
        {Atomic::Add, kMin, kAll, 0},
        {Atomic::And, kAll, 0x80000001, 0},
        {Atomic::Or, kMin, kMax, 0},
        {Atomic::Xor, kAll, kMin, 0},
        {Atomic::Exchange, kMin, kMax, 0},
        {Atomic::CompareExchange, kMin, kMin, kMax},
        {Atomic::CompareExchange, kAll, kMax, 0},
        {Atomic::CompareStore, kMin, kMin, kMax},
        {Atomic::CompareStore, kAll, kMax, 0},
    };
    for (const Atomic operation : {Atomic::SignedMax, Atomic::SignedMin, Atomic::UnsignedMax, Atomic::UnsignedMin}) {
        for (const auto& [start, operand] : kOrderEdges) {
            edges.push_back({operation, start, operand, 0});
        }
    }
    return edges;
}();

uint32_t AtomicResult(const SAtomicEdge& edge)
{
    const auto asSigned = [](uint32_t word) { return static_cast<int32_t>(word); };
    switch (edge.Operation) {
    case Atomic::Add:
        return edge.Start + edge.A;
    case Atomic::SignedMin:
        return asSigned(edge.A) < asSigned(edge.Start) ? edge.A : edge.Start;
    case Atomic::SignedMax:
        return asSigned(edge.A) > asSigned(edge.Start) ? edge.A : edge.Start;
    case Atomic::UnsignedMin:
        return std::min(edge.A, edge.Start);
    case Atomic::UnsignedMax:
        return std::max(edge.A, edge.Start);
    case Atomic::And:
        return edge.Start & edge.A;
    case Atomic::Or:
        return edge.Start | edge.A;
    case Atomic::Xor:
        return edge.Start ^ edge.A;
    case Atomic::Exchange:
        return edge.A;
    case Atomic::CompareExchange:
    case Atomic::CompareStore:
        break;
    }
    return edge.Start == edge.A ? edge.B : edge.Start;
}

// The instruction's name without its prefix, and whether it has a form that answers and one that does not.
struct SAtomicForms {
    const char* Name;
    bool Answers, Silent;
};

SAtomicForms FormsOf(Atomic operation)
{
    constexpr SAtomicForms kForms[] = {{"iadd", true, true},      {"imin", true, true},      {"imax", true, true},
                                       {"umin", true, true},      {"umax", true, true},      {"and", true, true},
                                       {"or", true, true},        {"xor", true, true},       {"exch", true, false},
                                       {"cmp_exch", true, false}, {"cmp_store", false, true}};
    return kForms[static_cast<size_t>(operation)];
}

// Where a row's atomics work: a view of u0 or shared memory g0 that u0's words fill and take back. A word k of the
// memory is element k of a typed view, byte 4k of a raw memory, and offset 8 of element k of a structured one, of
// 16 bytes in a view and 12 in shared memory.
enum class Memory { Raw, Structured, TypedUint, TypedSint, SharedRaw, SharedStructured };

struct SAtomicMemoryRow {
    const char* Name;
    Memory Kind;
    const char* Declaration;
};

constexpr SAtomicMemoryRow kAtomicMemoryRows[] = {
    {"raw view", Memory::Raw, "dcl_uav_raw u0;"},
    {"structured view", Memory::Structured, "dcl_uav_structured u0, 16;"},
    {"typed view of R32_UINT", Memory::TypedUint, "dcl_uav_typed_buffer (uint,uint,uint,uint) u0;"},
    {"typed view of R32_SINT", Memory::TypedSint, "dcl_uav_typed_buffer (sint,sint,sint,sint) u0;"},
    {"shared raw", Memory::SharedRaw, "dcl_uav_raw u0; dcl_tgsm_raw g0, 256;"},
    {"shared structured", Memory::SharedStructured, "dcl_uav_raw u0; dcl_tgsm_structured g0, 12, 64;"},
};

bool IsShared(Memory kind)
{
    return kind == Memory::SharedRaw || kind == Memory::SharedStructured;
}

// Whether the text lets a typed view of the row's format take the operation.
bool Allows(Memory kind, Atomic operation)
{
    const bool isSigned = operation == Atomic::SignedMin || operation == Atomic::SignedMax;
    const bool isUnsigned = operation == Atomic::UnsignedMin || operation == Atomic::UnsignedMax;
    return !(kind == Memory::TypedUint && isSigned) && !(kind == Memory::TypedSint && isUnsigned);
}

std::string AddressOf(Memory kind, uint32_t word)
{
    const std::string k = std::to_string(word);
    switch (kind) {
    case Memory::Raw:
    case Memory::SharedRaw:
        return "l(" + std::to_string(4 * word) + ")";
    case Memory::Structured:
        return "l(" + k + ", 8, 0, 0)";
    case Memory::SharedStructured:
        return "l(" + k + ", 4, 0, 0)";
    case Memory::TypedUint:
    case Memory::TypedSint:
        break;
    }
    return "l(" + k + ")";
}

// The word of u0's buffer that word k of the memory is.
uint32_t BufferWordOf(Memory kind, uint32_t word)
{
    return kind == Memory::Structured ? 4 * word + 2 : word;
}

std::string Literal(uint32_t word)
{
    return "l(" + std::to_string(static_cast<int32_t>(word)) + ")";
}

// A typed view of R32_UINT over a texture of 4x3 texels a subresource, and the group of threads that reaches one
// past its every edge: a whole texture, level 1 of two, slices 1 and 2 of an array of four, and depth slices 1 and 2
// of a volume of four.
struct SAtomicTexture {
    const char* Name;
    D3D10DDIRESOURCE_TYPE Dimension;
    uint32_t Levels, Slices; // Slices of an array, or the depth of a volume.
    SViewDescription View;
    const char* Declaration;
    uint32_t GroupDepth;
};

const SAtomicTexture kAtomicTextures[] = {
    {"whole", D3D10DDIRESOURCE_TEXTURE2D, 1, 1, {.Format = DXGI_FORMAT_R32_UINT}, "dcl_uav_typed_texture2d", 1},
    {"level 1",
     D3D10DDIRESOURCE_TEXTURE2D,
     2,
     1,
     {.Format = DXGI_FORMAT_R32_UINT, .FirstMip = 1},
     "dcl_uav_typed_texture2d",
     1},
    {"array slices",
     D3D10DDIRESOURCE_TEXTURE2D,
     1,
     4,
     {.Format = DXGI_FORMAT_R32_UINT, .First = 1, .Count = 2},
     "dcl_uav_typed_texture2darray",
     3},
    {"volume slices",
     D3D10DDIRESOURCE_TEXTURE3D,
     1,
     4,
     {.Format = DXGI_FORMAT_R32_UINT, .First = 1, .Count = 2},
     "dcl_uav_typed_texture3d",
     3},
};

// Thread (x, y, z) of a group of 5x4 by the row's depth adds x + 8y + 64z + 1 to its texel and answers what it found:
// each texel of the view takes its own thread's addition and answers its start, 0x1000 * (subresource + 1) plus
// its place, and every other texel keeps its start; what a thread past the view's edge finds is not judged.
TEST_P(UnorderedAccessRules, AtomicsOnTypedTexturesAddressTheTexelsOfTheirView)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no typed views";
    }
    constexpr uint32_t kWidth = 4, kHeight = 3, kGroupWidth = 5, kGroupHeight = 4;
    for (const SAtomicTexture& row : kAtomicTextures) {
        SCOPED_TRACE(row.Name);
        const bool isVolume = row.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
        const uint32_t top = row.Levels - 1; // The level of 4x3 texels.
        const SResourceDescription description = {.Dimension = row.Dimension,
                                                  .Format = DXGI_FORMAT_R32_UINT,
                                                  .Width = kWidth << top,
                                                  .Height = kHeight << top,
                                                  .Depth = isVolume ? row.Slices : 1,
                                                  .MipLevels = row.Levels,
                                                  .ArraySize = isVolume ? 1 : row.Slices,
                                                  .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS};
        std::vector<std::vector<uint32_t>> starts(description.SubresourceCount());
        std::vector<uint32_t> contents;
        for (uint32_t subresource = 0; subresource < starts.size(); ++subresource) {
            const uint32_t level = subresource % row.Levels;
            const uint32_t texels =
                (kWidth << (top - level)) * (kHeight << (top - level)) * (isVolume ? row.Slices : 1);
            for (uint32_t texel = 0; texel < texels; ++texel) {
                starts[subresource].push_back(0x1000 * (subresource + 1) + texel);
            }
            contents.insert(contents.end(), starts[subresource].begin(), starts[subresource].end());
        }
        const CResource texture = m_Device.CreateResource(description, std::as_bytes(std::span(contents)));
        const uint32_t threads = kGroupWidth * kGroupHeight * row.GroupDepth;
        const CResource answers = RawBuffer(threads, 0xFFFF);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(texture, row.View));
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(answers, kRaw));
        m_Device.SetShader(m_Device.CreateShader(
            std::string("cs_5_0; ") + row.Declaration +
            " (uint,uint,uint,uint) u0; dcl_uav_raw u1; dcl_input vThreadIDInGroup.xyz;"
            "dcl_input vThreadIDInGroupFlattened; dcl_temps 2; dcl_thread_group 5, 4, " +
            std::to_string(row.GroupDepth) +
            "; imad r0.x, vThreadIDInGroup.y, l(8), vThreadIDInGroup.x; imad r0.x, vThreadIDInGroup.z, l(64), r0.x;"
            "iadd r0.x, r0.x, l(1); imm_atomic_iadd r1.x, u0, vThreadIDInGroup.xyzx, r0.x;"
            "ishl r1.y, vThreadIDInGroupFlattened.x, l(2); store_raw u1.x, r1.y, r1.x; ret"));
        m_Device.Dispatch(1);
        m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
        m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
        std::vector<std::vector<uint32_t>> expected = starts;
        const std::vector<uint32_t> found = m_Device.Read<uint32_t>(answers);
        for (uint32_t z = 0; z < row.GroupDepth; ++z) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    if (z >= row.View.Count.value_or(1)) {
                        continue;
                    }
                    const uint32_t slice = row.View.First + z;
                    const uint32_t subresource = isVolume ? 0 : top + slice * row.Levels;
                    const uint32_t texel = x + kWidth * (y + (isVolume ? kHeight * slice : 0));
                    expected[subresource][texel] += x + 8 * y + 64 * z + 1;
                    EXPECT_EQ(found[x + kGroupWidth * (y + kGroupHeight * z)], starts[subresource][texel])
                        << "thread " << x << ", " << y << ", " << z;
                }
            }
        }
        for (uint32_t subresource = 0; subresource < starts.size(); ++subresource) {
            EXPECT_EQ(m_Device.Read<uint32_t>(texture, subresource), expected[subresource])
                << "subresource " << subresource;
        }
    }
}

// One thread takes each allowed form of each edge, at a word of its own, its operands literal or from cb0[k].xy;
// what the answering forms find goes to u1.
TEST_P(UnorderedAccessRules, EveryAtomicGivesItsClosedFormAtTheEdgesOfItsRange)
{
    if (!HasPixelViews()) {
        GTEST_SKIP() << "model 4 has no atomics";
    }
    struct SSlot {
        const SAtomicEdge* Edge;
        bool Answers;
    };
    for (const SAtomicMemoryRow& memory : kAtomicMemoryRows) {
        std::vector<SSlot> slots;
        for (const SAtomicEdge& edge : kAtomicEdges) {
            const SAtomicForms forms = FormsOf(edge.Operation);
            if (!IsShared(memory.Kind) && !Allows(memory.Kind, edge.Operation)) {
                continue;
            }
            for (const bool answers : {false, true}) {
                if (answers ? forms.Answers : forms.Silent) {
                    slots.push_back({&edge, answers});
                }
            }
        }
        const uint32_t count = static_cast<uint32_t>(slots.size());
        ASSERT_LE(count, 64u);
        for (const bool fromConstants : {false, true}) {
            SCOPED_TRACE(std::string(memory.Name) +
                         (fromConstants ? ", operands from constants" : ", literal operands"));
            const uint32_t bufferWords = memory.Kind == Memory::Structured ? 4 * count : count;
            std::vector<uint32_t> initial(bufferWords, 0x5A5A5A5A);
            std::vector<std::array<uint32_t, 4>> constants;
            for (uint32_t k = 0; k < count; ++k) {
                initial[BufferWordOf(memory.Kind, k)] = slots[k].Edge->Start;
                constants.push_back({slots[k].Edge->A, slots[k].Edge->B, 0, 0});
            }
            SResourceDescription description = BufferDescription(bufferWords * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
            SViewDescription viewDescription = kRaw;
            switch (memory.Kind) {
            case Memory::Structured:
                description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
                description.Stride = 16;
                viewDescription = {.Format = DXGI_FORMAT_UNKNOWN};
                break;
            case Memory::TypedUint:
                viewDescription = {.Format = DXGI_FORMAT_R32_UINT};
                break;
            case Memory::TypedSint:
                viewDescription = {.Format = DXGI_FORMAT_R32_SINT};
                break;
            default:
                description.Misc = kRawViews;
                break;
            }
            const CResource words = m_Device.CreateResource(description, std::as_bytes(std::span(initial)));
            const CResource answers = RawBuffer(count, 0xA5A5A5A5);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0,
                                            m_Device.CreateUnorderedAccessView(words, viewDescription));
            m_Device.SetUnorderedAccessView(Stage::Compute, 1, m_Device.CreateUnorderedAccessView(answers, kRaw));
            m_Device.SetConstantBuffer(
                Stage::Compute, 0,
                m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(constants))));
            const bool shared = IsShared(memory.Kind);
            const std::string target = shared ? "g0" : "u0";
            std::string program = std::string("cs_5_0; ") + memory.Declaration +
                                  "dcl_uav_raw u1; dcl_constantbuffer cb0[" + std::to_string(count) +
                                  "], immediateIndexed; dcl_temps 2; dcl_thread_group 1, 1, 1;";
            const auto sharedAccess = [&](const char* raw, const char* structured, uint32_t k) {
                return std::string(memory.Kind == Memory::SharedRaw ? raw : structured) + " " +
                       (memory.Kind == Memory::SharedRaw ? "l(" + std::to_string(4 * k) + ")"
                                                         : "l(" + std::to_string(k) + "), l(4)");
            };
            for (uint32_t k = 0; shared && k < count; ++k) {
                program += "ld_raw r0.x, l(" + std::to_string(4 * k) + "), u0.xxxx;" +
                           sharedAccess("store_raw g0.x,", "store_structured g0.x,", k) + ", r0.x;";
            }
            for (uint32_t k = 0; k < count; ++k) {
                const SAtomicEdge& edge = *slots[k].Edge;
                const std::string index = std::to_string(k);
                const std::string a = fromConstants ? "cb0[" + index + "].x" : Literal(edge.A);
                const std::string b = fromConstants ? "cb0[" + index + "].y" : Literal(edge.B);
                const bool compares =
                    edge.Operation == Atomic::CompareExchange || edge.Operation == Atomic::CompareStore;
                const std::string operands = compares ? a + ", " + b : a;
                const std::string name = FormsOf(edge.Operation).Name;
                if (slots[k].Answers) {
                    program += "imm_atomic_" + name + " r0.x, " + target + ", " + AddressOf(memory.Kind, k) + ", " +
                               operands + "; store_raw u1.x, l(" + std::to_string(4 * k) + "), r0.x;";
                } else {
                    program +=
                        "atomic_" + name + " " + target + ", " + AddressOf(memory.Kind, k) + ", " + operands + ";";
                }
            }
            for (uint32_t k = 0; shared && k < count; ++k) {
                program += sharedAccess("ld_raw r1.x,", "ld_structured r1.x,", k) + ", g0.xxxx; store_raw u0.x, l(" +
                           std::to_string(4 * k) + "), r1.x;";
            }
            m_Device.SetShader(m_Device.CreateShader(program + "ret"));
            m_Device.Dispatch(1);
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
            m_Device.SetUnorderedAccessView(Stage::Compute, 1, {});
            std::vector<uint32_t> expectedWords = initial;
            std::vector<uint32_t> expectedAnswers(count, 0xA5A5A5A5);
            for (uint32_t k = 0; k < count; ++k) {
                expectedWords[BufferWordOf(memory.Kind, k)] = AtomicResult(*slots[k].Edge);
                if (slots[k].Answers) {
                    expectedAnswers[k] = slots[k].Edge->Start;
                }
            }
            EXPECT_EQ(m_Device.Read<uint32_t>(words), expectedWords);
            EXPECT_EQ(m_Device.Read<uint32_t>(answers), expectedAnswers);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, UnorderedAccessRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
