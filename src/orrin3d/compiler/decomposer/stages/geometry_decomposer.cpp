/*
 * Lowers a geometry shader into a thread that writes its vertices to a URB entry as they are
 * emitted and finishes with the control data and vertex counts. Counting takes one of two ways,
 * chosen by the plan: in the control register while the thread runs, or in members of the
 * decomposer while compiling. The prologue sets up the write header, the counters and, for the
 * first way, a loop around the whole program that a full vertex count can leave; the epilogue
 * closes that loop, releases the inputs and sends the last message. The entry layout is shared by
 * both, so the sizes computed for it must agree with the steps by which emits advance.
 */
#include "orrin3d/compiler/decomposer/stages/geometry_decomposer.h"

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/parallel/control_data.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

constexpr uint32_t kMaxMessageData = 14; // registers of one URB message besides its header
constexpr uint32_t kVectorDwords = 4;
// A row has 256 bits: one bit a vertex for cuts, two for stream numbers, which halves the vertices
// it can cover.
constexpr uint32_t kCutsPerRow = 256;
constexpr uint32_t kStreamsPerRow = 128;
constexpr uint32_t kStreamBits = 2;
constexpr uint32_t kDwordBits = 32;
// Beyond these the control data runs over more than one register.
constexpr uint32_t kCutsPerVector = 128;
constexpr uint32_t kStreamsPerVector = 64;
// Byte n of the lane bits is 1 << n.
constexpr uint32_t kLaneBitsLow = 0x08040201;
constexpr uint32_t kLaneBitsHigh = 0x80402010;
// Every third vertex of a list ends its primitive.
constexpr uint32_t kListVertices = 3;

// The header of the thread carries the instance number above each handle, and the semaphore in dword 2, which
// later carries the vertex counts.
constexpr SURBHeaderEdit kClearFirstInstance = {.Value = 0, .Dword = 0, .Shift = 27, .Width = 5};
constexpr SURBHeaderEdit kClearSecondInstance = {.Value = 0, .Dword = 1, .Shift = 27, .Width = 5};
constexpr uint32_t kCountDword = 2;

// Puts the same count in both 16-bit halves, one for each instance: 3 becomes 0x00030003. The
// count has to fit in 16 bits, or it would spill into the upper half.
uint32_t CountsWord(uint32_t count)
{
    return count << 16 | count;
}

// A vertex without its header is only streamed out.
SVertexEntryLayout VertexLayoutOf(const CGeometryShader& shader, const SGeometryKernelPlan& plan)
{
    SVertexEntryLayout layout = GetVertexEntryLayout(shader.Declarations());
    layout.HeaderSize = plan.WritesVertexHeader ? layout.HeaderSize : 0;
    return layout;
}

// One move for each different dword.
void EmitVectorLiteral(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to,
                       std::span<const uint32_t> dwords)
{
    // The first move fills all four components and later ones overwrite only those that differ, so
    // the order matters. For {5, 0, 5, 0} the first pass writes 5 everywhere and leaves y and w
    // missing; the second writes 0 to those two.
    for (ComponentMask missing = kMaskXYZW; missing != 0;) {
        const uint32_t value = dwords[static_cast<uint32_t>(std::countr_zero(missing))];
        ComponentMask equal = 0;
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            equal |= dwords[component] == value ? 1u << component : 0;
        }
        EmitLiteralMove(list, execWidth, to, value, missing == kMaskXYZW ? kMaskXYZW : equal & missing);
        missing &= ~equal;
    }
}

} // namespace

// The instructions of the frame, made with the means of the channel decomposer.
class CRyss_0GeometryShaderDecomposer::CThreadCode {
public:
    // The frame's code belongs to no instruction of the program, so the translator is given a Nop
    // in place of one.
    CThreadCode(CRyss_0GeometryShaderDecomposer& stage, COrvLIRInstructionList& list)
        : m_Stage(stage), m_Symbols(stage.m_Symbols), m_List(list),
          m_Translator(static_cast<COrvChannelParallelShaderDecomposer&>(*stage.m_Channels), m_Instruction, list)
    {
    }

    Status GetStatus() const { return m_Translator.GetStatus(); }
    CParallelTranslator& Translator() { return m_Translator; }
    uint32_t Width() const { return m_Stage.GetExecWidth(); }
    URBDispatchMode Mode() const { return m_Stage.m_Plan.Mode; }
    // Component 0 of the control register counts the vertices emitted, and component 3 holds the
    // offset of the next vertex write.
    SValue Control(uint32_t channel) const { return SValue{m_Symbols.ControlValue}.Channel(channel); }

