/*
 * Carries a draw from its parameters to shaded vertex records. SetState must come first, as it
 * picks the shading routine and the input slots that later steps use; Initialize must have
 * succeeded before an indexed draw, which needs the analysis storage. Draw goes to an indexed or a
 * non-indexed setup, which prepares the fetch state once and then, for each instance, resets the
 * counters, runs the per-instance fetch and starts the assembly kernel. The fetchers turn vertex
 * numbers or indices into records in m_FetchWindow and pass the records that need shading, with
 * their indices in m_ShadeIndices, to the shading routine.
 */
#include "dudi/ia/input_assembler_unit.h"

#include "dudi/clip/clip_stage.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/ia/topology.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/draw_parameters.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace DUDI {

namespace {

// The kinds of post-vertex-shader lookup of an indexed fetcher.
constexpr uint32_t kLruCache = 0;
// The record and the decision to shade come from the plan byte of the position.
constexpr uint32_t kPlannedCache = 1;
// Each position takes the next record in turn and is shaded, even when its index repeats.
constexpr uint32_t kFreshRecords = 2;

// The kinds of shading routine.
constexpr uint32_t kShadeOneVertex = 0;
// The fetch writes straight into the record's attributes and no shader runs.
constexpr uint32_t kShadePassThrough = 1;
constexpr uint32_t kShadeLanes = 2;

// Patch list topologies start at 33 for one control point, so topology 40, with 8 points, may use
// a plan and 41, with 9, may not.
constexpr uint32_t kPlannedPatchControlPointLimit = 8;

// How far the vertex positions advance from one primitive to the next, for the cache plan's use.
constexpr uint32_t VertexAdvance(uint32_t topology)
{
    switch (topology) {
    case Topology::LineStrip:
    case Topology::TriangleStrip:
    case Topology::LineStripAdjacency:
        return 1;
    case Topology::TriangleStripAdjacency:
        return 2;
    default:
        return PrimitiveVertices(topology);
    }
}

// Clamps instead of wrapping: 0xFFFFFFF0 + 0x20 gives 0xFFFFFFFF. A wrapped start position would
// land back at the front of the index buffer and read real but wrong indices.
constexpr uint32_t SaturatingAdd(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t{a} + b;
    return sum > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(sum);
}

// Any format other than the 32-bit one counts as 16-bit.
uint32_t IndexSizeOf(uint32_t format)
{
    return format == kIndexFormat32 ? 4 : 2;
}

} // namespace

// Leaves the unit with a usable default index range of one segment, which stands in whenever a
// draw has no index buffer.
template <uint32_t Lanes>
CInputAssemblerUnit<Lanes>::CInputAssemblerUnit() noexcept : m_BatchAssembly(kBuiltInSettings.BatchAssembly)
{
    InitVertexCacheStorage(m_Cache);
    m_DefaultIndexRange.Kind = static_cast<uint32_t>(IndexKind::NoIndexBuffer);
    m_DefaultIndexRange.SegmentCount = 1;
    m_IndexRange = &m_DefaultIndexRange;
    // The entry after the lane destinations holds the source, because WriteLaneOutputs receives
    // only this array.
    m_LaneOutputGroup[Lanes] = m_LaneOutput;
    SelectIndexFetchers();
}

// A range held for an indexed draw is released by m_HeldIndexRange itself; only the default
// record's arrays are freed by hand.
template <uint32_t Lanes>
CInputAssemblerUnit<Lanes>::~CInputAssemblerUnit()
{
    FreeAssemblyBuffers();
    delete[] m_DefaultIndexRange.Segments;
    delete[] m_DefaultIndexRange.CachePlan;
}

template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::Initialize()
{
    return AllocateAssemblyBuffers();
}

// A repeated call keeps the storage it already has.
template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::AllocateAssemblyBuffers()
{
    if (!m_Analysis) {
        m_Analysis = new (std::nothrow) SIndexAnalysisContext;
        if (!m_Analysis) {
            return kOutOfMemory;
        }
        // Plain new leaves the context uninitialised, so the list fields are set here. The hash
        // table, the next uses (1 MiB) and the cache model are left alone, since building a plan
        // fills them first.
        m_Analysis->SegmentList = nullptr;
        m_Analysis->SegmentCount = 0;
        m_Analysis->SegmentCapacity = 0;
    }
    return kSuccess;
}

