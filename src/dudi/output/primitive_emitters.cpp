// The emitters: one template over the primitive kind, vertex reuse, the second writer, budget checks, the cull
// rule and the pixel-coverage test. Every per-draw choice is a template parameter, taken once when the pair is
// installed, so the per-primitive path tests only the primitive itself.
#include "dudi/objects/draw_state.h"
#include "dudi/output/pre_rast_unit.h"

#include <algorithm>
#include <type_traits>

namespace DUDI {

namespace {

// Which facing value A a triangle must have to be kept.
enum class Keep { NonZero, Positive, Negative };

// Reduces cull mode and winding to the one sign that survives. Culling fronts with clockwise
// fronts removes A > 0 and keeps Negative; the same mode with counter-clockwise fronts keeps
// Positive.
constexpr Keep CullRule(uint32_t cullMode, bool frontCounterClockwise)
{
    if (cullMode == CullMode::None) {
        return Keep::NonZero;
    }
    // Front-facing is A > 0 with clockwise fronts, A < 0 with counter-clockwise ones.
    const bool cullPositive = (cullMode == CullMode::Front) != frontCounterClockwise;
    return cullPositive ? Keep::Negative : Keep::Positive;
}

template <uint32_t Vertices_, bool Reuse_, bool SecondWriter_, bool Checked_, uint32_t CullMode_ = CullMode::None,
          bool FrontCcw_ = false, bool CoverageTest_ = false>
struct SEmitterTraits {
    static constexpr uint32_t Vertices = Vertices_;
    static constexpr bool Reuse = Reuse_;
    static constexpr bool SecondWriter = SecondWriter_;
    static constexpr bool Checked = Checked_;
    static constexpr Keep Facing = CullRule(CullMode_, FrontCcw_);
    static constexpr bool CoverageTest = CoverageTest_;
};

// Half a pixel less one step, in 1/256 pixel: (x + bias) >> 8 is the pixel whose centre lies at or after x.
constexpr int32_t kPixelRoundingBias = 127;

int32_t PixelIndex(int32_t fixed)
{
    // The unsigned sum wraps where a signed one would be undefined. With the bias, 128 gives 0 and
    // 129 gives 1, so a coordinate exactly on a centre still belongs to that pixel.
    return static_cast<int32_t>(static_cast<uint32_t>(fixed) + kPixelRoundingBias) >> 8;
}

int32_t Difference(int32_t a, int32_t b)
{
    // Keeping the difference within 32 bits, by wrapping, is what lets the two 64-bit products in
    // FacingValue be subtracted without overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Whether the triangle's box holds a pixel centre in both directions.
bool CoversPixelCentre(SVertexRecord* const* v)
{
    const auto [minX, maxX] = std::minmax({v[0]->fixedX, v[1]->fixedX, v[2]->fixedX});
    const auto [minY, maxY] = std::minmax({v[0]->fixedY, v[1]->fixedY, v[2]->fixedY});
    // Equal indices mean that no centre lies from the minimum up to, but excluding, the maximum:
    // 100 to 128 gives 0 and 0, 128 to 129 gives 0 and 1. Only the box is tested, so a kept
    // triangle may still miss every centre.
    return PixelIndex(minX) != PixelIndex(maxX) && PixelIndex(minY) != PixelIndex(maxY);
}

// Twice the signed area, as a cross product of the edges from vertex 0. The points (0,0), (256,0),
// (0,256) give 65536; swapping the last two gives -65536.
int64_t FacingValue(SVertexRecord* const* v)
{
    const int64_t ax = Difference(v[1]->fixedX, v[0]->fixedX), ay = Difference(v[2]->fixedY, v[0]->fixedY);
    const int64_t bx = Difference(v[2]->fixedX, v[0]->fixedX), by = Difference(v[1]->fixedY, v[0]->fixedY);
    return ax * ay - by * bx;
}

template <Keep Facing>
bool FacingKept(int64_t a)
{
    // Zero fails all three rules, so a triangle without area is dropped even when culling is off.
    if constexpr (Facing == Keep::Positive) {
        return a > 0;
    } else if constexpr (Facing == Keep::Negative) {
        return a < 0;
    } else {
        return a != 0;
    }
}

template <typename T>
class CEmitter {
public:
    static constexpr uint32_t K = T::Vertices;

    // The result can be dropped because the next call tests m_noOutput again. The cast requires
    // that the linked unit really is a CPreRastUnit.
    static void EmitPrimitive(CPipelineUnit* next, SVertexRecord** vertices)
    {
        auto& unit = static_cast<CPreRastUnit&>(*next);
        if (!unit.m_noOutput) {
            (void)Primitive(unit, vertices);
        }
    }

    static void EmitBatch(CPipelineUnit* next, SVertexRecord** vertices)
    {
        auto& unit = static_cast<CPreRastUnit&>(*next);
        if (unit.m_noOutput) {
            return;
        }
        // The caller must supply kBatchVertices pointers; a remainder smaller than one primitive
        // is not read.
        for (uint32_t first = 0; first + K <= kBatchVertices; first += K) {
            if (!Primitive(unit, vertices + first)) {
                return;
            }
        }
    }

private:
    // False when a flush lost the output mappings, after which nothing more may be written.
    static bool Primitive(CPreRastUnit& unit, SVertexRecord** v)
    {
        // This must precede the reads of clipCode, because it classifies the vertices for this
        // primitive's viewport. It also gives them fresh reuse ids, so a vertex projected for
        // another primitive is not matched in the cache.
        if (unit.m_perPrimitiveViewport) {
            unit.ProjectPrimitive<K>(v);
        }
        ++unit.m_clipInvocations;
        uint32_t all = v[0]->clipCode;
        uint32_t any = v[0]->clipCode;
        for (uint32_t k = 1; k < K; ++k) {
            all &= v[k]->clipCode;
            any |= v[k]->clipCode;
        }
        // One reject bit common to all vertices puts the whole primitive outside, while a single
        // not-a-number vertex is enough to drop it. True here means "carry on", not that something
        // was written.
        if ((all & ClipCode::TrivialReject) || (any & ClipCode::NotANumber)) {
            return true;
        }
        const uint32_t clipCode = any & unit.m_clipNeedMask;
        if (clipCode & ClipCode::Clipped) {
            return Clipped(unit, v, clipCode);
        }
        // Counted ahead of the coverage and facing tests, so a triangle culled later is still
        // included.
        ++unit.m_clipPrimitives;
        return K == 3 ? Triangle(unit, v) : Output(unit, v);
    }

    static bool Clipped(CPreRastUnit& unit, SVertexRecord** v, uint32_t clipCode)
    {
        SVertexRecord** fan = unit.m_vertexPtrs;
        if constexpr (K == 2) {
            return unit.ClipLinePrimitive(v, fan, clipCode) == 0 || Output(unit, fan);
        } else if constexpr (K == 3) {
            // The clipper's result is read as a list, three pointers per triangle: triangle 2
            // starts at pointer 6. Each piece is tested again for coverage and facing, and a lost
            // mapping abandons the rest.
            const uint32_t triangles = unit.ClipTrianglePrimitive(v, fan, clipCode);
            for (uint32_t j = 0; j < triangles; ++j) {
                if (!Triangle(unit, fan + 3 * j)) {
                    return false;
                }
            }
        }
        // Points are never clipped: one that would need it is dropped.
        return true;
    }

    static bool Triangle(CPreRastUnit& unit, SVertexRecord** v)
    {
        if constexpr (T::CoverageTest) {
            if (!CoversPixelCentre(v)) {
                return true;
            }
        }
        return !FacingKept<T::Facing>(FacingValue(v)) || Output(unit, v);
    }

    // The write pointer advances by the writers' sizes but the byte count by m_vertexSize, so that
    // size must equal their sum or the budget check would misjudge the space used.
    static void WriteVertex(CPreRastUnit& unit, const SVertexRecord* vertex)
    {
        SWriterContext& context = unit.m_writerContext;
        context.m_sourceVertex = vertex;
        unit.m_firstWriter->Entry(&context);
        context.m_vertexWritePtr += unit.m_firstWriter->Size;
        if constexpr (T::SecondWriter) {
            unit.m_secondWriter->Entry(&context);
            context.m_vertexWritePtr += unit.m_secondWriter->Size;
        }
        ++unit.m_batchVertexCount;
        unit.m_vertexBytesWritten += unit.m_vertexSize;
    }

    static bool Output(CPreRastUnit& unit, SVertexRecord** v)
    {
        ++unit.m_drawPrimitiveCount;
        // Counts vertices before reuse: two triangles sharing an edge add 6, though only 4
        // vertices may be written.
        unit.m_drawVertexCount += K;
        if constexpr (T::Reuse) {
            uint32_t* indices = unit.m_indexWritePtr;
            for (uint32_t k = 0; k < K; ++k) {
                uint32_t index = unit.m_batchVertexCount;
                const uint32_t id = v[k]->reuseId;
                bool miss = true;
                if (id != kNoReuseId) {
                    // The cache is direct-mapped on the low 17 bits, so ids 5 and 0x20005 compete
                    // for one slot. A collision only costs a repeated vertex, since the full id is
                    // compared; the tag makes entries of other batches miss without clearing the
                    // array.
                    SReuseEntry& entry = unit.m_reuseCache[id & kReuseKeyMask];
                    if (entry.batchTag == unit.m_batchId && entry.vertexId == id) {
                        index = entry.outputIndex;
                        miss = false;
                    } else {
                        // The entry takes the vertex count before WriteVertex raises it. From an
                        // empty batch, ids 10, 11, 12 and then 12, 11, 13 give indices 0, 1, 2 and
                        // 2, 1, 3.
                        entry = {id, index, unit.m_batchId};
                    }
                }
                indices[k] = index;
                if (miss) {
                    WriteVertex(unit, v[k]);
                }
            }
            unit.m_indexWritePtr += K;
            unit.m_pendingIndexCount += K;
            unit.m_indexBytesWritten += 4 * K;
        } else {
            for (uint32_t k = 0; k < K; ++k) {
                WriteVertex(unit, v[k]);
            }
        }
        if constexpr (T::Checked) {
            return CheckBudget(unit);
        }
        return true;
    }

    static bool CheckBudget(CPreRastUnit& unit)
    {
        if constexpr (T::Reuse) {
            // The check follows the write, so the primitive that crosses a limit must still fit.
            // Below the index threshold of 0x7FFF0, a triangle adds 12 bytes and ends within the
            // 0x80000-byte buffer.
            if (unit.m_vertexBytesWritten >= unit.m_vertexBudget || unit.m_indexBytesWritten >= kOutputIndexThreshold) {
                unit.FlushPrimitives();
            }
        } else if (unit.m_vertexBytesWritten >= unit.m_vertexBudget) {
            unit.FlushVertices();
        }
        return !unit.m_noOutput;
    }
};

struct SEmitterPair {
    UnitEntry Single;
    UnitEntry Batch;
};

template <typename T>
constexpr SEmitterPair kPair = {CEmitter<T>::EmitPrimitive, CEmitter<T>::EmitBatch};

// Turns a run-time flag into a compile-time one for `f`.
template <typename F>
SEmitterPair WithFlag(bool flag, F f)
{
    // Both calls are compiled whatever the flag, so `f` must be valid for either type and return a
    // pair for both.
    return flag ? f(std::true_type{}) : f(std::false_type{});
}

template <uint32_t Vertices, bool Reuse, bool Second, bool Checked>
SEmitterPair TrianglePair(uint32_t cullMode, bool frontCcw, bool coverage)
{
    return WithFlag(coverage, [&](auto c) {
        return WithFlag(frontCcw, [&](auto f) {
            switch (cullMode) {
            case CullMode::None:
                // CullRule ignores the winding in this mode, so passing false lets both windings
                // share one instantiation.
                return kPair<SEmitterTraits<Vertices, Reuse, Second, Checked, CullMode::None, false, c()>>;
            case CullMode::Front:
                return kPair<SEmitterTraits<Vertices, Reuse, Second, Checked, CullMode::Front, f(), c()>>;
            default:
                return kPair<SEmitterTraits<Vertices, Reuse, Second, Checked, CullMode::Back, f(), c()>>;
            }
        });
    });
}

template <uint32_t Vertices>
SEmitterPair SelectEmitterPair(const CPreRastUnit& unit, uint32_t cullMode, bool frontCcw, bool coverage)
{
    return WithFlag(unit.m_vertexReuse, [&](auto reuse) {
        return WithFlag(unit.m_hasSecondWriter, [&](auto second) {
            // The choice is fixed here for the emitters' lifetime: without checks they rely wholly
            // on the draw's bound, so it must be set before selection.
            return WithFlag(unit.OutputFits(), [&](auto fits) {
                if constexpr (Vertices == 3) {
                    return TrianglePair<3, reuse(), second(), !fits()>(cullMode, frontCcw, coverage);
                } else {
                    return kPair<SEmitterTraits<Vertices, reuse(), second(), !fits()>>;
                }
            });
        });
    });
}

} // namespace

void SelectPreRastEmitters(CPreRastUnit* unit, UnitEntry* single, UnitEntry* batch)
{
    *single = nullptr;
    *batch = nullptr;
    if (!unit->m_drawState) {
        return;
    }
    const uint32_t cullMode = unit->m_drawState->CullMode;
    // Applies to points and lines too, although their emitters ignore the cull mode. It also
    // leaves Back as the only value that can reach the default case in TrianglePair.
    if (cullMode < CullMode::None || cullMode > CullMode::Back) {
        return;
    }
    const bool frontCcw = unit->m_drawState->FrontCounterClockwise != 0;
    // Thin triangles that miss every pixel centre may still cover samples of a multisampled target.
    const bool coverage = unit->m_vertexSize >= kCoverageTestVertexBytes && !unit->m_multisampled;
    SEmitterPair pair;
    switch (unit->m_topology) {
    case OutputTopology::Points:
        pair = SelectEmitterPair<1>(*unit, cullMode, frontCcw, coverage);
        break;
    case OutputTopology::Lines:
        pair = SelectEmitterPair<2>(*unit, cullMode, frontCcw, coverage);
        break;
    case OutputTopology::Triangles:
        pair = SelectEmitterPair<3>(*unit, cullMode, frontCcw, coverage);
        break;
    default:
        return;
    }
    *single = pair.Single;
    *batch = pair.Batch;
}

} // namespace DUDI
