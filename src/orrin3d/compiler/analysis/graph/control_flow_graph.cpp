/*
 * Computes the dominator and post-dominator trees, the dominance frontiers and the two block
 * orders. ComputeDominators drives it all and needs every edge in place. One tree builder serves
 * both directions through member pointers and uses a numbering of its own, so the trees do not
 * depend on the two orders. The frontiers come last, as they climb the finished dominator tree.
 */
#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"

namespace Orrin3D {

namespace {

using CBlockList = COrvLIRControlFlowGraph::CBlockList;

// The graph seen forward, for dominators, or backward, for post-dominators.
struct SDirection {
    CBlockList COrvLIRBasicBlock::*Ahead;
    CBlockList COrvLIRBasicBlock::*Behind;
    COrvLIRControlFlowGraph::Tree Node;
};

// Builds a tree by intersecting paths until nothing changes, over an order of its own that holds every block. A block
// that the root does not reach, such as the one behind an endless loop, is treated as if the root had an edge to it.
class CTreeBuilder {
public:
    CTreeBuilder(std::deque<COrvLIRBasicBlock>& blocks, COrvLIRBasicBlock& root, const SDirection& direction)
        : m_Blocks(blocks), m_Root(root), m_Direction(direction), m_Visited(blocks.size()), m_Adopted(blocks.size())
    {
    }

    // Parents may still move up while the loop runs, so children are entered only after a round
    // without changes. Children are appended and not cleared, so a tree is built once per graph.
    void Build()
    {
        OrderBlocks();
        for (bool changed = true; changed;) {
            changed = false;
            for (COrvLIRBasicBlock* block : m_Order | std::views::drop(1)) {
                COrvLIRBasicBlock* const parent = FindParent(*block);
                changed |= std::exchange(Node(block).Parent, parent) != parent;
            }
        }
        // Going backward stores children 1 and 3 as 3, 1; WalkTree takes the last first and so
        // enters them in the order of the code.
        for (COrvLIRBasicBlock& block : m_Blocks | std::views::reverse) {
            if (&block != &m_Root) {
                Node(Node(&block).Parent).Children.push_back(&block);
            }
        }
    }

private:
    SBlockTreeNode& Node(COrvLIRBasicBlock* block) const { return block->*m_Direction.Node; }

    void AppendPostOrder(COrvLIRBasicBlock& start)
    {
        std::vector<std::pair<COrvLIRBasicBlock*, size_t>> path;
        const auto enter = [&](COrvLIRBasicBlock* block) {
            if (!m_Visited[block->Index]) {
                m_Visited[block->Index] = true;
                path.emplace_back(block, (block->*m_Direction.Ahead).size());
            }
        };
        enter(&start);
        while (!path.empty()) {
            auto& [block, edgesLeft] = path.back();
            if (edgesLeft > 0) {
                // The count drops before enter runs, because enter may grow the path and leave
                // both references dangling.
                enter((block->*m_Direction.Ahead)[--edgesLeft]);
            } else {
                m_Order.push_back(block);
                path.pop_back();
            }
        }
    }

    void OrderBlocks()
    {
        AppendPostOrder(m_Root);
        // The root finished last in its own walk. It is taken off and put back behind the blocks
        // it does not reach, so that after the reversal it has number 0 and they follow it. If 0
        // leads to 1, and unreached 2 also leads to 1, the order becomes 0, 2, 1.
        m_Order.pop_back();
        for (COrvLIRBasicBlock& block : m_Blocks) {
            // Only the block that starts a new walk is adopted; those it reaches find a parent
            // through their own edges.
            m_Adopted[block.Index] = !m_Visited[block.Index];
            AppendPostOrder(block);
        }
        m_Order.push_back(&m_Root);
        std::ranges::reverse(m_Order);
        for (uint32_t number = 0; number < m_Order.size(); ++number) {
            Node(m_Order[number]).OrderNumber = number;
        }
    }

    COrvLIRBasicBlock* FindParent(COrvLIRBasicBlock& block) const
    {
        COrvLIRBasicBlock* parent = m_Adopted[block.Index] ? &m_Root : nullptr;
        for (COrvLIRBasicBlock* other : block.*m_Direction.Behind) {
            // In the first round a neighbour further on in the order has no parent yet and is
            // skipped. The root never has one, so it is tested by name. An unadopted block follows
            // the neighbour it was entered from, so the result is never null.
            if (other == &m_Root || Node(other).Parent) {
                parent = parent ? Intersect(parent, other) : other;
            }
        }
        return parent;
    }

    COrvLIRBasicBlock* Intersect(COrvLIRBasicBlock* a, COrvLIRBasicBlock* b) const
    {
        // The side with the greater number steps up until both meet, at the latest at the root.
        // For a diamond 0 to 1 and 2 to 3, numbered alike, the parent of 3 starts from 1 and 2: 2
        // steps to 0, then 1 does.
        while (a != b) {
            COrvLIRBasicBlock*& deeper = Node(a).OrderNumber > Node(b).OrderNumber ? a : b;
            deeper = Node(deeper).Parent;
        }
        return a;
    }