// The segment list is a raw pointer that the context does not free, so it has to go before the
// context.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::FreeAssemblyBuffers()
{
    if (m_Analysis) {
        delete[] m_Analysis->SegmentList;
        delete m_Analysis;
        m_Analysis = nullptr;
    }
}

// Fills the dispatch tables once, so that a draw chooses by index. Fetchers are indexed by cache
// kind, then tail, then 32-bit indices; shading routines by whether a geometry shader follows,
// then by shading kind.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::SelectIndexFetchers()
{
    m_NonIndexedFetcher = &FetchVertices;
    m_IndexFetchers[kLruCache][0][0] = &FetchIndices<uint16_t, false, kLruCache>;
    m_IndexFetchers[kLruCache][0][1] = &FetchIndices<uint32_t, false, kLruCache>;
    m_IndexFetchers[kLruCache][1][0] = &FetchIndices<uint16_t, true, kLruCache>;
    m_IndexFetchers[kLruCache][1][1] = &FetchIndices<uint32_t, true, kLruCache>;
    m_IndexFetchers[kPlannedCache][0][0] = &FetchIndices<uint16_t, false, kPlannedCache>;
    m_IndexFetchers[kPlannedCache][0][1] = &FetchIndices<uint32_t, false, kPlannedCache>;
    m_IndexFetchers[kPlannedCache][1][0] = &FetchIndices<uint16_t, true, kPlannedCache>;
    m_IndexFetchers[kPlannedCache][1][1] = &FetchIndices<uint32_t, true, kPlannedCache>;
    m_IndexFetchers[kFreshRecords][0][0] = &FetchIndices<uint16_t, false, kFreshRecords>;
    m_IndexFetchers[kFreshRecords][0][1] = &FetchIndices<uint32_t, false, kFreshRecords>;
    m_IndexFetchers[kFreshRecords][1][0] = &FetchIndices<uint16_t, true, kFreshRecords>;
    m_IndexFetchers[kFreshRecords][1][1] = &FetchIndices<uint32_t, true, kFreshRecords>;
    m_ShadingRoutines[0][kShadeOneVertex] = &ShadeVertices<false, kShadeOneVertex>;
    m_ShadingRoutines[0][kShadePassThrough] = &ShadeVertices<false, kShadePassThrough>;
    m_ShadingRoutines[0][kShadeLanes] = &ShadeVertices<false, kShadeLanes>;
    m_ShadingRoutines[1][kShadeOneVertex] = &ShadeVertices<true, kShadeOneVertex>;
    m_ShadingRoutines[1][kShadePassThrough] = &ShadeVertices<true, kShadePassThrough>;
    m_ShadingRoutines[1][kShadeLanes] = &ShadeVertices<true, kShadeLanes>;
}

