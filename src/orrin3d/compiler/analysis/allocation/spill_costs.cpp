/*
 * Estimates how much spill code each value would need, by walking every block backward and noting
 * where live ranges end. A read opens its value, and the next release point further up charges
 * everything open with one fill, so reads between two such points share it. Each block starts with
 * fresh sets and adds to counts shared by the function. Those are then weighted and summed over
 * the functions, while the marks of values that need no store are handed on from one function to
 * the next.
 */
#include "orrin3d/compiler/analysis/allocation/spill_costs.h"

#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

constexpr float kDefinition = 1.0f;
constexpr float kDefinitionThatFreesNothing = 9.0f; // more, for a definition whose range holds no release point
constexpr float kCrossing = 1.0f;

// The walk of one block, backward. A release point is an instruction that reads a value not live behind it, where that
// value's range ends; the values that became live since the last such point are open, for each kind apart.
class CSpillCostWalk {
public:
    CSpillCostWalk(const CValueSet& flags, SSpillCostCounts& counts) : m_Flags(flags), m_Counts(counts) {}

    void Run(const COrvLIRBasicBlock& block, bool isEntry, bool startsDead)
    {
        if (!startsDead) {
            // Values live out count as crossed but not as open: the block's end costs them no
            // fill, and their definitions here never get the extra charge.
            for (const SLiveValue& live : block.LiveOut) {
                m_Live.Insert(live.Value);
                m_Crossed.Insert(live.Value);
            }
        }
        for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            if (instruction.IsLabel()) {
                break;
            }
            // These leave the sets untouched: a self copy neither ends nor starts a range, and the
            // result of a phi stays live up to the top of the block.
            if (!instruction.IsSelfCopy() && !instruction.IsPhi()) {
                Step(instruction);
            }
        }
        // What is still open at the top was read here without a release point in between, and
        // needs one fill for that stretch.
        for (std::vector<ValueNumber>& open : m_Open) {
            for (const ValueNumber value : open) {
                Add(m_Counts.Crossings, value, kCrossing);
            }
        }
        if (isEntry) {
            // A value live at the very start of a function has no defining instruction there, but
            // would still have to be stored once.
            m_Live.ForEach([&](ValueNumber value) { Add(m_Counts.Definitions, value, kDefinition); });
        }
    }

