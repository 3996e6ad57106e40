#include "dudi/objects/shader.h"

#include "brisk/interface/code_container.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/release.h"
#include "dudi/objects/settings.h"

namespace DUDI {

namespace {

// The register bytes a lane group of a geometry shader can hold per vertex set: beyond this it runs one lane.
constexpr uint32_t kLaneRegisterBudget = 64;
constexpr uint32_t kFirstPatchTopology = 33;
constexpr uint32_t kLastPatchTopology = 64;
constexpr uint32_t kFirstPatchPrimitive = 8;
constexpr uint32_t kLastPatchPrimitive = 39;

// The vertices of one input primitive by the geometry shader's declared input primitive code.
uint32_t InputPrimitiveVertices(uint32_t primitive)
{
    switch (primitive) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    case 6:
        return 4;
    case 7:
        return 6;
    default:
        return primitive >= kFirstPatchPrimitive && primitive <= kLastPatchPrimitive ? primitive - 7 : 0;
    }
}

} // namespace

CCodeBlockSet::~CCodeBlockSet()
{
    for (WGFShaderCompilerEncoder::JitCodeBlock*& block : m_Blocks) {
        delete block;
        block = nullptr;
    }
}

CShader::~CShader()
{
    ReleaseAndClear(m_OneLaneProgram);
    ReleaseAndClear(m_LaneProgram);
}

void CShader::AnalyzeInstructions(const DecodedInstruction*, uint32_t) {}

uint32_t CShader::GetLaneWidth() const
{
    return GetLaneCount();
}

void CSWCSShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CShader::AnalyzeInstructions(records, count);
}

uint32_t CSWCSShader::GetLaneWidth() const
{
    return m_ThreadCount % 4 == 0 ? 4 : 1;
}

void CSWGPShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CShader::AnalyzeInstructions(records, count);
}

CVertexShader::~CVertexShader()
{
    for (uint32_t entry = 0; entry < m_FetchCacheCount && entry < kFetchCacheEntries; ++entry) {
        delete m_FetchCache[entry].Program;
        m_FetchCache[entry].Program = nullptr;
    }
}

void CHullShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
}

void CDomainShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
}

void CGeometryShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
}

uint32_t CGeometryShader::GetLaneWidth() const
{
    const bool divergent = m_DynamicInputIndex || m_CutsInsideConditionals || m_EmitsInsideConditionals;
    const bool outputTooLarge = m_MaxOutputVertexCount > 4 ||
                                m_OutputDeclaration.ElementCount * m_MaxOutputVertexCount * 4 > kLaneRegisterBudget;
    const bool inputTooLarge =
        m_InputDeclaration.ElementCount * InputPrimitiveVertices(m_InputPrimitive) * 4 > kLaneRegisterBudget;
    const bool patches = (m_OutputTopology >= kFirstPatchTopology && m_OutputTopology <= kLastPatchTopology) ||
                         (m_InputPrimitive >= kFirstPatchPrimitive && m_InputPrimitive <= kLastPatchPrimitive);
    if (!kBuiltInSettings.GeometryLaneBuffers || divergent || outputTooLarge || inputTooLarge ||
        m_UsesStreamInstructions || patches || m_NeedsOneLane) {
        return 1;
    }
    return GetLaneCount();
}

} // namespace DUDI