// A shader that reads SV_VertexID or SV_InstanceID, a layout with per-instance data or a used slot without a buffer
// never takes the pass-through shortcut.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::SetState(const SDrawState* state, const CFetchProgram* fetchProgram,
                                          uint8_t geometryShaderFollows, uint32_t primitiveIdPosition, uint8_t,
                                          SClipStage* clipStage, const SVertexProgram& vertexShader)
{
    m_State = state;
    m_topology = state->Topology;
    m_GeometryShaderFollows = geometryShaderFollows;
    m_FetchProgram = fetchProgram;
    m_VertexShader = vertexShader;
    m_PrimitiveIdOffset =
        primitiveIdPosition == kNoPrimitiveId ? kNoPrimitiveId : SuppliedPrimitiveIdOffset(primitiveIdPosition);

    const uint32_t width = vertexShader.SimdWidth;
    // Finds where an ID goes in the shader input, where each position takes up `width` entries. A
    // shader that does not declare the ID gets a spare position, so the shading routines can store
    // both IDs without testing.
    const auto slot = [&](uint32_t position, uint32_t spare) {
        const uint32_t at = position == SVertexProgram::kNoInputPosition ? spare : position;
        return reinterpret_cast<uint32_t*>(m_ShaderInput + at * width);
    };
    m_VertexIdSlot = slot(vertexShader.VertexIdPosition, kSpareVertexIdPosition);
    m_InstanceIdSlot = slot(vertexShader.InstanceIdPosition, kSpareInstanceIdPosition);
    bool passThrough = vertexShader.PassThrough && vertexShader.VertexIdPosition == SVertexProgram::kNoInputPosition &&
                       vertexShader.InstanceIdPosition == SVertexProgram::kNoInputPosition;

    bool slotMissing = false;
    // Only slots that the layout uses count; an unused slot may stay empty without giving up the
    // shortcut.
    for (uint32_t s = 0; s < kInputSlots; ++s) {
        slotMissing |= fetchProgram->m_Layout->m_SlotRecords[s].Used && !state->VertexBuffers[s].Buffer;
    }
    if (slotMissing || fetchProgram->m_HasPerInstanceElements) {
        passThrough = false;
    }
    // Lane shading needs a shader compiled for exactly this lane count. Any other width runs one
    // vertex at a time, unless the shader passes through.
    m_LaneFlag = !passThrough && width == Lanes;
    m_PassThrough = passThrough;
    m_ClipStage = clipStage;
    const uint32_t kind = m_LaneFlag ? kShadeLanes : passThrough ? kShadePassThrough : kShadeOneVertex;
    m_ShadingRoutine = m_ShadingRoutines[geometryShaderFollows ? 1 : 0][kind];

    const CShader* hull = state->Binding(Stage::Hull).Shader;
    const CShader* domain = state->Binding(Stage::Domain).Shader;
    // Set for a patch list with both stages bound when at least one of the two shaders has no lane
    // program.
    m_TessellationProgramFlag =
        hull && domain && IsPatchList(m_topology) && (!hull->m_LaneProgram || !domain->m_LaneProgram);
}

// Translates each kind of draw into the arguments of the two setups. Non-instanced draws carry the
// first vertex or index and first primitive of their piece, instanced ones the first instance, so
// that IDs run on from piece to piece.
template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::Draw(const SDrawParameters* draw)
{
    m_Draw = draw;
    const SDrawParameters& d = *draw;
    switch (d.Kind) {
    // The piece offset stays apart from the start vertex, because vertex IDs include the former
    // but not the latter. With StartVertex 100, PieceFirstVertex 30 and 30 vertices, the IDs run
    // from 30 to 59.
    case DrawKind::Draw:
        return SetupDraw(d.VertexCount, 1, d.StartVertex, 0, d.PieceFirstVertex, d.PieceFirstPrimitive, 0);
    case DrawKind::DrawIndexed:
        return SetupDrawIndexed(d.IndexCount, 1, d.PieceFirstIndex + d.StartIndex, d.BaseVertex, 0,
                                d.PieceFirstPrimitive, 0);
    case DrawKind::DrawInstanced:
        return SetupDraw(d.VertexCount, d.InstanceCount, d.StartVertex, d.StartInstance, 0, 0, d.PieceFirstInstance);
    case DrawKind::DrawIndexedInstanced:
        return SetupDrawIndexed(d.IndexCount, d.InstanceCount, d.PieceFirstIndex + d.StartIndex, d.BaseVertex,
                                d.StartInstance, 0, d.PieceFirstInstance);
    case DrawKind::DrawAuto:
        return SetupDraw(d.VertexCount, 1, 0, 0, 0, 0, 0);
    }
    return kFail;
}

// Resets what an earlier indexed draw may have left behind: its range, its plan and its
// fresh-record mode. It fails before the begin-draw hook runs, so a failed draw calls neither that
// hook nor the end-draw one.
template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::BeginDraw()
{
    // Input registers that no element writes read as zero instead of keeping values from the
    // previous draw.
    std::memset(m_ShaderInput, 0, sizeof(m_ShaderInput));
    m_IndexRange = &m_DefaultIndexRange;
    m_HeldIndexRange.reset();
    m_FirstIndexPosition = 0;
    m_IndexCapacity = 0;
    m_CachePlan = nullptr;
    m_IndexSpan = {0, 0, 0};
    m_FreshRecords = 0;
    ChooseAssemblyPath();
    if (!m_AssemblyKernel) {
        return kFail;
    }
    m_Fetcher = m_NonIndexedFetcher;
    m_InstancePrimitives = m_InstanceVertices = m_InstanceShadedVertices = 0;
    m_pfnNextBeginDraw(this);
    return kSuccess;
}

