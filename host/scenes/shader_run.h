// Runs one shader of the application's through the driver's interface: binds it with all else that a draw or a
// dispatch needs, so that the driver compiles it, and reads back what the stage hands on where asked to.
#pragma once

#include "host/runtime/device.h"
#include "host/shader/generator.h"
#include "host/shader/shader.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Host {

// Of a compute shader's u0, unless the run says otherwise.
constexpr uint32_t kDefaultComputeWords = 64;

struct SShaderRun {
    bool Run = false;                   // Read back what the stage hands on.
    std::vector<SBytes> Constants = {}; // Constant buffers 0, 1, ..., each where it is not empty.
    // The class instances that the shader is bound with, instance i for interface i, where it calls through interfaces.
    std::vector<Shader::SClassInstance> Instances = {};
    // The size of a compute shader's u0, all of which is read back, and of each other buffer that it declares.
    uint32_t ComputeWords = kDefaultComputeWords;
    // Textures of two dimensions and float texels at the views that the shader declares, and samplers that take their
    // nearest texel of the nearest level.
    std::vector<Shader::SGeneratedView> Views = {};
    std::vector<Shader::SGeneratedSampler> Samplers = {};
    // Called right before the draw or the dispatch of the shader, after the driver's own work of the set-up.
    std::function<void()> BeforeDraw = {};
    // Called with the shader's kernel once its draw or dispatch binds it, before it runs; for CompileShaderKernel.
    std::function<void(const std::vector<uint8_t>& code)> OnKernel = {};
};

// What a run read back, bit for bit.
struct SShaderOutput {
    // Output 0 of every vertex that the stage handed on, in order; of the one pixel; of each output control point of a
    // hull shader.
    std::vector<Shader::Vector> Vertices;
    // A hull shader's tessellation factors, in the order of its patch constants; none when the patch was culled.
    std::vector<uint32_t> Factors;
    bool IsCulled = false;
    std::vector<uint32_t> Words; // a compute shader's u0
};

// As zoq-host prints them: an "o0:" line a vertex, then a hull shader's "factors:", or "u0:" lines of four words.
std::vector<std::string> OutputLines(const SShaderOutput& output);

// What the run asked to read back. Throws std::invalid_argument for a shader that it cannot run, and what the device
// throws for a call that fails.
std::optional<SShaderOutput> RunShader(CDevice& device, const Shader::SShader& shader, const SShaderRun& run);

struct SShaderKernel {
    // The first kernel of the shader's stage that its draw or dispatch bound; empty when the draw bound none, as a
    // draw on the CPU path does.
    std::vector<uint8_t> Code;
    std::optional<SShaderOutput> Output;
};

// Runs the shader on a Direct3D 11 device of its own. The driver draws with kernels of its own too (uploads, clears,
// the copy that reads the output back), so the shader's kernel is taken from the draw of the shader alone. Throws
// when the draw fails, and for a pixel shader, which runs on the graphics processor on every device, when the driver
// bound no kernel for it; the run's OnKernel has seen the kernel by then.
SShaderKernel CompileShaderKernel(CSystem& system, const Shader::SShader& shader, SShaderRun run);

} // namespace Host
