// The base of every unit of the pipeline's chain, and the tail unit that ends a chain producing nothing for the
// graphics processor. A unit hands primitives to the next one as lists of vertex-record pointers, through the entry
// functions that the next unit's selector chose when the two were linked.
#pragma once

#include "dudi/pipeline/vertex_record.h"

#include <cstdint>

namespace DUDI {

class CPipelineUnit;
class CTessellationUnit;
class CGeometryShaderUnit;
class CStreamOutputUnit;
class CPreRastUnit;

// A draw-level event, called with the unit that holds the callback; it does the next unit's work for the event and
// passes it on.
using UnitCallback = void (*)(CPipelineUnit* unit);
// Takes one primitive, or a batch of 96 vertex pointers (96 / n primitives of n vertices), on the next unit.
using UnitEntry = void (*)(CPipelineUnit* next, SVertexRecord** vertices);

class CPipelineUnit {
public:
    CPipelineUnit() noexcept;
    virtual ~CPipelineUnit() = default;
    CPipelineUnit(const CPipelineUnit&) = delete;
    CPipelineUnit& operator=(const CPipelineUnit&) = delete;

    // Each stores `next` and its primitive-ID array, installs its three callbacks here and, when `next` is not null,
    // asks its selector for this unit's single and batch entries.
    void LinkToTessellationUnit(CTessellationUnit* next);
    void LinkToGeometryShaderUnit(CGeometryShaderUnit* next);
    void LinkToStreamOutputUnit(CStreamOutputUnit* next);
    void LinkToPreRastUnit(CPreRastUnit* next);
    void LinkToTailUnit(CPipelineUnit* next);

    // Hands one primitive on: its ID first, then the single entry.
    void HandOnPrimitive(SVertexRecord** vertices, uint32_t primitiveId)
    {
        m_nextPrimitiveIds[0] = primitiveId;
        m_pfnNextPrimitive(m_nextUnit, vertices);
    }

    SVertexRecord* m_vertexPtrs[kBatchVertices];
    SVertexRecord** m_currentVertexPtr = nullptr;
    uint32_t m_topology = 0;
    uint32_t m_outputTopology = 0;
    uint32_t m_primitiveIds[kBatchVertices];
    uint32_t* m_nextPrimitiveIds = nullptr;
    CPipelineUnit* m_nextUnit = nullptr;
    UnitCallback m_pfnNextBeginDraw = nullptr;
    UnitCallback m_pfnNextBeginInstance = nullptr;
    UnitCallback m_pfnNextEndDraw = nullptr;
    UnitEntry m_pfnNextPrimitive = nullptr;
    UnitEntry m_pfnNextBatch = nullptr;
};

// Ends a chain: takes every primitive and event and does nothing with them.
class CTailUnit : public CPipelineUnit {
public:
    CTailUnit() noexcept = default;

    static void BeginDraw(CPipelineUnit* previous);
    static void BeginInstance(CPipelineUnit* previous);
    static void EndDraw(CPipelineUnit* previous);
    static void TakePrimitive(CPipelineUnit* next, SVertexRecord** vertices);
    static void TakeBatch(CPipelineUnit* next, SVertexRecord** vertices);
};

} // namespace DUDI
