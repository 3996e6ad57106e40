// The fixed kernels through which the input assembler runs a fetch program: they set the element numbers and call the
// generated routines. The guarded forms point every slot that would be read out of range at a block of zeros for the
// call, and put it back afterwards; an element of such a slot that lies wholly in its buffer is still read, since each
// element is bounded on its own.
#pragma once

#include "dudi/ia/vertex_fetch_state.h"

#include <cstdint>

namespace DUDI {

constexpr uint32_t kZeroVertexBlockBytes = 2048;
extern const uint8_t ZeroVertexBlock[kZeroVertexBlockBytes];

struct SLayoutElement;

// The bytes of the element that the program fetches, or 0 when it does not fetch the element.
uint32_t FetchedElementBytes(const CFetchProgram& program, const SLayoutElement& element);

// One vertex (Lanes = 1) or a lane group of four.
template <uint32_t Lanes>
void BeginInstance(const CFetchProgram* program, SVertexFetchState* state, uint32_t instanceId);
template <uint32_t Lanes>
void BeginInstanceGuarded(const CFetchProgram* program, SVertexFetchState* state, uint32_t instanceId);
template <uint32_t Lanes>
void FetchVertexList(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements);
void FetchVertexGuarded(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements);
void FetchVerticesGuarded(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements);
// Fetches the vertices of the state's own element numbers, then advances each by the lane count.
template <uint32_t Lanes, bool Guarded>
void FetchNextVertices(const CFetchProgram* program, SVertexFetchState* state);

} // namespace DUDI
