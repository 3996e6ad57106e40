/*
 * Gives each spilled value a home, then visits every instruction and swaps each spilled operand
 * for a new number, loaded just before the instruction or saved just after it. The table of homes
 * is the shared state: each request rebuilds it before any instruction is rewritten, and numbers
 * made during the rewrite lie past its end. Flags travel by moves to and from registers, other
 * values by scratch messages from the kernel's decomposer. A message that fails ends the work
 * midway, leaving the kernel partly rewritten. Dead definitions can also be renumbered without any
 * spill code. Either way value numbers change, so liveness found earlier no longer fits.
 */
#include "orrin3d/compiler/analysis/allocation/spill_code.h"

#include "orrin3d/compiler/analysis/allocation/parked_values.h"
#include "orrin3d/compiler/analysis/allocation/spill_slots.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

// Numbers set aside per flag, so homes lie two apart: 5 flags reserve 10 numbers, with homes at
// offsets 0, 2, 4, 6 and 8.
constexpr uint32_t kMaxFlagHomeSize = 2;

// The flags of a branch over two instances, and of the join before it, go by instance.
SLanes LanesOfFlagSource(const COrvLIRInstruction& reader, uint32_t source)
{
    // A join has one flag source per instance, so source 0 gives 0 and source 1 gives 2. For other
    // readers only bit 1 of the channel group counts: groups 0 and 1 give 0, groups 2 and 3 give
    // 2.
    return {static_cast<uint8_t>(reader.IsJoin() ? 2 * source : reader.GetChannelGroup() & 2), true};
}

} // namespace

// The homes of flags are ordinary values, which may be spilled in turn, so their numbers are set aside first.
CSpiller::CSpiller(COrvKernelFunctionList& kernel)
    : m_Kernel(kernel), m_Symbols(kernel.Symbols()),
      m_NextFlagHome(m_Symbols.NewValue(kMaxFlagHomeSize * CollectFlagValues(kernel).GetCount())),
      m_FirstSpillValue(m_Symbols.GetValueCount())
{
}

Status CSpiller::InsertSpillCode(const CValueGroups& groups, std::span<const uint32_t> spilled)
{
    const bool areFlags = groups[spilled.front()].Kind == ValueKind::Flag;
    m_HasSpilled = true;
    AssignHomes(groups, spilled);
    for (COrvKernelFunction& function : m_Kernel.Functions()) {
        const std::vector<std::vector<ValueNumber>> parked = FindParkedValues(function.Graph);
        for (COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            for (COrvLIRInstruction& instruction : block.Instructions) {
                const SSite site = {block, instruction, parked[block.Index],
                                    &function != &m_Kernel.GetMainKernelFunction()};
                // An init of a spilled register value is dropped instead of being followed by a
                // store. In a round of flags it takes the common path.
                if (instruction.IsInit() && m_Homes[instruction.DestinationValue(0)] != kNoValue && !areFlags) {
                    block.Instructions.Remove(instruction);
                } else if (areFlags) {
                    RewriteFlags(site);
                } else {
                    RETURN_IF_FAILED(RewriteRegisters(site));
                }
            }
        }
    }
    return Status::Success;
}

void CSpiller::AssignHomes(const CValueGroups& groups, std::span<const uint32_t> spilled)
{
    // Homes from an earlier round are forgotten here, as the code for them is already in place and
    // their old numbers are no longer to be rewritten.
    m_Homes.assign(m_Symbols.GetValueCount(), kNoValue);
    const bool areFlags = groups[spilled.front()].Kind == ValueKind::Flag;
    // Values whose lives never meet share their slots, so that a kernel needs no more scratch than it holds at once.
    const std::vector<uint32_t> slots =
        areFlags ? std::vector<uint32_t>() : AssignSpillSlots(m_Kernel, groups, spilled);
    for (uint32_t index = 0; index < spilled.size(); ++index) {
        // Members of a group get adjacent slots, which lets an operand be moved by its first slot
        // alone. A group of three with first slot 4 gets the spill base plus 4, 5 and 6.
        for (uint32_t component = 0; const ValueNumber value : groups[spilled[index]].Values()) {
            m_Homes[value] = areFlags ? std::exchange(m_NextFlagHome, m_NextFlagHome + kMaxFlagHomeSize)
                                      : m_Symbols.GetSpillScratchBase() + slots[index] + component++;
        }
    }
    // Done at most once per spiller: later rounds find the base already set and go on using it.
    if (!areFlags && !m_ScratchBase && m_Kernel.Decomposer().GetStage() == ShaderStage::Compute &&
        m_Kernel.GetAdapter().Has(Platform::Workaround::LargeComputeScratch)) {
        SetupScratchBase();
    }
}

