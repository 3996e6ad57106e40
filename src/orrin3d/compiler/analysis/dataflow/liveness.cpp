/*
 * Walks the blocks backward to find which values, and which of their four channels, are read
 * later, and in every mode but Observe also removes what proves dead. Functions are solved in
 * rounds, since a call passes needs both ways: the callee's LiveAfterReturn grows from its
 * callers, and its entry's LiveIn feeds them. Between walks the facts rest in LiveIn, LiveOut, the
 * live masks of phis and these summaries, while m_Live holds the state at the current instruction.
 * Once all is stable, a last walk makes the edits that need final results. ComputeRegisterPressure
 * reads the stored LiveOut lists, so they must be current when it is called.
 */
#include "orrin3d/compiler/analysis/dataflow/liveness.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/dataflow/definitions.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

// Callee summaries are collected and applied only while the value table is inactive. Otherwise a
// call is treated by its own operands alone.
bool FlowsThroughCalls(COrvKernelFunctionList& kernel)
{
    return !kernel.ValueTable().IsActive();
}

// Translates the channels that an instruction uses into the channels of the source that it reads.
// A source that is not plain is taken to be read whole, even if `used` is 0.
ComponentMask SelectedChannels(const SLIRSource& source, ComponentMask used)
{
    if (!source.IsPlain()) {
        return kMaskXYZW;
    }
    uint32_t selected = 0;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Each channel has two bits of swizzle. With used = 0b0011 and both of these channels
        // selecting channel 2, the result is 0b0100.
        selected |= ((used >> channel) & 1) << ((source.Swizzle.Bits >> 2 * channel) & 3);
    }
    return static_cast<ComponentMask>(selected);
}

// True for an instruction that matters beyond the values it writes, so that having no live result
// is no reason to remove it. Readers of the accumulator stay as well as its writers.
bool MustStay(const COrvLIRInstruction& instruction)
{
    return instruction.HasSideEffects() || instruction.IsEndOfThread() || instruction.IsFlowControl() ||
           instruction.IsLabel() || instruction.Message().DestinationCount != 0 || instruction.WritesAccumulator() ||
           std::ranges::any_of(instruction.Sources(), &SLIRSource::FromAccumulator);
}

SLIRDestination& ResultOf(COrvLIRInstruction& phi)
{
    return phi.GetDestinationCount() != 0 ? phi.Destination() : phi.FlagDestination();
}

// Visits each destination with whether it is a flag, its index, and its previous value or null.
template <typename Visit>
void ForEachDestination(COrvLIRInstruction& instruction, Visit visit)
{
    for (uint32_t i = 0; i < instruction.GetFlagDestinationCount(); ++i) {
        visit(instruction.FlagDestination(i), true, i, instruction.FindPreviousFlagValue(i));
    }
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        visit(instruction.Destination(i), false, i, instruction.FindPreviousValue(i));
    }
}

// The sets grow from nothing, so a cycle of instructions that only feed each other is found to be dead.
class CLivenessAnalysis {
public:
    // Both live sets are sized by the value count at this moment and indexed by value number, so
    // no new values may be created while the analysis runs. The copies it inserts reuse existing
    // ones.
    CLivenessAnalysis(COrvKernelFunctionList& kernel, LivenessMode mode)
        : m_Kernel(kernel), m_Mode(mode), m_Live(kernel.Symbols().GetValueCount()),
          m_Returned(kernel.Symbols().GetValueCount())
    {
    }

    void Run()
    {
        Reset();
        // A walk of a caller may enlarge a callee's LiveAfterReturn after that callee was solved,
        // and a callee's entry may change after its callers were, hence the repeated rounds.
        do {
            m_SummaryChanged = false;
            for (COrvKernelFunction& function : m_Kernel.Functions()) {
                Solve(function);
            }
        } while (m_SummaryChanged);

        if (m_Mode != LivenessMode::Observe) {
            // Edits wait until here because the live sets still grow during the rounds: what looks
            // dead early may turn out live. The order of blocks is free, as each walk starts from
            // its stored LiveOut.
            m_IsLastWalk = true;
            m_Kernel.ForEachBlock([&](COrvLIRBasicBlock& block) { Walk(block); });
            PurgeDeletedInstructions(m_Kernel);
        }
    }

private:
    void Reset()
    {
        m_Kernel.ForEachBlock([](COrvLIRBasicBlock& block) {
            block.LiveIn.clear();
            for (COrvLIRInstruction* phi : block.GetPhis()) {
                // A phi asks nothing of its sources until its result is found live. A mask left
                // from an earlier run would keep dead loops of phis alive.
                ResultOf(*phi).LiveMask = 0;
            }
        });
        for (COrvKernelFunction& function : m_Kernel.Functions()) {
            function.WrittenValues.Clear();
            function.LiveAfterReturn.clear();
        }
        // If A calls B, the writes of B must reach the set of A whatever their order in the list,
        // so the pass repeats until no set grows. The first function is skipped and keeps an empty
        // set.
        for (bool grew = FlowsThroughCalls(m_Kernel); grew;) {
            grew = false;
            for (COrvKernelFunction& function : m_Kernel.Functions() | std::views::drop(1)) {
                grew |= CollectWrittenValues(function);
            }
        }
    }

