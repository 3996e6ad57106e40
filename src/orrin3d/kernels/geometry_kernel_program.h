#pragma once

#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/geometry_shader.h"

#include <optional>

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
    // `inputHeaderSize` is the header of the vertices that the stage before writes; without it, the one that the
    // shader's own inputs tell.
    CGeometryShaderKernelProgram(const SKernelTarget& target, CGeometryShader& shader,
                                 std::optional<uint32_t> inputHeaderSize = {});

    Status Compile() override;

    URBDispatchMode GetDispatchMode() const { return m_Mode; }
    // In registers, in front of each input vertex.
    uint32_t GetInputHeaderSize() const { return m_InputHeaderSize; }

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
    uint32_t m_InputHeaderSize;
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
