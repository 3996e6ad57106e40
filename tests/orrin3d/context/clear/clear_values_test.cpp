/*
 * Checks the arithmetic that turns a clear colour into the words a clear writes, on plain values
 * with no device or context. ConvertClearColor gives one word per channel, and PackWideClearColor
 * folds that result into whole pixels for the wide surface modes. On the raw path,
 * GetRawClearFormat picks an unsigned format for a view, the EncodeUnordered functions make the
 * channel words, and WidenClearValue joins several pixels into one larger element.
 */
#include "orrin3d/context/clear/clear_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace {

using namespace Orrin3D;
using enum DriverFormat;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ClearValues, IntegerFormatsSaturateAsTheProcessorConverts)
{
    EXPECT_EQ(ConvertClearColor(R32G32B32A32_SINT, {kInfinity, -kInfinity, kNaN, -3.75f}),
              (SColorWords{0x7FFFFFFF, 0x80000000, 0, 0xFFFFFFFD}));
    // A finite value out of range does not saturate as infinity does: 3e9 becomes 0x80000000, the
    // same word as -3e9. Fractions are cut toward zero, and nothing is narrowed to the format's 8
    // bits yet.
    EXPECT_EQ(ConvertClearColor(R8G8B8A8_SINT, {3e9f, -3e9f, 2.5f, -0.5f}),
              (SColorWords{0x80000000, 0x80000000, 2, 0}));
    // Negative values and NaN become 0 and infinity the largest word, but a finite value that is
    // too large keeps its low 32 bits: 5e9 less 2^32 is 705032704.
    EXPECT_EQ(ConvertClearColor(R16G16B16A16_UINT, {-1.0f, kInfinity, kNaN, 5e9f}),
              (SColorWords{0, 0xFFFFFFFF, 0, static_cast<uint32_t>(5000000000ull)}));
    EXPECT_EQ(ConvertClearColor(R8G8B8A8_UNORM, {0.5f, -1.0f, kNaN, 2.0f})[0], std::bit_cast<uint32_t>(0.5f));
}

