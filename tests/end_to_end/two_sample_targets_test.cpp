// Targets and textures of two samples, through every stage that draws into them or reads them. The processor keeps two
// samples as four; what an application sees is a resource of two.
//
// The rules, from Direct3D's:
// - A pixel shader that runs per sample runs once for each covered sample that the target has: a draw that covers
//   every pixel of a two-sample target runs it twice a pixel, with SV_SampleIndex 0 and 1 and an input coverage of the
//   one sample that it runs for; one that runs per pixel sees the coverage 0x3.
// - A draw that the depth buffer hides everywhere passes no sample, so that an early-tested pixel shader never runs;
//   an occlusion query around it counts nothing, whatever was drawn before it inside another query.
// - ld2dms of a sample that the resource has gives the sample, in every stage, whatever the swizzle and the texel
//   offset. Of a sample index that it lacks the result is undefined but for staying inside the device's memory
//   (Direct3D 11.3, 22.4.7), although the processor stores two samples more: no row reads one.
// - sampleinfo of the rasterizer gives (count, 0, 0, 0) of the target drawn into, and samplepos of the rasterizer the
//   position of the sample in the target's pattern (the centre of every sample of the centre pattern), (0, 0, 0, 0)
//   past the count, both through the swizzle (22.4.21, 22.4.22, 19.2.4); ld2dms reads the sample that the component
//   selected for its index names (22.4.7).
// - The rasterizer's count is that of the targets and the depth buffer, which share one (17.14): of a target behind
//   an empty first slot, of the depth buffer where no target is bound, and one sample where neither is (3.5.6.4); the
//   centre (0, 0) is the one sample's position.
// - ld2dms of a multisampled depth-stencil resource that a clear wrote reads the depth in red through a depth view and
//   the stencil in green through a stencil view, 0 in the components that the format lacks and 1 in alpha (22.4.7,
//   19.1.3.3). A draw that covers a whole pixel with the stencil operation REPLACE writes its reference into the
//   stencil of each of its samples, and ld2dms of each of them reads that reference, of a pixel that it did not cover
//   the cleared stencil (17.8, 17.12, 22.4.7).

#include "host/kernel/kernel.h"
#include "host/runtime/descriptions.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/sample_loads.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kPixels = kSize * kSize;
constexpr uint32_t kSamples = 2;

Shader::Vector Position(float x, float y, float z)
{
    return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
            std::bit_cast<uint32_t>(1.0f)};
}

// Of a triangle over the whole target at depth z.
std::vector<Shader::Registers> Whole(float z)
{
    return {{Position(-1, -1, z)}, {Position(-1, 3, z)}, {Position(3, -1, z)}};
}

// Of four channels, of the widest texels that every generation multisamples.
constexpr DXGI_FORMAT kTextureFormat = DXGI_FORMAT_R16G16B16A16_UINT;

constexpr char kPassingVertexShader[] = "vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret";

class TwoSampleTargets : public testing::TestWithParam<SRun> {
protected:
    TwoSampleTargets() { Kernel().HoldBatches(GetParam().Lags); }

    CKernel& Kernel() { return m_Switching ? m_Switching->Kernel : m_System->Kernel; }
    bool IsWelk() const { return std::string_view(GetParam().Profile) == "welk"; }

    // Draws the triangle over the whole target at depth z with the pixel shader given.
    void DrawWhole(const std::string& pixelShader, float z = 0)
    {
        BindRegisterVertices(m_Device, Whole(z), 1);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
        m_Device.SetShader(m_Device.CreateShader(pixelShader));
        m_Device.SetViewport(kSize, kSize);
        m_Device.Draw(3);
    }

    // Of two samples, over the whole viewport.
    CResource CreateTexture(DXGI_FORMAT format,
                            uint32_t bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE)
    {
        return m_Device.CreateResource(
            {.Format = format, .Width = kSize, .Height = kSize, .SampleCount = kSamples, .Bind = bind});
    }

