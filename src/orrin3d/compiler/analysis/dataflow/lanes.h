// Which channels of the dispatch a value belongs to, and copies that respect them.
#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/lir/common/definitions.h"

namespace Orrin3D {

// How one value is written.
struct SLanes {
    uint8_t ChannelGroup = 0; // the eight channels of a register; the first eight of a flag
    bool NoMask = false;      // whatever channels are enabled
    // The write leaves the dword or bit of every disabled channel of the group alone, and so does every other exact
    // write of that group. Such values may share a register across the arms of a branch.
    bool IsExact = false;

    bool operator==(const SLanes&) const = default;
};

constexpr SLanes kAllLanes = {.NoMask = true};

SLanes GetRegisterLanes(const COrvLIRInstruction& instruction, uint32_t destination, uint32_t component);
SLanes GetFlagLanes(const COrvLIRInstruction& instruction, uint32_t component);

// Visits each value that an instruction writes, with its kind and its lanes.
template <typename Visit>
void ForEachWrite(const COrvLIRInstruction& instruction, Visit&& visit)
{
    for (const SLIRDestination& flag : instruction.FlagDestinations()) {
        for (uint32_t component = 0; component < flag.Size(); ++component) {
            visit(flag.Values[component], ValueKind::Flag, GetFlagLanes(instruction, component));
        }
    }
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        const CValueList& values = instruction.Destination(i).Values;
        for (uint32_t component = 0; component < values.size(); ++component) {
            visit(values[component], ValueKind::Register, GetRegisterLanes(instruction, i, component));
        }
    }
}

// For an instruction that stands for a copy of one value.
void SetLanes(COrvLIRInstruction& instruction, const SLanes& lanes);
SLanes GetLanes(const COrvLIRInstruction& instruction);

// Inserts single moves in front of one position.
class CMoveInserter {
public:
    CMoveInserter(COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block, COrvLIRInstruction* position)
        : m_Kernel(kernel), m_Block(block), m_Position(position)
    {
    }

    void Copy(ValueKind kind, ValueNumber to, ValueNumber from, const SLanes& lanes) const;
    // Defines a value without giving it any content.
    void Initialise(ValueKind kind, ValueNumber value) const;
    // Writes 0 into every channel of a register value, whichever channels are enabled.
    void Zero(ValueNumber value) const;
    // A flag takes up GetFlagHomeSize() values.
    void FlagToRegister(ValueNumber home, ValueNumber flag, const SLanes& lanes) const;
    void RegisterToFlag(ValueNumber flag, ValueNumber home, const SLanes& lanes) const;
    uint32_t GetFlagHomeSize() const { return m_Kernel.Decomposer().GetExecWidth() == 16 ? 2 : 1; }

private:
    void Insert(LIRPtr<> move, ValueNumber to, ValueNumber from, SLanes lanes) const;

    COrvKernelFunctionList& m_Kernel;
    COrvLIRBasicBlock& m_Block;
    COrvLIRInstruction* m_Position;
};

} // namespace Orrin3D
