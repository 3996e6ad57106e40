#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/geometry_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/geometry_urb.h"
#include "orrin3d/hardware/work_commands.h"
#include "plinth/arithmetic.h"

#include <algorithm>

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

constexpr uint32_t kExecWidth = 8;
constexpr uint32_t kRowVectors = 2;

// The control word of a vertex, in z of the message header: the end and the start of a strip, and the primitive type.
constexpr uint32_t kControlComponent = 2;
constexpr uint32_t kStripEnd = 1u << 0;
constexpr uint32_t kStripStart = 1u << 1;
constexpr uint32_t kTypeShift = 2;

// The topologies that a Welk geometry thread can emit; the control word names them by the primitive command's codes.
constexpr PrimitiveTopology kOutputTopologies[] = {
    PrimitiveTopology::PointList,    PrimitiveTopology::LineList,      PrimitiveTopology::LineStrip,
    PrimitiveTopology::TriangleList, PrimitiveTopology::TriangleStrip, PrimitiveTopology::RectangleList,
};

std::optional<uint32_t> FirstControlWord(PrimitiveTopology topology)
{
    if (std::ranges::find(kOutputTopologies, topology) == std::end(kOutputTopologies)) {
        return std::nullopt;
    }
    // Each point is a strip of its own.
    const uint32_t end = topology == PrimitiveTopology::PointList ? kStripEnd : 0;
    return GetTopologyCode(topology) << kTypeShift | kStripStart | end;
}

// Whether the vertex of the emit at `index` is the last of its strip, where the program shows it without running: a
// cut or the end of the thread comes before any other emit. Flow control, a call, a label or the end of a subroutine
// in between leave it to be known only as the thread runs.
std::optional<bool> EndsStripAfter(const CShaderInstructionList& program, uint32_t index, bool isMainFunction)
{
    for (uint32_t next = index + 1; next < program.GetInstructionCount(); ++next) {
        const ILOpcode opcode = program.GetOpcode(next);
        if (IsILEmitOrCut(opcode)) {
            return opcode == ILOpcode::Cut;
        }
        if (IsILReturn(opcode)) {
            return isMainFunction ? std::optional<bool>(true) : std::nullopt;
        }
        if (IsILFlowControlOpcode(opcode) || IsILCallOrLabelOpcode(opcode)) {
            return std::nullopt;
        }
    }
    return isMainFunction ? std::optional<bool>(true) : std::nullopt;
}

