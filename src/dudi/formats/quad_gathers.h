// The quad fragments that gather and convert their four lanes together, for the formats whose elements are plain
// fields; the block, 4:2:2, shared-exponent and sRGB formats convert lane by lane instead.
#pragma once

#include <cstdint>

// The symbols that the fragments' assembly defines stay inside the library.
#ifdef __ELF__
#define ZOQ_ASM_HIDDEN(symbol) ".hidden " symbol "\n"
#else
#define ZOQ_ASM_HIDDEN(symbol)
#endif

namespace DUDI {

// The gathering quad fragment of a DXGI format code, or null for a format that has none.
const void* SelectQuadGather(int32_t format);

} // namespace DUDI
