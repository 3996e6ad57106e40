// Pictures computed from the rules of rasterisation alone, to judge what the driver and the model draw.
#pragma once

#include "host/scenes/scenes.h"

#include <functional>

namespace Host {

using SColour = std::array<double, 4>;

// Colours and depths of pixel centres, as a picture being drawn.
struct SReferencePicture {
    SReferencePicture(uint32_t width, uint32_t height, const Color& background);

    struct SDraw {
        const SMesh& Mesh;
        uint32_t FirstIndex = 0;
        uint32_t IndexCount = 0;
        bool DepthTest = false;      // less, with writes
        bool CullsBackFaces = false; // those that run anticlockwise on the screen
        // From the interpolated vertex colour to what lands in the picture.
        std::function<SColour(const SColour&)> Shade = [](const SColour& colour) { return colour; };
    };
    // A pixel is covered when its centre is inside, or on a top or a left edge.
    void Draw(const SDraw& draw);

    SPicture ToPicture() const;

    uint32_t Width, Height;
    std::vector<SColour> Colours;
    std::vector<double> Depths;
};

// The triangle scene's picture, its interpolated colours shaded as given.
SPicture ExpectedTriangle(const std::function<SColour(const SColour&)>& shade = [](const SColour& colour) {
    return colour;
});

// Every pixel within one step of 255 in each channel, and the first few that are not reported.
void ExpectPicture(const SPicture& actual, const SPicture& expected);

} // namespace Host
