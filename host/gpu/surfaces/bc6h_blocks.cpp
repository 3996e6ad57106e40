// BC6H: fourteen modes of half floats, of one region or of two regions in one of 32 partitions, with end points
// stored whole or, in the transformed modes, as a base and differences from it.
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"
#include "host/gpu/floats.h"
#include "host/gpu/surfaces/block_bits.h"
#include "host/gpu/surfaces/block_decoding.h"
#include "host/gpu/surfaces/block_partitions.h"

namespace Host::Gpu {
namespace {

// The end points in the order of the layouts' names: w and x the first region's, y and z the second's.
enum EndPoint : uint8_t { W, X, Y, Z };

struct SBc6hMode {
    uint32_t Code;     // of the mode field
    uint32_t CodeBits; // 2 or 5
    uint32_t Regions;
    bool Transformed;
    uint32_t EndPointBits;
    std::array<uint32_t, 3> DeltaBits; // red, green, blue
    // The header after the mode field, as Direct3D lists it: x[a:b] is a field's bits b to a in stream order.
    std::string_view Layout;
};

// clang-format off
constexpr SBc6hMode kModes[] = {
    {0b00, 2, 2, true, 10, {5, 5, 5},
     "gy[4] by[4] bz[4] rw[9:0] gw[9:0] bw[9:0] rx[4:0] gz[4] gy[3:0] gx[4:0] bz[0] gz[3:0] bx[4:0] bz[1] by[3:0] "
     "ry[4:0] bz[2] rz[4:0] bz[3] d[4:0]"},
    {0b01, 2, 2, true, 7, {6, 6, 6},
     "gy[5] gz[4] gz[5] rw[6:0] bz[0] bz[1] by[4] gw[6:0] by[5] bz[2] gy[4] bw[6:0] bz[3] bz[5] bz[4] rx[5:0] gy[3:0] "
     "gx[5:0] gz[3:0] bx[5:0] by[3:0] ry[5:0] rz[5:0] d[4:0]"},
    {0b00010, 5, 2, true, 11, {5, 4, 4},
     "rw[9:0] gw[9:0] bw[9:0] rx[4:0] rw[10] gy[3:0] gx[3:0] gw[10] bz[0] gz[3:0] bx[3:0] bw[10] bz[1] by[3:0] ry[4:0] "
     "bz[2] rz[4:0] bz[3] d[4:0]"},
    {0b00110, 5, 2, true, 11, {4, 5, 4},
     "rw[9:0] gw[9:0] bw[9:0] rx[3:0] rw[10] gz[4] gy[3:0] gx[4:0] gw[10] gz[3:0] bx[3:0] bw[10] bz[1] by[3:0] ry[3:0] "
     "bz[0] bz[2] rz[3:0] gy[4] bz[3] d[4:0]"},
    {0b01010, 5, 2, true, 11, {4, 4, 5},
     "rw[9:0] gw[9:0] bw[9:0] rx[3:0] rw[10] by[4] gy[3:0] gx[3:0] gw[10] bz[0] gz[3:0] bx[4:0] bw[10] by[3:0] ry[3:0] "
     "bz[1] bz[2] rz[3:0] bz[4] bz[3] d[4:0]"},
    {0b01110, 5, 2, true, 9, {5, 5, 5},
     "rw[8:0] by[4] gw[8:0] gy[4] bw[8:0] bz[4] rx[4:0] gz[4] gy[3:0] gx[4:0] bz[0] gz[3:0] bx[4:0] bz[1] by[3:0] "
     "ry[4:0] bz[2] rz[4:0] bz[3] d[4:0]"},
    {0b10010, 5, 2, true, 8, {6, 5, 5},
     "rw[7:0] gz[4] by[4] gw[7:0] bz[2] gy[4] bw[7:0] bz[3] bz[4] rx[5:0] gy[3:0] gx[4:0] bz[0] gz[3:0] bx[4:0] bz[1] "
     "by[3:0] ry[5:0] rz[5:0] d[4:0]"},
    {0b10110, 5, 2, true, 8, {5, 6, 5},
     "rw[7:0] bz[0] by[4] gw[7:0] gy[5] gy[4] bw[7:0] gz[5] bz[4] rx[4:0] gz[4] gy[3:0] gx[5:0] gz[3:0] bx[4:0] bz[1] "
     "by[3:0] ry[4:0] bz[2] rz[4:0] bz[3] d[4:0]"},
    {0b11010, 5, 2, true, 8, {5, 5, 6},
     "rw[7:0] bz[1] by[4] gw[7:0] by[5] gy[4] bw[7:0] bz[5] bz[4] rx[4:0] gz[4] gy[3:0] gx[4:0] bz[0] gz[3:0] bx[5:0] "
     "by[3:0] ry[4:0] bz[2] rz[4:0] bz[3] d[4:0]"},
    {0b11110, 5, 2, false, 6, {6, 6, 6},
     "rw[5:0] gz[4] bz[0] bz[1] by[4] gw[5:0] gy[5] by[5] bz[2] gy[4] bw[5:0] gz[5] bz[3] bz[5] bz[4] rx[5:0] gy[3:0] "
     "gx[5:0] gz[3:0] bx[5:0] by[3:0] ry[5:0] rz[5:0] d[4:0]"},
    {0b00011, 5, 1, false, 10, {10, 10, 10}, "rw[9:0] gw[9:0] bw[9:0] rx[9:0] gx[9:0] bx[9:0]"},
    {0b00111, 5, 1, true, 11, {9, 9, 9}, "rw[9:0] gw[9:0] bw[9:0] rx[8:0] rw[10] gx[8:0] gw[10] bx[8:0] bw[10]"},
    {0b01011, 5, 1, true, 12, {8, 8, 8}, "rw[9:0] gw[9:0] bw[9:0] rx[7:0] rw[10:11] gx[7:0] gw[10:11] bx[7:0] bw[10:11]"},
    {0b01111, 5, 1, true, 16, {4, 4, 4}, "rw[9:0] gw[9:0] bw[9:0] rx[3:0] rw[10:15] gx[3:0] gw[10:15] bx[3:0] bw[10:15]"},
};
// clang-format on

constexpr uint32_t kTwoRegionIndices = 82;
constexpr uint32_t kOneRegionIndices = 65;

struct SFields {
    std::array<std::array<int32_t, 3>, 4> Ends{}; // by end point, then red, green, blue
    uint32_t Partition = 0;
};

uint32_t Number(std::string_view text, size_t& at)
{
    uint32_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
    }
    return value;
}

// Reads the header's fields in the order that the layout lists them.
SFields ReadFields(const SBc6hMode& mode, const CBlockBits& bits)
{
    SFields fields;
    uint32_t next = mode.CodeBits;
    const std::string_view layout = mode.Layout;
    for (size_t at = 0; at < layout.size();) {
        if (layout[at] == ' ') {
            ++at;
            continue;
        }
        // A channel and an end point, or the partition's single letter, then "[".
        const char channel = layout[at];
        const char end = channel == 'd' ? ' ' : layout[at + 1];
        at += channel == 'd' ? 2 : 3;
        const auto last = static_cast<int32_t>(Number(layout, at));
        int32_t first = last;
        if (layout[at] == ':') {
            ++at;
            first = static_cast<int32_t>(Number(layout, at));
        }
        ++at; // "]"
        const int32_t step = last >= first ? 1 : -1;
        uint32_t field = 0;
        for (int32_t bit = first;; bit += step) {
            field |= bits.At(next++, 1) << bit;
            if (bit == last) {
                break;
            }
        }
        if (channel == 'd') {
            fields.Partition |= field;
            continue;
        }
        const uint32_t component = channel == 'r' ? 0 : channel == 'g' ? 1 : 2;
        const uint32_t endPoint = end == 'w' ? W : end == 'x' ? X : end == 'y' ? Y : Z;
        fields.Ends[endPoint][component] |= static_cast<int32_t>(field);
    }
    return fields;
}

// The differences are signed, and so is every end point of the signed format; the transformed modes add the
// differences to the base, within the end points' width.
void ReconstructEndPoints(const SBc6hMode& mode, bool isSigned, SFields& fields)
{
    const uint32_t endPoints = 2 * mode.Regions;
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t& base = fields.Ends[W][c];
        if (isSigned) {
            base = SignExtend(static_cast<uint32_t>(base), mode.EndPointBits);
        }
        for (uint32_t e = X; e < endPoints; ++e) {
            int32_t& end = fields.Ends[e][c];
            if (isSigned || mode.Transformed) {
                end = SignExtend(static_cast<uint32_t>(end), mode.DeltaBits[c]);
            }
            if (mode.Transformed) {
                end = static_cast<int32_t>(static_cast<uint32_t>(base + end) & LowMask(mode.EndPointBits));
                if (isSigned) {
                    end = SignExtend(static_cast<uint32_t>(end), mode.EndPointBits);
                }
            }
        }
    }
}