// The packed pixel of a wide clear has blue or red in its lowest byte as the format does; sRGB is encoded first.
TEST(ClearValues, WideClearsPackPixelsInTheFormatsOrder)
{
    // 0.5 encodes to about 0.735 in sRGB, which times 255 rounds to 188, or 0xBC. From the lowest
    // byte up, the pixel is blue 00, green BC, red FF and alpha FF.
    const SColorWords color = ConvertClearColor(B8G8R8A8_UNORM_SRGB, {1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(PackWideClearColor(B8G8R8A8_UNORM_SRGB, SurfaceStateMode::QuadrupleWidth, color),
              (SColorWords{0xFFFFBC00, 0xFFFFBC00, 0xFFFFBC00, 0xFFFFBC00}));
    // Double width splits the pixel 0x004080FF into 16-bit halves, the low one first, and repeats
    // the pair. NaN in alpha packs as 0.
    const SColorWords linear = ConvertClearColor(R8G8B8A8_UNORM, {1.0f, 0.5f, 0.25f, kNaN});
    EXPECT_EQ(PackWideClearColor(R8G8B8A8_UNORM, SurfaceStateMode::DoubleWidth, linear),
              (SColorWords{0x80FF, 0x0040, 0x80FF, 0x0040}));
    EXPECT_EQ(PackWideClearColor(R8G8B8A8_UNORM, SurfaceStateMode::Normal, linear), linear);
}

struct SWidenCase {
    const char* Name;
    int32_t Left, Right;
    DriverFormat Raw;
    SColorWords Value;
    SWideRawClear Expected;
};

// Whatever the width, each pixel keeps x in its lowest bits, then y, z and w, as the unwidened format stores them.
TEST(ClearValues, WidenedClearsStoreEachPixelAsTheRawFormatWould)
{
    // The widest element of up to 128 bits is taken whose pixel count divides both edges: 16 and
    // 48 allow sixteen bytes, 2 and 6 only two. Values are cut to the channel first, so 0x1AB
    // counts as 0xAB, and ~0u / 0xFF is 0x01010101, which repeats that byte over a word.
    const SWidenCase cases[] = {
        {"bytes, 16 a time",
         16,
         48,
         R8_UINT,
         {0x1AB, 0, 0, 0},
         {R32G32B32A32_UINT, 16, {~0u / 0xFF * 0xAB, ~0u / 0xFF * 0xAB, ~0u / 0xFF * 0xAB, ~0u / 0xFF * 0xAB}}},
        {"bytes from an odd edge", 1, 48, R8_UINT, {0xAB, 0, 0, 0}, {R8_UINT, 1, {0xAB, 0, 0, 0}}},
        {"bytes, 2 a time", 2, 6, R8_UINT, {0xAB, 0, 0, 0}, {R16_UINT, 2, {0xABAB, 0, 0, 0}}},
        {"rgba8",
         0,
         8,
         R8G8B8A8_UINT,
         {1, 2, 3, 4},
         {R32G32B32A32_UINT, 4, {0x04030201, 0x04030201, 0x04030201, 0x04030201}}},
        {"rgba8 by two",
         2,
         6,
         R8G8B8A8_UINT,
         {1, 2, 3, 4},
         {R32G32_UINT, 2, {0x04030201, 0x04030201, 0x04030201, 0x04030201}}},
        {"rg8",
         0,
         16,
         R8G8_UINT,
         {1, 2, 0, 0},
         {R32G32B32A32_UINT, 8, {0x02010201, 0x02010201, 0x02010201, 0x02010201}}},
        {"rgba16",
         0,
         2,
         R16G16B16A16_UINT,
         {1, 2, 3, 4},
         {R32G32B32A32_UINT, 2, {0x00020001, 0x00040003, 0x00020001, 0x00040003}}},
        {"rg16",
         0,
         4,
         R16G16_UINT,
         {1, 2, 0, 0},
         {R32G32B32A32_UINT, 4, {0x00020001, 0x00020001, 0x00020001, 0x00020001}}},
        {"r16",
         0,
         8,
         R16_UINT,
         {0x1234, 0, 0, 0},
         {R32G32B32A32_UINT, 8, {0x12341234, 0x12341234, 0x12341234, 0x12341234}}},
        {"rgb10a2",
         0,
         2,
         R10G10B10A2_UINT,
         {1, 2, 3, 1},
         {R32G32_UINT, 2, {0x40300801, 0x40300801, 0x40300801, 0x40300801}}},
        {"r32", 0, 2, R32_UINT, {7, 0, 0, 0}, {R32G32_UINT, 2, {7, 7, 7, 7}}},
        {"rg32", 0, 4, R32G32_UINT, {7, 8, 0, 0}, {R32G32B32A32_UINT, 2, {7, 8, 7, 8}}},
        {"rgba32 stays", 0, 4, R32G32B32A32_UINT, {1, 2, 3, 4}, {R32G32B32A32_UINT, 1, {1, 2, 3, 4}}},
    };
    for (const SWidenCase& row : cases) {
        const SWideRawClear wide = WidenClearValue(row.Left, row.Right, row.Raw, row.Value);
        EXPECT_EQ(wide.Format, row.Expected.Format) << row.Name;
        EXPECT_EQ(wide.PixelsPerElement, row.Expected.PixelsPerElement) << row.Name;
        EXPECT_EQ(wide.Value, row.Expected.Value) << row.Name;
    }
}

// A float clear of an unordered-access view writes the view format's own bits through an unsigned raw format.
TEST(ClearValues, FloatClearsOfViewsTakeTheViewsOwnBits)
{
    struct SCase {
        DriverFormat Format;
        SColor Color;
        SColorWords Expected;
    };
    // Normalized values are clamped, scaled and rounded to nearest: -0.25 * 127 is -31.75, so -32,
    // or 0xE0 in 8 bits. Channels the format lacks become 0, as the 9s do. A8 moves alpha to the
    // first word, and the packed float format fills one word to suit its R32_UINT raw format.
    const SCase cases[] = {
        {R8G8B8A8_UNORM, {1.0f, 0.5f, -1.0f, 2.0f}, {0xFF, 0x80, 0, 0xFF}},
        {R8G8B8A8_SNORM, {-1.0f, 0.5f, 1.0f, -0.25f}, {0x81, 0x40, 0x7F, 0xE0}},
        {R16G16_SNORM, {-1.0f, 1.0f, 0, 0}, {0x8001, 0x7FFF, 0, 0}},
        {R16G16B16A16_FLOAT, {1.0f, -2.0f, 0.5f, 0.0f}, {0x3C00, 0xC000, 0x3800, 0}},
        {R32_FLOAT, {0.75f, 9, 9, 9}, {std::bit_cast<uint32_t>(0.75f), 0, 0, 0}},
        {R10G10B10A2_UNORM, {1.0f, 0.0f, 0.5f, 1.0f}, {0x3FF, 0, 0x200, 3}},
        {R11G11B10_FLOAT, {1.0f, 2.0f, 0.5f, 0}, {0x3C0 | 0x400 << 11 | 0x1C0u << 22, 0, 0, 0}},
        {R8_SINT, {-2.0f, 0, 0, 0}, {0xFE, 0, 0, 0}},
        {A8_UNORM, {0, 0, 0, 1.0f}, {0xFF, 0, 0, 0}},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(EncodeUnorderedClearFloat(row.Format, row.Color), row.Expected) << static_cast<int>(row.Format);
    }
    // Integer clears are not converted, only cut to each channel's bits, so 0x801 leaves 1 in an
    // 11-bit field.
    EXPECT_EQ(EncodeUnorderedClearUint(R11G11B10_FLOAT, {0x7FF, 0x801, 0x3FF, 9}),
              (SColorWords{0x7FF | 0x001 << 11 | 0x3FFu << 22, 0, 0, 0}));
    EXPECT_EQ(EncodeUnorderedClearUint(R8G8_SINT, {0xFFFFFFFE, 0x17F, 5, 5}), (SColorWords{0xFE, 0x7F, 0, 0}));
}

TEST(ClearValues, RawClearFormatsCoverTheViewFormatsBits)
{
    EXPECT_EQ(GetRawClearFormat(ResourceKind::Surface2D, R8G8B8A8_SNORM), R8G8B8A8_UINT);
    EXPECT_EQ(GetRawClearFormat(ResourceKind::Surface2D, R11G11B10_FLOAT), R32_UINT);
    EXPECT_EQ(GetRawClearFormat(ResourceKind::Surface2D, A8_UNORM), R8_UINT);
    // A raw buffer is cleared by 32-bit words even when the view names an 8-bit format.
    EXPECT_EQ(GetRawClearFormat(ResourceKind::RawBuffer, R8_UNORM), R32_UINT);
    EXPECT_EQ(GetRawClearFormat(ResourceKind::Surface2D, B8G8R8A8_UNORM), std::nullopt);
    EXPECT_EQ(GetRawClearFormat(ResourceKind::Surface2D, R32G32B32_FLOAT), std::nullopt);
}

} // namespace
