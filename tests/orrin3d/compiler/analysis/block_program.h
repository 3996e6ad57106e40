#pragma once

#include "orrin3d/compiler/analysis/kernel_decomposer.h"

#include <functional>

namespace Orrin3D::Tests {

// A kernel without IL whose only function a test writes, for passes that need no run on the model.
class CBlockProgram final : public IKernelDecomposer {
public:
    CBlockProgram(ShaderStage stage, uint32_t execWidth) : m_Stage(stage), m_ExecWidth(execWidth) {}

    std::function<void(COrvLIRInstructionList&)> Write;

    ShaderStage GetStage() const override { return m_Stage; }
    uint32_t GetExecWidth() const override { return m_ExecWidth; }
    bool UsesDiscard() const override { return false; }
    Status DecomposeProgram(const CShaderFunction&, COrvLIRInstructionList&) override { return Status::Failed; }
    Status DecomposeGeneratedFunction(COrvLIRInstructionList& list) override
    {
        Write(list);
        return Status::Success;
    }
    Status EmitSpill(const SSpillRequest&) override { return Status::Failed; }
    Status EmitFill(const SSpillRequest&) override { return Status::Failed; }

private:
    ShaderStage m_Stage;
    uint32_t m_ExecWidth;
};

} // namespace Orrin3D::Tests
