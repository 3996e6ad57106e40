#pragma once

#include "orrin3d/compiler/decomposer/shader_decomposer.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"

namespace Orrin3D {

// Turns nested blocks into branches and labels, for both families of channel decomposers. What a branch tests is the
// family's business: it makes the branch with Create, fills its sources, condition and immediate, and hands it back
// here to have its labels filled in and to be appended. Closing a block that is not the innermost open one fails.
class CStructuredFlow {
public:
    using CBranchPtr = LIRPtr<COrvLIRFlowControlInstruction>;

    CStructuredFlow(COrvShaderDecomposer& stage, uint32_t execWidth);

    uint32_t GetExecWidth() const { return m_ExecWidth; }
    bool IsOutsideAllBlocks() const { return m_Blocks.empty(); }
    CBranchPtr Create(FlowOp opcode, const COrvLIRInstructionList& list) const;

    // --- Conditionals

    Status EmitIf(CBranchPtr branch, COrvLIRInstructionList& list); // any of the IF opcodes
    Status EmitElse(COrvLIRInstructionList& list);
    Status EmitEndIf(COrvLIRInstructionList& list);

    // --- Loops

    Status EmitLoop(COrvLIRInstructionList& list, bool loopControl = false);
    // Welk's loops that begin with a test: the head's label, and after it a WHILE or FOR opcode that leaves the loop.
    Status BeginTestedLoop(COrvLIRInstructionList& list);
    void EmitLoopTest(CBranchPtr branch, COrvLIRInstructionList& list) const;
    // BREAK, CONTINUE or their _F forms.
    Status EmitJump(CBranchPtr branch, COrvLIRInstructionList& list) const;
    // Places the labels that end the body. EmitEndLoop does so unless it was done, to put something after them.
    Status EndLoopBody(COrvLIRInstructionList& list);
    Status EmitEndLoop(CBranchPtr branch, COrvLIRInstructionList& list); // any of the ENDLOOP opcodes

    // --- Switches; Welk only, since a pass lowers them for the later generations

    // The selector is a value of its own, which lives to the end of the switch.
    Status BeginSwitch(ValueNumber selector, COrvLIRInstructionList& list);
    Status EmitCase(uint32_t literal, COrvLIRInstructionList& list);
    Status BeginDefault(const COrvLIRInstructionList& list);
    Status EndSwitch(COrvLIRInstructionList& list);

private:
    enum class Block : uint8_t { If, Loop, LoopTail, Switch };

    // The default's body is moved behind the last case, where the channels that no case took arrive.
    struct SWelkSwitchData {
        ValueNumber Selector;
        ValueNumber Pending;       // 1 until the default is entered
        uint32_t DefaultBegin = 0; // positions in the list
        uint32_t DefaultEnd = 0;
        bool IsFirstSection = true;
        bool InDefault = false;
        bool CaseFollowsDefault = false;
    };

    struct SOpenBlock {
        Block Kind;
        uint32_t ChannelGroup = 0; // of its branches
    };

    bool IsIn(Block kind) const { return !m_Blocks.empty() && m_Blocks.back().Kind == kind; }
    Status PlaceAndPopIfLabel(COrvLIRInstructionList& list);
    Status StartNextTest(COrvLIRInstructionList& list);
    void EmitBreakTo(uint32_t label, COrvLIRInstructionList& list) const;
    void SetPending(ValueNumber pending, uint32_t literal, COrvLIRInstructionList& list) const;
    Status RelocateDefault(const SWelkSwitchData& data, COrvLIRInstructionList& list);

    COrvShaderDecomposer& m_Stage;
    CLabelAllocator& m_Labels;
    uint32_t m_ExecWidth;
    std::vector<SOpenBlock> m_Blocks;
    std::vector<SWelkSwitchData> m_Switches;
};

void AppendLabel(uint32_t label, COrvLIRInstructionList& list);

// An instruction without a comparison code tests for inequality.
constexpr LIRCondition ConditionOf(ILComparison comparison)
{
    return comparison == ILComparison::None ? LIRCondition::NotEqual : static_cast<LIRCondition>(comparison);
}

// How a value compares with zero where a test holds.
constexpr LIRCondition ConditionOf(ILTest test)
{
    return test == ILTest::Zero ? LIRCondition::Equal : LIRCondition::NotEqual;
}

} // namespace Orrin3D
