/*
 * Turns four 32-bit shader values into the bytes of one stored element. Each value is first
 * converted or saturated to its field's width, then the fields are packed into a local buffer, and
 * the destination is written only once packing has succeeded.
 */
#include "dudi/formats/texel_store.h"

#include "dudi/formats/float_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DUDI {

namespace {

uint32_t FieldMask(uint32_t width)
{
    // A shift by 32 would be undefined, so full-width fields get their mask directly; width 0
    // gives an empty mask.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

uint32_t SaturateUnsigned(uint32_t value, uint32_t width)
{
    return std::min(value, FieldMask(width));
}

// The result is two's complement cut to the field: at width 8, -200 clamps to -128 and returns
// 0x80. Widths 0 and 32 pass through, as there is nothing to clamp and width 0 would shift by -1.
uint32_t SaturateSigned(uint32_t value, uint32_t width)
{
    if (width >= 32 || width == 0) {
        return value;
    }
    const int64_t high = (int64_t{1} << (width - 1)) - 1;
    const int64_t clamped = std::clamp<int64_t>(static_cast<int32_t>(value), -high - 1, high);
    return static_cast<uint32_t>(clamped) & FieldMask(width);
}

} // namespace

bool PackElement(const SFormatDesc& format, const uint32_t fields[4], uint8_t (&element)[kMaxElementBytes],
                 uint32_t* bytes)
{
    *bytes = format.ElementBits / 8;
    const uint32_t fieldBits = format.Bits[0] + format.Bits[1] + format.Bits[2] + format.Bits[3];
    if (fieldBits == 0 || fieldBits > 8 * kMaxElementBytes || *bytes == 0 || *bytes > kMaxElementBytes) {
        return false;
    }
    // The loop below only sets bits, so the element has to start at zero; bits that no field
    // covers stay zero.
    std::memset(element, 0, sizeof(element));
    uint32_t position = 0;
    // The position runs on across fields, which may straddle bytes: with widths 5, 6, 5 the second
    // field takes bits 5 to 10, three in byte 0 and three in byte 1.
    for (uint32_t field = 0; field < 4; ++field) {
        const uint32_t width = format.Bits[field];
        const uint64_t value = fields[field] & FieldMask(width);
        for (uint32_t bit = 0; bit < width; ++bit, ++position) {
            if (value >> bit & 1) {
                element[position / 8] |= static_cast<uint8_t>(1u << (position % 8));
            }
        }
    }
    return true;
}

bool EncodeTexel(uint32_t format, const uint32_t values[4], uint8_t (&element)[kMaxElementBytes], uint32_t* bytes)
{
    const SFormatDesc& desc = FormatDesc(format);
    uint32_t fields[4] = {};
    for (uint32_t field = 0; field < 4; ++field) {
        const uint32_t width = desc.Bits[field];
        switch (desc.Type[field]) {
        case ComponentType::UInt:
            fields[field] = SaturateUnsigned(values[field], width);
            break;
        case ComponentType::SInt:
            fields[field] = SaturateSigned(values[field], width);
            break;
        // Only the colour components use the sRGB curve; component 3 is encoded as plain UNorm.
        case ComponentType::UNormSrgb:
            fields[field] = EncodeComponent(std::bit_cast<float>(values[field]),
                                            field == 3 ? ComponentType::UNorm : ComponentType::UNormSrgb, width);
            break;
        default:
            fields[field] = EncodeComponent(std::bit_cast<float>(values[field]), desc.Type[field], width);
            break;
        }
    }
    return PackElement(desc, fields, element, bytes);
}

void ZOQ_MS_ABI StoreTexel(uint8_t* address, const uint32_t* values, uint32_t format)
{
    uint8_t element[kMaxElementBytes];
    uint32_t bytes = 0;
    if (EncodeTexel(format, values, element, &bytes)) {
        std::memcpy(address, element, bytes);
    }
}

} // namespace DUDI
