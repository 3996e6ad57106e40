#include "orrin3d/compiler/analysis/allocation/register_allocator.h"

#include "orrin3d/compiler/analysis/allocation/coalescing.h"
#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/allocation/finishing.h"
#include "orrin3d/compiler/analysis/allocation/spill_code.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

class CRegisterAllocator {
public:
    CRegisterAllocator(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result)
        : m_Kernel(kernel), m_Request(request), m_Result(result), m_Spiller(kernel)
    {
    }

    Status Run()
    {
        ComputeLiveValues(m_Kernel, LivenessMode::Observe);
        const uint32_t values = std::max(ComputeRegisterPressure(m_Kernel), m_Kernel.Symbols().FixedValueCount);
        m_Result.RegisterEstimate = Plinth::DivideRoundingUp(values, m_Kernel.GetValuesPerRegister());
        m_Budget = RoundToGranule(m_Result.RegisterEstimate);
        m_Coalesces = m_Result.RegisterEstimate <= m_Request.MaxRegisters;
        for (;;) {
            COrvLIRInterferenceGraph graph(m_Kernel,
                                           {m_Kernel, m_Request.DispatchWidth, m_Spiller.GetFirstSpillValue()});
            if (m_Coalesces) {
                CoalesceMoves(graph, m_Kernel.Options(), m_CoalescesFlags);
            }
            SColouring colouring = Colour(graph);
            if (colouring.WantsSplit) {
                m_MaySplit = false; // once: a second split of the same values would free nothing more
                if (Split(colouring.SplitValues)) {
                    continue;
                }
                colouring = Colour(graph); // nothing to split, so all that can be placed is, and the rest spilled
            }
            if (!colouring.UnplacedFlagGroups.empty() && m_Coalesces && m_CoalescesFlags) {
                m_CoalescesFlags = false; // there are few flags, and a merged one meets the conflicts of both sides
            } else if (!colouring.UnplacedFlagGroups.empty()) {
                RETURN_IF_FAILED(Spill(graph, colouring.UnplacedFlagGroups));
            } else if (colouring.UnplacedRegisterGroups.empty()) {
                Finish(colouring);
                return Status::Success;
            } else if (m_Coalesces) {
                m_Coalesces = false; // merged values are harder to place, and dearer to spill
            } else {
                m_Result.BudgetExceeded = true;
                if (!m_Request.MaySpill || m_Result.WantsRetry()) {
                    return Status::Success;
                }
                RETURN_IF_FAILED(Spill(graph, colouring.UnplacedRegisterGroups));
            }
        }
    }

private:
    uint32_t RoundToGranule(uint32_t registers) const
    {
        const uint32_t granule = std::max(m_Request.RegisterGranule, 1u);
        return std::min(std::max((registers + granule - 1) / granule, 1u) * granule, m_Request.MaxRegisters);
    }

    // Grows the budget, and at the end of that gives up the wishes.
    SColouring Colour(COrvLIRInterferenceGraph& graph)
    {
        const SCompileOptions& options = m_Kernel.Options();
        const ShaderStage stage = m_Kernel.Decomposer().GetStage();
        const bool usesBanks = m_HasWishes && options.Has(CompileOption::RegisterBanks) &&
                               stage != ShaderStage::Geometry && stage != ShaderStage::Hull;
        const CSourcePairs pairs = usesBanks ? CollectSourcePairs(m_Kernel) : CSourcePairs();
        // The message that ends the thread lies at the top of the budget, which must then be the top of the file.
        m_Budget = graph.Groups().GetEndOfThreadCount() != 0 ? m_Request.MaxRegisters : m_Budget;
        for (;;) {
            // The colouring places values, two to a register in a program four channels wide. There the upper half of
            // the file's last register stays free: a move of eight channels from a value placed in it would read past
            // the end of the file.
            const uint32_t perRegister = m_Kernel.GetValuesPerRegister();
            // Only where the budget can grow no more is a split worth asking for.
            SColouringRules rules = {.Registers = m_Budget * perRegister - (perRegister - 1),
                                     .Flags = m_Request.FlagRegisters,
                                     .ReservedTopRegisters = options.ReservedTopRegisters * perRegister,
                                     .ValuesPerRegister = perRegister,
                                     .MaySplit = m_MaySplit && !m_Coalesces && m_Budget >= m_Request.MaxRegisters};
            if (m_HasWishes) {
                rules.Rotates = options.Has(CompileOption::RotateRegisters);
                rules.SourcePairs = pairs;
                rules.BankCount = m_Kernel.GetContext().IsWelk() ? 2 : 4;
            }
            SColouring colouring = AssignRegisters(graph, rules);
            const bool canGrow = m_Budget < m_Request.MaxRegisters;
            if (colouring.UnplacedRegisterGroups.empty() || !(canGrow || m_HasWishes)) {
                return colouring;
            }
            m_HasWishes &= canGrow;
            m_Budget = RoundToGranule(m_Budget + 1);
        }
    }

