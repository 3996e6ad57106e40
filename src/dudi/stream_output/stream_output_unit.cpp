/*
 * Copies the vertices of each primitive it receives into the bound buffers through the shader's
 * compiled routines, and counts them. Setup stores the draw's topology, check flag, targets and
 * routines; writers are then picked from compile-time tables by stream, pass-through, vertex
 * count, batch and check. BeginDraw computes write pointers and capacities before primitives
 * arrive, and EndDraw adds the draw's written primitives to the running totals. The callbacks
 * receive the preceding unit and reach this one through its m_nextUnit.
 */
#include "dudi/stream_output/stream_output_unit.h"

#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/draw_parameters.h"

#include <algorithm>
#include <array>
#include <utility>

namespace DUDI {
namespace {

// The longest patch list, code 64, has 64 - 32 = 32 vertices, so index n - 1 stays inside the
// writer tables.
constexpr uint32_t kMaxPrimitiveVertices = 32;
constexpr uint32_t kBufferMasks = 16;

void IgnoreCount(CStreamOutputUnit*, uint32_t) {}
void IgnoreAdvance(CStreamOutputUnit*) {}
// A stream without declaration entries, or whose entries are all gaps, copies nothing.
void ZOQ_MS_ABI CopyNothing(const SStreamOutWriteBlock*) {}

// Writers of one stream and pass-through, indexed by [vertex count - 1][batch][checked].
using WriterRow = std::array<std::array<UnitEntry, 2>, 2>;

template <uint32_t Stream, bool PassThrough, uint32_t N>
constexpr WriterRow MakeWriterRow()
{
    return {{{CStreamOutputUnit::WritePrimitives<Stream, PassThrough, N, false, false>,
              CStreamOutputUnit::WritePrimitives<Stream, PassThrough, N, false, true>},
             {CStreamOutputUnit::WritePrimitives<Stream, PassThrough, N, true, false>,
              CStreamOutputUnit::WritePrimitives<Stream, PassThrough, N, true, true>}}};
}

template <uint32_t Stream, bool PassThrough, size_t... Index>
constexpr std::array<WriterRow, kMaxPrimitiveVertices> MakeWriterTable(std::index_sequence<Index...>)
{
    return {MakeWriterRow<Stream, PassThrough, static_cast<uint32_t>(Index + 1)>()...};
}

template <uint32_t Stream, bool PassThrough>
constexpr std::array<WriterRow, kMaxPrimitiveVertices>
    kWriters = MakeWriterTable<Stream, PassThrough>(std::make_index_sequence<kMaxPrimitiveVertices>());

template <size_t... Mask>
constexpr std::array<CStreamOutputUnit::CountRoutine, kBufferMasks> MakeCountTable(std::index_sequence<Mask...>)
{
    return {CStreamOutputUnit::AddVerticesWritten<static_cast<uint32_t>(Mask)>...};
}

template <size_t... Mask>
constexpr std::array<CStreamOutputUnit::AdvanceRoutine, kBufferMasks> MakeAdvanceTable(std::index_sequence<Mask...>)
{
    return {CStreamOutputUnit::AdvanceWritePointers<static_cast<uint32_t>(Mask)>...};
}

constexpr auto kCountRoutines = MakeCountTable(std::make_index_sequence<kBufferMasks>());
constexpr auto kAdvanceRoutines = MakeAdvanceTable(std::make_index_sequence<kBufferMasks>());

// The cast is unchecked: it holds only for a unit whose m_nextUnit is a stream-output unit, as
// LinkToStreamOutputUnit sets it.
CStreamOutputUnit* StreamOutputUnitOf(CPipelineUnit* previous)
{
    return static_cast<CStreamOutputUnit*>(previous->m_nextUnit);
}

// Whole vertices that fit behind the offset: 1000 bytes, offset 40 and stride 32 give 960 / 32 =
// 30. An offset at or past the end gives 0 instead of wrapping around. The stride must not be 0;
// ComputeCapacities skips such buffers.
uint32_t BufferCapacity(const CBuffer* buffer, uint32_t offset, uint32_t stride)
{
    const SLevelDimensions* extent = buffer->GetMipDimensions(0);
    const uint32_t size = extent ? extent->Width : 0;
    return (size > offset ? size - offset : 0) / stride;
}

} // namespace

uint32_t StreamOutputVertexCount(uint32_t topology)
{
    constexpr uint32_t kFirstPatchList = 33;
    constexpr uint32_t kLastPatchList = 64;
    switch (topology) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        break;
    }
    if (topology >= kFirstPatchList && topology <= kLastPatchList) {
        // Code 33 is a one-vertex patch, so code 35 gives 35 - 32 = 3.
        return topology - (kFirstPatchList - 1);
    }
    // Every code not handled above, strips among them, gives 0, which makes SelectWriterPair leave
    // its outputs alone.
    return 0;
}