    // The write mask selects one component, so the count and the offset advance independently. The
    // channel mask stays in force, so an instance that is switched off keeps its values.
    void AddToControl(uint32_t channel, uint32_t amount)
    {
        m_Translator.Alu(ParallelOp::UADD_I, {SValue{m_Symbols.ControlValue}, 1u << channel},
                         {Control(channel), SValue::Int(amount)});
    }

    // Source and destination are the same header, so the fields outside the edit carry over. The
    // write ignores the channel mask, as the header belongs to the whole thread.
    void EditHeader(const SURBHeaderEdit& edit)
    {
        auto& header = m_List.Append(CreateCPURBMessageHeaderInstruction(
            m_List.GetContext(), URBHeaderOp::SET_IMM_VALUE, Width(), Mode(), edit));
        header.SetDestination(0, m_Symbols.WriteHeaderValue);
        header.SetSource(0, m_Symbols.WriteHeaderValue);
        header.Flags() = kNoMaskFlags;
    }

    // The field of each instance's header takes component `channel` of the control register.
    void SetHeaderFromControl(uint32_t dword, uint32_t shift, uint32_t width, uint32_t channel, bool perInstance)
    {
        // Two instances share a register at width 8. With `perInstance` each has a dword of its
        // own, the second at dword + 1; otherwise both share one dword side by side, so a 16-bit
        // count of the second instance lands at bit 16.
        for (uint32_t instance = 0; instance < (Width() == 8 ? 2u : 1u); ++instance) {
            const SURBHeaderEdit edit = {.Dword = dword + (perInstance ? instance : 0),
                                         .Shift = shift + (perInstance ? 0 : width * instance),
                                         .Width = width,
                                         .UpperHalf = instance != 0};
            auto& header = m_List.Append(CreateCPURBMessageHeaderInstruction(
                m_List.GetContext(), URBHeaderOp::SET_DYN_VALUE, Width(), Mode(), edit));
            header.SetDestination(0, m_Symbols.WriteHeaderValue);
            header.SetSource(0, m_Symbols.WriteHeaderValue);
            header.SetSource(1, m_Symbols.ControlValue);
            header.Source(1).Swizzle = SILSwizzle::Replicate(channel);
            header.Flags() = kNoMaskFlags;
        }
    }

    // `offset` is the message's offset in the entry, in rows, or in vectors for a write of one: fixed, or else the
    // thread's own.
    void WriteURB(std::span<const ValueNumber> data, std::optional<uint32_t> offset, bool isLast,
                  URBAccessOp opcode = URBAccessOp::WRITE_HWORD)
    {
        // Without a fixed offset, the header's slot offsets are refreshed from control w just
        // before the message. A caller must therefore advance w after the write, not before it.
        if (!offset) {
            SetHeaderFromControl(kURBSlotOffsetDword, 0, 32, 3, true);
        }
        const auto count = static_cast<uint32_t>(data.size());
        // The header is source 0 and the data follow from source 1. Empty data is allowed: the
        // epilogue sends such a message only to end the thread.
        auto& write = m_List.Append(CreateCPURBAccessInstruction(m_List.GetContext(), opcode, Width(), 1 + count, 0,
                                                                 {.Mode = Mode(),
                                                                  .GlobalOffset = offset.value_or(0),
                                                                  .PerSlotOffset = !offset,
                                                                  .EndOfThread = isLast,
                                                                  .Complete = isLast}));
        write.SetSource(0, m_Symbols.WriteHeaderValue);
        for (uint32_t i = 0; i < count; ++i) {
            write.SetSource(1 + i, data[i]);
        }
    }

    // Control x - 1: the number of the vertex emitted last.
    ValueNumber LastVertex()
    {
        // Adding ~0u subtracts 1. With no vertex emitted the result would wrap around, so callers
        // make sure that the count is at least 1.
        const SValue last = m_Translator.NewValue();
        m_Translator.Alu(ParallelOp::IADD_I, last, {Control(0), SValue::Int(~0u)});
        return last.First;
    }

