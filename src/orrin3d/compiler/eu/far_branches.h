#pragma once

#include "orrin3d/compiler/eu/label_resolver.h"

namespace Orrin3D {

// Instructions put into a kernel before the one that stood at `Before`.
struct SInsertedCode {
    uint32_t Before = 0;
    uint32_t Count = 0;

    // Where the instruction that stood at `index` lies once all of `inserted`, in order of place, are in.
    static uint32_t Moved(std::span<const SInsertedCode> inserted, uint32_t index);
};

// Gives the branches of a kernel longer than a jump field reaches a way to their targets, so that the kernel runs as
// it would if the fields were wide enough: a loop that jumps back too far jumps to an add to the instruction pointer
// just above its while; a branch that parks channels too far ahead parks them at a relay on the way, a pair of elses
// that lets the channels on the path go by and parks those that it wakes at the next relay or the target; and a break
// whose loop ends too far ahead leaves as a continue to the instruction after the while, which is where a break's
// channels come back. Relays lie on the straight path from the branch, inside no block that the branch is not in, and
// outside what a jump of the whole thread passes over. Fails for a Welk, for a kernel that branches by a register and
// where a branch cannot be carried so. `fields` are what the resolver collected, and become those of the new code.
Status ReachFarTargets(Platform::Generation generation, const SHardwareLimits& limits, const CLabelResolver& resolver,
                       std::vector<SEUInstruction>& code, std::vector<SBranchField>& fields,
                       std::vector<SInsertedCode>& inserted);

} // namespace Orrin3D
