/*
 * Chooses how many channels each thread of a compute group runs, by planning from the group's size
 * and then compiling attempts through a callback until one is accepted. On Ryss a plan first names
 * the width that the group needs or prefers, and the attempts then go from wide to narrow; on Welk
 * there are only sixteen and then eight channels. No attempt follows an accepted one, because the
 * caller takes the kernel that the last attempt left behind. The functions at the end derive the
 * thread count and the need for a barrier from the chosen width.
 */
#include "orrin3d/kernels/compute_width.h"

#include "orrin3d/shaders/compute_shader.h"
#include "plinth/arithmetic.h"

#include <cmath>

namespace Orrin3D {
namespace {

// One counter of the walker reaches at most this many threads.
constexpr uint32_t kWalkerCounterLimit = 64;
// Above this many instructions an unforced attempt is not worth its compile time.
constexpr uint32_t kWideInstructionLimit = 4096;
// Limits the SIMD16 attempt in the same way; a kernel of exactly 8192 instructions is still tried.
constexpr uint32_t kMiddleInstructionLimit = 8192;
// SIMD32 is tried for a SIMD16 group that fills this share of the threads, in percent.
constexpr uint32_t kWideGroupShare = 85;

bool IsComputeWidth(uint32_t width)
{
    return width == 8 || width == 16 || width == 32;
}

bool HasValidSize(uint32_t channels)
{
    // Zero means an undeclared group or one with an empty axis.
    return channels != 0 && channels <= kMaxComputeGroupChannels;
}

// A group that has a barrier and more than one thread of the width.
bool IsUsableFor(const SComputeGroupFacts& facts, uint32_t width)
{
    const uint32_t channels = facts.ChannelCount();
    // Rounding up exceeds the width just when the channels do: 16 channels at width 16 stay at 16
    // and fail, while 17 become 32 and pass. The size check comes first, so that a saturated count
    // is never rounded.
    return facts.UsesBarrier && facts.IsDeclared && HasValidSize(channels) && Plinth::AlignUp(channels, width) > width;
}

// Splits the SIMD8 threads of a group that one counter cannot hold over two counters, if they divide evenly.
std::optional<std::array<uint32_t, 2>> FindLayoutFactors(uint32_t threads)
{
    // A number that is not prime has a divisor no greater than its root, so the search can stop
    // there. For 77 threads the root rounds to 9 and the search ends at 7, giving the last values
    // 6 and 10.
    const auto root = static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(threads))));
    uint32_t divisor = 2;
    while (threads % divisor != 0 && divisor < root) {
        ++divisor;
    }
    // The loop also ends at the root without having found a divisor, as for 67 threads.
    if (threads % divisor != 0) {
        return std::nullopt;
    }
    return std::array{divisor - 1, threads / divisor - 1};
}

std::array<uint32_t, 3> ThreadCountersFor(const SComputeGroupFacts& facts, const SComputeWidthPlan& plan,
                                          uint32_t width)
{
    // The factors count SIMD8 threads. A plan may carry them and still end at SIMD16, which is
    // tried first, and then they must be ignored.
    if (width == 8 && plan.LayoutFactors) {
        return {(*plan.LayoutFactors)[0], 0, (*plan.LayoutFactors)[1]};
    }
    const uint32_t threads = Plinth::DivideRoundingUp(facts.ChannelCount(), width);
    // A group of unknown size has no threads, and subtracting one would wrap around.
    return {0, 0, threads != 0 ? threads - 1 : 0};
}

} // namespace

SComputeGroupFacts SComputeGroupFacts::Of(const SComputeShaderDescription& description)
{
    SComputeGroupFacts facts;
    facts.UsesBarrier = description.UsesBarrier;
    if (description.ThreadGroupSize) {
        facts.IsDeclared = true;
        facts.Size = *description.ThreadGroupSize;
    }
    return facts;
}

