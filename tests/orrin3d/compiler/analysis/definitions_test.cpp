/*
 * Compares the must-defined values that ComputeMustDefinedValues leaves in blocks and functions
 * with a slow reference solution built from ordinary sets. The reference starts from the full set
 * of values and narrows until nothing changes, taking a call to write what its callee writes on
 * every path. Random programs from up to forty seeds exercise both; a small conditional written by
 * hand then fixes the expected sets by number. Functions have to be handled callee first, so both
 * the reference and the comparison walk them in reverse.
 */
#include "orrin3d/compiler/analysis/dataflow/definitions.h"
#include "orrin3d/compiler/analysis/graph/graph_builder.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "tests/orrin3d/compiler/analysis/compile_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace Orrin3D::Tests {
namespace {

using CValues = std::set<ValueNumber>;

// An ordered set, because std::ranges::includes below needs both of its ranges sorted.
CValues ToValues(const CValueSet& set)
{
    CValues values;
    set.ForEach([&](ValueNumber value) { values.insert(value); });
    return values;
}

// What is written on every path to the end of each block, by its definition: the greatest solution, found by starting
// every block but the entry from all values and narrowing. Callees come after their callers in the random programs,
// so they are solved first.
class CEveryPathDefinitions {
public:
    explicit CEveryPathDefinitions(const COrvKernelFunctionList& kernel) : m_Kernel(kernel)
    {
        // Collected over all functions, not one at a time, since a caller's sets also hold what
        // its callees write.
        CValues all;
        for (const COrvKernelFunction& function : kernel.Functions()) {
            for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                for (const COrvLIRInstruction& instruction : block.Instructions) {
                    instruction.ForEachDestinationValue([&](ValueNumber value) { all.insert(value); });
                }
            }
        }
        for (const COrvKernelFunction& function : kernel.Functions() | std::views::reverse) {
            Solve(function, all);
        }
    }

    const CValues& AtEnd(const COrvLIRBasicBlock& block) const { return m_AtEnd.at(&block); }

private:
    void Solve(const COrvKernelFunction& function, const CValues& all)
    {
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            m_AtEnd[&block] = all;
        }
        // Starting from everything, a pass can only take values away, so the loop ends; starting
        // from empty sets would lose values around a loop's back edge.
        for (bool changed = true; changed;) {
            changed = false;
            for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                CValues defined;
                // The first predecessor gives the starting set and the others cut it down to what
                // they share. A block without predecessors, such as an entry that no branch
                // returns to, starts with nothing.
                for (size_t i = 0; i < block.Predecessors.size(); ++i) {
                    const CValues& before = m_AtEnd[block.Predecessors[i]];
                    if (i == 0) {
                        defined = before;
                    } else {
                        std::erase_if(defined, [&](ValueNumber value) { return !before.contains(value); });
                    }
                }
                for (const COrvLIRInstruction& instruction : block.Instructions) {
                    instruction.ForEachDestinationValue([&](ValueNumber value) { defined.insert(value); });
                    if (instruction.IsCall()) {
                        // `at` throws if the callee has not been solved yet, so a break in the
                        // callees-first order shows up at once.
                        const CValues& callee = m_Summary.at(m_Kernel.FindCallee(instruction));
                        defined.insert(callee.begin(), callee.end());
                    }
                }
                // exchange stores the new set and hands back the old one, so the comparison tells
                // whether this block still moved.
                changed |= std::exchange(m_AtEnd[&block], defined) != defined;
            }
        }
        // The last block in the list stands for the function's exit, so its set is what a call is
        // known to write.
        m_Summary[&function] = m_AtEnd[&function.Graph.Blocks().back()];
    }

    const COrvKernelFunctionList& m_Kernel;
    std::map<const COrvLIRBasicBlock*, CValues> m_AtEnd;
    std::map<const COrvKernelFunction*, CValues> m_Summary;
};

const SProgramShape kShapes[] = {
    {.Statements = 20, .Nesting = 2, .Subroutines = 2},
    {.Flags = 2, .Statements = 40, .Nesting = 3},
    {.Flags = 2, .Statements = 30, .Nesting = 3, .Subroutines = 3},
};

