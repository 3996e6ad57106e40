// The last unit of a chain that feeds the graphics processor: it rejects, clips and culls the primitives it is
// handed and writes the survivors into an output vertex buffer and, with vertex reuse, a 32-bit index buffer, which
// it then draws through the device layer's callbacks. One unit lives in each pipeline, on one worker thread.
#pragma once

#include "dudi/clip/clip_stage.h"
#include "dudi/clip/primitive_clipper.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/output_bound.h"
#include "dudi/pipeline/pipeline_unit.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

struct SDrawState;

// The block that every output-vertex writer routine receives: where to write, and which record to convert. The
// writers are generated copy routines, which read a table of four destinations and then the source record, so the
// record's address stands where they look for it.
struct SWriterContext {
    uint8_t* m_vertexWritePtr;
    void* m_unusedDestinations[3];
    const SVertexRecord* m_sourceVertex;
};
static_assert(offsetof(SWriterContext, m_sourceVertex) == offsetof(SCopyPointers, Source));

using OutputWriterEntry = void(ZOQ_MS_ABI*)(SWriterContext* context);

// A compiled routine that converts one vertex record into part of an output vertex, and the bytes it writes.
struct SOutputVertexWriter {
    const void* CodeBlock; // the routine's storage, owned by its shader
    OutputWriterEntry Entry;
    uint32_t Size;
};

struct SReuseEntry {
    uint32_t vertexId;
    uint32_t outputIndex;
    uint32_t batchTag;
};

constexpr uint32_t kOutputVertexBufferBytes = 0x300000;
constexpr uint32_t kOutputIndexBufferBytes = 0x80000;
// A checked emitter ends the batch once this much of the vertex buffer is used; the margin holds the primitive
// that crosses it.
constexpr uint32_t kOutputVertexBudget = kOutputVertexBufferBytes - 0x2000;
constexpr uint32_t kOutputIndexThreshold = 0x7FFF0;
constexpr uint32_t kReuseCacheEntries = 0x20000;
constexpr uint32_t kReuseKeyMask = kReuseCacheEntries - 1;
// Output vertices below this size are cheaper to draw than to test for pixel coverage.
constexpr uint32_t kCoverageTestVertexBytes = 64;
constexpr uint32_t kOutputIndexFormat = 42; // 32-bit unsigned integers

// The output primitive kinds, by the number the pre-raster unit receives as its topology.
namespace OutputTopology {
constexpr uint32_t Points = 1;
constexpr uint32_t Lines = 2;
constexpr uint32_t Triangles = 4;
} // namespace OutputTopology

namespace CullMode {
constexpr uint32_t None = 1;
constexpr uint32_t Front = 2;
constexpr uint32_t Back = 3;
} // namespace CullMode

// The unit holds its 1.5 MB reuse cache, so it is built on the heap, inside its pipeline.
class CPreRastUnit : public CPipelineUnit {
public:
    explicit CPreRastUnit(ICallbacks* callbacks) noexcept;
    ~CPreRastUnit() override;

    // Obtains both output buffers: 0, or the first failing callback's result.
    [[nodiscard]] uint32_t Initialize();
    void ReleaseOutputBuffers();

    // Per draw, before the emitters are selected. The second writer and the pixel-input declaration are those of
    // the bound pixel shader, or null without one; `drawOutputBound` bounds the index entries the draw can write.
    // `suppliedPrimitiveId`: the pipeline writes the pixel shader's primitive id into the supplied-id register.
    void Setup(bool vertexReuse, const SOutputVertexWriter* firstWriter, const SOutputVertexWriter* secondWriter,
               uint32_t drawOutputBound, const SDrawState* drawState, uint32_t topology,
               const SElementDeclaration* outputDeclaration, const SElementDeclaration* pixelInputDeclaration,
               bool suppliedPrimitiveId = false);

    // The draw-level callbacks a linked unit holds, called with that unit.
    static void BeginDraw(CPipelineUnit* previous);
    static void BeginInstance(CPipelineUnit* previous);
    static void EndDraw(CPipelineUnit* previous);

    void BeginOutput();
    void BeginBatch();
    void BeginIndexRange();
    void FlushPrimitives();
    void FlushVertices();
    void RemapVertexBuffer();
    void MapIndexBuffer();
    void MapVertexBuffer();
    void MapIndexBufferForWrite();
    // Rebuilds the clipper's declaration: the output declaration with the interpolation mode the clipper uses for
    // each register, and the registers only the pixel shader reads.
    void UpdateOutputDeclaration();
    // Whether the whole draw's output bound fits the room left in both buffers.
    [[nodiscard]] bool OutputFits() const;

    template <uint32_t Vertices>
    void ProjectPrimitive(SVertexRecord** vertices);
    uint32_t ClipLinePrimitive(SVertexRecord** vertices, SVertexRecord** output, uint32_t clipCode);
    uint32_t ClipTrianglePrimitive(SVertexRecord** vertices, SVertexRecord** output, uint32_t clipCode);
    void PrepareLineClip(SVertexRecord** vertices);
    uint32_t ClipLineSegment(SVertexRecord** output);
    void PrepareTriangleClip(SVertexRecord** vertices);
    uint32_t ClipTriangleToFan(SVertexRecord** output);