// Adds the current instance's counts to the totals without clearing them. The caller must reset
// them before the next fold, or the same instance would be counted twice.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::FoldInstanceCounters()
{
    m_InputAssemblerPrimitives += m_InstancePrimitives;
    m_InputAssemblerVertices += m_InstanceVertices;
    m_VertexShaderInvocations += m_InstanceShadedVertices;
}

// Folds the previous instance before counting a new one. For the first instance this adds the
// zeros set at the start of the draw; the last instance is folded by the setup after its loop.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::StartInstance()
{
    FoldInstanceCounters();
    m_InstancePrimitives = m_InstanceVertices = m_InstanceShadedVertices = 0;
    m_pfnNextBeginInstance(this);
}

template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::SetupDraw(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                               uint32_t startInstance, uint32_t vertexOffset, uint32_t primitiveOffset,
                                               uint32_t instanceOffset)
{
    m_FirstPrimitiveId = primitiveOffset;
    if (const uint32_t result = BeginDraw(); result != kSuccess) {
        return result;
    }
    // The range is given as the largest and smallest vertex number, without the start vertex,
    // which is passed separately.
    const SFetchDrawRange range = {
        vertexCount + vertexOffset - 1, vertexOffset, instanceOffset, instanceCount, m_ShaderInput, m_LaneFlag, Lanes};
    PrepareVertexFetchState(*m_FetchProgram, m_FetchState, m_State->VertexBuffers, startVertex, startInstance, range);
    // Instance IDs start at the piece's first instance and leave out startInstance, which only
    // reaches the fetch state.
    uint32_t instanceId = instanceOffset;
    for (uint32_t i = 0; i < instanceCount; ++i, ++instanceId) {
        StartInstance();
        // Every instance reads the same vertex numbers again, and takes its records from the first
        // one on.
        m_VertexIdCounter = vertexOffset;
        BeginInstanceFetch(instanceId);
        m_RunLength = vertexCount;
        m_Cache.CyclicCounter = 0;
        m_AssemblyKernel(this);
        m_InstanceVertices += vertexCount;
        // BeginInstanceFetch set the running ID back to m_FirstPrimitiveId, so the difference is
        // the number of primitives this instance advanced it by.
        m_InstancePrimitives += m_RunningPrimitiveId - m_FirstPrimitiveId;
    }
    FoldInstanceCounters();
    m_pfnNextEndDraw(this);
    return kSuccess;
}

// Must run before the kernel of each instance: it gives all lanes the instance ID, restarts the
// primitive IDs and fetches the per-instance elements, which the per-vertex fetches leave alone.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::BeginInstanceFetch(uint32_t instanceId)
{
    std::fill_n(m_InstanceIds, Lanes, instanceId);
    m_RunningPrimitiveId = m_FirstPrimitiveId;
    m_FetchState.BeginInstanceRoutine()(m_FetchProgram, &m_FetchState, instanceId);
}

// The default record is not of the 32-bit kind, so a draw without an index buffer uses the 16-bit
// fetchers.
template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::IndexSize() const
{
    return m_IndexRange->Kind == static_cast<uint32_t>(IndexKind::Bits32) ? 4 : 2;
}

