#include "orrin3d/compiler/decomposer/stages/hull_decomposer.h"

#include "orrin3d/compiler/decomposer/parallel/parallel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/compiler/lir/parallel/hull_alu.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/il/builder.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

constexpr uint32_t kExecWidth = 8;
constexpr uint32_t kPrimitiveIdDword = 1;
constexpr uint32_t kThreadIndexDword = 2;
constexpr uint32_t kThreadIndexMask = 0x7F;
constexpr uint32_t kVectorsPerRow = SPatchEntryLayout::kRegistersPerRow;
constexpr uint32_t kMostRegistersInAWrite = 12;

// The channel mask of a URB message: a component of each slot's vector.
constexpr SURBHeaderEdit ChannelMaskEdit(ComponentMask mask)
{
    return {.Value = mask | mask << kComponentCount, .Dword = 5, .Shift = 8, .Width = 24};
}

// Which dword of the entry's header each tessellation factor takes.
struct SFactorPlace {
    SystemValue Factor;
    uint32_t Dword;
};

constexpr SFactorPlace kFactorPlaces[] = {
    {SystemValue::QuadU0EdgeFactor, 7},     {SystemValue::QuadV0EdgeFactor, 6},
    {SystemValue::QuadU1EdgeFactor, 5},     {SystemValue::QuadV1EdgeFactor, 4},
    {SystemValue::QuadUInsideFactor, 3},    {SystemValue::QuadVInsideFactor, 2},
    {SystemValue::TriangleU0EdgeFactor, 7}, {SystemValue::TriangleV0EdgeFactor, 6},
    {SystemValue::TriangleW0EdgeFactor, 5}, {SystemValue::TriangleInsideFactor, 4},
    {SystemValue::LineDetailFactor, 7},     {SystemValue::LineDensityFactor, 6},
};

// The thread's number in the header: from bit 16 on Ryss_0, and from bit 17 later.
uint32_t ThreadIndexShift(Platform::Generation generation)
{
    return generation == Platform::Generation::Ryss_0 ? 16 : 17;
}

} // namespace

std::unique_ptr<COrvShaderDecomposer> CreateHullPhaseDecomposer(const Platform::SAdapterInfo& adapter,
                                                                const CHullMiniShader& phase,
                                                                CHullShaderSymbolTable& symbols,
                                                                const SHullPhasePlan& plan)
{
    if (adapter.Platform.Generation != Platform::Generation::Ryss_0 &&
        adapter.Platform.Generation != Platform::Generation::Ryss_5) {
        return nullptr;
    }
    if (phase.GetKind() == HullPhaseKind::ControlPoint) {
        return std::make_unique<CRyssHullControlPointDecomposer>(
            adapter, static_cast<const CControlPointShader&>(phase), symbols, plan);
    }
    return std::make_unique<CRyssHullPatchConstantDecomposer>(adapter, static_cast<const CPatchConstantShader&>(phase),
                                                              symbols, plan);
}

CRyssHullPhaseDecomposer::CRyssHullPhaseDecomposer(const Platform::SAdapterInfo& adapter, const CHullMiniShader& phase,
                                                   CHullShaderSymbolTable& symbols, const SHullPhasePlan& plan)
    : COrvShaderDecomposer(adapter, phase, kExecWidth, symbols), m_Phase(phase), m_Symbols(symbols), m_Plan(plan),
      m_Channels(CreateChannelParallelShaderDecomposer(*this, symbols)), m_Nop(ILOpcode::Nop)
{
}

CParallelTranslator CRyssHullPhaseDecomposer::Translator(COrvLIRInstructionList& list)
{
    return CParallelTranslator(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), m_Nop, list);
}

