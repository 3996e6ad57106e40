/*
 * Emits the LIR that reads input vertices from their URB entries and gives those entries up
 * afterwards. Reads and releases both go through SelectVertex, which builds a message header
 * naming one vertex's entry. Where several threads share the entries, each adds itself to a
 * counter in the URB, at the offset that EmitCounterOffset takes from the thread header, and only
 * the last to arrive releases them. A release must therefore come after the thread's last read.
 */
#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/control_point_handle.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

// The same dword number serves twice: for the field read from the thread header, and for the
// message header dword that is cleared to reset the counter.
constexpr uint32_t kCounterDword = SArrivalCounterField::kDword;

} // namespace

// Returns a new header on each call, so a caller can add slot offsets to it without disturbing
// another read. With `isRelative` the vertex comes from index value 1, which must be set
// beforehand, and `vertex` is passed as 0.
ValueNumber CInputVertexReads::SelectVertex(COrvLIRInstructionList& list, uint32_t vertex, bool isRelative)
{
    const ValueNumber header = m_Symbols.NewValue(GetHeaderSize(m_Mode));
    auto& select = list.Append(CreateCPICPHandleInstruction(
        list.GetContext(), isRelative ? ICPHandleOp::SET_ICP_HANDLE_DYN : ICPHandleOp::SET_ICP_HANDLE, m_ExecWidth,
        m_Mode, m_Handles.RegisterCount, vertex));
    select.SetDestination(0, header);
    select.SetSource(0, m_Symbols.HeaderValue);
    select.SetSource(1, m_Handles.Values);
    if (isRelative) {
        select.SetSource(2, m_Symbols.IndexValue(1));
        select.SetDestination(1, m_Symbols.NewValue());
    }
    // The header serves the whole message, not single channels, so it must be written even where
    // channels are disabled.
    select.Flags() = kNoMaskFlags;
    return header;
}

// One vector of the entry, behind the header that the stage before wrote: the register's own, or at a relative
// register that each slot gives.
void CInputVertexReads::EmitRead(COrvLIRInstructionList& list, const SILSource& operand, uint32_t source)
{
    // The staging value is both input and output: a relative read takes its slot offsets from it
    // before the final copy overwrites it with the data.
    const ValueNumber slot = m_Symbols.SourceStaging(source);
    const bool isRelativeVertex = operand.Outer.Relative.has_value();
    const ValueNumber header = SelectVertex(list, isRelativeVertex ? 0 : operand.Outer.Offset(), isRelativeVertex);
    const bool isRelative = operand.Element.Relative.has_value();
    if (isRelative) {
        EmitSlotOffsets(list, m_ExecWidth, m_Mode, header, slot);
    }
    // With 2 header vectors, register 3 and element offset 1 give vector 6. A relative read skips
    // only the header here, so the staging value has to bring the register number.
    const uint32_t vector = m_HeaderVectors + (isRelative ? 0 : operand.Register + operand.Element.Offset());
    auto& read = list.Append(
        CreateCPURBAccessInstruction(list.GetContext(), URBAccessOp::READ_OWORD, m_ExecWidth, 1, 1,
                                     {.Mode = m_Mode, .GlobalOffset = vector, .PerSlotOffset = isRelative}));
    // A thread of one object has its vector in the first half of the register.
    const ValueNumber data = m_Symbols.NewValue(GetHeaderSize(m_Mode));
    read.SetSource(0, header);
    read.SetDestination(0, data);
    EmitRegisterCopy(list, m_ExecWidth, slot, data);
}

void CInputVertexReads::EmitRelease(COrvLIRInstructionList& list, uint32_t vertexCount)
{
    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex) {
        // The entry is chosen before the read is appended, which names it.
        const ValueNumber header = SelectVertex(list, vertex, false);
        // The data that comes back goes to a new value that nothing reads; the message is sent for
        // its Complete flag.
        auto& read = list.Append(CreateCPURBAccessInstruction(list.GetContext(), URBAccessOp::READ_OWORD, m_ExecWidth,
                                                              1, 1, {.Mode = m_Mode, .Complete = true}));
        read.SetSource(0, header);
        read.SetDestination(0, m_Symbols.NewValue(GetHeaderSize(m_Mode)));
    }
}

SParallelValue CInputVertexReads::EmitCounterOffset(CParallelTranslator& t, ValueNumber threadHeader)
{
    // Four channels wide the header's first value is its first four dwords; eight wide both instances need them.
    SValue header{threadHeader};
    if (t.GetExecWidth() != 4) {
        header = t.NewValue();
        auto& replicate = t.List.Append(
            CreateDataMovementInstruction(t.List.GetContext(), DataMovementOp::REPLICATEVECTOR, t.GetExecWidth(), 1));
        replicate.SetDestination(0, header.First);
        replicate.SetSourceFixedRegisterReplicated(0, threadHeader, 0);
    }
    const SValue offset = t.NewValue();
    // The mask applies after the shift, so it covers the field's low bits.
    t.Alu(ParallelOp::SHR_I, offset, {header.Channel(kCounterDword), SValue::Int(SArrivalCounterField::kOffsetShift)});
    t.Alu(ParallelOp::UAND_I, offset, {offset, SValue::Int(SArrivalCounterField::kOffsetMask)});
    return offset;
}

void CInputVertexReads::EmitReleaseByLastArrival(CParallelTranslator& t, ValueNumber counter, const SValue& offset,
                                                 uint32_t sharers, uint32_t vertexCount)
{
    const SValue arrived{m_Symbols.NewValue(GetHeaderSize(m_Mode))};
    auto& count = t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::ATOMIC_INC, m_ExecWidth,
                                                             2, 1, {.Mode = m_Mode}));
    count.SetSource(0, counter);
    count.SetSource(1, offset.First);
    count.SetDestination(0, arrived.First);
    // The increment returns the count before it: with 3 sharers the threads see 0, 1 and 2, and
    // only the one that sees 2 enters. `sharers` must be at least 1, or the unsigned subtraction
    // wraps.
    t.EmitIfCompareImmediate(arrived.Channel(0), LIRCondition::GreaterEqual, sharers - 1);
    EmitRelease(t.List, vertexCount);
    // The move puts dword 2 of its header into the counter.
    const ValueNumber zero = m_Symbols.NewValue(GetHeaderSize(m_Mode));
    // A copy is cleared, so the caller's `counter` header stays as it was.
    EmitRegisterCopy(t.List, m_ExecWidth, zero, counter);
    auto& clear = t.List.Append(CreateCPURBMessageHeaderInstruction(t.List.GetContext(), URBHeaderOp::SET_IMM_VALUE,
                                                                    m_ExecWidth, m_Mode, {.Dword = kCounterDword}));
    clear.SetDestination(0, zero);
    clear.SetSource(0, zero);
    clear.Flags() = kNoMaskFlags;
    auto& reset = t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::ATOMIC_MOV, m_ExecWidth,
                                                             2, 0, {.Mode = m_Mode}));
    reset.SetSource(0, zero);
    reset.SetSource(1, offset.First);
    t.EmitEndIf();
}

} // namespace Orrin3D
