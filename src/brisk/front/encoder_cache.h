// The two encoders that a compiler keeps from one compile to the next: one for the SSE levels and one for AVX, each
// made on first use.
#pragma once

#include <cstdint>
#include <memory>

namespace WGFShaderCompilerEncoder {
class CEncoder;
} // namespace WGFShaderCompilerEncoder

namespace WGFShaderCompiler {

class CEncoderCache {
public:
    CEncoderCache();
    ~CEncoderCache();
    CEncoderCache(const CEncoderCache&) = delete;
    CEncoderCache& operator=(const CEncoderCache&) = delete;

    // Levels 1 and 2 share the encoder of the SSE table, level 3 has the one of the AVX table. Throws
    // BriskException -5 for a level outside 1 to 3.
    [[nodiscard]] WGFShaderCompilerEncoder::CEncoder& GetEncoder(uint32_t level);

private:
    std::unique_ptr<WGFShaderCompilerEncoder::CEncoder> m_Encoders[2];
};

} // namespace WGFShaderCompiler