Status CRyssHullPhaseDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    if (m_Plan.BeginsTrace) {
        EmitKernelTraceBegin(list, true);
    }
    CParallelTranslator t = Translator(list);
    if (m_Plan.WaitsForOtherThreads) {
        auto& barrier =
            list.Append(list.GetContext().Create<CRyssCommonSyncInstruction>(SyncOp::SYNC_BARRIER, kExecWidth, false));
        barrier.SetSource(0, m_Symbols.HeaderValue);
        barrier.RecordSourceLiteral(0, m_Plan.ThreadCount);
    }
    EmitPhaseIds(t);
    // Both slots name the patch's entry, in the place of the second slot's handle.
    const ValueNumber header = m_Symbols.ReadHeaderValue;
    EmitRegisterCopy(list, kExecWidth, header, m_Symbols.HeaderValue);
    EmitMaskedMove(list, kExecWidth, header, kMaskY, header, SILSwizzle::Replicate(0));
    EmitRegisterCopy(list, kExecWidth, m_Symbols.WriteHeaderValue, header);
    EmitGuard(t);
    EmitRegisterDefaults(list, kExecWidth, GetShader().Declarations(), m_Symbols);
    EmitLookupTables(list, kExecWidth, Inputs(), Outputs(), m_Symbols);
    EmitSetIPStack(list);
    return t.GetStatus();
}

// The ids that the program may read, in both halves.
void CRyssHullPhaseDecomposer::EmitPhaseIds(CParallelTranslator& t)
{
    // The header's fields are in its lower half.
    const SValue header = t.NewValue();
    auto& replicate = t.List.Append(
        CreateDataMovementInstruction(t.List.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
    replicate.SetDestination(0, header.First);
    replicate.SetSourceFixedRegisterReplicated(0, m_Symbols.HeaderValue, 0);
    const SValue index{m_Symbols.ThreadIndexValue};
    t.Alu(ParallelOp::SHR_I, index,
          {header.Channel(kThreadIndexDword), SValue::Int(ThreadIndexShift(GetGeneration()))});
    t.Alu(ParallelOp::UAND_I, index, {index, SValue::Int(kThreadIndexMask)});
    if (GetShader().Declarations().UsesPrimitiveId) {
        t.Move(SValue{m_Symbols.PrimitiveIdValue}, header.Channel(kPrimitiveIdDword), ParallelOp::IMOV);
    }
    // A patch-constant phase that still reads its instance has but one.
    t.Move(SValue{m_Symbols.PhaseInstanceIdValue}, SValue::Int(0), ParallelOp::IMOV);
}

Status CRyssHullPhaseDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    CParallelTranslator t = Translator(list);
    EmitWrites(t);
    t.EmitEndIf();
    EmitRepeat(t);
    if (m_Plan.EndsThread) {
        EmitInputRelease(t);
    }
    KeepPayload(list);
    if (m_Plan.EndsThread) {
        EmitKernelTraceEnd(list, true);
        auto& end = list.Append(
            CreateCPURBAccessInstruction(list.GetContext(), URBAccessOp::WRITE_HWORD, kExecWidth, 1, 0,
                                         {.Mode = GetDispatchMode(), .EndOfThread = true, .Complete = true}));
        end.SetSource(0, m_Symbols.HeaderValue);
    }
    return t.GetStatus();
}

// Both halves read the same patch's control points, which each may choose by its own relative index.
Status CRyssHullPhaseDecomposer::LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction, uint32_t source,
                                                  ComponentMask, COrvLIRInstructionList& list)
{
    if (!m_Plan.PullsInputs || instruction.Sources[source].Type != ILRegisterType::Input) {
        return Status::Failed;
    }
    CInputVertexReads(m_Symbols, kExecWidth, GetDispatchMode(), m_Plan.InputHeaderVectors)
        .EmitRead(list, instruction.Sources[source], source);
    return Status::Success;
}

// Once no thread of the patch reads its input control points any more, the entries go: the lone thread lets them go
// itself; of several, the last to arrive at the patch's counter does, and puts the counter back for the next patch.
void CRyssHullPhaseDecomposer::EmitInputRelease(CParallelTranslator& t)
{
    if (!m_Plan.PullsInputs) {
        return;
    }
    CInputVertexReads reads(m_Symbols, kExecWidth, GetDispatchMode(), m_Plan.InputHeaderVectors);
    const uint32_t points = m_Phase.HullDescription().InputControlPointCount;
    if (m_Plan.ThreadCount == 1) {
        return reads.EmitRelease(t.List, points);
    }
    // The counter lies in the patch's entry, where dword 2 of the header says.
    reads.EmitReleaseByLastArrival(t, m_Symbols.HeaderValue,
                                   CInputVertexReads::EmitCounterOffset(t, m_Symbols.HeaderValue), m_Plan.ThreadCount,
                                   points);
}

