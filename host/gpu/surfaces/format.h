#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Host::Gpu {

// Red, green, blue and alpha as a kernel holds them: integers for the integer formats, else the bits of floats.
using Texel = std::array<uint32_t, 4>;

enum class Encoding : uint8_t { Unorm, Srgb, Snorm, Uint, Sint, Float, SharedExponent };

// The block-compressed formats store blocks of 4 x 4 texels; the others store texels one by one.
enum class BlockCoding : uint8_t { None, Bc1, Bc2, Bc3, Bc4, Bc5, Bc6hUnsigned, Bc6hSigned, Bc7 };

inline constexpr uint32_t kBlockSide = 4;

struct SFormat {
    struct SChannel {
        uint8_t First = 0; // bit
        uint8_t Width = 0; // 0: the format lacks the channel
    };

    uint32_t Code;
    uint32_t Bytes;
    Encoding Numbers;
    std::array<SChannel, 4> Channels; // of a block format, only which channels it has
    BlockCoding Blocks = BlockCoding::None;

    bool IsBlock() const { return Blocks != BlockCoding::None; }
    bool IsInteger() const { return Numbers == Encoding::Uint || Numbers == Encoding::Sint; }

    // What a channel reads as when the format lacks it: 0, or 1 for alpha.
    uint32_t DefaultOf(uint32_t channel) const;
    // What a read outside the texture gives: 0 in the format's channels and the defaults of the others.
    Texel OutOfBounds() const;

    // Of one texel's element; faults on a block format, whose texels are read with DecodeBlockTexel.
    Texel Unpack(std::span<const uint8_t> element) const;

    // Converts by Direct3D's rules. Channels outside `writeMask`, and bits of no channel, keep their contents. Faults
    // on a block format, which nothing writes by the texel.
    void Pack(const Texel& texel, std::span<uint8_t> element, uint32_t writeMask = 0xF) const;
};

// By the 9-bit code of surface states and vertex elements. Faults on subsampled and unknown formats.
const SFormat& GetFormat(uint32_t code);

// As GetFormat, but null for a format that is not modelled.
const SFormat* FindFormat(uint32_t code);

} // namespace Host::Gpu