    // Sets the cut bit or the stream number of the vertex emitted last in the block held in
    // registers. The count must already include that vertex.
    void MarkControlData(ControlDataOp opcode, uint32_t stream)
    {
        const uint32_t blockSize = 2 * m_Stage.m_ControlDataSize;
        const uint32_t perVector = opcode == ControlDataOp::URB_HEADER_SET_CUT ? kCutsPerVector : kStreamsPerVector;
        // Decides by the declared maximum, not by the vertex at hand, whether the marked bits may
        // lie beyond the first register. With a maximum of 100, cuts stay within one register (100
        // <= 128), but stream numbers do not (100 > 64).
        const bool spans = m_Stage.m_Description.MaxOutputVertexCount > perVector;
        const ValueNumber vertex = LastVertex();
        auto& mark =
            m_List.Append(CreateGSURBHeaderInstruction(m_List.GetContext(), opcode, Width(), blockSize, spans, stream));
        mark.SetSource(0, m_Symbols.ControlDataValues);
        mark.SetSource(1, vertex);
        mark.Source(1).Swizzle = "x";
        if (opcode == ControlDataOp::URB_HEADER_SET_CUT) {
            mark.SetSource(2, m_Symbols.LaneBitsValue);
        }
        // The block is read and written back in place, so marks from earlier vertices accumulate.
        // The second destination is a new value for the instruction's own use.
        mark.SetDestination(0, m_Symbols.ControlDataValues);
        mark.SetDestination(1, m_Symbols.NewValue());
        if (mark.GetFlagDestinationCount() != 0) {
            mark.FlagDestination().SetConsecutive(m_Symbols.NewValue());
        }
    }

private:
    CRyss_0GeometryShaderDecomposer& m_Stage;
    CRyssGeometryShaderSymbolTable& m_Symbols;
    COrvLIRInstructionList& m_List;
    // Declared before m_Translator, because members are initialized in declaration order and the
    // translator's constructor takes it.
    SDecodedILInstruction m_Instruction{ILOpcode::Nop};
    CParallelTranslator m_Translator;
};

