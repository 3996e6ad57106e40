#pragma once

#include "host/gpu/executor/instruction.h"
#include "host/gpu/floats.h"
#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

// All registers of one thread, and the way operands address them.
class CRegisters {
public:
    explicit CRegisters(uint32_t dispatchMask);

    // A dword of the general registers; `dword` may run on into the following registers.
    SValue Get(uint32_t reg, uint32_t dword) const { return m_Storage.Load(GeneralOffset(reg, dword)); }
    void Set(uint32_t reg, uint32_t dword, SValue value) { m_Storage.Store(GeneralOffset(reg, dword), value); }

    // Everything, at the offsets of namespace Storage.
    CTrackedMemory& Contents() { return m_Storage; }
    const CTrackedMemory& Contents() const { return m_Storage; }

    // The element that a source's region and swizzle give to a lane, before the source's modifiers.
    SValue Read(const SInstruction& instruction, const SOperand& source, uint32_t lane) const;

    // `size` bytes at a distance from an operand's first element.
    SValue ReadAt(const SOperand& operand, uint32_t distance, uint32_t size) const;
    void WriteAt(const SOperand& operand, uint32_t distance, SValue value, uint32_t size);

    // One bit for each lane of the instruction; all ones without a predicate.
    SValue Predicate(const SInstruction& instruction) const;
    void SetFlag(const SInstruction& instruction, uint32_t lane, SValue bit);

    Rounding GetRounding() const;
    bool KeepsDoubleDenormals() const;

private:
    static uint32_t GeneralOffset(uint32_t reg, uint32_t dword);
    SValue Address(uint32_t index) const;
    SValue ReadIndirect(const SOperand& operand, uint32_t addressIndex, uint32_t distance, uint32_t size) const;
    uint32_t Control() const;

    CTrackedMemory m_Storage{Storage::kSize};
};

} // namespace Host::Gpu
