// The processor features that decide which CPU level a compile may use, and the resolution of a requested level.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

struct SCpuFeatures {
    bool Sse41 = false;
    bool Avx = false; // the processor has it and the operating system saves its registers
};

// From CPUID leaf 1's ECX and the XCR0 word that XGETBV reads (consulted only when ECX reports OSXSAVE).
[[nodiscard]] SCpuFeatures DecodeCpuFeatures(uint32_t leaf1Ecx, uint64_t xcr0);
// This processor's features, read afresh on every call, or the forced ones.
[[nodiscard]] SCpuFeatures ReadCpuFeatures();
// Makes ReadCpuFeatures answer `features` until it is called with null. For tests of each level's choices.
void ForceCpuFeatures(const SCpuFeatures* features);

// The level for a requested one: 0 the best of the features, 1 always, 2 and 3 when present. Throws BriskException -5.
[[nodiscard]] uint32_t ResolveCpuLevel(uint32_t requested, const SCpuFeatures& features);

} // namespace WGFShaderCompiler
