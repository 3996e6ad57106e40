// Random sequences of buffer writes and draws, judged by what they wrote: vertex, index and constant buffers of the
// default and the dynamic usage are written through maps that discard or do not overwrite, updates with and without a
// box and copies of a region, and any of them is made afresh while queued draws and copies still use the old one; each
// draw streams the vertex it read and the constant it read into a slot of its own of one stream-output buffer, some
// draws stream into a buffer that later draws read as vertices, some are recorded on a deferred context and executed at
// once where the device offers deferred contexts, regions go to and from a staging buffer that maps to read, write or
// both (some maps told not to wait), read-backs of the buffers come in between, and queries of stream-output and
// pipeline statistics and of timestamp disjointness span some of the draws. A small model of the buffers' contents in
// the test says what each draw and each read-back must see: what the sequence had written when it issued the draw or
// the read, whatever the processor still holds. Each seed's sequence runs on every generation, on a
// pass-through and on a switching device, in step and with the processor lagging (the kernel holding its batches until
// a lock or a wait needs them).
//
// The rules, one a line:
// - a draw reads the vertices, indices and constants written before it, through any map, update, copy or stream
//   output;
// - a no-overwrite map leaves what queued draws read as it was; a discard gives the buffer contents of its own, also
//   in a burst of hundreds of discards each drawn from;
// - a read-back sees every write issued before it, and so does a map of a staging buffer that reads; one told not to
//   wait either says that the processor is still drawing or gives what was written;
// - a buffer released while queued draws read it stays what they read;
// - a query counts the draws between its Begin and its End: each reads one vertex, assembles one point and streams it
//   out; asked at its End it may not be ready, with or without a flush; after a Finish it is.
//
// A failure prints the seed and the calls. ZOQ_FUZZ_COUNT and ZOQ_FUZZ_FIRST choose the seeds, as for every seeded
// test; `make fuzz` runs many of them.
#include "host/kernel/misuse.h"
#include "tests/end_to_end/lagging_sequences.h"
#include "tests/end_to_end/streamed_reads.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSequences = 1;
constexpr uint32_t kCalls = 48;
constexpr uint32_t kDrawSlots = 40; // draws that a sequence makes at most
constexpr uint32_t kElements = 16;  // vertices of each vertex buffer, indices of each index buffer
constexpr uint32_t kBurst = 300;    // discards of one buffer in a frame

// A buffer and the contents that the sequence has given it.
template <typename TElement>
struct SModelBuffer {
    CResource Buffer;
    std::vector<TElement> Contents;
    bool Dynamic = false;
    // Of a dynamic buffer: the elements that draws since the last discard have read, which a no-overwrite map must
    // leave alone.
    std::set<uint32_t> Read;
};

// One sequence on one device: the buffers, the model of their contents and what each draw must have streamed.
class CBufferSequence {
public:
    CBufferSequence(CDevice& device, uint32_t seed) : m_Device(device), m_Random(seed) {}

    // Runs the calls; the read-backs on the way add their mismatches.
    void Run()
    {
        Prepare();
        for (uint32_t call = 0; call < kCalls && m_Draws.size() < kDrawSlots; ++call) {
            Step();
        }
        if (m_Open) {
            EndQuery();
        }
        Note("Finish");
        m_Device.Finish();
        JudgeEnded();
        CheckDraws();
    }

