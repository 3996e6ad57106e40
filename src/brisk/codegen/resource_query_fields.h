// What the resource queries of every form read: the fields of the view record, the register type that sends a query
// to the unordered-access records, and the result types a query asks for.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstddef>
#include <cstdint>

namespace WGFShaderCompiler {

inline constexpr uint32_t kUnorderedAccessViewType = 30;

inline constexpr auto kMipCountOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, MipLevels));
inline constexpr auto kSampleCountOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, SampleCount));
// The per-level records are 64 bytes apart.
inline constexpr uint8_t kLevelShift = 6;
static_assert(sizeof(DUDI::SViewLevel) == 1u << kLevelShift);

enum class InfoReturn : uint32_t { Float = 0, ReciprocalFloat = 1, UnsignedInteger = 2 };
enum class SampleInfoReturn : uint32_t { Float = 0, UnsignedInteger = 1 };

// The resource dimensions of the query's operand 4.
namespace QueryDimension {
constexpr uint32_t Buffer1D = 2;
constexpr uint32_t Texture2D = 3;
constexpr uint32_t Texture2DMS = 4;
constexpr uint32_t Texture3D = 5;
constexpr uint32_t Cube = 6;
constexpr uint32_t Texture1DArray = 7;
constexpr uint32_t Texture2DArray = 8;
constexpr uint32_t Texture2DMSArray = 9;
constexpr uint32_t CubeArray = 10;
} // namespace QueryDimension

// Where a query's component lies in the view record.
struct SField {
    bool Exists = false;
    uint32_t Offset = 0;
    // Read from the level's record, after the level is checked. The array size is too: a level outside the view
    // answers 0 in every component but the mip count, and the record at 64 x L repeats the array size for each level.
    bool PerLevel = false;
};

inline SField ResourceField(uint32_t component, uint32_t dimension)
{
    using namespace QueryDimension;
    constexpr uint32_t kLevelWidth = offsetof(DUDI::SampledTexture, Levels[0].Width);
    constexpr uint32_t kLevelHeight = offsetof(DUDI::SampledTexture, Levels[0].Height);
    constexpr uint32_t kLevelDepth = offsetof(DUDI::SampledTexture, Levels[0].Depth);
    constexpr uint32_t kArraySize = offsetof(DUDI::SampledTexture, ArraySize);
    constexpr uint32_t kMipCount = offsetof(DUDI::SampledTexture, MipLevels);
    switch (component) {
    case 0:
        return {true, kLevelWidth, true};
    case 1:
        if (dimension == Buffer1D) {
            return {};
        }
        return dimension == Texture1DArray ? SField{true, kArraySize, true} : SField{true, kLevelHeight, true};
    case 2:
        if (dimension == Texture3D) {
            return {true, kLevelDepth, true};
        }
        if (dimension == Texture2DArray || dimension == Texture2DMSArray || dimension == CubeArray) {
            return {true, kArraySize, true};
        }
        return {};
    default:
        return {true, kMipCount, false};
    }
}

// How many of x, y, z are dimensions of the resource, which the reciprocal query divides.
inline uint32_t DimensionCount(uint32_t dimension)
{
    using namespace QueryDimension;
    switch (dimension) {
    case Buffer1D:
    case Texture1DArray:
        return 1;
    case Texture3D:
        return 3;
    default:
        return 2;
    }
}

} // namespace WGFShaderCompiler
