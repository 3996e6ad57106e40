#include "orrin3d/compiler/lir/parallel/stream_output_write.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

#include <bit>
#include <optional>

namespace Orrin3D {

using namespace EU;

namespace {

// A block's place in the header, in units of its own size.
constexpr uint32_t kBlockOffsetDword = 2;
// Where the message of a streamed vertex keeps its index, and an index that lies beyond every buffer.
constexpr uint32_t kIndexDword = 5;
constexpr uint32_t kBeyondEveryBuffer = 0x7FFFFFF;

// The flags in descriptor bits 9, 8 and 10, as a message control.
uint32_t FirstSendControl(const COrvGSSvbWriteInstruction::CControlFlags& flags)
{
    return (flags[2] ? 4u : 0u) | (flags[0] ? 2u : 0u) | (flags[1] ? 1u : 0u);
}

// Of an index write: where the header counts what is written before it, and the four dwords of a block.
constexpr uint32_t kPlaceByte = 20;
constexpr uint32_t kVectorDwords = 4;
constexpr uint32_t kSelectMask = 3;
constexpr uint32_t kReplicateSelect = 0x55; // a select in every component

// Four or eight dwords go as one or two blocks, any other count as dwords at one offset. Where blocks alone are to be
// trusted, eight dwords still take two blocks and any other count one.
struct SIndexWriteForm {
    DataPortWrite Operation;
    uint32_t Control;
    bool HasOffsets; // a register of dword offsets follows the header
};

std::optional<SIndexWriteForm> FindIndexWriteForm(uint32_t elements, bool inBlocks)
{
    constexpr uint32_t kOneBlock = 0, kTwoBlocks = 2, kEightDwords = 2;
    if (elements == 0 || elements > COrvGSIndexWriteInstruction::kMaxElements) {
        return std::nullopt;
    }
    if (inBlocks || elements == kVectorDwords || elements == 2 * kVectorDwords) {
        return SIndexWriteForm{DataPortWrite::OWordBlock, elements == 2 * kVectorDwords ? kTwoBlocks : kOneBlock,
                               false};
    }
    return SIndexWriteForm{DataPortWrite::DwordScattered, kEightDwords, true};
}

} // namespace

COrvGSSvbWriteInstruction::COrvGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements,
                                                     bool writeCommit, CControlFlags controlFlags)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::SVB_WRITE, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Elements(std::move(elements)), m_WriteCommit(writeCommit), m_ControlFlags(controlFlags)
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
    key.AppendBits({m_WriteCommit, m_ControlFlags[0], m_ControlFlags[1], m_ControlFlags[2]});
}

std::optional<uint32_t> COrvGSSvbWriteInstruction::FindMessageSlot(uint32_t position) const
{
    const bool isData = position % 2 == 1;
    return isData && position < GetSourceCount() ? std::optional(position / 2) : std::nullopt;
}

Status COrvGSSvbWriteInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // Only Welk's geometry kernels stream out themselves: Ryss's fixed function writes the buffers, and its data port
    // has no streamed-vertex-buffer write to encode.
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
        if (!Message().IsInPlace(2 * pair + 1)) {
            context.Emit(context.Align16(Mov, 4, message, emitter.Source(2 * pair + 1)).NoMask());
        }
        context.Emit(context.Align16(Mov, 4, message.AtByte(kHalfBytes), emitter.Source(2 * pair)).NoMask());
    }
    for (uint32_t send = 0; send < sends; ++send) {
        const bool commits = m_WriteCommit && send + 1 == sends;
        const uint32_t control = send == 0 ? FirstSendControl(m_ControlFlags) : 0;
        const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
            {1, commits ? 1u : 0u, true}, DataPortWrite::StreamedVertexBuffer, control,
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

COrvGSIndexWriteInstruction::COrvGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal, bool writeCommit,
                                                         uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, GeometryStreamOp::INDEX_WRITE, execWidth,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::NoValueNumbering),
      m_Ordinal(ordinal), m_WriteCommit(writeCommit)
{
    AddSources(2, 1);
    if (writeCommit) {
        AddDestination(1);
    }
    SetElementCount(m_ElementCount);
}

