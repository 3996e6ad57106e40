// The sets of registers that a shader declares. Declaring may throw std::bad_alloc.
#pragma once

#include "orrin3d/shaders/il/instruction.h"
#include "orrin3d/shaders/system_value.h"

#include <vector>

namespace Orrin3D {

// A range of registers: whatever lies between two declared ones counts as declared.
class CShaderDecl {
public:
    void Declare(uint32_t index)
    {
        m_Lowest = std::min(m_Lowest, index);
        m_Highest = std::max(m_Highest, index);
    }

    bool IsDeclared(uint32_t index) const { return m_Lowest <= index && index <= m_Highest; }
    uint32_t GetDeclaredCount() const { return m_Lowest <= m_Highest ? m_Highest - m_Lowest + 1 : 0; }
    uint32_t GetLowest() const { return m_Lowest; }
    uint32_t GetHighest() const { return m_Highest; } // 0 when nothing is declared.

private:
    uint32_t m_Lowest = UINT32_MAX;
    uint32_t m_Highest = 0;
};

// A set of registers below a capacity. Iterating yields their numbers in ascending order.
class CShaderFiniteDecl {
public:
    static constexpr uint32_t kUnbounded = UINT32_MAX;

    explicit CShaderFiniteDecl(uint32_t capacity = kUnbounded) : m_Capacity(capacity) {}

    // False, and nothing is declared, for a register past the capacity.
    bool Declare(uint32_t index);
    void DeclareAll();
    void Undeclare(uint32_t index);

    bool IsDeclared(uint32_t index) const { return std::ranges::binary_search(m_Indices, index); }
    bool IsEmpty() const { return m_Indices.empty(); }
    uint32_t GetDeclaredCount() const { return static_cast<uint32_t>(m_Indices.size()); }
    uint32_t GetLowest() const { return IsEmpty() ? m_Capacity : m_Indices.front(); }
    uint32_t GetHighest() const { return IsEmpty() ? 0 : m_Indices.back(); }
    // The length of a table that has a place for every declared register.
    uint32_t GetTableSize() const { return IsEmpty() ? 0 : GetHighest() + 1; }
    uint32_t GetCapacity() const { return m_Capacity; }
    // Whether a register was ever refused.
    bool HasOverflowed() const { return m_HasOverflowed; }
    uint32_t FirstUndeclared(uint32_t from = 0) const;

    auto begin() const { return m_Indices.begin(); }
    auto end() const { return m_Indices.end(); }

protected:
    // How many declared registers lie below this one.
    uint32_t Rank(uint32_t index) const
    {
        return static_cast<uint32_t>(std::ranges::lower_bound(m_Indices, index) - m_Indices.begin());
    }

private:
    std::vector<uint32_t> m_Indices;
    uint32_t m_Capacity;
    bool m_HasOverflowed = false;
};

// A set of registers with a description of each.
template <typename TEntry>
class CShaderEntryDecl : public CShaderFiniteDecl {
public:
    using CShaderFiniteDecl::CShaderFiniteDecl;

    // The register's entry, which is valid until the next change of the set; null past the capacity.
    TEntry* Declare(uint32_t index)
    {
        if (!IsDeclared(index) && CShaderFiniteDecl::Declare(index)) {
            m_Entries.emplace(m_Entries.begin() + Rank(index));
        }
        return Find(index);
    }
    void Declare(uint32_t index, TEntry entry)
    {
        if (TEntry* place = Declare(index)) {
            *place = std::move(entry);
        }
    }
    void DeclareAll() = delete;
    void Undeclare(uint32_t index)
    {
        if (IsDeclared(index)) {
            m_Entries.erase(m_Entries.begin() + Rank(index));
            CShaderFiniteDecl::Undeclare(index);
        }
    }

    TEntry* Find(uint32_t index) { return IsDeclared(index) ? &m_Entries[Rank(index)] : nullptr; }
    const TEntry* Find(uint32_t index) const { return IsDeclared(index) ? &m_Entries[Rank(index)] : nullptr; }

    // An empty entry for a register that is not declared.
    const TEntry& operator[](uint32_t index) const
    {
        static const TEntry kEmpty{};
        const TEntry* entry = Find(index);
        return entry ? *entry : kEmpty;
    }

private:
    std::vector<TEntry> m_Entries;
};

struct SShaderRegisterDeclType {
    ComponentMask Mask = 0;
    InterpolationMode Interpolation = InterpolationMode::None;
    std::array<SystemValue, kComponentCount> SystemValues = {};
    std::array<uint8_t, kComponentCount> Indices = {}; // Which one of its system value: the render target of a Color.

