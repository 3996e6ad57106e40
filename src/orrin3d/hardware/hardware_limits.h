#pragma once

#include <cstdint>

namespace Orrin3D {

// What the shader compiler and the kernel programs know of the execution units. The defaults are Welk's. Only the
// limits that something reads are here. A jmpi has no jump unit of its own: it counts in the unit of every other
// branch, where a unit of 0 would send it to the next instruction whatever its label.
struct SHardwareLimits {
    uint32_t GeneralRegisterCount = 128;     // Of one thread.
    uint32_t AllocatableRegisterCount = 128; // What the register allocator may use at most.
    uint32_t MessageRegisterCount = 24;
    uint32_t FlagRegisterCount = 2;
    uint32_t RegisterSize = 32; // In bytes.

    uint32_t ExecutionUnitCount = 12;
    uint32_t ExecutionUnitsPerThreadGroup = 12; // Those that can share one compute thread group.
    uint32_t ExecutionUnitIdCount = 16;         // The system routine keeps save areas for this many.
    uint32_t ThreadsPerExecutionUnit = 5;

    // Where the system routine keeps the offset of its save area.
    uint32_t SaveOffsetRegister = 0;
    uint32_t SaveOffsetDword = 4;

    uint32_t ThreadBudgetThreshold = 14;
    int32_t MinBranchDistance = -32768;
    int32_t MaxBranchDistance = 32767;
    uint32_t MinScratchSize = 1024; // In bytes for each thread.
    uint32_t MaxScratchSize = 2 * 1024 * 1024;
    uint32_t LoopBudget = 32768; // Of the unrolling pass.
    uint32_t KernelAlignment = 64;
};

// The most registers of a patch's URB data that the payload of a hull or domain thread brings. Input control points
// beyond it come as their handles, and a domain kernel reads a larger patch from its entry.
inline constexpr uint32_t kMostPushedPatchRegisters = 128;

} // namespace Orrin3D