    std::deque<COrvLIRBasicBlock>& m_Blocks;
    COrvLIRBasicBlock& m_Root;
    SDirection m_Direction;
    std::vector<bool> m_Visited;
    std::vector<bool> m_Adopted;
    CBlockList m_Order;
};

// The graph seen forward or backward, for the two orders.
struct SOrderDirection {
    CBlockList COrvLIRBasicBlock::*Ahead;
    uint32_t COrvLIRBasicBlock::*Number;
};

constexpr SOrderDirection kForwardOrder = {&COrvLIRBasicBlock::Successors, &COrvLIRBasicBlock::ForwardNumber};
constexpr SOrderDirection kBackwardOrder = {&COrvLIRBasicBlock::Predecessors, &COrvLIRBasicBlock::BackwardNumber};

// The number of a block that the walk has entered and not yet finished.
constexpr uint32_t kUnfinished = 0xFFFFFFFF;

// Appends to `postOrder` the blocks that `root` reaches and `visited` does not hold, each as it is finished, and
// numbers them.
void AppendPostOrder(COrvLIRBasicBlock& root, const SOrderDirection& direction, uint32_t blockCount,
                     std::vector<bool>& visited, CBlockList& postOrder)
{
    std::vector<std::pair<COrvLIRBasicBlock*, size_t>> path;
    const auto enter = [&](COrvLIRBasicBlock& block) {
        visited[block.Index] = true;
        block.*direction.Number = kUnfinished;
        path.emplace_back(&block, (block.*direction.Ahead).size());
    };
    // No visited test is needed: a root has no edge leading to it in this direction, so no earlier
    // walk can have entered it.
    enter(root);
    while (!path.empty()) {
        auto& [block, edgesLeft] = path.back();
        if (edgesLeft > 0) {
            COrvLIRBasicBlock& next = *(block->*direction.Ahead)[--edgesLeft];
            if (!visited[next.Index]) {
                enter(next);
            }
        } else {
            // Read before the push, so the first of four blocks to finish gets 4 and the last gets
            // 1. The list carries over between roots, and so does the count.
            block->*direction.Number = blockCount - static_cast<uint32_t>(postOrder.size());
            postOrder.push_back(block);
            path.pop_back();
        }
    }
}

void EnterIntoFrontiers(COrvLIRBasicBlock& join)
{
    for (COrvLIRBasicBlock* runner : join.Predecessors) {
        for (; runner != join.Dominator.Parent; runner = runner->Dominator.Parent) {
            // An earlier predecessor has already climbed the rest of this path. Looking at the
            // back is enough because joins are handled one at a time. The head of a loop enters
            // its own frontier, by way of the jump back.
            if (!runner->DominanceFrontier.empty() && runner->DominanceFrontier.back() == &join) {
                break;
            }
            runner->DominanceFrontier.push_back(&join);
        }
    }
}

} // namespace

COrvLIRBasicBlock& COrvLIRControlFlowGraph::AppendNewBlock(const SBlockDepths& depths)
{
    // The index is the count before the block is added, hence its place in the deque, which the
    // visited flags rely on. A deque keeps pointers to its elements valid as it grows at the end.
    return m_Blocks.emplace_back(m_Context, GetBlockCount(), depths);
}

void COrvLIRControlFlowGraph::ComputeDominators()
{
    using CBlock = COrvLIRBasicBlock;
    constexpr SDirection kForward = {&CBlock::Successors, &CBlock::Predecessors, &CBlock::Dominator};
    constexpr SDirection kBackward = {&CBlock::Predecessors, &CBlock::Successors, &CBlock::PostDominator};
    ComputePostOrder();
    ComputeReversePostOrder();
    CTreeBuilder(m_Blocks, GetEntry(), kForward).Build();
    CTreeBuilder(m_Blocks, GetExit(), kBackward).Build();
    for (CBlock& block : m_Blocks) {
        if (block.Predecessors.size() > 1) {
            EnterIntoFrontiers(block);
        }
    }
}

void COrvLIRControlFlowGraph::ComputePostOrder()
{
    std::vector<bool> visited(GetBlockCount());
    CBlockList postOrder;
    // The entry is walked last and so comes first in the reversed list, ahead of code that nothing
    // leads to.
    for (COrvLIRBasicBlock& block : m_Blocks | std::views::reverse) {
        if (block.Predecessors.empty()) {
            AppendPostOrder(block, kForwardOrder, GetBlockCount(), visited, postOrder);
        }
    }
    m_ForwardOrder.assign(postOrder.rbegin(), postOrder.rend());
}

void COrvLIRControlFlowGraph::ComputeReversePostOrder()
{
    std::vector<bool> visited(GetBlockCount());
    CBlockList postOrder;
    for (COrvLIRBasicBlock& block : m_Blocks) {
        if (block.Successors.empty()) {
            AppendPostOrder(block, kBackwardOrder, GetBlockCount(), visited, postOrder);
        }
    }
    // After the reversal these blocks stand in front of the walked ones, the last in the code
    // first.
    for (COrvLIRBasicBlock& block : m_Blocks) {
        if (!visited[block.Index]) {
            postOrder.push_back(&block);
        }
    }
    m_BackwardOrder.assign(postOrder.rbegin(), postOrder.rend());
}

COrvLIRControlFlowGraph::CBlockList COrvLIRControlFlowGraph::CollectDominatorTreePreOrder()
{
    CBlockList blocks;
    WalkTree(
        &COrvLIRBasicBlock::Dominator, [&](COrvLIRBasicBlock& block) { blocks.push_back(&block); },
        [](COrvLIRBasicBlock&) {});
    // Each block now comes before its dominator, so work on dominated blocks is done first.
    std::ranges::reverse(blocks);
    return blocks;
}

} // namespace Orrin3D