uint32_t SComputeGroupFacts::ChannelCount(bool zeroCountsAsOne) const
{
    if (!IsDeclared) {
        return 0;
    }
    uint64_t channels = 1;
    for (const uint32_t axis : Size) {
        // A group of 8, 8 and 0 has no channels, or 64 if zero counts as one.
        channels *= zeroCountsAsOne && axis == 0 ? 1 : axis;
    }
    // Past the limit the exact number does not matter, only that it is too large.
    return static_cast<uint32_t>(std::min<uint64_t>(channels, UINT32_MAX));
}

uint32_t RyssComputeThreadBudget(const SHardwareLimits& limits)
{
    return limits.ExecutionUnitsPerThreadGroup * limits.ThreadsPerExecutionUnit;
}

SComputeWidthPlan PlanRyssComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits)
{
    const uint32_t channels = facts.ChannelCount();
    // Kept in 64 bits so that the products with the widths below cannot overflow.
    const uint64_t budget = RyssComputeThreadBudget(limits);
    SComputeWidthPlan plan;
    // Takes the narrowest width whose threads stay within the budget. With a budget of 56, up to
    // 448 channels prefer SIMD8, up to 896 SIMD16, and more SIMD32. An undeclared group counts as
    // 0 and prefers SIMD8.
    plan.PreferredWidth = channels <= 8 * budget ? 8 : channels <= 16 * budget ? 16 : 32;
    if (plan.PreferredWidth == 32 && !IsUsableFor(facts, 32)) {
        plan.PreferredWidth = 16;
    }
    // Without a barrier the budget does not bind the group, so SIMD8 is preferred again if the
    // walker can count its threads. At a budget of 56, 576 channels are 72 threads, which split
    // into 2 by 36, and 500 channels are 63 threads, which one counter holds. A multiple of eight
    // with at most 64 threads keeps SIMD16.
    if (plan.PreferredWidth == 16 && !IsUsableFor(facts, 16)) {
        const uint32_t threads = channels / 8;
        if (channels % 8 == 0 && threads > kWalkerCounterLimit) {
            plan.LayoutFactors = FindLayoutFactors(threads);
            if (plan.LayoutFactors) {
                plan.PreferredWidth = 8;
            }
        } else if (channels % 8 != 0 && threads + 1 <= kWalkerCounterLimit) {
            plan.PreferredWidth = 8;
        }
    }
    return plan;
}

Status ChooseRyssComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits, uint32_t instructionCount,
                              const ComputeAttemptCompiler& compile, SComputeWidthChoice& choice)
{
    choice = {};
    const SComputeWidthPlan plan = PlanRyssComputeWidth(facts, limits);
    const uint64_t budget = RyssComputeThreadBudget(limits);
    const uint32_t channels = facts.ChannelCount();

    // Runs one attempt and tells whether its kernel is taken.
    const auto attempt = [&](const SComputeAttempt& form, bool rejectsSpills, ComputeFallback& fallback,
                             bool& accepted) {
        SComputeAttemptResult result;
        // An attempt that a narrower one may replace gives way when the pipeline cannot make its kernel; only a lack
        // of memory, or a failure at the width that the group needs, ends the choice.
        if (const Status status = compile(form, result); !Succeeded(status)) {
            // A forced width has no narrower one to fall back to, so its failure is final.
            if (form.IsForced || status == Status::OutOfMemory) {
                return status;
            }
            fallback = ComputeFallback::Refused;
            return Status::Success;
        }
        // For the same reason a forced kernel is taken even if it spilled or wants a retry.
        if (form.IsForced) {
            accepted = true;
        } else if (rejectsSpills && result.Spilled) {
            fallback = ComputeFallback::Spilled;
        } else if (result.WantsRetry) {
            fallback = ComputeFallback::WantsRetry;
        } else {
            accepted = true;
        }
        return Status::Success;
    };

    bool accepted = false;
    // SIMD32 is either required or worth trying for a nearly full group: with a budget of 64, from
    // 871 channels on, since 16 * 64 * 85 / 100 gives 870.
    const bool triesWide = plan.PreferredWidth == 32 || (plan.PreferredWidth == 16 && IsUsableFor(facts, 16) &&
                                                         channels > 16 * budget * kWideGroupShare / 100);
    if (triesWide) {
        // The 32 channels are compiled as two halves of sixteen.
        const SComputeAttempt wide{
            .Width = 16, .Halves = 2, .RegistersPerValue = 2, .IsForced = plan.PreferredWidth == 32};
        if (!wide.IsForced && instructionCount > kWideInstructionLimit) {
            choice.WideFallback = ComputeFallback::TooLong;
        } else {
            RETURN_IF_FAILED(attempt(wide, true, choice.WideFallback, accepted));
        }
        choice.Width = accepted ? 32 : 0;
    }
    if (!accepted) {
        // Tried even when the plan prefers SIMD8; it is then unforced and may be refused, but
        // spilling alone does not reject it.
        const SComputeAttempt middle{.Width = 16, .RegistersPerValue = 2, .IsForced = plan.PreferredWidth == 16};
        if (!middle.IsForced && instructionCount > kMiddleInstructionLimit) {
            choice.MiddleFallback = ComputeFallback::TooLong;
        } else {
            RETURN_IF_FAILED(attempt(middle, false, choice.MiddleFallback, accepted));
        }
        choice.Width = accepted ? 16 : 0;
    }
    if (!accepted) {
        // A forced attempt never writes its fallback, so MiddleFallback keeps the reason why
        // SIMD16 was given up.
        RETURN_IF_FAILED(attempt({.Width = 8, .IsForced = true}, false, choice.MiddleFallback, accepted));
        choice.Width = 8;
    }
    choice.ThreadCounters = ThreadCountersFor(facts, plan, choice.Width);
    return Status::Success;
}

