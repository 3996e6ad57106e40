// The sampler shaders, with a stand-in for the extension library's compile entry: it records the source text it is
// given and answers with a container of a program that the shader assembler makes from what the text intends.
#include "brisk/interface/code_container.h"
#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/stage_code.h"
#include "host/shader/assembler.h"
#include "tests/dudi/support/lent_pools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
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

// The program a point sample of a two-dimensional texture comes to: its texel at the truncated coordinates.
const char* const kPointSample = "vs_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input v0; "
                                 "dcl_output o0; dcl_temps 1; ftoi r0.xy, v0.xy; mov r0.zw, l(0, 0, 0, 0); "
                                 "ld o0, r0, t0; ret";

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
    std::vector<uint8_t> container = Container(Host::Shader::Assemble(kPointSample).Tokens);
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