    // A raw buffer of `words` zeros, bound to the pixel stage as u1 next to the target.
    CResource BindPixelWords(uint32_t words)
    {
        const std::vector<uint32_t> zeros(words, 0);
        SResourceDescription raw = BufferDescription(words * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
        raw.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        CResource buffer = m_Device.CreateResource(raw, std::as_bytes(std::span(zeros)));
        m_Device.SetUnorderedAccessView(
            Stage::Pixel, 1,
            m_Device.CreateUnorderedAccessView(
                buffer, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_RAW}}));
        return buffer;
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        GetParam().IsSwitching ? SwitchingMachine(GetParam().Profile) : nullptr;
    const std::unique_ptr<CSystem> m_System =
        GetParam().IsSwitching ? nullptr : std::make_unique<CSystem>(GetParam().Profile);
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
};

// A per-sample shader runs for the two samples of each pixel, and each sample keeps the index that it read.
TEST_P(TwoSampleTargets, APerSampleShaderRunsForTheTwoSamplesOfAPixel)
{
    const CResource target = CreateTexture(kTextureFormat);
    const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
    m_Device.SetRenderTargets({view});
    m_Device.Clear(view, {7, 7, 7, 7});
    const CQuery statistics = m_Device.CreateQuery(D3D10DDI_QUERY_PIPELINESTATS);
    m_Device.Begin(statistics);
    DrawWhole("ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.xyzw; mov o0, v1.xxxx; ret");
    m_Device.End(statistics);
    EXPECT_EQ(m_Device.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations,
              uint64_t{kSamples} * kPixels);

    const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                      .Width = kSize,
                                                      .Height = kSize,
                                                      .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CShaderResourceView read = m_Device.CreateShaderResourceView(target);
    BindRegisterVertices(m_Device, Whole(0), 1);
    m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
    for (uint32_t sample = 0; sample < kSamples; ++sample) {
        const std::vector<std::array<uint32_t, 4>> expected(kPixels, {sample, sample, sample, sample});
        EXPECT_EQ((LoadSample<std::array<uint32_t, 4>>(m_Device, read, loaded, kSamples, "uint", sample)), expected)
            << "sample " << sample;
    }
}

// Each invocation ORs the bit of its sample index and its input coverage into the two words of its pixel: per sample
// or per pixel, the pixel's samples are those of two and its coverage 0x3.
TEST_P(TwoSampleTargets, ShadersSeeTheIndicesAndCoverageOfTwoSamples)
{
    if (IsWelk()) {
        GTEST_SKIP() << "no pixel-stage unordered access on feature level 10.1";
    }
    struct SCase {
        const char* Name;
        const char* SampleIndex; // the declaration and the source of the index
        uint32_t Samples;        // the bits ORed into the pixel's first word
    };
    const SCase cases[] = {
        {"per sample", "dcl_input_ps_sgv constant v1.x, sample_index; ishl r1.x, l(1), v1.x;", 0x3},
        {"per pixel", "mov r1.x, l(1);", 0x1},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const CResource target = CreateTexture(DXGI_FORMAT_R32_UINT);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
        const CResource words = BindPixelWords(2 * kPixels);
        DrawWhole(std::string("ps_5_0; dcl_uav_raw u1; dcl_input_ps_siv linear noperspective v0.xy, position;") +
                  "dcl_input vCoverage; dcl_output o0.x; dcl_temps 2;" + row.SampleIndex +
                  "ftoi r0.xy, v0.xyxx; imad r0.x, r0.y, l(8), r0.x; ishl r0.x, r0.x, l(3);"
                  "atomic_or u1, r0.x, r1.x; iadd r0.y, r0.x, l(4); atomic_or u1, r0.y, vCoverage.x;"
                  "mov o0.x, l(1); ret");
        std::vector<uint32_t> expected;
        for (uint32_t pixel = 0; pixel < kPixels; ++pixel) {
            expected.insert(expected.end(), {row.Samples, 0x3});
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(words), expected);
        m_Device.SetUnorderedAccessView(Stage::Pixel, 1, {});
    }
}

