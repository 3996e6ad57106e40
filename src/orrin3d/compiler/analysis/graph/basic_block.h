#pragma once

#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/records/value_set.h"

#include <vector>

namespace Orrin3D {

class COrvSSAMappingTable;

struct SLiveValue {
    ValueNumber Value;
    ComponentMask Channels;

    bool operator==(const SLiveValue&) const = default;
};

// Registers and flags alike, in ascending order. Few values are live at once, so a list beats a bit for every value.
using CLiveValues = std::vector<SLiveValue>;

bool IsLive(const CLiveValues& values, ValueNumber value);

struct SBlockDepths {
    uint32_t ConditionalInLoop = 0; // the conditionals open inside the innermost loop
    uint32_t Conditional = 0;
    uint32_t Loop = 0;
};

// A block's place in the dominator or the post-dominator tree.
struct SBlockTreeNode {
    COrvLIRBasicBlock* Parent = nullptr; // null at the root
    std::vector<COrvLIRBasicBlock*> Children;
    // The tree's own numbering, greater than that of every ancestor. Unlike the graph's orders it gives every block a
    // place, one that the root does not reach too.
    uint32_t OrderNumber = 0;
};

// Instructions that run together, and what the analyses know of them. Labels lead, phis follow them, and a branch
// ends the block. The passes are functions in files of their own.
class COrvLIRBasicBlock {
public:
    COrvLIRBasicBlock(CLIRContext& context, uint32_t index, const SBlockDepths& depths)
        : Index(index), Depths(depths), Instructions(context)
    {
    }

    void AddSuccessor(COrvLIRBasicBlock& successor); // unless it is one already
    uint32_t GetPredecessorIndex(const COrvLIRBasicBlock& predecessor) const;
    bool Dominates(const COrvLIRBasicBlock& other) const;

    // Positions to insert before; null is the end. Behind the labels, the function's entry mark and the phis:
    COrvLIRInstruction* GetHead() const;
    // and in front of the branch or return that closes the block:
    COrvLIRInstruction* GetTail() const;
    std::vector<COrvLIRInstruction*> GetPhis() const;

    // A label and then an else, an end of a conditional or the end of a loop. Channels that jumped here are enabled
    // only by that last instruction, so they would miss any code put before it.
    bool Reconverges() const;

    // These keep the def-use table and the instruction's block up to date.
    COrvLIRInstruction& Insert(COrvLIRInstruction* position, LIRPtr<> instruction, COrvSSAMappingTable& table);
    void RemoveInstruction(COrvLIRInstruction& instruction, COrvSSAMappingTable& table);

    SBlockEffects CollectEffects() const;

    const uint32_t Index; // in the graph, which is the order of the code
    SBlockDepths Depths;
    bool IsLoopHeader = false; // the end of a loop jumps back here
    bool IsLoopEnd = false;
    uint32_t PlacementAnchor = 0; // the dominator at or below which all of the block's code is placed
    COrvLIRInstructionList Instructions;

    std::vector<COrvLIRBasicBlock*> Predecessors; // source i of a phi comes from predecessor i
    std::vector<COrvLIRBasicBlock*> Successors;
    // Places in the graph's two orders; see ComputePostOrder and ComputeReversePostOrder.
    uint32_t ForwardNumber = 0;
    uint32_t BackwardNumber = 0;
    SBlockTreeNode Dominator;
    SBlockTreeNode PostDominator;
    std::vector<COrvLIRBasicBlock*> DominanceFrontier;

    CLiveValues LiveIn; // without the sources of the phis, which are live out of their predecessors
    CLiveValues LiveOut;
    uint32_t MaxLiveValues = 0; // see ComputeRegisterPressure
    CValueSet MustDefined;      // see ComputeMustDefinedValues
};

} // namespace Orrin3D
