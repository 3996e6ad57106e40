// The functions that the shader compiler cuts a program into, and their call graph.
#pragma once

#include "orrin3d/shaders/il/instruction_list.h"

#include <memory>
#include <unordered_map>

namespace Orrin3D {

enum class ShaderFunctionKind : uint8_t {
    Entry,
    Subroutine,
    Forwarder, // Holds one interface call that several call sites share.
    Body,      // A body of a function table.
};

class CShaderFunction;

// What the latest construction of the call graph found.
struct SShaderCallInfo {
    std::vector<CShaderFunction*> Callers; // Without duplicates, in the order in which the calls were found.
    std::vector<CShaderFunction*> Callees;
    uint32_t CallCount = 0;        // Call sites in reachable functions; interface calls do not count.
    uint32_t MaxCallDepth = 0;     // The longest chain of calls below the function.
    uint32_t SubroutineHeight = 0; // The same without function bodies.
    bool Reachable = false;
    bool InCallCycle = false;
    bool ReachesRecursion = false;
};

class CShaderFunction : public SShaderCallInfo {
public:
    CShaderFunction(ShaderFunctionKind kind, uint32_t id) : Kind(kind), Id(id), BodyId(id) {}

    void ResetCallInfo();
    void AddCallee(CShaderFunction& callee);
    // Fills the reachability, depths and recursion of all that this entry function can call.
    void ComputeCallDepths();
    bool IsInlinable() const;

    const ShaderFunctionKind Kind;
    const uint32_t Id;     // The label or body number; 0 for the entry function.
    uint32_t BodyId;       // The body that this one is a copy of; otherwise Id.
    uint32_t Position = 0; // In its map.
    CShaderInstructionList Instructions;

    // Kept by the pass that specialises interface calls.
    bool InCallTree = false;
    bool ExcludedBody = false; // No bound class instance selects it, so it is not compiled.

private:
    struct SMeasure {
        uint32_t CycleDistance = 0; // How many levels up the open cycle closes.
        uint32_t Depth = 0;
        uint32_t SubroutineDepth = 0;
        bool ReachesCycle = false;
    };
    SMeasure Measure(uint32_t depth, uint32_t subroutineDepth);

    std::optional<uint32_t> m_PathDepth; // Set while the walk is inside the function.
    uint32_t m_CycleDistance = 0;
};

// Owns functions in the order in which they were added. Iterating yields pointers.
class CShaderFunctionsMap {
public:
    CShaderFunctionsMap() = default;
    // Copies every function but its call info, which names the source's functions; the next BuildCallGraph makes the
    // copy's.
    CShaderFunctionsMap(const CShaderFunctionsMap& source);
    CShaderFunctionsMap(CShaderFunctionsMap&&) = default;
    CShaderFunctionsMap& operator=(const CShaderFunctionsMap&) = delete;
    CShaderFunctionsMap& operator=(CShaderFunctionsMap&&) = default;

    // Fails when the identifier is taken.
    Status AddFunction(std::unique_ptr<CShaderFunction> function);
    // Null for an unknown identifier; the entry function has none.
    CShaderFunction* Find(uint32_t id) const;

    uint32_t GetFunctionCount() const { return static_cast<uint32_t>(m_Functions.size()); }
    CShaderFunction& GetFunction(uint32_t position) const { return *m_Functions[position]; }
    auto begin() const { return m_Functions.begin(); }
    auto end() const { return m_Functions.end(); }

private:
    std::vector<std::unique_ptr<CShaderFunction>> m_Functions;
    std::unordered_map<uint32_t, CShaderFunction*> m_ById;
};

} // namespace Orrin3D