// Yields null for generations not listed, and also on Ryss when the symbol table is not the Ryss
// one, so the caller has to test the result.
std::unique_ptr<COrvShaderDecomposer> CreateGeometryShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                     const CGeometryShader& shader,
                                                                     COrvGeometryShaderSymbolTable& symbols,
                                                                     const SGeometryKernelPlan& plan)
{
    switch (adapter.Platform.Generation) {
    case Platform::Generation::Welk:
        return std::make_unique<CWelk_0GeometryShaderDecomposer>(adapter, shader, symbols, plan);
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        if (CRyssGeometryShaderSymbolTable* ryss = symbols.RyssSymbols()) {
            return std::make_unique<CRyss_0GeometryShaderDecomposer>(adapter, shader, *ryss, plan);
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// Returns the registers of one vertex in the order in which they are written: first the header, if
// the layout has one, then a new copy of each output. `loadOutput` fills each copy, which lets
// callers choose where the outputs come from.
std::vector<ValueNumber> GatherGeometryVertex(COrvLIRInstructionList& list, const SVertexEntryLayout& layout,
                                              const SVertexHeaderOutputs& header, const CShaderOutputDecl& outputs,
                                              COrvGeometryShaderSymbolTable& symbols,
                                              const std::function<void(uint32_t number, ValueNumber copy)>& loadOutput)
{
    std::vector<ValueNumber> vertex;
    for (uint32_t i = 0; i < layout.HeaderSize; ++i) {
        vertex.push_back(symbols.VertexHeaderValues + i);
    }
    CRegisterTable copies(outputs.GetTableSize());
    for (const uint32_t number : outputs) {
        vertex.push_back(symbols.NewValue());
        copies.Set(number, vertex.back());
        loadOutput(number, vertex.back());
    }
    // The header is built from the copies, not from the program's output registers, so this has to
    // follow the loop that loads them.
    if (layout.HeaderSize != 0) {
        EmitVertexHeader(list, layout, header, symbols.VertexHeaderValues,
                         [&](uint32_t number) { return copies[number]; });
    }
    return vertex;
}

SGeometryEntryLayout GetGeometryEntryLayout(const CGeometryShader& shader, const SGeometryKernelPlan& plan)
{
    const SGeometryShaderDescription& description = shader.Description();
    const bool isPointList = description.OutputTopology == PrimitiveTopology::PointList ||
                             description.OutputTopology == PrimitiveTopology::PointListBackFace;
    // When vertices are counted at run time, the declared maximum is the only bound known here;
    // otherwise the plan's own count gives a tighter block.
    const uint32_t bound = plan.CountsAtRunTime ? description.MaxOutputVertexCount : plan.EmitCount;
    SGeometryEntryLayout layout;
    // Streams take precedence over cuts, and point lists need no cuts, as each point is a
    // primitive of its own. In the remaining cases there is no control data. A bound of 300 takes
    // 3 rows for stream numbers but 2 for cuts.
    if (plan.UsesStreams) {
        layout.Format = ControlDataFormat::StreamNumbers;
        layout.ControlDataSize = Plinth::DivideRoundingUp(bound, kStreamsPerRow);
    } else if (plan.UsesCuts && !isPointList) {
        layout.Format = ControlDataFormat::CutBits;
        layout.ControlDataSize = Plinth::DivideRoundingUp(bound, kCutsPerRow);
    }
    const uint32_t size = VertexLayoutOf(shader, plan).GetSize();
    // Each message rounds up to whole rows by itself, just as DecomposeEmit advances its offset;
    // the two must stay in step or vertices would lie where the layout does not expect them. At
    // two vectors a row, 17 vectors make messages of 14 and 3, hence 7 + 2 = 9 rows.
    for (uint32_t first = 0; first < size; first += kMaxMessageData) {
        layout.VertexRows += Plinth::DivideRoundingUp(std::min(size - first, kMaxMessageData), kURBRowVectors);
    }
    // Without a header, a vertex of one vector is the shader's only output register.
    layout.HasSingleVectorVertices = plan.PacksSingleRegisterVertices && size == 1;
    return layout;
}

CRyss_0GeometryShaderDecomposer::CRyss_0GeometryShaderDecomposer(const Platform::SAdapterInfo& adapter,
                                                                 const CGeometryShader& shader,
                                                                 CRyssGeometryShaderSymbolTable& symbols,
                                                                 const SGeometryKernelPlan& plan)
    : COrvShaderDecomposer(adapter, shader, plan.Mode == URBDispatchMode::Single ? 4 : 8, symbols), m_Symbols(symbols),
      m_Description(shader.Description()), m_Plan(plan),
      m_Channels(CreateChannelParallelShaderDecomposer(*this, symbols))
{
    // Everything about the entry is taken from the shared layout function, so that the kernel
    // writes what the layout describes to other callers.
    const SGeometryEntryLayout entry = GetGeometryEntryLayout(shader, plan);
    m_Format = entry.Format;
    m_ControlDataSize = entry.ControlDataSize;
    m_HasSingleVectorVertices = entry.HasSingleVectorVertices;
    m_FirstVertexOffset = entry.GetFirstVertexOffset();
    // Sized in dwords and zeroed, since bits are only ever ORed in. Zero means no cut, or stream
    // 0.
    m_StaticControlData.assign(m_ControlDataSize * kURBRowVectors * kVectorDwords, 0);
    if (m_Format == ControlDataFormat::CutBits && m_Description.OutputsLists) {
        // Vertices 2, 5, 8 and so on get their cut bits in advance, up to the end of the block.
        // Vertex 32, for example, is bit 0 of dword 1. Explicit cuts are ignored for lists
        // afterwards.
        for (uint32_t vertex = kListVertices - 1; vertex < m_StaticControlData.size() * kDwordBits;
             vertex += kListVertices) {
            m_StaticControlData[vertex / kDwordBits] |= 1u << vertex % kDwordBits;
        }
    }
    m_Layout = VertexLayoutOf(shader, plan);
    // If emits lie inside loops or switches, one break would leave only the innermost of them, so
    // the vertex limit is tested again after the inner loops end.
    m_ExitsLoops = plan.CountsAtRunTime && m_Description.Emits.EmitsInLoopOrSwitch;
    // Vertices start behind the control data, whose space is reserved even though it is written
    // last.
    m_NextVertexOffset = m_FirstVertexOffset;
}

CRyss_0GeometryShaderDecomposer::~CRyss_0GeometryShaderDecomposer() = default;

// The cuts of a list are known while compiling, every third vertex; its stream numbers are not, and are still counted
// as the thread runs.
bool CRyss_0GeometryShaderDecomposer::BuildsControlDataAtRunTime() const
{
    return m_Plan.CountsAtRunTime && m_Format &&
           !(m_Format == ControlDataFormat::CutBits && m_Description.OutputsLists);
}

Status CRyss_0GeometryShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    // The outputs are scanned first because the vertex header draws on them; a header without a
    // position cannot be built, so the stage fails before emitting code.
    RETURN_IF_FAILED(ScanVertexOutputs(Outputs(), m_HeaderOutputs));
    if (m_Plan.WritesVertexHeader && !m_HeaderOutputs.Position) {
        return Status::Failed;
    }
    const uint32_t width = GetExecWidth();
    EmitKernelTraceBegin(list);
    EmitRegisterDefaults(list, width, GetShader().Declarations(), m_Symbols);

    CThreadCode code(*this, list);
    // Writes use a copy of the thread's header, so the edits below do not disturb the original,
    // which the rest of the prologue still reads.
    EmitRegisterCopy(list, width, m_Symbols.WriteHeaderValue, m_Symbols.HeaderValue);
    for (const SURBHeaderEdit& edit : {kClearFirstInstance, kClearSecondInstance, kEnableAllURBChannels,
                                       SURBHeaderEdit{.Value = 0, .Dword = kCountDword}}) {
        code.EditHeader(edit);
    }
    // A message that takes the thread's header for its own, as a sampler's does, reads texel offsets from its dword 2,
    // where a thread that shares its inputs was given the place of its primitive's counter. What the end of the thread
    // needs of the counter is taken first, and the program runs with the dword clear.
    if (m_Plan.CountsArrivals()) {
        // Both values depend on dword 2 of the thread's header, so they must be taken before the
        // edit below clears it.
        m_ArrivalCounter = EmitInstanceHeader(list);
        m_ArrivalOffset = CInputVertexReads::EmitCounterOffset(code.Translator(), m_Symbols.HeaderValue);
    }
    EmitHeaderEdit(list, width, m_Plan.Mode, m_Symbols.HeaderValue, {.Value = 0, .Dword = kCountDword});
    if (m_Plan.CountsAtRunTime) {
        // The count starts at 0 and the write offset at the first vertex. Both are set before the
        // loop around the program opens, so they are set once.
        EmitLiteralMove(list, width, m_Symbols.ControlValue, 0, kMaskXYZ);
        EmitLiteralMove(list, width, m_Symbols.ControlValue, m_FirstVertexOffset, kMaskW);
    }
    if (BuildsControlDataAtRunTime()) {
        const uint32_t count = 2 * m_ControlDataSize;
        for (uint32_t i = 0; i < count; ++i) {
            EmitLiteralMove(list, width, m_Symbols.ControlDataValues + i, 0);
        }
        // The zeroed registers become one joined value, which marking instructions can then
        // address as a whole block. The epilogue splits it again.
        auto& join = list.Append(CreateJoinInstruction(list.GetContext(), JoinOp::MULTIJOINREG, width, 1, count));
        join.SetDestination(0, m_Symbols.ControlDataValues);
        for (uint32_t i = 0; i < count; ++i) {
            join.SetSource(i, m_Symbols.ControlDataValues + i);
        }
        // A cut reads the lane bits from the first half whichever instance it marks, also in a subroutine that only
        // the second instance calls. Written with every channel on, the table is a value of the whole thread, and
        // goes into and out of subroutines whole rather than in the halves of the channels that call.
        EmitLiteralMove(list, width, m_Symbols.LaneBitsValue, kLaneBitsLow, kMaskX).Flags() = kNoMaskFlags;
        EmitLiteralMove(list, width, m_Symbols.LaneBitsValue, kLaneBitsHigh, kMaskY).Flags() = kNoMaskFlags;
    }
    EmitSetIPStack(list);
    EmitLookupTables(list, width, Inputs(), Outputs(), m_Symbols);
    // Opened last, so that the whole setup lies outside the loop. The program becomes its body,
    // and EmitEpilogue must close it.
    if (m_Plan.CountsAtRunTime) {
        code.Translator().Record(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels).Flow().EmitLoop(list));
    }
    return code.GetStatus();
}

// Leaves the innermost loop once the limit is reached: outside the program's loops the one around the program, and
// within them, where emits lie, each in turn after its end.
void CRyss_0GeometryShaderDecomposer::EmitMaxVertexCheck(COrvLIRInstructionList& list)
{
    // Nothing is emitted in subroutines, where the loop around the program is not the one a break
    // would leave. Inside the program's own loops the test is needed only if emits may lie there.
    if (!m_Plan.CountsAtRunTime || !IsMainFunction() || (m_LoopDepth != 0 && !m_ExitsLoops)) {
        return;
    }
    CThreadCode code(*this, list);
    CParallelTranslator& t = code.Translator();
    // The comparison gives a result for each instance, and the break is predicated on it, so one
    // instance can stop while the other goes on.
    const SValue done = t.Compare(ParallelCompareOp::UCMP, code.Control(0), LIRCondition::GreaterEqual,
                                  SValue::Int(m_Description.MaxOutputVertexCount));
    CStructuredFlow& flow = static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels).Flow();
    t.Record(flow.EmitJump(t.CreateBranch(FlowOp::BREAK_F, done.Channel(0)), list));
}

