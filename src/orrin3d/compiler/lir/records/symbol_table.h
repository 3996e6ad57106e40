#pragma once

#include "orrin3d/compiler/lir/operand.h"
#include "orrin3d/shaders/constant_buffer_map.h"

#include <unordered_map>
#include <vector>

namespace Orrin3D {

// A number for each register of a declaration. What was never set, or lies past the end, reads as 0.
class CRegisterTable {
public:
    explicit CRegisterTable(uint32_t count = 0) : m_Entries(count) {}

    uint32_t GetCount() const { return static_cast<uint32_t>(m_Entries.size()); }
    uint32_t operator[](uint32_t index) const { return index < GetCount() ? m_Entries[index] : 0; }
    // An index past the end is ignored.
    void Set(uint32_t index, uint32_t entry)
    {
        if (index < GetCount()) {
            m_Entries[index] = entry;
        }
    }

private:
    std::vector<uint32_t> m_Entries;
};

// The lengths of a symbol table's register tables: each the highest declared register plus one.
struct SSymbolCounts {
    uint32_t Temporaries = 0;
    uint32_t Inputs = 0;
    uint32_t Outputs = 0;
    uint32_t IndexableArrays = 0;
};

// The dword in which a subroutine keeps its return address.
struct SReturnAddress {
    ValueNumber Register = 0;
    uint32_t SubRegister = 0;
};

// Where the registers of one shader live during one compile. The kernel program fills it, the decomposers read it,
// and the passes take further values from it. An entry that nobody has assigned is value 0.
class COrvShaderSymbolTable {
public:
    COrvShaderSymbolTable(uint32_t registersPerValue, const SSymbolCounts& counts);
    virtual ~COrvShaderSymbolTable() = default;

    // --- Value numbers. Those below FixedValueCount are the registers of that number, so the payload is laid out
    // before the first value is taken.

    ValueNumber TakePayloadRegisters(uint32_t count = 1);
    // The first of `count` consecutive new values.
    ValueNumber NewValue(uint32_t count = 1);
    uint32_t GetValueCount() const { return FixedValueCount + AddedValueCount; }
    // The values that stand for the shader's own temporaries: its r# registers, and the elements of x# arrays that
    // are kept in registers. Only these read 0 where the program reads them before it writes them.
    void AddTemporaryValues(ValueNumber first, uint32_t count);
    bool IsTemporaryValue(ValueNumber value) const;

    // --- Scratch memory, in registers: indexed inputs, indexed outputs, emitted vertices, arrays, spills.

    uint32_t GetOutputScratchBase() const { return InputScratchSize; }
    uint32_t GetVertexScratchBase() const { return InputScratchSize + OutputScratchSize; }
    // Where an indexable temporary array begins: behind the scratch blocks and every array of a lower number. An
    // array number past the declared ones lands behind them all, so that no number, however large, reaches back over
    // array 0.
    uint32_t GetRegisterOffset(uint32_t array) const;
    uint32_t GetSpillScratchBase() const { return GetRegisterOffset(0) + ArrayScratchSize; }
    uint32_t GetScratchSize() const { return GetSpillScratchBase() + SpillSlotCount; }
    void AddIndexableArray(uint32_t array, uint32_t registers);

    // --- Subroutines

    void MapRegister(uint32_t function, SReturnAddress address) { m_ReturnAddresses[function] = address; }
    // None for a function that keeps its return address on the stack.
    std::optional<SReturnAddress> LookupRegister(uint32_t function) const;

    // Channel-serial: the registers of one channel of one instance. Channel-parallel: the parts of a wide value.
    const uint32_t RegistersPerValue;
    const SSymbolCounts Counts;

    uint32_t FixedValueCount = 0;
    uint32_t AddedValueCount = 0;
    uint32_t AllocationCounter = 0; // the register allocator's own numbering

    uint32_t InputScratchSize = 0;
    uint32_t OutputScratchSize = 0;
    uint32_t VertexScratchSize = 0;
    uint32_t ArrayScratchSize = 0;
    uint32_t SpillSlotCount = 0;
    CRegisterTable ArraySizes;

    ValueNumber HeaderValue = 0;          // the thread's header
    ValueNumber AlternateHeaderValue = 0; // a copy of it with the scratch pointer put right
    // The payload register of each pushed constant; two constants share one.
    CRegisterTable ConstantRegisterValues{kInternalRegisterCount};
    // The stack of return addresses.
    ValueNumber CallBaseValue = 0;
    uint32_t CallValueCount = 0;
    // Which of a stage's up to three kernels this is; an interface call finds its distance in that channel.
    uint32_t VariantIndex = 0;
    // The first of kFixedDestinationCount values for the payload blocks and work space of single instructions.
    ValueNumber FixedDestinationValues = 0;
    static constexpr uint32_t kFixedDestinationCount = 32;

private:
    std::unordered_map<uint32_t, SReturnAddress> m_ReturnAddresses;
    std::vector<std::pair<ValueNumber, uint32_t>> m_TemporaryRanges; // first value and count
};

} // namespace Orrin3D
