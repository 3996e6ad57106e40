#include "orrin3d/compiler/analysis/graph/graph_builder.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "tests/orrin3d/compiler/analysis/compile_fixture.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using CEdges = std::vector<std::vector<uint32_t>>;

// Dominance by its definition: d dominates b if b cannot be reached from the root once d is taken out. Blocks that
// the root cannot reach hang from the root, as the graph does it.
class CBruteDominance {
public:
    CEdges Ahead;
    std::vector<bool> Reached;

    CBruteDominance(CEdges ahead, uint32_t root) : Ahead(std::move(ahead)), m_Root(root)
    {
        Reached = Reach(kNone);
        for (uint32_t block = 0; block < Ahead.size(); ++block) {
            if (!Reached[block]) {
                Ahead[root].push_back(block);
            }
        }
        for (uint32_t removed = 0; removed < Ahead.size(); ++removed) {
            m_Dominated.push_back(Reach(removed));
        }
    }

    bool Dominates(uint32_t d, uint32_t b) const { return d == b || d == m_Root || !m_Dominated[d][b]; }

    // The strict dominator that all the others dominate.
    uint32_t ImmediateDominator(uint32_t block) const
    {
        uint32_t closest = m_Root;
        for (uint32_t d = 0; d < Ahead.size(); ++d) {
            if (d != block && Dominates(d, block) && Dominates(closest, d)) {
                closest = d;
            }
        }
        return closest;
    }

    std::set<uint32_t> Frontier(uint32_t x) const
    {
        std::set<uint32_t> frontier;
        for (uint32_t p = 0; p < Ahead.size(); ++p) {
            for (const uint32_t y : Ahead[p]) {
                if (Dominates(x, p) && (x == y || !Dominates(x, y)) && Reached[y]) {
                    frontier.insert(y);
                }
            }
        }
        return frontier;
    }

private:
    static constexpr uint32_t kNone = ~0u;

    std::vector<bool> Reach(uint32_t removed) const
    {
        std::vector<bool> reached(Ahead.size());
        std::vector<uint32_t> work;
        if (removed != m_Root) {
            work.push_back(m_Root);
            reached[m_Root] = true;
        }
        while (!work.empty()) {
            const uint32_t block = work.back();
            work.pop_back();
            for (const uint32_t next : Ahead[block]) {
                if (next != removed && !reached[next]) {
                    reached[next] = true;
                    work.push_back(next);
                }
            }
        }
        return reached;
    }

    uint32_t m_Root;
    std::vector<std::vector<bool>> m_Dominated; // [removed][block]: still reached
};

CEdges EdgesOf(const COrvLIRControlFlowGraph& graph, bool forward)
{
    CEdges edges(graph.GetBlockCount());
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        for (const COrvLIRBasicBlock* next : forward ? block.Successors : block.Predecessors) {
            edges[block.Index].push_back(next->Index);
        }
    }
    return edges;
}

uint32_t IndexOf(const COrvLIRBasicBlock* block)
{
    return block ? block->Index : ~0u;
}

void AppendPostOrder(const CEdges& ahead, uint32_t block, std::vector<bool>& visited, std::vector<uint32_t>& order)
{
    visited[block] = true;
    for (size_t edge = ahead[block].size(); edge-- > 0;) {
        if (!visited[ahead[block][edge]]) {
            AppendPostOrder(ahead, ahead[block][edge], visited, order);
        }
    }
    order.push_back(block);
}

// Reverse post-order of a depth-first walk from the root that takes the edges of a block from the last to the first.
// Where the root reaches every block the order holds them all; the others come after, each block once.
void ExpectReversePostOrder(const COrvLIRControlFlowGraph::CBlockList& order, const CEdges& ahead,
                            const std::vector<bool>& reached, uint32_t root)
{
    std::vector<uint32_t> postOrder;
    std::vector<bool> visited(ahead.size());
    AppendPostOrder(ahead, root, visited, postOrder);
    std::vector<uint32_t> indices;
    std::ranges::transform(order, std::back_inserter(indices), IndexOf);
    ASSERT_EQ(indices.size(), ahead.size());
    EXPECT_EQ(std::set<uint32_t>(indices.begin(), indices.end()).size(), ahead.size());
    if (std::ranges::all_of(reached, std::identity())) {
        EXPECT_TRUE(std::ranges::equal(indices, postOrder | std::views::reverse));
    }
}

