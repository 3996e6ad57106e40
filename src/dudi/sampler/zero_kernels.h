// Kernels that answer zeros: they stand in every view slot whose operation the view does not support, and fill the
// default view bound to unused resource slots, so that generated code always finds a routine to call.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstdint>

namespace DUDI {

// Clear 16, 64 or 128 bytes at their first argument; every other argument is ignored, so they serve any slot whose
// kernels take their result first (sampling, gather, sample position).
void ZOQ_MS_ABI ZeroResult1(void* result);
void ZOQ_MS_ABI ZeroResult4(void* result);
void ZOQ_MS_ABI ZeroResult8(void* result);
// The one-lane gather of a view that cannot gather.
void ZOQ_MS_ABI GatherUnsupported(void* result);

// Per-level routines and lane kernels that take the view record, the coordinates and then the result: clear 16, 64
// or 128 bytes at the third argument.
void ZOQ_MS_ABI ZeroTexel(const SampledTexture* view, const void* coordinates, void* result);
void ZOQ_MS_ABI ZeroTexels4(const SampledTexture* view, const void* coordinates, void* result);
void ZOQ_MS_ABI ZeroTexels8(const SampledTexture* view, const void* coordinates, void* result);
// A store to a view that holds nothing.
void ZOQ_MS_ABI IgnoreStore(const SampledTexture* view, const void* coordinates, const void* value);
// The element address of a view that holds nothing: a private sink of the calling thread, holding 0 at each call, so
// that an atomic on an unbound slot touches nothing of the application's and answers 0.
void* ZOQ_MS_ABI SinkAddress(const SampledTexture* view, const void* coordinates);

template <typename TFunction>
ViewRoutine AsViewRoutine(TFunction* function)
{
    return reinterpret_cast<ViewRoutine>(function);
}

} // namespace DUDI
