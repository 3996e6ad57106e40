// How a compute kernel program chooses the channels of a thread, and how the walker lays out a group's threads.
//
// Each generation compiles at its widths in a fixed order and falls back to a narrower one on spilling or on the
// pipeline's wish to retry. The compiles themselves are the program's: it hands in a function that compiles one
// attempt and tells how that went.
#pragma once

#include "orrin3d/hardware/hardware_limits.h"
#include "orrin3d/hardware/status.h"

#include <array>
#include <functional>
#include <optional>

namespace Orrin3D {

struct SComputeShaderDescription;

// What the width depends on in the shader. The size of an undeclared group is 0.
struct SComputeGroupFacts {
    bool IsDeclared = false;
    bool UsesBarrier = false;
    std::array<uint32_t, 3> Size = {};

    static SComputeGroupFacts Of(const SComputeShaderDescription& description);
    // All of the group's channels, or 0 when it is not declared. A Welk counts an axis of size 0 as 1.
    uint32_t ChannelCount(bool zeroCountsAsOne = false) const;
};

// The most channels that one group may have.
inline constexpr uint32_t kMaxComputeGroupChannels = 1024;

// One compile: `Width` channels in each of `Halves` halves, with `RegistersPerValue` registers for a value.
struct SComputeAttempt {
    uint32_t Width = 8;
    uint32_t Halves = 1;
    uint32_t RegistersPerValue = 1;
    bool IsForced = false; // its kernel is taken however it compiled
    bool MaySpill = true;
    uint32_t Channels() const { return Width * Halves; }
};

struct SComputeAttemptResult {
    bool Spilled = false;
    bool WantsRetry = false; // the first retry answer of the pipeline
};

using ComputeAttemptCompiler = std::function<Status(const SComputeAttempt&, SComputeAttemptResult&)>;

// Why a width was not taken.
enum class ComputeFallback : uint8_t {
    None = 0,
    TooLong = 1, // the shader has too many instructions to try it
    Spilled = 5,
    WantsRetry = 6,
    Refused = 7, // no kernel could be made, as when a branch would reach too far, or its scratch would not fit
};

struct SComputeWidthChoice {
    uint32_t Width = 0; // 8, 16 or 32: the channels of the accepted kernel
    // The first, second and third counter maximum of the walker.
    std::array<uint32_t, 3> ThreadCounters = {};
    ComputeFallback WideFallback = ComputeFallback::None;   // of SIMD32, when it was considered
    ComputeFallback MiddleFallback = ComputeFallback::None; // of SIMD16
};

// The width that a Ryss compute program tries to keep, and a two-level layout of SIMD8 threads when one was found.
struct SComputeWidthPlan {
    uint32_t PreferredWidth = 8;
    std::optional<std::array<uint32_t, 2>> LayoutFactors;
};

// A Ryss thread can hold as many channels as this times its width before a wider kernel is preferred.
uint32_t RyssComputeThreadBudget(const SHardwareLimits& limits);
SComputeWidthPlan PlanRyssComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits);

// Tries SIMD32, then SIMD16, then SIMD8 as the plan allows. `instructionCount` is that of the whole shader. A failed
// attempt that is not forced falls back like one that spilled.
Status ChooseRyssComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits, uint32_t instructionCount,
                              const ComputeAttemptCompiler& compile, SComputeWidthChoice& choice);

// Whether the group may be spread over the execution units that a Welk group can use, and so compiled at SIMD8.
bool WelkThreadGroupFits(const SComputeGroupFacts& facts, const SHardwareLimits& limits);

// SIMD16 unless that spilled for a group that fits, then SIMD8. A Welk never compiles SIMD32.
Status ChooseWelkComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits,
                              const ComputeAttemptCompiler& compile, SComputeWidthChoice& choice);

// The threads of a group at a width; kInvalidThreadCount for an undeclared or too large group.
inline constexpr uint32_t kInvalidThreadCount = 0x7FFFFFFF;
uint32_t ComputeThreadsPerGroup(const SComputeGroupFacts& facts, uint32_t width);
// A barrier is only needed when the group has more than one thread.
bool ComputeNeedsBarrier(const SComputeGroupFacts& facts, uint32_t width);

} // namespace Orrin3D
