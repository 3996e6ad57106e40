#include "orrin3d/compiler/lir/compute/alu.h"

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/hardware/compute_payload.h"

namespace Orrin3D {

using namespace EU;
using enum ComputeOp;

namespace {

struct SComputeRow {
    std::string_view Name;
    LIRTrait Traits;
};

// The identifiers read the payload words of several channels at once, so their results get registers of their own.
constexpr LIRTrait kInPlace = LIRTrait::SideEffects | LIRTrait::NoValueNumbering | LIRTrait::WritesLastSource;

constexpr SComputeRow kRows[] = {
    {"THREAD_ID_I", LIRTrait::AlwaysOverlaps},
    {"THREAD_ID", LIRTrait::AlwaysOverlaps},
    {"THREAD_ID_IN_GROUP", LIRTrait::AlwaysOverlaps},
    {"THREAD_ID_IN_GROUP_FLATTENED_I", LIRTrait::AlwaysOverlaps},
    {"THREAD_ID_IN_GROUP_FLATTENED", LIRTrait::AlwaysOverlaps},
    {"COMPUTE_TGSM_START_OFFSET", LIRTrait::None},
    {"GET_ACTIVE_CHANNEL", kInPlace | LIRTrait::AlwaysOverlaps},
    {"INDEX_WITH_ACTIVE_CHANNEL", kInPlace | LIRTrait::AlwaysOverlaps},
    {"UPDATE_ACTIVE_CHANNEL_MASK", LIRTrait::NoValueNumbering},
    {"COMPUTE_SCRATCH_THREAD_ID", LIRTrait::None},
    {"COMPUTE_SURFACE_SCRATCH_BASE", kInPlace},
    {"ZERO_GLOBAL_OFFSET", LIRTrait::None},
    {"END_OF_THREAD", LIRTrait::SideEffects | LIRTrait::EndOfThread},
    {"EXECUTION_MASK_PUSH", LIRTrait::SideEffects},
    {"CLEAR_FLAG_REGISTERS", LIRTrait::SideEffects},
    {"THREAD_ID_I", LIRTrait::AlwaysOverlaps},
    {"OFFSET_THREAD_ID_I", LIRTrait::AlwaysOverlaps},
    {"OFFSET_THREAD_ID", LIRTrait::AlwaysOverlaps},
};

const SComputeRow& RowOf(ComputeOp opcode)
{
    return kRows[static_cast<size_t>(opcode)];
}

// Dwords of the thread's header that the header forms write.
constexpr uint32_t kGlobalOffsetDword = 2;
using WelkComputePayload::kScratchSlotDword;
using WelkComputePayload::kScratchSlotShift;
// Scratch space is addressed in OWords.
constexpr uint32_t kScratchUnit = 16;
// The enabled channels of a flag register, and where its second half begins.
constexpr uint32_t kChannelMask = 0xFFFF;
constexpr uint32_t kFlagChannels = 16;
constexpr uint32_t kHalfChannels = 8;
constexpr uint32_t kHighestBit = 31;

class CComputeEmitter : CLIREmitter {
public:
    CComputeEmitter(const COrvCSComputeALUInstruction& alu, COrvCodeGeneratorContext& context)
        : CLIREmitter(alu, context), m_ALU(alu), m_Width(alu.GetExecWidth())
    {
    }

