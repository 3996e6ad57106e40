/*
 * A command list is a row of recorded batches, of which the last is open, and the resources they
 * need. Initialize makes the first open batch, which the other methods rely on.
 */
#include "orrin3d/transport/command_list.h"

#include "orrin3d/transport/resource_manager.h"

#include <algorithm>

namespace Orrin3D {

Status CCommandList::Create(Plinth::CRef<CCommandList>& list)
{
    return CreateObject<CCommandList>(list);
}

Status CCommandList::Initialize()
{
    return CatchOutOfMemory([&] { m_Batches.emplace_back(); });
}

Status CCommandList::EndBatch(uint32_t length)
{
    static_assert(std::is_nothrow_move_constructible_v<SRecordedBatch>);
    return CatchOutOfMemory([&] {
        const std::byte* buffer = GetOpenBatch().Commands.data();
        // Both allocations come before the exchange, so running out of memory leaves the open
        // batch as it was. With a length of 100, the closed batch keeps a copy of 100 bytes and
        // the new one takes over the large buffer.
        std::vector<std::byte> written(buffer, buffer + length);
        m_Batches.emplace_back();
        GetOpenBatch().Commands = std::exchange(m_Batches.end()[-2].Commands, std::move(written));
    });
}

Status CCommandList::AppendBatches(const CCommandList& other)
{
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        std::vector<SRecordedBatch> copies = other.m_Batches;
        // The copies go in front of the open batch, which has to stay last.
        m_Batches.insert(m_Batches.end() - 1, std::move_iterator(copies.begin()), std::move_iterator(copies.end()));
    }));
    return m_KeptResources.PrependCopy(other.m_KeptResources) ? Status::Success : Status::OutOfMemory;
}

Status CCommandList::ReferenceResource(CResource& resource)
{
    // A resource is kept once, however often it is referenced.
    const bool isKept = std::find(m_KeptResources.begin(), m_KeptResources.end(), &resource) != m_KeptResources.end();
    return isKept || m_KeptResources.PushBack(&resource) ? Status::Success : Status::OutOfMemory;
}

void CCommandList::RetireReleasedResources(CPrivateResourceManager& manager)
{
    while (!m_KeptResources.IsEmpty()) {
        manager.ReleaseResource(m_KeptResources.PopFront());
    }
}

void ReleaseCommandList(Plinth::CRef<CCommandList>& list, CPrivateResourceManager& manager)
{
    if (list) {
        // The resources go to the manager before the reference to the list is dropped.
        list->RetireReleasedResources(manager);
        list.Reset();
    }
}

} // namespace Orrin3D
