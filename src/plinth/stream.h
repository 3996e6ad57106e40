#pragma once

#include "plinth/linear_allocator.h"
#include "plinth/linked_list.h"

#include <algorithm>

namespace Plinth {

// A byte stream that grows without moving what it holds, and can be joined into one block.
template <typename Allocator>
class CStream : public CObject<Allocator> {
public:
    // Zeroed bytes at the end of the stream, or null. They stay in place until the next GetLinearBuffer.
    uint8_t* Allocate(uint32_t bytes)
    {
        if (m_Buffers.IsEmpty() || m_Buffers.Back()->GetAvailable() < bytes) {
            BufferPointer buffer = CreateBuffer(std::max(bytes, kLeastBufferSize));
            if (!buffer || !m_Buffers.PushBack(std::move(buffer))) {
                return nullptr;
            }
        }
        m_Size += bytes;
        return m_Buffers.Back()->Take(bytes);
    }

    // The whole content as one block; null when there is none or memory ran out, which loses nothing.
    uint8_t* GetLinearBuffer()
    {
        if (m_Buffers.GetCount() > 1) {
            BufferPointer joined = CreateBuffer(m_Size);
            if (!joined) {
                return nullptr;
            }
            for (const BufferPointer& buffer : m_Buffers) {
                std::memcpy(joined->Take(buffer->GetUsed()), buffer->GetData(), buffer->GetUsed());
            }
            while (m_Buffers.GetCount() > 1) {
                m_Buffers.PopBack();
            }
            m_Buffers.Front() = std::move(joined);
        }
        return m_Buffers.IsEmpty() ? nullptr : m_Buffers.Front()->GetData();
    }

    uint32_t GetSize() const { return m_Size; }

private:
    using BufferPointer = std::unique_ptr<CBuffer<Allocator>>;

    static constexpr uint32_t kLeastBufferSize = 4096;

    static BufferPointer CreateBuffer(uint32_t size)
    {
        BufferPointer buffer(new CBuffer<Allocator>);
        return buffer && buffer->Allocate(size, sizeof(uint32_t)) ? std::move(buffer) : nullptr;
    }

    CLinkedList<BufferPointer, Allocator> m_Buffers;
    uint32_t m_Size = 0;
};

} // namespace Plinth
