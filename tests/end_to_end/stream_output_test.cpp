// Stream output through the driver's interface: the bytes that land in the buffers, what the statistics and the
// overflow predicate count, appending after a flush, and drawing what was streamed.
#include "host/kernel/posix/machine.h"
#include "host/scenes/activity.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/lagging_wait.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/streamed_strips.h"
#include "tests/support/streamed_vertex_controls.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace Host {
namespace {

// Position and colour, as the triangle's vertices have them; the shader gives z = 0 and w = 1.
struct SInput {
    float X, Y;
    Color Colour;
};
using SStreamed = std::array<float, 8>;

constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xy; dcl_input v1.xyzw;"
                                           "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                                           "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, v1; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                                          "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";
constexpr float kUntouched = -7.0f; // what a buffer holds before anything is streamed into it
constexpr uint32_t kStride = sizeof(SStreamed);
// The offset with which a stream-output target appends after what earlier draws streamed into it.
constexpr uint32_t kAppend = 0xFFFFFFFF;

// Every vertex differs from the others in each value.
std::vector<SInput> MakeInputs(uint32_t count)
{
    std::vector<SInput> inputs;
    for (uint32_t i = 0; i < count; ++i) {
        const auto f = static_cast<float>(i);
        inputs.push_back({0.125f * f - 0.5f, 0.5f - 0.0625f * f, {f / 8, 1 - f / 8, 0.25f + f / 16, 1.0f}});
    }
    return inputs;
}

SStreamed Streamed(const SInput& input)
{
    return {input.X, input.Y, 0.0f, 1.0f, input.Colour[0], input.Colour[1], input.Colour[2], input.Colour[3]};
}

// The colours and the positions of the first `vertices` inputs at the start of their two buffers, and the rest of each
// buffer untouched.
void ExpectLeadingVertices(CDevice& device, const CResource& colours, const CResource& positions,
                           std::span<const SInput> inputs, uint32_t vertices)
{
    std::vector<float> expectedColours(device.Read<float>(colours).size(), kUntouched);
    std::vector<float> expectedPositions(device.Read<float>(positions).size(), kUntouched);
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        std::copy_n(inputs[vertex].Colour.begin(), 4, expectedColours.begin() + 4 * vertex);
        expectedPositions[2 * vertex] = inputs[vertex].X;
        expectedPositions[2 * vertex + 1] = inputs[vertex].Y;
    }
    EXPECT_THAT(device.Read<float>(colours), testing::ElementsAreArray(expectedColours));
    EXPECT_THAT(device.Read<float>(positions), testing::ElementsAreArray(expectedPositions));
}

// For each point a strip of four vertices, corner c at (c, 2c) from the point.
constexpr std::string_view kPointStripShader =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 4; "
    "add o0, v[0][0], l(0, 0, 0, 0); mov o1, v[0][1]; emit; add o0, v[0][0], l(1.0, 2.0, 0, 0); mov o1, v[0][1]; emit; "
    "add o0, v[0][0], l(2.0, 4.0, 0, 0); mov o1, v[0][1]; emit; add o0, v[0][0], l(3.0, 6.0, 0, 0); mov o1, v[0][1]; "
    "emit; ret";

SStreamed StripCorner(const SInput& point, uint32_t corner)
{
    SStreamed vertex = Streamed(point);
    vertex[0] += static_cast<float>(corner);
    vertex[1] += static_cast<float>(2 * corner);
    return vertex;
}

// A switching device streams on the software pipeline.
bool MakesSwitchingDevices(CMachine& machine, std::string_view parameter)
{
    const bool switching = IsSwitching(parameter);
    if (switching) {
        machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10", "DUDIMode", 2);
    }
    return switching;
}

class StreamOutput : public testing::TestWithParam<const char*> {
protected:
    StreamOutput() { BindStreaming(m_Device); }

    void BindStreaming(CContext& context) { BindStreaming(m_Device, context, Description()); }

    // Streams out what the vertex shader gives the input vertices, by the objects of `device`, on `context`.
    static void BindStreaming(CDevice& device, CContext& context, const SStreamOutputDescription& description)
    {
        context.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), description));
        context.SetShader(device.CreateShader(kVertexShader));
        context.SetInputLayout(device.CreateElementLayout({
            {0, offsetof(SInput, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, offsetof(SInput, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        }));
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    // Streams out the triangle that the reference picture shows, into a buffer that is then unbound.
    CResource StreamTriangle(CContext& context)
    {
        std::vector<SInput> inputs;
        for (const STriangleCorner& corner : kTriangleCorners) {
            inputs.push_back({ToClipX(corner.X, kTriangleSize), ToClipY(corner.Y, kTriangleSize), corner.Colour});
        }
        context.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)),
                                sizeof(SInput));
        CResource streamed = CreateTarget(4);
        context.SetStreamOutputTargets({streamed}, 0);
        context.Draw(3);
        context.SetStreamOutputTargets({});
        return streamed;
    }
    CResource StreamTriangle() { return StreamTriangle(m_Device); }

    // Draws the vertices that were streamed into the buffer, as many as the stream output wrote.
    void DrawStreamed(CContext& context, const CResource& streamed)
    {
        context.SetShader(Stage::Geometry, {});
        context.SetShader(m_Device.CreateShader(
            "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
            "mov o0, v0; mov o1, v1; ret"));
        context.SetShader(m_Device.CreateShader(kPixelShader));
        context.SetInputLayout(m_Device.CreateElementLayout({
            {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        }));
        context.SetVertexBuffer(0, streamed, kStride);
        context.DrawAuto();
    }

    static SStreamOutputDescription Description()
    {
        return {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}}, .Strides = {kStride}};
    }

    void BindInputs(const std::vector<SInput>& inputs)
    {
        m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)),
                                 sizeof(SInput));
    }

    CResource CreateTarget(uint32_t vertices)
    {
        const std::vector<SStreamed> contents(
            vertices, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
        return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(contents));
    }

    void ExpectStreamed(const CResource& target, const std::vector<SStreamed>& expected)
    {
        const std::vector<SStreamed> actual = m_Device.Read<SStreamed>(target);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t vertex = 0; vertex < expected.size(); ++vertex) {
            EXPECT_THAT(actual[vertex], testing::ElementsAreArray(expected[vertex])) << "vertex " << vertex;
        }
    }

    // Streams the strips of the first two points into a new buffer with room for `room` vertices, which stays bound.
    CResource DrawPointStrips(const std::vector<SInput>& inputs, uint32_t room)
    {
        m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kPointStripShader), Description()));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        BindInputs(inputs);
        CResource target = CreateTarget(room);
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Draw(2);
        return target;
    }

    // Draws into the buffer alone, and returns what the statistics counted.
    D3D10_DDI_QUERY_DATA_SO_STATISTICS DrawCounted(const CResource& target, uint32_t vertices)
    {
        const CQuery counts = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Begin(counts);
        m_Device.Draw(vertices);
        m_Device.End(counts);
        m_Device.SetStreamOutputTargets({});
        return m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts);
    }

    void ExpectWhatFitsAfterAFlush(bool bindsAgain);

    // A switching device offers no command lists of its own, and the runtime records them as it does for such a
    // driver; the lists of a pass-through device are the driver's.
    ListRecording Recording() const { return m_Switching ? ListRecording::AsTheCapsSay : ListRecording::ByDriver; }

    CMachine m_Machine;
    const bool m_Switching = MakesSwitchingDevices(m_Machine, GetParam());
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_System};
};

// Two draws of two triangles each into room for nine vertices: the second, after a flush, fits one triangle, whether
// the buffer was bound again to append or stayed bound.
TEST_P(StreamOutput, WritesWhatFitsAndCountsTheRest)
{
    for (const bool bindsAgain : {true, false}) {
        SCOPED_TRACE(bindsAgain ? "bound again" : "kept bound");
        ExpectWhatFitsAfterAFlush(bindsAgain);
    }
}

void StreamOutput::ExpectWhatFitsAfterAFlush(bool bindsAgain)
{
    const std::vector<SInput> inputs = MakeInputs(12);
    BindInputs(inputs);
    const CResource target = CreateTarget(9);
    const CQuery all = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
    const CQuery first = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
    const CQuery firstOverflow = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
    const CQuery allOverflow = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);

    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Begin(all);
    m_Device.Begin(allOverflow);
    m_Device.Begin(first);
    m_Device.Begin(firstOverflow);
    m_Device.Draw(6);
    m_Device.End(first);
    m_Device.End(firstOverflow);
    m_Device.Flush();
    if (bindsAgain) {
        m_Device.SetStreamOutputTargets({target}, kAppend);
    }
    m_Device.Draw(6, 6);
    m_Device.End(all);
    m_Device.End(allOverflow);
    m_Device.SetStreamOutputTargets({});

    std::vector<SStreamed> expected;
    for (const uint32_t vertex : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        expected.push_back(Streamed(inputs[vertex]));
    }
    ExpectStreamed(target, expected);
    const auto firstCounts = m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(first);
    EXPECT_EQ(firstCounts.NumPrimitivesWritten, 2u);
    EXPECT_EQ(firstCounts.PrimitivesStorageNeeded, 2u);
    const auto allCounts = m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(all);
    EXPECT_EQ(allCounts.NumPrimitivesWritten, 3u);
    EXPECT_EQ(allCounts.PrimitivesStorageNeeded, 4u);
    EXPECT_FALSE(m_Device.GetData<BOOL>(firstOverflow));
    EXPECT_TRUE(m_Device.GetData<BOOL>(allOverflow));
}

