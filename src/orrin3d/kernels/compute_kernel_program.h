#pragma once

#include "orrin3d/kernels/compute_width.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/compute_shader.h"

namespace Orrin3D {

class CTarv_75ComputeShaderSymbolTable;

// One kernel for the walker at SIMD16, or at SIMD8 where sixteen channels would spill for a group that fits. Each
// thread receives its header, the pushed constants and the registers of compute_payload.h. The kernel first takes the
// channels that do not run out of its execution mask: its second instruction, a jump to a tail behind its last one,
// does that and comes back. The later generations derive and take their own steps where they differ.
class CWelkComputeShaderKernelProgram : public CWelkKernelProgram {
public:
    CWelkComputeShaderKernelProgram(const SKernelTarget& target, CComputeShader& shader)
        : CWelkKernelProgram(target, &shader), m_Shader(shader)
    {
    }

    Status Compile() final;

    // How the last compile chose its width; for the tests.
    const SComputeWidthChoice& GetWidthChoice() const { return m_Choice; }

protected:
    virtual bool IsForTarget() const { return m_Target.IsWelk(); }
    virtual Status ChooseWidth(const SComputeGroupFacts& facts, const ComputeAttemptCompiler& compile);
    virtual SKernelSource Prepare(const COrvCodeGeneratorContext& context, const SComputeAttempt& attempt);
    // Sees each attempt's allocated kernel.
    virtual void Inspect(const COrvCodeGeneratorContext&, COrvKernelFunctionList&) {}
    // Moves the kernel of the attempt that was taken from the context into the program.
    virtual Status TakeKernel(COrvCodeGeneratorContext& context);
    // What the state must know of the threads besides their width, their count and the barrier.
    virtual void DescribeThreads(const SComputeGroupFacts& facts);

    CComputeShader& m_Shader; // Gone once Compile has returned.
    SComputeWidthChoice m_Choice;

private:
    Status CompileAttempt(COrvCodeGeneratorContext& context, const SComputeAttempt& attempt,
                          SComputeAttemptResult& result);
    // Fails for scratch beyond what the front end can give a thread.
    Status SetComputeScratchSize();

    uint32_t m_ScratchRegisters = 0;
};

// Turns the kernel's second instruction, a no-operation, into a jump to six instructions appended behind it, which
// apply the execution mask and jump back, or end a thread that has no channel to run. Fails for a kernel of two
// instructions or less, or one whose second instruction is not a no-operation.
Status AppendWelkComputeTail(std::vector<std::byte>& kernel);

// One kernel for the walker, at the width that compute_width.h chooses. Each thread receives its header, the pushed
// constants, and then the identifiers of its channels within the group that the shader reads: the flattened index,
// then x, y and z, each a run of one dword per channel, or of one word where the adapter packs them.
class CRyssComputeShaderKernelProgram final : public CWelkComputeShaderKernelProgram {
public:
    using CWelkComputeShaderKernelProgram::CWelkComputeShaderKernelProgram;

protected:
    bool IsForTarget() const override { return !m_Target.IsWelk(); }
    Status ChooseWidth(const SComputeGroupFacts& facts, const ComputeAttemptCompiler& compile) override;
    SKernelSource Prepare(const COrvCodeGeneratorContext& context, const SComputeAttempt& attempt) override;
    void Inspect(const COrvCodeGeneratorContext& context, COrvKernelFunctionList& functions) override;
    Status TakeKernel(COrvCodeGeneratorContext& context) override;
    void DescribeThreads(const SComputeGroupFacts& facts) override;

private:
    bool ArePacked() const;
    // The registers of the identifiers, which follow the pushed constants.
    uint32_t AssignThreadIds(CTarv_75ComputeShaderSymbolTable& symbols) const;

    uint32_t m_ThreadIdRegisters = 0;
};

} // namespace Orrin3D