void ExpectTreesMatchTheirDefinition(const COrvLIRControlFlowGraph& graph)
{
    const CBruteDominance dominance(EdgesOf(graph, true), 0);
    const CBruteDominance postDominance(EdgesOf(graph, false), graph.GetBlockCount() - 1);
    ExpectReversePostOrder(graph.GetForwardOrder(), EdgesOf(graph, true), dominance.Reached, 0);
    ExpectReversePostOrder(graph.GetBackwardOrder(), EdgesOf(graph, false), postDominance.Reached,
                           graph.GetBlockCount() - 1);
    for (const COrvLIRBasicBlock& block : graph.Blocks() | std::views::drop(1)) {
        SCOPED_TRACE("block " + std::to_string(block.Index));
        if (dominance.Reached[block.Index]) {
            EXPECT_EQ(IndexOf(block.Dominator.Parent), dominance.ImmediateDominator(block.Index));
            EXPECT_GT(block.Dominator.OrderNumber, block.Dominator.Parent->Dominator.OrderNumber);
            std::set<uint32_t> frontier;
            for (const COrvLIRBasicBlock* member : block.DominanceFrontier) {
                if (dominance.Reached[member->Index]) {
                    frontier.insert(member->Index);
                }
            }
            EXPECT_EQ(frontier, dominance.Frontier(block.Index));
        }
        if (block.Index + 1 != graph.GetBlockCount() && postDominance.Reached[block.Index]) {
            EXPECT_EQ(IndexOf(block.PostDominator.Parent), postDominance.ImmediateDominator(block.Index));
        }
    }
}

// The joins after a conditional put their copies in a block of their own, which all channels enter together.
void ExpectABlockAfterEachEndOfAConditional(const COrvLIRControlFlowGraph& graph)
{
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        const auto* last = block.Instructions.IsEmpty() ? nullptr : block.Instructions.GetLast();
        const auto* branch = last ? last->As<COrvLIRFlowControlInstruction>() : nullptr;
        if (branch && branch->IsEndIf()) {
            ASSERT_EQ(block.Successors.size(), 1u) << "block " << block.Index;
            EXPECT_EQ(block.Successors[0]->Predecessors.size(), 1u) << "block " << block.Index;
        }
    }
}

const SProgramShape kShapes[] = {
    {.Statements = 20},
    {.Flags = 2, .Statements = 40, .Nesting = 2},
    {.Flags = 3, .Statements = 60, .Nesting = 4},
    {.Flags = 2, .Statements = 30, .Nesting = 3, .Subroutines = 2},
};

TEST(ControlFlowGraph, TreesAndFrontiersMatchTheirDefinition)
{
    for (uint32_t seed = 0; seed < 24 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SCompile compile(Generation::Ryss_0, seed, kShapes[seed % std::size(kShapes)]);
        ASSERT_EQ(compile.Decompose(), Status::Success);
        for (const COrvKernelFunction& function : compile.Kernel.Functions()) {
            ExpectTreesMatchTheirDefinition(function.Graph);
            ExpectABlockAfterEachEndOfAConditional(function.Graph);
        }
        if (HasFailure()) {
            std::cerr << compile.Kernel.ToString();
        }
    }
}

// A graph of the given successors, block 0 the entry and the last block the exit, with its orders and trees.
class CHandBuiltGraph {
public:
    explicit CHandBuiltGraph(const CEdges& successors)
    {
        for (size_t block = 0; block < successors.size(); ++block) {
            Graph.AppendNewBlock({});
        }
        for (size_t block = 0; block < successors.size(); ++block) {
            for (const uint32_t next : successors[block]) {
                Graph.Blocks()[block].AddSuccessor(Graph.Blocks()[next]);
            }
        }
        Graph.ComputeDominators();
    }

    static std::vector<uint32_t> Indices(const COrvLIRControlFlowGraph::CBlockList& blocks)
    {
        std::vector<uint32_t> indices;
        std::ranges::transform(blocks, std::back_inserter(indices), IndexOf);
        return indices;
    }

    std::vector<uint32_t> Numbers(uint32_t COrvLIRBasicBlock::*number) const
    {
        std::vector<uint32_t> numbers;
        std::ranges::transform(Graph.Blocks(), std::back_inserter(numbers),
                               [&](const COrvLIRBasicBlock& block) { return block.*number; });
        return numbers;
    }

    CLIRContext Context{Generation::Welk};
    COrvLIRControlFlowGraph Graph{Context};
};