// An indexed strip long enough to be cut among the workers, with a cut in its indices: each part is streamed as the
// triangles of a strip of its own, and a draw appended after it lands right behind the last of them. The software
// pipeline keeps such a draw whole until its index ranges are known, for its pieces would restart the strip where the
// indices do not and leave the buffer filled past what was written.
TEST_P(StreamOutput, AnIndexedStripWithACutStreamsEachPartAndAppendsBehindThem)
{
    constexpr uint32_t kPartVertices = 300;
    constexpr uint16_t kCut = 0xFFFF;
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const std::vector<SInput> inputs = MakeInputs(2 * kPartVertices + 3);
    BindInputs(inputs);
    std::vector<uint16_t> indices;
    for (uint16_t vertex = 0; vertex < 2 * kPartVertices; ++vertex) {
        if (vertex == kPartVertices) {
            indices.push_back(kCut);
        }
        indices.push_back(vertex);
    }
    m_Device.SetIndexBuffer(m_Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)));
    std::vector<SStreamed> expected;
    for (const uint32_t first : {0u, kPartVertices}) {
        std::vector<SStreamed> part;
        for (uint32_t vertex = first; vertex < first + kPartVertices; ++vertex) {
            part.push_back(Streamed(inputs[vertex]));
        }
        AppendPrimitives(part, 3, expected);
    }
    for (uint32_t vertex = 2 * kPartVertices; vertex < inputs.size(); ++vertex) {
        expected.push_back(Streamed(inputs[vertex]));
    }
    const uint32_t room = static_cast<uint32_t>(expected.size()) + 12;
    const CResource target = CreateTarget(room);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.DrawIndexed(static_cast<uint32_t>(indices.size()));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.SetStreamOutputTargets({target}, kAppend);
    m_Device.Draw(3, 2 * kPartVertices);
    m_Device.SetStreamOutputTargets({});
    expected.resize(room,
                    {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
    ExpectStreamed(target, expected);
}

// A strip of four vertices that the shader emits for each point is streamed as two triangles of the same winding.
TEST_P(StreamOutput, StreamsTheTrianglesOfAStripThatTheGeometryShaderEmits)
{
    const std::vector<SInput> inputs = MakeInputs(2);
    const CResource target = DrawPointStrips(inputs, 12);
    m_Device.SetStreamOutputTargets({});

    std::vector<SStreamed> expected;
    for (const SInput& input : inputs) {
        for (const uint32_t corner : {0, 1, 2, 1, 3, 2}) {
            expected.push_back(StripCorner(input, corner));
        }
    }
    ExpectStreamed(target, expected);
}

// Each point's strip makes two triangles and room for ten vertices takes three of the four: the second point's thread
// runs out of room after its first triangle. Once another buffer has taken the slot, a point appended to the first
// lands behind that triangle, where the counters of the buffer say the threads stopped.
TEST_P(StreamOutput, AnAppendAfterAThreadRanOutOfRoomLandsBehindItsLastTriangle)
{
    const std::vector<SInput> inputs = MakeInputs(3);
    const CResource target = DrawPointStrips(inputs, 10);
    m_Device.Flush();
    m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), Description()));
    m_Device.SetStreamOutputTargets({CreateTarget(1)}, 0);
    m_Device.Draw(1, 2);
    m_Device.SetStreamOutputTargets({target}, kAppend);
    m_Device.Draw(1, 2);
    m_Device.SetStreamOutputTargets({});

    std::vector<SStreamed> expected;
    for (const auto& [input, corners] :
         {std::pair{0u, std::vector{0u, 1u, 2u, 1u, 3u, 2u}}, std::pair{1u, std::vector{0u, 1u, 2u}}}) {
        for (const uint32_t corner : corners) {
            expected.push_back(StripCorner(inputs[input], corner));
        }
    }
    expected.push_back(Streamed(inputs[2]));
    ExpectStreamed(target, expected);
}

// A buffer given up and bound again to append, twice: each append lands behind the one before, where the counters of
// the buffer say that draw stopped.
TEST_P(StreamOutput, AppendsInTurnEachLandBehindTheLast)
{
    const std::vector<SInput> inputs = MakeInputs(9);
    BindInputs(inputs);
    const CResource target = CreateTarget(12);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Draw(3);
    for (const uint32_t first : {3u, 6u}) {
        m_Device.SetStreamOutputTargets({CreateTarget(3)}, 0);
        m_Device.Draw(3);
        m_Device.SetStreamOutputTargets({target}, kAppend);
        m_Device.Draw(3, first);
    }
    m_Device.SetStreamOutputTargets({});

    std::vector<SStreamed> expected;
    for (const SInput& input : inputs) {
        expected.push_back(Streamed(input));
    }
    expected.resize(12,
                    {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
    ExpectStreamed(target, expected);
}

// Four points stream into a buffer, which then starts again at its beginning with one point. Once another buffer has
// taken the slot, a point appended to the first lands behind the one of the new start, not behind the four before it.
TEST_P(StreamOutput, AnAppendAfterARestartLandsBehindTheNewStart)
{
    const std::vector<SInput> inputs = MakeInputs(4);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    BindInputs(inputs);
    const CResource target = CreateTarget(6);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Draw(4);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Draw(1, 2);
    m_Device.SetStreamOutputTargets({CreateTarget(1)}, 0);
    m_Device.Draw(1);
    m_Device.SetStreamOutputTargets({target}, kAppend);
    m_Device.Draw(1, 3);
    m_Device.SetStreamOutputTargets({});
    const std::vector<SStreamed> actual = m_Device.Read<SStreamed>(target);
    EXPECT_THAT(actual[0], testing::ElementsAreArray(Streamed(inputs[2])));
    EXPECT_THAT(actual[1], testing::ElementsAreArray(Streamed(inputs[3])));
    EXPECT_THAT(actual[2], testing::ElementsAreArray(Streamed(inputs[2])));
    EXPECT_THAT(actual[4][0], kUntouched);
}

// Every topology streams out as a list of its primitives; the odd triangles of a strip keep their winding.
TEST_P(StreamOutput, StreamsTheVerticesOfEachPrimitiveInTurn)
{
    struct SCase {
        const char* Name;
        D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
        uint32_t VertexCount;
        std::vector<uint32_t> Streamed; // by input vertex
    };
    const SCase cases[] = {
        {"points", D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 3, {0, 1, 2}},
        {"lines", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, 5, {0, 1, 2, 3}},
        {"line strip", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP, 3, {0, 1, 1, 2}},
        {"triangle strip", D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
    };
    const std::vector<SInput> inputs = MakeInputs(5);
    BindInputs(inputs);
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const CResource target = CreateTarget(10);
        m_Device.SetTopology(row.Topology);
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Draw(row.VertexCount);
        m_Device.SetStreamOutputTargets({});
        std::vector<SStreamed> expected;
        for (const uint32_t vertex : row.Streamed) {
            expected.push_back(Streamed(inputs[vertex]));
        }
        expected.resize(10, SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                      kUntouched, kUntouched});
        ExpectStreamed(target, expected);
    }
}

// With several buffers each takes one element, and each is measured against its own room, also where the declaration
// leaves buffers before it unused and bound. A triangle that one buffer has no room for goes to none, but is counted
// as needing room.
TEST_P(StreamOutput, AVertexGoesToEveryBufferOrToNone)
{
    struct SCase {
        const char* Name;
        uint32_t ColourBuffer, PositionBuffer;
        uint32_t ColourRoom, PositionRoom; // in vertices
        uint32_t Vertices;
        uint32_t Written, Needed; // triangles
    };
    constexpr SCase kCases[] = {
        {"the second buffer has room for one triangle", 0, 1, 6, 4, 6, 1, 2},
        {"buffers 1 and 3, the second triangle fitting 1 alone", 1, 3, 6, 3, 9, 1, 3},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        SStreamOutputDescription description = {
            .Entries = {{0, each.ColourBuffer, 1, 0xF}, {0, each.PositionBuffer, 0, 0x3}},
            .Strides = std::vector<uint32_t>(each.PositionBuffer + 1, 16)};
        description.Strides[each.PositionBuffer] = 8;
        m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), description));
        const std::vector<SInput> inputs = MakeInputs(each.Vertices);
        BindInputs(inputs);
        const std::vector<float> untouched(4 * each.Vertices, kUntouched);
        std::vector<CResource> targets;
        for (uint32_t buffer = 0; buffer <= each.PositionBuffer; ++buffer) {
            targets.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched)));
        }
        const CResource colours = targets[each.ColourBuffer] =
            m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched).first(4 * each.ColourRoom));
        const CResource positions = targets[each.PositionBuffer] =
            m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched).first(2 * each.PositionRoom));
        const CQuery counts = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
        m_Device.SetStreamOutputTargets(targets, 0);
        m_Device.Begin(counts);
        m_Device.Draw(each.Vertices);
        m_Device.End(counts);
        m_Device.SetStreamOutputTargets({});

        ExpectLeadingVertices(m_Device, colours, positions, inputs, 3 * each.Written);
        for (uint32_t buffer = 0; buffer < targets.size(); ++buffer) {
            if (buffer != each.ColourBuffer && buffer != each.PositionBuffer) {
                EXPECT_THAT(m_Device.Read<float>(targets[buffer]), testing::Each(kUntouched)) << "buffer " << buffer;
            }
        }
        const auto written = m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts);
        EXPECT_EQ(written.NumPrimitivesWritten, each.Written);
        EXPECT_EQ(written.PrimitivesStorageNeeded, each.Needed);
    }
}

