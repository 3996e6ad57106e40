/*
 * Divides one draw into pieces that together cover its work, and estimates the vertices each piece
 * may stream out. SplitDrawWork is the entry: instanced draws are cut between instances, other
 * draws by topology, as lists or as strips. Start and Count are therefore in instances for the
 * first kind and in vertices or indices for the second. Strip pieces repeat a few vertices of
 * their neighbour, and the overlap tells the caller how many were added in total. Strips that may
 * not be cut go whole into the first piece.
 */
#include "d3d10/tasks/draw_task.h"

#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"

#include <algorithm>

namespace D3D10 {

namespace {

// The runtime's topology numbers that the split distinguishes.
enum Topology : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    LineListAdjacency = 10,
    LineStripAdjacency = 11,
    TriangleListAdjacency = 12,
    TriangleStripAdjacency = 13,
    FirstPatchList = 33,
    LastPatchList = 64,
};

constexpr bool IsPatchList(uint32_t topology)
{
    return topology >= FirstPatchList && topology <= LastPatchList;
}

constexpr uint32_t PatchControlPoints(uint32_t topology)
{
    // The control point count is encoded in the topology number: 33 gives 1 and 64 gives 32.
    return topology - (FirstPatchList - 1);
}

// Vertices of one input primitive of a list, as the list split counts them.
uint32_t ListPrimitiveVertices(uint32_t topology)
{
    // Adjacent vertices count here, since a list piece must hold them too; GetTopologyVertexCount
    // leaves them out.
    switch (topology) {
    case PointList:
        return 1;
    case LineList:
    case LineStrip:
        return 2;
    case TriangleList:
    case TriangleStrip:
        return 3;
    case LineListAdjacency:
    case LineStripAdjacency:
        return 4;
    case TriangleListAdjacency:
    case TriangleStripAdjacency:
        return 6;
    default:
        return IsPatchList(topology) ? PatchControlPoints(topology) : 3;
    }
}

const DUDI::CShaderWithStreamOutput* StreamOutputShader(const DUDI::SDrawState& state)
{
    const DUDI::CShaderWithStreamOutput* shader = state.StreamOutput.Shader;
    // A shader without stream output is answered as null, so callers need only one test.
    return shader && shader->m_hasOutput ? shader : nullptr;
}

} // namespace

uint32_t GetDrawWork(const SDrawRecord& draw)
{
    switch (draw.Kind) {
    case DUDI::DrawKind::DrawIndexed:
        return draw.IndexCount;
    case DUDI::DrawKind::DrawInstanced:
        return draw.InstanceCount * draw.VertexCount;
    case DUDI::DrawKind::DrawIndexedInstanced:
        return draw.InstanceCount * draw.IndexCount;
    default:
        // Kinds not named above count their vertices, as a single instance.
        return draw.VertexCount;
    }
}

uint32_t GetTopologyPrimitiveCount(uint32_t topology, uint32_t vertices)
{
    switch (topology) {
    case PointList:
        return vertices;
    case LineList:
        return vertices / 2;
    case LineStrip:
        // The strip cases test the minimum first because the unsigned subtraction would wrap for
        // shorter input.
        return vertices >= 2 ? vertices - 1 : 0;
    case TriangleList:
        return vertices / 3;
    case TriangleStrip:
        return vertices >= 3 ? vertices - 2 : 0;
    case LineListAdjacency:
        return vertices / 4;
    case LineStripAdjacency:
        return vertices >= 4 ? vertices - 3 : 0;
    case TriangleListAdjacency:
        return vertices / 6;
    case TriangleStripAdjacency:
        // Every second vertex is an adjacent one: 6 vertices make 1 triangle, 8 make 2.
        return vertices >= 6 ? vertices / 2 - 2 : 0;
    default:
        return IsPatchList(topology) ? vertices / PatchControlPoints(topology) : vertices / 3;
    }
}

uint32_t GetTopologyVertexCount(uint32_t topology)
{
    switch (topology) {
    case PointList:
        return 1;
    case LineList:
    case LineStrip:
    case LineListAdjacency:
    case LineStripAdjacency:
        return 2;
    default:
        return IsPatchList(topology) ? PatchControlPoints(topology) : 3;
    }
}

