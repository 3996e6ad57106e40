// The texture code generator: one per logical processor, borrowed from the process pool while a view's routines are
// generated. It keeps the sample-position kernels that views install and the encoder it generates with.
//
// Every routine it makes takes the view record, the address of four signed 32-bit coordinates (x; y or a
// one-dimensional array's slice; z, a two-dimensional array's slice or a cube face; a cube array's cube index) and the
// 16-byte result (the value to store, for the store routine); routines with offsets take three signed texel offsets
// next, and sample-indexed routines the address of the sample index last. The view's extents, pitches, element size
// and sample count are constants of the code.
#pragma once

#include "dudi/codegen/encoder_guard.h"
#include "dudi/sampler/sample_positions.h"

#include <cstdint>

namespace WGFShaderCompilerEncoder {
class JitCodeBlock;
}

namespace DUDI {

class CShaderResourceView;

class CTexCodeGenerator {
public:
    CTexCodeGenerator() noexcept = default;
    CTexCodeGenerator(const CTexCodeGenerator&) = delete;
    CTexCodeGenerator& operator=(const CTexCodeGenerator&) = delete;

    // Generates every routine of a view that needs code, under the view's lock. 0 when the view has its routines; a
    // failure code when they could not be made, and the view then answers zeros everywhere, as the default view
    // does, until a later binding generates them.
    [[nodiscard]] uint32_t CompileViewRoutines(CShaderResourceView& view);

    // Entry q + 9 (k + 6 g): lane group g, 2^k samples, quality q.
    ViewRoutine m_KernelTable[kSamplePositionKernels] = {};
    CGeneratorEncoder m_Encoder;

private:
    struct SRoutineKind {
        uint32_t Mode; // bit 1: coordinates are checked; bit 0: texel offsets are added
        bool SampleIndexed;
        bool Store;
        bool Address;
    };
    [[nodiscard]] uint32_t GenerateLevels(CShaderResourceView& view);
    // One routine for level `level` into `block`; its entry, or 0 when nothing could be generated.
    [[nodiscard]] ViewRoutine CompileRoutine(const CShaderResourceView& view, uint32_t level, SRoutineKind kind,
                                             WGFShaderCompilerEncoder::JitCodeBlock& block);
    [[nodiscard]] ViewRoutine CompileZeroRoutine(uint32_t format, WGFShaderCompilerEncoder::JitCodeBlock& block);
};

// Fills the kernel table and makes the encoder: the generator, or null when the encoder cannot be made.
[[nodiscard]] CTexCodeGenerator* InitTexCodeGenerator(CTexCodeGenerator* generator);

} // namespace DUDI
