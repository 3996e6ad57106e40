/*
 * Links a unit to a tail unit whose entries are empty, so primitives and events handed on there go
 * nowhere and the chain ends.
 */
#include "dudi/pipeline/pipeline_unit.h"

namespace DUDI {

CPipelineUnit::CPipelineUnit() noexcept : m_vertexPtrs{}, m_primitiveIds{} {}

void CPipelineUnit::LinkToTailUnit(CPipelineUnit* next)
{
    m_nextUnit = next;
    m_nextPrimitiveIds = next ? next->m_primitiveIds : nullptr;
    m_pfnNextBeginDraw = CTailUnit::BeginDraw;
    m_pfnNextBeginInstance = CTailUnit::BeginInstance;
    m_pfnNextEndDraw = CTailUnit::EndDraw;
    // A null next leaves the single and batch entries as they were; the callbacks above are
    // installed either way.
    if (next) {
        m_pfnNextPrimitive = CTailUnit::TakePrimitive;
        m_pfnNextBatch = CTailUnit::TakeBatch;
    }
}

void CTailUnit::BeginDraw(CPipelineUnit*) {}
void CTailUnit::BeginInstance(CPipelineUnit*) {}
void CTailUnit::EndDraw(CPipelineUnit*) {}
void CTailUnit::TakePrimitive(CPipelineUnit*, SVertexRecord**) {}
void CTailUnit::TakeBatch(CPipelineUnit*, SVertexRecord**) {}

} // namespace DUDI
