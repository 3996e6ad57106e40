/*
 * Checks how a compute program's SIMD width is chosen under the Ryss and the Welk rules, without
 * compiling a shader. Tables pair a group's size and barrier use, together with hardware limits,
 * with the outcome expected for them. The choosing functions reach SFakeCompiler through a
 * callback that records each attempt and returns a scripted result, so the tests can check which
 * widths were tried, and in what order, as well as the one taken. The Ryss plan, the thread count
 * and the need for a barrier are computed without attempts and are tested directly.
 */
#include "orrin3d/kernels/compute_width.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tests {
namespace {

using namespace Orrin3D;

// Marks the group as declared; the cases for an undeclared group start from a bare
// SComputeGroupFacts instead.
SComputeGroupFacts Group(uint32_t x, uint32_t y, uint32_t z, bool barrier)
{
    return {.IsDeclared = true, .UsesBarrier = barrier, .Size = {x, y, z}};
}

// Threads of 8 execution units of 8 threads, and of one unit of 4, where SIMD32 is preferred from 65 channels on.
SHardwareLimits RyssLimits(uint32_t units = 8, uint32_t threads = 8)
{
    SHardwareLimits limits;
    limits.ExecutionUnitsPerThreadGroup = units;
    limits.ThreadsPerExecutionUnit = threads;
    return limits;
}

// Twelve units of five threads make 60, which the barrier case of 64 channels just exceeds. The
// Welk cases set ExecutionUnitCount, where the Ryss ones set ExecutionUnitsPerThreadGroup.
SHardwareLimits WelkLimits()
{
    SHardwareLimits limits;
    limits.ExecutionUnitCount = 12;
    limits.ThreadsPerExecutionUnit = 5;
    return limits;
}

// Answers each attempt as told for its width and records what was asked.
struct SFakeCompiler {
    struct SAnswer {
        uint32_t Channels;
        SComputeAttemptResult Result;
        // Defaults to success, so a case names a status only where the attempt is to fail.
        Status Returned = Status::Success;
    };
    std::vector<SAnswer> Answers;
    std::vector<SComputeAttempt> Asked;

    // The callback keeps a pointer to this object, so the object must outlive it, and every
    // callback made here appends to the same record.
    ComputeAttemptCompiler Function()
    {
        return [this](const SComputeAttempt& attempt, SComputeAttemptResult& result) {
            // Recorded before an answer is looked up, so attempts that fail are counted too.
            Asked.push_back(attempt);
            // The first answer for a width wins; a second one for the same width would never be
            // reached.
            for (const SAnswer& answer : Answers) {
                if (answer.Channels == attempt.Channels()) {
                    result = answer.Result;
                    return answer.Returned;
                }
            }
            // A width without an answer compiles with a default result. Assigning it also clears
            // whatever an earlier attempt left in the caller's result.
            result = {};
            return Status::Success;
        };
    }

