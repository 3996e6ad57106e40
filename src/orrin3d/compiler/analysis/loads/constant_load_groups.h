#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <span>
#include <vector>

namespace Orrin3D {

class COrvLIRInstruction;

// One channel-serial constant load that may join a group: it reads one channel of one 16-byte register.
struct SConstantLoadReference {
    COrvLIRInstruction* Load = nullptr;
    uint8_t ExecWidth = 0;
    uint8_t Channel = 0; // 0 to 3
    uint32_t BufferIndex = 0;
    uint32_t Offset = 0;               // the register
    ValueNumber IndexValue = kNoValue; // none for a direct load
    uint32_t LoadKind = 0;             // 0 direct, 1 indexed
};

// Loads of one buffer, index, width and kind that one load serves: of one register, or once it became a pair, of two.
struct SConstantLoadGroup {
    uint32_t BufferIndex = 0;
    ValueNumber IndexValue = kNoValue;
    uint8_t ExecWidth = 0;
    bool IsPair = false;
    uint32_t LoadKind = 0;
    uint32_t FirstOffset = 0;
    uint32_t SecondOffset = 0; // of a pair
    uint8_t ChannelMask = 0;   // of a single group: bit c for channel c; moves into the pair mask
    uint8_t PairMask = 0;      // of a pair: channels 0-3 of the first offset, 4-7 of the second
    std::vector<SConstantLoadReference*> References;

    bool HasIdentityOf(const SConstantLoadReference& key) const
    {
        return BufferIndex == key.BufferIndex && IndexValue == key.IndexValue && ExecWidth == key.ExecWidth &&
               LoadKind == key.LoadKind;
    }
};

// How far the search for a group reaches. The window is the groups of the current block, which lie first.
// Within the window a load joins a single group at its offset or a pair at either, and a single group at another offset
// becomes a pair for it, unless the mode says otherwise.
enum class ConstantGroupingMode : uint32_t {
    SameOffsetOutside = 0,    // behind the window only single groups at the load's offset
    BlockWithoutPairs = 1,    // nothing behind the window, and no group becomes a pair
    BlockOnly = 2,            // nothing behind the window
    SameOffsetOutsideToo = 3, // as SameOffsetOutside
    PairsOutside = 4,         // behind the window also pairs, but no single group becomes one
    Everywhere = 5,           // behind the window as within it
};

// Finds the group, newest first, that can take the load, and notes the load's channel in it (a single group at another
// offset may become a pair for it). Null when none can: the caller then starts a group at the front of the list.
SConstantLoadGroup* FindDCBContext(std::span<SConstantLoadGroup* const> newestFirst, const SConstantLoadReference& key,
                                   uint32_t window, ConstantGroupingMode mode);

} // namespace Orrin3D
