// Views of another kind than the shader declares at their slot: each declaration kind against each kind of view bound
// there, read by each instruction that the declaration allows, in the vertex, geometry, pixel and compute stages, on
// every generation, both device kinds, in step and with the processor lagging.
//
// The rules (Direct3D 11.3's sections in brackets):
// - Each declaration kind names the resources that may be bound at its slot; a raw declaration's view must be raw,
//   else its reads are undefined; a structured declaration's view is a structured buffer (22.3.12, 22.3.47, 22.3.48).
//   A view of another kind gives an undefined result: the values are not judged, but the draw or dispatch completes,
//   the device goes on working and reports nothing, and every later read of it sees the work.
// - A slot with nothing bound reads 0 in every component: to ld and ldms (22.4.6, 22.4.7), to sample, sample_l and
//   gather4 (7.18.17), and resinfo gives 0 for the sizes and the level count (22.4.14). Nothing pins bufinfo, ld_raw
//   or ld_structured of an empty slot, which are not judged.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/stage_reads.h"
#include "tests/end_to_end/streamed_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

using Shader::Vector;

// A read of a declaration's slot t1 into o0, and whether Direct3D pins what it gives with nothing bound.
struct SRead {
    const char* Name;
    const char* Text;
    bool PinnedWhenUnbound = true;
    bool PixelOnly = false;        // sample needs derivatives
    bool ComputeBelowFive = false; // bufinfo of a typed buffer on shader model 4.1
};

struct SDeclaration {
    const char* Name;
    const char* Text;
    std::vector<SRead> Reads;
    bool NeedsModel5 = false; // on shader model 4.1, raw and structured views are the compute stage's alone
};

const SRead kSampleL = {"sample_l", "sample_l o0, l(0.4, 0.6, 0.5, 0.5), t1.xyzw, s0, l(0.0)"};
const SRead kSample = {"sample", "sample o0, l(0.4, 0.6, 0.5, 0.5), t1.xyzw, s0", true, true};
const SRead kGather = {"gather4", "gather4 o0, l(0.4, 0.6, 0.5, 0.5), t1.xyzw, s0.x"};
const SRead kLoad = {"ld", "ld o0, l(1, 1, 0, 0), t1.xyzw"};
const SRead kSizes = {"resinfo", "resinfo_uint o0, l(0), t1.xyzw"};
const SRead kSamples = {"ldms", "ldms o0, l(1, 1, 0, 0), t1.xyzw, l(1)"};

const std::vector<SDeclaration>& Declarations()
{
    static const std::vector<SDeclaration> declarations = {
        {"buffer",
         "dcl_resource_buffer (float,float,float,float) t1",
         {kLoad, {"bufinfo", "bufinfo o0, t1", false, false, true}}},
        {"texture1d", "dcl_resource_texture1d (float,float,float,float) t1", {kLoad, kSampleL, kSample, kSizes}},
        {"texture1darray",
         "dcl_resource_texture1darray (float,float,float,float) t1",
         {kLoad, kSampleL, kSample, kSizes}},
        {"texture2d",
         "dcl_resource_texture2d (float,float,float,float) t1",
         {kLoad, kSampleL, kSample, kGather, kSizes}},
        {"texture2darray",
         "dcl_resource_texture2darray (float,float,float,float) t1",
         {kLoad, kSampleL, kSample, kGather, kSizes}},
        {"texture2dms", "dcl_resource_texture2dms(4) (float,float,float,float) t1", {kSamples, kSizes}},
        {"texture2dmsarray", "dcl_resource_texture2dmsarray(4) (float,float,float,float) t1", {kSamples, kSizes}},
        {"texture3d", "dcl_resource_texture3d (float,float,float,float) t1", {kLoad, kSampleL, kSample, kSizes}},
        {"texturecube", "dcl_resource_texturecube (float,float,float,float) t1", {kSampleL, kSample, kGather, kSizes}},
        {"texturecubearray",
         "dcl_resource_texturecubearray (float,float,float,float) t1",
         {kSampleL, kSample, kGather, kSizes}},
        {"raw",
         "dcl_resource_raw t1",
         {{"ld_raw", "ld_raw o0, l(4), t1.xyzw", false}, {"bufinfo", "bufinfo o0, t1", false}},
         true},
        {"structured",
         "dcl_resource_structured t1, 16",
         {{"ld_structured", "ld_structured o0, l(1), l(0), t1.xyzw", false}, {"bufinfo", "bufinfo o0, t1", false}},
         true},
    };
    return declarations;
}

