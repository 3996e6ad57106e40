/*
 * Describes surface formats as a table of bit fields and converts single texels between memory and
 * four 32-bit channels. Unpack cuts each field out of its dword and passes it to Decode, and Pack
 * runs the other way through Encode, merging the result into what memory already holds. Channels
 * hold float bits, or plain integers in the integer formats. Compressed formats share the table
 * but are refused by both methods, since their texels cannot be addressed alone.
 */
#include "host/gpu/surfaces/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"
#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

using enum Encoding;
using Channels = std::array<SFormat::SChannel, 4>;

constexpr uint32_t kAlpha = 3;

// `count` channels of one width, red first.
constexpr SFormat Plain(uint32_t code, uint8_t count, uint8_t width, Encoding encoding)
{
    // Bytes come from the widths: 3 channels of 32 bits make 12.
    SFormat format = {code, count * width / 8u, encoding, {}};
    for (uint8_t i = 0; i < count; ++i) {
        format.Channels[i] = {static_cast<uint8_t>(i * width), width};
    }
    return format;
}

// Each pair is first bit and width, listed red first whatever the order in memory: here blue is in
// the lowest byte and red starts at bit 16.
constexpr Channels kBgra8 = {{{16, 8}, {8, 8}, {0, 8}, {24, 8}}};
// A channel left out has width 0, so it reads as its default and is never written.
constexpr Channels kBgrx8 = {{{16, 8}, {8, 8}, {0, 8}}};
constexpr Channels kRgbx8 = {{{0, 8}, {8, 8}, {16, 8}}};
constexpr Channels kRgb10A2 = {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}};

// For compressed formats these lists only tell which channels exist, which OutOfBounds needs; the
// positions are not used to decode a block.
constexpr Channels kRgba = {{{0, 8}, {8, 8}, {16, 8}, {24, 8}}};
constexpr Channels kRgb = {{{0, 8}, {8, 8}, {16, 8}}};
constexpr Channels kRg = {{{0, 8}, {8, 8}}};
constexpr Channels kR = {{{0, 8}}};

// clang-format off
constexpr SFormat kFormats[] = {
    Plain(0, 4, 32, Float),   Plain(1, 4, 32, Sint),    Plain(2, 4, 32, Uint),
    Plain(64, 3, 32, Float),  Plain(65, 3, 32, Sint),   Plain(66, 3, 32, Uint),
    Plain(133, 2, 32, Float), Plain(134, 2, 32, Sint),  Plain(135, 2, 32, Uint),
    Plain(216, 1, 32, Float), Plain(214, 1, 32, Sint),  Plain(215, 1, 32, Uint),
    Plain(128, 4, 16, Unorm), Plain(129, 4, 16, Snorm), Plain(130, 4, 16, Sint), Plain(131, 4, 16, Uint),
    Plain(204, 2, 16, Unorm), Plain(205, 2, 16, Snorm), Plain(206, 2, 16, Sint), Plain(207, 2, 16, Uint),
    Plain(266, 1, 16, Unorm), Plain(267, 1, 16, Snorm), Plain(268, 1, 16, Sint), Plain(269, 1, 16, Uint),
    Plain(132, 4, 16, Float), Plain(208, 2, 16, Float), Plain(270, 1, 16, Float),
    Plain(199, 4, 8, Unorm),  Plain(201, 4, 8, Snorm),  Plain(202, 4, 8, Sint),  Plain(203, 4, 8, Uint),
    Plain(262, 2, 8, Unorm),  Plain(263, 2, 8, Snorm),  Plain(264, 2, 8, Sint),  Plain(265, 2, 8, Uint),
    Plain(320, 1, 8, Unorm),  Plain(321, 1, 8, Snorm),  Plain(322, 1, 8, Sint),  Plain(323, 1, 8, Uint),
    Plain(200, 4, 8, Srgb),
    {192, 4, Unorm, kBgra8},   {193, 4, Srgb, kBgra8},
    {233, 4, Unorm, kBgrx8},   {234, 4, Srgb, kBgrx8},
    {235, 4, Unorm, kRgbx8},   {236, 4, Srgb, kRgbx8},
    {194, 4, Unorm, kRgb10A2}, {196, 4, Uint, kRgb10A2},
    {136, 8, Float, {{{0, 32}}}},                              // R32_FLOAT_X8X24
    {137, 8, Uint, {{{}, {32, 8}}}},                           // X32_G8X24_UINT
    {217, 4, Unorm, {{{0, 24}}}},                              // R24_UNORM_X8
    {218, 4, Uint, {{{}, {24, 8}}}},                           // X24_G8_UINT
    {211, 4, Float, {{{0, 11}, {11, 11}, {22, 10}}}},          // R11G11B10_FLOAT
    {237, 4, SharedExponent, {{{0, 9}, {9, 9}, {18, 9}}}},     // R9G9B9E5_SHAREDEXP
    {256, 2, Unorm, {{{11, 5}, {5, 6}, {0, 5}}}},              // B5G6R5_UNORM
    {258, 2, Unorm, {{{10, 5}, {5, 5}, {0, 5}, {15, 1}}}},     // B5G5R5A1_UNORM
    {324, 1, Unorm, {{{}, {}, {}, {0, 8}}}},                   // A8_UNORM
    {390, 8, Unorm, kRgba, BlockCoding::Bc1},  {395, 8, Srgb, kRgba, BlockCoding::Bc1},
    {391, 16, Unorm, kRgba, BlockCoding::Bc2}, {396, 16, Srgb, kRgba, BlockCoding::Bc2},
    {392, 16, Unorm, kRgba, BlockCoding::Bc3}, {397, 16, Srgb, kRgba, BlockCoding::Bc3},
    {393, 8, Unorm, kR, BlockCoding::Bc4},     {409, 8, Snorm, kR, BlockCoding::Bc4},
    {394, 16, Unorm, kRg, BlockCoding::Bc5},   {410, 16, Snorm, kRg, BlockCoding::Bc5},
    {420, 16, Float, kRgb, BlockCoding::Bc6hUnsigned}, {417, 16, Float, kRgb, BlockCoding::Bc6hSigned},
    {418, 16, Unorm, kRgba, BlockCoding::Bc7}, {419, 16, Srgb, kRgba, BlockCoding::Bc7},
};
// clang-format on

