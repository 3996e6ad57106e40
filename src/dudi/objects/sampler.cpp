/*
 * Keeps a Direct3D sampler description in a record and fills that record with sampler shaders
 * compiled on demand. CompileSamplerShaders goes through the usage table that a shader's analysis
 * left for one sampler slot and compiles the forms still absent for the given lane count. Programs
 * and their code addresses sit in parallel arrays, written under m_Lock, and the destructor
 * releases the programs.
 */
#include "dudi/objects/sampler.h"

#include "brisk/interface/code_container.h"
#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/release.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"

namespace DUDI {

CSampler::CSampler(const SSamplerDesc* description) noexcept
{
    m_Record.Owner = this;
    if (description) {
        m_Record.Description = *description;
    }
}

CSampler::~CSampler()
{
    for (uint32_t slot = 0; slot < kSamplerShaderSlots; ++slot) {
        ReleaseAndClear(m_Record.NormalPrograms[slot]);
        ReleaseAndClear(m_Record.LevelZeroPrograms[slot]);
    }
}

namespace {

constexpr uint32_t kBorderAddress = 4;
// Filters from this value up (read as signed) are anisotropic or comparing; the one-bit text filter is negative.
constexpr int32_t kFirstUnservedFilter = 0x55;
constexpr uint32_t kSamplerShaderForms = 3;

// Lane counts 4 and 8 map to 1 and 2; every other count shares index 0.
uint32_t LaneIndex(uint32_t laneCount)
{
    return laneCount == 4 ? 1 : laneCount == 8 ? 2 : 0;
}

} // namespace

bool CSampler::SamplerShadersServe() const
{
    const SSamplerDesc& d = m_Record.Description;
    return kBuiltInSettings.SamplerShaders && d.AddressU != kBorderAddress && d.AddressV != kBorderAddress &&
           d.AddressW != kBorderAddress && static_cast<int32_t>(d.Filter) < kFirstUnservedFilter;
}

void CSampler::CompileSamplerShaders(uint32_t slot, const CShader& shader, CSamplerShaderCompiler& compiler,
                                     uint32_t laneCount)
{
    if (slot >= kShaderSamplerSlots) {
        return;
    }
    // Without the lock two bindings could both find an entry empty, and the second store would
    // overwrite a program that is then never released.
    std::lock_guard lock(m_Lock);
    for (uint32_t dimension = 0; dimension < kSampleDimensionClasses; ++dimension) {
        for (uint32_t form = 0; form < kSamplerShaderForms; ++form) {
            if (!shader.m_SamplerUsage[slot][form][dimension]) {
                continue;
            }
            const uint32_t kind = dimension + 2 * form;
            // Three lane entries per kind, starting at index 1: a Texture2D (dimension 1) with
            // form 2 is kind 5, and at 8 lanes its index is 3 * 5 + 2 + 1 = 18.
            const uint32_t index = 3 * kind + LaneIndex(laneCount) + 1;
            const SSamplerShaderPieces& pieces = SamplerShaderPiecesOf(kind);
            for (const bool levelZero : {false, true}) {
                WGFShaderCompiler::ICodeContainer*& program =
                    levelZero ? m_Record.LevelZeroPrograms[index] : m_Record.NormalPrograms[index];
                uint64_t& code = levelZero ? m_Record.LevelZeroCode[index] : m_Record.NormalCode[index];
                const bool hasEntry = levelZero ? pieces.LevelZeroEntry != nullptr : pieces.Entry != nullptr;
                if (program || !hasEntry || !pieces.GlobalVariables || !SamplerShadersServe() ||
                    !compiler.IsAvailable()) {
                    continue;
                }
                IExtensionBlob* blob = compiler.BuildSource(kind, m_Record.Description, levelZero);
                program = compiler.CompileBytecode(laneCount, blob);
                ReleaseAndClear(blob);
                if (program) {
                    ++compiler.m_Serial;
                }
                // The address points into the program held at the same index, so the two are
                // written together; 0 goes with a null program.
                code = program ? reinterpret_cast<uint64_t>(program->GetCode()) : 0;
            }
        }
    }
}

} // namespace DUDI
