// The passes over the IL, each in a file of its own. All but the first two work on a program that has been analysed
// and cut into functions. They may throw std::bad_alloc; one that fails leaves the function at hand as it was.
#pragma once

#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

// Makes every sampling instruction of the uncut program yield 0.5, to measure what sampling costs.
Status ReplaceSamplesWithConstant(CShader& shader);

// Cuts the program at its labels, and drops what follows a function's final return.
Status BuildShaderFunctions(CShader& shader);
// Fails when a call names a function that the program does not have.
Status BuildCallGraph(CShader& shader);

// Turns short runs of instructions into single ones.
Status CombineInstructions(CShader& shader);

struct SUnrollLimits {
    uint32_t AddedInstructions; // By one loop.
    uint32_t LoopBudget;        // See SHardwareLimits.
    uint32_t Factor;
};
Status UnrollLoops(CShader& shader, const SUnrollLimits& limits);
// The part of UnrollLoops that needs no counter and no budget.
Status RemoveSingleIterationLoops(CShader& shader);

// These two feed each other. They set `changed` and never clear it.
// Makes relative indices and the conditions of ifs immediate where their values are known.
Status PropagateConstants(CShader& shader, bool& changed);
// Removes the branches and cases that literals or enclosing conditions rule out.
Status SimplifyConditionalExpressions(CShader& shader, bool& changed);

// Withdraws the index ranges of inputs and outputs that nothing indexes any more.
void ResetUnusedIndexing(CShader& shader);
// Makes plain temporaries of the arrays that nothing indexes.
Status FlattenTemporaryArrays(CShader& shader);
// Marks as many small arrays as fit for residence in registers.
void SelectRegisterTemporaryArrays(CShader& shader);
// Gives zeros to the elements of arrays in scratch memory that may be read before they are written.
Status ClearScratchTemporaryArrays(CShader& shader);

// Runs the if blocks of fewer than `limit` instructions under a predicate.
Status PredicateShortIfBlocks(CShader& shader, uint32_t limit);

// Makes an if of a switch with one label.
Status LowerSingleLabelSwitches(CShader& shader);
// Makes of every switch a chain of ifs in a loop that runs once.
Status LowerSwitchesInAllFunctions(CShader& shader);

Status ExpandConditionalCalls(CShader& shader);
// Leaves each function with no return but its last instruction.
Status LowerNestedReturns(CShader& shader);
// Guards the calls of a program that could overflow the hardware's call stack.
Status LimitCallDepth(CShader& shader);
// Needs the returns lowered. Leaves the call graph to be built again.
Status InlineSubroutines(CShader& shader, uint32_t sizeLimit, uint32_t callCost);
// Needs the returns lowered. Resolves interface calls where class instances are bound, and leaves one call for each
// call site of an interface.
Status CollapseInterfaceForwarders(CShader& shader);

// Spells out AppendRecord with an atomic add and stores.
Status LowerExtendedFormInstructions(CShader& shader);

// Makes the loads of levels that a resource's own clamp cuts off, and the gathers of views that it leaves without
// level 0, read out of bounds, and the level queries of views that it leaves without levels give 0, through the first
// level that the driver pushes for each view that they read (Welk, whose surfaces know no such clamp).
Status ClampViewLevels(CShader& shader);
// Gives the size and level-of-detail queries of each view that the program also samples a resource register of their
// own, which the binding table always names the view in, so that its samples may read another surface (Welk, where
// a view that the clamp leaves without levels is sampled through one zero texel). Records the registers in the
// bindings' MeasuringViews.
Status MeasureViewsApart(CShader& shader);
// Moves the samples of each view that a program only samples, through a hardware sampler that may serve other views
// too, to the centre of the one zero texel that stands for the view while the clamp leaves it without levels, through
// the pushed first level (Welk, after MeasureViewsApart).
Status CentreSamplesOfEmptiedViews(CShader& shader);
// Raises the level of an explicit-level sample, through a hardware sampler that serves several views, to the view's
// own clamp by a pushed least level.
Status ClampSharedSampleLevels(CShader& shader);
// Gives each pair of a sampler and a view that the program samples a hardware sampler of its own, where a sampler
// samples more than one view, so that each can carry its view's clamp on its levels (Welk). Records the pairs in the
// shader's bindings.
Status PairSamplersWithViews(CShader& shader);

// Moves the constants that are read most into at most `budget` further internal registers.
Status BuildDirectConstantBufferAccessLists(CShader& shader, uint32_t budget);

} // namespace Orrin3D
