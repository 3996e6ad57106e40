#pragma once

#include "orrin3d/transport/indirect_state_memory.h"

namespace Orrin3D {

// A place for indirect state: where to write it, and the offset by which commands name it.
struct SStateSpace {
    std::byte* Memory = nullptr;
    uint32_t Offset = 0;
};

// Space in the dynamic heap for one kind of state, carved from blocks of its own. Each piece begins a cache line.
class CBatchSpace {
public:
    static constexpr uint32_t kAlignment = 64;

    CBatchSpace(uint32_t blockSize = 4096) : m_BlockSize(blockSize) {}

    // The space is not cleared. The size of the blocks grows to that of the largest request.
    Status Allocate(CIndirectStateMemoryManager& memory, uint32_t size, SStateSpace& space);

    // A writer calls this before it decides whether it has anything to write.
    void BeginWriting() { m_Written = false; }

    // Retires the block unless the last writer used it; true if it did.
    bool ReleaseIfIdle();

private:
    Plinth::CRef<CIndirectState> m_Block;
    uint32_t m_BlockSize;
    bool m_Written = false;
};

} // namespace Orrin3D