    Status EmitOperation() const
    {
        const ComputeOp opcode = m_ALU.GetOpcode();
        const bool needsWidth = opcode <= THREAD_ID_IN_GROUP_FLATTENED || opcode == UPDATE_ACTIVE_CHANNEL_MASK ||
                                opcode >= RYSS_THREAD_ID_I;
        if (needsWidth && m_Width != 8 && m_Width != 16) {
            return Status::Failed;
        }
        switch (opcode) {
        case THREAD_ID_I:
            EmitProduct(Source(0), Imm(m_ALU.GetLiteral(0)));
            return EmitFinal(Add, 1);
        case THREAD_ID:
            EmitProduct(Source(0), Source(1));
            return EmitFinal(Add, 2);
        case THREAD_ID_IN_GROUP:
            return EmitFinal(Mov, 0);
        case THREAD_ID_IN_GROUP_FLATTENED_I:
            EmitFlattened(Imm(m_ALU.GetLiteral(1)), Imm(m_ALU.GetLiteral(0)));
            return EmitFinal(Add, 0);
        case THREAD_ID_IN_GROUP_FLATTENED:
            EmitFlattened(Source(4), Source(3));
            return EmitFinal(Add, 0);
        case RYSS_THREAD_ID_I:
            return EmitFromGroupBase(Imm(m_ALU.GetLiteral(0)), std::nullopt, Source(1));
        case OFFSET_THREAD_ID_I:
            return EmitFromGroupBase(Imm(m_ALU.GetLiteral(0)), Source(2), Source(1).As(UW));
        case OFFSET_THREAD_ID:
            return EmitFromGroupBase(Source(1).Scalar(), Source(3), Source(2).As(UW));
        case COMPUTE_TGSM_START_OFFSET:
            EmitKeptDwords();
            EmitNoMask(Mul, 1, Destination().At(WelkComputePayload::kSharedMemoryStartDword),
                       Destination().As(UW).At(WelkComputePayload::kSharedMemorySizeWord).Scalar(),
                       Source(0).As(UB).Scalar());
            return Status::Success;
        case GET_ACTIVE_CHANNEL:
            EmitActiveChannel();
            return Status::Success;
        case INDEX_WITH_ACTIVE_CHANNEL:
            EmitIndexWithActiveChannel();
            return Status::Success;
        case UPDATE_ACTIVE_CHANNEL_MASK:
            EmitChannelsLeft();
            return Status::Success;
        case COMPUTE_SCRATCH_THREAD_ID:
            EmitKeptDwords();
            EmitNoMask(Shr, 1, Destination().At(kScratchSlotDword), Source(0).Scalar(), Imm(kScratchSlotShift));
            return Status::Success;
        case COMPUTE_SURFACE_SCRATCH_BASE:
            EmitScratchBase();
            return Status::Success;
        case ZERO_GLOBAL_OFFSET:
            EmitKeptDwords();
            EmitNoMask(Mov, 1, Destination().At(kGlobalOffsetDword), Imm(0));
            return Status::Success;
        default:
            return Status::Failed;
        }
    }

private:
    LIRHalf Half() const { return m_Width == 8 ? OwnHalf() : LIRHalf::First; }

    // The low 32 bits of the product of two dwords, in the accumulator.
    void EmitProduct(const SEUOperand& a, const SEUOperand& b) const
    {
        Emit(Align1(Mul, m_Width, Half(), Acc(), a, b));
        Emit(Align1(Mach, m_Width, Half(), Null(), a, b).WriteAccumulator());
    }

    // (z * height + y) * width, in the accumulator.
    void EmitFlattened(const SEUOperand& height, const SEUOperand& width) const
    {
        Emit(Align1(Mul, m_Width, Half(), Acc(), Source(2).As(UW), height));
        Emit(Align1(Add, m_Width, Half(), Acc(), Acc(), Source(1).As(UW)));
        Emit(Align1(Mul, m_Width, Half(), Acc(), Acc(), width));
    }

    // The accumulator plus the words of a source, or the words alone, into the result: registers or a message.
    Status EmitFinal(EUOpcode opcode, uint32_t source) const
    {
        const SEUOperand words = Source(source).As(UW);
        const auto emit = [&](uint32_t channels, LIRHalf half, const SEUOperand& result, const SEUOperand& sum,
                              const SEUOperand& addend) {
            Emit(opcode == Mov ? Align1(Mov, channels, half, result, addend)
                               : Align1(Add, channels, half, result, sum, addend));
        };
        if (!HasSplitResult()) {
            emit(m_Width, Half(), Result(), Acc(), words);
            return Status::Success;
        }
        // Sixteen channels into two message registers apart: each half on its own, the second from the words after.
        emit(8, LIRHalf::First, Result(0), Acc(), words);
        emit(8, LIRHalf::Second, Result(1), Acc(1), m_ALU.Source(source).Scalar ? words : words.At(kHalfChannels));
        return Status::Success;
    }

    // The group's first id, offset by the first group when there is one, plus the id of each channel in the group.
    // The first id is kept in the dword of the last channel, which no half of the result writes before it reads it.
    Status EmitFromGroupBase(const SEUOperand& groupSize, const std::optional<SEUOperand>& firstGroup,
                             const SEUOperand& inGroup) const
    {
        if (m_Context.GetGeneration() == Platform::Generation::Welk) {
            return Status::Failed;
        }
        const SEUOperand base = Destination(0, m_ALU.Destination().Size() - 1).At(kHalfChannels - 1);
        EmitNoMask(Mul, 1, base, Source(0).Scalar(), groupSize);
        if (firstGroup) {
            EmitNoMask(Add, 1, base, base.Scalar(), firstGroup->Scalar());
        }
        Emit(Align1(Add, m_Width, Half(), Destination(), base.Scalar(), inGroup));
        return Status::Success;
    }

    // A header form writes one dword; the others are those of the value that it replaces.
    void EmitKeptDwords() const
    {
        if (m_ALU.GetImplicitSourceCount() == 0) {
            return;
        }
        const SLIRSource& kept = m_ALU.Source(m_ALU.GetExplicitSourceCount());
        if (!kept.IsEmpty() && kept.Value() != m_ALU.Destination().Value()) {
            EmitNoMask(Mov, 8, Destination(), Register(kept.Value()).Region(8, 8, 1));
        }
    }

