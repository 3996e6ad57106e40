#include "orrin3d/compiler/analysis/optimisation/code_motion.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

constexpr SBlockEffects kEveryEffect = {true, true, true, true, true, true};

// Whether each channel of the result depends on that channel's sources alone. The channels of channel-parallel code
// are the components of one vertex or primitive, which go down the same paths.
bool ComputesEachChannelAlone(const COrvLIRInstruction& instruction)
{
    if (const auto* alu = instruction.As<COrvCSALUInstruction>()) {
        return alu->ComputesEachChannelAlone();
    }
    return instruction.GetKind() == LIRKind::ParallelALU;
}

// Whether the instruction reads other channels than its own, which may be off where a source of it is moved to.
bool ReadsAcrossChannels(const COrvLIRInstruction& instruction)
{
    switch (instruction.GetKind()) {
    case LIRKind::SerialALU:
        return !ComputesEachChannelAlone(instruction);
    case LIRKind::SerialSample:
    case LIRKind::ParallelSample:
    case LIRKind::PixelALU:
    case LIRKind::PixelEvaluate:
        return true;
    default:
        return false;
    }
}

// An instruction whose result depends on nothing but its sources, channel by channel, wherever it runs.
bool IsMovable(const COrvLIRInstruction& instruction, const COrvShaderSymbolTable& symbols)
{
    bool readsRegister = false;
    instruction.ForEachSourceValue([&](ValueNumber value) { readsRegister |= value < symbols.FixedValueCount; });
    return instruction.IsValueNumberingCandidate() && instruction.IsReusableAcrossEffects(kEveryEffect) &&
           ComputesEachChannelAlone(instruction) && !instruction.WritesAccumulator() && !readsRegister &&
           instruction.CountNonFixedDestinations() == instruction.GetDestinationCount() &&
           std::ranges::none_of(instruction.Sources(), &SLIRSource::FromAccumulator);
}

// The blocks from just below `top` down to `block`, or none when `top` does not dominate it.
std::optional<std::vector<COrvLIRBasicBlock*>> FindDominatorPath(COrvLIRBasicBlock& block, const COrvLIRBasicBlock& top)
{
    std::vector<COrvLIRBasicBlock*> path;
    for (COrvLIRBasicBlock* step = &block; step != &top; step = step->Dominator.Parent) {
        if (!step) {
            return std::nullopt;
        }
        path.insert(path.begin(), step);
    }
    return path;
}

bool IsOkTarget(const COrvLIRBasicBlock& candidate)
{
    return !candidate.IsLoopHeader && !candidate.Reconverges();
}

// The target dominates every block of the readers, and the instruction goes to its head. Where a jump enters the
// target at a label, the instruction sinks only when its readers all stand in that block.
bool TakesReadersBelow(const COrvLIRBasicBlock& target, std::span<COrvLIRInstruction* const> users)
{
    const bool isJumpTarget = std::ranges::any_of(target.Instructions, &COrvLIRInstruction::IsLabel);
    return !isJumpTarget ||
           std::ranges::all_of(users, [&](const auto* user) { return user->PassState().Block == &target; });
}

} // namespace

COrvLIRBasicBlock* FindSinkTarget(const COrvLIRBasicBlock& block, const COrvLIRInstruction& instruction,
                                  const COrvSSAMappingTable& table, std::vector<COrvLIRInstruction*>& users)
{
    users.clear();
    std::optional<std::vector<COrvLIRBasicBlock*>> candidates;
    bool movable = true;
    instruction.ForEachDestinationValue([&](ValueNumber value) {
        for (COrvLIRInstruction* user : table.GetUsers(value)) {
            COrvLIRBasicBlock* userBlock = user->PassState().Block;
            if (!movable || std::ranges::find(users, user) != users.end()) {
                continue;
            }
            users.push_back(user);
            movable = userBlock && userBlock != &block && !user->IsPhi() && !ReadsAcrossChannels(*user) &&
                      userBlock->Depths.Conditional > block.Depths.Conditional;
            const auto path = movable ? FindDominatorPath(*userBlock, block) : std::nullopt;
            movable = path.has_value();
            if (!movable) {
                continue;
            }
            if (!candidates) {
                candidates = *path;
                continue;
            }
            const auto common = std::ranges::mismatch(*candidates, *path).in1;
            candidates->erase(common, candidates->end());
            movable = !candidates->empty();
        }
    });
    if (!movable || !candidates || candidates->empty()) {
        return nullptr;
    }
    // The deepest block that is in no more loops than the instruction's own.
    for (auto candidate = candidates->rbegin(); candidate != candidates->rend(); ++candidate) {
        if ((*candidate)->Depths.Loop == block.Depths.Loop) {
            const bool isDeeper = (*candidate)->Depths.Conditional > block.Depths.Conditional;
            return isDeeper && IsOkTarget(**candidate) ? *candidate : nullptr;
        }
    }
    return nullptr;
}

