/*
 * Works out in plain C++ the picture that a scene should give and compares it with what a device
 * renders. The cube, sprites, floor and terrain hand a mesh to SReferencePicture, while the blend
 * and Mandelbrot pictures are computed pixel by pixel. The parameterised suites make a system and
 * a device for each test and call one render function. The SwitchingScenes tests instead walk
 * kSceneExpectations, which ties a scene's name to the function for its picture. A new scene
 * therefore needs a row in that table as well as a TEST_P of its own.
 */
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>

namespace Host {
namespace {

// The last mip level of a checkerboard of two colours is their average.
SColour CheckerAverage()
{
    SColour average;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Channel 0 is the lowest byte. The average stays a fraction and is not rounded to a byte:
        // 255 and 0 give 127.5 / 255 = 0.5.
        const uint32_t sum =
            ((kCubeCheckers[0] >> (8 * channel)) & 0xFF) + ((kCubeCheckers[1] >> (8 * channel)) & 0xFF);
        average[channel] = sum / 2.0 / 255.0;
    }
    return average;
}

// Draws the cube mesh in two passes into one picture, first the faces and then the floor. Both use
// the same shade, which multiplies the interpolated colour by the checkers' average and the tint.
SPicture ExpectedCube()
{
    const SMesh mesh = CubeMesh();
    const SColour average = CheckerAverage();
    const auto shade = [&](const SColour& colour) {
        SColour result;
        for (size_t channel = 0; channel < 4; ++channel) {
            result[channel] = colour[channel] * average[channel] * kCubeTint[channel];
        }
        return result;
    };
    SReferencePicture picture(kCubeSize, kCubeSize, kCubeBackground);
    // The floor's indices are the last in the mesh, so what comes before them is the cube's faces,
    // and the second draw starts at this same number.
    const auto faces = static_cast<uint32_t>(mesh.Indices.size()) - kCubeFloorIndices;
    picture.Draw({.Mesh = mesh, .IndexCount = faces, .DepthTest = true, .CullsBackFaces = true, .Shade = shade});
    picture.Draw({.Mesh = mesh,
                  .FirstIndex = faces,
                  .IndexCount = 6,
                  .DepthTest = true,
                  .CullsBackFaces = true,
                  .Shade = shade});
    return picture.ToPicture();
}

// Pixels of whole-pixel squares, blended one after the other as the target stores them, in bytes.
SPicture ExpectedBlend()
{
    // Clamps to [0, 1] and rounds to a multiple of 1/255, as a target with 8 bits a channel holds
    // it: 0.5 becomes 127.5, rounds to 128 and is kept as 128/255.
    const auto quantise = [](const SColour& colour) {
        SColour stored;
        for (size_t channel = 0; channel < 4; ++channel) {
            stored[channel] = std::round(std::clamp(colour[channel], 0.0, 1.0) * 255.0) / 255.0;
        }
        return stored;
    };
    // Tests the pixel's centre. For a square at whole pixels no centre lies on an edge, so the
    // strict comparisons leave no tie: with X = 2, pixel 1 (centre 1.5) is outside and pixel 2
    // (centre 2.5) inside.
    const auto inside = [](const SBlendInstance& square, uint32_t x, uint32_t y) {
        const double centreX = x + 0.5;
        const double centreY = y + 0.5;
        return centreX > square.X && centreX < square.X + kBlendSquare && centreY > square.Y &&
               centreY < square.Y + kBlendSquare;
    };
    // The vector starts with zeros, which the |= that packs the channels below relies on.
    SPicture picture{kBlendSize, kBlendSize, std::vector<uint32_t>(kBlendSize * kBlendSize)};
    for (uint32_t y = 0; y < kBlendSize; ++y) {
        for (uint32_t x = 0; x < kBlendSize; ++x) {
            SColour colour =
                quantise({kBlendBackground[0], kBlendBackground[1], kBlendBackground[2], kBlendBackground[3]});
            bool stencilled = false;
            // A mask square replaces the colour without blending and marks the pixel. Where mask
            // squares overlap, the last one's colour stays.
            for (const SBlendInstance& mask : kBlendMask) {
                if (inside(mask, x, y)) {
                    colour = quantise({mask.Colour[0], mask.Colour[1], mask.Colour[2], mask.Colour[3]});
                    stencilled = true;
                }
            }
            for (const SBlendInstance& square : kBlendInstances) {
                // A pixel outside the mask takes no blended square and keeps the background.
                if (!stencilled || !inside(square, x, y)) {
                    continue;
                }
                const double alpha = square.Colour[3];
                SColour blended;
                for (size_t channel = 0; channel < 3; ++channel) {
                    blended[channel] = square.Colour[channel] * alpha + colour[channel] * (1.0 - alpha);
                }
                // Alpha is not blended: the square's own alpha replaces the stored one. Rounding
                // after each square matters, because the next one blends over the stored bytes and
                // not over the exact result.
                blended[3] = alpha;
                colour = quantise(blended);
            }
            for (uint32_t channel = 0; channel < 4; ++channel) {
                // The colour is already a multiple of 1/255, so lround only removes the
                // floating-point error of the division and gives the byte back.
                picture.Pixels[y * kBlendSize + x] |= static_cast<uint32_t>(std::lround(colour[channel] * 255.0))
                                                      << (8 * channel);
            }
        }
    }
    return picture;
}

// Each sprite is two triangles of a square, with its colour at the top and half of it at the bottom.
SPicture ExpectedSprites()
{
    SMesh mesh;
    for (const SSprite& sprite : kSprites) {
        // Taken before the four vertices are added, so that the corners count from this sprite's
        // own: the second sprite has first = 4 and the indices 4, 5, 6, 5, 7, 6. The indices are
        // 16 bits wide, which bounds the number of sprites.
        const auto first = static_cast<uint16_t>(mesh.Vertices.size());
        const Color& top = sprite.Colour;
        // Only the colour channels are halved; alpha stays whole.
        const Color bottom = {top[0] / 2, top[1] / 2, top[2] / 2, top[3]};
        const float left = sprite.X - sprite.HalfSize;
        const float right = sprite.X + sprite.HalfSize;
        mesh.Vertices.push_back({left, sprite.Y - sprite.HalfSize, 0.0f, top});
        mesh.Vertices.push_back({right, sprite.Y - sprite.HalfSize, 0.0f, top});
        mesh.Vertices.push_back({left, sprite.Y + sprite.HalfSize, 0.0f, bottom});
        mesh.Vertices.push_back({right, sprite.Y + sprite.HalfSize, 0.0f, bottom});
        for (const uint16_t corner : {0, 1, 2, 1, 3, 2}) {
            mesh.Indices.push_back(static_cast<uint16_t>(first + corner));
        }
    }
    SReferencePicture picture(kSpritesSize, kSpritesSize, kSpritesBackground);
    picture.Draw({.Mesh = mesh, .IndexCount = static_cast<uint32_t>(mesh.Indices.size())});
    return picture.ToPicture();
}

// The floor's two triangles, their colours weighed by the corners' w.
SPicture ExpectedFloor()
{
    SMesh mesh;
    mesh.Vertices.assign(kFloorCorners.begin(), kFloorCorners.end());
    // The triangles share the edge between corners 1 and 2 and run along it in opposite
    // directions, which gives both the same winding. Back faces are culled here, so the order
    // matters.
    mesh.Indices = {0, 1, 2, 2, 1, 3};
    SReferencePicture picture(kFloorSize, kFloorSize, kFloorBackground);
    picture.Draw({.Mesh = mesh, .IndexCount = static_cast<uint32_t>(mesh.Indices.size()), .CullsBackFaces = true});
    return picture.ToPicture();
}

// The steps of each pixel's point, in floats as the shader computes them, coloured as the scene describes.
SPicture ExpectedMandelbrot()
{
    SPicture picture{kMandelbrotSize, kMandelbrotSize, std::vector<uint32_t>(kMandelbrotSize * kMandelbrotSize)};
    for (uint32_t y = 0; y < kMandelbrotSize; ++y) {
        for (uint32_t x = 0; x < kMandelbrotSize; ++x) {
            // Takes the pixel's index, not its centre, and multiplies before it adds. Another
            // order could round differently and change the step count of points near the set's
            // edge.
            const float cx = static_cast<float>(x) * kMandelbrotStep + kMandelbrotCorner[0];
            const float cy = static_cast<float>(y) * kMandelbrotStep + kMandelbrotCorner[1];
            float zx = 0;
            float zy = 0;
            uint32_t steps = 0;
            // The test comes before the step, so steps counts the iterations done before the point
            // left the circle of radius 2. A point that never leaves it ends with
            // kMandelbrotSteps.
            while (steps < kMandelbrotSteps) {
                const float xx = zx * zx;
                const float yy = zy * zy;
                if (xx + yy > 4.0f) {
                    break;
                }
                // Has to be computed before zx is overwritten, since the new zy depends on the old
                // zx.
                const float xy = zx * zy;
                zx = (xx - yy) + cx;
                zy = (xy + xy) + cy;
                ++steps;
            }
            // Red reaches its limit at 32 steps, and blue is what red leaves of 255: 10 steps give
            // red 80, green 40 and blue 175. Green is not clamped and fits its byte up to 63
            // steps.
            const uint32_t red = std::min(8 * steps, 255u);
            picture.Pixels[y * kMandelbrotSize + x] = red | (4 * steps) << 8 | (255 - red) << 16 | 0xFFu << 24;
        }
    }
    return picture;
}

// The tessellator cuts the patch into squares of its points, each into two triangles whose diagonal points to the
// patch's centre.
SPicture ExpectedTerrain()
{
    constexpr float kCuts = kTerrainCuts;
    SMesh mesh;
    // Both loops include the last value, as n cuts have n + 1 points along a side. The points are
    // stored row by row, which the index arithmetic below depends on.
    for (uint32_t row = 0; row <= kTerrainCuts; ++row) {
        for (uint32_t column = 0; column <= kTerrainCuts; ++column) {
            mesh.Vertices.push_back(TerrainPoint(static_cast<float>(column) / kCuts, static_cast<float>(row) / kCuts));
        }
    }
    for (uint32_t row = 0; row < kTerrainCuts; ++row) {
        for (uint32_t column = 0; column < kTerrainCuts; ++column) {
            // Index of a corner of this square, right and down being 0 or 1. With 4 cuts, the
            // square at row 1, column 2 has its top left corner at 1 * 5 + 2 = 7 and its bottom
            // right at 2 * 5 + 3 = 13.
            const auto corner = [&](uint32_t right, uint32_t down) {
                return static_cast<uint16_t>((row + down) * (kTerrainCuts + 1) + column + right);
            };
            std::array corners = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
            // The triangles split the square between corners[0] and corners[2], at first from top
            // left to bottom right. That suits the top left and bottom right quarters. In the
            // other two the rotation moves the split to the other diagonal and keeps the winding.
            if ((2 * column < kTerrainCuts) != (2 * row < kTerrainCuts)) {
                std::ranges::rotate(corners, corners.begin() + 1);
            }
            for (const size_t i : {0, 1, 2, 0, 2, 3}) {
                mesh.Indices.push_back(corners[i]);
            }
        }
    }
    SReferencePicture picture(kTerrainSize, kTerrainSize, kTerrainBackground);
    picture.Draw({.Mesh = mesh, .IndexCount = static_cast<uint32_t>(mesh.Indices.size())});
    return picture.ToPicture();
}

struct SSetup {
    const char* Profile;
    Interface Version;
};

// The device is made from the system, so m_System must be declared first: members are constructed
// in that order and destroyed in reverse.
class Scenes : public testing::TestWithParam<SSetup> {
protected:
    CSystem m_System{GetParam().Profile};
    CDevice m_Device{m_System, GetParam().Version};
};

TEST_P(Scenes, TheTriangleCoversThePixelsOfTheFillRuleWithInterpolatedColours)
{
    ExpectPicture(RenderTriangle(m_Device), ExpectedTriangle());
}

TEST_P(Scenes, TheCubeShowsItsFrontFacesOverTheFloor)
{
    ExpectPicture(RenderCube(m_Device), ExpectedCube());
}

TEST_P(Scenes, TheBlendedSquaresStayInsideTheStencilMask)
{
    ExpectPicture(RenderBlend(m_Device), ExpectedBlend());
}

class ComputeScenes : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

TEST_P(ComputeScenes, TheMandelbrotSetIsColouredByItsSteps)
{
    ExpectPicture(RenderMandelbrot(m_Device), ExpectedMandelbrot());
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithComputeShaders, ComputeScenes, testing::Values("ryss0", "ryss5"));

using TessellationScenes = ComputeScenes;

// The alias gives the same fixture a second suite name, so these tests have an instantiation of
// their own and do not run with the one above.
TEST_P(TessellationScenes, TheTerrainIsAHillOfTessellatedSquares)
{
    ExpectPicture(RenderTerrain(m_Device), ExpectedTerrain());
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTessellation, TessellationScenes, testing::Values("ryss0", "ryss5"));

TEST_P(Scenes, TheSpritesAreSquaresThatTheGeometryShaderMadeOfPoints)
{
    ExpectPicture(RenderSprites(m_Device), ExpectedSprites());
}

TEST_P(Scenes, TheFloorsColoursArePerspectiveCorrect)
{
    ExpectPicture(RenderFloor(m_Device), ExpectedFloor());
}

// Three profiles with three interfaces make nine setups, and each Scenes test runs once with each
// of them.
INSTANTIATE_TEST_SUITE_P(
    EachGenerationAndInterface, Scenes,
    testing::Values(SSetup{"welk", Interface::Direct3D10_0}, SSetup{"welk", Interface::Direct3D10_1},
                    SSetup{"welk", Interface::Direct3D11}, SSetup{"ryss0", Interface::Direct3D10_0},
                    SSetup{"ryss0", Interface::Direct3D10_1}, SSetup{"ryss0", Interface::Direct3D11},
                    SSetup{"ryss5", Interface::Direct3D10_0}, SSetup{"ryss5", Interface::Direct3D10_1},
                    SSetup{"ryss5", Interface::Direct3D11}));

struct SSceneExpectation {
    std::string_view Scene;
    // A plain function pointer, so a picture is computed only when a test calls it; a lambda
    // without captures converts to it.
    SPicture (*Expected)();
};

constexpr SSceneExpectation kSceneExpectations[] = {
    {"triangle", [] { return ExpectedTriangle(); }},
    {"cube", ExpectedCube},
    {"blend", ExpectedBlend},
    {"sprites", ExpectedSprites},
    {"floor", ExpectedFloor},
    {"mandelbrot", ExpectedMandelbrot},
    {"terrain", ExpectedTerrain},
};

// Calls `visit` with each scene of the table and its row on every generation that runs it.
template <typename TVisit>
void ForEachSceneOnEachGeneration(TVisit visit)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const SSceneExpectation& row : kSceneExpectations) {
            // The result is dereferenced at once, so a name in the table must be one that
            // FindScene knows.
            const SScene& scene = *FindScene(row.Scene);
            if (RunsOn(scene, profile)) {
                // Lasts to the end of this block, so a failure inside visit names the profile and
                // the scene.
                SCOPED_TRACE(testing::Message() << profile << " " << row.Scene);
                visit(profile, scene, row);
            }
        }
    }
}

