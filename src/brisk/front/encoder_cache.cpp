/*
 * Picks the encoder for a CPU level and builds it on the first request; later requests get the
 * same object for as long as the cache lives.
 */
#include "brisk/front/encoder_cache.h"

#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/compile_options.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

CEncoderCache::CEncoderCache() = default;

// Defaulted here because unique_ptr needs the complete CEncoder type to delete it.
CEncoderCache::~CEncoderCache() = default;

WGFShaderCompilerEncoder::CEncoder& CEncoderCache::GetEncoder(uint32_t level)
{
    if (level < CpuLevel::Sse2 || level > CpuLevel::Avx) {
        throw BriskException(BriskCode::CpuLevelUnsupported);
    }
    const bool avx = level == CpuLevel::Avx;
    std::unique_ptr<WGFShaderCompilerEncoder::CEncoder>& encoder = m_Encoders[avx ? 1 : 0];
    if (!encoder) {
        encoder = std::make_unique<WGFShaderCompilerEncoder::CEncoder>(
            avx ? WGFShaderCompilerEncoder::VexInstructionTable : WGFShaderCompilerEncoder::LegacyInstructionTable);
    }
    return *encoder;
}

} // namespace WGFShaderCompiler
