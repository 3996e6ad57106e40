/*
 * Builds and emits the hull phases' small register operations from one table that gives each
 * opcode its name, operand shape and traits. The constructor reads the table to add operands, and
 * the emitter later picks them up by position, so a shape and the code of its operation have to
 * change together. Plain moves and logic go to the shared register-operation emitter, while
 * operations that treat the two halves of a register differently are written out here. An opcode
 * without a table row gets no operands and fails at emission.
 */
#include "orrin3d/compiler/lir/parallel/hull_alu.h"

#include "orrin3d/compiler/lir/parallel/register_operations.h"

#include <array>

namespace Orrin3D {

using namespace EU;

namespace {

using enum HullALUOp;

// The operand layouts that the constructor can build; operations with the same layout share an
// entry.
enum class HullOperands : uint8_t {
    Destination,          // the immediate alone
    SourceAndDestination, // one source, one destination
    Compare,              // one source, a flag destination
    Predicated,           // a predicate, one source, one destination
    WithOverflow,         // one source, one destination, a flag destination
    FlagCopy,             // a flag source, one destination
    Header,               // four sources, one destination
    ImmediateHeader,      // three sources, one destination
};

struct SHullRow {
    std::string_view Name;
    HullOperands Operands;
    LIRTrait Traits;
};

constexpr LIRTrait kChannelwise = LIRTrait::Channelwise;

// The opcode's value is the index, so a new operation needs its row at the same place as in
// HullALUOp. SHR_I, for example, has the value 8 and takes the ninth row.
constexpr std::array kRows = {
    SHullRow{"FLAGTOREG", HullOperands::FlagCopy, LIRTrait::MaskableDestinations},
    SHullRow{"MOV_I", HullOperands::Destination, kChannelwise},
    SHullRow{"OR_I", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"AND_I", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"MOV", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"FCMPN_I", HullOperands::Compare, kChannelwise},
    SHullRow{"UADD_I_P", HullOperands::Predicated, LIRTrait::None},
    SHullRow{"UADD_I_O", HullOperands::WithOverflow, LIRTrait::None},
    SHullRow{"SHR_I", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"UADD_I_UPPER_HALF", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"CLEAR_PAYLOAD_R02", HullOperands::SourceAndDestination, kChannelwise},
    SHullRow{"CREATE_CP_URB_HEADER", HullOperands::Header, kChannelwise},
    SHullRow{"CREATE_CP_URB_HEADER_I", HullOperands::ImmediateHeader, kChannelwise},
};

// Null for a value past the table; the callers rely on that to handle an unknown opcode.
const SHullRow* FindRow(HullALUOp opcode)
{
    const auto index = static_cast<size_t>(opcode);
    return index < kRows.size() ? &kRows[index] : nullptr;
}

// Runs while the base class is being constructed, before the constructor body can reject an
// unknown opcode, so it has to cope with a missing row itself.
LIRTrait TraitsOf(HullALUOp opcode)
{
    const SHullRow* row = FindRow(opcode);
    return row ? row->Traits : LIRTrait::None;
}

// The base is inherited privately, which leaves EmitOperation as the one operation callers can
// use.
class CHullALUEmitter : CRegisterOperationEmitter {
public:
    using CRegisterOperationEmitter::CRegisterOperationEmitter;

    Status EmitOperation(HullALUOp opcode) const
    {
        switch (opcode) {
        case FLAGTOREG:
            // A single word-sized channel is moved, so only the low sixteen bits of x are written.
            EmitNoMask(Mov, 1, Register(m_Instruction.Destination().Value()).As(UW),
                       FlagRegister(m_Instruction.FlagSource().Value()).Scalar());
            break;
        case MOV_I:
            EmitImmediateMove();
            break;
        case MOV:
            EmitRegisterMove();
            break;
        case OR_I:
            EmitImmediateLogic(Or);
            break;
        case AND_I:
            EmitImmediateLogic(And);
            break;
        case SHR_I:
            EmitImmediateLogic(Shr);
            break;
        case FCMPN_I:
            // The null destination discards the per-channel result; the comparison survives in the
            // flag alone.
            Emit(IntoFlag(Align16(Cmpn, Width(), OwnHalf(), Null().As(F), Source(0).As(F), Imm(m_Immediate, F)),
                          EUCondition::GreaterEqual, m_Instruction.FlagDestination().Value()));
            break;
        case UADD_I_P:
            // Channels whose predicate is false are not written by the add, so the value they are
            // to keep has to be dealt with before it.
            PreservePreviousValue();
            Emit(OnFlag(Align16(Add, Width(), OwnHalf(), Result(), Source(0), Imm(m_Immediate))));
            break;
        case UADD_I_O:
            PreservePreviousValue();
            Emit(IntoFlag(Align16(Add, Width(), OwnHalf(), Result(), Source(0), Imm(m_Immediate)),
                          EUCondition::Overflow, m_Instruction.FlagDestination().Value()));
            break;
        case UADD_I_UPPER_HALF:
            // The upper half goes first because both moves read the lower half of the source. If
            // source and destination share a register, writing the lower half first could change
            // the add's input. With x = 5 and an immediate of 4, x becomes 9 above and 5 below.
            EmitOnHalf(Add, Half(1).Mask(EffectiveMask()), SourceHalf(0, 0), Imm(m_Immediate));
            EmitOnHalf(Mov, Half(0).Mask(EffectiveMask()), SourceHalf(0, 0));
            break;
        case CLEAR_PAYLOAD_R02:
            EmitOnHalf(Mov, Half(0), SourceHalf(0, 0));
            // Has to follow the full copy of the lower half, which would otherwise overwrite the
            // immediate. With only z in the mask, z gets the immediate while x, y and w keep the
            // source's values.
            EmitOnHalf(Mov, Half(0).Mask(EffectiveMask()), Imm(m_Immediate));
            EmitOnHalf(Mov, Half(1), SourceHalf(0, 1));
            break;
        case CREATE_CP_URB_HEADER:
        case CREATE_CP_URB_HEADER_I:
            EmitHeader(opcode == CREATE_CP_URB_HEADER_I);
            break;
        default:
            return Status::Failed;
        }
        return Status::Success;
    }

private:
    ComponentMask EffectiveMask() const { return m_Instruction.Destination().EffectiveMask(); }

