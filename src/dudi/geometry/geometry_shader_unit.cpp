/*
 * Runs a draw's geometry shader one primitive at a time and assembles the vertices it emits into
 * points, lines and triangles, or hands the draw to the lane path when shader and topology fit the
 * lane buffers. Setup comes first, because linking the preceding unit reads the shader and path it
 * chose. The preceding unit then calls the linked entries: BeginDraw, an input driver per
 * primitive or batch, and EndDraw. While the program runs it calls back into the emit, cut and
 * instance-end routines, which share one strip window, one emit count and the pending statistics
 * with the driver that started it.
 */
#include "dudi/geometry/geometry_shader_unit.h"

#include "brisk/interface/code_container.h"
#include "dudi/clip/clip_stage.h"
#include "dudi/geometry/geometry_topology.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace DUDI {
namespace {

using namespace GeometryTopology;

// Point output keeps no strip between vertices, so a cut has nothing to restart.
uint32_t ZOQ_MS_ABI IgnoreCut(CGeometryShaderUnit*)
{
    return 0;
}

void IgnorePrimitive(CPipelineUnit*, SVertexRecord**) {}

using DriverPair = std::array<UnitEntry, 2>;

// The rows are indexed by the value of GeometryOutput and the columns by single or batch, so the
// order here must follow the enumeration.
template <uint32_t K>
constexpr std::array<DriverPair, 3> kDriversOf = {{
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::Points, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::Points, true>},
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::LineStrip, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::LineStrip, true>},
    {CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::TriangleStrip, false>,
     CGeometryShaderUnit::RunInputDriver<K, GeometryOutput::TriangleStrip, true>},
}};

// Patch lists of every size share the kPatchVertices drivers, which read the real vertex count
// from the topology at run time.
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

// Indexed by the value of GeometryOutput, like the driver rows.
constexpr std::array<GeometryCallback, 3> kInstanceEnds = {
    CGeometryShaderUnit::EndInstance<GeometryOutput::Points>,
    CGeometryShaderUnit::EndInstance<GeometryOutput::LineStrip>,
    CGeometryShaderUnit::EndInstance<GeometryOutput::TriangleStrip>};

// The link callbacks receive the preceding unit, not this one. The cast is unchecked, so they may
// be called only while that unit's m_nextUnit is a geometry-shader unit.
CGeometryShaderUnit* GeometryUnitOf(CPipelineUnit* previous)
{
    return static_cast<CGeometryShaderUnit*>(previous->m_nextUnit);
}

} // namespace

CGeometryShaderUnit::CGeometryShaderUnit() noexcept : m_outputRecords{} {}

CGeometryShaderUnit::~CGeometryShaderUnit()
{
    FreeAligned64(m_laneInputBuffer);
    FreeAligned64(m_laneOutputBuffer);
}

uint32_t CGeometryShaderUnit::Initialize(uint32_t lanes)
{
    if (const uint32_t result = CShaderUnit::Initialize(ShaderUnitStage::Geometry, lanes, 0)) {
        return result;
    }
    return InitializeLaneBuffers(lanes);
}

uint32_t CGeometryShaderUnit::InitializeLaneBuffers(uint32_t lanes)
{
    m_laneWidth = lanes;
    // The lane emit stores four lanes' outputs, so only a pipeline of four lanes gets the buffers; another width keeps
    // every shader on its one-lane program, and the lane members exist for four lanes alone.
    if (!kBuiltInSettings.GeometryLaneBuffers || lanes != kGeometryLanes) {
        return 0;
    }
    // A receiver may read a whole vertex record at the last lane's last record.
    const size_t outputBytes = size_t{lanes} * kLaneRegionBytes + sizeof(SVertexRecord);
    m_laneOutputBuffer = static_cast<uint8_t*>(AllocateAligned64(outputBytes));
    m_laneInputBuffer =
        m_laneOutputBuffer ? static_cast<uint8_t*>(AllocateAligned64(lanes * kLaneInputBytes)) : nullptr;
    // A failure of either allocation ends here with both pointers null, so the destructor does not
    // free the output buffer a second time and Setup, which tests that pointer, stays on the
    // one-lane program.
    if (!m_laneInputBuffer) {
        FreeAligned64(m_laneOutputBuffer);
        m_laneOutputBuffer = nullptr;
        return kOutOfMemory;
    }
    std::memset(m_laneOutputBuffer, 0, outputBytes);
    std::memset(m_laneInputBuffer, 0, lanes * kLaneInputBytes);
    // Regions lie 384 bytes apart: lane 2 starts at byte 768, and the four together take 1536
    // bytes before the spare record.
    for (uint32_t lane = 0; lane < kGeometryLanes; ++lane) {
        m_laneRegionBases[lane] = m_laneOutputBuffer + lane * kLaneRegionBytes;
    }
    return 0;
}

