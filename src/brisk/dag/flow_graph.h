// The flow graph of one shader: the basic blocks of its code records with their control-flow edges, and the walks
// over them: the liveness to a fixed point, the per-block optimisation and the code generation in program order.
// The compiler keeps one flow graph for its whole life and runs one compile at a time through it.
#pragma once

#include "brisk/dag/basic_block.h"
#include "brisk/dag/constant_folders.h"
#include "brisk/dag/dag_builder_packed.h"
#include "brisk/dag/dag_builder_scalar.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <map>
#include <memory>

namespace WGFShaderCompiler {

class CDAGBuilder;
class CDeclarations;

using DUDI::DecodedInstruction;

// What the flow graph asks of the code generator of a compile, block by block.
class IBlockCodeGenerator {
public:
    [[nodiscard]] virtual uint32_t NewLabel() = 0;
    virtual bool BindLabel(uint32_t label) = 0;
    virtual void EmitFunctionEntry() = 0;
    virtual void EmitFunctionExit() = 0;
    virtual void EmitCallFrameReserve() = 0;
    virtual void PatchCallFrames(bool vectorForm) = 0;
    virtual uint32_t EmitFunctionPrologue(bool vectorForm) = 0;
    // Generates the quads of one block.
    virtual void BeginBlock(CBasicBlock& block) = 0;
    // At the start of a loop's first block, before its quads: what every entry of the loop, each pass included, runs.
    virtual void EmitLoopHead() = 0;
    virtual void SetMaskingEnabled(uint8_t enabled) = 0;
    virtual void SetInitMaskAtEntry(uint8_t enabled) = 0;

protected:
    ~IBlockCodeGenerator() = default;
};

class CFlowGraph {
public:
    CFlowGraph() = default;
    virtual ~CFlowGraph();
    CFlowGraph(const CFlowGraph&) = delete;
    CFlowGraph& operator=(const CFlowGraph&) = delete;

    // Starts a compile with its declarations, which the builders take too; no blocks.
    virtual void Initialize(CDeclarations* declarations);
    // Cuts the blocks, builds, analyses and optimises them with the builder of the compile's form and generates
    // them; returns what the function prologue gives.
    virtual uint32_t Build(DecodedInstruction* records, uint32_t count);
    void SetCodeGenerator(IBlockCodeGenerator* generator) { m_Generator = generator; }
    // Cuts the code records (declarations removed) into blocks and links them. Unbalanced control flow throws
    // EStackOutOfRange; the blocks made so far stay until ReleaseBlocks.
    void CutBlocks(DecodedInstruction* records, uint32_t count);
    // Has the builder translate every block, then runs the liveness and the per-block optimisation.
    void RunBlockPipeline(CDAGBuilder& builder);
    // UpdateLiveness over the blocks from the last back, restarting at the last after every change.
    void ComputeLiveness();
    // Hands every block to the code generator in program order; returns what the function prologue gives.
    uint32_t GenerateCode();
    virtual void ReleaseBlocks();

    // The structure-of-arrays analyses: the control kind of every block, the values and decisions that differ
    // between lanes, and the mask slots of the divergent constructs. A slot past the context's mask levels throws
    // BriskException -4: the shader then runs at width 1.
    void AssignControlKinds();
    void MarkDivergence();
    void AssignMaskSlots();
    // UpdatePixelLiveness over the blocks from the first, restarting at the first after every change.
    void ComputePixelLiveness();

    [[nodiscard]] CBasicBlock* GetFirstBlock() const { return m_First; }
    [[nodiscard]] CBasicBlock* GetLastBlock() const { return m_Last; }

private:
    struct SCutState;

    [[nodiscard]] std::unique_ptr<CBasicBlock> CreateBlock();
    void SplitAt(SCutState& state, DecodedInstruction* record);
    void InsertLoopPreHeader(SCutState& state, CBasicBlock* loop);
    void ApplyPending(SCutState& state, CBasicBlock* ended, uint32_t pending);
    // Applies the record's own action; returns whether it ends its block, and in `fallsThrough` whether that block
    // falls through.
    bool CutAt(SCutState& state, DecodedInstruction* record, bool& fallsThrough);
    void LinkTargets();
    void AppendReturnPoints(CBasicBlock* block);
    void LinkPredecessors();
    void RemoveRedundantBreaks();
    [[nodiscard]] CBasicBlock* LabelBlock(uint32_t label) const;
    [[nodiscard]] bool IsVectorForm() const;
    void SweepVarying();
    // Binds the block's label, and gives a loop's first block its loop head.
    void BeginGeneratedBlock(CBasicBlock& block);
    // Marks the blocks that the divergent decision of `block` affects; true when one is newly marked.
    bool MarkDivergentRegion(CBasicBlock* block);

    CBasicBlock* m_First = nullptr;
    CBasicBlock* m_Last = nullptr;
    IBlockCodeGenerator* m_Generator = nullptr;
    std::map<uint32_t, CBasicBlock*> m_Labels;
    uint8_t m_MainProgram = 1;
    CDeclarations* m_Declarations = nullptr;
    CDAGBuilderScalar m_ScalarBuilder;
    CDAGBuilderSOA m_SoaBuilder;
    CDAGBuilderPacked m_PackedBuilder;
    // Serves the scalar and structure-of-arrays builders; they fold only when the compile's options ask for it.
    ConstantFolderScalar m_ScalarFolder;
};

} // namespace WGFShaderCompiler
