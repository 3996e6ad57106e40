/*
 * Encodes structured branches from one table, indexed by opcode, that gives the name, role, native
 * opcode, kind of test and type of comparison. The constructor reads the row to decide which
 * sources to add, the queries answer from it, and EmitEU passes the instruction to a
 * CBranchEmitter that chooses between the Welk encoding and the later one. Jump targets are labels
 * stored as literals, and their position depends on the form, so the table, GetBranchTargetLabel
 * and the emitter have to agree on it. A form that the generation cannot encode returns Failed
 * before anything is emitted.
 */
#include "orrin3d/compiler/lir/flow/flow_control.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

enum class Role : uint8_t { If, Else, EndIf, LoopStart, LoopEnd, Break, Continue, Case };
enum class Test : uint8_t { None, Flag, Sources, Immediate };

// Tests decides both which sources an instruction has and how its literals are laid out. Type
// matters for the comparing forms alone.
struct SOpcodeRow {
    std::string_view Name;
    Role Part;
    EUOpcode Native; // Nop: none
    Test Tests = Test::None;
    EUType Type = D;
};

// Rows are found by position and must stay in the order of FlowOp. A loop start with a test is
// encoded as a native If, since it has to skip the loop when the test fails, yet its role stays
// LoopStart.
constexpr SOpcodeRow kRows[] = {
    {"IF_F", Role::If, If, Test::Flag},
    {"IF_FCMP", Role::If, If, Test::Sources, F},
    {"IF_ICMP", Role::If, If, Test::Sources},
    {"IF_UCMP", Role::If, If, Test::Sources, UD},
    {"IF_FCMP_I", Role::If, If, Test::Immediate, F},
    {"IF_ICMP_I", Role::If, If, Test::Immediate},
    {"IF_UCMP_I", Role::If, If, Test::Immediate, UD},
    {"ELSE", Role::Else, Else},
    {"ENDIF", Role::EndIf, Endif},
    {"LOOP", Role::LoopStart, Nop},
    {"ENDLOOP", Role::LoopEnd, While},
    {"CONTINUE", Role::Continue, Cont},
    {"CONTINUE_F", Role::Continue, Cont, Test::Flag},
    {"BREAK", Role::Break, Break},
    {"BREAK_F", Role::Break, Break, Test::Flag},
    {"ENDLOOP_F", Role::LoopEnd, While, Test::Flag},
    {"ENDLOOP_I", Role::LoopEnd, While, Test::Immediate},
    {"CASE", Role::Case, Case, Test::Immediate},
    {"WHILE_ICMP_I", Role::LoopStart, If, Test::Immediate},
    {"WHILE_F", Role::LoopStart, If, Test::Flag},
    {"FOR_ICMP", Role::LoopStart, If, Test::Sources},
    {"ENDLOOP_UCMP", Role::LoopEnd, While, Test::Sources, UD},
    {"FORK", Role::If, Fork},
    {"ENDFORK", Role::EndIf, Nop},
};
// Catches a missing or surplus row, but not two rows that changed places.
static_assert(std::size(kRows) == static_cast<size_t>(FlowOp::ENDFORK) + 1);

const SOpcodeRow& RowOf(const COrvLIRFlowControlInstruction& branch)
{
    return kRows[static_cast<size_t>(branch.GetOpcode())];
}

// Lives for one EmitEU call. The row it refers to is in the constant table, so it is looked up
// once and stays valid.
class CBranchEmitter : CLIREmitter {
public:
    CBranchEmitter(const COrvLIRFlowControlInstruction& branch, COrvCodeGeneratorContext& context)
        : CLIREmitter(branch, context), m_Branch(branch), m_Row(RowOf(branch))
    {
    }

