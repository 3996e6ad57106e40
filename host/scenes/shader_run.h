// Runs one shader of the application's through the driver's interface: binds it with all else that a draw or a
// dispatch needs, so that the driver compiles its kernel, and reads output 0 back where asked to.
#pragma once

#include "host/runtime/device.h"
#include "host/shader/shader.h"

#include <functional>
#include <optional>
#include <vector>

namespace Host {

struct SShaderRun {
    bool Run = false;      // Read output 0 back; for any stage but the hull and compute.
    SBytes Constants = {}; // Constant buffer 0, where it is not empty.
    // Called right before the draw or the dispatch of the shader, after the driver's own work of the set-up.
    std::function<void()> BeforeDraw = {};
    // Called with the shader's kernel once its draw or dispatch binds it, before it runs; for CompileShaderKernel.
    std::function<void(const std::vector<uint8_t>& code)> OnKernel = {};
};

// Output 0 of the first vertex or of the one pixel, bit for bit, when the run asked for it.
std::optional<Shader::Vector> RunShader(CDevice& device, const Shader::SShader& shader, const SShaderRun& run);

struct SShaderKernel {
    std::vector<uint8_t> Code; // the first kernel of the shader's stage that its draw or dispatch bound
    std::optional<Shader::Vector> Output;
};

// Runs the shader on a Direct3D 11 device of its own. The driver draws with kernels of its own too (uploads, clears,
// the copy that reads the output back), so the shader's kernel is taken from the draw of the shader alone. Throws
// when the driver bound none, or when the draw fails; the run's OnKernel has seen the kernel by then.
SShaderKernel CompileShaderKernel(CSystem& system, const Shader::SShader& shader, SShaderRun run);

} // namespace Host
