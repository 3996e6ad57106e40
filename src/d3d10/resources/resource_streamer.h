#pragma once

#include "d3d10/resources/resource.h"
#include "plinth/linear_allocator.h"

#include <optional>

namespace D3D10 {

// Hands out ranges of an upload buffer that stays locked, into which the CPU writes data that the processor then copies
// to where it belongs. A full buffer is locked again with a discard, so that copies still in flight keep the old
// memory.
class CResourceStreamer : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kUploadSize = 0x100000;

    // A range of the upload buffer: the CPU writes at `Data`, the processor copies from `Offset` of `Scratch`.
    struct SRange {
        CResource* Scratch;
        std::byte* Data;
        uint32_t Offset;
    };

    // Fails when the first upload buffer cannot be made and locked.
    [[nodiscard]] static bool Create(IResourceHost& host, CRef<CResourceStreamer>& streamer);

    explicit CResourceStreamer(IResourceHost& host) : m_Host(host) {}
    ~CResourceStreamer() override;
    CResourceStreamer(const CResourceStreamer&) = delete;
    CResourceStreamer& operator=(const CResourceStreamer&) = delete;

    // Nothing when memory ran out. A request larger than the upload size less its alignment never fits: callers that
    // may have more take another road.
    [[nodiscard]] std::optional<SRange> Allocate(uint32_t bytes, uint32_t alignment);

    // Starts a fresh upload buffer.
    [[nodiscard]] bool Refill();

private:
    IResourceHost& m_Host;
    CRef<CResource> m_Scratch;
    Plinth::CLinearAllocator<CAllocator> m_Ranges;
    std::byte* m_Address = nullptr;
};

} // namespace D3D10