// On a switching device the software pipeline does the geometry of every draw, and each scene meets the picture that
// the hardware path meets. The software-vertex counter sampled the draws, the last of them on the software path.
TEST(SwitchingScenes, EveryScenesGeometryRunsOnTheSoftwarePipelineAndMeetsItsPicture)
{
    ForEachSceneOnEachGeneration([](const char* profile, const SScene& scene, const SSceneExpectation& row) {
        const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile, 4);
        SPicture picture;
        {
            // The inner scope destroys the device before the counters are read, while the machine
            // that owns its adapter lives on.
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            picture = scene.Render(device);
        }
        ExpectPicture(picture, row.Expected());
        // A scene that computes its picture makes no draw of its own.
        if (scene.Dispatches == 0) {
            EXPECT_GE(machine->Tool.CpuVertexSamples(), 1u);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u);
        }
    });
}

// The workers take the tasks in any order; what they produce is drawn in the order of the draws, so the pictures do
// not depend on how many there are.
TEST(SwitchingScenes, OneTwoEightAndSixteenWorkersDrawTheSameBytes)
{
    ForEachSceneOnEachGeneration([](const char* profile, const SScene& scene, const SSceneExpectation&) {
        std::vector<SPicture> pictures;
        for (const uint32_t workers : {1u, 2u, 8u, 16u}) {
            // Each worker count gets a fresh machine and device, so no state carries over from one
            // rendering to the next.
            const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile, workers);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            pictures.push_back(scene.Render(device));
        }
        for (const SPicture& picture : pictures) {
            // Compares the vectors inside EXPECT_TRUE, so a mismatch does not print their pixels
            // as EXPECT_EQ would. The first picture is the reference for the others.
            EXPECT_TRUE(picture.Pixels == pictures[0].Pixels);
        }
    });
}

} // namespace
} // namespace Host