Status CRyss_0GeometryShaderDecomposer::DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list)
{
    const SDecodedILInstruction& instruction = position.Instruction;
    switch (instruction.Opcode) {
    case ILOpcode::Cut:
    case ILOpcode::CutStream:
        return DecomposeCut(instruction, list);
    case ILOpcode::Emit:
    case ILOpcode::EmitStream:
        return DecomposeEmit(instruction, list);
    case ILOpcode::EmitThenCut:
    case ILOpcode::EmitThenCutStream:
        // The emit comes first, so that the cut applies to the vertex just written. If that emit
        // ended the thread, m_HasEnded makes the cut do nothing.
        RETURN_IF_FAILED(DecomposeEmit(instruction, list));
        return DecomposeCut(instruction, list);
    default:
        break;
    }
    const bool isMain = IsMainFunction();
    m_LoopDepth += isMain && IsILLoopOrSwitchBegin(instruction.Opcode) ? 1 : 0;
    RETURN_IF_FAILED(COrvShaderDecomposer::DecomposeInstruction(position, list));
    if (isMain && IsILLoopEnd(instruction.Opcode)) {
        --m_LoopDepth;
        // The depth is lowered first, and the test is placed after the loop's end. With two nested
        // loops, a full count thus leaves the inner one, then the outer one, and finally the loop
        // around the program.
        if (m_ExitsLoops) {
            EmitMaxVertexCheck(list);
        }
    }
    return Status::Success;
}