    // A half of the destination's register, 0 lower.
    SEUOperand Half(uint32_t half) const
    {
        return Register(m_Instruction.Destination().Value(), kComponentCount * half);
    }

    // A half of a source's register, through its swizzle, the same four channels for every group.
    SEUOperand SourceHalf(uint32_t source, uint32_t half, uint32_t swizzleOf = ~0u) const
    {
        const SLIRSource& operand = m_Instruction.Source(source);
        // The default ~0u selects the source's own swizzle. EmitHeader passes 0 to read source 1
        // through the swizzle of source 0.
        const SLIRSource& selector = m_Instruction.Source(swizzleOf == ~0u ? source : swizzleOf);
        return Register(operand.Value(), kComponentCount * half).Swizzle(selector.Swizzle.Bits);
    }

    // Four channels are always governed by the first group's enables, even when they write the
    // upper half, so the mask is switched off and the write happens regardless.
    void EmitOnHalf(EUOpcode opcode, const std::same_as<SEUOperand> auto&... operands) const
    {
        Emit(m_Context.Align16(opcode, kComponentCount, operands...).NoMask());
    }

    // x, y from source 0; w of the lower half and x of the upper from source 1; y of the upper from source 3 or the
    // immediate. z of the lower half and z, w of the upper keep what they hold.
    void EmitHeader(bool immediate) const
    {
        // Comes first because at width 8 it also writes x and y of the upper half, which the moves
        // below replace.
        Emit(m_Context.Align16(Mov, Width(), Destination().Mask(kMaskXY), Source(0)).NoMask());
        // Each written channel uses its own entry of the swizzle. If source 0 has xxxx, w here
        // receives x of source 1's lower half, and the next move puts x of its upper half into x.
        EmitOnHalf(Mov, Half(0).Mask(kMaskW), SourceHalf(1, 0, 0));
        EmitOnHalf(Mov, Half(1).Mask(kMaskX), SourceHalf(1, 1, 0));
        EmitOnHalf(Mov, Half(1).Mask(kMaskY), immediate ? Imm(m_Immediate) : SourceHalf(3, 0));
    }
};

} // namespace

CRyssHSALUInstruction::CRyssHSALUInstruction(CLIRContext& context, HullALUOp opcode, uint32_t execWidth,
                                             uint32_t components)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, TraitsOf(opcode))
{
    // Without a row the instruction stays without operands, and EmitEU refuses it.
    const SHullRow* row = FindRow(opcode);
    if (!row) {
        return;
    }
    switch (row->Operands) {
    case HullOperands::Destination:
        AddDestination(components);
        break;
    case HullOperands::SourceAndDestination:
        AddSource(components);
        AddDestination(components);
        break;
    case HullOperands::Compare:
        AddSource(components);
        AddFlagDestination();
        break;
    case HullOperands::Predicated:
        // The predicate is a flag source, kept apart from the register sources, so the value to
        // add to is still register source 0.
        AddPredicate();
        AddSource(components);
        AddDestination(components);
        break;
    case HullOperands::WithOverflow:
        AddSource(components);
        AddDestination(components);
        AddFlagDestination();
        break;
    case HullOperands::FlagCopy:
        AddFlagSource();
        AddDestination(components);
        break;
    case HullOperands::Header:
        // Source 2 is added although the emitter does not read it, because the emitter looks for
        // the last operand at position 3.
        AddSources(4, components);
        AddDestination(components);
        break;
    case HullOperands::ImmediateHeader:
        AddSources(3, components);
        AddDestination(components);
        break;
    }
}

std::string_view CRyssHSALUInstruction::GetName() const
{
    const SHullRow* row = FindRow(GetOpcode());
    return row ? row->Name : "HS_ALU_UNKNOWN";
}

Status CRyssHSALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // The row is checked before an emitter is built, since an instruction without one has no
    // operands to work on.
    return FindRow(GetOpcode()) ? CHullALUEmitter(*this, context).EmitOperation(GetOpcode()) : Status::Failed;
}

LIRPtr<CRyssHSALUInstruction> CreateHSALUInstruction(CLIRContext& context, HullALUOp opcode, uint32_t execWidth,
                                                     uint32_t components)
{
    return context.Create<CRyssHSALUInstruction>(opcode, execWidth, components);
}

} // namespace Orrin3D
