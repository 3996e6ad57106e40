#include "orrin3d/compiler/decomposer/stages/hull_decomposer.h"

#include "orrin3d/compiler/decomposer/parallel/parallel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/hull_thread_header.h"
#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry_reads.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/folding/float_folding.h"
#include "orrin3d/compiler/lir/parallel/hull_alu.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/il/builder.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

// The control-point phase runs two control points, one in each half of a register; a fork or join phase runs its one
// patch four channels wide.
constexpr uint32_t kControlPointWidth = 8;
constexpr uint32_t kVectorsPerRow = SPatchEntryLayout::kRegistersPerRow;
// Of a control point's registers in one message, which its header and they fill to its longest.
constexpr uint32_t kMostRegistersInAWrite = 14;
// Of the outputs that a patch-constant phase writes in one message: the header and 14 rows fill it.
constexpr uint32_t kMostOutputsInARun = 28;

// The channel mask of a URB message, by the dword of a row: the lower half of a register is bits 0-3.
constexpr SURBHeaderEdit ChannelMaskEdit(uint32_t mask)
{
    return {.Value = mask,
            .Dword = kEnableAllURBChannels.Dword,
            .Shift = kEnableAllURBChannels.Shift,
            .Width = kEnableAllURBChannels.Width};
}

constexpr uint32_t BothHalves(ComponentMask mask)
{
    return mask | mask << kComponentCount;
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

std::optional<uint32_t> FactorDwordOf(SystemValue value)
{
    for (const SFactorPlace& place : kFactorPlaces) {
        if (place.Factor == value) {
            return place.Dword;
        }
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<COrvShaderDecomposer> CreateHullPhaseDecomposer(const Platform::SAdapterInfo& adapter,
                                                                const CHullMiniShader& phase,
                                                                CRyssHullShaderSymbolTable& symbols,
                                                                const SHullPhasePlan& plan)
{
    if (adapter.Platform.Generation != Platform::Generation::Ryss_0 &&
        adapter.Platform.Generation != Platform::Generation::Ryss_5) {
        return nullptr;
    }
    if (phase.GetKind() == HullPhaseKind::ControlPoint) {
        return std::make_unique<CRyss_0HullShaderControlPointDecomposer>(
            adapter, static_cast<const CControlPointShader&>(phase), symbols, plan);
    }
    return std::make_unique<CRyss_0HullShaderPatchConstantDecomposer>(
        adapter, static_cast<const CPatchConstantShader&>(phase), symbols, plan);
}

CRyssHullPhaseDecomposer::CRyssHullPhaseDecomposer(const Platform::SAdapterInfo& adapter, const CHullMiniShader& phase,
                                                   CRyssHullShaderSymbolTable& symbols, const SHullPhasePlan& plan)
    : COrvShaderDecomposer(
          adapter, phase, phase.GetKind() == HullPhaseKind::ControlPoint ? kControlPointWidth : kHullPatchConstantWidth,
          symbols),
      m_Phase(phase), m_Symbols(symbols), m_Plan(plan),
      m_Channels(CreateChannelParallelShaderDecomposer(*this, symbols)), m_Nop(ILOpcode::Nop)
{
}

CParallelTranslator CRyssHullPhaseDecomposer::Translator(COrvLIRInstructionList& list)
{
    return CParallelTranslator(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), m_Nop, list);
}

Status CRyssHullPhaseDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    CParallelTranslator t = Translator(list);
    EmitPhaseIds(t);
    const uint32_t width = GetExecWidth();
    // Both slots name the patch's entry, in the place of the second slot's handle; a message of one patch has one.
    const ValueNumber header = m_Symbols.ReadHeaderValue;
    EmitRegisterCopy(list, width, header, m_Symbols.HeaderValue);
    if (GetSlotCount() > 1) {
        EmitMaskedMove(list, width, header, kMaskY, header, SILSwizzle::Replicate(0));
    }
    EmitRegisterCopy(list, width, m_Symbols.WriteHeaderValue, header);
    EmitHeaderClear(list);
    EmitGuard(t);
    // Behind the guard, which opens the loop where one thread runs every control point: each then starts from the
    // defaults, and an output that one leaves alone does not keep what the control point before it wrote.
    EmitRegisterDefaults(list, width, GetShader().Declarations(), m_Symbols);
    EmitPhasePrologue(t);
    EmitLookupTables(list, width, Inputs(), Outputs(), m_Symbols);
    EmitSetIPStack(list);
    return t.GetStatus();
}

// The ids that the program may read, in both halves where it runs two.
void CRyssHullPhaseDecomposer::EmitPhaseIds(CParallelTranslator& t)
{
    // The header's fields are in its lower half, which is the first value of a program four channels wide.
    SValue header{m_Symbols.HeaderValue};
    if (GetExecWidth() != kHullPatchConstantWidth) {
        header = t.NewValue();
        auto& replicate = t.List.Append(
            CreateDataMovementInstruction(t.List.GetContext(), DataMovementOp::REPLICATEVECTOR, GetExecWidth(), 1));
        replicate.SetDestination(0, header.First);
        replicate.SetSourceFixedRegisterReplicated(0, m_Symbols.HeaderValue, 0);
    }
    const SValue index{m_Symbols.ThreadIndexValue};
    t.Alu(ParallelOp::SHR_I, index,
          {header.Channel(SHullThreadHeader::kInstanceDword),
           SValue::Int(SHullThreadHeader::InstanceShift(GetGeneration()))});
    t.Alu(ParallelOp::UAND_I, index, {index, SValue::Int(SHullThreadHeader::kInstanceBits)});
    if (GetShader().Declarations().UsesPrimitiveId) {
        t.Move(SValue{m_Symbols.PrimitiveIdValue}, header.Channel(SHullThreadHeader::kPrimitiveIdDword),
               ParallelOp::IMOV);
    }
}

Status CRyssHullPhaseDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    CParallelTranslator t = Translator(list);
    EmitWrites(t);
    EmitGuardEnd(t);
    EmitHeaderMove(list, m_Symbols.HeaderValue, m_Symbols.SavedHeaderValue);
    KeepPayload(list);
    return t.GetStatus();
}