// The channel decomposer's offset counts from the start of the entry for a patch constant and from the first output
// control point for the others. A patch constant and an output control point arrive in the spare slot, from which the
// channel decomposer splits them; the other operands arrive in their own slot.
Status CRyssHullPhaseDecomposer::ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list)
{
    CParallelTranslator t = Translator(list);
    const uint32_t firstControlPoint = kVectorsPerRow * m_Plan.Entry.GetFirstControlPointRow();
    uint32_t vector = read.Offset;
    ValueNumber to = m_Symbols.SourceStaging(read.SpareSlot);
    switch (read.Kind) {
    case URBOperand::PatchConstant:
        break;
    case URBOperand::OutputControlPoint:
        vector += firstControlPoint;
        break;
    case URBOperand::OutputRegister:
        vector += firstControlPoint;
        to = m_Symbols.SourceStaging(read.Source);
        break;
    case URBOperand::HullOutputEntry:
        to = m_Symbols.SourceStaging(read.Source);
        break;
    }
    std::optional<ValueNumber> index;
    if (read.IsRelative) {
        index = t.NewValue().First;
        t.Alu(ParallelOp::IADD_I, SValue{*index}, {t.SourceSlot(read.Source).Channel(0), SValue::Int(vector)});
        vector = 0;
    }
    RETURN_IF_FAILED(t.GetStatus());
    return ReadVector(list, vector, index, to);
}

Status CRyssHullPhaseDecomposer::ReadVector(COrvLIRInstructionList& list, uint32_t vector,
                                            std::optional<ValueNumber> index, ValueNumber to)
{
    CParallelTranslator t = Translator(list);
    ValueNumber header = m_Symbols.ReadHeaderValue;
    if (index) {
        header = t.NewValue().First;
        EmitRegisterCopy(list, kExecWidth, header, m_Symbols.ReadHeaderValue);
        EmitSlotOffsets(list, kExecWidth, GetDispatchMode(), header, *index);
    }
    auto& read = list.Append(CreateCPURBAccessInstruction(
        list.GetContext(), URBAccessOp::READ_OWORD, kExecWidth, 1, 1,
        {.Mode = GetDispatchMode(), .GlobalOffset = vector, .PerSlotOffset = index.has_value()}));
    read.SetSource(0, header);
    read.SetDestination(0, to);
    return t.GetStatus();
}

// The phases after this one find the payload as the thread received it.
void CRyssHullPhaseDecomposer::KeepPayload(COrvLIRInstructionList& list)
{
    for (ValueNumber value = 0; value < m_Symbols.FixedValueCount; ++value) {
        auto& use =
            list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, kExecWidth, 1));
        use.SetSource(0, value);
        use.Attributes().UseMark = true;
    }
}

void CRyssHullPhaseDecomposer::EditHeader(CParallelTranslator& t, const SURBHeaderEdit& edit)
{
    auto& header = t.List.Append(CreateCPURBMessageHeaderInstruction(t.List.GetContext(), URBHeaderOp::SET_IMM_VALUE,
                                                                     kExecWidth, GetDispatchMode(), edit));
    header.SetDestination(0, m_Symbols.WriteHeaderValue);
    header.SetSource(0, m_Symbols.WriteHeaderValue);
    header.Flags() = kNoMaskFlags;
}

