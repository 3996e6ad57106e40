#pragma once

#include "d3d10/shaders/translation/pending_declarations.h"
#include "d3d10/shaders/translation/token_reader.h"
#include "d3d10/shaders/translation/translator.h"

namespace D3D10 {

// The translation that all stages share. An object serves one shader, and may throw std::bad_alloc.
class CShaderCompiler {
public:
    using Status = Orrin3D::Status;

    Status Compile(std::span<const uint32_t> tokens, STranslatedBuffers& buffers);

protected:
    explicit CShaderCompiler(Orrin3D::CShader& shader) : m_Shader(shader) {}
    ~CShaderCompiler() = default;

    // A stage takes what is its own and passes the rest on to these.
    virtual Status TranslateInstruction(CTokenInstruction& instruction);
    virtual Status DeclareInput(const SOperand& input, Orrin3D::SystemValue value,
                                const CTokenInstruction& instruction);
    virtual Status DeclareOutput(const SOperand& output, Orrin3D::SystemValue value,
                                 const CTokenInstruction& instruction);
    virtual void DeclareIndexRange(Tokens::OperandType type, uint32_t first, uint32_t last);
    virtual void FlushPendingDeclarations();
    virtual void FillHoles();
    virtual Orrin3D::SILSource TranslateSourceOperand(const SOperand& operand, Orrin3D::ILDataType type);
    // The temporary after the program's own. It takes discarded results and lives no longer than one instruction.
    virtual uint32_t GetScratchTemp();

    Status EmitInstruction(const Orrin3D::SDecodedILInstruction& instruction);
    Status EmitSync(uint32_t flags);

    CPendingDeclarations m_Inputs;
    CPendingDeclarations m_Outputs;
    std::optional<uint32_t> m_TempCount;
    std::optional<Orrin3D::ILOpcode> m_FunctionStart; // Of the subroutine or body being translated.

private:
    Status DeclareRegister(CTokenInstruction& instruction, bool isInput, bool hasName);
    Status DeclareResource(CTokenInstruction& instruction);
    Status DeclareLinkage(CTokenInstruction& instruction);
    Status DeclareTemps(uint32_t count);
    Status DeclareIndexableTemp(CTokenInstruction& instruction);
    void DeclareImmediateConstantBuffer(CTokenInstruction& instruction);

    Status TranslateOperation(CTokenInstruction& instruction);
    Orrin3D::SDecodedILInstruction ReadOperation(CTokenInstruction& instruction, Orrin3D::ILOpcode opcode);
    // An instruction that the opcode table translates on its own: operands in order, nothing else to it.
    Status EmitTableInstruction(CTokenInstruction& instruction, Orrin3D::ILOpcode opcode,
                                Orrin3D::ILComparison comparison);
    Orrin3D::SILDestination TranslateDestinationOperand(const SOperand& operand, bool saturate);
    Status EmitLabel(const SOperand& label);
    Status EmitSampleWithLod(Orrin3D::SDecodedILInstruction sample, const Orrin3D::SILSource& level);
    Status EmitInterfaceCall(CTokenInstruction& instruction);

    Orrin3D::CShader& m_Shader;
    STranslatedBuffers m_Buffers;
};

} // namespace D3D10