// Both halves read the same patch's control points, which each may choose by its own relative index.
Status CRyssHullPhaseDecomposer::LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction, uint32_t source,
                                                  ComponentMask, COrvLIRInstructionList& list)
{
    if (!m_Plan.PullsInputs || instruction.Sources[source].Type != ILRegisterType::Input) {
        return Status::Failed;
    }
    CInputVertexReads(m_Symbols, m_Symbols.InputHandles, GetExecWidth(), GetDispatchMode(), m_Plan.InputHeaderVectors)
        .EmitRead(list, instruction.Sources[source], source);
    return Status::Success;
}

// A register of the entry by its number, counted from the start of the entry, arrives in the source's own slot.
Status CRyssHullPhaseDecomposer::ReadURBOperand(const SURBOperandRead& read, COrvLIRInstructionList& list)
{
    if (read.Kind != URBOperand::HullOutputEntry) {
        return Status::Failed;
    }
    return ReadVector(list, read.Offset, read.IsRelative, read.Source, m_Symbols.SourceStaging(read.Source));
}

// Each slot of the read names the patch's entry and the same vector of it, by its own offset in the header.
Status CRyssHullPhaseDecomposer::ReadVector(COrvLIRInstructionList& list, uint32_t vector, bool isRelative,
                                            uint32_t source, ValueNumber to)
{
    CParallelTranslator t = Translator(list);
    SPatchEntryRead read = {.EntryHeader = m_Symbols.ReadHeaderValue, .Vector = vector};
    if (isRelative) {
        read.Offset = t.SourceSlot(source);
    }
    EmitPatchEntryRead(t, GetDispatchMode(), read, to);
    return t.GetStatus();
}