// A Direct3D 10 declaration has a single stride, which the runtime calls unused when the declaration writes several
// buffers: each buffer then holds its one element, packed, whatever the stride says.
TEST_P(StreamOutput, ADirect3D10DeclarationIntoSeveralBuffersPacksEachByItsElement)
{
    constexpr uint32_t kVertices = 3;
    constexpr uint32_t kRoom = 6; // vertices, in either buffer
    CDevice device(m_System, Interface::Direct3D10_0);
    BindStreaming(device, device, {.Entries = {{0, 0, 1, 0xF}, {0, 1, 0, 0x3}}, .Strides = {24}});
    const std::vector<SInput> inputs = MakeInputs(kVertices);
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)), sizeof(SInput));
    const std::vector<float> untouched(6 * kRoom, kUntouched);
    const CResource colours = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    const CResource positions = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    device.SetStreamOutputTargets({colours, positions}, 0);
    device.Draw(kVertices);
    device.SetStreamOutputTargets({});

    ExpectLeadingVertices(device, colours, positions, inputs, kVertices);
}

// Entries that stream parts of one register land in the order in which they are declared, also where that is not
// the order of the register's components.
TEST_P(StreamOutput, PartsOfARegisterArriveInTheOrderDeclared)
{
    struct SCase {
        const char* Name;
        std::vector<uint8_t> Masks;       // of entries of the colour register, one after the other
        std::vector<uint32_t> Components; // the colour components a vertex streams, in order
    };
    const SCase cases[] = {
        {"in the register's order", {0x3, 0xC}, {0, 1, 2, 3}},
        {"the upper half first", {0xC, 0x3}, {2, 3, 0, 1}},
        {"one component after those above it", {0x6, 0x1}, {1, 2, 0}},
        {"one component twice", {0x1, 0x1}, {0, 0}},
    };
    constexpr uint32_t kVertices = 3;
    const std::vector<SInput> inputs = MakeInputs(kVertices);
    BindInputs(inputs);
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const auto stride = static_cast<uint32_t>(row.Components.size() * sizeof(float));
        SStreamOutputDescription description = {.Strides = {stride}};
        for (const uint8_t mask : row.Masks) {
            description.Entries.push_back({0, 0, 1, mask});
        }
        m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), description));
        const std::vector<float> untouched(row.Components.size() * kVertices, kUntouched);
        const CResource target = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Draw(kVertices);
        m_Device.SetStreamOutputTargets({});

        std::vector<float> expected;
        for (const SInput& input : inputs) {
            for (const uint32_t component : row.Components) {
                expected.push_back(input.Colour[component]);
            }
        }
        EXPECT_THAT(m_Device.Read<float>(target), testing::ElementsAreArray(expected));
    }
}

// The streamed triangle, drawn again from the buffer by a draw that takes its count from the stream output.
TEST_P(StreamOutput, DrawAutoDrawsWhatWasStreamed)
{
    const CResource streamed = StreamTriangle();

    const CTarget target(m_Device, kTriangleSize, kTriangleSize);
    m_Device.Clear(target.View, kTriangleBackground);
    DrawStreamed(m_Device, streamed);
    ExpectPicture(target.Read(m_Device), ExpectedTriangle());
}

// The same while the processor lags: the streaming is flushed and held before the automatic draw, or left in the
// open batch for the draw to submit, and the draw itself is held after it. Welk's draw reads how much was streamed on
// the CPU, so it waits for the streaming.
TEST_P(StreamOutput, DrawAutoDrawsWhatWasStreamedWhileTheStreamingIsQueued)
{
    for (const bool flushed : {true, false}) {
        SCOPED_TRACE(flushed ? "streaming flushed" : "streaming in the open batch");
        m_System.Kernel.HoldBatches(true);
        BindStreaming(m_Device);
        const CResource streamed = StreamTriangle();
        const CTarget target(m_Device, kTriangleSize, kTriangleSize);
        m_Device.Clear(target.View, kTriangleBackground);
        if (flushed) {
            m_Device.Flush();
            ASSERT_NE(m_System.Kernel.HeldBatchCount(), 0u);
        }
        ExpectReturnsWhileLagging(m_System.Kernel, [&] { DrawStreamed(m_Device, streamed); });
        m_Device.Flush();
        EXPECT_NE(m_System.Kernel.HeldBatchCount(), 0u) << "the draw itself did not lag";
        ExpectPicture(target.Read(m_Device), ExpectedTriangle());
        m_System.Kernel.HoldBatches(false);
    }
}

// The same, with the automatic draw recorded in a command list, where only the processor knows what was streamed.
class StreamOutputInACommandList : public StreamOutput {};

TEST_P(StreamOutputInACommandList, DrawAutoDrawsWhatWasStreamed)
{
    const CResource streamed = StreamTriangle();

    const CTarget target(m_Device, kTriangleSize, kTriangleSize);
    m_Device.Clear(target.View, kTriangleBackground);
    CDeferredContext context(m_Device, Recording());
    context.SetRenderTargets({target.View});
    context.SetViewport(kTriangleSize, kTriangleSize);
    context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    DrawStreamed(context, streamed);
    m_Device.Execute(context.Finish());
    ExpectPicture(target.Read(m_Device), ExpectedTriangle());
}

// What a list streamed, and unbound with no draw after it, is drawn by an automatic draw of a later list and of the
// device itself.
TEST_P(StreamOutputInACommandList, DrawAutoDrawsWhatAnEarlierListStreamed)
{
    for (const bool inAList : {true, false}) {
        SCOPED_TRACE(inAList ? "drawn by a list" : "drawn by the device");
        CDeferredContext streaming(m_Device, Recording());
        BindStreaming(streaming);
        const CResource streamed = StreamTriangle(streaming);
        const CCommandList streamedList = streaming.Finish();

        // The device's state is reset by executing a list, so the device binds its own afterwards.
        m_Device.Execute(streamedList);
        const CTarget target(m_Device, kTriangleSize, kTriangleSize);
        m_Device.Clear(target.View, kTriangleBackground);
        CDeferredContext drawing(m_Device, Recording());
        CContext& context = inAList ? static_cast<CContext&>(drawing) : m_Device;
        context.SetRenderTargets({target.View});
        context.SetViewport(kTriangleSize, kTriangleSize);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        DrawStreamed(context, streamed);
        if (inAList) {
            m_Device.Execute(drawing.Finish());
        }
        ExpectPicture(target.Read(m_Device), ExpectedTriangle());
    }
}

// Each triangle comes out twice: first with red and blue swapped, then, after a cut, turned half round.
TEST_P(StreamOutput, StreamsWhatTheGeometryShaderEmits)
{
    constexpr std::string_view kGeometryShader =
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 6; "
        "mov o0, v[0][0]; mov o1, v[0][1].zyxw; emit; mov o0, v[1][0]; mov o1, v[1][1].zyxw; emit; "
        "mov o0, v[2][0]; mov o1, v[2][1].zyxw; emit; cut; "
        "mul o0, v[0][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[0][1]; emit; "
        "mul o0, v[1][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[1][1]; emit; "
        "mul o0, v[2][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[2][1]; emit; ret";
    m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kGeometryShader), Description()));
    const std::vector<SInput> inputs = MakeInputs(6);
    BindInputs(inputs);
    const CResource target = CreateTarget(13);
    const auto written = DrawCounted(target, 6);

    std::vector<SStreamed> expected;
    for (uint32_t triangle = 0; triangle < 2; ++triangle) {
        for (uint32_t corner = 0; corner < 3; ++corner) {
            SStreamed vertex = Streamed(inputs[3 * triangle + corner]);
            std::swap(vertex[4], vertex[6]);
            expected.push_back(vertex);
        }
        for (uint32_t corner = 0; corner < 3; ++corner) {
            SStreamed vertex = Streamed(inputs[3 * triangle + corner]);
            vertex[0] = -vertex[0];
            vertex[1] = -vertex[1];
            expected.push_back(vertex);
        }
    }
    expected.push_back(
        SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
    ExpectStreamed(target, expected);
    EXPECT_EQ(written.NumPrimitivesWritten, 4u);
    EXPECT_EQ(written.PrimitivesStorageNeeded, 4u);
}

class WelkStreamOutput : public StreamOutput {};