// Whether some emit of the program may be followed by another emit or by a cut, depending on how the thread runs.
bool HasStripEndKnownOnlyAtRunTime(const CGeometryShader& shader)
{
    for (const CShaderFunction* function : shader.GetFunctions()) {
        if (function->ExcludedBody || (function->Kind == ShaderFunctionKind::Body && !function->InCallTree)) {
            continue;
        }
        const CShaderInstructionList& program = function->Instructions;
        for (uint32_t index = 0; index < program.GetInstructionCount(); ++index) {
            if (program.GetOpcode(index) == ILOpcode::Emit &&
                !EndsStripAfter(program, index, function == shader.GetMainFunction())) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

CWelk_0GeometryShaderDecomposer::CWelk_0GeometryShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                 const CGeometryShader& shader,
                                                                 COrvGeometryShaderSymbolTable& symbols,
                                                                 const SGeometryKernelPlan& plan)
    : COrvShaderDecomposer(adapter, shader, kExecWidth, symbols), m_Symbols(symbols),
      m_Description(shader.Description()), m_Plan(plan),
      m_Channels(CreateChannelParallelShaderDecomposer(*this, symbols)),
      m_Layout(GetVertexEntryLayout(shader.Declarations())),
      m_DefersVertices(plan.CountsAtRunTime || HasStripEndKnownOnlyAtRunTime(shader))
{
    m_Layout.HeaderSize = plan.WritesVertexHeader ? m_Layout.HeaderSize : 0;
    if (StreamsAtRunTime()) {
        for (const SStreamOutputDeclaration& entry : StreamedEntries()) {
            if (std::ranges::count(m_StreamedRegisters, entry.Register) == 0) {
                m_StreamedRegisters.push_back(entry.Register);
            }
        }
        // One more slot for the vertex's place in its strip.
        symbols.VertexScratchSize =
            m_Description.MaxOutputVertexCount * (static_cast<uint32_t>(m_StreamedRegisters.size()) + 1);
    }
}

CWelk_0GeometryShaderDecomposer::~CWelk_0GeometryShaderDecomposer() = default;

Status CWelk_0GeometryShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    const std::optional<uint32_t> control = FirstControlWord(m_Description.OutputTopology);
    if (!control) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(ScanVertexOutputs(Outputs(), m_HeaderOutputs));
    if (m_Plan.WritesVertexHeader && !m_HeaderOutputs.Position) {
        return Status::Failed;
    }
    EmitKernelTraceBegin(list);
    EmitRegisterDefaults(list, kExecWidth, GetShader().Declarations(), m_Symbols, kZeroStart);
    EmitRegisterCopy(list, kExecWidth, m_Symbols.WriteHeaderValue, m_Symbols.HeaderValue);
    EmitLiteralMove(list, kExecWidth, m_Symbols.ControlValue, 0);
    EmitLiteralMove(list, kExecWidth, m_Symbols.ControlValue, *control, 1u << kControlComponent);
    if (GetShader().Declarations().UsesPrimitiveId) {
        SDecodedILInstruction nop(ILOpcode::Nop);
        CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
        t.Move(SValue{m_Symbols.PrimitiveIdValue}, SValue{m_Symbols.HeaderValue}.Channel(1), ParallelOp::IMOV);
        RETURN_IF_FAILED(t.GetStatus());
    }
    StoreIndexedInputs(list);
    if (m_Plan.StreamOutput) {
        RETURN_IF_FAILED(BeginStreamOutput(list));
    }
    EmitSetIPStack(list);
    return Status::Success;
}

// Inputs with a relative index are read from scratch memory, where each lies at its number in the symbol table.
void CWelk_0GeometryShaderDecomposer::StoreIndexedInputs(COrvLIRInstructionList& list)
{
    if (m_Symbols.InputScratchSize == 0) {
        return;
    }
    for (uint32_t number = 0; number < m_Symbols.InputScratchSize; ++number) {
        const ValueNumber input = m_Symbols.NewValue();
        auto& replicate = list.Append(
            CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
        replicate.SetDestination(0, input);
        replicate.SetSourceFixedRegisterReplicated(0, m_Symbols.InputValues[number / 2], number % 2 * kComponentCount);
        auto& store = list.Append(
            CreateDataMovementInstruction(list.GetContext(), DataMovementOp::WRITEBLOCKSCRATCHREG_I, kExecWidth, 1));
        store.SetSource(0, m_Symbols.HeaderValue);
        store.SetSource(1, input);
        store.RecordSourceLiteral(0, number);
    }
}

Status CWelk_0GeometryShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    switch (position.Instruction.Opcode) {
    case ILOpcode::Cut:
        return DecomposeCut(list);
    case ILOpcode::Emit:
        return DecomposeEmit(list, EndsStripAfter(position.Program, position.Index, IsMainFunction()).value_or(false));
    case ILOpcode::EmitThenCut:
        RETURN_IF_FAILED(DecomposeEmit(list, true));
        return DecomposeCut(list);
    default:
        return COrvShaderDecomposer::DecomposeInstruction(position, list);
    }
}

// The vertex goes out at once; the write that completes it allocates the entry of the next one. Emits past the
// greatest number that the shader declares are dropped. A vertex ends its strip where the program shows that it is the
// last before a cut or the thread's end, and where it is the last that the shader may emit. Where only the running
// thread knows what follows, the vertex is written without completing it and waits for the next emit, cut or the
// thread's end, whose write completes it with the control word that says whether it ends its strip.
Status CWelk_0GeometryShaderDecomposer::DecomposeEmit(COrvLIRInstructionList& list, bool endsStrip)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue control = {m_Symbols.ControlValue};
    const SValue header = {m_Symbols.WriteHeaderValue};
    t.EmitIfCompareImmediate(control.Channel(0), LIRCondition::Less, m_Description.MaxOutputVertexCount);
    if (m_DefersVertices) {
        RETURN_IF_FAILED(t.GetStatus());
        RETURN_IF_FAILED(EmitDeferredVertex(list, DeferredVertexEnd::Continues));
    }
    const std::vector<ValueNumber> vertex =
        GatherGeometryVertex(list, m_Layout, m_HeaderOutputs, Outputs(), m_Symbols,
                             [&](uint32_t number, ValueNumber copy) { LoadOutput(list, number, copy); });
    if (!m_DefersVertices) {
        t.Move({header, 1u << kControlComponent}, control.Channel(kControlComponent), ParallelOp::IMOV);
        const auto endStrip = [&] {
            t.Alu(ParallelOp::UOR_I, {header, 1u << kControlComponent},
                  {header.Channel(kControlComponent), SValue::Int(kStripEnd)});
        };
        if (endsStrip) {
            endStrip();
        } else {
            t.EmitIfCompareImmediate(control.Channel(0), LIRCondition::Equal, m_Description.MaxOutputVertexCount - 1);
            endStrip();
            t.EmitEndIf();
        }
    }

    const auto size = static_cast<uint32_t>(vertex.size());
    for (uint32_t first = 0; first < size || first == 0; first += COrvGSURBInstruction::kMaxData) {
        const uint32_t count = std::min(size - first, COrvGSURBInstruction::kMaxData);
        const bool completes = first + count == size && !m_DefersVertices;
        auto& write = list.Append(CreateGSURBInstruction(
            list.GetContext(), GeometryURBOp::URB_WRITE, count,
            {.GlobalOffset = first / kRowVectors, .Used = true, .Complete = completes, .Allocate = completes}));
        for (uint32_t i = 0; i < count; ++i) {
            write.SetSource(i, vertex[first + i]);
        }
        write.SetSource(count, header.First);
        if (completes) {
            const SValue next = t.NewValue();
            write.SetDestination(0, next.First);
            t.Move({header, kMaskX}, next.Channel(0), ParallelOp::IMOV);
            break;
        }
    }
    if (StreamsAtRunTime()) {
        RETURN_IF_FAILED(t.GetStatus());
        RETURN_IF_FAILED(SaveStreamedVertex(list));
    }
    if (m_DefersVertices) {
        t.Alu(ParallelOp::MOV_I, {control, kMaskY}, {SValue::Int(1)});
    } else {
        t.Alu(ParallelOp::UAND_I, {control, 1u << kControlComponent},
              {control.Channel(kControlComponent), SValue::Int(~kStripStart)});
    }
    t.Alu(ParallelOp::UADD_I, {control, kMaskX}, {control.Channel(0), SValue::Int(1)});
    t.EmitEndIf();
    RETURN_IF_FAILED(t.GetStatus());
    return m_Plan.StreamOutput && !StreamsAtRunTime() ? StreamVertex(list) : Status::Success;
}