// A draw inside an occlusion query covers the target in front; a later draw behind it everywhere passes no sample: it
// runs no pixel shader, and an early-tested shader with unordered access (where there is one) writes nothing.
TEST_P(TwoSampleTargets, ADrawHiddenBehindOneInsideAQueryPassesNoSample)
{
    const CResource depth = CreateTexture(DXGI_FORMAT_D32_FLOAT, D3D10_DDI_BIND_DEPTH_STENCIL);
    const CDepthStencilView depthView = m_Device.CreateDepthStencilView(depth);
    const CResource target = CreateTexture(DXGI_FORMAT_R32_UINT);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)}, depthView);
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(
        {.DepthEnable = 1, .DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL, .DepthFunc = D3D10_DDI_COMPARISON_LESS}));
    m_Device.Clear(depthView, 1.0f);

    const CQuery front = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    m_Device.Begin(front);
    DrawWhole("ps_4_0; dcl_output o0.x; mov o0.x, l(1); ret", 0.25f);
    m_Device.End(front);

    const CQuery behind = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    const CQuery statistics = m_Device.CreateQuery(D3D10DDI_QUERY_PIPELINESTATS);
    m_Device.Begin(behind);
    m_Device.Begin(statistics);
    DrawWhole("ps_4_0; dcl_output o0.x; mov o0.x, l(2); ret", 0.75f);
    m_Device.End(statistics);
    m_Device.End(behind);
    EXPECT_EQ(m_Device.GetData(front), uint64_t{kSamples} * kPixels);
    EXPECT_EQ(m_Device.GetData(behind), 0u);
    EXPECT_EQ(m_Device.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations, 0u);
    if (IsWelk()) {
        return;
    }
    const CResource counter = BindPixelWords(1);
    DrawWhole("ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_uav_raw u1; dcl_output o0.x;"
              "atomic_iadd u1, l(0), l(1); mov o0.x, l(3); ret",
              0.75f);
    EXPECT_EQ(m_Device.Read<uint32_t>(counter), std::vector<uint32_t>{0});
    m_Device.SetUnorderedAccessView(Stage::Pixel, 1, {});
}

// The loads of the rows, each of sample 0 and 1 of pixel (1, 1) of a depth texture whose every sample was cleared to
// 0.5. From the pixel
// stage (into a target), the vertex stage (passed on to a target, constant) and the compute stage (into a buffer).
// The rows compare the result channels that the swizzle fills from the depth.
struct SLoad {
    const char* Name;
    const char* Address; // of the texel (1, 1) once the offset is added
    const char* Offset;  // of the instruction
    const char* Swizzle;
};

constexpr SLoad kLoads[] = {
    {"plain", "l(1, 1, 0, 0)", "", "xyzw"},
    {"swizzled", "l(1, 1, 0, 0)", "", "yxxz"},
    {"with a texel offset", "l(0, 2, 0, 0)", "_aoffimmi(1,-1,0)", "xyzw"},
};

constexpr float kClearedDepth = 0.5f;

std::string LoadInstruction(const SLoad& load, const char* destination, uint32_t sample)
{
    return std::string("ldms") + load.Offset + " " + destination + ", " + load.Address + ", t0." + load.Swizzle +
           ", l(" + std::to_string(sample) + ");";
}

// The channels of a loaded vector that hold the depth hold the depth that was cleared.
void ExpectDepth(const SLoad& load, const std::array<float, 4>& loaded, const char* stage)
{
    for (uint32_t c = 0; c < 4; ++c) {
        if (load.Swizzle[c] == 'x') {
            EXPECT_EQ(loaded[c], kClearedDepth) << stage << ", channel " << c;
        }
    }
}