private:
    static void Add(std::vector<float>& counts, ValueNumber value, float amount)
    {
        if (value >= counts.size()) {
            counts.resize(value + 1);
        }
        counts[value] += amount;
    }

    uint32_t KindOf(ValueNumber value) const { return m_Flags.Contains(value) ? 1 : 0; }

    void Mark(ValueNumber value)
    {
        if (value >= m_Counts.StoredMarks.size()) {
            m_Counts.StoredMarks.resize(value + 1);
        }
        m_Counts.StoredMarks[value] = 1;
    }

    // The values that already have a copy elsewhere.
    void MarkCopies(const COrvLIRInstruction& instruction)
    {
        if (instruction.Has(LIRTrait::ScratchSpill)) {
            ForEachReadValue(instruction, [&](ValueNumber value) { Mark(value); });
        } else if (instruction.Has(LIRTrait::ScratchRead) || instruction.Has(LIRTrait::ScratchFill)) {
            instruction.ForEachDestinationValue([&](ValueNumber value) { Mark(value); });
        }
        // A move between a flag and its register home has one operand on each side, of whichever kind.
        if (instruction.Has(LIRTrait::FlagToRegister)) {
            MarkFirst(instruction.GetSourceCount() != 0       ? &instruction.Source()
                      : instruction.GetFlagSourceCount() != 0 ? &instruction.FlagSource()
                                                              : nullptr);
        } else if (instruction.Has(LIRTrait::RegisterToFlag)) {
            MarkFirst(instruction.GetDestinationCount() != 0    ? &instruction.Destination()
                      : !instruction.FlagDestinations().empty() ? &instruction.FlagDestination()
                                                                : nullptr);
        }
    }

    void MarkFirst(const SLIROperand* operand)
    {
        if (operand && !operand->IsEmpty()) {
            Mark(operand->Value());
        }
    }

    void Step(const COrvLIRInstruction& instruction)
    {
        // The order of the steps matters. Definitions and release points are judged by what is
        // live behind the instruction, so both come before the sets change.
        MarkCopies(instruction);
        if (!instruction.IsInit()) {
            instruction.ForEachDestinationValue([&](ValueNumber value) {
                // Say a is written, y is read, and then a is read for the last time. If y ends
                // there, a is charged one fill and one definition, costing 2 + 2 = 4. If y lives
                // on, a is still open and uncrossed at its definition, which counts 1 + 9 and
                // costs 20.
                if (m_IsOpen.Contains(value) && !m_Crossed.Contains(value)) {
                    Add(m_Counts.Definitions, value, kDefinitionThatFreesNothing);
                }
                if (!m_Live.Contains(value)) {
                    Mark(value); // nothing reads this definition
                }
                Add(m_Counts.Definitions, value, kDefinition);
            });
        }
        bool releases[2] = {};
        // A value that the instruction both reads and writes, and that is read again later, is
        // live behind it and so releases nothing.
        ForEachReadValue(instruction, [&](ValueNumber value) { releases[KindOf(value)] |= !m_Live.Contains(value); });
        for (uint32_t kind = 0; kind < 2; ++kind) {
            if (releases[kind]) {
                // This runs before the instruction's own results are closed, so a result that is
                // open here is charged a fill too.
                for (const ValueNumber value : m_Open[kind]) {
                    Add(m_Counts.Crossings, value, kCrossing);
                    m_Crossed.Insert(value);
                    m_IsOpen.Erase(value);
                }
                m_Open[kind].clear();
            }
        }
        // A definition ends the stretch above it, so a value still open is dropped without a
        // charge. Inits do this as well, though their definitions cost nothing.
        instruction.ForEachDestinationValue([&](ValueNumber value) {
            if (m_IsOpen.Contains(value)) {
                m_IsOpen.Erase(value);
                std::erase(m_Open[KindOf(value)], value);
            }
            m_Live.Erase(value);
        });
        // Reads come after the results are erased, so that a value both read and written stays
        // live above the instruction.
        ForEachReadValue(instruction, [&](ValueNumber value) {
            m_Live.Insert(value);
            if (m_IsOpen.Insert(value)) {
                m_Open[KindOf(value)].push_back(value);
            }
        });
    }

    const CValueSet& m_Flags;
    SSpillCostCounts& m_Counts;
    CValueSet m_Live;
    CValueSet m_Crossed;                // open at a release point of the block, or live out of it
    std::vector<ValueNumber> m_Open[2]; // registers, flags
    CValueSet m_IsOpen;
};

} // namespace

void ComputeSpillCosts(const COrvLIRBasicBlock& block, const CValueSet& flags, bool isEntry, bool startsDead,
                       SSpillCostCounts& counts)
{
    CSpillCostWalk(flags, counts).Run(block, isEntry, startsDead);
}

SSpillCosts AccumulateSpillCosts(COrvKernelFunctionList& kernel)
{
    const CValueSet flags = CollectFlagValues(kernel);
    SSpillCosts result = {.StoredMarks = std::vector<uint8_t>(kernel.Symbols().GetValueCount())};
    std::vector<float>& costs = result.Costs;
    costs.resize(kernel.Symbols().GetValueCount());
    for (COrvKernelFunction& function : kernel.Functions()) {
        // Nothing is read after the main function's end.
        const bool isMain = &function == &kernel.GetMainKernelFunction();
        // The counts start at zero for each function, as they are added to the costs below; only
        // the marks carry over.
        SSpillCostCounts counts = {.Definitions = std::vector<float>(costs.size()),
                                   .Crossings = std::vector<float>(costs.size()),
                                   .StoredMarks = std::move(result.StoredMarks)};
        std::deque<COrvLIRBasicBlock>& blocks = function.Graph.Blocks();
        for (COrvLIRBasicBlock& block : blocks | std::views::reverse) {
            const bool isExit = &block == &function.Graph.GetExit();
            ComputeSpillCosts(block, flags, &block == &function.Graph.GetEntry(), isMain && isExit, counts);
        }
        // Counting may have lengthened either array, so all three are brought to one length before
        // they are indexed together.
        costs.resize(std::max({costs.size(), counts.Definitions.size(), counts.Crossings.size()}));
        counts.Definitions.resize(costs.size());
        counts.Crossings.resize(costs.size());
        for (size_t value = costs.size(); value-- > 0;) {
            costs[value] = (2.0f * counts.Definitions[value] + 2.0f * counts.Crossings[value]) + costs[value];
        }
        result.StoredMarks = std::move(counts.StoredMarks);
    }
    result.StoredMarks.resize(costs.size());
    return result;
}

} // namespace Orrin3D