    std::vector<uint32_t> Widths() const
    {
        std::vector<uint32_t> widths;
        for (const SComputeAttempt& attempt : Asked) {
            widths.push_back(attempt.Channels());
        }
        return widths;
    }
};

TEST(ComputeWidth, RyssPlanFollowsTheGroupSize)
{
    using Factors = std::optional<std::array<uint32_t, 2>>;
    // With a barrier, the threads of the limits must hold the whole group: 64 threads of 8
    // channels hold 512, too few for 600, so 16 is preferred; 4 threads of 16 hold 64, too few for
    // 100, so 32 is. Without a barrier that bound does not apply, and 100 channels stay at 8
    // although they make 13 threads.
    const struct {
        const char* Name;
        SComputeGroupFacts Facts;
        SHardwareLimits Limits;
        uint32_t Preferred;
        // Each factor is one less than its count, so 128 threads split as 2 by 64 give {1, 63}.
        // Empty where no split is needed or none exists.
        Factors Layout;
    } kCases[] = {
        {"fits eight channels a thread", Group(8, 8, 1, true), RyssLimits(), 8, {}},
        {"barrier over many threads", Group(600, 1, 1, true), RyssLimits(), 16, {}},
        // 75 threads of 8 are laid out as 3 by 25.
        {"no barrier, even threads", Group(600, 1, 1, false), RyssLimits(), 8, Factors{{2, 24}}},
        {"no barrier, power of two", Group(32, 32, 1, false), RyssLimits(), 8, Factors{{1, 63}}},
        // 67 threads have no divisor to split them by.
        {"no barrier, prime threads", Group(536, 1, 1, false), RyssLimits(), 16, {}},
        {"wide budget exceeded", Group(100, 1, 1, true), RyssLimits(1, 4), 32, {}},
        // Not usable for 32 or 16, and few enough threads for one counter.
        {"wide without barrier", Group(100, 1, 1, false), RyssLimits(1, 4), 8, {}},
        {"undeclared group", SComputeGroupFacts{}, RyssLimits(), 8, {}},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.Name);
        const SComputeWidthPlan plan = PlanRyssComputeWidth(each.Facts, each.Limits);
        EXPECT_EQ(plan.PreferredWidth, each.Preferred);
        EXPECT_EQ(plan.LayoutFactors, each.Layout);
    }
}

TEST(ComputeWidth, RyssFallsBackAsEachAttemptCompiles)
{
    const SComputeAttemptResult spilled{.Spilled = true};
    const SComputeAttemptResult retry{.WantsRetry = true};
    const struct {
        const char* Name;
        SComputeGroupFacts Facts;
        SHardwareLimits Limits;
        // Too long a program rules out an unforced width before it is attempted: 5000 skips 32 and
        // 9000 skips 16. A forced width ignores the length, as the case with 100000 shows.
        uint32_t Instructions;
        // Widths not listed here compile cleanly, so an empty list accepts the first width tried.
        std::vector<SFakeCompiler::SAnswer> Answers;
        // The exact sequence of widths, so an extra attempt fails the case just as a missing one
        // does.
        std::vector<uint32_t> Asked;
        uint32_t Width;
        // The highest index of each counter, not a count: 1000 channels at 16 need 63 threads,
        // rounded up, which gives 62. Where the plan's split is used, its factors land in the
        // first and last places, so 75 threads give {2, 0, 24}; at 16 the same group needs 38
        // threads and one counter, 37.
        std::array<uint32_t, 3> Counters;
    } kCases[] = {
        // 1000 channels fill more than 85% of the SIMD16 threads, so SIMD32 is tried first.
        {"wide taken", Group(1000, 1, 1, true), RyssLimits(), 100, {}, {32}, 32, {0, 0, 31}},
        {"wide spills", Group(1000, 1, 1, true), RyssLimits(), 100, {{32, spilled}}, {32, 16}, 16, {0, 0, 62}},
        {"wide wants retry", Group(1000, 1, 1, true), RyssLimits(), 100, {{32, retry}}, {32, 16}, 16, {0, 0, 62}},
        {"wide too long", Group(1000, 1, 1, true), RyssLimits(), 5000, {}, {16}, 16, {0, 0, 62}},
        // The preferred width is forced however it compiled.
        {"forced middle",
         Group(1000, 1, 1, true),
         RyssLimits(),
         100,
         {{32, retry}, {16, retry}},
         {32, 16},
         16,
         {0, 0, 62}},
        {"forced wide", Group(100, 1, 1, true), RyssLimits(1, 4), 100000, {{32, spilled}}, {32}, 32, {0, 0, 3}},
        // Below the preferred width SIMD16 is tried, and only a retry wish rejects it.
        {"middle spills", Group(64, 1, 1, true), RyssLimits(), 100, {{16, spilled}}, {16}, 16, {0, 0, 3}},
        {"middle wants retry", Group(64, 1, 1, true), RyssLimits(), 100, {{16, retry}}, {16, 8}, 8, {0, 0, 7}},
        {"middle too long", Group(64, 1, 1, true), RyssLimits(), 9000, {}, {8}, 8, {0, 0, 7}},
        {"two counters", Group(600, 1, 1, false), RyssLimits(), 100, {{16, retry}}, {16, 8}, 8, {2, 0, 24}},
        {"two counters at 16", Group(600, 1, 1, false), RyssLimits(), 100, {}, {16}, 16, {0, 0, 37}},
        // An attempt that is not forced and does not compile gives way to the next width.
        {"wide fails",
         Group(1000, 1, 1, true),
         RyssLimits(),
         100,
         {{32, {}, Status::Failed}},
         {32, 16},
         16,
         {0, 0, 62}},
        {"middle fails", Group(64, 1, 1, true), RyssLimits(), 100, {{16, {}, Status::Failed}}, {16, 8}, 8, {0, 0, 7}},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.Name);
        SFakeCompiler compiler{each.Answers, {}};
        SComputeWidthChoice choice;
        ASSERT_EQ(ChooseRyssComputeWidth(each.Facts, each.Limits, each.Instructions, compiler.Function(), choice),
                  Status::Success);
        EXPECT_EQ(compiler.Widths(), each.Asked);
        EXPECT_EQ(choice.Width, each.Width);
        EXPECT_EQ(choice.ThreadCounters, each.Counters);
    }
}