TEST_P(TwoSampleTargets, ALoadOfEachSampleGivesTheSample)
{
    const CResource texture =
        CreateTexture(DXGI_FORMAT_R32_TYPELESS, D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE);
    m_Device.Clear(m_Device.CreateDepthStencilView(texture, {.Format = DXGI_FORMAT_D32_FLOAT}), kClearedDepth);
    const CResource loaded = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CShaderResourceView read = m_Device.CreateShaderResourceView(texture, {.Format = DXGI_FORMAT_R32_FLOAT});
    const std::string declaration = "dcl_resource_texture2dms(2) (float,float,float,float) t0;";

    for (const SLoad& load : kLoads) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
            SCOPED_TRACE(testing::Message() << load.Name << ", sample " << sample);
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(loaded)});
            m_Device.SetViewport(1, 1);
            BindRegisterVertices(m_Device, Whole(0), 1);
            m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
            m_Device.SetShader(m_Device.CreateShader("ps_4_1;" + declaration + "dcl_output o0.xyzw;" +
                                                     LoadInstruction(load, "o0.xyzw", sample) + "ret"));
            m_Device.SetShaderResource(Stage::Pixel, 0, read);
            m_Device.Draw(3);
            m_Device.SetShaderResource(Stage::Pixel, 0, {});
            ExpectDepth(load, m_Device.Read<std::array<float, 4>>(loaded).at(0), "pixel stage");

            m_Device.SetShader(m_Device.CreateShader("vs_4_1;" + declaration +
                                                     "dcl_input v0; dcl_output_siv o0, position; dcl_output o1.xyzw;"
                                                     "mov o0, v0;" +
                                                     LoadInstruction(load, "o1.xyzw", sample) + "ret"));
            m_Device.SetShader(
                m_Device.CreateShader("ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret"));
            m_Device.SetShaderResource(Stage::Vertex, 0, read);
            m_Device.Draw(3);
            m_Device.SetShaderResource(Stage::Vertex, 0, {});
            ExpectDepth(load, m_Device.Read<std::array<float, 4>>(loaded).at(0), "vertex stage");

            const std::array<float, 4> zeros = {};
            SResourceDescription raw = BufferDescription(sizeof(zeros), D3D11_DDI_BIND_UNORDERED_ACCESS);
            raw.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
            const CResource words = m_Device.CreateResource(raw, std::as_bytes(std::span(zeros)));
            m_Device.SetUnorderedAccessView(
                Stage::Compute, 0,
                m_Device.CreateUnorderedAccessView(
                    words, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_RAW}}));
            m_Device.SetShader(m_Device.CreateShader(
                "cs_5_0;" + declaration + "dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 1, 1, 1;" +
                LoadInstruction(load, "r0.xyzw", sample) + "store_raw u0.xyzw, l(0), r0.xyzw; ret"));
            m_Device.SetShaderResource(Stage::Compute, 0, read);
            m_Device.Dispatch(1);
            m_Device.SetShaderResource(Stage::Compute, 0, {});
            m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
            ExpectDepth(load, m_Device.Read<std::array<float, 4>>(words).at(0), "compute stage");
        }
    }
}

