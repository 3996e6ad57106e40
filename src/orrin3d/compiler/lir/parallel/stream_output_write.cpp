#include "orrin3d/compiler/lir/parallel/stream_output_write.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

// The one-register messages of a write of four dwords, and the lower half of a register that such a block takes.
constexpr uint32_t kLowerHalfBlock = 0;
// A block's place in the header, in units of its own size.
constexpr uint32_t kBlockOffsetDword = 2;

} // namespace

COrvGSSvbWriteInstruction::COrvGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::SVB_WRITE, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Elements(std::move(elements))
{
    AddSources(2 * static_cast<uint32_t>(m_Elements.size()), 1);
    Message().Length = static_cast<uint32_t>(m_Elements.size());
}

void COrvGSSvbWriteInstruction::AppendToKey(CValueNumberingKey& key) const
{
    for (const uint32_t element : m_Elements) {
        key.Append(element);
    }
}

Status COrvGSSvbWriteInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (!GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    for (uint32_t pair = 0; pair < m_Elements.size(); ++pair) {
        const SEUOperand message = emitter.MessageRegister(pair);
        context.Emit(context.Align16(Mov, 4, message, emitter.Source(2 * pair + 1)).NoMask());
        context.Emit(context.Align16(Mov, 4, message.AtByte(kHalfBytes), emitter.Source(2 * pair)).NoMask());
    }
    for (uint32_t pair = 0; pair < m_Elements.size(); ++pair) {
        const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
            {1, 0, true}, DataPortWrite::StreamedVertexBuffer, 0,
            context.GetStreamOutputTargetBindingTableIndex(m_Elements[pair]));
        context.Emit(
            context.Align1(Send, 8, Null(), emitter.MessageRegister(pair), Imm(descriptor)).To(DataPort::Render));
    }
    return Status::Success;
}

COrvGSIndexWriteInstruction::COrvGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::INDEX_WRITE, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Ordinal(ordinal)
{
    AddSources(2, 1);
    Message().Length = 2;
}

void COrvGSIndexWriteInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_Ordinal);
}

Status COrvGSIndexWriteInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (!GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    const SEUOperand header = emitter.MessageRegister();
    emitter.EmitNoMask(Mov, 8, header, emitter.Source(0).Region(8, 8, 1));
    emitter.EmitNoMask(Mov, 1, header.At(kBlockOffsetDword), Imm(0));
    context.Emit(context.Align16(Mov, 4, emitter.MessageRegister(1), emitter.Source(1)).NoMask());
    const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
        {2, 0, true}, DataPortWrite::OWordBlock, kLowerHalfBlock, context.GetStreamOutputBindingTableIndex(m_Ordinal));
    context.Emit(context.Align1(Send, 8, Null(), header, Imm(descriptor)).To(DataPort::Render));
    return Status::Success;
}

LIRPtr<COrvGSSvbWriteInstruction> CreateGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements)
{
    return context.Create<COrvGSSvbWriteInstruction>(std::move(elements));
}

LIRPtr<COrvGSIndexWriteInstruction> CreateGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal)
{
    return context.Create<COrvGSIndexWriteInstruction>(ordinal);
}

} // namespace Orrin3D
