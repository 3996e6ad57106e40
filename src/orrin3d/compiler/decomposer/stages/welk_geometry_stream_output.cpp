// How a Welk geometry thread streams its primitives out. It tells the fixed function first how many primitives and
// vertices it will stream, and learns where in each buffer its share begins; each primitive then goes out as soon as
// its last vertex is emitted, unless one of the buffers has no room left for it; the thread's last write says how many
// went out, and the counters of the buffers learn how far they are filled.
#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/geometry_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/geometry_urb.h"
#include "orrin3d/compiler/lir/parallel/stream_output_write.h"

#include <bit>
#include <numeric>

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

constexpr uint32_t kExecWidth = 8;
constexpr uint32_t kVertexCountShift = 16; // in the counts of the synchronisation
constexpr uint32_t kWrittenShift = 16;     // in z of the last header
constexpr uint32_t kControlComponent = 2;
constexpr uint32_t kMaxPairsPerWrite = 8;
constexpr uint32_t kSlotHalves = 2; // scratch offsets count halves of a slot

// The control flags of the first message of a streamed vertex. A shader's own kernel gives every vertex the third,
// which tells that the synchronisation counted the thread's primitives; the driver's pass-through kernel gives the
// first vertex of each primitive the other two instead.
COrvGSSvbWriteInstruction::CControlFlags StreamedVertexFlags(bool isPassThrough, bool isFirstOfPrimitive)
{
    const bool marksFirst = isPassThrough && isFirstOfPrimitive;
    return {marksFirst, marksFirst, !isPassThrough};
}

// The vertices of a window in the order in which they stream out.
constexpr uint32_t kInOrder[] = {0, 1, 2};
constexpr uint32_t kTurnedTriangle[] = {0, 2, 1};

uint32_t VerticesPerPrimitive(PrimitiveTopology topology)
{
    switch (topology) {
    case PrimitiveTopology::PointList:
        return 1;
    case PrimitiveTopology::LineStrip:
    case PrimitiveTopology::LineList:
        return 2;
    default:
        return 3;
    }
}

// The components of an element start at x of what is written.
SILSwizzle FromFirstComponent(ComponentMask mask)
{
    const uint32_t first = mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
    return {first, std::min(first + 1, 3u), std::min(first + 2, 3u), 3};
}

} // namespace

// The four dwords of the upper half of a register, as a vector.
SParallelValue CWelk_0GeometryShaderDecomposer::UpperHalf(COrvLIRInstructionList& list, ValueNumber value)
{
    const ValueNumber half = m_Symbols.NewValue();
    auto& replicate =
        list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATEVECTOR, kExecWidth, 1));
    replicate.SetDestination(0, half);
    replicate.SetSourceFixedRegisterReplicated(0, value, kComponentCount);
    return {half};
}

// The elements that come from a register, in the order in which the binding table has their surfaces. Welk has
// stream 0 alone.
std::vector<SStreamOutputDeclaration> CWelk_0GeometryShaderDecomposer::StreamedEntries() const
{
    std::vector<SStreamOutputDeclaration> entries;
    for (const SStreamOutputDeclaration& entry : m_Plan.StreamOutput->GetEntries()) {
        if (!entry.IsGap()) {
            entries.push_back(entry);
        }
    }
    return entries;
}

Status CWelk_0GeometryShaderDecomposer::BeginStreamOutput(COrvLIRInstructionList& list)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    m_Written = t.NewValue().First;
    t.Alu(ParallelOp::MOV_I, {SValue{m_Written}, kMaskX}, {SValue::Int(0)});
    if (!StreamsAtRunTime()) {
        RETURN_IF_FAILED(t.GetStatus());
        return Synchronise(list, std::nullopt);
    }
    m_StripPosition = t.NewValue().First;
    m_Needed = t.NewValue().First;
    t.Alu(ParallelOp::MOV_I, {SValue{m_StripPosition}, kMaskX}, {SValue::Int(0)});
    t.Alu(ParallelOp::MOV_I, {SValue{m_Needed}, kMaskX}, {SValue::Int(0)});
    return t.GetStatus();
}

// The synchronisation gives the count of the thread's primitives in y as well, except in the driver's pass-through
// kernel whose vertices are only streamed out: its streamed vertices mark where each primitive begins instead.
bool CWelk_0GeometryShaderDecomposer::SyncCarriesPrimitiveCount() const
{
    return !m_Description.IsPassThrough || m_Plan.WritesVertexHeader;
}