// The vertices that a Welk geometry kernel streams out carry the control flags of their writes in the first message of
// each: the third where the synchronisation of the shader's own kernel counted its primitives, and the first two on
// the first vertex of each primitive where the driver's kernel passes the vertex shader's vertices through and counts
// none there.
TEST_P(WelkStreamOutput, EachStreamedVertexTellsHowItsPrimitivesWereCounted)
{
    constexpr uint32_t kCounted = 4, kMarksFirst = 3;
    constexpr uint32_t kMessages = 2; // one for each element
    constexpr std::string_view kGeometryShader =
        "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 4; "
        "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; emit; mov o0, v[2][0]; emit; "
        "mov o1, v[2][1]; emit; ret";
    CActivity activity(m_System);
    BindInputs(MakeInputs(3));
    const CResource target = CreateTarget(12);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Draw(3);
    m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kGeometryShader), Description()));
    m_Device.Draw(3);
    m_Device.SetStreamOutputTargets({});
    static_cast<void>(m_Device.Read<SStreamed>(target));

    std::vector<std::vector<uint32_t>> controls;
    for (const CActivity::SKernel& kernel : activity.Kernels()) {
        if (kernel.Stage == Gpu::Stage::Geometry) {
            controls.push_back(::Test::StreamedVertexControls(Platform::Generation::Welk, kernel.Code));
        }
    }
    std::erase_if(controls, [](const std::vector<uint32_t>& each) { return each.empty(); });
    EXPECT_EQ(controls, (std::vector{::Test::ExpectedStreamedVertexControls(3, kMessages, 3, kMarksFirst, 0),
                                     ::Test::ExpectedStreamedVertexControls(6, kMessages, 1, kCounted, kCounted)}))
        << "the pass-through kernel of a triangle, then the shader's own of two";
}

// Emits in a loop and a cut in a branch are only counted while the kernel runs: each point makes a strip of four
// vertices and one of three, and the room left for the second point holds two of its three triangles.
TEST_P(StreamOutput, StreamsWhatALoopEmits)
{
    constexpr std::string_view kGeometryShader =
        "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_temps 2; "
        "dcl_inputprimitive point; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; "
        "dcl_output o1.xyzw; dcl_maxout 8; "
        "mul r1.y, v[0][1].w, l(7.0); ftou r1.x, r1.y; mov r0.x, l(0); loop; uge r0.y, r0.x, r1.x; breakc_nz r0.y; "
        "utof r0.z, r0.x; add o0, v[0][0], r0.zzzz; mov o1, v[0][1]; emit; "
        "ieq r0.w, r0.x, l(3); if_nz r0.w; cut; endif; iadd r0.x, r0.x, l(1); endloop; ret";
    m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(kGeometryShader), Description()));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<SInput> inputs = MakeInputs(2);
    BindInputs(inputs);
    const CResource target = CreateTarget(15);
    const auto written = DrawCounted(target, 2);

    std::vector<SStreamed> expected;
    for (const SInput& input : inputs) {
        for (const uint32_t corner : {0, 1, 2, 1, 3, 2, 4, 5, 6}) {
            SStreamed vertex = Streamed(input);
            for (uint32_t component = 0; component < 4; ++component) {
                vertex[component] += static_cast<float>(corner);
            }
            if (expected.size() < 15) {
                expected.push_back(vertex);
            }
        }
    }
    ExpectStreamed(target, expected);
    EXPECT_EQ(written.NumPrimitivesWritten, 5u);
    EXPECT_EQ(written.PrimitivesStorageNeeded, 6u);
}

// Points and lines that a loop emits, with a cut in a branch after the second vertex, as lists of their primitives.
TEST_P(StreamOutput, StreamsThePointsAndLinesThatALoopEmits)
{
    struct SCase {
        const char* Topology;
        std::vector<uint32_t> Streamed; // by emitted vertex
    };
    const SCase cases[] = {
        {"pointlist", {0, 1, 2, 3, 4}},
        {"linestrip", {0, 1, 2, 3, 3, 4}},
    };
    const std::vector<SInput> inputs = MakeInputs(2);
    BindInputs(inputs);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Topology);
        const std::string shader =
            std::string("gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_temps 2; "
                        "dcl_inputprimitive point; dcl_outputtopology ") +
            row.Topology +
            "; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 6; "
            "mul r1.y, v[0][1].w, l(5.0); ftou r1.x, r1.y; mov r0.x, l(0); loop; uge r0.y, r0.x, r1.x; "
            "breakc_nz r0.y; utof r0.z, r0.x; add o0, v[0][0], r0.zzzz; mov o1, v[0][1]; emit; "
            "ieq r0.w, r0.x, l(1); if_nz r0.w; cut; endif; iadd r0.x, r0.x, l(1); endloop; ret";
        m_Device.SetShader(m_Device.CreateStreamOutputShader(Shader::Assemble(shader), Description()));
        const CResource target = CreateTarget(14);
        const auto written = DrawCounted(target, 2);
        std::vector<SStreamed> expected;
        for (const SInput& input : inputs) {
            for (const uint32_t vertex : row.Streamed) {
                SStreamed streamed = Streamed(input);
                for (uint32_t component = 0; component < 4; ++component) {
                    streamed[component] += static_cast<float>(vertex);
                }
                expected.push_back(streamed);
            }
        }
        const auto primitives = static_cast<uint32_t>(expected.size()) / (row.Topology[0] == 'p' ? 1 : 2);
        expected.resize(14, SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                      kUntouched, kUntouched});
        ExpectStreamed(target, expected);
        EXPECT_EQ(written.NumPrimitivesWritten, primitives);
    }
}

// What streaming all of the inputs in turn leaves in a buffer with room for one vertex more.
std::vector<SStreamed> StreamedThenUntouched(const std::vector<SInput>& inputs)
{
    std::vector<SStreamed> expected;
    for (const SInput& input : inputs) {
        expected.push_back(Streamed(input));
    }
    expected.push_back(
        SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
    return expected;
}

// A command list appends where the device left the buffer.
class StreamOutputInCommandLists : public StreamOutput {
protected:
    // Draws automatically what `from` holds past `skipped` vertices, and streams it again into `copy`.
    void CopyAutomatically(CContext& context, const CResource& from, const CResource& copy, uint32_t skipped)
    {
        context.SetShader(m_Copying);
        context.SetShader(m_Passing);
        context.SetInputLayout(m_StreamedLayout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        context.SetVertexBuffer(0, from, kStride, skipped * kStride);
        context.SetStreamOutputTargets({copy}, 0);
        context.DrawAuto();
        context.SetStreamOutputTargets({});
    }

private:
    static constexpr std::string_view kPassing = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output o0.xyzw; "
                                                 "dcl_output o1.xyzw; mov o0, v0; mov o1, v1; ret";

    const CShader m_Copying = m_Device.CreateStreamOutputShader(Shader::Assemble(kPassing), Description());
    const CShader m_Passing = m_Device.CreateShader(kPassing);
    const CElementLayout m_StreamedLayout = m_Device.CreateElementLayout({
        {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    });
};

TEST_P(StreamOutputInCommandLists, AListAppendsWhereTheDeviceLeftTheBuffer)
{
    const std::vector<SInput> inputs = MakeInputs(6);
    const CShader streamed = m_Device.CreateStreamOutputShader(Shader::Assemble(kVertexShader), Description());
    const CShader vertexShader = m_Device.CreateShader(kVertexShader);
    const CElementLayout layout = m_Device.CreateElementLayout({
        {0, offsetof(SInput, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SInput, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    });
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs));
    const CResource target = CreateTarget(7);
    const auto bind = [&](CContext& context) {
        context.SetShader(streamed);
        context.SetShader(vertexShader);
        context.SetInputLayout(layout);
        context.SetVertexBuffer(0, vertices, sizeof(SInput));
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    };

    CDeferredContext context(m_Device, Recording());
    bind(context);
    context.SetStreamOutputTargets({target}, kAppend);
    context.Draw(3, 3);
    context.SetStreamOutputTargets({});
    const CCommandList list = context.Finish();

    bind(m_Device);
    m_Device.SetStreamOutputTargets({target}, 0);
    m_Device.Draw(3);
    m_Device.SetStreamOutputTargets({});
    m_Device.Execute(list);
    ExpectStreamed(target, StreamedThenUntouched(inputs));
}

// The other way round: the device appends where a list left the buffer, though the list drew nothing after it unbound
// the buffer.
TEST_P(StreamOutputInCommandLists, TheDeviceAppendsWhereAListLeftTheBuffer)
{
    const std::vector<SInput> inputs = MakeInputs(6);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs));
    const CResource target = CreateTarget(7);

    CDeferredContext context(m_Device, Recording());
    BindStreaming(context);
    context.SetVertexBuffer(0, vertices, sizeof(SInput));
    context.SetStreamOutputTargets({target}, 0);
    context.Draw(3);
    context.SetStreamOutputTargets({});
    m_Device.Execute(context.Finish());

    BindStreaming(m_Device);
    m_Device.SetVertexBuffer(0, vertices, sizeof(SInput));
    m_Device.SetStreamOutputTargets({target}, kAppend);
    m_Device.Draw(3, 3);
    m_Device.SetStreamOutputTargets({});
    ExpectStreamed(target, StreamedThenUntouched(inputs));
}

// Lists that each append a triangle to one buffer, run in any order and any number of times: each run lands behind
// the last, for a list cannot know where the buffer will stand when it runs. DrawAuto of the device and of a list
// then draws what all of them streamed, from the vertex buffer's offset on.
TEST_P(StreamOutputInCommandLists, ListsAppendInTheOrderTheyRun)
{
    const std::vector<SInput> inputs = MakeInputs(6);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs));
    constexpr uint32_t kRoom = 10;
    const std::vector<std::vector<uint32_t>> orders = {{0, 1, 1}, {1, 0}, {1, 1, 0}, {0, 0}};
    for (const std::vector<uint32_t>& order : orders) {
        SCOPED_TRACE(testing::Message() << "lists run in the order " << testing::PrintToString(order));
        const CResource target = CreateTarget(kRoom);
        std::vector<CCommandList> lists;
        for (uint32_t list = 0; list < 2; ++list) {
            CDeferredContext context(m_Device, Recording());
            BindStreaming(context);
            context.SetVertexBuffer(0, vertices, sizeof(SInput));
            context.SetStreamOutputTargets({target}, kAppend);
            context.Draw(3, 3 * list);
            context.SetStreamOutputTargets({});
            lists.push_back(context.Finish());
        }
        std::vector<SStreamed> expected;
        for (const uint32_t list : order) {
            m_Device.Execute(lists[list]);
            for (uint32_t vertex = 0; vertex < 3; ++vertex) {
                expected.push_back(Streamed(inputs[3 * list + vertex]));
            }
        }
        const auto filled = static_cast<uint32_t>(expected.size());
        expected.resize(kRoom, SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                         kUntouched, kUntouched});
        ExpectStreamed(target, expected);

        // What each automatic draw reads it streams again, into a buffer of its own.
        for (const bool inAList : {false, true}) {
            for (const uint32_t skipped : {0u, 1u}) {
                SCOPED_TRACE(testing::Message()
                             << (inAList ? "drawn by a list" : "drawn by the device") << " from vertex " << skipped);
                const CResource copy = CreateTarget(kRoom);
                CDeferredContext drawing(m_Device, Recording());
                CopyAutomatically(inAList ? static_cast<CContext&>(drawing) : m_Device, target, copy, skipped);
                if (inAList) {
                    m_Device.Execute(drawing.Finish());
                }
                std::vector<SStreamed> copied(expected.begin() + skipped, expected.begin() + filled);
                copied.resize(kRoom, expected.back());
                ExpectStreamed(copy, copied);
            }
        }
    }
}

