#pragma once

#include "orrin3d/compiler/lir/regions/serial_context.h"

namespace Orrin3D {

enum class RegionForm : uint8_t { Unallocated, Registers, Flags };

// The values of one operand of a channel-serial instruction, as a grid: a row for each instance, a column for each
// channel, and in each cell a value for each half. A cell that per-half code has touched is pending: its halves are
// separate values, and are joined again before whole-width code reads them. Running out of slots or values is
// recorded in the context.
class COrvOperandRegion {
public:
    COrvOperandRegion(CChannelSerialContext& context, uint32_t rows, uint32_t pairs, uint32_t columns);
    COrvOperandRegion(const COrvOperandRegion&) = delete;
    COrvOperandRegion& operator=(const COrvOperandRegion&) = delete;
    ~COrvOperandRegion();

    // The usual shapes.
    static COrvOperandRegion Vector(CChannelSerialContext& context);   // four channels
    static COrvOperandRegion Scalar(CChannelSerialContext& context);   // one channel
    static COrvOperandRegion PerGroup(CChannelSerialContext& context); // one value for each instance: a flag
    static COrvOperandRegion Index(CChannelSerialContext& context);    // the same, locked and marked
    static COrvOperandRegion Single(CChannelSerialContext& context);   // one locked register, set by the caller

    // What the decomposer notes on the operand; Reset clears it.
    struct SNotes {
        const COrvOperandRegion* Predicate = nullptr; // of a destination
        bool Inverted = false;                        // of a predicate
        bool Bound = false; // the values belong to the shader's register, so split halves get values of their own
        bool Immediate = false;
        std::array<uint32_t, 4> Immediates = {};
        uint32_t IndirectOffset = 0; // the dword of an indirect region that holds the index
    };

    SNotes& Notes() { return m_Notes; }
    const SNotes& Notes() const { return m_Notes; }
    CChannelSerialContext& GetContext() const { return m_Context; }

    uint32_t GetRowCount() const { return m_Rows; }
    uint32_t GetPairCount() const { return m_Pairs; }
    uint32_t GetColumnCount() const { return m_Columns; }
    void SetColumnCount(uint32_t columns) { m_Columns = columns; }
    RegionForm GetForm() const { return m_Form; }
    bool IsUnallocated() const { return m_Form == RegionForm::Unallocated; }
    // Values from the top of the spares, which are flags.
    bool IsValueForm() const { return m_Form == RegionForm::Flags; }
    // The mark of an index region: a source reads the index indirectly, at Notes().IndirectOffset.
    bool IsMarked() const { return m_Marked; }

    // Each index is clamped to the shape, so that a column of a one-channel region is its only column.
    void ClampCellIndices(uint32_t& row, uint32_t& column, uint32_t& pair) const;
    // The number of a cell's bit in the pending mask, from clamped indexes.
    uint32_t GetCellIndex(uint32_t row, uint32_t column) const;

    uint32_t GetCurrentRow() const { return m_Rows > 1 ? m_Context.GetInstance() : 0; }
    uint32_t GetCurrentColumn() const { return m_Columns > 1 ? m_Context.GetChannel() : 0; }
    bool IsCellPending(uint32_t row, uint32_t column) const { return (m_PendingCells & CellBit(row, column)) != 0; }
    // The registers that an operand spans in a cell.
    uint32_t GetCellPairCount(uint32_t row, uint32_t column) const { return IsCellPending(row, column) ? 1 : m_Pairs; }
    uint32_t GetCurrentPairCount() const { return GetCellPairCount(GetCurrentRow(), GetCurrentColumn()); }

    // The indexes are clamped to the shape.
    ValueNumber GetOperandComponentValue(uint32_t row, uint32_t column, uint32_t pair) const;
    // In the current row, counted from the current half.
    ValueNumber GetComponentValueAtColumn(uint32_t column, uint32_t pairOffset = 0) const;
    ValueNumber GetCurrentComponentValue(uint32_t pairOffset = 0) const;

    // Values come either from outside, ...
    void SetComponentRegister(uint32_t row, uint32_t column, uint32_t pair, ValueNumber value);
    void SetForm(RegionForm form) { m_Form = form; }
    // ... or from the spare registers or flags, to which they return.
    void AllocateOperandComponentRegisters();
    void AllocateOperandComponentValues();

    // Before a write: the cell is pending from now on in per-half code, and whole otherwise.
    void SetOperandComponentAvailable(uint32_t row, uint32_t column);
    // Before a read: allocates the region, or splits or joins the column's cell in the current row, as needed.
    void ExtractOperandComponent(uint32_t column);
    void FlushRegionJoins();
    // Gives the values back and makes the region as new.
    void ResetOperandRegion();

private:
    using CSlot = CRegisterSlotAllocator::CSlot;

    COrvOperandRegion(CChannelSerialContext& context, uint32_t rows, RegionForm form, bool marked);

    uint32_t CellBit(uint32_t row, uint32_t column) const { return 1u << GetCellIndex(row, column); }
    bool SplitsCells() const { return m_Context.IsPerHalf() && !m_Locked && m_Pairs > 1; }
    CSlot* TakeSlot();
    ValueNumber Require(std::optional<ValueNumber> value);
    void BeginAllocation(RegionForm form);
    void SplitCell(uint32_t row, uint32_t column);
    void JoinCell(uint32_t row, uint32_t column);
    void ReleaseValues();
    // Gives the values and both slots back, at the end of the region's life.
    void ReleaseOperandRegion();

    CChannelSerialContext& m_Context;
    CSlot* m_Slot;
    CSlot* m_SplitSlot = nullptr; // the halves of a bound region's split cells
    uint32_t m_Rows;
    uint32_t m_Pairs;
    uint32_t m_Columns;
    uint32_t m_PendingCells = 0;
    RegionForm m_Form = RegionForm::Unallocated;
    bool m_OwnsValues = false;
    bool m_Locked = false;
    bool m_Marked = false;
    SNotes m_Notes;
};

} // namespace Orrin3D