// The rasterizer's queries in a pixel shader that draws into a target of two, four and (on Ryss) eight samples, of the
// standard and of the centre pattern: sampleinfo gives (count, 0, 0, 0), samplepos of an index below the count the
// position of that sample in the target's own pattern, the centre (0, 0) of every sample of the centre pattern, and
// (0, 0, 0, 0) past the count; a per-sample shader asks for the sample that it runs for (Direct3D 11.3, 22.4.21,
// 22.4.22, 19.2.4). Every sample of each pixel keeps the answer, read back one sample at a time. The target is bound
// in the first slot, and then in the second behind an empty first one that the shader writes too (17.14).
TEST_P(TwoSampleTargets, TheRasterizerAnswersForTheTargetsSamples)
{
    std::vector<std::span<const SSampleOffset>> patterns = {kTwoSamples};
    for (const std::span<const SSampleOffset> pattern : PatternsOf(GetParam())) {
        patterns.push_back(pattern);
    }
    const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                      .Width = kSize,
                                                      .Height = kSize,
                                                      .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    std::vector<std::pair<std::span<const SSampleOffset>, bool>> targets; // a pattern, and whether it is centred
    for (const std::span<const SSampleOffset> pattern : patterns) {
        targets.insert(targets.end(), {{pattern, false}, {pattern, true}});
    }
    for (const auto& [pattern, centred] : targets) {
        const auto samples = static_cast<uint32_t>(pattern.size());
        // Of the widest integer texels that every count takes: the answer's halves are drawn in turn.
        const CResource target =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32_UINT,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .SampleCount = samples,
                                     .SampleQuality = centred ? D3D10_1_DDIARG_CENTER_MULTISAMPLE_PATTERN
                                                              : D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                     .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
        const CShaderResourceView read = m_Device.CreateShaderResourceView(target);
        const auto position = [&](uint32_t sample) -> std::array<uint32_t, 4> {
            if (sample >= samples || centred) {
                return {0, 0, 0, 0};
            }
            return {bits(static_cast<float>(pattern[sample].X) / 16), bits(static_cast<float>(pattern[sample].Y) / 16),
                    0, 0};
        };
        struct SQuery {
            std::string Name;
            std::string Body; // writes r0
            std::array<uint32_t, 4> Expected;
            bool PerSample;
        };
        std::vector<SQuery> queries = {
            {"sampleinfo_uint", "sampleinfo_uint r0, rasterizer.xyzw", {samples, 0, 0, 0}, false},
            {"sampleinfo swizzled",
             "sampleinfo r0, rasterizer.yxwx",
             {0, bits(float(samples)), 0, bits(float(samples))},
             false},
            {"samplepos past the count", "samplepos r0, rasterizer.xyzw, l(" + std::to_string(samples) + ")",
             position(samples), false},
        };
        for (uint32_t sample = 0; sample < samples; ++sample) {
            queries.push_back({"samplepos of sample " + std::to_string(sample),
                               "samplepos r0, rasterizer.xyzw, l(" + std::to_string(sample) + ")", position(sample),
                               false});
        }
        const std::array<uint32_t, 4> last = position(samples - 1);
        queries.push_back({"samplepos of the last sample swizzled",
                           "samplepos r0, rasterizer.yxyx, l(" + std::to_string(samples - 1) + ")",
                           {last[1], last[0], last[1], last[0]},
                           false});
        // A shader that runs per sample is undefined on the centre pattern (19.2.4.1).
        if (!centred) {
            queries.push_back(
                {"samplepos of the sample that the shader runs for", "samplepos r0, rasterizer.xyzw, v1.x", {}, true});
        }
        for (const SQuery& query : queries) {
            for (const auto& [half, slot] : {std::pair{0u, 0u}, {2u, 0u}, {0u, 1u}, {2u, 1u}}) {
                SCOPED_TRACE(testing::Message() << samples << (centred ? " centred" : "") << " samples, " << query.Name
                                                << ", components " << half << " and " << half + 1 << ", slot " << slot);
                const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
                m_Device.SetRenderTargets(slot == 0 ? std::vector{view} : std::vector{CRenderTargetView{}, view});
                const std::string moves =
                    half == 0 ? "; mov o0.xy, r0.xyxx; mov o1.xy, r0.xyxx" : "; mov o0.xy, r0.zwzz; mov o1.xy, r0.zwzz";
                DrawWhole(std::string("ps_4_1;") +
                          (query.PerSample ? "dcl_input_ps_sgv constant v1.x, sample_index;" : "") +
                          "dcl_output o0.xy; dcl_output o1.xy; dcl_temps 1;" + query.Body + moves + "; ret");
                BindRegisterVertices(m_Device, Whole(0), 1);
                m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
                for (uint32_t sample = 0; sample < samples; ++sample) {
                    const std::array<uint32_t, 4> answer = query.PerSample ? position(sample) : query.Expected;
                    const std::vector<std::array<uint32_t, 4>> expected(kPixels,
                                                                        {answer[half], answer[half + 1], 0, 1});
                    EXPECT_EQ((LoadSample<std::array<uint32_t, 4>>(m_Device, read, loaded, samples, "uint", sample)),
                              expected)
                        << "sample " << sample;
                }
            }
        }
    }
}