// Tells the fixed function how many primitives and vertices the thread streams: x of `counts` (and the primitives
// alone in y), or literals that the epilogue fills in.
Status CWelk_0GeometryShaderDecomposer::Synchronise(COrvLIRInstructionList& list,
                                                    const std::optional<SParallelValue>& counts)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue sync = t.NewValue();
    EmitRegisterCopy(list, kExecWidth, sync.First, m_Symbols.HeaderValue);
    const bool carriesPrimitives = SyncCarriesPrimitiveCount();
    if (counts) {
        t.Move({sync, carriesPrimitives ? kMaskXY : kMaskX}, *counts, ParallelOp::IMOV);
    } else {
        m_SyncCounts = &t.Alu(ParallelOp::MOV_I, {sync, kMaskX}, {SValue::Int(0)});
        if (carriesPrimitives) {
            m_SyncPrimitives = &t.Alu(ParallelOp::MOV_I, {sync, kMaskY}, {SValue::Int(0)});
        }
    }
    const SValue answer = t.NewValue();
    auto& synchronise = list.Append(CreateGSURBInstruction(list.GetContext(), GeometryURBOp::FF_SYNC, 0, {}));
    synchronise.SetSource(0, sync.First);
    synchronise.SetDestination(0, answer.First);

    // The indices are in dwords 1 to 4 of the answer, the limits in the upper half of the payload register.
    const SValue indices = t.NewValue();
    t.Move({indices, kMaskXYZ}, answer.Swizzled({1, 2, 3, 3}), ParallelOp::IMOV);
    t.Move({indices, kMaskW}, UpperHalf(list, answer.First).Channel(0), ParallelOp::IMOV);
    m_Indices = indices.First;
    m_Limits = UpperHalf(list, m_Symbols.StreamOutputValue).First;
    return t.GetStatus();
}

// Called inside the test of the vertex limit, while x of the control register is still the vertex's number.
Status CWelk_0GeometryShaderDecomposer::SaveStreamedVertex(COrvLIRInstructionList& list)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue position = {m_StripPosition};
    t.Alu(ParallelOp::UADD_I, {position, kMaskX}, {position.Channel(0), SValue::Int(1)});
    t.EmitIfCompareImmediate(position.Channel(0), LIRCondition::GreaterEqual,
                             VerticesPerPrimitive(m_Description.OutputTopology));
    t.Alu(ParallelOp::UADD_I, {SValue{m_Needed}, kMaskX}, {SValue{m_Needed}.Channel(0), SValue::Int(1)});
    t.EmitEndIf();

    // Scratch offsets count halves of a slot.
    const auto slots = static_cast<uint32_t>(m_StreamedRegisters.size()) + 1;
    const SValue address = t.NewValue();
    t.Alu(ParallelOp::IMUL_I_16BITRESULT, {address},
          {SValue{m_Symbols.ControlValue}.Channel(0), SValue::Int(kSlotHalves * slots)});
    const auto store = [&](uint32_t slot, ValueNumber data) {
        auto& write = list.Append(
            CreateDataMovementInstruction(list.GetContext(), DataMovementOp::WRITEDUALSCRATCHREG, kExecWidth, 1));
        write.RecordSourceLiteral(0, m_Symbols.GetVertexScratchBase() + slot);
        write.SetSource(0, m_Symbols.HeaderValue);
        CParallelTranslator::SetSource(write, 1, address);
        write.SetSource(2, data);
        ++MessageCounts().OutputWrites;
    };
    for (uint32_t slot = 0; slot < m_StreamedRegisters.size(); ++slot) {
        const ValueNumber copy = m_Symbols.NewValue();
        LoadOutput(list, m_StreamedRegisters[slot], copy);
        store(slot, copy);
    }
    store(slots - 1, m_StripPosition);
    return t.GetStatus();
}

// A register of an emitted vertex, as SaveStreamedVertex left it.
ValueNumber CWelk_0GeometryShaderDecomposer::ReadVertexSlot(COrvLIRInstructionList& list, uint32_t vertex,
                                                            uint32_t slot)
{
    const auto slots = static_cast<uint32_t>(m_StreamedRegisters.size()) + 1;
    const ValueNumber value = m_Symbols.NewValue();
    auto& read = list.Append(
        CreateDataMovementInstruction(list.GetContext(), DataMovementOp::READDUALSCRATCHREG_I, kExecWidth, 1));
    read.SetSource(0, m_Symbols.HeaderValue);
    read.SetDestination(0, value);
    read.RecordSourceLiteral(0, m_Symbols.GetVertexScratchBase() + vertex * slots + slot);
    read.Attributes().OutputWriteCount = MessageCounts().OutputWrites;
    return value;
}

