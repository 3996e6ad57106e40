/*
 * Keeps sets of register numbers sorted and builds the per-component register declarations on
 * them. The ascending order is what the binary searches behind Rank and IsDeclared rely on, and
 * entry tables are indexed by the same rank.
 */
#include "orrin3d/shaders/declarations.h"

#include <numeric>

namespace Orrin3D {

bool CShaderFiniteDecl::Declare(uint32_t index)
{
    if (index >= m_Capacity) {
        m_HasOverflowed = true;
        return false;
    }
    if (!IsDeclared(index)) {
        // With 1, 4 and 6 declared, 5 has rank 2 and goes between 4 and 6.
        m_Indices.insert(m_Indices.begin() + Rank(index), index);
    }
    return true;
}

void CShaderFiniteDecl::DeclareAll()
{
    // Takes one element for each register of the capacity, so it suits only sets with a small
    // bound.
    m_Indices.resize(m_Capacity);
    std::iota(m_Indices.begin(), m_Indices.end(), 0);
}

void CShaderFiniteDecl::Undeclare(uint32_t index)
{
    std::erase(m_Indices, index);
}

uint32_t CShaderFiniteDecl::FirstUndeclared(uint32_t from) const
{
    // With 0, 1 and 3 declared, a search from 0 stops at 2, and one from 3 gives 4.
    for (auto declared = begin() + Rank(from); declared != end() && *declared == from; ++declared) {
        ++from;
    }
    return from;
}

ComponentMask SShaderRegisterDeclType::ComponentsOf(SystemValue value) const
{
    ComponentMask components = 0;
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        components |= SystemValues[component] == value ? 1u << component : 0;
    }
    // Components that were never declared still hold the default system value, so without the mask
    // a query for that value would match them.
    return components & Mask;
}

SShaderRegisterDeclType* CShaderRegisterDecl::DeclareComponents(uint32_t number, SystemValue value, ComponentMask mask,
                                                                uint32_t index)
{
    SShaderRegisterDeclType* entry = Declare(number);
    for (uint32_t component = 0; entry && component < kComponentCount; ++component) {
        if (HasComponent(mask, component)) {
            entry->AddComponentMask(ComponentMask{1u << component});
            entry->SetComponentValues(component, value, index);
        }
    }
    return entry;
}

void CShaderRegisterDecl::FillHoles(ComponentMask mask, InterpolationMode interpolation)
{
    // With 0 and 3 declared this fills 1 and 2, then finds 4 and stops. For an empty set both
    // sides are 0 and nothing is declared.
    for (uint32_t hole = FirstUndeclared(); hole < GetHighest(); hole = FirstUndeclared(hole)) {
        Declare(hole, {mask, interpolation});
    }
}

bool CShaderRegisterDecl::HasSystemValue(SystemValue value) const
{
    return std::any_of(begin(), end(), [&](uint32_t number) { return (*this)[number].Has(value); });
}

void CShaderRegisterDecl::DeclareIndexedRange(uint32_t first, uint32_t last)
{
    // The capacity test also ends the loop before the number can wrap when last is the largest
    // 32-bit value.
    for (uint32_t number = first; number <= last && number < GetCapacity(); ++number) {
        SetIndexedRangeBit(number, true);
    }
}

void CShaderRegisterDecl::SetIndexedRangeBit(uint32_t number, bool isIndexed)
{
    if (isIndexed) {
        m_IndexedRegisters.Declare(number);
    } else {
        m_IndexedRegisters.Undeclare(number);
    }
}

} // namespace Orrin3D
