// The arithmetic of clears: what colour words a clear writes for a format, and how a wide clear packs them.
#pragma once

#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/state/record/context_record.h"

#include <optional>

namespace Orrin3D {

// Integer formats take the floats as integers, saturated the way the processor's conversions saturate; every other
// format gets the bits of the floats.
SColorWords ConvertClearColor(DriverFormat format, const SColor& color);

// The 8-bit formats that a wide clear can write two or four pixels at a time.
enum class WideClearOrder : uint8_t { None, RedFirst, BlueFirst };
WideClearOrder GetWideClearOrder(DriverFormat format);

// The colour words of a wide clear: two pixels of 16 bits a word or one pixel of 32 bits a word, encoded for sRGB
// formats. The words of a normal clear stay as they are.
SColorWords PackWideClearColor(DriverFormat format, SurfaceStateMode mode, const SColorWords& color);

// The unsigned integer format through which an unordered-access clear writes the view's bits; none for a format that
// cannot be cleared that way.
std::optional<DriverFormat> GetRawClearFormat(ResourceKind kind, DriverFormat format);

// A raw clear of a rectangle whose edges are aligned writes several pixels per element, up to 16 bytes.
struct SWideRawClear {
    DriverFormat Format = DriverFormat::None;
    uint32_t PixelsPerElement = 1;
    SColorWords Value = {};
};
SWideRawClear WidenClearValue(int32_t left, int32_t right, DriverFormat rawFormat, const SColorWords& value);

// The channels of a float clear in the view format's own bits, lowest channel lowest, ready for the raw format.
SColorWords EncodeUnorderedClearFloat(DriverFormat viewFormat, const SColor& color);
// An integer clear takes the words as they are, but packs the three channels of the small-float format.
SColorWords EncodeUnorderedClearUint(DriverFormat viewFormat, const SColorWords& value);

} // namespace Orrin3D
