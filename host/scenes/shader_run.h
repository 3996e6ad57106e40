// Runs one shader of the application's through the driver's interface: binds it with all else that a draw or a
// dispatch needs, so that the driver compiles its kernel, and reads output 0 back where asked to.
#pragma once

#include "host/runtime/device.h"
#include "host/shader/shader.h"

#include <optional>

namespace Host {

struct SShaderRun {
    bool Run = false;      // Read output 0 back; for a vertex or a pixel shader.
    SBytes Constants = {}; // Constant buffer 0, where it is not empty.
};

// Output 0 of the first vertex or of the one pixel, bit for bit, when the run asked for it.
std::optional<Shader::Vector> RunShader(CDevice& device, const Shader::SShader& shader, const SShaderRun& run);

} // namespace Host
