/*
 * Builds a native instruction from a template chosen by access mode and opcode, over which chained
 * setters write their fields. Operands go to one of three layouts: align1, align16 or
 * three-source. Several setters read back the execution size, so ExecSize has to be called before
 * Quarter, SecondHalf and any source that relies on a default region. Many values that a field
 * cannot express are ignored, which leaves what the template or an earlier call put there.
 */
#include "orrin3d/compiler/eu/encoder.h"

#include <algorithm>

namespace Orrin3D {

namespace {

using Platform::Generation;

// By access mode.
constexpr SEUInstruction kPlainTemplates[] = {{0x0000007E, 0, 0, 0}, {0x0080017E, 0x200F0000, 0x000E0004, 0x000E0004}};
constexpr SEUInstruction kSendTemplates[] = {{0x00000031, 0x00000421, 0, 0}, {0x00000131, 0x200F0421, 0x000E0004, 0}};
constexpr SEUInstruction kThreeSourceTemplate = {0x0000017E, 0x001E0000, 0x390001C8, 0x00072000};

constexpr uint32_t kMaxExecSize = 32;
constexpr uint32_t kMaxVerticalStride = 256;
constexpr uint32_t kMaxWidth = 16;
constexpr uint32_t kMaxHorizontalStride = 4;

// Zero is refused as well, since it has no bit set; SetStride therefore tests for it separately.
constexpr bool IsPowerOfTwoUpTo(uint32_t value, uint32_t greatest)
{
    return std::has_single_bit(value) && value <= greatest;
}

const SEUInstruction& GetTemplate(EUAccessMode mode, EUOpcode opcode)
{
    // Has to come before the choice below, which knows nothing of the three-source layout.
    if (mode == EUAccessMode::Align16 && IsThreeSource(opcode)) {
        return kThreeSourceTemplate;
    }
    return (IsSend(opcode) ? kSendTemplates : kPlainTemplates)[static_cast<size_t>(mode)];
}

} // namespace

// The data port goes through the sampler cache on Welk. The second data port gives Null on
// everything but Ryss_5.
SharedFunction GetSharedFunction(Generation generation, DataPort port)
{
    switch (port) {
    case DataPort::Data:
        return generation == Generation::Welk ? SharedFunction::SamplerCache : SharedFunction::DataCache;
    case DataPort::Render:
        return SharedFunction::RenderCache;
    case DataPort::Sampler:
        return SharedFunction::SamplerCache;
    case DataPort::Constant:
        return SharedFunction::ConstantCache;
    case DataPort::SecondData:
        return generation == Generation::Ryss_5 ? SharedFunction::SecondDataCache : SharedFunction::Null;
    }
    return SharedFunction::Null;
}

// Fields that no setter touches keep the template's bits, while the template's own opcode is
// replaced at once.
CEUInstructionEncoder::CEUInstructionEncoder(Generation generation, EUAccessMode mode, EUOpcode opcode)
    : m_Instruction(GetTemplate(mode, opcode)), m_Generation(generation)
{
    Set(EUField::Opcode, opcode);
}

CEUInstructionEncoder& CEUInstructionEncoder::ExecSize(uint32_t channels)
{
    // The code is the exponent: 16 channels become 4. A size such as 12 or 64 leaves the field as
    // it was.
    return IsPowerOfTwoUpTo(channels, kMaxExecSize) ? Set(EUField::ExecSize, std::countr_zero(channels)) : *this;
}

CEUInstructionEncoder& CEUInstructionEncoder::Destination(const SEUOperand& operand)
{
    using namespace EUField;
    if (HasThreeSources()) {
        SetThreeSourceDestination(operand);
        return *this;
    }
    Set(DstFile, GetFile(operand)).Set(DstType, operand.Type);
    if (IsAlign16()) {
        // Only the half of the register is stored: byte 16 gives 1 and byte 4 gives 0. Finer
        // placement is up to the write mask.
        Set(DstRegister, operand.Number).Set(DstUpperHalf, operand.GetByteOffset() / 16);
        return Set(DstWriteMask, operand.WriteMask).Set(DstIndirect, false);
    }
    // A stride of 3 or 8 is not encodable and leaves the field alone.
    SetStride(DstStride, operand.DestinationStride, kMaxHorizontalStride);
    Set(DstIndirect, operand.IsIndirect);
    return operand.IsIndirect ? Set(DstAddressRegister, operand.Number).Set(DstAddressOffset, operand.GetByteOffset())
                              : Set(DstRegister, operand.Number).Set(DstByte, operand.GetByteOffset());
}

CEUInstructionEncoder& CEUInstructionEncoder::Source(uint32_t index, const SEUOperand& operand)
{
    using namespace EUField;
    // Sources beyond the layout are ignored, so callers may pass a third one to a two-source
    // instruction without effect.
    if (index >= (HasThreeSources() ? 3u : 2u)) {
        return *this;
    }
    if (HasThreeSources()) {
        SetThreeSourceSource(index, operand);
        return *this;
    }
    Set(SrcFile[index], GetFile(operand)).Set(SrcType[index], operand.Type);
    // An immediate has no region and no modifiers, so its value ends the work.
    if (operand.IsImmediate()) {
        return Set(Immediate, operand.Number);
    }
    // Clears the immediate before the register fields are written, so that it cannot wipe them. An
    // immediate given as source 0 is lost if a register is set as source 1 after it.
    if (index == 1) {
        Set(Immediate, 0);
    }
    if (IsAlign16()) {
        SetSourceAlign16(index, operand);
    } else {
        SetSourceAlign1(index, operand);
    }
    return Set(SrcAbs + index, operand.IsAbsolute).Set(SrcNegate + index, operand.IsNegated);
}

// Writes 0 where the quarter is not allowed, and so also resets one that was set before. The
// answer depends on the execution size at the time of the call.
CEUInstructionEncoder& CEUInstructionEncoder::Quarter(uint32_t quarter)
{
    const uint32_t size = GetExecSize();
    const EUOpcode opcode = m_Instruction.GetOpcode();
    bool allowed = quarter <= 3 && size >= 4 && size <= 16;
    // Replaces the align1 rule altogether: here a size of 4 is refused, and a size of 16 passes
    // only for the two opcodes named.
    if (IsAlign16()) {
        allowed = opcode == EUOpcode::Endif || (size == 8 && quarter <= 3) ||
                  (size == 16 && (opcode == EUOpcode::Bfe || opcode == EUOpcode::Bfi2));
    }
    return Set(EUField::Quarter, allowed ? quarter : 0);
}

CEUInstructionEncoder& CEUInstructionEncoder::SecondHalf(bool second)
{
    // Returns without a write, so a quarter set earlier stays, unlike the path below, which resets
    // it.
    if (IsAlign16() && !IsWelk()) {
        return *this;
    }
    const uint32_t size = GetExecSize();
    // Quarters count groups of 8 channels, so the second half is quarter 1 for 8 channels and
    // quarter 2 for 16. Other sizes get quarter 0.
    return Quarter(second && (size == 8 || size == 16) ? size / 8 : 0);
}

CEUInstructionEncoder& CEUInstructionEncoder::Nibble(bool second)
{
    return IsWelk() ? *this : Set(EUField::Nibble, second);
}

CEUInstructionEncoder& CEUInstructionEncoder::Flag(uint32_t flag)
{
    if (HasThreeSources() && IsWelk()) {
        return Set(EUField::ThreeSource::WelkFlag, flag);
    }
    const SField field = HasThreeSources() ? EUField::ThreeSource::Flag : IsWelk() ? EUField::WelkFlag : EUField::Flag;
    // A number too large for the field is dropped, since storing it could select a different flag.
    return flag <= field.MaxValue() ? Set(field, flag) : *this;
}

CEUInstructionEncoder& CEUInstructionEncoder::Predicate(uint32_t flag, bool inverse, EUPredicate control)
{
    // The predicate is switched on even if Flag drops the number, and it then uses the flag that
    // the instruction already names.
    return Set(EUField::Predicate, control).Set(EUField::PredicateInverse, inverse).Flag(flag);
}

CEUInstructionEncoder& CEUInstructionEncoder::To(DataPort port)
{
    return To(GetSharedFunction(m_Generation, port));
}

// The label sits in the field that packing reads as a jump count, so labels must be resolved
// before CompactCode runs.
CEUInstructionEncoder& CEUInstructionEncoder::JumpTarget(uint32_t label)
{
    Set(EUField::DstFile, EURegisterFile::Architecture).Set(EUField::DstType, EUType::W);
    return Set(EUField::WelkJumpCount, label);
}

// A payload operand takes its file from the generation, whatever its own File says.
EURegisterFile CEUInstructionEncoder::GetFile(const SEUOperand& operand) const
{
    return operand.IsPayload ? GetMessageRegisterFile(m_Generation) : operand.File;
}

// Sixteen channels give <8;8,1>, four give <4;4,1> and one gives the scalar <0;1,0>. Indirect
// operands use rows of four at any execution size.
SEURegion CEUInstructionEncoder::GetDefaultRegion(const SEUOperand& operand) const
{
    const auto row = static_cast<uint16_t>(operand.IsIndirect ? 4 : std::min(GetExecSize(), 8u));
    return row == 1 ? SEURegion{0, 1, 0} : SEURegion{row, row, 1};
}

// A stride's code is 0 for none and one more than the exponent otherwise.
void CEUInstructionEncoder::SetStride(SField field, uint32_t elements, uint32_t greatest)
{
    if (elements == 0 || IsPowerOfTwoUpTo(elements, greatest)) {
        // The bit width is that code: 0, 1, 2 and 4 become 0, 1, 2 and 3, and 256 becomes 9.
        // DecodeStride reverses it.
        Set(field, std::bit_width(elements));
    }
}

void CEUInstructionEncoder::SetSourceAlign1(uint32_t index, const SEUOperand& operand)
{
    using namespace EUField;
    const SEURegion region = operand.SourceRegion.value_or(GetDefaultRegion(operand));
    SetStride(SrcVerticalStride + index, region.VerticalStride, kMaxVerticalStride);
    // Per-row addressing is a marker and not a length, so it is written as the greatest code,
    // which the decoder tests for first.
    if (region.VerticalStride == SEURegion::kPerRowAddress) {
        Set(SrcVerticalStride + index, SrcVerticalStride.MaxValue());
    }
    if (IsPowerOfTwoUpTo(region.Width, kMaxWidth)) {
        Set(SrcWidth + index, std::countr_zero(region.Width));
    }
    SetStride(SrcHorizontalStride + index, region.HorizontalStride, kMaxHorizontalStride);

    Set(SrcIndirect + index, operand.IsIndirect);
    Set((operand.IsIndirect ? SrcAddressRegister : SrcRegister) + index, operand.Number);
    Set((operand.IsIndirect ? SrcAddressOffset : SrcByte) + index, operand.GetByteOffset());
}

void CEUInstructionEncoder::SetSourceAlign16(uint32_t index, const SEUOperand& operand)
{
    using namespace EUField;
    // Without a region the rows are four elements apart. Of a given region, the vertical stride is
    // the one part that is stored.
    SetStride(SrcVerticalStride + index, operand.SourceRegion ? operand.SourceRegion->VerticalStride : 4,
              kMaxVerticalStride);
    Set(SrcRegister + index, operand.Number).Set(SrcUpperHalf + index, operand.GetByteOffset() / 16);
    // Selects holds two bits for each channel: with 0xE4, x and y take the low 4 and z and w the
    // high 0xE.
    Set(SrcSwizzleXY + index, operand.Selects).Set(SrcSwizzleZW + index, operand.Selects >> 4);
    Set(SrcIndirect + index, false);
}

void CEUInstructionEncoder::SetThreeSourceDestination(const SEUOperand& operand)
{
    using namespace EUField::ThreeSource;
    // Message registers can be a three-source destination on Welk alone; elsewhere the bit is
    // cleared.
    Set(DstIsMessage, IsWelk() && GetFile(operand) == EURegisterFile::Message);
    Set(DstRegister, operand.Number).Set(DstDword, operand.GetByteOffset() / 4).Set(DstWriteMask, operand.WriteMask);
    SetThreeSourceType(DstType, operand.Type);
}

void CEUInstructionEncoder::SetThreeSourceSource(uint32_t index, const SEUOperand& operand)
{
    using namespace EUField::ThreeSource;
    const uint32_t dword = operand.GetByteOffset() / 4;
    // Splits the dword number over two fields: byte 20 is dword 5, stored as low 1 and high 1.
    Set(Register[index], operand.Number).Set(DwordLow[index], dword).Set(DwordHigh[index], dword >> 2);
    Set(Abs[index], operand.IsAbsolute).Set(Negate[index], operand.IsNegated);
    // This layout has no region fields, so a scalar is marked by the replicate bit.
    Set(Replicate[index], operand.IsScalar()).Set(Swizzle[index], operand.Selects);
    // The sources share one type field, so the last source set decides the type for all of them.
    SetThreeSourceType(SrcType, operand.Type);
}

void CEUInstructionEncoder::SetThreeSourceType(SField field, EUType type)
{
    using EUField::ThreeSource::kTypes;
    const EUType* found = std::ranges::find(kTypes, type);
    // Stores the position in kTypes. Welk gets 0 whatever the type is, and so does a type that the
    // table does not list.
    Set(field, IsWelk() || found == std::end(kTypes) ? 0 : found - kTypes);
}

} // namespace Orrin3D
