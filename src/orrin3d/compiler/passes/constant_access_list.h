#pragma once

#include "orrin3d/shaders/il/operand.h"

#include <compare>
#include <map>
#include <span>
#include <vector>

namespace Orrin3D {

// One component of one constant-buffer element.
struct SShaderDirectConstantBufferAccessType {
    uint32_t Buffer;
    uint32_t Element;
    uint32_t Component;

    auto operator<=>(const SShaderDirectConstantBufferAccessType&) const = default;
};

// Reads of some components of one constant-buffer element.
struct SShaderDirectConstantBufferAccessData {
    uint32_t Buffer;
    uint32_t Element;
    ComponentMask Mask;
    uint32_t LastUse;   // An instruction index.
    float Weight;       // What it would save to have them in a register. Not above 0 for a record that is void.
    ILOpcode Operation; // Rcp or IToF if every read applies it; otherwise Nop.
};

// The constants that a stretch of code reads at fixed addresses.
class CShaderDirectConstantBufferAccessList {
public:
    using SAccess = SShaderDirectConstantBufferAccessData;
    using ListStack = std::span<const CShaderDirectConstantBufferAccessList>;

    // Reads that share a component become one record.
    void AddAccess(SAccess access);
    void MergeAccessList(const CShaderDirectConstantBufferAccessList& source);

    // These turn how often a constant is read into what loading it costs. What the `earlier` lists hold is loaded
    // already. In a branch each component takes a load; outside, one load serves a block of eight elements.
    void ScaleByNewComponents(ListStack earlier);
    void ScaleByNewBlockRegisters(ListStack earlier);

    // What the scaling found it would take to load what this list and the lists merged into it read: blocks of eight
    // elements, components new to the branch, and loads.
    struct SLoadCounts {
        uint32_t Blocks = 0;
        uint32_t Components = 0;
        uint32_t Loads = 0;

        bool operator==(const SLoadCounts&) const = default;
    };
    const SLoadCounts& GetLoadCounts() const { return m_Counts; }

    void DivideWeightsByComponentCount();
    // The heaviest records that fit into so many registers, those that are used last coming first.
    std::vector<SAccess> SelectAccesses(uint32_t registerBudget) const;

private:
    void CountBlockLoads(ListStack earlier);
    ComponentMask GetPresentComponentMask(uint32_t buffer, uint32_t element) const;
    // Bit p is set when element `first` + p of a block is read.
    uint32_t GetPresentBlockMask(uint32_t buffer, uint32_t first) const;

    std::vector<SAccess> m_Records;
    std::map<SShaderDirectConstantBufferAccessType, size_t> m_Positions; // Ordered by buffer, element, component.
    SLoadCounts m_Counts;
};

} // namespace Orrin3D
