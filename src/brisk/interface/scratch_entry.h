// The scratch area of a shader context: vector-sized entries through which generated code hands coordinates,
// parameters and data to the run-time and sampling routines and receives their results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DUDI {

// The byte offset, within one entry of `Lanes` lanes, of component `component` of lane `lane`: components are rows,
// each holding the lanes side by side.
constexpr uint32_t ScratchComponentOffset(uint32_t lanes, uint32_t component, uint32_t lane)
{
    return 4 * (lanes * component + lane);
}

// One entry: a four-component value of `Lanes` lanes.
template <uint32_t Lanes>
struct alignas(16) SScratchEntry {
    uint32_t Words[4 * Lanes];

    uint32_t& At(uint32_t component, uint32_t lane) { return Words[Lanes * component + lane]; }
    const uint32_t& At(uint32_t component, uint32_t lane) const { return Words[Lanes * component + lane]; }
};

static_assert(sizeof(SScratchEntry<1>) == 16 && sizeof(SScratchEntry<4>) == 64 && sizeof(SScratchEntry<8>) == 128);

} // namespace DUDI