bool CGeometryShaderUnit::Setup(const SStageBinding& binding, uint32_t topology, SClipStage* clipStage,
                                uint8_t singleStream)
{
    m_shader = static_cast<const CGeometryShader*>(binding.Shader);
    m_topology = topology;
    m_stageContext = clipStage;
    // The declared maximum bounds each instance, as on the graphics processor: the program runs a primitive's
    // instances one after the other and calls the instance-end cut after each, which starts the count again. A
    // limit of all instances of a run together would let one instance emit into the room of the next.
    m_maxEmittedVertices = m_shader->m_MaxOutputVertexCount;
    if (!OutputKind(m_shader->m_OutputTopology, &m_output)) {
        m_output = GeometryOutput::Points;
    }
    // FitsLaneBuffers reads m_topology and dereferences m_LaneProgram, so the topology is stored
    // earlier and the program is tested first.
    m_lanePath = m_shader->m_LaneProgram && m_laneOutputBuffer && FitsLaneBuffers(*m_shader);
    const WGFShaderCompiler::ICodeContainer* program =
        m_lanePath ? m_shader->m_LaneProgram : m_shader->m_OneLaneProgram;
    if (!program || SetShader(binding, m_lanePath ? 1 : 0) == 0) {
        return false;
    }
    if (m_lanePath) {
        InstallLaneCallbacks(clipStage != nullptr);
    } else {
        InstallCallbacks(clipStage != nullptr);
    }
    m_singleStream = singleStream;
    return true;
}

// The lane path needs the shader's lane routines and inputs and records that fit the lane buffers.
bool CGeometryShaderUnit::FitsLaneBuffers(const CGeometryShader& shader) const
{
    // Patch lists are refused because their vertex count is not a fixed class; a lane program
    // compiled for another vector size is refused as well.
    const uint32_t k = InputVertexCount(m_topology);
    if (k == kNoClass || k == kPatchVertices || shader.m_LaneProgram->GetVectorSize() != m_laneWidth) {
        return false;
    }
    // Inputs take 16 bytes per element and vertex in each lane. A triangle with 5 elements needs 5
    // x 3 x 16 = 240 bytes and fits in 256; with 6 it needs 288 and the shader runs on its
    // one-lane program. The two extra registers in the record size are the record's header, so at
    // most 22 output elements fit in a 384-byte region.
    const uint32_t inputBytes = shader.m_InputDeclaration.ElementCount * k * kAttributeRegisterBytes;
    const uint32_t recordBytes = (shader.m_OutputDeclaration.ElementCount + 2) * kAttributeRegisterBytes;
    return LaneGatherOne(shader) && LaneGatherGroup(shader) && LaneStoreOutputs(shader) &&
           inputBytes <= kLaneInputBytes && recordBytes <= kLaneRegionBytes &&
           shader.m_OutputDeclaration.ElementCount * kGeometryLanes * kAttributeRegisterBytes <=
               sizeof(m_outputRecords);
}

void CGeometryShaderUnit::InstallCallbacks(bool staged)
{
    FillShaderCallbacks(m_output, staged);
    m_scalarContext->SetGeometryCallbacks(m_callbacks);
    // These two point into the fields of m_scalarContext, which lets RunPrimitive set inputs by
    // plain stores. They must be fetched before the first run.
    m_singleInputSlots = reinterpret_cast<uint64_t*>(m_scalarContext->GetInputBufferField());
    m_primitiveIdSlot = reinterpret_cast<uint32_t*>(m_scalarContext->GetPrimitiveIdField());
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
    // The program passes entry 0 back as the argument of each callback, which is how the static
    // routines find their unit. The emits follow in stream order, then the cuts, which are the
    // same routine for every stream because the streams share one window.
    m_callbacks[0] = reinterpret_cast<uint64_t>(this);
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        m_callbacks[kGeometryEmitEntry + s] = reinterpret_cast<uint64_t>((*emits)[s]);
    }
    for (uint32_t k = kGeometryCutEntry; k < kGeometryInstanceEndEntry; ++k) {
        m_callbacks[k] = reinterpret_cast<uint64_t>(cut);
    }
    m_callbacks[kGeometryInstanceEndEntry] = reinterpret_cast<uint64_t>(kInstanceEnds[static_cast<uint32_t>(output)]);
}

