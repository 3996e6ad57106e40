#include "orrin3d/compiler/analysis/allocation/value_groups.h"

#include "orrin3d/compiler/analysis/allocation/spill_costs.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

template <typename Instruction, typename Visit>
void ForEachSource(Instruction& instruction, Visit visit)
{
    std::ranges::for_each(instruction.FlagSources(), [&](auto& operand) { visit(operand, ValueKind::Flag); });
    std::ranges::for_each(instruction.Sources(), [&](auto& operand) { visit(operand, ValueKind::Register); });
}

template <typename Visit>
void ForEachDestination(const COrvLIRInstruction& instruction, Visit visit)
{
    std::ranges::for_each(instruction.FlagDestinations(), [&](auto& operand) { visit(operand, ValueKind::Flag); });
    std::ranges::for_each(instruction.Destinations(), [&](auto& operand) { visit(operand, ValueKind::Register); });
}

// Links the values of each operand into a chain, and then numbers chain after chain.
class CRenumbering {
public:
    explicit CRenumbering(COrvKernelFunctionList& kernel)
        : m_Kernel(kernel), m_Symbols(kernel.Symbols()), m_Links(m_Symbols.GetValueCount())
    {
        for (ValueNumber value = 0; value < m_Symbols.FixedValueCount; ++value) {
            m_Links[value] = {value - 1, value + 1 < m_Symbols.FixedValueCount ? value + 1 : kNoValue, value};
        }
    }

    void Run()
    {
        m_Kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            ForEachDestination(instruction, [&](const SLIROperand& result, ValueKind) { TryToChain(result.Values); });
        });
        m_Kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
            for (COrvLIRInstruction& instruction : block.Instructions) {
                ForEachSource(instruction, [&](SLIROperand& source, ValueKind kind) {
                    if (!TryToChain(source.Values)) {
                        ReadCopies({m_Kernel, block, &instruction}, source, kind);
                    }
                });
            }
        });
        m_Symbols.AddedValueCount = 0;
        m_Kernel.ForEachInstruction([&](COrvLIRInstruction& instruction) {
            instruction.ForEachSourceValue([&](ValueNumber& value) { value = NumberOf(value); });
            instruction.ForEachDestinationValue([&](ValueNumber& value) { value = NumberOf(value); });
        });
    }

private:
    struct SLink {
        ValueNumber Previous = kNoValue;
        ValueNumber Next = kNoValue;
        ValueNumber Number = kNoValue;

        bool IsFree() const { return Previous == kNoValue && Next == kNoValue && Number == kNoValue; }
    };

    bool TryToChain(const CValueList& values)
    {
        const auto isUnlinked = [&](ValueNumber a, ValueNumber b) { return m_Links[a].Next != b; };
        if (std::ranges::adjacent_find(values, isUnlinked) == values.end()) {
            return true;
        }
        const auto isFree = [&](ValueNumber v) { return m_Links[v].IsFree() && std::ranges::count(values, v) == 1; };
        if (!std::ranges::all_of(values, isFree)) {
            return false;
        }
        for (uint32_t i = 1; i < values.size(); ++i) {
            m_Links[values[i - 1]].Next = values[i];
            m_Links[values[i]].Previous = values[i - 1];
        }
        return true;
    }

    void ReadCopies(const CMoveInserter& inserter, SLIROperand& source, ValueKind kind)
    {
        for (ValueNumber& value : source.Values) {
            const ValueNumber copy = m_Symbols.NewValue();
            inserter.Copy(kind, copy, std::exchange(value, copy), kAllLanes);
        }
        m_Links.resize(m_Symbols.GetValueCount());
        TryToChain(source.Values);
    }

    ValueNumber NumberOf(ValueNumber value)
    {
        if (m_Links[value].Number == kNoValue) {
            ValueNumber member = value;
            while (m_Links[member].Previous != kNoValue) {
                member = m_Links[member].Previous;
            }
            for (; member != kNoValue; member = m_Links[member].Next) {
                m_Links[member].Number = m_Symbols.NewValue();
            }
        }
        return m_Links[value].Number;
    }

    COrvKernelFunctionList& m_Kernel;
    COrvShaderSymbolTable& m_Symbols;
    std::vector<SLink> m_Links;
};

