#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Orrin3D {

// One loop of a graph: the blocks from its header to its end, in the order of the code, with those of its inner loops.
struct SLoopElement {
    uint32_t Level = 1; // 1 for an outermost loop
    COrvLIRBasicBlock* Header = nullptr;
    COrvLIRBasicBlock* End = nullptr;
    // The one block from which the loop is entered, which takes what is moved out. Null when there is none.
    COrvLIRBasicBlock* Landing = nullptr;
    SLoopElement* Parent = nullptr;
    std::vector<COrvLIRBasicBlock*> Blocks;
    SBlockEffects Effects;          // of all its blocks
    uint32_t MovedInstructions = 0; // out of it, or out of one of its inner loops
};

// The loops of a graph in the order in which their headers come; an inner loop follows its enclosing one.
std::vector<std::unique_ptr<SLoopElement>> FindLoops(COrvLIRControlFlowGraph& graph);

// What the motion out of one loop knows of the function.
struct SLoopMotionContext {
    COrvSSAMappingTable& Table;
    std::unordered_map<ValueNumber, uint32_t> DefinitionCounts; // of the function's values
};

// Whether an instruction of the loop computes the same in every iteration and may run once, in front of the loop,
// whatever channels are enabled there: an arithmetic operation, copy or constant load without flag results whose
// inputs all come from outside the loop, and which reads no memory that the loop writes. A move of a literal stays: it
// costs no more than the copy that keeping its value through the loop may take.
bool IsLoopInvariant(const COrvLIRInstruction& instruction, const std::unordered_set<ValueNumber>& loopValues,
                     const SLoopElement& loop, const SLoopMotionContext& context);

// Moves the invariant instructions of a loop, in order, to the end of its landing block. Returns how many it moved.
uint32_t TransformLoop(SLoopElement& loop, SLoopMotionContext& context);

// The loops innermost first, so that what leaves an inner loop may leave the enclosing ones too. In SSA form, with the
// def-use table current; the liveness is stale afterwards. Returns whether anything moved.
bool AnalyzeLoops(COrvLIRControlFlowGraph& graph, COrvSSAMappingTable& table);
bool AnalyzeLoops(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