void CGeometryShaderUnit::SetStreamEntries(const UnitEntry entries[kStreamCount])
{
    std::copy_n(entries, kStreamCount, m_streamEntries);
}

// Copies m_pfnNextPrimitive as it is now, so this unit's own onward link must be made first and
// this call repeated when that link changes.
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

// Gives the window its three records in a known order and points the program at the newest entry:
// 0 for points, 1 for lines, 2 for triangles. The number of vertices still needed is left to
// RestartStrip, which runs before every primitive.
void CGeometryShaderUnit::BeginStrips()
{
    for (uint32_t i = 0; i < 3; ++i) {
        m_vertexPtrs[i] = &m_outputRecords[i];
    }
    m_stripParity = 0;
    SetOutputLocation(m_vertexPtrs[WindowSize(m_output)]);
}

// A cut leaves the outputs as the program wrote them (Direct3D 11.3, 22.8.1), and the program may already have written
// the next vertex into the record at the output location: entry 1 after an odd number of emits. That record becomes
// entry 2, where a new strip's first vertex is read from, in place of pointing the output location at another record.
void CGeometryShaderUnit::RestartStrip()
{
    // Lines need only this count, since their output location is entry 1 after every emit, and
    // points have no window to wait for.
    m_stripVerticesNeeded = WindowSize(m_output);
    if (m_output == GeometryOutput::TriangleStrip) {
        if (std::exchange(m_stripParity, 0) != 0) {
            std::swap(m_vertexPtrs[1], m_vertexPtrs[2]);
        }
        SetOutputLocation(m_vertexPtrs[2]);
    }
}