CStreamOutputUnit::CStreamOutputUnit() noexcept = default;

template <uint32_t Mask>
void CStreamOutputUnit::AddVerticesWritten(CStreamOutputUnit* unit, uint32_t vertices)
{
    for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
        if (Mask & (1u << b)) {
            unit->m_bufferState[b].verticesWritten += vertices;
        }
    }
}

template <uint32_t Mask>
void CStreamOutputUnit::AdvanceWritePointers(CStreamOutputUnit* unit)
{
    for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
        if (Mask & (1u << b)) {
            unit->m_writeBlock.m_writePtrs[b] += unit->m_streamOutput->m_bufferStrides[b];
        }
    }
}

template <uint32_t Stream, uint32_t N>
bool CStreamOutputUnit::Fits(const CStreamOutputUnit* unit)
{
    const SStreamOutStreamState& state = unit->m_streamState[Stream];
    // Asks for room for the whole primitive, so that a checked writer stores no partial one: with
    // capacity 10, three triangles go in (9 vertices) and the fourth, which needs 12, does not.
    return static_cast<uint32_t>(state.verticesWritten + N) <= state.capacity;
}

template <uint32_t Stream, uint32_t N>
void CStreamOutputUnit::WriteOnePrimitive(CStreamOutputUnit* unit, SVertexRecord* const* vertices)
{
    for (uint32_t i = 0; i < N; ++i) {
        unit->m_writeBlock.m_sourceVertex = vertices[i]->attributes;
        // The copy routine leaves the write pointers as they are, so the advance has to follow
        // each vertex; otherwise the next vertex would overwrite this one.
        unit->m_writeVertex[Stream](&unit->m_writeBlock);
        unit->m_pfnAdvanceWritePtrs[Stream](unit);
    }
    SStreamOutStreamState& state = unit->m_streamState[Stream];
    state.verticesWritten += N;
    unit->m_pfnCountVertices[Stream](unit, N);
    ++state.primitivesWritten;
}

template <uint32_t Stream, bool PassThrough, uint32_t N, bool Batch, bool Checked>
void CStreamOutputUnit::WritePrimitives(CPipelineUnit* base, SVertexRecord** vertices)
{
    auto* unit = static_cast<CStreamOutputUnit*>(base);
    constexpr uint32_t kPrimitives = Batch ? kBatchVertices / N : 1;
    // Counted before the capacity test, so that the needed total also covers primitives that find
    // no room; the gap between needed and written shows an overflow.
    unit->m_statistics[Stream].primitivesNeeded += kPrimitives;
    unit->m_currentVertexPtr = vertices;
    for (uint32_t p = 0; p < kPrimitives; ++p) {
        if (Checked && !Fits<Stream, N>(unit)) {
            // The count does not change after a failed test, so no later primitive of this batch
            // could fit either.
            break;
        }
        WriteOnePrimitive<Stream, N>(unit, unit->m_currentVertexPtr);
        if (Batch) {
            unit->m_currentVertexPtr += N;
        }
    }
    // The next unit gets the original array, not the advanced pointer, and gets it even if the
    // loop stopped early: a full buffer does not stop the drawing.
    if constexpr (PassThrough) {
        (Batch ? unit->m_pfnNextBatch : unit->m_pfnNextPrimitive)(unit->m_nextUnit, vertices);
    }
}