// No channel crosses a dword.
using Dwords = std::array<uint32_t, 4>;

double LinearToSrgb(double value)
{
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

// Turns a field, already shifted down and masked, into the channel's 32 bits. The first dword is
// needed only for the shared exponent, which lies outside the three channels' fields.
uint32_t Decode(Encoding encoding, uint32_t field, uint32_t width, uint32_t firstDword)
{
    // The exponent's bias of 15, and 9 more because the mantissas are whole numbers of nine bits.
    // A field of 256 with exponent 16 gives 256 * 2^(16 - 24) = 1.
    constexpr int kSharedExponentBias = 15 + 9;
    const auto highest = static_cast<double>(LowMask(encoding == Snorm ? width - 1 : width));
    const auto bitsOf = [](double value) { return FloatBits(static_cast<float>(value)); };
    switch (encoding) {
    case Unorm:
        return bitsOf(field / highest);
    case Srgb:
        return bitsOf(SrgbToLinear(field / highest));
    case Snorm:
        // The lowest code would fall below the range: in eight bits, -128 / 127 is clamped to -1,
        // the same value as -127.
        return bitsOf(std::max(SignExtend(field, width) / highest, -1.0));
    case Sint:
        return static_cast<uint32_t>(SignExtend(field, width));
    case Float:
        // Full floats pass through bit for bit. The 11-bit and 10-bit ones have five exponent bits
        // and no sign, which leaves 6 and 5 bits of mantissa.
        return width == 32 ? field
                           : FloatBits(width == 16 ? HalfToFloat(field) : UnpackSmallFloat(field, width - 5, false));
    case SharedExponent:
        return bitsOf(std::ldexp(field, static_cast<int>(Bits(firstDword, 27, 31)) - kSharedExponentBias));
    default:
        return field;
    }
}

uint32_t Encode(Encoding encoding, uint32_t bits, uint32_t width)
{
    const float value = AsFloat(bits);
    // The signed encodings lose a bit to the sign, so eight bits reach 127 rather than 255. Held
    // in 64 bits so that the limits of 32-bit channels fit as well.
    const auto highest = static_cast<int64_t>(LowMask(encoding == Snorm || encoding == Sint ? width - 1 : width));
    const auto scale = [highest](double fraction) {
        // Rounds to the nearest code. A negative one keeps its sign bits above the field, -127
        // becoming 0xFFFFFF81, and Pack masks them off.
        return static_cast<uint32_t>(std::llround(fraction * static_cast<double>(highest)));
    };
    switch (encoding) {
    case Unorm:
        return scale(Saturate(value));
    case Srgb:
        // Saturated before the curve is applied: 0.5 becomes about 0.735, stored as 188 in eight
        // bits.
        return scale(LinearToSrgb(Saturate(value)));
    case Snorm:
        // NaN is caught first, as clamp would let it through and llround has no defined result for
        // it.
        return std::isnan(value) ? 0 : scale(std::clamp(value, -1.0f, 1.0f));
    case Uint:
        // Integers are clamped rather than cut off: 300 in eight bits is stored as 255, not 44.
        return static_cast<uint32_t>(std::min<int64_t>(bits, highest));
    case Sint:
        // The lower limit is one further from zero, so eight bits hold -128 to 127.
        return static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int32_t>(bits), -highest - 1, highest));
    case Float:
        return width == 32 ? bits
                           : PackSmallFloat(value, width == 16 ? 10 : width - 5, width == 16, Rounding::TowardZero);
    default:
        Fail("a format with a shared exponent cannot be written");
    }
}