// A kind of view bound at t1; none for an empty slot. What the views' resources hold is never judged.
struct SViewKind {
    const char* Name;
    std::function<std::optional<CShaderResourceView>(CDevice&)> Create;
    bool Raw = false; // a raw or structured buffer's view
};

SViewKind TextureKind(const char* name, SResourceDescription resource, SViewDescription view = {})
{
    resource.Format = DXGI_FORMAT_R32_FLOAT;
    return {name, [resource, view](CDevice& device) -> std::optional<CShaderResourceView> {
                return device.CreateShaderResourceView(device.CreateResource(resource), view);
            }};
}

SViewKind MultisampledKind(const char* name, uint32_t slices)
{
    return {name, [slices](CDevice& device) -> std::optional<CShaderResourceView> {
                const CResource texture =
                    device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                           .Width = 4,
                                           .Height = 4,
                                           .ArraySize = slices,
                                           .SampleCount = 4,
                                           .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
                device.Clear(device.CreateRenderTargetView(texture), {0.25f, 0.5f, 0.75f, 1});
                return device.CreateShaderResourceView(texture);
            }};
}

// Sixteen words of 0x3F000000 (0.5).
CResource Buffer(CDevice& device, uint32_t stride, uint32_t misc)
{
    const std::vector<float> words(16, 0.5f);
    SResourceDescription description = BufferDescription(sizeof(float) * words.size(), D3D10_DDI_BIND_SHADER_RESOURCE);
    description.Stride = stride;
    description.Misc = misc;
    return device.CreateResource(description, std::as_bytes(std::span(words)));
}

const std::vector<SViewKind>& ViewKinds()
{
    static const std::vector<SViewKind> kinds = {
        {"typed buffer",
         [](CDevice& device) -> std::optional<CShaderResourceView> {
             return device.CreateShaderResourceView(Buffer(device, 0, 0),
                                                    {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Count = 4});
         }},
        {"raw buffer",
         [](CDevice& device) -> std::optional<CShaderResourceView> {
             return device.CreateShaderResourceView(
                 Buffer(device, 0, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS),
                 {.Format = DXGI_FORMAT_R32_TYPELESS, .Count = 16, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW});
         },
         true},
        {"structured buffer",
         [](CDevice& device) -> std::optional<CShaderResourceView> {
             return device.CreateShaderResourceView(Buffer(device, 16, 0), {.Format = DXGI_FORMAT_UNKNOWN, .Count = 4});
         },
         true},
        TextureKind("texture1d", {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 4, .MipLevels = 2}),
        TextureKind("texture1darray",
                    {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 4, .MipLevels = 2, .ArraySize = 2}),
        TextureKind("texture2d", {.Width = 4, .Height = 4, .MipLevels = 2}),
        TextureKind("texture2darray", {.Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 2}),
        MultisampledKind("texture2dms", 1),
        MultisampledKind("texture2dmsarray", 2),
        TextureKind("texture3d",
                    {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 4, .Height = 4, .Depth = 4, .MipLevels = 2}),
        TextureKind(
            "texturecube",
            {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 6}),
        TextureKind(
            "texturecubearray",
            {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 12},
            {.Count = 12}),
        {"null", [](CDevice&) -> std::optional<CShaderResourceView> { return std::nullopt; }},
    };
    return kinds;
}

std::string ShaderOf(const std::string& version, const SDeclaration& declaration, const SRead& read, ReadStage stage)
{
    return StageReadShader(stage, version, std::string(declaration.Text) + "; dcl_sampler s0, mode_default; ",
                           read.Text);
}

struct SCase {
    SRun Run;
    size_t Declaration;
};

std::string CaseName(const testing::TestParamInfo<SCase>& info)
{
    return std::string(Declarations()[info.param.Declaration].Name) + "_on_" + RunName(info.param.Run);
}

std::vector<SCase> Cases()
{
    std::vector<SCase> cases;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        for (size_t d = 0; d < Declarations().size(); ++d) {
            cases.push_back({run, d});
        }
    }
    return cases;
}