// Both slots write the same vector of the same entry, so the header is set up for that once.
void CRyssHullPhaseDecomposer::EmitVectorWrite(CParallelTranslator& t, ValueNumber data, uint32_t vector,
                                               ComponentMask mask)
{
    EditHeader(t, ChannelMaskEdit(mask));
    auto& write =
        t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::WRITE_OWORD, kExecWidth, 2, 0,
                                                   {.Mode = GetDispatchMode(), .GlobalOffset = vector}));
    write.SetSource(0, m_Symbols.WriteHeaderValue);
    write.SetSource(1, data);
}

CRyssHullControlPointDecomposer::CRyssHullControlPointDecomposer(const Platform::SAdapterInfo& adapter,
                                                                 const CControlPointShader& phase,
                                                                 CHullShaderSymbolTable& symbols,
                                                                 const SHullPhasePlan& plan)
    : CRyssHullPhaseDecomposer(adapter, phase, symbols, plan)
{
}

// The upper half takes the next control point; one beyond the patch's last does nothing.
void CRyssHullControlPointDecomposer::EmitGuard(CParallelTranslator& t)
{
    const SValue id{m_Symbols.OutputControlPointIdValue};
    t.Alu(ParallelOp::SHL_I, id, {SValue{m_Symbols.ThreadIndexValue}, SValue::Int(1)});
    auto& upper = t.List.Append(CreateHSALUInstruction(t.List.GetContext(), HullALUOp::UADD_I_UPPER_HALF, kExecWidth));
    upper.SetDestination(0, id.First);
    upper.SetSource(0, id.First);
    upper.RecordSourceLiteral(0, 1);
    if (m_Plan.LoopsOverControlPoints) {
        t.Record(static_cast<COrvChannelParallelShaderDecomposer&>(GetChannelDecomposer()).Flow().EmitLoop(t.List));
    }
    t.EmitIfCompareImmediate(id.Channel(0), LIRCondition::Less, m_Phase.HullDescription().OutputControlPointCount);
}

// Each half goes on to the control point two further on, and leaves the loop once that lies beyond the last.
void CRyssHullControlPointDecomposer::EmitRepeat(CParallelTranslator& t)
{
    if (!m_Plan.LoopsOverControlPoints) {
        return;
    }
    const SValue id{m_Symbols.OutputControlPointIdValue};
    t.Alu(ParallelOp::IADD_I, id, {id, SValue::Int(kHullPointsPerThread)});
    const SValue done = t.Compare(ParallelCompareOp::UCMP, id.Channel(0), LIRCondition::GreaterEqual,
                                  SValue::Int(m_Phase.HullDescription().OutputControlPointCount));
    CStructuredFlow& flow = static_cast<COrvChannelParallelShaderDecomposer&>(GetChannelDecomposer()).Flow();
    t.Record(flow.EmitJump(t.CreateBranch(FlowOp::BREAK_F, done.Channel(0)), t.List));
    t.Record(flow.EmitEndLoop(flow.Create(FlowOp::ENDLOOP, t.List), t.List));
}

// A phase that only passes the input control points on leaves the copy to the kernel: with the id in temporary 0, each
// output takes the input of the same number of that control point.
Status CRyssHullControlPointDecomposer::EmitPassThrough(COrvLIRInstructionList& list)
{
    CShaderInstructionList copies;
    CILBuilder il(copies);
    for (const uint32_t number : Outputs()) {
        SILRegister input = IL::Input(number);
        input.Outer.Relative = IL::Temp(0).Swizzled("x").AsIndexRegister();
        il.Mov(IL::Output(number).Masked(Outputs()[number].Mask), input);
    }
    RETURN_IF_FAILED(il.Result());
    for (uint32_t index = 0; index < copies.GetInstructionCount(); ++index) {
        RETURN_IF_FAILED(DecomposeInstruction({copies.GetInstruction(index), copies, index}, list));
    }
    return Status::Success;
}

