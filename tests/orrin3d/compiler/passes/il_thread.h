// Executes IL with the reference interpreter's arithmetic. It throws CShaderError at whatever the shader does not
// declare, so a pass that forgets a declaration shows too.
#pragma once

#include "host/shader/interpreter.h"
#include "orrin3d/shaders/shader.h"

namespace Tests {

using Host::Shader::Registers;
using Host::Shader::Vector;

enum class ILForm { AsTranslated, AsPrepared };

// A shader's instructions in one sequence, with the jumps resolved.
struct SILProgram {
    SILProgram(const Orrin3D::CShader& shader, ILForm form);

    const Orrin3D::CShader& Shader;
    ILForm Form;
    std::vector<Orrin3D::SDecodedILInstruction> Instructions;
    std::vector<size_t> Next;   // Of an opener, an else or a label: the next such instruction or the end of its block.
    std::vector<size_t> Opener; // Of the end of a loop, a break or a continue: the opener of the block concerned.
    std::map<std::pair<Orrin3D::ILOpcode, uint32_t>, size_t> Labels;
};

struct SILEnvironment {
    std::span<const Registers> Vertices; // Or the one set of inputs.
    const Host::Shader::SPatch* Patch = nullptr;
    std::map<uint32_t, Host::Shader::SBuffer>* SharedMemory = nullptr;
    std::map<Orrin3D::ILRegisterType, Vector> Specials = {}; // The registers without a number.
};

class CILThread {
public:
    CILThread(const SILProgram& program, Host::Shader::SResources& resources, SILEnvironment environment);

    // Until the end, or an instruction that involves the quad or the group, which must be in uniform flow.
    void Run();
    bool HasEnded() const { return m_HasEnded; }
    Vector Differentiated() const;
    void Resume(const std::array<Vector, 4>& quad, size_t pixel);

    Registers Outputs = {};
    std::vector<Host::Shader::SEmittedVertex> Emitted;
    bool IsDiscarded = false;

private:
    using Instruction = Orrin3D::SDecodedILInstruction;
    using Operand = Orrin3D::SILRegister;

    const Instruction& Current() const { return m_Program.Instructions[m_Position]; }
    bool IsTaken(const Instruction& instruction) const;
    Vector Compare(const Instruction& instruction) const;

    void Execute(const Instruction& instruction);
    void Branch(const Instruction& instruction);
    void RepeatLoop(const Instruction& instruction);
    void EnterSwitch(uint32_t selector);
    void CallLabel(Orrin3D::ILOpcode kind, uint32_t label);
    void Compute(const Instruction& instruction);
    void AccessBuffer(const Instruction& instruction);
    void ReadTexture(const Instruction& instruction, const Vector& gradientX = {}, const Vector& gradientY = {});

    uint32_t Index(const Orrin3D::SILIndex& index) const;
    uint32_t Number(const Operand& operand) const { return operand.Register + Index(operand.Element); }
    Vector& Temporary(const Operand& operand) const;
    Vector Constant(uint32_t buffer, uint32_t element) const;
    Vector PushedConstants(uint32_t number) const;
    Vector ReadRegister(const Operand& operand) const;
    Vector Source(const Instruction& instruction, uint32_t number) const;
    void Write(const Instruction& instruction, Vector first, Vector second = {});

    const SILProgram& m_Program;
    Host::Shader::SResources& m_Resources;
    SILEnvironment m_Environment;
    size_t m_Position = 0;
    std::vector<size_t> m_Returns;
    mutable std::map<std::pair<uint32_t, std::optional<uint32_t>>, Vector> m_Temporaries;
    Vector m_Condition = {};
    bool m_IsStripOpen = false;
    bool m_HasEnded = false;
    uint32_t m_Steps = 0;
};

} // namespace Tests
