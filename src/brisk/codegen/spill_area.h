// The stack area where a block's register values go when the pools run out of registers. Slots are handed out per
// block and addressed from the final stack pointer; the peaks tell the frame code how much room the shader and each
// subroutine need.
#pragma once

#include "brisk/codegen/generator_types.h"

#include <cstdint>
#include <vector>

namespace WGFShaderCompiler {

class ExpressionQuad;

class SpillArea {
public:
    SpillArea(GeneratorForm form, uint32_t laneCount);

    // A new shader: no slots and no peaks.
    void Clear();
    // A new block: the peaks take the block's use, and the slots are dropped.
    void StartBlock();
    // A new subroutine frame: its peak starts again.
    void StartSubroutine() { m_SubroutinePeak = 0; }

    [[nodiscard]] uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_Slots.size()); }
    // The byte offset of a slot for the quad's value, reusing a free slot of the right size and alignment.
    uint32_t AllocateSlot(ExpressionQuad* quad);
    // The slot that begins at `offset` becomes the quad's, sized for its value.
    void SetSlotOwner(uint32_t offset, ExpressionQuad* quad);
    // The slot at `offset` is free again; the value it held is forgotten by its owner.
    void DetachSlot(uint32_t offset);
    // Bytes of a slot for the quad's value: a vector register in the packed and SOA forms, 4 or 8 bytes in the
    // scalar form.
    [[nodiscard]] uint32_t SlotSize(const ExpressionQuad& quad) const;

    // In 4-byte units.
    [[nodiscard]] int32_t GetShaderPeak() const { return m_ShaderPeak; }
    [[nodiscard]] int32_t GetSubroutinePeak() const { return m_SubroutinePeak; }
    [[nodiscard]] int32_t GetCurrent() const { return m_Current; }
    [[nodiscard]] GeneratorForm GetForm() const { return m_Form; }
    [[nodiscard]] uint32_t GetLaneCount() const { return m_LaneCount; }

private:
    struct SSlot {
        ExpressionQuad* Owner;
        uint32_t Size;
    };

    [[nodiscard]] static bool IsFree(const SSlot& slot);
    // The index of the slot that begins at `offset`, or the slot count.
    [[nodiscard]] size_t FindSlot(uint32_t offset) const;

    std::vector<SSlot> m_Slots;
    int32_t m_ShaderPeak = 0;
    int32_t m_SubroutinePeak = 0;
    int32_t m_Current = 0;
    GeneratorForm m_Form;
    uint32_t m_LaneCount;
};

// Whether a quad's value is 64 bits wide: a double-precision operation, a destination of the double kind, or an
// address, which a spill or a move between registers must keep whole.
[[nodiscard]] bool HasWideValue(const ExpressionQuad& quad);

} // namespace WGFShaderCompiler