void PrintTo(const SCase& c, std::ostream* out)
{
    *out << Declarations()[c.Declaration].Name << " on " << RunName(c.Run);
}

class MismatchedViews : public testing::TestWithParam<SCase> {};

// Each view kind bound at the declaration's slot, read by each of its instructions in each stage: every draw and
// dispatch completes and writes its result, the device reports nothing, and an empty slot reads 0.
TEST_P(MismatchedViews, AReadOfAViewOfAnotherKindCompletesAndAnEmptySlotReadsZero)
{
    const SRun run = GetParam().Run;
    const SDeclaration& declaration = Declarations()[GetParam().Declaration];
    const bool hasModel5 = HasShaderModel5(run);
    const std::string version = hasModel5 ? "_5_0; " : "_4_1; ";
    SPointDevice points(run);
    CDevice& device = points.Device;
    const CSampler sampler =
        device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_CLAMP));
    constexpr Stage kStages[] = {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute};

    struct SDrawn {
        std::string Name;
        bool Judged;
        std::optional<size_t> Streamed;
        CResource Target;
    };
    std::vector<SDrawn> drawn;
    for (const SViewKind& kind : ViewKinds()) {
        // Raw and structured views below shader model 5 are bound to compute programs alone.
        const bool viewComputeOnly = !hasModel5 && (declaration.NeedsModel5 || kind.Raw);
        if (kind.Name == std::string("texture2dms") || kind.Name == std::string("texture2dmsarray")) {
            if (device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4) == 0) {
                continue;
            }
        }
        const std::optional<CShaderResourceView> view = kind.Create(device);
        const bool unbound = !view.has_value();
        for (const Stage stage : kStages) {
            device.SetShaderResource(stage, 1, view.value_or(CShaderResourceView{}));
            device.SetSampler(stage, 0, sampler);
        }
        for (const SRead& read : declaration.Reads) {
            const std::string name = std::string(declaration.Name) + " read by " + read.Name + " of a " + kind.Name +
                                     (unbound ? " slot" : " view");
            const bool judged = unbound && read.PinnedWhenUnbound;
            const bool computeOnly = viewComputeOnly || (!hasModel5 && read.ComputeBelowFive);
            Shader::Registers inputs = {};
            if (!computeOnly && !read.PixelOnly) {
                for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
                    points.Draw(ShaderOf(version, declaration, read, stage), std::span(&inputs, 1), 1, 1);
                    drawn.push_back(
                        {name + " in the " + StageName(stage) + " stage", judged, points.Streamed.size() - 1, {}});
                }
                device.SetShader(Stage::Geometry, {});
            }
            if (!read.PixelOnly) {
                drawn.push_back(
                    {name + " in the compute stage",
                     judged,
                     {},
                     DispatchedIntoRawView(device, ShaderOf(version, declaration, read, ReadStage::Compute))});
            }
            if (!computeOnly) {
                drawn.push_back({name + " in the pixel stage",
                                 judged,
                                 {},
                                 DrawnIntoOnePixel(device, ShaderOf(version, declaration, read, ReadStage::Pixel))});
            }
        }
        // The view goes before the processor has run the reads of it, where it lags.
        for (const Stage stage : kStages) {
            device.SetShaderResource(stage, 1, {});
        }
    }
    for (const SDrawn& d : drawn) {
        Vector read = {};
        const std::vector<uint32_t> words = d.Streamed ? points.Read(*d.Streamed) : device.Read<uint32_t>(d.Target);
        std::copy_n(words.begin(), 4, read.begin());
        // Stream output and the compute program's store land on words that held 0xDEADBEEF.
        if (d.Streamed || d.Name.ends_with("compute stage")) {
            EXPECT_NE(read, (Vector{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF})) << d.Name << " wrote nothing";
        }
        if (d.Judged) {
            EXPECT_EQ(read, (Vector{0, 0, 0, 0})) << d.Name << " read " << DescribeWords(read);
        }
    }
    EXPECT_TRUE(device.CoreLayer().TakeErrors().empty()) << "the device reported an error";
}

INSTANTIATE_TEST_SUITE_P(EveryDeclarationGenerationKindAndPace, MismatchedViews, testing::ValuesIn(Cases()), CaseName);

} // namespace
} // namespace Host