    const std::vector<std::string>& Mismatches() const { return m_Mismatches; }
    std::string Calls() const { return m_Calls.str(); }

private:
    uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(m_Random() % count); }
    // Whole numbers, which every path carries to the bit.
    SValue RandomValue()
    {
        return {static_cast<float>(Pick(4096)), static_cast<float>(Pick(4096)), static_cast<float>(Pick(4096)),
                static_cast<float>(Pick(4096))};
    }
    void Note(const std::string& call) { m_Calls << "  " << call << "\n"; }

    void Prepare()
    {
        m_Reads.emplace(m_Device);
        m_Reads->Bind(m_Device);
        // Where the device offers deferred contexts, some draws go through command lists.
        try {
            m_Deferred = std::make_unique<CDeferredContext>(m_Device, ListRecording::ByDriver);
        } catch (const std::exception&) {
            m_Deferred.reset();
        }
        m_Output = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(kDrawSlots));
        m_BurstOutput = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(kBurst));
        for (const bool dynamic : {false, true}) {
            const D3D10_DDI_RESOURCE_USAGE usage = dynamic ? D3D10_DDI_USAGE_DYNAMIC : D3D10_DDI_USAGE_DEFAULT;
            SModelBuffer<SValue>& vertices = m_Vertices[dynamic];
            SModelBuffer<uint16_t>& indices = m_Indices[dynamic];
            SModelBuffer<SValue>& constants = m_Constants[dynamic];
            vertices.Dynamic = indices.Dynamic = constants.Dynamic = dynamic;
            for (uint32_t element = 0; element < kElements; ++element) {
                vertices.Contents.push_back(RandomValue());
                indices.Contents.push_back(static_cast<uint16_t>(Pick(kElements)));
            }
            constants.Contents = {RandomValue()};
            vertices.Buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, vertices.Contents, usage);
            indices.Buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, indices.Contents, usage);
            constants.Buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constants.Contents, usage);
        }
        m_Source.Contents.resize(kElements);
        for (SValue& value : m_Source.Contents) {
            value = RandomValue();
        }
        m_Source.Buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, m_Source.Contents);
        m_Staging.Contents.resize(kElements);
        for (SValue& value : m_Staging.Contents) {
            value = RandomValue();
        }
        m_Staging.Buffer = m_Device.CreateBuffer(0, m_Staging.Contents, D3D10_DDI_USAGE_STAGING);
        m_Streamed.Contents.resize(kElements);
        for (SDrawSeen& element : m_Streamed.Contents) {
            element = {RandomValue(), RandomValue()};
        }
        m_Streamed.Buffer =
            m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT, m_Streamed.Contents);
    }

    void Step()
    {
        using Call = void (CBufferSequence::*)();
        // Draws are the most common call, as in an application.
        static constexpr Call kCalls[] = {
            &CBufferSequence::Draw,         &CBufferSequence::Draw,         &CBufferSequence::Draw,
            &CBufferSequence::Draw,         &CBufferSequence::MapVertices,  &CBufferSequence::MapIndices,
            &CBufferSequence::MapConstants, &CBufferSequence::UpdateBuffer, &CBufferSequence::CopyVertices,
            &CBufferSequence::RemakeBuffer, &CBufferSequence::ReadBack,     &CBufferSequence::FlushOrFinish,
            &CBufferSequence::Query,        &CBufferSequence::DrawListed,   &CBufferSequence::StreamVertex,
            &CBufferSequence::DrawStreamed, &CBufferSequence::ToStaging,    &CBufferSequence::MapStaging,
            &CBufferSequence::FromStaging,  &CBufferSequence::Burst,
        };
        ++m_Step;
        (this->*kCalls[Pick(static_cast<uint32_t>(std::size(kCalls)))])();
    }

    // One point from element `Position` of a vertex buffer, or through an index buffer, with a constant buffer.
    struct SDrawChoice {
        SModelBuffer<SValue>* Vertices;
        SModelBuffer<SValue>* Constants;
        SModelBuffer<uint16_t>* Indices; // null for a draw without indices
        uint32_t Position;
    };

    SDrawChoice ChooseDraw()
    {
        SModelBuffer<SValue>& vertices = m_Vertices[Pick(2)];
        SModelBuffer<SValue>& constants = m_Constants[Pick(2)];
        const bool indexed = Pick(2) != 0;
        SModelBuffer<uint16_t>& indices = m_Indices[Pick(2)];
        return {&vertices, &constants, indexed ? &indices : nullptr, Pick(kElements)};
    }

    static uint32_t VertexOf(const SDrawChoice& draw)
    {
        return draw.Indices ? draw.Indices->Contents[draw.Position] : draw.Position;
    }

    static std::string DescribeDraw(const SDrawChoice& draw)
    {
        const auto usage = [](const auto& model) { return model.Dynamic ? "dynamic" : "default"; };
        return std::string(usage(*draw.Vertices)) + " vertex " + std::to_string(VertexOf(draw)) +
               (draw.Indices
                    ? std::string(" through ") + usage(*draw.Indices) + " index " + std::to_string(draw.Position)
                    : std::string()) +
               ", " + usage(*draw.Constants) + " constants";
    }

    // Binds what the draw reads and streams into element `slot` of `target`.
    static void Issue(CContext& context, const SDrawChoice& draw, const CResource& target, uint32_t slot)
    {
        context.SetVertexBuffer(0, draw.Vertices->Buffer, sizeof(SValue));
        context.SetConstantBuffer(Stage::Vertex, 0, draw.Constants->Buffer);
        context.SetStreamOutputTargets({target}, slot * static_cast<uint32_t>(sizeof(SDrawSeen)));
        if (draw.Indices) {
            context.SetIndexBuffer(draw.Indices->Buffer, DXGI_FORMAT_R16_UINT);
            context.DrawIndexed(1, draw.Position);
        } else {
            context.Draw(1, draw.Position);
        }
    }

    // What the draw reads, now that it has been issued on the device; the elements it reads are marked read.
    SDrawSeen Account(const SDrawChoice& draw)
    {
        const uint32_t vertex = VertexOf(draw);
        if (draw.Indices) {
            draw.Indices->Read.insert(draw.Position);
        }
        draw.Vertices->Read.insert(vertex);
        draw.Constants->Read.insert(0);
        ++m_DrawCalls;
        return {draw.Vertices->Contents[vertex], draw.Constants->Contents[0]};
    }

    // It streams into its own slot.
    void Draw()
    {
        const uint32_t slot = static_cast<uint32_t>(m_Draws.size());
        const SDrawChoice draw = ChooseDraw();
        Note("draw " + std::to_string(slot) + ": " + DescribeDraw(draw));
        Issue(m_Device, draw, m_Output, slot);
        m_Draws.push_back(Account(draw));
    }

    // A few draws recorded on a deferred context, each into its own slot, and the list executed at once: they read
    // what the buffers hold when it executes. A device without deferred contexts draws once instead.
    void DrawListed()
    {
        const auto room = static_cast<uint32_t>(kDrawSlots - m_Draws.size());
        if (!m_Deferred || room < 3) {
            return Draw();
        }
        const uint32_t count = 1 + Pick(3);
        std::vector<SDrawChoice> draws;
        m_Reads->Bind(*m_Deferred);
        for (uint32_t index = 0; index < count; ++index) {
            draws.push_back(ChooseDraw());
            Issue(*m_Deferred, draws.back(), m_Output, static_cast<uint32_t>(m_Draws.size()) + index);
        }
        const CCommandList list = m_Deferred->Finish();
        for (const SDrawChoice& draw : draws) {
            Note("listed draw " + std::to_string(m_Draws.size()) + ": " + DescribeDraw(draw));
            m_Draws.push_back(Account(draw));
        }
        Note("execute the list");
        m_Device.Execute(list);
        // The execution leaves the default state bound.
        m_Reads->Bind(m_Device);
    }

    // A draw that streams what it read into an element of the buffer that DrawStreamed draws from.
    void StreamVertex()
    {
        const uint32_t element = Pick(kElements);
        const SDrawChoice draw = ChooseDraw();
        Note("stream into element " + std::to_string(element) + ": " + DescribeDraw(draw));
        Issue(m_Device, draw, m_Streamed.Buffer, element);
        m_Streamed.Contents[element] = Account(draw);
    }

    // A point from an element that stream output wrote, or that the buffer was made with; the vertex is the first
    // register of the element.
    void DrawStreamed()
    {
        const uint32_t slot = static_cast<uint32_t>(m_Draws.size());
        const uint32_t element = Pick(kElements);
        SModelBuffer<SValue>& constants = m_Constants[Pick(2)];
        Note("draw " + std::to_string(slot) + ": streamed element " + std::to_string(element));
        // The buffer leaves the stream-output slot before it is bound for reading.
        m_Device.SetStreamOutputTargets({m_Output}, slot * static_cast<uint32_t>(sizeof(SDrawSeen)));
        m_Device.SetVertexBuffer(0, m_Streamed.Buffer, sizeof(SDrawSeen));
        m_Device.SetConstantBuffer(Stage::Vertex, 0, constants.Buffer);
        m_Device.Draw(1, element);
        constants.Read.insert(0);
        ++m_DrawCalls;
        m_Draws.push_back({m_Streamed.Contents[element].Vertex, constants.Contents[0]});
    }

    // A query whose data are what the draws between its Begin and its End did: each draw reads one vertex, makes one
    // point and streams it. Asked once at its End, with or without flushing, it may not be ready yet; asked after a
    // Finish, it must be. Occlusion is left out, as no rule fixes which samples the campaign's points cover.
    struct SQueryKind {
        D3D10DDI_QUERY Type;
        const char* Name;
    };
    static constexpr SQueryKind kQueryKinds[] = {
        {D3D10DDI_QUERY_STREAMOUTPUTSTATS, "stream-output statistics"},
        {D3D11DDI_QUERY_PIPELINESTATS, "pipeline statistics"},
        {D3D10DDI_QUERY_TIMESTAMPDISJOINT, "timestamp disjoint"},
    };
    struct SQuery {
        CQuery Query;
        SQueryKind Kind;
        uint64_t Draws; // at Begin, then between Begin and End
        uint32_t Ended; // the call that ended it
    };

    void Query()
    {
        if (!m_Open) {
            const SQueryKind& kind = kQueryKinds[Pick(static_cast<uint32_t>(std::size(kQueryKinds)))];
            Note(std::string("begin ") + kind.Name);
            m_Open = SQuery{m_Device.CreateQuery(kind.Type), kind, m_DrawCalls, 0};
            m_Device.Begin(m_Open->Query);
            return;
        }
        EndQuery();
        const uint32_t flags = Pick(2) != 0 ? D3D10_DDI_GET_DATA_DO_NOT_FLUSH : 0u;
        Note(std::string("ask ") + (flags ? "without flushing" : "flushing"));
        if (!Judge(m_Ended.back(), flags)) {
            return;
        }
        m_Ended.pop_back();
    }

    void EndQuery()
    {
        Note(std::string("end ") + m_Open->Kind.Name);
        m_Device.End(m_Open->Query);
        m_Open->Draws = m_DrawCalls - m_Open->Draws;
        m_Open->Ended = m_Step;
        m_Ended.push_back(std::move(*m_Open));
        m_Open.reset();
    }

    // Whether the query's data were there; when they were, their mismatches are added.
    bool Judge(const SQuery& query, uint32_t flags)
    {
        const std::string name = std::string(query.Kind.Name) + " ended at call " + std::to_string(query.Ended);
        const auto differs = [&](const char* field, uint64_t seen, uint64_t expected) {
            if (seen != expected) {
                m_Mismatches.push_back(name + " counted " + std::to_string(seen) + " " + field + ", the draws made " +
                                       std::to_string(expected));
            }
        };
        switch (query.Kind.Type) {
        case D3D10DDI_QUERY_STREAMOUTPUTSTATS: {
            const auto data = m_Device.TryGetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(query.Query, flags);
            if (data) {
                differs("primitives written", data->NumPrimitivesWritten, query.Draws);
                differs("primitives needing storage", data->PrimitivesStorageNeeded, query.Draws);
            }
            return data.has_value();
        }
        case D3D11DDI_QUERY_PIPELINESTATS: {
            const auto data = m_Device.TryGetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(query.Query, flags);
            if (data) {
                differs("vertices read", data->IAVertices, query.Draws);
                differs("primitives assembled", data->IAPrimitives, query.Draws);
            }
            return data.has_value();
        }
        default: {
            const auto data = m_Device.TryGetData<D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT>(query.Query, flags);
            if (data && data->Frequency == 0) {
                m_Mismatches.push_back(name + " gave a frequency of 0");
            }
            return data.has_value();
        }
        }
    }

    // After a Finish every ended query has its data.
    void JudgeEnded()
    {
        for (const SQuery& query : m_Ended) {
            if (!Judge(query, 0)) {
                m_Mismatches.push_back(std::string(query.Kind.Name) + " ended at call " + std::to_string(query.Ended) +
                                       " had no data after a Finish");
            }
        }
        m_Ended.clear();
    }

    // A discard that writes every element anew, or a no-overwrite map that writes one that no draw since the last
    // discard has read; when all have been read, a discard.
    template <typename TElement, typename TMake>
    void Map(SModelBuffer<TElement>& model, const char* name, TMake make)
    {
        std::vector<uint32_t> unread;
        for (uint32_t element = 0; element < model.Contents.size(); ++element) {
            if (!model.Read.contains(element)) {
                unread.push_back(element);
            }
        }
        const bool discard = unread.empty() || Pick(3) == 0;
        const D3D10DDI_MAPPED_SUBRESOURCE mapped =
            m_Device.Map(model.Buffer, discard ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE_NOOVERWRITE);
        auto* data = static_cast<TElement*>(mapped.pData);
        if (discard) {
            Note(std::string("discard ") + name);
            model.Read.clear();
            for (TElement& element : model.Contents) {
                element = make();
            }
            std::copy(model.Contents.begin(), model.Contents.end(), data);
        } else {
            const uint32_t element = unread[Pick(static_cast<uint32_t>(unread.size()))];
            Note(std::string("no-overwrite ") + name + " element " + std::to_string(element));
            model.Contents[element] = make();
            data[element] = model.Contents[element];
        }
        m_Device.Unmap(model.Buffer);
    }

    void MapVertices()
    {
        Map(m_Vertices[1], "vertices", [&] { return RandomValue(); });
    }
    void MapIndices()
    {
        Map(m_Indices[1], "indices", [&] { return static_cast<uint16_t>(Pick(kElements)); });
    }
    // A constant buffer is only ever discarded.
    void MapConstants()
    {
        Note("discard constants");
        m_Constants[1].Contents = {RandomValue()};
        m_Device.Write(m_Constants[1].Buffer, m_Constants[1].Contents);
    }

    // Elements [first, first + count) of a default buffer, with a box, or all of it without.
    template <typename TElement, typename TMake>
    void Update(SModelBuffer<TElement>& model, const char* name, TMake make)
    {
        const bool whole = Pick(3) == 0;
        const uint32_t first = whole ? 0 : Pick(kElements);
        const uint32_t count = whole ? kElements : 1 + Pick(kElements - first);
        Note(std::string("update ") + name +
             (whole ? "" : " [" + std::to_string(first) + ", +" + std::to_string(count) + ")"));
        for (uint32_t element = first; element < first + count; ++element) {
            model.Contents[element] = make();
        }
        const std::vector<TElement> data(model.Contents.begin() + first, model.Contents.begin() + first + count);
        const auto size = static_cast<int32_t>(sizeof(TElement));
        const D3D10_DDI_BOX box = {static_cast<int32_t>(first) * size,         0, 0,
                                   static_cast<int32_t>(first + count) * size, 1, 1};
        m_Device.Update(model.Buffer, data, 0, whole ? std::nullopt : std::optional(box));
    }

    void UpdateBuffer()
    {
        switch (Pick(3)) {
        case 0:
            return Update(m_Vertices[0], "vertices", [&] { return RandomValue(); });
        case 1:
            return Update(m_Indices[0], "indices", [&] { return static_cast<uint16_t>(Pick(kElements)); });
        default:
            Note("update constants");
            m_Constants[0].Contents = {RandomValue()};
            return m_Device.Update(m_Constants[0].Buffer, m_Constants[0].Contents);
        }
    }

    // A region of the source buffer into the default vertex buffer.
    void CopyVertices()
    {
        const uint32_t first = Pick(kElements);
        const uint32_t count = 1 + Pick(kElements - first);
        const uint32_t to = Pick(kElements - count + 1);
        Note("copy source [" + std::to_string(first) + ", +" + std::to_string(count) + ") to vertex " +
             std::to_string(to));
        const auto size = static_cast<int32_t>(sizeof(SValue));
        const D3D10_DDI_BOX box = {static_cast<int32_t>(first) * size,         0, 0,
                                   static_cast<int32_t>(first + count) * size, 1, 1};
        m_Device.CopyRegion(m_Vertices[0].Buffer, 0, {to * static_cast<uint32_t>(sizeof(SValue)), 0, 0},
                            m_Source.Buffer, 0, box);
        std::copy_n(m_Source.Contents.begin() + first, count, m_Vertices[0].Contents.begin() + to);
    }

    // A buffer is made afresh, with contents of its own; the queued draws and copies that use the old one still see
    // what it held.
    template <typename TElement, typename TMake>
    void Remake(SModelBuffer<TElement>& model, uint32_t bind, const char* name, TMake make)
    {
        Note(std::string("remake ") + (model.Dynamic ? "dynamic " : "default ") + name);
        for (TElement& element : model.Contents) {
            element = make();
        }
        model.Read.clear();
        model.Buffer = m_Device.CreateBuffer(bind, model.Contents,
                                             model.Dynamic ? D3D10_DDI_USAGE_DYNAMIC : D3D10_DDI_USAGE_DEFAULT);
    }

    void RemakeBuffer()
    {
        const uint32_t dynamic = Pick(2);
        switch (Pick(3)) {
        case 0:
            return Remake(m_Vertices[dynamic], D3D10_DDI_BIND_VERTEX_BUFFER, "vertices", [&] { return RandomValue(); });
        case 1:
            return Remake(m_Indices[dynamic], D3D10_DDI_BIND_INDEX_BUFFER, "indices",
                          [&] { return static_cast<uint16_t>(Pick(kElements)); });
        default:
            return Remake(m_Constants[dynamic], D3D10_DDI_BIND_CONSTANT_BUFFER, "constants",
                          [&] { return RandomValue(); });
        }
    }

    template <typename TElement>
    void Compare(const SModelBuffer<TElement>& model, const std::string& name)
    {
        if (m_Device.Read<TElement>(model.Buffer) != model.Contents) {
            m_Mismatches.push_back("read-back of " + name + " after call " + std::to_string(m_Step) +
                                   " differs from what was written");
        }
    }

    void ReadBack()
    {
        const uint32_t which = Pick(5);
        if (which == 4) {
            Note("read back the streamed buffer");
            return Compare(m_Streamed, "the streamed buffer");
        }
        Note("read back " + std::string(which < 2 ? "vertices" : "indices") + (which % 2 ? " (dynamic)" : ""));
        if (which < 2) {
            Compare(m_Vertices[which], which ? "dynamic vertices" : "default vertices");
        } else {
            Compare(m_Indices[which - 2], which == 3 ? "dynamic indices" : "default indices");
        }
    }

    // A finish lets the held batches run; a flush only submits them.
    void FlushOrFinish()
    {
        const bool finish = Pick(2) == 0;
        Note(finish ? "Finish" : "Flush");
        finish ? m_Device.Finish() : m_Device.Flush();
        if (finish) {
            JudgeEnded();
        }
    }

    // A region of a vertex buffer into the staging buffer, or of the staging buffer into the default one, at any place.
    void Transfer(SModelBuffer<SValue>& to, SModelBuffer<SValue>& from, const std::string& name)
    {
        const uint32_t first = Pick(kElements);
        const uint32_t count = 1 + Pick(kElements - first);
        const uint32_t place = Pick(kElements - count + 1);
        Note("copy " + name + " [" + std::to_string(first) + ", +" + std::to_string(count) + ") to element " +
             std::to_string(place));
        const auto size = static_cast<int32_t>(sizeof(SValue));
        const D3D10_DDI_BOX box = {static_cast<int32_t>(first) * size,         0, 0,
                                   static_cast<int32_t>(first + count) * size, 1, 1};
        m_Device.CopyRegion(to.Buffer, 0, {place * static_cast<uint32_t>(sizeof(SValue)), 0, 0}, from.Buffer, 0, box);
        std::copy_n(from.Contents.begin() + first, count, to.Contents.begin() + place);
    }

    void ToStaging()
    {
        const bool dynamic = Pick(2) != 0;
        Transfer(m_Staging, m_Vertices[dynamic], dynamic ? "dynamic vertices to staging" : "vertices to staging");
    }

    // Discards of the dynamic vertex buffer in a row, each followed by a draw of one of its vertices into a slot of
    // its own of the burst's output, so that the buffer's memory comes round while queued draws still read it.
    void Burst()
    {
        SModelBuffer<SValue>& vertices = m_Vertices[1];
        SModelBuffer<SValue>& constants = m_Constants[Pick(2)];
        Note(std::to_string(kBurst) + " discards of dynamic vertices, each drawn into the burst's output");
        m_BurstDraws.clear();
        for (uint32_t draw = 0; draw < kBurst; ++draw) {
            const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(vertices.Buffer, D3D10_DDI_MAP_WRITE_DISCARD);
            vertices.Read.clear();
            for (SValue& element : vertices.Contents) {
                element = RandomValue();
            }
            std::copy(vertices.Contents.begin(), vertices.Contents.end(), static_cast<SValue*>(mapped.pData));
            m_Device.Unmap(vertices.Buffer);
            const SDrawChoice choice = {&vertices, &constants, nullptr, draw % kElements};
            Issue(m_Device, choice, m_BurstOutput, draw);
            m_BurstDraws.push_back(Account(choice));
        }
    }
    void FromStaging() { Transfer(m_Vertices[0], m_Staging, "staging to vertices"); }

    // A map of the staging buffer that reads, writes or both, after the copies into it that may still be queued; one
    // that reads may be told not to wait, and may then find the processor still drawing.
    void MapStaging()
    {
        static constexpr D3D10_DDI_MAP kTypes[] = {D3D10_DDI_MAP_READ, D3D10_DDI_MAP_WRITE, D3D10_DDI_MAP_READWRITE};
        static constexpr const char* kTypeNames[] = {"read", "write", "read and write"};
        const uint32_t type = Pick(3);
        const bool reads = kTypes[type] != D3D10_DDI_MAP_WRITE;
        const uint32_t flags = reads && Pick(2) ? D3D10_DDI_MAP_FLAG_DONOTWAIT : 0u;
        Note(std::string("map staging to ") + kTypeNames[type] + (flags ? ", not waiting" : ""));
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(m_Staging.Buffer, kTypes[type], 0, flags);
        if (!mapped.pData) {
            if (!flags) {
                m_Mismatches.push_back("the map of staging after call " + std::to_string(m_Step) + " gave no memory");
            }
            Note("  still drawing");
            return;
        }
        auto* data = static_cast<SValue*>(mapped.pData);
        if (reads && !std::equal(m_Staging.Contents.begin(), m_Staging.Contents.end(), data)) {
            m_Mismatches.push_back("the map of staging at call " + std::to_string(m_Step) +
                                   " differs from what was written");
        }
        if (kTypes[type] != D3D10_DDI_MAP_READ) {
            const uint32_t element = Pick(kElements);
            Note("  write element " + std::to_string(element));
            data[element] = m_Staging.Contents[element] = RandomValue();
        }
        m_Device.Unmap(m_Staging.Buffer);
    }

    void CheckDraws()
    {
        const std::vector<SDrawSeen> seen = m_Device.Read<SDrawSeen>(m_Output);
        for (uint32_t draw = 0; draw < m_Draws.size() && draw < seen.size(); ++draw) {
            if (!(seen[draw] == m_Draws[draw])) {
                m_Mismatches.push_back("draw " + std::to_string(draw) + " saw vertex " + Describe(seen[draw].Vertex) +
                                       " and constant " + Describe(seen[draw].Constant) + ", written were " +
                                       Describe(m_Draws[draw].Vertex) + " and " + Describe(m_Draws[draw].Constant));
            }
        }
        // The slots of the last burst.
        if (m_BurstDraws.empty()) {
            return;
        }
        const std::vector<SDrawSeen> burst = m_Device.Read<SDrawSeen>(m_BurstOutput);
        for (uint32_t draw = 0; draw < m_BurstDraws.size(); ++draw) {
            if (!(burst[draw] == m_BurstDraws[draw])) {
                m_Mismatches.push_back(
                    "draw " + std::to_string(draw) + " of the last burst saw vertex " + Describe(burst[draw].Vertex) +
                    " and constant " + Describe(burst[draw].Constant) + ", written were " +
                    Describe(m_BurstDraws[draw].Vertex) + " and " + Describe(m_BurstDraws[draw].Constant));
            }
        }
    }

    CDevice& m_Device;
    std::mt19937 m_Random;
    std::ostringstream m_Calls;
    uint32_t m_Step = 0;
    CResource m_Output;
    CResource m_BurstOutput;
    std::vector<SDrawSeen> m_BurstDraws;             // what each draw of the last burst read
    std::array<SModelBuffer<SValue>, 2> m_Vertices;  // default, dynamic
    std::array<SModelBuffer<uint16_t>, 2> m_Indices; // default, dynamic
    std::array<SModelBuffer<SValue>, 2> m_Constants; // default, dynamic
    SModelBuffer<SValue> m_Source;
    SModelBuffer<SValue> m_Staging;     // copied into from the vertex buffers, and back into the default one
    SModelBuffer<SDrawSeen> m_Streamed; // written by stream output, read as vertices
    std::optional<CStreamedReads> m_Reads;
    std::unique_ptr<CDeferredContext> m_Deferred;
    uint64_t m_DrawCalls = 0;
    std::optional<SQuery> m_Open;
    std::vector<SQuery> m_Ended; // not yet judged
    std::vector<SDrawSeen> m_Draws;
    std::vector<std::string> m_Mismatches;
};

