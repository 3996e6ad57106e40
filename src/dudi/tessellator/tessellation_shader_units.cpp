#include "dudi/tessellator/tessellation_shader_units.h"

#include <cstring>

namespace DUDI {

void CHullShaderUnit::SetState(const STessellationPrograms& programs, uint32_t width, uint32_t controlPointCount)
{
    m_width = width;
    m_program = width == 1 ? programs.HullOneLane : programs.HullFourLane;
    m_inputControlPointCount = controlPointCount;
    m_hasControlPointPhase = programs.HullHasControlPointPhase;
    uint8_t* field = m_currentContext ? m_currentContext->GetPrimitiveIdField() : nullptr;
    m_primitiveIdVector = field ? reinterpret_cast<uint32_t*>(field) : m_primitiveIds;
}

void CHullShaderUnit::BeginDraw()
{
    m_invocationCount = 0;
    StartRun();
}

void CHullShaderUnit::EndDraw()
{
    m_invocationTotal += m_invocationCount;
}

void CHullShaderUnit::StartRun()
{
    m_filledLanes = 0;
}

bool CHullShaderUnit::RunHullShaderPatch(SVertexRecord* const* patch, uint32_t primitiveId)
{
    m_primitiveIdVector[0] = primitiveId;
    for (uint32_t i = 0; i < m_inputControlPointCount; ++i) {
        m_inputPointers[i] = patch[i]->attributes[0];
        if (m_currentContext) {
            m_currentContext->SetInputBuffer(i, reinterpret_cast<uint64_t>(m_inputPointers[i]));
        }
        if (!m_hasControlPointPhase) {
            std::memcpy(m_outputControlPoints + i * kControlPointBytes, patch[i]->attributes, kControlPointBytes);
        }
    }
    m_program.Run();
    ++m_invocationCount;
    return true;
}

void CHullShaderUnit::GatherPatch(SVertexRecord* const* patch, uint32_t lane)
{
    for (uint32_t i = 0; i < m_inputControlPointCount; ++i) {
        for (uint32_t reg = 0; reg < kAttributeRegisters; ++reg) {
            for (uint32_t component = 0; component < 4; ++component) {
                const uint32_t offset = LaneOffset(i, reg, component, lane);
                std::memcpy(m_inputBlock + offset, &patch[i]->attributes[reg][component], 4);
                if (!m_hasControlPointPhase) {
                    std::memcpy(m_outputControlPoints + offset, &patch[i]->attributes[reg][component], 4);
                }
            }
        }
    }
}

bool CHullShaderUnit::AddPatch(SVertexRecord* const* patch, uint32_t primitiveId)
{
    GatherPatch(patch, m_filledLanes);
    m_primitiveIdVector[m_filledLanes] = primitiveId;
    if (++m_filledLanes < kShaderLanes) {
        return false;
    }
    m_program.Run();
    m_invocationCount += kShaderLanes;
    StartRun();
    return true;
}

void CHullShaderUnit::RunPatches4(SVertexRecord* const* patches, const uint32_t* primitiveIds)
{
    for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
        m_primitiveIdVector[lane] = primitiveIds[lane];
        GatherPatch(patches + lane * m_inputControlPointCount, lane);
    }
    m_program.Run();
    m_invocationCount += kShaderLanes;
}

uint32_t CHullShaderUnit::FlushPartialBatch(SVertexRecord* const* lastPatch)
{
    const uint32_t patches = m_filledLanes;
    if (patches == 0) {
        return 0;
    }
    for (uint32_t lane = patches; lane < kShaderLanes; ++lane) {
        GatherPatch(lastPatch, lane);
        m_primitiveIdVector[lane] = m_primitiveIdVector[patches - 1];
    }
    m_program.Run();
    m_invocationCount += patches;
    StartRun();
    return patches;
}

void CDomainShaderUnit::SetState(const STessellationPrograms& programs, uint32_t width, const uint8_t* controlPoints,
                                 const float (*patchConstants)[kShaderLanes], SClipStage* clipContext)
{
    m_width = width;
    m_program = width == 1 ? programs.DomainOneLane : programs.DomainFourLane;
    m_pfnSetOutputAddress = programs.SetDomainOutputAddress;
    m_pfnScatterOutputs = width == 1 ? nullptr : ScatterLaneOutputs;
    m_controlPointArea = controlPoints;
    m_patchConstantArea = patchConstants;
    m_clipContext = clipContext;
    uint8_t* domainField = m_currentContext ? m_currentContext->GetDomainField() : nullptr;
    m_domainInput = domainField ? reinterpret_cast<float(*)[kShaderLanes]>(domainField) : m_ownDomainInput;
    uint8_t* idField = m_currentContext ? m_currentContext->GetPrimitiveIdField() : nullptr;
    m_primitiveId = idField ? reinterpret_cast<uint32_t*>(idField) : m_ownPrimitiveId;
}

void CDomainShaderUnit::ClipAndNumberVertices4(uint32_t* const* attributes)
{
    SVertexRecord* records[kShaderLanes];
    for (uint32_t j = 0; j < kShaderLanes; ++j) {
        records[j] = reinterpret_cast<SVertexRecord*>(reinterpret_cast<uint8_t*>(attributes[j]) - kVertexHeaderBytes);
    }
    m_clipContext->ClassifyVertices4(m_clipContext, m_laneOutput, records);
    for (uint32_t j = 0; j < kShaderLanes; ++j) {
        records[j]->reuseId = m_vertexId + j;
    }
    m_vertexId += kShaderLanes;
}

void ScatterLaneOutputs(const float (*laneOutput)[4][kShaderLanes], uint32_t* const* outputs)
{
    for (uint32_t j = 0; j < kShaderLanes; ++j) {
        for (uint32_t reg = 0; reg < kAttributeRegisters; ++reg) {
            for (uint32_t component = 0; component < 4; ++component) {
                std::memcpy(outputs[j] + reg * 4 + component, &laneOutput[reg][component][j], 4);
            }
        }
    }
}

} // namespace DUDI
