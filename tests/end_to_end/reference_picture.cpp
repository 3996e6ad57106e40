/*
 * Rasterises triangles on the CPU in double precision, so that tests have a picture to hold a
 * rendered one against. Draw tests each pixel centre against the three edges of a triangle,
 * interpolates depth and colour there, and stores the shaded result in buffers that later draws go
 * on updating, so the order of draws matters. ToPicture packs those colours into 32-bit pixels,
 * and ExpectPicture compares two such pictures with a tolerance of one step per channel.
 */
#include "tests/end_to_end/reference_picture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace Host {
namespace {

struct SPoint {
    double X, Y;
};

// Twice the signed area of (a, b, p); positive inside a triangle that runs clockwise on the screen.
double EdgeFunction(SPoint a, SPoint b, SPoint p)
{
    return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
}

// On a screen whose y grows downwards, a top edge is level with the third corner below it, and a left edge of a
// clockwise triangle runs upwards.
bool OwnsItsCentres(SPoint a, SPoint b, SPoint third)
{
    const bool top = a.Y == b.Y && third.Y > a.Y;
    const bool left = b.Y < a.Y;
    return top || left;
}

// Clamping comes first so that a channel outside 0 to 1 can't spill into its neighbours' bytes
// once shifted. 0.5 becomes 127.5 and rounds to 128.
uint32_t ToUnorm8(double value)
{
    return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Bytes are compared one by one, since 0x00FF and 0x0100 are one apart as numbers but 255 apart in
// their lowest byte.
bool WithinOneStep(uint32_t actual, uint32_t expected)
{
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int difference =
            static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(difference) > 1) {
            return false;
        }
    }
    return true;
}

} // namespace

// Depths start at 1.0, so a depth-tested draw shows only where its depth is below that.
SReferencePicture::SReferencePicture(uint32_t width, uint32_t height, const Color& background)
    : Width(width), Height(height),
      Colours(size_t{width} * height, SColour{background[0], background[1], background[2], background[3]}),
      Depths(size_t{width} * height, 1.0)
{
}

void SReferencePicture::Draw(const SDraw& draw)
{
    // One or two indices left over at the end are ignored: a count of 7 draws two triangles.
    for (uint32_t first = draw.FirstIndex; first + 3 <= draw.FirstIndex + draw.IndexCount; first += 3) {
        std::array<const SMeshVertex*, 3> corners;
        for (uint32_t corner = 0; corner < 3; ++corner) {
            corners[corner] = &draw.Mesh.Vertices.at(draw.Mesh.Indices.at(first + corner));
        }
        // Captures by reference, so after the swap below it returns the corners in their new
        // order.
        const auto point = [&](size_t corner) { return SPoint{corners[corner]->X, corners[corner]->Y}; };
        const double area = EdgeFunction(point(0), point(1), point(2));
        // Skipping zero area also keeps the division for the weights away from zero.
        if (area == 0 || (area < 0 && draw.CullsBackFaces)) {
            continue;
        }
        // Anticlockwise triangles are turned round, which keeps their edges and their pixels.
        if (area < 0) {
            std::swap(corners[1], corners[2]);
        }
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                const SPoint centre{x + 0.5, y + 0.5};
                std::array<double, 3> weights;
                bool covered = true;
                // Stops at the first edge that fails; the weights left unset are never read.
                for (size_t corner = 0; corner < 3 && covered; ++corner) {
                    // The weight of a corner is the edge function of the edge opposite it.
                    const SPoint a = point((corner + 1) % 3);
                    const SPoint b = point((corner + 2) % 3);
                    const double inside = EdgeFunction(a, b, centre);
                    // A centre exactly on an edge shared by two triangles goes to just one of
                    // them, as each walks that edge in the opposite direction.
                    covered = inside > 0 || (inside == 0 && OwnsItsCentres(a, b, point(corner)));
                    // The divisor equals the whole triangle's doubled area, so the three weights
                    // add up to 1.
                    weights[corner] = inside / EdgeFunction(a, b, point(corner));
                }
                if (!covered) {
                    continue;
                }
                const size_t pixel = size_t{y} * Width + x;
                // Depth is linear on the screen; colours are linear in clip space, so each corner's weight is
                // divided by its w and the sum of the divided weights.
                double depth = 0;
                double inverseW = 0;
                SColour colour = {};
                for (size_t corner = 0; corner < 3; ++corner) {
                    depth += weights[corner] * corners[corner]->Z;
                    inverseW += weights[corner] / corners[corner]->W;
                    for (size_t channel = 0; channel < 4; ++channel) {
                        // Halfway between corners with w 1 and 3 and channel values 0 and 1, the
                        // sum is 0.5 / 3 and inverseW is 2 / 3, giving 0.25 rather than 0.5.
                        colour[channel] += weights[corner] / corners[corner]->W * corners[corner]->Colour[channel];
                    }
                }
                for (double& channel : colour) {
                    channel /= inverseW;
                }
                // An equal depth fails, so the earlier draw keeps the pixel.
                if (draw.DepthTest && !(depth < Depths[pixel])) {
                    continue;
                }
                Depths[pixel] = depth;
                Colours[pixel] = draw.Shade(colour);
            }
        }
    }
}

SPicture SReferencePicture::ToPicture() const
{
    SPicture picture{Width, Height, std::vector<uint32_t>(Colours.size())};
    for (size_t pixel = 0; pixel < Colours.size(); ++pixel) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            // The pixels start at zero, which the OR relies on; channel 0 lands in the lowest
            // byte.
            picture.Pixels[pixel] |= ToUnorm8(Colours[pixel][channel]) << (8 * channel);
        }
    }
    return picture;
}

SPicture ExpectedTriangle(const std::function<SColour(const SColour&)>& shade)
{
    SMesh mesh;
    for (const STriangleCorner& corner : kTriangleCorners) {
        mesh.Vertices.push_back({corner.X, corner.Y, 0.0f, corner.Colour});
    }
    mesh.Indices = {0, 1, 2};
    SReferencePicture picture(kTriangleSize, kTriangleSize, kTriangleBackground);
    picture.Draw({.Mesh = mesh, .IndexCount = 3, .CullsBackFaces = true, .Shade = shade});
    return picture.ToPicture();
}

void ExpectPicture(const SPicture& actual, const SPicture& expected)
{
    // A failed ASSERT returns from here at once, so pixels are read only when the sizes agree.
    ASSERT_EQ(actual.Width, expected.Width);
    ASSERT_EQ(actual.Height, expected.Height);
    ASSERT_EQ(actual.Pixels.size(), expected.Pixels.size());
    int differing = 0;
    for (uint32_t y = 0; y < expected.Height; ++y) {
        for (uint32_t x = 0; x < expected.Width; ++x) {
            // The count rises only on a mismatch and covers every one, while just the first eight
            // are printed.
            if (!WithinOneStep(actual.At(x, y), expected.At(x, y)) && differing++ < 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << actual.At(x, y) << ", expected "
                              << expected.At(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels differ";
}

} // namespace Host
