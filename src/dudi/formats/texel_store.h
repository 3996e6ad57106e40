// The inverse of the texel fragments for the formats that unordered-access views can store: four 32-bit values,
// floats for the float, normalised and sRGB formats and integers for the integer formats, packed into one element.
#pragma once

#include "dudi/formats/format_table.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

constexpr uint32_t kMaxElementBytes = 16;

// Packs the fields one after the other from the lowest bit up; false when the format has no fields to pack.
[[nodiscard]] bool PackElement(const SFormatDesc& format, const uint32_t fields[4],
                               uint8_t (&element)[kMaxElementBytes], uint32_t* bytes);

// Converts each of four values by its component's type (floats are rounded, integers saturate to the field) and
// packs them as `format` stores them; false for a format without fields.
[[nodiscard]] bool EncodeTexel(uint32_t format, const uint32_t values[4], uint8_t (&element)[kMaxElementBytes],
                               uint32_t* bytes);

// Generated store routines call this with the texel's address, the 16-byte value and the view's format. A format
// without fields stores nothing.
void ZOQ_MS_ABI StoreTexel(uint8_t* address, const uint32_t* values, uint32_t format);

} // namespace DUDI
