/*
 * Turns the values of a clear into the words that the hardware is given, on two separate paths. A
 * render-target clear passes its floats through ConvertClearColor and then PackWideClearColor,
 * which turns the words back into floats and so relies on the first step having kept their bits.
 * An unordered-access clear takes a raw format from GetRawClearFormat, encodes its value with one
 * of the two EncodeUnorderedClear functions and can then widen the result with WidenClearValue.
 * The functions keep no state between calls, but they have to agree on the channel layout.
 */
#include "orrin3d/context/clear/clear_values.h"

#include "orrin3d/hardware/float_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Orrin3D {
namespace {

using enum DriverFormat;

constexpr DriverFormat kSignedIntegerFormats[] = {
    R32G32B32A32_SINT, R32G32_SINT,   R32_SINT,  R16G16B16A16_SINT, R16G16_SINT,
    R16_SINT,          R8G8B8A8_SINT, R8G8_SINT, R8_SINT,
};
constexpr DriverFormat kUnsignedIntegerFormats[] = {
    R32G32B32A32_UINT, R32G32_UINT,      R32_UINT,      R16G16B16A16_UINT, R16G16_UINT,
    R16_UINT,          R10G10B10A2_UINT, R8G8B8A8_UINT, R8G8_UINT,         R8_UINT,
};

template <size_t Count>
constexpr bool IsOneOf(DriverFormat format, const DriverFormat (&formats)[Count])
{
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

constexpr float kTwoTo31 = 2147483648.0f;
constexpr float kTwoTo63 = 9223372036854775808.0f;
// What the processor's truncating conversions give for a value out of their range.
constexpr uint32_t kIndefiniteInteger32 = 0x80000000;
constexpr uint64_t kIndefiniteInteger64 = 0x8000000000000000;

// Truncates toward zero and returns the two's complement bits: 3.7 gives 3 and -1.5 gives
// 0xFFFFFFFF. The special cases are sorted out first because C++ leaves the cast undefined for a
// NaN and for values outside the range of int32_t.
uint32_t ToSignedClearWord(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Has to come before the range check, which infinity would also meet and which gives
    // 0x80000000. Negative infinity has no test of its own and does take that value.
    if (value == std::numeric_limits<float>::infinity()) {
        return 0x7FFFFFFF;
    }
    if (value >= kTwoTo31 || value < -kTwoTo31) {
        return kIndefiniteInteger32;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

uint32_t ToUnsignedClearWord(float value)
{
    if (std::isnan(value) || value < 0.0f) {
        return 0;
    }
    if (value == std::numeric_limits<float>::infinity()) {
        return 0xFFFFFFFF;
    }
    // Going through 64 bits lets values from 2^31 to just below 2^32 convert whole: 3000000000.0
    // gives 0xB2D05E00. Larger finite values keep just their low 32 bits, so 4294967296.0 gives 0.
    const uint64_t wide = value >= kTwoTo63 ? kIndefiniteInteger64 : static_cast<uint64_t>(value);
    return static_cast<uint32_t>(wide);
}

constexpr DriverFormat kSrgbWideFormats[] = {R8G8B8A8_UNORM_SRGB, R8G8B8X8_UNORM_SRGB, B8G8R8A8_UNORM_SRGB,
                                             B8G8R8X8_UNORM_SRGB};

// Both ends are inclusive and compared by the enumerators' numeric values, so a row covers
// whatever DriverFormat numbers between First and Last. Renumbering that enum changes what the
// rows match.
struct SRawClearRange {
    DriverFormat First, Last, Raw;
};

// Searched from the top, with the first matching row winning. Raw has the same element size as the
// formats of its row, so that writing through it replaces the same bits.
constexpr SRawClearRange kRawClearFormats[] = {
    {R32G32B32A32_FLOAT, R32G32B32A32_SNORM, R32G32B32A32_UINT},
    {R32G32_FLOAT, R32G32_SNORM, R32G32_UINT},
    {R32_FLOAT, R32_SNORM, R32_UINT},
    {R11G11B10_FLOAT, R11G11B10_FLOAT, R32_UINT},
    {R16G16B16A16_FLOAT, R16G16B16A16_SNORM, R16G16B16A16_UINT},
    {R16G16_FLOAT, R16G16_SNORM, R16G16_UINT},
    {R16_FLOAT, R16_SNORM, R16_UINT},
    {R10G10B10A2_UNORM, R10G10B10A2_UNORM, R10G10B10A2_UINT},
    {R10G10B10A2_UINT, R10G10B10A2_UINT, R10G10B10A2_UINT},
    {R8G8B8A8_SINT, R8G8B8A8_UNORM, R8G8B8A8_UINT},
    {R8G8B8A8_SNORM, R8G8B8A8_SNORM, R8G8B8A8_UINT},
    {R8G8_SINT, R8G8_SNORM, R8G8_UINT},
    {R8_SINT, R8_SNORM, R8_UINT},
    {A8_UNORM, A8_UNORM, R8_UINT},
};

// The widths of a format's channels, lowest first.
std::array<uint32_t, 4> ChannelBits(DriverFormat format)
{
    if (format == R10G10B10A2_UNORM || format == R10G10B10A2_UINT) {
        return {10, 10, 10, 2};
    }
    if (format == R11G11B10_FLOAT) {
        return {11, 11, 10, 0};
    }
    const SDriverFormatInfo& info = GetDriverFormatInfo(format);
    // The floor of 1 keeps the division defined for a format that reports no channels. Widths
    // beyond the channel count stay 0, and LowBits then reduces such a channel to 0.
    const uint32_t channels = std::max<uint32_t>(info.ChannelCount, 1);
    const uint32_t bits = info.BitsPerElement / channels;
    std::array<uint32_t, 4> widths = {};
    for (uint32_t channel = 0; channel < channels && channel < widths.size(); ++channel) {
        widths[channel] = bits;
    }
    return widths;
}

// A shift by 32 is undefined for a 32-bit value, so the full width returns early. A width of 0
// makes the mask 0 and drops the value.
uint32_t LowBits(uint32_t value, uint32_t bits)
{
    return bits >= 32 ? value : value & ((1u << bits) - 1);
}

// Rounds halves up on a scale of 2^bits - 1: 0.5 in 8 bits is 127.5 + 0.5, hence 128. It
// calculates in double because a scale such as 2^32 - 1 has no exact float, and maps a NaN to 0
// before the cast, which would be undefined for it.
uint32_t ToUnorm(float value, uint32_t bits)
{
    const double scale = std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    return static_cast<uint32_t>(std::floor(clamped * scale + 0.5));
}

// In two's complement, as the view's own bits hold it.
uint32_t ToSnorm(float value, uint32_t bits)
{
    // The scale is symmetric, 127 for 8 bits, so -1.0 becomes -127, stored as 0x81, and 0x80 is
    // not produced. LowBits cuts off the sign extension that would otherwise fill the bits above
    // the channel.
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), -1.0, 1.0);
    const auto integer = static_cast<int64_t>(std::nearbyint(clamped * scale));
    return LowBits(static_cast<uint32_t>(integer), bits);
}

// The small floats share the half's exponent and keep the top of its mantissa; they have no sign, so what is below
// zero becomes 0, but a NaN stays a NaN, as the format has one (Direct3D 11.3, 3.1.6 and 3.2.2).
uint32_t ToSmallFloat(float value, uint32_t mantissaBits)
{
    constexpr uint32_t kExponentBits = 5;
    // Must precede the test for positive values, which a NaN fails and which would turn it into 0.
    // With 6 mantissa bits the result is 0x7C0 | 0x20 = 0x7E0.
    if (std::isnan(value)) {
        const uint32_t allOnesExponent = ((1u << kExponentBits) - 1) << mantissaBits;
        return allOnesExponent | 1u << (mantissaBits - 1);
    }
    if (!(value > 0.0f)) {
        return 0;
    }
    constexpr uint32_t kHalfMantissaBits = 10;
    // The sign bit is clear here, so the shift just drops low mantissa bits, without rounding: 1.0
    // is 0x3C00 as a half, 0x3C0 with 6 mantissa bits and 0x1E0 with 5.
    return FloatToHalf(value) >> (kHalfMantissaBits - mantissaBits);
}

uint32_t PackSmallFloats(uint32_t x, uint32_t y, uint32_t z)
{
    constexpr uint32_t kElevenBits = 0x7FF;
    // z needs no mask because bits above its ten fall off the top of the word. White, with 0x3C0,
    // 0x3C0 and 0x1E0, packs to 0x781E03C0.
    return (x & kElevenBits) | (y & kElevenBits) << 11 | z << 22;
}

uint32_t EncodeChannel(ChannelType type, float value, uint32_t bits)
{
    switch (type) {
    case ChannelType::Float:
        return bits == 16 ? FloatToHalf(value) : std::bit_cast<uint32_t>(value);
    case ChannelType::UNorm:
        return ToUnorm(value, bits);
    case ChannelType::SNorm:
        return ToSnorm(value, bits);
    default:
        return std::bit_cast<uint32_t>(value);
    }
}

} // namespace

// The format decides for the four channels alike: 1.0 becomes 1 for R8_UINT but 0x3F800000 for
// R8G8B8A8_UNORM, and the latter is what PackWideClearColor expects.
SColorWords ConvertClearColor(DriverFormat format, const SColor& color)
{
    SColorWords words;
    for (size_t channel = 0; channel < words.size(); ++channel) {
        words[channel] = IsOneOf(format, kSignedIntegerFormats)     ? ToSignedClearWord(color[channel])
                         : IsOneOf(format, kUnsignedIntegerFormats) ? ToUnsignedClearWord(color[channel])
                                                                    : std::bit_cast<uint32_t>(color[channel]);
    }
    return words;
}

WideClearOrder GetWideClearOrder(DriverFormat format)
{
    switch (format) {
    case R8G8B8A8_UNORM:
    case R8G8B8A8_UNORM_SRGB:
    case R8G8B8X8_UNORM:
    case R8G8B8X8_UNORM_SRGB:
        return WideClearOrder::RedFirst;
    case B8G8R8A8_UNORM:
    case B8G8R8A8_UNORM_SRGB:
    case B8G8R8X8_UNORM:
    case B8G8R8X8_UNORM_SRGB:
        return WideClearOrder::BlueFirst;
    default:
        return WideClearOrder::None;
    }
}

// Opaque red, stored red first, has the bytes 255, 0, 0, 255: quadruple width gives four words of
// 0xFF0000FF, double width the pair 0x00FF, 0xFF00 twice. With blue first the quadruple word is
// 0xFFFF0000.
SColorWords PackWideClearColor(DriverFormat format, SurfaceStateMode mode, const SColorWords& color)
{
    const WideClearOrder order = GetWideClearOrder(format);
    if (order == WideClearOrder::None ||
        (mode != SurfaceStateMode::DoubleWidth && mode != SurfaceStateMode::QuadrupleWidth)) {
        return color;
    }
    std::array<uint32_t, 4> bytes;
    for (size_t channel = 0; channel < bytes.size(); ++channel) {
        float value = std::bit_cast<float>(color[channel]);
        // Alpha stays linear in sRGB formats, so just the first three channels are encoded.
        if (channel < 3 && IsOneOf(format, kSrgbWideFormats)) {
            value = LinearToSrgb(value);
        }
        // The bytes must be those that the render target write makes of the same colour in a narrower clear.
        bytes[channel] = FloatToUnorm8(value);
    }
    const bool redFirst = order == WideClearOrder::RedFirst;
    const uint32_t first = redFirst ? bytes[0] : bytes[2];
    const uint32_t third = redFirst ? bytes[2] : bytes[0];
    if (mode == SurfaceStateMode::DoubleWidth) {
        const uint32_t low = first | bytes[1] << 8;
        const uint32_t high = third | bytes[3] << 8;
        return {low, high, low, high};
    }
    const uint32_t pixel = first | bytes[1] << 8 | third << 16 | bytes[3] << 24;
    return {pixel, pixel, pixel, pixel};
}

std::optional<DriverFormat> GetRawClearFormat(ResourceKind kind, DriverFormat format)
{
    if (kind == ResourceKind::RawBuffer || kind == ResourceKind::StructuredBuffer) {
        return R32_UINT;
    }
    const auto code = static_cast<uint32_t>(format);
    for (const SRawClearRange& range : kRawClearFormats) {
        if (code >= static_cast<uint32_t>(range.First) && code <= static_cast<uint32_t>(range.Last)) {
            return range.Raw;
        }
    }
    return std::nullopt;
}

// Example: left 4, right 12 and R8G8B8A8_UINT. Both edges are multiples of 4 but not both of 8, so
// aligned stops at 4, and 4 elements of 4 bytes fill the 16 allowed, which gives 4 pixels per
// element. The edges are then to be counted in those wider elements; the alignment makes that
// division exact.
SWideRawClear WidenClearValue(int32_t left, int32_t right, DriverFormat rawFormat, const SColorWords& value)
{
    constexpr uint32_t kWidestElement = 16;
    const uint32_t elementSize = GetBitsPerElement(rawFormat) / 8;
    uint32_t pixels = 1;
    if (elementSize != 0) {
        uint32_t aligned = 1;
        while (aligned < kWidestElement && (left % static_cast<int32_t>(2 * aligned)) == 0 &&
               (right % static_cast<int32_t>(2 * aligned)) == 0) {
            aligned *= 2;
        }
        pixels = std::min(aligned * elementSize, kWidestElement) / elementSize;
    }
    const auto [x, y, z, w] = value;
    const auto twice = [](uint32_t low, uint32_t high) { return SColorWords{low, high, low, high}; };
    const auto fourTimes = [](uint32_t word) { return SColorWords{word, word, word, word}; };
    const auto widened = [&](DriverFormat format, const SColorWords& words) {
        return SWideRawClear{format, pixels, words};
    };
    const SWideRawClear unchanged = {rawFormat, 1, value};
    constexpr uint32_t kLow16 = 0xFFFF, kLow10 = 0x3FF, kLow8 = 0xFF;

    // Each widened pixel keeps x in its lowest bits, then y, z and w, as the raw format itself stores them: packed with
    // x highest, an aligned clear would write the channels in another order than the same clear left unaligned.
    switch (rawFormat) {
    case R32G32_UINT:
        return pixels == 2 ? widened(R32G32B32A32_UINT, twice(x, y)) : unchanged;
    case R32_UINT:
        return pixels == 2   ? widened(R32G32_UINT, twice(x, x))
               : pixels == 4 ? widened(R32G32B32A32_UINT, fourTimes(x))
                             : unchanged;
    case R16G16B16A16_UINT:
        // y and w need no mask, as the shift pushes their upper halves out of the word; x and z
        // must be masked or they would spill into the neighbour.
        return pixels == 2 ? widened(R32G32B32A32_UINT, twice((x & kLow16) | y << 16, (z & kLow16) | w << 16))
                           : unchanged;
    case R16G16_UINT: {
        const uint32_t pixel = (x & kLow16) | y << 16;
        return pixels == 2   ? widened(R32G32_UINT, twice(pixel, pixel))
               : pixels == 4 ? widened(R32G32B32A32_UINT, fourTimes(pixel))
                             : unchanged;
    }
    case R16_UINT: {
        const uint32_t pair = (x & kLow16) | x << 16;
        return pixels == 2   ? widened(R32_UINT, {pair, 0, 0, 0})
               : pixels == 4 ? widened(R32G32_UINT, twice(pair, pair))
               : pixels == 8 ? widened(R32G32B32A32_UINT, fourTimes(pair))
                             : unchanged;
    }
    case R10G10B10A2_UINT: {
        const uint32_t pixel = (x & kLow10) | (y & kLow10) << 10 | (z & kLow10) << 20 | (w & 3) << 30;
        return pixels == 2   ? widened(R32G32_UINT, twice(pixel, pixel))
               : pixels == 4 ? widened(R32G32B32A32_UINT, fourTimes(pixel))
                             : unchanged;
    }
    case R8G8B8A8_UINT: {
        const uint32_t pixel = (x & kLow8) | (y & kLow8) << 8 | (z & kLow8) << 16 | (w & kLow8) << 24;
        return pixels == 2   ? widened(R32G32_UINT, twice(pixel, pixel))
               : pixels == 4 ? widened(R32G32B32A32_UINT, fourTimes(pixel))
                             : unchanged;
    }
    case R8G8_UINT: {
        const uint32_t pair = (x & kLow8) | (y & kLow8) << 8 | (x & kLow8) << 16 | (y & kLow8) << 24;
        return pixels == 2   ? widened(R32_UINT, {pair, 0, 0, 0})
               : pixels == 4 ? widened(R32G32_UINT, twice(pair, pair))
               : pixels == 8 ? widened(R32G32B32A32_UINT, fourTimes(pair))
                             : unchanged;
    }
    case R8_UINT: {
        // The mask has to come before the multiplications, which copy the byte into each position:
        // 0xAB * 0x0101 is 0xABAB. With higher bits left in, the copies would overlap.
        const uint32_t byte = x & kLow8;
        return pixels == 2    ? widened(R16_UINT, {byte * 0x101, 0, 0, 0})
               : pixels == 4  ? widened(R32_UINT, {byte * 0x01010101, 0, 0, 0})
               : pixels == 8  ? widened(R32G32_UINT, twice(byte * 0x01010101, byte * 0x01010101))
               : pixels == 16 ? widened(R32G32B32A32_UINT, fourTimes(byte * 0x01010101))
                              : unchanged;
    }
    default:
        return unchanged;
    }
}

SColorWords EncodeUnorderedClearFloat(DriverFormat viewFormat, const SColor& color)
{
    if (viewFormat == R11G11B10_FLOAT) {
        constexpr uint32_t kElevenMantissa = 6, kTenMantissa = 5;
        return {PackSmallFloats(ToSmallFloat(color[0], kElevenMantissa), ToSmallFloat(color[1], kElevenMantissa),
                                ToSmallFloat(color[2], kTenMantissa)),
                0, 0, 0};
    }
    const SDriverFormatInfo& info = GetDriverFormatInfo(viewFormat);
    // Integer views convert the floats to integers and share the truncation of the integer clear:
    // -1.0 in R8_SINT becomes 0xFFFFFFFF and then 0xFF.
    if (info.IsInteger()) {
        return EncodeUnorderedClearUint(viewFormat, ConvertClearColor(viewFormat, color));
    }
    // The alpha format keeps its only channel where the raw format writes the first.
    const SColor channels = viewFormat == A8_UNORM ? SColor{color[3], 0, 0, 0} : color;
    const std::array<uint32_t, 4> bits = ChannelBits(viewFormat);
    SColorWords words = {};
    for (size_t channel = 0; channel < words.size(); ++channel) {
        if (bits[channel] != 0) {
            words[channel] = LowBits(EncodeChannel(info.Type, channels[channel], bits[channel]), bits[channel]);
        }
    }
    return words;
}

SColorWords EncodeUnorderedClearUint(DriverFormat viewFormat, const SColorWords& value)
{
    if (viewFormat == R11G11B10_FLOAT) {
        return {PackSmallFloats(value[0], value[1], value[2]), 0, 0, 0};
    }
    // Each channel takes the low bits of its word, so that a negative value of a signed format stays what it is
    // instead of saturating in the unsigned format that writes it.
    const std::array<uint32_t, 4> bits = ChannelBits(viewFormat);
    SColorWords words = {};
    for (size_t channel = 0; channel < words.size(); ++channel) {
        // -2 for an R8G8_SINT view arrives as 0xFFFFFFFE and leaves as 0xFE, which the view reads
        // as -2 again.
        words[channel] = LowBits(value[channel], bits[channel]);
    }
    return words;
}

} // namespace Orrin3D
