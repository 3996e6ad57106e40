#include "orrin3d/compiler/lir/parallel/geometry_urb.h"

#include "orrin3d/compiler/lir/parallel/urb_write_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

COrvGSURBInstruction::COrvGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                                           const SGeometryURBFlags& flags)
    : COrvLIRInstruction(context, kKind, opcode, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_URBFlags(flags)
{
    AddSources(dataCount + 1, 1);
    if (flags.Allocate || opcode == GeometryURBOp::FF_SYNC) {
        AddDestination(1);
    }
    if (flags.EndOfThread) {
        SetTrait(LIRTrait::EndOfThread);
    }
    Message().Length = GetSourceCount();
}

std::optional<uint32_t> COrvGSURBInstruction::FindMessageSlot(uint32_t position) const
{
    for (uint32_t data = 0; data + 1 < GetSourceCount(); ++data) {
        if (!IsSourceLiteral(data) && position-- == 0) {
            return 1 + data;
        }
    }
    return std::nullopt;
}

void COrvGSURBInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_URBFlags.GlobalOffset);
    key.AppendBits({m_URBFlags.Used, m_URBFlags.Complete, m_URBFlags.Allocate, m_URBFlags.EndOfThread});
}

Status COrvGSURBInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (!GetContext().IsWelk() || GetSourceCount() > kMaxData + 1) {
        return Status::Failed;
    }
    if (Is(GeometryURBOp::FF_SYNC)) {
        constexpr uint32_t kSynchronise = 1;
        const CParallelEmitter emitter(*this, context);
        emitter.EmitNoMask(EU::Mov, 8, emitter.MessageRegister(), emitter.Source(0).Region(8, 8, 1));
        const uint32_t descriptor =
            context.GetDescriptors().BuildWelkURBDescriptor({1, 1, true}, m_URBFlags.Allocate, kSynchronise);
        context.Emit(context.Align1(EU::Send, 8, emitter.Destination(), emitter.MessageRegister(), EU::Imm(descriptor))
                         .NoMask()
                         .To(SharedFunction::Urb));
        return Status::Success;
    }
    CURBWriteEmitter(*this, context)
        .EmitURBWrite({.GlobalOffset = m_URBFlags.GlobalOffset,
                       .Used = m_URBFlags.Used,
                       .Complete = m_URBFlags.Complete,
                       .Allocate = m_URBFlags.Allocate,
                       .MinimumLength = 1});
    return Status::Success;
}

LIRPtr<COrvGSURBInstruction> CreateGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                                                    const SGeometryURBFlags& flags)
{
    return context.Create<COrvGSURBInstruction>(opcode, dataCount, flags);
}

} // namespace Orrin3D