    // Tells whether a definition got a number of its own.
    bool Split(std::span<const ValueNumber> values)
    {
        if (!SplitConflictingValues(m_Kernel, values)) {
            return false;
        }
        ComputeLiveValues(m_Kernel, LivenessMode::Observe);
        return true;
    }

    // A group that must have a register spills its cheapest neighbour instead.
    Status Spill(COrvLIRInterferenceGraph& graph, std::span<const uint32_t> unplaced)
    {
        const CValueGroups& groups = graph.Groups();
        CValueSet chosen;
        for (const uint32_t group : unplaced) {
            const std::optional<uint32_t> victim = groups[group].MaySpill ? group : FindVictim(graph, groups[group]);
            if (victim) {
                chosen.Insert(*victim);
            }
        }
        std::vector<uint32_t> spilled;
        chosen.ForEach([&](uint32_t group) { spilled.push_back(group); });
        RETURN_IF_FAILED(spilled.empty() ? Status::Failed : m_Spiller.InsertSpillCode(groups, spilled));
        ComputeLiveValues(m_Kernel, LivenessMode::Observe);
        return Status::Success;
    }

    static std::optional<uint32_t> FindVictim(COrvLIRInterferenceGraph& graph, const SValueGroup& unplaced)
    {
        const CValueGroups& groups = graph.Groups();
        std::optional<uint32_t> victim;
        for (const ValueNumber member : unplaced.Values()) {
            for (const ValueNumber neighbour : graph.GetNeighbours(member)) {
                const SValueGroup& group = groups.Of(neighbour);
                if (group.MaySpill && (!victim || group.SpillCost < groups[*victim].SpillCost)) {
                    victim = groups.IndexOf(neighbour);
                }
            }
        }
        return victim;
    }

    void Finish(const SColouring& colouring)
    {
        ApplyRegisterAssignment(m_Kernel, colouring.Registers);
        if (m_Spiller.HasSpilled()) {
            RemoveRedundantFills(m_Kernel);
        }
        if (m_Kernel.Decomposer().GetExecWidth() == 16) {
            JoinHalfCopies(m_Kernel);
        }
        m_Result.RegisterCount =
            RoundToGranule(Plinth::DivideRoundingUp(colouring.RegisterCount, m_Kernel.GetValuesPerRegister()));
        m_Result.IsAllocated = true;
    }

    COrvKernelFunctionList& m_Kernel;
    const SPipelineRequest& m_Request;
    SPipelineResult& m_Result;
    CSpiller m_Spiller;
    uint32_t m_Budget = 0;
    bool m_Coalesces = true;
    bool m_CoalescesFlags = true;
    bool m_HasWishes = true;
    bool m_MaySplit = m_Kernel.Options().Has(CompileOption::SplitValues);
};

} // namespace

Status AllocateRegisters(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result)
{
    AssignAllocationNumbers(kernel);
    return CRegisterAllocator(kernel, request, result).Run();
}

} // namespace Orrin3D
