/*
 * Keeps a block's spill slots end to end in one list, so a slot's offset is not stored: it is the
 * sum of the sizes before it. AllocateSlot reuses, splits or joins free slots before it grows the
 * list, while the offset-based calls go through FindSlot. A block's use reaches the peaks only
 * when StartBlock runs, so the last block needs that call before the peaks are read.
 */
#include "brisk/codegen/spill_area.h"

#include "brisk/dag/expression_quad.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kUnitBytes = 4;

} // namespace

bool HasWideValue(const ExpressionQuad& quad)
{
    const uint32_t kind = quad.m_Operands[0].Record.Kind;
    return IsDoubleOperation(quad.m_Opcode) || kind == ValueKind::Double || kind == ValueKind::Address;
}

SpillArea::SpillArea(GeneratorForm form, uint32_t laneCount) : m_Form(form), m_LaneCount(laneCount) {}

void SpillArea::Clear()
{
    m_Slots.clear();
    m_ShaderPeak = m_SubroutinePeak = m_Current = 0;
}

void SpillArea::StartBlock()
{
    // The peaks must take m_Current before it is zeroed, or the finished block's use would be
    // lost.
    m_ShaderPeak = std::max(m_ShaderPeak, m_Current);
    m_SubroutinePeak = std::max(m_SubroutinePeak, m_Current);
    m_Current = 0;
    m_Slots.clear();
}

uint32_t SpillArea::SlotSize(const ExpressionQuad& quad) const
{
    if (m_Form != GeneratorForm::Scalar) {
        // In these forms each slot has the same size, so splitting, joining and padding arise only
        // in the scalar form.
        return m_LaneCount == 8 ? 32 : 16;
    }
    // An address in a general-purpose register is 64 bits, as a double is.
    return HasWideValue(quad) || quad.m_Operands[0].Record.Kind == ValueKind::Address ? 8 : 4;
}

// A slot also becomes free without DetachSlot, once its owner has no users left.
bool SpillArea::IsFree(const SSlot& slot)
{
    return !slot.Owner || slot.Owner->m_Users.Empty();
}

// Only an exact start matches: with sizes 8 and 4, offset 8 gives index 1, while offset 4 gives
// the slot count.
size_t SpillArea::FindSlot(uint32_t offset) const
{
    uint32_t start = 0;
    for (size_t i = 0; i < m_Slots.size(); ++i) {
        if (start == offset) {
            return i;
        }
        start += m_Slots[i].Size;
    }
    return m_Slots.size();
}

uint32_t SpillArea::AllocateSlot(ExpressionQuad* quad)
{
    const uint32_t size = SlotSize(*quad);
    uint32_t offset = 0;
    bool found = false;
    // While slot i is examined, offset is its start. The break on success skips the increment, so
    // offset still names the chosen slot.
    for (size_t i = 0; i < m_Slots.size() && !found; offset += m_Slots[i].Size, ++i) {
        SSlot& slot = m_Slots[i];
        if (!IsFree(slot) || offset % size != 0) {
            continue;
        }
        if (slot.Size >= size) {
            if (slot.Owner) {
                slot.Owner->ClearSpillSlot(offset);
            }
            const uint32_t remainder = slot.Size - size;
            slot = {quad, size};
            if (remainder > 0) {
                // A 4-byte value placed in a free 8-byte slot leaves a free 4-byte slot behind it,
                // so later offsets stay put. The insert may move the vector's storage, so `slot`
                // must not be used after it.
                m_Slots.insert(m_Slots.begin() + static_cast<ptrdiff_t>(i) + 1, SSlot{nullptr, remainder});
            }
            found = true;
        } else if (i + 1 < m_Slots.size() && IsFree(m_Slots[i + 1])) {
            if (slot.Owner) {
                slot.Owner->ClearSpillSlot(offset);
            }
            slot = {quad, slot.Size + m_Slots[i + 1].Size};
            m_Slots.erase(m_Slots.begin() + static_cast<ptrdiff_t>(i) + 1);
            found = true;
        }
        if (found) {
            break;
        }
    }
    if (!found) {
        offset = 0;
        for (const SSlot& slot : m_Slots) {
            offset += slot.Size;
        }
        // With 12 bytes in use and a size of 8, the misalignment is 4: a 4-byte filler moves the
        // new slot to offset 16.
        if (const uint32_t misalignment = offset % size; misalignment != 0) {
            m_Slots.push_back({quad, size - misalignment});
            offset += size - misalignment;
        }
        m_Slots.push_back({quad, size});
    }
    // Reuse at a low offset must not lower the block's high-water mark, hence the maximum.
    m_Current = std::max(m_Current, static_cast<int32_t>((offset + size) / kUnitBytes));
    return offset;
}

void SpillArea::SetSlotOwner(uint32_t offset, ExpressionQuad* quad)
{
    if (const size_t i = FindSlot(offset); i < m_Slots.size()) {
        m_Slots[i] = {quad, SlotSize(*quad)};
    }
}

void SpillArea::DetachSlot(uint32_t offset)
{
    if (const size_t i = FindSlot(offset); i < m_Slots.size()) {
        if (m_Slots[i].Owner) {
            m_Slots[i].Owner->ClearSpillSlot(offset);
        }
        m_Slots[i].Owner = nullptr;
    }
}

} // namespace WGFShaderCompiler
