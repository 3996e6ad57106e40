/*
 * Stamps a query with the fence and the CPU count of its last end, and gives it memory, either its
 * own or that of a source query.
 */
#include "orrin3d/context/query/query.h"

#include "platform/process.h"

namespace Orrin3D {

void CPrivateQuery::SetFence(Fence fence)
{
    m_Fence = fence;
    if (m_Source) {
        m_Source->SetFence(fence);
    } else if (m_Memory) {
        m_Memory->SetFence(fence);
    }
    if (m_Kind == QueryKind::Timestamp || IsCounterSetKind(m_Kind)) {
        m_CpuCount = OS::PerformanceCounter();
        // A new end makes the earlier extended value stale, so the next read must extend afresh.
        m_ExtendedTimestamp.reset();
    }
}

Status CPrivateQuery::AllocateMemory(CGraphicsHeapManager& heaps, uint32_t size)
{
    const Status status = heaps.AllocateBlock(size, m_Memory);
    return Succeeded(status) ? status : status | Status::OutOfGraphicsMemory;
}

void CPrivateQuery::ShareWith(CPrivateQuery& source)
{
    m_Source = &source;
    m_Memory = source.m_Memory;
}

} // namespace Orrin3D
