// The floating-point control word of a compile: the compiler folds constants with IEEE denormals whatever the
// caller's MXCSR, and hands the caller's word back on every way out.
#pragma once

#include "brisk/interface/control_word.h"

#include <cstdint>

namespace WGFShaderCompiler {

// MXCSR without flush-to-zero and denormals-are-zero, so that the compile sees IEEE denormals, and with its rounding
// control cleared: the folder rounds to nearest as the pipeline runs the code, whatever rounding the caller's thread
// has chosen.
inline constexpr uint32_t kCompileFloatControlMask =
    0xFFFF & ~(kFlushToZeroBit | kRoundingControlBits | kDenormalsAreZeroBit);

// Keeps the caller's MXCSR for the life of the guard and compiles with kCompileFloatControlMask applied.
class CFloatControlGuard {
public:
    CFloatControlGuard() : m_Saved(SaveFloatControl()) {}
    ~CFloatControlGuard() { RestoreFloatControl(m_Saved); }
    CFloatControlGuard(const CFloatControlGuard&) = delete;
    CFloatControlGuard& operator=(const CFloatControlGuard&) = delete;

    // Returns the MXCSR it found.
    [[nodiscard]] static uint32_t SaveFloatControl();
    static void RestoreFloatControl(uint32_t saved);

private:
    uint32_t m_Saved;
};

} // namespace WGFShaderCompiler
