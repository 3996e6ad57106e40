#pragma once

#include "orrin3d/shaders/shader.h"
#include "orrin3d/shaders/tessellation.h"

namespace Orrin3D {

struct SDomainShaderDescription {
    CShaderInputDecl PatchConstantInputs{kShaderRegisterCount};     // Those that the program reads.
    CShaderOutputDecl PatchConstantSignature{kShaderRegisterCount}; // All that the hull stage writes.
    TessellatorDomain Domain = TessellatorDomain::Quad;
    ComponentMask DomainPointMask = 0;
    uint32_t InputControlPointCount = 0;
};

class CDomainShader final : public CShader {
public:
    static Status Create(Plinth::CRef<CDomainShader>& shader) { return Make(shader); }
    CDomainShader() : CShader(ShaderStage::Domain, ShaderLevel::Model5_0, kShaderRegisterCount, kShaderRegisterCount) {}

    SDomainShaderDescription& Description() { return *m_Description; }
    const SDomainShaderDescription& Description() const { return *m_Description; }

    Plinth::CRef<CShader> Clone() const override { return Plinth::MakeRef<CDomainShader>(*this); }

    // The registers of each control point that the hull stage hands on: those of the signature, if it has any.
    const CShaderRegisterDecl& GetControlPointRegisters() const
    {
        const CShaderRegisterDecl& signature = Bindings().InputSignature;
        return signature.IsEmpty() ? Declarations().Inputs : signature;
    }

    Status AnalyzeInstructions() override
    {
        FillInputHoles();
        return CShader::AnalyzeInstructions();
    }

private:
    void OwnStageDescription() override { OwnCopy(m_Description); }
    // A control point's registers lie side by side in memory, so none may be missing.
    void FillInputHoles()
    {
        Declarations().Inputs.FillHoles(kMaskXYZW, InterpolationMode::Constant);
        Bindings().InputSignature.FillHoles(kMaskXYZW);
    }

    bool IsStageRegisterDeclared(const SILRegister& operand) const override
    {
        return operand.Is(ILRegisterType::PatchConstant) && IsDeclaredIn(Description().PatchConstantInputs, operand);
    }

    std::shared_ptr<SDomainShaderDescription> m_Description = std::make_shared<SDomainShaderDescription>();
};

} // namespace Orrin3D