// Each vertex that was emitted and completes a primitive streams the primitive out, in the order of emission.
Status CWelk_0GeometryShaderDecomposer::ReplayStreamedPrimitives(COrvLIRInstructionList& list)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const uint32_t perPrimitive = VerticesPerPrimitive(m_Description.OutputTopology);
    const auto slots = static_cast<uint32_t>(m_StreamedRegisters.size()) + 1;
    const SValue emitted = {m_Symbols.ControlValue};
    for (uint32_t last = perPrimitive - 1; last < m_Description.MaxOutputVertexCount; ++last) {
        t.EmitIfCompareImmediate(emitted.Channel(0), LIRCondition::Greater, last);
        const SValue position = {ReadVertexSlot(list, last, slots - 1)};
        t.EmitIfCompareImmediate(position.Channel(0), LIRCondition::GreaterEqual, perPrimitive);
        m_Window.clear();
        for (uint32_t vertex = last + 1 - perPrimitive; vertex <= last; ++vertex) {
            std::map<uint32_t, ValueNumber>& registers = m_Window.emplace_back();
            for (uint32_t slot = 0; slot + 1 < slots; ++slot) {
                registers[m_StreamedRegisters[slot]] = ReadVertexSlot(list, vertex, slot);
            }
        }
        if (perPrimitive == 3) {
            // The even triangles of a strip are the ones that turn the other way.
            const SValue parity = t.NewValue();
            t.Alu(ParallelOp::UAND_I, {parity, kMaskX}, {position.Channel(0), SValue::Int(1)});
            t.EmitIfCompareImmediate(parity.Channel(0), LIRCondition::Equal, 0);
            RETURN_IF_FAILED(t.GetStatus());
            RETURN_IF_FAILED(StreamPrimitive(list, kTurnedTriangle));
            t.EmitElse();
        }
        RETURN_IF_FAILED(t.GetStatus());
        RETURN_IF_FAILED(StreamPrimitive(list, std::span(kInOrder).first(perPrimitive)));
        if (perPrimitive == 3) {
            t.EmitEndIf();
        }
        t.EmitEndIf();
        t.EmitEndIf();
    }
    return t.GetStatus();
}

Status CWelk_0GeometryShaderDecomposer::StreamVertex(COrvLIRInstructionList& list)
{
    const uint32_t number = m_EmitNumber++;
    if (number >= m_Description.MaxOutputVertexCount) {
        return Status::Success;
    }
    std::map<uint32_t, ValueNumber> vertex;
    for (const SStreamOutputDeclaration& entry : StreamedEntries()) {
        if (!vertex.contains(entry.Register)) {
            const ValueNumber copy = m_Symbols.NewValue();
            LoadOutput(list, entry.Register, copy);
            vertex[entry.Register] = copy;
        }
    }
    const uint32_t perPrimitive = VerticesPerPrimitive(m_Description.OutputTopology);
    m_Window.push_back(std::move(vertex));
    if (m_Window.size() > perPrimitive) {
        m_Window.pop_front();
    }
    ++m_StripVertices;
    if (m_StripVertices < perPrimitive) {
        return Status::Success;
    }
    ++m_StreamedPrimitives;
    const bool turns = perPrimitive == 3 && m_StripVertices % 2 == 0;
    return StreamPrimitive(list, turns ? std::span<const uint32_t>(kTurnedTriangle)
                                       : std::span(kInOrder).first(perPrimitive));
}