// Such a value is not always garbage: a call writes the return address into a source.
void InitialiseUndefinedValues(COrvKernelFunctionList& kernel)
{
    const CValueSet flags = CollectFlagValues(kernel);
    COrvLIRBasicBlock& entry = kernel.GetMainKernelFunction().Graph.GetEntry();
    const CMoveInserter inserter(kernel, entry, entry.GetHead());
    for (const SLiveValue& live : entry.LiveIn) {
        if (live.Value >= kernel.Symbols().FixedValueCount) {
            inserter.Initialise(flags.Contains(live.Value) ? ValueKind::Flag : ValueKind::Register, live.Value);
        }
    }
}

} // namespace

void AssignAllocationNumbers(COrvKernelFunctionList& kernel)
{
    CRenumbering(kernel).Run();
    ComputeLiveValues(kernel, LivenessMode::Observe);
    InitialiseUndefinedValues(kernel);
}

CValueGroups::CValueGroups(COrvKernelFunctionList& kernel, uint32_t dispatchWidth, ValueNumber firstSpillValue)
{
    FormGroups(kernel);
    const bool isWelk = kernel.GetContext().IsWelk();
    std::vector<bool> isRead(m_Groups.size());
    kernel.ForEachBlock([&](const COrvLIRBasicBlock& block) {
        for (const COrvLIRInstruction& instruction : block.Instructions) {
            AlignOperands(instruction, dispatchWidth >= 32 && !isWelk);
            LimitSpills(block, instruction, isRead);
            for (const SLIRDestination& payload : instruction.Destinations()) {
                if (!isWelk && instruction.IsEndOfThread() && payload.Fixed && !payload.IsEmpty() &&
                    payload.Value() == instruction.GetPayloadValue()) {
                    Of(payload.Value()).EndsThread = true;
                    ++m_EndOfThreadCount;
                }
            }
        }
    });
    const SSpillCosts spillCosts = AccumulateSpillCosts(kernel);
    const std::vector<float>& costs = spillCosts.Costs;
    m_StoredMarks = spillCosts.StoredMarks;
    m_StoredMarks.resize(GetValueCount());
    for (uint32_t index = 0; index < m_Groups.size(); ++index) {
        SValueGroup& group = m_Groups[index];
        for (const ValueNumber value : group.Values()) {
            group.SpillCost += value < costs.size() ? costs[value] : 0.0f;
        }
        const bool isFlagPair = group.Kind == ValueKind::Flag && group.Size > 1;
        group.MaySpill &= isRead[index] && index != kFixedGroup && group.First < firstSpillValue && !isFlagPair;
    }
}

void CValueGroups::FormGroups(COrvKernelFunctionList& kernel)
{
    enum class Role : uint8_t { Unused, Register, Flag, Follower };
    const COrvShaderSymbolTable& symbols = kernel.Symbols();
    std::vector<Role> roles(symbols.GetValueCount());
    const auto note = [&](const SLIROperand& operand, ValueKind kind) {
        for (uint32_t component = 0; component < operand.Size(); ++component) {
            Role& role = roles[operand.Values[component]];
            const Role leading = kind == ValueKind::Flag ? Role::Flag : Role::Register;
            role = std::max(role, component == 0 ? leading : Role::Follower);
        }
    };
    kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
        ForEachSource(instruction, note);
        ForEachDestination(instruction, note);
    });

    m_Groups = {{.Size = symbols.FixedValueCount, .Alignment = Parity::Even}};
    m_GroupOf.resize(roles.size(), kFixedGroup);
    for (ValueNumber value = symbols.FixedValueCount; value < roles.size(); ++value) {
        if (roles[value] != Role::Follower) {
            m_Groups.push_back({value, 0, roles[value] == Role::Flag ? ValueKind::Flag : ValueKind::Register});
        }
        m_Groups.back().Size += roles[value] != Role::Unused;
        m_GroupOf[value] = GetGroupCount() - 1;
    }
}