bool SinkInstructions(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table, const COrvShaderSymbolTable& symbols)
{
    bool changed = false;
    std::vector<COrvLIRInstruction*> users;
    for (COrvLIRInstruction* instruction = block.Instructions.GetLast(); instruction;) {
        COrvLIRInstruction* const previous = instruction->GetPrevious();
        COrvLIRBasicBlock* target =
            IsMovable(*instruction, symbols) ? FindSinkTarget(block, *instruction, table, users) : nullptr;
        if (target && TakesReadersBelow(*target, users)) {
            target->Instructions.InsertBefore(target->GetHead(), block.Instructions.Remove(*instruction));
            instruction->PassState().Block = target;
            changed = true;
        }
        instruction = previous;
    }
    return changed;
}

bool SinkIntoConditionalCode(COrvKernelFunctionList& kernel)
{
    bool changed = false;
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        if (!block.Dominator.Children.empty()) {
            changed = SinkInstructions(block, kernel.ValueTable(), kernel.Symbols()) || changed;
        }
    });
    return changed;
}

COrvLIRInstruction* HoistInstruction(COrvLIRBasicBlock& block, COrvLIRInstruction& instruction,
                                     const SHoistTarget& target, std::span<const ValueNumber> newSources,
                                     COrvShaderSymbolTable& symbols, COrvSSAMappingTable& table)
{
    COrvLIRInstruction* const before = instruction.GetPrevious();
    COrvLIRInstruction* const after = instruction.GetNext();
    instruction.UnregisterFromValueTables(table);
    target.Block.Instructions.InsertBefore(target.Position, block.Instructions.Remove(instruction));
    instruction.PassState().Block = &target.Block;
    uint32_t flat = 0;
    instruction.ForEachSourceValue([&](ValueNumber& value) {
        value = flat < newSources.size() ? newSources[flat] : 0;
        ++flat;
    });
    // A result that the loop carries round is copied from the hoisted one where the instruction stood; the doubles
    // of the channel-serial ALU and of the join that puts a double together are copied half by half.
    const bool splitsHalves = instruction.IsDoublePrecision() && (instruction.GetKind() == LIRKind::SerialALU ||
                                                                  instruction.GetKind() == LIRKind::SerialJoinDouble);
    COrvLIRInstruction* resume = before;
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        SLIRDestination& destination = instruction.Destination(i);
        const bool isCarried = !destination.Fixed && std::ranges::any_of(destination.Values, [&](ValueNumber value) {
            return IsLive(target.Reference.LiveOut, value);
        });
        if (!isCarried) {
            continue;
        }
        const uint32_t parts = splitsHalves ? 2 : 1;
        const uint32_t size = destination.Size() / parts;
        for (uint32_t part = 0; part < parts && size != 0; ++part) {
            LIRPtr<> copy = CreateDataMovementInstruction(block.Instructions.GetContext(), DataMovementOp::COPYREG,
                                                          instruction.GetExecWidth(), size);
            copy->Flags() = instruction.Flags();
            copy->SetChannelGroup(instruction.GetChannelGroup());
            for (uint32_t j = 0; j < size; ++j) {
                ValueNumber& value = destination.Values[part * size + j];
                copy->Destination().Values[j] = value;
                value = symbols.NewValue();
                copy->Source().Values[j] = value;
            }
            resume = &block.Insert(after, std::move(copy), table);
        }
    }
    instruction.RegisterInValueTables(table);
    return resume;
}

} // namespace Orrin3D