// False also covers the unknown: without an index buffer, current contents or a matching record,
// the strip counts as possibly cut, and SplitDrawWork keeps it whole.
bool IsIndexedStripOneSegment(const SDrawRecord& draw, const DUDI::SDrawState& state)
{
    DUDI::CBuffer* indices = state.IndexBuffer;
    // A write since the analysis, or contents the CPU copy has not taken yet, make the records describe old indices.
    if (!indices || indices->AreIndexRangesStale() || indices->IsSubresourceDirty(0)) {
        return false;
    }
    const DUDI::CIndexRangeRef record =
        indices->FindIndexRangeInfo(state.IndexFormat, state.IndexOffset, draw.StartIndex, draw.IndexCount);
    return record && !DUDI::IndexRangeSpansSegments(*record, state.IndexOffset, draw.StartIndex, draw.IndexCount);
}

void SplitListWork(uint32_t work, uint32_t topology, SDrawPiece* pieces, uint32_t count, uint32_t& overlap)
{
    overlap = 0;
    const uint32_t vertices = ListPrimitiveVertices(topology);
    // Less than one primitive is not divided. Only the first piece is written; the others keep the
    // caller's values.
    if (vertices > work) {
        pieces[0] = {.Start = 0, .Count = work, .EstimatedOutputVertices = 0, .FirstPrimitive = 0};
        return;
    }
    // Dividing into primitives first keeps each boundary between two primitives. For a triangle
    // list of 100 vertices in 4 pieces, 33 primitives give 8 per piece, so the pieces start at 0,
    // 24, 48 and 72.
    const uint32_t primitives = work / vertices / count;
    const uint32_t perPiece = vertices * primitives;
    for (uint32_t index = 0; index < count; ++index) {
        pieces[index] = {.Start = index * perPiece,
                         .Count = perPiece,
                         .EstimatedOutputVertices = 0,
                         .FirstPrimitive = index * primitives};
    }
    // The last piece takes the remainder, here 24 + 4 = 28 vertices. With fewer primitives than
    // pieces, perPiece is 0 and the last piece holds all the work from vertex 0.
    pieces[count - 1].Count += work - perPiece * count;
}

void SplitStripWork(uint32_t work, uint32_t topology, SDrawPiece* pieces, uint32_t count, uint32_t& overlap)
{
    uint32_t perPiece = work / count;
    // The vertices two neighbours share are one less than a primitive needs, so no primitive is
    // lost or drawn twice at the boundary: 3 for a line strip with adjacency.
    uint32_t shared = 3;
    if (topology == LineStrip) {
        shared = 1;
    } else if (topology == TriangleStrip) {
        // Every piece starts on an even vertex, so that it keeps the strip's winding.
        shared = 2;
        perPiece -= perPiece % 2;
    }
    uint32_t start = 0;
    for (uint32_t index = 0; index + 1 < count; ++index) {
        // In these strips a new primitive begins at each vertex, so the start is also the number
        // of the first primitive.
        pieces[index] = {.Start = start, .Count = perPiece, .EstimatedOutputVertices = 0, .FirstPrimitive = start};
        start += perPiece - shared;
    }
    pieces[count - 1] = {.Start = start, .Count = work - start, .EstimatedOutputVertices = 0, .FirstPrimitive = start};
    // A triangle strip of 100 vertices in 4 pieces has starts 0, 22, 44 and 66 and counts 24, 24,
    // 24 and 34: 106 vertices, 6 more than the draw.
    overlap = (count - 1) * shared;
}

