#pragma once

#include "orrin3d/compiler/decomposer/stages/hull_decomposer.h"
#include "orrin3d/kernels/hull_kernel_assembly.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/hull_shader.h"

#include <map>
#include <optional>

namespace Orrin3D {

// One kernel after Welk, which a group of threads runs for each patch. Each phase is compiled on its own, and the
// kernel is their code put together by hand (hull_kernel_assembly.h): the control-point phase, two points to a
// thread; the fork phases and the join phases, one to a thread, each thread choosing its own from a table; barriers
// wherever a phase reads what other threads wrote; and the end of the thread. Every phase reads the same payload: the
// header, the pushed constants and the input control points, or the handles of control points too large for it.
class CHullShaderKernelProgram final : public CWelkKernelProgram {
public:
    // `inputHeaderSize` is the header of the vertices that the vertex stage writes; without it, the one that the
    // shader's input signature tells.
    CHullShaderKernelProgram(const SKernelTarget& target, CHullShader& shader,
                             std::optional<uint32_t> inputHeaderSize = {})
        : CWelkKernelProgram(target, &shader), m_Shader(shader), m_InputHeaderSize(inputHeaderSize)
    {
    }

    Status Compile() override;

    uint32_t GetThreadCount() const { return m_ThreadCount; }
    // In registers, in front of each input control point.
    uint32_t GetInputHeaderSize() const { return m_InputHeaderVectors; }

private:
    uint32_t ChooseThreadCount() const;
    SHullPhasePlan PlanPhase(const CHullMiniShader& phase) const;
    Status CompilePhase(CHullMiniShader& phase, HullCode& code);
    Status ResolvePhaseCalls(const COrvCodeGeneratorContext& context);
    SKernelSource Prepare(const CHullMiniShader& phase, const SHullPhasePlan& plan);
    SHullAssemblyFacts DescribeAssembly() const;
    bool IsTraced() const;
    // The start and the end of a traced kernel's record, which spans all the phases.
    Status EmitTrace(const CHullMiniShader& phase, SHullKernelParts& parts) const;
    Status EmitKernel(const CHullMiniShader& phase, const HullCode& kernel);

    CHullShader& m_Shader;
    std::optional<uint32_t> m_InputHeaderSize;
    SPatchEntryLayout m_Entry;
    uint32_t m_ThreadCount = 1;
    bool m_PullsInputs = false;
    uint32_t m_InputHeaderVectors = 0;
    uint32_t m_ScratchRegisters = 0;
    uint32_t m_PayloadRegisters = 1; // the thread's, whatever the phase
    // The distance of each interface call site to each of its bodies, as a phase resolved it.
    std::map<std::pair<uint64_t, uint32_t>, uint32_t> m_CallDistances; // by body key and variant
};

} // namespace Orrin3D
