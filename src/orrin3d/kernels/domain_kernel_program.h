#pragma once

#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/domain_shader.h"

namespace Orrin3D {

// One kernel after Welk, which runs two points of a patch at a time and writes each as a vertex. Its payload: the
// header with the entries of the two vertices, the domain points with the patch's handle and id, the pushed constants,
// and then the patch's entry from behind its header: the patch constants and the control points, which both points
// share. A patch of more than 128 registers leaves its control points out, and the kernel reads them from the entry
// through the patch's handle. The entry is laid out as the hull shader writes it, which the domain shader's own
// declarations do not tell.
class CDomainShaderKernelProgram final : public CWelkKernelProgram {
public:
    CDomainShaderKernelProgram(const SKernelTarget& target, CDomainShader& shader, const SPatchEntryLayout& patch)
        : CWelkKernelProgram(target, &shader), m_Shader(shader), m_Patch(patch)
    {
    }

    Status Compile() override;

    // The entry that the kernel reads.
    const SPatchEntryLayout& GetPatchEntryLayout() const { return m_Patch; }
    // Whether the control points stay in the entry, out of the payload.
    bool PullsInputs() const { return m_PullsInputs; }

private:
    bool ArePatchInputsTooLarge() const;
    SKernelSource Prepare();

    CDomainShader& m_Shader;
    SPatchEntryLayout m_Patch;
    bool m_PullsInputs = false;
};

} // namespace Orrin3D