TEST(ComputeWidth, RyssAttemptsHaveTheirShapeAndOnlyForcedOrMemoryFailuresEndTheChoice)
{
    SFakeCompiler compiler;
    SComputeWidthChoice choice;
    compiler.Answers = {{32, {.Spilled = true}}, {16, {.WantsRetry = true}}};
    ASSERT_EQ(ChooseRyssComputeWidth(Group(1000, 1, 1, true), RyssLimits(), 100, compiler.Function(), choice),
              Status::Success);
    // Stops the test here if an attempt is missing, since the lines below index both.
    ASSERT_EQ(compiler.Asked.size(), 2u);
    // An attempt at 32 channels is made of two halves of 16, and a value of 16 channels takes two
    // registers of eight.
    EXPECT_EQ(compiler.Asked[0].Width, 16u);
    EXPECT_EQ(compiler.Asked[0].Halves, 2u);
    EXPECT_EQ(compiler.Asked[0].RegistersPerValue, 2u);
    EXPECT_FALSE(compiler.Asked[0].IsForced);
    EXPECT_EQ(choice.WideFallback, ComputeFallback::Spilled);
    // 64 threads of 8 channels hold only 512 of the 1000, so 16 is the preferred width here. It is
    // forced, and its wish for a retry does not end the choice.
    EXPECT_TRUE(compiler.Asked[1].IsForced);
    EXPECT_EQ(compiler.Asked[1].Halves, 1u);

    // A forced width that fails, and a lack of memory at any width, end the choice.
    compiler = {{{32, {}, Status::Failed}}, {}};
    // Four threads need 32 channels each to hold this group, so 32 is forced and no narrower width
    // is tried after it fails.
    EXPECT_EQ(ChooseRyssComputeWidth(Group(100, 1, 1, true), RyssLimits(1, 4), 100, compiler.Function(), choice),
              Status::Failed);
    EXPECT_EQ(compiler.Widths(), std::vector<uint32_t>{32});
    // Replacing the whole object empties the record as well as the answers, so Widths shows only
    // the next call. Here 16 is not forced, yet running out of memory still stops the choice
    // before 8.
    compiler = {{{16, {}, Status::OutOfMemory}}, {}};
    EXPECT_EQ(ChooseRyssComputeWidth(Group(64, 1, 1, true), RyssLimits(), 100, compiler.Function(), choice),
              Status::OutOfMemory);
    EXPECT_EQ(compiler.Widths(), std::vector<uint32_t>{16});
    compiler = {{{16, {}, Status::Failed}}, {}};
    ASSERT_EQ(ChooseRyssComputeWidth(Group(64, 1, 1, true), RyssLimits(), 100, compiler.Function(), choice),
              Status::Success);
    // The same unforced width with an ordinary failure gives way to 8, and the choice keeps the
    // reason.
    EXPECT_EQ(choice.MiddleFallback, ComputeFallback::Refused);
}

