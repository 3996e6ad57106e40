#pragma once

#include <cstdint>

namespace Orrin3D {

// The optional steps of a compile, and the modes of others.
enum class CompileOption : uint64_t {
    None = 0,
    ValueNumbering = 1ull << 0,
    DirectConstantBlocks = 1ull << 1,  // merges the loads of one block of a constant buffer
    IndexedConstantBlocks = 1ull << 2, // the same for loads through an index
    CopyPropagation = 1ull << 3,       // of replicating moves
    SaturateFolding = 1ull << 4,
    LatencyMotion = 1ull << 5,
    AtomicSendRuns = 1ull << 6,   // only together with LatencyMotion
    MessageRegisters = 1ull << 7, // for the processors that have a message register file
    CoalesceCopies = 1ull << 8,   // and partial writes with their previous values
    CoalesceSplits = 1ull << 9,
    CoalesceJoins = 1ull << 10,
    InstructionScheduling = 1ull << 14, // of the finished kernel
    ConstantFolding = 1ull << 15,
    LoopInvariantMotion = 1ull << 16,
    ScalarConversion = 1ull << 17, // computes uniform values once
    LoadBufferBlocks = 1ull << 18, // never run: the merged load has no native form
    RotateRegisters = 1ull << 19,  // spreads values over the file, which leaves the scheduler more freedom
    Peephole = 1ull << 20,
    PeepholeMode = 1ull << 21, // the mode argument of the peephole pass
    RegisterBanks = 1ull << 22,
    ScalarAtomics = 1ull << 24,
    DoubleRoundTrips = 1ull << 25,
    AccumulatorChaining = 1ull << 26,
    SplitWideALU = 1ull << 27,
    SourceForwarding = 1ull << 30,
    ComputeLoadCoalescing = 1ull << 31,
    SplitValues = 1ull << 32, // lets a colouring that runs short split values that a spill would not store, once
    ReportPressurePasses = 1ull << 33, // lets a compile ask to be repeated without the passes that raise the pressure
    ConditionalMotion = 1ull << 34,
    SimplifyALU = 1ull << 35,
};

constexpr CompileOption operator|(CompileOption a, CompileOption b)
{
    return static_cast<CompileOption>(static_cast<uint64_t>(a) | static_cast<uint64_t>(b));
}

struct SCompileOptions {
    CompileOption Enabled = CompileOption::None;
    uint32_t ConstantGroupingLevel = 0; // how direct constant loads are merged, up to 5; 0 for not at all
    uint32_t ReservedTopRegisters = 0;  // which values get only when nothing else is left
    // The graph follows one channel. Otherwise it follows the thread, which runs on from a then-part into its else.
    bool SinglePath = false;

    constexpr bool Has(CompileOption anyOf) const
    {
        return (static_cast<uint64_t>(Enabled) & static_cast<uint64_t>(anyOf)) != 0;
    }

    constexpr void Clear(CompileOption options)
    {
        Enabled = static_cast<CompileOption>(static_cast<uint64_t>(Enabled) & ~static_cast<uint64_t>(options));
    }
};

// What the kernel programs compile with. "Parallel" is every stage but pixel and compute.
namespace CompileOptions {

using enum CompileOption;

constexpr CompileOption kCommon =
    ValueNumbering | DirectConstantBlocks | IndexedConstantBlocks | CopyPropagation | SaturateFolding | LatencyMotion |
    CoalesceCopies | CoalesceSplits | InstructionScheduling | ConstantFolding | LoopInvariantMotion | RotateRegisters |
    Peephole | PeepholeMode | RegisterBanks | SplitValues | ReportPressurePasses | ConditionalMotion | SimplifyALU;

constexpr SCompileOptions kWelkParallel = {kCommon | MessageRegisters | LoadBufferBlocks | SourceForwarding};
constexpr SCompileOptions kRyssParallel = {kCommon | CoalesceJoins | LoadBufferBlocks | SourceForwarding, 0, 0, true};
constexpr SCompileOptions kWelkPixel = {kCommon | MessageRegisters | ScalarConversion, 5};
constexpr SCompileOptions kRyssPixel = {kCommon | CoalesceJoins | ScalarAtomics | DoubleRoundTrips | SplitWideALU, 5, 0,
                                        true};
constexpr SCompileOptions kCompute = kRyssPixel;

} // namespace CompileOptions

} // namespace Orrin3D
