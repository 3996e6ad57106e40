// What generated code needs to call a run-time routine: its entry, and the
// registers that the call may change.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <array>
#include <cstdint>
#include <span>

namespace WGFShaderCompilerEncoder {

// One byte per register number of one class, in encoding order; any non-zero
// byte names the register.
using RegisterMask = std::array<uint8_t, 16>;

// RAX, RCX, RDX, R8 to R11: what the Windows convention lets a callee change.
inline constexpr RegisterMask VolatileGprMask = {1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
// XMM1 to XMM5: the convention's changeable vector registers without the
// result.
inline constexpr RegisterMask VolatileXmmMask = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr RegisterMask AllXmmButResultMask = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// For four doubles carried in XMM0 and XMM1.
inline constexpr RegisterMask AllXmmButResultPairMask = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct HelperCallDescriptor {
    // Copies both masks; a null routine serves code generators that only want the
    // registers vacated.
    HelperCallDescriptor(RuntimeRoutine routine, const uint8_t* gprMask, const uint8_t* xmmMask);
    // An empty cell of a table made before it is filled.
    HelperCallDescriptor() = default;

    RuntimeRoutine routine = nullptr;
    RegisterMask clobberedGprs = {};
    RegisterMask clobberedXmms = {};
};

// The code-generator variants, by flavour and CPU level.
enum class HelperCallColumn : uint32_t { ScalarL1, PackedL1, SoaL1, ScalarL23, PackedL23, SoaL23, Soa8, Count };

// The expression operation codes that become routine calls.
enum class HelperOperation : uint32_t {
    Exp = 45,
    Log = 46,
    Log10 = 47,
    Sine = 49,
    Cosine = 50,
    Pow = 125,
    Tan = 126,
    Asin = 127,
    Acos = 128,
    Atan = 129,
    DRoundPi = 170,
    DRoundZ = 171,
    DRoundNi = 172,
    DRoundNe = 173,
    DExp = 175,
    DLog = 176,
    DLog10 = 177,
    DCosine = 178,
    DSine = 179,
    DPow = 180,
    DTan = 181,
    DAcos = 182,
    DAsin = 183,
    DAtan = 184,
};

// The descriptor of `operation` in `column`; an operation without one there
// gives the column's log descriptor.
[[nodiscard]] const HelperCallDescriptor* FindHelperCallDescriptor(HelperCallColumn column, uint32_t operation);

// Every distinct descriptor of the table.
[[nodiscard]] std::span<const HelperCallDescriptor> HelperCallDescriptors();

} // namespace WGFShaderCompilerEncoder