// Without loops, in a function and the functions that it calls, the analysis is exact; with them it may leave values
// out, but never claims one that a path misses.
TEST(MustDefinition, NeverClaimsAValueThatSomePathLeavesUnwritten)
{
    // Counts functions with calls that were compared for equality; without it the test could pass
    // while no call was ever checked exactly.
    uint32_t exactCallers = 0;
    for (uint32_t seed = 0; seed < 40 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SCompile compile(Generation::Ryss_0, seed, kShapes[seed % std::size(kShapes)]);
        ASSERT_EQ(compile.Decompose(), Status::Success);
        ComputeMustDefinedValues(compile.Kernel);
        const CEveryPathDefinitions truth(compile.Kernel);
        std::set<const COrvKernelFunction*> exactFunctions;
        for (const COrvKernelFunction& function : compile.Kernel.Functions() | std::views::reverse) {
            bool isExact = !function.Graph.HasLoops();
            bool calls = false;
            for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                for (const COrvLIRInstruction& instruction : block.Instructions) {
                    if (instruction.IsCall()) {
                        calls = true;
                        // One inexact callee makes its caller inexact too, because a value missing
                        // from the callee's set can be missing after the call. The reverse walk
                        // has already judged the callee.
                        isExact &= exactFunctions.contains(compile.Kernel.FindCallee(instruction));
                    }
                }
            }
            if (isExact) {
                exactFunctions.insert(&function);
                exactCallers += calls;
            }
            for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                const CValues found = ToValues(block.MustDefined);
                const CValues& exact = truth.AtEnd(block);
                if (isExact) {
                    EXPECT_EQ(found, exact) << "block " << block.Index;
                } else {
                    // includes(exact, found) holds when found is a subset; swapping the arguments
                    // would accept false claims.
                    EXPECT_TRUE(std::ranges::includes(exact, found)) << "block " << block.Index;
                }
            }
            EXPECT_EQ(ToValues(function.DefinedOnEveryPath), ToValues(function.Graph.Blocks().back().MustDefined));
        }
        if (HasFailure()) {
            std::cerr << compile.Kernel.ToString();
        }
    }
    EXPECT_GT(exactCallers, 0u);
}

// A value written in one arm of a conditional is defined somewhere, but not on every path past its end.
TEST(MustDefinition, AConditionalWriteIsNotDefinedOnEveryPath)
{
    constexpr ValueNumber kBefore = 20, kInside = 21, kAfter = 22, kFlag = 30, kSource = 4;
    constexpr uint32_t kEndLabel = 1, kAfterLabel = 2;
    CLIRContext context(Generation::Welk);
    COrvLIRInstructionList list(context);
    const auto write = [&](ValueNumber value) {
        auto& move = list.Append(CreateDataMovementInstruction(context, DataMovementOp::COPYREG, 8, 1));
        move.SetDestination(0, value);
        move.SetSource(0, kSource);
    };
    const auto branch = [&](FlowOp opcode, std::initializer_list<uint32_t> literals) {
        auto& added = list.Append(CreateFlowControlInstruction(context, opcode, 8, 1));
        // Whatever source values the opcode has become kFlag, so one helper serves both IF_F and
        // ENDIF.
        added.ForEachSourceValue([&](ValueNumber& value) { value = kFlag; });
        for (uint32_t slot = 0; const uint32_t literal : literals) {
            added.RecordSourceLiteral(slot++, literal);
        }
    };
    write(kBefore);
    branch(FlowOp::IF_F, {kEndLabel});
    write(kInside);
    list.Append(CreateLabelInstruction(context, kEndLabel));
    branch(FlowOp::ENDIF, {kAfterLabel});
    list.Append(CreateLabelInstruction(context, kAfterLabel));
    write(kAfter);

    SCompile compile(Generation::Welk, 0, {});
    COrvKernelFunction& function = compile.Kernel.Functions().emplace_back(context, nullptr);
    ASSERT_EQ(BuildControlFlowGraph(function.Graph, list, true, {}), Status::Success);
    ComputeMustDefinedValues(compile.Kernel);

    // The entry ends at IF_F, so it knows 20 alone. The path that skips the arm misses 21, which
    // leaves 20 and 22 at the end.
    EXPECT_EQ(ToValues(function.Graph.GetEntry().MustDefined), (CValues{kBefore}));
    EXPECT_EQ(ToValues(function.DefinedOnEveryPath), (CValues{kBefore, kAfter}));
    CValueSet anywhere;
    for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
        // Adds to the same set block by block, giving the union over paths, where 21 does appear.
        CollectDefinedValues(compile.Kernel, block, anywhere);
    }
    EXPECT_EQ(ToValues(anywhere), (CValues{kBefore, kInside, kAfter}));
}

} // namespace
} // namespace Orrin3D::Tests
