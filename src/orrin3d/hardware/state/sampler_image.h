/*
 * Lays out the four-word sampler state of both generations and the border colour that it points
 * to. SamplerImage holds the words and the fields that lie at the same bits in both.
 * WelkSamplerFields and RyssSamplerFields add the rest, under the same name where both have the
 * field, so a function that takes the layout as a template parameter can fill either. A new image
 * has its Disable bit set.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// The two generations place most fields differently; their layouts follow.
struct SamplerImage : CCommand<4> {
    static constexpr SField Disable = Bit(0, 31);
    static constexpr SField LodPreClamp = Bit(0, 28);
    static constexpr SField BaseMipLevel = Bits(0, 26, 22);
    static constexpr SField Mip = Bits(0, 21, 20);
    // Bits 4 to 0 are not stored, so the border colour must lie on a multiple of 32.
    static constexpr SField BorderColorPointer = Bits(2, 31, 5);
    static constexpr SField ChromaKeyEnable = Bit(3, 25);
    static constexpr SField ChromaKeyIndex = Bits(3, 24, 23);
    static constexpr SField ChromaKeyReplaces = Bit(3, 22);
    static constexpr SField MaxAnisotropy = Bits(3, 21, 19);
    static constexpr SField AddressRounding = Bits(3, 18, 13);
    // 0x200 is bit 9 of word 1: CubeAddressing for Welk, but a MaxLod of 2 steps for Ryss.
    constexpr SamplerImage() : CCommand{Disable.Mask(), 0x200, 0, AddressRounding.Mask()} {}
};

struct WelkSamplerFields {
    // Six bits of fraction: a level of 1.5 is 96 here and 384 in Ryss's steps.
    static constexpr float kLodScale = 64.0f;
    static constexpr SField FiltersDiffer = Bit(0, 27);
    static constexpr SField MagFilter = Bits(0, 19, 17);
    static constexpr SField MinFilter = Bits(0, 16, 14);
    static constexpr SField LodBias = Bits(0, 13, 3);
    static constexpr SField Comparison = Bits(0, 2, 0);
    static constexpr SField MinLod = Bits(1, 31, 22);
    static constexpr SField MaxLod = Bits(1, 21, 12);
    static constexpr SField CubeAddressing = Bit(1, 9);
    static constexpr SField AddressU = Bits(1, 8, 6);
    static constexpr SField AddressV = Bits(1, 5, 3);
    static constexpr SField AddressW = Bits(1, 2, 0);
};

struct RyssSamplerFields {
    static constexpr float kLodScale = 256.0f;
    // The filters have swapped places: Welk keeps MagFilter in these bits.
    static constexpr SField MinFilter = Bits(0, 19, 17);
    static constexpr SField MagFilter = Bits(0, 16, 14);
    static constexpr SField LodBias = Bits(0, 13, 1);
    static constexpr SField Anisotropic = Bit(0, 0);
    static constexpr SField MinLod = Bits(1, 31, 20);
    static constexpr SField MaxLod = Bits(1, 19, 8);
    static constexpr SField Comparison = Bits(1, 3, 1);
    static constexpr SField CubeAddressing = Bit(1, 0);
    static constexpr SField AddressU = Bits(3, 8, 6);
    static constexpr SField AddressV = Bits(3, 5, 3);
    static constexpr SField AddressW = Bits(3, 2, 0);
};

// The border colour of a sampler. Ryss takes four floats; Welk wants it in every format that a texture may have.
struct SWelkBorderColor {
    uint8_t Unorm8[4];
    float Float[4];
    uint16_t Half[4];
    uint16_t Unorm16[4];
    uint16_t Snorm16[4];
    uint8_t Snorm8[4];
};
// The colour is read by offset, so order and sizes are fixed: 4 + 16 + 8 + 8 + 8 + 4 bytes,
// without padding.
static_assert(sizeof(SWelkBorderColor) == 48 && offsetof(SWelkBorderColor, Snorm8) == 44);

} // namespace Orrin3D