// A message that takes the thread's header for its own, as a sampler's does, reads texel offsets from its dword 2,
// where the thread was given the place of the semaphores, its instance and its patch's counter. The program runs with
// that dword clear, and the kernel's code after the phase finds the header as it came.
void CRyssHullPhaseDecomposer::EmitHeaderClear(COrvLIRInstructionList& list)
{
    const ValueNumber header = m_Symbols.HeaderValue;
    EmitHeaderMove(list, m_Symbols.SavedHeaderValue, header);
    if (GetExecWidth() == kHullPatchConstantWidth) {
        // Four channels wide the dword lies in a value of its own, the lower half of the header.
        EmitLiteralMove(list, kHullPatchConstantWidth, header, 0, kMaskZ);
        return;
    }
    auto& clear = list.Append(CreateHSALUInstruction(list.GetContext(), HullALUOp::CLEAR_PAYLOAD_R02, GetExecWidth()));
    clear.Flags() = kNoMaskFlags;
    clear.SetDestination(0, header);
    clear.Destination().WriteMask = kMaskZ;
    clear.SetSource(0, header);
    clear.RecordSourceLiteral(0, 0);
}

// The whole header, whichever channels run.
void CRyssHullPhaseDecomposer::EmitHeaderMove(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from)
{
    auto& copy =
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, GetExecWidth(), 1));
    copy.Flags() = kNoMaskFlags;
    copy.SetDestination(0, to);
    copy.SetSource(0, from);
}

// The phases after this one find the payload as the thread received it.
void CRyssHullPhaseDecomposer::KeepPayload(COrvLIRInstructionList& list)
{
    for (ValueNumber value = 0; value < m_Symbols.FixedValueCount; ++value) {
        auto& use =
            list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, GetExecWidth(), 1));
        use.SetSource(0, value);
        use.Attributes().UseMark = true;
    }
}

void CRyssHullPhaseDecomposer::EditHeader(CParallelTranslator& t, ValueNumber header, const SURBHeaderEdit& edit)
{
    EmitHeaderEdit(t.List, GetExecWidth(), GetDispatchMode(), header, edit);
}

CRyss_0HullShaderControlPointDecomposer::CRyss_0HullShaderControlPointDecomposer(const Platform::SAdapterInfo& adapter,
                                                                                 const CControlPointShader& phase,
                                                                                 CRyssHullShaderSymbolTable& symbols,
                                                                                 const SHullPhasePlan& plan)
    : CRyssHullPhaseDecomposer(adapter, phase, symbols, plan)
{
}

// An output written so far, counted from the first output control point, arrives in the source's own slot.
Status CRyss_0HullShaderControlPointDecomposer::ReadURBOperand(const SURBOperandRead& read,
                                                               COrvLIRInstructionList& list)
{
    if (read.Kind != URBOperand::OutputRegister) {
        return CRyssHullPhaseDecomposer::ReadURBOperand(read, list);
    }
    return ReadVector(list, kVectorsPerRow * m_Plan.Entry.GetFirstControlPointRow() + read.Offset, read.IsRelative,
                      read.Source, m_Symbols.SourceStaging(read.Source));
}

// The upper half takes the next control point; one beyond the patch's last does nothing.
void CRyss_0HullShaderControlPointDecomposer::EmitGuard(CParallelTranslator& t)
{
    const SValue id{m_Symbols.OutputControlPointIdValue};
    t.Alu(ParallelOp::SHL_I, id, {SValue{m_Symbols.ThreadIndexValue}, SValue::Int(1)});
    auto& upper =
        t.List.Append(CreateHSALUInstruction(t.List.GetContext(), HullALUOp::UADD_I_UPPER_HALF, kControlPointWidth));
    upper.SetDestination(0, id.First);
    upper.SetSource(0, id.First);
    upper.RecordSourceLiteral(0, 1);
    if (m_Plan.LoopsOverControlPoints) {
        t.Record(static_cast<COrvChannelParallelShaderDecomposer&>(GetChannelDecomposer()).Flow().EmitLoop(t.List));
    }
    t.EmitIfCompareImmediate(id.Channel(0), LIRCondition::Less, m_Phase.HullDescription().OutputControlPointCount);
}

