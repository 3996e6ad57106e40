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
    const SValue sync = t.NewValue();
    EmitRegisterCopy(list, kExecWidth, sync.First, m_Symbols.HeaderValue);
    m_SyncCounts = &t.Alu(ParallelOp::MOV_I, {sync, kMaskX}, {SValue::Int(0)});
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
    m_Written = t.NewValue().First;
    t.Alu(ParallelOp::MOV_I, {SValue{m_Written}, kMaskX}, {SValue::Int(0)});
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
    return m_StripVertices >= perPrimitive ? StreamPrimitive(list) : Status::Success;
}

// Every other triangle of a strip turns the other way; its vertices go out as (i, i + 2, i + 1) to keep the winding.
Status CWelk_0GeometryShaderDecomposer::StreamPrimitive(COrvLIRInstructionList& list)
{
    SDecodedILInstruction nop(ILOpcode::Nop);
    CParallelTranslator t(static_cast<COrvChannelParallelShaderDecomposer&>(*m_Channels), nop, list);
    const uint32_t perPrimitive = VerticesPerPrimitive(m_Description.OutputTopology);
    ++m_StreamedPrimitives;
    const SValue indices = {m_Indices};
    const SValue limits = {m_Limits};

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

    std::vector<uint32_t> order(perPrimitive);
    std::iota(order.begin(), order.end(), 0u);
    if (perPrimitive == 3 && m_StripVertices % 2 == 0) {
        order = {0, 2, 1};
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
            auto& write = list.Append(CreateGSSvbWriteInstruction(list.GetContext(), std::move(elements)));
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

// Now that the program has been counted, the synchronisation learns what it streams.
Status CWelk_0GeometryShaderDecomposer::FinishStreamOutput(COrvLIRInstructionList& list)
{
    const uint32_t vertices = m_StreamedPrimitives * VerticesPerPrimitive(m_Description.OutputTopology);
    m_SyncCounts->RecordSourceLiteral(0, m_StreamedPrimitives | vertices << kVertexCountShift);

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
