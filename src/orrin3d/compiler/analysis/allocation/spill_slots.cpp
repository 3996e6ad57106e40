#include "orrin3d/compiler/analysis/allocation/spill_slots.h"

#include "orrin3d/compiler/analysis/allocation/parked_values.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kNoGroup = ~0u;

// The slots of the spill area that an instruction reads or writes, counted from its start.
struct SSlotAccess {
    uint32_t First = 0;
    uint32_t Count = 0;
    bool IsWrite = false;
    bool IsWhole = false; // a write of every channel, after which nothing of the old contents is left

    auto Slots() const { return std::views::iota(First, First + Count); }
};

std::optional<SSlotAccess> FindSlotAccess(const COrvLIRInstruction& instruction, uint32_t spillBase)
{
    const bool isWrite = instruction.Has(LIRTrait::ScratchSpill);
    if ((!isWrite && !instruction.Has(LIRTrait::ScratchFill)) || instruction.GetLiteral() < spillBase) {
        return std::nullopt;
    }
    const uint32_t count = isWrite ? instruction.Source(1).Size() : instruction.Destination().Size();
    return SSlotAccess{instruction.GetLiteral() - spillBase, count, isWrite, isWrite && instruction.Flags().NoMask};
}

void StepSlotsBackward(const std::optional<SSlotAccess>& access, CValueSet& live)
{
    if (!access) {
        return;
    }
    for (const uint32_t slot : access->Slots()) {
        if (!access->IsWrite) {
            live.Insert(slot);
        } else if (access->IsWhole) {
            live.Erase(slot);
        }
    }
}

// Spilled values and spill slots that must not share a place. A value and a slot meet where one is written while the
// other is live, or is kept in channels that wait while the write runs: the store that follows each write of a spilled
// value writes every channel of its slot.
class CSlotConflicts {
public:
    CSlotConflicts(COrvKernelFunctionList& kernel, const CValueGroups& groups, std::span<const uint32_t> spilled)
        : m_Kernel(kernel), m_Graph(kernel.GetMainKernelFunction().Graph),
          m_SpillBase(kernel.Symbols().GetSpillScratchBase()), m_GroupOf(groups.GetValueCount(), kNoGroup),
          m_Slots(spilled.size()), m_Groups(spilled.size())
    {
        for (uint32_t index = 0; index < spilled.size(); ++index) {
            for (const ValueNumber value : groups[spilled[index]].Values()) {
                m_GroupOf[value] = index;
            }
        }
    }

    void Find()
    {
        SolveSlotLiveness();
        const std::vector<std::vector<ValueNumber>> parkedValues = FindParkedValues(m_Graph);
        const std::vector<std::vector<uint32_t>> targets = FindWaitTargets(m_Graph);
        CLiveSet live(m_Kernel.Symbols().GetValueCount());
        for (COrvLIRBasicBlock& block : m_Graph.Blocks()) {
            CValueSet parkedSlots;
            for (const uint32_t target : targets[block.Index]) {
                parkedSlots |= m_SlotsLiveIn[target];
            }
            CValueSet liveSlots = LiveOutSlots(block);
            live.Assign(block.LiveOut);
            for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
                const std::optional<SSlotAccess> access = FindSlotAccess(instruction, m_SpillBase);
                if (!instruction.IsInit()) {
                    instruction.ForEachDestinationValue([&](ValueNumber value) {
                        AddWrite(value, live, parkedValues[block.Index], liveSlots, parkedSlots);
                    });
                }
                if (access && access->IsWrite) {
                    AddSlotWrite(*access, live, parkedValues[block.Index]);
                }
                StepSlotsBackward(access, liveSlots);
                StepBackward(m_Kernel, instruction, live);
            }
        }
    }

    // The slots that spilled group `index` may not take, and the spilled groups that it may not share a slot with.
    const CValueSet& SlotsMetBy(uint32_t index) const { return m_Slots[index]; }
    const CValueSet& GroupsMetBy(uint32_t index) const { return m_Groups[index]; }