// Each half goes on to the control point two further on, and leaves the loop once that lies beyond the last.
void CRyss_0HullShaderControlPointDecomposer::EmitGuardEnd(CParallelTranslator& t)
{
    t.EmitEndIf();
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
Status CRyss_0HullShaderControlPointDecomposer::EmitPassThrough(COrvLIRInstructionList& list)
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

// Each half writes its control point's registers, in order, where its rows begin. A register that the phase does not
// declare keeps its place, so that every later stage finds register r of a control point r vectors into it.
void CRyss_0HullShaderControlPointDecomposer::EmitWrites(CParallelTranslator& t)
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
    auto& all = list.Append(CreateCPURBMessageHeaderInstruction(
        list.GetContext(), URBHeaderOp::SET_IMM_VALUE, kControlPointWidth, GetDispatchMode(), kEnableAllURBChannels));
    all.SetDestination(0, m_Symbols.WriteHeaderValue);
    all.SetSource(0, m_Symbols.WriteHeaderValue);
    all.Flags() = kNoMaskFlags;
    EmitSlotOffsets(list, kControlPointWidth, GetDispatchMode(), m_Symbols.WriteHeaderValue, offset.First);
    const uint32_t registers = kVectorsPerRow * entry.ControlPointRows;
    for (uint32_t first = 0; first < registers; first += kMostRegistersInAWrite) {
        const uint32_t count = std::min(kMostRegistersInAWrite, registers - first);
        auto& write = list.Append(CreateCPURBAccessInstruction(
            list.GetContext(), URBAccessOp::WRITE_HWORD, kControlPointWidth, 1 + count, 0,
            {.Mode = GetDispatchMode(), .GlobalOffset = first / kVectorsPerRow, .PerSlotOffset = true}));
        write.SetSource(0, m_Symbols.WriteHeaderValue);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t number = first + i;
            write.SetSource(1 + i,
                            IsOutputDeclared(number) ? m_Symbols.OutputValues[number] : m_Symbols.SourceStaging(0));
        }
    }
}

CRyss_0HullShaderPatchConstantDecomposer::CRyss_0HullShaderPatchConstantDecomposer(
    const Platform::SAdapterInfo& adapter, const CPatchConstantShader& phase, CRyssHullShaderSymbolTable& symbols,
    const SHullPhasePlan& plan)
    : CRyssHullPhaseDecomposer(adapter, phase, symbols, plan)
{
}

// The header's registers start as any output does; only the dwords of the factors leave them.
void CRyss_0HullShaderPatchConstantDecomposer::EmitPhasePrologue(CParallelTranslator& t)
{
    ScanTessellationFactorOutputs();
    const uint32_t packed = *EncodePackedVectorFloatImmediate({0, 0, 0, std::bit_cast<uint32_t>(1.0f)});
    for (uint32_t vector = 0; vector < SPatchEntryLayout::kHeaderRegisters; ++vector) {
        auto& reset =
            t.List.Append(CreateCPALUInstruction(t.List.GetContext(), ParallelOp::VFMOV_I, kHullPatchConstantWidth));
        reset.SetDestination(0, m_Symbols.FactorValues + vector);
        reset.RecordSourceLiteral(0, packed);
    }
    EmitInstanceNumber(t);
}

// The last register and component of the phase that carries a factor of a dword gives it.
void CRyss_0HullShaderPatchConstantDecomposer::ScanTessellationFactorOutputs()
{
    m_FactorSources = {};
    m_UpperHeaderMask = 0;
    m_LowerHeaderMask = 0;
    for (const uint32_t number : Outputs()) {
        const SShaderRegisterDeclType& output = Outputs()[number];
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            const std::optional<uint32_t> dword = FactorDwordOf(output.SystemValues[component]);
            if (!dword || (output.Mask >> component & 1) == 0) {
                continue;
            }
            m_FactorSources[*dword] = SFactorSource{number, component};
            if (*dword >= kComponentCount) {
                m_UpperHeaderMask |= 1u << (*dword - kComponentCount);
            } else {
                m_LowerHeaderMask |= 1u << *dword;
            }
        }
    }
}

// Which of its instances the thread runs: the kernel gives a phase the threads from the one it names on, so that a
// phase after others of its kind counts its instances from 0 whatever the instance counts of those before it.
void CRyss_0HullShaderPatchConstantDecomposer::EmitInstanceNumber(CParallelTranslator& t)
{
    const SValue instance{m_Symbols.PhaseInstanceIdValue};
    const SValue thread{m_Symbols.ThreadIndexValue};
    const uint32_t first = m_Plan.Thread;
    if (first == 0) {
        t.Move(instance, thread, ParallelOp::IMOV);
    } else {
        t.Alu(ParallelOp::IADD_I, instance, {thread, SValue::Int(0u - first)});
    }
}

