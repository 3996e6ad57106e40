/*
 * Reads and writes MXCSR, which belongs to a thread, so a word must be restored on the thread that
 * saved it.
 */
#include "brisk/front/float_control.h"

#include <xmmintrin.h>

namespace WGFShaderCompiler {

uint32_t CFloatControlGuard::SaveFloatControl()
{
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(saved & kCompileFloatControlMask);
    return saved;
}

void CFloatControlGuard::RestoreFloatControl(uint32_t saved)
{
    _mm_setcsr(saved);
}

} // namespace WGFShaderCompiler
