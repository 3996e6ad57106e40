// The pipeline's code generators report a result code; what the encoder throws ends at their boundary.
#pragma once

#include "dudi/objects/result_codes.h"
#include "encoder/encoder_error.h"

#include <cstdint>
#include <new>

namespace DUDI {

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
