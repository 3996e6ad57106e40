// What the pipeline's code generators share: the encoder each owns, and the boundary at which what the encoder throws
// becomes a result code.
#pragma once

#include "dudi/objects/result_codes.h"
#include "encoder/encoder.h"
#include "encoder/encoder_error.h"

#include <cstdint>
#include <new>

namespace DUDI {

// A generator's encoder, made on Initialize.
class CGeneratorEncoder {
public:
    CGeneratorEncoder() noexcept = default;
    ~CGeneratorEncoder() { delete m_Encoder; }
    CGeneratorEncoder(const CGeneratorEncoder&) = delete;
    CGeneratorEncoder& operator=(const CGeneratorEncoder&) = delete;

    // 0, or 0x8007000E.
    [[nodiscard]] uint32_t Initialize()
    {
        if (!m_Encoder) {
            m_Encoder = WGFShaderCompilerEncoder::CreateEncoder();
        }
        return m_Encoder ? kSuccess : kOutOfMemory;
    }
    [[nodiscard]] WGFShaderCompilerEncoder::IEncoder* Get() const { return m_Encoder; }

private:
    WGFShaderCompilerEncoder::IEncoder* m_Encoder = nullptr;
};

// Runs `generate` (which returns a result code) and turns the encoder's exceptions into codes.
template <typename Generate>
[[nodiscard]] uint32_t GenerateGuarded(Generate generate)
{
    try {
        return generate();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const WGFShaderCompilerEncoder::EResultCode& error) {
        return error.Code();
    } catch (const WGFShaderCompilerEncoder::EListOutOfRange&) {
        return kFail;
    }
}

} // namespace DUDI