// Every other triangle of a strip turns the other way; its vertices go out as (i, i + 2, i + 1) to keep the winding.
Status CWelk_0GeometryShaderDecomposer::StreamPrimitive(COrvLIRInstructionList& list, std::span<const uint32_t> order)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const uint32_t perPrimitive = VerticesPerPrimitive(m_Description.OutputTopology);
    const SValue indices = {m_Indices};
    const SValue limits = {m_Limits};

    // The payload brings a limit for each of the four buffers, at the buffer's own number, and a buffer that the
    // declaration leaves unused has a limit that nothing reaches. Counting only the used buffers would measure a buffer
    // behind a gap against the room of another, or against none.
    uint32_t open = 0;
    for (uint32_t buffer = 0; buffer < kStreamOutputBufferCount; ++buffer) {
        if (!m_Plan.StreamOutput->IsBufferUsed(buffer)) {
            continue;
        }
        const SValue end = t.NewValue();
        t.Alu(ParallelOp::UADD_I, {end, kMaskX}, {indices.Channel(buffer), SValue::Int(perPrimitive)});
        t.Record(t.Decomposer.Flow().EmitIf(
            t.CreateBranch(FlowOp::IF_UCMP, end.Channel(0), LIRCondition::LessEqual, limits.Channel(buffer)), list));
        ++open;
    }

    const std::vector<SStreamOutputDeclaration> entries = StreamedEntries();
    for (uint32_t written = 0; written < perPrimitive; ++written) {
        const std::map<uint32_t, ValueNumber>& vertex = m_Window[order[written]];
        const SValue at = t.NewValue();
        t.Alu(ParallelOp::UADD_I, {at}, {indices, SValue::Int(written)});
        for (size_t first = 0; first < entries.size(); first += kMaxPairsPerWrite) {
            const size_t count = std::min<size_t>(kMaxPairsPerWrite, entries.size() - first);
            std::vector<uint32_t> elements(count);
            std::iota(elements.begin(), elements.end(), static_cast<uint32_t>(first));
            // A vertex of more elements goes on in further writes, which carry no flags.
            const COrvGSSvbWriteInstruction::CControlFlags flags =
                first == 0 ? StreamedVertexFlags(m_Description.IsPassThrough, written == 0)
                           : COrvGSSvbWriteInstruction::CControlFlags{};
            auto& write =
                list.Append(CreateGSSvbWriteInstruction(list.GetContext(), std::move(elements), false, flags));
            for (size_t pair = 0; pair < count; ++pair) {
                const SStreamOutputDeclaration& entry = entries[first + pair];
                const auto i = static_cast<uint32_t>(2 * pair);
                CParallelTranslator::SetSource(write, i, at.Channel(entry.Buffer));
                CParallelTranslator::SetSource(
                    write, i + 1, SValue{vertex.at(entry.Register)}.Swizzled(FromFirstComponent(entry.Mask)));
            }
        }
    }
    for (uint32_t buffer = 0; buffer < kStreamOutputBufferCount; ++buffer) {
        if (m_Plan.StreamOutput->IsBufferUsed(buffer)) {
            t.Alu(ParallelOp::UADD_I, {indices, ComponentMask{1u << buffer}},
                  {indices.Channel(buffer), SValue::Int(perPrimitive)});
        }
    }
    t.Alu(ParallelOp::UADD_I, {SValue{m_Written}, kMaskX}, {SValue{m_Written}.Channel(0), SValue::Int(1)});
    for (; open > 0; --open) {
        t.EmitEndIf();
    }
    return t.GetStatus();
}

// Now that the program has been counted, the synchronisation learns what it streams; a program counted as it runs
// synchronises only now and streams its primitives out.
Status CWelk_0GeometryShaderDecomposer::FinishStreamOutput(COrvLIRInstructionList& list)
{
    const uint32_t perPrimitive = VerticesPerPrimitive(m_Description.OutputTopology);
    if (StreamsAtRunTime()) {
        SDecodedILInstruction nop(ILOpcode::Nop);
        CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
        const SValue needed = {m_Needed};
        const SValue counts = t.NewValue();
        t.Alu(ParallelOp::IMUL_I_16BITRESULT, {counts, kMaskX}, {needed.Channel(0), SValue::Int(perPrimitive)});
        t.Alu(ParallelOp::SHL_I, {counts, kMaskX}, {counts.Channel(0), SValue::Int(kVertexCountShift)});
        t.Alu(ParallelOp::IADD, {counts, kMaskX}, {counts.Channel(0), needed.Channel(0)});
        t.Move({counts, kMaskY}, needed.Channel(0), ParallelOp::IMOV);
        RETURN_IF_FAILED(t.GetStatus());
        RETURN_IF_FAILED(Synchronise(list, counts));
        RETURN_IF_FAILED(ReplayStreamedPrimitives(list));
    } else {
        const uint32_t vertices = m_StreamedPrimitives * perPrimitive;
        m_SyncCounts->RecordSourceLiteral(0, m_StreamedPrimitives | vertices << kVertexCountShift);
        if (m_SyncPrimitives) {
            m_SyncPrimitives->RecordSourceLiteral(0, m_StreamedPrimitives);
        }
    }

    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const SValue written = {m_Written};
    const SValue header = {m_Symbols.WriteHeaderValue};
    const SValue shifted = t.NewValue();
    t.Alu(ParallelOp::SHL_I, {shifted, kMaskX}, {written.Channel(0), SValue::Int(kWrittenShift)});
    t.Alu(ParallelOp::IADD, {header, ComponentMask{1u << kControlComponent}},
          {header.Channel(kControlComponent), shifted.Channel(0)});

    t.EmitIfCompareImmediate(written.Channel(0), LIRCondition::Greater, 0);
    for (uint32_t buffer = 0, ordinal = 0; buffer < kStreamOutputBufferCount; ++buffer) {
        if (!m_Plan.StreamOutput->IsBufferUsed(buffer)) {
            continue;
        }
        auto& counter = list.Append(CreateGSIndexWriteInstruction(list.GetContext(), ordinal++));
        counter.SetSource(0, m_Symbols.HeaderValue);
        CParallelTranslator::SetSource(counter, 1, SValue{m_Indices}.Channel(buffer));
    }
    t.EmitEndIf();
    return t.GetStatus();
}

} // namespace Orrin3D