// With no target bound the rasterizer answers for the depth buffer of two samples, and with nothing bound for its one
// sample at the centre (17.14, 3.5.6.4, 22.4.21, 22.4.22). The shader discards each pixel where sampleinfo_uint, or
// samplepos of sample 0 or 1, differs from that; an occlusion query counts the samples of the pixels that it keeps.
TEST_P(TwoSampleTargets, TheRasterizerAnswersForTheDepthBufferOrItsOneSample)
{
    struct SCase {
        const char* Name;
        DXGI_FORMAT Depth; // or unknown where nothing is bound
        uint32_t Samples;
        std::string First; // samplepos of sample 0
        std::string Second;
    };
    const std::string twoFirst = "l(0.25, 0.25, 0, 0)", twoSecond = "l(-0.25, -0.25, 0, 0)";
    const SCase cases[] = {{"D32_FLOAT", DXGI_FORMAT_D32_FLOAT, kSamples, twoFirst, twoSecond},
                           {"D24_UNORM_S8_UINT", DXGI_FORMAT_D24_UNORM_S8_UINT, kSamples, twoFirst, twoSecond},
                           {"D16_UNORM", DXGI_FORMAT_D16_UNORM, kSamples, twoFirst, twoSecond},
                           {"nothing bound", DXGI_FORMAT_UNKNOWN, 1, "l(0, 0, 0, 0)", "l(0, 0, 0, 0)"}};
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        CResource depth;
        CDepthStencilView depthView;
        if (test.Depth != DXGI_FORMAT_UNKNOWN) {
            depth = CreateTexture(test.Depth, D3D10_DDI_BIND_DEPTH_STENCIL);
            depthView = m_Device.CreateDepthStencilView(depth);
            m_Device.Clear(depthView, 1.0f);
        }
        m_Device.SetRenderTargets({}, depthView);
        const CQuery passed = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        m_Device.Begin(passed);
        DrawWhole("ps_4_1; dcl_output o0.x; dcl_temps 3; sampleinfo_uint r0, rasterizer.xyzw;"
                  "samplepos r1, rasterizer.xyzw, l(0); samplepos r2, rasterizer.xyzw, l(1);"
                  "ine r0.x, r0.x, l(" +
                  std::to_string(test.Samples) + "); ne r1, r1, " + test.First + "; ne r2, r2, " + test.Second +
                  "; or r1, r1, r2; or r1.xy, r1.xyxx, r1.zwzz; or r1.x, r1.x, r1.y; or r0.x, r0.x, r1.x;"
                  "discard_nz r0.x; mov o0.x, l(1); ret");
        m_Device.End(passed);
        EXPECT_EQ(m_Device.GetData(passed), uint64_t{test.Samples} * kPixels);
    }
}

// ld2dms reads the sample that the component named by its scalar index holds, wherever in the register it stands and
// whatever the other components hold, in the pixel stage and the vertex stage (22.4.7). Each sample of the texture of
// four samples holds its own index, written by a per-sample shader.
TEST_P(TwoSampleTargets, ALoadReadsTheSampleOfTheComponentItNames)
{
    constexpr uint32_t kFour = 4;
    const CResource texture =
        m_Device.CreateResource({.Format = kTextureFormat,
                                 .Width = kSize,
                                 .Height = kSize,
                                 .SampleCount = kFour,
                                 .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(texture)});
    DrawWhole("ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.xyzw; mov o0, v1.xxxx; ret");

    const CResource loaded = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CShaderResourceView read = m_Device.CreateShaderResourceView(texture);
    const std::string declaration = "dcl_resource_texture2dms(4) (uint,uint,uint,uint) t0; dcl_temps 1;";
    for (const char component : {'y', 'z', 'w'}) {
        for (uint32_t sample = 0; sample < kFour; ++sample) {
            // The other components name the other samples.
            std::array<uint32_t, 4> indices = {(sample + 1) % kFour, (sample + 2) % kFour, (sample + 3) % kFour,
                                               (sample + 1) % kFour};
            indices.at(std::string_view("xyzw").find(component)) = sample;
            std::string load = "mov r0, l(" + std::to_string(indices[0]) + ", " + std::to_string(indices[1]) + ", " +
                               std::to_string(indices[2]) + ", " + std::to_string(indices[3]) +
                               "); ldms DEST, l(2, 3, 0, 0), t0.xyzw, r0." + component + ";";
            SCOPED_TRACE(testing::Message() << load);
            const std::array<uint32_t, 4> expected = {sample, sample, sample, sample};
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(loaded)});
            m_Device.SetViewport(1, 1);
            BindRegisterVertices(m_Device, Whole(0), 1);
            m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
            m_Device.SetShader(m_Device.CreateShader("ps_4_1;" + declaration + "dcl_output o0.xyzw;" +
                                                     load.replace(load.find("DEST"), 4, "o0") + "ret"));
            m_Device.SetShaderResource(Stage::Pixel, 0, read);
            m_Device.Draw(3);
            m_Device.SetShaderResource(Stage::Pixel, 0, {});
            EXPECT_EQ((m_Device.Read<std::array<uint32_t, 4>>(loaded).at(0)), expected) << "pixel stage";

            m_Device.SetShader(m_Device.CreateShader("vs_4_1;" + declaration +
                                                     "dcl_input v0; dcl_output_siv o0, position; dcl_output o1.xyzw;"
                                                     "mov o0, v0;" +
                                                     load.replace(load.find("o0,"), 2, "o1") + "ret"));
            m_Device.SetShader(
                m_Device.CreateShader("ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret"));
            m_Device.SetShaderResource(Stage::Vertex, 0, read);
            m_Device.Draw(3);
            m_Device.SetShaderResource(Stage::Vertex, 0, {});
            EXPECT_EQ((m_Device.Read<std::array<uint32_t, 4>>(loaded).at(0)), expected) << "vertex stage";
        }
    }
}

