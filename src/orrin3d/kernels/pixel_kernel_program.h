#pragma once

#include "orrin3d/compiler/decomposer/stages/pixel_state_key.h"
#include "orrin3d/kernels/kernel_program.h"

namespace Orrin3D {

class COrvPixelShaderSymbolTable;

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