// Each order is read from the end of a post-order, which a walk from every root fills, numbering each block as it is
// finished with the block count less the blocks finished before it. The forward walk starts at the blocks without
// predecessors, the last first; the backward walk at those without successors, the first first, and what it does not
// reach follows it in the order of the code, unnumbered.
TEST(ControlFlowGraph, OrdersAreWalkedFromEveryRootAndNumberedAsTheirBlocksFinish)
{
    constexpr uint32_t kNone = 0;
    const struct {
        const char* Name;
        CEdges Successors;
        std::vector<uint32_t> Forward, ForwardNumbers, Backward, BackwardNumbers;
    } cases[] = {
        {"one block", {{}}, {0}, {1}, {0}, {1}},
        // The exit is finished first and the entry last, and the back edge enters nothing again.
        {"a loop", {{1}, {2, 3}, {1}, {}}, {0, 1, 2, 3}, {1, 2, 3, 4}, {3, 1, 0, 2}, {3, 2, 4, 1}},
        // Block 2 starts a walk of its own before the entry does; blocks 4 and 5 circle where no root leads.
        {"a second root and a cycle that none reaches",
         {{1}, {6}, {3}, {6}, {5}, {4, 6}, {}},
         {0, 1, 2, 3, 6},
         {3, 4, 5, 6, kNone, kNone, 7},
         {6, 1, 0, 3, 2, 5, 4},
         {3, 2, 5, 4, 7, 6, 1}},
        // The loop of blocks 1 and 2 never ends, so no walk back from the exit reaches it.
        {"an endless loop", {{1, 3}, {2}, {1}, {}}, {0, 1, 2, 3}, {1, 2, 3, 4}, {2, 1, 3, 0}, {4, kNone, kNone, 3}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        const CHandBuiltGraph built(row.Successors);
        EXPECT_EQ(CHandBuiltGraph::Indices(built.Graph.GetForwardOrder()), row.Forward);
        EXPECT_EQ(built.Numbers(&COrvLIRBasicBlock::ForwardNumber), row.ForwardNumbers);
        EXPECT_EQ(CHandBuiltGraph::Indices(built.Graph.GetBackwardOrder()), row.Backward);
        EXPECT_EQ(built.Numbers(&COrvLIRBasicBlock::BackwardNumber), row.BackwardNumbers);
    }
}

// Every block comes before its dominator, so the root is last; and the walk enters the last child first.
TEST(ControlFlowGraph, TheDominatorTreeIsCollectedInReversePreOrder)
{
    CHandBuiltGraph built({{1, 2, 3}, {4}, {2, 4}, {4}, {}});
    const std::vector<uint32_t> collected = CHandBuiltGraph::Indices(built.Graph.CollectDominatorTreePreOrder());
    ASSERT_EQ(collected.size(), 5u);
    for (const COrvLIRBasicBlock& block : built.Graph.Blocks() | std::views::drop(1)) {
        const auto at = [&](const COrvLIRBasicBlock* of) { return std::ranges::find(collected, of->Index); };
        EXPECT_LT(at(&block), at(block.Dominator.Parent)) << "block " << block.Index;
    }
    EXPECT_EQ(collected.back(), 0u);
    EXPECT_EQ(collected.front(), 4u);
}

// The expansion visits the blocks in reverse post-order, and the first failure ends it.
TEST(ControlFlowGraph, InstructionsAreExpandedInReversePostOrderUntilAStepFails)
{
    CHandBuiltGraph built({{2, 1}, {3}, {3}, {}});
    for (const uint32_t failing : {~0u, 2u}) {
        std::vector<uint32_t> visited;
        const Status status = built.Graph.ExpandInstructions([&](COrvLIRBasicBlock& block) {
            visited.push_back(block.Index);
            return block.Index == failing ? Status::Failed : Status::Success;
        });
        EXPECT_EQ(status, failing == ~0u ? Status::Success : Status::Failed);
        const std::vector<uint32_t> expected =
            failing == ~0u ? std::vector<uint32_t>{0, 2, 1, 3} : std::vector<uint32_t>{0, 2};
        EXPECT_EQ(visited, expected);
    }
}

// A fork ends as a conditional does, so the join behind it needs the same room, here where an outer conditional ends.
TEST(ControlFlowGraph, AForkLeavesABlockBehindItsEnd)
{
    constexpr uint32_t kForkEnd = 1;
    constexpr uint32_t kOuterEnd = 2;
    constexpr uint32_t kAfter = 3;
    constexpr ValueNumber kFlag = 6;
    CLIRContext context(Generation::Welk);
    COrvLIRInstructionList list(context);
    const auto copy = [&] {
        auto& move = list.Append(CreateDataMovementInstruction(context, DataMovementOp::COPYREG, 8, 1));
        move.SetDestination(0, 5);
        move.SetSource(0, 4);
    };
    const auto branch = [&](FlowOp opcode, std::initializer_list<uint32_t> literals) {
        auto& added = list.Append(CreateFlowControlInstruction(context, opcode, 8, 1));
        added.ForEachSourceValue([&](ValueNumber& value) { value = kFlag; });
        for (uint32_t slot = 0; const uint32_t literal : literals) {
            added.RecordSourceLiteral(slot++, literal);
        }
    };
    const auto label = [&](uint32_t number) { list.Append(CreateLabelInstruction(context, number)); };
    copy();
    branch(FlowOp::IF_F, {kOuterEnd});
    copy();
    branch(FlowOp::FORK, {0, kForkEnd});
    copy();
    label(kForkEnd);
    branch(FlowOp::ENDFORK, {});
    label(kOuterEnd);
    branch(FlowOp::ENDIF, {kAfter});
    label(kAfter);
    copy();

    COrvLIRControlFlowGraph graph(context);
    ASSERT_EQ(BuildControlFlowGraph(graph, list, true, {}), Status::Success);
    const auto endsWithEndFork = [](const COrvLIRBasicBlock& block) {
        return !block.Instructions.IsEmpty() && block.Instructions.GetLast()->Is(FlowOp::ENDFORK);
    };
    const auto end = std::ranges::find_if(graph.Blocks(), endsWithEndFork);
    ASSERT_NE(end, graph.Blocks().end());
    EXPECT_EQ(end->Predecessors.size(), 2u);
    ExpectABlockAfterEachEndOfAConditional(graph);
    ExpectTreesMatchTheirDefinition(graph);
}

// Where each value is written, by block and place in it.
struct SDefinition {
    const COrvLIRBasicBlock* Block;
    uint32_t Position;
};

// Every value has one definition, which comes before each read of it on every path; a phi reads at the end of the
// predecessor that its source stands for.
void ExpectSingleAssignment(const COrvKernelFunctionList& kernel)
{
    for (const COrvKernelFunction& function : kernel.Functions()) {
        std::map<ValueNumber, SDefinition> definitions;
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            uint32_t position = 0;
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                instruction.ForEachDestinationValue([&](ValueNumber value) {
                    EXPECT_TRUE(definitions.try_emplace(value, SDefinition{&block, position}).second)
                        << "value " << value << " is written twice";
                });
                ++position;
            }
        }
        const auto expectDefinedBefore = [&](ValueNumber value, const COrvLIRBasicBlock& block, uint32_t position) {
            const auto found = definitions.find(value);
            if (found == definitions.end()) {
                return; // read before any write, in the channels that no write reaches
            }
            const auto [definer, place] = found->second;
            EXPECT_TRUE(definer == &block ? place < position : definer->Dominates(block))
                << "value " << value << " read in block " << block.Index;
        };
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            uint32_t position = 0;
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                if (instruction.IsPhi()) {
                    for (uint32_t edge = 0; edge < block.Predecessors.size(); ++edge) {
                        const COrvLIRBasicBlock& predecessor = *block.Predecessors[edge];
                        expectDefinedBefore(instruction.SourceValue(edge), predecessor, ~0u);
                    }
                } else {
                    instruction.ForEachSourceValue(
                        [&](ValueNumber value) { expectDefinedBefore(value, block, position); });
                }
                ++position;
            }
        }
    }
}

TEST(StaticSingleAssignment, EachValueIsWrittenOnceAndBeforeItIsRead)
{
    for (uint32_t seed = 0; seed < 24 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SCompile compile(Generation::Ryss_0, seed, kShapes[seed % std::size(kShapes)]);
        bool checked = false;
        compile.Request.Observer = [&](std::string_view pass, const COrvKernelFunctionList& kernel) {
            if (pass == "ConvertToSSA") {
                checked = true;
                ExpectSingleAssignment(kernel);
                if (testing::Test::HasFailure()) {
                    std::cerr << kernel.ToString();
                }
            }
        };
        ASSERT_EQ(compile.Compile(), Status::Success);
        EXPECT_TRUE(checked);
    }
}

} // namespace
} // namespace Orrin3D::Tests