template <GeometryOutput Output, bool Staged, uint32_t Stream>
uint32_t CGeometryShaderUnit::EmitVertex(CGeometryShaderUnit* unit)
{
    // Refused vertices are counted too, so after the limit every further emit of the instance is
    // refused. With a limit of 3, the fourth emit stops here before it touches the window.
    if (++unit->m_emittedVertexCount > unit->m_maxEmittedVertices) {
        // The program ends its run at a refused vertex; while later instances of the run remain to be run, the
        // vertex is dropped all the same but the answer lets the program go on to them.
        return unit->m_instancesLeft == 0 ? 0 : 1;
    }
    // The vertex just written: the window's newest entry.
    constexpr uint32_t kWindow = WindowSize(Output);
    SVertexRecord* written =
        unit->m_vertexPtrs[Output == GeometryOutput::TriangleStrip ? 2 - unit->m_stripParity : kWindow];
    // The stage takes its vertex through CurrentVertex, so that is set before the call, and
    // classification and id are in place before the record is handed on. Each emit gets a fresh
    // id; a vertex shared by neighbouring strip primitives keeps its own, because its record stays
    // in the window.
    if constexpr (Staged) {
        unit->m_stageContext->CurrentVertex = written;
        unit->m_stageContext->ClassifyVertex(unit->m_stageContext);
        written->reuseId = unit->m_nextVertexId++;
    }
    // A triangle strip starts at 2, so its first two vertices only count down and each later one
    // completes a triangle: 5 vertices give 3 triangles. The primitive is counted even when the
    // stream's entry ignores it.
    if (unit->m_stripVerticesNeeded != 0) {
        --unit->m_stripVerticesNeeded;
    } else {
        ++unit->m_pendingOutputPrimitives;
        unit->m_streamEntries[Stream](unit->m_nextUnit, unit->m_vertexPtrs);
    }
    // The vertex just written becomes entry 0, the start of the next segment, and the older record
    // is reused for the next vertex.
    if constexpr (Output == GeometryOutput::LineStrip) {
        std::swap(unit->m_vertexPtrs[0], unit->m_vertexPtrs[1]);
        unit->SetOutputLocation(unit->m_vertexPtrs[1]);
    } else if constexpr (Output == GeometryOutput::TriangleStrip) {
        // The oldest record is reused and the new slot alternates between entries 2 and 1, which
        // keeps the winding of a strip constant. Vertices v0 to v4 are handed on as (v0, v1, v2),
        // (v1, v3, v2) and (v2, v3, v4). The entry read as newest at the next emit is 2 -
        // m_stripParity, so pointers and parity must change together.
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

template <GeometryOutput Output>
uint32_t CGeometryShaderUnit::EndInstance(CGeometryShaderUnit* unit)
{
    unit->m_emittedVertexCount = 0;
    // Stops at 0 rather than wrapping. With 3 instances the count runs 2, 1, 0, so it is 0 during
    // the last one and a refused vertex there ends the run.
    unit->m_instancesLeft -= unit->m_instancesLeft != 0 ? 1 : 0;
    unit->RestartStrip();
    return 0;
}

template <uint32_t K, GeometryOutput Output>
void CGeometryShaderUnit::RunPrimitive(SVertexRecord* const* vertices, uint32_t k, uint32_t primitiveId)
{
    // The program reads the vertices in place through these pointers, so the records must stay
    // unchanged until Run returns.
    for (uint32_t j = 0; j < k; ++j) {
        m_singleInputSlots[j] = reinterpret_cast<uint64_t>(vertices[j]->attributes);
    }
    // The callbacks use this state during Run, so it is reset beforehand. The previous primitive
    // may have left a half-built strip, which must not join this one.
    m_emittedVertexCount = 0;
    m_instancesLeft = m_shader->m_InstanceCount > 1 ? m_shader->m_InstanceCount - 1 : 0;
    RestartStrip();
    *m_primitiveIdSlot = primitiveId;
    Run();
}

// A batch holds as many whole primitives as 96 pointers allow: 32 triangles, or 19 patches of 5
// vertices with the last pointer unused. Ids come from m_primitiveIds, which the preceding unit
// reaches through its link, one per primitive.
template <uint32_t K, GeometryOutput Output, bool Batch>
void CGeometryShaderUnit::RunInputDriver(CPipelineUnit* base, SVertexRecord** vertices)
{
    auto* unit = static_cast<CGeometryShaderUnit*>(base);
    const uint32_t k = VerticesOf(K, unit->m_topology);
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
    // Both entries stay null for a topology or output without a class; the topology is the one
    // kept by Setup.
    if (!drivers || !OutputKind(outputTopology, &output)) {
        return;
    }
    const DriverPair& pair = (*drivers)[static_cast<uint32_t>(output)];
    *single = pair[0];
    *batch = pair[1];
}

void CGeometryShaderUnit::FoldCounts()
{
    // Drivers count primitives, while the total counts shader instances: 10 primitives of a shader
    // with 4 instances add 40. The widening comes before the multiplication so that the product
    // cannot overflow 32 bits.
    m_invocationTotal += static_cast<uint64_t>(m_shader->m_InstanceCount) * m_pendingInvocations;
    m_outputPrimitiveTotal += m_pendingOutputPrimitives;
    m_pendingInvocations = 0;
    m_pendingOutputPrimitives = 0;
}

// Pending counts are cleared without being added to the totals, so a draw's last counts are kept
// only if EndDraw ran for it.
void CGeometryShaderUnit::BeginDraw(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    unit->m_pendingInvocations = 0;
    unit->m_pendingOutputPrimitives = 0;
    unit->m_emittedVertexCount = 0;
    unit->m_nextVertexId = 0;
    if (unit->m_lanePath) {
        unit->BeginLanes();
    } else {
        unit->BeginStrips();
    }
    unit->m_pfnNextBeginDraw(unit);
}

void CGeometryShaderUnit::BeginInstance(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    // Padding comes before folding, so anything it adds to the pending counts belongs to the
    // instance that just ended.
    unit->PadLanes();
    unit->FoldCounts();
    unit->m_pfnNextBeginInstance(unit);
}

void CGeometryShaderUnit::EndDraw(CPipelineUnit* previous)
{
    CGeometryShaderUnit* unit = GeometryUnitOf(previous);
    unit->PadLanes();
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
    // Without a unit there is no shader to choose drivers by, so the primitive and batch entries
    // keep their former values.
    if (!next) {
        return;
    }
    // The chosen entries are specialised for the shader's path, input class and output kind, so
    // the link must be made again after a Setup that changes any of them.
    const uint32_t output = next->m_shader->m_OutputTopology;
    if (next->m_lanePath) {
        next->SelectLaneInput(output, false, &m_pfnNextPrimitive, &m_pfnNextBatch);
    } else {
        next->SelectGeometryShaderInput(output, &m_pfnNextPrimitive, &m_pfnNextBatch);
    }
}

} // namespace DUDI
