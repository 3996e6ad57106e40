// What the pipeline knows of each DXGI format: the type and width of each component, the bits of one element, and
// the extent of a block for the formats that store texels in blocks.
#pragma once

#include <cstdint>

namespace DUDI {

enum class ComponentType : uint32_t {
    None = 0, // absent or typeless
    Float = 1,
    SNorm = 2,
    UNorm = 3,
    SInt = 4,
    UInt = 5,
    UNormSrgb = 6,
};

struct SFormatDesc {
    uint32_t Format;
    ComponentType Type[4]; // R, G, B, A
    // Widths of the element's fields in the order the format's name lists them, from the lowest bits up; all 0 for
    // block-compressed, shared-exponent and 4:2:2 formats.
    uint32_t Bits[4];
    uint32_t ElementBits; // per element, per 4x4 block, or per 4:2:2 pixel pair
    uint32_t BlockWidth;
    uint32_t BlockHeight;
    uint32_t BlockDepth;
};
static_assert(sizeof(SFormatDesc) == 13 * 4);

constexpr uint32_t kFormatTableRows = 100;

extern const SFormatDesc FormatDescTable[kFormatTableRows];

// The row of `format`; formats past the table read row 0.
const SFormatDesc& FormatDesc(uint32_t format);

// What a component that `format` lacks reads as, in bits: 0, and for alpha a 1 in the interpretation of the format's
// first present component (the integer 1 for integer formats, else 1.0f).
uint32_t MissingComponentBits(uint32_t format, uint32_t component);

// The two 4:2:2 formats, which store a pair of pixels in four bytes.
constexpr bool IsPixelPairFormat(uint32_t format)
{
    return format == 68 || format == 69;
}

// The bytes of one row of elements (or of blocks) of a level `width` texels wide, one sample.
uint64_t RowBytes(uint32_t format, uint32_t width);
// The rows of elements (or of blocks) of a level `height` texels high.
uint32_t BlockRows(uint32_t format, uint32_t height);

} // namespace DUDI
