#pragma once

#include "host/shader/interpreter.h"
#include "host/shader/interpreter/program.h"

namespace Host::Shader {

// What a stage gives one of its threads.
struct SEnvironment {
    const Registers* Inputs = nullptr;
    std::span<const Registers> Vertices = {};
    const SPatch* Patch = nullptr;
    const SPixelInput* Pixel = nullptr;
    std::map<uint32_t, SBuffer>* SharedMemory = nullptr;
    std::map<OperandType, Vector> Specials = {}; // the registers without a number, read or written
};

// One invocation. It runs alone until it ends or comes to an instruction that involves its quad or group.
class CThread {
public:
    CThread(const SProgram& program, SResources& resources, SEnvironment environment, size_t start = 0);

    void Run();
    bool HasEnded() const { return m_Ended; }

    // Of a waiting thread: its return addresses and then its position, so that the thread that is behind compares less.
    std::vector<size_t> Place() const;
    const SInstruction& Current() const { return m_Program.Instructions[m_Position]; }

    // What this pixel contributes to the derivatives of an instruction.
    Vector Differentiated(const SInstruction& instruction) const { return Source(instruction, 0); }

    // Executes the instruction that the thread waits at.
    void Resume(const std::array<Vector, 4>& quad = {}, size_t pixel = 0);

    Registers Outputs = {};
    std::vector<SEmittedVertex> Emitted;
    bool Discarded = false;
    std::optional<uint32_t> Special(OperandType type) const;

private:
    bool MustWait(const SInstruction& instruction) const;
    void Execute(const SInstruction& instruction);
    void ExecuteArithmetic(const SInstruction& instruction);
    void CallLabel(Binding label);
    void CallInterface(const SInstruction& instruction);
    void Return();
    void EnterSwitch(uint32_t selector);
    void EmitVertex(uint32_t stream);

    uint32_t Index(const SOperand& operand, size_t which) const;
    Vector ReadRegister(const SOperand& operand) const;
    Vector Source(const SInstruction& instruction, size_t which) const;
    Vector* Locate(const SOperand& operand);
    void Write(const SInstruction& instruction, Vector first, Vector second = {});
    static Vector Swizzled(const Vector& value, const SOperand& operand);

    void Interpolate(const SInstruction& instruction);
    void ReadTexture(const SInstruction& instruction, const Vector& gradientX = {}, const Vector& gradientY = {});
    void AccessMemory(const SInstruction& instruction);
    void AccessAtomically(const SInstruction& instruction);
    void CountView(const SInstruction& instruction);
    void MeasureBuffer(const SInstruction& instruction);
    SBuffer* FindBuffer(Binding binding) const;
    uint32_t* FindWord(Binding binding, uint32_t element, uint64_t offset) const;
    Binding BindingOf(const SOperand& operand) const
    {
        return {operand.Type, operand.Indices.empty() ? 0 : Index(operand, 0)};
    }
    bool MayWriteMemory() const { return !Discarded && (!m_Environment.Pixel || m_Environment.Pixel->Coverage != 0); }

    const SProgram& m_Program;
    SResources& m_Resources;
    SEnvironment m_Environment;
    size_t m_Position;
    std::vector<size_t> m_Returns;
    std::vector<Vector> m_Temps;
    std::map<uint32_t, std::vector<Vector>> m_Arrays;
    std::array<bool, 4> m_StripOpen = {};
    uint32_t m_Steps = 0;
    bool m_Ended = false;
};

} // namespace Host::Shader
