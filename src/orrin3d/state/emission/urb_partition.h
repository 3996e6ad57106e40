#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

struct SKernelDescription;

// The last-level cache partition of a Ryss context, and the URB that it leaves. Choosing another marks its registers
// and asks for a stall, as the hardware must be idle when it changes.
void SetCacheConfiguration(SWelkStateProcessorContext& record, uint32_t configuration);
void SelectRenderCacheConfiguration(SWelkStateProcessorContext& record);
void SelectComputeCacheConfiguration(SWelkStateProcessorContext& record);
uint32_t GetUrbSize(const SWelkStateProcessorContext& record); // In bytes.

// One stage's part of the URB: `entries` of `entrySize` rows from chunk `start` on. Ignored when it lies outside the
// stage's limits or the URB; small entries come in whole groups.
void SetUrbAllocation(SWelkStateProcessorContext& record, PipelinePosition stage, uint32_t entries, uint32_t entrySize,
                      uint32_t start);

// Shares the URB out among the bound vertex, hull, domain and geometry stages behind the pushed constants, which take
// the first chunks. Fails when a bound stage has no kernel.
Status BuildRyssUrbAllocation(SWelkStateProcessorContext& record, const SPerStage<const SKernelDescription*>& kernels);

} // namespace Orrin3D
