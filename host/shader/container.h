#pragma once

#include "host/shader/shader.h"

#include <span>

namespace Host::Shader {

// Takes the code and the signatures from a compiled-shader ("DXBC") file. The checksum is not verified.
// Throws CShaderError if the file is damaged or has no code.
SShader ReadContainer(std::span<const uint8_t> file);

} // namespace Host::Shader
