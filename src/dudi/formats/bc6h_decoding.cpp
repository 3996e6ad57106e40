/*
 * Decodes one texel of a 16-byte BC6H block to three half-range floats with alpha 1. The mode bits
 * select a descriptor, and its layout table scatters the header bits into numbered fields.
 * RegionEndpoints rebuilds the two endpoints of the texel's region from those fields; these are
 * unquantized, blended by the texel's index weight and scaled to half-float bits. The layout
 * tables are expanded from short runs and checked against the mode table at compile time, so the
 * two must be changed together. Signed and unsigned formats share the whole path and differ in a
 * flag.
 */
#include "dudi/formats/block_decoding.h"
#include "dudi/formats/partition_tables.h"
#include "dudi/formats/texel_conversion.h"

#include <array>
#include <cstdlib>

namespace DUDI {

namespace {

// The fields of a header. The four endpoints W, X, Y, Z of each channel lie together.
enum Field : uint8_t { Mode = 1, Partition = 2, RedW = 3, GreenW = 7, BlueW = 11 };
// The numbering lets a field be computed as RedW + 4 x channel + endpoint, so green Y is 3 + 4 + 2
// = 9.
constexpr uint8_t kRx = RedW + 1, kRy = RedW + 2, kRz = RedW + 3;
constexpr uint8_t kGx = GreenW + 1, kGy = GreenW + 2, kGz = GreenW + 3;
constexpr uint8_t kBx = BlueW + 1, kBy = BlueW + 2, kBz = BlueW + 3;
// Real fields end at 14. Number 15 would be the unused fourth channel, whose width is 0, so the
// layout check also demands that it stays empty.
constexpr uint8_t kFieldCount = 15;

// The header and the indices fill the 128 bits: with two regions 82 + 16 x 3 - 2 anchor bits, with
// one region 65 + 16 x 4 - 1.
constexpr uint32_t kTwoRegionHeaderBits = 82;
constexpr uint32_t kOneRegionHeaderBits = 65;
constexpr uint32_t kDescriptorCount = 14;

// Maps a mode code to its descriptor, with -1 for codes that name no mode. Codes 0 and 1 are
// recognised from two bits, so other codes ending in 00 or 01 are not looked up when decoding.
constexpr int32_t Bc6hModeMap[32] = {0,  1,  2, 10, -1, -1, 3, 11, -1, -1, 4, 12, -1, -1, 5, 13,
                                     -1, -1, 6, -1, -1, -1, 7, -1, -1, -1, 8, -1, -1, -1, 9, -1};

// What a mode fixes: its code, the region count less one, the bits of a full index, and the
// endpoint widths indexed by endpoint and then by channel.
struct SBc6hModeInfo {
    uint8_t Code;
    uint8_t RegionsMinusOne;
    uint8_t IndexBits;
    uint8_t Widths[4][4]; // endpoint W, X, Y, Z: red, green, blue and an unused fourth
};

// Two regions use all four endpoints and 3-bit indices. X, Y and Z share one set of widths, which
// may differ between the channels.
constexpr SBc6hModeInfo TwoRegion(uint8_t code, uint8_t base, uint8_t r, uint8_t g, uint8_t b)
{
    return {code, 1, 3, {{base, base, base, 0}, {r, g, b, 0}, {r, g, b, 0}, {r, g, b, 0}}};
}

// One region uses W and X alone with 4-bit indices, so Y and Z have width 0 and the layout check
// rejects header bits given to them.
constexpr SBc6hModeInfo OneRegion(uint8_t code, uint8_t base, uint8_t delta)
{
    return {code, 0, 4, {{base, base, base, 0}, {delta, delta, delta, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
}

// Indexed by descriptor, in the same order as Bc6hHeaderLayout and the numbers in Bc6hModeMap.
constexpr SBc6hModeInfo Bc6hModeInfo[kDescriptorCount] = {
    TwoRegion(0, 10, 5, 5, 5),  TwoRegion(1, 7, 6, 6, 6),  TwoRegion(2, 11, 5, 4, 4), TwoRegion(6, 11, 4, 5, 4),
    TwoRegion(10, 11, 4, 4, 5), TwoRegion(14, 9, 5, 5, 5), TwoRegion(18, 8, 6, 5, 5), TwoRegion(22, 8, 5, 6, 5),
    TwoRegion(26, 8, 5, 5, 6),  TwoRegion(30, 6, 6, 6, 6), OneRegion(3, 10, 10),      OneRegion(7, 11, 9),
    OneRegion(11, 12, 8),       OneRegion(15, 16, 4),
};

// The untransformed modes store X, Y, Z as they are rather than as deltas from W.
constexpr bool IsUntransformed(uint32_t descriptor)
{
    // These are the descriptors of codes 30 and 3, with 6-bit and 10-bit endpoints.
    return descriptor == 9 || descriptor == 10;
}

// A run of header bits: the stream supplies bit `From` of the field first and walks to bit `To`.
struct SRun {
    // Both ends are included: {kGy, 4, 4} is a single bit, and {RedW, 15, 10} supplies bit 15
    // first and bit 10 last.
    uint8_t Field;
    uint8_t From;
    uint8_t To;
};

// Says where one header bit goes. Field 0 marks a position that no run has filled.
struct SHeaderEntry {
    uint8_t Field;
    uint8_t Bit;
};

using HeaderLayout = std::array<SHeaderEntry, kTwoRegionHeaderBits>;

template <size_t N>
constexpr HeaderLayout Layout(const SRun (&runs)[N])
{
    // Starts out all zero, so the 17 entries after a 65-bit header keep Field 0.
    HeaderLayout layout{};
    uint32_t position = 0;
    for (const SRun& run : runs) {
        const int32_t step = run.To >= run.From ? 1 : -1;
        // The end test comes after the store so that bit To is included and a run with equal ends
        // yields one entry. The tables are constants, so runs that go past 82 entries do not
        // compile.
        for (int32_t bit = run.From;; bit += step) {
            layout[position++] = {run.Field, static_cast<uint8_t>(bit)};
            if (bit == run.To) {
                break;
            }
        }
    }
    return layout;
}

// The pieces common to many layouts: the 2-bit mode, the 5-bit mode and the 5-bit partition
// number.
constexpr SRun M2 = {Mode, 0, 1}, M5 = {Mode, 0, 4}, D = {Partition, 0, 4};

// Positions follow from adding up the runs: the mode takes 0 and 1, the three single bits take 2
// to 4, and red W starts at 5.
constexpr SRun kLayout0[] = {
    M2,          {kGy, 4, 4}, {kBy, 4, 4}, {kBz, 4, 4}, {RedW, 0, 9}, {GreenW, 0, 9}, {BlueW, 0, 9},
    {kRx, 0, 4}, {kGz, 4, 4}, {kGy, 0, 3}, {kGx, 0, 4}, {kBz, 0, 0},  {kGz, 0, 3},    {kBx, 0, 4},
    {kBz, 1, 1}, {kBy, 0, 3}, {kRy, 0, 4}, {kBz, 2, 2}, {kRz, 0, 4},  {kBz, 3, 3},    D};
// The blue Z bits are scattered and not in rising order: bit 5 lies at position 33, just before
// bit 4 at 34.
constexpr SRun kLayout1[] = {M2,
                             {kGy, 5, 5},
                             {kGz, 4, 5},
                             {RedW, 0, 6},
                             {kBz, 0, 1},
                             {kBy, 4, 4},
                             {GreenW, 0, 6},
                             {kBy, 5, 5},
                             {kBz, 2, 2},
                             {kGy, 4, 4},
                             {BlueW, 0, 6},
                             {kBz, 3, 3},
                             {kBz, 5, 5},
                             {kBz, 4, 4},
                             {kRx, 0, 5},
                             {kGy, 0, 3},
                             {kGx, 0, 5},
                             {kGz, 0, 3},
                             {kBx, 0, 5},
                             {kBy, 0, 3},
                             {kRy, 0, 5},
                             {kRz, 0, 5},
                             D};
// Bases of 11 bits are split. Red W has bits 0 to 9 at positions 5 to 14, and its bit 10 waits
// until after red X, at position 40.
constexpr SRun kLayout2[] = {M5,
                             {RedW, 0, 9},
                             {GreenW, 0, 9},
                             {BlueW, 0, 9},
                             {kRx, 0, 4},
                             {RedW, 10, 10},
                             {kGy, 0, 3},
                             {kGx, 0, 3},
                             {GreenW, 10, 10},
                             {kBz, 0, 0},
                             {kGz, 0, 3},
                             {kBx, 0, 3},
                             {BlueW, 10, 10},
                             {kBz, 1, 1},
                             {kBy, 0, 3},
                             {kRy, 0, 4},
                             {kBz, 2, 2},
                             {kRz, 0, 4},
                             {kBz, 3, 3},
                             D};
// Red deltas are one bit shorter than in the previous layout, which moves red W's bit 10 to
// position 39. Green has the 5-bit deltas here.
constexpr SRun kLayout3[] = {M5,
                             {RedW, 0, 9},
                             {GreenW, 0, 9},
                             {BlueW, 0, 9},
                             {kRx, 0, 3},
                             {RedW, 10, 10},
                             {kGz, 4, 4},
                             {kGy, 0, 3},
                             {kGx, 0, 4},
                             {GreenW, 10, 10},
                             {kGz, 0, 3},
                             {kBx, 0, 3},
                             {BlueW, 10, 10},
                             {kBz, 1, 1},
                             {kBy, 0, 3},
                             {kRy, 0, 3},
                             {kBz, 0, 0},
                             {kBz, 2, 2},
                             {kRz, 0, 3},
                             {kGy, 4, 4},
                             {kBz, 3, 3},
                             D};
// The same 11-bit bases, with blue holding the 5-bit deltas.
constexpr SRun kLayout4[] = {
    M5,          {RedW, 0, 9}, {GreenW, 0, 9},   {BlueW, 0, 9}, {kRx, 0, 3}, {RedW, 10, 10}, {kBy, 4, 4},
    {kGy, 0, 3}, {kGx, 0, 3},  {GreenW, 10, 10}, {kBz, 0, 0},   {kGz, 0, 3}, {kBx, 0, 4},    {BlueW, 10, 10},
    {kBy, 0, 3}, {kRy, 0, 3},  {kBz, 1, 2},      {kRz, 0, 3},   {kBz, 4, 4}, {kBz, 3, 3},    D};
// With 9-bit bases a single high bit of a Y or Z delta follows each base.
constexpr SRun kLayout5[] = {
    M5,          {RedW, 0, 8}, {kBy, 4, 4}, {GreenW, 0, 8}, {kGy, 4, 4}, {BlueW, 0, 8}, {kBz, 4, 4},
    {kRx, 0, 4}, {kGz, 4, 4},  {kGy, 0, 3}, {kGx, 0, 4},    {kBz, 0, 0}, {kGz, 0, 3},   {kBx, 0, 4},
    {kBz, 1, 1}, {kBy, 0, 3},  {kRy, 0, 4}, {kBz, 2, 2},    {kRz, 0, 4}, {kBz, 3, 3},   D};
// The first of three layouts with 8-bit bases; red has the 6-bit deltas here, green and blue have
// them in the next two.
constexpr SRun kLayout6[] = {M5,          {RedW, 0, 7}, {kGz, 4, 4},   {kBy, 4, 4}, {GreenW, 0, 7},
                             {kBz, 2, 2}, {kGy, 4, 4},  {BlueW, 0, 7}, {kBz, 3, 4}, {kRx, 0, 5},
                             {kGy, 0, 3}, {kGx, 0, 4},  {kBz, 0, 0},   {kGz, 0, 3}, {kBx, 0, 4},
                             {kBz, 1, 1}, {kBy, 0, 3},  {kRy, 0, 5},   {kRz, 0, 5}, D};
constexpr SRun kLayout7[] = {M5,
                             {RedW, 0, 7},
                             {kBz, 0, 0},
                             {kBy, 4, 4},
                             {GreenW, 0, 7},
                             {kGy, 5, 5},
                             {kGy, 4, 4},
                             {BlueW, 0, 7},
                             {kGz, 5, 5},
                             {kBz, 4, 4},
                             {kRx, 0, 4},
                             {kGz, 4, 4},
                             {kGy, 0, 3},
                             {kGx, 0, 5},
                             {kGz, 0, 3},
                             {kBx, 0, 4},
                             {kBz, 1, 1},
                             {kBy, 0, 3},
                             {kRy, 0, 4},
                             {kBz, 2, 2},
                             {kRz, 0, 4},
                             {kBz, 3, 3},
                             D};
constexpr SRun kLayout8[] = {M5,
                             {RedW, 0, 7},
                             {kBz, 1, 1},
                             {kBy, 4, 4},
                             {GreenW, 0, 7},
                             {kBy, 5, 5},
                             {kGy, 4, 4},
                             {BlueW, 0, 7},
                             {kBz, 5, 5},
                             {kBz, 4, 4},
                             {kRx, 0, 4},
                             {kGz, 4, 4},
                             {kGy, 0, 3},
                             {kGx, 0, 4},
                             {kBz, 0, 0},
                             {kGz, 0, 3},
                             {kBx, 0, 5},
                             {kBy, 0, 3},
                             {kRy, 0, 4},
                             {kBz, 2, 2},
                             {kRz, 0, 4},
                             {kBz, 3, 3},
                             D};
// The endpoints are all 6 bits wide and stored directly, so nothing is added to W for this mode.
constexpr SRun kLayout9[] = {M5,          {RedW, 0, 5}, {kGz, 4, 4}, {kBz, 0, 1}, {kBy, 4, 4},   {GreenW, 0, 5},
                             {kGy, 5, 5}, {kBy, 5, 5},  {kBz, 2, 2}, {kGy, 4, 4}, {BlueW, 0, 5}, {kGz, 5, 5},
                             {kBz, 3, 3}, {kBz, 5, 5},  {kBz, 4, 4}, {kRx, 0, 5}, {kGy, 0, 3},   {kGx, 0, 5},
                             {kGz, 0, 3}, {kBx, 0, 5},  {kBy, 0, 3}, {kRy, 0, 5}, {kRz, 0, 5},   D};
// No partition: 5 mode bits and six 10-bit values make the 65 header bits.
constexpr SRun kLayout10[] = {M5, {RedW, 0, 9}, {GreenW, 0, 9}, {BlueW, 0, 9}, {kRx, 0, 9}, {kGx, 0, 9}, {kBx, 0, 9}};
// Bases of 11 bits with 9-bit deltas: 5 + 3 x 10 + 3 x (9 + 1) = 65.
constexpr SRun kLayout11[] = {M5,          {RedW, 0, 9},   {GreenW, 0, 9}, {BlueW, 0, 9},
                              {kRx, 0, 8}, {RedW, 10, 10}, {kGx, 0, 8},    {GreenW, 10, 10},
                              {kBx, 0, 8}, {BlueW, 10, 10}};
// The two modes of the widest bases store the base's top bits from the highest down.
constexpr SRun kLayout12[] = {M5,          {RedW, 0, 9},   {GreenW, 0, 9}, {BlueW, 0, 9},
                              {kRx, 0, 7}, {RedW, 11, 10}, {kGx, 0, 7},    {GreenW, 11, 10},
                              {kBx, 0, 7}, {BlueW, 11, 10}};
// Red W's bit 15 lies at position 39 and its bit 10 at 44, so reading this run upwards would
// reverse six bits of the base.
constexpr SRun kLayout13[] = {M5,          {RedW, 0, 9},   {GreenW, 0, 9}, {BlueW, 0, 9},
                              {kRx, 0, 3}, {RedW, 15, 10}, {kGx, 0, 3},    {GreenW, 15, 10},
                              {kBx, 0, 3}, {BlueW, 15, 10}};

// Expanded at compile time; decoding needs a single lookup by descriptor and bit position.
constexpr HeaderLayout Bc6hHeaderLayout[kDescriptorCount] = {
    Layout(kLayout0),  Layout(kLayout1),  Layout(kLayout2),  Layout(kLayout3),  Layout(kLayout4),
    Layout(kLayout5),  Layout(kLayout6),  Layout(kLayout7),  Layout(kLayout8),  Layout(kLayout9),
    Layout(kLayout10), Layout(kLayout11), Layout(kLayout12), Layout(kLayout13),
};

constexpr uint32_t HeaderBits(uint32_t descriptor)
{
    return Bc6hModeInfo[descriptor].RegionsMinusOne != 0 ? kTwoRegionHeaderBits : kOneRegionHeaderBits;
}

// The number of bits a field has in this mode, 0 when the mode lacks it. Field 9, for instance,
// gives channel (9 - 3) / 4 = 1 and endpoint (9 - 3) % 4 = 2, which is green Y.
constexpr uint32_t FieldWidth(uint32_t descriptor, uint32_t field)
{
    if (field == Mode) {
        return Bc6hModeInfo[descriptor].Code <= 1 ? 2 : 5;
    }
    if (field == Partition) {
        return Bc6hModeInfo[descriptor].RegionsMinusOne != 0 ? 5 : 0;
    }
    const uint32_t channel = (field - RedW) / 4, endpoint = (field - RedW) % 4;
    return Bc6hModeInfo[descriptor].Widths[endpoint][channel];
}

// Every header names each bit of each field exactly once, and nothing else, and its mode bits spell its code.
constexpr bool LayoutCoversItsFields(uint32_t descriptor)
{
    // One bit mask a field, recording which of its bits the header has supplied so far.
    uint32_t seen[kFieldCount + 1] = {};
    uint32_t code = 0;
    const uint32_t length = HeaderBits(descriptor);
    for (uint32_t position = 0; position < length; ++position) {
        const SHeaderEntry entry = Bc6hHeaderLayout[descriptor][position];
        // Rejects a position without a field, a bit beyond the field's width in this mode, and a
        // bit that was already supplied.
        if (entry.Field == 0 || entry.Field > kFieldCount || entry.Bit >= FieldWidth(descriptor, entry.Field) ||
            (seen[entry.Field] >> entry.Bit) & 1) {
            return false;
        }
        seen[entry.Field] |= 1u << entry.Bit;
        // Puts each mode bit at its header position. The result equals the code only if the mode
        // sits at the very start in rising order, which is where the decoder reads it.
        code |= entry.Field == Mode ? (Bc6hModeInfo[descriptor].Code >> entry.Bit & 1) << position : 0;
    }
    for (uint32_t field = Mode; field <= kFieldCount; ++field) {
        // Width 5 needs the mask 31, and width 0 needs 0, so missing bits and stray ones both
        // fail.
        if (seen[field] != (1u << FieldWidth(descriptor, field)) - 1) {
            return false;
        }
    }
    return code == Bc6hModeInfo[descriptor].Code && Bc6hModeMap[code] == static_cast<int32_t>(descriptor);
}

constexpr bool AllLayoutsCoverTheirFields()
{
    for (uint32_t descriptor = 0; descriptor < kDescriptorCount; ++descriptor) {
        if (!LayoutCoversItsFields(descriptor)) {
            return false;
        }
    }
    return true;
}
// A mistake in a run, a width or the mode map stops the build instead of giving wrong texels.
static_assert(AllLayoutsCoverTheirFields());

int32_t SignExtend(uint32_t value, uint32_t bits)
{
    // Width 0 would need a shift by 32, which is undefined, so the value is passed through.
    if (bits == 0 || bits >= 32) {
        return static_cast<int32_t>(value);
    }
    const uint32_t shift = 32 - bits;
    // Moves the field's sign bit to the top and shifts it back arithmetically: in 5 bits, 0x1F
    // becomes -1 and 0x10 becomes -16.
    return static_cast<int32_t>(value << shift) >> shift;
}

uint32_t Mask(uint32_t bits)
{
    return bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
}

// Widens an endpoint of the given width to the full interpolation range, 0 to 0xFFFF unsigned or
// about -0x7FFF to 0x7FFF signed. Wide values pass unchanged.
int32_t Unquantize(int32_t value, uint32_t bits, bool isSigned)
{
    if (!isSigned) {
        if (bits >= 15 || value == 0) {
            return value;
        }
        // Zero and the largest value are mapped exactly so that the ends of the range are reached;
        // the rounding formula below would miss them.
        if (value == static_cast<int32_t>(Mask(bits))) {
            return 0xFFFF;
        }
        // For 10 bits, 512 becomes (512 x 65536 + 32768) / 1024 = 32800.
        return ((value << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) {
        return value;
    }
    const bool negative = value < 0;
    // Working on the magnitude makes negative values mirror positive ones. In 10 bits, 256 gives
    // 16416 and -256 gives -16416.
    const int32_t magnitude = std::abs(value);
    int32_t unquantized;
    if (magnitude == 0) {
        unquantized = 0;
    } else if (magnitude >= static_cast<int32_t>(Mask(bits - 1))) {
        unquantized = 0x7FFF;
    } else {
        unquantized = ((magnitude << 15) + 0x4000) >> (bits - 1);
    }
    return negative ? -unquantized : unquantized;
}

uint16_t FinishToHalf(int32_t value, bool isSigned)
{
    if (!isSigned) {
        // Scales by 31/64, so 0xFFFF becomes 0x7BFF, the largest finite half.
        return static_cast<uint16_t>((value * 31) >> 6);
    }
    // Scales the magnitude by 31/32, which rounds toward zero for both signs; 0x7FFF becomes
    // 0x7BFF. Half floats keep sign and magnitude, so the sign is added as bit 15 below.
    const int32_t scaled = value < 0 ? -(((-value) * 31) >> 5) : (value * 31) >> 5;
    return static_cast<uint16_t>(scaled < 0 ? 0x8000 | -scaled : scaled);
}

// One channel's two endpoints of the texel's region, reconstructed from the header's fields.
void RegionEndpoints(const uint32_t* fields, uint32_t descriptor, uint32_t channel, uint32_t region, bool isSigned,
                     int32_t* endpoints)
{
    const SBc6hModeInfo& info = Bc6hModeInfo[descriptor];
    const uint32_t first = RedW + 4 * channel;
    const uint32_t baseBits = info.Widths[0][channel];
    // Region 0 lies between W and X, region 1 between Y and Z.
    const uint32_t wanted[2] = {region == 0 ? 0u : 2u, region == 0 ? 1u : 3u};
    const bool transformed = !IsUntransformed(descriptor);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t endpoint = wanted[i];
        const uint32_t bits = info.Widths[endpoint][channel];
        const uint32_t raw = fields[first + endpoint];
        if (endpoint == 0) {
            endpoints[i] = isSigned ? SignExtend(raw, baseBits) : static_cast<int32_t>(raw);
        } else if (transformed) {
            // Deltas are signed even in the unsigned format, and each is added to W. The sum wraps
            // at the base width: with 10 bits, W = 1020 and a delta of 10 give 1030 & 1023 = 6.
            const uint32_t sum = (fields[first] + static_cast<uint32_t>(SignExtend(raw, bits))) & Mask(baseBits);
            // The mask has removed the sign, so a signed endpoint is extended again from the base
            // width.
            endpoints[i] = isSigned ? SignExtend(sum, baseBits) : static_cast<int32_t>(sum);
        } else {
            endpoints[i] = isSigned ? SignExtend(raw, bits) : static_cast<int32_t>(raw);
        }
    }
}

const float* DecodeBc6h(const uint8_t* block, float* destination, uint32_t t, bool isSigned)
{
    const CBlockBits bits(block);
    const uint32_t low = bits.Field(0, 2);
    // Low bits 00 and 01 are complete modes. In a block starting with the five-bit value 13
    // (01101), the low 01 selects mode 1 and the other three bits already belong to endpoints.
    const uint32_t code = low <= 1 ? low : bits.Field(0, 5);
    const int32_t descriptor = Bc6hModeMap[code];
    // A reserved mode decodes to opaque black, and this return also keeps -1 from being used as an
    // index.
    if (descriptor < 0) {
        destination[0] = destination[1] = destination[2] = 0.0f;
        destination[3] = 1.0f;
        return destination;
    }
    const SBc6hModeInfo& info = Bc6hModeInfo[descriptor];
    const uint32_t headerBits = HeaderBits(static_cast<uint32_t>(descriptor));
    uint32_t fields[kFieldCount + 1] = {};
    // Starts after the mode bits, whose value is already known, and collects the rest; bits that
    // are 0 need no action as the fields start at zero.
    for (uint32_t position = low <= 1 ? 2 : 5; position < headerBits; ++position) {
        if (bits.Bit(position)) {
            const SHeaderEntry entry = Bc6hHeaderLayout[descriptor][position];
            fields[entry.Field] |= 1u << entry.Bit;
        }
    }
    const uint32_t regions = info.RegionsMinusOne + 1u;
    const uint32_t partition = fields[Partition];
    const uint32_t region = SubsetOf(regions, partition, t);
    uint32_t position = headerBits;
    // An anchor texel stores its index with one bit fewer. With one region, texel 1 therefore
    // starts at 65 + 3 = 68 and texel 15 at 124, ending exactly with the block.
    for (uint32_t texel = 0; texel < t; ++texel) {
        position += info.IndexBits - (IsAnchor(regions, partition, texel) ? 1 : 0);
    }
    // The bit an anchor leaves out is the top one and counts as 0, so the shorter field is already
    // the full index.
    const uint32_t index = bits.Field(position, info.IndexBits - (IsAnchor(regions, partition, t) ? 1 : 0));
    const int32_t weight = WeightsOfWidth(info.IndexBits)[index];
    uint16_t halves[4] = {0, 0, 0, 0};
    for (uint32_t channel = 0; channel < 3; ++channel) {
        int32_t endpoints[2];
        RegionEndpoints(fields, static_cast<uint32_t>(descriptor), channel, region, isSigned, endpoints);
        const uint32_t baseBits = info.Widths[0][channel];
        const int32_t e0 = Unquantize(endpoints[0], baseBits, isSigned);
        const int32_t e1 = Unquantize(endpoints[1], baseBits, isSigned);
        // Blends in 64ths, with 32 added for rounding, before the final scaling to half bits.
        halves[channel] = FinishToHalf((e0 * (64 - weight) + e1 * weight + 32) >> 6, isSigned);
    }
    _mm_storeu_ps(destination, HalfToFloat4(halves));
    // Has to follow the four-lane store, which writes the zero of the fourth half here. The
    // destination needs room for four floats but no alignment.
    destination[3] = 1.0f;
    return destination;
}

} // namespace

const float* DecodeBc6hTexelUnsigned(const uint8_t* block, float* destination, uint32_t t)
{
    return DecodeBc6h(block, destination, t, false);
}

const float* DecodeBc6hTexelSigned(const uint8_t* block, float* destination, uint32_t t)
{
    return DecodeBc6h(block, destination, t, true);
}

__m128 ZOQ_MS_ABI DecodeBc6hUnsignedTexel(const uint8_t* block, uint32_t t)
{
    float texel[4];
    // The decoder returns the buffer it was given, so the local is loaded into the register before
    // it goes out of scope.
    return _mm_loadu_ps(DecodeBc6hTexelUnsigned(block, texel, t));
}

__m128 ZOQ_MS_ABI DecodeBc6hSignedTexel(const uint8_t* block, uint32_t t)
{
    float texel[4];
    return _mm_loadu_ps(DecodeBc6hTexelSigned(block, texel, t));
}

} // namespace DUDI
