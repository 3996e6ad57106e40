// Random sequences of buffer writes and draws, judged by what they wrote: vertex, index and constant buffers of the
// default and the dynamic usage are written through maps that discard or do not overwrite, updates with and without a
// box and copies of a region, and buffers made afresh while queued draws and copies still use the old ones; each draw
// streams the vertex it read and the constant it read into a slot of its own of one stream-output buffer, and
// read-backs of the buffers come in between. A small model of the buffers' contents in the test says what each draw and
// each read-back must see: what the sequence had written when it issued the draw or the read, whatever the processor
// still holds. Each seed's sequence runs on every generation, on a pass-through and on a switching device, in step and
// with the processor lagging (the kernel holding its batches until a lock or a wait needs them).
//
// The rules, one a line:
// - a draw reads the vertices, indices and constants written before it, through any map, update or copy;
// - a no-overwrite map leaves what queued draws read as it was; a discard gives the buffer contents of its own;
// - a read-back sees every write issued before it;
// - a buffer released while queued draws read it stays what they read.
//
// A failure prints the seed and the calls. ZOQ_FUZZ_COUNT and ZOQ_FUZZ_FIRST choose the seeds, as for every seeded
// test; `make fuzz` runs many of them.
#include "host/kernel/misuse.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/streamed_reads.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <array>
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
        Note("Finish");
        m_Device.Finish();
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
        BindStreamedReads(m_Device, m_Device);
        m_Output = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(kDrawSlots));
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
        };
        ++m_Step;
        (this->*kCalls[Pick(static_cast<uint32_t>(std::size(kCalls)))])();
    }

    // One point from element `first` of a vertex buffer, or through an index buffer, with a constant buffer; it
    // streams into its own slot.
    void Draw()
    {
        const uint32_t slot = static_cast<uint32_t>(m_Draws.size());
        SModelBuffer<SValue>& vertices = m_Vertices[Pick(2)];
        SModelBuffer<SValue>& constants = m_Constants[Pick(2)];
        const bool indexed = Pick(2) != 0;
        SModelBuffer<uint16_t>& indices = m_Indices[Pick(2)];
        const uint32_t position = Pick(kElements);
        const uint32_t vertex = indexed ? indices.Contents[position] : position;
        Note("draw " + std::to_string(slot) + ": " + (vertices.Dynamic ? "dynamic" : "default") + " vertex " +
             std::to_string(vertex) +
             (indexed ? std::string(" through ") + (indices.Dynamic ? "dynamic" : "default") + " index " +
                            std::to_string(position)
                      : std::string()) +
             ", " + (constants.Dynamic ? "dynamic" : "default") + " constants");
        m_Device.SetVertexBuffer(0, vertices.Buffer, sizeof(SValue));
        m_Device.SetConstantBuffer(Stage::Vertex, 0, constants.Buffer);
        m_Device.SetStreamOutputTargets({m_Output}, slot * static_cast<uint32_t>(sizeof(SDrawSeen)));
        if (indexed) {
            m_Device.SetIndexBuffer(indices.Buffer, DXGI_FORMAT_R16_UINT);
            m_Device.DrawIndexed(1, position);
            indices.Read.insert(position);
        } else {
            m_Device.Draw(1, position);
        }
        vertices.Read.insert(vertex);
        constants.Read.insert(0);
        m_Draws.push_back({vertices.Contents[vertex], constants.Contents[0]});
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

    // The default vertex buffer is made afresh; the queued draws that read the old one hold it.
    void RemakeBuffer()
    {
        Note("remake default vertices");
        for (SValue& value : m_Vertices[0].Contents) {
            value = RandomValue();
        }
        m_Vertices[0].Buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, m_Vertices[0].Contents);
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
        const uint32_t which = Pick(4);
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
    }

    CDevice& m_Device;
    std::mt19937 m_Random;
    std::ostringstream m_Calls;
    uint32_t m_Step = 0;
    CResource m_Output;
    std::array<SModelBuffer<SValue>, 2> m_Vertices;  // default, dynamic
    std::array<SModelBuffer<uint16_t>, 2> m_Indices; // default, dynamic
    std::array<SModelBuffer<SValue>, 2> m_Constants; // default, dynamic
    SModelBuffer<SValue> m_Source;
    std::vector<SDrawSeen> m_Draws;
    std::vector<std::string> m_Mismatches;
};

TEST(LaggingCalls, RandomSequencesSeeWhatTheyWrote)
{
    for (const uint32_t seed : ::Test::Seeds(kSequences)) {
        for (const SDeviceMode& mode : AllDeviceModes()) {
            const std::string where = "seed " + std::to_string(seed) + " on " + mode.Name();
            const CBufferSequence* running = nullptr;
            const ::Test::CCaseNote note([&] { return where + "\n" + (running ? running->Calls() : ""); });
            const CMisuseLog misuse;
            std::string error;
            std::vector<std::string> mismatches;
            std::string calls;
            {
                SModeDevice run(mode);
                CBufferSequence sequence(run.Device, seed);
                running = &sequence;
                try {
                    sequence.Run();
                } catch (const std::exception& thrown) {
                    error = thrown.what();
                }
                mismatches = sequence.Mismatches();
                calls = sequence.Calls();
                running = nullptr;
            }
            EXPECT_EQ(error, "") << where << ", calls:\n" << calls;
            EXPECT_THAT(mismatches, testing::IsEmpty()) << where << ", calls:\n" << calls;
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << where << ", calls:\n" << calls;
        }
    }
}

} // namespace
} // namespace Host
