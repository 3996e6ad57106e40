#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"

#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/parallel/control_point_handle.h"

namespace Orrin3D {

ValueNumber CInputVertexReads::SelectVertex(COrvLIRInstructionList& list, uint32_t vertex, bool isRelative)
{
    const ValueNumber header = m_Symbols.NewValue();
    auto& select = list.Append(CreateCPICPHandleInstruction(
        list.GetContext(), isRelative ? ICPHandleOp::SET_ICP_HANDLE_DYN : ICPHandleOp::SET_ICP_HANDLE, m_ExecWidth,
        m_Mode, m_Symbols.InputHandleRegisterCount, vertex));
    select.SetDestination(0, header);
    select.SetSource(0, m_Symbols.HeaderValue);
    select.SetSource(1, m_Symbols.InputHandleValues);
    if (isRelative) {
        select.SetSource(2, m_Symbols.IndexValue(1));
        select.SetDestination(1, m_Symbols.NewValue());
    }
    select.Flags() = kNoMaskFlags;
    return header;
}

// One vector of the entry, behind the header that the stage before wrote: the register's own, or at a relative
// register that each slot gives.
void CInputVertexReads::EmitRead(COrvLIRInstructionList& list, const SILSource& operand, uint32_t source)
{
    const ValueNumber slot = m_Symbols.SourceStaging(source);
    const ValueNumber header = SelectVertex(list, operand.Outer.Offset(), operand.Outer.Relative.has_value());
    const bool isRelative = operand.Element.Relative.has_value();
    if (isRelative) {
        EmitSlotOffsets(list, m_ExecWidth, m_Mode, header, slot);
    }
    const uint32_t vector = m_HeaderVectors + (isRelative ? 0 : operand.Register + operand.Element.Offset());
    auto& read = list.Append(
        CreateCPURBAccessInstruction(list.GetContext(), URBAccessOp::READ_OWORD, m_ExecWidth, 1, 1,
                                     {.Mode = m_Mode, .GlobalOffset = vector, .PerSlotOffset = isRelative}));
    const ValueNumber data = m_Symbols.NewValue();
    read.SetSource(0, header);
    read.SetDestination(0, data);
    EmitRegisterCopy(list, m_ExecWidth, slot, data);
}

void CInputVertexReads::EmitRelease(COrvLIRInstructionList& list, uint32_t vertexCount)
{
    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex) {
        auto& read = list.Append(CreateCPURBAccessInstruction(list.GetContext(), URBAccessOp::READ_OWORD, m_ExecWidth,
                                                              1, 1, {.Mode = m_Mode, .Complete = true}));
        read.SetSource(0, SelectVertex(list, vertex, false));
        read.SetDestination(0, m_Symbols.NewValue());
    }
}

} // namespace Orrin3D
