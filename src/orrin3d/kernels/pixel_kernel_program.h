#pragma once

#include "orrin3d/compiler/decomposer/stages/pixel_state_key.h"
#include "orrin3d/kernels/kernel_program.h"

namespace Orrin3D {

class COrvPixelShaderSymbolTable;

// After the SIMD8 kernel: whether a SIMD16 kernel is worth trying, and whether it is compiled from the start as a
// kernel under high pressure. `budget` is the general registers of one thread.
struct SSimd16Choice {
    bool Tries = false;
    bool HasHighPressure = false;
    bool operator==(const SSimd16Choice&) const = default;
};
SSimd16Choice ChooseSimd16(uint32_t simd8Pressure, uint32_t simd8ScratchRegisters, uint32_t budget);

// After the SIMD16 kernel: whether half as much again of its registers still fits a thread and its waits are long
// enough that twice the threads of an execution unit cannot fill them. `cycleRatio` is the scheduler's estimate.
bool Simd32PaysOff(uint32_t simd16Pressure, uint32_t simd16ScratchRegisters, uint32_t cycleRatio,
                   const SHardwareLimits& limits);

// Up to three kernels, for 8, 16 and 32 pixels a thread. A wider one is tried only if the one before leaves room for
// it, and is dropped if it would spill.
class CPixelShaderKernelProgram : public CWelkKernelProgram {
public:
    CPixelShaderKernelProgram(const SKernelTarget& target, CPixelShader& shader, const SPixelStateKey& key)
        : CWelkKernelProgram(target, &shader), m_Shader(shader), m_Key(key)
    {
    }

    Status Compile() override;

    // Gives the shadow comparisons that were compiled without a function this one.
    void RepatchComparisonFunction(CompareFunction function);

protected:
    enum Variant : uint32_t { Simd8, Simd16, Simd32 };

    // What follows from the shader alone.
    void DescribeShaderEffects();
    SPixelKernelVariant& VariantOf(Variant variant);

    // Both are gone once Compile has returned.
    CPixelShader& m_Shader;
    const SPixelStateKey& m_Key;

private:
    struct SKernel : SCompilePassResult {
        uint32_t CycleRatio = 0;
    };

    Status CompileKernels(COrvCodeGeneratorContext& context);
    Status CompileKernel(COrvCodeGeneratorContext& context, Variant variant, bool maySpill);
    bool AllowsSimd16() const;
    bool AllowsSimd32() const;
    bool GathersIndexedInputs() const;
    Status SetPixelScratchSize();

    // pixel_payload.cpp
    Status AnalyzeInputs();
    SKernelSource Prepare(Variant variant);
    void AssignInterpolationPayload(COrvPixelShaderSymbolTable& symbols) const;
    void AssignSystemConstants(COrvPixelShaderSymbolTable& symbols);
    void AssignAttributes(COrvPixelShaderSymbolTable& symbols) const;
    void AssignValues(COrvPixelShaderSymbolTable& symbols) const;

    std::array<SKernel, kVariantCount> m_Results;
    bool m_HasHighPressure = false;
};

// The program of a shader that comes with its kernels.
class CPixelShaderKernelProgramOffline final : public CPixelShaderKernelProgram {
public:
    using CPixelShaderKernelProgram::CPixelShaderKernelProgram;

    Status Compile() override;
};

} // namespace Orrin3D
