/*
 * Turns structured conditionals, loops and switches into branches and labels at the end of an
 * instruction list. A stack of open blocks runs beside the label stacks, so blocks must close in
 * the reverse of the order in which they opened, and a call that does not fit the innermost block
 * returns Failed. The top if label is where the channels of the current block meet next: the other
 * arm, the end of a conditional or loop body, or the next test of a switch. A switch becomes a
 * chain of CASE tests, with its default moved behind the last of them.
 */
#include "orrin3d/compiler/decomposer/structured_flow.h"

#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

using enum FlowOp;

namespace {

// The label follows the immediate of a branch that has one.
void AppendBranch(CStructuredFlow::CBranchPtr branch, uint32_t label, COrvLIRInstructionList& list)
{
    constexpr FlowOp kWithImmediate[] = {IF_FCMP_I, IF_ICMP_I, IF_UCMP_I, ENDLOOP_I, CASE, WHILE_ICMP_I};
    // The count is 0 or 1, which is the slot of the label: CASE keeps its immediate in slot 0 and
    // takes the label in slot 1, while ELSE takes it in slot 0.
    branch->RecordSourceLiteral(static_cast<uint32_t>(std::ranges::count(kWithImmediate, branch->GetOpcode())), label);
    list.Append(std::move(branch));
}

// The literal fills slot 0, so the opcode must be one that AppendBranch lists; with another, the
// label would overwrite the literal.
CStructuredFlow::CBranchPtr TestingEqual(CStructuredFlow::CBranchPtr branch, ValueNumber value, uint32_t literal)
{
    branch->SetSource(0, value);
    branch->SetCondition(LIRCondition::Equal);
    branch->RecordSourceLiteral(0, literal);
    return branch;
}

// A conditional break does not count: the channels that stay go on.
bool EndsInBreak(const COrvLIRInstructionList& list)
{
    // A break inside a conditional is followed by its ENDIF, so such a section also counts as
    // falling through.
    return list.GetLast()->Is(BREAK);
}

} // namespace

void AppendLabel(uint32_t label, COrvLIRInstructionList& list)
{
    list.Append(CreateLabelInstruction(list.GetContext(), label));
}

CStructuredFlow::CStructuredFlow(COrvShaderDecomposer& stage, uint32_t execWidth)
    : m_Stage(stage), m_Labels(stage.Labels()), m_ExecWidth(execWidth)
{
}

CStructuredFlow::CBranchPtr CStructuredFlow::Create(FlowOp opcode, const COrvLIRInstructionList& list) const
{
    return m_Stage.IsChannelParallel() ? CreateFlowControlInstructionWithFlag(list.GetContext(), opcode, m_ExecWidth)
                                       : CreateFlowControlInstruction(list.GetContext(), opcode, m_ExecWidth,
                                                                      m_Stage.GetSymbolTable().RegistersPerValue);
}

Status CStructuredFlow::PlaceAndPopIfLabel(COrvLIRInstructionList& list)
{
    AppendLabel(m_Labels.GetIfLabel(), list);
    return m_Labels.PopIfLabel();
}

// After Welk a conditional has two labels: that of its end, and above it that of its next arm.
Status CStructuredFlow::EmitIf(CBranchPtr branch, COrvLIRInstructionList& list)
{
    if (!m_Stage.IsWelk()) {
        // The end label goes beneath the label of the next arm, so that EmitElse can exchange the
        // upper one and leave this one for EmitEndIf.
        RETURN_IF_FAILED(m_Labels.PushIfLabel());
        branch->RecordSourceLiteral(1, m_Labels.GetIfLabel());
    }
    RETURN_IF_FAILED(m_Labels.PushIfLabel());
    m_Blocks.push_back({Block::If, branch->GetChannelGroup()});
    AppendBranch(std::move(branch), m_Labels.GetIfLabel(), list);
    return Status::Success;
}

Status CStructuredFlow::EmitElse(COrvLIRInstructionList& list)
{
    if (!IsIn(Block::If)) {
        return Status::Failed;
    }
    // The failed IF already aims at this label, so it is placed behind the ELSE, where the second
    // arm starts. A new label takes its place on the stack, which keeps its depth, and EmitEndIf
    // works the same with or without an ELSE.
    const uint32_t secondArm = m_Labels.GetIfLabel();
    RETURN_IF_FAILED(m_Labels.PopIfLabel());
    RETURN_IF_FAILED(m_Labels.PushIfLabel());
    AppendBranch(Create(ELSE, list), m_Labels.GetIfLabel(), list);
    list.GetLast()->SetChannelGroup(m_Blocks.back().ChannelGroup);
    AppendLabel(secondArm, list);
    return Status::Success;
}

