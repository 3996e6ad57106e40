/*
 * Links functions into a call graph, measures it by a depth-first walk from the entry function,
 * and owns the functions in a map. AddCallee must have made the links before ComputeCallDepths
 * runs, and IsInlinable reads what the walk stored. The walk only raises its results and skips
 * functions marked reachable, so ResetCallInfo has to precede a new measurement.
 */
#include "orrin3d/shaders/function.h"

namespace Orrin3D {
namespace {

void AddUniqueFunction(std::vector<CShaderFunction*>& functions, CShaderFunction* function)
{
    if (std::ranges::find(functions, function) == functions.end()) {
        functions.push_back(function);
    }
}

uint32_t SubroutineWeight(const CShaderFunction& function)
{
    // A weight of 0 keeps function-table bodies out of SubroutineHeight while MaxCallDepth still
    // counts them.
    return function.Kind == ShaderFunctionKind::Body ? 0 : 1;
}

uint32_t OneLevelUp(uint32_t cycleDistance)
{
    return cycleDistance == 0 ? 0 : cycleDistance - 1;
}

} // namespace

void CShaderFunction::ResetCallInfo()
{
    static_cast<SShaderCallInfo&>(*this) = {};
    // This lies outside the call info base, so the assignment above does not clear it.
    m_CycleDistance = 0;
}

void CShaderFunction::AddCallee(CShaderFunction& callee)
{
    AddUniqueFunction(Callees, &callee);
    AddUniqueFunction(callee.Callers, this);
}

void CShaderFunction::ComputeCallDepths()
{
    Measure(0, 0);
}

// Returns depths counted from the entry function, from which the caller subtracts its own depth to
// get a height. Take an entry that calls A, A that calls B, and B that calls A: the second arrival
// at A has depth 3 against a path depth of 1, so it reports a distance of 2. B keeps 2 and passes
// 1 to A, and A passes 0 to the entry, which therefore reaches recursion without being in the
// cycle.
CShaderFunction::SMeasure CShaderFunction::Measure(uint32_t depth, uint32_t subroutineDepth)
{
    if (m_PathDepth) {
        // The call that closes a cycle adds no depth.
        return {depth - *m_PathDepth, depth - 1, subroutineDepth - SubroutineWeight(*this), true};
    }
    // A finished function is not walked again; its stored heights are added to the new depth
    // below.
    if (!Reachable) {
        Reachable = true;
        m_PathDepth = depth;
        for (CShaderFunction* callee : Callees) {
            const SMeasure below = callee->Measure(depth + 1, subroutineDepth + SubroutineWeight(*callee));
            m_CycleDistance = std::max(m_CycleDistance, below.CycleDistance);
            MaxCallDepth = std::max(MaxCallDepth, below.Depth - depth);
            SubroutineHeight = std::max(SubroutineHeight, below.SubroutineDepth - subroutineDepth);
            ReachesRecursion = ReachesRecursion || below.ReachesCycle;
        }
        m_PathDepth.reset();
        InCallCycle = m_CycleDistance != 0;
    }
    return {OneLevelUp(m_CycleDistance), depth + MaxCallDepth, subroutineDepth + SubroutineHeight, ReachesRecursion};
}

bool CShaderFunction::IsInlinable() const
{
    const auto isBody = [](const CShaderFunction* callee) { return callee->Kind == ShaderFunctionKind::Body; };
    // With two or more counted call sites, a single direct call to a function-table body rules
    // inlining out. Bodies further down the graph are not looked at.
    return Kind == ShaderFunctionKind::Subroutine && !InCallCycle &&
           (CallCount < 2 || std::ranges::none_of(Callees, isBody));
}

CShaderFunctionsMap::CShaderFunctionsMap(const CShaderFunctionsMap& source)
{
    for (const auto& function : source) {
        auto copy = std::make_unique<CShaderFunction>(*function);
        copy->ResetCallInfo();
        // Identifiers are unique in the source, so adding cannot fail here, and the same order
        // gives each copy the same position.
        static_cast<void>(AddFunction(std::move(copy)));
    }
}

Status CShaderFunctionsMap::AddFunction(std::unique_ptr<CShaderFunction> function)
{
    // The entry function stays out of the index, so its identifier 0 neither collides with a label
    // 0 nor can be found.
    const bool hasId = function->Kind != ShaderFunctionKind::Entry;
    if (hasId && Find(function->Id)) {
        return Status::Failed;
    }
    function->Position = GetFunctionCount();
    // Functions live on the heap, so the raw pointers in the index and the call graph stay valid
    // when the vector grows.
    CShaderFunction* added = m_Functions.emplace_back(std::move(function)).get();
    if (hasId) {
        m_ById.emplace(added->Id, added);
    }
    return Status::Success;
}

CShaderFunction* CShaderFunctionsMap::Find(uint32_t id) const
{
    const auto found = m_ById.find(id);
    return found != m_ById.end() ? found->second : nullptr;
}

} // namespace Orrin3D