    bool CollectWrittenValues(COrvKernelFunction& function)
    {
        const uint32_t before = function.WrittenValues.GetCount();
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            CollectDefinedValues(m_Kernel, block, function.WrittenValues);
        }
        // Values are only added here, so an equal count means an equal set.
        return function.WrittenValues.GetCount() != before;
    }

    // Only the jump back of a loop leads to a later block, so going through the code backward converges soonest.
    void Solve(COrvKernelFunction& function)
    {
        const bool isCalled = &function != &m_Kernel.GetMainKernelFunction() && FlowsThroughCalls(m_Kernel);
        // Every block starts stale and is thus walked at least once per call, even if nothing is
        // live out of it.
        std::vector<bool> isStale(function.Graph.GetBlockCount(), true);
        while (std::ranges::count(isStale, true) != 0) {
            for (COrvLIRBasicBlock& block : function.Graph.Blocks() | std::views::reverse) {
                if (!isStale[block.Index]) {
                    continue;
                }
                isStale[block.Index] = false;
                CollectLiveOut(block, &block == &function.Graph.GetExit() ? function.LiveAfterReturn : CLiveValues());
                if (Walk(block)) {
                    // The live-in values of the entry block are what call sites add in
                    // StepBackward, so a change there calls for another round over all functions.
                    m_SummaryChanged |= isCalled && block.Index == 0;
                    for (const COrvLIRBasicBlock* predecessor : block.Predecessors) {
                        isStale[predecessor->Index] = true;
                    }
                }
            }
        }
    }

    void CollectLiveOut(COrvLIRBasicBlock& block, const CLiveValues& afterReturn)
    {
        m_Live.Assign(afterReturn);
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            m_Live.Add(successor->LiveIn);
            const uint32_t edge = successor->GetPredecessorIndex(block);
            for (COrvLIRInstruction* phi : successor->GetPhis()) {
                // Just the operand of this edge is live here: for a phi of a and b, the second
                // predecessor needs b and not a. A live mask of 0 adds no member.
                m_Live.Add(phi->SourceValue(edge), ResultOf(*phi).LiveMask);
            }
        }
        block.LiveOut = m_Live.ToList();
    }

    // Tells whether the predecessors have something new to learn.
    bool Walk(COrvLIRBasicBlock& block)
    {
        bool changed = false;
        m_Live.Assign(block.LiveOut);
        for (COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            if (instruction.IsPhi()) {
                changed |= StepOverPhi(instruction);
            } else if (m_Mode == LivenessMode::Observe) {
                // Must come before StepBackward, which replaces the values live after the call
                // with those live before it.
                NoteReturnedValues(instruction);
                StepBackward(m_Kernel, instruction, m_Live);
            } else {
                Step(block, instruction);
            }
        }
        CLiveValues liveIn = m_Live.ToList();
        changed |= liveIn != block.LiveIn;
        block.LiveIn = std::move(liveIn);
        return changed;
    }

    // A phi keeps in its live mask what it asks of its sources.
    bool StepOverPhi(COrvLIRInstruction& phi)
    {
        SLIRDestination& result = ResultOf(phi);
        ComponentMask channels = m_Mode == LivenessMode::Observe ? kMaskXYZW : LiveChannels(result);
        // Below NarrowChannels, a phi is either wholly live or dead: 0b0010 becomes 0b1111, and 0
        // stays 0. The comparison relies on the order of the modes.
        channels = channels != 0 && m_Mode < LivenessMode::NarrowChannels ? kMaskXYZW : channels;
        m_Live.Remove(result.Value());
        phi.PassState().Removed = channels == 0;
        // The sources of a phi are absent from this block's LiveIn, so a changed mask has to be
        // reported by itself. Without that, predecessors would not learn that they must supply
        // more channels.
        return std::exchange(result.LiveMask, channels) != channels;
    }

    void Step(COrvLIRBasicBlock& block, COrvLIRInstruction& instruction)
    {
        // Narrowing looks up the live channels of the results, so it must precede their removal
        // from m_Live below.
        const ComponentMask used = m_Mode >= LivenessMode::NarrowChannels ? NarrowChannels(instruction) : kMaskXYZW;
        // The mark is provisional and set anew on each walk: a later one may find the result live
        // through a loop. A removed instruction adds no sources, which lets a chain of dead ones
        // fall in a single walk.
        instruction.PassState().Removed = !MustStay(instruction) && !HasLiveResult(instruction);
        if (instruction.PassState().Removed) {
            return;
        }
        // This also needs the values that are live after the instruction, so the results may not
        // be taken out of m_Live before it.
        PruneOperands(instruction);
        // Results go before sources are added, so that a value which the instruction both reads
        // and writes stays live in front of it.
        instruction.ForEachDestinationValue([&](ValueNumber value) { m_Live.Remove(value); });
        if (instruction.IsCall() && FlowsThroughCalls(m_Kernel)) {
            NoteReturnedValues(instruction);
            StepBackward(m_Kernel, instruction, m_Live);
        }
        AddSources(instruction, used);
        if (m_IsLastWalk) {
            DropUnreadPredicate(instruction, used);
            ReplaceDeadPartialWrite(block, instruction);
        }
    }

    // The union over all components: live channels 0b0001 and 0b0100 of two values give 0b0101.
    ComponentMask LiveChannels(const SLIROperand& operand) const
    {
        ComponentMask channels = 0;
        for (const ValueNumber value : operand.Values) {
            channels |= m_Live.ChannelsOf(value);
        }
        return channels;
    }

    // Returns the channels in which the instruction uses its sources.
    ComponentMask NarrowChannels(COrvLIRInstruction& instruction)
    {
        if (instruction.Is(DataMovementOp::COPYREG) && !MustStay(instruction)) {
            // A copy uses of its source just what is read of its result, so the narrowing passes
            // straight through.
            return LiveChannels(instruction.Destination());
        }
        if (instruction.Message().DestinationCount != 0 || instruction.WritesAccumulator()) {
            return kMaskXYZW;
        }
        ComponentMask written = 0;
        bool narrowed = false;
        ForEachDestination(instruction, [&](SLIRDestination& result, bool isFlag, uint32_t i, SLIRSource* previous) {
            if (instruction.IsChannelMaskableInPass(i, isFlag)) {
                narrowed = true;
                result.LiveMask = LiveChannels(result);
                if (previous && !previous->IsEmpty()) {
                    // A predicated write may leave any channel as it was, yet only a channel read later needs what
                    // was there before.
                    const ComponentMask kept = instruction.IsPredicated() ? kMaskXYZW : kMaskXYZW & ~result.WriteMask;
                    // With x written and x and y live, a plain write preserves y alone (0b0010), a
                    // predicated one both (0b0011).
                    previous->PreservedChannels = result.LiveMask & kept;
                }
            }
            written |= result.Fixed ? 0 : result.EffectiveMask();
        });
        // Only a channelwise operation reads the same channels that it writes. For others, or if
        // no destination could be narrowed, all four channels of the sources are asked for.
        return narrowed && instruction.IsChannelwiseALU() ? written : kMaskXYZW;
    }

    bool HasLiveResult(COrvLIRInstruction& instruction) const
    {
        bool isLive = false;
        ForEachDestination(instruction, [&](SLIRDestination& result, bool, uint32_t, const SLIRSource* previous) {
            // If the previous value has another number, the instruction also carries its channels
            // over to the result. It is then needed for any live channel, even one that it does
            // not write itself.
            const bool movesPrevious = previous && !previous->IsEmpty() && previous->Value() != result.Value();
            isLive |= (LiveChannels(result) & (movesPrevious ? kMaskXYZW : result.EffectiveMask())) != 0;
        });
        return isLive;
    }

    // A sampler message and the split of its response drop their dead channels together, which takes a header.
    void PruneOperands(COrvLIRInstruction& instruction)
    {
        const bool narrowsSamples = m_Mode == LivenessMode::NarrowSamples;
        const COrvLIRInstruction* const before = instruction.GetPrevious();
        if (instruction.IsSplit() && before && before->IsSerialSample()) {
            // The walk meets the split before its sample, so the split has to check here whether
            // the sample can drop channels. If the two disagreed, the split would expect another
            // response than the one that arrives.
            if (!narrowsSamples || !before->UsesMessageRegisters() ||
                (m_IsLastWalk && before->IsSourceUnused(before->GetSourceCount() - 1, 0))) {
                return;
            }
        } else if (instruction.IsSerialSample() && !narrowsSamples) {
            return;
        }
        const CValueSet& live = m_Live.AsValueSet();
        // Earlier walks merely note which operands look unused, as that may still change. The last
        // one also brings the value table in line.
        if (m_IsLastWalk) {
            instruction.UpdateValueTables(live, live, m_Kernel.ValueTable());
        } else {
            instruction.UpdateSourceLiveness(live, live);
        }
    }

    void AddSources(const COrvLIRInstruction& instruction, ComponentMask used)
    {
        const auto channelsOf = [&](const SLIRSource& source) {
            // An implicit source counts with its preserved channels, which NarrowChannels may have
            // reduced. The others go through their swizzle.
            return source.Implicit ? source.PreservedChannels : SelectedChannels(source, used);
        };
        for (const SLIRSource& flag : instruction.FlagSources()) {
            for (const ValueNumber value : flag.Values) {
                m_Live.Add(value, channelsOf(flag));
            }
        }
        for (uint32_t i = 0; i < instruction.GetSourceCount(); ++i) {
            const SLIRSource& source = instruction.Source(i);
            const ComponentMask channels = channelsOf(source);
            for (uint32_t component = 0; component < source.Size(); ++component) {
                // An unused component is added with no channels, which leaves the set's membership
                // as it was.
                m_Live.Add(source.Values[component], instruction.IsSourceUnused(i, component) ? 0 : channels);
            }
        }
    }

    // A predicate that no live written channel reads decides nothing, and unless a later reader keeps the flag, its
    // definition is dead: the write would go on reading a flag that nothing computes. Only the last walk knows the
    // channels for sure, as the walks before it may yet find one live over a loop's jump back. Selects and branches
    // read their flags as operands, so only a predicate goes.
    void DropUnreadPredicate(COrvLIRInstruction& instruction, ComponentMask used)
    {
        if (!instruction.IsPredicated() || instruction.GetFlagSourceCount() == 0) {
            return;
        }
        SLIRSource& predicate = instruction.FlagSource();
        // The instruction's own sources are already in m_Live at this point, so this finds a flag
        // that is read later as well as one that another operand here reads.
        const bool isRead =
            std::ranges::any_of(predicate.Values, [&](ValueNumber v) { return m_Live.ChannelsOf(v) != 0; });
        if (predicate.Implicit || predicate.IsEmpty() || SelectedChannels(predicate, used) != 0 || isRead) {
            return;
        }
        // The operand is changed between taking the instruction out of the tables and entering it
        // again, so they do not keep a reader that is gone.
        instruction.UnregisterFromValueTables(m_Kernel.ValueTable());
        predicate.Values.clear();
        instruction.RegisterInValueTables(m_Kernel.ValueTable());
        instruction.SetPredicated(false);
    }

    void NoteReturnedValues(const COrvLIRInstruction& instruction)
    {
        if (!instruction.IsCall() || !FlowsThroughCalls(m_Kernel)) {
            return;
        }
        COrvKernelFunction& callee = *m_Kernel.FindCallee(instruction);
        // The summary gathers the needs of all call sites: if one reads value 5 after the call and
        // another value 7, both are live at the callee's exit. It starts from the previous summary
        // and so only grows, which lets the rounds end.
        m_Returned.Assign(callee.LiveAfterReturn);
        // Extract also takes these values out of the live set, since the callee may write them.
        m_Returned.Add(m_Live.Extract(callee.WrittenValues));
        CLiveValues returned = m_Returned.ToList();
        m_SummaryChanged |= returned != callee.LiveAfterReturn;
        callee.LiveAfterReturn = std::move(returned);
    }

    // A write of no live channel only carries its previous value on. One that must stay for what it does besides is
    // kept whole, since the copy would drop that.
    void ReplaceDeadPartialWrite(COrvLIRBasicBlock& block, COrvLIRInstruction& write)
    {
        // The copy can stand in for one result only, so an instruction with several destinations
        // is left as it is.
        if (MustStay(write) || write.CountNonFixedDestinations() + write.GetFlagDestinationCount() != 1) {
            return;
        }
        ForEachDestination(write, [&](SLIRDestination& result, bool isFlag, uint32_t, const SLIRSource* previous) {
            if (result.EffectiveMask() != 0 || !previous || previous->IsEmpty()) {
                return;
            }
            const DataMovementOp opcode = isFlag ? DataMovementOp::COPYFLAG : DataMovementOp::COPYREG;
            auto copy = CreateDataMovementInstruction(write.GetContext(), opcode, write.GetExecWidth(), result.Size());
            (isFlag ? copy->FlagSource() : copy->Source()).Values = previous->Values;
            (isFlag ? copy->FlagDestination() : copy->Destination()).Values = result.Values;
            // The copy takes over the channel group and NoMask, so that it writes the same
            // channels of the dispatch as the write did.
            copy->SetChannelGroup(write.GetChannelGroup());
            copy->Flags().NoMask = write.Flags().NoMask;
            // The copy goes behind the write, where the backward walk has already passed, so it is
            // not visited again.
            block.Insert(write.GetNext(), std::move(copy), m_Kernel.ValueTable());
            write.PassState().Removed = true;
        });
    }

    COrvKernelFunctionList& m_Kernel;
    LivenessMode m_Mode;
    CLiveSet m_Live;
    CLiveSet m_Returned;
    bool m_SummaryChanged = false;
    bool m_IsLastWalk = false;
};

} // namespace

