// The load, multisample-load and store kernels of a view's slots. They do no format work: each lane goes to the
// per-level routine that was generated for the view, and the kernels move operands between the lane layout and one
// lane, pick the routine by level, keep levels out of range on the routine that answers zeros, and call a routine
// once for lanes that address the same element.
#pragma once

#include "brisk/interface/sample_target.h"

#include <cstdint>

namespace DUDI {

// Per-level routines, as the code generator makes them.
using LoadRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* view, const void* coordinates, void* result,
                                      const int8_t* offsets);
using FetchRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* view, const void* coordinates, void* result);
using MultisampleWithOffsetsRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* view, const void* coordinates,
                                                        void* result, const int8_t* offsets,
                                                        const uint32_t* sampleIndex);
using MultisampleRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* view, const void* coordinates, void* result,
                                             const uint32_t* sampleIndex);
using StoreRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* view, const void* coordinates, const void* data);

// The level of a lane's w: below the binding's lowest level or past the last routine, the routine of zeros.
uint32_t LoadLevelOf(uint32_t w, const SampleTarget* binding);

// The four load slots: the buffer or texture variant, from an unordered-access description or not. The pipeline runs
// four lanes; the eight-lane slots answer zeros.
SLoadSlots LoadSlotsFor(bool isBuffer, bool isUnorderedAccess);
// The multisample-load slots of a Texture2D shader resource view.
SMultisampleSlots MultisampleSlotsFor();
// The store slots of an unordered-access view; the eight-lane ones store nothing.
SStoreSlots StoreSlotsFor();

} // namespace DUDI
