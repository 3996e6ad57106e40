/*
 * Finds out which instruction sets the processor and operating system support, and turns a
 * requested CPU level into one that can be used. The features come from CPUID and XCR0 unless a
 * forced set is in place, which a mutex guards. Resolution then depends only on the request and
 * those features.
 */
#include "brisk/front/cpu_level.h"

#include "brisk/interface/compiler.h"

#include <cpuid.h>
#include <mutex>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kCpuidFeatureLeaf = 1;
constexpr uint32_t kEcxSse41 = 1u << 19;
constexpr uint32_t kEcxOsXsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
// XCR0: the operating system saves the SSE and the AVX register state.
constexpr uint64_t kXcr0SseAvxState = 0x6;

uint64_t ReadXcr0()
{
    uint32_t low = 0;
    uint32_t high = 0;
    // ECX 0 selects XCR0, which comes back split over EDX (high half) and EAX (low half).
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
}

std::mutex g_ForcedLock;
bool g_Forced = false;
SCpuFeatures g_ForcedFeatures;

} // namespace

SCpuFeatures DecodeCpuFeatures(uint32_t leaf1Ecx, uint64_t xcr0)
{
    SCpuFeatures features;
    features.Sse41 = (leaf1Ecx & kEcxSse41) != 0;
    const bool avxReported = (leaf1Ecx & (kEcxOsXsave | kEcxAvx)) == (kEcxOsXsave | kEcxAvx);
    // Both state bits are needed: an XCR0 of 0x2 lacks one of them, so AVX counts as absent even
    // if the processor reports it.
    features.Avx = avxReported && (xcr0 & kXcr0SseAvxState) == kXcr0SseAvxState;
    return features;
}

SCpuFeatures ReadCpuFeatures()
{
    {
        std::lock_guard lock(g_ForcedLock);
        if (g_Forced) {
            return g_ForcedFeatures;
        }
    }
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    if (!__get_cpuid(kCpuidFeatureLeaf, &eax, &ebx, &ecx, &edx)) {
        return {};
    }
    // XGETBV faults unless the operating system has enabled it, which OSXSAVE reports.
    return DecodeCpuFeatures(ecx, (ecx & kEcxOsXsave) != 0 ? ReadXcr0() : 0);
}

void ForceCpuFeatures(const SCpuFeatures* features)
{
    std::lock_guard lock(g_ForcedLock);
    g_Forced = features != nullptr;
    g_ForcedFeatures = features ? *features : SCpuFeatures{};
}

uint32_t ResolveCpuLevel(uint32_t requested, const SCpuFeatures& features)
{
    switch (requested) {
    case CpuLevel::Best:
        return features.Avx ? CpuLevel::Avx : features.Sse41 ? CpuLevel::Sse41 : CpuLevel::Sse2;
    case CpuLevel::Sse2:
        return CpuLevel::Sse2;
    case CpuLevel::Sse41:
        if (features.Sse41) {
            return CpuLevel::Sse41;
        }
        break;
    case CpuLevel::Avx:
        if (features.Avx) {
            return CpuLevel::Avx;
        }
        break;
    default:
        break;
    }
    // An explicit level is never lowered: asking for Avx on a processor with only Sse41 ends here,
    // while Best would give Sse41.
    throw BriskException(BriskCode::CpuLevelUnsupported);
}

uint32_t ResolveCpuLevel(uint32_t requested)
{
    return ResolveCpuLevel(requested, ReadCpuFeatures());
}

} // namespace WGFShaderCompiler
