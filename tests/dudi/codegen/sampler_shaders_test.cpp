// The sampler shaders, with a stand-in for the extension library's compile entry: it records the source text it is
// given and answers with a container of a program that the shader assembler makes from what the text intends.
#include "brisk/interface/code_container.h"
#include "brisk/interface/shader_context.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/objects/stage_code.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/software_pipeline.h"
#include "dudi/units/float_mode.h"
#include "dudi/units/shader_unit.h"
#include "host/gpu/floats.h"
#include "host/gpu/surfaces/texture_filter.h"
#include "host/shader/assembler.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/dudi/output/output_harness.h"
#include "tests/dudi/sampler/sampler_fixture.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/support/recording_callbacks.h"
#include "tests/dudi/support/streaming_shader.h"
#include "tests/dudi/support/view_twins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace DUDI {
namespace {

// A blob over bytes of its own.
class CBlob final : public IExtensionBlob {
public:
    explicit CBlob(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    int32_t ZOQ_MS_ABI QueryInterface(const void*, void**) override { return -1; }
    uint32_t ZOQ_MS_ABI AddRef() override { return ++m_References; }
    uint32_t ZOQ_MS_ABI Release() override
    {
        const uint32_t left = --m_References;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    void* ZOQ_MS_ABI GetBufferPointer() override { return m_Bytes.data(); }
    size_t ZOQ_MS_ABI GetBufferSize() override { return m_Bytes.size(); }

private:
    ~CBlob() = default;
    std::vector<uint8_t> m_Bytes;
    uint32_t m_References = 1;
};

void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word)
{
    std::memcpy(bytes.data() + at, &word, 4);
}

// A compiled-shader container of four chunks, the shader code in the fourth.
std::vector<uint8_t> Container(const std::vector<uint32_t>& tokens)
{
    constexpr size_t kHeader = 32, kTable = 16, kChunkHeader = 8;
    std::vector<uint8_t> bytes(kHeader + kTable + 3 * kChunkHeader + kChunkHeader + 4 * tokens.size());
    std::memcpy(bytes.data(), "DXBC", 4);
    Put(bytes, 20, 1);
    Put(bytes, 24, static_cast<uint32_t>(bytes.size()));
    Put(bytes, 28, 4);
    const char* names[] = {"RDEF", "ISGN", "OSGN", "SHDR"};
    size_t at = kHeader + kTable;
    for (uint32_t chunk = 0; chunk < 4; ++chunk) {
        Put(bytes, kHeader + 4 * chunk, static_cast<uint32_t>(at));
        std::memcpy(bytes.data() + at, names[chunk], 4);
        const uint32_t size = chunk == 3 ? static_cast<uint32_t>(4 * tokens.size()) : 0;
        Put(bytes, at + 4, size);
        if (chunk == 3) {
            std::memcpy(bytes.data() + at + kChunkHeader, tokens.data(), size);
        }
        at += kChunkHeader + size;
    }
    return bytes;
}

// What the stand-in saw and how it answers.
struct SLibrary {
    std::vector<std::string> Sources;
    std::vector<std::string> Profiles;
    int32_t Result = 0;
    bool DamagedSize = false;
};
SLibrary g_Library;

// The program a point sample of a two-dimensional texture comes to: its texel at the truncated coordinates. The
// stand-in answers with it for the descriptions whose tests only count what is built.
const char* const kPointSample = "vs_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input v0; "
                                 "dcl_output o0; dcl_temps 1; ftoi r0.xy, v0.xy; mov r0.zw, l(0, 0, 0, 0); "
                                 "ld o0, r0, t0; ret";

// The float that the text states after `name = `.
float StatedFloat(const std::string& source, const std::string& name)
{
    const size_t at = source.find(name + " = ");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0.0f : std::strtof(source.c_str() + at + name.size() + 3, nullptr);
}

std::string Bits(float value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", std::bit_cast<uint32_t>(value));
    return text;
}

// What the two-dimensional text intends for a sampler of linear minification and magnification, a point mip filter
// and clamped u and v, written out as the assembler's text with the sampler's stated constants in place: the level
// of detail (given, 0, or from the derivatives scaled by the level-0 size), biased, moved by half a level, held in
// [MinLOD, MaxLOD] with NaN taken as MaxLOD, raised to the resource's minimum, in 24.8 rounded to nearest and
// saturated; the level its integer part within the texture's, or level 14 past the last; then four texels at the
// 24.8 position less half a texel, clamped into the level, blended by the eight fraction bits. Empty for any other
// text.
std::string IntentProgram(const std::string& source)
{
    const bool modelled = source.find("SD_Filter = D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT;") != std::string::npos &&
                          source.find("SD_AddressU = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;") != std::string::npos &&
                          source.find("SD_AddressV = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;") != std::string::npos &&
                          source.find("Texture2D Tex;") != std::string::npos;
    if (!modelled) {
        return {};
    }
    const bool derivatives = source.find("SelectMipMaps(CalculateLOD2D(input.DerivX") != std::string::npos;
    const bool levelZero = source.find("SelectMipMaps(0,") != std::string::npos;
    EXPECT_TRUE(derivatives || levelZero || source.find("SelectMipMaps(input.LOD,") != std::string::npos);
    const std::string minLod = derivatives ? "v3.x" : "v2.x";
    std::string text = "vs_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input v0.xy; ";
    text += derivatives ? "dcl_input v1.xy; dcl_input v2.xy; dcl_input v3.x; " : "dcl_input v1.x; dcl_input v2.x; ";
    text += "dcl_output o0.xyzw; dcl_temps 8; resinfo_uint r0.xyzw, l(0), t0; ";
    if (derivatives) {
        text += "utof r7.xy, r0.xyxx; mul r6.xy, v1.xyxx, r7.xyxx; mul r6.zw, v2.xxxy, r7.xxxy; "
                "dp2 r1.y, r6.xyxx, r6.xyxx; dp2 r1.z, r6.zwzz, r6.zwzz; max r1.x, r1.y, r1.z; sqrt r1.x, r1.x; "
                "log r1.x, r1.x; ";
    } else {
        text += levelZero ? "mov r1.x, l(0.0); " : "mov r1.x, v1.x; ";
    }
    const std::string maxLod = Bits(StatedFloat(source, "SD_MaxLOD"));
    text += "add r1.x, r1.x, l(" + Bits(StatedFloat(source, "SD_MipLODBias")) + "); add r1.x, r1.x, l(0.5); ";
    text += "ne r2.x, r1.x, r1.x; movc r1.x, r2.x, l(" + maxLod + "), r1.x; min r1.x, r1.x, l(" + maxLod + "); ";
    text += "max r1.x, r1.x, l(" + Bits(StatedFloat(source, "SD_MinLOD")) + "); max r1.x, r1.x, " + minLod + "; ";
    text += "mul r1.x, r1.x, l(256.0); round_ne r1.x, r1.x; ge r2.x, r1.x, l(2147483520.0); "
            "ge r2.y, l(-2147483520.0), r1.x; ftoi r1.x, r1.x; movc r1.x, r2.x, l(0x7fffffff), r1.x; "
            "movc r1.x, r2.y, l(0x80000000), r1.x; ishr r1.x, r1.x, l(8); iadd r0.z, r0.w, l(-1); "
            "imax r1.x, r1.x, l(0); imin r1.x, r1.x, r0.z; itof r2.x, r0.z; lt r2.x, r2.x, " +
            minLod + "; movc r1.x, r2.x, l(14), r1.x; ";
    text += "ushr r2.xy, r0.xyxx, r1.xxxx; umax r2.xy, r2.xyxx, l(1, 1, 0, 0); utof r3.xy, r2.xyxx; "
            "max r4.xy, v0.xyxx, l(-10.0, -10.0, 0, 0); min r4.xy, r4.xyxx, l(10.0, 10.0, 0, 0); "
            "mad r3.xy, r3.xyxx, r4.xyxx, l(-0.5, -0.5, 0, 0); mul r3.xy, r3.xyxx, l(256.0, 256.0, 0, 0); "
            "round_ne r3.xy, r3.xyxx; ftoi r3.xy, r3.xyxx; and r4.xy, r3.xyxx, l(255, 255, 0, 0); "
            "ishl r4.xy, r4.xyxx, l(15, 15, 0, 0); or r4.xy, r4.xyxx, l(0x3f800000, 0x3f800000, 0, 0); "
            "add r4.xy, r4.xyxx, l(-1.0, -1.0, 0, 0); add r4.zw, -r4.xxxy, l(0, 0, 1.0, 1.0); "
            "ishr r3.xy, r3.xyxx, l(8, 8, 0, 0); iadd r3.zw, r3.xxxy, l(0, 0, 1, 1); "
            "iadd r2.xy, r2.xyxx, l(-1, -1, 0, 0); imax r3.xyzw, r3.xyzw, l(0, 0, 0, 0); "
            "imin r3.xyzw, r3.xyzw, r2.xyxy; ";
    // Samples 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1); 0 and 1 blend by u, 2 and 3 by u, then by v.
    text += "mov r5.xyz, l(0, 0, 0, 0); mov r5.w, r1.x; mov r5.xy, r3.xyxx; ld r6.xyzw, r5.xyzw, t0; "
            "mov r5.x, r3.z; ld r7.xyzw, r5.xyzw, t0; mul r7.xyzw, r7.xyzw, r4.xxxx; "
            "mad r6.xyzw, r6.xyzw, r4.zzzz, r7.xyzw; mov r5.xy, r3.xwxx; ld r7.xyzw, r5.xyzw, t0; "
            "mov r5.x, r3.z; ld r5.xyzw, r5.xyzw, t0; mul r5.xyzw, r5.xyzw, r4.xxxx; "
            "mad r7.xyzw, r7.xyzw, r4.zzzz, r5.xyzw; mul r7.xyzw, r7.xyzw, r4.yyyy; "
            "mad o0.xyzw, r6.xyzw, r4.wwww, r7.xyzw; ret";
    return text;
}

int32_t ZOQ_MS_ABI StandIn(const char* source, size_t length, const char* fileName, const void* macros, void* include,
                           const char* entryPoint, const char* profile, uint32_t, uint32_t, void*,
                           IExtensionBlob** bytecode, IExtensionBlob** messages, int32_t*)
{
    EXPECT_EQ(std::strlen(source), length);
    EXPECT_EQ(fileName, nullptr);
    EXPECT_EQ(macros, nullptr);
    EXPECT_EQ(include, nullptr);
    EXPECT_STREQ(entryPoint, "SamplerShader");
    g_Library.Sources.emplace_back(source, length);
    g_Library.Profiles.emplace_back(profile);
    *messages = new CBlob(std::vector<uint8_t>{'o', 'k'});
    if (g_Library.Result < 0) {
        *bytecode = nullptr;
        return g_Library.Result;
    }
    const std::string intent = IntentProgram(g_Library.Sources.back());
    std::vector<uint8_t> container = Container(Host::Shader::Assemble(intent.empty() ? kPointSample : intent).Tokens);
    if (g_Library.DamagedSize) {
        Put(container, 24, static_cast<uint32_t>(container.size() + 4));
    }
    *bytecode = new CBlob(std::move(container));
    return 0;
}

class SamplerShaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Library = {};
        OverrideSamplerShaderCompileEntry(true, &StandIn);
        ASSERT_EQ(m_Compiler.Initialize(), 0u);
        ASSERT_TRUE(m_Compiler.IsAvailable());
    }
    void TearDown() override { OverrideSamplerShaderCompileEntry(false, nullptr); }
    // Dispatches a compute shader of `threads` threads a group whose threads sample and store, and judges the stores.
    void RunThreadGroups(uint32_t threads);