// The write that completes the vertex waiting in its entry, if there is one (y of the control register), with the
// control word that it was emitted with and, where nothing follows it in its strip, the end flag. A vertex that
// another emit follows has taken the start of its strip with it, and the write allocates the entry of the next one
// unless the thread ends.
Status CWelk_0GeometryShaderDecomposer::EmitDeferredVertex(COrvLIRInstructionList& list, DeferredVertexEnd end)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue control = {m_Symbols.ControlValue};
    const SValue header = {m_Symbols.WriteHeaderValue};
    const ComponentMask controlWord = 1u << kControlComponent;
    t.EmitIfCompareImmediate(control.Channel(1), LIRCondition::Equal, 1);
    t.Move({header, controlWord}, control.Channel(kControlComponent), ParallelOp::IMOV);
    if (end != DeferredVertexEnd::Continues) {
        t.Alu(ParallelOp::UOR_I, {header, controlWord}, {header.Channel(kControlComponent), SValue::Int(kStripEnd)});
    }
    const bool allocates = end != DeferredVertexEnd::EndsThread;
    auto& write = list.Append(CreateGSURBInstruction(list.GetContext(), GeometryURBOp::URB_WRITE, 0,
                                                     {.Used = true, .Complete = true, .Allocate = allocates}));
    write.SetSource(0, header.First);
    if (allocates) {
        const SValue next = t.NewValue();
        write.SetDestination(0, next.First);
        t.Move({header, kMaskX}, next.Channel(0), ParallelOp::IMOV);
    }
    if (end == DeferredVertexEnd::Continues) {
        t.Alu(ParallelOp::UAND_I, {control, controlWord},
              {control.Channel(kControlComponent), SValue::Int(~kStripStart)});
    } else {
        t.Alu(ParallelOp::MOV_I, {control, kMaskY}, {SValue::Int(0)});
    }
    t.EmitEndIf();
    return t.GetStatus();
}

Status CWelk_0GeometryShaderDecomposer::DecomposeCut(COrvLIRInstructionList& list)
{
    m_StripVertices = 0;
    m_Window.clear();
    if (m_DefersVertices) {
        RETURN_IF_FAILED(EmitDeferredVertex(list, DeferredVertexEnd::EndsStrip));
    }
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue control = {m_Symbols.ControlValue};
    t.Alu(ParallelOp::UOR_I, {control, 1u << kControlComponent},
          {control.Channel(kControlComponent), SValue::Int(kStripStart)});
    if (StreamsAtRunTime()) {
        t.Alu(ParallelOp::MOV_I, {SValue{m_StripPosition}, kMaskX}, {SValue::Int(0)});
    }
    return t.GetStatus();
}

// Welk keeps the outputs of an indexed range in scratch memory.
void CWelk_0GeometryShaderDecomposer::LoadOutput(COrvLIRInstructionList& list, uint32_t number, ValueNumber copy)
{
    if (!IsOutputIndexed(number)) {
        return EmitRegisterCopy(list, kExecWidth, copy, m_Symbols.OutputValues[number]);
    }
    auto& read = list.Append(
        CreateDataMovementInstruction(list.GetContext(), DataMovementOp::READDUALSCRATCHREG_I, kExecWidth, 1));
    read.SetSource(0, m_Symbols.HeaderValue);
    read.SetDestination(0, copy);
    read.RecordSourceLiteral(0, m_Symbols.GetOutputScratchBase() + number);
    read.Attributes().OutputWriteCount = MessageCounts().OutputWrites;
}

// The last write hands no vertex on.
Status CWelk_0GeometryShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    if (m_DefersVertices) {
        RETURN_IF_FAILED(EmitDeferredVertex(list, DeferredVertexEnd::EndsThread));
    }
    if (m_Plan.StreamOutput) {
        RETURN_IF_FAILED(FinishStreamOutput(list));
    }
    EmitKernelTraceEnd(list);
    auto& write =
        list.Append(CreateGSURBInstruction(list.GetContext(), GeometryURBOp::URB_WRITE, 0, {.EndOfThread = true}));
    write.SetSource(0, m_Symbols.WriteHeaderValue);
    EmitHeaderUse(list);
    return Status::Success;
}

} // namespace Orrin3D