// When no channel is left, ENDIF jumps to the end of the enclosing block; the outermost one to the next instruction.
Status CStructuredFlow::EmitEndIf(COrvLIRInstructionList& list)
{
    if (!IsIn(Block::If)) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(PlaceAndPopIfLabel(list));
    if (!m_Stage.IsWelk()) {
        RETURN_IF_FAILED(PlaceAndPopIfLabel(list));
    }
    const bool isOutermost = m_Labels.IsIfStackEmpty();
    // With no enclosing block there is no label to jump to, so one is pushed just for this ENDIF
    // and placed right behind it.
    if (isOutermost) {
        RETURN_IF_FAILED(m_Labels.PushIfLabel());
    }
    AppendBranch(Create(ENDIF, list), m_Labels.GetIfLabel(), list);
    list.GetLast()->SetChannelGroup(m_Blocks.back().ChannelGroup);
    m_Blocks.pop_back();
    return isOutermost ? PlaceAndPopIfLabel(list) : Status::Success;
}

Status CStructuredFlow::EmitLoop(COrvLIRInstructionList& list, bool loopControl)
{
    // LOOP stands above the begin label, so the jump back from the end of the loop does not run it
    // again.
    list.Append(Create(LOOP, list)).SetLoopControl(loopControl);
    return BeginTestedLoop(list);
}

Status CStructuredFlow::BeginTestedLoop(COrvLIRInstructionList& list)
{
    RETURN_IF_FAILED(m_Labels.PushLoopLabels());
    // This if label marks the end of the body. An ENDIF or a jump from a conditional directly
    // inside the loop aims at it, and EndLoopBody places it.
    RETURN_IF_FAILED(m_Labels.PushIfLabel());
    m_Blocks.push_back({Block::Loop});
    AppendLabel(m_Labels.GetLoopBeginLabel(), list);
    return Status::Success;
}

void CStructuredFlow::EmitLoopTest(CBranchPtr branch, COrvLIRInstructionList& list) const
{
    AppendBranch(std::move(branch), m_Labels.GetBreakLabel(), list);
}

// Other channels may wait at the end of the innermost conditional, so a jump goes no further than that.
Status CStructuredFlow::EmitJump(CBranchPtr branch, COrvLIRInstructionList& list) const
{
    const uint32_t target = branch->IsBreak() ? m_Labels.GetBreakLabel() : m_Labels.GetLoopContinueLabel();
    if (target == 0) {
        return Status::Failed;
    }
    branch->RecordSourceLiteral(1, target);
    // Directly in a loop body the jump goes straight to its target. In a switch section the if
    // label is that of the next test, so a break there lands on that test.
    AppendBranch(std::move(branch), IsIn(Block::Loop) ? target : m_Labels.GetIfLabel(), list);
    return Status::Success;
}

Status CStructuredFlow::EndLoopBody(COrvLIRInstructionList& list)
{
    if (!IsIn(Block::Loop)) {
        return Status::Failed;
    }
    // The tail lets a caller append instructions that run after a continue, before EmitEndLoop
    // closes the loop. EmitEndLoop calls this itself if the caller has not.
    m_Blocks.back().Kind = Block::LoopTail;
    AppendLabel(m_Labels.GetIfLabel(), list);
    AppendLabel(m_Labels.GetLoopContinueLabel(), list);
    return Status::Success;
}

Status CStructuredFlow::EmitEndLoop(CBranchPtr branch, COrvLIRInstructionList& list)
{
    if (!IsIn(Block::LoopTail)) {
        RETURN_IF_FAILED(EndLoopBody(list));
    }
    m_Blocks.pop_back();
    AppendBranch(std::move(branch), m_Labels.GetLoopBeginLabel(), list);
    AppendLabel(m_Labels.GetBreakLabel(), list);
    RETURN_IF_FAILED(m_Labels.PopIfLabel());
    return m_Labels.PopLoopLabels();
}

void CStructuredFlow::SetPending(ValueNumber pending, uint32_t literal, COrvLIRInstructionList& list) const
{
    LIRPtr<> move;
    if (m_Stage.IsChannelParallel()) {
        move = CreateCPALUInstruction(list.GetContext(), ParallelOp::MOV_I, m_ExecWidth);
    } else {
        move = CreateCSALUInstruction(list.GetContext(), SerialOp::MOV_I, m_ExecWidth,
                                      m_Stage.GetSymbolTable().RegistersPerValue);
    }
    move->SetDestination(0, pending);
    move->RecordSourceLiteral(0, literal);
    list.Append(std::move(move));
}

