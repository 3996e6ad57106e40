#include "d3d10/resources/resource_streamer.h"

namespace D3D10 {
namespace {

constexpr uint32_t kFreshLock = D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;
constexpr uint32_t kDiscardLock = kFreshLock | D3DDDI_LOCK_DISCARD;

} // namespace

bool CResourceStreamer::Create(IResourceHost& host, CRef<CResourceStreamer>& streamer)
{
    streamer = new CResourceStreamer(host);
    if (!streamer || !streamer->Refill()) {
        streamer.Reset();
        return false;
    }
    return true;
}

CResourceStreamer::~CResourceStreamer()
{
    if (m_Scratch && m_Address) {
        (void)m_Scratch->Unlock();
    }
}

bool CResourceStreamer::Refill()
{
    D3DDDICB_LOCK lock = {};
    HRESULT result = E_OUTOFMEMORY;
    if (m_Scratch) {
        (void)m_Scratch->Unlock();
        m_Address = nullptr;
        lock.Flags = kDiscardLock;
        result = m_Scratch->Lock(lock);
        if (result != S_OK) {
            if (!m_Host.IsDeferred()) {
                m_Host.Flush();
            }
            lock.Flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
            result = m_Scratch->Lock(lock);
        }
    } else if (CResource::CreatePrivateScratch(m_Host, kUploadSize, m_Scratch)) {
        lock.Flags = kFreshLock;
        result = m_Scratch->Lock(lock);
    }
    if (result != S_OK || !lock.pData) {
        return false;
    }
    m_Address = static_cast<std::byte*>(lock.pData);
    m_Ranges = Plinth::CLinearAllocator<CAllocator>(0, kUploadSize);
    return true;
}

std::optional<CResourceStreamer::SRange> CResourceStreamer::Allocate(uint32_t bytes, uint32_t alignment)
{
    if (uint64_t{bytes} + alignment > kUploadSize) {
        return std::nullopt;
    }
    if (!m_Address || uint64_t{m_Ranges.GetAvailable()} < uint64_t{bytes} + alignment) {
        if (!Refill()) {
            return std::nullopt;
        }
    }
    const std::optional<uint64_t> offset = m_Ranges.Allocate(bytes, alignment);
    if (!offset) {
        return std::nullopt;
    }
    return SRange{m_Scratch.Get(), m_Address + *offset, static_cast<uint32_t>(*offset)};
}

} // namespace D3D10
