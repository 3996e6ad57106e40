#pragma once

#include "orrin3d/kernels/kernel_program.h"

namespace Orrin3D {

// One kernel, which runs two vertices at a time. Its payload: the header, the pushed constants, the inputs.
class CVertexShaderKernelProgram final : public CWelkKernelProgram {
public:
    CVertexShaderKernelProgram(const SKernelTarget& target, CShader& shader)
        : CWelkKernelProgram(target, &shader), m_Shader(shader)
    {
    }

    Status Compile() override;

private:
    SKernelSource Prepare();

    CShader& m_Shader;
};

} // namespace Orrin3D