    Status EmitBranch() const
    {
        const bool isWelk = m_Branch.GetContext().IsWelk();
        // LOOP and ENDFORK are markers without a native instruction. They succeed on each
        // generation because this test comes before the one for the generation.
        if (m_Row.Native == Nop) {
            return Status::Success;
        }
        if (!isWelk && (Compares() || m_Row.Native == Fork)) {
            return Status::Failed;
        }
        if (m_Row.Native == Fork) {
            return EmitFork();
        }
        if (m_Branch.IsBreak() || m_Branch.IsContinue()) {
            // Both labels are needed here: literal 0 is the jump label and literal 1 the update
            // label, on Welk as well as after it.
            auto leave =
                Begin({Ip(), Ip().Scalar(), ImmD(0)}).JumpIP(m_Branch.GetLiteral(0)).UpdateIP(m_Branch.GetLiteral(1));
            Emit(m_Row.Tests == Test::Flag ? OnFlag(leave) : leave);
            return Status::Success;
        }
        return EmitTested(isWelk ? WelkBranch() : RyssBranch());
    }

private:
    bool Compares() const { return m_Row.Tests == Test::Sources || m_Row.Tests == Test::Immediate; }

    CEUInstructionEncoder Begin(std::initializer_list<SEUOperand> operands = {}) const
    {
        const EUAccessMode mode = m_Branch.IsAlign16() ? EUAccessMode::Align16 : EUAccessMode::Align1;
        // Clears the NoMask that Encode may have copied from the instruction's flags, so that a
        // branch follows the channel enables.
        return Encode(mode, m_Row.Native, m_Branch.GetExecWidth(), OwnHalf(), operands).NoMask(false);
    }

    // Gives operand i of the comparison. Forms that compare nothing get a null register for both
    // operands, so WelkBranch can fill its two sources without telling the forms apart.
    SEUOperand Compared(uint32_t i) const
    {
        if (!Compares()) {
            return Null().As(D);
        }
        if (i == 1 && m_Row.Tests == Test::Immediate) {
            return Imm(m_Branch.GetLiteral(), m_Row.Type);
        }
        const SEUOperand source = Source(i).As(m_Row.Type);
        return m_Row.Type == UD ? source.Negate(false).Abs(false) : source;
    }

    // The jump count takes the place of the destination.
    CEUInstructionEncoder WelkBranch() const
    {
        CEUInstructionEncoder branch = Begin().Source(0, Compared(0)).Source(1, Compared(1));
        branch.Condition(GetConditionModifier(m_Branch.GetCondition()));
        // An immediate form keeps the compared value in literal 0, which moves the label to
        // literal 1. IF_ICMP_I with literals 5 and 12 compares with 5 and jumps to label 12;
        // IF_ICMP has its label in literal 0.
        branch.JumpTarget(m_Branch.GetLiteral(m_Row.Tests == Test::Immediate ? 1 : 0));
        return branch.Set(EUField::DstFile, EURegisterFile::Immediate);
    }

    CEUInstructionEncoder RyssBranch() const
    {
        CEUInstructionEncoder branch = Begin().JumpIP(m_Branch.GetLiteral(0));
        if (!m_Branch.IsAlign16()) {
            branch.Condition(GetConditionModifier(m_Branch.GetCondition()));
        }
        if (m_Row.Native == If) {
            // A native If takes two labels. IF_F supplies the end label in literal 1, but WHILE_F
            // has a single label, which then serves as both.
            branch.UpdateIP(m_Branch.GetLiteral(m_Branch.IsIf() ? 1 : 0));
        }
        return branch;
    }

    Status EmitTested(CEUInstructionEncoder branch) const
    {
        if (m_Row.Tests == Test::Flag) {
            // This has to come before the all-channels case, which replaces the predicate that
            // OnFlag sets and keeps its choice of flag.
            branch = OnFlag(branch);
        }
        // An all-channels test has a predicate of its own only at eight and sixteen channels; a narrower branch is
        // refused rather than sent unpredicated, which would take it whatever the flag holds. Only the pixel kernels
        // test all channels, and they run thirty-two wide on Welk alone and only without flow control.
        if (m_Row.Tests == Test::Flag && m_Branch.IsAllChannelsPredicate() && !m_Branch.IsAlign16()) {
            const uint32_t width = m_Branch.GetExecWidth();
            if (width < 8 || (width > 16 && m_Branch.GetContext().IsWelk())) {
                return Status::Failed;
            }
            branch.Set(EUField::Predicate, width == 8 ? EUPredicate::All8H : EUPredicate::All16H);
        }
        Emit(branch);
        return Status::Success;
    }