// Without an index buffer (or with format 0) every position reads index 0 through the default record. When the
// pixel shader reads the primitive ID from the records, no record may serve two positions, so the cache is not used.
template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::BeginDrawIndexed(uint32_t startIndex, uint32_t indexCount)
{
    std::memset(m_ShaderInput, 0, sizeof(m_ShaderInput));
    m_IndexRange = &m_DefaultIndexRange;
    m_HeldIndexRange.reset();
    m_FirstIndexPosition = 0;
    m_IndexCapacity = 0;
    m_CachePlan = nullptr;
    m_IndexSpan = {0, startIndex, indexCount};
    // Decided before the plan is considered, since a plan may give one record to several
    // positions.
    m_FreshRecords = m_PrimitiveIdOffset != kNoPrimitiveId;
    CBuffer* buffer = m_State->IndexBuffer;
    if (buffer && m_State->IndexFormat != 0) {
        const SIndexBinding binding = {buffer, m_State->IndexFormat, m_State->IndexOffset};
        SDrawParameters draw = {};
        draw.IndexCount = indexCount;
        draw.StartIndex = startIndex;
        // The draw holds its record while it walks it, as a build on another worker may drop the buffer's caches.
        static_cast<void>(buffer->BuildIndexRangeInfo(*m_Analysis, binding, draw, &m_HeldIndexRange));
        m_IndexRange = m_HeldIndexRange.get();
        // Puts the default record back before failing, so m_IndexRange is not left null.
        if (!m_IndexRange) {
            m_IndexRange = &m_DefaultIndexRange;
            return kOutOfMemory;
        }
        const uint32_t indexSize = IndexSizeOf(binding.Format);
        const SLevelDimensions* dimensions = buffer->GetMipDimensions(0);
        m_IndexData = reinterpret_cast<const uint8_t*>(buffer->GetSubresourceData(0));
        // Turns the byte offset into an index position: offset 12 with 16-bit indices is position
        // 6. The setup adds the draw's start index later.
        m_FirstIndexPosition = binding.ByteOffset / indexSize;
        m_IndexCapacity = dimensions ? dimensions->Width / indexSize : 0;
        m_IndexSpan.ByteOffset = binding.ByteOffset;
        const uint32_t advance = VertexAdvance(m_topology);
        // A plan is used only when a batch holds a whole number of advances and a patch has few
        // enough control points.
        const bool planFits = kBatchVertices % advance == 0 &&
                              !(IsPatchList(m_topology) && m_topology - 32 > kPlannedPatchControlPointLimit);
        if (planFits && !m_FreshRecords) {
            // Can still be null when none was built, and the LRU lookup is then chosen.
            m_CachePlan = m_IndexRange->CachePlan;
        }
    }
    ChooseAssemblyPath();
    if (!m_AssemblyKernel) {
        return kFail;
    }
    // Must follow the choice of range, plan and fresh records, which together select the fetcher.
    m_Fetcher = InSegmentFetcher();
    m_InstancePrimitives = m_InstanceVertices = m_InstanceShadedVertices = 0;
    m_pfnNextBeginDraw(this);
    return kSuccess;
}

// Fresh records take precedence over a plan, and a plan over the LRU lookup.
template <uint32_t Lanes>
typename CInputAssemblerUnit<Lanes>::Fetcher CInputAssemblerUnit<Lanes>::IndexFetcher(bool tail) const
{
    const uint32_t kind = m_FreshRecords ? kFreshRecords : m_CachePlan ? kPlannedCache : kLruCache;
    return m_IndexFetchers[kind][tail ? 1 : 0][IndexSize() == 4 ? 1 : 0];
}

// These fetchers read the index data without checking the position, so they may only run on
// lengths clipped to a scanned segment.
template <uint32_t Lanes>
typename CInputAssemblerUnit<Lanes>::Fetcher CInputAssemblerUnit<Lanes>::InSegmentFetcher() const
{
    return IndexFetcher(false);
}