void CSpiller::SetupScratchBase()
{
    m_ScratchBase = m_Symbols.AlternateHeaderValue = m_Symbols.NewValue();
    // The new number equals the table's old length, so one more entry keeps the table in step and
    // marks the base as not spilled.
    m_Homes.push_back(kNoValue);
    auto setup = CreateCSALUInstruction(m_Kernel.GetContext(), SerialOp::RECALC_SCRATCH_PTR, 8, 1);
    setup->Flags() = kNoMaskFlags;
    setup->SetDestination(0, *m_ScratchBase);
    setup->SetSource(0, m_Symbols.HeaderValue);
    COrvLIRBasicBlock& entry = m_Kernel.GetMainKernelFunction().Graph.GetEntry();
    // At the head of the main function's entry, the base is ready before any spill or fill that
    // uses it.
    entry.Instructions.InsertBefore(entry.GetHead(), std::move(setup));
}

void CSpiller::RewriteFlags(const SSite& site)
{
    COrvLIRInstruction& instruction = site.Instruction;
    const CMoveInserter before(m_Kernel, site.Block, &instruction);
    // The position is taken before any move is inserted, so that saves land behind the instruction
    // and ahead of its old successor.
    const CMoveInserter after(m_Kernel, site.Block, instruction.GetNext());
    for (uint32_t i = 0; i < instruction.GetFlagSourceCount(); ++i) {
        SLIRSource& flag = instruction.FlagSource(i);
        if (IsSpilled(flag)) {
            // The exchange puts the new number into the operand and hands back the old one, which
            // is the one that has a home.
            const ValueNumber home = m_Homes[std::exchange(flag.Values[0], m_Symbols.NewValue())];
            before.RegisterToFlag(flag.Value(), home, LanesOfFlagSource(instruction, i));
        }
    }
    for (SLIRDestination& flag : instruction.FlagDestinations()) {
        if (IsSpilled(flag)) {
            const ValueNumber home = m_Homes[std::exchange(flag.Values[0], m_Symbols.NewValue())];
            after.FlagToRegister(home, flag.Value(), GetFlagLanes(instruction, 0));
        }
    }
}

// Spills and fills move whole registers. Where disabled channels keep something in the slot, a write therefore starts
// from what the slot holds.
Status CSpiller::RewriteRegisters(const SSite& site)
{
    COrvLIRInstruction& instruction = site.Instruction;
    // Fetched before anything is inserted: each store goes in front of this instruction, so stores
    // follow the write in the order of the destinations.
    COrvLIRInstruction* const next = instruction.GetNext();
    const std::span<SLIRSource> sources = instruction.Sources();
    const auto isPending = [&](const SLIROperand& operand) {
        // Sources that shared a fill already carry numbers past the end of the table by the time
        // the loop reaches them. The size test keeps them from being looked up and filled again.
        return operand.Value() < m_Homes.size() && IsSpilled(operand);
    };
    for (SLIRSource& source : sources) {
        if (isPending(source)) {
            const CValueList spilled = source.Values;
            source.SetConsecutive(m_Symbols.NewValue(source.Size()));
            RETURN_IF_FAILED(Transfer(false, site.Block, &instruction, source, m_Homes[spilled[0]]));
            // Sources with exactly the same value list share the fill, so an instruction that
            // reads one value twice loads it once. A list that only overlaps gets a fill of its
            // own.
            for (SLIRSource& other : sources) {
                other.Values = other.Values == spilled ? source.Values : other.Values;
            }
        }
    }
    for (SLIRDestination& destination : instruction.Destinations()) {
        if (isPending(destination)) {
            const uint32_t slot = m_Homes[destination.Value()];
            const auto isParked = [&](ValueNumber value) { return std::ranges::binary_search(site.Parked, value); };
            // The store writes every channel. If 3 of 8 channels run, the other 5 would overwrite
            // their part of the slot with whatever the new register holds, unless it is filled
            // first. In a subroutine this is assumed for each write, as waiting channels may
            // belong to a caller.
            const bool merges = site.IsInSubroutine || std::ranges::any_of(destination.Values, isParked);
            destination.SetConsecutive(m_Symbols.NewValue(destination.Size()));
            if (merges) {
                RETURN_IF_FAILED(Transfer(false, site.Block, &instruction, destination, slot));
                // Recorded as merged, the new values count as read by the instruction, which keeps
                // the fill ahead of it from looking unread.
                std::ranges::for_each(destination.Values,
                                      [&](ValueNumber v) { instruction.PassState().MergedResults.push_back(v); });
            }
            RETURN_IF_FAILED(Transfer(true, site.Block, next, destination, slot));
        }
    }
    return Status::Success;
}

