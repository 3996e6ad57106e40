#pragma once

#include "orrin3d/compiler/analysis/dataflow/live_set.h"
#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Each does what the one before does, and more.
enum class LivenessMode : uint8_t {
    Observe,        // changes no instruction, and takes every one to be needed
    RemoveDeadCode, // also drops operands that are dead
    NarrowChannels, // of masked writes; one of which only the preserved channels are live becomes a copy
    NarrowSamples,  // lets sampler messages fetch only what is read
};

// Fills the blocks' LiveIn and LiveOut. In SSA form no value crosses a call; otherwise liveness flows through the
// subroutines, and their summaries are filled too.
void ComputeLiveValues(COrvKernelFunctionList& kernel, LivenessMode mode);

// Steps a live set backward over an instruction, for walks that need no channels.
void StepBackward(COrvKernelFunctionList& kernel, const COrvLIRInstruction& instruction, CLiveSet& live);

// Visits the source values that an instruction really reads.
template <typename Visit>
void ForEachReadValue(const COrvLIRInstruction& instruction, Visit&& visit)
{
    for (uint32_t i = 0; i < instruction.GetFlagSourceCount(); ++i) {
        if (!instruction.IsLeadingSourceUnused(i)) {
            std::ranges::for_each(instruction.FlagSource(i).Values, std::ref(visit));
        }
    }
    for (uint32_t i = 0; i < instruction.GetSourceCount(); ++i) {
        for (uint32_t component = 0; component < instruction.Source(i).Size(); ++component) {
            if (!instruction.IsSourceUnused(i, component)) {
                visit(instruction.Source(i).Values[component]);
            }
        }
    }
}

// The values that stand for flags.
CValueSet CollectFlagValues(COrvKernelFunctionList& kernel);

// Fills the blocks' MaxLiveValues, which leaves flags out, and returns the greatest. Liveness must be current.
uint32_t ComputeRegisterPressure(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