    // Passes on the result of a draw callback; the first refusal of a draw is reported once.
    void ReportDrawResult(uint32_t result);
    void RaiseBatchId();

    // Per-draw settings.
    uint8_t m_vertexReuse = 0;
    uint8_t m_hasSecondWriter = 0;
    uint8_t m_perPrimitiveViewport = 0;
    // A bound render-target or depth view has more than one sample, so thin triangles may still cover samples.
    uint8_t m_multisampled = 0;
    uint32_t m_drawOutputBound = kNoOutputBound;
    uint32_t m_clipNeedMask = 0;
    const SDrawState* m_drawState = nullptr;
    const SOutputVertexWriter* m_firstWriter = nullptr;
    const SOutputVertexWriter* m_secondWriter = nullptr;
    uint32_t m_vertexSize = 0;

    // Clip context.
    SClipStage m_clipStage = {};
    uint32_t m_clipCode = 0;
    uint32_t m_nextUniqueVertexId = 0;
    uint8_t m_declarationDirty = 1;
    uint8_t m_suppliedPrimitiveId = 0;
    uint8_t m_hasOutputDeclaration = 0;
    uint8_t m_hasPixelDeclaration = 0;
    SElementDeclaration m_outputDeclaration;
    SElementDeclaration m_pixelDeclaration;
    SElementDeclaration m_clipDeclaration;
    SClipEntry m_clipList[kClipPolygonEntries] = {};
    SClipEntry m_scratchList[kClipPolygonEntries] = {};
    SClipEntry m_provoking = {};
    SVertexRecord m_lineSlots[2];
    SVertexRecord m_vertexStore[kClipCreatedVertices];

    // Output state, carried from draw to draw.
    uint32_t m_batchId = 0;
    SReuseEntry m_reuseCache[kReuseCacheEntries];
    SWriterContext m_writerContext = {};
    BufferHandle m_vertexBuffer = 0;
    BufferHandle m_indexBuffer = 0;
    // Buffer handles are slot numbers, and 0 is one of them.
    uint8_t m_hasVertexBuffer = 0;
    uint8_t m_hasIndexBuffer = 0;
    uint8_t m_vertexBufferMappedOnce = 0;
    uint8_t m_indexBufferMappedOnce = 0;
    // A buffer the output needs is not mapped: the emitters drop what they are given until a batch maps it again.
    uint8_t m_noOutput = 1;
    uint8_t m_drawErrorReported = 0;
    ICallbacks* m_callbacks;
    uint8_t* m_vertexBufferData = nullptr;
    uint32_t* m_indexWritePtr = nullptr;
    uint32_t m_batchVertexCount = 0;
    uint32_t m_pendingIndexCount = 0;
    uint32_t m_startIndex = 0;
    uint32_t m_vertexBudget = kOutputVertexBudget;
    uint32_t m_vertexBytesWritten = 0;
    uint32_t m_indexBytesWritten = 0;
    uint32_t m_vertexBufferDrawCount = 0;
    uint32_t m_indexBufferDrawCount = 0;
    uint32_t m_drawPrimitiveCount = 0;
    uint32_t m_drawVertexCount = 0;
    uint64_t m_totalPrimitiveCount = 0;
    uint64_t m_totalVertexCount = 0;

    // Clipper statistics: this draw's or instance's counts, and the running totals they fold into.
    uint32_t m_clipInvocations = 0;
    uint32_t m_clipPrimitives = 0;
    uint64_t m_clipInvocationTotal = 0;
    uint64_t m_clipPrimitiveTotal = 0;

private:
    // The new mapping's address, or null when the buffer is missing or the map is refused.
    void* MapOutputBuffer(BufferHandle handle, bool allocated, OutputMapType type);
    void MapVertexBufferAs(OutputMapType type);
    void MapIndexBufferAs(OutputMapType type);
    void UpdateOutputAvailability();
    void FoldClipStatistics();
};

// Fills a linked unit's entry pair with the emitters for the unit's settings; both stay null for a topology or
// cull mode the unit does not draw.
void SelectPreRastEmitters(CPreRastUnit* unit, UnitEntry* single, UnitEntry* batch);

template <uint32_t Vertices>
void CPreRastUnit::ProjectPrimitive(SVertexRecord** vertices)
{
    m_clipStage.CurrentVertex = vertices[0];
    m_clipStage.ViewportIndex = m_clipStage.GetViewportIndex(&m_clipStage);
    for (uint32_t k = 0; k < Vertices; ++k) {
        m_clipStage.CurrentVertex = vertices[k];
        m_clipStage.ClassifyVertex(&m_clipStage);
        vertices[k]->reuseId = m_nextUniqueVertexId++;
    }
}

} // namespace DUDI
