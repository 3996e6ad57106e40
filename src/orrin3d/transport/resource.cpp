/*
 * Holds what identifies a piece of graphics memory, and lets clones share it with their source.
 * Mapped address and auxiliary data are stored at the root of the clone chain, so all clones see
 * the same ones. Layout and counter buffer are looked up on the object first and then on its
 * source, while binding state and fences belong to each object.
 */
#include "orrin3d/transport/resource.h"

#include "orrin3d/transport/auxiliary_records.h"

namespace Orrin3D {

CResource::CResource(ResourceKind kind, AllocationHandle allocation, uint32_t size, Tiling tiling, BindingMask usage)
    : m_Kind(kind), m_Usage(usage), m_Allocation(allocation), m_SourceAllocation(allocation), m_Size(size),
      m_Tiling(tiling)
{
}

// m_Allocation stays 0 until a rename gives the clone memory of its own. The reference in m_Source
// keeps the source alive.
CResource::CResource(SCloneOf clone)
    : m_Kind(clone.Source.m_Kind), m_Usage(clone.Source.m_Usage), m_Source(&clone.Source),
      m_SourceAllocation(clone.Source.m_Allocation), m_Size(clone.Source.m_Size), m_Tiling(clone.Source.m_Tiling)
{
}

// Defined here because destroying the unique_ptr members needs the complete auxiliary types, which
// the header only declares.
CResource::~CResource() = default;

Status CResource::CreateFrom(CResource& source, Plinth::CRef<CResource>& clone)
{
    clone = source.NewClone();
    return clone ? Status::Success : Status::OutOfMemory;
}

void CResource::AdoptAllocation(AllocationHandle allocation, uint32_t size, Tiling tiling)
{
    m_Allocation = m_SourceAllocation = allocation;
    m_Size = size;
    m_Tiling = tiling;
}

void CResource::SetAllocationHandle(AllocationHandle allocation)
{
    if (allocation != m_Allocation) {
        // m_SourceAllocation stays behind: after adopting 5 and moving to 9, the two handles are 9
        // and 5.
        m_Allocation = allocation;
        m_Tracker.MarkChanged();
    }
}

const Tallow::ResourceInfo* CResource::GetLayout() const
{
    return m_Layout || !m_Source ? m_Layout : m_Source->GetLayout();
}

void CResource::SetMappedAddress(void* address)
{
    GetRoot().m_MappedAddress = address;
}

CBufferState* CResource::GetCounterBuffer() const
{
    return m_CounterBuffer || !m_Source ? m_CounterBuffer.Get() : m_Source->GetCounterBuffer();
}

void CResource::SetCounterBuffer(CBufferState* buffer)
{
    m_CounterBuffer = buffer;
}

SDepthAuxiliaryTable* CResource::GetDepthAuxiliaryTable() const
{
    return m_Source ? m_Source->GetDepthAuxiliaryTable() : m_DepthAuxiliary.get();
}

void CResource::SetDepthAuxiliaryTable(std::unique_ptr<SDepthAuxiliaryTable> table)
{
    // Destroys the previous table, so pointers obtained from the getter before this call become
    // invalid.
    GetRoot().m_DepthAuxiliary = std::move(table);
}

SColorAuxiliaryRecord* CResource::GetColorAuxiliaryRecord() const
{
    return m_Source ? m_Source->GetColorAuxiliaryRecord() : m_ColorAuxiliary.get();
}

void CResource::SetColorAuxiliaryRecord(std::unique_ptr<SColorAuxiliaryRecord> record)
{
    GetRoot().m_ColorAuxiliary = std::move(record);
}

void CResource::SwapIdentity(CResource& other)
{
    std::swap(m_Allocation, other.m_Allocation);
    std::swap(m_Tiling, other.m_Tiling);
    // Fences travel with the allocation, as they tell when the processor is done with that memory.
    // The trackers stay with their objects, so both are marked to have their bindings emitted
    // again.
    std::swap(m_Fences, other.m_Fences);
    std::swap(m_Layout, other.m_Layout);
    std::swap(m_MappedAddress, other.m_MappedAddress);
    std::swap(m_CounterBuffer, other.m_CounterBuffer);
    std::swap(m_DepthAuxiliary, other.m_DepthAuxiliary);
    std::swap(m_ColorAuxiliary, other.m_ColorAuxiliary);
    m_Tracker.MarkChanged();
    other.m_Tracker.MarkChanged();
}

} // namespace Orrin3D
