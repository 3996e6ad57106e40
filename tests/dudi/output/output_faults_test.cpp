// The pre-raster output against its buffers' limits and a device that refuses: long strips, refused maps and draws,
// and multisampled targets.
#include "dudi/pipeline/output_bound.h"
#include "output_harness.h"

namespace DUDI::Testing {
namespace {

// Vertices of a strip along a sine, all inside the view volume, or behind the near plane every other vertex so
// that every triangle is clipped into a fan.
std::vector<SVertexRecord> StripVertices(COutputHarness& h, uint32_t count, bool crossNear)
{
    std::vector<SVertexRecord> vertices(count);
    for (uint32_t i = 0; i < count; ++i) {
        SVertexRecord& v = vertices[i];
        const float x = -0.9f + 1.8f * static_cast<float>(i % 97) / 97.0f;
        const float y = i % 2 ? 0.5f : -0.5f;
        SetPosition(v, x, y, crossNear && i % 2 ? -0.25f : 0.5f, 1.0f);
        v.attributes[1][0] = i;
        v.reuseId = i;
        h.Classify(v, 4);
    }
    return vertices;
}

// The strip as the input assembler hands it on: lines of consecutive vertices, or triangles with every odd one
// turned so that all face alike.
std::vector<SVertexRecord*> StripPrimitives(std::vector<SVertexRecord>& vertices, uint32_t each)
{
    std::vector<SVertexRecord*> pointers;
    for (uint32_t i = 0; i + each <= vertices.size(); ++i) {
        if (each == 3 && i % 2) {
            pointers.insert(pointers.end(), {&vertices[i + 1], &vertices[i], &vertices[i + 2]});
        } else {
            for (uint32_t k = 0; k < each; ++k) {
                pointers.push_back(&vertices[i + k]);
            }
        }
    }
    return pointers;
}

// Strips whose output outgrows their vertex count run with the bound the draw gives, so that the emitters chosen
// for it stay inside the guard-paged buffers; every primitive reaches a draw.
TEST(PreRastOutput, LongStripsStayInsideTheirBuffers)
{
    struct SCase {
        const char* Name;
        uint32_t Topology;
        uint32_t Vertices;
        bool Reuse;
        bool CrossNear;
        uint32_t ExpectedPrimitives;
    };
    const SCase cases[] = {
        {"line strip of 48-byte vertices without reuse", 3, 40000, false, false, 39999},
        {"line strip with reuse", 3, 130000, true, false, 129999},
        // Triangles with one vertex behind the near plane become two, those with two behind it one.
        {"triangle strip clipped into fans, without reuse", 5, 40000, false, true, 3 * 39998 / 2},
        {"triangle strip clipped into fans, with reuse", 5, 130000, true, true, 3 * 129998 / 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        COutputHarness h;
        std::vector<SVertexRecord> vertices = StripVertices(h, c.Vertices, c.CrossNear);
        const uint32_t each = c.Topology == 3 ? 2 : 3;
        std::vector<SVertexRecord*> pointers = StripPrimitives(vertices, each);
        const uint32_t bound = OutputIndexBound({c.Topology, c.Vertices, 1, true, 0});
        h.Setup(c.Reuse, &kRegisterWriter<1, 1, 1>, nullptr, bound, each == 2 ? 2 : 4);
        h.BeginDraw();
        h.Feed(pointers, each, true);
        h.EndDraw();
        EXPECT_EQ(h.Unit->m_totalPrimitiveCount, c.ExpectedPrimitives);
        uint64_t drawn = 0;
        for (const SRecordedDraw& draw : h.Callbacks.Draws) {
            drawn += draw.Count;
        }
        EXPECT_EQ(drawn, uint64_t{c.ExpectedPrimitives} * each);
        EXPECT_TRUE(h.Callbacks.Errors.empty());
    }
}

// A refused map stops the output without a write through the old or a null pointer (the buffers are inaccessible
// while unmapped); the next batch maps again, and the draw after the refusal is whole.
TEST(PreRastOutput, RefusedMapsWriteNothingAndTheNextDrawMapsAgain)
{
    struct SCase {
        const char* Name;
        bool Reuse;
        uint32_t RefusedMap; // by number: 0 the vertex buffer, then the index buffer with reuse, then remaps
    };
    const SCase cases[] = {
        {"first vertex map", false, 0},
        {"first index map", true, 1},
        {"vertex remap after the budget", false, 1},
        {"remap after the budget, with reuse", true, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        COutputHarness h;
        h.Callbacks.RefuseMap = [&](uint32_t map) { return map == c.RefusedMap; };
        // Two draws fill more than the 3 MB vertex buffer, so that a checked emitter remaps within one.
        std::vector<SVertexRecord> vertices = StripVertices(h, 40000, false);
        std::vector<SVertexRecord*> pointers = StripPrimitives(vertices, 2);
        bool refused = false;
        for (int draw = 0; draw < 4; ++draw) {
            const size_t drawsBefore = h.Callbacks.Draws.size();
            const uint64_t primitivesBefore = h.Unit->m_totalPrimitiveCount;
            h.Setup(c.Reuse, &kRegisterWriter<1, 1, 1>, nullptr, kNoOutputBound, 2);
            h.BeginDraw();
            h.Feed(pointers, 2, true);
            h.EndDraw();
            if (refused) {
                EXPECT_EQ(h.Unit->m_totalPrimitiveCount - primitivesBefore, 39999u);
                uint64_t drawn = 0;
                for (size_t d = drawsBefore; d < h.Callbacks.Draws.size(); ++d) {
                    drawn += h.Callbacks.Draws[d].Count;
                }
                EXPECT_EQ(drawn, 2 * 39999u);
                break;
            }
            refused = h.Callbacks.Maps.size() > c.RefusedMap;
        }
        ASSERT_TRUE(refused);
        EXPECT_TRUE(h.Callbacks.Maps[c.RefusedMap].Refused);
        EXPECT_TRUE(h.Callbacks.Errors.empty()) << "map failures are the device layer's to report";
    }
}

// A refused draw loses its primitives; each draw of the unit reports the first refusal among its draws, once.
TEST(PreRastOutput, RefusedDrawsAreReportedOnceADraw)
{
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "with reuse" : "without reuse");
        COutputHarness h;
        auto code = [](uint32_t draw) { return draw == 0 ? 0u : 0x80000000u + draw; };
        h.Callbacks.DrawResult = code;
        std::vector<SVertexRecord> vertices = StripVertices(h, 40000, false);
        std::vector<SVertexRecord*> pointers = StripPrimitives(vertices, 2);
        std::vector<uint32_t> expected;
        for (int draw = 0; draw < 3; ++draw) {
            const uint32_t first = static_cast<uint32_t>(h.Callbacks.Draws.size());
            h.Setup(reuse, &kRegisterWriter<1, 1, 1>, nullptr, kNoOutputBound, 2);
            h.BeginDraw();
            h.Feed(pointers, 2, true);
            h.EndDraw();
            for (uint32_t d = first; d < h.Callbacks.Draws.size(); ++d) {
                if (code(d)) {
                    expected.push_back(code(d));
                    break;
                }
            }
        }
        ASSERT_GE(h.Callbacks.Draws.size(), 4u);
        EXPECT_EQ(h.Callbacks.Errors, expected);
    }
}

// A triangle too thin to hold a pixel centre may still cover samples: with a multisampled render target or depth
// view the coverage test is left out.
TEST(PreRastOutput, ThinTrianglesReachMultisampledTargets)
{
    CSampledResource single(1), multi(4);
    CTargetView singleView, multiView;
    singleView.m_Resource = &single;
    multiView.m_Resource = &multi;
    struct SCase {
        const char* Name;
        IResourceView* Target;
        IResourceView* Depth;
        bool Written;
    };
    const SCase cases[] = {
        {"single-sampled target", &singleView, nullptr, false},
        {"multisampled render target", &multiView, nullptr, true},
        {"multisampled depth view", &singleView, &multiView, true},
        {"multisampled second render target", nullptr, &singleView, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        COutputHarness h;
        h.State->OutputViews[0] = c.Target;
        h.State->OutputViews[1] = std::string(c.Name).find("second") != std::string::npos ? &multiView : nullptr;
        h.State->DepthStencilView = c.Depth;
        // Screen x from 100.55 to 101.45 pixels: no pixel centre in between.
        SVertexRecord v[3] = {};
        const float x0 = 100.55f / 128.0f - 1.0f, x1 = 101.45f / 128.0f - 1.0f;
        SetPosition(v[0], x0, 0.5f, 0.5f, 1.0f);
        SetPosition(v[1], x1, 0.0f, 0.5f, 1.0f);
        SetPosition(v[2], x0, -0.5f, 0.5f, 1.0f);
        SVertexRecord* pointers[3] = {&v[0], &v[1], &v[2]};
        for (SVertexRecord& vertex : v) {
            vertex.reuseId = kNoReuseId;
            h.Classify(vertex, 4);
        }
        h.Setup(false, &kRegisterWriter<1, 1, 1, 1>, nullptr, kNoOutputBound, 4);
        h.BeginDraw();
        h.Primitive(pointers);
        h.EndDraw();
        EXPECT_EQ(h.Unit->m_totalPrimitiveCount, c.Written ? 1u : 0u);
    }
}

// The room is measured against the buffer sizes with the offsets earlier draws left.
TEST(PreRastOutput, TheFitTestComparesTheBoundWithTheRoomLeft)
{
    struct SCase {
        uint32_t Bound;
        uint32_t VertexSize;
        uint32_t IndexBytesWritten;
        uint32_t VertexBytesWritten;
        bool Fits;
    };
    const SCase cases[] = {
        {131071, 16, 0, 0, true},
        {131072, 16, 0, 0, false},
        {65535, 48, 0, 0, true},
        {65536, 48, 0, 0, false},
        {31456, 100, 0, 0, true},
        {31457, 100, 0, 0, false},
        {kNoOutputBound, 16, 0, 0, false},
        {10, 0, 0, 0, false},
        {1000, 16, 0x7FFF0, 0, false},
        {1000, 16, 0, 0x300000 - 16000, false},
        {998, 16, 0, 0x300000 - 16000, true},
    };
    for (const SCase& c : cases) {
        COutputHarness h;
        const SOutputVertexWriter writer = {nullptr, WriteRegisters<1>, c.VertexSize};
        h.Setup(false, &writer, nullptr, c.Bound, 4);
        h.Unit->m_indexBytesWritten = c.IndexBytesWritten;
        h.Unit->m_vertexBytesWritten = c.VertexBytesWritten;
        EXPECT_EQ(h.Unit->OutputFits(), c.Fits) << c.Bound << " " << c.VertexSize;
    }
}

} // namespace
} // namespace DUDI::Testing
