#pragma once

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The constants that an operand holds in the channels that matter. The other channels are 0.
struct SChannelConstants {
    std::array<uint32_t, kComponentCount> Words = {};
    ComponentMask Mask = 0;

    static SChannelConstants Splat(uint32_t word, ComponentMask mask);

    // The word that all channels hold.
    std::optional<uint32_t> Uniform() const;
    // The immediate of four 8-bit floats.
    std::optional<uint32_t> Packed() const;

    bool operator==(const SChannelConstants&) const = default;
};

// What the channels of `mask` read from a source or from the literal that has replaced it, if all of it is known.
std::optional<SChannelConstants> LookupChannelConstants(const COrvLIRInstruction& instruction, uint32_t source,
                                                        ComponentMask mask, EUType type, const COrvRegImmedMap& map);

} // namespace Orrin3D
