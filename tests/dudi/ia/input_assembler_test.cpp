#include "dudi/ia/input_assembler_unit.h"
#include "dudi/pipeline/draw_parameters.h"
#include "platform/ddi/dxgi_format.h"
#include "tests/dudi/ia/ia_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace DUDI {
namespace {

using namespace DUDI::Test;

// Ends a run in the 16-bit index buffers. Non-indexed callers of Model pass 0xFFFFFFFF instead,
// which none of their positions equals.
constexpr uint32_t kCut16 = 0xFFFF;

// Direct3D's topology rules, one run at a time: the vertex positions of each primitive within a run of `length`.
std::vector<std::vector<uint32_t>> ModelRun(uint32_t code, bool geometryShader, uint32_t length)
{
    std::vector<std::vector<uint32_t>> primitives;
    const auto add = [&](std::vector<uint32_t> p) { primitives.push_back(std::move(p)); };
    switch (code) {
    case 1:
        for (uint32_t i = 0; i < length; ++i)
            add({i});
        break;
    case 2:
        // The bound adds on the left instead of subtracting from length, which is unsigned and
        // would wrap for an empty run. Five vertices give (0,1) and (2,3), and vertex 4 is
        // dropped.
        for (uint32_t k = 0; 2 * k + 1 < length; ++k)
            add({2 * k, 2 * k + 1});
        break;
    case 3:
        for (uint32_t k = 0; k + 1 < length; ++k)
            add({k, k + 1});
        break;
    case 4:
        for (uint32_t k = 0; 3 * k + 2 < length; ++k)
            add({3 * k, 3 * k + 1, 3 * k + 2});
        break;
    case 5: // odd triangles swap their last two vertices, so that the first one leads and the winding holds
        // Four vertices give (0,1,2) and (1,3,2). The first vertex is k in both cases, which
        // matters because the pixel shader's primitive ID travels with it.
        for (uint32_t k = 0; k + 2 < length; ++k)
            add(k % 2 == 0 ? std::vector{k, k + 1, k + 2} : std::vector{k, k + 2, k + 1});
        break;
    case 10:
        for (uint32_t k = 0; 4 * k + 3 < length; ++k) {
            const uint32_t b = 4 * k;
            // Without a geometry shader the two outer vertices, which are adjacency data, are left
            // out: vertices 0 to 3 become the line (1,2).
            add(geometryShader ? std::vector{b, b + 1, b + 2, b + 3} : std::vector{b + 1, b + 2});
        }
        break;
    case 11:
        for (uint32_t k = 0; k + 3 < length; ++k)
            add(geometryShader ? std::vector{k, k + 1, k + 2, k + 3} : std::vector{k + 1, k + 2});
        break;
    case 12:
        for (uint32_t k = 0; 6 * k + 5 < length; ++k) {
            const uint32_t b = 6 * k;
            add(geometryShader ? std::vector{b, b + 1, b + 2, b + 3, b + 4, b + 5} : std::vector{b, b + 2, b + 4});
        }
        break;
    case 13: {
        // Triangle i has the main vertices 2i, 2i+2, 2i+4; each edge's adjacent vertex is the far vertex of the
        // neighbouring triangle across it, or the strip's own adjacency vertex at either end.
        const uint32_t triangles = length >= 6 ? length / 2 - 2 : 0;
        // Six vertices make one triangle and each further pair adds one, so 8 give 8 / 2 - 2 = 2.
        // Shorter runs are set to 0 because the unsigned subtraction would wrap for lengths under
        // 4.
        for (uint32_t i = 0; i < triangles; ++i) {
            // With 8 vertices, triangle 0 is (0,1,2,6,4,3): the strip's start supplies 1, and 6 is
            // the far vertex of triangle 1. Triangle 1 is (2,5,6,7,4,0), which reaches back to
            // vertex 0 and ends on the strip's own vertex 7.
            const uint32_t before = i == 0 ? 1 : 2 * i - 2;
            const uint32_t after = i + 1 == triangles ? 2 * i + 5 : 2 * i + 6;
            const uint32_t outer = 2 * i + 3;
            // An odd triangle swaps its last two main vertices as in a plain strip, so before and
            // outer have to change places too, to stay beside the edges they belong to.
            if (i % 2 == 0) {
                add(geometryShader ? std::vector{2 * i, before, 2 * i + 2, after, 2 * i + 4, outer}
                                   : std::vector{2 * i, 2 * i + 2, 2 * i + 4});
            } else {
                add(geometryShader ? std::vector{2 * i, outer, 2 * i + 4, after, 2 * i + 2, before}
                                   : std::vector{2 * i, 2 * i + 4, 2 * i + 2});
            }
        }
        break;
    }
    default: {
        // Codes 33 to 64 are patches of 1 to 32 control points; a code below 32 would wrap here.
        // Code 35 over 7 vertices gives (0,1,2) and (3,4,5), and vertex 6 is dropped.
        const uint32_t n = code - 32;
        for (uint32_t k = 0; n * k + n - 1 < length; ++k) {
            std::vector<uint32_t> patch;
            for (uint32_t j = 0; j < n; ++j)
                patch.push_back(n * k + j);
            add(patch);
        }
    }
    }
    return primitives;
}

struct SModelPrimitive {
    std::vector<uint32_t> Indices;
    uint32_t Id;
};

// The primitives of one instance of a draw of `indices`, split into runs at the cuts; IDs count across runs.
std::vector<SModelPrimitive> Model(uint32_t code, bool geometryShader, const std::vector<uint32_t>& indices,
                                   uint32_t cut, uint32_t firstId)
{
    std::vector<SModelPrimitive> primitives;
    uint32_t id = firstId;
    size_t start = 0;
    // p runs one past the last index so that the end of the list closes the last run just as a cut
    // does. For {1, 2, 3, cut, 4} the runs have lengths 3 and 1; two cuts in a row make a run of
    // length 0, which yields nothing.
    for (size_t p = 0; p <= indices.size(); ++p) {
        if (p < indices.size() && indices[p] != cut) {
            continue;
        }
        for (const auto& positions : ModelRun(code, geometryShader, static_cast<uint32_t>(p - start))) {
            // The ID moves on only when a primitive is made, so cuts and runs too short to
            // assemble use up no IDs.
            SModelPrimitive primitive = {{}, id++};
            for (uint32_t position : positions)
                primitive.Indices.push_back(indices[start + position]);
            primitives.push_back(primitive);
        }
        start = p + 1;
    }
    return primitives;
}

constexpr uint32_t kTopologies[] = {1, 2, 3, 4, 5, 10, 11, 12, 13};

std::vector<uint32_t> AllTopologies()
{
    std::vector<uint32_t> codes(std::begin(kTopologies), std::end(kTopologies));
    for (uint32_t code = 33; code <= 64; ++code)
        codes.push_back(code);
    return codes;
}

// Asks the model how many vertices one primitive of this topology hands on, which the recorder has
// to be told. A triangle with adjacency gives 6 with a geometry shader and 3 without.
uint32_t HandedVertices(uint32_t code, bool geometryShader)
{
    const std::vector<uint32_t> known = AllTopologies();
    // Unknown codes would upset the patch arithmetic in ModelRun. Their 3 is a filler, since the
    // test that uses them expects the draw to be refused.
    if (std::find(known.begin(), known.end(), code) == known.end()) {
        return 3;
    }
    // 64 vertices fill at least one primitive of every known topology, the largest being the
    // 32-point patch, so element 0 exists.
    return static_cast<uint32_t>(
        Model(code, geometryShader, std::vector<uint32_t>(64, 0), kCut16, 0)[0].Indices.size());
}

// How an indexed draw is meant to find vertices it has already shaded. BindIndices treats just Lru
// differently; FreshRecords comes about through the harness's readsPrimitiveId argument, so a test
// has to choose the two together.
enum class CacheMode { Plan, Lru, FreshRecords };

// One input assembler with a layout of one per-vertex element in slot 0 and its recording next unit.
struct SHarness {
    CStandInFetchProgram Fetch{{{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, 0, 0, 0}}};
    std::unique_ptr<CInputAssemblerUnit<4>> Unit = std::make_unique<CInputAssemblerUnit<4>>();
    CRecordingUnit Next;
    CDrawStatePtr State;
    // Declared before VertexBuffer, whose initializer reads its data pointer and size. The highest
    // vertex number compared in these tests is 499, from the draws of 500 vertices.
    std::vector<uint32_t> Vertices = VertexData(600);
    CTestBuffer VertexBuffer{Vertices.data(), static_cast<uint32_t>(Vertices.size() * 4)};
    std::unique_ptr<CTestBuffer> IndexBuffer;