void CRyss_0HullShaderPatchConstantDecomposer::EmitWrites(CParallelTranslator& t)
{
    EmitOutputWrites(t);
    GatherTessellationFactors(t);
    EmitHeaderSetup(t, m_UpperHeaderMask << kComponentCount | m_LowerHeaderMask, 0);
    EmitPatchHeaderWrite(t);
}

ComponentMask CRyss_0HullShaderPatchConstantDecomposer::MaskOf(uint32_t number) const
{
    return Outputs().IsDeclared(number) ? Outputs()[number].Mask : 0;
}

// Only the registers and components that the phase declares: the others belong to other phases. Outputs that follow
// one another from an even register on, with the same components, go in rows, at most 28 to a message; the others
// go one at a time.
void CRyss_0HullShaderPatchConstantDecomposer::EmitOutputWrites(CParallelTranslator& t)
{
    const CShaderOutputDecl& outputs = Outputs();
    if (outputs.GetDeclaredCount() == 0) {
        return;
    }
    const uint32_t highest = outputs.GetHighest();
    std::vector<bool> covered(highest + 1);
    for (uint32_t first = 0; first < highest;) {
        const auto continues = [&](uint32_t number) {
            return outputs.IsDeclared(number) && MaskOf(number) == MaskOf(first);
        };
        if (first % 2 != 0 || !outputs.IsDeclared(first) || !continues(first + 1)) {
            ++first;
            continue;
        }
        // A run ends on an odd register, so that it fills whole rows.
        uint32_t last = first + 1;
        for (uint32_t next = first + 1;; ++next) {
            if (!continues(next)) {
                last = (next - 1) % 2 != 0 ? next - 1 : next - 2;
                break;
            }
            if (next == highest) {
                last = highest % 2 != 0 ? highest : highest - 1;
                break;
            }
            if (next - first + 1 == kMostOutputsInARun) {
                last = next;
                break;
            }
        }
        std::fill(covered.begin() + first, covered.begin() + last + 1, true);
        EmitOutputRunWrite(t, first, last);
        first = last + 1;
    }
    for (const uint32_t number : outputs) {
        if (!covered[number]) {
            EmitSingleOutputWrite(t, number);
        }
    }
}

// A row of the message is two outputs, each in its half of a register.
void CRyss_0HullShaderPatchConstantDecomposer::EmitOutputRunWrite(CParallelTranslator& t, uint32_t first, uint32_t last)
{
    EmitHeaderSetup(t, BothHalves(MaskOf(first)), (SPatchEntryLayout::kHeaderRegisters + first) / kVectorsPerRow);
    std::vector<ValueNumber> outputs;
    for (uint32_t number = first; number <= last; ++number) {
        outputs.push_back(m_Symbols.OutputValues[number]);
    }
    EmitWrite(t, outputs, {.PerSlotOffset = true});
}

// The vector goes in the lower half of the message; the upper half's channels stay off.
void CRyss_0HullShaderPatchConstantDecomposer::EmitSingleOutputWrite(CParallelTranslator& t, uint32_t number)
{
    if (!Outputs().IsDeclared(number)) {
        return;
    }
    EmitHeaderSetup(t, MaskOf(number), SPatchEntryLayout::kHeaderRegisters + number);
    auto& write = t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::WRITE_OWORD,
                                                             kHullPatchConstantWidth, 2, 0,
                                                             {.Mode = GetDispatchMode(), .PerSlotOffset = true}));
    write.SetSource(0, m_Symbols.WriteHeaderValue);
    write.SetSource(1, m_Symbols.OutputValues[number]);
}

void CRyss_0HullShaderPatchConstantDecomposer::EmitWrite(CParallelTranslator& t, std::span<const ValueNumber> data,
                                                         SURBAccessAttributes attributes)
{
    attributes.Mode = GetDispatchMode();
    const auto count = static_cast<uint32_t>(data.size());
    auto& write = t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::WRITE_HWORD,
                                                             kHullPatchConstantWidth, 1 + count, 0, attributes));
    write.SetSource(0, m_Symbols.WriteHeaderValue);
    for (uint32_t i = 0; i < count; ++i) {
        write.SetSource(1 + i, data[i]);
    }
}

