#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/hardware/hardware_limits.h"

namespace Orrin3D {

// The registers are counted in values: double the hardware's numbers for a decomposer of width 4.
struct SPipelineRequest {
    SHardwareLimits Limits;
    uint32_t MaxRegisters = Limits.GeneralRegisterCount;
    uint32_t RegisterGranule = Limits.AllocatableRegisterCount; // the budget grows in such steps
    uint32_t FlagRegisters = Limits.FlagRegisterCount;
    // The part of the message register file to use.
    uint32_t FirstMessageRegister = 1;
    uint32_t MessageRegisterLimit = Limits.MessageRegisterCount;
    uint32_t DispatchWidth = 0; // pixel and compute kernels: the channels of a thread
    bool MaySpill = true;
    bool IsRetry = false; // leaves out the passes that raise the register pressure
    // If set, hears of every pass that has run; the list's ToString shows the code.
    std::function<void(std::string_view pass, const COrvKernelFunctionList&)> Observer = {};
};

// Running out of registers is no failure. The scratch size is the symbol table's.
struct SPipelineResult {
    bool IsAllocated = false;         // the kernel can be emitted
    bool BudgetExceeded = false;      // it was spilled, or would have had to be
    bool PressurePassChanged = false; // a pass that raises the pressure changed it
    uint32_t RegisterCount = 0;       // a multiple of the granule
    uint32_t RegisterEstimate = 0;    // the most values live at once, before any spilling

    // Then compile again from a fresh symbol table, decomposer and list, with IsRetry.
    bool WantsRetry() const { return BudgetExceeded && PressurePassChanged; }
};

// Optimises the kernel and gives every value its register. A build with assertions prints the code after the pass that
// ZOQ_LIR_DUMP names in the environment, or after "all".
Status RunKernelPassPipeline(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result);

// The register that the first split barrier of an allocated kernel defines as its second destination, or else
// `value`.
ValueNumber FindBarrierValue(COrvKernelFunctionList& kernel, ValueNumber value);

} // namespace Orrin3D