// Emits past the greatest number that the shader declares are dropped: at run time by a test, and while compiling
// by ending the thread at the last one.
Status CRyss_0GeometryShaderDecomposer::DecomposeEmit(const SDecodedILInstruction& instruction,
                                                      COrvLIRInstructionList& list)
{
    // After the thread has ended, or once the compile-time count is full, no more code is made for
    // emits.
    if (m_HasEnded || (!m_Plan.CountsAtRunTime && m_EmittedCount >= m_Description.MaxOutputVertexCount)) {
        return Status::Success;
    }
    CThreadCode code(*this, list);
    CParallelTranslator& t = code.Translator();
    if (m_Plan.CountsAtRunTime) {
        // This test drops vertices past the limit for each instance by itself; the check after the
        // EndIf merely leaves the loop early where it can.
        t.EmitIfCompareImmediate(code.Control(0), LIRCondition::Less, m_Description.MaxOutputVertexCount);
    }
    const std::vector<ValueNumber> vertex = GatherGeometryVertex(
        list, m_Layout, m_HeaderOutputs, Outputs(), m_Symbols, [&](uint32_t number, ValueNumber copy) {
            EmitRegisterCopy(list, GetExecWidth(), copy, m_Symbols.OutputValues[number]);
        });
    // A vertex of a single vector is written as one, and the offsets then count vectors; otherwise
    // they count rows.
    const URBAccessOp opcode = m_HasSingleVectorVertices ? URBAccessOp::WRITE_OWORD : URBAccessOp::WRITE_HWORD;
    for (uint32_t first = 0; first < vertex.size(); first += kMaxMessageData) {
        const auto count = std::min<uint32_t>(static_cast<uint32_t>(vertex.size()) - first, kMaxMessageData);
        const uint32_t advance = m_HasSingleVectorVertices ? 1 : Plinth::DivideRoundingUp(count, kURBRowVectors);
        code.WriteURB(std::span(vertex).subspan(first, count),
                      m_Plan.CountsAtRunTime ? std::nullopt : std::optional(m_NextVertexOffset), false, opcode);
        // The offset moves on only after the message has used it. A vertex of 17 vectors advances
        // it by 7 rows after the first message and by 2 after the second.
        if (m_Plan.CountsAtRunTime) {
            code.AddToControl(3, advance);
        } else {
            m_NextVertexOffset += advance;
        }
    }

    const uint32_t stream =
        instruction.Opcode == ILOpcode::EmitStream || instruction.Opcode == ILOpcode::EmitThenCutStream
            ? instruction.Stream
            : 0;
    if (m_Plan.CountsAtRunTime) {
        // The vertex is counted before it is marked, as MarkControlData takes the count less 1.
        // Stream 0 needs no mark because the block starts out as zero.
        code.AddToControl(0, 1);
        if (m_Format == ControlDataFormat::StreamNumbers && stream != 0) {
            code.MarkControlData(ControlDataOp::URB_HEADER_SET_SID, stream);
        }
        t.EmitEndIf();
        RETURN_IF_FAILED(code.GetStatus());
        EmitMaxVertexCheck(list);
        return Status::Success;
    }
    // Counted first as well: SetStaticControlBits works on the vertex before the current count.
    ++m_EmittedCount;
    if (m_Format == ControlDataFormat::StreamNumbers) {
        SetStaticControlBits(stream, kStreamBits);
    }
    RETURN_IF_FAILED(code.GetStatus());
    // With a maximum of 4, the fourth emit closes the thread on the spot. The epilogue asked for
    // at the end of the program then adds nothing.
    if (m_EmittedCount == m_Description.MaxOutputVertexCount) {
        m_HasEnded = true;
        return EmitEpilogue(list);
    }
    return Status::Success;
}

