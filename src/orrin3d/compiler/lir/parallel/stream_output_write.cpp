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
// Where the message of a streamed vertex keeps its index, and an index that lies beyond every buffer.
constexpr uint32_t kIndexDword = 5;
constexpr uint32_t kBeyondEveryBuffer = 0x7FFFFFF;

} // namespace

COrvGSSvbWriteInstruction::COrvGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements,
                                                     bool writeCommit)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::SVB_WRITE, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Elements(std::move(elements)), m_WriteCommit(writeCommit)
{
    AddSources(2 * static_cast<uint32_t>(m_Elements.size()), 1);
    if (writeCommit) {
        AddDestination(1);
    }
    Message().Length = std::max(static_cast<uint32_t>(m_Elements.size()), 1u);
}

void COrvGSSvbWriteInstruction::AppendToKey(CValueNumberingKey& key) const
{
    for (const uint32_t element : m_Elements) {
        key.Append(element);
    }
    key.AppendBits({m_WriteCommit});
}

Status COrvGSSvbWriteInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (!GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    const auto pairs = static_cast<uint32_t>(m_Elements.size());
    const uint32_t sends = std::max(pairs, 1u);
    if (pairs == 0) {
        emitter.EmitNoMask(Mov, 1, emitter.MessageRegister(0, kIndexDword), Imm(kBeyondEveryBuffer));
    }
    for (uint32_t pair = 0; pair < pairs; ++pair) {
        const SEUOperand message = emitter.MessageRegister(pair);
        context.Emit(context.Align16(Mov, 4, message, emitter.Source(2 * pair + 1)).NoMask());
        context.Emit(context.Align16(Mov, 4, message.AtByte(kHalfBytes), emitter.Source(2 * pair)).NoMask());
    }
    for (uint32_t send = 0; send < sends; ++send) {
        const bool commits = m_WriteCommit && send + 1 == sends;
        const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
            {1, commits ? 1u : 0u, true}, DataPortWrite::StreamedVertexBuffer, 0,
            context.GetStreamOutputTargetBindingTableIndex(pairs == 0 ? 0 : m_Elements[send]), commits);
        const SEUOperand reply = commits ? emitter.Destination() : Null();
        context.Emit(
            context.Align1(Send, 8, reply, emitter.MessageRegister(send), Imm(descriptor)).To(DataPort::Render));
    }
    if (m_WriteCommit) {
        // Reading the answer waits for it.
        context.Emit(context.Align16(Mov, 4, emitter.Destination(), emitter.Destination()));
    }
    return Status::Success;
}

COrvGSIndexWriteInstruction::COrvGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal, bool writeCommit)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::INDEX_WRITE, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Ordinal(ordinal), m_WriteCommit(writeCommit)
{
    AddSources(2, 1);
    if (writeCommit) {
        AddDestination(1);
    }
    Message().Length = 2;
}

void COrvGSIndexWriteInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_Ordinal);
    key.AppendBits({m_WriteCommit});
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
        {2, m_WriteCommit ? 1u : 0u, true}, DataPortWrite::OWordBlock, kLowerHalfBlock,
        context.GetStreamOutputBindingTableIndex(m_Ordinal), m_WriteCommit);
    const SEUOperand reply = m_WriteCommit ? emitter.Destination() : Null();
    context.Emit(context.Align1(Send, 8, reply, header, Imm(descriptor)).To(DataPort::Render));
    if (m_WriteCommit) {
        // Reading the answer waits for it.
        emitter.EmitNoMask(Mov, 8, emitter.Destination(), emitter.Destination().Region(8, 8, 1));
    }
    return Status::Success;
}

LIRPtr<COrvGSSvbWriteInstruction> CreateGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements,
                                                              bool writeCommit)
{
    return context.Create<COrvGSSvbWriteInstruction>(std::move(elements), writeCommit);
}

LIRPtr<COrvGSIndexWriteInstruction> CreateGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                  bool writeCommit)
{
    return context.Create<COrvGSIndexWriteInstruction>(ordinal, writeCommit);
}

} // namespace Orrin3D