template <uint32_t Lanes>
uint32_t CInputAssemblerUnit<Lanes>::SetupDrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                                      int32_t baseVertex, uint32_t startInstance,
                                                      uint32_t primitiveOffset, uint32_t instanceOffset)
{
    m_FirstPrimitiveId = primitiveOffset;
    if (const uint32_t result = BeginDrawIndexed(startIndex, indexCount); result != kSuccess) {
        return result;
    }
    // Has to come after BeginDrawIndexed, which sets the position from the binding's byte offset.
    m_FirstIndexPosition = SaturatingAdd(m_FirstIndexPosition, startIndex);
    const uint64_t end = uint64_t{m_FirstIndexPosition} + indexCount;
    // A draw that runs past the buffer reads index 0 there, so the range given to the fetch state
    // must reach down to 0. With a capacity of 100, a start of 90 and 20 indices, the end is 110
    // and the lowest index is taken as 0, whatever the scanned minimum.
    const uint32_t lowest = end > 0xFFFFFFFF || end > m_IndexCapacity ? 0 : m_IndexRange->MinimumIndex;
    const SFetchDrawRange range = {
        m_IndexRange->MaximumIndex, lowest, instanceOffset, instanceCount, m_ShaderInput, m_LaneFlag, Lanes};
    PrepareIndexedVertexFetchState(*m_FetchProgram, m_FetchState, m_State->VertexBuffers, baseVertex, startInstance,
                                   range);
    const SIndexSegmentSpan span = FindIndexSegment(*m_IndexRange, indexCount, m_FirstIndexPosition);
    uint32_t instanceId = instanceOffset;
    for (uint32_t i = 0; i < instanceCount; ++i, ++instanceId) {
        StartInstance();
        // The walk is used up as the instance runs, so each instance starts from a new copy of the
        // span.
        m_SegmentWalk = span;
        RunIndexedInstance(instanceId);
        // The vertices read, which leave out the strip cuts: a cut index names no vertex.
        m_InstanceVertices += span.RemainingPositions;
        m_InstancePrimitives += m_RunningPrimitiveId - m_FirstPrimitiveId;
    }
    FoldInstanceCounters();
    m_pfnNextEndDraw(this);
    return kSuccess;
}

// Each run between strip cuts starts a new strip; positions left after the segments (a range past the scanned data)
// go through the tail fetcher, which reads index 0 there.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::RunIndexedInstance(uint32_t instanceId)
{
    BeginInstanceFetch(instanceId);
    // The previous instance may have finished with the tail fetcher.
    m_Fetcher = InSegmentFetcher();
    // A record without a separate segment array keeps its one segment inline.
    const SIndexSegment* segments = m_IndexRange->Segments ? m_IndexRange->Segments : &m_IndexRange->InlineSegment;
    SIndexSegmentSpan& walk = m_SegmentWalk;
    while (walk.FirstSegment <= walk.LastSegment) {
        const SIndexSegment& segment = segments[walk.FirstSegment++];
        // Clips the segment to the draw at both ends. For a segment at 10 of length 10, a start
        // position of 14 and 4 positions left, the run is 4 positions from 14. The end is computed
        // in 64 bits so that start plus length cannot wrap.
        const uint32_t start = std::max(segment.Start, walk.StartPosition);
        const uint64_t segmentEnd = uint64_t{segment.Start} + segment.Length;
        const uint32_t length = static_cast<uint32_t>(
            std::min<uint64_t>(walk.RemainingPositions, segmentEnd > start ? segmentEnd - start : 0));
        walk.RemainingPositions -= length;
        // Adjacent cuts leave empty segments, which must not start a kernel run.
        if (length != 0) {
            RunKernel(start, length);
        }
    }
    if (walk.RemainingPositions != 0) {
        // Indexing the last segment relies on a count of at least 1, which holds for the default
        // record and for a range split at its cuts.
        const uint32_t cursor = std::max(walk.StartPosition, segments[m_IndexRange->SegmentCount - 1].Start);
        const uint32_t length = walk.RemainingPositions;
        walk.RemainingPositions = 0;
        m_Fetcher = IndexFetcher(true);
        RunKernel(cursor, length);
    }
}

// Starts one strip or list run. The cache gets the plan together with the position its first byte
// stands for: with a scan from position 6, position 9 uses plan byte 3.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::RunKernel(uint32_t cursor, uint32_t length)
{
    m_IndexCursor = cursor;
    m_RunLength = length;
    ResetVertexCache(m_Cache, m_CachePlan, m_IndexRange->FirstIndex);
    m_AssemblyKernel(this);
}

