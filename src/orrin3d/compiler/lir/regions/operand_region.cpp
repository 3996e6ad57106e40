/*
 * Tracks which values hold an operand and emits split and join instructions as code changes
 * between per-half and whole-width work. A read goes through ExtractOperandComponent, which
 * allocates, splits or joins as the cell needs; a write goes through SetOperandComponentAvailable,
 * which only updates the pending bit. Slot entries and pending bits share one numbering, four
 * columns to a row, whatever the region's own shape. The destructor releases values and slots but
 * emits no joins.
 */
#include "orrin3d/compiler/lir/regions/operand_region.h"

#include "orrin3d/compiler/lir/common/split_join.h"

namespace Orrin3D {

COrvOperandRegion::COrvOperandRegion(CChannelSerialContext& context, uint32_t rows, uint32_t pairs, uint32_t columns)
    : m_Context(context), m_Slot(TakeSlot()), m_Rows(rows), m_Pairs(pairs), m_Columns(columns)
{
    // A count of 0 wraps to a huge number and fails too. The largest grid takes 2 * 4 * 2 = 16
    // entries of the slot.
    assert(rows - 1 < 2 && pairs - 1 < 2 && columns - 1 < 4);
}

COrvOperandRegion::COrvOperandRegion(CChannelSerialContext& context, uint32_t rows, RegionForm form, bool marked)
    : COrvOperandRegion(context, rows, 1, 1)
{
    m_Form = form;
    m_Locked = true;
    m_Marked = marked;
}

COrvOperandRegion::~COrvOperandRegion()
{
    ReleaseOperandRegion();
}

COrvOperandRegion COrvOperandRegion::Vector(CChannelSerialContext& context)
{
    return {context, context.GetShape().Instances, context.GetShape().Halves, 4};
}

COrvOperandRegion COrvOperandRegion::Scalar(CChannelSerialContext& context)
{
    return {context, context.GetShape().Instances, context.GetShape().Halves, 1};
}

COrvOperandRegion COrvOperandRegion::PerGroup(CChannelSerialContext& context)
{
    return {context, context.GetShape().Instances, 1, 1};
}

COrvOperandRegion COrvOperandRegion::Index(CChannelSerialContext& context)
{
    return {context, context.GetShape().Instances, RegionForm::Unallocated, true};
}

COrvOperandRegion COrvOperandRegion::Single(CChannelSerialContext& context)
{
    return {context, 1, RegionForm::Registers, false};
}

COrvOperandRegion::CSlot* COrvOperandRegion::TakeSlot()
{
    CSlot* const slot = m_Context.GetSlots().AllocateRegisterSlot();
    m_Context.Record(slot ? Status::Success : Status::Failed);
    return slot;
}

ValueNumber COrvOperandRegion::Require(std::optional<ValueNumber> value)
{
    m_Context.Record(value ? Status::Success : Status::Failed);
    return value.value_or(kNoValue);
}

void COrvOperandRegion::ClampCellIndices(uint32_t& row, uint32_t& column, uint32_t& pair) const
{
    row = std::min(row, m_Rows - 1);
    column = std::min(column, m_Columns - 1);
    pair = std::min(pair, m_Pairs - 1);
}

uint32_t COrvOperandRegion::GetCellIndex(uint32_t row, uint32_t column) const
{
    uint32_t pair = 0;
    ClampCellIndices(row, column, pair);
    return column + 4 * row;
}

ValueNumber COrvOperandRegion::GetOperandComponentValue(uint32_t row, uint32_t column, uint32_t pair) const
{
    ClampCellIndices(row, column, pair);
    // Row 1, column 2, pair 1 is entry 1 + 2 * (2 + 4) = 13. In per-half code, a value in the
    // split slot goes before the one in the main slot.
    const uint32_t entry = pair + 2 * (column + 4 * row);
    if (m_Context.IsPerHalf() && m_SplitSlot && (*m_SplitSlot)[entry] != kNoValue) {
        return (*m_SplitSlot)[entry];
    }
    return m_Slot ? (*m_Slot)[entry] : kNoValue;
}

ValueNumber COrvOperandRegion::GetComponentValueAtColumn(uint32_t column, uint32_t pairOffset) const
{
    // In a region with one value per cell the clamp brings half 1 back to pair 0, so both halves
    // read the same value.
    return GetOperandComponentValue(GetCurrentRow(), column, m_Context.GetHalf() + pairOffset);
}

ValueNumber COrvOperandRegion::GetCurrentComponentValue(uint32_t pairOffset) const
{
    return GetComponentValueAtColumn(GetCurrentColumn(), pairOffset);
}

void COrvOperandRegion::SetComponentRegister(uint32_t row, uint32_t column, uint32_t pair, ValueNumber value)
{
    const uint32_t entry = pair + 2 * (column + 4 * row);
    if (m_Slot && entry < m_Slot->size()) {
        (*m_Slot)[entry] = value;
    }
}

void COrvOperandRegion::BeginAllocation(RegionForm form)
{
    m_Context.Record(IsUnallocated() ? Status::Success : Status::Failed);
    // This must run before m_OwnsValues is set, since the flag decides how the old values are
    // released.
    ReleaseValues();
    m_Form = form;
    m_OwnsValues = true;
}

void COrvOperandRegion::AllocateOperandComponentRegisters()
{
    BeginAllocation(RegionForm::Registers);
    for (uint32_t row = 0; row < m_Rows && m_Slot; ++row) {
        for (uint32_t column = 0; column < m_Columns; ++column) {
            for (uint32_t pair = 0; pair < m_Pairs; ++pair) {
                SetComponentRegister(row, column, pair, Require(m_Context.GetSlots().AllocateFreeRegister()));
            }
            // BeginAllocation has set the form by now, without which this call would do nothing.
            // In per-half code, new cells of two values start out pending, so the first read needs
            // no split.
            SetOperandComponentAvailable(row, column);
        }
    }
}

void COrvOperandRegion::AllocateOperandComponentValues()
{
    BeginAllocation(RegionForm::Flags);
    for (uint32_t column = 0; column < m_Columns && m_Slot; ++column) {
        for (uint32_t entry = 0; entry < m_Rows * m_Pairs; ++entry) {
            const ValueNumber flag = Require(m_Context.GetSlots().AllocateFreeRegisterFromTop());
            // With two rows and two pairs, entries 0 and 1 are the pairs of row 0, and 2 and 3
            // those of row 1. The flags of one column are thus taken in succession.
            SetComponentRegister(entry / m_Pairs, column, entry % m_Pairs, flag);
        }
    }
}

void COrvOperandRegion::SetOperandComponentAvailable(uint32_t row, uint32_t column)
{
    if (!IsUnallocated()) {
        const uint32_t bit = CellBit(row, column);
        // No join is emitted here, as the caller is about to write the cell.
        m_PendingCells = SplitsCells() ? m_PendingCells | bit : m_PendingCells & ~bit;
    }
}

void COrvOperandRegion::ExtractOperandComponent(uint32_t column)
{
    const uint32_t row = GetCurrentRow();
    if (IsUnallocated()) {
        if (!m_Notes.Immediate) {
            AllocateOperandComponentRegisters();
        }
    } else if (SplitsCells() && !IsCellPending(row, column)) {
        SplitCell(row, column);
    } else if (!m_Context.IsPerHalf() && IsCellPending(row, column)) {
        JoinCell(row, column);
    }
}

void COrvOperandRegion::SplitCell(uint32_t row, uint32_t column)
{
    if (m_Notes.Bound && !m_SplitSlot) {
        m_SplitSlot = TakeSlot();
    }
    // Checked after TakeSlot, because the loop below dereferences the slot.
    if (!m_Context.IsGood()) {
        return;
    }
    auto& split = m_Context.GetList().Append(CreateSplitInstruction(m_Context.GetLIRContext(), SplitOp::SIMDSPLITREG,
                                                                    8 * m_Context.GetShape().Halves, 2, 1));
    split.SetChannelGroup(m_Context.GetChannelGroup());
    for (uint32_t pair = 0; pair < 2; ++pair) {
        const uint32_t entry = 2 * GetCellIndex(row, column) + pair;
        // A bound region keeps the shader's values in m_Slot and splits into values of its own,
        // taken once and reused by later splits. Otherwise source and destination are the same
        // values.
        ValueNumber& half = (*(m_Notes.Bound ? m_SplitSlot : m_Slot))[entry];
        if (m_Notes.Bound && half == kNoValue) {
            half = Require(m_Context.GetSlots().AllocateFreeRegister());
        }
        split.Source().Values[pair] = (*m_Slot)[entry];
        split.SetDestination(pair, half);
    }
    m_PendingCells |= CellBit(row, column);
}

void COrvOperandRegion::JoinCell(uint32_t row, uint32_t column)
{
    if (!m_Context.IsGood()) {
        return;
    }
    auto& join =
        m_Context.GetList().Append(CreateJoinInstruction(m_Context.GetLIRContext(), JoinOp::JOINREG, 16, 1, 2));
    join.SetChannelGroup(m_Context.GetChannelGroup());
    for (uint32_t pair = 0; pair < 2; ++pair) {
        // The same two values are read as separate halves and written as one whole, so no value
        // number changes.
        const ValueNumber value = (*m_Slot)[2 * GetCellIndex(row, column) + pair];
        join.SetSource(pair, value);
        join.Destination().Values[pair] = value;
    }
    m_PendingCells &= ~CellBit(row, column);
}

void COrvOperandRegion::FlushRegionJoins()
{
    if (IsUnallocated() || m_PendingCells == 0) {
        return;
    }
    // The row follows the context's instance, so the walk over the groups is what reaches row 1.
    // With a single row, GetCurrentRow is 0 for every instance and one is enough.
    m_Context.ForEachGroup({.FirstInstanceOnly = m_Rows == 1}, [&] {
        for (uint32_t column = 0; column < m_Columns; ++column) {
            if (IsCellPending(GetCurrentRow(), column)) {
                JoinCell(GetCurrentRow(), column);
            }
        }
    });
}

void COrvOperandRegion::ReleaseValues()
{
    if (m_Slot) {
        m_Context.GetSlots().ReleaseRegisterSlot(*m_Slot, m_OwnsValues);
    }
    if (m_SplitSlot) {
        // Split halves come from the spare registers in SplitCell, so they are given back even
        // when the region's other values belong outside.
        m_Context.GetSlots().ReleaseRegisterSlot(*m_SplitSlot, true);
    }
}

void COrvOperandRegion::ReleaseOperandRegion()
{
    ReleaseValues();
    for (const CSlot* slot : {m_Slot, m_SplitSlot}) {
        if (slot) {
            m_Context.GetSlots().FreeSlot(*slot);
        }
    }
}

void COrvOperandRegion::ResetOperandRegion()
{
    // Values from outside live on after the reset, so their halves are joined first; owned ones
    // just return to the spares. The flush has to come before the form changes, because it skips
    // an unallocated region.
    if (!m_OwnsValues) {
        FlushRegionJoins();
    }
    ReleaseValues();
    m_Form = RegionForm::Unallocated;
    m_OwnsValues = false;
    m_PendingCells = 0;
    m_Notes = {};
}

} // namespace Orrin3D