// One draw of three input vertices, from input `First`, into buffer `Buffer` bound at `Offset`, which the device
// unbinds after it unless it stays; or one that keeps the binding before it; or, in a list, the run of list `First`.
struct SListedDraw {
    enum Kind : uint8_t { Bind, Stays, Keep, Nest };
    uint32_t Buffer;
    uint32_t Offset;
    uint32_t First;
    Kind How = Bind;
};

// Where a list runs (its index) or the device draws its next draw.
constexpr int kDeviceDraws = -1;

// The buffers as Direct3D's rules leave them: a draw streams its vertices where the buffer stands, a binding at an
// offset places the buffer there and one at -1 leaves it where the last draw left it, also after it was unbound and
// bound back, and each list runs where the device stands when it is executed (Direct3D 11.3, 14.4).
struct SStreamedBuffers {
    std::array<std::vector<float>, 2> Floats;
    std::array<uint32_t, 2> Place = {};

    void Draw(const SListedDraw& draw, const std::vector<SInput>& inputs)
    {
        if (draw.How != SListedDraw::Keep && draw.Offset != kAppend) {
            Place[draw.Buffer] = draw.Offset;
        }
        for (uint32_t vertex = 0; vertex < 3; ++vertex) {
            const SStreamed values = Streamed(inputs[draw.First + vertex]);
            std::copy(values.begin(), values.end(), Floats[draw.Buffer].begin() + Place[draw.Buffer] / sizeof(float));
            Place[draw.Buffer] += kStride;
        }
    }
};

// Lists that stream into two buffers more than once each, run in turn with draws of the device: each draw lands where
// the rules above place it, on every generation, whatever the list was recorded after.
TEST_P(StreamOutputInCommandLists, EachRecordedDrawStreamsWhereTheBufferStandsWhenItRuns)
{
    struct SCase {
        const char* Name;
        std::vector<std::vector<SListedDraw>> Lists;
        std::vector<int> Run;
        std::vector<SListedDraw> DeviceDraws = {};
    };
    const SCase cases[] = {
        {"kept bound for a second draw",
         {{{0, 0, 0}, {0, 0, 3, SListedDraw::Keep}}},
         {0, kDeviceDraws},
         {{0, kAppend, 6}}},
        {"bound again to append", {{{0, 0, 0}, {0, kAppend, 3}}, {{0, kAppend, 6}}}, {0, 1}},
        {"another buffer between, then back", {{{0, 0, 0}, {1, 0, 3}, {0, kAppend, 6}, {1, kAppend, 9}}}, {0}},
        {"at a byte offset", {{{0, 16, 0}}, {{0, kAppend, 3}}}, {0, 1, 1}},
        {"appending to a fresh buffer", {{{0, kAppend, 0}}}, {0, 0}},
        {"a nested list", {{{0, kAppend, 3}}, {{0, 0, 0}, {0, 0, 0, SListedDraw::Nest}, {0, kAppend, 6}}}, {1, 0}},
        {"the device before, between and after",
         {{{0, kAppend, 0}, {1, kAppend, 3}}},
         {kDeviceDraws, 0, kDeviceDraws, 0},
         {{0, 32, 6}, {1, kAppend, 9}}},
        {"the device's buffer still bound while a list streams into its slot",
         {{{1, 0, 3}, {1, kAppend, 0}}},
         {kDeviceDraws, 0, kDeviceDraws},
         {{0, 0, 0, SListedDraw::Stays}, {0, kAppend, 6}}},
    };
    constexpr uint32_t kRoom = 12;
    const std::vector<SInput> inputs = MakeInputs(12);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs));
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const std::array<CResource, 2> targets = {CreateTarget(kRoom), CreateTarget(kRoom)};
        const auto draw = [&](CContext& context, const SListedDraw& each) {
            if (each.How != SListedDraw::Keep) {
                context.SetStreamOutputTargets({targets[each.Buffer]}, each.Offset);
            }
            context.Draw(3, each.First);
        };
        std::vector<CCommandList> lists;
        for (const std::vector<SListedDraw>& recorded : row.Lists) {
            CDeferredContext context(m_Device, Recording());
            for (const SListedDraw& each : recorded) {
                if (each.How == SListedDraw::Nest) {
                    context.SetStreamOutputTargets({});
                    context.Execute(lists[each.First]);
                    continue;
                }
                BindStreaming(context);
                context.SetVertexBuffer(0, vertices, sizeof(SInput));
                draw(context, each);
            }
            context.SetStreamOutputTargets({});
            lists.push_back(context.Finish());
        }

        SStreamedBuffers expected;
        expected.Floats.fill(std::vector<float>(kRoom * kStride / sizeof(float), kUntouched));
        const auto expect = [&](const std::vector<SListedDraw>& recorded, auto& self) -> void {
            for (const SListedDraw& each : recorded) {
                if (each.How == SListedDraw::Nest) {
                    self(row.Lists[each.First], self);
                } else {
                    expected.Draw(each, inputs);
                }
            }
        };
        auto deviceDraw = row.DeviceDraws.begin();
        for (const int step : row.Run) {
            if (step == kDeviceDraws) {
                BindStreaming(m_Device);
                m_Device.SetVertexBuffer(0, vertices, sizeof(SInput));
                draw(m_Device, *deviceDraw);
                if (deviceDraw->How != SListedDraw::Stays) {
                    m_Device.SetStreamOutputTargets({});
                }
                expected.Draw(*deviceDraw++, inputs);
            } else {
                m_Device.Execute(lists[step]);
                expect(row.Lists[step], expect);
            }
        }
        for (uint32_t buffer = 0; buffer < 2; ++buffer) {
            EXPECT_THAT(m_Device.Read<float>(targets[buffer]), testing::ElementsAreArray(expected.Floats[buffer]))
                << "buffer " << buffer;
        }
    }
}

// A list draws automatically what it streamed itself, from an offset of its vertex buffer, in a batch after the
// streaming; the device's automatic draw after it reads all of it.
TEST_P(StreamOutputInCommandLists, AListDrawsAutomaticallyWhatItStreamedItself)
{
    const std::vector<SInput> inputs = MakeInputs(6);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs));
    constexpr uint32_t kRoom = 8;
    const CResource streamed = CreateTarget(kRoom);
    const CResource listCopy = CreateTarget(kRoom);
    CDeferredContext context(m_Device, Recording());
    BindStreaming(context);
    context.SetVertexBuffer(0, vertices, sizeof(SInput));
    context.SetStreamOutputTargets({streamed}, 0);
    context.Draw(3);
    context.SetStreamOutputTargets({streamed}, kAppend);
    context.Draw(3, 3);
    context.SetStreamOutputTargets({});
    CopyAutomatically(context, streamed, listCopy, 1);
    const CCommandList list = context.Finish();

    const auto streamedFrom = [&](uint32_t first) {
        std::vector<SStreamed> expected;
        for (uint32_t vertex = first; vertex < inputs.size(); ++vertex) {
            expected.push_back(Streamed(inputs[vertex]));
        }
        expected.resize(kRoom, SStreamed{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched,
                                         kUntouched, kUntouched});
        return expected;
    };
    for (uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        m_Device.Execute(list);
        ExpectStreamed(listCopy, streamedFrom(1));
        const CResource deviceCopy = CreateTarget(kRoom);
        CopyAutomatically(m_Device, streamed, deviceCopy, 0);
        ExpectStreamed(deviceCopy, streamedFrom(0));
    }
}