// Each factor goes into the dword of the header that the tessellator reads it from.
void CRyss_0HullShaderPatchConstantDecomposer::GatherTessellationFactors(CParallelTranslator& t)
{
    for (uint32_t dword = kPatchHeaderDwords; dword-- > 0;) {
        if (const std::optional<SFactorSource>& source = m_FactorSources[dword]) {
            EmitMaskedMove(t.List, kHullPatchConstantWidth, m_Symbols.FactorValues + dword / kComponentCount,
                           1u << dword % kComponentCount, m_Symbols.OutputValues[source->Register],
                           SILSwizzle::Replicate(source->Component));
        }
    }
}

// The channel mask leaves every dword without a factor as it was, dwords 0 and 1 always. The write is marked complete,
// as a vertex's last write is, though only a read's descriptor carries the mark.
void CRyss_0HullShaderPatchConstantDecomposer::EmitPatchHeaderWrite(CParallelTranslator& t)
{
    const ValueNumber header[] = {m_Symbols.FactorValues, m_Symbols.FactorValues + 1};
    EmitWrite(t, header, {.Complete = true});
}

void CRyss_0HullShaderPatchConstantDecomposer::EmitHeaderSetup(CParallelTranslator& t, uint32_t channelMask,
                                                               std::optional<uint32_t> offset)
{
    EditHeader(t, m_Symbols.WriteHeaderValue, ChannelMaskEdit(channelMask));
    if (offset) {
        EditHeader(t, m_Symbols.WriteHeaderValue, {.Value = *offset, .Dword = kURBSlotOffsetDword});
    }
}

// The channel decomposer splits what arrives in the spare slot into the source's own.
Status CRyss_0HullShaderPatchConstantDecomposer::ReadURBOperand(const SURBOperandRead& read,
                                                                COrvLIRInstructionList& list)
{
    const ValueNumber to = m_Symbols.SourceStaging(read.SpareSlot);
    switch (read.Kind) {
    case URBOperand::PatchConstant:
        return ReadPatchConstantFromURB(read.IsRelative, read.Offset, to, read.Source, list);
    case URBOperand::OutputControlPoint:
        return ReadOutputControlPointFromURB(read.IsRelative, read.Offset, to, read.Source, list);
    default:
        return CRyssHullPhaseDecomposer::ReadURBOperand(read, list);
    }
}

Status CRyss_0HullShaderPatchConstantDecomposer::ReadPatchConstantFromURB(bool isRelative, uint32_t offset,
                                                                          ValueNumber to, uint32_t source,
                                                                          COrvLIRInstructionList& list)
{
    return ReadVector(list, offset, isRelative, source, to);
}

// The output control points begin with the first whole row after the patch constants.
Status CRyss_0HullShaderPatchConstantDecomposer::ReadOutputControlPointFromURB(bool isRelative, uint32_t offset,
                                                                               ValueNumber to, uint32_t source,
                                                                               COrvLIRInstructionList& list)
{
    return ReadPatchConstantFromURB(isRelative, kVectorsPerRow * m_Plan.Entry.GetFirstControlPointRow() + offset, to,
                                    source, list);
}

Status CRyss_0HullShaderPatchConstantDecomposer::EmitPatchConstantWrites(COrvLIRInstructionList& list)
{
    CParallelTranslator t = Translator(list);
    std::vector<ValueNumber> outputs;
    for (const uint32_t number : Outputs()) {
        outputs.push_back(m_Symbols.OutputValues[number]);
    }
    uint32_t rowsWritten = 0;
    for (size_t first = 0; first < outputs.size(); first += kMostOutputsInARun) {
        const std::span<const ValueNumber> data =
            std::span(outputs).subspan(first, std::min(outputs.size() - first, size_t{kMostOutputsInARun}));
        EmitWrite(t, data, {.GlobalOffset = rowsWritten, .PerSlotOffset = true});
        rowsWritten += Plinth::DivideRoundingUp(static_cast<uint32_t>(data.size()), kVectorsPerRow);
    }
    return t.GetStatus();
}

} // namespace Orrin3D
