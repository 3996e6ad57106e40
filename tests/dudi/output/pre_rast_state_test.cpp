// What the pre-raster unit carries between primitives, batches and draws: per-primitive viewports, the reuse
// cache's batch ids, the clipper's declaration and its statistics.
#include "output_harness.h"

namespace DUDI::Testing {
namespace {

constexpr uint32_t kViewportIndexRegister = 3;

void Place(COutputHarness& h, SVertexRecord& v, float x, float y, float z, uint32_t id)
{
    std::memset(&v, 0, sizeof(v));
    SetPosition(v, x, y, z, 1.0f);
    v.attributes[1][0] = id;
    v.reuseId = id;
    h.Classify(v, 4);
}

// Viewport v starts at x = 16 v, so a vertex at clip x = -1 lands on pixel 16 v.
TEST(PreRastOutput, ProjectsEachPrimitiveWithItsFirstVertexsViewport)
{
    COutputHarness h;
    for (uint32_t v = 0; v < kViewportCount; ++v) {
        SetViewport(h.State->ViewportBlock, v, {16.0f * v, 0, 256, 256, 0, 1});
    }
    DeclareSystemValue(h.Declaration, kViewportIndexRegister, static_cast<uint32_t>(SystemValue::ViewportArrayIndex),
                       0x1);
    FinishDeclaration(h.Declaration);
    SVertexRecord v[5];
    const float corners[5][2] = {{-1, 0.5f}, {-1, -0.5f}, {0, 0}, {-0.5f, 0.9f}, {0.5f, 0.9f}};
    for (uint32_t k = 0; k < 5; ++k) {
        Place(h, v[k], corners[k][0], corners[k][1], 0.5f, 100 + k);
    }
    v[0].attributes[kViewportIndexRegister][0] = 3;
    v[1].attributes[kViewportIndexRegister][0] = 5;
    v[3].attributes[kViewportIndexRegister][0] = 16;
    // The second triangle shares v0, and its own first vertex names no viewport that exists.
    std::vector<SVertexRecord*> pointers = {&v[0], &v[1], &v[2], &v[3], &v[0], &v[4]};
    h.Setup(true, &kRegisterWriter<1>, nullptr, kNoOutputBound, 4);
    h.BeginDraw();
    h.Feed(pointers, 3, false);
    EXPECT_EQ(v[1].screenPosition[0], 48.0f) << "the first triangle's viewport is its first vertex's";
    EXPECT_EQ(v[0].screenPosition[0], 0.0f) << "projected again, with viewport 0, for the second triangle";
    EXPECT_EQ(v[0].reuseId, 4u) << "renumbered in order: the second triangle's ids are 3, 4, 5";
    EXPECT_EQ(v[4].reuseId, 5u);
    h.EndDraw();
    // Each projected vertex has an id of its own, so the shared record is written twice.
    EXPECT_EQ(h.Unit->m_vertexBytesWritten, 6 * 16u);
}

TEST(PreRastOutput, BatchIdsStartEveryBatchAndInstanceAfresh)
{
    COutputHarness h;
    SVertexRecord v[6];
    const float corners[3][2] = {{0, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    for (uint32_t k = 0; k < 6; ++k) {
        Place(h, v[k], corners[k % 3][0], corners[k % 3][1], 0.5f, k < 3 ? 5 + k : 8 + k);
    }
    auto draw = [&](std::vector<SVertexRecord*> pointers, bool instances) {
        h.Setup(true, &kRegisterWriter<1>, nullptr, kNoOutputBound, 4);
        h.BeginDraw();
        for (size_t at = 0; at < pointers.size(); at += 3) {
            if (instances && at > 0) {
                h.BeginInstance();
            }
            h.Primitive(pointers.data() + at);
        }
        const uint32_t before = h.Unit->m_vertexBytesWritten;
        h.EndDraw();
        return before;
    };
    // Instances that repeat the same vertex ids write their vertices anew, in one batch.
    const uint32_t start = h.Unit->m_vertexBytesWritten;
    EXPECT_EQ(draw({&v[0], &v[1], &v[2], &v[0], &v[1], &v[2]}, true) - start, 6 * 16u);
    ASSERT_EQ(h.Callbacks.Draws.size(), 1u);
    EXPECT_EQ(h.Callbacks.Draws[0].Count, 6u);
    // Without an instance boundary they are found again.
    uint32_t before = h.Unit->m_vertexBytesWritten;
    EXPECT_EQ(draw({&v[0], &v[1], &v[2], &v[0], &v[1], &v[2]}, false) - before, 3 * 16u);
    // A stale entry of an old batch 0 must not match once the batch id wraps to 0.
    h.Unit->m_batchId = 0xFFFFFFFD;
    h.Unit->m_reuseCache[5] = {5, 99, 0};
    draw({&v[3], &v[4], &v[5]}, false);
    before = h.Unit->m_vertexBytesWritten;
    EXPECT_EQ(draw({&v[0], &v[1], &v[2]}, false) - before, 3 * 16u);
    EXPECT_EQ(h.Unit->m_batchId, 0u);
    const SRecordedDraw& last = h.Callbacks.Draws.back();
    ASSERT_EQ(last.Vertices.size(), 3u);
    uint32_t tag;
    std::memcpy(&tag, last.Vertices[0].data(), 4);
    EXPECT_EQ(tag, 5u);
}

// A triangle cut by the near and the far plane becomes a pentagon: three fan triangles, each a primitive that the
// clipper hands on.
TEST(PreRastOutput, CountsEachTriangleOfAClippedFan)
{
    COutputHarness h;
    SVertexRecord v[3];
    Place(h, v[0], 0.0f, 0.5f, -0.5f, 0);
    Place(h, v[1], 0.5f, -0.5f, 1.5f, 1);
    Place(h, v[2], -0.5f, -0.5f, 0.5f, 2);
    SVertexRecord* pointers[3] = {&v[0], &v[1], &v[2]};
    h.Setup(false, &kRegisterWriter<0, 1>, nullptr, kNoOutputBound, 4);
    h.BeginDraw();
    h.Primitive(pointers);
    h.EndDraw();
    EXPECT_EQ(h.Unit->m_clipInvocationTotal, 1u);
    EXPECT_EQ(h.Unit->m_clipPrimitiveTotal, 3u);
    EXPECT_EQ(h.Unit->m_totalPrimitiveCount, 3u);
    EXPECT_EQ(h.Unit->m_totalVertexCount, 9u);
    EXPECT_EQ(h.OutputVertices().size(), 9u);
}

// The clipper's declaration gives each register the pixel shader's interpolation, and declares what only the pixel
// shader reads; it is rebuilt only when a declaration changes.
TEST(PreRastOutput, MergesThePixelShadersInputsIntoTheClippersDeclaration)
{
    COutputHarness h;
    SElementDeclaration pixel;
    ResetDeclaration(pixel);
    DeclareElementMask(pixel, 1, 0xF);
    DeclareElementInterpolation(pixel, 1, 4);
    DeclareElementMask(pixel, 7, 0x3);
    DeclareElementInterpolation(pixel, 7, 1);
    FinishDeclaration(pixel);
    h.Setup(false, &kRegisterWriter<1>, nullptr, kNoOutputBound, 4, &pixel);
    ASSERT_EQ(h.Unit->m_declarationDirty, 1);
    h.Unit->UpdateOutputDeclaration();
    const SElementDeclaration& merged = h.Unit->m_clipDeclaration;
    EXPECT_EQ(merged.Elements[0].InterpolationMode, 2u) << "the position";
    EXPECT_EQ(merged.Elements[1].InterpolationMode, 4u) << "read by the pixel shader";
    EXPECT_EQ(merged.Elements[2].InterpolationMode, 1u) << "written only by the last stage";
    EXPECT_EQ(merged.Elements[7].Used, 1);
    EXPECT_EQ(merged.Elements[7].Mask, 0x3u);
    EXPECT_GE(merged.ElementCount, 8u);
    EXPECT_EQ(h.Unit->m_declarationDirty, 0);
    h.Setup(false, &kRegisterWriter<1>, nullptr, kNoOutputBound, 4, &pixel);
    EXPECT_EQ(h.Unit->m_declarationDirty, 0);
    h.Setup(false, &kRegisterWriter<1>, nullptr, kNoOutputBound, 4, nullptr);
    EXPECT_EQ(h.Unit->m_declarationDirty, 1);
}

} // namespace
} // namespace DUDI::Testing