    SHarness(uint32_t code, bool geometryShader, const SVertexProgram& shader, bool readsPrimitiveId)
        : State(MakeDrawState(code))
    {
        EXPECT_EQ(Unit->Initialize(), 0u);
        State->VertexBuffers[0] = {VertexBuffer.Twin(), 0, 16, 0};
        Next.Follow(*Unit);
        Next.VerticesPerPrimitive = HandedVertices(code, geometryShader);
        Next.PrimitiveIdOffset = readsPrimitiveId ? kPrimitiveIdRecordOffset : 0xFFFFFFFF;
        // The unit gets a plain pointer to State, so the harness has to outlive its draws. Tests
        // bind indices or change the index offset after this call and expect the next draw to
        // follow.
        Unit->SetState(State.get(), &Fetch.Program(), geometryShader,
                       readsPrimitiveId ? kPrimitiveIdPosition : 0xFFFFFFFF, 0, nullptr, shader);
    }

    void BindIndices(const std::vector<uint16_t>& indices, CacheMode mode)
    {
        IndexBuffer = std::make_unique<CTestBuffer>(indices.data(), static_cast<uint32_t>(indices.size() * 2));
        // Marking the buffer as rewritten is how these tests ask for the LRU cache instead of the
        // plan.
        if (mode == CacheMode::Lru) {
            IndexBuffer->MarkRewritten();
        }
        State->IndexBuffer = IndexBuffer->Twin();
        State->IndexFormat = DXGI_FORMAT_R16_UINT;
    }
};

uint32_t DrawOn(CInputAssemblerUnit<4>& unit, const SDrawParameters& draw)
{
    return unit.Draw(&draw);
}

SDrawParameters Indexed(uint32_t count, int32_t baseVertex = 0)
{
    SDrawParameters draw = {};
    draw.IndexCount = count;
    draw.BaseVertex = baseVertex;
    draw.Kind = DrawKind::DrawIndexed;
    return draw;
}

SDrawParameters NonIndexed(uint32_t count)
{
    SDrawParameters draw = {};
    draw.VertexCount = count;
    draw.Kind = DrawKind::Draw;
    return draw;
}

// `instances` instances of `count` vertices, the piece's first instance ID `firstInstance`.
SDrawParameters Instanced(uint32_t count, uint32_t instances, uint32_t firstInstance)
{
    SDrawParameters draw = NonIndexed(count);
    draw.Kind = DrawKind::DrawInstanced;
    draw.InstanceCount = instances;
    draw.PieceFirstInstance = firstInstance;
    return draw;
}

// Every recorded primitive against the model: its vertices (by data and vertex ID) and its ID, which a geometry
// shader or tessellation stage reads from the array and a pixel shader from the primitive's first vertex.
void ExpectPrimitives(const SHarness& h, const std::vector<SModelPrimitive>& model, uint32_t code, bool geometryShader,
                      int32_t baseVertex, bool checkVertexIds, const std::string& context)
{
    // Checked first because the loop indexes the recording by the model's count. A failed ASSERT
    // leaves just this helper, and the calling test runs on.
    ASSERT_EQ(h.Next.Primitives.size(), model.size()) << context;
    for (size_t p = 0; p < model.size(); ++p) {
        const SRecordedPrimitive& got = h.Next.Primitives[p];
        for (size_t v = 0; v < model[p].Indices.size(); ++v) {
            uint32_t expected[4];
            // The base vertex moves where the data is fetched from but not the vertex ID: index 2
            // with base 5 must carry the data of vertex 7 and the ID 2.
            ExpectedVertexData(model[p].Indices[v] + baseVertex, expected);
            ASSERT_EQ(std::memcmp(got.Vertices[v].Data, expected, 16), 0)
                << context << " primitive " << p << " vertex " << v << " index " << model[p].Indices[v];
            if (checkVertexIds) {
                ASSERT_EQ(got.Vertices[v].VertexId, model[p].Indices[v]) << context << " primitive " << p;
            }
        }
        if (geometryShader || code >= 33) {
            ASSERT_EQ(got.Id, model[p].Id) << context << " primitive " << p;
        }
        if (h.Next.PrimitiveIdOffset != 0xFFFFFFFF) {
            ASSERT_EQ(got.Vertices[0].RecordId, model[p].Id) << context << " primitive " << p;
        }
    }
}

// Builds one to six runs joined by single cuts. The indices stay below 300, so none can be
// mistaken for the cut.
std::vector<uint16_t> RandomIndices(std::mt19937& random, uint32_t code)
{
    std::vector<uint16_t> indices;
    const uint32_t runs = 1 + random() % 6;
    for (uint32_t r = 0; r < runs; ++r) {
        if (r != 0)
            indices.push_back(kCut16);
        // Runs of one vertex and runs shorter than one primitive, as well as runs that cross a fetch chunk.
        const uint32_t length = random() % 4 == 0   ? random() % 3
                                : random() % 2 == 0 ? random() % 40
                                                    : 90 + random() % 160;
        const uint32_t spread = code % 2 == 0 ? 200 : 300;
        for (uint32_t i = 0; i < length; ++i)
            indices.push_back(static_cast<uint16_t>(random() % spread));
    }
    return indices;
}

TEST(InputAssembler, NonIndexedDrawsFollowEveryTopology)
{
    for (const uint32_t code : AllTopologies()) {
        for (const bool geometryShader : {false, true}) {
            // Counts 0 and 1 leave most topologies without a primitive, 7 and 8 separate one
            // triangle from two in a strip with adjacency, and 95 to 97 step across 96.
            for (const uint32_t count : {0u, 1u, 5u, 7u, 8u, 95u, 96u, 97u, 100u, 203u, 300u}) {
                for (const bool lanes : {false, true}) {
                    SHarness h(code, geometryShader, lanes ? LaneProgram() : OneVertexProgram(), !geometryShader);
                    ASSERT_EQ(DrawOn(*h.Unit, NonIndexed(count)), 0u);
                    std::vector<uint32_t> positions(count);
                    for (uint32_t i = 0; i < count; ++i)
                        positions[i] = i;
                    const std::string context = "code " + std::to_string(code) + " gs " +
                                                std::to_string(geometryShader) + " count " + std::to_string(count) +
                                                " lanes " + std::to_string(lanes);
                    ExpectPrimitives(h, Model(code, geometryShader, positions, 0xFFFFFFFF, 0), code, geometryShader, 0,
                                     true, context);
                }
            }
        }
    }
}

// The cache plan, the LRU cache and a record for every position must hand on the same vertices, as the model says.
TEST(InputAssembler, IndexedDrawsWithCutsAgreeWithTheModelInEveryCacheMode)
{
    // The generator yields the same sequence on every platform, so the seed and draw number in a
    // failure message lead back to the case. Adding or removing a random() call changes the draws
    // that follow it.
    const uint32_t seed = 2026;
    std::mt19937 random(seed);
    for (uint32_t draw = 0; draw < 300; ++draw) {
        const std::vector<uint32_t> codes = AllTopologies();
        const uint32_t code = codes[random() % codes.size()];
        const bool geometryShader = random() % 2 == 0;
        const std::vector<uint16_t> indices = RandomIndices(random, code);
        const std::vector<uint32_t> wide(indices.begin(), indices.end());
        const int32_t baseVertex = static_cast<int32_t>(random() % 50);
        for (const CacheMode mode : {CacheMode::Plan, CacheMode::Lru, CacheMode::FreshRecords}) {
            const bool lanes = random() % 2 == 0;
            // With a geometry shader readsId stays false, and FreshRecords then sets up the same
            // draw as Plan.
            const bool readsId = mode == CacheMode::FreshRecords && !geometryShader;
            SHarness h(code, geometryShader, lanes ? LaneProgram() : OneVertexProgram(), readsId);
            h.BindIndices(indices, mode);
            ASSERT_EQ(DrawOn(*h.Unit, Indexed(static_cast<uint32_t>(indices.size()), baseVertex)), 0u);
            const std::string context = "seed " + std::to_string(seed) + " draw " + std::to_string(draw) + " code " +
                                        std::to_string(code) + " gs " + std::to_string(geometryShader) + " mode " +
                                        std::to_string(static_cast<int>(mode));
            ExpectPrimitives(h, Model(code, geometryShader, wide, kCut16, 0), code, geometryShader, baseVertex, true,
                             context);
        }
    }
}

TEST(InputAssembler, BatchHandOffHandsOnThePrimitivesOfTheSingleOne)
{
    for (const uint32_t code : {1u, 2u, 3u, 4u, 5u, 10u, 12u, 13u, 33u, 34u, 35u, 36u, 38u, 44u}) {
        for (const bool geometryShader : {false, true}) {
            for (const uint32_t count : {96u, 200u, 500u}) {
                SHarness h(code, geometryShader, LaneProgram(), false);
                h.Unit->m_BatchAssembly = true;
                ASSERT_EQ(DrawOn(*h.Unit, NonIndexed(count)), 0u);
                std::vector<uint32_t> positions(count);
                for (uint32_t i = 0; i < count; ++i)
                    positions[i] = i;
                ExpectPrimitives(h, Model(code, geometryShader, positions, 0xFFFFFFFF, 0), code, geometryShader, 0,
                                 true, "batch code " + std::to_string(code));
                if (count == 500) {
                    // Without a geometry shader, codes with bit 8 set must use no batch hand-off:
                    // 10, 12, 13 and also the patch code 44, as 44 & 8 is 8. At 96 and 200
                    // vertices just the primitives are compared, whichever way they went.
                    EXPECT_EQ(h.Next.Batches != 0, geometryShader || (code & 8) == 0) << code << " " << geometryShader;
                }
            }
        }
    }
}

// The faults each of these once showed: a run too short to assemble left unshaded although the plan counted it
// shaded; two primitives of one chunk sharing a record that carries the pixel shader's primitive ID.
struct SIndexedCase {
    const char* Name;
    uint32_t Code;
    std::vector<uint16_t> Indices;
    CacheMode Mode;
};

TEST(InputAssembler, IndexedCasesHandOnWhatTheModelSays)
{
    // The first run of {7, cut, 7, 8, 9} makes no triangle, so the model expects just (7,8,9) with
    // ID 0. In {0, 1, 2, 0, 3, 4} vertex 0 leads both triangles and needs the IDs 0 and 1. The
    // strip {0, 1, 2, 1, 0, 3} gives (0,1,2), (1,1,2), (2,1,0) and (1,3,0), where index 1 leads
    // primitives 1 and 3.
    const SIndexedCase cases[] = {
        {"a one-vertex run the plan shades for a later hit", 4, {7, kCut16, 7, 8, 9}, CacheMode::Plan},
        {"a two-vertex list run, then hits", 4, {3, 4, kCut16, 3, 4, 5}, CacheMode::Plan},
        {"a short strip run, then hits", 5, {11, kCut16, 11, 12, 13}, CacheMode::Plan},
        {"a short run at the end of the range", 4, {1, 2, 3, kCut16, 4}, CacheMode::Plan},
        {"strip cut restarts the strip", 5, {0, 1, 2, kCut16, 3, 4, 5}, CacheMode::Lru},
        {"a shared first vertex keeps its primitive's ID", 4, {0, 1, 2, 0, 3, 4}, CacheMode::FreshRecords},
        {"a repeated strip vertex keeps its ID", 5, {0, 1, 2, 1, 0, 3}, CacheMode::FreshRecords},
        {"indices 5 and 133 alternating", 1, {5, 133, 5, 133, 5, 133}, CacheMode::Lru},
    };
    for (const SIndexedCase& c : cases) {
        // A first draw leaves other vertices in the cache records.
        SHarness h(c.Code, false, OneVertexProgram(), c.Mode == CacheMode::FreshRecords);
        std::vector<uint16_t> other(200);
        for (uint32_t i = 0; i < 200; ++i)
            other[i] = static_cast<uint16_t>(100 + i);
        h.BindIndices(other, c.Mode);
        ASSERT_EQ(DrawOn(*h.Unit, Indexed(200)), 0u);
        // Drops the first draw's primitives so that the recording holds the case alone, while the
        // unit keeps whatever its records hold.
        h.Next.Primitives.clear();
        h.BindIndices(c.Indices, c.Mode);
        ASSERT_EQ(DrawOn(*h.Unit, Indexed(static_cast<uint32_t>(c.Indices.size()))), 0u);
        const std::vector<uint32_t> wide(c.Indices.begin(), c.Indices.end());
        ExpectPrimitives(h, Model(c.Code, false, wide, kCut16, 0), c.Code, false, 0, true, c.Name);
    }
}

TEST(InputAssembler, ReadingThePrimitiveIdGivesEveryPositionARecordThatIsNotReused)
{
    SHarness h(4, false, OneVertexProgram(), true);
    // Six positions name four distinct indices, so an invocation count of 6 shows that neither
    // repeat was served from an earlier record.
    h.BindIndices({0, 1, 2, 2, 1, 3}, CacheMode::Plan);
    ASSERT_EQ(DrawOn(*h.Unit, Indexed(6)), 0u);
    EXPECT_EQ(h.Unit->m_VertexShaderInvocations, 6u);
    for (const SRecordedPrimitive& p : h.Next.Primitives) {
        for (const SRecordedVertex& v : p.Vertices)
            EXPECT_EQ(v.ReuseId, kNoReuseId);
    }
}

TEST(InputAssembler, CountsVerticesPrimitivesAndShadedVertices)
{
    // 200 times the same index in a triangle list is shaded once; a cut makes the LRU cache shade it again. The cut
    // names no vertex, so each instance reads 199.
    SHarness h(4, false, LaneProgram(), false);
    // The runs are 100 and 99 indices long and give 33 triangles each, with one vertex left over
    // in the first.
    std::vector<uint16_t> same(200, 9);
    same[100] = kCut16;
    h.BindIndices(same, CacheMode::Lru);
    SDrawParameters draw = Indexed(200);
    draw.Kind = DrawKind::DrawIndexedInstanced;
    draw.InstanceCount = 2;
    ASSERT_EQ(DrawOn(*h.Unit, draw), 0u);
    EXPECT_EQ(h.Unit->m_InputAssemblerVertices, 398u);
    EXPECT_EQ(h.Unit->m_InputAssemblerPrimitives, 2u * (33 + 33));
    // Two runs in each of two instances are shaded once each, so a cached vertex does not carry
    // over to the next instance.
    EXPECT_EQ(h.Unit->m_VertexShaderInvocations, 4u);
    EXPECT_EQ(h.Next.BeginDraws, 1u);
    EXPECT_EQ(h.Next.BeginInstances, 2u);
    EXPECT_EQ(h.Next.EndDraws, 1u);
}

TEST(InputAssembler, AnIndexedDrawWithoutIndexBufferReadsIndexZero)
{
    SHarness h(4, false, OneVertexProgram(), false);
    // Six times index 0 with base vertex 5 gives two triangles whose corners carry the data of
    // vertex 5 and the vertex ID 0.
    ASSERT_EQ(DrawOn(*h.Unit, Indexed(6, 5)), 0u);
    ExpectPrimitives(h, Model(4, false, std::vector<uint32_t>(6, 0), kCut16, 0), 4, false, 5, true, "no index buffer");
}

TEST(InputAssembler, AnIndexRangePastTheBufferReadsIndexZeroThere)
{
    SHarness h(4, false, OneVertexProgram(), false);
    h.BindIndices({4, 5, 6, 7, 8, 9}, CacheMode::Plan);
    ASSERT_EQ(DrawOn(*h.Unit, Indexed(9)), 0u);
    ExpectPrimitives(h, Model(4, false, {4, 5, 6, 7, 8, 9, 0, 0, 0}, kCut16, 0), 4, false, 0, true, "past the end");
}

TEST(InputAssembler, InstancesRestartTheirPrimitiveIdsAndCarryTheirInstanceId)
{
    SHarness h(5, true, LaneProgram(), false);
    // Three instances of a five-vertex strip, with IDs 4 to 6, make three triangles each. Recorded
    // primitive 7 is therefore triangle 7 % 3 = 1 of instance 4 + 7 / 3 = 6.
    ASSERT_EQ(DrawOn(*h.Unit, Instanced(5, 3, 4)), 0u);
    ASSERT_EQ(h.Next.Primitives.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(h.Next.Primitives[i].Id, i % 3);
        EXPECT_EQ(h.Next.Primitives[i].Vertices[0].InstanceId, 4 + i / 3);
    }
}

// A piece of a split draw numbers its vertices from the piece's first vertex ID, fetched from the start vertex on, and
// its primitives from the piece's first primitive ID; an automatic draw numbers both from 0 and fetches from vertex 0;
// a draw of no instances still begins and ends.
TEST(InputAssembler, PiecesAndAutomaticDrawsNumberTheirVerticesAndPrimitives)
{
    for (const uint32_t code : {4u, 5u, 13u}) {
        for (const bool geometryShader : {false, true}) {
            for (const DrawKind kind : {DrawKind::Draw, DrawKind::DrawAuto}) {
                SHarness h(code, geometryShader, LaneProgram(), !geometryShader);
                SDrawParameters draw = NonIndexed(23);
                draw.Kind = kind;
                draw.StartVertex = 11;
                draw.PieceFirstVertex = 40;
                draw.PieceFirstPrimitive = 17;
                ASSERT_EQ(DrawOn(*h.Unit, draw), 0u);
                const bool piece = kind == DrawKind::Draw;
                // The IDs double as the model's indices and the start vertex as its base, so a
                // piece's vertex k has ID 40 + k and the data of vertex 51 + k. For an automatic
                // draw both offsets are 0 although the draw sets them, which checks that they are
                // ignored.
                std::vector<uint32_t> vertexIds(23);
                for (uint32_t k = 0; k < 23; ++k)
                    vertexIds[k] = (piece ? 40 : 0) + k;
                const std::string context = "code " + std::to_string(code) + " gs " + std::to_string(geometryShader) +
                                            (piece ? " piece" : " automatic");
                ExpectPrimitives(h, Model(code, geometryShader, vertexIds, 0xFFFFFFFF, piece ? 17 : 0), code,
                                 geometryShader, piece ? 11 : 0, true, context);
            }
        }
    }
    SHarness h(4, false, OneVertexProgram(), false);
    // An instance count of 0 means no instances for an instanced kind, unlike the zero that the
    // plain kinds leave in this field.
    ASSERT_EQ(DrawOn(*h.Unit, Instanced(6, 0, 0)), 0u);
    EXPECT_EQ(h.Next.BeginDraws, 1u);
    EXPECT_EQ(h.Next.BeginInstances, 0u);
    EXPECT_EQ(h.Next.EndDraws, 1u);
    EXPECT_TRUE(h.Next.Primitives.empty());
    EXPECT_EQ(h.Unit->m_InputAssemblerVertices, 0u);
}

// A start index that carries the first position past the 32-bit range stops there: every position reads index 0.
TEST(InputAssembler, AStartIndexPastTheIndexRangeReadsIndexZero)
{
    for (const uint32_t startIndex : {0xFFFFFFF0u, 0xFFFFFFFFu}) {
        SHarness h(4, false, OneVertexProgram(), false);
        h.BindIndices({4, 5, 6, 7, 8, 9}, CacheMode::Plan);
        h.State->IndexOffset = 8;
        // A position computed in 32 bits could wrap round to one of the six stored indices, whose
        // values 4 to 9 would then show up in place of 0. With base vertex 3, the expected data is
        // that of vertex 3.
        SDrawParameters draw = Indexed(6, 3);
        draw.StartIndex = startIndex;
        ASSERT_EQ(DrawOn(*h.Unit, draw), 0u);
        ExpectPrimitives(h, Model(4, false, std::vector<uint32_t>(6, 0), kCut16, 0), 4, false, 3, true,
                         "start index " + std::to_string(startIndex));
    }
}

// A shader that only moves its inputs on still runs when it reads its vertex or instance ID, which no fetch supplies.
TEST(InputAssembler, PassThroughShadersThatReadTheirIdsRun)
{
    for (const bool vertexId : {true, false}) {
        // The conditional below picks the field itself, so a pass gives a position to just one of
        // the two IDs, while the checks compare both.
        SVertexProgram shader = PassThroughProgram();
        (vertexId ? shader.VertexIdPosition : shader.InstanceIdPosition) = vertexId ? 512 : 516;
        SHarness h(4, false, shader, false);
        ASSERT_EQ(DrawOn(*h.Unit, Instanced(6, 2, 5)), 0u);
        ASSERT_EQ(h.Next.Primitives.size(), 4u);
        for (uint32_t p = 0; p < 4; ++p) {
            for (uint32_t v = 0; v < 3; ++v) {
                EXPECT_EQ(h.Next.Primitives[p].Vertices[v].VertexId, 3 * (p % 2) + v) << vertexId;
                EXPECT_EQ(h.Next.Primitives[p].Vertices[v].InstanceId, 5 + p / 2) << vertexId;
            }
        }
    }
}

TEST(InputAssembler, RejectsUnknownDrawKindsAndTopologies)
{
    SHarness known(4, false, OneVertexProgram(), false);
    SDrawParameters draw = NonIndexed(3);
    draw.Kind = static_cast<DrawKind>(6);
    EXPECT_EQ(DrawOn(*known.Unit, draw), 0x80004005u);
    // The codes lie beside the known ranges: 6 and 9 between 5 and 10, 14 and 32 between 13 and
    // 33, 0 and 65 at the ends.
    for (const uint32_t code : {0u, 6u, 9u, 14u, 32u, 65u}) {
        SHarness h(code, false, OneVertexProgram(), false);
        EXPECT_EQ(DrawOn(*h.Unit, NonIndexed(3)), 0x80004005u) << code;
        EXPECT_EQ(DrawOn(*h.Unit, Indexed(3)), 0x80004005u) << code;
        EXPECT_EQ(h.Next.BeginDraws, 0u);
    }
}

TEST(InputAssembler, PassThroughShadersFetchStraightIntoTheRecords)
{
    SHarness h(4, false, PassThroughProgram(), false);
    ASSERT_EQ(DrawOn(*h.Unit, NonIndexed(9)), 0u);
    std::vector<uint32_t> positions = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ExpectPrimitives(h, Model(4, false, positions, 0xFFFFFFFF, 0), 4, false, 0, false, "pass-through");
    // Vertices count as shaded even when their data is fetched straight into the records.
    EXPECT_EQ(h.Unit->m_VertexShaderInvocations, 9u);
}

} // namespace
} // namespace DUDI