bool WelkThreadGroupFits(const SComputeGroupFacts& facts, const SHardwareLimits& limits)
{
    if (!facts.UsesBarrier) {
        return true;
    }
    // A barrier group of undeclared size cannot be shown to fit and is treated as too large.
    return facts.IsDeclared && facts.ChannelCount(true) <= limits.ThreadsPerExecutionUnit * limits.ExecutionUnitCount;
}

Status ChooseWelkComputeWidth(const SComputeGroupFacts& facts, const SHardwareLimits& limits,
                              const ComputeAttemptCompiler& compile, SComputeWidthChoice& choice)
{
    choice = {};
    const bool fits = WelkThreadGroupFits(facts, limits);
    // A small group that fits gains nothing from sixteen channels.
    if (!(fits && facts.IsDeclared && facts.ChannelCount(true) < 9)) {
        SComputeAttemptResult result;
        // Spilling is allowed only for a group that does not fit, as SIMD8 is not open to it.
        const Status status = compile({.Width = 16, .RegistersPerValue = 2, .MaySpill = !fits}, result);
        if (status == Status::OutOfMemory) {
            return status;
        }
        if (Succeeded(status) && !(fits && result.Spilled)) {
            choice.Width = 16;
            return Status::Success;
        }
        choice.MiddleFallback = Succeeded(status) ? ComputeFallback::Spilled : ComputeFallback::None;
    }
    if (fits) {
        SComputeAttemptResult result;
        const Status status = compile({.Width = 8}, result);
        if (status == Status::OutOfMemory) {
            return status;
        }
        if (Succeeded(status)) {
            choice.Width = 8;
            return Status::Success;
        }
    }
    return Status::Failed;
}

uint32_t ComputeThreadsPerGroup(const SComputeGroupFacts& facts, uint32_t width)
{
    const uint32_t channels = facts.ChannelCount();
    // 100 channels at width 16 make 7 threads, the last one partly filled.
    return IsComputeWidth(width) && HasValidSize(channels) ? Plinth::DivideRoundingUp(channels, width)
                                                           : kInvalidThreadCount;
}

bool ComputeNeedsBarrier(const SComputeGroupFacts& facts, uint32_t width)
{
    // A single thread has no other to wait for: 16 channels need the barrier at width 8 but not at
    // width 16. The answer must thus be asked again for each width.
    return facts.UsesBarrier && IsComputeWidth(width) && HasValidSize(facts.ChannelCount()) &&
           Plinth::DivideRoundingUp(facts.ChannelCount(), width) > 1;
}

} // namespace Orrin3D
