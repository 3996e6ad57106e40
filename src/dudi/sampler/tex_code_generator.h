// The texture code generator: one per logical processor, borrowed from the process pool while a view's routines are
// generated. It keeps the sample-position kernels that views install and the encoder it generates with.
#pragma once

#include "dudi/codegen/encoder_guard.h"
#include "dudi/sampler/sample_positions.h"

#include <cstdint>

namespace DUDI {

class CTexCodeGenerator {
public:
    CTexCodeGenerator() noexcept = default;
    CTexCodeGenerator(const CTexCodeGenerator&) = delete;
    CTexCodeGenerator& operator=(const CTexCodeGenerator&) = delete;

    // Entry q + 9 (k + 6 g): lane group g, 2^k samples, quality q.
    ViewRoutine m_KernelTable[kSamplePositionKernels] = {};
    CGeneratorEncoder m_Encoder;
};

// Fills the kernel table and makes the encoder: the generator, or null when the encoder cannot be made.
[[nodiscard]] CTexCodeGenerator* InitTexCodeGenerator(CTexCodeGenerator* generator);

} // namespace DUDI
