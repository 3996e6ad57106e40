#pragma once

#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

class CRyssChannelParallelShaderSymbolTable;

// Of a kernel that reads its input vertices from their entries: the payload registers with their URB handles.
struct SInputHandles {
    ValueNumber Values = 0;
    uint32_t RegisterCount = 0;
};

// The values of a vertex, geometry, hull or domain program, in which one value is one IL register. The staging areas
// hold nothing from one IL instruction to the next; the parts of each are consecutive values.
class COrvChannelParallelShaderSymbolTable : public COrvShaderSymbolTable {
public:
    // The stages also gather their outputs in the source slots, so there are as many as a vertex has registers.
    static constexpr uint32_t kSourceSlotCount = 34;
    static constexpr uint32_t kDestinationCount = 4;
    static constexpr uint32_t kIndexCount = 2;
    static constexpr uint32_t kFlagCount = 3;
    static constexpr uint32_t kPartCount = 8;

    COrvChannelParallelShaderSymbolTable(uint32_t registersPerValue, const SSymbolCounts& counts)
        : COrvShaderSymbolTable(registersPerValue, counts), TemporaryValues(counts.Temporaries),
          InputValues(counts.Inputs), OutputValues(counts.Outputs), ArrayBaseValues(counts.IndexableArrays)
    {
    }

    // For the kernel program: numbers the staging areas, the flags, the predicate register and the active channel.
    void AssignWorkValues()
    {
        m_SourceStaging = NewValue(kSourceSlotCount * kPartCount);
        m_DestinationStaging = NewValue(kDestinationCount * kPartCount);
        m_FlagValues = NewValue(kFlagCount);
        m_IndexValues = NewValue(kIndexCount * kPartCount);
        FixedDestinationValues = NewValue(kFixedDestinationCount);
        PredicateValue = NewValue();
        ActiveChannelValue = NewValue();
    }

    ValueNumber SourceStaging(uint32_t slot, uint32_t part = 0) const
    {
        assert(slot < kSourceSlotCount && part < kPartCount);
        return m_SourceStaging + slot * kPartCount + part;
    }

    ValueNumber DestinationStaging(uint32_t destination, uint32_t part = 0) const
    {
        assert(destination < kDestinationCount && part < kPartCount);
        return m_DestinationStaging + destination * kPartCount + part;
    }

    ValueNumber IndexValue(uint32_t index, uint32_t part = 0) const
    {
        assert(index < kIndexCount && part < kPartCount);
        return m_IndexValues + index * kPartCount + part;
    }

    // The table of a hull phase or a domain kernel, whose registers of the tessellation stages the shared operand code
    // reads; null for the other stages.
    virtual const CRyssChannelParallelShaderSymbolTable* TessellationSymbols() const { return nullptr; }

    // Flag 0 takes comparisons and the predicate.
    ValueNumber Flag(uint32_t flag = 0) const
    {
        assert(flag < kFlagCount);
        return m_FlagValues + flag;
    }

    CRegisterTable TemporaryValues;
    CRegisterTable InputValues;
    CRegisterTable OutputValues;
    CRegisterTable ArrayBaseValues; // element 0 of the arrays that are kept in registers

    ValueNumber PredicateValue = 0; // a flag
    ValueNumber ActiveChannelValue = 0;
    // After Welk: the first of two registers whose byte n says which of the indexable registers is register n.
    ValueNumber InputLookupTable = 0;
    ValueNumber OutputLookupTable = 0;

    // Registers that only some stages have.
    ValueNumber PrimitiveIdValue = 0;

private:
    ValueNumber m_SourceStaging = 0;
    ValueNumber m_DestinationStaging = 0;
    ValueNumber m_FlagValues = 0;
    ValueNumber m_IndexValues = 0;
};

} // namespace Orrin3D