    // The byte offset of the highest enabled channel of the flag, within the instruction's half.
    // The bits of the channels that are not enabled are not the flag's: a copy of the flag through a register, as a
    // value that lives around a loop gets, writes only the enabled ones, and two values that share a flag across the
    // arms of a branch each own the other's. So the flag's bits are kept only where a partner flag, cleared and then
    // set by a compare on the enabled channels, has them; the partner is given back its own bits after. (The flag of
    // a compare is also its predicate's, so the compare cannot be predicated on the flag instead.)
    void EmitActiveChannel() const
    {
        const SEUOperand offset = Source(0).Scalar();
        const ValueNumber flag = m_ALU.FlagSource().Value();
        // A compare on the second sixteen of thirty-two channels writes the upper half of a flag register whichever
        // half it names, so the partner is the same half of the other register where there is one.
        const bool isWelk = m_Context.GetGeneration() == Platform::Generation::Welk;
        const ValueNumber partner = flag ^ (isWelk ? 1 : 2);
        const SEUOperand kept = offset.At(1);
        EmitNoMask(And, 1, offset, FlagRegister(flag).Scalar(), Imm(kChannelMask, UW));
        EmitNoMask(Mov, 1, kept, FlagRegister(partner));
        EmitNoMask(Mov, 1, FlagRegister(partner), Imm(0, UW));
        CEUInstructionEncoder enabled = m_Context.Align1(Cmp, kFlagChannels, Null(), offset, offset);
        if (!isWelk) {
            enabled.Quarter(m_ALU.GetChannelGroup() & ~1u); // the sixteen channels of the instance
        }
        Emit(IntoFlag(enabled.NoMask(false), EUCondition::Equal, partner));
        EmitNoMask(And, 1, offset, offset, FlagRegister(partner).Scalar());
        EmitNoMask(Mov, 1, FlagRegister(partner), kept);
        if (m_ALU.Flags().SecondHalf) {
            EmitNoMask(Shr, 1, offset, offset, Imm(kHalfChannels, UW));
        }
        EmitNoMask(Lzd, 1, offset, offset);
        EmitNoMask(Add, 1, offset.As(UW), -offset.As(UW), Imm(kHighestBit, UW));
        EmitNoMask(Mul, 1, offset.As(UW), offset.As(UW), Imm(kDwordBytes, UW));
    }

    // The channels of the flag whose value is not the served one. The comparison writes only the channels that the
    // flag holds, so the result starts as the flag where it has a register of its own.
    void EmitChannelsLeft() const
    {
        const ValueNumber left = m_ALU.FlagDestination().Value();
        const ValueNumber waiting = m_ALU.FlagSource().Value();
        if (left != waiting) {
            EmitNoMask(Mov, 1, FlagRegister(left), FlagRegister(waiting).Scalar());
        }
        const CEUInstructionEncoder compare = Align1(Cmp, m_Width, Half(), Null(), Source(0), Source(1).Scalar());
        Emit(CEUInstructionEncoder(IntoFlag(compare, EUCondition::NotEqual, left)).Predicate(left));
    }

    // Replaces the offset by the dword of the values that it points at.
    void EmitIndexWithActiveChannel() const
    {
        const SEUOperand offset = Source(1).Scalar();
        const uint32_t values = Register(m_ALU.Source(0).Value()).Number * kEURegisterSize;
        EmitNoMask(Add, 1, A0().As(UW), offset.As(UW), Imm(values, UW));
        EmitNoMask(Mov, 1, offset, Indirect(0).Scalar());
    }

    // The start of the thread's scratch space: its slot times the space of one thread.
    void EmitScratchBase() const
    {
        const uint32_t space = m_Context.GetScratchSpace();
        if (space == 0) {
            return;
        }
        const SEUOperand slot = Source(0).Scalar();
        const SEUOperand base = Source(1).Scalar();
        EmitNoMask(Mul, 8, Acc(), slot, Imm(space / kScratchUnit));
        Emit(m_Context.Align1(Mach, 8, Null(), slot, Imm(space / kScratchUnit)).WriteAccumulator().NoMask());
        EmitNoMask(Mov, 1, base, Acc().AtByte(base.GetByteOffset() % kEURegisterSize).Scalar());
    }

