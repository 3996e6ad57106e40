// The pointers of compute programs: made from a buffer, a view or shared memory, moved, offset, selected, compared,
// and dereferenced by loads, stores and atomics. No Direct3D program uses them; the IL has them for hand-written ones.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

class COrvCodeGeneratorContext;

// What a pointer register may hold anywhere in the program, found once for the whole of it. A message names one
// surface for all its channels: an access through a pointer that may point into several sends one message for each
// surface that its channels name, in a loop, unless every channel is known to name the same.
struct SPointerFacts {
    struct SRegister {
        std::vector<uint32_t> Surfaces; // binding-table indices
        bool IsLoaded = false;          // read from memory, so it may be any pointer that the program made
        bool IsAligned = true;          // every byte address it holds is a multiple of 4
        // All channels hold a pointer into one surface, though which one may be known only when the program runs:
        // the surface comes from one instruction that gives every channel the same.
        bool IsSameInEveryChannel = true;
    };

    std::vector<SRegister> Registers;
    std::vector<uint32_t> AllSurfaces; // that any pointer is made for

    std::span<const uint32_t> SurfacesOf(uint32_t pointer) const;
    bool IsAligned(uint32_t pointer) const { return pointer < Registers.size() && Registers[pointer].IsAligned; }
    bool IsSameInEveryChannel(uint32_t pointer) const
    {
        return pointer < Registers.size() && Registers[pointer].IsSameInEveryChannel;
    }
};

// Where a pointer made from a register points; none for a register that cannot be pointed into.
// Memory of which each thread has its own copy lies in one surface for all threads that run at once: the thread's
// slot times the program's per-thread memory for each channel, then each region at its offset times the width, with
// the region of each channel behind that of the one before.
struct SPointerTarget {
    uint32_t Surface = 0;
    uint32_t Offset = 0;
    uint32_t ChannelStride = 0; // the bytes of a region of per-thread memory; 0 for any other target
};
std::optional<SPointerTarget> FindPointerTarget(const CShader& shader, const COrvCodeGeneratorContext& bindings,
                                                const SILSource& source);

SPointerFacts AnalysePointers(const CShader& shader, const COrvCodeGeneratorContext& bindings, uint32_t registerCount);

CSerialTranslation FindPointerTranslation(const CSerialTranslator& t);

} // namespace Orrin3D