// Non-indexed vertices never repeat within an instance, so each takes the next record in turn
// without a lookup, and all of them are shaded.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::FetchVertices(CInputAssemblerUnit* unit, uint32_t firstEntry, uint32_t count)
{
    SVertexRecord** window = unit->m_FetchWindow + firstEntry;
    SVertexCache& cache = unit->m_Cache;
    for (uint32_t i = 0; i < count; ++i) {
        window[i] = cache.RecordPointers[cache.CyclicCounter];
        cache.CyclicCounter = (cache.CyclicCounter + 1) & kCacheSlotMask;
        unit->m_ShadeIndices[i] = unit->m_VertexIdCounter++;
    }
    // The window itself serves as the record list, so lane shading may write up to Lanes - 1
    // filler entries after the last vertex.
    unit->m_ShadingRoutine(unit, count, window);
}

// Tail fetchers read index 0 at and past the end of the scanned range, and a planned one the plan's last byte there.
template <uint32_t Lanes>
template <typename Index, bool Tail, uint32_t CacheKind>
void CInputAssemblerUnit<Lanes>::FetchIndices(CInputAssemblerUnit* unit, uint32_t firstEntry, uint32_t count)
{
    // The extra entries leave room for the filler that lane shading appends. The count must not
    // exceed kBatchVertices.
    SVertexRecord* misses[kBatchVertices + Lanes];
    uint32_t missCount = 0;
    SVertexCache& cache = unit->m_Cache;
    const Index* indices = reinterpret_cast<const Index*>(unit->m_IndexData);
    const uint32_t rangeEnd = unit->m_IndexRange->FirstIndex + unit->m_IndexRange->IndexCount;
    // Set again on each call, so the plan stays in step with m_IndexCursor wherever the last call
    // ended. Tail fetchers index the plan directly, because their position can stand still.
    if constexpr (CacheKind == kPlannedCache && !Tail) {
        cache.PlanCursor = cache.Plan + (unit->m_IndexCursor - cache.PlanFirstIndex);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = unit->m_IndexCursor;
        uint32_t index = 0;
        // Past the end the position is pinned to rangeEnd and the index stays 0, so index data
        // beyond the scanned range is not touched.
        if (Tail && position >= rangeEnd) {
            position = rangeEnd;
        } else {
            index = indices[position];
        }
        unit->m_IndexCursor = position + 1;
        // Undoes the step just taken, so the cursor stays at the end however many positions
        // follow.
        if (Tail && position == rangeEnd) {
            unit->m_IndexCursor = rangeEnd;
        }
        SVertexRecord* record;
        bool miss = true;
        if constexpr (CacheKind == kLruCache) {
            record = LookUpVertex(cache, index, miss);
        } else if constexpr (CacheKind == kPlannedCache) {
            // At rangeEnd this reads the extra byte that the plan has after its last position.
            const uint8_t planByte = Tail ? cache.Plan[position - cache.PlanFirstIndex] : *cache.PlanCursor++;
            record = cache.RecordPointers[planByte & kPlanRecordMask];
            miss = (planByte & kPlanShade) != 0;
        } else {
            record = cache.RecordPointers[cache.CyclicCounter];
            cache.CyclicCounter = (cache.CyclicCounter + 1) & kCacheSlotMask;
        }
        // The window receives hits and misses alike, in position order, whereas the miss list is
        // compact and runs parallel to m_ShadeIndices.
        unit->m_FetchWindow[firstEntry + i] = record;
        if (miss) {
            misses[missCount] = record;
            unit->m_ShadeIndices[missCount++] = index;
        }
    }
    // With no misses this does nothing but select the fetch routine: every shading loop runs zero
    // times.
    unit->m_ShadingRoutine(unit, missCount, misses);
}

// Serves the one-vertex path, so it writes a single value to each slot; the slot pointers are
// valid even when the shader declares neither ID.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::StoreVertexAndInstanceIds(uint32_t index)
{
    *m_VertexIdSlot = index;
    *m_InstanceIdSlot = m_InstanceIds[0];
}

// ClassifyVertex finds the record through CurrentVertex, so that must be set before the call.
// Without a clip stage there is nothing to classify.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::ClassifyAfterShading(SVertexRecord* record)
{
    if (m_ClipStage) {
        m_ClipStage->CurrentVertex = record;
        m_ClipStage->ClassifyVertex(m_ClipStage);
    }
}

