#include "dudi/geometry/geometry_shader_unit.h"

#include "dudi/clip/clip_stage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace DUDI {
namespace {

constexpr uint32_t kPointList = 1;
constexpr uint32_t kLineStrip = 3;
constexpr uint32_t kTriangleStrip = 5;
constexpr uint32_t kFirstPatchList = 33;
constexpr uint32_t kLastPatchList = 64;
// The input class of patch lists takes its vertex count from the topology when it runs.
constexpr uint32_t kPatchVertices = 0;

uint32_t ZOQ_MS_ABI IgnoreCut(CGeometryShaderUnit*)
{
    return 0;
}

void IgnorePrimitive(CPipelineUnit*, SVertexRecord**) {}

// Vertices per input primitive by topology code, kPatchVertices for patch lists, or none.
constexpr uint32_t kNoClass = 0xFFFFFFFF;
uint32_t InputVertexCount(uint32_t topology)
{
    switch (topology) {
    case 1:
        return 1;
    case 2:
    case 3:
        return 2;
    case 4:
    case 5:
        return 3;
    case 10:
    case 11:
        return 4;
    case 12:
    case 13:
        return 6;
    default:
        return topology >= kFirstPatchList && topology <= kLastPatchList ? kPatchVertices : kNoClass;
    }
}

bool OutputKind(uint32_t topology, GeometryOutput* output)
{
    switch (topology) {
    case kPointList:
        *output = GeometryOutput::Points;
        return true;
    case kLineStrip:
        *output = GeometryOutput::LineStrip;
        return true;
    case kTriangleStrip:
        *output = GeometryOutput::TriangleStrip;
        return true;
    default:
        return false;
    }
}

// Vertices of the window a restarted strip still needs before its first primitive.
constexpr uint32_t WindowSize(GeometryOutput output)
{
    return static_cast<uint32_t>(output);
}

using DriverPair = std::array<UnitEntry, 2>;

template <uint32_t K>
constexpr std::array<DriverPair, 3> kDriversOf = {{
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::Points, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::Points, true>},
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::LineStrip, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::LineStrip, true>},
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::TriangleStrip, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::TriangleStrip, true>},
}};

const std::array<DriverPair, 3>* DriversFor(uint32_t k)
{
    switch (k) {
    case 1:
        return &kDriversOf<1>;
    case 2:
        return &kDriversOf<2>;
    case 3:
        return &kDriversOf<3>;
    case 4:
        return &kDriversOf<4>;
    case 6:
        return &kDriversOf<6>;
    case kPatchVertices:
        return &kDriversOf<kPatchVertices>;
    default:
        return nullptr;
    }
}

template <GeometryOutput Output, bool Staged>
constexpr std::array<GeometryCallback, kStreamCount> kEmits = {
    CGeometryShaderUnit::EmitVertex<Output, Staged, 0>, CGeometryShaderUnit::EmitVertex<Output, Staged, 1>,
    CGeometryShaderUnit::EmitVertex<Output, Staged, 2>, CGeometryShaderUnit::EmitVertex<Output, Staged, 3>};

template <GeometryOutput Output>
const std::array<GeometryCallback, kStreamCount>& EmitsOf(bool staged)
{
    return staged ? kEmits<Output, true> : kEmits<Output, false>;
}

CGeometryShaderUnit* GeometryUnitOf(CPipelineUnit* previous)
{
    return static_cast<CGeometryShaderUnit*>(previous->m_nextUnit);
}

} // namespace

CGeometryShaderUnit::CGeometryShaderUnit() noexcept : m_outputRecords{} {}

uint32_t CGeometryShaderUnit::Initialize(uint32_t lanes)
{
    return CShaderUnit::Initialize(ShaderUnitStage::Geometry, lanes, 0);
}

