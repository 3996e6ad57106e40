// The texel fragments: one routine per supported format that converts one element (one texel of a 4x4 block, one
// texel of a 4:2:2 pair) into four 32-bit components, floats for the float, normalised and sRGB formats and integers
// for the integer formats. Generated code calls them directly, so they follow the convention of generated code.
#pragma once

#include "platform/process.h"

#include <xmmintrin.h>

#include <cstdint>

namespace DUDI {

// `address` is the element's; for a block format the block's, for a 4:2:2 format the row start plus 2 x the texel's x.
// `subIndex` is the texel's place in its block ((x mod 4) + 4 (y mod 4)) or its x parity in a 4:2:2 pair; the other
// formats ignore it.
using TexelFetchFragment = __m128(ZOQ_MS_ABI*)(const uint8_t* address, uint32_t subIndex);

// The texel fragment of a DXGI format code, or null for a format the pipeline cannot convert.
TexelFetchFragment SelectTexelFetchFragment(int32_t format);

} // namespace DUDI
