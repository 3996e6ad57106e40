// Dynamic linkage: a call through an interface runs the body that the bound function table holds for its call site.
#pragma once

#include "orrin3d/shaders/declarations.h"

namespace Orrin3D {

inline constexpr uint32_t kMaxInterfaceCount = 253;

// One register of the interface constant buffer.
using SInterfaceRegister = std::array<uint32_t, kComponentCount>;

struct SShaderFunctionTableDeclType {
    std::vector<uint32_t> Bodies; // By call site.
};

// A call site of an array of interfaces. Its records hold, for each kernel of the program, the distance from the call
// to the body; the kernel compiler fills them. Two arrays that list the same table call from different places, so
// the records belong to the call site and not to the table.
struct SInterfaceCallSite {
    std::vector<uint32_t> Bodies;            // One for each table of the interface.
    std::vector<SInterfaceRegister> Records; // Beside the bodies.
    // For an element without an instance: the distance past the bodies, to the call's return.
    SInterfaceRegister Unbound = {};
};

// An array of interfaces; its elements share the record.
struct SShaderInterfaceDeclType {
    uint32_t FirstInterface = 0;
    uint32_t ArrayLength = 0;
    uint32_t BaseRegister = 0; // Counted from the first register after the class instances.
    std::vector<uint32_t> Tables;
    std::vector<SInterfaceCallSite> CallSites;
};

// The class instances that the application has bound, one for each interface.
struct SInterfaceBindings {
    struct SInstance {
        SInterfaceRegister Data; // Constant buffer, offset in it, first resource, first sampler.
        uint32_t Table;

        bool operator==(const SInstance&) const = default;
    };
    std::vector<SInstance> Instances;

    bool operator==(const SInterfaceBindings&) const = default;
};

using CShaderFunctionBodyDecl = CShaderFiniteDecl;
inline constexpr uint32_t kFunctionBodyLimit = 512; // Of the bodies that a program declares.
using CShaderFunctionTableDecl = CShaderEntryDecl<SShaderFunctionTableDeclType>;

// The interface constant buffer holds one register for each class instance and then, for each array of interfaces and
// each of its call sites, the record of the bound body for every element.
class CShaderLinkage {
public:
    void DeclareFunctionBody(uint32_t body) { m_Bodies.Declare(body); }
    // Whether another body, a declared one or a copy, may still be added.
    bool HasFunctionBodyRoom() const { return m_Bodies.GetDeclaredCount() <= kFunctionBodyLimit; }
    Status DeclareFunctionTable(uint32_t table, std::span<const uint32_t> bodies);
    // The tables must be declared, with a body for every call site.
    Status DeclareInterface(uint32_t first, uint32_t arrayLength, uint32_t callSiteCount,
                            std::span<const uint32_t> tables);

    const CShaderFunctionBodyDecl& GetFunctionBodies() const { return m_Bodies; }
    CShaderFunctionTableDecl& GetFunctionTables() { return m_Tables; }
    const CShaderFunctionTableDecl& GetFunctionTables() const { return m_Tables; }
    std::span<const SShaderInterfaceDeclType> GetInterfaceArrays() const { return m_Interfaces; }
    std::span<SShaderInterfaceDeclType> GetInterfaceArrays() { return m_Interfaces; }
    // The array that the interface is an element of, or null.
    SShaderInterfaceDeclType* FindInterface(uint32_t number);
    const SShaderInterfaceDeclType* FindInterface(uint32_t number) const;
    // No two tables share a body: the later ones name copies of it. These are the copies' numbers.
    std::vector<uint32_t> GetAliases(uint32_t body) const;

    uint32_t GetInterfaceInstanceCount() const { return m_InstanceCount; }
    uint32_t GetInterfaceDataRegisterCount() const { return m_InstanceCount + m_CallSiteRegisterCount; }
    std::optional<uint32_t> GetInterfaceCallSiteRegister(uint32_t number, uint32_t callSite) const;
    // Fills the GetInterfaceDataRegisterCount registers of `table`; false when a bound table does not fit. The runtime
    // may bind fewer instances than there are elements: the elements left over get no data and calls that do nothing.
    bool BuildInterfaceDataTable(std::span<SInterfaceRegister> table, const SInterfaceBindings& bindings) const;

    // Present when the program is to be specialised for one set of class instances.
    std::optional<SInterfaceBindings> Bindings;

private:
    struct SAlias {
        uint32_t Body;
        uint32_t Copy;
    };

    void SeparateSharedBodies();

    CShaderFunctionBodyDecl m_Bodies;
    CShaderFunctionTableDecl m_Tables;
    std::vector<SShaderInterfaceDeclType> m_Interfaces; // In ascending order.
    std::vector<SAlias> m_Aliases;
    uint32_t m_InstanceCount = 0;
    uint32_t m_CallSiteRegisterCount = 0;
    bool m_HasNewTables = false;
};

} // namespace Orrin3D