// The first demand on a group holds; that is its definition's, unless copies fill it.
void CValueGroups::Align(const SLIROperand& operand, Parity parity)
{
    if (!operand.IsEmpty() && Of(operand.Value()).Alignment == Parity::Any) {
        SValueGroup& group = Of(operand.Value());
        group.Alignment = Shifted(parity, operand.Value() - group.First);
    }
}

// Pairs of registers begin at an even one, and so a payload with one header register ahead of its pairs at an odd one.
void CValueGroups::AlignOperands(const COrvLIRInstruction& instruction, bool flagsFollowInstances)
{
    using enum RegisterClass;
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        const RegisterClass written = instruction.GetDestinationRegisterClass(i);
        if (written == (FirstHalf | OneHeaderRegister) || written == (SecondHalf | OneHeaderRegister)) {
            Align(instruction.Destination(i), Parity::Odd);
        }
    }
    const auto alignPairs = [&](const SLIROperand& operand, ValueKind) {
        Align(operand, operand.Size() % 2 == 0 ? Parity::Even : Parity::Any);
    };
    ForEachDestination(instruction, alignPairs);
    ForEachSource(instruction, alignPairs);
    // With 32 channels the second instance works on the upper half of a flag register whichever flag it names, so its
    // flags are the odd ones. A copy or an initialisation moves a whole flag for no instance and asks for nothing;
    // a flag that only such moves write is placed for the instructions that read it.
    if (flagsFollowInstances && !instruction.IsInit() && !instruction.IsCopyRegOrFlag()) {
        const Parity parity = instruction.GetChannelGroup() < 2 ? Parity::Even : Parity::Odd;
        std::ranges::for_each(instruction.FlagDestinations(), [&](const SLIROperand& flag) { Align(flag, parity); });
        // A flag join gathers the flags of both instances, each read in its own instance's half.
        if (instruction.Is(JoinOp::JOINFLAG)) {
            for (uint32_t instance = 0; instance < instruction.GetFlagSourceCount(); ++instance) {
                Align(instruction.FlagSource(instance), instance == 0 ? Parity::Even : Parity::Odd);
            }
            return;
        }
        std::ranges::for_each(instruction.FlagSources(), [&](const SLIROperand& flag) { Align(flag, parity); });
    }
}

// Which values may not leave their registers.
void CValueGroups::LimitSpills(const COrvLIRBasicBlock& block, const COrvLIRInstruction& instruction,
                               std::vector<bool>& isRead)
{
    // Calls and returns write their sources, and no fill can stand between a label and the branch that it marks.
    const bool needsItsRegisters = (instruction.IsFunction() && !instruction.Has(LIRTrait::VirtualCall)) ||
                                   (instruction.IsFlowControl() && block.Reconverges());
    instruction.ForEachSourceValue([&](ValueNumber value) {
        isRead[IndexOf(value)] = true;
        Of(value).MaySpill &= !needsItsRegisters;
    });
    // The gateway fills the register of a split barrier whenever it releases a barrier, so the value must keep that
    // register for as long as it lives: spilled, it would leave the register to values that the gateway overwrites.
    if (instruction.GetKind() == LIRKind::Sync && instruction.GetDestinationCount() > 1) {
        for (const ValueNumber value : instruction.Destination(1).Values) {
            Of(value).MaySpill = false;
        }
    }
    // A fill would give the source a register of its own for this instruction alone, and what it writes there would
    // be lost.
    if (const uint32_t count = instruction.GetExplicitSourceCount();
        instruction.Has(LIRTrait::WritesLastSource) && count != 0) {
        for (const ValueNumber value : instruction.Source(count - 1).Values) {
            Of(value).MaySpill = false;
        }
    }
}

} // namespace Orrin3D