    CSamplerShaderCompiler m_Compiler;
};

SSamplerDesc Description(uint32_t filter, uint32_t address = 1)
{
    SSamplerDesc d = {};
    d.Filter = filter;
    d.AddressU = address;
    d.AddressV = 2;
    d.AddressW = 3;
    d.MipLODBias = 0.5f;
    d.MaxAnisotropy = 16;
    d.BorderColor[3] = 1.0f;
    d.MinLOD = -2.0f;
    d.MaxLOD = 1000.0f;
    return d;
}

TEST_F(SamplerShaders, TheSourceStatesTheSamplerAndHoldsTheKindsPieces)
{
    const std::string banner(96, '/');
    const char* text = m_Compiler.AssembleSource(1, Description(0x15), false);
    ASSERT_NE(text, nullptr);
    const std::string source(text);
    for (const char* line :
         {"static const int    SD_Filter = D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR;",
          "static const int    SD_AddressU = D3D10_DDI_TEXTURE_ADDRESS_WRAP;",
          "static const int    SD_AddressV = D3D10_DDI_TEXTURE_ADDRESS_MIRROR;",
          "static const int    SD_AddressW = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;",
          "static const float  SD_MipLODBias = 0.500000;", "static const int    SD_MaxAnisotropy = 16;",
          "static const int    SD_ComparisonFunc = D3D10_DDI_COMPARISON_NEVER;",
          "static const float4 SD_BorderColor = { 0.000000, 0.000000, 0.000000, 1.000000 };",
          "static const float  SD_MinLOD = -2.000000;", "static const float  SD_MaxLOD = 1000.000000;",
          "Texture2D Tex;", "float4 SamplerShader( SS_INPUT input ) : COLOR"}) {
        EXPECT_NE(source.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    for (const char* heading :
         {"COMMON DEFINITIONS", "SAMPLER DEFINITION", "COMMON CODE", "GLOBAL VARIABLES", "ENTRY POINT", "END"}) {
        EXPECT_NE(source.find(banner + "\n// " + heading + "\n" + banner + "\n"), std::string::npos) << heading;
    }
    EXPECT_NE(source.find("SelectMipMaps(input.LOD"), std::string::npos);
    EXPECT_NE(std::string(m_Compiler.AssembleSource(1, Description(0x15), true)).find("SelectMipMaps(0,"),
              std::string::npos);
    EXPECT_NE(std::string(m_Compiler.AssembleSource(3, Description(0x15), false)).find("CalculateLOD2D(input.DerivX"),
              std::string::npos);
    EXPECT_NE(std::string(m_Compiler.AssembleSource(0, Description(7), false)).find("SD_Filter = UNKNOWN;"),
              std::string::npos);
    for (const uint32_t kind : {2u, 4u, 5u, 6u}) {
        EXPECT_EQ(m_Compiler.AssembleSource(kind, Description(0), false), nullptr) << kind;
    }
    EXPECT_EQ(m_Compiler.AssembleSource(3, Description(0), true), nullptr); // derivatives have no level-0 form
}

// The texel position keeps every bit of the 24.8 value: rounded to nearest even from x 256 and saturated, not the
// low 22 bits of a float addition, which wrap from 8192 texels on.
TEST_F(SamplerShaders, TheTexelPositionRoundsAndSaturates)
{
    const std::string common = SamplerShaderCommonCode();
    const size_t start = common.find("int FloatToIntegerDot8(float f)");
    ASSERT_NE(start, std::string::npos);
    const std::string body = common.substr(start, common.find("\n}\n", start) - start);
    EXPECT_NE(body.find("isnan(f)"), std::string::npos);
    EXPECT_NE(body.find("f * 256.0"), std::string::npos);
    EXPECT_NE(body.find("round(scaled)"), std::string::npos);
    EXPECT_NE(body.find(">= 2147483520.0) {\n        return 0x7fffffff;"), std::string::npos);
    EXPECT_NE(body.find("<= -2147483520.0) {\n        return (int)0x80000000;"), std::string::npos);
    EXPECT_EQ(body.find("49152"), std::string::npos);
    EXPECT_EQ(body.find("<< 10"), std::string::npos);
}

struct SUsage {
    uint32_t Slot, Form, Dimension;
};

std::unique_ptr<CShader> ShaderUsing(std::initializer_list<SUsage> usages)
{
    auto shader = std::make_unique<CShader>();
    for (const SUsage& u : usages) {
        shader->m_SamplerUsage[u.Slot][u.Form][u.Dimension] = 1;
    }
    return shader;
}

uint32_t Index(uint32_t kind, uint32_t lanes)
{
    return 3 * kind + (lanes == 4 ? 2 : lanes == 8 ? 3 : 1);
}

// Each way of sampling builds its forms once, at the lane count's slot; the reserved form and the descriptions that
// sampler shaders do not serve build nothing.
TEST_F(SamplerShaders, SlotsAreBuiltForEachWayOfSampling)
{
    const auto shader = ShaderUsing({{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {0, 0, 0}});
    CSampler sampler(nullptr);
    sampler.m_Record.Description = Description(0x15);
    sampler.CompileSamplerShaders(1, *shader, m_Compiler, 4);
    // sample_l in two dimensions in its normal and level-0 forms, sample_d in its normal form.
    ASSERT_EQ(g_Library.Sources.size(), 3u);
    for (const std::string& profile : g_Library.Profiles) {
        EXPECT_EQ(profile, "vs_4_0");
    }
    const SSamplerRecord& record = sampler.m_Record;
    const auto built = [&](uint32_t index, bool levelZero) {
        return (levelZero ? record.LevelZeroPrograms : record.NormalPrograms)[index] != nullptr;
    };
    const auto code = [&](uint32_t index, bool levelZero) {
        return (levelZero ? record.LevelZeroCode : record.NormalCode)[index];
    };
    // Whatever the compiler makes of the program, a slot's code is its program's, and null without one.
    for (const auto& [kind, levelZero] : {std::pair{1u, false}, {1u, true}, {3u, false}}) {
        const uint32_t index = Index(kind, 4);
        const WGFShaderCompiler::ICodeContainer* program =
            (levelZero ? record.LevelZeroPrograms : record.NormalPrograms)[index];
        EXPECT_EQ(code(index, levelZero), program ? reinterpret_cast<uint64_t>(program->GetCode()) : 0u);
    }
    EXPECT_FALSE(built(Index(5, 4), false));
    EXPECT_FALSE(built(Index(1, 1), false));
    EXPECT_EQ(m_Compiler.m_Serial,
              static_cast<uint32_t>(built(Index(1, 4), false) + built(Index(1, 4), true) + built(Index(3, 4), false)));

    // Filled slots are kept; empty ones are tried again.
    const size_t filled = static_cast<size_t>(m_Compiler.m_Serial);
    std::printf("the CPU compiler made %zu of the 3 sampler-shader programs\n", filled);
    sampler.CompileSamplerShaders(1, *shader, m_Compiler, 4);
    EXPECT_EQ(g_Library.Sources.size(), 3u + (3u - filled));

    struct SCase {
        const char* Name;
        SSamplerDesc Description;
        size_t Builds;
    };
    SSamplerDesc borderV = Description(0x15);
    borderV.AddressV = 4;
    const SCase cases[] = {
        {"border addressing", Description(0x15, 4), 0}, {"border in v", borderV, 0},
        {"anisotropic", Description(0x55), 0},          {"comparison", Description(0x80), 0},
        {"one-bit text", Description(0x80000000), 3},   {"point", Description(0), 3},
    };
    for (const SCase& c : cases) {
        g_Library.Sources.clear();
        CSampler other(&c.Description);
        other.CompileSamplerShaders(1, *shader, m_Compiler, 4);
        EXPECT_EQ(g_Library.Sources.size(), c.Builds) << c.Name;
    }
}

// Bytecode whose size disagrees with its blob is refused and tried again; a failed compilation ends sampler shaders
// for the process.
TEST_F(SamplerShaders, BadBytecodeIsRetriedAndAFailedCompilationEndsThem)
{
    const auto shader = ShaderUsing({{0, 0, 0}});
    CSampler sampler(nullptr);
    sampler.m_Record.Description = Description(0);
    g_Library.DamagedSize = true;
    sampler.CompileSamplerShaders(0, *shader, m_Compiler, 1);
    EXPECT_EQ(g_Library.Sources.size(), 2u);
    EXPECT_EQ(sampler.m_Record.NormalPrograms[Index(0, 1)], nullptr);
    EXPECT_EQ(sampler.m_Record.NormalCode[Index(0, 1)], 0u);
    EXPECT_TRUE(m_Compiler.IsAvailable());

    g_Library.DamagedSize = false;
    g_Library.Result = -1;
    sampler.CompileSamplerShaders(0, *shader, m_Compiler, 1);
    EXPECT_EQ(g_Library.Sources.size(), 3u); // the first failure stops the level-0 form too
    EXPECT_FALSE(m_Compiler.IsAvailable());
    sampler.CompileSamplerShaders(0, *shader, m_Compiler, 1);
    EXPECT_EQ(g_Library.Sources.size(), 3u);
}

// One lane's inputs in the order of the text's input structure.
struct SSampleInput {
    float U, V;
    float Lod;                  // the given level of detail
    float AlongX[2], AlongY[2]; // the derivatives
    float MinLod;               // the resource's minimum level of detail
};

using Texel = std::array<float, 4>;

// Runs a sampler shader's code on a vertex-stage context of the program's lane count, as generated code of the same
// conventions would: inputs and output in the lane layout, the view in resource slot 0, under the pipeline's control
// word.
std::vector<Texel> RunSamplerShader(WGFShaderCompiler::ICodeContainer& program, const SampledTexture* view,
                                    bool derivatives, const std::vector<SSampleInput>& lanes)
{
    const uint32_t count = program.GetVectorSize();
    EXPECT_EQ(lanes.size(), count);
    alignas(64) float in[4 * 4 * 8] = {};
    alignas(64) float out[4 * 8] = {};
    const auto put = [&](uint32_t reg, uint32_t component, uint32_t lane, float value) {
        in[4 * count * reg + count * component + lane] = value;
    };
    for (uint32_t lane = 0; lane < count; ++lane) {
        const SSampleInput& l = lanes[lane];
        put(0, 0, lane, l.U);
        put(0, 1, lane, l.V);
        if (derivatives) {
            put(1, 0, lane, l.AlongX[0]);
            put(1, 1, lane, l.AlongX[1]);
            put(2, 0, lane, l.AlongY[0]);
            put(2, 1, lane, l.AlongY[1]);
            put(3, 0, lane, l.MinLod);
        } else {
            put(1, 0, lane, l.Lod);
            put(2, 0, lane, l.MinLod);
        }
    }
    struct SRelease {
        void operator()(WGFShaderCompiler::IShaderContext* context) const { context->Release(); }
    };
    const std::unique_ptr<WGFShaderCompiler::IShaderContext, SRelease> context(
        WGFShaderCompiler::CreateShaderContext(1, count, 1));
    EXPECT_NE(context, nullptr);
    if (!context || context->ApplyCodeContainer(&program) != 0) {
        ADD_FAILURE() << "no context for the program";
        return {};
    }
    const uint64_t word = 0;
    context->SetShaderResource(0, view, &word);
    context->SetIcbValue(program.GetConstantData());
    context->SetInputBuffer(0, reinterpret_cast<uint64_t>(in));
    context->SetOutputBuffer(0, reinterpret_cast<uint64_t>(out));
    {
        // As the pipeline runs generated code: through the container, under the shader float mode. A bare call
        // through the code address with the control word restored after it in this frame gets, from gcc 12 at -Og
        // under the address sanitizer, a restore that stores the word over the frame's sanitizer bookkeeping.
        const CShaderFloatMode floatMode;
        static_cast<void>(program.Run(context->GetContextRecord(0)));
    }
    std::vector<Texel> texels(count);
    for (uint32_t lane = 0; lane < count; ++lane) {
        for (uint32_t component = 0; component < 4; ++component) {
            texels[lane][component] = out[count * component + lane];
        }
    }
    return texels;
}

// The level the text selects with a point mip filter: the biased level moved by half, NaN and values above MaxLOD
// taken as MaxLOD, values below MinLOD as MinLOD, raised to the resource's minimum, then the integer part of its
// rounded, saturated 24.8 form within the texture's levels; level 14 when the minimum lies past the last level.
int32_t SelectedLevel(const SSamplerDesc& d, float lod, float minLod, int32_t levels)
{
    float f = lod + d.MipLODBias;
    f += 0.5f;
    if (std::isnan(f) || f > d.MaxLOD) {
        f = d.MaxLOD;
    } else if (f < d.MinLOD) {
        f = d.MinLOD;
    }
    f = std::max(f, minLod);
    const float scaled = f * 256.0f;
    const int32_t fixed = scaled >= 2147483520.0f    ? INT32_MAX
                          : scaled <= -2147483520.0f ? INT32_MIN
                                                     : static_cast<int32_t>(std::nearbyint(scaled));
    return minLod > static_cast<float>(levels - 1) ? 14 : std::clamp(fixed >> 8, 0, levels - 1);
}

// The three programs of the two-dimensional kind run as the text says: the level chosen by the closed form above
// (bias, clamps, NaN and infinities, the resource's minimum, level 14 past the last), and the four-texel blend within
// that level against the model's filter at that level, at one and four lanes. Coordinates on a grid of 1/2048 keep
// the 24.8 positions and weights exact at these sizes.
TEST_F(SamplerShaders, TheProgramsSelectTheLevelAndFilterAsTheTextSays)
{
    using Host::Gpu::SurfaceType;
    constexpr int32_t kLevels = 4;
    const Testing::CSampledSurface surface(SurfaceType::Texture2D, 16, 8, 1, kLevels);
    const Testing::CGeneratedView view(surface.Surface(), kLevels);
    Host::Gpu::SSamplerState model;
    model.MagnifiesLinearly = model.MinifiesLinearly = true;
    model.Mips = Host::Gpu::MipFilter::Nearest;
    const Host::Gpu::CTextureFilter filter(surface.Surface(), model);

    SSamplerDesc clamped = Description(0x14, 3);
    clamped.AddressV = 3;
    clamped.MipLODBias = 0.25f;
    clamped.MinLOD = 0.25f;
    clamped.MaxLOD = 2.5f;
    SSamplerDesc open = clamped;
    open.MipLODBias = 0.0f;
    open.MinLOD = -FLT_MAX;
    open.MaxLOD = FLT_MAX;

    struct SForm {
        const char* Name;
        uint32_t Form; // of the shader's usage: 0 a given level, 1 derivatives
        bool LevelZero;
    };
    const SForm forms[] = {{"given level", 0, false}, {"level 0", 0, true}, {"derivatives", 1, false}};
    const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    const uint32_t seed = 1193;
    std::mt19937 random(seed);
    const auto coordinate = [&] { return static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f; };
    for (const SSamplerDesc* description : {&clamped, &open}) {
        for (const uint32_t lanes : {1u, 4u}) {
            for (const SForm& form : forms) {
                const auto shader = ShaderUsing({{0, form.Form, 1}});
                CSampler sampler(description);
                sampler.CompileSamplerShaders(0, *shader, m_Compiler, lanes);
                const uint32_t index = Index(1 + 2 * form.Form, lanes);
                WGFShaderCompiler::ICodeContainer* program =
                    form.LevelZero ? sampler.m_Record.LevelZeroPrograms[index] : sampler.m_Record.NormalPrograms[index];
                ASSERT_NE(program, nullptr) << form.Name << " at " << lanes << " lanes";
                const bool derivatives = form.Form == 1;
                for (uint32_t trial = 0; trial < 200; ++trial) {
                    std::vector<SSampleInput> inputs(lanes);
                    std::vector<float> lods(lanes);
                    for (uint32_t lane = 0; lane < lanes; ++lane) {
                        SSampleInput& in = inputs[lane];
                        in = {coordinate(), coordinate(), 0, {0, 0}, {0, 0}, 0};
                        const uint32_t minimum = random() % 8;
                        in.MinLod = minimum < 5 ? 0.0f : 0.5f * static_cast<float>(minimum);
                        in.Lod = random() % 8 == 0 ? specials[random() % 5]
                                                   : static_cast<float>(static_cast<int32_t>(random() % 160) - 48) / 16;
                        const float scale = std::exp2(static_cast<float>(random() % 96) / 16 - 4) / 16;
                        in.AlongX[0] = scale;
                        in.AlongY[1] = scale * static_cast<float>(random() % 3) / 2;
                        lods[lane] = form.LevelZero ? 0.0f : in.Lod;
                        if (derivatives) {
                            // The larger footprint is the x derivative's, 16 texels wide at level 0.
                            lods[lane] = static_cast<float>(std::log2(double{scale} * 16));
                            const double f = lods[lane] + description->MipLODBias + 0.5;
                            if (std::abs(f - std::round(f)) < 1.0 / 64) {
                                in.AlongX[0] *= 1.1f; // away from a level boundary, where log's precision decides
                                lods[lane] = static_cast<float>(std::log2(double{in.AlongX[0]} * 16));
                            }
                        }
                    }
                    const std::vector<Texel> got =
                        RunSamplerShader(*program, view.Target().Texture, derivatives, inputs);
                    ASSERT_EQ(got.size(), lanes);
                    for (uint32_t lane = 0; lane < lanes; ++lane) {
                        const SSampleInput& in = inputs[lane];
                        const int32_t level = SelectedLevel(*description, lods[lane], in.MinLod, kLevels);
                        Texel want = {};
                        if (level != 14) {
                            Host::Gpu::SLookup lookup;
                            lookup.Position = {in.U, in.V, 0.0f};
                            const Host::Gpu::Texel bits = filter.Sample(lookup, static_cast<float>(level));
                            for (uint32_t c = 0; c < 4; ++c) {
                                want[c] = Host::Gpu::AsFloat(bits[c]);
                            }
                        }
                        for (uint32_t c = 0; c < 4; ++c) {
                            ASSERT_NEAR(got[lane][c], want[c], 1e-3f * (1 + std::abs(want[c])))
                                << "seed " << seed << " " << form.Name << " at " << lanes << " lanes, lane " << lane
                                << ", lod " << lods[lane] << " minimum " << in.MinLod << " level " << level << " at "
                                << in.U << ", " << in.V << " component " << c;
                        }
                    }
                }
            }
        }
    }
}

// A stage binding builds the sampler shaders of every bound sampler with the process's compiler, and gives it back.
TEST_F(SamplerShaders, AStageBindingBuildsItsSamplersShaders)
{
    Testing::CLentPools pools(nullptr);
    ASSERT_TRUE(pools.Ready());
    CPool<CSamplerShaderCompiler>& pool = GetStateManager().m_SamplerShaders;
    ASSERT_TRUE(pool.Push(&m_Compiler));
    const auto shader = ShaderUsing({{1, 0, 0}});
    const SSamplerDesc point = Description(0);
    CSampler sampler(&point);
    CSampler* samplers[2] = {nullptr, &sampler};
    SStageBinding binding = {};
    binding.Shader = shader.get();
    binding.Samplers = samplers;
    binding.SamplerCount = 2;
    EXPECT_EQ(PrepareStageCode(binding, 4), 0u);
    EXPECT_EQ(g_Library.Sources.size(), 2u); // the one-dimensional form and its level-0 form
    EXPECT_EQ(pool.TryPop(), &m_Compiler);
}

// The stream-output copy of one register.
void ZOQ_MS_ABI StreamOneRegister(const SStreamOutWriteBlock* block)
{
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, 16);
}

struct SDeletePipeline {
    void operator()(IPipeline* pipeline) const { delete pipeline; }
};

// What the rows of a compiled shader's sample_l through a sampler shader share: a four-level texture, a view of it
// bound at slot 2 and a clamping sampler at slot 1, per lane a coordinate pair on a grid of 1/2048 and a level in a
// dynamically indexed constant buffer, and slot 0 holding a view whose minimum level lies above the levels sampled,
// so that only the sampled slot's minimum may apply. Each sample is judged by the model's filter at the level the
// text selects.
class CSampleThroughSamplerShader {
public:
    static constexpr uint32_t kLanes = 64;
    static constexpr int32_t kLevels = 4;
    static constexpr uint32_t kSeed = 2029;

    CSampleThroughSamplerShader()
    {
        m_Views[0] = {m_View.View(), 3.0f, 3};
        m_Views[2] = {m_View.View(), 0.0f, 0};
    }

    // The binding's constant buffer, views and samplers.
    void Bind(SStageBinding& binding)
    {
        binding.ConstantBuffers = &m_ConstantEntry;
        binding.ConstantBufferCount = 1;
        binding.Views = m_Views;
        binding.ViewCount = 3;
        binding.Samplers = m_Samplers;
        binding.SamplerCount = 2;
    }

    // The program's sampler shader of `lanes` lanes was built, so every sample went through it.
    [[nodiscard]] bool Built(uint32_t lanes) const { return m_Sampler.m_Record.NormalCode[Index(1, lanes)] != 0; }

    // Lane i's sample as four floats at `results` + 16 i.
    void Check(const uint8_t* results) const
    {
        Host::Gpu::SSamplerState model;
        model.MagnifiesLinearly = model.MinifiesLinearly = true;
        model.Mips = Host::Gpu::MipFilter::Nearest;
        const Host::Gpu::CTextureFilter filter(m_Surface.Surface(), model);
        for (uint32_t i = 0; i < kLanes; ++i) {
            const auto& in = m_Inputs[i];
            const int32_t level = SelectedLevel(m_Description, in[2], 0.0f, kLevels);
            Host::Gpu::SLookup lookup;
            lookup.Position = {in[0], in[1], 0.0f};
            const Host::Gpu::Texel bits = filter.Sample(lookup, static_cast<float>(level));
            float got[4];
            std::memcpy(got, results + 16 * i, sizeof(got));
            for (uint32_t c = 0; c < 4; ++c) {
                const float want = Host::Gpu::AsFloat(bits[c]);
                EXPECT_NEAR(got[c], want, 1e-3f * (1 + std::abs(want)))
                    << "seed " << kSeed << " lane " << i << " at " << in[0] << ", " << in[1] << " lod " << in[2]
                    << " level " << level << " component " << c;
            }
        }
    }

private:
    const Testing::CSampledSurface m_Surface{Host::Gpu::SurfaceType::Texture2D, 16, 8, 1, kLevels};
    const Testing::CGeneratedView m_View{m_Surface.Surface(), kLevels};
    static SSamplerDesc Clamping()
    {
        SSamplerDesc d = Description(0x14, 3);
        d.AddressV = 3;
        d.MipLODBias = 0.25f;
        d.MinLOD = 0.25f;
        d.MaxLOD = 2.5f;
        return d;
    }

    const SSamplerDesc m_Description = Clamping();
    CSampler m_Sampler{&m_Description};
    CSampler* m_Samplers[2] = {nullptr, &m_Sampler};
    using Inputs = std::array<std::array<float, 4>, kLanes>;
    static Inputs RandomInputs()
    {
        std::mt19937 random(kSeed);
        Inputs inputs = {};
        for (auto& lane : inputs) {
            lane[0] = static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f;
            lane[1] = static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f;
            lane[2] = static_cast<float>(static_cast<int32_t>(random() % 96) - 16) / 16;
        }
        return inputs;
    }

    const Inputs m_Inputs = RandomInputs();
    const DUDI::Test::CTestBuffer m_Constants{m_Inputs.data(), sizeof(m_Inputs)};
    SConstantBufferEntry m_ConstantEntry = {m_Constants.Twin(), 0};
    SViewEntry m_Views[3] = {};
};

// A compiled vertex shader whose sample_l finds the sampler shader of its sampler calls it in a whole draw: on the
// context that holds the coordinates, the level and the view's minimum that the shader staged, with the view of the
// slot it samples, and leaves the answer where the shader reads it. Every vertex's sample is streamed out.
TEST_F(SamplerShaders, ADrawCallsTheSamplerShaderOnTheSamplingContext)
{
    const Testing::SCompilerPools pools;
    ASSERT_TRUE(pools.pools.Ready());
    Testing::CPoolLoan<CSamplerShaderCompiler> loan(GetStateManager().m_SamplerShaders, &m_Compiler);
    ASSERT_TRUE(loan.Lend());
    const Host::Shader::SShader text = Host::Shader::Assemble(
        "vs_4_0; dcl_constantbuffer cb0[64], dynamicIndexed; dcl_sampler s1, mode_default; "
        "dcl_resource_texture2d (float,float,float,float) t2; dcl_input_sgv v0.x, vertex_id; dcl_output o0.xyzw; "
        "dcl_temps 1; mov r0.x, v0.x; mov r0.xyzw, cb0[r0.x + 0].xyzw; sample_l o0.xyzw, r0.xyxx, t2.xyzw, s1, r0.z; "
        "ret");
    CVertexShader shader;
    ASSERT_EQ(CompileShader(1, text.Tokens.data(), shader, false), 0u);
    ASSERT_NE(shader.m_LaneProgram, nullptr);
    CLaneCodeGenerator linkage;
    ASSERT_EQ(linkage.Initialize(), 0u);
    SLaneRoutine spread = {&shader.m_OutputLinkage.m_Embedded, 0};
    ASSERT_EQ(linkage.CompileScatter(&shader.m_OutputDeclaration, &spread), 0u);

    CSampleThroughSamplerShader sampling;
    Testing::CDrawStateBlock state;
    SStageBinding& binding = state->Binding(Stage::Vertex);
    binding.Shader = &shader;
    sampling.Bind(binding);
    CShaderWithStreamOutput streaming;
    Testing::StreamIntoBufferZero(streaming, StreamOneRegister, 16);
    std::vector<uint8_t> fill(CSampleThroughSamplerShader::kLanes * 16, 0xCD);
    DUDI::Test::CTestBuffer target(fill.data(), static_cast<uint32_t>(fill.size()));
    state->Topology = 1;
    Testing::StreamOutputInto(*state, streaming, target.Twin());

    Testing::CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline{CreatePipeline(&device, 0)};
    ASSERT_NE(pipeline, nullptr);
    pipeline->SetState(state.Get());
    SDrawParameters draw = {};
    draw.Kind = DrawKind::Draw;
    draw.VertexCount = CSampleThroughSamplerShader::kLanes;
    EXPECT_EQ(pipeline->Draw(draw), 0u);
    binding = {};
    ASSERT_TRUE(sampling.Built(4));
    sampling.Check(target.Data());
}

// The same sample in a compute shader, each thread storing its sample: the sampling context is then the one of the
// group's instance record. Groups of four threads run four lanes wide, groups of one thread one lane wide, which
// stages the minimum level of detail as one word.
TEST_F(SamplerShaders, AThreadGroupCallsTheSamplerShaderOnTheSamplingContext)
{
    const Testing::SCompilerPools pools;
    ASSERT_TRUE(pools.pools.Ready());
    Testing::CPoolLoan<CSamplerShaderCompiler> loan(GetStateManager().m_SamplerShaders, &m_Compiler);
    ASSERT_TRUE(loan.Lend());
    for (const uint32_t threads : {4u, 1u}) {
        SCOPED_TRACE(threads);
        RunThreadGroups(threads);
    }
}

void SamplerShaders::RunThreadGroups(uint32_t threads)
{
    const Host::Shader::SShader text = Host::Shader::Assemble(
        "cs_5_0; dcl_constantbuffer cb0[64], dynamicIndexed; dcl_sampler s1, mode_default; "
        "dcl_resource_texture2d (float,float,float,float) t2; dcl_uav_structured u0, 16; dcl_input vThreadID.x; "
        "dcl_temps 2; dcl_thread_group " +
        std::to_string(threads) +
        ", 1, 1; mov r0.x, vThreadID.x; mov r1.xyzw, cb0[r0.x + 0].xyzw; "
        "sample_l r1.xyzw, r1.xyxx, t2.xyzw, s1, r1.z; store_structured u0.xyzw, r0.x, l(0), r1.xyzw; ret");
    CSWCSShader* created = nullptr;
    ASSERT_EQ(CreateComputeShader(text.Tokens.data(), &created), 0u);
    const std::unique_ptr<CSWCSShader> shader(created);
    ASSERT_EQ(shader->m_LaneProgram != nullptr, threads == 4);

    constexpr uint32_t kBytes = CSampleThroughSamplerShader::kLanes * 16;
    Testing::STwin results(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, kBytes, 1, 1, 1, kResourceMiscStructured, 16);
    D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
    description.Format = DXGI_FORMAT_UNKNOWN;
    description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    description.Buffer = {0, CSampleThroughSamplerShader::kLanes, 0};
    const Testing::CViewPtr uav = Testing::MakeUav(description, results.Resource);
    ASSERT_TRUE(uav);
    uav->UpdateAddresses(); // as the compute engine does before it binds

    CSampleThroughSamplerShader sampling;
    SComputeBinding binding = {};
    binding.Stage.Shader = shader.get();
    sampling.Bind(binding.Stage);
    binding.UnorderedViews[0] = uav.get();
    std::fill(std::begin(binding.InitialCounts), std::end(binding.InitialCounts), kKeepCounter);
    CSWCSShaderUnit unit;
    ASSERT_EQ(unit.Initialize(ShaderUnitStage::Compute, 4, 1), 0u);
    ASSERT_TRUE(unit.SetShader(&binding));
    for (uint32_t group = 0; group < CSampleThroughSamplerShader::kLanes / threads; ++group) {
        const uint32_t id[3] = {group, 0, 0};
        unit.RunThreadGroup(id, 0);
    }
    ASSERT_TRUE(sampling.Built(threads));
    sampling.Check(results.Bytes());
}

TEST(SamplerShaderLibrary, WithoutTheLibraryNothingIsAvailableAndThatIsNoFailure)
{
    OverrideSamplerShaderCompileEntry(true, nullptr);
    CSamplerShaderCompiler compiler;
    EXPECT_EQ(compiler.Initialize(), 0u);
    EXPECT_FALSE(compiler.IsAvailable());
    EXPECT_EQ(compiler.BuildSource(1, Description(0), false), nullptr);
    OverrideSamplerShaderCompileEntry(false, nullptr);
}

} // namespace
} // namespace DUDI