Status CRyss_0GeometryShaderDecomposer::LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction,
                                                         uint32_t source, ComponentMask, COrvLIRInstructionList& list)
{
    // The result lands in the slot of the source, where the translation of the instruction looks
    // for it.
    InputReads().EmitRead(list, instruction.Sources[source], source);
    return Status::Success;
}

// A light helper made anew for each use; what has to last between uses lies in the symbol table
// and the plan.
CInputVertexReads CRyss_0GeometryShaderDecomposer::InputReads()
{
    return CInputVertexReads(m_Symbols, m_Symbols.InputHandles, GetExecWidth(), m_Plan.Mode, m_Plan.InputHeaderSize);
}

// A primitive whose instances run on several threads has its inputs let go by the last of them to finish.
Status CRyss_0GeometryShaderDecomposer::ReleaseInputVertices(COrvLIRInstructionList& list)
{
    if (!m_Plan.PullsInputs) {
        return Status::Success;
    }
    CInputVertexReads reads = InputReads();
    // If one thread runs the whole primitive, it can release the inputs by itself. Otherwise the
    // counter and offset saved by the prologue decide which thread does.
    if (!m_Plan.CountsArrivals()) {
        reads.EmitRelease(list, GetStageVertexCount());
        return Status::Success;
    }
    CThreadCode code(*this, list);
    reads.EmitReleaseByLastArrival(code.Translator(), m_ArrivalCounter, m_ArrivalOffset, m_Plan.ThreadsPerPrimitive,
                                   GetStageVertexCount());
    return code.GetStatus();
}

// The primitive's counter lies where dword 2 of the thread's header says: the header with that dword for the handle
// in its dword 0, and dword 2 clear.
ValueNumber CRyss_0GeometryShaderDecomposer::EmitInstanceHeader(COrvLIRInstructionList& list)
{
    const ValueNumber header = m_Symbols.NewValue(GetHeaderSize(m_Plan.Mode));
    // Takes the thread's header and replaces dword 0 with its dword 2, regardless of the channel
    // mask. This must run while dword 2 still holds the counter's place, before the prologue
    // clears it.
    auto& handle = list.Append(CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_DYN_VALUE,
                                                                   GetExecWidth(), m_Plan.Mode, {.Dword = 0}));
    handle.SetDestination(0, header);
    handle.SetSource(0, m_Symbols.HeaderValue);
    handle.SetSource(1, m_Symbols.HeaderValue);
    handle.Source(1).Swizzle = SILSwizzle::Replicate(kCountDword);
    handle.Flags() = kNoMaskFlags;
    // The new header would otherwise still carry the counter's place in dword 2, left from the
    // header it was copied from.
    auto& clear = list.Append(CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_IMM_VALUE,
                                                                  GetExecWidth(), m_Plan.Mode, {.Dword = kCountDword}));
    clear.SetDestination(0, header);
    clear.SetSource(0, header);
    clear.Flags() = kNoMaskFlags;
    return header;
}

