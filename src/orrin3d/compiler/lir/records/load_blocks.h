#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <vector>

namespace Orrin3D {

class COrvLIRInstruction;

// What one constant load reads of an aligned block of its buffer or, merged, what several do.
struct SOrvConstantAccess {
    uint32_t SurfaceIndex = 0;
    int32_t Offset = 0;        // in elements; the least of merged accesses
    int32_t RegisterIndex = 0; // the block
    uint32_t ElementMask = 0;
    std::vector<uint32_t> ElementUses; // for each element of the block, the accesses that read it
    ValueNumber Value = 0;             // holds the block once it is loaded
    ValueNumber SplitValue = 0;        // where a split hands out the values of the block load one by one
    uint32_t FirstElement = 0;         // of that load
    bool Loaded = false;
    bool AddressBased = false;
    ValueNumber AddressValue = 0;     // followed back through copies
    ValueNumber BaseAddressValue = 0; // after an added literal was folded into the offset
    SILSwizzle AddressSwizzle;

    // Whether both lie in the same block.
    bool MatchesAccess(const SOrvConstantAccess& other) const
    {
        return SurfaceIndex == other.SurfaceIndex && RegisterIndex == other.RegisterIndex &&
               AddressBased == other.AddressBased &&
               (!AddressBased || (AddressValue == other.AddressValue && AddressSwizzle == other.AddressSwizzle));
    }
};

// One block of a constant buffer with the loads that fall into it.
class COrvConstantBufferBlock {
public:
    explicit COrvConstantBufferBlock(uint32_t elementsPerRegister) { m_Access.ElementUses.resize(elementsPerRegister); }

    SOrvConstantAccess& GetAccess() { return m_Access; }
    const SOrvConstantAccess& GetAccess() const { return m_Access; }

private:
    SOrvConstantAccess m_Access;
};

struct SOrvLoadBufferDescriptor {
    uint32_t SurfaceIndex = 0;
    ValueNumber BaseValue = 0;
    uint32_t BaseChannel = 0;
    bool LoadOptions[2] = {}; // handed on to the combined load

    bool operator==(const SOrvLoadBufferDescriptor&) const = default;
};

// Buffer loads that differ in nothing but a constant offset.
class COrvLoadBufferBlock {
public:
    struct SEntry {
        int32_t Offset;
        COrvLIRInstruction* Load;
    };

    explicit COrvLoadBufferBlock(const SOrvLoadBufferDescriptor& descriptor) : m_Descriptor(descriptor) {}

    const SOrvLoadBufferDescriptor& GetDescriptor() const { return m_Descriptor; }
    bool MatchesDescriptor(const SOrvLoadBufferDescriptor& descriptor) const { return m_Descriptor == descriptor; }
    const std::vector<SEntry>& GetEntries() const { return m_Entries; }
    void AddEntry(int32_t offset, COrvLIRInstruction& load) { m_Entries.push_back({offset, &load}); }

private:
    SOrvLoadBufferDescriptor m_Descriptor;
    std::vector<SEntry> m_Entries;
};

} // namespace Orrin3D