private:
    // Only the jump back of a loop leads to a later block, so going through the code backward converges soonest.
    void SolveSlotLiveness()
    {
        m_SlotsLiveIn.assign(m_Graph.GetBlockCount(), CValueSet());
        for (bool changed = true; changed;) {
            changed = false;
            for (COrvLIRBasicBlock& block : m_Graph.Blocks() | std::views::reverse) {
                CValueSet live = LiveOutSlots(block);
                for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
                    StepSlotsBackward(FindSlotAccess(instruction, m_SpillBase), live);
                }
                if (!(live == m_SlotsLiveIn[block.Index])) {
                    m_SlotsLiveIn[block.Index] = std::move(live);
                    changed = true;
                }
            }
        }
    }

    CValueSet LiveOutSlots(const COrvLIRBasicBlock& block) const
    {
        CValueSet live;
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            live |= m_SlotsLiveIn[successor->Index];
        }
        return live;
    }

    template <typename Visit>
    void ForEachMetGroup(const CLiveSet& live, std::span<const ValueNumber> parked, Visit&& visit) const
    {
        const auto visitValue = [&](ValueNumber value) {
            if (value < m_GroupOf.size() && m_GroupOf[value] != kNoGroup) {
                visit(m_GroupOf[value]);
            }
        };
        std::ranges::for_each(live, visitValue);
        std::ranges::for_each(parked, visitValue);
    }

    void AddWrite(ValueNumber value, const CLiveSet& live, std::span<const ValueNumber> parked,
                  const CValueSet& liveSlots, const CValueSet& parkedSlots)
    {
        const uint32_t written = value < m_GroupOf.size() ? m_GroupOf[value] : kNoGroup;
        if (written == kNoGroup) {
            return;
        }
        m_Slots[written] |= liveSlots;
        m_Slots[written] |= parkedSlots;
        ForEachMetGroup(live, parked, [&](uint32_t other) {
            if (other != written) {
                m_Groups[written].Insert(other);
                m_Groups[other].Insert(written);
            }
        });
    }

    void AddSlotWrite(const SSlotAccess& access, const CLiveSet& live, std::span<const ValueNumber> parked)
    {
        ForEachMetGroup(live, parked, [&](uint32_t group) {
            std::ranges::for_each(access.Slots(), [&](uint32_t slot) { m_Slots[group].Insert(slot); });
        });
    }

    COrvKernelFunctionList& m_Kernel;
    COrvLIRControlFlowGraph& m_Graph;
    const uint32_t m_SpillBase;
    std::vector<uint32_t> m_GroupOf; // of each value: the index of its spilled group, if any
    std::vector<CValueSet> m_SlotsLiveIn;
    std::vector<CValueSet> m_Slots;  // of each spilled group
    std::vector<CValueSet> m_Groups; // of each spilled group
};

uint32_t FindFreeRun(const CValueSet& taken, uint32_t size)
{
    uint32_t first = 0;
    for (uint32_t slot = 0; slot < first + size; ++slot) {
        if (taken.Contains(slot)) {
            first = slot + 1;
        }
    }
    return first;
}

} // namespace

// Where there are subroutines each group takes slots of its own, as the lives of values and slots would have to be
// followed through every call.
std::vector<uint32_t> AssignSpillSlots(COrvKernelFunctionList& kernel, const CValueGroups& groups,
                                       std::span<const uint32_t> spilled)
{
    COrvShaderSymbolTable& symbols = kernel.Symbols();
    std::vector<uint32_t> firstSlots;
    if (kernel.Functions().size() != 1) {
        for (const uint32_t group : spilled) {
            firstSlots.push_back(std::exchange(symbols.SpillSlotCount, symbols.SpillSlotCount + groups[group].Size));
        }
        return firstSlots;
    }
    CSlotConflicts conflicts(kernel, groups, spilled);
    conflicts.Find();
    for (uint32_t index = 0; index < spilled.size(); ++index) {
        CValueSet taken = conflicts.SlotsMetBy(index);
        conflicts.GroupsMetBy(index).ForEach([&](uint32_t other) {
            if (other < index) {
                const uint32_t size = groups[spilled[other]].Size;
                std::ranges::for_each(std::views::iota(firstSlots[other], firstSlots[other] + size),
                                      [&](uint32_t slot) { taken.Insert(slot); });
            }
        });
        const uint32_t size = groups[spilled[index]].Size;
        firstSlots.push_back(FindFreeRun(taken, size));
        symbols.SpillSlotCount = std::max(symbols.SpillSlotCount, firstSlots.back() + size);
    }
    return firstSlots;
}

} // namespace Orrin3D