template <uint32_t Stream, bool PassThrough>
void CStreamOutputUnit::SelectWriterPair(CStreamOutputUnit* unit, UnitEntry* single, UnitEntry* batch)
{
    // Callers clear both outputs first, because a topology without a vertex count leaves them
    // untouched.
    const uint32_t n = StreamOutputVertexCount(unit->m_topology);
    if (n == 0) {
        return;
    }
    // A stream that writes no buffer takes the same writers as the others, rather than a routine that does nothing:
    // its copy and counter routines do nothing and no buffer limits it, so each primitive emitted to it counts as
    // needed and written, as the graphics processor's statistics count it, and the rasterized one is still drawn.
    const uint32_t checked = unit->m_checkCapacity == 1 ? 1 : 0;
    const WriterRow& row = kWriters<Stream, PassThrough>[n - 1];
    *single = row[0][checked];
    *batch = row[1][checked];
}

CStreamOutputUnit::WriterSelector CStreamOutputUnit::Selector(uint32_t stream, bool passThrough)
{
    static constexpr WriterSelector kSelectors[kStreamCount][2] = {
        {SelectWriterPair<0, false>, SelectWriterPair<0, true>},
        {SelectWriterPair<1, false>, SelectWriterPair<1, true>},
        {SelectWriterPair<2, false>, SelectWriterPair<2, true>},
        {SelectWriterPair<3, false>, SelectWriterPair<3, true>},
    };
    return kSelectors[stream][passThrough ? 1 : 0];
}

// Has to run before writers are selected, which reads the topology and check flag, and before
// ComputeCapacities, which reads strides, masks, offsets and targets. The shader part and buffers
// are kept as plain pointers, so they have to outlive the draw.
void CStreamOutputUnit::Setup(const SStreamOutputTargets& targets, const SDrawParameters& draw, uint32_t topology)
{
    m_topology = topology;
    m_checkCapacity = draw.StreamOutputLimited;
    std::copy_n(draw.StreamOutputOffsets, kStreamOutputBuffers, m_bufferOffsets);
    m_streamOutput = targets.Shader;
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        // Dropping the bits above the fourth keeps the index inside the 16-entry tables.
        const uint32_t mask = m_streamOutput->m_streamBufferMask[s] & (kBufferMasks - 1);
        m_pfnCountVertices[s] = mask ? kCountRoutines[mask] : IgnoreCount;
        m_pfnAdvanceWritePtrs[s] = mask ? kAdvanceRoutines[mask] : IgnoreAdvance;
        const uint64_t entry = m_streamOutput->m_streams[s].pfnWriteVertex.Entry;
        m_writeVertex[s] = entry ? reinterpret_cast<VertexWriter>(entry) : CopyNothing;
    }
    // Clearing first drops the targets of an earlier draw; with two targets bound, slots 2 and 3
    // stay null.
    std::fill(std::begin(m_buffers), std::end(m_buffers), nullptr);
    std::copy_n(targets.Targets, std::min(targets.Count, kStreamOutputBuffers), m_buffers);
}

namespace {

// Where the device layer has mapped the buffer, which is its memory: a private copy that a read of the buffer as
// vertices made is only what the readers see, and writes into it would never reach the buffer, so that read-backs
// and later draws would show the output of an earlier draw. A buffer that has no mapping is written where its data
// lies.
uint64_t StreamOutputAddress(const CBuffer& buffer)
{
    const uint64_t mapped = buffer.GetSubresourceBase(0);
    return mapped != 0 ? mapped : buffer.GetSubresourceData(0);
}

} // namespace