// In the format of stream numbers a cut makes nothing: every vertex is a point of its own.
Status CRyss_0GeometryShaderDecomposer::DecomposeCut(const SDecodedILInstruction&, COrvLIRInstructionList& list)
{
    // List cuts were set by the constructor, and without the cut format there are no bits to set.
    if (m_Format != ControlDataFormat::CutBits || m_Description.OutputsLists || m_HasEnded) {
        return Status::Success;
    }
    if (!m_Plan.CountsAtRunTime) {
        SetStaticControlBits(1, 1);
        return Status::Success;
    }
    CThreadCode code(*this, list);
    CParallelTranslator& t = code.Translator();
    // A cut before the first vertex marks nothing. Without this test, the count less 1 would wrap
    // around and name a vertex that does not exist.
    t.EmitIfCompareImmediate(code.Control(0), LIRCondition::NotEqual, 0);
    code.MarkControlData(ControlDataOp::URB_HEADER_SET_CUT, 0);
    t.EmitEndIf();
    return code.GetStatus();
}

// Of the vertex emitted last, if there is one and the block has room for it.
void CRyss_0GeometryShaderDecomposer::SetStaticControlBits(uint32_t value, uint32_t bitsPerVertex)
{
    if (m_EmittedCount == 0) {
        return;
    }
    // For the 17th vertex at two bits each, the bit is 16 * 2 = 32, so its value goes to the
    // lowest bits of dword 1. Widths of 1 and 2 divide 32, so a field does not straddle two
    // dwords.
    const uint32_t bit = (m_EmittedCount - 1) * bitsPerVertex;
    if (bit / kDwordBits < m_StaticControlData.size()) {
        m_StaticControlData[bit / kDwordBits] |= value << bit % kDwordBits;
    }
}

Status CRyss_0GeometryShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    // The epilogue can be asked for twice: by the emit that reaches the limit, and at the end of
    // the program. Only the first request emits code, as the thread can end only once.
    if (m_HasEmittedEpilogue) {
        return Status::Success;
    }
    m_HasEmittedEpilogue = true;
    CThreadCode code(*this, list);
    const uint32_t width = GetExecWidth();
    if (m_Plan.CountsAtRunTime) {
        // An unconditional break before the loop's end makes the program run once. The loop exists
        // only so that breaks have a place to go.
        CStructuredFlow& flow = static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels).Flow();
        code.Translator().Record(flow.EmitJump(flow.Create(FlowOp::BREAK, list), list));
        code.Translator().Record(flow.EmitEndLoop(flow.Create(FlowOp::ENDLOOP, list), list));
    }
    // The inputs are released before the final write, since that message ends the thread and
    // nothing after it would run.
    RETURN_IF_FAILED(ReleaseInputVertices(list));
    EmitKernelTraceEnd(list);

    const uint32_t count = 2 * m_ControlDataSize;
    std::vector<ValueNumber> block;
    for (uint32_t i = 0; i < count; ++i) {
        block.push_back(m_Symbols.NewValue());
    }
    // The block comes from registers if it was marked at run time. Otherwise it is written as
    // literals, which also covers lists whose vertices are counted at run time, since their cuts
    // are known.
    if (count != 0 && BuildsControlDataAtRunTime()) {
        auto& split = list.Append(CreateSplitInstruction(list.GetContext(), SplitOp::CHANNELSPLITREG, width, count, 1));
        split.SetSource(0, m_Symbols.ControlDataValues);
        for (uint32_t i = 0; i < count; ++i) {
            split.SetDestination(i, block[i]);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            EmitVectorLiteral(list, width, block[i],
                              std::span(m_StaticControlData).subspan(kVectorDwords * i, kVectorDwords));
        }
    }

    // The counts go into the header of the last messages, one 16-bit half for each instance, from
    // the control register or as a constant known by now.
    if (m_Plan.CountsAtRunTime) {
        code.SetHeaderFromControl(kCountDword, 0, 16, 0, false);
    } else {
        code.EditHeader({.Value = CountsWord(m_EmittedCount), .Dword = kCountDword});
    }
    // Without control data, a message with no data is still needed to deliver the counts and end
    // the thread.
    if (count == 0) {
        code.WriteURB({}, 0, true);
    }
    // The block starts at the beginning of the entry, and offsets are in rows. At two vectors a
    // row, 16 vectors go out as 14 at row 0 and 2 at row 7, and only the second message ends the
    // thread.
    for (uint32_t first = 0; first < count; first += kMaxMessageData) {
        const uint32_t length = std::min(count - first, kMaxMessageData);
        code.WriteURB(std::span(block).subspan(first, length), first / kURBRowVectors, first + length == count);
    }
    EmitHeaderUse(list);
    return code.GetStatus();
}

} // namespace Orrin3D
