/*
 * Carves aligned pieces from a current block, replaces the block when a piece no longer fits, and
 * retires it after a round of writing that took nothing from it.
 */
#include "orrin3d/state/stream/batch_space.h"

#include <algorithm>

namespace Orrin3D {

Status CBatchSpace::Allocate(CIndirectStateMemoryManager& memory, uint32_t size, SStateSpace& space)
{
    std::byte* bytes = m_Block && m_Block->IsValid() ? m_Block->SubAllocateStateSpace(size, kAlignment) : nullptr;
    if (!bytes) {
        // The full block is kept invalid, so that the manager can move it to its next place.
        if (m_Block) {
            m_Block->Invalidate();
        }
        // With the default of 4096, a request of 5000 bytes gives 5056, which later blocks keep.
        m_BlockSize = std::max(m_BlockSize, Plinth::AlignUp(size, kAlignment));
        RETURN_IF_FAILED(memory.AllocateState(HeapKind::Dynamic, m_BlockSize, kAlignment, m_Block));
        bytes = m_Block->SubAllocateStateSpace(size, kAlignment);
        if (!bytes) {
            return Status::NoHeapSpace;
        }
    }
    space = {bytes, m_Block->GetOffset() + static_cast<uint32_t>(bytes - m_Block->GetCpuAddress())};
    m_Written = true;
    return Status::Success;
}

bool CBatchSpace::ReleaseIfIdle()
{
    // The flag stays set until BeginWriting clears it, so a writer that skips that call keeps its
    // block.
    if (m_Written || !m_Block) {
        return false;
    }
    CIndirectStateMemoryManager::RetireState(m_Block);
    return true;
}

} // namespace Orrin3D
