#pragma once

#include "orrin3d/compiler/analysis/allocation/interference_graph.h"

namespace Orrin3D {

// Two values that one instruction reads faster from different banks of the register file.
using CSourcePairs = std::vector<std::pair<ValueNumber, ValueNumber>>;

CSourcePairs CollectSourcePairs(COrvKernelFunctionList& kernel);

struct SColouringRules {
    uint32_t Registers = 0;
    uint32_t Flags = 0;
    uint32_t ReservedTopRegisters = 0;
    // Wishes, which scatter the values and so may make a full file overflow.
    bool Rotates = false;
    std::span<const std::pair<ValueNumber, ValueNumber>> SourcePairs = {};
    uint32_t BankCount = 2;
    uint32_t ValuesPerRegister = 1;
    // A group that finds no place asks for the values given up to be split, when there are any, and ends the colouring.
    bool MaySplit = false;
};

struct SColouring {
    std::vector<uint32_t> Registers; // of each value
    uint32_t RegisterCount = 0;      // one past the highest
    std::vector<uint32_t> UnplacedRegisterGroups;
    std::vector<uint32_t> UnplacedFlagGroups;
    // The values of the groups given up that a spill would not store; with `WantsSplit` they are to be split.
    std::vector<ValueNumber> SplitValues;
    bool WantsSplit = false;
};

// Gives every group a run of registers that none of its members' neighbours has, as far as there are such runs.
SColouring AssignRegisters(COrvLIRInterferenceGraph& graph, const SColouringRules& rules);

} // namespace Orrin3D
