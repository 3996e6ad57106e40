/*
 * Turns a geometry thread's URB write or its FF_SYNC into message register moves followed by one
 * send. The constructor fixes the operand order and the message length. FindMessageSlot then says
 * which values may be computed straight into the message, and EmitURBWrite moves just those that
 * were not. Both number the register sources alike, skipping literals, and that agreement has to
 * be kept when either changes.
 */
#include "orrin3d/compiler/lir/parallel/geometry_urb.h"

#include "orrin3d/compiler/lir/parallel/urb_write_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kDwordsPerVector = kHalfBytes / sizeof(uint32_t);

// Rounds up, so an odd last vector still takes a register: 3 vectors need 2.
uint32_t RegistersOfVectors(uint32_t vectors)
{
    return (vectors + COrvGSURBInstruction::kVectorsPerRegister - 1) / COrvGSURBInstruction::kVectorsPerRegister;
}

} // namespace

COrvGSURBInstruction::COrvGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                                           const SGeometryURBFlags& flags)
    : COrvLIRInstruction(context, kKind, opcode, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_URBFlags(flags)
{
    // The data come first and the header is the last source. FF_SYNC reads its header as source 0,
    // so it has to be created with a dataCount of 0.
    AddSources(dataCount + 1, 1);
    if (flags.Allocate || opcode == GeometryURBOp::FF_SYNC) {
        AddDestination(1);
    }
    if (flags.EndOfThread) {
        SetTrait(LIRTrait::EndOfThread);
    }
    // One register for the header plus the packed data: 3 vectors make a message of 1 + 2 = 3
    // registers.
    Message().Length = 1 + RegistersOfVectors(opcode == GeometryURBOp::FF_SYNC ? 0 : dataCount);
}

std::optional<uint32_t> COrvGSURBInstruction::FindMessageSlot(uint32_t position) const
{
    // `position` counts the data sources that are not literals. With a value, a literal and a
    // value, position 1 is data 2, which starts message register 1 + 2 / 2 = 2. The header lies
    // outside the loop and gets no slot.
    for (uint32_t data = 0; data + 1 < GetSourceCount(); ++data) {
        if (!IsSourceLiteral(data) && position-- == 0) {
            const bool startsRegister = data % kVectorsPerRegister == 0;
            return startsRegister ? std::optional(1 + data / kVectorsPerRegister) : std::nullopt;
        }
    }
    return std::nullopt;
}

void COrvGSURBInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // The flags are not operands, so the key has to carry them for writes that differ only there
    // to stay distinct.
    key.Append(m_URBFlags.GlobalOffset);
    key.AppendBits({m_URBFlags.Used, m_URBFlags.Complete, m_URBFlags.Allocate, m_URBFlags.EndOfThread});
}

Status COrvGSURBInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // The one extra source is the header: at most 28 vectors fill 14 registers behind it.
    if (!GetContext().IsWelk() || GetSourceCount() > kMaxData + 1) {
        return Status::Failed;
    }
    if (Is(GeometryURBOp::FF_SYNC)) {
        constexpr uint32_t kSynchronise = 1;
        const CParallelEmitter emitter(*this, context);
        // The region replaces the source's own, so all eight dwords of the header are copied as
        // they lie.
        emitter.EmitNoMask(EU::Mov, 8, emitter.MessageRegister(), emitter.Source(0).Region(8, 8, 1));
        const uint32_t descriptor =
            context.GetDescriptors().BuildWelkURBDescriptor({1, 1, true}, m_URBFlags.Allocate, kSynchronise);
        context.Emit(context.Align1(EU::Send, 8, emitter.Destination(), emitter.MessageRegister(), EU::Imm(descriptor))
                         .NoMask()
                         .To(SharedFunction::Urb));
        return Status::Success;
    }
    EmitURBWrite(context);
    return Status::Success;
}

