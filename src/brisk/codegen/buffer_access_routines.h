// The run-time routines through which generated code reads and writes raw and structured buffers and thread-group
// shared memory: each access is checked against the view record's bounds and alignment, and what falls outside
// reads as zero or is not written. Generated code calls them with the Windows x64 convention.
//
// Arguments point into the shader context's scratch area. A value of L lanes holds component c of lane l in word
// L x c + l; offsets and indices are one word a lane; the component mask is the low byte of the word it points at;
// a lane-mask word enables its lane when bit 0 is set. A null view reads zeros and writes nothing.
#pragma once

#include "brisk/interface/sampled_texture.h"
#include "platform/process.h"

#include <cstdint>

namespace WGFShaderCompiler::BufferAccess {

using DUDI::SampledTexture;

void ZOQ_MS_ABI LoadStructured1(uint32_t* result, const uint32_t* offset, const uint32_t* index, const uint32_t* mask,
                                const SampledTexture* view);
void ZOQ_MS_ABI LoadRaw1(uint32_t* result, const uint32_t* offset, const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreStructured1(const uint32_t* data, const uint32_t* offset, const uint32_t* index,
                                 const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreRaw1(const uint32_t* data, const uint32_t* offset, const uint32_t* mask,
                          const SampledTexture* view);

void ZOQ_MS_ABI LoadStructured4(uint32_t* result, const uint32_t* offsets, const uint32_t* indices,
                                const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI LoadRaw4(uint32_t* result, const uint32_t* offsets, const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreStructured4(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                 const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreStructuredMasked4(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                       const uint32_t* mask, const uint32_t* laneMask, const SampledTexture* view);
void ZOQ_MS_ABI StoreRaw4(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                          const SampledTexture* view);
void ZOQ_MS_ABI StoreRawMasked4(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                                const uint32_t* laneMask, const SampledTexture* view);

void ZOQ_MS_ABI LoadStructured8(uint32_t* result, const uint32_t* offsets, const uint32_t* indices,
                                const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI LoadRaw8(uint32_t* result, const uint32_t* offsets, const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreStructured8(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                 const uint32_t* mask, const SampledTexture* view);
void ZOQ_MS_ABI StoreStructuredMasked8(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                       const uint32_t* mask, const uint32_t* laneMask, const SampledTexture* view);
void ZOQ_MS_ABI StoreRaw8(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                          const SampledTexture* view);
void ZOQ_MS_ABI StoreRawMasked8(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                                const uint32_t* laneMask, const SampledTexture* view);

// The routine for an access, as a call target: by lane count (1, 4 or 8), structured or raw, store or load, and
// masked (multi-lane stores only). Null for a combination that has none.
[[nodiscard]] uint64_t FindRoutine(uint32_t lanes, bool structured, bool store, bool masked);

} // namespace WGFShaderCompiler::BufferAccess