// Each half writes its control point's registers, in order, where its rows begin.
void CRyssHullControlPointDecomposer::EmitWrites(CParallelTranslator& t)
{
    COrvLIRInstructionList& list = t.List;
    if (static_cast<const CControlPointShader&>(m_Phase).IsPassThrough) {
        t.Record(EmitPassThrough(list));
    }
    const SPatchEntryLayout& entry = m_Plan.Entry;
    const SValue offset{m_Symbols.OffsetValue};
    t.Alu(ParallelOp::UMAD_II, offset,
          {SValue{m_Symbols.OutputControlPointIdValue}.Channel(0), SValue::Int(entry.ControlPointRows),
           SValue::Int(entry.GetFirstControlPointRow())});
    auto& all = list.Append(CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_IMM_VALUE,
                                                                kExecWidth, GetDispatchMode(), kEnableAllURBChannels));
    all.SetDestination(0, m_Symbols.WriteHeaderValue);
    all.SetSource(0, m_Symbols.WriteHeaderValue);
    all.Flags() = kNoMaskFlags;
    EmitSlotOffsets(list, kExecWidth, GetDispatchMode(), m_Symbols.WriteHeaderValue, offset.First);
    const uint32_t registers = kVectorsPerRow * entry.ControlPointRows;
    for (uint32_t first = 0; first < registers; first += kMostRegistersInAWrite) {
        const uint32_t count = std::min(kMostRegistersInAWrite, registers - first);
        auto& write = list.Append(CreateCPURBAccessInstruction(
            list.GetContext(), URBAccessOp::WRITE_HWORD, kExecWidth, 1 + count, 0,
            {.Mode = GetDispatchMode(), .GlobalOffset = first / kVectorsPerRow, .PerSlotOffset = true}));
        write.SetSource(0, m_Symbols.WriteHeaderValue);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t number = first + i;
            write.SetSource(1 + i,
                            IsOutputDeclared(number) ? m_Symbols.OutputValues[number] : m_Symbols.SourceStaging(0));
        }
    }
}

CRyssHullPatchConstantDecomposer::CRyssHullPatchConstantDecomposer(const Platform::SAdapterInfo& adapter,
                                                                   const CPatchConstantShader& phase,
                                                                   CHullShaderSymbolTable& symbols,
                                                                   const SHullPhasePlan& plan)
    : CRyssHullPhaseDecomposer(adapter, phase, symbols, plan)
{
}

void CRyssHullPatchConstantDecomposer::EmitGuard(CParallelTranslator& t)
{
    t.EmitIfCompareImmediate(SValue{m_Symbols.ThreadIndexValue}.Channel(0), LIRCondition::Equal,
                             m_Plan.OnlyThread.value_or(0));
}

// Only the registers that the phase declares: the others belong to other phases.
void CRyssHullPatchConstantDecomposer::EmitWrites(CParallelTranslator& t)
{
    for (const uint32_t number : Outputs()) {
        EmitVectorWrite(t, m_Symbols.OutputValues[number], m_Plan.Entry.GetConstantRegister(number), kMaskXYZW);
    }
    EmitFactorWrites(t);
}

// The factors go into the entry's header as well, each into the dword that its kind takes there.
void CRyssHullPatchConstantDecomposer::EmitFactorWrites(CParallelTranslator& t)
{
    std::array<ComponentMask, SPatchEntryLayout::kHeaderRows* kVectorsPerRow> masks = {};
    for (const uint32_t number : Outputs()) {
        const SShaderRegisterDeclType& output = Outputs()[number];
        for (const SFactorPlace& place : kFactorPlaces) {
            const ComponentMask components = output.ComponentsOf(place.Factor);
            if (components == 0) {
                continue;
            }
            const uint32_t vector = place.Dword / kComponentCount;
            const ComponentMask dword = 1u << (place.Dword % kComponentCount);
            EmitMaskedMove(t.List, kExecWidth, m_Symbols.FactorValues + vector, dword, m_Symbols.OutputValues[number],
                           SILSwizzle::Replicate(static_cast<uint32_t>(std::countr_zero(components))));
            masks[vector] |= dword;
        }
    }
    for (uint32_t vector = 0; vector < masks.size(); ++vector) {
        if (masks[vector] != 0) {
            EmitVectorWrite(t, m_Symbols.FactorValues + vector, vector, masks[vector]);
        }
    }
}

} // namespace Orrin3D
