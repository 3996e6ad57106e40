#pragma once

#include "orrin3d/compiler/eu/kernel_library.h"

namespace Orrin3D {

// A field of a kernel's code that takes a branch's distance, and the instruction that the branch reaches.
struct SBranchField {
    enum class Form : uint8_t {
        Structured,         // a jump field, counted from the branch
        Relative,           // the count of a jmpi, from the instruction after it
        RegisterTarget,     // the move that fills the register of a branch by register
        InstructionPointer, // the byte distance of an add to the instruction pointer
    };

    uint32_t Branch = 0; // the instruction that jumps
    uint32_t Holder = 0; // the one whose field takes the distance: the branch, or the move before it
    SField Field = {};
    uint32_t Target = 0;
    Form Kind = Form::Structured;
};

// Turns the label ids in a kernel's branches into distances.
class CLabelResolver {
public:
    // `labels` gives the index of the instruction that each label stands before.
    CLabelResolver(Platform::Generation generation, const SHardwareLimits& limits,
                   const std::unordered_map<uint32_t, uint32_t>& labels)
        : m_Generation(generation), m_Limits(limits), m_Labels(labels)
    {
    }

    // Finds the field of every branch to a label and what it reaches. Fails for a label that is not placed.
    Status Collect(std::span<const SEUInstruction> code, std::vector<SBranchField>& fields) const;

    // Whether the field can hold the distance.
    bool Reaches(const SBranchField& field) const;

    // Writes the distances. Fails where one is out of reach.
    Status Write(std::span<SEUInstruction> code, std::span<const SBranchField> fields) const;

private:
    Status CollectInstruction(std::span<const SEUInstruction> code, uint32_t index,
                              std::vector<SBranchField>& fields) const;
    Status CollectField(std::span<const SEUInstruction> code, uint32_t index, SField field,
                        std::vector<SBranchField>& fields, std::initializer_list<EUOpcode> landsOn = {}) const;
    Status CollectRegisterTarget(std::span<const SEUInstruction> code, uint32_t index, const SEUOperand& target,
                                 std::vector<SBranchField>& fields) const;
    void CollectRelativeJump(std::span<const SEUInstruction> code, uint32_t index,
                             std::vector<SBranchField>& fields) const;

    Platform::Generation m_Generation;
    const SHardwareLimits& m_Limits;
    const std::unordered_map<uint32_t, uint32_t>& m_Labels;
};

// In jump units, from one instruction index to another, as every branch counts before compaction.
constexpr int32_t GetJumpDistance(uint32_t from, uint32_t to)
{
    return static_cast<int32_t>(to - from) * static_cast<int32_t>(kEUInstructionSize / kEUJumpUnit);
}

} // namespace Orrin3D