Status CSpiller::Transfer(bool store, COrvLIRBasicBlock& block, COrvLIRInstruction* position, const SLIROperand& values,
                          uint32_t slot)
{
    IKernelDecomposer& decomposer = m_Kernel.Decomposer();
    // An even number of values goes in one message at full width, an odd number one value at a
    // time and at most 8 wide. At width 16, two values take one message, while three take three
    // messages of width 8, at slots s, s + 1 and s + 2.
    const bool inPairs = values.Size() % 2 == 0;
    const uint32_t width = inPairs ? decomposer.GetExecWidth() : std::min(decomposer.GetExecWidth(), 8u);
    const uint32_t count = inPairs ? values.Size() : 1;
    for (uint32_t done = 0; done < values.Size(); done += count) {
        const SSpillRequest request = {block.Instructions, position, kNoMaskFlags, 0,   width,
                                       values.Value(done), count,    slot + done,  true};
        RETURN_IF_FAILED(store ? decomposer.EmitSpill(request) : decomposer.EmitFill(request));
        // The message just emitted stands right before the position, or last in the block if there
        // is none, as for a store behind the block's final instruction.
        COrvLIRInstruction& message = *(position ? position->GetPrevious() : block.Instructions.GetLast());
        message.AssignDestinationValues([&] { return m_Symbols.NewValue(); });
        if (m_ScratchBase) {
            message.SetSource(0, *m_ScratchBase);
        }
    }
    return Status::Success;
}

bool SplitConflictingValues(COrvKernelFunctionList& kernel, std::span<const ValueNumber> values)
{
    COrvShaderSymbolTable& symbols = kernel.Symbols();
    CValueSet split;
    for (const ValueNumber value : values) {
        if (value >= symbols.FixedValueCount) {
            split.Insert(value);
        }
    }
    // Renamed once the walk is over, as the live set knows only the numbers that there were before.
    std::vector<SLIRDestination*> unread;
    CLiveSet live(symbols.GetValueCount());
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        live.Assign(block.LiveOut);
        for (COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            // An operand that the instruction also reads, or merges into, must keep the register it shares with it.
            const auto isShared = [&](ValueNumber value) {
                bool isRead = std::ranges::find(instruction.PassState().MergedResults, value) !=
                              instruction.PassState().MergedResults.end();
                instruction.ForEachSourceValue([&](ValueNumber source) { isRead |= source == value; });
                return isRead;
            };
            // A destination is renamed as a whole or not at all: if one of its two values is still
            // live behind the instruction, both keep their numbers.
            const auto rename = [&](SLIRDestination& destination) {
                const auto& written = destination.Values;
                if (destination.IsEmpty() || destination.Fixed ||
                    std::ranges::none_of(written, [&](ValueNumber v) { return split.Contains(v); }) ||
                    std::ranges::any_of(written, [&](ValueNumber v) { return v < symbols.FixedValueCount; }) ||
                    std::ranges::any_of(written, [&](ValueNumber v) { return live.AsValueSet().Contains(v); }) ||
                    std::ranges::any_of(written, isShared)) {
                    return;
                }
                unread.push_back(&destination);
            };
            if (!instruction.IsPhi()) {
                std::ranges::for_each(instruction.Destinations(), rename);
                std::ranges::for_each(instruction.FlagDestinations(), rename);
            }
            // Comes after the checks, which need the set of values live behind the instruction,
            // not ahead of it.
            StepBackward(kernel, instruction, live);
        }
    });
    for (SLIRDestination* destination : unread) {
        destination->SetConsecutive(symbols.NewValue(destination->Size()));
    }
    return !unread.empty();
}

} // namespace Orrin3D
