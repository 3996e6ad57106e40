// What both families of channel decomposers know about textures.
#pragma once

#include "orrin3d/shaders/il/instruction.h"

namespace Orrin3D {

struct SDimensionInfo {
    uint32_t Coordinates = 0; // without the array index, which follows them; 0 for an unknown dimension
    bool IsArray = false;
    bool IsCube = false;
    uint32_t OffsetAxes = 0; // the coordinates that take a texel offset
    uint32_t SizeAxes = 0;   // the channels of a size query that are extents

    constexpr uint32_t AddressComponents() const { return Coordinates + IsArray; }
    // Where Workaround::ClampArrayIndex limits the index.
    constexpr float HighestArrayIndex() const { return IsCube ? 84.0f : 511.0f; }
    // The channel in which a size query reports the array size of what is no array.
    constexpr std::optional<uint32_t> AbsentArraySizeChannel() const
    {
        return !IsArray && (SizeAxes == 1 || SizeAxes == 2) ? std::optional(SizeAxes) : std::nullopt;
    }
    // The channel in which a size query reports the slice count of an array.
    constexpr std::optional<uint32_t> ArraySizeChannel() const
    {
        return IsArray ? std::optional(SizeAxes) : std::nullopt;
    }
    constexpr std::array<int32_t, 3> KeptOffsets(std::array<int32_t, 3> offsets) const
    {
        std::fill(offsets.begin() + OffsetAxes, offsets.end(), 0);
        return offsets;
    }
};

constexpr SDimensionInfo GetDimensionInfo(ResourceDimension dimension)
{
    constexpr SDimensionInfo kRows[] = {
        {},
        {1, false, false, 0, 0}, // Buffer
        {1, false, false, 1, 1}, // Texture1D
        {1, true, false, 1, 1},  // Texture1DArray
        {2, false, false, 2, 2}, // Texture2D
        {2, true, false, 2, 2},  // Texture2DArray
        {3, false, false, 3, 3}, // Texture3D
        {3, false, true, 0, 2},  // Cube
        {3, true, true, 0, 2},   // CubeArray
    };
    return kRows[dimension <= ResourceDimension::CubeArray ? static_cast<size_t>(dimension) : 0];
}

// The components of a direction that give a face's major axis and its coordinates s and t.
struct SCubeFace {
    uint32_t Major;
    uint32_t S;
    uint32_t T;
    bool IsPositive;
    bool NegatesS;
    bool NegatesT;
};

// +x, -x, +y, -y, +z, -z
inline constexpr SCubeFace kCubeFaces[] = {
    {0, 2, 1, true, true, true},   {0, 2, 1, false, false, true}, {1, 0, 2, true, false, false},
    {1, 0, 2, false, false, true}, {2, 0, 1, true, false, true},  {2, 0, 1, false, true, true},
};

// From the centre of the pixel, in pixels: x and y.
using CSamplePosition = std::array<float, 2>;

inline constexpr CSamplePosition kTwoSamples[] = {{0.25f, 0.25f}, {-0.25f, -0.25f}};
inline constexpr CSamplePosition kFourSamples[] = {
    {-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}};
inline constexpr CSamplePosition kEightSamples[] = {{0.0625f, -0.1875f},  {-0.0625f, 0.1875f}, {0.3125f, 0.0625f},
                                                    {-0.1875f, -0.3125f}, {-0.3125f, 0.3125f}, {-0.4375f, -0.0625f},
                                                    {0.1875f, 0.4375f},   {0.4375f, -0.4375f}};

// What the sampler reports in w of the sample information.
enum class SamplePattern : uint32_t { Standard = 1, NoSamples = 2, TwoSamples = 3 };

// The argument is Workaround::AlternatePatternCodes.
constexpr uint32_t GetSamplePatternCode(SamplePattern pattern, bool countsFromOne)
{
    return static_cast<uint32_t>(pattern) + countsFromOne;
}

} // namespace Orrin3D
