/*
 * Offers one constant load to the load groups from newest to oldest, and the first that accepts
 * records its channel in a mask. The mode and the number of leading groups still in the window
 * decide whether a group may gain a second offset. Adding the load to the group's references is
 * left to the caller.
 */
#include "orrin3d/compiler/analysis/loads/constant_load_groups.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kSecondOffsetChannels = 4;

bool StaysInBlock(ConstantGroupingMode mode)
{
    return mode == ConstantGroupingMode::BlockWithoutPairs || mode == ConstantGroupingMode::BlockOnly;
}

void BecomePair(SConstantLoadGroup& group, const SConstantLoadReference& key)
{
    // Copied before the mask is cleared: channels 0 and 2 (0x05), joined by channel 1 of the new
    // offset, give 0x05 | 1 << 5 = 0x25.
    group.PairMask = group.ChannelMask & 0x0F;
    group.ChannelMask = 0;
    group.SecondOffset = key.Offset;
    group.IsPair = true;
    group.PairMask |= 1u << (kSecondOffsetChannels + key.Channel);
}

// Whether the group takes the key, and if so notes its channel.
bool Take(SConstantLoadGroup& group, const SConstantLoadReference& key, bool isInWindow, ConstantGroupingMode mode)
{
    if (!group.IsPair) {
        if (key.Offset == group.FirstOffset) {
            group.ChannelMask |= 1u << key.Channel;
            return true;
        }
        // A refusal leaves the group unchanged, so the search can go on to older ones.
        const bool converts =
            mode == ConstantGroupingMode::Everywhere || (mode != ConstantGroupingMode::BlockWithoutPairs && isInWindow);
        if (converts) {
            BecomePair(group, key);
        }
        return converts;
    }
    const bool looksAtPairs =
        isInWindow || mode == ConstantGroupingMode::PairsOutside || mode == ConstantGroupingMode::Everywhere;
    if (!looksAtPairs) {
        return false;
    }
    if (key.Offset == group.FirstOffset) {
        group.PairMask |= 1u << key.Channel;
        return true;
    }
    if (key.Offset == group.SecondOffset) {
        group.PairMask |= 1u << (kSecondOffsetChannels + key.Channel);
        return true;
    }
    // A pair takes no third offset.
    return false;
}

} // namespace

SConstantLoadGroup* FindDCBContext(std::span<SConstantLoadGroup* const> newestFirst, const SConstantLoadReference& key,
                                   uint32_t window, ConstantGroupingMode mode)
{
    uint32_t remaining = window;
    for (SConstantLoadGroup* group : newestFirst) {
        if (StaysInBlock(mode) && remaining == 0) {
            return nullptr;
        }
        if (group->HasIdentityOf(key) && Take(*group, key, remaining > 0, mode)) {
            return group;
        }
        // Groups of another identity use up the window too, as it counts list positions; stopping
        // at zero keeps the unsigned count from wrapping.
        remaining -= remaining > 0 ? 1 : 0;
    }
    return nullptr;
}

} // namespace Orrin3D
