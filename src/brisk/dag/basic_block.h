// A basic block: a run of consecutive instruction records cut out by the flow graph, its edges, the DAG container
// of its quads and the sets of the data-flow analyses (liveness, lane variance, the pixel stage's liveness). The
// scalar flavour serves the scalar and structure-of-arrays forms, the packed flavour the packed form.
#pragma once

#include "brisk/dag/dag_container.h"
#include "brisk/dag/pointer_list.h"
#include "brisk/dag/slot_set.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <memory>

namespace WGFShaderCompiler {

class CDeclarations;
class ExpressionQuad;

// What ends a block, as the structure-of-arrays analysis and its code generators read it.
enum class BlockKind : uint32_t {
    None,
    Other,
    Loop,
    Break,
    BreakC,
    ContinueC,
    Continue,
    EndLoop,
    If,
    Else,
    EndIf,
    Switch,
    Case,
    Default,
    EndSwitch,
    CallC,
    Call,
    RetC,
    Ret,
    Discard,
    Label,
};

class CBasicBlock;
using BlockList = PointerListOf<CBasicBlock>;

class CBasicBlock {
public:
    virtual ~CBasicBlock();
    CBasicBlock(const CBasicBlock&) = delete;
    CBasicBlock& operator=(const CBasicBlock&) = delete;

    void ReleaseContainer();
    // Whether the value that the quad stores is read after the block.
    [[nodiscard]] virtual bool IsLiveOut(const ExpressionQuad* quad) const = 0;
    // Whether the quad's value may differ between the lanes that run together.
    [[nodiscard]] virtual bool IsVarying(const ExpressionQuad* quad) const;
    // Whether the pixel stage's later blocks need the quad.
    [[nodiscard]] virtual bool IsLiveForPixel(const ExpressionQuad* quad) const;
    // Packed only: narrows a store's write mask to what its readers and the later blocks use.
    virtual void UpdateWriteMask(ExpressionQuad*) {}

    // One step of each analysis; each reports whether its set changed.
    bool UpdateLiveness();
    bool UpdateVarying();
    bool UpdatePixelLiveness();
    void AddSwitchCase(CBasicBlock* caseBlock);
    // `removed` leaves the graph: edges to it go to its next block.
    void RedirectEdges(CBasicBlock* removed);
    [[nodiscard]] uint32_t GetExtraSuccessorCount() const { return m_FurtherSuccessors.Count(); }
    [[nodiscard]] CDAGContainer* GetContainer() const { return m_Container.get(); }
    [[nodiscard]] const CDeclarations& Declarations() const { return *m_Declarations; }

    CBasicBlock* m_FirstCase = nullptr;
    CBasicBlock* m_FallThrough = nullptr;
    CBasicBlock* m_Jump = nullptr;
    BlockList m_FurtherSuccessors; // a switch's cases and default; a subroutine's return points
    BlockList m_Predecessors;
    CBasicBlock* m_Next = nullptr;
    CBasicBlock* m_Previous = nullptr;
    CBasicBlock* m_Partner = nullptr;
    CBasicBlock* m_Target = nullptr; // a jump's enclosing loop or switch; an endloop's own loop block
    uint32_t m_LabelId = 0;
    DUDI::DecodedInstruction* m_FirstRecord = nullptr;
    DUDI::DecodedInstruction* m_LastRecord = nullptr;
    uint32_t m_RecordCount = 0;
    uint8_t m_HasElse = 0;
    uint8_t m_MainProgram = 0;
    uint32_t m_Phase = 0;
    uint32_t m_Form = 0; // CodeGenKind
    uint8_t m_Generation = 0;

    SlotSet m_LiveIn;
    SlotSet m_LiveOut;
    SlotSet m_VaryingInSnapshot;
    SlotSet m_VaryingIn;
    SlotSet m_VaryingOut;
    SlotSet m_PixelIn;
    SlotSet m_PixelOut;
    SlotSet m_PreviousSet; // the set being recomputed, for the change test

    uint8_t m_InChanged = 0;
    uint8_t m_Visited = 0;
    uint8_t m_InDivergentRegion = 0; // the block may run with some lanes off
    uint8_t m_DivergentControl = 0;  // the block's flow-control quads update the mask stack
    // The structure-of-arrays mask bookkeeping; a level counts only when above 0.
    uint32_t m_MaskSlot = 0;
    uint32_t m_EnclosingBreakSlot = 0;
    uint32_t m_DefaultSlot = 0;
    uint8_t m_HasDefault = 0;
    uint32_t m_EnclosingContinueSlot = 0;
    uint32_t m_EnclosingConditionSlot = 0;
    uint8_t m_ReturnMask = 0;
    BlockKind m_ControlKind = BlockKind::None;
    uint8_t m_DivergentContinue = 0;

protected:
    // The sets hold registerCount x 4 slots. Throws std::bad_alloc.
    CBasicBlock(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount);

    // Whether the set holds the quad's location plus `component`, or for an access through an address that
    // component of any register of its array.
    [[nodiscard]] bool HoldsAccess(const SlotSet& set, const ExpressionQuad& quad, uint32_t component) const;

    CDeclarations* m_Declarations;
    std::unique_ptr<CDAGContainer> m_Container;

private:
    template <typename Visit>
    void ForEachSuccessor(Visit visit) const;
    void GatherSuccessorSets(SlotSet& out, SlotSet CBasicBlock::*in) const;
};

class CBasicBlockScalar final : public CBasicBlock {
public:
    CBasicBlockScalar(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount);
    bool IsLiveOut(const ExpressionQuad* quad) const override;
};

class CBasicBlockPacked final : public CBasicBlock {
public:
    CBasicBlockPacked(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount);
    bool IsLiveOut(const ExpressionQuad* quad) const override;
    void UpdateWriteMask(ExpressionQuad* quad) override;
};

} // namespace WGFShaderCompiler