void CGeometryShaderUnit::Setup(const SStageBinding& binding, uint32_t topology, SClipStage* clipStage,
                                uint8_t singleStream)
{
    SetShader(binding, 0);
    m_shader = static_cast<const CGeometryShader*>(binding.Shader);
    m_topology = topology;
    m_stageContext = clipStage;
    m_maxEmittedVertices = m_shader->m_InstanceCount * m_shader->m_MaxOutputVertexCount;
    if (!OutputKind(m_shader->m_OutputTopology, &m_output)) {
        m_output = GeometryOutput::Points;
    }
    FillShaderCallbacks(m_output, clipStage != nullptr);
    m_scalarContext->SetGeometryCallbacks(m_callbacks);
    m_singleInputSlots = reinterpret_cast<uint64_t*>(m_scalarContext->GetInputBufferField());
    m_primitiveIdSlot = reinterpret_cast<uint32_t*>(m_scalarContext->GetPrimitiveIdField());
    m_singleStream = singleStream;
}

void CGeometryShaderUnit::FillShaderCallbacks(GeometryOutput output, bool staged)
{
    const std::array<GeometryCallback, kStreamCount>* emits = nullptr;
    GeometryCallback cut = IgnoreCut;
    switch (output) {
    case GeometryOutput::Points:
        emits = &EmitsOf<GeometryOutput::Points>(staged);
        break;
    case GeometryOutput::LineStrip:
        emits = &EmitsOf<GeometryOutput::LineStrip>(staged);
        cut = CutStrip<GeometryOutput::LineStrip>;
        break;
    case GeometryOutput::TriangleStrip:
        emits = &EmitsOf<GeometryOutput::TriangleStrip>(staged);
        cut = CutStrip<GeometryOutput::TriangleStrip>;
        break;
    }
    m_callbacks[0] = reinterpret_cast<uint64_t>(this);
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        m_callbacks[kGeometryEmitEntry + s] = reinterpret_cast<uint64_t>((*emits)[s]);
    }
    for (uint32_t k = kGeometryCutEntry; k < kGeometryCallbackEntries; ++k) {
        m_callbacks[k] = reinterpret_cast<uint64_t>(cut);
    }
}

void CGeometryShaderUnit::SetStreamEntries(const UnitEntry entries[kStreamCount])
{
    std::copy_n(entries, kStreamCount, m_streamEntries);
}

void CGeometryShaderUnit::SetDirectStreamEntries(uint32_t rasterizedStream)
{
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        m_streamEntries[s] = s == rasterizedStream ? m_pfnNextPrimitive : IgnorePrimitive;
    }
}

void CGeometryShaderUnit::SetOutputLocation(SVertexRecord* record)
{
    m_scalarContext->SetMainOutputBuffer(reinterpret_cast<uint64_t>(record->attributes));
}

void CGeometryShaderUnit::BeginStrips()
{
    for (uint32_t i = 0; i < 3; ++i) {
        m_vertexPtrs[i] = &m_outputRecords[i];
    }
    m_stripParity = 0;
    SetOutputLocation(m_vertexPtrs[WindowSize(m_output)]);
}

void CGeometryShaderUnit::RestartStrip()
{
    m_stripVerticesNeeded = WindowSize(m_output);
    if (m_output == GeometryOutput::TriangleStrip) {
        m_stripParity = 0;
        SetOutputLocation(m_vertexPtrs[2]);
    }
}

template <GeometryOutput Output, bool Staged, uint32_t Stream>
uint32_t CGeometryShaderUnit::EmitVertex(CGeometryShaderUnit* unit)
{
    if (++unit->m_emittedVertexCount > unit->m_maxEmittedVertices) {
        return 0;
    }
    // The vertex just written: the window's newest entry.
    constexpr uint32_t kWindow = WindowSize(Output);
    SVertexRecord* written =
        unit->m_vertexPtrs[Output == GeometryOutput::TriangleStrip ? 2 - unit->m_stripParity : kWindow];
    if constexpr (Staged) {
        unit->m_stageContext->CurrentVertex = written;
        unit->m_stageContext->ClassifyVertex(unit->m_stageContext);
        written->reuseId = unit->m_nextVertexId++;
    }
    if (unit->m_stripVerticesNeeded != 0) {
        --unit->m_stripVerticesNeeded;
    } else {
        ++unit->m_pendingOutputPrimitives;
        unit->m_streamEntries[Stream](unit->m_nextUnit, unit->m_vertexPtrs);
    }
    if constexpr (Output == GeometryOutput::LineStrip) {
        std::swap(unit->m_vertexPtrs[0], unit->m_vertexPtrs[1]);
        unit->SetOutputLocation(unit->m_vertexPtrs[1]);
    } else if constexpr (Output == GeometryOutput::TriangleStrip) {
        SVertexRecord* oldest = unit->m_vertexPtrs[0];
        unit->SetOutputLocation(oldest);
        const uint32_t p = unit->m_stripParity;
        unit->m_vertexPtrs[0] = unit->m_vertexPtrs[p + 1];
        unit->m_vertexPtrs[p + 1] = oldest;
        unit->m_stripParity = p ^ 1;
    }
    return 1;
}

