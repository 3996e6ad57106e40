/*
 * Turns the four words of a sampler state into an SSamplerState. DecodeSampler reads the mip
 * filter itself, faults on what is not modelled and leaves the rest to one of two decoders, as the
 * generations place and scale the fields differently. The border colour comes last, because the
 * decoded address modes tell whether it is needed.
 */
#include "host/gpu/surfaces/sampler_state.h"

#include <algorithm>
#include <cstring>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

enum class Filter : uint32_t { Point, Linear, Anisotropic };

// Anisotropic filtering counts as linear; a code above 2 faults.
bool IsLinear(uint32_t code)
{
    if (static_cast<Filter>(code) > Filter::Anisotropic) {
        Fail("texture filter %u is not modelled", code);
    }
    return static_cast<Filter>(code) != Filter::Point;
}

// The first coordinate has the highest bits, 6 to 8, hence the falling order.
std::array<AddressMode, 3> DecodeAddressing(uint32_t word)
{
    const auto mode = [word](uint32_t first) {
        const auto decoded = static_cast<AddressMode>(Bits(word, first, first + 2));
        if (decoded > AddressMode::MirrorOnce) {
            Fail("unknown address mode %u", static_cast<uint32_t>(decoded));
        }
        return decoded;
    };
    return {mode(6), mode(3), mode(0)};
}

void DecodeWelkFields(std::span<const uint32_t, 4> state, SSamplerState& sampler)
{
    sampler.Comparison = static_cast<ShadowFunction>(Bits(state[0], 0, 2));
    // Signed, with six fraction bits: a field of 0x7E0 is -32, a bias of -0.5.
    sampler.LodBias = static_cast<float>(SignExtend(state[0] >> 3, 11)) / 64;
    sampler.MinifiesLinearly = IsLinear(Bits(state[0], 14, 16));
    sampler.MagnifiesLinearly = IsLinear(Bits(state[0], 17, 19));
    sampler.Addressing = DecodeAddressing(state[1]);
    sampler.MaxLod = static_cast<float>(Bits(state[1], 12, 21)) / 64;
    sampler.MinLod = static_cast<float>(Bits(state[1], 22, 31)) / 64;
}

void DecodeRyssFields(std::span<const uint32_t, 4> state, SSamplerState& sampler)
{
    sampler.LodBias = static_cast<float>(SignExtend(state[0] >> 1, 13)) / 256;
    // The two filter fields stand the other way round than on Welk.
    sampler.MagnifiesLinearly = IsLinear(Bits(state[0], 14, 16));
    sampler.MinifiesLinearly = IsLinear(Bits(state[0], 17, 19));
    sampler.Comparison = static_cast<ShadowFunction>(Bits(state[1], 1, 3));
    sampler.MaxLod = static_cast<float>(Bits(state[1], 8, 19)) / 256;
    sampler.MinLod = static_cast<float>(Bits(state[1], 20, 31)) / 256;
    sampler.Addressing = DecodeAddressing(state[3]);
}

} // namespace

SSamplerState DecodeSampler(Generation generation, std::span<const uint32_t, 4> state,
                            std::span<const uint8_t> dynamicState)
{
    const bool welk = generation == Generation::Welk;
    SSamplerState sampler;
    sampler.Mips = static_cast<MipFilter>(Bits(state[0], 20, 21));
    if (Bits(state[0], 20, 21) == 2 || Bits(state[0], 22, 26) != 0 || Bit(state[3], 25)) {
        Fail("the sampler has an unknown mip filter, a base level or colour keying");
    }
    if (welk) {
        DecodeWelkFields(state, sampler);
    } else {
        DecodeRyssFields(state, sampler);
    }

    // Without a border mode on some axis the offset is neither followed nor checked, and the
    // colour stays zero.
    if (std::ranges::count(sampler.Addressing, AddressMode::Border) != 0) {
        // On Welk four normalised bytes come before the floats.
        const size_t offset = size_t{state[2] & ~31u} + (welk ? 4 : 0);
        // Tested before the copy, which checks no bounds itself; the sum is a size_t, so 16 more
        // bytes do not wrap it.
        if (offset + sizeof(Texel) > dynamicState.size()) {
            Fail("the border colour lies outside the dynamic state");
        }
        std::memcpy(sampler.BorderColor.data(), dynamicState.data() + offset, sizeof(Texel));
    }
    return sampler;
}

} // namespace Host::Gpu
