/*
 * Holds the layout of the DXGI formats as a constant table indexed by format code, and derives the
 * sizes of a level's rows from it. `FormatDesc` is the bounds-checked way in, and the other
 * functions read the table through it. Sizes are counted in blocks, a plain format being a block
 * of one texel, so one formula serves plain and compressed formats; the 4:2:2 formats leave that
 * path in `RowBytes`.
 */
#include "dudi/formats/format_table.h"

namespace DUDI {

namespace {

using T = ComponentType;
constexpr T N = T::None, F = T::Float, SN = T::SNorm, UN = T::UNorm, SI = T::SInt, UI = T::UInt, SR = T::UNormSrgb;

// For formats with a block extent of one texel. `elementBits` is passed in and not summed from the
// widths, because formats 67 to 69 have zero widths but elements of 32 or 16 bits.
constexpr SFormatDesc Row(uint32_t format, T r, T g, T b, T a, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3,
                          uint32_t elementBits)
{
    return {format, {r, g, b, a}, {b0, b1, b2, b3}, elementBits, 1, 1, 1};
}

// For 4x4 compressed blocks of 8 or 16 bytes; the widths stay 0 because such a block has no fixed
// field per component.
constexpr SFormatDesc Block(uint32_t format, T r, T g, T b, T a, uint32_t blockBits)
{
    return {format, {r, g, b, a}, {0, 0, 0, 0}, blockBits, 4, 4, 1};
}

} // namespace

// The place of a row is its format code: `FormatDesc` indexes without comparing `Format`, so a row
// left out or moved would shift the formats after it. A width can stand without a type, as the
// last 8 bits of format 88 do. Format 66 is written out because its one-byte element covers 8
// texels in a single row.
const SFormatDesc FormatDescTable[kFormatTableRows] = {
    Row(0, N, N, N, N, 8, 0, 0, 0, 8),
    Row(1, N, N, N, N, 32, 32, 32, 32, 128),
    Row(2, F, F, F, F, 32, 32, 32, 32, 128),
    Row(3, UI, UI, UI, UI, 32, 32, 32, 32, 128),
    Row(4, SI, SI, SI, SI, 32, 32, 32, 32, 128),
    Row(5, N, N, N, N, 32, 32, 32, 0, 96),
    Row(6, F, F, F, N, 32, 32, 32, 0, 96),
    Row(7, UI, UI, UI, N, 32, 32, 32, 0, 96),
    Row(8, SI, SI, SI, N, 32, 32, 32, 0, 96),
    Row(9, N, N, N, N, 16, 16, 16, 16, 64),
    Row(10, F, F, F, F, 16, 16, 16, 16, 64),
    Row(11, UN, UN, UN, UN, 16, 16, 16, 16, 64),
    Row(12, UI, UI, UI, UI, 16, 16, 16, 16, 64),
    Row(13, SN, SN, SN, SN, 16, 16, 16, 16, 64),
    Row(14, SI, SI, SI, SI, 16, 16, 16, 16, 64),
    Row(15, N, N, N, N, 32, 32, 0, 0, 64),
    Row(16, F, F, N, N, 32, 32, 0, 0, 64),
    Row(17, UI, UI, N, N, 32, 32, 0, 0, 64),
    Row(18, SI, SI, N, N, 32, 32, 0, 0, 64),
    Row(19, N, N, N, N, 32, 8, 24, 0, 64),
    Row(20, F, UI, N, N, 32, 8, 24, 0, 64),
    Row(21, F, N, N, N, 32, 8, 24, 0, 64),
    Row(22, N, UI, N, N, 32, 8, 24, 0, 64),
    Row(23, N, N, N, N, 10, 10, 10, 2, 32),
    Row(24, UN, UN, UN, UN, 10, 10, 10, 2, 32),
    Row(25, UI, UI, UI, UI, 10, 10, 10, 2, 32),
    Row(26, F, F, F, N, 11, 11, 10, 0, 32),
    Row(27, N, N, N, N, 8, 8, 8, 8, 32),
    Row(28, UN, UN, UN, UN, 8, 8, 8, 8, 32),
    Row(29, SR, SR, SR, SR, 8, 8, 8, 8, 32),
    Row(30, UI, UI, UI, UI, 8, 8, 8, 8, 32),
    Row(31, SN, SN, SN, SN, 8, 8, 8, 8, 32),
    Row(32, SI, SI, SI, SI, 8, 8, 8, 8, 32),
    Row(33, N, N, N, N, 16, 16, 0, 0, 32),
    Row(34, F, F, N, N, 16, 16, 0, 0, 32),
    Row(35, UN, UN, N, N, 16, 16, 0, 0, 32),
    Row(36, UI, UI, N, N, 16, 16, 0, 0, 32),
    Row(37, SN, SN, N, N, 16, 16, 0, 0, 32),
    Row(38, SI, SI, N, N, 16, 16, 0, 0, 32),
    Row(39, N, N, N, N, 32, 0, 0, 0, 32),
    Row(40, F, N, N, N, 32, 0, 0, 0, 32),
    Row(41, F, N, N, N, 32, 0, 0, 0, 32),
    Row(42, UI, N, N, N, 32, 0, 0, 0, 32),
    Row(43, SI, N, N, N, 32, 0, 0, 0, 32),
    Row(44, N, N, N, N, 24, 8, 0, 0, 32),
    Row(45, UN, UI, N, N, 24, 8, 0, 0, 32),
    Row(46, UN, N, N, N, 24, 8, 0, 0, 32),
    Row(47, N, UI, N, N, 24, 8, 0, 0, 32),
    Row(48, N, N, N, N, 8, 8, 0, 0, 16),
    Row(49, UN, UN, N, N, 8, 8, 0, 0, 16),
    Row(50, UI, UI, N, N, 8, 8, 0, 0, 16),
    Row(51, SN, SN, N, N, 8, 8, 0, 0, 16),
    Row(52, SI, SI, N, N, 8, 8, 0, 0, 16),
    Row(53, N, N, N, N, 16, 0, 0, 0, 16),
    Row(54, F, N, N, N, 16, 0, 0, 0, 16),
    Row(55, UN, N, N, N, 16, 0, 0, 0, 16),
    Row(56, UN, N, N, N, 16, 0, 0, 0, 16),
    Row(57, UI, N, N, N, 16, 0, 0, 0, 16),
    Row(58, SN, N, N, N, 16, 0, 0, 0, 16),
    Row(59, SI, N, N, N, 16, 0, 0, 0, 16),
    Row(60, N, N, N, N, 8, 0, 0, 0, 8),
    Row(61, UN, N, N, N, 8, 0, 0, 0, 8),
    Row(62, UI, N, N, N, 8, 0, 0, 0, 8),
    Row(63, SN, N, N, N, 8, 0, 0, 0, 8),
    Row(64, SI, N, N, N, 8, 0, 0, 0, 8),
    Row(65, N, N, N, UN, 0, 0, 0, 8, 8),
    {66, {UN, N, N, N}, {1, 0, 0, 0}, 8, 8, 1, 1},
    Row(67, F, F, F, N, 0, 0, 0, 0, 32),
    Row(68, UN, UN, UN, N, 0, 0, 0, 0, 16),
    Row(69, UN, UN, UN, N, 0, 0, 0, 0, 16),
    Block(70, N, N, N, N, 64),
    Block(71, UN, UN, UN, UN, 64),
    Block(72, SR, SR, SR, UN, 64),
    Block(73, N, N, N, N, 128),
    Block(74, UN, UN, UN, UN, 128),
    Block(75, SR, SR, SR, UN, 128),
    Block(76, N, N, N, N, 128),
    Block(77, UN, UN, UN, UN, 128),
    Block(78, SR, SR, SR, UN, 128),
    Block(79, N, N, N, N, 64),
    Block(80, UN, N, N, N, 64),
    Block(81, SN, N, N, N, 64),
    Block(82, N, N, N, N, 128),
    Block(83, UN, UN, N, N, 128),
    Block(84, SN, SN, N, N, 128),
    Row(85, UN, UN, UN, N, 5, 6, 5, 0, 16),
    Row(86, UN, UN, UN, UN, 5, 5, 5, 1, 16),
    Row(87, UN, UN, UN, UN, 8, 8, 8, 8, 32),
    Row(88, UN, UN, UN, N, 8, 8, 8, 8, 32),
    Row(89, UN, UN, UN, UN, 10, 10, 10, 2, 32),
    Row(90, N, N, N, N, 8, 8, 8, 8, 32),
    Row(91, SR, SR, SR, SR, 8, 8, 8, 8, 32),
    Row(92, N, N, N, N, 8, 8, 8, 8, 32),
    Row(93, SR, SR, SR, SR, 8, 8, 8, 8, 32),
    Block(94, N, N, N, N, 128),
    Block(95, F, F, F, N, 128),
    Block(96, F, F, F, N, 128),
    Block(97, N, N, N, N, 128),
    Block(98, UN, UN, UN, UN, 128),
    Block(99, SR, SR, SR, UN, 128),
};

const SFormatDesc& FormatDesc(uint32_t format)
{
    // Row 0 has no component types and 8-bit elements, so an unknown code such as 200 is sized at
    // one byte a texel instead of reading past the table.
    return FormatDescTable[format < kFormatTableRows ? format : 0];
}

uint32_t MissingComponentBits(uint32_t format, uint32_t component)
{
    constexpr uint32_t kAlpha = 3, kFloatOne = 0x3F800000, kIntegerOne = 1;
    const SFormatDesc& row = FormatDesc(format);
    if (component != kAlpha || row.Type[kAlpha] != ComponentType::None) {
        return 0;
    }
    // Direct3D 11.3, 19.1.3.3.
    for (const ComponentType type : row.Type) {
        // The first present component decides for mixed formats: format 20 starts with a float and
        // gives 1.0f, while format 22 has an integer as its first and gives 1.
        if (type != ComponentType::None) {
            return type == ComponentType::SInt || type == ComponentType::UInt ? kIntegerOne : kFloatOne;
        }
    }
    return kFloatOne;
}

uint64_t RowBytes(uint32_t format, uint32_t width)
{
    if (IsPixelPairFormat(format)) {
        // Pairs are stored whole, so an odd width rounds up: 3 texels take 8 bytes. The general
        // formula below would give 6, since the rows of formats 68 and 69 have 16 bits and a block
        // width of 1.
        return (uint64_t{width} + 1) / 2 * 4;
    }
    const SFormatDesc& row = FormatDesc(format);
    // A partly covered block counts as a whole one: 5 texels of format 71 make 2 blocks, 16 bytes.
    // The 64-bit sum keeps a width near the 32-bit limit from wrapping.
    const uint64_t blocks = (uint64_t{width} + row.BlockWidth - 1) / row.BlockWidth;
    return blocks * row.ElementBits / 8;
}

uint32_t BlockRows(uint32_t format, uint32_t height)
{
    const SFormatDesc& row = FormatDesc(format);
    // Rounds up, so a level 1 texel high still has one row of 4x4 blocks; a height of 0 gives 0.
    return static_cast<uint32_t>((uint64_t{height} + row.BlockHeight - 1) / row.BlockHeight);
}

} // namespace DUDI