// A plane of a depth-stencil resource of four samples, read through a view of its own format.
struct SPlane {
    const char* Name;
    DXGI_FORMAT Typeless, Writable, Read;
    const char* ReturnType;
    std::array<float, 4> Expected; // as floats, or as the integers' own values
    float Tolerance;
};

constexpr uint8_t kStencil = 0x5A;

// Depth 0.5 is code 2^23 of 2^24 - 1 in 24 bits, read back as that code over 2^24 - 1.
constexpr SPlane kDepthPlanes[] = {
    {"24-bit depth",
     DXGI_FORMAT_R24G8_TYPELESS,
     DXGI_FORMAT_D24_UNORM_S8_UINT,
     DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
     "float",
     {8388608.0f / 16777215, 0, 0, 1},
     1e-6f},
    {"32-bit depth",
     DXGI_FORMAT_R32G8X24_TYPELESS,
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS,
     "float",
     {kClearedDepth, 0, 0, 1},
     0},
};

constexpr SPlane kStencilPlanes[] = {
    {"stencil beside 24-bit depth",
     DXGI_FORMAT_R24G8_TYPELESS,
     DXGI_FORMAT_D24_UNORM_S8_UINT,
     DXGI_FORMAT_X24_TYPELESS_G8_UINT,
     "uint",
     {0, kStencil, 0, 1},
     0},
    {"stencil beside 32-bit depth",
     DXGI_FORMAT_R32G8X24_TYPELESS,
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     DXGI_FORMAT_X32_TYPELESS_G8X24_UINT,
     "uint",
     {0, kStencil, 0, 1},
     0},
};

// The stencil that a draw over the left half of the resource replaces the cleared one with.
constexpr uint8_t kDrawnStencil = 0xC3;

