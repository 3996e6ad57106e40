/*
 * Finds out whether the channels read from an operand hold known constants, and whether these fit
 * one immediate. LookupChannelConstants gathers the words channel by channel; Uniform then looks
 * for one shared word and Packed for four small floats. Channels outside the mask must stay 0,
 * since equality compares the whole array.
 */
#include "orrin3d/compiler/lir/parallel/channel_constants.h"

#include "orrin3d/compiler/lir/folding/float_folding.h"

#include <bit>

namespace Orrin3D {

SChannelConstants SChannelConstants::Splat(uint32_t word, ComponentMask mask)
{
    SChannelConstants constants = {.Mask = mask};
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        constants.Words[channel] = HasComponent(mask, channel) ? word : 0;
    }
    return constants;
}

std::optional<uint32_t> SChannelConstants::Uniform() const
{
    // For mask 0b1010 this is the word of channel 1. An empty mask gives a count beyond the array,
    // so the remainder keeps the index in range, and the result is then empty.
    const uint32_t first = Words[static_cast<size_t>(std::countr_zero(Mask)) % kComponentCount];
    return Mask != 0 && *this == Splat(first, Mask) ? std::optional(first) : std::nullopt;
}

std::optional<uint32_t> SChannelConstants::Packed() const
{
    return EncodePackedVectorFloatImmediate(Words);
}

std::optional<SChannelConstants> LookupChannelConstants(const COrvLIRInstruction& instruction, uint32_t source,
                                                        ComponentMask mask, EUType type, const COrvRegImmedMap& map)
{
    const SLIRSource& operand = instruction.Source(source);
    if (operand.IsEmpty() && instruction.IsSourceLiteral(source)) {
        return SChannelConstants::Splat(instruction.GetLiteral(source), mask);
    }
    // The processor negates unsigned sources too, in more than 32 bits.
    if (type == EUType::UD && operand.Negate) {
        return std::nullopt;
    }
    const ConstantType constantType = type == EUType::F   ? ConstantType::Float
                                      : type == EUType::D ? ConstantType::Signed
                                                          : ConstantType::Unsigned;
    SChannelConstants constants = {.Mask = mask};
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        if (HasComponent(mask, channel)) {
            const auto word =
                instruction.LookupSourceChannelConstant(source, operand.Swizzle[channel], constantType, map);
            // One unknown channel within the mask makes the whole operand unknown; channels
            // outside it are not looked up.
            if (!word) {
                return std::nullopt;
            }
            constants.Words[channel] = *word;
        }
    }
    return constants;
}

} // namespace Orrin3D
