// The scalar builder's work on a built block: dead quads go, constants fold when a folder is attached, and the block
// is built again from its schedule so that value numbering sees what the folding made equal.
#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_builder_scalar.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"

#include <utility>
#include <vector>

namespace WGFShaderCompiler {

void CDAGBuilderScalar::OptimizeBlock(CBasicBlock& block)
{
    CDAGContainer& container = *block.GetContainer();
    m_Container = &container;
    for (uint32_t round = 0; round < 3; ++round) {
        container.RemoveDeadQuads();
    }
    if (m_Declarations->GetOptionBits() & FeatureBit::NegationLifting) {
        PropagateNegations(container);
    }
    if (m_Folder && (m_Declarations->GetOptionBits() & FeatureBit::ConstantFolding)) {
        m_Folder->FoldContainer(container, true);
        RebuildDag(container);
        m_Folder->FoldContainer(container, false);
        RebuildDag(container);
        container.RemoveDeadQuads();
    }
}

void CDAGBuilderScalar::RebuildDag(CDAGContainer& container)
{
    container.ScheduleQuads(true);
    uint32_t count = container.GetQuadCount();
    // The quads move out: their lists are cleared below, and ClearDag leaves their places to be written over.
    std::vector<ExpressionQuadScalar> copies;
    copies.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        copies.push_back(std::move(static_cast<ExpressionQuadScalar&>(*container.GetQuad(i))));
    }
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < container.GetOrderCount(); ++i) {
        order.push_back(container.GetOrderEntry(i));
    }
    // The sources name their producers inside the container, whose quads go with ClearDag: resolve them first.
    for (uint32_t entry : order) {
        ExpressionQuadScalar& quad = copies[entry];
        for (QuadOperandSlot& slot : quad.m_Operands) {
            if (slot.Definition) {
                slot.Record = copies[static_cast<uint32_t>(slot.Definition->m_Index)].m_Operands[0].Record;
            }
        }
    }
    container.ClearDag();
    ResetBlockState(false);
    m_Container = &container;
    for (uint32_t entry : order) {
        ExpressionQuadScalar& quad = copies[entry];
        for (QuadOperandSlot& slot : quad.m_Operands) {
            slot.Definition = nullptr;
        }
        quad.m_OrderingPredecessors.Clear();
        quad.m_Dependencies.Clear();
        quad.m_ReverseDependencies.Clear();
        quad.m_MemoryUsers.Clear();
        quad.m_Users.Clear();
        quad.m_LastStore = nullptr;
        if (!quad.IsDead()) {
            InsertQuad(quad);
        }
    }
}

} // namespace WGFShaderCompiler
