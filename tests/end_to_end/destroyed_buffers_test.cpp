// Buffers that the application lets go of while queued work still reads or writes them: a copy into a vertex buffer or
// out of one, an update of part or all of one or of a constant buffer, and draws that read them, each followed at once
// by the buffers' release and buffers made afresh in their place. Each draw streams the vertex and the constant it read
// into a slot of its own, and a small model of the buffers says what each draw must have read. Each row runs on every
// generation, on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - a copy into a buffer that is released before the copy has run still reaches the draws issued before the release;
// - a copy out of a buffer that is released before the copy has run still gives the destination what the buffer held;
// - an update of a vertex or a constant buffer that is released at once reaches the draws issued before the release,
//   and those draws still read what the buffer held before the update, even though the buffer is gone by the time
//   they run;
// - a discard of a constant buffer that is released at once leaves every other buffer as it was;
// - a buffer made in the place of one released reads what it was made with, whatever the released one's queued work
//   still does.
#include "host/kernel/misuse.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/streamed_reads.h"

#include <gmock/gmock.h>

#include <array>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kElements = 16; // vertices of each buffer
constexpr uint32_t kRounds = 12;

// Whole numbers, which every path carries to the bit: round `round`, buffer `which`, element `element`.
SValue ValueOf(uint32_t round, uint32_t which, uint32_t element)
{
    return {static_cast<float>(round), static_cast<float>(which), static_cast<float>(element), 1.0f};
}

std::vector<SValue> ContentsOf(uint32_t round, uint32_t which)
{
    std::vector<SValue> contents;
    for (uint32_t element = 0; element < kElements; ++element) {
        contents.push_back(ValueOf(round, which, element));
    }
    return contents;
}

// A buffer of the default usage and the contents that the calls have given it.
struct SModelBuffer {
    CResource Buffer;
    std::vector<SValue> Contents;
};

// The buffers of a round: the vertex and the constant buffer that its draws read and that it then releases, a vertex
// buffer that lives on, and the source of the copies.
struct SBuffers {
    SModelBuffer Drawn;
    SModelBuffer Constants;
    SModelBuffer Kept;
    SModelBuffer Source;
};

// The calls of one round between its first draws and the release of the buffers that they read. Each writes what it
// does into the models, as Direct3D defines it.
struct SCase {
    const char* Name;
    void (*Write)(CDevice& device, SBuffers& buffers);
};

const auto kBufferBox = [](uint32_t first, uint32_t count) {
    const auto size = static_cast<int32_t>(sizeof(SValue));
    return D3D10_DDI_BOX{static_cast<int32_t>(first) * size, 0, 0, static_cast<int32_t>(first + count) * size, 1, 1};
};

const SCase kCases[] = {
    {"a copy of a region into the vertex buffer",
     [](CDevice& device, SBuffers& buffers) {
         device.CopyRegion(buffers.Drawn.Buffer, 0, {4 * sizeof(SValue), 0, 0}, buffers.Source.Buffer, 0,
                           kBufferBox(2, 6));
         std::copy_n(buffers.Source.Contents.begin() + 2, 6, buffers.Drawn.Contents.begin() + 4);
     }},
    {"a copy of the whole source into the vertex buffer",
     [](CDevice& device, SBuffers& buffers) {
         device.Copy(buffers.Drawn.Buffer, buffers.Source.Buffer);
         buffers.Drawn.Contents = buffers.Source.Contents;
     }},
    {"a copy of a region out of the vertex buffer",
     [](CDevice& device, SBuffers& buffers) {
         device.CopyRegion(buffers.Kept.Buffer, 0, {0, 0, 0}, buffers.Drawn.Buffer, 0, kBufferBox(8, 8));
         std::copy_n(buffers.Drawn.Contents.begin() + 8, 8, buffers.Kept.Contents.begin());
     }},
    {"an update of part of the vertex buffer",
     [](CDevice& device, SBuffers& buffers) {
         const std::vector<SValue> data(buffers.Source.Contents.begin(), buffers.Source.Contents.begin() + 3);
         device.Update(buffers.Drawn.Buffer, data, 0, kBufferBox(5, 3));
         std::copy(data.begin(), data.end(), buffers.Drawn.Contents.begin() + 5);
     }},
    {"an update of the whole vertex buffer",
     [](CDevice& device, SBuffers& buffers) {
         device.Update(buffers.Drawn.Buffer, buffers.Source.Contents);
         buffers.Drawn.Contents = buffers.Source.Contents;
     }},
    {"an update of the constant buffer",
     [](CDevice& device, SBuffers& buffers) {
         buffers.Constants.Contents = {buffers.Source.Contents[7]};
         device.Update(buffers.Constants.Buffer, buffers.Constants.Contents);
     }},
    {"a discard of a dynamic constant buffer that no draw binds, released at once",
     [](CDevice& device, SBuffers& buffers) {
         const CResource constants = device.CreateBuffer(
             D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector{buffers.Source.Contents[3]}, D3D10_DDI_USAGE_DYNAMIC);
         device.Write(constants, std::vector{buffers.Source.Contents[11]});
     }},
};

