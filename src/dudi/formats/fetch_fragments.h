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

// The quad fragment of a DXGI format code, or null exactly where the texel fragment is null. Quad fragments and
// `QuadTranspose4x4` are entered from generated code under a convention of their own, not a platform one:
// - the four element addresses in R8, R9, R10 and R11 (lanes 0 to 3), and for the block and 4:2:2 formats the
//   address of four 32-bit sub-indices in RAX;
// - the results in XMM0 to XMM3 (x, y, z, w; lane i of each from the i-th address); `QuadTranspose4x4` takes its
//   rows in XMM0 to XMM3 and leaves the columns there;
// - XMM4 and XMM5 and the flags may change; every other register keeps its value, the addresses and RAX included;
// - the caller needs no stack frame of its own beyond the return address.
// Formats of plain fields gather and convert their four lanes together; the others go through the per-lane wrapper.
const void* SelectQuadFetchFragment(int32_t format);
// The per-lane wrapper of a format, in the same convention: the texel fragment once a lane, then a transpose. Every
// format with a texel fragment has one.
const void* SelectQuadFetchByLanes(int32_t format);
const void* QuadTranspose4x4();

// The rows of the selection, one a supported code.
inline constexpr uint32_t kFragmentRows = 72;

// The row of a format's fragment in the selection, shared by codes that share a fragment; -1 when there is none.
int32_t FragmentRowOf(int32_t format);
TexelFetchFragment FragmentOfRow(uint32_t row);
// The block and 4:2:2 formats, whose fragments read a sub-index.
bool RowUsesSubIndex(uint32_t row);

} // namespace DUDI
