// The initial contents of textures, held from their creation until the immediate context writes them.
#pragma once

#include "d3d10/resources/resource.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace D3D10 {

// A texture's contents reach its memory only through the immediate context's command stream, which one thread at a
// time may write; yet the adapter reports free threading, which lets an application make resources on any thread while
// another draws (Direct3D 11.3, 6.2). So creation leaves a copy of the rows here, and the immediate context writes
// them at the start of its next operation, before any operation can read or write the texture.
class CCreationContents {
public:
    // The rows of one subresource, packed.
    struct SRows {
        CRef<CResource> Resource;
        uint32_t Subresource = 0;
        std::vector<std::byte> Bytes;
        uint32_t RowPitch = 0;
        uint32_t DepthPitch = 0;
        // No rows: the surface of the texture's stencil that a view has just made takes what the memory holds.
        bool TakesStencil = false;
    };

    // Copies the whole subresource's rows out of the application's memory, whose pitches are given; false when
    // memory for the copy is refused.
    [[nodiscard]] bool Add(CResource& resource, uint32_t subresource, const void* data, uint32_t rowPitch,
                           uint32_t depthPitch);
    // Notes that the texture's new surface of its stencil takes the stencil from its memory, in its turn among the
    // rows; false when memory for the note is refused.
    [[nodiscard]] bool AddStencilToTake(CResource& resource);
    // All that has been added, oldest first; none is left.
    std::vector<SRows> Take();
    // Hands `write` all that has been added, oldest first, and lets go of it before a Drop may look.
    template <typename TWrite>
    void WriteAll(TWrite write)
    {
        const std::lock_guard writing(m_Writing);
        for (const SRows& rows : Take()) {
            write(rows);
        }
    }
    // Forgets what was added for the resource, also what is being written at this moment, which it waits for: once
    // it returns, nothing of the contents holds the resource any more.
    void Drop(const CResource& resource);
    // Cheap enough for every draw.
    bool IsEmpty() const { return !m_Waiting.load(std::memory_order_acquire); }

private:
    // Held while the rows taken are written, and by a Drop.
    std::mutex m_Writing;
    std::mutex m_Lock;
    std::vector<SRows> m_Rows;
    std::atomic<bool> m_Waiting = false;
};

} // namespace D3D10
