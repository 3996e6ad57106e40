#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

struct SKernelDescription;

// The most threads that a stage may run at once. A kernel with scratch space is held to what the largest scratch
// allocation gives each of them, but never below the stage's minimum.
uint32_t GetStageThreadLimit(SCountRange threads, uint32_t scratchSize);

// Sets the thread limit of a stage from its kernel.
void BuildStageThreads(SWelkStateProcessorContext& record, ShaderStage stage, const SKernelDescription* kernel);

// Shares the Welk unified return buffer between the vertex and the geometry stage, in rows of the entry sizes that
// their kernels write. Failed when a bound stage has no kernel.
Status BuildWelkUrbAllocation(SWelkStateProcessorContext& record, const SKernelDescription* vertexKernel,
                              const SKernelDescription* geometryKernel);

// Divides the Ryss push-constant area among the bound stages, the vertex stage always among them, in the order vertex,
// geometry, pixel, hull, domain. A stage that is not bound gets no room.
void BuildRyssPushConstantPartition(SWelkStateProcessorContext& record);

// The tessellator follows the bound hull shader's declaration, and is off without one.
void BuildTessellator(SWelkStateProcessorContext& record);

// The register that tells the hardware whether the hull stage runs, from the hull-stage command.
void BuildHullEnableRegister(SWelkStateProcessorContext& record);
// The patch list that the bound hull shader takes, or none without one; a count beyond the hardware's changes nothing.
void BuildPatchTopology(SWelkStateProcessorContext& record);

// Sets how the clipper treats primitives, which viewport and array index they may select, their point widths and
// distances, and how the selected pixel kernel interpolates.
void BuildClipStage(SWelkStateProcessorContext& record, const SKernelDescription* pixelKernel);

// Routes the outputs of the last vertex stage to the pixel kernel's attributes, two to a row of the return buffer,
// supplies the primitive id, and sets the depth offset, the rasterization mode and where point widths come from.
// The kernel is the selected pixel kernel, or null when no pixel shader is bound.
void BuildSetupAttributes(SWelkStateProcessorContext& record, const SKernelDescription* pixelKernel);

} // namespace Orrin3D
