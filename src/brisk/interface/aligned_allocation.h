// Blocks aligned to more than the heap gives: the 32-byte constant data that vector loads read, the 64-byte sections
// and registers of the shader contexts. Taken from D3D10::CAllocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WGFShaderCompiler {

// `alignment` is a power of two; null when the memory cannot be had. A size of 0 still gives a block.
[[nodiscard]] void* AllocateAligned(size_t size, size_t alignment) noexcept;
// Only for blocks of AllocateAligned; null does nothing.
void FreeAligned(void* block) noexcept;

} // namespace WGFShaderCompiler
