#include "dudi/clip/clip_stage.h"
#include "dudi/objects/draw_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace DUDI {
namespace {

// Register 0 is the position; register 1 holds clip distances in x and y and cull distances in z and w; register
// 2 the viewport index.
SElementDeclaration StageDeclaration(bool viewportIndex)
{
    SElementDeclaration declaration;
    ResetDeclaration(declaration);
    DeclareSystemValue(declaration, 0, static_cast<uint32_t>(SystemValue::Position), 0xF);
    DeclareSystemValue(declaration, 1, static_cast<uint32_t>(SystemValue::ClipDistance), 0x3);
    DeclareSystemValue(declaration, 1, static_cast<uint32_t>(SystemValue::CullDistance), 0xC);
    if (viewportIndex) {
        DeclareSystemValue(declaration, 2, static_cast<uint32_t>(SystemValue::ViewportArrayIndex), 0x1);
    }
    FinishDeclaration(declaration);
    return declaration;
}

struct SStageRig {
    explicit SStageRig(uint8_t depthClip, bool viewportIndex = false) : Declaration(StageDeclaration(viewportIndex))
    {
        for (uint32_t v = 0; v < kViewportCount; ++v) {
            SetViewport(Viewports, v, {16.0f * v, 0, 256, 256, 0, 1});
        }
        EXPECT_EQ(SetupClipInterpolation(Stage, &Declaration, 4, &Viewports, depthClip), 0u);
    }

    uint32_t OneVertex(const float position[4], const float distances[4])
    {
        std::memcpy(Vertex.attributes[0], position, 16);
        std::memcpy(Vertex.attributes[1], distances, 16);
        Stage.CurrentVertex = &Vertex;
        Stage.ClassifyVertex(&Stage);
        return Vertex.clipCode;
    }

    uint32_t FourLanes(const float position[4], const float distances[4])
    {
        alignas(16) float lanes[2][4][4] = {};
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t l = 0; l < 4; ++l) {
                lanes[0][c][l] = position[c];
                lanes[1][c][l] = distances[c];
            }
        }
        SVertexRecord* vertices[4] = {&Lanes[0], &Lanes[1], &Lanes[2], &Lanes[3]};
        Stage.ClassifyVertices4(&Stage, lanes, vertices);
        for (const SVertexRecord& lane : Lanes) {
            EXPECT_EQ(lane.clipCode, Lanes[0].clipCode);
        }
        return Lanes[0].clipCode;
    }

    SElementDeclaration Declaration;
    SViewportBlock Viewports;
    SClipStage Stage{};
    SVertexRecord Vertex{};
    SVertexRecord Lanes[4]{};
};

TEST(ClipStage, ClassifiesInOneVertexAndFourLaneForms)
{
    using namespace ClipCode;
    const uint32_t d0 = DistanceBit(0, 0), d1 = DistanceBit(0, 1), d2 = DistanceBit(0, 2);
    struct SCase {
        const char* Name;
        float Position[4];
        float Distances[4];
        uint8_t DepthClip;
        uint32_t OneVertex;
        uint32_t FourLanes;
    };
    const SCase cases[] = {
        {"on the planes is inside", {1, -1, 0, 1}, {1, 1, 1, 1}, 1, 0, 0},
        {"z = w is inside", {0, 0, 1, 1}, {1, 1, 1, 1}, 1, 0, 0},
        {"sides with their guard planes",
         {-2, 3, 0.5f, 1},
         {1, 1, 1, 1},
         1,
         Left | GuardLeft | Top | GuardTop,
         Left | GuardLeft | Top | GuardTop},
        {"w below 0",
         {0.5f, 0, 0.5f, -1},
         {1, 1, 1, 1},
         0,
         Right | GuardRight | Bottom | GuardBottom | Top | GuardTop | Left | GuardLeft,
         Right | GuardRight | Bottom | GuardBottom | Top | GuardTop | Left | GuardLeft},
        {"near and far with depth clip", {0, 0, -0.5f, 1}, {1, 1, 1, 1}, 1, Near, Near},
        {"no depth planes without depth clip", {0, 0, 2, 1}, {1, 1, 1, 1}, 0, 0, 0},
        {"the origin", {0, 0, 0, 0}, {1, 1, 1, 1}, 1, 0, NotANumber},
        {"z not a number without depth clip", {0, 0, NAN, 1}, {1, 1, 1, 1}, 0, 0, NotANumber},
        {"z not a number with depth clip", {0, 0, NAN, 1}, {1, 1, 1, 1}, 1, NotANumber, NotANumber | Near | Far},
        {"clip and cull distances below 0", {0, 0, 0.5f, 1}, {-1, 1, -1, 1}, 1, d0 | d2, d0 | d2},
        {"a clip distance not a number", {0, 0, 0.5f, 1}, {1, NAN, 1, 1}, 1, d1 | NotANumber, d1 | NotANumber},
        {"a cull distance not a number", {0, 0, 0.5f, 1}, {1, 1, NAN, 1}, 1, d2, d2},
    };
    for (const SCase& c : cases) {
        SStageRig rig(c.DepthClip);
        EXPECT_EQ(rig.OneVertex(c.Position, c.Distances), c.OneVertex) << c.Name;
        EXPECT_EQ(rig.FourLanes(c.Position, c.Distances), c.FourLanes) << c.Name;
    }
}

