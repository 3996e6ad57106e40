#pragma once

#include "orrin3d/compiler/decomposer/stages/hull_decomposer.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/hull_shader.h"

namespace Orrin3D {

// One kernel after Welk, which a group of threads runs for each patch. Each phase is compiled on its own and the
// kernel is their code one after the other: the control-point phase, two points to a thread; then each fork phase and
// each join phase on a thread of its own, with a barrier wherever a phase reads what other threads wrote; and the end
// of the thread. Every phase reads the same payload: the header, the pushed constants and the input control points,
// or the handles of control points too large for it.
class CHullShaderKernelProgram final : public CWelkKernelProgram {
public:
    CHullShaderKernelProgram(const SKernelTarget& target, CHullShader& shader)
        : CWelkKernelProgram(target, &shader), m_Shader(shader)
    {
    }

    Status Compile() override;

    uint32_t GetThreadCount() const { return m_ThreadCount; }

private:
    uint32_t ChooseThreadCount() const;
    std::vector<SHullPhasePlan> PlanPhases() const;
    Status CompilePhase(CHullMiniShader& phase, const SHullPhasePlan& plan, std::vector<std::byte>& code);
    SKernelSource Prepare(const CHullMiniShader& phase, const SHullPhasePlan& plan);

    CHullShader& m_Shader;
    SPatchEntryLayout m_Entry;
    uint32_t m_ThreadCount = 1;
    bool m_PullsInputs = false;
    uint32_t m_InputHeaderVectors = 0;
    uint32_t m_ScratchRegisters = 0;
};

} // namespace Orrin3D