// Two vectors that start a register and are one literal, one vector, or the two halves of one register go there with
// one move.
std::optional<SEUOperand> COrvGSURBInstruction::FindPairMove(const CParallelEmitter& emitter, uint32_t data) const
{
    const uint32_t next = data + 1;
    // The second test keeps the header, which is the last source, from being taken as the second
    // vector of a pair.
    if (data % kVectorsPerRegister != 0 || next + 1 >= GetSourceCount()) {
        return std::nullopt;
    }
    if (IsSourceLiteral(data) || IsSourceLiteral(next)) {
        const bool isOneLiteral =
            IsSourceLiteral(data) && IsSourceLiteral(next) && GetLiteral(data) == GetLiteral(next);
        return isOneLiteral ? std::optional(EU::Imm(GetLiteral(data))) : std::nullopt;
    }
    // A pair move reads the register as it stands, so a source with a modifier or a reordering
    // swizzle has to be moved by itself.
    const auto isWhole = [](const SLIRSource& source) {
        return !source.Scalar && !source.Replicated && !source.Negate && !source.Absolute && !source.FromAccumulator &&
               source.Swizzle == SILSwizzle();
    };
    if (!isWhole(Source(data)) || !isWhole(Source(next))) {
        return std::nullopt;
    }
    const SEUOperand first = emitter.Source(data), second = emitter.Source(next);
    if (first.Number != second.Number) {
        return std::nullopt;
    }
    // Both vectors are the same half register; a vertical stride of 0 reads its four channels
    // again for the upper half.
    if (first.Byte == second.Byte) {
        return first.Region(0, 4, 1);
    }
    const bool isRegister = first.Byte % kEURegisterSize == 0 && second.Byte == first.Byte + kHalfBytes;
    return isRegister ? std::optional(first) : std::nullopt;
}

void COrvGSURBInstruction::EmitURBWrite(COrvCodeGeneratorContext& context) const
{
    using namespace EU;
    using namespace URBWriting::WelkDescriptor;
    const CParallelEmitter emitter(*this, context);
    const uint32_t header = GetSourceCount() - 1;
    uint32_t position = 0;
    for (uint32_t data = 0; data < header; ++data) {
        const uint32_t reg = 1 + data / kVectorsPerRegister;
        // The position advances for each source that is not a literal, in place or not, so from
        // here on it belongs to the next such source.
        if (!IsSourceLiteral(data) && Message().IsInPlace(position++)) {
            continue;
        }
        // A pair move writes the whole register and would overwrite a second vector that is
        // already in place.
        const bool nextIsMoved = data + 1 < header && (IsSourceLiteral(data + 1) || !Message().IsInPlace(position));
        if (const std::optional<SEUOperand> pair = nextIsMoved ? FindPairMove(emitter, data) : std::nullopt) {
            context.Emit(context.Align16(Mov, 8, emitter.MessageRegister(reg).As(F), pair->As(F)).NoMask());
            // The pair has consumed the second vector too, so both counters step past it; a
            // literal takes no position.
            position += IsSourceLiteral(++data) ? 0 : 1;
            continue;
        }
        // An even vector goes to dword 0 of its register and an odd one to dword 4, so vector 3
        // lands in register 2 from dword 4.
        const SEUOperand slot = emitter.MessageRegister(reg, data % kVectorsPerRegister * kDwordsPerVector);
        context.Emit(context.Align16(Mov, 4, slot.As(F), emitter.SourceOrLiteral(data).As(F)).NoMask());
    }
    // All data that are not literals have been counted by now, so the position is that of the
    // header.
    if (!Message().IsInPlace(position)) {
        context.Emit(context.Align16(Mov, 8, emitter.MessageRegister().As(F), emitter.Source(header).As(F)).NoMask());
    }
    const SMessageFrame frame = {Message().Length, m_URBFlags.Allocate ? 1u : 0u, true, IsEndOfThread()};
    const uint32_t descriptor = context.GetDescriptors().BuildWelkURBDescriptor(frame, m_URBFlags.Allocate, 0) |
                                GlobalOffset.Place(m_URBFlags.GlobalOffset) | Used.Place(m_URBFlags.Used) |
                                Complete.Place(m_URBFlags.Complete);
    // Without an allocation the frame announces a response length of 0, and the send gets the null
    // register to match.
    const SEUOperand response = m_URBFlags.Allocate ? emitter.Destination() : Null();
    context.Emit(
        context.Align16(Send, 8, response, emitter.MessageRegister(), Imm(descriptor)).To(SharedFunction::Urb));
}

LIRPtr<COrvGSURBInstruction> CreateGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                                                    const SGeometryURBFlags& flags)
{
    return context.Create<COrvGSURBInstruction>(opcode, dataCount, flags);
}

} // namespace Orrin3D
