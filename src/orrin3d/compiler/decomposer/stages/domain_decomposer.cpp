/*
 * Lowers the domain stage for two domain points of one patch at a time, building on the vertex
 * decomposer, which writes the points out as vertices. The prologue derives a message header that
 * names the patch's entry in both slots, and input loads send their reads through it, so the
 * prologue must run before them. A read's place is split into a part fixed while compiling and an
 * offset that each point computes for itself. The stride and place of the control points within
 * the entry are settled at construction.
 */
#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry_reads.h"
#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/decomposer/stages/vertex_decomposer.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/shaders/domain_shader.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

constexpr uint32_t kExecWidth = 8;
constexpr uint32_t kUpperHalf = 4;          // the first dword of the second point's half of a register
constexpr char kPrimitiveIdSwizzle[] = "w"; // of the second half of the domain-point register
constexpr uint32_t kPatchHandleDword = 3;   // of the first half of the domain-point register

} // namespace

// Generations other than the two handled here yield null, so the caller has to test the result
// before using it.
std::unique_ptr<COrvShaderDecomposer> CreateDomainShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CDomainShader& shader,
                                                                   const SPatchEntryLayout& patch, bool pullsInputs,
                                                                   CRyssDomainShaderSymbolTable& symbols)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return std::make_unique<CRyssDomainShaderDecomposer>(adapter, shader, patch, pullsInputs, symbols);
    default:
        return nullptr;
    }
}

// The layout counts in rows and the reads in registers, hence the factor kRegistersPerRow. Control
// points without rows still get a stride of one row, so the stride does not become 0.
CRyssDomainShaderDecomposer::CRyssDomainShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                         const CDomainShader& shader, const SPatchEntryLayout& patch,
                                                         bool pullsInputs, CRyssDomainShaderSymbolTable& symbols)
    : CRyss_0VertexShaderDecomposer(adapter, shader, symbols, symbols.VertexEntry), m_DomainSymbols(symbols),
      m_ControlPointCount(patch.ControlPointCount),
      m_InputStride(SPatchEntryLayout::kRegistersPerRow * std::max(patch.ControlPointRows, 1u)),
      m_FirstControlPoint(SPatchEntryLayout::kRegistersPerRow * patch.GetFirstControlPointRow()),
      m_PullsInputs(pullsInputs)
{
}

// The patch's id comes in the last dword of the domain points' register.
Status CRyssDomainShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    // The patch header is made whether or not the shader reads the primitive id, since input loads
    // depend on it. Only the move of the id below can be left out.
    RETURN_IF_FAILED(CRyss_0VertexShaderDecomposer::EmitPrologue(list));
    EmitPatchHeader(list);
    if (!GetShader().Declarations().UsesPrimitiveId) {
        return Status::Success;
    }
    const ValueNumber upper = m_Symbols.SourceStaging(0);
    auto& replicate =
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
    // Dwords 4 to 7 go to both halves, so the w taken below is dword 7 of the register for both
    // points.
    replicate.SetDestination(0, upper);
    replicate.SetSourceFixedRegisterReplicated(0, m_DomainSymbols.DomainPointValue, kUpperHalf);
    auto& move = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IMOV, kExecWidth));
    move.SetDestination(0, m_Symbols.PrimitiveIdValue);
    move.SetSource(0, upper);
    move.Source(0).Swizzle = kPrimitiveIdSwizzle;
    return Status::Success;
}

// Both slots of the reads name the patch's entry, whose handle is in the domain points' register.
void CRyssDomainShaderDecomposer::EmitPatchHeader(COrvLIRInstructionList& list)
{
    const ValueNumber points = m_Symbols.NewValue();
    auto& replicate =
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
    replicate.SetDestination(0, points);
    replicate.SetSourceFixedRegisterReplicated(0, m_DomainSymbols.DomainPointValue, 0);
    // The copy comes first and keeps the thread header's other fields; the masked move then puts
    // the handle into x and y, one for each slot. The thread's own header stays as it was.
    const ValueNumber header = m_DomainSymbols.PatchHeaderValue = m_Symbols.NewValue();
    EmitRegisterCopy(list, kExecWidth, header, m_Symbols.HeaderValue);
    EmitMaskedMove(list, kExecWidth, header, kMaskXY, points, SILSwizzle::Replicate(kPatchHandleDword));
}

// The channel decomposer leaves a relative register's number, its index added, in x of the source's slot, and a
// relative control point, its immediate index added, in x of index value 1. Each point may have indices of its own.
Status CRyssDomainShaderDecomposer::LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction,
                                                     uint32_t source, ComponentMask, COrvLIRInstructionList& list)
{
    const SILSource& operand = instruction.Sources[source];
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(GetChannelDecomposer()), instruction, list);
    const SValue slot = t.SourceSlot(source);
    const bool isRelativeRegister = operand.Element.Relative.has_value();
    // A relative register's number already includes its immediate part, so Vector starts at 0
    // here; adding the operand's offset again would count it twice.
    SPatchEntryRead read = {.EntryHeader = m_DomainSymbols.PatchHeaderValue,
                            .Vector = isRelativeRegister ? 0 : operand.Register + operand.Element.Offset()};
    if (isRelativeRegister) {
        read.Offset = slot;
    }
    if (operand.Type == ILRegisterType::PatchConstant) {
        read.Vector += SPatchEntryLayout::kHeaderRegisters;
    } else if (operand.Type == ILRegisterType::Input && m_PullsInputs) {
        read.Vector += m_FirstControlPoint;
        if (!operand.Outer.Relative) {
            // With a stride of 4, register 1 of control point 2 lies 1 + 2 * 4 = 9 registers past
            // the start of the first control point.
            read.Vector += operand.Outer.Offset() * m_InputStride;
        } else {
            // Only the scaled index goes into the offset, while the fixed parts stay in Vector.
            // With a stride of 4, point 2 and relative register 3 give 2 * 4 + 3 = 11.
            const SValue offset = t.NewValue();
            const SValue point = t.Index(1).Channel(0);
            if (isRelativeRegister) {
                t.Alu(ParallelOp::IMAD_IR, offset, {point, SValue::Int(m_InputStride), slot.Channel(0)});
            } else {
                t.Alu(ParallelOp::IMUL_I_16BITRESULT, offset, {point, SValue::Int(m_InputStride)});
            }
            read.Offset = offset;
        }
    } else {
        // Other operand types, and inputs in a kernel that does not pull them, have no place in
        // the patch's entry.
        return Status::Failed;
    }
    // The result goes into the source's slot, the register that may have brought the index, so the
    // offset has to be worked out before this read.
    EmitPatchEntryRead(t, GetDispatchMode(), read, slot.First);
    return t.GetStatus();
}

} // namespace Orrin3D
