/*
 * Derives which eight channels each written value covers and whether disabled channels keep their
 * contents, and inserts moves that carry such lanes. The queries start from the instruction's own
 * group and NoMask, then refine them by destination and component. CMoveInserter stamps its copies
 * with the caller's lanes and puts them in front of one fixed position, so successive moves stand
 * in the order of the calls.
 */
#include "orrin3d/compiler/analysis/dataflow/lanes.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

using enum DataMovementOp;

namespace {

// A pixel mask, a message header or a geometry thread's control data belongs to the thread, and not to its channels:
// the control data is copied whole before its bits are set, whichever channels are enabled.
bool WritesThreadState(const COrvLIRInstruction& instruction)
{
    return instruction.Has(LIRTrait::Discard) || instruction.Is(SerialOp::AND_COMPOSED) ||
           instruction.GetKind() == LIRKind::URBMessageHeader || instruction.GetKind() == LIRKind::GeometryURBHeader;
}

} // namespace

SLanes GetLanes(const COrvLIRInstruction& instruction)
{
    // SecondHalf counts only up to width 8: group 2 with the flag set gives 3. A wider instruction
    // covers both halves, and its values are told apart by component instead.
    const bool isUpperHalf = instruction.GetExecWidth() <= 8 && instruction.Flags().SecondHalf;
    return {static_cast<uint8_t>(instruction.GetChannelGroup() | isUpperHalf), instruction.Flags().NoMask};
}

void SetLanes(COrvLIRInstruction& instruction, const SLanes& lanes)
{
    instruction.SetChannelGroup(lanes.ChannelGroup);
    // The odd bit of the group is mirrored in SecondHalf, so that GetLanes reads the same group
    // back: group 3 sets the flag, and 3 | 1 is still 3.
    instruction.Flags().SecondHalf = lanes.ChannelGroup % 2 != 0;
    instruction.Flags().NoMask = lanes.NoMask;
}

SLanes GetRegisterLanes(const COrvLIRInstruction& instruction, uint32_t destination, uint32_t component)
{
    using enum RegisterClass;
    // IsExact starts out false and is raised only in the two branches below, so a narrow write to
    // another register class counts as inexact.
    SLanes lanes = GetLanes(instruction);
    lanes.NoMask |= WritesThreadState(instruction);
    const RegisterClass written = instruction.GetDestinationRegisterClass(destination);
    if (written >= FirstQuarter && written < FirstDoubleQuarter) {
        // The low two bits of the enumerator become the group, so the order of RegisterClass
        // matters here. Bits 2 with an instruction in group 1 give group 3.
        lanes.ChannelGroup = static_cast<uint8_t>((static_cast<uint32_t>(written) & 3) | (lanes.ChannelGroup & 1));
        lanes.IsExact = !lanes.NoMask;
    } else if (instruction.GetExecWidth() >= 16) {
        // At width 16, even components hold the lower eight channels and odd ones the upper eight:
        // component 3 of an instruction in group 2 belongs to group 3.
        lanes.ChannelGroup = static_cast<uint8_t>((lanes.ChannelGroup & 2) | (component & 1));
        lanes.IsExact = !lanes.NoMask && (written == FirstHalf || written == SecondHalf);
    }
    return lanes;
}

SLanes GetFlagLanes(const COrvLIRInstruction& instruction, uint32_t component)
{
    SLanes lanes = GetLanes(instruction);
    // A flag component spans two groups, so the odd bit is dropped and each component advances by
    // 2: component 1 of an instruction in group 0 starts at group 2.
    lanes.ChannelGroup = static_cast<uint8_t>((lanes.ChannelGroup & 2) | 2 * component);
    lanes.IsExact = !lanes.NoMask && !instruction.IsDoublePrecision() && !WritesThreadState(instruction) &&
                    (instruction.GetKind() == LIRKind::SerialComparison || instruction.Is(REGTOFLAG) ||
                     instruction.GetKind() == LIRKind::ParallelComparison);
    return lanes;
}

// Operands are taken from the registers if the move has any there and from the flags otherwise, so
// one helper serves all four copy opcodes. The block takes ownership of the move.
void CMoveInserter::Insert(LIRPtr<> move, ValueNumber to, ValueNumber from, SLanes lanes) const
{
    (move->GetDestinationCount() != 0 ? move->Destination() : move->FlagDestination()).SetConsecutive(to);
    (move->GetSourceCount() != 0 ? move->Source() : move->FlagSource()).SetConsecutive(from);
    SetLanes(*move, lanes);
    m_Block.Insert(m_Position, std::move(move), m_Kernel.ValueTable());
}

void CMoveInserter::Copy(ValueKind kind, ValueNumber to, ValueNumber from, const SLanes& lanes) const
{
    if (kind == ValueKind::Flag && !lanes.NoMask) {
        // A move between flags takes all their bits, also those of disabled channels; a compare does not.
        const ValueNumber home = m_Kernel.Symbols().NewValue(GetFlagHomeSize());
        FlagToRegister(home, from, lanes);
        RegisterToFlag(to, home, lanes);
        return;
    }
    // A register value covers at most eight channels, so the width is capped and the lanes select
    // the half: in a 16-wide dispatch, group 1 copies the upper eight.
    const uint32_t width = std::min(m_Kernel.Decomposer().GetExecWidth(), 8u);
    const DataMovementOp opcode = kind == ValueKind::Flag ? COPYFLAG : COPYREG;
    Insert(CreateDataMovementInstruction(m_Kernel.GetContext(), opcode, width, 1), to, from, lanes);
}

void CMoveInserter::Initialise(ValueKind kind, ValueNumber value) const
{
    auto init = CreateInitInstruction(m_Kernel.GetContext(), kind);
    init->DestinationValue(0) = value;
    m_Block.Insert(m_Position, std::move(init), m_Kernel.ValueTable());
}

void CMoveInserter::Zero(ValueNumber value) const
{
    CLIRContext& context = m_Kernel.GetContext();
    const ShaderStage stage = m_Kernel.Decomposer().GetStage();
    const uint32_t width = m_Kernel.Decomposer().GetExecWidth();
    // A value of a channel-serial program is one register; one of a channel-parallel program is a whole IL register.
    LIRPtr<> move = stage == ShaderStage::Pixel || stage == ShaderStage::Compute
                        ? LIRPtr<>(CreateCSALUInstruction(context, SerialOp::MOV_I, std::min(width, 8u), 1))
                        : LIRPtr<>(CreateCPALUInstruction(context, ParallelOp::MOV_I, width));
    move->RecordSourceLiteral(0, 0);
    move->Destination().SetConsecutive(value);
    // Without NoMask, the disabled channels would keep their old contents instead of 0.
    SetLanes(*move, kAllLanes);
    m_Block.Insert(m_Position, std::move(move), m_Kernel.ValueTable());
}

void CMoveInserter::FlagToRegister(ValueNumber home, ValueNumber flag, const SLanes& lanes) const
{
    // The width is not capped here: at 16, one instruction fills both registers of the home.
    const uint32_t width = m_Kernel.Decomposer().GetExecWidth();
    Insert(CreateDataMovementInstruction(m_Kernel.GetContext(), FLAGTOREG, width, GetFlagHomeSize()), home, flag,
           lanes);
}

void CMoveInserter::RegisterToFlag(ValueNumber flag, ValueNumber home, const SLanes& lanes) const
{
    const uint32_t width = m_Kernel.Decomposer().GetExecWidth();
    Insert(CreateDataMovementInstruction(m_Kernel.GetContext(), REGTOFLAG, width, GetFlagHomeSize()), flag, home,
           lanes);
}

} // namespace Orrin3D
