#pragma once

#include "orrin3d/compiler/analysis/graph/basic_block.h"

#include <deque>

namespace Orrin3D {

// The blocks of one kernel function. Its shape never changes once it is built: the builder leaves a block wherever a
// later pass may need one.
class COrvLIRControlFlowGraph {
public:
    using CBlockList = std::vector<COrvLIRBasicBlock*>;
    using Tree = SBlockTreeNode COrvLIRBasicBlock::*;

    explicit COrvLIRControlFlowGraph(CLIRContext& context) : m_Context(context) {}

    COrvLIRBasicBlock& AppendNewBlock(const SBlockDepths& depths);
    // Fills the orders, both trees and the dominance frontiers.
    void ComputeDominators();

    // In the order of the code.
    std::deque<COrvLIRBasicBlock>& Blocks() { return m_Blocks; }
    const std::deque<COrvLIRBasicBlock>& Blocks() const { return m_Blocks; }
    uint32_t GetBlockCount() const { return static_cast<uint32_t>(m_Blocks.size()); }
    COrvLIRBasicBlock& GetEntry() { return m_Blocks.front(); } // has no predecessor
    COrvLIRBasicBlock& GetExit() { return m_Blocks.back(); }
    bool HasLoops() const { return std::ranges::any_of(m_Blocks, &COrvLIRBasicBlock::IsLoopHeader); }

    // All blocks in reverse post-order, of the graph and of the reversed graph.
    const CBlockList& GetForwardOrder() const { return m_ForwardOrder; }
    const CBlockList& GetBackwardOrder() const { return m_BackwardOrder; }

    // Walks &COrvLIRBasicBlock::Dominator or ::PostDominator depth first, the last child first.
    template <typename Enter, typename Leave>
    void WalkTree(Tree tree, Enter&& enter, Leave&& leave)
    {
        std::vector<std::pair<COrvLIRBasicBlock*, size_t>> path;
        const auto descend = [&](COrvLIRBasicBlock& block) {
            enter(block);
            path.emplace_back(&block, (block.*tree).Children.size());
        };
        descend(tree == &COrvLIRBasicBlock::Dominator ? GetEntry() : GetExit());
        while (!path.empty()) {
            auto& [block, childrenLeft] = path.back();
            if (childrenLeft > 0) {
                descend(*(block->*tree).Children[--childrenLeft]);
            } else {
                leave(*block);
                path.pop_back();
            }
        }
    }

private:
    CLIRContext& m_Context;
    std::deque<COrvLIRBasicBlock> m_Blocks;
    CBlockList m_ForwardOrder;
    CBlockList m_BackwardOrder;
};

} // namespace Orrin3D
