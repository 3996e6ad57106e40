#pragma once

#include "orrin3d/context/draw/primitive_processor.h"
#include "plinth/arithmetic.h"

namespace D3D10 {

// Finds indexed draws that begin behind the last whole index of the index buffer. Those have to read zeros, which the
// processor gives them only once they are moved behind the buffer's last page.
class CVertexBufferWA {
public:
    static constexpr uint32_t kOverrunStartIndex = 2;

    // Off while the software pipeline, which checks for itself, supplies the indices.
    bool Enabled = true;

    // In bytes; all 0 for no buffer.
    void SetIndexBuffer(uint32_t indexSize, uint32_t offset, uint32_t size)
    {
        m_IndexSize = indexSize;
        m_Size = size;
        m_Offset = std::min(offset, size);
        m_AvailableIndexCount = indexSize ? (size - m_Offset) / indexSize : 0;
    }

    uint32_t GetAvailableIndexCount() const { return m_AvailableIndexCount; }

    bool CheckIndexOverrun(const Orrin3D::SDrawParameters& draw) const
    {
        return draw.Indexed && Enabled && draw.StartVertex >= m_AvailableIndexCount;
    }

    // The index-buffer offsets for such a draw, and for all others.
    uint32_t GetOverrunOffset() const { return Plinth::AlignUp(m_Size, kPageSize) - m_IndexSize; }
    uint32_t GetOffset() const { return m_Offset; }

private:
    static constexpr uint32_t kPageSize = 4096;

    uint32_t m_IndexSize = 0;
    uint32_t m_Size = 0;
    uint32_t m_Offset = 0;
    uint32_t m_AvailableIndexCount = 0;
};

} // namespace D3D10
