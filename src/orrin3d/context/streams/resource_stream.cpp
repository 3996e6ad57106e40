/*
 * Hands out aligned pieces of one locked buffer, moving forward until a piece no longer fits.
 * Upload first makes sure that the buffer is large enough and mapped, then allocates, and lets
 * Discard start again from the front when the rest is too small. The fill level in m_Space is
 * reset whenever the memory is replaced.
 */
#include "orrin3d/context/streams/resource_stream.h"

#include "plinth/memory_copy.h"

namespace Orrin3D {

CResourceStreamManager::CResourceStreamManager(CPrivateResourceManager& resources, PrivateResourceKind kind,
                                               BindingMask usage, uint32_t size)
    : m_Resources(&resources), m_Kind(kind), m_Usage(usage), m_Space(0, size)
{
}

Status CResourceStreamManager::Upload(const void* data, uint32_t size, uint32_t alignment, SUpload& upload)
{
    constexpr uint32_t kGrowthStep = 4096;
    // The old buffer goes first, because MapBuffer takes the new size only when it creates one.
    // With a 4096-byte space, 5000 bytes lead to 8192.
    if (size > m_Space.GetSize()) {
        Release();
        m_Space.SetSize(Plinth::AlignUp(size, kGrowthStep));
    }
    RETURN_IF_FAILED(MapBuffer());

    std::optional<uint64_t> offset = m_Space.Allocate(size, alignment);
    if (!offset) {
        RETURN_IF_FAILED(Discard());
        // This cannot come back empty: the space is unused again, and the size was checked against
        // its capacity above.
        offset = m_Space.Allocate(size, alignment);
    }
    upload = {m_Buffer.Get(), static_cast<uint32_t>(*offset), m_Buffer->GetMapping() + *offset};
    if (data) {
        Plinth::MemCopyMaskedHead(upload.CpuAddress, data, size);
    }
    m_Bound = true;
    return Status::Success;
}

Status CResourceStreamManager::MapBuffer()
{
    if (!m_Buffer) {
        RETURN_IF_FAILED(m_Resources->CreateResource(m_Kind, m_Space.GetSize(), m_Usage, m_Buffer));
    }
    return m_Buffer->GetMapping() || m_Buffer->Lock(LockMode::WriteNoWait) ? Status::Success : Status::Failed;
}

Status CResourceStreamManager::Discard()
{
    // The runtime cannot know that a recorded list still needs the old memory, and might hand it out again.
    if (m_Resources->IsDeferred()) {
        Release();
        return MapBuffer();
    }
    m_Buffer->Unlock();
    if (!m_Buffer->Lock(LockMode::WriteDiscard)) {
        return Status::Failed;
    }
    m_Space.SetUsed(0);
    return Status::Success;
}

bool CResourceStreamManager::Release()
{
    if (!m_Buffer) {
        return false;
    }
    m_Buffer->Unlock();
    m_Resources->ReleaseResource(std::move(m_Buffer));
    m_Space.SetUsed(0);
    return true;
}

} // namespace Orrin3D
