#pragma once

#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/geometry_shader.h"

namespace Orrin3D {

class COrvGeometryShaderSymbolTable;
class CRyssGeometryShaderSymbolTable;
class COrvGeometryShaderCodeGeneratorContext;
struct SGeometryKernelPlan;

// Two kernels. The first leaves the vertex header out, for output that is only streamed out; the second has it if the
// shader writes a position. After Welk a thread runs one or two objects: one invocation of a primitive each, or two
// instances of one primitive.
class CGeometryShaderKernelProgram final : public CWelkKernelProgram {
public:
    // A Welk kernel streams out itself what the shader's declaration asks for; after Welk the hardware does.
    CGeometryShaderKernelProgram(const SKernelTarget& target, CGeometryShader& shader)
        : CWelkKernelProgram(target, &shader), m_Shader(shader),
          m_StreamOutput(target.IsWelk() ? shader.Description().StreamOutput.Get() : nullptr)
    {
    }

    Status Compile() override;

    URBDispatchMode GetDispatchMode() const { return m_Mode; }

private:
    URBDispatchMode ChooseDispatchMode() const;
    uint32_t ValuesPerRegister() const;
    bool ArePatchInputsTooLarge() const;
    uint32_t ThreadsPerPrimitive() const;
    Status CompileKernel(COrvCodeGeneratorContext& context, bool writesVertexHeader);
    SKernelSource Prepare(const SGeometryKernelPlan& plan, uint32_t variant);
    uint32_t InputStride() const;
    void SetStreamOutputBindings(const COrvGeometryShaderCodeGeneratorContext& context);
    void AssignInputs(COrvGeometryShaderSymbolTable& symbols);
    void AssignInputHandles(CRyssGeometryShaderSymbolTable& symbols);

    CGeometryShader& m_Shader;
    const CStreamOutput* m_StreamOutput;
    URBDispatchMode m_Mode = URBDispatchMode::DualObject;
    bool m_PullsInputs = false;
    uint32_t m_ScratchRegisters = 0;
};

// Welk's stream output without a geometry shader: a shader of the driver's own passes on the vertices of the
// stage before, and a pair of its kernels is compiled for each of points, lines and triangles, which the state
// processor chooses by the topology.
class CStreamOutputKernelProgram final : public CWelkKernelProgram {
public:
    CStreamOutputKernelProgram(const SKernelTarget& target, CStreamOutput& streamOutput)
        : CWelkKernelProgram(target, nullptr), m_StreamOutput(streamOutput)
    {
    }

    Status Compile() override;

private:
    Status BuildPassThroughShader(uint32_t vertices, Plinth::CRef<CGeometryShader>& shader) const;

    CStreamOutput& m_StreamOutput;
};

} // namespace Orrin3D
