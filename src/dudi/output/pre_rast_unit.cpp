/*
 * Collects the vertices and indices that leave the last geometry stage in two mapped buffers and
 * draws them through the callbacks. Setup records the writers and declarations, BeginDraw opens a
 * batch, the flush methods issue draws and restart on fresh buffers when one is full, and EndDraw
 * flushes what is left and adds up the totals. With vertex reuse on, output is indexed and both
 * buffers are needed; without it, the vertex buffer is enough. Primitives that need clipping go
 * through the clip methods, which use a declaration merged from the stage's outputs and the pixel
 * shader's inputs.
 */
#include "dudi/output/pre_rast_unit.h"

#include "dudi/objects/debug_log.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader_resource_view.h"

#include <algorithm>
#include <cstring>

namespace DUDI {

namespace {

// The static callbacks are given the unit before this one and reach this one through its
// m_nextUnit, which LinkToPreRastUnit sets. The cast is unchecked, so they must be called only on
// a unit linked that way.
CPreRastUnit& PreRastUnitAfter(CPipelineUnit* previous)
{
    return *static_cast<CPreRastUnit*>(previous->m_nextUnit);
}

bool HasSeveralSamples(const IResourceView* view)
{
    // An unbound slot is null, and dynamic_cast turns null into null, so it counts as
    // single-sampled, as does a view that is not a CTargetView.
    const auto* target = dynamic_cast<const CTargetView*>(view);
    return target && target->m_Resource && target->m_Resource->GetSampleCount() > 1;
}

bool IsMultisampled(const SDrawState& state)
{
    return std::any_of(std::begin(state.OutputViews), std::end(state.OutputViews), HasSeveralSamples) ||
           HasSeveralSamples(state.DepthStencilView);
}

constexpr uint32_t kConstantInterpolation = 1;
constexpr uint32_t kLinearInterpolation = 2;

// The clipper interpolates positions and clip distances linearly and keeps every other register of the
// provoking vertex, unless the pixel shader says otherwise.

uint32_t DefaultInterpolation(const SElementRecord& element)
{
    for (uint32_t name : element.SystemValues) {
        if (name == static_cast<uint32_t>(SystemValue::Position) ||
            name == static_cast<uint32_t>(SystemValue::ClipDistance)) {
            return kLinearInterpolation;
        }
    }
    return kConstantInterpolation;
}

// The primitive id is the same at every vertex of a primitive, and the pixel shader declares no interpolation for it:
// a vertex that clipping makes takes it from the provoking vertex, as a constant input does, rather than zeros.
uint32_t PixelInterpolation(const SElementRecord& pixel)
{
    for (uint32_t name : pixel.SystemValues) {
        if (name == static_cast<uint32_t>(SystemValue::PrimitiveId)) {
            return kConstantInterpolation;
        }
    }
    return pixel.InterpolationMode;
}

bool HoldsPosition(const SElementRecord& element)
{
    return std::find(std::begin(element.SystemValues), std::end(element.SystemValues),
                     static_cast<uint32_t>(SystemValue::Position)) != std::end(element.SystemValues);
}

// Stores a copy of `source` (or its absence) and reports whether it changed.
bool StoreDeclaration(SElementDeclaration& stored, uint8_t& present, const SElementDeclaration* source)
{
    // The stored bytes are compared only while they are marked present. Going from absent to
    // absent is no change, and the stored copy is left as it was when the source is null.
    const bool changed = source ? !present || std::memcmp(&stored, source, sizeof(stored)) != 0 : present != 0;
    if (source) {
        stored = *source;
    }
    present = source ? 1 : 0;
    return changed;
}

} // namespace

CPreRastUnit::CPreRastUnit(ICallbacks* callbacks) noexcept : m_callbacks(callbacks)
{
    ResetDeclaration(m_outputDeclaration);
    ResetDeclaration(m_pixelDeclaration);
    ResetDeclaration(m_clipDeclaration);
    // 0xFFFFFFFF is the tag that RaiseBatchId keeps from becoming a batch id, so no entry matches
    // before it is filled.
    for (SReuseEntry& entry : m_reuseCache) {
        entry = {0, 0, 0xFFFFFFFF};
    }
}

CPreRastUnit::~CPreRastUnit()
{
    ReleaseOutputBuffers();
}

// If the index buffer cannot be had, the vertex buffer stays allocated with its flag set, and
// ReleaseOutputBuffers gives it back later, at the latest from the destructor.
uint32_t CPreRastUnit::Initialize()
{
    if (const uint32_t result = m_callbacks->AllocateVertexBuffer(kOutputVertexBufferBytes, &m_vertexBuffer)) {
        DebugTraceStub();
        return result;
    }
    m_hasVertexBuffer = 1;
    if (const uint32_t result = m_callbacks->AllocateIndexBuffer(kOutputIndexBufferBytes, &m_indexBuffer)) {
        DebugTraceStub();
        return result;
    }
    m_hasIndexBuffer = 1;
    return kSuccess;
}

// A mapped buffer is unmapped before it is released, and the flags are cleared, so a second call
// releases nothing. The last step marks output as unavailable, since no vertex pointer is left.
void CPreRastUnit::ReleaseOutputBuffers()
{
    if (m_hasVertexBuffer) {
        if (m_vertexBufferData) {
            (void)m_callbacks->UnmapBuffer(m_vertexBuffer, 0);
            m_vertexBufferData = nullptr;
            m_writerContext.m_vertexWritePtr = nullptr;
        }
        (void)m_callbacks->ReleaseBuffer(m_vertexBuffer);
        m_hasVertexBuffer = 0;
    }
    if (m_hasIndexBuffer) {
        if (m_indexWritePtr) {
            (void)m_callbacks->UnmapBuffer(m_indexBuffer, 0);
            m_indexWritePtr = nullptr;
        }
        (void)m_callbacks->ReleaseBuffer(m_indexBuffer);
        m_hasIndexBuffer = 0;
    }
    UpdateOutputAvailability();
}

void CPreRastUnit::Setup(bool vertexReuse, const SOutputVertexWriter* firstWriter,
                         const SOutputVertexWriter* secondWriter, uint32_t drawOutputBound, const SDrawState* drawState,
                         uint32_t topology, const SElementDeclaration* outputDeclaration,
                         const SElementDeclaration* pixelInputDeclaration, bool suppliedPrimitiveId)
{
    m_vertexReuse = vertexReuse ? 1 : 0;
    m_topology = topology;
    m_hasSecondWriter = secondWriter && secondWriter->Size > 0 ? 1 : 0;
    m_perPrimitiveViewport = outputDeclaration && outputDeclaration->ViewportIndexOffset != kNotDeclared ? 1 : 0;
    m_drawOutputBound = drawOutputBound;
    // Packs the two four-bit masks into one byte: a first mask of 0x3 and a second of 0x1 give
    // 0x13. The product then moves that byte up to the distance bits of the clip code, and the
    // complement leaves those cull distances out of m_clipNeedMask. Without a declaration the mask
    // is all ones.
    const uint32_t cullMask =
        outputDeclaration ? ((outputDeclaration->SecondCullMask & 0xF) << 4 | (outputDeclaration->FirstCullMask & 0xF))
                          : 0;
    m_clipNeedMask = ~(cullMask * ClipCode::FirstDistance);
    m_drawState = drawState;
    m_multisampled = drawState && IsMultisampled(*drawState) ? 1 : 0;
    bool changed = StoreDeclaration(m_outputDeclaration, m_hasOutputDeclaration, outputDeclaration);
    // The |= does not short-circuit, so the pixel declaration is stored even when the output
    // declaration has already changed.
    changed |= StoreDeclaration(m_pixelDeclaration, m_hasPixelDeclaration, pixelInputDeclaration);
    changed |= m_suppliedPrimitiveId != (suppliedPrimitiveId ? 1 : 0);
    m_suppliedPrimitiveId = suppliedPrimitiveId ? 1 : 0;
    // The flag is only raised here. It stays up over several calls until a clipped primitive makes
    // UpdateOutputDeclaration rebuild the merged declaration.
    if (changed) {
        m_declarationDirty = 1;
    }
    m_firstWriter = firstWriter;
    m_secondWriter = secondWriter;
    m_vertexSize = (firstWriter ? firstWriter->Size : 0) + (secondWriter ? secondWriter->Size : 0);
}

// Runs lazily, from the clip preparation, so draws that clip nothing do not pay for the merge.
// Without an output declaration it returns with the dirty flag still up, and the merge waits for
// one.
void CPreRastUnit::UpdateOutputDeclaration()
{
    if (!m_declarationDirty || !m_hasOutputDeclaration) {
        return;
    }
    SElementDeclaration& merged = m_clipDeclaration;
    merged = m_outputDeclaration;
    for (uint32_t i = 0; i < kDeclarationRegisters; ++i) {
        SElementRecord& own = merged.Elements[i];
        const bool stageUses = own.Used != 0;
        if (!m_hasPixelDeclaration) {
            if (stageUses) {
                DeclareElementUsed(merged, i);
                own.InterpolationMode = DefaultInterpolation(own);
            }
            continue;
        }
        const SElementRecord& pixel = m_pixelDeclaration.Elements[i];
        const bool pixelUses = pixel.Used != 0;
        // Position is kept out of this branch on either side, so the pixel shader's mode cannot
        // replace the default. A position written by the stage falls through to the last branch
        // and stays linear.
        if (stageUses && pixelUses && !HoldsPosition(own) && !HoldsPosition(pixel)) {
            DeclareElementUsed(merged, i);
            own.InterpolationMode = PixelInterpolation(pixel);
        } else if (pixelUses && !stageUses) {
            // The pixel shader reads a register that the stage does not write. It is declared all
            // the same, with the pixel shader's first system value and mask, so that the clipper
            // carries it.
            DeclareSystemValue(merged, i, pixel.SystemValues[0], pixel.Mask);
            own.InterpolationMode = PixelInterpolation(pixel);
        } else if (stageUses) {
            DeclareElementUsed(merged, i);
            own.InterpolationMode = DefaultInterpolation(own);
        }
    }
    // A vertex that clipping makes takes the supplied id from the provoking vertex; a last stage that writes that
    // register itself keeps its own.
    if (m_suppliedPrimitiveId && !m_outputDeclaration.Elements[kSuppliedPrimitiveIdRegister].Used) {
        DeclareElementMask(merged, kSuppliedPrimitiveIdRegister, 0xF);
        merged.Elements[kSuppliedPrimitiveIdRegister].InterpolationMode = kConstantInterpolation;
    }
    FinishDeclaration(merged);
    m_declarationDirty = 0;
}

void CPreRastUnit::BeginDraw(CPipelineUnit* previous)
{
    CPreRastUnit& unit = PreRastUnitAfter(previous);
    unit.m_clipInvocations = 0;
    unit.m_clipPrimitives = 0;
    unit.m_nextUniqueVertexId = 0;
    unit.m_drawErrorReported = 0;
    const SDrawState* state = unit.m_drawState;
    const bool clipReady =
        state && unit.m_firstWriter &&
        SetupClipInterpolation(unit.m_clipStage, unit.m_hasOutputDeclaration ? &unit.m_outputDeclaration : nullptr,
                               OutputTopology::Triangles, &state->ViewportBlock, state->DepthClipEnable) == kSuccess;
    if (unit.m_vertexReuse) {
        unit.BeginOutput();
    } else {
        unit.BeginBatch();
    }
    // This has to follow the batch start, which recomputes m_noOutput from the mapped pointers and
    // would overwrite an earlier setting.
    if (!clipReady) {
        unit.m_noOutput = 1;
    }
}

void CPreRastUnit::BeginInstance(CPipelineUnit* previous)
{
    CPreRastUnit& unit = PreRastUnitAfter(previous);
    // The counts are added to the totals before they are zeroed; the other order would lose the
    // previous instance's share.
    unit.FoldClipStatistics();
    unit.m_clipInvocations = 0;
    unit.m_clipPrimitives = 0;
    if (unit.m_vertexReuse) {
        // A new id makes the reuse entries of the previous instance miss, so its vertices are not
        // taken for those of this one.
        unit.RaiseBatchId();
    }
}

void CPreRastUnit::EndDraw(CPipelineUnit* previous)
{
    CPreRastUnit& unit = PreRastUnitAfter(previous);
    // The clip counts are not zeroed here but in BeginDraw, so a second EndDraw without a
    // BeginDraw between would add them twice.
    unit.FoldClipStatistics();
    if (unit.m_vertexReuse) {
        unit.FlushPrimitives();
    } else {
        unit.FlushVertices();
    }
    unit.m_totalPrimitiveCount += unit.m_drawPrimitiveCount;
    unit.m_totalVertexCount += unit.m_drawVertexCount;
    unit.m_drawPrimitiveCount = 0;
    unit.m_drawVertexCount = 0;
}

void CPreRastUnit::FoldClipStatistics()
{
    m_clipInvocationTotal += m_clipInvocations;
    m_clipPrimitiveTotal += m_clipPrimitives;
}

void CPreRastUnit::BeginOutput()
{
    BeginBatch();
    BeginIndexRange();
}

void CPreRastUnit::RaiseBatchId()
{
    // After 0xFFFFFFFE the id wraps to 0 and skips the reserved value. All tags are reset then,
    // since an entry left from an earlier round could otherwise match a reused id.
    if (++m_batchId == 0xFFFFFFFF) {
        m_batchId = 0;
        for (SReuseEntry& entry : m_reuseCache) {
            entry.batchTag = 0xFFFFFFFF;
        }
    }
}

void CPreRastUnit::BeginBatch()
{
    RaiseBatchId();
    m_batchVertexCount = 0;
    // A buffer whose mapping was refused is mapped again, with discard once it has been mapped before.
    if (!m_vertexBufferData && !m_vertexBufferMappedOnce) {
        MapVertexBuffer();
    } else if (!m_vertexBufferData || m_vertexBytesWritten >= m_vertexBudget) {
        RemapVertexBuffer();
    }
    // Must come after the mapping, as it derives m_noOutput from the pointer that the mapping has
    // just set or left null. The bind that follows starts at the bytes already written, so the new
    // batch begins there.
    UpdateOutputAvailability();
    (void)m_callbacks->SetVertexBuffer(m_vertexBuffer, m_vertexSize, m_vertexBytesWritten);
}

void CPreRastUnit::BeginIndexRange()
{
    // The buffer is bound below at the current write offset, so m_startIndex restarts at 0 and
    // counts from that offset, not from the start of the buffer.
    m_pendingIndexCount = 0;
    m_startIndex = 0;
    if (!m_indexWritePtr && !m_indexBufferMappedOnce) {
        MapIndexBufferForWrite();
    } else if (!m_indexWritePtr || m_indexBytesWritten >= kOutputIndexThreshold) {
        MapIndexBuffer();
    }
    UpdateOutputAvailability();
    (void)m_callbacks->SetIndexBuffer(m_indexBuffer, kOutputIndexFormat, m_indexBytesWritten);
}

void CPreRastUnit::UpdateOutputAvailability()
{
    // A missing index pointer matters only with vertex reuse, because the other path draws without
    // indices.
    m_noOutput = !m_vertexBufferData || (m_vertexReuse && !m_indexWritePtr) ? 1 : 0;
}

void* CPreRastUnit::MapOutputBuffer(BufferHandle handle, bool allocated, OutputMapType type)
{
    void* data = nullptr;
    // A buffer that was not allocated is never passed to MapBuffer, and a failed call gives null
    // whatever it left in data.
    return allocated && m_callbacks->MapBuffer(handle, 0, type, 0, &data) == 0 ? data : nullptr;
}

void CPreRastUnit::MapVertexBufferAs(OutputMapType type)
{
    void* data = MapOutputBuffer(m_vertexBuffer, m_hasVertexBuffer, type);
    // A refusal changes nothing: the byte count and m_vertexBufferMappedOnce keep their values and
    // the pointer stays null, so the next BeginBatch tries again.
    if (!data) {
        return;
    }
    m_vertexBufferMappedOnce = 1;
    m_vertexBytesWritten = 0;
    m_vertexBufferDrawCount = 0;
    m_vertexBufferData = static_cast<uint8_t*>(data);
    m_writerContext.m_vertexWritePtr = m_vertexBufferData;
}

void CPreRastUnit::MapIndexBufferAs(OutputMapType type)
{
    void* data = MapOutputBuffer(m_indexBuffer, m_hasIndexBuffer, type);
    if (!data) {
        return;
    }
    m_indexBufferMappedOnce = 1;
    m_indexBytesWritten = 0;
    m_indexBufferDrawCount = 0;
    m_indexWritePtr = static_cast<uint32_t*>(data);
}

void CPreRastUnit::MapVertexBuffer()
{
    MapVertexBufferAs(OutputMapType::Write);
}

void CPreRastUnit::MapIndexBufferForWrite()
{
    MapIndexBufferAs(OutputMapType::Write);
}

// A refused mapping leaves no pointer behind: the old mapping is gone, and writing through it would reach memory
// the device layer may already have handed on.
void CPreRastUnit::RemapVertexBuffer()
{
    if (m_vertexBufferData) {
        (void)m_callbacks->UnmapBuffer(m_vertexBuffer, 0);
        m_vertexBufferData = nullptr;
        m_writerContext.m_vertexWritePtr = nullptr;
    }
    MapVertexBufferAs(OutputMapType::WriteDiscard);
}

void CPreRastUnit::MapIndexBuffer()
{
    if (m_indexWritePtr) {
        (void)m_callbacks->UnmapBuffer(m_indexBuffer, 0);
        m_indexWritePtr = nullptr;
    }
    MapIndexBufferAs(OutputMapType::WriteDiscard);
}

void CPreRastUnit::ReportDrawResult(uint32_t result)
{
    // Only the first failure of a draw reaches SetError; BeginDraw clears the flag for the next
    // one.
    if (result != 0 && !m_drawErrorReported) {
        m_drawErrorReported = 1;
        m_callbacks->SetError(result);
    }
}

void CPreRastUnit::FlushPrimitives()
{
    if (m_pendingIndexCount == 0) {
        return;
    }
    // Both limits are read before the draw because the restart below may reset the byte counts.
    const bool vertexFull = m_vertexBytesWritten >= m_vertexBudget;
    const bool indexFull = m_indexBytesWritten >= kOutputIndexThreshold;
    ++m_vertexBufferDrawCount;
    ++m_indexBufferDrawCount;
    // The draw count goes along only with the draw that finds its buffer full, the last one from
    // that mapping. If the third draw fills the vertex buffer, the first two pass kNoDrawCount and
    // the third passes 3.
    ReportDrawResult(m_callbacks->DrawIndexed(m_pendingIndexCount, m_startIndex, 0,
                                              vertexFull ? m_vertexBufferDrawCount : kNoDrawCount,
                                              indexFull ? m_indexBufferDrawCount : kNoDrawCount));
    m_startIndex += m_pendingIndexCount;
    m_pendingIndexCount = 0;
    // One full buffer restarts both ranges. A new batch binds the vertices at a new offset, so
    // indices from the old range would no longer fit them; the buffer that still has room is not
    // remapped but goes on from its offset. With neither full, the batch stays open and later
    // indices can still refer to its vertices.
    if (vertexFull || indexFull) {
        BeginBatch();
        BeginIndexRange();
    }
}

void CPreRastUnit::FlushVertices()
{
    if (m_batchVertexCount == 0) {
        return;
    }
    const bool vertexFull = m_vertexBytesWritten >= m_vertexBudget;
    ++m_vertexBufferDrawCount;
    ReportDrawResult(m_callbacks->Draw(m_batchVertexCount, 0, vertexFull ? m_vertexBufferDrawCount : kNoDrawCount));
    m_batchVertexCount = 0;
    if (vertexFull) {
        BeginBatch();
    }
}

bool CPreRastUnit::OutputFits() const
{
    const uint32_t bound = m_drawOutputBound;
    // Without a known bound nothing can be promised, and a vertex size of 0 would divide by zero
    // below.
    if (bound == kNoOutputBound || m_vertexSize == 0) {
        return false;
    }
    // The min keeps the unsigned subtraction from wrapping when the written count has passed the
    // buffer's size; the room is then 0. Indices take 4 bytes each.
    const uint32_t indexRoom = (kOutputIndexBufferBytes - std::min(m_indexBytesWritten, kOutputIndexBufferBytes)) / 4;
    const uint32_t vertexRoom =
        (kOutputVertexBufferBytes - std::min(m_vertexBytesWritten, kOutputVertexBufferBytes)) / m_vertexSize;
    // The comparison is strict: with 64-byte vertices and 6400 bytes left there is room for 100,
    // so a bound of 99 fits and a bound of 100 does not.
    return indexRoom > bound && vertexRoom > bound;
}

uint32_t CPreRastUnit::ClipLinePrimitive(SVertexRecord** vertices, SVertexRecord** output, uint32_t clipCode)
{
    m_clipCode = clipCode;
    m_clipStage.CurrentVertex = vertices[0];
    PrepareLineClip(vertices);
    const uint32_t result = ClipLineSegment(output);
    m_clipPrimitives += result;
    return result;
}

void CPreRastUnit::PrepareLineClip(SVertexRecord** vertices)
{
    // The merge comes first because the entries below are located through m_clipDeclaration.
    UpdateOutputDeclaration();
    m_provoking = EntryOfVertex(vertices[0], &m_clipDeclaration);
    for (uint32_t k = 0; k < 2; ++k) {
        // The line is clipped on copies of its two ends, and the output points at those copies.
        // The caller's records keep their values, and the results last only until the next line is
        // prepared. The provoking entry still refers to the caller's first vertex.
        m_lineSlots[k] = *vertices[k];
        m_clipList[k] = EntryOfVertex(&m_lineSlots[k], &m_clipDeclaration);
    }
}

uint32_t CPreRastUnit::ClipLineSegment(SVertexRecord** output)
{
    if (!ClipLine(m_clipCode, m_clipList[0], m_clipList[1], m_provoking, &m_clipStage, m_drawState->DepthClipEnable)) {
        return 0;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        output[k] = VertexOfEntry(m_clipList[k]);
        // Clipped ends must not carry the reuse id that was copied along with the original vertex.
        output[k]->reuseId = kNoReuseId;
    }
    return 1;
}

uint32_t CPreRastUnit::ClipTrianglePrimitive(SVertexRecord** vertices, SVertexRecord** output, uint32_t clipCode)
{
    m_clipCode = clipCode;
    m_clipStage.CurrentVertex = vertices[0];
    PrepareTriangleClip(vertices);
    const uint32_t triangles = ClipTriangleToFan(output);
    // The clipper hands on each triangle of the fan, and counts each one (Direct3D 11.3, 20.4.7).
    m_clipPrimitives += triangles;
    return triangles;
}

void CPreRastUnit::PrepareTriangleClip(SVertexRecord** vertices)
{
    UpdateOutputDeclaration();
    m_provoking = EntryOfVertex(vertices[0], &m_clipDeclaration);
    for (uint32_t k = 0; k < 3; ++k) {
        // Unlike a line's ends, the corners are not copied: the list refers to the caller's
        // records, and ClipTriangle is given m_vertexStore besides.
        m_clipList[k] = EntryOfVertex(vertices[k], &m_clipDeclaration);
    }
}

uint32_t CPreRastUnit::ClipTriangleToFan(SVertexRecord** output)
{
    const int32_t count =
        ClipTriangle(m_clipCode, m_clipList, m_scratchList, m_provoking, reinterpret_cast<uint8_t*>(m_vertexStore),
                     &m_clipStage, m_drawState->DepthClipEnable);
    // Fewer than three corners leave no area to draw, and the output array is not touched.
    if (count < 3) {
        return 0;
    }
    for (int32_t q = 0; q < count; ++q) {
        VertexOfEntry(m_clipList[q])->reuseId = kNoReuseId;
    }
    // Every triangle starts at corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4). The
    // output array needs room for 3 * (count - 2) pointers, here 9.
    for (int32_t k = 0; k + 2 < count; ++k) {
        output[3 * k] = VertexOfEntry(m_clipList[0]);
        output[3 * k + 1] = VertexOfEntry(m_clipList[k + 1]);
        output[3 * k + 2] = VertexOfEntry(m_clipList[k + 2]);
    }
    return static_cast<uint32_t>(count - 2);
}

void CPipelineUnit::LinkToPreRastUnit(CPreRastUnit* next)
{
    // PreRastUnitAfter depends on this pointer, so it is set together with the callbacks that use
    // it. With a null next the callbacks are still set but must not be called, and the two emitter
    // pointers keep their former values.
    m_nextUnit = next;
    m_nextPrimitiveIds = next ? next->m_primitiveIds : nullptr;
    m_pfnNextBeginDraw = CPreRastUnit::BeginDraw;
    m_pfnNextBeginInstance = CPreRastUnit::BeginInstance;
    m_pfnNextEndDraw = CPreRastUnit::EndDraw;
    if (next) {
        SelectPreRastEmitters(next, &m_pfnNextPrimitive, &m_pfnNextBatch);
    }
}

} // namespace DUDI