// Draws that stream every output that their shaders write, made alike on a plain device and on a switching device:
// the software pipeline must leave the bytes of the hardware path in every target, the untouched ones after what was
// streamed too.
using MakeDraw = std::function<void(CDevice& device, const std::vector<CResource>& targets)>;

struct SStreamedDraw {
    const char* Name;
    uint32_t Targets;
    MakeDraw Make;
    uint32_t TargetVertices = 16; // the room of each target
};

std::string PointStripsShader()
{
    std::string text = "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; "
                       "dcl_inputprimitive point; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; "
                       "dcl_output o1.xyzw; dcl_maxout 7;";
    for (uint32_t corner = 0; corner < 7; ++corner) {
        text += "add o0, v[0][0], l(" + std::to_string(corner) + ".0, 0.5, 0, 0); mov o1, v[0][1]; emit;";
        text += corner == 2 ? "cut;" : "";
    }
    return text + "ret";
}

// Each point as it is, though up to four could be emitted.
constexpr std::string_view kOnePointOfFourShader =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 4; "
    "mov o0, v[0][0]; mov o1, v[0][1]; emit; ret";

// Two separate segments a point, each strip ended by a cut, the last cut just before the return.
constexpr std::string_view kPointSegmentsShader =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
    "dcl_outputtopology linestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 4; "
    "mov o1, v[0][1]; add o0, v[0][0], l(0, 0.5, 0, 0); emit; add o0, v[0][0], l(1.0, 0.5, 0, 0); emit; cut; "
    "add o0, v[0][0], l(2.0, 0.5, 0, 0); emit; add o0, v[0][0], l(3.0, 0.5, 0, 0); emit; cut; ret";

// Streams each of the `vertices` input vertices of a primitive as a point, with the primitive's ID in place of the
// last component of the colour, so that the bytes show which vertices the input assembler put in which primitive.
std::string PrimitiveVerticesShader(std::string_view primitive, uint32_t vertices)
{
    const std::string count = std::to_string(vertices);
    std::string text = "gs_4_0; dcl_input_siv v[" + count + "][0].xyzw, position; dcl_input v[" + count +
                       "][1].xyzw; dcl_input vPrim; dcl_inputprimitive " + std::string(primitive) +
                       "; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
                       "dcl_maxout " +
                       count + ";";
    for (uint32_t v = 0; v < vertices; ++v) {
        const std::string input = "v[" + std::to_string(v) + "]";
        text += "mov o0, " + input + "[0]; mov o1.xyz, " + input + "[1].xyzx; utof o1.w, vPrim; emit;";
    }
    return text + "ret";
}

void BindStreamingDraw(CDevice& device, uint32_t inputCount, const SStreamOutputDescription& description,
                       std::string_view vertexShader = kVertexShader)
{
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(vertexShader), description));
    device.SetShader(device.CreateShader(vertexShader));
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SInput, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SInput, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    }));
    const std::vector<SInput> inputs = MakeInputs(inputCount);
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)), sizeof(SInput));
}

SStreamOutputDescription WholeVertices()
{
    return {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}}, .Strides = {kStride}};
}

// Samples two views at level 0: one at coordinates that each vertex computes from its own colour, which the
// compiler cannot name, and one at literal coordinates, for which it prepares a sampling site.
constexpr std::string_view kTwoViewsShader =
    "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_texture2d (float,float,float,float) t3; "
    "dcl_sampler s2, mode_default; dcl_sampler s4, mode_default; dcl_input v0.xy; dcl_input v1.xyzw; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; "
    "add r0.xy, v1.xyxx, l(0.0625, 0.0625, 0, 0); sample_l r0, r0.xyxx, t1, s2, l(0); "
    "sample_l r1, l(0.4375, 0.6875, 0, 0), t3, s4, l(0); mov o0.xy, v0.xyxx; mov o0.zw, r0.zzzw; "
    "mov o1.xy, r0.xyxx; mov o1.zw, r1.xxxy; ret";

// The same two views sampled inside a subroutine, which keeps the vertex shader off the four-lane form: the one-lane
// form takes its coordinates as one value, here a literal and a literal u beside a computed v.
constexpr std::string_view kTwoViewsInASubroutineShader =
    "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_texture2d (float,float,float,float) t3; "
    "dcl_sampler s2, mode_default; dcl_sampler s4, mode_default; dcl_input v0.xy; dcl_input v1.xyzw; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3; "
    "mov r2.x, l(0.6875); add r2.y, v1.y, l(0.0625); call l0; mov o0.xy, v0.xyxx; mov o0.zw, r0.zzzw; "
    "mov o1.xy, r0.xyxx; mov o1.zw, r1.xxxy; ret; "
    "label l0; sample_l r0, r2.xyxx, t1, s2, l(0); sample_l r1, l(0.4375, 0.6875, 0, 0), t3, s4, l(0); ret";

// Every texel load and sample returns in one scratch entry of the context. A component of the first sample that only
// the outputs read must be taken before the second call, also when the load between them is dropped as unread.
constexpr std::string_view kSampleAcrossAnUnreadLoadShader =
    "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_texture2d (float,float,float,float) t3; "
    "dcl_sampler s2, mode_default; dcl_sampler s4, mode_default; dcl_input v0.xy; dcl_input v1.xyzw; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3; "
    "add r2.xy, v1.xyxx, l(0.0625, 0.0625, 0, 0); mov r0, l(0, 0, 0, 0); sample_l r0.xz, r2.xyxx, t1.yxxz, s2, l(0); "
    "ld r1.x, l(1, 2, 0, 0), t3.xyzw; sample_l r0.xy, r0.xxxy, t3.wzyx, s4, l(0); mov o0.xy, v0.xyxx; "
    "mov o0.zw, l(0, 0, 0, 1.0); mov o1, r0; if_nz v1.x; endif; ret";

// The same inside a subroutine, in the one-lane form.
constexpr std::string_view kSampleAcrossAnUnreadLoadInASubroutineShader =
    "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_texture2d (float,float,float,float) t3; "
    "dcl_sampler s2, mode_default; dcl_sampler s4, mode_default; dcl_input v0.xy; dcl_input v1.xyzw; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3; "
    "add r2.xy, v1.xyxx, l(0.0625, 0.0625, 0, 0); mov r0, l(0, 0, 0, 0); call l0; mov o0.xy, v0.xyxx; "
    "mov o0.zw, l(0, 0, 0, 1.0); mov o1, r0; ret; "
    "label l0; sample_l r0.xz, r2.xyxx, t1.yxxz, s2, l(0); ld r1.x, l(1, 2, 0, 0), t3.xyzw; "
    "sample_l r0.xy, r0.xxxy, t3.wzyx, s4, l(0); ret";

// Views of two 4 x 4 textures whose texels all differ, on vertex-stage slots 1 and 3, with point samplers on slots 2
// and 4.
void BindTwoViews(CDevice& device)
{
    for (const uint32_t slot : {1u, 3u}) {
        std::vector<float> texels;
        for (uint32_t texel = 0; texel < 16; ++texel) {
            const auto f = static_cast<float>(100 * slot + texel);
            texels.insert(texels.end(), {f, f + 0.5f, 1.0f, 1.0f});
        }
        const CResource texture = device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 4, .Height = 4}, std::as_bytes(std::span(texels)));
        device.SetShaderResource(Stage::Vertex, slot, device.CreateShaderResourceView(texture));
        device.SetSampler(Stage::Vertex, slot + 1,
                          device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
    }
}