    void AddComponentMask(ComponentMask mask) { Mask |= mask; }
    void SetInterpolationMode(InterpolationMode mode) { Interpolation = mode; }
    void SetComponentSystemValue(uint32_t component, SystemValue value) { SystemValues[component] = value; }
    void SetComponentValues(uint32_t component, SystemValue value, uint32_t index)
    {
        SetComponentSystemValue(component, value);
        Indices[component] = static_cast<uint8_t>(index);
    }
    void ClearComponentSecondValue(uint32_t component) { Indices[component] = 0; }

    ComponentMask ComponentsOf(SystemValue value) const;
    bool Has(SystemValue value) const { return ComponentsOf(value) != 0; }
};
using SShaderInputDeclType = SShaderRegisterDeclType;
using SShaderOutputDeclType = SShaderRegisterDeclType;

// Inputs, outputs or a signature.
class CShaderRegisterDecl : public CShaderEntryDecl<SShaderRegisterDeclType> {
public:
    explicit CShaderRegisterDecl(uint32_t capacity) : CShaderEntryDecl(capacity), m_IndexedRegisters(capacity) {}

    // Adds components to a register. Null past the capacity.
    SShaderRegisterDeclType* DeclareComponents(uint32_t number, SystemValue value, ComponentMask mask,
                                               uint32_t index = 0);
    // Declares every missing register below the highest one.
    void FillHoles(ComponentMask mask, InterpolationMode interpolation = InterpolationMode::None);
    bool HasSystemValue(SystemValue value) const;

    // Marks registers as reachable through a relative index; it does not declare them.
    void DeclareIndexedRange(uint32_t first, uint32_t last);
    // Marks or unmarks one register; the declaration has an indexed range while any register stays marked.
    void SetIndexedRangeBit(uint32_t number, bool isIndexed);
    void ClearIndexedRanges() { m_IndexedRegisters = CShaderFiniteDecl(GetCapacity()); }
    bool HasIndexedRange() const { return !m_IndexedRegisters.IsEmpty(); }
    const CShaderFiniteDecl& GetIndexedRegisters() const { return m_IndexedRegisters; }

private:
    CShaderFiniteDecl m_IndexedRegisters;
};
using CShaderInputDecl = CShaderRegisterDecl;
using CShaderOutputDecl = CShaderRegisterDecl;

// What a typed resource returns, or how an untyped one is addressed.
enum class ResourceReturnType : uint8_t { Float, UNorm, SNorm, UInt, SInt, Raw, Structured };

struct SShaderResourceDeclType {
    ResourceDimension Dimension = ResourceDimension::Unknown;
    ResourceReturnType ReturnType = ResourceReturnType::Float;
    bool IsGloballyCoherent = false;
    uint32_t Stride = 0; // In bytes; structured kinds only.

    // Shared and per-thread memory only.
    uint32_t ElementCount = 0;      // Of bytes when raw, of structures when structured.
    uint32_t Offset = 0;            // In bytes; assigned by the compute shader's analysis.
    bool IsPlacedAtRunTime = false; // The offset arrives with the thread's payload.

    bool IsTyped() const { return ReturnType < ResourceReturnType::Raw; }
    // Of a region of shared or per-thread memory.
    uint64_t GetByteSize() const
    {
        return uint64_t{ElementCount} * (ReturnType == ResourceReturnType::Structured ? Stride : 1);
    }

    static SShaderResourceDeclType Raw(bool isGloballyCoherent = false)
    {
        return {ResourceDimension::Buffer, ResourceReturnType::Raw, isGloballyCoherent};
    }
    static SShaderResourceDeclType Structured(uint32_t stride, bool isGloballyCoherent = false)
    {
        return {ResourceDimension::Buffer, ResourceReturnType::Structured, isGloballyCoherent, stride};
    }
};
using CShaderResourceDecl = CShaderEntryDecl<SShaderResourceDeclType>;

struct SIndexedTempDeclType {
    uint32_t RegisterCount = 0;
    bool KeepInRegisters = false; // Rather than in scratch memory.
};
using CShaderIndexedTemporaryArrayDecl = CShaderEntryDecl<SIndexedTempDeclType>;

} // namespace Orrin3D