template <GeometryOutput Output>
uint32_t CGeometryShaderUnit::CutStrip(CGeometryShaderUnit* unit)
{
    unit->RestartStrip();
    return 0;
}

template <uint32_t K, GeometryOutput Output>
void CGeometryShaderUnit::RunPrimitive(SVertexRecord* const* vertices, uint32_t k, uint32_t primitiveId)
{
    for (uint32_t j = 0; j < k; ++j) {
        m_singleInputSlots[j] = reinterpret_cast<uint64_t>(vertices[j]->attributes);
    }
    m_emittedVertexCount = 0;
    RestartStrip();
    *m_primitiveIdSlot = primitiveId;
    Run();
}

template <uint32_t K, GeometryOutput Output, bool Batch>
void CGeometryShaderUnit::RunInputDriver(CPipelineUnit* base, SVertexRecord** vertices)
{
    auto* unit = static_cast<CGeometryShaderUnit*>(base);
    const uint32_t k = K == kPatchVertices ? unit->m_topology - (kFirstPatchList - 1) : K;
    const uint32_t count = Batch ? kBatchVertices / k : 1;
    for (uint32_t i = 0; i < count; ++i) {
        unit->RunPrimitive<K, Output>(vertices + i * k, k, unit->m_primitiveIds[i]);
    }
    unit->m_pendingInvocations += count;
}

void CGeometryShaderUnit::SelectGeometryShaderInput(uint32_t outputTopology, UnitEntry* single, UnitEntry* batch)
{
    *single = nullptr;
    *batch = nullptr;
    const uint32_t k = InputVertexCount(m_topology);
    GeometryOutput output;
    const std::array<DriverPair, 3>* drivers = k == kNoClass ? nullptr : DriversFor(k);
    if (!drivers || !OutputKind(outputTopology, &output)) {
        return;
    }
    const DriverPair& pair = (*drivers)[static_cast<uint32_t>(output)];
    *single = pair[0];
    *batch = pair[1];
}

void CGeometryShaderUnit::FoldCounts()
{
    m_invocationTotal += static_cast<uint64_t>(m_shader->m_InstanceCount) * m_pendingInvocations;
    m_outputPrimitiveTotal += m_pendingOutputPrimitives;
    m_pendingInvocations = 0;
    m_pendingOutputPrimitives = 0;
}

void CGeometryShaderUnit::BeginDraw(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    unit->m_pendingInvocations = 0;
    unit->m_pendingOutputPrimitives = 0;
    unit->m_emittedVertexCount = 0;
    unit->m_nextVertexId = 0;
    unit->BeginStrips();
    unit->m_pfnNextBeginDraw(unit);
}

void CGeometryShaderUnit::BeginInstance(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    unit->FoldCounts();
    unit->m_pfnNextBeginInstance(unit);
}

void CGeometryShaderUnit::EndDraw(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    unit->FoldCounts();
    unit->m_pfnNextEndDraw(unit);
}

void CPipelineUnit::LinkToGeometryShaderUnit(CGeometryShaderUnit* next)
{
    m_nextUnit = next;
    m_nextPrimitiveIds = next ? next->m_primitiveIds : nullptr;
    m_pfnNextBeginDraw = CGeometryShaderUnit::BeginDraw;
    m_pfnNextBeginInstance = CGeometryShaderUnit::BeginInstance;
    m_pfnNextEndDraw = CGeometryShaderUnit::EndDraw;
    if (next) {
        next->SelectGeometryShaderInput(next->m_shader->m_OutputTopology, &m_pfnNextPrimitive, &m_pfnNextBatch);
    }
}

} // namespace DUDI
