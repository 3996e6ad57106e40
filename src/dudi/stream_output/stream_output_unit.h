// The stream-output unit: writes the primitives of up to four streams into the bound stream-output buffers, counts
// what was written and what would have been needed, and hands the rasterized stream's primitives on.
#pragma once

#include "dudi/objects/shader.h"
#include "dudi/pipeline/pipeline_unit.h"
#include "platform/process.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

class CBuffer;
class CStreamOutput;
struct SDrawParameters;
struct SStreamOutputTargets;

constexpr uint32_t kStreamOutputBuffers = 4;
constexpr uint32_t kUnlimitedVertices = 0xFFFFFFFF;

// Running totals of one stream, read by the stream-output statistics queries.
struct SStreamOutTotals {
    uint64_t primitivesWritten;
    uint64_t primitivesNeeded;
};

struct SStreamOutBufferState {
    uint32_t capacity; // vertices of the buffer's stride that fit from the draw's offset
    uint32_t verticesWritten;
    uint32_t reserved;
};

struct SStreamOutStreamState {
    uint32_t capacity; // the smallest capacity of the stream's buffers
    uint32_t verticesWritten;
    uint32_t primitivesWritten; // this draw; added to the running total at the end of the draw
};

// What a stream's compiled copy routine reads: the next byte to write in each buffer, then the registers of the
// vertex being written (register r at byte 16 r). The routine changes neither.
struct SStreamOutWriteBlock {
    uint8_t* m_writePtrs[kStreamOutputBuffers];
    const void* m_sourceVertex;
};

static_assert(offsetof(SStreamOutWriteBlock, m_sourceVertex) == 32);

class CStreamOutputUnit : public CPipelineUnit {
public:
    using CountRoutine = void (*)(CStreamOutputUnit* unit, uint32_t vertices);
    using AdvanceRoutine = void (*)(CStreamOutputUnit* unit);
    using VertexWriter = void(ZOQ_MS_ABI*)(const SStreamOutWriteBlock* block);

    CStreamOutputUnit() noexcept;

    // Per draw, before the link: the topology code of what the unit receives (a list or patch-list code), the
    // capacity-check flag and buffer offsets of the draw, the shader's stream-output part and the counter routines
    // of each stream's buffer mask, and the bound targets.
    void Setup(const SStreamOutputTargets& targets, const SDrawParameters& draw, uint32_t topology);
    // At the start of a draw: the write pointers and capacities from the targets and offsets, the per-draw counts
    // cleared; then begins the next unit.
    void ComputeCapacities();
    // The single writer of each stream for a geometry shader's per-stream targets: the rasterized stream's passes
    // its primitives on, the others only write.
    void SelectStreamOutWriters(UnitEntry writers[kStreamCount]);

    // One selector per stream and pass-through: stores the single and batch writers for the unit's topology and
    // check flag, also for a stream without declaration entries, whose primitives are counted and written nowhere.
    template <uint32_t Stream, bool PassThrough>
    static void SelectWriterPair(CStreamOutputUnit* unit, UnitEntry* single, UnitEntry* batch);
    using WriterSelector = void (*)(CStreamOutputUnit* unit, UnitEntry* single, UnitEntry* batch);
    static WriterSelector Selector(uint32_t stream, bool passThrough);

    // The writer family: one member per stream, pass-through, vertex count, single or batch, checked or not.
    template <uint32_t Stream, bool PassThrough, uint32_t N, bool Batch, bool Checked>
    static void WritePrimitives(CPipelineUnit* unit, SVertexRecord** vertices);

    // Counter routines, one per buffer mask.
    template <uint32_t Mask>
    static void AddVerticesWritten(CStreamOutputUnit* unit, uint32_t vertices);
    template <uint32_t Mask>
    static void AdvanceWritePointers(CStreamOutputUnit* unit);

    // The callbacks that the preceding unit's link holds.
    static void BeginDraw(CPipelineUnit* previous);
    static void BeginInstance(CPipelineUnit* previous);
    static void EndDraw(CPipelineUnit* previous);

    CountRoutine m_pfnCountVertices[kStreamCount] = {};
    AdvanceRoutine m_pfnAdvanceWritePtrs[kStreamCount] = {};
    SStreamOutTotals m_statistics[kStreamCount] = {};
    CBuffer* m_buffers[kStreamOutputBuffers] = {};
    const CStreamOutput* m_streamOutput = nullptr;
    SStreamOutWriteBlock m_writeBlock = {};
    SStreamOutBufferState m_bufferState[kStreamOutputBuffers] = {};
    SStreamOutStreamState m_streamState[kStreamCount] = {};
    uint32_t m_bufferOffsets[kStreamOutputBuffers] = {};
    uint8_t m_checkCapacity = 0;
    // Each stream's copy routine, taken from the shader at set-up.
    VertexWriter m_writeVertex[kStreamCount] = {};

private:
    template <uint32_t Stream, uint32_t N>
    static bool Fits(const CStreamOutputUnit* unit);
    template <uint32_t Stream, uint32_t N>
    static void WriteOnePrimitive(CStreamOutputUnit* unit, SVertexRecord* const* vertices);
};

// Vertices per primitive of a topology code that the unit takes (points, lines, triangles and patch lists), or 0.
uint32_t StreamOutputVertexCount(uint32_t topology);

} // namespace DUDI
