#pragma once

#include <memory>
#include <span>
#include <vector>

#include "host/gpu/executor/instruction.h"

namespace Host::Gpu {

// A kernel's code, decoded once as threads reach it; share one among all threads of a draw. `code` starts at the
// kernel's first instruction and may run on to the end of its heap. It must outlive the kernel and stay unchanged.
class CKernel {
public:
    CKernel(Generation generation, std::span<const uint8_t> code) : m_Generation(generation), m_Code(code) {}

    Generation GetGeneration() const { return m_Generation; }

    const SInstruction& At(uint32_t offset);

private:
    Generation m_Generation;
    std::span<const uint8_t> m_Code;
    std::vector<std::unique_ptr<SInstruction>> m_Decoded; // by offset / 8
};

} // namespace Host::Gpu