TEST(ComputeWidth, WelkCompilesSimd8OnlyForGroupsThatFit)
{
    const struct {
        const char* Name;
        SComputeGroupFacts Facts;
        std::vector<SFakeCompiler::SAnswer> Answers;
        // A group of at most 8 channels goes straight to 8. A larger one starts at 16 and falls
        // back to 8 only if it fits; a group without a barrier fits even with 256 channels.
        std::vector<uint32_t> Asked;
        Status Returned;
        // Zero where the choice fails.
        uint32_t Width;
    } kCases[] = {
        {"small group", Group(2, 2, 2, true), {}, {8}, Status::Success, 8},
        {"an empty axis counts as one", Group(4, 0, 1, true), {}, {8}, Status::Success, 8},
        {"nine channels", Group(3, 3, 1, true), {}, {16}, Status::Success, 16},
        {"spills though it fits", Group(3, 3, 1, true), {{16, {.Spilled = true}}}, {16, 8}, Status::Success, 8},
        // 64 channels with a barrier are more than 12 units of 5 threads hold: spilling is allowed, SIMD8 never tried.
        {"large group spills", Group(64, 1, 1, true), {{16, {.Spilled = true}}}, {16}, Status::Success, 16},
        {"large group fails", Group(64, 1, 1, true), {{16, {}, Status::Failed}}, {16}, Status::Failed, 0},
        {"no barrier", Group(256, 1, 1, false), {{16, {}, Status::Failed}}, {16, 8}, Status::Success, 8},
        {"out of memory", Group(3, 3, 1, true), {{16, {}, Status::OutOfMemory}}, {16}, Status::OutOfMemory, 0},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.Name);
        SFakeCompiler compiler{each.Answers, {}};
        SComputeWidthChoice choice;
        EXPECT_EQ(ChooseWelkComputeWidth(each.Facts, WelkLimits(), compiler.Function(), choice), each.Returned);
        EXPECT_EQ(compiler.Widths(), each.Asked);
        EXPECT_EQ(choice.Width, each.Width);
        // Groups that start at 8 are left out, as the check concerns the first attempt at 16. That
        // attempt may spill only where the group does not fit, because then there is no narrower
        // width to turn to.
        if (!compiler.Asked.empty() && compiler.Asked[0].Channels() == 16) {
            EXPECT_EQ(compiler.Asked[0].MaySpill, !WelkThreadGroupFits(each.Facts, WelkLimits()));
        }
    }
}

TEST(ComputeWidth, ThreadsAndBarrierOfAGroup)
{
    // Threads are rounded up, so 1000 channels at 32 make 32 threads. A width of 12, a group of
    // 2048 channels and an undeclared group have no valid count, and then no barrier is reported
    // even if the shader uses one. A group that fits one thread needs none either, having no other
    // thread to wait for.
    const struct {
        SComputeGroupFacts Facts;
        uint32_t Width;
        uint32_t Threads;
        bool NeedsBarrier;
    } kCases[] = {
        {Group(1000, 1, 1, true), 16, 63, true},
        {Group(1000, 1, 1, true), 32, 32, true},
        {Group(8, 1, 1, true), 8, 1, false},
        {Group(64, 1, 1, false), 8, 8, false},
        {Group(1000, 1, 1, true), 12, kInvalidThreadCount, false},
        {Group(32, 32, 2, true), 16, kInvalidThreadCount, false},
        {SComputeGroupFacts{.UsesBarrier = true}, 8, kInvalidThreadCount, false},
    };
    for (const auto& each : kCases) {
        EXPECT_EQ(ComputeThreadsPerGroup(each.Facts, each.Width), each.Threads);
        EXPECT_EQ(ComputeNeedsBarrier(each.Facts, each.Width), each.NeedsBarrier);
    }
}

} // namespace
} // namespace Tests
