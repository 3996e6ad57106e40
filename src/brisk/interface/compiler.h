// The public face of the CPU shader compiler: the compiler and the callbacks it hands to its code generators. The
// pipeline never sees the compiler's classes, only these interfaces and the factories.
#pragma once

#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

// The stage of a compile: the Direct3D program types, then two of the pipeline's own.
enum class ShaderStage : uint32_t {
    Pixel = 0,
    Vertex = 1,
    Geometry = 2,
    Hull = 3,
    Domain = 4,
    Compute = 5,
    BuiltIn = 6, // the pipeline's own shaders
    Tyx = 7,
};

constexpr uint32_t ToNumber(ShaderStage stage)
{
    return static_cast<uint32_t>(stage);
}

// Sampling operations as the code generators ask the callbacks for their routines.
struct SampleOperation {
    static constexpr uint32_t Sample = 1;
    static constexpr uint32_t SampleC = 2;
    static constexpr uint32_t SampleL = 3;
    static constexpr uint32_t SampleD = 5;
    static constexpr uint32_t SampleCLz = 6;
    static constexpr uint32_t Gather4 = 7; // to 10, the four gather forms
};

// Implemented by the pipeline and called only by the code generators. Both answers are byte offsets into the
// pipeline's sampler record, where it keeps the addresses of its routines and the sampler description.
class ICompilerCallbacks {
public:
    [[nodiscard]] virtual uint64_t GetSamplerCodeOffset(uint32_t operation, uint32_t resourceWord, uint32_t width,
                                                        uint8_t flag) noexcept = 0;
    [[nodiscard]] virtual uint64_t GetSamplerDescriptionOffset() noexcept = 0;

protected:
    ~ICompilerCallbacks() = default;
};

class ICompiler {
public:
    virtual void Release() = 0;
    // Compiles `count` records (read, never changed) into the container. Returns 0, the code of the BriskException
    // that stopped the compile, -2 when memory ran out, -1 for an encoder or generator result, -3 for anything else.
    // The processor's floating-point control word is as before on every way out.
    [[nodiscard]] virtual int32_t Compile(ICodeContainer* container, const DUDI::DecodedInstruction* records,
                                          uint32_t count, uint32_t stage, ICompileOptions* options) = 0;
    virtual void SetDumpOption(uint8_t enable, const char* folder) = 0;
    // A byte that every later compile hands to the encoder's code writer.
    virtual void SetEncoderFlag(uint8_t flag) = 0;
    virtual void SetCallDepthCheck(uint8_t enable) = 0;
    virtual ~ICompiler() = default;
};

// Each returns null on any failure and lets no exception out. CreateCompiler and CreateShaderContext first run,
// once per process, the encoder's initialisation and the builders of the static context layouts.
ICompiler* CreateCompiler(ICompilerCallbacks* callbacks) noexcept;
ICompileOptions* CreateCompileOptions() noexcept;

// The CPU level a compile runs at, from the requested one and the processor. Throws BriskException -5.
[[nodiscard]] uint32_t ResolveCpuLevel(uint32_t requested);

} // namespace WGFShaderCompiler
