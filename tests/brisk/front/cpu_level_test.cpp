// The CPU level of a compile, from CPUID and XGETBV as they would read.
#include "brisk/front/cpu_level.h"

#include "brisk/interface/compiler.h"

#include <gtest/gtest.h>

using namespace WGFShaderCompiler;

namespace {

constexpr uint32_t kSse41 = 1u << 19, kOsXsave = 1u << 27, kAvx = 1u << 28;

int32_t ResolveOrCode(uint32_t requested, const SCpuFeatures& features)
{
    try {
        return static_cast<int32_t>(ResolveCpuLevel(requested, features));
    } catch (const BriskException& exception) {
        return exception.Code();
    }
}

struct SProcessor {
    const char* Name;
    uint32_t Ecx;
    uint64_t Xcr0;
    int32_t Levels[5]; // the answer to requests 0 to 4
};

const SProcessor kProcessors[] = {
    {"SSE2 only", 0, 0, {1, 1, -5, -5, -5}},
    {"SSE4.1", kSse41, 0, {2, 1, 2, -5, -5}},
    {"AVX without OS state", kSse41 | kOsXsave | kAvx, 0x3, {2, 1, 2, -5, -5}},
    {"AVX without OSXSAVE", kSse41 | kAvx, 0x7, {2, 1, 2, -5, -5}},
    {"AVX", kSse41 | kOsXsave | kAvx, 0x7, {3, 1, 2, 3, -5}},
    {"AVX, no SSE4.1 reported", kOsXsave | kAvx, 0x6, {3, 1, -5, 3, -5}},
};

TEST(CpuLevel, FollowsTheFeaturesOfEachProcessor)
{
    for (const SProcessor& processor : kProcessors) {
        const SCpuFeatures features = DecodeCpuFeatures(processor.Ecx, processor.Xcr0);
        for (uint32_t requested = 0; requested < 5; ++requested) {
            EXPECT_EQ(ResolveOrCode(requested, features), processor.Levels[requested])
                << processor.Name << ", level " << requested;
        }
    }
    EXPECT_EQ(ResolveOrCode(0xFFFFFFFF, DecodeCpuFeatures(kSse41 | kOsXsave | kAvx, 0x7)), -5);
}

// The run time's own reading of CPUID and XGETBV judges ours, on this processor or the one an emulator plays.
TEST(CpuLevel, ReadsWhatThisProcessorHas)
{
    __builtin_cpu_init();
    const SCpuFeatures features = ReadCpuFeatures();
    EXPECT_EQ(features.Sse41, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(features.Avx, __builtin_cpu_supports("avx") != 0);
}

TEST(CpuLevel, CanBeForcedForATest)
{
    const SCpuFeatures sse41{true, false};
    ForceCpuFeatures(&sse41);
    EXPECT_EQ(ResolveCpuLevel(0), 2u);
    EXPECT_THROW((void)ResolveCpuLevel(3), BriskException);
    ForceCpuFeatures(nullptr);
    // SSE2 is part of x86-64.
    EXPECT_EQ(ResolveCpuLevel(1), 1u);
    EXPECT_GE(ResolveCpuLevel(0), 1u);
}

} // namespace