    const COrvCSComputeALUInstruction& m_ALU;
    uint32_t m_Width;
};

} // namespace

COrvCSComputeALUInstruction::COrvCSComputeALUInstruction(CLIRContext& context, ComputeOp opcode, uint32_t execWidth,
                                                         uint32_t registersPerValue)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, RowOf(opcode).Traits)
{
    const uint32_t r = registersPerValue;
    const uint32_t channelValues = execWidth > 8 ? 2 : 1;
    const auto keepsOtherDwords = [this] {
        AddDestination(1);
        SLIRSource& kept = AddSource(1);
        kept.Implicit = true;
        kept.PreservedChannels = kMaskXYZW;
    };
    switch (opcode) {
    case THREAD_ID_I:
        AddSource(r);
        AddSource(1);
        AddDestination(r);
        break;
    case THREAD_ID:
        AddSources(2, r);
        AddSource(1);
        AddDestination(r);
        break;
    case THREAD_ID_IN_GROUP:
        AddSource(1);
        AddDestination(r);
        break;
    case THREAD_ID_IN_GROUP_FLATTENED_I:
        AddSources(3, 1);
        AddDestination(r);
        break;
    case THREAD_ID_IN_GROUP_FLATTENED:
        AddSources(3, 1);
        AddSources(2, r);
        AddDestination(r);
        break;
    case COMPUTE_TGSM_START_OFFSET:
    case COMPUTE_SCRATCH_THREAD_ID:
        AddSource(1);
        keepsOtherDwords();
        break;
    case ZERO_GLOBAL_OFFSET:
        keepsOtherDwords();
        break;
    case GET_ACTIVE_CHANNEL:
        AddFlagSource(1);
        AddSource(1);
        break;
    case INDEX_WITH_ACTIVE_CHANNEL:
        AddSource(channelValues);
        AddSource(1);
        break;
    case UPDATE_ACTIVE_CHANNEL_MASK:
        AddPredicate();
        AddFlagDestination(1);
        AddSource(channelValues);
        AddSource(1);
        break;
    case COMPUTE_SURFACE_SCRATCH_BASE:
        AddSources(2, 1);
        break;
    case RYSS_THREAD_ID_I:
        AddSource(1);
        AddSource(r);
        AddDestination(r);
        break;
    case OFFSET_THREAD_ID_I:
        AddSources(3, 1);
        AddDestination(r);
        break;
    case OFFSET_THREAD_ID:
        AddSources(4, 1);
        AddDestination(r);
        break;
    default:
        break;
    }
}

std::string_view COrvCSComputeALUInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

Status COrvCSComputeALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (KindOf(GetOpcode()) != kKind) {
        return Status::Failed;
    }
    return CComputeEmitter(*this, context).EmitOperation();
}

COrvCSComputeControlInstruction::COrvCSComputeControlInstruction(CLIRContext& context, ComputeOp opcode,
                                                                 uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, RowOf(opcode).Traits)
{
    if (opcode == END_OF_THREAD && context.IsWelk()) {
        // Sent from the message file, where the header is the whole message.
        AddSource(1);
        SetTrait(LIRTrait::MessageHeader);
        Message().Length = 1;
    } else if (opcode == END_OF_THREAD) {
        AddSource(1);
        AddFixedDestination(1);
    } else if (opcode == EXECUTION_MASK_PUSH) {
        AddFlagSource(); // the mask, which the kernel's ending lets the channels run under
    }
}

ValueNumber COrvCSComputeControlInstruction::GetPayloadValue() const
{
    if (!Is(END_OF_THREAD)) {
        return 0;
    }
    return UsesMessageRegisters() ? COrvLIRInstruction::GetPayloadValue() : Destination().Value();
}

// The header is the whole message.
std::optional<SPayloadSource> COrvCSComputeControlInstruction::MapPayloadToSource(uint32_t, uint32_t component) const
{
    return Is(END_OF_THREAD) && component == 0 ? std::optional(SPayloadSource{0, 0}) : std::nullopt;
}

std::string_view COrvCSComputeControlInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

Status COrvCSComputeControlInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CLIREmitter emitter(*this, context);
    switch (GetOpcode()) {
    case END_OF_THREAD:
        EmitThreadEnd(emitter, context);
        return Status::Success;
    case EXECUTION_MASK_PUSH:
        context.Emit(context.Align1(Nop, 8));
        return Status::Success;
    case CLEAR_FLAG_REGISTERS:
        emitter.EmitNoMask(Mov, 2, FlagRegister(0), ImmWord(0));
        return Status::Success;
    default:
        return Status::Failed;
    }
}

LIRPtr<COrvCSComputeALUInstruction> CreateComputeShaderALUInstruction(CLIRContext& context, ComputeOp opcode,
                                                                      uint32_t execWidth, uint32_t registersPerValue)
{
    return context.Create<COrvCSComputeALUInstruction>(opcode, execWidth, registersPerValue);
}

LIRPtr<COrvCSComputeControlInstruction> CreateComputeShaderControlInstruction(CLIRContext& context, ComputeOp opcode,
                                                                              uint32_t execWidth)
{
    return context.Create<COrvCSComputeControlInstruction>(opcode, execWidth);
}

} // namespace Orrin3D