Encoding EncodingOf(const SFormat& format, uint32_t channel)
{
    // The alpha of an sRGB format is stored linearly, and both directions must agree on that.
    return format.Numbers == Srgb && channel == kAlpha ? Unorm : format.Numbers;
}

} // namespace

uint32_t SFormat::DefaultOf(uint32_t channel) const
{
    // A missing alpha is one, as an integer or as a float to suit the format.
    return channel != kAlpha ? 0 : (IsInteger() ? 1 : FloatBits(1));
}

Texel SFormat::OutOfBounds() const
{
    Texel texel{};
    for (uint32_t i = 0; i < texel.size(); ++i) {
        // Only channels that the format has read as 0, so a one-channel red format gives 0, 0, 0,
        // 1.
        texel[i] = Channels[i].Width == 0 ? DefaultOf(i) : 0;
    }
    return texel;
}

Texel SFormat::Unpack(std::span<const uint8_t> element) const
{
    if (IsBlock()) {
        Fail("surface format %u is read by the block", Code);
    }
    // Zeroed because formats shorter than 16 bytes fill only part of it. The element must hold at
    // least Bytes bytes.
    Dwords dwords{};
    std::memcpy(dwords.data(), element.data(), Bytes);
    Texel texel;
    for (uint32_t i = 0; i < texel.size(); ++i) {
        const auto [first, width] = Channels[i];
        // One shift is enough because a field lies within one dword. Green of B5G6R5 starts at bit
        // 5 with six bits, so 0x07E0 gives 63.
        const auto field = static_cast<uint32_t>((dwords[first / 32] >> (first % 32)) & LowMask(width));
        // Width 0 is handled before Decode, where it would make the highest code 0 and the
        // division 0 / 0.
        texel[i] = width == 0 ? DefaultOf(i) : Decode(EncodingOf(*this, i), field, width, dwords[0]);
    }
    return texel;
}

void SFormat::Pack(const Texel& texel, std::span<uint8_t> element, uint32_t writeMask) const
{
    if (IsBlock()) {
        Fail("surface format %u is compressed and cannot be written by the texel", Code);
    }
    Dwords dwords{};
    // The old element is read first, so that masked-out channels and padding bits keep their
    // values.
    std::memcpy(dwords.data(), element.data(), Bytes);
    for (uint32_t i = 0; i < texel.size(); ++i) {
        const auto [first, width] = Channels[i];
        if (width != 0 && Bit(writeMask, i)) {
            const auto mask = static_cast<uint32_t>(LowMask(width) << (first % 32));
            uint32_t& dword = dwords[first / 32];
            // The last mask matters for negative codes, whose upper bits would otherwise spill
            // into the neighbouring channels.
            dword = (dword & ~mask) | ((Encode(EncodingOf(*this, i), texel[i], width) << (first % 32)) & mask);
        }
    }
    std::memcpy(element.data(), dwords.data(), Bytes);
}

const SFormat* FindFormat(uint32_t code)
{
    // A linear search, as the table is not sorted by code. The pointer leads into the constant
    // table, so it stays valid and nobody frees it.
    const auto* format = std::ranges::find(kFormats, code, &SFormat::Code);
    return format == std::end(kFormats) ? nullptr : format;
}

// For callers that cannot go on without the format; FindFormat lets them test for it instead.
const SFormat& GetFormat(uint32_t code)
{
    const SFormat* format = FindFormat(code);
    if (format == nullptr) {
        Fail("surface format %u is not modelled", code);
    }
    return *format;
}

} // namespace Host::Gpu
