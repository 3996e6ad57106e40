#pragma once

#include <span>

#include "host/gpu/generation.h"
#include "host/gpu/surfaces/format.h"

namespace Host::Gpu {

// All three have the values of the state's fields.
enum class AddressMode : uint8_t { Wrap, Mirror, Clamp, Cube, Border, MirrorOnce };
enum class MipFilter : uint8_t { None, Nearest, Linear = 3 };

// When a comparison sample gives 1, with the reference on the left and the texel on the right.
enum class ShadowFunction : uint8_t { Never, Always, LessEqual, NotEqual, Less, GreaterEqual, Equal, Greater };

struct SSamplerState {
    bool MagnifiesLinearly = false;
    bool MinifiesLinearly = false;
    MipFilter Mips = MipFilter::None;
    std::array<AddressMode, 3> Addressing = {AddressMode::Clamp, AddressMode::Clamp, AddressMode::Clamp};
    ShadowFunction Comparison = ShadowFunction::Never;
    float LodBias = 0;
    float MinLod = 0;
    float MaxLod = 14;
    Texel BorderColor{};
};

// `dynamicState` is the memory from the dynamic-state base on, where the border colour lies.
SSamplerState DecodeSampler(Generation generation, std::span<const uint32_t, 4> state,
                            std::span<const uint8_t> dynamicState);

} // namespace Host::Gpu