const SStreamedDraw kStreamedDraws[] = {
    {"a triangle list with a partial triangle", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 8, WholeVertices());
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(8);
     }},
    {"line strips, one instanced", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices());
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP);
         device.SetStreamOutputTargets(targets);
         device.Draw(4, 2);
         device.SetStreamOutputTargets(targets, kAppend);
         device.DrawInstanced(3, 2);
     }},
    {"an indexed triangle strip with a cut", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 9, WholeVertices());
         const std::vector<uint16_t> indices = {0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7, 8};
         device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
         device.SetStreamOutputTargets(targets);
         device.DrawIndexed(static_cast<uint32_t>(indices.size()));
     }},
    {"more than fits, then appended to", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 18, WholeVertices());
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
         device.SetStreamOutputTargets(targets, 12 * kStride);
         device.Draw(6);
         device.SetStreamOutputTargets(targets, kAppend);
         device.Draw(3, 6);
     }},
    {"two buffers of one element each", 2,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6,
                           {.Entries = {{0, 0, 0, 0xF}, {0, 1, 1, 0xF}}, .Strides = {kStride / 2, kStride / 2}});
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     }},
    {"points of a geometry shader that emits one of the four that it declares, enough to be cut among workers", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 1200, WholeVertices());
         device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kOnePointOfFourShader), WholeVertices()));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(1200);
     },
     1201},
    {"strips that a geometry shader emits and cuts", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 2, WholeVertices());
         device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(PointStripsShader()), WholeVertices()));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(2);
     }},
    {"line strips that a geometry shader cuts before its end and at it", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices());
         device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kPointSegmentsShader), WholeVertices()));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     },
     28},
    {"a vertex shader that samples two views, at computed and at literal coordinates", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices(), kTwoViewsShader);
         BindTwoViews(device);
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     }},
    {"a one-lane vertex shader that samples at literal coordinates and at a literal u", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices(), kTwoViewsInASubroutineShader);
         BindTwoViews(device);
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     }},
    {"a vertex shader that samples, loads a texel it never reads and samples again", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices(), kSampleAcrossAnUnreadLoadShader);
         BindTwoViews(device);
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     }},
    {"a one-lane vertex shader that samples, loads a texel it never reads and samples again", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 6, WholeVertices(), kSampleAcrossAnUnreadLoadInASubroutineShader);
         BindTwoViews(device);
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
         device.SetStreamOutputTargets(targets);
         device.Draw(6);
     }},
    // A run of ten, one of six and one too short for a triangle, from a base vertex: four triangles.
    {"a triangle strip with adjacency, cut twice, each triangle's six vertices and ID", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 11, WholeVertices());
         device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(PrimitiveVerticesShader("triangleadj", 6)),
                                                          WholeVertices()));
         const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFF, 3, 4, 5, 6, 7, 8, 0xFFFF, 2, 1};
         device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ);
         device.SetStreamOutputTargets(targets);
         device.DrawIndexed(static_cast<uint32_t>(indices.size()), 0, 1);
     },
     28},
    // From the second index, two instances of runs of five, four and three: three lines an instance, whose IDs
    // restart with each instance.
    {"line strips with adjacency, 32-bit indices with cuts, instanced", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 9, WholeVertices());
         device.SetShader(
             device.CreateStreamOutputShader(Shader::Assemble(PrimitiveVerticesShader("lineadj", 4)), WholeVertices()));
         const std::vector<uint32_t> indices = {7, 0, 1, 2, 3, 4, 0xFFFFFFFF, 5, 6, 7, 8, 0xFFFFFFFF, 1, 2, 3};
         device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)),
                               DXGI_FORMAT_R32_UINT);
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ);
         device.SetStreamOutputTargets(targets);
         device.DrawIndexedInstanced(static_cast<uint32_t>(indices.size()) - 1, 2, 1);
     },
     28},
    // Two whole triangles and five vertices of a third, which is dropped.
    {"a triangle list with adjacency and a short last triangle", 1,
     [](CDevice& device, const std::vector<CResource>& targets) {
         BindStreamingDraw(device, 17, WholeVertices());
         device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(PrimitiveVerticesShader("triangleadj", 6)),
                                                          WholeVertices()));
         device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ);
         device.SetStreamOutputTargets(targets);
         device.Draw(17);
     },
     16},
};

// The words of each target after the draw, which starts on targets that hold kUntouched.
std::vector<std::vector<uint32_t>> StreamedWords(CDevice& device, const SStreamedDraw& draw)
{
    const std::vector<float> untouched(draw.TargetVertices * kStride / sizeof(float), kUntouched);
    std::vector<CResource> targets;
    for (uint32_t target = 0; target < draw.Targets; ++target) {
        targets.push_back(device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched)));
    }
    device.SetShader(device.CreateShader(kPixelShader));
    const CResource picture = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(picture)});
    device.SetViewport(1, 1);
    draw.Make(device, targets);
    device.SetStreamOutputTargets({});
    std::vector<std::vector<uint32_t>> words;
    for (const CResource& target : targets) {
        words.push_back(device.Read<uint32_t>(target));
    }
    return words;
}

TEST(StreamOutputOnBothPaths, TheSoftwarePipelineStreamsTheBytesOfTheHardwarePath)
{
    for (const std::string_view profile : {"welk", "ryss0", "ryss5"}) {
        for (const SStreamedDraw& draw : kStreamedDraws) {
            SCOPED_TRACE(std::string(profile) + ", " + draw.Name);
            std::vector<std::vector<uint32_t>> hardware;
            {
                CSystem system(profile);
                CDevice device(system);
                hardware = StreamedWords(device, draw);
            }
            const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            EXPECT_EQ(StreamedWords(device, draw), hardware);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the last draw ran on the hardware path";
        }
    }
}

// The texel of a point sample along one axis of `size` texels, by the rule that the hardware has: the position
// u x size is snapped to the nearest 1/256 of a texel (ties to even), the texel is its floor, and the address mode
// then wraps or clamps that texel into the level.
int32_t PointTexel(float u, int32_t size, bool wraps)
{
    const double snapped = std::nearbyint(double{u} * size * 256) / 256;
    const auto texel = static_cast<int32_t>(std::floor(snapped));
    return wraps ? (texel % size + size) % size : std::clamp(texel, 0, size - 1);
}

std::string Word(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08X", std::bit_cast<uint32_t>(value));
    return text;
}

// Samples the view on slot 1 at the coordinates of the vertex colour, which the software pipeline's general routine
// addresses, and the view on slot 3 at the same coordinates as a literal, for which it prepares a sampling site. In a
// subroutine the samples keep the shader off the four-lane form, on the one-lane one.
std::string EdgeSamplingShader(float u, float v, bool inASubroutine)
{
    const std::string samples =
        "sample_l r0, v1.xyxx, t1, s2, l(0); sample_l r1, l(" + Word(u) + ", " + Word(v) + ", 0, 0), t3, s4, l(0); ";
    return "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; "
           "dcl_resource_texture2d (float,float,float,float) t3; dcl_sampler s2, mode_default; "
           "dcl_sampler s4, mode_default; dcl_input v0.xy; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; "
           "dcl_output o1.xyzw; dcl_temps 2; " +
           (inASubroutine ? std::string("call l0; ") : samples) +
           "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1.xy, r0.xxxx; mov o1.z, r1.x; mov o1.w, l(0); ret" +
           (inASubroutine ? "; label l0; " + samples + "ret" : std::string());
}

// What the two samples of EdgeSamplingShader give at (u, v) under `mode`: the view's texel number plus 100 times its
// slot, first at the computed coordinates and then at the literal ones.
std::array<float, 2> SampleOnTexelEdge(CDevice& device, float u, float v, D3D10_DDI_TEXTURE_ADDRESS_MODE mode,
                                       bool inASubroutine)
{
    const std::vector<SInput> inputs = {{0.0f, 0.0f, {u, v, 0.0f, 1.0f}}};
    const std::string shader = EdgeSamplingShader(u, v, inASubroutine);
    const SStreamedDraw draw{
        "an edge", 1,
        [&](CDevice& on, const std::vector<CResource>& targets) {
            on.SetShader(on.CreateStreamOutputShader(Shader::Assemble(shader), WholeVertices()));
            on.SetShader(on.CreateShader(shader));
            on.SetInputLayout(on.CreateElementLayout({
                {0, offsetof(SInput, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                {0, offsetof(SInput, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
            }));
            on.SetVertexBuffer(0, on.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)), sizeof(SInput));
            BindTwoViews(on);
            for (const uint32_t slot : {2u, 4u}) {
                on.SetSampler(Stage::Vertex, slot,
                              on.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, mode)));
            }
            on.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            on.SetStreamOutputTargets(targets);
            on.Draw(1);
        },
        1};
    const std::vector<uint32_t> words = StreamedWords(device, draw)[0];
    return {std::bit_cast<float>(words[4]), std::bit_cast<float>(words[6])};
}

