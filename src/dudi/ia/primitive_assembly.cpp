/*
 * Turns one run of vertices into primitives through a kernel compiled per topology,
 * geometry-shader use and hand-off form. ChooseAssemblyPath picks the kernel for a draw; the
 * kernel then takes m_RunLength positions through m_Fetcher into m_FetchWindow, forms primitives
 * from the window's record pointers and passes them to the next unit with HandOn. Within each
 * fetch the order is fixed: fetch, write IDs into the records, hand on, flush, because HandOn
 * advances m_RunningPrimitiveId and the ID writers count from it or from its value at the start of
 * the run.
 */
#include "dudi/ia/input_assembler_unit.h"
#include "dudi/ia/topology.h"

#include "dudi/objects/resource.h"

#include <array>
#include <cstring>
#include <utility>

namespace DUDI {

namespace {

// The vertices a strip carries from one fetch to the next; 0 for the lists.
constexpr uint32_t CarriedVertices(uint32_t code)
{
    // A strip primitive ends at a new vertex and reaches back over this many earlier ones. Zero
    // also selects the list path in AssemblePrimitives.
    switch (code) {
    case Topology::LineStrip:
        return 1;
    case Topology::TriangleStrip:
        return 2;
    case Topology::LineStripAdjacency:
        return 3;
    case Topology::TriangleStripAdjacency:
        return 6;
    default:
        return 0;
    }
}

// The list's fetch chunk: the most whole primitives in 96 vertices, so that no chunk splits one.
constexpr uint32_t ListChunk(uint32_t code)
{
    // Triangles give 3 * 32 = 96; a five-point patch gives 5 * 19 = 95, leaving one position of
    // the 96 for the next chunk.
    return PrimitiveVertices(code) * (kBatchVertices / PrimitiveVertices(code));
}

// Window positions within one primitive, in hand-on order; 32 entries are enough for the largest
// patch.
struct SColumns {
    uint32_t Count;
    uint8_t Column[32];
};

// Which of a list primitive's vertices are handed on. Without a geometry shader the adjacency forms hand on only
// their main vertices.
constexpr SColumns ListColumns(uint32_t code, bool geometryShader)
{
    // Of the four vertices 0 to 3, the line itself runs from 1 to 2; the outer two are only
    // neighbours.
    if (!geometryShader && code == Topology::LineListAdjacency) {
        return {2, {1, 2}};
    }
    if (!geometryShader && code == Topology::TriangleListAdjacency) {
        return {3, {0, 2, 4}};
    }
    SColumns columns = {PrimitiveVertices(code), {}};
    for (uint32_t i = 0; i < columns.Count; ++i) {
        columns.Column[i] = static_cast<uint8_t>(i);
    }
    return columns;
}

// Vertices per primitive handed on.
constexpr uint32_t HandedVertices(uint32_t code, bool geometryShader)
{
    // The strips with adjacency need their own cases, since ListColumns reduces only the list
    // forms. The result is also the stride of primitives in m_vertexPtrs, so HandOn and FlushBatch
    // must be given the same number.
    if (code == Topology::LineStripAdjacency && !geometryShader) {
        return 2;
    }
    if (code == Topology::TriangleStripAdjacency && !geometryShader) {
        return 3;
    }
    return ListColumns(code, geometryShader).Count;
}

// The ID that a strip's vertex at run position k carries, relative to the run's first primitive: each primitive's
// first vertex carries the primitive's ID.
constexpr uint32_t StripVertexId(uint32_t code, uint32_t k)
{
    // Line i spans vertices i to i + 3 and is drawn from i + 1, so vertex 3 carries ID 2. Vertices
    // 0 and 1 both take 0, which also keeps k - 1 from wrapping below zero.
    if (code == Topology::LineStripAdjacency) {
        return k < 2 ? 0 : k - 1;
    }
    if (code == Topology::TriangleStripAdjacency) {
        return k / 2;
    }
    return k;
}

} // namespace

// The offset counts bytes from the start of the record. Callers must first make sure that it is
// not kNoPrimitiveId, as the kernels do through recordIds.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::WriteRecordId(SVertexRecord* record, uint32_t id) const
{
    std::memcpy(reinterpret_cast<uint8_t*>(record) + m_PrimitiveIdOffset, &id, sizeof(id));
}

template <uint32_t Lanes>
template <bool Batch>
void CInputAssemblerUnit<Lanes>::HandOn(SVertexRecord* const* vertices, uint32_t count, bool writesId)
{
    // The ID advances for every primitive, even when it is not written, so that numbering stays in
    // step with the records' IDs.
    const uint32_t id = m_RunningPrimitiveId++;
    if constexpr (Batch) {
        std::memcpy(m_vertexPtrs + m_BatchPrimitives * count, vertices, count * sizeof(*vertices));
        // IDs wait here rather than in the next unit's array, because FlushBatch may still have to
        // pass these primitives singly, each with its ID in slot 0.
        m_BatchIds[m_BatchPrimitives++] = id;
        if (m_BatchPrimitives * count == kBatchVertices) {
            if (writesId) {
                std::memcpy(m_nextPrimitiveIds, m_BatchIds, m_BatchPrimitives * sizeof(uint32_t));
            }
            m_pfnNextBatch(m_nextUnit, m_vertexPtrs);
            m_BatchPrimitives = 0;
        }
    } else {
        std::memcpy(m_vertexPtrs, vertices, count * sizeof(*vertices));
        // The ID must be in place before the call below, which passes only the unit and the
        // vertices.
        if (writesId) {
            m_nextPrimitiveIds[0] = id;
        }
        m_pfnNextPrimitive(m_nextUnit, m_vertexPtrs);
    }
}

template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::FlushBatch(uint32_t verticesPerPrimitive, bool writesId)
{
    // Moves each waiting primitive to the front of the array in turn; primitive j still lies
    // intact at its own place, since only the first slot is overwritten. For j = 0 source and
    // target coincide, which memmove permits. With nothing waiting, as in the single hand-off
    // kernels, this does nothing.
    for (uint32_t j = 0; j < m_BatchPrimitives; ++j) {
        std::memmove(m_vertexPtrs, m_vertexPtrs + j * verticesPerPrimitive,
                     verticesPerPrimitive * sizeof(*m_vertexPtrs));
        if (writesId) {
            m_nextPrimitiveIds[0] = m_BatchIds[j];
        }
        m_pfnNextPrimitive(m_nextUnit, m_vertexPtrs);
    }
    m_BatchPrimitives = 0;
}

template <uint32_t Lanes>
template <uint32_t N>
void CInputAssemblerUnit<Lanes>::WritePrimitiveIds(CInputAssemblerUnit* unit, uint32_t count)
{
    // All N vertices of primitive k get the same ID, including adjacent ones that are not handed
    // on. Vertices beyond the last whole primitive get none. It relies on each position having its
    // own record, as a shared one would keep only the last ID written.
    for (uint32_t k = 0; k < count / N; ++k) {
        for (uint32_t j = 0; j < N; ++j) {
            unit->WriteRecordId(unit->m_FetchWindow[N * k + j], unit->m_RunningPrimitiveId + k);
        }
    }
}

template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::WriteStripAdjacencyFirstIds(CInputAssemblerUnit* unit)
{
    // The run's first six vertices carry IDs 0, 0, 1, 1, 2, 2 relative to its first triangle, as
    // vertex 2t begins triangle t.
    for (uint32_t e = 0; e < 6; ++e) {
        unit->WriteRecordId(unit->m_FetchWindow[e], unit->m_RunningPrimitiveId + e / 2);
    }
}

template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::WriteStripAdjacencyPairIds(CInputAssemblerUnit* unit, uint32_t count)
{
    // Entries 6 and 7 start three triangles after the one about to be formed, hence the 3. After a
    // full fetch of 96 vertices the counter has moved on by 48 and the window by 48 pairs, so the
    // same sum holds. An odd last vertex gets no ID.
    for (uint32_t k = 0; k < count / 2; ++k) {
        unit->WriteRecordId(unit->m_FetchWindow[6 + 2 * k], unit->m_RunningPrimitiveId + 3 + k);
        unit->WriteRecordId(unit->m_FetchWindow[7 + 2 * k], unit->m_RunningPrimitiveId + 3 + k);
    }
}

// A run shorter than what a kernel assembles is still fetched whole under a cache plan: the plan counts every
// position as shaded, and a later position may hit the record it names.
template <uint32_t Lanes>
template <uint32_t Code, bool GeometryShader, bool Batch>
void CInputAssemblerUnit<Lanes>::AssemblePrimitives(CInputAssemblerUnit* unit)
{
    constexpr uint32_t n = PrimitiveVertices(Code);
    constexpr uint32_t c = CarriedVertices(Code);
    constexpr uint32_t handed = HandedVertices(Code, GeometryShader);
    constexpr bool writesId = GeometryShader || IsPatchList(Code);
    // With a geometry shader the ID travels only through the next unit's array, so the records are
    // left alone.
    const bool recordIds = !GeometryShader && unit->m_PrimitiveIdOffset != kNoPrimitiveId;
    const uint32_t run = unit->m_RunLength;
    SVertexRecord** window = unit->m_FetchWindow;
    // Each run starts with an even triangle, so winding does not depend on how the previous run
    // ended.
    unit->m_StripParity = 1;
    unit->m_BatchPrimitives = 0;

    if constexpr (c == 0) {
        constexpr uint32_t chunk = ListChunk(Code);
        constexpr SColumns columns = ListColumns(Code, GeometryShader);
        const auto assemble = [&](uint32_t count) {
            // The window is refilled from entry 0 each time, since a list carries nothing over.
            unit->m_Fetcher(unit, 0, count);
            if (recordIds) {
                if constexpr (n == 1) {
                    for (uint32_t i = 0; i < count; ++i) {
                        unit->WriteRecordId(window[i], unit->m_RunningPrimitiveId + i);
                    }
                } else {
                    WritePrimitiveIds<n>(unit, count);
                }
            }
            for (uint32_t k = 0; k < count / n; ++k) {
                SVertexRecord* primitive[n];
                for (uint32_t j = 0; j < handed; ++j) {
                    primitive[j] = window[n * k + columns.Column[j]];
                }
                unit->HandOn<Batch>(primitive, handed, writesId);
            }
            // Nothing may wait across fetches, so a part-filled batch goes out now. A rest of 60
            // triangle-list vertices, for instance, passes its 20 triangles singly.
            unit->FlushBatch(handed, writesId);
        };
        uint32_t processed = 0;
        for (; processed + chunk <= run; processed += chunk) {
            assemble(chunk);
        }
        const uint32_t rest = run - processed;
        // The rest may end in a partial primitive: a triangle-list run of 100 leaves 4, all
        // fetched, of which three form a triangle and the fourth is dropped.
        if (rest >= n) {
            assemble(rest);
        } else if (rest != 0 && unit->m_CachePlan) {
            unit->m_Fetcher(unit, 0, rest);
        }
    } else {
        if (run < c) {
            if (run != 0 && unit->m_CachePlan) {
                unit->m_Fetcher(unit, 0, run);
            }
            return;
        }
        // Kept because m_RunningPrimitiveId moves on with each hand-off, while StripVertexId
        // counts from the start of the run.
        const uint32_t runStartId = unit->m_RunningPrimitiveId;
        const auto writeStripIds = [&](uint32_t firstEntry, uint32_t firstPosition, uint32_t count) {
            if (!recordIds) {
                return;
            }
            if constexpr (Code == Topology::TriangleStripAdjacency) {
                if (firstEntry == 0) {
                    WriteStripAdjacencyFirstIds(unit);
                } else {
                    WriteStripAdjacencyPairIds(unit, count);
                }
            } else {
                for (uint32_t i = 0; i < count; ++i) {
                    unit->WriteRecordId(window[firstEntry + i], runStartId + StripVertexId(Code, firstPosition + i));
                }
            }
        };
        // One primitive for each new vertex; for the strip with adjacency one triangle for each new pair, of which
        // the window keeps the vertex two before in the entry after its first (see FormStripAdjacency).
        const auto assembleNew = [&](uint32_t count) {
            if constexpr (Code == Topology::TriangleStripAdjacency) {
                for (uint32_t pair = 0; pair < count / 2; ++pair) {
                    FormStripAdjacency<GeometryShader, Batch>(unit, 2 * pair, false);
                }
            } else {
                for (uint32_t e = c; e < c + count; ++e) {
                    SVertexRecord* primitive[handed];
                    FormStripPrimitive<Code, GeometryShader>(window, e, unit->m_StripParity, primitive);
                    unit->m_StripParity ^= 1;
                    unit->HandOn<Batch>(primitive, handed, writesId);
                }
            }
            unit->FlushBatch(handed, writesId);
        };
        // Primes the window with the vertices that precede the first primitive's last one; no
        // primitive is formed yet, except that a strip with adjacency of exactly six gets its
        // single triangle at the end.
        unit->m_Fetcher(unit, 0, c);
        writeStripIds(0, 0, c);
        uint32_t processed = c;
        for (; processed + kBatchVertices <= run; processed += kBatchVertices) {
            unit->m_Fetcher(unit, c, kBatchVertices);
            writeStripIds(c, processed, kBatchVertices);
            assembleNew(kBatchVertices);
            // Brings the last c entries to the front as the history of the next fetch. For the
            // strip with adjacency this also carries the entry that FormStripAdjacency replaced.
            std::memmove(window, window + kBatchVertices, c * sizeof(*window));
        }
        const uint32_t rest = run - processed;
        if (rest != 0) {
            unit->m_Fetcher(unit, c, rest);
            writeStripIds(c, processed, rest);
            assembleNew(rest);
        }
        if constexpr (Code == Topology::TriangleStripAdjacency) {
            // Drops whole pairs only, so an odd last vertex is ignored. With a run of 8, rest is
            // 2: the pair forms triangle 0, the shift puts vertex 2 at entry 0, and the closing
            // triangle takes vertex 7 from entry 5.
            const uint32_t shift = 2 * (rest / 2);
            std::memmove(window, window + shift, c * sizeof(*window));
            FormStripAdjacency<GeometryShader, Batch>(unit, 0, true);
            unit->FlushBatch(handed, writesId);
        }
    }
}

template <uint32_t Lanes>
template <uint32_t Code, bool GeometryShader>
void CInputAssemblerUnit<Lanes>::FormStripPrimitive(SVertexRecord* const* window, uint32_t e, uint8_t even,
                                                    SVertexRecord** primitive)
{
    if constexpr (Code == Topology::LineStrip) {
        primitive[0] = window[e - 1];
        primitive[1] = window[e];
    } else if constexpr (Code == Topology::TriangleStrip) {
        primitive[0] = window[e - 2];
        // Odd triangles swap their last two vertices to keep the winding: vertices 1, 2, 3 are
        // handed on as 1, 3, 2. The first vertex stays first, and it is the one carrying the
        // triangle's ID.
        primitive[1] = window[even ? e - 1 : e];
        primitive[2] = window[even ? e : e - 1];
    } else if constexpr (GeometryShader) {
        for (uint32_t j = 0; j < 4; ++j) {
            primitive[j] = window[e - 3 + j];
        }
    } else {
        primitive[0] = window[e - 2];
        primitive[1] = window[e - 1];
    }
}

// Triangle t of a strip with adjacency from the window entries b = 2t - base .. b + 6, where entry b + 1 holds vertex
// 2t - 2 once a triangle came before (vertex 2t + 1 is no part of triangle t). The last triangle has no vertex 2t + 6
// and takes 2t + 5 in its place.
template <uint32_t Lanes>
template <bool GeometryShader, bool Batch>
void CInputAssemblerUnit<Lanes>::FormStripAdjacency(CInputAssemblerUnit* unit, uint32_t b, bool last)
{
    SVertexRecord** w = unit->m_FetchWindow;
    SVertexRecord* far = w[last ? b + 5 : b + 6];
    const bool even = unit->m_StripParity != 0;
    if constexpr (GeometryShader) {
        // Main and adjacent vertices alternate, beginning with a main one. Triangle 0 gives 0, 1,
        // 2, 6, 4, 3; triangle 1, through the odd order below, gives 2, 5, 6, 8, 4, 0.
        SVertexRecord* primitive[6] = {w[b], w[b + 1], w[b + 2], far, w[b + 4], w[b + 3]};
        if (!even) {
            SVertexRecord* odd[6] = {w[b], w[b + 3], w[b + 4], far, w[b + 2], w[b + 1]};
            std::memcpy(primitive, odd, sizeof(odd));
        }
        unit->HandOn<Batch>(primitive, 6, true);
    } else {
        SVertexRecord* primitive[3] = {w[b], even ? w[b + 2] : w[b + 4], even ? w[b + 4] : w[b + 2]};
        unit->HandOn<Batch>(primitive, 3, false);
    }
    // Entry b + 3 is the next triangle's b + 1, which must hold this triangle's first vertex. The
    // overwrite has to follow the hand-off, because this triangle still reads vertex 2t + 3 there.
    w[b + 3] = w[b];
    unit->m_StripParity ^= 1;
}

namespace {

template <uint32_t Lanes>
using Unit = CInputAssemblerUnit<Lanes>;

template <uint32_t Lanes>
using Kernel = typename Unit<Lanes>::AssemblyKernel;

// The kernels of one topology code, by (geometry shader follows) and (batch hand-off). The geometry-shader kernels of
// four-point patches are those of the line list with adjacency, which hand on the same four vertices.
template <uint32_t Lanes, uint32_t Code>
struct SKernelRow {
    static constexpr uint32_t GeometryCode = Code == Topology::FourPointPatchList ? Topology::LineListAdjacency : Code;
    static constexpr Kernel<Lanes> Kernels[2][2] = {
        {&Unit<Lanes>::template AssemblePrimitives<Code, false, false>,
         &Unit<Lanes>::template AssemblePrimitives<Code, false, true>},
        {&Unit<Lanes>::template AssemblePrimitives<GeometryCode, true, false>,
         &Unit<Lanes>::template AssemblePrimitives<GeometryCode, true, true>},
    };
};

// The fold tries the codes in turn and stops at the first match; a code outside the list leaves
// the result null.
template <uint32_t Lanes, uint32_t... Codes>
Kernel<Lanes> LookUpKernel(std::integer_sequence<uint32_t, Codes...>, uint32_t code, bool geometryShader, bool batch)
{
    Kernel<Lanes> found = nullptr;
    ((code == Codes ? (found = SKernelRow<Lanes, Codes>::Kernels[geometryShader][batch], true) : false) || ...);
    return found;
}

template <uint32_t First, uint32_t... I>
constexpr auto PatchCodes(std::integer_sequence<uint32_t, I...>)
{
    return std::integer_sequence<uint32_t, Topology::PointList, Topology::LineList, Topology::LineStrip,
                                 Topology::TriangleList, Topology::TriangleStrip, Topology::LineListAdjacency,
                                 Topology::LineStripAdjacency, Topology::TriangleListAdjacency,
                                 Topology::TriangleStripAdjacency, (First + I)...>{};
}

using KnownTopologies = decltype(PatchCodes<Topology::FirstPatchList>(std::make_integer_sequence<uint32_t, 32>{}));

constexpr uint32_t kAdjacencyBit = 8;

} // namespace

template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::SelectPrimitiveAssembler(uint32_t topology, uint8_t geometryShaderFollows,
                                                          uint8_t batch)
{
    m_AssemblyKernel = LookUpKernel<Lanes>(KnownTopologies{}, topology, geometryShaderFollows != 0, batch != 0);
}

// Batches are taken only where 96 vertices hold a multiple of eight whole primitives, the range has no strip cut and
// the tessellation stage runs four patches at a time.
template <uint32_t Lanes>
void CInputAssemblerUnit<Lanes>::ChooseAssemblyPath()
{
    const uint32_t code = m_topology;
    const uint32_t vertices = PrimitiveVertices(code);
    // Triangles pass with 32 primitives and six-vertex primitives with 16; five-point patches fail
    // because 96 / 5 is not whole, and sixteen-point ones because they give only 6. Adjacency
    // forms without a geometry shader stay single, since they hand on fewer vertices than the
    // count tested here.
    const bool batch = m_BatchAssembly && (m_GeometryShaderFollows || (code & kAdjacencyBit) == 0) &&
                       kBatchVertices % vertices == 0 && (kBatchVertices / vertices) % 8 == 0 &&
                       !IndexRangeSpansSegments(*m_IndexRange, m_IndexSpan.ByteOffset, m_IndexSpan.StartIndex,
                                                m_IndexSpan.IndexCount) &&
                       !m_TessellationProgramFlag;
    SelectPrimitiveAssembler(code, m_GeometryShaderFollows, batch);
}

// The header gives only declarations of these members, so other sources can link to them only if
// they are instantiated here. The kernels need no such lines, as SKernelRow takes their addresses.
template void CInputAssemblerUnit<4>::SelectPrimitiveAssembler(uint32_t, uint8_t, uint8_t);
template void CInputAssemblerUnit<4>::ChooseAssemblyPath();
template void CInputAssemblerUnit<4>::WriteStripAdjacencyFirstIds(CInputAssemblerUnit*);
template void CInputAssemblerUnit<4>::WriteStripAdjacencyPairIds(CInputAssemblerUnit*, uint32_t);
template void CInputAssemblerUnit<4>::WriteRecordId(SVertexRecord*, uint32_t) const;
template void CInputAssemblerUnit<4>::FlushBatch(uint32_t, bool);

} // namespace DUDI