void ComputeLiveValues(COrvKernelFunctionList& kernel, LivenessMode mode)
{
    CLivenessAnalysis(kernel, mode).Run();
}

// What a callee may write and leaves unwritten on some path is live into it, so all that it may write ends here.
void StepBackward(COrvKernelFunctionList& kernel, const COrvLIRInstruction& instruction, CLiveSet& live)
{
    // The order mirrors execution in reverse: first the results end, then the callee's writes give
    // way to what is live into it, and last the operands of the instruction become live.
    instruction.ForEachDestinationValue([&](ValueNumber value) { live.Remove(value); });
    if (instruction.IsCall() && FlowsThroughCalls(kernel)) {
        COrvKernelFunction& callee = *kernel.FindCallee(instruction);
        live.Extract(callee.WrittenValues);
        live.Add(callee.Graph.GetEntry().LiveIn);
    }
    // Reads are added with all four channels, since no narrowing takes place here.
    const auto add = [&](ValueNumber value) { live.Add(value); };
    ForEachReadValue(instruction, add);
    std::ranges::for_each(instruction.PassState().MergedResults, add);
}

// Gathers values from flag operands on both sides, so a flag that is only read or only written is
// found too.
CValueSet CollectFlagValues(COrvKernelFunctionList& kernel)
{
    CValueSet flags;
    const auto collect = [&](const auto& operands) {
        for (const SLIROperand& operand : operands) {
            std::ranges::for_each(operand.Values, [&](ValueNumber value) { flags.Insert(value); });
        }
    };
    kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
        collect(instruction.FlagSources());
        collect(instruction.FlagDestinations());
    });
    return flags;
}

