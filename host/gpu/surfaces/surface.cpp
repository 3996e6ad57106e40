/*
 * Decodes surface states and finds, reads and writes their texels in memory. DecodeSurface fills
 * an SSurface through the decoder of its generation, and faults on layouts that the address
 * arithmetic does not cover. An access then goes from a texel address through PositionOf, which
 * places samples, slices and levels in one two-dimensional arrangement, to a byte offset from the
 * pitch, and through BytesAt, which checks it against the allocation. Buffers skip the arrangement
 * and count elements by the pitch.
 */
#include "host/gpu/surfaces/surface.h"

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"
#include "host/gpu/surfaces/block_decoding.h"

#include <cmath>

namespace Host::Gpu {
namespace {

constexpr uint32_t kTileBytes = 4096;
constexpr uint32_t kCubeFaces = 6;

// Interleaved samples widen each pair of pixels: a width of 5 becomes 6, then 12 columns with 4
// samples or 24 with 8.
uint32_t AlignedWidth(const SSurface& surface, uint32_t level)
{
    const uint32_t width = surface.LevelWidth(level);
    return AlignUp(surface.InterleavesSamples ? AlignUp(width, 2) * surface.Samples / 2 : width, surface.AlignX);
}

// Interleaving doubles the rows for 4 and for 8 samples alike; the further samples of 8 go into
// the width.
uint32_t AlignedHeight(const SSurface& surface, uint32_t level)
{
    const uint32_t height = surface.LevelHeight(level);
    return AlignUp(surface.InterleavesSamples ? AlignUp(height, 2) * 2 : height, surface.AlignY);
}

// Level l has 2^l slices side by side.
std::array<uint32_t, 2> VolumeOrigin(const SSurface& surface, uint32_t level, uint32_t slice)
{
    uint32_t row = 0;
    for (uint32_t above = 0; above < level; ++above) {
        // The slice count is rounded up, so that a last row of slices that is only partly filled
        // still takes its full height.
        row += (AlignUp(surface.SliceCount(above), 1u << above) >> above) * AlignedHeight(surface, above);
    }
    // With a depth of 4, slice 1 of level 1 lies one level-1 width to the right, below the four
    // slices of level 0.
    return {slice % (1u << level) * AlignedWidth(surface, level),
            row + (slice >> level) * AlignedHeight(surface, level)};
}

// Level 1 lies below level 0; the others lie one below the other to the right of level 1.
std::array<uint32_t, 2> ImageOrigin(const SSurface& surface, uint32_t level, uint32_t slice)
{
    const uint32_t sliceRows =
        AlignedHeight(surface, 0) + (surface.SlicesArePacked ? 0 : AlignedHeight(surface, 1) + surface.SlicePadding);
    uint32_t row = slice * sliceRows;
    for (uint32_t above = 0; above < level; ++above) {
        // Level 1 adds no rows, as level 2 starts beside it. For 64 x 64 texels level 1 is at (0,
        // 64), level 2 at (32, 64) and level 3 at (32, 80).
        row += above == 1 ? 0 : AlignedHeight(surface, above);
    }
    return {level < 2 ? 0 : AlignedWidth(surface, 1), row};
}

// Tiled surfaces are stored row by row, so an offset that counts whole tiles is turned back into a row and a column.
uint64_t LinearOffset(const SSurface& surface)
{
    if (surface.Tiles == Tiling::Linear) {
        return surface.Offset;
    }
    const uint32_t tileWidth = surface.Tiles == Tiling::X ? 512 : 128;
    // The conversion below needs whole tiles: a remainder in either value would leave no single
    // row and column to start from.
    if (surface.Offset % kTileBytes != 0 || surface.Pitch % tileWidth != 0) {
        Fail("a tiled surface has offset 0x%x and pitch %u", surface.Offset, surface.Pitch);
    }
    // A row of tiles takes as many bytes in either order, so only the part within it is converted.
    // With X tiles and a pitch of 1024, offset 12288 is 4096 bytes into the row at 8192: one tile,
    // thus 512 bytes to the right, which gives 8704.
    const uint32_t inTileRow = surface.Offset % (surface.Pitch * (kTileBytes / tileWidth));
    return surface.Offset - inTileRow + inTileRow / kTileBytes * tileWidth;
}

Tiling DecodeTiling(bool tiled, bool walksY)
{
    return !tiled ? Tiling::Linear : (walksY ? Tiling::Y : Tiling::X);
}

void DecodeWelkFields(std::span<const uint32_t, 8> state, SSurface& surface)
{
    surface.Pitch = Bits(state[3], 3, 19) + 1;
    if (surface.IsBuffer()) {
        // The element count less one is spread over the fields for width, height and depth: 1000
        // elements are stored as 103 in the lowest 7 bits and 7 in the next. The return keeps the
        // defaults of the other members, so a buffer is linear and has one sample.
        surface.Width = (Bits(state[2], 6, 12) | Bits(state[2], 19, 31) << 7 | Bits(state[3], 21, 27) << 20) + 1;
        return;
    }
    surface.Tiles = DecodeTiling(Bit(state[3], 1), Bit(state[3], 0));
    surface.Width = Bits(state[2], 6, 18) + 1;
    surface.Height = Bits(state[2], 19, 31) + 1;
    surface.Depth = Bits(state[3], 21, 31) + 1;
    surface.Arrayed = surface.Depth > 1;
    surface.FirstSlice = Bits(state[4], 17, 27);
    surface.TargetSlices = Bits(state[4], 8, 16) + 1;
    surface.FirstLevel = Bits(state[4], 28, 31);
    surface.LevelField = Bits(state[2], 2, 5);
    surface.Samples = 1u << Bits(state[4], 4, 6);
    // Welk has no choice of sample layout here, while Ryss has a bit for it.
    surface.InterleavesSamples = surface.Samples > 1;
    surface.AlignY = Bit(state[5], 24) ? 4 : 2;
    surface.SlicePadding = 11 * surface.AlignY;
}

void DecodeRyssFields(std::span<const uint32_t, 8> state, SSurface& surface)
{
    surface.Pitch = Bits(state[3], 0, 18) + 1;
    if (surface.IsBuffer()) {
        surface.Width = (Bits(state[2], 0, 6) | Bits(state[2], 16, 29) << 7 | Bits(state[3], 21, 30) << 21) + 1;
        return;
    }
    surface.Tiles = DecodeTiling(Bit(state[0], 14), Bit(state[0], 13));
    surface.Width = Bits(state[2], 0, 13) + 1;
    surface.Height = Bits(state[2], 16, 29) + 1;
    surface.Depth = Bits(state[3], 21, 31) + 1;
    surface.Arrayed = Bit(state[0], 28);
    surface.FirstSlice = Bits(state[4], 18, 28);
    surface.TargetSlices = Bits(state[4], 7, 17) + 1;
    surface.FirstLevel = Bits(state[5], 4, 7);
    surface.LevelField = Bits(state[5], 0, 3);
    // Eight fraction bits. Welk leaves this at 0, with which IsLevelCutOff cuts nothing off.
    surface.MinLod = static_cast<float>(Bits(state[7], 0, 11)) / 256;
    surface.Samples = 1u << Bits(state[4], 3, 5);
    surface.InterleavesSamples = surface.Samples > 1 && Bit(state[4], 6);
    surface.AlignX = Bit(state[0], 15) ? 8 : 4;
    surface.AlignY = Bits(state[0], 16, 17) != 0 ? 4 : 2;
    surface.SlicePadding = 12 * surface.AlignY;
    // Packed slices follow each other at the height of level 0, without room for further levels.
    surface.SlicesArePacked = Bit(state[0], 10);
}

} // namespace

uint32_t SSurface::SliceCount(uint32_t level) const
{
    switch (Type) {
    case SurfaceType::Texture3D:
        return std::max(Depth >> level, 1u);
    case SurfaceType::Cube:
        // Depth counts whole cubes, so two cubes have 12 slices at every level.
        return kCubeFaces * Depth;
    default:
        return Depth;
    }
}

// Direct3D 11.3, 5.8.4 and 5.8.5: the clamp keeps the level of its whole part and the less detailed ones, unless it
// lies past the view's last level, which leaves no level at all.
bool SSurface::IsLevelCutOff(uint32_t level) const
{
    // Added in 64 bits, so that a huge level cannot wrap round to a small one. With first level 1,
    // level field 3 and a clamp of 2.5, the view's level 0 is cut off and level 1 stays; a clamp
    // of 4.5 cuts off all.
    const uint64_t first = FirstLevel;
    return MinLod > static_cast<float>(first + LevelField) || static_cast<float>(first + level) < std::floor(MinLod);
}

std::array<uint32_t, 2> SSurface::PositionOf(const STexelAddress& address) const
{
    auto [x, y, slice, level, sample] = address;
    if (InterleavesSamples) {
        // Each 2 x 2 group of pixels is kept together for one sample, and the groups of the
        // samples lie side by side. With 4 samples, x = 3 of sample 1 goes to 2 * 2 + 1 + 2 = 7;
        // bit 1 of the sample moves it two rows down instead.
        x = (x & ~1u) * (Samples / 2) + (x & 1) + 2 * (sample & 1) + (sample & 4);
        y = (y & ~1u) * 2 + (y & 1) + (sample & 2);
    } else {
        // With 4 samples, sample 1 of slice 2 is stored as slice 9.
        slice = slice * Samples + sample;
    }
    const auto [column, row] =
        Type == SurfaceType::Texture3D ? VolumeOrigin(*this, level, slice) : ImageOrigin(*this, level, slice);
    return {OriginX + column + x, OriginY + row + y};
}

std::span<uint8_t> SSurface::BytesAt(uint64_t offset, uint32_t size) const
{
    const uint64_t start = LinearOffset(*this) + offset;
    // Checked before the subspan, whose behaviour is undefined beyond the end. The result is a
    // view of the allocation itself, through which Write stores.
    if (start + size > Allocation.size()) {
        Fail("a surface reaches byte %.0f of an allocation of %.0f bytes", static_cast<double>(start + size),
             static_cast<double>(Allocation.size()));
    }
    return Allocation.subspan(start, size);
}

std::span<uint8_t> SSurface::ElementAt(const STexelAddress& address, uint32_t elementSize) const
{
    if (IsBuffer()) {
        // Only X counts here.
        return BytesAt(uint64_t{address.X} * Pitch, elementSize);
    }
    const auto [x, y] = PositionOf(address);
    return BytesAt(uint64_t{y} * Pitch + uint64_t{x} * elementSize, elementSize);
}

Texel SSurface::Read(const STexelAddress& address) const
{
    return Read(address, GetFormat(FormatCode));
}

// A block-compressed surface is laid out in texels as any other, and stored a row of blocks to a row of memory.
Texel SSurface::Read(const STexelAddress& address, const SFormat& format) const
{
    if (!format.IsBlock()) {
        return format.Unpack(ElementAt(address, format.Bytes));
    }
    // The horizontal origin needs no test, being decoded in steps of 4; the vertical one has steps
    // of 2 and can fall inside a block.
    if (IsBuffer() || Samples > 1 || OriginY % kBlockSide != 0) {
        Fail("a compressed surface of type %u, %u samples and a vertical origin of %u", static_cast<uint32_t>(Type),
             Samples, OriginY);
    }
    const auto [x, y] = PositionOf(address);
    // Texel (6, 5) lies in block (1, 1), at Pitch plus one block's bytes, and is number 2 + 4 * 1
    // = 6 within it.
    const uint64_t offset = uint64_t{y / kBlockSide} * Pitch + uint64_t{x / kBlockSide} * format.Bytes;
    return DecodeBlockTexel(format, BytesAt(offset, format.Bytes), x % kBlockSide + kBlockSide * (y % kBlockSide));
}

void SSurface::Write(const STexelAddress& address, const Texel& texel, uint32_t writeMask) const
{
    const SFormat& format = GetFormat(FormatCode);
    format.Pack(texel, ElementAt(address, format.Bytes), writeMask);
}

SSurface DecodeSurface(Generation generation, std::span<const uint32_t, 8> state, std::span<uint8_t> allocation,
                       uint32_t offset)
{
    SSurface surface;
    // The type must be set before the generation's decoder runs, which asks IsBuffer how to read
    // the size.
    surface.Type = static_cast<SurfaceType>(Bits(state[0], 29, 31));
    surface.FormatCode = Bits(state[0], 18, 26);
    surface.Allocation = allocation;
    surface.Offset = offset;
    surface.OriginX = 4 * Bits(state[5], 25, 31);
    surface.OriginY = 2 * Bits(state[5], 20, 23);
    surface.SamplePattern = Bits(state[4], 0, 2);
    if (generation == Generation::Welk) {
        DecodeWelkFields(state, surface);
    } else {
        DecodeRyssFields(state, surface);
    }
    // The levels of a compressed surface lie at whole blocks: alignments of other sizes are not modelled.
    if (const SFormat* format = FindFormat(surface.FormatCode);
        format != nullptr && format->IsBlock() && (surface.AlignX != kBlockSide || surface.AlignY != kBlockSide)) {
        // A format that FindFormat does not know passes here and faults only when GetFormat looks
        // it up for an access.
        Fail("a compressed surface aligned to %u x %u texels", surface.AlignX, surface.AlignY);
    }
    const bool knownType = surface.Type <= SurfaceType::StructuredBuffer || surface.Type == SurfaceType::Null;
    // Two samples do not fit the interleaving: x = 2 of sample 0 and x = 0 of sample 1 would share
    // column 2.
    if (!knownType || surface.Samples == 2 || surface.Samples > (generation == Generation::Welk ? 4u : 8u)) {
        Fail("a surface of type %u with %u samples", static_cast<uint32_t>(surface.Type), surface.Samples);
    }
    return surface;
}

} // namespace Host::Gpu