// From the end points' width to 16 bits: 0 stays 0 and the largest code becomes the largest value.
int32_t Unquantise(int32_t code, uint32_t bits, bool isSigned)
{
    if (!isSigned) {
        if (bits >= 15 || code == 0) {
            return code;
        }
        return code == static_cast<int32_t>(LowMask(bits)) ? 0xFFFF : ((code << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) {
        return code;
    }
    const int32_t magnitude = code < 0 ? -code : code;
    int32_t value = 0;
    if (magnitude >= static_cast<int32_t>(LowMask(bits - 1))) {
        value = 0x7FFF;
    } else if (magnitude != 0) {
        value = ((magnitude << 15) + 0x4000) >> (bits - 1);
    }
    return code < 0 ? -value : value;
}

// A blend of unquantised values scaled to the half floats' range: 31/64 unsigned, 31/32 signed.
uint32_t FinishToHalf(int32_t value, bool isSigned)
{
    if (!isSigned) {
        return static_cast<uint32_t>((value * 31) >> 6);
    }
    return value < 0 ? 0x8000 | static_cast<uint32_t>(((-value) * 31) >> 5) : static_cast<uint32_t>((value * 31) >> 5);
}

const SBc6hMode* ModeOf(const CBlockBits& bits)
{
    const uint32_t low = bits.At(0, 2);
    for (const SBc6hMode& mode : kModes) {
        if ((mode.CodeBits == 2 ? low : bits.At(0, 5)) == mode.Code && (mode.CodeBits == 5) == (low >= 2)) {
            return &mode;
        }
    }
    return nullptr;
}

} // namespace

Texel DecodeBc6hTexel(bool isSigned, std::span<const uint8_t, 16> block, uint32_t texel)
{
    const CBlockBits bits(block);
    const SBc6hMode* mode = ModeOf(bits);
    if (mode == nullptr) {
        return {0, 0, 0, FloatBits(1)}; // the four reserved modes
    }
    SFields fields = ReadFields(*mode, bits);
    ReconstructEndPoints(*mode, isSigned, fields);

    const uint32_t indexBits = mode->Regions == 1 ? 4 : 3;
    const uint32_t partition = fields.Partition;
    uint32_t at = mode->Regions == 1 ? kOneRegionIndices : kTwoRegionIndices;
    for (uint32_t t = 0; t < texel; ++t) {
        at += IsAnchor(mode->Regions, partition, t) ? indexBits - 1 : indexBits;
    }
    const uint32_t index = bits.At(at, IsAnchor(mode->Regions, partition, texel) ? indexBits - 1 : indexBits);
    const uint32_t first = 2 * SubsetOf(mode->Regions, partition, texel);

    Texel result = {0, 0, 0, FloatBits(1)};
    for (uint32_t c = 0; c < 3; ++c) {
        const int32_t e0 = Unquantise(fields.Ends[first][c], mode->EndPointBits, isSigned);
        const int32_t e1 = Unquantise(fields.Ends[first + 1][c], mode->EndPointBits, isSigned);
        result[c] = FloatBits(HalfToFloat(FinishToHalf(InterpolateSigned(e0, e1, index, indexBits), isSigned)));
    }
    return result;
}

} // namespace Host::Gpu
