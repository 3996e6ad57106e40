// The geometry-shader unit's lane path: the lane input drivers that fill one lane a call, the lane drivers that run a
// batch group by group, the emit and cut callbacks of the lane program, and the forwarders that turn each lane's
// records into points, segments and triangles after a run.
#include "dudi/clip/clip_stage.h"
#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/geometry/geometry_topology.h"

#include <algorithm>

namespace DUDI {
namespace {

using namespace GeometryTopology;

// The step from one lane's column of an input block to the next one's.
constexpr uint32_t kLaneColumnBytes = 4;

uint32_t ZOQ_MS_ABI IgnoreLaneCut(CGeometryShaderUnit*)
{
    return 0;
}

// The lane program emits on stream 0 only; the other streams' emits are dropped.
uint32_t ZOQ_MS_ABI DropLaneEmit(CGeometryShaderUnit*)
{
    return 0;
}

uint64_t Address(GeometryCallback routine)
{
    return reinterpret_cast<uint64_t>(routine);
}

template <GeometryOutput Output, bool ManyInputs>
constexpr UnitEntry kLaneInputs[2][2] = {
    {CGeometryShaderUnit::AddPrimitiveToLane<Output, ManyInputs, false, false>,
     CGeometryShaderUnit::AddPrimitiveToLane<Output, ManyInputs, false, true>},
    {CGeometryShaderUnit::AddPrimitiveToLane<Output, ManyInputs, true, false>,
     CGeometryShaderUnit::AddPrimitiveToLane<Output, ManyInputs, true, true>},
};

template <GeometryOutput Output>
UnitEntry LaneInputOf(bool manyInputs, bool cut, bool primitiveId)
{
    return manyInputs ? kLaneInputs<Output, true>[cut][primitiveId] : kLaneInputs<Output, false>[cut][primitiveId];
}

template <uint32_t K, GeometryOutput Output>
constexpr UnitEntry kLaneDrivers[2][2] = {
    {CGeometryShaderUnit::RunLaneDriver<K, Output, false, false>,
     CGeometryShaderUnit::RunLaneDriver<K, Output, false, true>},
    {CGeometryShaderUnit::RunLaneDriver<K, Output, true, false>,
     CGeometryShaderUnit::RunLaneDriver<K, Output, true, true>},
};

template <uint32_t K>
UnitEntry LaneDriverOf(GeometryOutput output, bool cut, bool primitiveId)
{
    switch (output) {
    case GeometryOutput::Points:
        return kLaneDrivers<K, GeometryOutput::Points>[cut][primitiveId];
    case GeometryOutput::LineStrip:
        return kLaneDrivers<K, GeometryOutput::LineStrip>[cut][primitiveId];
    case GeometryOutput::TriangleStrip:
        return kLaneDrivers<K, GeometryOutput::TriangleStrip>[cut][primitiveId];
    }
    return nullptr;
}

// The lane driver of an input class and output kind. Patch lists and codes without a class get the points driver
// without cut and primitive id, as does an output topology that is not a geometry shader's: the lane path never
// serves them, since the unit keeps such shaders on their one-lane program.
UnitEntry SelectLaneDriver(uint32_t topology, uint32_t outputTopology, bool cut, bool primitiveId)
{
    constexpr UnitEntry kFallback = kLaneDrivers<1, GeometryOutput::Points>[0][0];
    GeometryOutput output;
    if (!OutputKind(outputTopology, &output)) {
        return kFallback;
    }
    switch (InputVertexCount(topology)) {
    case 1:
        return LaneDriverOf<1>(output, cut, primitiveId);
    case 2:
        return LaneDriverOf<2>(output, cut, primitiveId);
    case 3:
        return LaneDriverOf<3>(output, cut, primitiveId);
    case 4:
        return LaneDriverOf<4>(output, cut, primitiveId);
    case 6:
        return LaneDriverOf<6>(output, cut, primitiveId);
    default:
        return kFallback;
    }
}

} // namespace

void CGeometryShaderUnit::SelectLaneInput(uint32_t outputTopology, bool forceCut, UnitEntry* single, UnitEntry* batch)
{
    GeometryOutput output;
    if (!OutputKind(outputTopology, &output)) {
        output = GeometryOutput::Points;
    }
    const uint32_t k = InputVertexCount(m_topology);
    const bool manyInputs = k != kNoClass && VerticesOf(k, m_topology) > 4;
    const bool cut = forceCut || m_shader->m_CutBeforeEnd;
    const bool primitiveId = m_shader->m_UsesPrimitiveId;
    switch (output) {
    case GeometryOutput::Points:
        *single = LaneInputOf<GeometryOutput::Points>(manyInputs, cut, primitiveId);
        break;
    case GeometryOutput::LineStrip:
        *single = LaneInputOf<GeometryOutput::LineStrip>(manyInputs, cut, primitiveId);
        break;
    case GeometryOutput::TriangleStrip:
        *single = LaneInputOf<GeometryOutput::TriangleStrip>(manyInputs, cut, primitiveId);
        break;
    }
    *batch = SelectLaneDriver(m_topology, outputTopology, cut, primitiveId);
}

// Entries the lane program never calls get routines that do nothing rather than null.
void CGeometryShaderUnit::InstallLaneCallbacks(bool staged)
{
    const bool cuts = m_shader->m_CutBeforeEnd && m_output != GeometryOutput::Points;
    m_callbacks[0] = reinterpret_cast<uint64_t>(this);
    m_callbacks[kGeometryEmitEntry] = Address(staged ? EmitLaneVertex<true> : EmitLaneVertex<false>);
    for (uint32_t s = 1; s < kStreamCount; ++s) {
        m_callbacks[kGeometryEmitEntry + s] = Address(DropLaneEmit);
    }
    m_callbacks[kGeometryCutEntry] = Address(cuts ? CutLaneStrip : IgnoreLaneCut);
    for (uint32_t k = kGeometryCutEntry + 1; k < kGeometryCallbackEntries; ++k) {
        m_callbacks[k] = Address(IgnoreLaneCut);
    }
    m_laneContext->SetGeometryCallbacks(m_callbacks);
    m_laneInputSlots = reinterpret_cast<uint64_t*>(m_laneContext->GetInputBufferField());
    m_primitiveIdSlot = reinterpret_cast<uint32_t*>(m_laneContext->GetPrimitiveIdField());
    m_laneGatherOne = LaneGatherOne(*m_shader);
    m_laneGatherGroup = LaneGatherGroup(*m_shader);
    m_laneStoreOutputs = LaneStoreOutputs(*m_shader);
    UnitEntry unusedBatch = nullptr;
    SelectLaneInput(m_shader->m_OutputTopology, true, &m_lanePadEntry, &unusedBatch);
}

// The program writes its outputs to one lane record at the start of the unit's records; the input blocks follow
// each other, one per input vertex.
void CGeometryShaderUnit::BeginLanes()
{
    m_laneContext->SetMainOutputBuffer(reinterpret_cast<uint64_t>(m_outputRecords));
    m_laneRecordStride = (m_shader->m_OutputDeclaration.ElementCount + 2) * kAttributeRegisterBytes;
    m_laneEmitLimit = std::min(m_maxEmittedVertices, kLaneRegionBytes / m_laneRecordStride);
    m_laneInputBlockBytes = m_laneWidth * m_shader->m_InputDeclaration.ElementCount * kAttributeRegisterBytes;
    const uint32_t k = InputVertexCount(m_topology);
    for (uint32_t j = 0; j < k; ++j) {
        m_laneInputSlots[j] = reinterpret_cast<uint64_t>(m_laneInputBuffer + j * m_laneInputBlockBytes);
    }
    std::copy_n(m_laneRegionBases, kGeometryLanes, m_laneWritePointers);
    ResetLaneCursors();
    m_lanesFree = m_laneWidth;
    m_paddedLanes = 0;
    m_laneCutMask = 0;
}

void CGeometryShaderUnit::ResetLaneCursors()
{
    const uint32_t k = InputVertexCount(m_topology);
    for (uint32_t j = 0; j < kLaneCursors; ++j) {
        m_laneInputCursors[j] = m_laneInputBuffer + (j < k ? j * m_laneInputBlockBytes : 0);
    }
}

void CGeometryShaderUnit::RunLaneGroup()
{
    m_emittedVertexCount = 0;
    Run();
}

template <GeometryOutput Output, bool ManyInputs, bool Cut, bool PrimitiveId>
void CGeometryShaderUnit::AddPrimitiveToLane(CPipelineUnit* base, SVertexRecord** vertices)
{
    auto* unit = static_cast<CGeometryShaderUnit*>(base);
    unit->m_laneGatherOne(vertices, unit->m_laneInputCursors);
    --unit->m_lanesFree;
    unit->m_lastInputPointers = vertices;
    if constexpr (PrimitiveId) {
        unit->m_primitiveIdSlot[unit->m_laneWidth - 1 - unit->m_lanesFree] = unit->m_primitiveIds[0];
    }
    if (unit->m_lanesFree != 0) {
        for (uint32_t j = 0; j < (ManyInputs ? kLaneCursors : 4); ++j) {
            unit->m_laneInputCursors[j] += kLaneColumnBytes;
        }
        return;
    }
    unit->RunLaneGroup();
    ForwardLaneOutput<Output, Cut>(unit);
    if constexpr (Cut) {
        unit->m_laneCutMask = 0;
    }
    unit->m_lanesFree = unit->m_laneWidth;
    unit->ResetLaneCursors();
}

// A batch that finds lanes filled by single primitives completes their group first, so that its gathers do not
// overwrite them.
template <uint32_t K, GeometryOutput Output, bool Cut, bool PrimitiveId>
void CGeometryShaderUnit::RunLaneDriver(CPipelineUnit* base, SVertexRecord** vertices)
{
    auto* unit = static_cast<CGeometryShaderUnit*>(base);
    unit->PadLanes();
    unit->m_lastInputPointers = vertices;
    constexpr uint32_t kGroups = kBatchVertices / (kGeometryLanes * K);
    for (uint32_t g = 0; g < kGroups; ++g) {
        unit->m_laneGatherGroup(vertices + g * kGeometryLanes * K, unit->m_laneInputBuffer);
        if constexpr (PrimitiveId) {
            std::copy_n(unit->m_primitiveIds + g * kGeometryLanes, kGeometryLanes, unit->m_primitiveIdSlot);
        }
        unit->RunLaneGroup();
        ForwardLaneOutput<Output, Cut>(unit);
        if constexpr (Cut) {
            unit->m_laneCutMask = 0;
        }
    }
}

void CGeometryShaderUnit::PadLanes()
{
    if (!m_lanePath || m_lanesFree == m_laneWidth) {
        return;
    }
    m_paddedLanes = m_lanesFree;
    // The filler copies carry the last real primitive's ID, which the filler entry takes from entry 0.
    const uint32_t savedId = m_primitiveIds[0];
    m_primitiveIds[0] = m_primitiveIdSlot[m_laneWidth - 1 - m_lanesFree];
    for (uint32_t lane = 0; lane < m_paddedLanes; ++lane) {
        m_lanePadEntry(this, m_lastInputPointers);
    }
    m_primitiveIds[0] = savedId;
    m_paddedLanes = 0;
}

void CGeometryShaderUnit::HandOnStream0()
{
    ++m_pendingOutputPrimitives;
    m_streamEntries[0](m_nextUnit, m_vertexPtrs);
}

// One strip of `count` records from `first`, by the strip rule.
template <GeometryOutput Output>
void CGeometryShaderUnit::ForwardLaneStrip(uint8_t* first, uint32_t count)
{
    const uint32_t s = m_laneRecordStride;
    auto record = [](uint8_t* address) { return reinterpret_cast<SVertexRecord*>(address); };
    if constexpr (Output == GeometryOutput::Points) {
        for (uint32_t r = 0; r < count; ++r) {
            m_vertexPtrs[0] = record(first + r * s);
            HandOnStream0();
        }
    } else if constexpr (Output == GeometryOutput::LineStrip) {
        for (uint32_t r = 0; r + 1 < count; ++r) {
            m_vertexPtrs[0] = record(first + r * s);
            m_vertexPtrs[1] = record(first + (r + 1) * s);
            HandOnStream0();
        }
    } else {
        if (count < 3) {
            return;
        }
        m_vertexPtrs[0] = record(first);
        m_vertexPtrs[1] = record(first + s);
        m_vertexPtrs[2] = record(first + 2 * s);
        m_stripParity = 0;
        for (uint32_t t = 0; t + 2 < count; ++t) {
            HandOnStream0();
            const uint32_t q = m_stripParity;
            m_vertexPtrs[0] = m_vertexPtrs[q + 1];
            m_vertexPtrs[q + 1] = record(reinterpret_cast<uint8_t*>(m_vertexPtrs[2 - q]) + s);
            m_stripParity = q ^ 1;
        }
    }
}

// After a run every lane holds the same number of records. The members with cut split them at the cut bits and leave
// out the filler lanes of a completed partial group.
template <GeometryOutput Output, bool Cut>
void CGeometryShaderUnit::ForwardLaneOutput(CGeometryShaderUnit* unit)
{
    std::copy_n(unit->m_laneRegionBases, kGeometryLanes, unit->m_laneWritePointers);
    const uint32_t active = Cut ? unit->m_laneWidth - unit->m_paddedLanes : unit->m_laneWidth;
    const uint32_t count = unit->m_emittedVertexCount;
    for (uint32_t lane = 0; lane < active; ++lane) {
        uint8_t* first = unit->m_laneRegionBases[lane];
        if (!Cut || Output == GeometryOutput::Points) {
            unit->ForwardLaneStrip<Output>(first, count);
            continue;
        }
        uint32_t start = 0;
        for (uint32_t r = 0; r < count; ++r) {
            if (r + 1 == count || (r < 32 && (unit->m_laneCutMask >> r) & 1)) {
                unit->ForwardLaneStrip<Output>(first + start * unit->m_laneRecordStride, r + 1 - start);
                start = r + 1;
            }
        }
    }
    unit->m_pendingInvocations += active;
}

// One emit of the lane program stores the current outputs of all four lanes. The limit keeps the records inside each
// lane's region also where the emit limit would allow more.
template <bool Staged>
uint32_t CGeometryShaderUnit::EmitLaneVertex(CGeometryShaderUnit* unit)
{
    if (unit->m_emittedVertexCount >= unit->m_laneEmitLimit) {
        return 0;
    }
    ++unit->m_emittedVertexCount;
    auto* const* records = reinterpret_cast<SVertexRecord* const*>(unit->m_laneWritePointers);
    if constexpr (Staged) {
        unit->m_stageContext->ClassifyVertices4(unit->m_stageContext, unit->m_outputRecords, records);
        for (uint32_t lane = 0; lane < kGeometryLanes; ++lane) {
            records[lane]->reuseId = unit->m_nextVertexId + lane;
        }
        unit->m_nextVertexId += kGeometryLanes;
    }
    for (uint32_t lane = 0; lane < kGeometryLanes; ++lane) {
        unit->m_laneOutputSlots[lane] = records[lane]->attributes;
        unit->m_laneWritePointers[lane] += unit->m_laneRecordStride;
    }
    unit->m_laneOutputSlots[kGeometryLanes] = unit->m_outputRecords;
    unit->m_laneStoreOutputs(unit->m_laneOutputSlots, nullptr);
    return 1;
}

uint32_t CGeometryShaderUnit::CutLaneStrip(CGeometryShaderUnit* unit)
{
    if (unit->m_emittedVertexCount != 0) {
        unit->m_laneCutMask |= 1u << ((unit->m_emittedVertexCount - 1) % 32);
    }
    return 0;
}

} // namespace DUDI
