/*
 * Mirrors the vertex and index bindings and the current draw, and detects indexed draws that start
 * past the last whole index. BeginDraw compares the draw's start with the count that follows from
 * SetIndexBuffer's values. An overrun stays counted until EndDraw clears it and hands back the
 * ordinary offset, so the two calls belong in pairs around a draw.
 */
#include "d3d10/states/vertex_buffer_wa.h"

#include "d3d10/resources/format_info.h"
#include "plinth/arithmetic.h"

namespace D3D10 {

void CVertexBufferWA::Reset()
{
    m_Slots = {};
    m_IndexOffset = 0;
    m_IndexBufferSize = 0;
    m_Draw.StartInstance = 0;
    m_Draw.StartVertex = 0;
    m_Draw.Indexed = false;
}

void CVertexBufferWA::SetVertexBuffer(uint32_t slot, const CResource* buffer, uint32_t stride, uint32_t offset,
                                      uint32_t size)
{
    if (slot >= kSlotCount) {
        return;
    }
    SSlot& record = m_Slots[slot];
    record.Bound = buffer != nullptr;
    record.Buffer = buffer;
    record.Stride = buffer ? stride : 0;
    record.Offset = buffer ? offset : 0;
    record.Size = buffer ? size : 0;
}

void CVertexBufferWA::SetIndexBuffer(uint32_t indexSize, uint32_t offset, uint32_t size)
{
    m_IndexSize = indexSize;
    m_IndexOffset = offset;
    m_IndexBufferSize = size;
}

uint32_t CVertexBufferWA::GetAvailableIndexCount() const
{
    // This test also keeps the unsigned subtraction from wrapping and the division from meeting
    // zero. With 100 bytes, offset 10 and 4-byte indices, 90 / 4 gives 22, so a draw starting at
    // index 22 overruns.
    if (m_IndexSize == 0 || m_IndexBufferSize <= m_IndexOffset) {
        return 0;
    }
    return (m_IndexBufferSize - m_IndexOffset) / m_IndexSize;
}

void CVertexBufferWA::SetInputLayout(const CElementLayout* layout)
{
    for (SSlot& slot : m_Slots) {
        slot.EntryCount = 0;
    }
    const auto records = layout ? layout->Records() : std::span<const CElementLayout::SRecord>();
    if (records.size() > kMostEntries) {
        return;
    }
    m_ElementCount = static_cast<uint32_t>(records.size());
    for (uint32_t index = 0; index < m_ElementCount; ++index) {
        const CElementLayout::SRecord& record = records[index];
        m_Elements[index] = record;
        // An unused element keeps its place in m_Elements, so later indices still match the
        // layout.
        if (!record.Used || record.InputSlot >= kSlotCount) {
            continue;
        }
        SSlot& slot = m_Slots[record.InputSlot];
        if (slot.EntryCount < kMostEntries) {
            slot.Entries[slot.EntryCount++] = {GetFormatInfo(record.Format).BitsPerElement / 8, index};
        }
        // Elements sharing a slot overwrite each other's choice: the last used one decides how the
        // slot steps.
        if (record.Classification == Orrin3D::InputClassification::PerInstance) {
            slot.PerInstance = true;
            slot.StepRate = record.InstanceDataStepRate;
        } else {
            slot.PerInstance = false;
        }
    }
}

bool CVertexBufferWA::BeginDraw(const Orrin3D::SDrawParameters& draw)
{
    m_Draw = draw;
    if (!Enabled) {
        return false;
    }
    // For an indexed draw, StartVertex holds the first index.
    if (draw.Indexed && draw.StartVertex >= GetAvailableIndexCount()) {
        ++m_OverrunCount;
    }
    return m_OverrunCount != 0;
}

uint32_t CVertexBufferWA::GetOverrunOffset() const
{
    // With 5000 bytes and 2-byte indices this is 8192 - 2 = 8190, so start index 2 reads at 8194,
    // past the last page.
    return Plinth::AlignUp(m_IndexBufferSize, kPageSize) - m_IndexSize;
}

std::optional<uint32_t> CVertexBufferWA::EndDraw()
{
    m_Draw.Indexed = false;
    if (m_OverrunCount == 0) {
        return std::nullopt;
    }
    m_OverrunCount = 0;
    return m_IndexOffset;
}

} // namespace D3D10
