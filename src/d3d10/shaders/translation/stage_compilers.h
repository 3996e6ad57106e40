// The declarations and system values that only one stage has.
#pragma once

#include "d3d10/shaders/translation/shader_compiler.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"

namespace D3D10 {

// The base and m_StageShader are bound to the same shader object. Stage code sees its concrete
// type through m_StageShader and needs no cast to reach what only that kind of shader has.
template <typename TShader>
class CStageCompiler : public CShaderCompiler {
public:
    explicit CStageCompiler(TShader& shader) : CShaderCompiler(shader), m_StageShader(shader) {}

protected:
    using SystemValue = Orrin3D::SystemValue;

    // A reference and not a copy, so the shader must outlive its compiler.
    TShader& m_StageShader;
};

class CVertexShaderCompiler final : public CStageCompiler<Orrin3D::CVertexShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    // The instruction is const here, so an override can look at fields of the opcode token with
    // Get but can't read further words. The operand arrives already read.
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
};

class CPixelShaderCompiler final : public CStageCompiler<Orrin3D::CPixelShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    // Not const, unlike in the declaration methods, because reading an operand takes its words off
    // the instruction. Operands must therefore be read once each and in stream order.
    Status TranslateInstruction(CTokenInstruction& instruction) override;
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
    Status DeclareOutput(const SOperand& output, SystemValue value, const CTokenInstruction& instruction) override;
    void FlushPendingDeclarations() override;
    Orrin3D::SILSource TranslateSourceOperand(const SOperand& operand, Orrin3D::ILDataType type) override;
};

class CGeometryShaderCompiler final : public CStageCompiler<Orrin3D::CGeometryShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    Status TranslateInstruction(CTokenInstruction& instruction) override;
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
};

class CHullShaderCompiler final : public CStageCompiler<Orrin3D::CHullShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    Status TranslateInstruction(CTokenInstruction& instruction) override;
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
    void DeclareIndexRange(Tokens::OperandType type, uint32_t first, uint32_t last) override;
    void FlushPendingDeclarations() override;
    uint32_t GetScratchTemp() override;

    Status BeginPhase(Orrin3D::HullPhaseKind kind);
    // Fork and join phases have separate opcodes for their instance counts and separate operand
    // types for their instance ids, so the kind is passed along.
    Status DeclareInstanceCount(Orrin3D::HullPhaseKind kind, uint32_t count);
    Status DeclareInstanceId(Orrin3D::HullPhaseKind kind);

    // A hull shader's output registers name control point data in the control point phase and
    // patch constants in the fork and join phases. The same register number can occur in both, so
    // the two sets are kept apart.
    CPendingDeclarations m_PatchConstants;
    CPendingDeclarations m_OutputControlPoints;
};

class CDomainShaderCompiler final : public CStageCompiler<Orrin3D::CDomainShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    Status TranslateInstruction(CTokenInstruction& instruction) override;
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
    void DeclareIndexRange(Tokens::OperandType type, uint32_t first, uint32_t last) override;
};

class CComputeShaderCompiler final : public CStageCompiler<Orrin3D::CComputeShader> {
public:
    using CStageCompiler::CStageCompiler;

private:
    Status TranslateInstruction(CTokenInstruction& instruction) override;
    Status DeclareInput(const SOperand& input, SystemValue value, const CTokenInstruction& instruction) override;
    // Each kind of thread id has a register of its own, and an unused one must stay undeclared.
    void FillHoles() override {}
};

} // namespace D3D10
