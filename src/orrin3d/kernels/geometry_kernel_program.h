#pragma once

#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/geometry_shader.h"

namespace Orrin3D {

class CGeometryShaderSymbolTable;
struct SGeometryKernelPlan;

// Two kernels. The first leaves the vertex header out, for output that is only streamed out; the second has it if the
// shader writes a position. After Welk a thread runs one or two objects: one invocation of a primitive each, or two
// instances of one primitive.
class CGeometryShaderKernelProgram final : public CWelkKernelProgram {
public:
    CGeometryShaderKernelProgram(const SKernelTarget& target, CGeometryShader& shader)
        : CWelkKernelProgram(target), m_Shader(shader)
    {
    }

    Status Compile() override;

    URBDispatchMode GetDispatchMode() const { return m_Mode; }

private:
    URBDispatchMode ChooseDispatchMode() const;
    Status CompileKernel(COrvCodeGeneratorContext& context, bool writesVertexHeader);
    SKernelSource Prepare(const SGeometryKernelPlan& plan, uint32_t variant);
    uint32_t InputStride() const;
    void AssignInputs(CGeometryShaderSymbolTable& symbols);

    CGeometryShader& m_Shader;
    URBDispatchMode m_Mode = URBDispatchMode::DualObject;
    uint32_t m_ScratchRegisters = 0;
};

} // namespace Orrin3D