// ld2dms of each sample of a plane of a depth-stencil resource of four samples that a clear wrote, in the pixel stage
// and the vertex stage: the depth in red, or the stencil in green, 0 in the components that the view's format lacks
// and 1 in alpha, an integer 1 of the stencil's integer format (Direct3D 11.3, 22.4.7, 19.1.3.3). With `drawn`, a
// draw after the clear replaces the stencil of every sample of the left half of the resource, and a pixel there reads
// the drawn stencil where one in the right half still reads the cleared one.
class MultisampledPlanes : public TwoSampleTargets {
protected:
    // Draws the left half of the resource, the depth test passing and the depth kept, replacing the stencil.
    void DrawStencil(const CDepthStencilView& view)
    {
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
        state.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ZERO;
        state.StencilEnable = true;
        state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP,
                                            D3D10_DDI_STENCIL_OP_REPLACE, D3D10_DDI_COMPARISON_ALWAYS};
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state), kDrawnStencil);
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.CullMode = D3D10_DDI_CULL_NONE;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
        m_Device.SetRenderTargets({}, view);
        const std::vector<Shader::Registers> half = {{Position(-1, -1, 0)}, {Position(-1, 1, 0)}, {Position(0, -1, 0)},
                                                     {Position(0, -1, 0)},  {Position(-1, 1, 0)}, {Position(0, 1, 0)}};
        BindRegisterVertices(m_Device, half, 1);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
        m_Device.SetShader(Stage::Pixel, {});
        m_Device.SetViewport(kSize, kSize);
        m_Device.Draw(6);
        m_Device.SetRenderTargets({});
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(kDefaultDepthStencil));
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kDefaultRasterizer));
    }

    void ExpectPlanes(std::span<const SPlane> planes, bool drawn = false)
    {
        constexpr uint32_t kFour = 4;
        for (const SPlane& plane : planes) {
            const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                              .Width = 1,
                                                              .Height = 1,
                                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            if (m_Device.QualityLevels(plane.Writable, kFour) == 0) {
                continue;
            }
            SCOPED_TRACE(plane.Name);
            const CResource texture =
                m_Device.CreateResource({.Format = plane.Typeless,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = kFour,
                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
            const CDepthStencilView writable = m_Device.CreateDepthStencilView(texture, {.Format = plane.Writable});
            m_Device.Clear(writable, kClearedDepth, kStencil);
            if (drawn) {
                DrawStencil(writable);
            }
            const CShaderResourceView read = m_Device.CreateShaderResourceView(texture, {.Format = plane.Read});
            const std::string type = plane.ReturnType;
            const std::string declaration =
                "dcl_resource_texture2dms(4) (" + type + "," + type + "," + type + "," + type + ") t0;";
            const auto expect = [&](const char* stage, std::array<float, 4> expected) {
                const std::array<uint32_t, 4> words = m_Device.Read<std::array<uint32_t, 4>>(loaded).at(0);
                for (uint32_t c = 0; c < 4; ++c) {
                    if (type == "uint") {
                        EXPECT_EQ(words[c], static_cast<uint32_t>(expected[c])) << stage << ", component " << c;
                    } else {
                        EXPECT_NEAR(std::bit_cast<float>(words[c]), expected[c], plane.Tolerance)
                            << stage << ", component " << c;
                    }
                }
            };
            // A pixel in the left half, which a draw may have written, and one in the right half, which it never
            // does.
            for (const uint32_t x : {1u, 5u}) {
                std::array<float, 4> expected = plane.Expected;
                if (drawn && x < kSize / 2) {
                    expected[1] = kDrawnStencil;
                }
                for (uint32_t sample = 0; sample < kFour; ++sample) {
                    SCOPED_TRACE(testing::Message() << "pixel (" << x << ", 6), sample " << sample);
                    const std::string load =
                        "ldms DEST, l(" + std::to_string(x) + ", 6, 0, 0), t0.xyzw, l(" + std::to_string(sample) + ");";
                    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(loaded)});
                    m_Device.SetViewport(1, 1);
                    BindRegisterVertices(m_Device, Whole(0), 1);
                    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
                    m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
                    std::string pixel = load;
                    m_Device.SetShader(m_Device.CreateShader("ps_4_1;" + declaration + "dcl_output o0.xyzw;" +
                                                             pixel.replace(pixel.find("DEST"), 4, "o0.xyzw") + "ret"));
                    m_Device.SetShaderResource(Stage::Pixel, 0, read);
                    m_Device.Draw(3);
                    m_Device.SetShaderResource(Stage::Pixel, 0, {});
                    expect("pixel stage", expected);

                    std::string vertex = load;
                    m_Device.SetShader(
                        m_Device.CreateShader("vs_4_1;" + declaration +
                                              "dcl_input v0; dcl_output_siv o0, position; dcl_output o1.xyzw;"
                                              "mov o0, v0;" +
                                              vertex.replace(vertex.find("DEST"), 4, "o1.xyzw") + "ret"));
                    m_Device.SetShader(m_Device.CreateShader(
                        "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret"));
                    m_Device.SetShaderResource(Stage::Vertex, 0, read);
                    m_Device.Draw(3);
                    m_Device.SetShaderResource(Stage::Vertex, 0, {});
                    expect("vertex stage", expected);
                }
            }
        }
    }
};

TEST_P(MultisampledPlanes, ALoadOfEachSampleOfTheDepthGivesTheDepth)
{
    ExpectPlanes(kDepthPlanes);
}

TEST_P(MultisampledPlanes, ALoadOfEachSampleOfTheStencilGivesTheStencil)
{
    ExpectPlanes(kStencilPlanes);
}

TEST_P(MultisampledPlanes, ALoadOfEachSampleOfTheStencilGivesTheStencilThatADrawReplaced)
{
    ExpectPlanes(kStencilPlanes, true);
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, TwoSampleTargets, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, MultisampledPlanes,
                         testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
