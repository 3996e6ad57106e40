/*
 * Checks that machine code placed in executable pages runs on a thread of the platform layer, and
 * that a path too long for its buffer comes back empty.
 */
#include "platform/process.h"
#include "platform/thread.h"

#include <cstring>
#include <gtest/gtest.h>

namespace OS {
namespace {

TEST(Process, GeneratedCodeRunsOnAThreadWithTheWindowsConvention)
{
    constexpr uint8_t kSumOfTwo[] = {0x8D, 0x04, 0x11, 0xC3}; // lea eax, [rcx + rdx]; ret
    struct SJob {
        void* Code = AllocateExecutablePages(4096);
        int Sum = 0;
    } job;
    ASSERT_NE(job.Code, nullptr);
    std::memcpy(job.Code, kSumOfTwo, sizeof(kSumOfTwo));

    const auto run = [](void* argument) {
        SJob& job = *static_cast<SJob*>(argument);
        // The code adds rcx and rdx, so the call must use the Microsoft convention to pass 40 and
        // 2 there.
        job.Sum = reinterpret_cast<int(ZOQ_MS_ABI*)(int, int)>(job.Code)(40, 2);
    };
    CThread thread;
    ASSERT_EQ(thread.Start(run, &job, 0x14000), 0u);
    thread.Join();
    EXPECT_EQ(job.Sum, 42);
    FreeExecutablePages(job.Code, 4096);
}

TEST(Process, APathThatDoesNotFitIsEmpty)
{
    char buffer[4096];
    const size_t length = ExecutablePath(buffer).size();
    // One character beyond the path's length is needed for it to fit.
    EXPECT_TRUE(ExecutablePath({buffer, length + 1}).ends_with("\\platform_tests"));
    EXPECT_TRUE(ExecutablePath({buffer, length}).empty());
}

} // namespace
} // namespace OS
