/*
 * Looks for sixteen-channel ALU instructions whose two-value result goes mostly to splits, and
 * puts two eight-channel instructions in their place. Each instruction of a block is first judged
 * by its own form, then by its readers, and only then handed to CWideSplitter, which builds the
 * halves, finds their sources, swaps them in and rewires the readers. The halves define the same
 * two value numbers as the wide instruction did, so readers of a single value need no change.
 * Every removal, insertion and operand change goes through the def-use table, because the decision
 * about the next instruction reads its users from there.
 */
#include "orrin3d/compiler/analysis/optimisation/wide_alu_splitting.h"

#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

#include <vector>

namespace Orrin3D {

namespace {

constexpr uint32_t kWideWidth = 16;
constexpr uint32_t kHalfWidth = 8;

// A split into any other number of parts does not count here, so it is scored and rewired like a
// reader of the whole result.
bool IsHalvesSplit(const COrvLIRInstruction& instruction)
{
    return instruction.Is(SplitOp::SIMDSPLITREG) && instruction.GetDestinationCount() == 2;
}

bool IsHalvesJoin(const COrvLIRInstruction& instruction)
{
    return instruction.Is(JoinOp::JOINREG) && instruction.GetSourceCount() == 2;
}

// A plain source reads both halves; a literal or a fixed register reads the same in both.
bool IsSplittableSource(const COrvLIRInstruction& instruction, uint32_t i)
{
    // A plain source of one value or of more than two matches none of the three cases, nor does
    // one from the accumulator, and a single such source rules out the instruction.
    const SLIRSource& source = instruction.Source(i);
    return instruction.IsSourceLiteral(i) || (source.IsPlain() && source.Size() == 2 && !source.FromAccumulator) ||
           (!source.IsPlain() && source.Size() == 1);
}

// Operations whose channels read other channels, or whose operands are not one value of each half.
constexpr SerialOp kWholeWidthOperations[] = {
    SerialOp::GRADIENT_X,
    SerialOp::GRADIENT_Y,
    SerialOp::AND_COMPOSED,
    SerialOp::FBARYCENTRICINTERPOLATE,
    SerialOp::FBARYCENTRICINTERPOLATE2,
};

// Also true for an instruction that is no COrvCSALUInstruction at all. Split casts to that class
// without a check and relies on this answer.
bool NeedsWholeWidth(const COrvLIRInstruction& instruction)
{
    const auto* alu = instruction.As<COrvCSALUInstruction>();
    return !alu || alu->IsExtendedOpcode() ||
           std::ranges::any_of(kWholeWidthOperations, [&](SerialOp opcode) { return alu->Is(opcode); });
}

bool IsCandidate(const COrvLIRInstruction& instruction)
{
    // The destination must be exactly one operand of two values, as each half is given one of
    // them. Channel groups 0 and 2 are the accepted starts, from which the halves get groups 0 and
    // 1, or 2 and 3.
    if (instruction.GetKind() != LIRKind::SerialALU || instruction.GetExecWidth() != kWideWidth ||
        NeedsWholeWidth(instruction) || instruction.GetFlagSourceCount() != 0 ||
        instruction.GetFlagDestinationCount() != 0 || instruction.IsPredicated() || instruction.IsDoublePrecision() ||
        instruction.WritesAccumulator() || instruction.Message().DestinationCount != 0 ||
        instruction.GetImplicitSourceCount() != 0 || instruction.GetDestinationCount() != 1 ||
        instruction.IsFixedDestination(0) || instruction.Destination().Size() != 2 ||
        instruction.Destination().IsPartial() ||
        (instruction.GetChannelGroup() != 0 && instruction.GetChannelGroup() != 2)) {
        return false;
    }
    for (uint32_t i = 0; i < instruction.GetSourceCount(); ++i) {
        if (!IsSplittableSource(instruction, i)) {
            return false;
        }
    }
    return true;
}

// Splitting pays when more readers take the result apart than read it whole. Only readers in the instruction's own
// block are rewired.
bool IsWorthSplitting(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table)
{
    // A split of the result counts 1 and any other reader of its first value counts -1. Two splits
    // and one whole reader give 1 + 1 - 1 = 1, so the instruction is split; one of each gives 0
    // and it stays, as does a result that nobody reads.
    int32_t score = 0;
    for (const ValueNumber value : instruction.Destination().Values) {
        for (const COrvLIRInstruction* user : table.GetUsers(value)) {
            // One reader in another block is enough to refuse, whatever the score has reached.
            // RewireReaders depends on this when it puts a single join right behind the halves.
            if (user->PassState().Block != instruction.PassState().Block) {
                return false;
            }
            // Both values are walked for the block check, but only users of the first one score,
            // so a reader of the whole result is not counted twice.
            score += value != instruction.Destination().Value() ? 0 : IsHalvesSplit(*user) ? 1 : -1;
        }
    }
    return score > 0;
}

// Works on one block and keeps only references, so the block, the table and the symbols must
// outlive it. Split expects an instruction that IsCandidate has accepted.
class CWideSplitter {
public:
    CWideSplitter(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
        : m_Block(block), m_Table(table), m_Symbols(symbols)
    {
    }

    // Returns the high half, which now stands in the wide instruction's place.
    COrvLIRInstruction* Split(COrvLIRInstruction& wide)
    {
        // This check comes before anything is changed, because SplitSource looks into the definer
        // of each split source without testing for null. Without a definer the wide instruction
        // stays as it is, and returning it lets the caller's walk go on behind it.
        for (uint32_t i = 0; i < wide.GetSourceCount(); ++i) {
            if (IsSplitSource(wide, i) && !m_Table.GetDefiningInstruction(wide.Source(i).Value())) {
                return &wide;
            }
        }
        auto& alu = static_cast<COrvCSALUInstruction&>(wide);
        // The wide instruction is still in the block here: the halves copy its operands, and new
        // splits of its sources are inserted in front of it.
        std::array halves = {CreateHalf(alu, 0), CreateHalf(alu, 1)};
        for (uint32_t i = 0; i < wide.GetSourceCount(); ++i) {
            if (IsSplitSource(wide, i)) {
                SplitSource(wide, i, halves);
            }
        }
        // The result's values and the following instruction are read while the wide instruction is
        // still linked into the block.
        const ValueNumber low = wide.Destination().Value(0);
        const ValueNumber high = wide.Destination().Value(1);
        COrvLIRInstruction* const position = wide.GetNext();
        // The removal must come before the halves are inserted, since they define the same values
        // and SSA form allows one definer for each.
        m_Block.RemoveInstruction(wide, m_Table);
        COrvLIRInstruction* highHalf = nullptr;
        // Both halves go in at the same position, the low one first, so the high half ends up last
        // and a join can follow it directly.
        for (uint32_t half = 0; half < 2; ++half) {
            halves[half]->SetDestination(0, half == 0 ? low : high);
            highHalf = &m_Block.Insert(position, std::move(halves[half]), m_Table);
        }
        RewireReaders(low, high, *highHalf);
        return highHalf;
    }

private:
    // Literals and fixed registers are not split; CreateHalf has already copied them into both
    // halves.
    static bool IsSplitSource(const COrvLIRInstruction& wide, uint32_t i)
    {
        return !wide.IsSourceLiteral(i) && wide.Source(i).IsPlain();
    }

    LIRPtr<> CreateHalf(const COrvCSALUInstruction& wide, uint32_t half)
    {
        LIRPtr<COrvCSALUInstruction> created =
            CreateCSALUInstruction(wide.GetContext(), wide.GetOpcode(), kHalfWidth, 1);
        // A group stands for eight channels. A wide instruction in group 2 covers channels 16 to
        // 31, so its halves get group 2 for 16 to 23 and group 3 for 24 to 31.
        created->SetChannelGroup(wide.GetChannelGroup() + half);
        created->Flags() = wide.Flags();
        created->PassState().PlacementBlock = wide.PassState().PlacementBlock;
        created->PassState().Placement = wide.PassState().Placement;
        created->Destination().Saturate = wide.Destination().Saturate;
        for (uint32_t i = 0; i < wide.GetSourceCount(); ++i) {
            const SLIRSource& from = wide.Source(i);
            SLIRSource& to = created->Source(i);
            if (wide.IsSourceLiteral(i)) {
                created->SetSourceLiteral(i, wide.GetLiteral(i));
                to.Negate = from.Negate;
                to.Absolute = from.Absolute;
                continue;
            }
            to = from;
            if (from.IsPlain()) {
                // The copy keeps the source's modifiers but clears its value. SplitSource fills
                // each of these gaps, as it is called for exactly the plain sources that are not
                // literals.
                to.Values = {kNoValue};
            }
        }
        // A literal move keeps its literal in a slot of its own.
        for (uint32_t slot = wide.GetSourceCount(); slot < wide.GetLiteralSlotCount(); ++slot) {
            if (wide.IsSourceLiteral(slot)) {
                created->RecordSourceLiteral(slot, wide.GetLiteral(slot));
            }
        }
        return created;
    }

    // Gives each half its part of a source: the halves that a join made, or those of a new split.
    void SplitSource(COrvLIRInstruction& wide, uint32_t i, std::array<LIRPtr<>, 2>& halves)
    {
        const SLIRSource& source = wide.Source(i);
        const COrvLIRInstruction* definer = m_Table.GetDefiningInstruction(source.Value(0));
        // If a join made {v8, v9} from v3 and v5, the halves read v3 and v5 and no split is
        // needed. The join's result must be the same values in the same order. The join stays in
        // the block, perhaps without readers, for dead code elimination to remove.
        if (IsHalvesJoin(*definer) && definer->Destination().Values == source.Values) {
            halves[0]->Source(i).Values = {definer->Source(0).Value()};
            halves[1]->Source(i).Values = {definer->Source(1).Value()};
            return;
        }
        // The two new values are consecutive: if the first is 40, the low half reads 40 and the
        // high half 41.
        const ValueNumber parts = m_Symbols.NewValue(2);
        auto split = CreateSplitInstruction(wide.GetContext(), SplitOp::SIMDSPLITREG, kWideWidth, 2, 1);
        split->Source(0).Values = source.Values;
        split->SetDestination(0, parts);
        split->SetDestination(1, parts + 1);
        split->PassState().PlacementBlock = wide.PassState().PlacementBlock;
        split->SetChannelGroup(definer->GetChannelGroup());
        // Placed before the wide instruction, the split also comes before the halves that take its
        // place.
        m_Block.Insert(&wide, std::move(split), m_Table);
        halves[0]->Source(i).Values = {parts};
        halves[1]->Source(i).Values = {parts + 1};
    }

    // Splits of the result read the halves straight; a reader of the whole result reads a join of them.
    void RewireReaders(ValueNumber low, ValueNumber high, COrvLIRInstruction& highHalf)
    {
        const CValueList whole = {low, high};
        // The users are copied first, since the loop removes and registers instructions and so
        // changes the table's own list.
        const std::vector<COrvLIRInstruction*> users(m_Table.GetUsers(low).begin(), m_Table.GetUsers(low).end());
        std::optional<ValueNumber> joined;
        for (COrvLIRInstruction* user : users) {
            // The split's results are replaced by low and high wherever they are read, after which
            // the split has no readers and can go.
            if (IsHalvesSplit(*user) && user->Source(0).Values == whole) {
                ReplaceUses(user->Destination(0).Value(), low);
                ReplaceUses(user->Destination(1).Value(), high);
                m_Block.RemoveInstruction(*user, m_Table);
                continue;
            }
            if (std::ranges::none_of(user->Sources(), [&](const SLIRSource& s) { return s.Values == whole; })) {
                continue;
            }
            if (!joined) {
                // The join is made when the first whole reader turns up and serves all later ones.
                // Directly behind the high half, it precedes every reader, as all of them are in
                // this block.
                joined = m_Symbols.NewValue(2);
                auto join = CreateJoinInstruction(user->GetContext(), JoinOp::JOINREG, kWideWidth, 1, 2);
                join->SetSource(0, low);
                join->SetSource(1, high);
                join->SetDestination(0, *joined);
                join->PassState().PlacementBlock = highHalf.PassState().PlacementBlock;
                m_Block.Insert(highHalf.GetNext(), std::move(join), m_Table);
            }
            // The reader leaves the table under its old operands and returns under the new ones.
            // Changing them while it is registered would leave it listed as a user of values that
            // it no longer reads.
            user->UnregisterFromValueTables(m_Table);
            for (SLIRSource& source : user->Sources()) {
                if (source.Values == whole) {
                    source.SetConsecutive(*joined);
                }
            }
            user->RegisterInValueTables(m_Table);
        }
    }

    // The readers may be in other blocks, since only users of the wide result itself were checked.
    // That is sound because low and high are defined ahead of the split whose results they
    // replace.
    void ReplaceUses(ValueNumber from, ValueNumber to)
    {
        const std::vector<COrvLIRInstruction*> users(m_Table.GetUsers(from).begin(), m_Table.GetUsers(from).end());
        for (COrvLIRInstruction* user : users) {
            user->UnregisterFromValueTables(m_Table);
            user->ForEachSourceValue([&](ValueNumber& value) { value = value == from ? to : value; });
            user->RegisterInValueTables(m_Table);
        }
    }

    COrvLIRBasicBlock& m_Block;
    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
};

} // namespace

void SplitWideALUInstructions(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
{
    CWideSplitter splitter(block, table, symbols);
    // After a split the walk resumes from the high half, whose width of eight keeps it from being
    // a candidate. The next instruction is fetched only then, so splits that were just removed are
    // not visited.
    for (COrvLIRInstruction* at = block.Instructions.GetFirst(); at; at = at->GetNext()) {
        if (IsCandidate(*at) && IsWorthSplitting(*at, table)) {
            at = splitter.Split(*at);
        }
    }
}

void SplitWideALUInstructions(COrvKernelFunctionList& kernel)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        // The callback reports success for every block, so the returned status carries nothing and
        // is dropped.
        static_cast<void>(function.Graph.ExpandInstructions([&](COrvLIRBasicBlock& block) {
            SplitWideALUInstructions(block, kernel.ValueTable(), kernel.Symbols());
            return Status::Success;
        }));
    }
}

} // namespace Orrin3D