// The vertex ID that reaches the shader is the vertex's number in a non-indexed draw, from 0 whatever the start vertex,
// or the raw index, without the base vertex, of an indexed one: Direct3D numbers the vertices apart from where they are
// fetched (Direct3D 11.3, 8.16 and the identifier steps of 8.4.2 and 8.6.2).
template <uint32_t Lanes>
template <bool GeometryShader, uint32_t Kind>
void CInputAssemblerUnit<Lanes>::ShadeVertices(CInputAssemblerUnit* unit, uint32_t count, SVertexRecord** records)
{
    // A record of its own for each position must not be taken by the output for another position's.
    if constexpr (!GeometryShader) {
        for (uint32_t i = 0; i < count; ++i) {
            records[i]->reuseId = unit->m_FreshRecords ? kNoReuseId : unit->m_ShadeIndices[i];
        }
    }
    const CFetchProgram* program = unit->m_FetchProgram;
    SVertexFetchState& state = unit->m_FetchState;
    const FetchVerticesKernel fetch = state.FetchRoutine();
    const SVertexProgram& shader = unit->m_VertexShader;
    if constexpr (Kind == kShadeOneVertex) {
        for (uint32_t i = 0; i < count; ++i) {
            // The fetch fills the input registers first and the IDs go in after it, so both are in
            // place when the shader runs.
            fetch(program, &state, &unit->m_ShadeIndices[i]);
            unit->StoreVertexAndInstanceIds(unit->m_ShadeIndices[i]);
            shader.RunVertex(shader.Context, unit->m_ShaderInput, records[i]->attributes);
            unit->ClassifyAfterShading(records[i]);
        }
    } else if constexpr (Kind == kShadePassThrough) {
        for (uint32_t i = 0; i < count; ++i) {
            // Redirects the fetch from the shader input to the record itself. The next draw
            // prepares the fetch state again with m_ShaderInput as its destination.
            state.Destination = reinterpret_cast<uint64_t>(records[i]->attributes);
            fetch(program, &state, &unit->m_ShadeIndices[i]);
            unit->ClassifyAfterShading(records[i]);
        }
    } else {
        // Rounds up to whole groups. Six vertices with four lanes give (6 + 3) / 4 = 2 groups, and
        // entries 6 and 7 become filler.
        const uint32_t groups = (count + Lanes - 1) / Lanes;
        // Filler lanes repeat the first index, which this batch fetches anyway, and write to a
        // record that is never put in the window for them. With a count of 0 the loop does not
        // run, so entry 0 is not needed.
        for (uint32_t i = count; i < groups * Lanes; ++i) {
            records[i] = &unit->m_FillerRecord;
            unit->m_ShadeIndices[i] = unit->m_ShadeIndices[0];
        }
        for (uint32_t g = 0; g < groups; ++g) {
            SVertexRecord** group = records + g * Lanes;
            const uint32_t* indices = unit->m_ShadeIndices + g * Lanes;
            for (uint32_t l = 0; l < Lanes; ++l) {
                // Points each lane's output at its record; the source in the last entry stays as
                // the constructor set it.
                unit->m_LaneOutputGroup[l] = group[l]->attributes;
            }
            fetch(program, &state, indices);
            // Lane shading is chosen only when the shader's width equals Lanes, so a full group of
            // IDs fits its slot.
            std::memcpy(unit->m_VertexIdSlot, indices, Lanes * sizeof(uint32_t));
            std::memcpy(unit->m_InstanceIdSlot, unit->m_InstanceIds, Lanes * sizeof(uint32_t));
            shader.RunLanes(shader.Context, unit->m_ShaderInput, unit->m_LaneOutput);
            // The shader leaves its results grouped by lane in m_LaneOutput, and this step
            // distributes them to the records.
            shader.WriteLaneOutputs(unit->m_LaneOutputGroup);
            if (unit->m_ClipStage) {
                unit->m_ClipStage->ClassifyVertices4(unit->m_ClipStage, unit->m_LaneOutput, group);
            }
        }
    }
    // Filler lanes are not counted: six vertices shaded in two groups add 6, not 8.
    unit->m_InstanceShadedVertices += count;
}

// The member templates are defined in this source file, so each lane count in use needs its own
// instantiation here.
template class CInputAssemblerUnit<4>;

} // namespace DUDI
