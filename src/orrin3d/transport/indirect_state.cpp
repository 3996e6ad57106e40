/*
 * Carves offsets from a heap, and smaller pieces from a block of it, by moving forward through a
 * range. A block remembers its heap's generation and the number current when it was placed. Its
 * CPU address is looked up through both on each call, so after a restart the lookup gives null.
 */
#include "orrin3d/transport/indirect_state.h"

namespace Orrin3D {

CIndirectStateLinearAllocator::CIndirectStateLinearAllocator(uint32_t size, bool reserveFirstBytes)
    : m_Range(reserveFirstBytes ? kReservedBytes : 0, 0)
{
    SetSize(size);
}

void CIndirectStateLinearAllocator::SetSize(uint32_t size)
{
    const auto reserved = static_cast<uint32_t>(m_Range.GetBase());
    // With 64 bytes reserved, a size of 0x80000 leaves 0x7FFC0 to hand out; a size of 64 or less
    // leaves none, where a plain subtraction would wrap around.
    m_Range.SetSize(size > reserved ? size - reserved : 0);
}

Status CIndirectStateLinearAllocator::Allocate(uint32_t size, uint32_t alignment, uint32_t& offset)
{
    const std::optional<uint64_t> address = m_Range.Allocate(size, alignment);
    if (!address) {
        return m_Range.GetBase() != 0 ? Status::NoHeapSpace : Status::NoStreamSpace;
    }
    offset = static_cast<uint32_t>(*address);
    return Status::Success;
}

CIndirectState::CIndirectState(CHeapGeneration& generation, HeapKind heap, uint32_t offset, uint32_t size,
                               uint32_t alignment)
    : m_Generation(&generation), m_GenerationNumber(generation.GetNumber()), m_Space(offset, size), m_HeapKind(heap),
      m_Alignment(alignment)
{
}

void CIndirectState::Place(CHeapGeneration& generation, uint32_t offset, uint32_t size, uint32_t alignment)
{
    m_Generation = &generation;
    m_GenerationNumber = generation.GetNumber();
    m_Space = Plinth::CLinearAllocator<CAllocator>(offset, size);
    m_Alignment = alignment;
}

std::byte* CIndirectState::GetCpuAddress() const
{
    std::byte* heap = m_Generation ? m_Generation->GetMapping(m_GenerationNumber) : nullptr;
    return heap ? heap + GetOffset() : nullptr;
}

std::byte* CIndirectState::SubAllocateStateSpace(uint32_t size, uint32_t alignment)
{
    std::byte* block = GetCpuAddress();
    const std::optional<uint64_t> offset = block ? m_Space.Allocate(size, alignment) : std::nullopt;
    // The allocator's offsets include the base, which the block pointer already contains: base 256
    // and offset 320 give block + 64.
    return offset ? block + (*offset - GetOffset()) : nullptr;
}

} // namespace Orrin3D
