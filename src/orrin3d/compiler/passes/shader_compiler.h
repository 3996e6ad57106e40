// Prepares the IL of a new shader for the kernel programs: cuts it into functions, simplifies them, and lowers what the
// decomposers do not translate. docs/il-passes.md says what a prepared program can still hold.
#pragma once

#include "orrin3d/compiler/passes/compiler_options.h"
#include "orrin3d/hardware/hardware_description.h"
#include "orrin3d/shaders/shader.h"
#include "plinth/object.h"

namespace Orrin3D {

class CHullShader;

// It keeps nothing between calls, so threads may share one as long as each has a shader of its own.
class CShaderCompiler : public Plinth::CObject<CAllocator> {
public:
    // Analyses, rewrites and finalizes the shader; of a hull shader, every phase. One that is finalized already, or has
    // no program, is left alone. After a failure the shader is good for nothing.
    Status RunPasses(CShader& shader, const SShaderCompilerOptions& options) const;

    // How many internal registers the shader may take for pushed constants.
    virtual uint32_t GetDirectConstantBufferLimit(const CShader& shader) const = 0;

protected:
    explicit CShaderCompiler(const SHardwareLimits& limits) : m_Limits(limits) {}

    // The passes that only some generations have.
    virtual Status LowerSwitches(CShader& shader) const = 0;
    virtual Status CollapseInterfaceForwarders(CShader& shader) const = 0;
    virtual void SelectRegisterTemporaryArrays(CShader& shader) const = 0;
    virtual Status ApplyViewLevelClamps(CShader& shader) const = 0;

    const SHardwareLimits m_Limits;

private:
    Status PrepareHull(CHullShader& hull, const SShaderCompilerOptions& options) const;
    Status PrepareProgram(CShader& shader, const SShaderCompilerOptions& options) const;
    Status Optimize(CShader& shader, const SShaderCompilerOptions& options) const;
    Status Lower(CShader& shader, const SShaderCompilerOptions& options, bool hasCalls) const;
};

// Welk's decomposers translate switches themselves, and it has no interfaces. Its surfaces know no clamp of a
// resource's own on its levels, so its programs check the levels that they read themselves.
class CWelkShaderCompiler : public CShaderCompiler {
public:
    explicit CWelkShaderCompiler(const SHardwareLimits& limits) : CShaderCompiler(limits) {}

    uint32_t GetDirectConstantBufferLimit(const CShader&) const override { return kInternalRegisterCount; }

private:
    Status LowerSwitches(CShader&) const override { return Status::Success; }
    Status CollapseInterfaceForwarders(CShader&) const override { return Status::Success; }
    void SelectRegisterTemporaryArrays(CShader&) const override {}
    Status ApplyViewLevelClamps(CShader& shader) const override;
};

class CRyssShaderCompiler final : public CWelkShaderCompiler {
public:
    CRyssShaderCompiler(const Platform::SAdapterInfo& adapter, const SPlatformLimits& limits);

    uint32_t GetDirectConstantBufferLimit(const CShader& shader) const override;

private:
    Status LowerSwitches(CShader& shader) const override;
    Status CollapseInterfaceForwarders(CShader& shader) const override;
    void SelectRegisterTemporaryArrays(CShader& shader) const override;
    Status ApplyViewLevelClamps(CShader&) const override { return Status::Success; }

    Platform::Generation m_Generation;
    bool m_HasPackedLocalIds;
    uint32_t m_GroupPayloadRegisterCount; // What the threads of one compute group have between them.
};

// The compilers of each generation; null without memory. A compiler can also stand on the stack.
Plinth::CRef<CShaderCompiler> CreateWelkShaderCompiler(const SHardwareLimits& limits);
Plinth::CRef<CShaderCompiler> CreateRyssShaderCompiler(const Platform::SAdapterInfo& adapter,
                                                       const SPlatformLimits& limits);
// The compiler of the adapter's generation.
Plinth::CRef<CShaderCompiler> CreateShaderCompiler(const Platform::SAdapterInfo& adapter,
                                                   const SHardwareDescription& hardware);

} // namespace Orrin3D