// The message always has room for the offsets of the dword form, which a block does not read.
void COrvGSIndexWriteInstruction::SetElementCount(uint32_t count)
{
    m_ElementCount = count;
    const std::optional<SIndexWriteForm> form = FindIndexWriteForm(count, false);
    Message().Length = form && form->HasOffsets ? 3 : 2;
}

void COrvGSIndexWriteInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_Ordinal);
    key.Append(m_ElementCount);
    key.AppendBits({m_WriteCommit, m_PayloadOffset});
}

Status COrvGSIndexWriteInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const std::optional<SIndexWriteForm> form =
        FindIndexWriteForm(m_ElementCount, context.WritesStreamOutputIndexInBlocks());
    // Ryss's fixed function keeps the fill positions of its buffers itself, so nothing on Ryss writes them.
    if (!GetContext().IsWelk() || !form) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    const SEUOperand header = emitter.MessageRegister();
    const SEUOperand place = emitter.Source(0).As(UB).AtByte(emitter.Source(0).Byte + kPlaceByte).Scalar();
    const SEUOperand offset = emitter.MessageRegister(0, kBlockOffsetDword);
    emitter.EmitNoMask(Mov, 8, header, emitter.Source(0).Region(8, 8, 1));
    // The header is the thread's own, and its dword 2 holds nothing of the write: without a payload offset the block
    // goes to the start of the surface, and with one the product fills only the low word.
    emitter.EmitNoMask(Mov, 1, offset, Imm(0));
    if (m_PayloadOffset && !form->HasOffsets) {
        emitter.EmitNoMask(Mul, 1, offset.As(UW), place, ImmWord(m_ElementCount));
    }
    const uint32_t data = form->HasOffsets ? 2 : 1;
    if (form->HasOffsets) {
        const SEUOperand offsets = emitter.MessageRegister(1);
        m_PayloadOffset ? emitter.EmitNoMask(Mul, 8, offsets, place, ImmWord(m_ElementCount))
                        : emitter.EmitNoMask(Mov, 8, offsets, Imm(0));
    }
    SEUOperand index = emitter.Source(1);
    if (m_ElementCount == 1) {
        index = index.Swizzle((index.Selects & kSelectMask) * kReplicateSelect);
    }
    const uint32_t indexWidth = m_ElementCount > kVectorDwords ? 8 : 4;
    context.Emit(context.Align16(Mov, indexWidth, emitter.MessageRegister(data), index).NoMask());

    const uint32_t sendWidth = std::has_single_bit(m_ElementCount) ? m_ElementCount : 1;
    const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
        {data + 1, m_WriteCommit ? 1u : 0u, true, IsEndOfThread()}, form->Operation, form->Control,
        context.GetStreamOutputBindingTableIndex(m_Ordinal), m_WriteCommit);
    const SEUOperand reply = m_WriteCommit ? emitter.Destination() : Null();
    context.Emit(context.Align1(Send, sendWidth, reply, header, Imm(descriptor)).NoMask().To(DataPort::Render));
    if (m_WriteCommit) {
        // Reading the answer waits for it.
        emitter.EmitNoMask(Mov, 8, emitter.Destination(), emitter.Destination().Region(8, 8, 1));
    }
    return Status::Success;
}

LIRPtr<COrvGSSvbWriteInstruction> CreateGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements,
                                                              bool writeCommit,
                                                              COrvGSSvbWriteInstruction::CControlFlags controlFlags)
{
    return context.Create<COrvGSSvbWriteInstruction>(std::move(elements), writeCommit, controlFlags);
}

LIRPtr<COrvGSIndexWriteInstruction> CreateGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                  bool writeCommit)
{
    return context.Create<COrvGSIndexWriteInstruction>(ordinal, writeCommit);
}

LIRPtr<COrvGSIndexWriteInstruction> CreateGSStreamOutIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                           bool writeCommit)
{
    auto write = context.Create<COrvGSIndexWriteInstruction>(ordinal, writeCommit, 1);
    write->SetSingleElement();
    return write;
}

} // namespace Orrin3D
