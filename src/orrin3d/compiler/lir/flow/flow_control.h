#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The forms with _F read flag source 0, which has a value for each instance at width 32. The comparing forms, which
// only Welk has, read two sources, or with _I one source and literal 0. The remarks list the literals; fill them with
// RecordSourceLiteral.
enum class FlowOp : uint8_t {
    IF_F,    // label; after Welk also the label of the end
    IF_FCMP, // label
    IF_ICMP,
    IF_UCMP,
    IF_FCMP_I, // immediate, label
    IF_ICMP_I,
    IF_UCMP_I,
    ELSE,  // label
    ENDIF, // label
    LOOP,
    ENDLOOP,  // label of the head
    CONTINUE, // jump label, update label; as are the next three
    CONTINUE_F,
    BREAK,
    BREAK_F,
    ENDLOOP_F,    // label
    ENDLOOP_I,    // immediate, label
    CASE,         // immediate, label
    WHILE_ICMP_I, // immediate, label
    WHILE_F,      // label
    FOR_ICMP,     // label
    ENDLOOP_UCMP, // label
    FORK,         // selector 0 to 4, label; Welk only
    ENDFORK,
};

constexpr LIRKind KindOf(FlowOp)
{
    return LIRKind::FlowControl;
}

// Every structured branch, for all generations.
class COrvLIRFlowControlInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::FlowControl;

    COrvLIRFlowControlInstruction(CLIRContext& context, FlowOp opcode, uint32_t execWidth, uint32_t components,
                                  bool align16);

    FlowOp GetOpcode() const { return OpcodeAs<FlowOp>(); }
    bool IsAlign16() const { return m_Align16; }
    LIRCondition GetCondition() const { return m_Condition; }
    // None leaves the condition as it is.
    void SetCondition(LIRCondition condition)
    {
        m_Condition = condition != LIRCondition::None ? condition : m_Condition;
    }
    // The flag counts only if it is set in all channels.
    bool IsAllChannelsPredicate() const { return m_AllChannels; }
    void SetAllChannelsPredicate(bool all) { m_AllChannels = all; }
    // The loop flag of the IL loop that this instruction opens.
    bool HasLoopControl() const { return m_LoopControl; }
    void SetLoopControl(bool loopControl) { m_LoopControl = loopControl; }

    bool IsIf() const;
    bool IsElse() const { return GetOpcode() == FlowOp::ELSE; }
    bool IsEndIf() const;
    bool IsLoopStart() const;
    bool IsTestedLoopStart() const { return IsLoopStart() && GetOpcode() != FlowOp::LOOP; }
    bool IsLoopEnd() const;
    bool IsBreak() const;
    bool IsContinue() const;
    bool IsCase() const { return GetOpcode() == FlowOp::CASE; }
    bool CanFallThrough() const;
    bool HasBranchTarget() const { return !IsEndIf() && GetOpcode() != FlowOp::LOOP; }
    uint32_t GetBranchTargetLabel() const;

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    bool m_Align16;
    bool m_AllChannels = false;
    bool m_LoopControl = false;
    LIRCondition m_Condition = LIRCondition::None;
};

// For channel-serial programs; the sources of a comparing form have `components`.
LIRPtr<COrvLIRFlowControlInstruction> CreateFlowControlInstruction(CLIRContext& context, FlowOp opcode,
                                                                   uint32_t execWidth, uint32_t components);
// For channel-parallel programs, which branch in Align16.
LIRPtr<COrvLIRFlowControlInstruction> CreateFlowControlInstructionWithFlag(CLIRContext& context, FlowOp opcode,
                                                                           uint32_t execWidth);

} // namespace Orrin3D