void CStreamOutputUnit::ComputeCapacities()
{
    for (SStreamOutStreamState& stream : m_streamState) {
        stream = {kUnlimitedVertices, 0, 0};
    }
    for (SStreamOutBufferState& buffer : m_bufferState) {
        // A buffer whose stride is 0 keeps this value and so limits no stream.
        buffer.capacity = kUnlimitedVertices;
        buffer.verticesWritten = 0;
    }
    for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
        const uint32_t stride = m_streamOutput->m_bufferStrides[b];
        if (stride == 0) {
            continue;
        }
        const uint64_t data = m_buffers[b] ? StreamOutputAddress(*m_buffers[b]) : 0;
        if (data == 0) {
            m_bufferState[b].capacity = 0;
            continue;
        }
        m_writeBlock.m_writePtrs[b] = reinterpret_cast<uint8_t*>(data) + m_bufferOffsets[b];
        m_bufferState[b].capacity = BufferCapacity(m_buffers[b], m_bufferOffsets[b], stride);
    }
    // A primitive goes to all of its stream's buffers, so the smallest one decides: capacities 30
    // and 12 give 12, or four triangles. A stream with an empty mask stays unlimited.
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        for (uint32_t b = 0; b < kStreamOutputBuffers; ++b) {
            if (m_streamOutput->m_streamBufferMask[s] & (1u << b)) {
                m_streamState[s].capacity = std::min(m_streamState[s].capacity, m_bufferState[b].capacity);
            }
        }
    }
    m_pfnNextBeginDraw(this);
}

void CStreamOutputUnit::SelectStreamOutWriters(UnitEntry writers[kStreamCount])
{
    UnitEntry scratch = nullptr;
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        writers[s] = nullptr;
    }
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        Selector(s, s == m_streamOutput->m_rasterizedStream)(this, &writers[s], &scratch);
    }
}

void CStreamOutputUnit::BeginDraw(CPipelineUnit* previous)
{
    StreamOutputUnitOf(previous)->ComputeCapacities();
}

void CStreamOutputUnit::BeginInstance(CPipelineUnit* previous)
{
    CStreamOutputUnit* unit = StreamOutputUnitOf(previous);
    unit->m_pfnNextBeginInstance(unit);
}

void CStreamOutputUnit::EndDraw(CPipelineUnit* previous)
{
    CStreamOutputUnit* unit = StreamOutputUnitOf(previous);
    // The needed count went into the totals as primitives arrived; the written count is added
    // here, so this has to run just once after each BeginDraw, which clears the per-draw counts.
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        unit->m_statistics[s].primitivesWritten += unit->m_streamState[s].primitivesWritten;
    }
    unit->m_pfnNextEndDraw(unit);
}

void CPipelineUnit::LinkToStreamOutputUnit(CStreamOutputUnit* next)
{
    m_nextUnit = next;
    m_nextPrimitiveIds = next ? next->m_primitiveIds : nullptr;
    m_pfnNextBeginDraw = CStreamOutputUnit::BeginDraw;
    m_pfnNextBeginInstance = CStreamOutputUnit::BeginInstance;
    m_pfnNextEndDraw = CStreamOutputUnit::EndDraw;
    if (!next) {
        return;
    }
    // Cleared so that a topology the unit cannot take leaves null entries rather than those of an
    // earlier link.
    m_pfnNextPrimitive = nullptr;
    m_pfnNextBatch = nullptr;
    // A direct link feeds stream 0 and passes its primitives on. The choice is fixed here from the
    // topology and check flag, so a later Setup that changes them needs a new link.
    CStreamOutputUnit::SelectWriterPair<0, true>(next, &m_pfnNextPrimitive, &m_pfnNextBatch);
}

} // namespace DUDI
