/*
 * Reads a draw's parameters, walks its vertices or indices and builds one URB entry for each
 * distinct index of an instance. The constructor decodes the command and settles whether there is
 * anything to draw, so a caller asks for the instance count first and then calls Fetch for each
 * instance. Fetch turns positions into indices, indices into entries by way of the vertex
 * elements, and runs of entries into primitives. Memory is read through the held state's index and
 * vertex buffers at the time of each Fetch.
 */
#include "host/gpu/pipeline/vertex_fetch.h"

#include "host/gpu/floats.h"
#include "host/gpu/pipeline/stage_state.h"

namespace Host::Gpu {
namespace {

enum class ComponentControl : uint32_t { Nothing, Fetched, Zero, FloatOne, IntegerOne, VertexId, InstanceId };

constexpr uint32_t kElementBytes = 16;
constexpr uint32_t kLargestPrimitive = 32;

SValue ComponentOf(ComponentControl control, uint32_t fetched, uint32_t vertexId, uint32_t instance)
{
    switch (control) {
    case ComponentControl::Nothing:
        return kUnwritten;
    case ComponentControl::Fetched:
        return {fetched};
    case ComponentControl::Zero:
        return {0};
    case ComponentControl::FloatOne:
        return {FloatBits(1)};
    case ComponentControl::IntegerOne:
        return {1};
    case ComponentControl::VertexId:
        return {vertexId};
    case ComponentControl::InstanceId:
        return {instance};
    }
    // The control field has three bits, so the value 7 gets past the cases above and ends here.
    Fail("component control %u is not modelled", static_cast<uint32_t>(control));
}

} // namespace

CVertexFetch::CVertexFetch(SPipeline& pipeline, const SCommand& primitive)
    : m_Pipeline(pipeline), m_State(pipeline.State)
{
    DecodeParameters(primitive);
    const SCommand* filter = m_State.Find(Command::TopologyFilter);
    const uint32_t admitted = filter != nullptr ? Bits((*filter)[0], 0, 5) : 0;
    Primitives whole;
    // A trial assembly of null vertices shows whether the count suffices for one primitive of this
    // topology. The cap keeps the trial small for large draws, and holds as long as no primitive
    // needs more than 32 vertices.
    Assemble(m_Topology, std::vector<Vertex>(std::min(m_VertexCount, kLargestPrimitive)), whole);
    // A filter of 0, which is also what a filter that was never sent counts as, admits every
    // topology.
    if (whole.empty() || (admitted != 0 && admitted != m_Topology)) {
        m_InstanceCount = 0;
    }
}

void CVertexFetch::DecodeParameters(const SCommand& primitive)
{
    const bool welk = m_State.IsWelk();
    const bool indirect = !welk && Bit(primitive[0], 10);
    // The five parameters follow the header, which is one dword on Welk and two elsewhere; an
    // indirect draw takes them from registers instead.
    const auto parameter = [&](size_t index, uint32_t reg) {
        return indirect ? m_Pipeline.Registers[reg] : primitive[index + (welk ? 1 : 2)];
    };
    m_Topology = welk ? Bits(primitive[0], 10, 14) : Bits(primitive[1], 0, 5);
    m_Indexed = welk ? Bit(primitive[0], 15) : Bit(primitive[1], 8);
    m_VertexCount = parameter(0, Register::kVertexCount);
    m_StartVertex = parameter(1, Register::kStartVertex);
    m_InstanceCount = parameter(2, Register::kInstanceCount);
    m_StartInstance = parameter(3, Register::kStartInstance);
    m_BaseVertex = parameter(4, Register::kBaseVertex);

    // These two cases replace the vertex count read above, so they must come after it.
    if (welk && Bit(primitive[0], 9)) {
        m_VertexCount = m_State.StreamedVertexCount;
    } else if (!welk && Bit(primitive[1], 9)) {
        const SVertexBuffer& buffer = Buffer(0);
        const uint32_t end = m_Pipeline.Registers[Register::kEndOffset];
        // The division drops a partial last vertex: 1000 bytes at a pitch of 24 give 41. The
        // checks before it avoid a division by zero and an unsigned wrap when the end lies before
        // the buffer.
        m_VertexCount = buffer.Pitch == 0 || end < buffer.Data.Offset ? 0 : (end - buffer.Data.Offset) / buffer.Pitch;
    }
}

Primitives CVertexFetch::Fetch(uint32_t instance)
{
    Primitives primitives;
    // Lives for one instance only, since instance ids and per-instance elements change the
    // entries. It outlasts strip cuts, so an index seen before a cut is not fetched again.
    std::map<uint32_t, Vertex> fetched;
    std::vector<Vertex> run;
    uint64_t vertices = 0;
    for (uint32_t position = 0; position < m_VertexCount; ++position) {
        const std::optional<uint32_t> index = m_Indexed ? IndexAt(position) : position;
        if (!index) {
            Assemble(m_Topology, run, primitives);
            run.clear();
            continue;
        }
        Vertex& vertex = fetched[*index];
        if (!vertex) {
            vertex = FetchVertex(*index, instance);
        }
        run.push_back(vertex);
        // Counts repeats too: the indices 0, 1, 2, 2, 1, 3 add six here, though four vertices are
        // fetched.
        ++vertices;
    }
    // The last run has no cut after it to assemble it.
    Assemble(m_Topology, run, primitives);

    const bool statistics = Bit(m_State.Get(Command::Statistics)[0], 0);
    m_Pipeline.Registers.Count(statistics, Register::kFetchedVertices, vertices);
    m_Pipeline.Registers.Count(statistics, Register::kFetchedPrimitives, primitives.size());
    return primitives;
}

// None for the index that cuts a strip.
std::optional<uint32_t> CVertexFetch::IndexAt(uint32_t position) const
{
    const SCommand& command = m_State.Get(Command::IndexBuffer);
    const SAddress& buffer = command.Address();
    const uint32_t size = 1u << Bits(command[0], 8, 9);
    if (size > 4) {
        Fail("unknown index format");
    }
    const uint64_t offset = (uint64_t{m_StartVertex} + position) * size;
    uint32_t index = 0;
    // An index that does not lie wholly inside the buffer reads as 0, which is never the cut
    // index.
    if (offset + size <= buffer.Size) {
        std::memcpy(&index, buffer.Allocation.At(buffer.Offset + offset, size, "an index").data(), size);
    }
    // The cut index is all ones in the width of the format, 0xFFFF for two bytes, and cuts only if
    // the command enables it.
    return Bit(command[0], 10) && index == LowMask(8 * size) ? std::nullopt : std::optional(index);
}

Vertex CVertexFetch::FetchVertex(uint32_t vertexId, uint32_t instance) const
{
    const SCommand& elements = m_State.Get(Command::VertexElements);
    auto entry = std::make_shared<CTrackedMemory>(UrbEntryBytes(m_State, Stage::Vertex));
    // Dword 0 is the header and each element takes two dwords, so the halved size rounds down to
    // the number of elements.
    for (uint32_t element = 0; element < elements.Dwords.size() / 2; ++element) {
        const uint32_t source = elements[1 + 2 * element];
        const uint32_t controls = elements[2 + 2 * element];
        // A skipped element still keeps its 16 bytes, because the offset comes from the element's
        // number.
        if (!Bit(source, 25)) {
            continue;
        }
        if (Bit(source, 15)) {
            Fail("vertex element %u is an edge flag", element);
        }
        if (!entry->Contains(element * kElementBytes, kElementBytes)) {
            Fail("vertex element %u does not fit into a URB entry of %u bytes", element,
                 static_cast<uint32_t>(entry->Size()));
        }
        std::optional<Texel> texel;
        for (uint32_t component = 0; component < 4; ++component) {
            const auto control = static_cast<ComponentControl>(Bits(controls, 28 - 4 * component, 30 - 4 * component));
            // The fetch waits for a component that needs it, so an element made of constants and
            // ids works without its vertex buffer, and several fetched components share one read.
            if (control == ComponentControl::Fetched && !texel) {
                texel = FetchElement(source, vertexId, instance);
            }
            entry->Store(element * kElementBytes + 4 * component,
                         ComponentOf(control, texel ? (*texel)[component] : 0, vertexId, instance));
        }
    }
    return entry;
}

Texel CVertexFetch::FetchElement(uint32_t word, uint32_t vertexId, uint32_t instance) const
{
    const SVertexBuffer& buffer = Buffer(Bits(word, 26, 31));
    const SFormat& format = GetFormat(Bits(word, 16, 24));
    // With a step rate of 2, instances 0 and 1 read the start instance's element and 2 and 3 the
    // one after; a rate of 0 keeps all instances on the first. The base vertex is added modulo
    // 2^32, so 0xFFFFFFFF acts as -1.
    const uint32_t index = buffer.PerInstance
                               ? m_StartInstance + (buffer.StepRate == 0 ? 0 : instance / buffer.StepRate)
                               : vertexId + (m_Indexed ? m_BaseVertex : m_StartVertex);
    const uint64_t offset = uint64_t{index} * buffer.Pitch + Bits(word, 0, 10);
    // An element that crosses the buffer's end gives a default texel as a whole, even if its first
    // bytes lie inside.
    if (offset + format.Bytes > buffer.Data.Size) {
        return {};
    }
    return format.Unpack(buffer.Data.Allocation.At(buffer.Data.Offset + offset, format.Bytes, "a vertex element"));
}

const SVertexBuffer& CVertexFetch::Buffer(uint32_t slot) const
{
    const auto found = m_State.VertexBuffers.find(slot);
    if (found == m_State.VertexBuffers.end()) {
        Fail("vertex buffer %u was never sent", slot);
    }
    return found->second;
}

} // namespace Host::Gpu
