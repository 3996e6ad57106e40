#include "dudi/clip/primitive_clipper.h"
#include "dudi/objects/draw_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace DUDI {
namespace {

// Register 0 is the position, register 1 an attribute of the interpolation mode given.
struct SClipRig {
    explicit SClipRig(uint32_t mode)
    {
        ResetDeclaration(Declaration);
        DeclareSystemValue(Declaration, 0, static_cast<uint32_t>(SystemValue::Position), 0xF);
        DeclareElementMask(Declaration, 1, 0xF);
        DeclareElementInterpolation(Declaration, 0, 2);
        DeclareElementInterpolation(Declaration, 1, mode);
        FinishDeclaration(Declaration);
        SetViewport(Viewports, 0, {0, 0, 256, 256, 0, 1});
        EXPECT_EQ(SetupClipInterpolation(Stage, &Declaration, 4, &Viewports, 1), 0u);
    }

    // The polygon of a triangle whose vertices have the positions given; register 1 copies each position.
    std::vector<const float*> ClipTriangle(const float (*positions)[4], uint32_t code, uint8_t depthClip)
    {
        for (int k = 0; k < 3; ++k) {
            std::memcpy(Vertices[k].attributes[0], positions[k], 16);
            std::memcpy(Vertices[k].attributes[1], positions[k], 16);
            ListA[k] = EntryOfVertex(&Vertices[k], &Declaration);
        }
        const int32_t count =
            DUDI::ClipTriangle(code, ListA, ListB, ListA[0], reinterpret_cast<uint8_t*>(Store), &Stage, depthClip);
        std::vector<const float*> polygon;
        for (int32_t q = 0; q < count; ++q) {
            polygon.push_back(reinterpret_cast<const float*>(ListA[q].Attributes));
        }
        return polygon;
    }

    SElementDeclaration Declaration;
    SViewportBlock Viewports;
    SClipStage Stage{};
    SVertexRecord Vertices[3];
    SVertexRecord Store[kClipCreatedVertices];
    SClipEntry ListA[kClipPolygonEntries];
    SClipEntry ListB[kClipPolygonEntries];
};

// A triangle cut by the near plane, its vertices at different w: registers of the perspective modes (linear,
// centroid, per sample) are interpolated in clip space like the position; the screen-space modes are not.
TEST(PrimitiveClipper, InterpolatesEachModeWithItsParameter)
{
    struct SCase {
        uint32_t Mode;
        bool FollowsPosition;
    };
    const SCase cases[] = {{2, true}, {3, true}, {6, true}, {4, false}, {5, false}, {7, false}};
    const float positions[3][4] = {{0.0f, 0.5f, -1.0f, 1.0f}, {0.5f, -0.5f, 2.0f, 4.0f}, {-0.5f, -0.5f, 1.0f, 2.0f}};
    for (const SCase& c : cases) {
        SClipRig rig(c.Mode);
        const std::vector<const float*> polygon = rig.ClipTriangle(positions, ClipCode::Near, 1);
        ASSERT_EQ(polygon.size(), 4u);
        bool allFollow = true;
        // The position's z is then put on the plane; x, y and w stay as interpolated.
        for (const float* registers : polygon) {
            allFollow &= registers[0] == registers[4] && registers[1] == registers[5] && registers[3] == registers[7];
        }
        EXPECT_EQ(allFollow, c.FollowsPosition) << "mode " << c.Mode;
    }
}

TEST(PrimitiveClipper, ConstantAndUndefinedModesTakeTheProvokingVertexAndZero)
{
    const float positions[3][4] = {{0.0f, 0.5f, -1.0f, 1.0f}, {0.5f, -0.5f, 0.5f, 1.0f}, {-0.5f, -0.5f, 0.5f, 1.0f}};
    for (uint32_t mode : {0u, 1u}) {
        SClipRig rig(mode);
        const std::vector<const float*> polygon = rig.ClipTriangle(positions, ClipCode::Near, 1);
        ASSERT_EQ(polygon.size(), 4u);
        for (const float* registers : polygon) {
            const bool created = registers[2] == 0.0f;
            if (created) {
                const float zero[4] = {};
                EXPECT_EQ(std::memcmp(registers + 4, mode == 1 ? positions[0] : zero, 16), 0) << "mode " << mode;
            }
        }
    }
}

// With depth clip off nothing is clipped in depth; a vertex outside [0, w] is pulled onto the nearer depth plane.
TEST(PrimitiveClipper, PullsDepthIntoRangeWithoutDepthClip)
{
    struct SCase {
        float Z, W, PulledZ, PulledW;
    };
    const SCase cases[] = {
        {-0.5f, 1.0f, 0.0f, 1.0f}, {1.5f, 1.0f, 1.0f, 1.0f},   {-2.0f, 1.0f, 0.0f, 1.0f},
        {0.5f, -1.0f, 1.0f, 1.0f}, {0.25f, 1.0f, 0.25f, 1.0f},
    };
    for (const SCase& c : cases) {
        SClipRig rig(2);
        const float positions[3][4] = {{0.0f, 0.5f, c.Z, c.W}, {0.5f, -0.5f, 0.5f, 1.0f}, {-0.5f, -0.5f, 0.5f, 1.0f}};
        const std::vector<const float*> polygon = rig.ClipTriangle(positions, ClipCode::Left, 0);
        ASSERT_EQ(polygon.size(), 3u);
        EXPECT_EQ(polygon[0][2], c.PulledZ) << c.Z << " " << c.W;
        EXPECT_EQ(polygon[0][3], c.PulledW) << c.Z << " " << c.W;
    }
}

TEST(PrimitiveClipper, LinesMoveTheOutsideVertexOntoThePlane)
{
    SClipRig rig(2);
    SVertexRecord a{}, b{};
    const float pa[4] = {0.0f, 0.0f, -1.0f, 1.0f}, pb[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    std::memcpy(a.attributes[0], pa, 16);
    std::memcpy(b.attributes[0], pb, 16);
    SClipEntry ea = EntryOfVertex(&a, &rig.Declaration), eb = EntryOfVertex(&b, &rig.Declaration);
    ASSERT_EQ(ClipLine(ClipCode::Near, ea, eb, ea, &rig.Stage, 1), 1);
    float moved[4];
    std::memcpy(moved, a.attributes[0], 16);
    EXPECT_EQ(moved[2], 0.0f);
    EXPECT_FLOAT_EQ(moved[0], 0.25f);
    // Both outside the far plane: nothing is left.
    const float fa[4] = {0.0f, 0.0f, 2.0f, 1.0f}, fb[4] = {0.5f, 0.5f, 3.0f, 1.0f};
    std::memcpy(a.attributes[0], fa, 16);
    std::memcpy(b.attributes[0], fb, 16);
    EXPECT_EQ(ClipLine(ClipCode::Far | ClipCode::Near, ea, eb, ea, &rig.Stage, 1), 0);
}

} // namespace
} // namespace DUDI