void SplitInstancedWork(uint32_t instances, SDrawPiece* pieces, uint32_t count, const DUDI::SDrawState& state)
{
    // Pieces start on a multiple of every step rate, so that each piece fetches whole runs of instance data.
    uint32_t granularity = 1;
    if (state.InputLayout) {
        for (uint32_t slot = 0; slot < DUDI::kVertexBufferSlots; ++slot) {
            const uint32_t rate = state.InputLayout->GetInstanceStepRate(slot);
            // A rate of 0 must be skipped before the remainder is taken. The result is a common
            // multiple, not always the least: rates 2 and 3 give 6, while 2 followed by 4 gives 8.
            if (rate != 0 && granularity % rate != 0) {
                granularity *= rate;
            }
        }
    }
    const uint32_t perPiece = instances / count;
    // Pieces no longer than one run are not worth aligning, so the first takes all instances and
    // the rest are emptied. With granularity 1, this happens below two instances per piece.
    if (perPiece <= granularity) {
        pieces[0] = {.Start = 0, .Count = instances, .EstimatedOutputVertices = 0, .FirstPrimitive = 0};
        for (uint32_t index = 1; index < count; ++index) {
            pieces[index] = {};
        }
        return;
    }
    const uint32_t aligned = perPiece - perPiece % granularity;
    for (uint32_t index = 0; index < count; ++index) {
        pieces[index] = {.Start = index * aligned, .Count = aligned, .EstimatedOutputVertices = 0, .FirstPrimitive = 0};
    }
    // For 100 instances, 4 pieces and granularity 6, the aligned size is 24 and the last piece
    // gets 28.
    pieces[count - 1].Count += instances - aligned * count;
}

void EstimatePieceOutput(const DUDI::SDrawState& state, SDrawPiece* pieces, uint32_t count)
{
    const DUDI::CShaderWithStreamOutput* geometry = StreamOutputShader(state);
    const bool shaderEmits = geometry && geometry->m_MaxOutputVertexCount != 0;
    // Emitted strips are counted as separate primitives: a shader emitting up to 4 vertices as a
    // triangle strip gives 2 triangles, thus 6 vertices per input primitive. Without a declared
    // maximum, the input topology's own primitive size is used.
    const uint32_t perPrimitive =
        shaderEmits ? GetTopologyPrimitiveCount(geometry->m_OutputTopology, geometry->m_MaxOutputVertexCount) *
                          GetTopologyVertexCount(geometry->m_OutputTopology)
                    : GetTopologyVertexCount(state.Topology);
    for (uint32_t index = 0; index < count; ++index) {
        pieces[index].EstimatedOutputVertices =
            GetTopologyPrimitiveCount(state.Topology, pieces[index].Count) * perPrimitive;
    }
}

void SplitDrawWork(const SDrawRecord& draw, const DUDI::SDrawState& state, SDrawPiece* pieces, uint32_t count,
                   uint32_t& overlap)
{
    // Only the strip split produces an overlap; the other paths rely on this zero.
    overlap = 0;
    // The splitters divide by the count, so it must be at least 1.
    count = std::clamp<uint32_t>(count, 1, kMaxDrawPieces);
    const uint32_t work = GetDrawWork(draw);
    if (draw.Kind == DUDI::DrawKind::DrawInstanced || draw.Kind == DUDI::DrawKind::DrawIndexedInstanced) {
        // Each instance stays complete within a piece, so neither topology nor strip cuts matter
        // here.
        SplitInstancedWork(draw.InstanceCount, pieces, count, state);
    } else {
        const uint32_t topology = state.Topology;
        const bool strip = topology == LineStrip || topology == TriangleStrip || topology == LineStripAdjacency;
        // A cut in the indices restarts the strip, which a piece boundary would not: such a strip stays whole.
        const bool whole = topology == TriangleStripAdjacency || (strip && draw.Kind == DUDI::DrawKind::DrawIndexed &&
                                                                  !IsIndexedStripOneSegment(draw, state));
        if (whole) {
            pieces[0] = {.Start = 0, .Count = work, .EstimatedOutputVertices = 0, .FirstPrimitive = 0};
        } else if (strip) {
            SplitStripWork(work, topology, pieces, count, overlap);
        } else if (topology == PointList || topology == LineList || topology == TriangleList ||
                   topology == LineListAdjacency || topology == TriangleListAdjacency || IsPatchList(topology)) {
            SplitListWork(work, topology, pieces, count, overlap);
        }
    }
    // Runs last, as the estimate is derived from the final piece counts.
    if (StreamOutputShader(state)) {
        EstimatePieceOutput(state, pieces, count);
    }
}

} // namespace D3D10