// Point samples at coordinates on and about the texel edges of a 4 x 4 level: each path takes the texel of the
// snapped position, at computed and at literal coordinates alike, in the four-lane and the one-lane form, on the
// hardware path and on the software pipeline.
TEST(StreamOutputOnBothPaths, APointSampleOnATexelEdgeTakesTheTexelOfItsSnappedPosition)
{
    const float hair = 1.0f / 4096; // a quarter of 1/256 of a texel on four texels: snapped away
    const float step = 1.0f / 512;  // half a texel's 1/256 of 1/4: kept
    struct SRow {
        const char* Name;
        float U;
    };
    const SRow rows[] = {
        {"on the middle of texel 1", 0.375f},
        {"on the edge of texels 0 and 1", 0.25f},
        {"a hair below an edge, snapped onto it", 0.25f - hair},
        {"below an edge by more than the snapping", 0.25f - step},
        {"a hair above an edge", 0.25f + hair},
        {"half of 1/256 of a texel below an edge, a tie snapped to even", 0.5f - 1.0f / 2048},
        {"zero", 0.0f},
        {"one", 1.0f},
        {"a hair below one, snapped onto it", 1.0f - hair},
        {"negative, on the middle of a texel", -0.375f},
        {"negative, on an edge", -0.25f},
        {"a hair below zero", -1.0f / (1 << 30)},
        {"wrapped once, on the middle of texel 1", 1.375f},
        {"wrapped twice, on an edge", 2.75f},
        {"wrapped back from below", -1.125f},
    };
    const D3D10_DDI_TEXTURE_ADDRESS_MODE modes[] = {D3D10_DDI_TEXTURE_ADDRESS_WRAP, D3D10_DDI_TEXTURE_ADDRESS_CLAMP};
    for (const std::string_view profile : {"welk", "ryss0", "ryss5"}) {
        for (const bool inASubroutine : {false, true}) {
            std::vector<std::array<float, 2>> hardware;
            {
                CSystem system(profile);
                CDevice device(system);
                for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : modes) {
                    for (const SRow& row : rows) {
                        hardware.push_back(SampleOnTexelEdge(device, row.U, 0.5f - row.U, mode, inASubroutine));
                    }
                }
            }
            auto onHardware = hardware.begin();
            for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : modes) {
                const bool wraps = mode == D3D10_DDI_TEXTURE_ADDRESS_WRAP;
                for (const SRow& row : rows) {
                    const float v = 0.5f - row.U; // another edge case on the other axis
                    SCOPED_TRACE(std::string(profile) + (inASubroutine ? ", one lane" : ", four lanes") +
                                 (wraps ? ", wrap, " : ", clamp, ") + row.Name);
                    const auto texel = static_cast<float>(PointTexel(v, 4, wraps) * 4 + PointTexel(row.U, 4, wraps));
                    const std::array<float, 2> expected = {100 + texel, 300 + texel};
                    EXPECT_EQ(*onHardware++, expected) << "hardware path";
                    // A switching device of its own, whose first draws run on the software pipeline.
                    const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile);
                    CDevice software(*machine->Adapter, Interface::Direct3D11);
                    EXPECT_EQ(SampleOnTexelEdge(software, row.U, v, mode, inASubroutine), expected)
                        << "software pipeline";
                    EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
                }
            }
        }
    }
}

// A geometry shader of three streams, each point of the draw making a point on stream 0, two on stream 1 and one on
// stream 2, each on a row of pixels of its own. Stream 0 streams into buffer 0, which has room for all of its points,
// stream 1 into buffer 1, which has room for three, or into none, and stream 2 into none. Stream 0's vertex in
// buffer 0 is a whole register, a gap and a part of another, in a stride wider than them. Whichever stream is
// rasterized, or none, the switching device must leave the buffers, the per-stream statistics and overflow predicates
// and the picture of the hardware path.
constexpr uint32_t kStreamOutputGap = 0xFFFFFFFF; // a declaration entry that only takes room
constexpr std::string_view kThreeStreamShader =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; dcl_stream m0;"
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_stream m1; dcl_stream m2;"
    "dcl_maxout 4; mov o0, v[0][0]; mov o1, v[0][1]; emit_stream m0;"
    "add o0, v[0][0], l(0, -0.5, 0, 0); add o1, v[0][1], l(10.0, 0, 0, 0); emit_stream m1;"
    "add o0, v[0][0], l(0, -1.0, 0, 0); add o1, v[0][1], l(20.0, 0, 0, 0); emit_stream m1;"
    "add o0, v[0][0], l(0, -1.5, 0, 0); add o1, v[0][1], l(30.0, 0, 0, 0); emit_stream m2; ret";

struct SThreeStreamOutput {
    std::vector<std::vector<uint32_t>> Buffers;
    std::vector<D3D10_DDI_QUERY_DATA_SO_STATISTICS> Counts;
    std::vector<BOOL> Overflowed;
    std::vector<uint32_t> Picture;
};

SThreeStreamOutput DrawThreeStreams(CDevice& device, uint32_t rasterizedStream, bool streamsOne, uint32_t points)
{
    std::vector<SInput> inputs;
    for (uint32_t i = 0; i < points; ++i) {
        const auto f = static_cast<float>(i);
        inputs.push_back({(static_cast<float>(i % 4) + 0.5f) / 2 - 1, 0.75f, {f, f + 0.25f, f + 0.5f, 1.0f}});
    }
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SInput, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SInput, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)), sizeof(SInput));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.SetShader(device.CreateShader(kVertexShader));
    SStreamOutputDescription description = {.Entries = {{0, 0, 1, 0xF}, {0, 0, kStreamOutputGap, 0x3}, {0, 0, 0, 0xC}},
                                            .Strides = {40, 16},
                                            .RasterizedStream = rasterizedStream};
    if (streamsOne) {
        description.Entries.push_back({1, 1, 1, 0xF});
    }
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kThreeStreamShader), description));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0.5, 0.25, 1.0); ret"));
    const CResource picture = device.CreateResource({.Width = 4, .Height = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(picture)});
    device.SetViewport(4, 4);

    const std::vector<float> firstRoom(10 * points, kUntouched), secondRoom(4 * 3, kUntouched);
    const std::vector<CResource> targets = {device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(firstRoom)),
                                            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(secondRoom))};
    std::vector<CQuery> counts, overflows;
    for (uint32_t stream = 0; stream < 3; ++stream) {
        counts.push_back(
            device.CreateQuery(static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0 + stream)));
        overflows.push_back(
            device.CreateQuery(static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0 + stream)));
    }
    device.SetStreamOutputTargets(targets, 0);
    for (uint32_t stream = 0; stream < 3; ++stream) {
        device.Begin(counts[stream]);
        device.Begin(overflows[stream]);
    }
    device.Draw(points);
    for (uint32_t stream = 0; stream < 3; ++stream) {
        device.End(counts[stream]);
        device.End(overflows[stream]);
    }
    device.SetStreamOutputTargets({});
    SThreeStreamOutput output;
    for (uint32_t stream = 0; stream < 3; ++stream) {
        output.Counts.push_back(device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts[stream]));
        output.Overflowed.push_back(device.GetData<BOOL>(overflows[stream]));
    }
    for (const CResource& target : targets) {
        output.Buffers.push_back(device.Read<uint32_t>(target));
    }
    output.Picture = device.Read<uint32_t>(picture);
    return output;
}

std::string CountsText(const SThreeStreamOutput& output)
{
    std::string text;
    for (size_t stream = 0; stream < output.Counts.size(); ++stream) {
        text += " stream " + std::to_string(stream) + ": " +
                std::to_string(output.Counts[stream].NumPrimitivesWritten) + " of " +
                std::to_string(output.Counts[stream].PrimitivesStorageNeeded) +
                (output.Overflowed[stream] ? " overflowed;" : ";");
    }
    return text;
}

// Three thousand points are enough for a switching device to cut the draw among its workers, were it not that the
// pieces' writes could not be placed in advance: stream 0 makes a point of each, not the four that the shader declares
// at most.
TEST(StreamOutputOnBothPaths, EachStreamOfAGeometryShaderKeepsToItsBuffersCountsAndRasterizedRow)
{
    struct SCase {
        uint32_t Rasterized;
        bool StreamsOne;
        uint32_t Points;
    };
    std::vector<SCase> cases;
    for (const bool streamsOne : {true, false}) {
        for (const uint32_t rasterized : {0u, 1u, 2u, D3D11_SO_NO_RASTERIZED_STREAM}) {
            cases.push_back({rasterized, streamsOne, 4});
        }
    }
    cases.push_back({0, true, 3000});
    for (const std::string_view profile : {"ryss0", "ryss5"}) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << profile << ", " << c.Points << " points, rasterized stream " << c.Rasterized
                         << (c.StreamsOne ? ", stream 1 streamed" : ", stream 0 alone streamed"));
            SThreeStreamOutput hardware;
            {
                CSystem system(profile);
                CDevice device(system, Interface::Direct3D11);
                hardware = DrawThreeStreams(device, c.Rasterized, c.StreamsOne, c.Points);
            }
            // Streamed, stream 1 has room for three of its points; a stream that writes no buffer writes all that
            // it is offered.
            ASSERT_EQ(hardware.Counts.size(), 3u);
            EXPECT_EQ(hardware.Counts[0].NumPrimitivesWritten, c.Points);
            EXPECT_EQ(hardware.Counts[1].NumPrimitivesWritten, c.StreamsOne ? 3u : 2 * c.Points);
            EXPECT_EQ(hardware.Counts[1].PrimitivesStorageNeeded, 2 * c.Points);
            EXPECT_EQ(hardware.Counts[2].NumPrimitivesWritten, c.Points);
            const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            const SThreeStreamOutput cpu = DrawThreeStreams(device, c.Rasterized, c.StreamsOne, c.Points);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
            EXPECT_TRUE(cpu.Buffers == hardware.Buffers) << "the streamed buffers differ";
            EXPECT_EQ(CountsText(cpu), CountsText(hardware));
            EXPECT_EQ(cpu.Picture, hardware.Picture);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, StreamOutput, testing::Values("welk", "ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(Welk, WelkStreamOutput, testing::Values("welk"));
INSTANTIATE_TEST_SUITE_P(OnTheSoftwarePipeline, StreamOutput,
                         testing::Values("welk switching", "ryss0 switching", "ryss5 switching"));
INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, StreamOutputInCommandLists,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));
INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, StreamOutputInACommandList,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));

} // namespace
} // namespace Host