// Hundreds of discards of one dynamic vertex buffer in one frame, each followed by a draw that streams one of its
// vertices into a slot of its own: each draw sees what the discard before it wrote. A copy out of the buffer comes
// first: its reading of the buffer must not make the ring take memory that a held draw still reads for fresh memory.
TEST(LaggingCalls, EachOfHundredsOfDiscardsAfterACopyIsWhatItsDrawReads)
{
    for (const SDeviceMode& mode : AllDeviceModes()) {
        SCOPED_TRACE(mode.Name());
        const CMisuseLog misuse;
        SModeDevice run(mode);
        CDevice& device = run.Device;
        const CStreamedReads reads(device);
        reads.Bind(device);
        const SValue constant = {1, 2, 3, 4};
        device.SetConstantBuffer(Stage::Vertex, 0, device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constant));
        const CResource vertices = device.CreateResource(
            BufferDescription(kElements * sizeof(SValue), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
        const CResource output = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(kBurst));
        const CResource staging =
            device.CreateResource(BufferDescription(kElements * sizeof(SValue), 0, D3D10_DDI_USAGE_STAGING));
        device.Copy(staging, vertices);
        std::vector<SDrawSeen> expected;
        for (uint32_t draw = 0; draw < kBurst; ++draw) {
            std::vector<SValue> contents(kElements);
            for (uint32_t element = 0; element < kElements; ++element) {
                contents[element] = {static_cast<float>(draw), static_cast<float>(element), 0, 1};
            }
            device.Write(vertices, std::span(contents));
            device.SetVertexBuffer(0, vertices, sizeof(SValue));
            device.SetStreamOutputTargets({output}, draw * static_cast<uint32_t>(sizeof(SDrawSeen)));
            device.Draw(1, draw % kElements);
            expected.push_back({contents[draw % kElements], constant});
        }
        device.Finish();
        const std::vector<SDrawSeen> seen = device.Read<SDrawSeen>(output);
        for (uint32_t draw = 0; draw < kBurst; ++draw) {
            EXPECT_EQ(seen[draw], expected[draw]) << "draw " << draw;
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

TEST(LaggingCalls, RandomSequencesSeeWhatTheyWrote)
{
    RunSeededSequences<CBufferSequence>(kSequences);
}

} // namespace
} // namespace Host