Status CStructuredFlow::BeginSwitch(ValueNumber selector, COrvLIRInstructionList& list)
{
    if (!m_Stage.IsWelk()) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(m_Labels.PushIfLabel());
    RETURN_IF_FAILED(m_Labels.PushBreakLabel());
    COrvShaderSymbolTable& symbols = m_Stage.GetSymbolTable();
    m_Blocks.push_back({Block::Switch});
    m_Switches.push_back({selector, symbols.NewValue(symbols.RegistersPerValue)});
    // The flag stays 1 until a channel enters the default.
    SetPending(m_Switches.back().Pending, 1, list);
    return Status::Success;
}

void CStructuredFlow::EmitBreakTo(uint32_t label, COrvLIRInstructionList& list) const
{
    AppendBranch(Create(BREAK, list), label, list);
    list.GetLast()->RecordSourceLiteral(1, label);
}

// Places the label at which the channels that failed the previous test arrive.
Status CStructuredFlow::StartNextTest(COrvLIRInstructionList& list)
{
    RETURN_IF_FAILED(PlaceAndPopIfLabel(list));
    return m_Labels.PushIfLabel();
}

// A section that falls through jumps over the next test.
Status CStructuredFlow::EmitCase(uint32_t literal, COrvLIRInstructionList& list)
{
    if (!IsIn(Block::Switch)) {
        return Status::Failed;
    }
    SWelkSwitchData& data = m_Switches.back();
    // A default that shares the body of the case after it falls through even after a break: the jump over the test
    // then becomes the default's body, which goes behind the last case, where the channels that no case took arrive.
    const bool followsEmptyDefault = data.InDefault && data.DefaultBegin == list.GetCount();
    const bool fallsThrough = !std::exchange(data.IsFirstSection, false) && (followsEmptyDefault || !EndsInBreak(list));
    uint32_t body = 0;
    if (fallsThrough) {
        // For case 1 directly followed by case 2, the channels that took 1 jump to the body label
        // below the test for 2; without the jump they would meet that test and fail it.
        RETURN_IF_FAILED(m_Labels.AllocateLabel(body));
        EmitBreakTo(body, list);
    }
    if (std::exchange(data.InDefault, false)) {
        data.CaseFollowsDefault = true;
        // The end is taken after the jump above, so a default that falls through carries its jump
        // along when it moves.
        data.DefaultEnd = list.GetCount();
    }
    RETURN_IF_FAILED(StartNextTest(list));
    AppendBranch(TestingEqual(Create(CASE, list), data.Selector, literal), m_Labels.GetIfLabel(), list);
    if (fallsThrough) {
        AppendLabel(body, list);
    }
    return Status::Success;
}

Status CStructuredFlow::BeginDefault(const COrvLIRInstructionList& list)
{
    if (!IsIn(Block::Switch)) {
        return Status::Failed;
    }
    SWelkSwitchData& data = m_Switches.back();
    data.InDefault = true;
    // A case after a leading default is not the first section, since the default may fall into it.
    data.IsFirstSection = false;
    data.DefaultBegin = list.GetCount();
    return Status::Success;
}

Status CStructuredFlow::RelocateDefault(const SWelkSwitchData& data, COrvLIRInstructionList& list)
{
    // Channels that ran the last case still have the flag at 1 and would enter the default if they
    // ran on. When the default itself comes last, falling into it is intended and no break is
    // added.
    if (data.CaseFollowsDefault && !EndsInBreak(list)) {
        EmitBreakTo(m_Labels.GetBreakLabel(), list);
    }
    RETURN_IF_FAILED(StartNextTest(list));
    RETURN_IF_FAILED(EmitIf(TestingEqual(Create(IF_ICMP_I, list), data.Pending, 1), list));
    // A default that falls into a case jumps back up and may reach this test again; the cleared
    // flag keeps it from running twice.
    SetPending(data.Pending, 0, list);
    // DefaultEnd is one past the default's last instruction: a default begun at count 10 and ended
    // at 14 moves instructions 10 to 13. They land between the clearing of the flag and the ENDIF.
    list.MoveInstructionRangeToEnd(data.DefaultBegin, data.DefaultEnd - 1);
    return EmitEndIf(list);
}

Status CStructuredFlow::EndSwitch(COrvLIRInstructionList& list)
{
    if (!IsIn(Block::Switch)) {
        return Status::Failed;
    }
    SWelkSwitchData data = m_Switches.back();
    m_Switches.pop_back();
    if (data.InDefault) {
        data.DefaultEnd = list.GetCount();
    }
    // A default without instructions needs neither test nor move.
    if (data.DefaultBegin < data.DefaultEnd) {
        RETURN_IF_FAILED(RelocateDefault(data, list));
    }
    m_Blocks.pop_back();
    // The ENDIF of a moved default aims at this if label, so it is placed only after the move.
    RETURN_IF_FAILED(PlaceAndPopIfLabel(list));
    AppendLabel(m_Labels.GetBreakLabel(), list);
    return m_Labels.PopBreakLabel();
}

} // namespace Orrin3D