    // Selectors 1 to 4 name a byte of the state register.
    Status EmitFork() const
    {
        // Selector 0 reads the null register. The others step by two from 8, so 1 gives 8 and 4
        // gives 14; anything larger is refused before an instruction is emitted.
        const uint32_t selector = m_Branch.GetLiteral(0);
        if (selector > 4) {
            return Status::Failed;
        }
        const SEUOperand source = selector == 0 ? Null() : Sr0(6 + 2 * selector).As(UB);
        CEUInstructionEncoder fork = Align1(Fork, m_Branch.GetExecWidth(), LIRHalf::First).NoMask(false);
        Emit(fork.Source(0, source.Region(16, 16, 1)).JumpTarget(m_Branch.GetLiteral(1)));
        return Status::Success;
    }

    const COrvLIRFlowControlInstruction& m_Branch;
    const SOpcodeRow& m_Row;
};

} // namespace

COrvLIRFlowControlInstruction::COrvLIRFlowControlInstruction(CLIRContext& context, FlowOp opcode, uint32_t execWidth,
                                                             uint32_t components, bool align16)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::NeverOverlaps), m_Align16(align16)
{
    // The base class already holds the opcode at this point, so the row can be looked up.
    const Test test = RowOf(*this).Tests;
    if (test == Test::Flag) {
        AddFlagSource(execWidth == 32 && !context.IsWelk() ? 2 : 1);
    } else if (test != Test::None) {
        // An immediate form adds one source, because its second operand is literal 0 and not a
        // register.
        AddSources(test == Test::Sources ? 2 : 1, components);
    }
}

// True for FORK as well as the IF forms, and IsEndIf likewise covers ENDFORK, so a fork nests like
// an if block.
bool COrvLIRFlowControlInstruction::IsIf() const
{
    return RowOf(*this).Part == Role::If;
}

bool COrvLIRFlowControlInstruction::IsEndIf() const
{
    return RowOf(*this).Part == Role::EndIf;
}

// Includes the tested forms such as WHILE_F, although they are encoded as a native If; IsIf is
// false for them.
bool COrvLIRFlowControlInstruction::IsLoopStart() const
{
    return RowOf(*this).Part == Role::LoopStart;
}

bool COrvLIRFlowControlInstruction::IsLoopEnd() const
{
    return RowOf(*this).Part == Role::LoopEnd;
}

bool COrvLIRFlowControlInstruction::IsBreak() const
{
    return RowOf(*this).Part == Role::Break;
}

bool COrvLIRFlowControlInstruction::IsContinue() const
{
    return RowOf(*this).Part == Role::Continue;
}

// With a test, some channels may go on to the next instruction, so ENDLOOP_F falls through and
// ENDLOOP does not. Among the untested forms, FORK and the markers fall through too.
bool COrvLIRFlowControlInstruction::CanFallThrough() const
{
    return RowOf(*this).Tests != Test::None || !(IsElse() || IsLoopEnd() || IsBreak() || IsContinue());
}

// Returns 0 for an instruction without a target, so ask HasBranchTarget first where that matters.
// ENDIF carries a label that is encoded, but it does not count as a target here.
uint32_t COrvLIRFlowControlInstruction::GetBranchTargetLabel() const
{
    // For a break or continue this selects the update label, not the jump label in literal 0.
    const bool inSecond = RowOf(*this).Tests == Test::Immediate || IsBreak() || IsContinue() || Is(FlowOp::FORK);
    return HasBranchTarget() ? GetLiteral(inSecond ? 1 : 0) : 0;
}

std::string_view COrvLIRFlowControlInstruction::GetName() const
{
    return RowOf(*this).Name;
}

Status COrvLIRFlowControlInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CBranchEmitter(*this, context).EmitBranch();
}

LIRPtr<COrvLIRFlowControlInstruction> CreateFlowControlInstruction(CLIRContext& context, FlowOp opcode,
                                                                   uint32_t execWidth, uint32_t components)
{
    return context.Create<COrvLIRFlowControlInstruction>(opcode, execWidth, components, false);
}

LIRPtr<COrvLIRFlowControlInstruction> CreateFlowControlInstructionWithFlag(CLIRContext& context, FlowOp opcode,
                                                                           uint32_t execWidth)
{
    // The component count of 1 has no effect on the flag forms, which add a flag source instead.
    return context.Create<COrvLIRFlowControlInstruction>(opcode, execWidth, 1u, true);
}

} // namespace Orrin3D
