/*
 * Assigns interface calls their registers in the interface constant buffer and fills that buffer
 * for a set of bound instances. Function tables come first, since DeclareInterface copies their
 * bodies into its call sites and reserves the registers. Once the records of the call sites are
 * filled, BuildInterfaceDataTable picks from them by the table of each instance. The register
 * numbers depend on the total instance count, so they are final only after the last interface is
 * declared.
 */
#include "orrin3d/shaders/linkage.h"

#include <utility>

namespace Orrin3D {
namespace {

// With at most 253 interfaces in all, this keeps the call site registers to 253 * 4096 = 1036288,
// far from overflowing 32 bits.
constexpr uint32_t kMaxCallSiteCount = 4096;

} // namespace

// A second declaration of the same table fails and leaves the first as it was. The position of a
// body in the list is its call site.
Status CShaderLinkage::DeclareFunctionTable(uint32_t table, std::span<const uint32_t> bodies)
{
    if (m_Tables.IsDeclared(table)) {
        return Status::Failed;
    }
    m_Tables.Declare(table, {{bodies.begin(), bodies.end()}});
    m_HasNewTables = true;
    return Status::Success;
}

void CShaderLinkage::SeparateSharedBodies()
{
    CShaderFiniteDecl taken;
    for (uint32_t table : m_Tables) {
        std::vector<uint32_t>& bodies = m_Tables.Find(table)->Bodies;
        for (uint32_t& body : bodies) {
            if (taken.IsDeclared(body)) {
                // The copy must be declared before the next search, or that search would find the
                // same number again. A table that names a taken body twice gets two copies.
                m_Aliases.push_back({body, m_Bodies.FirstUndeclared(body)});
                body = m_Aliases.back().Copy;
                m_Bodies.Declare(body);
            }
        }
        // Bodies are marked as taken only after the whole table is scanned, so a body repeated
        // within its first table is not copied. The marks include the new copies.
        for (uint32_t body : bodies) {
            taken.Declare(body);
        }
    }
}

Status CShaderLinkage::DeclareInterface(uint32_t first, uint32_t arrayLength, uint32_t callSiteCount,
                                        std::span<const uint32_t> tables)
{
    // Both ranges exclude their end: an array at 2 of length 3 does not collide with one that
    // starts at 5.
    const auto overlaps = [&](const SShaderInterfaceDeclType& other) {
        return first < other.FirstInterface + other.ArrayLength && other.FirstInterface < first + arrayLength;
    };
    const auto fits = [&](uint32_t table) {
        return m_Tables.IsDeclared(table) && m_Tables[table].Bodies.size() >= callSiteCount;
    };
    // The sum is taken in 64 bits so that a large `first` cannot wrap past the limit. This test
    // also comes before `overlaps`, whose 32-bit sums rely on it. Nothing has changed yet when the
    // call fails.
    if (arrayLength == 0 || uint64_t{first} + arrayLength > kMaxInterfaceCount || callSiteCount > kMaxCallSiteCount ||
        std::ranges::any_of(m_Interfaces, overlaps) || !std::ranges::all_of(tables, fits)) {
        return Status::Failed;
    }
    // Must happen before the bodies are copied below, or the call sites would keep the shared
    // numbers.
    if (std::exchange(m_HasNewTables, false)) {
        SeparateSharedBodies();
    }

    // Registers are handed out in order of declaration, although the list is sorted by interface
    // number. If the first array has 2 elements and 3 call sites, the next one starts at 6.
    SShaderInterfaceDeclType array{first, arrayLength, m_CallSiteRegisterCount, {tables.begin(), tables.end()}};
    array.CallSites.resize(callSiteCount);
    for (uint32_t callSite = 0; callSite < callSiteCount; ++callSite) {
        for (uint32_t table : tables) {
            array.CallSites[callSite].Bodies.push_back(m_Tables[table].Bodies[callSite]);
        }
        array.CallSites[callSite].Records.resize(tables.size());
    }
    m_Interfaces.insert(std::ranges::lower_bound(m_Interfaces, first, {}, &SShaderInterfaceDeclType::FirstInterface),
                        std::move(array));
    m_InstanceCount += arrayLength;
    m_CallSiteRegisterCount += arrayLength * callSiteCount;
    return Status::Success;
}

const SShaderInterfaceDeclType* CShaderLinkage::FindInterface(uint32_t number) const
{
    const auto array = std::ranges::find_if(m_Interfaces, [&](const SShaderInterfaceDeclType& candidate) {
        // The subtraction is unsigned, so a number below the first interface wraps to a huge value
        // and fails the same comparison.
        return number - candidate.FirstInterface < candidate.ArrayLength;
    });
    return array != m_Interfaces.end() ? &*array : nullptr;
}

SShaderInterfaceDeclType* CShaderLinkage::FindInterface(uint32_t number)
{
    // std::as_const selects the const overload; otherwise this function would call itself.
    return const_cast<SShaderInterfaceDeclType*>(std::as_const(*this).FindInterface(number));
}

std::vector<uint32_t> CShaderLinkage::GetAliases(uint32_t body) const
{
    std::vector<uint32_t> copies;
    for (const SAlias& alias : m_Aliases) {
        if (alias.Body == body) {
            copies.push_back(alias.Copy);
        }
    }
    return copies;
}

std::optional<uint32_t> CShaderLinkage::GetInterfaceCallSiteRegister(uint32_t number, uint32_t callSite) const
{
    const SShaderInterfaceDeclType* array = FindInterface(number);
    if (!array || callSite >= array->CallSites.size()) {
        return std::nullopt;
    }
    // The elements of one call site lie side by side. With 3 instances, base 0, length 2 and first
    // interface 0, interface 1 at call site 1 gets 3 + 0 + 1 * 2 + 1 = 6.
    return m_InstanceCount + array->BaseRegister + callSite * array->ArrayLength + (number - array->FirstInterface);
}

bool CShaderLinkage::BuildInterfaceDataTable(std::span<SInterfaceRegister> table,
                                             const SInterfaceBindings& bindings) const
{
    assert(table.size() >= GetInterfaceDataRegisterCount());
    // Counts elements in ascending order without the gaps between arrays: with interfaces 0, 1 and
    // 5 declared, interface 5 reads instance 2 and fills register 2.
    uint32_t position = 0;
    for (const SShaderInterfaceDeclType& array : m_Interfaces) {
        for (uint32_t element = 0; element < array.ArrayLength; ++element, ++position) {
            // A call through an element that has no instance must still come back: left unfilled, its distance could
            // be 0, a branch to itself that never ends. It passes by the bodies instead, and calls none of them.
            if (position >= bindings.Instances.size()) {
                table[position] = {};
                for (uint32_t callSite = 0; callSite < array.CallSites.size(); ++callSite) {
                    table[*GetInterfaceCallSiteRegister(array.FirstInterface + element, callSite)] =
                        array.CallSites[callSite].Unbound;
                }
                continue;
            }
            const SInterfaceBindings::SInstance& instance = bindings.Instances[position];
            // Only the tables that the interface lists have a body at its call sites.
            const auto listed = std::ranges::find(array.Tables, instance.Table);
            if (listed == array.Tables.end()) {
                // The registers of earlier elements are already written at this point, so the
                // table is of no use after a false.
                return false;
            }
            table[position] = instance.Data;
            for (uint32_t callSite = 0; callSite < array.CallSites.size(); ++callSite) {
                table[*GetInterfaceCallSiteRegister(array.FirstInterface + element, callSite)] =
                    array.CallSites[callSite].Records[listed - array.Tables.begin()];
            }
        }
    }
    return true;
}

} // namespace Orrin3D
