#pragma once

#include "d3d10/states/element_layout.h"
#include "orrin3d/context/draw/primitive_processor.h"

#include <array>
#include <optional>

namespace D3D10 {

class CResource;

// What the input assembler reads: the vertex buffers with the sizes of the elements that read each, the index buffer
// and the current draw. Its draws find indexed draws that begin behind the last whole index of the index buffer.
// Those have to read zeros, which the processor gives them only once they are moved behind the buffer's last page.
class CVertexBufferWA {
public:
    static constexpr uint32_t kSlotCount = 16;
    static constexpr uint32_t kMostEntries = 16;
    // Where a moved draw starts, behind the buffer's last page.
    static constexpr uint32_t kOverrunStartIndex = 2;

    struct SElementEntry {
        uint32_t ByteSize;
        uint32_t ElementIndex;
    };

    struct SSlot {
        bool Bound = false;
        bool PerInstance = false;
        std::array<SElementEntry, kMostEntries> Entries = {};
        uint32_t EntryCount = 0;
        const CResource* Buffer = nullptr; // not counted: the device holds the binding
        uint32_t StepRate = 0;
        uint32_t Stride = 0;
        uint32_t Offset = 0;
        uint32_t Size = 0;
    };

    // Off while the software pipeline, which checks for itself, supplies the indices.
    bool Enabled = true;

    void Reset();

    // A slot beyond the last, or a buffer that is not bound, is recorded as nothing.
    void SetVertexBuffer(uint32_t slot, const CResource* buffer, uint32_t stride, uint32_t offset, uint32_t size);
    const SSlot& GetSlot(uint32_t slot) const { return m_Slots[slot]; }

    // In bytes; all 0 for no buffer.
    void SetIndexBuffer(uint32_t indexSize, uint32_t offset, uint32_t size);
    // The whole indices behind the offset.
    uint32_t GetAvailableIndexCount() const;

    // A layout of more elements than the slots can keep leaves only the slots' entries cleared.
    void SetInputLayout(const CElementLayout* layout);
    std::span<const CElementLayout::SRecord> GetInputElements() const { return {m_Elements.data(), m_ElementCount}; }

    // Records the draw. True when it, or a draw before it that has not ended, needs the index offset behind the buffer.
    bool BeginDraw(const Orrin3D::SDrawParameters& draw);
    const Orrin3D::SDrawParameters& GetDraw() const { return m_Draw; }
    uint32_t GetOverrunCount() const { return m_OverrunCount; }

    // The index-buffer offsets for a moved draw, and for all others.
    uint32_t GetOverrunOffset() const;
    uint32_t GetOffset() const { return m_IndexOffset; }

    // After a draw, drawn or skipped: the offset to give the hardware back, if the draw moved it.
    std::optional<uint32_t> EndDraw();

private:
    static constexpr uint32_t kPageSize = 4096;

    std::array<SSlot, kSlotCount> m_Slots = {};
    Orrin3D::SDrawParameters m_Draw;
    uint32_t m_IndexOffset = 0;
    uint32_t m_IndexSize = 0;
    uint32_t m_IndexBufferSize = 0;
    uint32_t m_OverrunCount = 0;
    std::array<CElementLayout::SRecord, kMostEntries> m_Elements = {};
    uint32_t m_ElementCount = 0;
};

} // namespace D3D10