// Returns the greatest number of register values live at one point and leaves each block's own
// maximum in MaxLiveValues. Flags are tracked in the set but not counted.
uint32_t ComputeRegisterPressure(COrvKernelFunctionList& kernel)
{
    const CValueSet flags = CollectFlagValues(kernel);
    CLiveSet live(kernel.Symbols().GetValueCount());
    uint32_t greatest = 0;
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        live.Assign(block.LiveOut);
        auto count = static_cast<uint32_t>(std::ranges::count_if(live, [&](auto v) { return !flags.Contains(v); }));
        block.MaxLiveValues = count;
        for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            // The set operation stands first in the condition, so that flags leave the set too. A
            // result that was not live lowers nothing, which keeps the unsigned count from
            // wrapping.
            instruction.ForEachDestinationValue([&](ValueNumber v) { count -= live.Remove(v) && !flags.Contains(v); });
            // The sources of a phi are read on the incoming edges and already count in the LiveOut
            // of the predecessors.
            if (!instruction.IsPhi()) {
                ForEachReadValue(instruction, [&](ValueNumber v) { count += live.Add(v) && !flags.Contains(v); });
            }
            // From a count of 3, an instruction that defines one live value and reads two new ones
            // gives 3 - 1 + 2 = 4.
            block.MaxLiveValues = std::max(block.MaxLiveValues, count);
        }
        greatest = std::max(greatest, block.MaxLiveValues);
    });
    return greatest;
}

} // namespace Orrin3D