class DestroyedBuffers : public testing::TestWithParam<SRun> {
protected:
    DestroyedBuffers() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    void Prepare()
    {
        CStreamedReads(m_Device).Bind(m_Device);
        m_Output = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(kRounds * 4 + 1));
    }

    // Vertex `element` of a vertex buffer with the constants, streamed into the next slot; what the models hold there
    // is what it must see.
    void Draw(const SModelBuffer& vertices, uint32_t element, const SModelBuffer& constants)
    {
        m_Device.SetVertexBuffer(0, vertices.Buffer, sizeof(SValue));
        m_Device.SetConstantBuffer(Stage::Vertex, 0, constants.Buffer);
        m_Device.SetStreamOutputTargets({m_Output}, static_cast<uint32_t>(m_Expected.size() * sizeof(SDrawSeen)));
        m_Device.Draw(1, element);
        m_Expected.push_back({vertices.Contents[element], constants.Contents[0]});
    }

    SModelBuffer Make(uint32_t bind, std::vector<SValue> contents)
    {
        SModelBuffer made{.Buffer = {}, .Contents = std::move(contents)};
        made.Buffer = m_Device.CreateBuffer(bind, made.Contents);
        return made;
    }

    // The vertex and the constant buffer of round `round`, each made with contents of its own.
    void Remake(SBuffers& buffers, uint32_t round)
    {
        buffers.Drawn = Make(D3D10_DDI_BIND_VERTEX_BUFFER, ContentsOf(round, 0));
        buffers.Constants = Make(D3D10_DDI_BIND_CONSTANT_BUFFER, {ValueOf(round, 3, 0)});
    }

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
    CResource m_Output;
    std::vector<SDrawSeen> m_Expected;
};

// Each round draws, writes as the row says, draws again, draws from the kept buffer, writes once more while nothing
// binds the drawn vertex buffer, and binds buffers made afresh, which releases the ones drawn while their draws and the
// row's work may still be queued; the kept buffer is drawn last.
TEST_P(DestroyedBuffers, QueuedWorkKeepsWhatWasWritten)
{
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const CMisuseLog misuse;
        m_Expected.clear();
        Prepare();
        SBuffers buffers;
        Remake(buffers, 0);
        buffers.Kept = Make(D3D10_DDI_BIND_VERTEX_BUFFER, ContentsOf(0, 1));
        buffers.Source = Make(D3D10_DDI_BIND_VERTEX_BUFFER, ContentsOf(0, 2));
        for (uint32_t round = 0; round < kRounds; ++round) {
            Draw(buffers.Drawn, round % kElements, buffers.Constants);
            row.Write(m_Device, buffers);
            Draw(buffers.Drawn, (round + 5) % kElements, buffers.Constants);
            Draw(buffers.Kept, round % kElements, buffers.Constants);
            row.Write(m_Device, buffers);
            Remake(buffers, round + 1);
            Draw(buffers.Drawn, (round + 9) % kElements, buffers.Constants);
        }
        Draw(buffers.Kept, 9, buffers.Constants);
        m_Device.Finish();
        std::vector<SDrawSeen> seen = m_Device.Read<SDrawSeen>(m_Output);
        seen.resize(m_Expected.size());
        EXPECT_EQ(seen, m_Expected);
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, DestroyedBuffers, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