TEST(ClipStage, ProjectsIntoPixelsAndRoundsFixedPointToEven)
{
    SStageRig rig(1);
    const float distances[4] = {1, 1, 1, 1};
    struct SCase {
        float ScreenX;
        int32_t FixedX;
    };
    for (const SCase c : {SCase{100.5f / 256, 100}, SCase{101.5f / 256, 102}, SCase{128.0f, 128 * 256}}) {
        const float position[4] = {(c.ScreenX / 128.0f - 1.0f) * 2.0f, 0.0f, 1.0f, 2.0f};
        rig.OneVertex(position, distances);
        EXPECT_EQ(rig.Vertex.fixedX, c.FixedX);
        EXPECT_EQ(rig.Vertex.screenPosition[1], 128.0f);
        EXPECT_EQ(rig.Vertex.screenPosition[2], 0.5f);
        EXPECT_EQ(rig.Vertex.screenPosition[3], 0.5f);
    }
}

TEST(ClipStage, ReadsTheViewportIndexUpTo15)
{
    SStageRig rig(1, true);
    for (auto [index, expected] : {std::pair{15u, 15u}, {3u, 3u}, {16u, 0u}, {0xFFFFFFFFu, 0u}}) {
        rig.Vertex.attributes[2][0] = index;
        rig.Stage.CurrentVertex = &rig.Vertex;
        EXPECT_EQ(rig.Stage.GetViewportIndex(&rig.Stage), expected) << index;
    }
    // The projection uses the record of the current index: viewport v starts at x = 16 v.
    const float position[4] = {-1, 0, 0.5f, 1}, distances[4] = {1, 1, 1, 1};
    rig.Stage.ViewportIndex = 5;
    rig.OneVertex(position, distances);
    EXPECT_EQ(rig.Vertex.screenPosition[0], 80.0f);
}

TEST(ClipStage, RefusesAMissingDeclarationAndKeepsTheRecord)
{
    SStageRig rig(1);
    const SClipStage before = rig.Stage;
    EXPECT_EQ(SetupClipInterpolation(rig.Stage, nullptr, 4, &rig.Viewports, 1), 0x80070057u);
    EXPECT_EQ(SetupClipInterpolation(rig.Stage, &rig.Declaration, 4, nullptr, 1), 0x80070057u);
    EXPECT_EQ(std::memcmp(&before, &rig.Stage, sizeof(before)), 0);
}

} // namespace
} // namespace DUDI

namespace DUDI {
namespace {

// Four different vertices a group, with their guard band: each lane's clip code, projection and fixed-point position
// equal what the one-vertex form makes of the same vertex.
TEST(ClipStage, FourLanesClassifyAndProjectEachLaneAsTheOneVertexFormDoes)
{
    const uint32_t seed = 29;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f), distance(-1.0f, 1.0f), sign(-1.0f, 1.0f);
    for (const uint8_t depthClip : {0, 1}) {
        SStageRig rig(depthClip);
        SetGuardBand(rig.Viewports, 1024.0f);
        ASSERT_EQ(SetupClipInterpolation(rig.Stage, &rig.Declaration, 4, &rig.Viewports, depthClip), 0u);
        for (uint32_t group = 0; group < 2000; ++group) {
            alignas(16) float lanes[2][4][4] = {};
            SVertexRecord expected[4] = {};
            for (uint32_t l = 0; l < 4; ++l) {
                const float w = (sign(random) < 0 ? -1.0f : 1.0f) * (0.05f + std::abs(coordinate(random)));
                const float position[4] = {coordinate(random), coordinate(random), coordinate(random), w};
                const float distances[4] = {distance(random), distance(random), distance(random), distance(random)};
                rig.OneVertex(position, distances);
                expected[l] = rig.Vertex;
                for (uint32_t c = 0; c < 4; ++c) {
                    lanes[0][c][l] = position[c];
                    lanes[1][c][l] = distances[c];
                }
            }
            SVertexRecord* vertices[4] = {&rig.Lanes[0], &rig.Lanes[1], &rig.Lanes[2], &rig.Lanes[3]};
            rig.Stage.ClassifyVertices4(&rig.Stage, lanes, vertices);
            for (uint32_t l = 0; l < 4; ++l) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", depth clip " << int{depthClip} << ", group "
                                                << group << ", lane " << l);
                EXPECT_EQ(rig.Lanes[l].clipCode, expected[l].clipCode);
                EXPECT_EQ(0, std::memcmp(rig.Lanes[l].screenPosition, expected[l].screenPosition, 16));
                EXPECT_EQ(rig.Lanes[l].fixedX, expected[l].fixedX);
                EXPECT_EQ(rig.Lanes[l].fixedY, expected[l].fixedY);
            }
        }
    }
}

} // namespace
} // namespace DUDI
