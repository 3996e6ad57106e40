// Predication on the stream-output overflow predicates, judged by Direct3D's rules alone. Points are streamed into a
// buffer a stream, each with room for all of them but the buffer of one chosen stream, which is a point short; before
// the predicate's Begin and after its End every stream overflows buffers of one point, which the predicate must
// leave out. Every row runs on every generation that has its predicate, on both device kinds, in step and with the
// processor lagging, its result read back first or still queued behind the streaming when the call is made.
//
// The rules, one a line:
// - an overflow predicate of one stream is true when that stream needed more room than its buffers had between the
//   predicate's Begin and End, and false otherwise; the predicate of any stream is true when one of them did;
//   Direct3D 10's overflow predicate is that of its one stream;
// - GetData of a predicate gives that result as a BOOL;
// - a call that Direct3D predicates (every draw, dispatch, view clear, copy, update, resolve and generation of mip
//   levels) is skipped exactly when the result equals the value given to SetPredication; a map is never skipped;
// - a predicate made without the hint is followed whether or not its result is there when the call is made; one made
//   with the hint may let a call through while its result is still to come, so only a call that its result lets
//   through, or one made after the result was read, is judged;
// - SetPredication with no predicate ends the predication: a call after it is done whatever the predicate says;
// - a predicate begun and ended again answers for its last span alone;
// - Begin and End of a query are not predicated: under a predicate that skips the draws between them, a query ends
//   and counts nothing of them;
// - a stream that writes several buffers stops at the first to fill, and overflows when the points need more room
//   than one of them has left.
//
// The other queries (QueryRules), with the same runs:
// - a second Begin resets the range, the first is ignored; an End of a query that is not building, new or with its
//   last result read, is a Begin and an End together, of an empty range (Direct3D 11.3, 20.3.4);
// - queries of one type answer in the order of their issue; GetData told not to flush waits for nothing (20.3.5);
// - state changes are not predicated: what is bound under a predicate that skips holds for the work after (20.2);
// - each SetPredication holds until the next, whichever predicate and value it names (20.3.6); a predicate may be
//   made from work that another decides, and counts only what was done (20.2);
// - any number of queries may be outstanding, each answering for its own range (20.3.2); a query may be deleted in
//   any state, and what is made after it stays as it is made (20.3.3);
// - pipeline statistics (20.4.7): a list that is not indexed counts its vertices, primitives and vertex-shader runs
//   exactly, for every instance; a strip's vertex-shader runs lie between its vertices and three a primitive, an
//   indexed strip's from one; each instance of a geometry shader counts as an invocation (13.2.1.1); without a pixel
//   shader no pixel-shader run counts, and with the depth and stencil tests off no primitive reaches the clipper
//   (15.2); a pixel shader that writes the depth runs for every covered pixel whether the depth fails or not; every
//   thread of every group of a dispatch or an indirect dispatch counts, and none of one that a predicate skips;
//   adjacent vertices that a geometry shader declares are read and shaded; what is only streamed out counts its
//   geometry-shader primitives and no clipper run; Direct3D 10's query counts the first eight alike, on a device of
//   every interface version; an indexed list counts every index of every instance, an indirect draw the vertices
//   and instances of its arguments, an automatic draw the vertices streamed into its buffer; a vertex past the last
//   whole primitive may count or not; a restart index cuts a strip and leaves a list's triangle unfinished, and each
//   instance begins a strip of its own (8.12, 8.13); the clipper makes nothing of a triangle behind the far plane, one
//   or two primitives of it without depth clipping (15.4), and two of one whose corner it cuts off; a pixel shader
//   runs for the pixels that it discards; a geometry shader's strips count their whole primitives, none of a strip cut
//   short, and its primitives on every stream count; the hull shader runs once a patch, also one that its factors
//   cull, and the domain shader once for each point of a domain tessellated into points; a dispatch of no groups runs
//   no thread; the draws of a range count alike whichever path of a switching device each takes;
// - the device's own clears, copies, updates, resolves and generations of mip levels count in no query, neither on
//   the immediate context of any interface version nor from a list of either kind of recording (20.1, 6.3.6);
// - each stream's statistics count what that stream wrote and needed; Direct3D 10's are those of stream 0; they count
//   whole primitives of any type as one total, and a primitive is written only where all its vertices fit (20.4.9,
//   14.5);
// - ranges of queries may overlap and nest, and each counts its own work (20.3.4);
// - the occlusion count takes the samples that pass the depth and stencil tests whether a target is bound or not,
//   also without a pixel shader, and none where neither a pixel shader nor a test leaves anything to rasterize
//   (20.4.6, 15.2), none of the pixels that the pixel shader discards, and every sample of a multisampled pixel;
//   the occlusion predicate answers whether the count is not 0 (20.4.8);
// - a command list runs with none of the immediate context's predication and leaves none, unless the caller asks for
//   the state before back, also where a list executes another (6.3.3, 6.3.4, 6.3.7); a query that a recording began
//   and never ended is ended with the list (6.3.6); queries wrapped around a list's execution count its work, and a
//   predicate that a list issued predicates the work after it, of the immediate context or of a list, and a list
//   follows an overflow predicate set in it as the immediate context does (6.3.5), and each occlusion predicate as it
//   answers when the list runs; a query that a list begins and ends answers for the list that ran last, its
//   dispatches' threads among it, also where the immediate context issued it before; an event and a timestamp ended
//   in a list answer when the list ran (6.3.5, 6.3.6); a pixel shader that tests early runs for every pixel that
//   passes, also where a list measures it after the immediate context measured a hidden draw (20.4.7); an update of
//   a buffer, a constant buffer among them, under a predicate that a list sets follows it as the list runs (20.2);
// - a device of Direct3D 10.0 or 10.1 follows an occlusion predicate over each call that it has (20.2, 20.4.8);
// - timestamps are taken as the processor finishes the work before them, so that one is never earlier than one
//   issued before it (20.4.3).
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/predicated_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <tuple>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kPoints = 3;
constexpr uint32_t kLevel11Streams = 4;

// Each point's first word is streamed out on stream 0 by the vertex shader, one stream as feature level 10 has it.
constexpr char kOneStream[] = "vs_4_0; dcl_input v0.x; dcl_output o0.x; mov o0.x, v0.x; ret";
// Each point emits its first word on each of the four streams.
constexpr char kFourStreams[] =
    "gs_5_0; dcl_input v[1][0].x; dcl_inputprimitive point; dcl_stream m0; dcl_outputtopology pointlist;"
    "dcl_output o0.x; dcl_stream m1; dcl_stream m2; dcl_stream m3; dcl_maxout 4;"
    "mov o0.x, v[0][0].x; emit_stream m0; mov o0.x, v[0][0].x; emit_stream m1;"
    "mov o0.x, v[0][0].x; emit_stream m2; mov o0.x, v[0][0].x; emit_stream m3; ret";

// A predicate type, and the stream that it watches: none for any stream.
struct SPredicateType {
    const char* Name;
    D3D10DDI_QUERY Type;
    std::optional<uint32_t> Stream;
};

constexpr SPredicateType kAnyStream = {"any stream", D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, std::nullopt};

SPredicateType StreamPredicate(uint32_t stream)
{
    static constexpr const char* kNames[] = {"stream 0", "stream 1", "stream 2", "stream 3"};
    return {kNames[stream], static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0 + stream),
            stream};
}

// What Direct3D's rules give a predicate of `type` when `overflowing` alone, if any, ran out of room.
bool Overflowed(const SPredicateType& type, std::optional<uint32_t> overflowing)
{
    return overflowing && (!type.Stream || *type.Stream == *overflowing);
}

// How a predicate is made and set before the call.
struct SPredication {
    SPredicateType Type;
    std::optional<uint32_t> Overflowing;
    bool Value;
    bool Known;
    bool Hint = false;
};

std::ostream& operator<<(std::ostream& out, const SPredication& p)
{
    out << p.Type.Name << ", ";
    if (p.Overflowing) {
        out << "stream " << *p.Overflowing << " overflowed";
    } else {
        out << "no stream overflowed";
    }
    return out << ", value " << p.Value << (p.Known ? ", read first" : ", still queued") << (p.Hint ? ", a hint" : "");
}

class PredicationRules : public testing::TestWithParam<SRun> {
public:
    bool IsWelk() const { return std::string_view(GetParam().Profile) == "welk"; }
    uint32_t Streams() const { return IsWelk() ? 1 : kLevel11Streams; }

    // Every type of overflow predicate that the generation has.
    std::vector<SPredicateType> Types() const
    {
        std::vector<SPredicateType> types = {kAnyStream};
        if (!IsWelk()) {
            for (uint32_t stream = 0; stream < kLevel11Streams; ++stream) {
                types.push_back(StreamPredicate(stream));
            }
        }
        return types;
    }

    // No stream overflowed, or one.
    std::vector<std::optional<uint32_t>> Overflows(uint32_t streams) const
    {
        std::vector<std::optional<uint32_t>> overflows = {std::nullopt};
        for (uint32_t stream = 0; stream < streams; ++stream) {
            overflows.push_back(stream);
        }
        return overflows;
    }

    std::unique_ptr<SKindsMachine> Machine() const
    {
        std::unique_ptr<SKindsMachine> machine =
            MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                     : CDeviceKindSetting::kPassThroughMode);
        machine->Kernel.HoldBatches(GetParam().Lags);
        return machine;
    }
};

// Binds on `c` the streaming of `streams` streams, each into its own buffer.
void BindStreaming(CDevice& d, CContext& c, uint32_t streams)
{
    std::vector<uint32_t> points(kPoints);
    for (uint32_t v = 0; v < kPoints; ++v) {
        points[v] = 10 + v;
    }
    c.SetInputLayout(d.CreateElementLayout({{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    c.SetVertexBuffer(0, d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(points)), 4);
    c.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    c.SetShader(d.CreateShader(kOneStream));
    if (streams == 1) {
        c.SetShader(
            d.CreateStreamOutputShader(Shader::Assemble(kOneStream), {.Entries = {{0, 0, 0, 0x1}}, .Strides = {4}}));
        return;
    }
    SStreamOutputDescription output = {.RasterizedStream = D3D11_SO_NO_RASTERIZED_STREAM};
    for (uint32_t stream = 0; stream < streams; ++stream) {
        output.Entries.push_back({stream, stream, 0, 0x1});
        output.Strides.push_back(4);
    }
    c.SetShader(d.CreateStreamOutputShader(Shader::Assemble(kFourStreams), output));
}

void BindStreaming(CDevice& d, uint32_t streams)
{
    BindStreaming(d, d, streams);
}

// Draws the points on `c` into a new buffer a stream, of `room(stream)` points.
void StreamInto(CDevice& d, CContext& c, uint32_t streams, const std::function<uint32_t(uint32_t)>& room)
{
    std::vector<CResource> buffers;
    for (uint32_t stream = 0; stream < streams; ++stream) {
        buffers.push_back(d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(room(stream), 0))));
    }
    c.SetStreamOutputTargets(buffers);
    c.Draw(kPoints);
}

void StreamInto(CDevice& d, uint32_t streams, const std::function<uint32_t(uint32_t)>& room)
{
    StreamInto(d, d, streams, room);
}

// A predicate of `p` over the streaming, the device left in its default state. Unless the result is to be known
// first, it is still to come, as the streaming may still be queued.
CQuery OverflowPredicate(CDevice& d, uint32_t streams, const SPredication& p)
{
    BindStreaming(d, streams);
    const auto full = [](uint32_t) { return 1u; };
    StreamInto(d, streams, full);
    const CQuery predicate = d.CreateQuery(p.Type.Type, p.Hint ? uint32_t{D3D10DDI_QUERY_MISCFLAG_PREDICATEHINT} : 0u);
    d.Begin(predicate);
    StreamInto(d, streams, [&](uint32_t stream) { return stream == p.Overflowing ? kPoints - 1 : kPoints; });
    d.End(predicate);
    StreamInto(d, streams, full);
    d.ClearState();
    if (p.Known) {
        EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, Overflowed(p.Type, p.Overflowing)) << "GetData";
    }
    return predicate;
}

// Runs `call` under the predication `p`, and judges what it left by the rules.
void ExpectPredicated(CDevice& d, uint32_t streams, const SPredicatedCall& call, const SPredication& p)
{
    SCOPED_TRACE(testing::Message() << call.Name << ", " << p);
    const CQuery predicate = OverflowPredicate(d, streams, p);
    const SPredicatedOutcome outcome = call.Run(d, [&] { d.SetPredication(predicate, p.Value); });
    const bool skips = call.IsPredicated && Overflowed(p.Type, p.Overflowing) == p.Value;
    if (skips && p.Hint && !p.Known) {
        // A hint may draw while its result is still to come: either outcome follows the rules.
        EXPECT_TRUE(outcome.Read == outcome.Untouched || outcome.Read == outcome.Done);
    } else {
        EXPECT_EQ(outcome.Read, skips ? outcome.Untouched : outcome.Done);
    }
    d.ClearState();
}

const SPredicatedCall& DrawCall()
{
    return PredicatedCalls().front();
}

// Each predicate type of the generation after each stream's overflow or none, with either value, its result read
// first or still queued, made with the hint or without, over a draw; and a draw after the predication was ended.
TEST_P(PredicationRules, EachOverflowPredicateAnswersWhatItsStreamsDidBetweenItsBeginAndEnd)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const SPredicateType& type : Types()) {
        for (const std::optional<uint32_t> overflowing : Overflows(Streams())) {
            for (const bool value : {false, true}) {
                for (const bool known : {false, true}) {
                    for (const bool hint : {false, true}) {
                        const SPredication p = {type, overflowing, value, known, hint};
                        ExpectPredicated(d, Streams(), DrawCall(), p);
                        SCOPED_TRACE(testing::Message() << "ended, " << p);
                        const CQuery predicate = OverflowPredicate(d, Streams(), p);
                        const SPredicatedOutcome ended = DrawCall().Run(d, [&] {
                            d.SetPredication(predicate, value);
                            d.SetPredication({});
                        });
                        EXPECT_EQ(ended.Read, ended.Done);
                        d.ClearState();
                    }
                }
            }
        }
    }
}

// Each call that Direct3D predicates, and a map, under the predicate of any stream after an overflow or none and,
// where there are several streams, of one stream after its own overflow or another's.
TEST_P(PredicationRules, EachPredicatedCallFollowsAnOverflowPredicate)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    std::vector<std::pair<SPredicateType, std::optional<uint32_t>>> cases = {{kAnyStream, std::nullopt},
                                                                             {kAnyStream, Streams() - 1}};
    if (Streams() > 1) {
        cases.push_back({StreamPredicate(1), 1});
        cases.push_back({StreamPredicate(1), 2});
    }
    for (const SPredicatedCall& call : PredicatedCalls()) {
        if (call.NeedsTypedViews && IsWelk()) {
            continue;
        }
        for (const auto& [type, overflowing] : cases) {
            for (const bool value : {false, true}) {
                for (const bool known : {false, true}) {
                    ExpectPredicated(d, Streams(), call, {type, overflowing, value, known});
                }
            }
        }
    }
}

// Direct3D 10's overflow predicate, of its one stream, over each call that Direct3D 10 has.
TEST_P(PredicationRules, ADirect3D10DeviceFollowsItsOverflowPredicate)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D10_0);
    for (const SPredicatedCall& call : PredicatedCalls()) {
        if (call.OfDirect3D11) {
            continue;
        }
        for (const std::optional<uint32_t> overflowing : Overflows(1)) {
            for (const bool value : {false, true}) {
                for (const bool known : {false, true}) {
                    ExpectPredicated(d, 1, call, {kAnyStream, overflowing, value, known});
                }
            }
        }
    }
}

// Binds a buffer a stream with room for two draws of the points, that of `overflowing` a point short, and draws once
// before a Begin of `predicate` and once between it and the End, so that only the second draw may overflow.
void StreamAcrossBegin(CDevice& d, uint32_t streams, const CQuery& predicate, std::optional<uint32_t> overflowing)
{
    std::vector<CResource> buffers;
    for (uint32_t stream = 0; stream < streams; ++stream) {
        const uint32_t room = 2 * kPoints - (stream == overflowing ? 1 : 0);
        buffers.push_back(d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(room, 0))));
    }
    d.SetStreamOutputTargets(buffers);
    d.Draw(kPoints);
    d.Begin(predicate);
    d.Draw(kPoints);
    d.End(predicate);
    d.SetStreamOutputTargets({});
}

// A predicate begun and ended twice answers for its second span alone, whether its first answer was read or is still
// queued, and whatever the first span did; the streaming bound before each Begin stays bound across it.
TEST_P(PredicationRules, APredicateBegunAgainAnswersForItsLastSpan)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const uint32_t last = Streams() - 1;
    for (const SPredicateType& type : Types()) {
        for (const bool firstOverflows : {false, true}) {
            for (const bool firstRead : {false, true}) {
                for (const bool value : {false, true}) {
                    for (const bool known : {false, true}) {
                        const std::optional<uint32_t> first = firstOverflows ? std::optional(last) : std::nullopt;
                        const std::optional<uint32_t> second = firstOverflows ? std::nullopt : std::optional(last);
                        const SPredication p = {type, second, value, known};
                        SCOPED_TRACE(testing::Message()
                                     << p << ", after a span in which "
                                     << (firstOverflows ? "it overflowed" : "none did") << (firstRead ? ", read" : ""));
                        const CQuery predicate = d.CreateQuery(type.Type);
                        BindStreaming(d, Streams());
                        StreamAcrossBegin(d, Streams(), predicate, first);
                        if (firstRead) {
                            EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, Overflowed(type, first));
                        }
                        StreamAcrossBegin(d, Streams(), predicate, second);
                        d.ClearState();
                        if (known) {
                            EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, Overflowed(type, second));
                        }
                        const SPredicatedOutcome outcome =
                            DrawCall().Run(d, [&] { d.SetPredication(predicate, value); });
                        EXPECT_EQ(outcome.Read, Overflowed(type, second) == value ? outcome.Untouched : outcome.Done);
                        d.ClearState();
                    }
                }
            }
        }
    }
}

// Queries are not predicated: begun and ended under a predicate that skips the draws between, each ends and counts
// what was done, which is nothing.
TEST_P(PredicationRules, QueriesBegunAndEndedUnderAPredicateCountTheSkippedWorkAsNothing)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "read first" : "still queued");
        const CQuery predicate = OverflowPredicate(d, Streams(), {kAnyStream, 0, true, known});
        const CQuery overflow = d.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
        const CQuery statistics = d.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
        const CQuery occlusion = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery event = d.CreateQuery(D3D10DDI_QUERY_EVENT);
        d.SetPredication(predicate, true);
        for (const CQuery* query : {&overflow, &statistics, &occlusion}) {
            d.Begin(*query);
        }
        BindStreaming(d, Streams());
        StreamInto(d, Streams(), [](uint32_t) { return 1u; });
        for (const CQuery* query : {&overflow, &statistics, &occlusion, &event}) {
            d.End(*query);
        }
        d.SetPredication({});
        EXPECT_EQ(d.GetData<BOOL>(overflow), 0);
        const auto counted = d.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(statistics);
        EXPECT_EQ(counted.NumPrimitivesWritten, 0u);
        EXPECT_EQ(counted.PrimitivesStorageNeeded, 0u);
        EXPECT_EQ(d.GetData<uint64_t>(occlusion), 0u);
        EXPECT_EQ(d.GetData<BOOL>(event), 1);
        d.ClearState();
    }
}

// A stream of two buffers stops at the one that fills first, and overflows when that one is short, from the buffers'
// start or from an offset.
TEST_P(PredicationRules, AStreamOfSeveralBuffersOverflowsWhenOneOfThemIsShort)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const bool secondShort : {false, true}) {
        for (const uint32_t offset : {0u, kPoints}) {
            for (const bool value : {false, true}) {
                SCOPED_TRACE(testing::Message() << (secondShort ? "second buffer short" : "room in both")
                                                << ", from point " << offset << ", value " << value);
                BindStreaming(d, 1);
                d.SetShader(d.CreateStreamOutputShader(
                    Shader::Assemble(kOneStream), {.Entries = {{0, 0, 0, 0x1}, {0, 1, 0, 0x1}}, .Strides = {4, 4}}));
                const CResource first = d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(offset + kPoints, 0)));
                const CResource second = d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                                        Bytes(Words(offset + kPoints - (secondShort ? 1 : 0), 0)));
                const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
                const CQuery statistics = d.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
                d.Begin(predicate);
                d.Begin(statistics);
                d.SetStreamOutputTargets({first, second}, 4 * offset);
                d.Draw(kPoints);
                d.End(statistics);
                d.End(predicate);
                d.ClearState();
                const SPredicatedOutcome outcome = DrawCall().Run(d, [&] { d.SetPredication(predicate, value); });
                EXPECT_EQ(outcome.Read, secondShort == value ? outcome.Untouched : outcome.Done);
                EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, secondShort);
                const auto counted = d.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(statistics);
                EXPECT_EQ(counted.NumPrimitivesWritten, secondShort ? kPoints - 1 : kPoints);
                EXPECT_EQ(counted.PrimitivesStorageNeeded, kPoints);
                d.ClearState();
            }
        }
    }
}

// The queries of Direct3D's text other than the overflow predicates, judged by its rules alone.
class QueryRules : public PredicationRules {
public:
    void ExpectStatisticsRows(SKindsMachine& machine, Interface version) const;

    // The recordings of lists that the device kind has: a switching device offers no lists of the driver's.
    std::vector<ListRecording> Recordings() const
    {
        if (GetParam().IsSwitching) {
            return {ListRecording::AsTheCapsSay};
        }
        return {ListRecording::AsTheCapsSay, ListRecording::ByDriver};
    }
};

const char* RecordingName(ListRecording recording)
{
    return recording == ListRecording::ByDriver ? "recorded by the driver" : "recorded as the caps say";
}

constexpr uint32_t kSide = 4;
constexpr uint32_t kSidePixels = kSide * kSide;
constexpr uint32_t kNothing = 0;
constexpr uint32_t kRedPixel = 0xFF0000FF;
constexpr uint32_t kGreenPixel = 0xFF00FF00;

// One triangle over the whole of a square target, from the vertex ids alone: no pixel quad of the target lies on its
// edge, so that no helper pixel runs.
constexpr char kCoveringVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_temps 1;"
    "ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0);"
    "mov o0.zw, l(0.0, 0.0, 0.5, 1.0); ret";
constexpr char kRedPixelShader[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret";
constexpr char kGreenPixelShader[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret";
constexpr char kDiscardingPixelShader[] = "ps_4_0; dcl_output o0.xyzw; discard_nz l(1); mov o0, l(1.0, 0, 0, 1.0); ret";

CResource SquareTarget(CDevice& d)
{
    return d.CreateResource({.Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                            Bytes(Words(kSidePixels, kNothing)));
}

// Binds the covering triangle, drawn red into `view`.
void BindCovering(CDevice& d, CContext& c, const CRenderTargetView& view)
{
    c.SetShader(d.CreateShader(kCoveringVertexShader));
    c.SetShader(d.CreateShader(kRedPixelShader));
    c.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c.SetRenderTargets({view});
    c.SetViewport(kSide, kSide);
}

void BindCovering(CDevice& d, const CRenderTargetView& view)
{
    BindCovering(d, d, view);
}

// A query type whose results count a range, and the counts that the rules give it over `draws` covering triangles, or
// over streaming whose stream `short` (if any) was a point short.
struct SRangeType {
    const char* Name;
    D3D10DDI_QUERY Type;
    bool Streams = false;
    std::optional<uint32_t> Stream = {}; // of a per-stream statistics query; stream 0 for Direct3D 10's
};

// What a range of work did: covering triangles drawn, or points streamed with one stream short of room.
struct SRangeWork {
    uint32_t Draws = 0;
    bool Streamed = false;
    std::optional<uint32_t> Short = {};
};

// Judges the result of `query` by the rules for the work of its range.
void ExpectRange(CDevice& d, const SRangeType& type, const CQuery& query, const SRangeWork& work)
{
    const uint64_t draws = work.Draws;
    switch (type.Type) {
    case D3D10DDI_QUERY_OCCLUSION:
        EXPECT_EQ(d.GetData(query), kSidePixels * draws);
        break;
    case D3D10DDI_QUERY_OCCLUSIONPREDICATE:
        EXPECT_EQ(d.GetData<BOOL>(query) != 0, draws != 0);
        break;
    case D3D10DDI_QUERY_PIPELINESTATS:
    case D3D11DDI_QUERY_PIPELINESTATS: {
        const auto counts = d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(query);
        EXPECT_EQ(counts.IAVertices, 3 * draws);
        EXPECT_EQ(counts.IAPrimitives, draws);
        EXPECT_EQ(counts.VSInvocations, 3 * draws);
        EXPECT_EQ(counts.CInvocations, draws);
        EXPECT_EQ(counts.PSInvocations, kSidePixels * draws);
        break;
    }
    case D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM1:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM2:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3:
        EXPECT_EQ(d.GetData<BOOL>(query) != 0, work.Short && (!type.Stream || type.Stream == work.Short));
        break;
    default: {
        const auto counts = d.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(query);
        const uint64_t needed = work.Streamed ? kPoints : 0;
        EXPECT_EQ(counts.PrimitivesStorageNeeded, needed);
        EXPECT_EQ(counts.NumPrimitivesWritten, needed - (work.Short == type.Stream ? 1 : 0));
        break;
    }
    }
}

// Every query type of the generation whose result counts a range between its Begin and End.
std::vector<SRangeType> RangeTypes(uint32_t streams)
{
    std::vector<SRangeType> types = {
        {"occlusion", D3D10DDI_QUERY_OCCLUSION},
        {"occlusion predicate", D3D10DDI_QUERY_OCCLUSIONPREDICATE},
        {"pipeline statistics of Direct3D 10", D3D10DDI_QUERY_PIPELINESTATS},
        {"pipeline statistics", D3D11DDI_QUERY_PIPELINESTATS},
        {"stream-output statistics", D3D10DDI_QUERY_STREAMOUTPUTSTATS, true, 0},
        {"overflow predicate", D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, true},
    };
    static constexpr const char* kStatistics[] = {"statistics of stream 0", "statistics of stream 1",
                                                  "statistics of stream 2", "statistics of stream 3"};
    static constexpr const char* kOverflows[] = {"overflow of stream 0", "overflow of stream 1", "overflow of stream 2",
                                                 "overflow of stream 3"};
    for (uint32_t stream = 0; streams > 1 && stream < streams; ++stream) {
        types.push_back({kStatistics[stream],
                         static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0 + stream), true, stream});
        types.push_back({kOverflows[stream],
                         static_cast<D3D10DDI_QUERY>(D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0 + stream), true,
                         stream});
    }
    return types;
}

// The cases of the rule below on one device, with its streams, and Direct3D 11's statistics where it has them.
void ExpectRangesReset(CDevice& d, uint32_t streams, bool ofDirect3D11)
{
    for (const SRangeType& type : RangeTypes(streams)) {
        if (type.Type == D3D11DDI_QUERY_PIPELINESTATS && !ofDirect3D11) {
            continue;
        }
        SCOPED_TRACE(type.Name);
        const uint32_t watched = type.Stream.value_or(streams - 1);
        const SRangeWork heavy = type.Streams ? SRangeWork{0, true, watched} : SRangeWork{2};
        const SRangeWork light = type.Streams ? SRangeWork{0, true} : SRangeWork{1};
        const auto run = [&](const SRangeWork& work) {
            if (work.Streamed) {
                StreamInto(d, streams, [&](uint32_t stream) { return stream == work.Short ? kPoints - 1 : kPoints; });
                return;
            }
            for (uint32_t draw = 0; draw < work.Draws; ++draw) {
                d.Draw(3);
            }
        };
        const auto bind = [&] {
            if (type.Streams) {
                BindStreaming(d, streams);
            } else {
                BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
            }
        };
        for (const bool heavyFirst : {false, true}) {
            SCOPED_TRACE(heavyFirst ? "begun again after the heavier work" : "begun again after the lighter work");
            const CQuery query = d.CreateQuery(type.Type);
            bind();
            d.Begin(query);
            run(heavyFirst ? heavy : light);
            d.Begin(query);
            run(heavyFirst ? light : heavy);
            d.End(query);
            d.ClearState();
            ExpectRange(d, type, query, heavyFirst ? light : heavy);
        }
        for (const bool readFirst : {false, true}) {
            SCOPED_TRACE(readFirst ? "ended alone after a range that was read" : "ended alone when new");
            const CQuery query = d.CreateQuery(type.Type);
            bind();
            if (readFirst) {
                d.Begin(query);
                run(light);
                d.End(query);
                ExpectRange(d, type, query, light);
            }
            run(heavy);
            d.End(query);
            d.ClearState();
            ExpectRange(d, type, query, {});
        }
    }
}

// A second Begin resets the range, and an End of a query that is not building (new, or whose last result was read)
// is a Begin and an End together, of an empty range (Direct3D 11.3, 20.3.4). A range of streaming overflows the
// watched stream (or the last, for any stream) where the other does not.
TEST_P(QueryRules, ASecondBeginResetsTheRangeAndAnEndAloneCountsNothing)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    for (const Interface interface : {Interface::Direct3D10_0, Interface::Direct3D10_1, Interface::Direct3D11}) {
        SCOPED_TRACE(interface == Interface::Direct3D11     ? "Direct3D 11"
                     : interface == Interface::Direct3D10_1 ? "Direct3D 10.1"
                                                            : "Direct3D 10.0");
        CDevice d(*machine->Adapter, interface);
        ExpectRangesReset(d, interface == Interface::Direct3D11 ? Streams() : 1, interface == Interface::Direct3D11);
    }
}

// Ranges of queries may overlap and nest (Direct3D 11.3, 20.3.4), and each counts its own: A is begun, the work of
// one unit done, B begun, two units, A ended, four units, B ended. A unit is a covering triangle, or the points
// streamed into room for them, the first unit a point short on the watched stream (or the last, for any stream).
TEST_P(QueryRules, OverlappingRangesEachCountTheirOwnWork)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const uint32_t streams = Streams();
    for (const SRangeType& type : RangeTypes(streams)) {
        SCOPED_TRACE(type.Name);
        const uint32_t watched = type.Stream.value_or(streams - 1);
        if (type.Streams) {
            BindStreaming(d, streams);
        } else {
            BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
        }
        const auto units = [&](uint32_t count, bool first) {
            for (uint32_t unit = 0; unit < count; ++unit) {
                if (!type.Streams) {
                    d.Draw(3);
                    continue;
                }
                StreamInto(d, streams, [&](uint32_t stream) {
                    return first && unit == 0 && stream == watched ? kPoints - 1 : kPoints;
                });
            }
        };
        const CQuery a = d.CreateQuery(type.Type);
        const CQuery b = d.CreateQuery(type.Type);
        d.Begin(a);
        units(1, true);
        d.Begin(b);
        units(2, false);
        d.End(a);
        units(4, false);
        d.End(b);
        d.ClearState();
        // What A and B count: 3 and 6 units, A's first a point short where the unit streams.
        for (const auto& [query, count, overflowed] : {std::tuple{&a, 3u, true}, std::tuple{&b, 6u, false}}) {
            SCOPED_TRACE(query == &a ? "A" : "B");
            switch (type.Type) {
            case D3D10DDI_QUERY_OCCLUSION:
                EXPECT_EQ(d.GetData(*query), uint64_t{count} * kSidePixels);
                break;
            case D3D10DDI_QUERY_OCCLUSIONPREDICATE:
                EXPECT_NE(d.GetData<BOOL>(*query), 0);
                break;
            case D3D10DDI_QUERY_PIPELINESTATS:
            case D3D11DDI_QUERY_PIPELINESTATS: {
                const auto counts = d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(*query);
                EXPECT_EQ(counts.IAPrimitives, count);
                EXPECT_EQ(counts.PSInvocations, uint64_t{count} * kSidePixels);
                break;
            }
            default:
                if (type.Type == D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE ||
                    type.Type >= D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0) {
                    EXPECT_EQ(d.GetData<BOOL>(*query) != 0, overflowed);
                } else {
                    const auto counts = d.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(*query);
                    EXPECT_EQ(counts.PrimitivesStorageNeeded, uint64_t{count} * kPoints);
                    EXPECT_EQ(counts.NumPrimitivesWritten,
                              uint64_t{count} * kPoints - (overflowed && type.Stream == watched ? 1 : 0));
                }
            }
        }
    }
}

// A query may be deleted in any state (Direct3D 11.3, 20.3.3): queries abandoned while building or while their End is
// still queued leave the queries and buffers made after them as they should be, whatever the processor writes for the
// abandoned ones when it gets to them.
TEST_P(QueryRules, AbandonedQueriesLeaveWhatIsMadeAfterThemUntouched)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
    constexpr uint32_t kAbandoned = 40;
    constexpr uint32_t kMarker = 0x5A5A5A5A;
    for (const D3D10DDI_QUERY type :
         {D3D10DDI_QUERY_OCCLUSION, D3D11DDI_QUERY_PIPELINESTATS, D3D10DDI_QUERY_TIMESTAMPDISJOINT}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        for (uint32_t index = 0; index < kAbandoned; ++index) {
            const CQuery abandoned = d.CreateQuery(type);
            d.Begin(abandoned);
            d.Draw(3);
            if (index % 2 == 0) {
                d.End(abandoned);
            }
            d.Draw(3);
        }
        std::vector<CQuery> queries;
        std::vector<CResource> buffers;
        for (uint32_t index = 0; index < kAbandoned; ++index) {
            buffers.push_back(d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(64, kMarker))));
            queries.push_back(d.CreateQuery(D3D10DDI_QUERY_OCCLUSION));
            d.Begin(queries.back());
            d.Draw(3);
            d.End(queries.back());
        }
        for (uint32_t index = 0; index < kAbandoned; ++index) {
            EXPECT_EQ(d.GetData(queries[index]), kSidePixels) << "query " << index;
            EXPECT_EQ(d.Read<uint32_t>(buffers[index]), Words(64, kMarker)) << "buffer " << index;
        }
    }
}

// An occlusion predicate around the covering triangle, whose result is true; read first or still queued.
CQuery VisiblePredicate(CDevice& d, bool known)
{
    const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
    d.Begin(predicate);
    d.Draw(3);
    d.End(predicate);
    d.ClearState();
    if (known) {
        EXPECT_NE(d.GetData<BOOL>(predicate), 0);
    }
    return predicate;
}

// State is set whatever the predicate says (Direct3D 11.3, 20.2): what a skipped draw was to be drawn with stays bound
// for the draws after the predication ends, whether the state changed before the predication began, under it before
// the skipped draw, or after it.
TEST_P(QueryRules, StateSetUnderAPredicateThatSkipsHoldsForTheWorkAfter)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    enum class When { BeforePredication, BeforeTheSkippedDraw, AfterTheSkippedDraw };
    for (const When when : {When::BeforePredication, When::BeforeTheSkippedDraw, When::AfterTheSkippedDraw}) {
        for (const bool drawnBefore : {false, true}) {
            for (const bool known : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "changed at " << static_cast<int>(when) << (drawnBefore ? ", a draw before" : "")
                             << (known ? ", read first" : ", still queued"));
                const CQuery predicate = VisiblePredicate(d, known);
                const CResource first = SquareTarget(d);
                const CResource second = SquareTarget(d);
                const CShader green = d.CreateShader(kGreenPixelShader);
                BindCovering(d, d.CreateRenderTargetView(first));
                if (drawnBefore) {
                    d.Draw(3);
                }
                const auto change = [&] {
                    d.SetShader(green);
                    d.SetRenderTargets({d.CreateRenderTargetView(second)});
                };
                if (when == When::BeforePredication) {
                    change();
                }
                d.SetPredication(predicate, true);
                if (when == When::BeforeTheSkippedDraw) {
                    change();
                }
                d.Draw(3);
                if (when == When::AfterTheSkippedDraw) {
                    change();
                }
                d.SetPredication({});
                d.Draw(3);
                EXPECT_EQ(d.Read<uint32_t>(first), Words(kSidePixels, drawnBefore ? kRedPixel : kNothing));
                EXPECT_EQ(d.Read<uint32_t>(second), Words(kSidePixels, kGreenPixel));
                d.ClearState();
            }
        }
    }
}

// The samples that pass the depth and stencil tests count whether a target is bound or not, also without a pixel
// shader; without a pixel shader and the tests nothing is rasterized (Direct3D 11.3, 20.4.6,
// 15.2). The occlusion predicate answers whether the count is not 0 (20.4.8).
TEST_P(QueryRules, OcclusionCountsTheSamplesThatReachTheTests)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    struct SOcclusionRow {
        const char* Name;
        bool Target;
        const char* PixelShader; // none for null
        bool DepthTest;
        uint64_t Samples;
        uint32_t SampleCount = 1; // of the target and the depth
    };
    const SOcclusionRow rows[] = {
        {"no target", false, kRedPixelShader, true, kSidePixels},
        {"no target and no pixel shader, the depth test passing", false, nullptr, true, kSidePixels},
        {"no pixel shader, the depth test passing", true, nullptr, true, kSidePixels},
        {"no pixel shader and the tests off", true, nullptr, false, 0},
        // Discarded pixels never reach the tests.
        {"every pixel discarded", true, kDiscardingPixelShader, true, 0},
        // Each sample of a multisampled target counts (20.4.6).
        {"two samples a pixel", true, kRedPixelShader, true, 2 * kSidePixels, 2},
        {"four samples a pixel", true, kRedPixelShader, true, 4 * kSidePixels, 4},
        {"four samples a pixel, no target", false, kRedPixelShader, true, 4 * kSidePixels, 4},
    };
    for (const SOcclusionRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const CDepthStencilView depth =
            d.CreateDepthStencilView(d.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                       .Width = kSide,
                                                       .Height = kSide,
                                                       .SampleCount = row.SampleCount,
                                                       .Bind = D3D10_DDI_BIND_DEPTH_STENCIL}));
        d.Clear(depth, 1.0f);
        BindCovering(d, {});
        const CResource target = d.CreateResource(
            {.Width = kSide, .Height = kSide, .SampleCount = row.SampleCount, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        d.SetRenderTargets(
            row.Target ? std::vector{d.CreateRenderTargetView(target)} : std::vector<CRenderTargetView>{}, depth);
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthEnable = row.DepthTest;
        d.SetDepthStencilState(d.CreateDepthStencilState(state));
        d.SetShader(Stage::Pixel, row.PixelShader ? d.CreateShader(row.PixelShader) : CShader());
        const CQuery occlusion = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        d.Begin(occlusion);
        d.Begin(predicate);
        d.Draw(3);
        d.End(predicate);
        d.End(occlusion);
        d.ClearState();
        EXPECT_EQ(d.GetData(occlusion), row.Samples);
        EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, row.Samples != 0);
    }
}

// A pipeline-statistics row: what it binds, the work that it draws or dispatches between the query's Begin and End,
// and what the rules give the counters that it pins.
struct SStatisticsRow {
    const char* Name;
    std::function<std::function<void()>(CDevice&)> Prepare;
    std::function<void(const D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS&)> Expect;
    bool NeedsFeatureLevel11 = false;
    // Whether the counters that it pins are only Direct3D 11's.
    bool CountsComputeAlone = false;
    // Direct3D 10 has no indirect draw.
    bool OfDirect3D11 = false;
};

// Three points that a geometry shader turns into two each; the positions lie inside the target.
constexpr char kPointVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; mov o0, l(0, 0, 0.5, 1.0); ret";
constexpr char kTwoPointsGeometryShader[] =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist;"
    "dcl_output_siv o0.xyzw, position; dcl_maxout 2; mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; ret";
constexpr char kInstancedGeometryShader[] =
    "gs_5_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_stream m0;"
    "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_gsinstances 3; dcl_maxout 1;"
    "mov o0, v[0][0]; emit_stream m0; ret";
// The covering triangle at a depth of 2, behind the far plane.
constexpr char kBehindFarVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_temps 1;"
    "ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0);"
    "mov o0.zw, l(0.0, 0.0, 2.0, 1.0); ret";
// A triangle inside the viewport whose first corner lies before the near plane, so that the clipper cuts that corner
// off and leaves four corners, two triangles.
constexpr char kNearCutVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_temps 1;"
    "ieq r0.xyz, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(0.5, 0.5, 0.0, 0.0), l(-0.5, -0.5, 0.0, 0.0);"
    "movc o0.z, r0.z, l(-0.5), l(0.5); mov o0.w, l(1.0); ret";
constexpr char kPositionVertexShader[] = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
// Of each point a strip of four vertices, two triangles, and after a cut one of three, one triangle; the two vertices
// after the last cut make no primitive.
constexpr char kStripsGeometryShader[] =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology trianglestrip;"
    "dcl_output_siv o0.xyzw, position; dcl_maxout 9;"
    "mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; cut;"
    "mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; cut;"
    "mov o0, v[0][0]; emit; mov o0, v[0][0]; emit; ret";
// A hull shader of patches of `controlPoints` of `domain`, tessellated into points with the factors that `factors`
// writes, and a domain shader that puts each point in the middle of the target.
std::string PointsHullShader(std::string_view domain, uint32_t controlPoints, std::string_view factors)
{
    const std::string count = std::to_string(controlPoints);
    return "hs_5_0; hs_decls; dcl_input_control_point_count " + count + "; dcl_output_control_point_count " + count +
           "; dcl_tessellator_domain domain_" + std::string(domain) +
           "; dcl_tessellator_partitioning partitioning_integer; dcl_tessellator_output_primitive output_point;"
           "hs_fork_phase; " +
           std::string(factors) + " ret";
}

std::string CentreDomainShader(std::string_view domain, uint32_t controlPoints)
{
    return "ds_5_0; dcl_tessellator_domain domain_" + std::string(domain) + "; dcl_input_control_point_count " +
           std::to_string(controlPoints) +
           "; dcl_input vDomain.xy; dcl_output_siv o0.xyzw, position;"
           "mov o0, l(0, 0, 0.5, 1.0); ret";
}

// Every edge and the inside of a triangle cut into `factor` parts.
std::string TriangleFactors(std::string_view factor)
{
    const std::string f(factor);
    return "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
           "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
           "mov o0.x, l(" +
           f + "); mov o1.x, l(" + f + "); mov o2.x, l(" + f + "); mov o3.x, l(" + f + ");";
}

// A group of 3 x 4 threads that does nothing.
constexpr char kIdleComputeShader[] = "cs_4_0; dcl_thread_group 3, 4, 1; ret";
constexpr uint64_t kGroupThreads = 3 * 4;

// The counts of two patches of `controlPoints`, each tessellated into `points`.
void ExpectPatches(const D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS& s, uint64_t controlPoints, uint64_t points)
{
    EXPECT_EQ(s.IAVertices, 2 * controlPoints);
    EXPECT_EQ(s.IAPrimitives, 2u);
    EXPECT_EQ(s.VSInvocations, 2 * controlPoints);
    EXPECT_EQ(s.HSInvocations, 2u);
    EXPECT_EQ(s.DSInvocations, 2 * points);
    EXPECT_EQ(s.GSInvocations, 0u);
}

std::vector<SStatisticsRow> StatisticsRows()
{
    using S = D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS;
    using W = std::function<void()>;
    // The covering triangle, drawn by `draw` once bound in the way of `bind`.
    const auto covering = [](auto bind, auto draw) {
        return [=](CDevice& d) -> W {
            BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
            bind(d);
            return [&d, draw] { draw(d); };
        };
    };
    const auto plain = [](CDevice&) {};
    const auto noPixelShader = [](CDevice& d) { d.SetShader(Stage::Pixel, {}); };
    const auto points = [](const char* geometry) {
        return [=](CDevice& d) -> W {
            d.SetShader(d.CreateShader(kPointVertexShader));
            d.SetShader(d.CreateShader(geometry));
            d.SetShader(d.CreateShader(kRedPixelShader));
            d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            d.SetRenderTargets({d.CreateRenderTargetView(SquareTarget(d))});
            d.SetViewport(kSide, kSide);
            return [&d] { d.Draw(3); };
        };
    };
    // The points of each vertex streamed out by the geometry shader that makes two of each, into room for all,
    // rasterized from stream `rasterized`, or with the pixel shader and the tests off.
    const auto streamed = [](uint32_t rasterized, bool rasterizerOff) {
        return [=](CDevice& d) -> W {
            d.SetShader(d.CreateShader(kPointVertexShader));
            d.SetShader(d.CreateStreamOutputShader(
                Shader::Assemble(kTwoPointsGeometryShader),
                {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}, .RasterizedStream = rasterized}));
            d.SetShader(d.CreateShader(kRedPixelShader));
            if (rasterizerOff) {
                d.SetShader(Stage::Pixel, {});
                D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
                state.DepthEnable = false;
                d.SetDepthStencilState(d.CreateDepthStencilState(state));
            }
            d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            d.SetRenderTargets({d.CreateRenderTargetView(SquareTarget(d))});
            d.SetViewport(kSide, kSide);
            d.SetStreamOutputTargets({d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(6 * 4, 0)))});
            return [&d] { d.Draw(3); };
        };
    };
    // The idle groups, dispatched by `dispatch`.
    const auto dispatching = [](auto dispatch) {
        return [=](CDevice& d) -> W {
            d.SetShader(d.CreateShader(kIdleComputeShader));
            return [&d, dispatch] { dispatch(d); };
        };
    };
    const auto indirect = [](std::vector<uint32_t> groups) {
        return [=](CDevice& d) -> W {
            d.SetShader(d.CreateShader(kIdleComputeShader));
            const CResource arguments = ArgumentBuffer(d, groups);
            return [&d, arguments] { d.DispatchIndirect(arguments); };
        };
    };
    const auto counted = [](const S& s, uint64_t vertices, uint64_t primitives) {
        EXPECT_EQ(s.IAVertices, vertices);
        EXPECT_EQ(s.IAPrimitives, primitives);
        EXPECT_EQ(s.VSInvocations, vertices);
        EXPECT_EQ(s.CInvocations, primitives);
        EXPECT_EQ(s.PSInvocations, primitives * kSidePixels);
    };
    // Two patches of `controlPoints`, tessellated into points by the shaders of `PointsHullShader`.
    const auto tessellated = [](const char* domain, uint32_t controlPoints, std::string factors) {
        return [=](CDevice& d) -> W {
            d.SetShader(d.CreateShader(kPointVertexShader));
            d.SetShader(d.CreateShader(PointsHullShader(domain, controlPoints, factors)));
            d.SetShader(d.CreateShader(CentreDomainShader(domain, controlPoints)));
            d.SetShader(d.CreateShader(kRedPixelShader));
            d.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
                D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + controlPoints - 1));
            d.SetRenderTargets({d.CreateRenderTargetView(SquareTarget(d))});
            d.SetViewport(kSide, kSide);
            return [&d, controlPoints] { d.Draw(2 * controlPoints); };
        };
    };
    // The covering triangle with the vertex shader of `vertexShader` in place of its own.
    const auto coveringWith = [](const char* vertexShader) {
        return [=](CDevice& d) -> W {
            BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
            d.SetShader(d.CreateShader(vertexShader));
            return [&d] { d.Draw(3); };
        };
    };
    return {
        // Each instance of an indexed list has its own vertices: no cache can share them between instances.
        {"two instances of an indexed list",
         covering(
             [](CDevice& d) {
                 d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(std::vector<uint16_t>{0, 1, 2})));
             },
             [](CDevice& d) { d.DrawIndexedInstanced(3, 2); }),
         [=](const S& s) { counted(s, 6, 2); }},
        // An index of all ones cuts a strip, two triangles before it and one after, and each instance of an indexed
        // draw begins a strip of its own (8.12); in a list it cuts too, and the triangle that it leaves unfinished is
        // dropped (8.13).
        {"an indexed strip cut by its restart index",
         covering(
             [](CDevice& d) {
                 d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
                 d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER,
                                                 Bytes(std::vector<uint16_t>{0, 1, 2, 0, 0xFFFF, 0, 1, 2})));
             },
             [](CDevice& d) { d.DrawIndexedInstanced(8, 2); }),
         [](const S& s) { EXPECT_EQ(s.IAPrimitives, 6u); }},
        {"an indexed list cut by its restart index",
         covering(
             [](CDevice& d) {
                 d.SetIndexBuffer(
                     d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(std::vector<uint16_t>{0, 1, 0xFFFF, 0, 1, 2})));
             },
             [](CDevice& d) { d.DrawIndexed(6); }),
         [](const S& s) {
             EXPECT_EQ(s.IAPrimitives, 1u);
             EXPECT_EQ(s.CInvocations, 1u);
             EXPECT_EQ(s.PSInvocations, kSidePixels);
         }},
        // The primitives that a geometry shader emits on every stream are its own, streamed out with none rasterized.
        {"a geometry shader that emits a point on each of four streams",
         [](CDevice& d) -> W {
             BindStreaming(d, 4);
             std::vector<CResource> buffers;
             for (uint32_t stream = 0; stream < 4; ++stream) {
                 buffers.push_back(d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(16, 0))));
             }
             d.SetStreamOutputTargets(buffers);
             return [&d] { d.Draw(kPoints); };
         },
         [](const S& s) {
             EXPECT_EQ(s.GSInvocations, uint64_t{kPoints});
             EXPECT_EQ(s.GSPrimitives, uint64_t{kLevel11Streams} * kPoints);
             EXPECT_EQ(s.CInvocations, 0u);
         },
         true},
        // A wireframe between two solid draws: each counts, whichever path of a switching device it takes.
        {"a wireframe draw between two solid ones",
         covering(plain,
                  [](CDevice& d) {
                      d.Draw(3);
                      D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
                      rasterizer.FillMode = D3D10_DDI_FILL_WIREFRAME;
                      d.SetRasterizerState(d.CreateRasterizerState(rasterizer));
                      d.Draw(3);
                      d.SetRasterizerState(d.CreateRasterizerState(kDefaultRasterizer));
                      d.Draw(3);
                  }),
         [](const S& s) {
             EXPECT_EQ(s.IAVertices, 9u);
             EXPECT_EQ(s.IAPrimitives, 3u);
             EXPECT_EQ(s.VSInvocations, 9u);
             EXPECT_EQ(s.CInvocations, 3u);
             EXPECT_GE(s.PSInvocations, 2 * kSidePixels);
         }},
        // A vertex past the last whole triangle may be counted or not, as the rules allow of partial primitives.
        {"a list with a vertex past its last triangle", covering(plain, [](CDevice& d) { d.Draw(4); }),
         [](const S& s) {
             EXPECT_EQ(s.IAPrimitives, 1u);
             EXPECT_GE(s.IAVertices, 3u);
             EXPECT_LE(s.IAVertices, 4u);
             EXPECT_GE(s.VSInvocations, 3u);
             EXPECT_LE(s.VSInvocations, 4u);
             EXPECT_EQ(s.CInvocations, 1u);
         }},
        {"an indirect draw of two instances",
         [](CDevice& d) -> W {
             BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
             const CResource arguments = ArgumentBuffer(d, {3, 2, 0, 0});
             return [&d, arguments] { d.DrawInstancedIndirect(arguments); };
         },
         [=](const S& s) { counted(s, 6, 2); }, false, false, true},
        {"an indexed indirect draw of two instances",
         [](CDevice& d) -> W {
             BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
             d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(std::vector<uint16_t>{0, 1, 2})));
             const CResource arguments = ArgumentBuffer(d, {3, 2, 0, 0, 0});
             return [&d, arguments] { d.DrawIndexedInstancedIndirect(arguments); };
         },
         [=](const S& s) { counted(s, 6, 2); }, false, false, true},
        // The automatic draw reads as many vertices as were streamed, outside the query, into its buffer.
        {"an automatic draw of the streamed covering triangle",
         [](CDevice& d) -> W {
             const CResource streamed = d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER,
                                                       Bytes(Words(2 * 3 * 4, kNothing)));
             d.SetShader(d.CreateShader(kCoveringVertexShader));
             d.SetShader(d.CreateStreamOutputShader(Shader::Assemble(kCoveringVertexShader),
                                                    {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}}));
             d.SetStreamOutputTargets({streamed});
             d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             d.Draw(3);
             d.ClearState();
             BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
             d.SetShader(d.CreateShader(kPositionVertexShader));
             d.SetInputLayout(d.CreateElementLayout(
                 {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
             d.SetVertexBuffer(0, streamed, 16);
             return [&d] { d.DrawAuto(); };
         },
         [=](const S& s) { counted(s, 3, 1); }},
        // A triangle wholly behind the far plane reaches the clipper, which makes nothing of it (20.4.7).
        {"a triangle behind the far plane", coveringWith(kBehindFarVertexShader),
         [](const S& s) {
             EXPECT_EQ(s.CInvocations, 1u);
             EXPECT_EQ(s.CPrimitives, 0u);
             EXPECT_EQ(s.PSInvocations, 0u);
         }},
        // Without depth clipping it is drawn at the far end of the depth range (15.4); clipped to the viewport or
        // kept whole by a guard band, it is one or two primitives.
        {"a triangle behind the far plane, depth clipping off",
         [](CDevice& d) -> W {
             BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
             d.SetShader(d.CreateShader(kBehindFarVertexShader));
             D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
             rasterizer.DepthClipEnable = false;
             d.SetRasterizerState(d.CreateRasterizerState(rasterizer));
             return [&d] { d.Draw(3); };
         },
         [](const S& s) {
             EXPECT_EQ(s.CInvocations, 1u);
             EXPECT_GE(s.CPrimitives, 1u);
             EXPECT_LE(s.CPrimitives, 2u);
             EXPECT_EQ(s.PSInvocations, kSidePixels);
         }},
        // Clipped inside the viewport, where no guard band comes in, the triangle becomes two.
        {"a triangle with one corner before the near plane", coveringWith(kNearCutVertexShader),
         [](const S& s) {
             EXPECT_EQ(s.CInvocations, 1u);
             EXPECT_EQ(s.CPrimitives, 2u);
         }},
        // A pixel shader that discards has run for each pixel that it discarded.
        {"a pixel shader that discards every pixel",
         covering([](CDevice& d) { d.SetShader(d.CreateShader(kDiscardingPixelShader)); },
                  [](CDevice& d) { d.Draw(3); }),
         [](const S& s) { EXPECT_EQ(s.PSInvocations, kSidePixels); }},
        {"a geometry shader of strips and cuts", points(kStripsGeometryShader),
         [](const S& s) {
             EXPECT_EQ(s.GSInvocations, 3u);
             EXPECT_EQ(s.GSPrimitives, 9u);
         }},
        // The hull shader runs once a patch, also of a patch that its factors cull, and a domain tessellated into
        // points runs the domain shader once for each point of it (20.4.7): a triangle halved on every edge and
        // inside has its corners, the middles of its edges and its centre; an isoline of three lines of one segment
        // has two points a line, the lines at v = 0, 1/3 and 2/3.
        {"two triangle patches halved into points", tessellated("tri", 3, TriangleFactors("2.0")),
         [](const S& s) { ExpectPatches(s, 3, 7); }, true, true},
        {"two triangle patches that their factors cull", tessellated("tri", 3, TriangleFactors("0.0")),
         [](const S& s) { ExpectPatches(s, 3, 0); }, true, true},
        {"two isoline patches of three lines into points",
         tessellated("isoline", 2,
                     "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
                     "mov o0.xy, l(1.0, 3.0, 0, 0);"),
         [](const S& s) { ExpectPatches(s, 2, 6); }, true, true},
        {"a dispatch of no groups", dispatching([](CDevice& d) { d.Dispatch(0, 3); }),
         [](const S& s) { EXPECT_EQ(s.CSInvocations, 0u); }, false, true},
        // A list that is not indexed is read whole for every instance, and no vertex can be taken from a cache.
        {"four instances of a list", covering(plain, [](CDevice& d) { d.DrawInstanced(3, 4); }),
         [](const S& s) {
             EXPECT_EQ(s.IAVertices, 12u);
             EXPECT_EQ(s.IAPrimitives, 4u);
             EXPECT_EQ(s.VSInvocations, 12u);
             EXPECT_EQ(s.CInvocations, 4u);
             EXPECT_EQ(s.PSInvocations, 4 * kSidePixels);
             EXPECT_EQ(s.GSInvocations + s.HSInvocations + s.DSInvocations + s.CSInvocations, 0u);
         }},
        {"a strip of four triangles",
         covering([](CDevice& d) { d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP); },
                  [](CDevice& d) { d.Draw(6); }),
         [](const S& s) {
             EXPECT_EQ(s.IAVertices, 6u);
             EXPECT_EQ(s.IAPrimitives, 4u);
             EXPECT_GE(s.VSInvocations, 6u);
             EXPECT_LE(s.VSInvocations, 12u);
         }},
        {"an indexed strip of four triangles of one vertex",
         covering(
             [](CDevice& d) {
                 d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
                 d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(std::vector<uint16_t>(6, 0))));
             },
             [](CDevice& d) { d.DrawIndexed(6); }),
         [](const S& s) {
             EXPECT_EQ(s.IAVertices, 6u);
             EXPECT_EQ(s.IAPrimitives, 4u);
             EXPECT_GE(s.VSInvocations, 1u);
             EXPECT_LE(s.VSInvocations, 12u);
         }},
        // Without a pixel shader and with the depth and stencil tests off, nothing is rasterized (15.2, 16.9).
        {"no pixel shader, no depth or stencil test",
         covering(
             [](CDevice& d) {
                 D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
                 state.DepthEnable = false;
                 d.SetDepthStencilState(d.CreateDepthStencilState(state));
                 d.SetShader(Stage::Pixel, {});
             },
             [](CDevice& d) { d.Draw(3); }),
         [](const S& s) {
             EXPECT_EQ(s.IAPrimitives, 1u);
             EXPECT_EQ(s.VSInvocations, 3u);
             EXPECT_EQ(s.CInvocations, 0u);
             EXPECT_EQ(s.CPrimitives, 0u);
             EXPECT_EQ(s.PSInvocations, 0u);
         }},
        {"no pixel shader, the depth test on", covering(noPixelShader, [](CDevice& d) { d.Draw(3); }),
         [](const S& s) {
             EXPECT_EQ(s.CInvocations, 1u);
             EXPECT_EQ(s.PSInvocations, 0u);
         }},
        // A shader that writes the depth runs for every covered pixel, even where the depth fails.
        {"a pixel shader that writes the depth, which fails",
         covering(
             [](CDevice& d) {
                 const CDepthStencilView depth =
                     d.CreateDepthStencilView(d.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                                .Width = kSide,
                                                                .Height = kSide,
                                                                .Bind = D3D10_DDI_BIND_DEPTH_STENCIL}));
                 d.Clear(depth, 1.0f);
                 d.SetRenderTargets({d.CreateRenderTargetView(SquareTarget(d))}, depth);
                 D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
                 state.DepthFunc = D3D10_DDI_COMPARISON_NEVER;
                 d.SetDepthStencilState(d.CreateDepthStencilState(state));
                 d.SetShader(d.CreateShader("ps_4_0; dcl_output o0.xyzw; dcl_output oDepth;"
                                            "mov o0, l(1.0, 0, 0, 1.0); mov oDepth, l(0.25); ret"));
             },
             [](CDevice& d) { d.Draw(3); }),
         [](const S& s) { EXPECT_EQ(s.PSInvocations, kSidePixels); }},
        {"a geometry shader that emits two points of each", points(kTwoPointsGeometryShader),
         [](const S& s) {
             EXPECT_EQ(s.IAPrimitives, 3u);
             EXPECT_EQ(s.GSInvocations, 3u);
             EXPECT_EQ(s.GSPrimitives, 6u);
         }},
        // A geometry shader that declares the adjacent vertices has them read and shaded (20.4.7).
        {"a triangle with its adjacent vertices into a geometry shader that reads them",
         [](CDevice& d) -> W {
             d.SetShader(d.CreateShader(kPointVertexShader));
             d.SetShader(d.CreateShader("gs_4_0; dcl_input_siv v[6][0].xyzw, position; dcl_inputprimitive triangleadj;"
                                        "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1;"
                                        "mov o0, v[0][0]; emit; ret"));
             d.SetShader(d.CreateShader(kRedPixelShader));
             d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ);
             d.SetRenderTargets({d.CreateRenderTargetView(SquareTarget(d))});
             d.SetViewport(kSide, kSide);
             return [&d] { d.Draw(6); };
         },
         [](const S& s) {
             EXPECT_EQ(s.IAVertices, 6u);
             EXPECT_EQ(s.IAPrimitives, 1u);
             EXPECT_EQ(s.VSInvocations, 6u);
             EXPECT_EQ(s.GSInvocations, 1u);
             EXPECT_EQ(s.GSPrimitives, 1u);
         }},
        // With nothing rasterized the clipper does not run, while the geometry shader's primitives are streamed and
        // counted (20.4.7, 15.2).
        {"streamed with the pixel shader and the tests off", streamed(0, true),
         [](const S& s) {
             EXPECT_EQ(s.GSPrimitives, 6u);
             EXPECT_EQ(s.CInvocations, 0u);
             EXPECT_EQ(s.PSInvocations, 0u);
         }},
        {"streamed with no stream rasterized", streamed(D3D11_SO_NO_RASTERIZED_STREAM, false),
         [](const S& s) {
             EXPECT_EQ(s.GSPrimitives, 6u);
             EXPECT_EQ(s.CInvocations, 0u);
             EXPECT_EQ(s.PSInvocations, 0u);
         },
         true},
        // Each instance of a geometry shader counts as an invocation (13.2.1.1).
        {"a geometry shader of three instances", points(kInstancedGeometryShader),
         [](const S& s) {
             EXPECT_EQ(s.GSInvocations, 9u);
             EXPECT_EQ(s.GSPrimitives, 9u);
         },
         true},
        // Every thread of every group counts (20.4.7), through either kind of dispatch.
        {"a dispatch of 2 x 3 groups", dispatching([](CDevice& d) { d.Dispatch(2, 3); }),
         [](const S& s) {
             EXPECT_EQ(s.CSInvocations, 6 * kGroupThreads);
             EXPECT_EQ(s.IAVertices + s.VSInvocations + s.PSInvocations, 0u);
         },
         false, true},
        {"an indirect dispatch of 2 x 3 groups", indirect({2, 3, 1}),
         [](const S& s) { EXPECT_EQ(s.CSInvocations, 6 * kGroupThreads); }, false, true},
        {"an indirect dispatch of no groups", indirect({0, 3, 1}), [](const S& s) { EXPECT_EQ(s.CSInvocations, 0u); },
         false, true},
        // A dispatch that a predicate skips runs no thread; one that it lets through runs all.
        {"dispatches under a predicate that skips one and lets one through",
         [](CDevice& d) -> W {
             const CQuery predicate = VisiblePredicate(d, false);
             d.SetShader(d.CreateShader(kIdleComputeShader));
             return [&d, predicate] {
                 d.SetPredication(predicate, true);
                 d.Dispatch(2, 3);
                 d.SetPredication(predicate, false);
                 d.Dispatch(1, 1);
                 d.SetPredication({});
             };
         },
         [](const S& s) { EXPECT_EQ(s.CSInvocations, kGroupThreads); }, false, true},
    };
}

// Each counter of a pipeline-statistics query that Direct3D's rules pin (Direct3D 11.3, 20.4.7), for Direct3D 11's
// query and, of the counters that it has, for Direct3D 10's, on a device of each interface version.
TEST_P(QueryRules, PipelineStatisticsCountWhatEachStageRan)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    for (const Interface version : {Interface::Direct3D11, Interface::Direct3D10_1, Interface::Direct3D10_0}) {
        ExpectStatisticsRows(*machine, version);
    }
}

// The rows of the statistics on a device of `version`, which has Direct3D 10's query alone before Direct3D 11.
void QueryRules::ExpectStatisticsRows(SKindsMachine& machine, Interface version) const
{
    CDevice d(*machine.Adapter, version);
    const bool ofDirect3D11 = version == Interface::Direct3D11;
    for (const SStatisticsRow& row : StatisticsRows()) {
        if ((row.NeedsFeatureLevel11 && (IsWelk() || !ofDirect3D11)) || (row.OfDirect3D11 && !ofDirect3D11)) {
            continue;
        }
        for (const D3D10DDI_QUERY type : {D3D11DDI_QUERY_PIPELINESTATS, D3D10DDI_QUERY_PIPELINESTATS}) {
            if (type == D3D11DDI_QUERY_PIPELINESTATS ? !ofDirect3D11 : row.CountsComputeAlone) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << row.Name << (type == D3D10DDI_QUERY_PIPELINESTATS ? ", Direct3D 10" : "")
                                            << ", interface " << static_cast<int>(version));
            const CQuery statistics = d.CreateQuery(type);
            const std::function<void()> work = row.Prepare(d);
            d.Begin(statistics);
            work();
            d.End(statistics);
            d.ClearState();
            D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS counts = {};
            if (type == D3D10DDI_QUERY_PIPELINESTATS) {
                static_cast<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS&>(counts) =
                    d.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            } else {
                counts = d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            }
            row.Expect(counts);
        }
    }
}

// The stream-output statistics count whole primitives of whatever type, one total over draws of points, lines and
// triangles (Direct3D 11.3, 20.4.9), and a primitive is written only where all its vertices fit (14.5): 3 points, 2
// lines and 2 triangles are 13 vertices, and room for 12 leaves out the last triangle.
TEST_P(QueryRules, StreamStatisticsCountPrimitivesOfEveryTypeAlike)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const uint32_t room : {13u, 12u}) {
        SCOPED_TRACE(testing::Message() << "room for " << room << " vertices");
        BindStreaming(d, 1);
        d.SetVertexBuffer(0, d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(6, 7))), 4);
        const CResource buffer = d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(room, 0)));
        const CQuery statistics = d.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
        const CQuery overflow = d.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
        d.Begin(statistics);
        d.Begin(overflow);
        d.SetStreamOutputTargets({buffer});
        for (const auto& [topology, vertices] : {std::pair{D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 3u},
                                                 std::pair{D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, 4u},
                                                 std::pair{D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6u}}) {
            d.SetTopology(topology);
            d.Draw(vertices);
        }
        d.End(overflow);
        d.End(statistics);
        d.ClearState();
        const auto counts = d.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(statistics);
        EXPECT_EQ(counts.PrimitivesStorageNeeded, 7u);
        EXPECT_EQ(counts.NumPrimitivesWritten, room == 13 ? 7u : 6u);
        EXPECT_EQ(d.GetData<BOOL>(overflow) != 0, room != 13);
        const std::vector<uint32_t> written = d.Read<uint32_t>(buffer);
        EXPECT_EQ(std::count(written.begin(), written.end(), 7u), room == 13 ? 13 : 10);
    }
}

// A list of the device's own runs with none of the immediate context's state, the predicate among it (Direct3D 11.3,
// 6.3.3), and leaves the default state, in which nothing is predicated (6.3.4), unless the caller asks for the state
// before back; a predicate that the list set ends with it. A query that the recording began and never ended is ended
// by the list's end (6.3.6), and counts the list's draw; one that it ended alone counts nothing (20.3.4).
TEST_P(QueryRules, APredicateDoesNotCrossTheExecutionOfAList)
{
    if (GetParam().IsSwitching) {
        GTEST_SKIP() << "the switching device offers no deferred contexts";
    }
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const bool restore : {false, true}) {
        for (const bool listPredicates : {false, true}) {
            for (const bool known : {false, true}) {
                SCOPED_TRACE(testing::Message() << (restore ? "state restored" : "state cleared")
                                                << (listPredicates ? ", the list sets a predicate that skips" : "")
                                                << (known ? ", read first" : ", still queued"));
                const CQuery predicate = VisiblePredicate(d, known);
                const CResource listed = SquareTarget(d);
                const CResource after = SquareTarget(d);
                const CQuery unended = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
                const CQuery endedAlone = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
                CDeferredContext context(d, ListRecording::ByDriver);
                context.Begin(unended);
                context.SetShader(d.CreateShader(kCoveringVertexShader));
                context.SetShader(d.CreateShader(kGreenPixelShader));
                context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
                context.SetRenderTargets({d.CreateRenderTargetView(listed)});
                context.SetViewport(kSide, kSide);
                context.Draw(3);
                context.End(endedAlone);
                if (listPredicates) {
                    context.SetPredication(predicate, true);
                }
                const CCommandList list = context.Finish();

                BindCovering(d, d.CreateRenderTargetView(after));
                d.SetPredication(predicate, true);
                d.Execute(list, restore);
                if (!restore) {
                    BindCovering(d, d.CreateRenderTargetView(after));
                }
                d.Draw(3);
                d.SetPredication({});
                EXPECT_EQ(d.Read<uint32_t>(listed), Words(kSidePixels, kGreenPixel));
                EXPECT_EQ(d.Read<uint32_t>(after), Words(kSidePixels, restore ? kNothing : kRedPixel));
                EXPECT_EQ(d.GetData(unended), kSidePixels);
                EXPECT_EQ(d.GetData(endedAlone), 0u);
                d.ClearState();
            }
        }
    }
}

// Queries are wrapped around the execution of a list and count its work; a predicate that a list issued answers what
// the list drew, for the work of the immediate context and of a second list (Direct3D 11.3, 6.3.5, 6.3.6). A list
// executed by another runs with none of that one's predication and leaves it none (6.3.7).
TEST_P(QueryRules, QueriesCountTheWorkOfListsAndListsIssuePredicates)
{
    if (GetParam().IsSwitching) {
        GTEST_SKIP() << "the switching device offers no deferred contexts";
    }
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const auto record = [&](const std::function<void(CDeferredContext&)>& body) {
        CDeferredContext context(d, ListRecording::ByDriver);
        body(context);
        return context.Finish();
    };
    const auto bindCovering = [&](CContext& context, const CResource& target, const char* pixelShader) {
        context.SetShader(d.CreateShader(kCoveringVertexShader));
        context.SetShader(d.CreateShader(pixelShader));
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetRenderTargets({d.CreateRenderTargetView(target)});
        context.SetViewport(kSide, kSide);
    };
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "the list's predicate saw its draw" : "the list's predicate saw nothing");
        const CResource scratch = SquareTarget(d);
        const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        const CCommandList issuing = record([&](CDeferredContext& context) {
            bindCovering(context, scratch, kRedPixelShader);
            context.Begin(predicate);
            context.Draw(visible ? 3 : 0);
            context.End(predicate);
        });
        const CQuery occlusion = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery statistics = d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        d.Begin(occlusion);
        d.Begin(statistics);
        d.Execute(issuing);
        d.End(statistics);
        d.End(occlusion);
        EXPECT_EQ(d.GetData(occlusion), visible ? kSidePixels : 0u);
        EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).IAPrimitives, visible ? 1u : 0u);

        // The predicate skips what it is set over when it saw the draw.
        const CResource immediate = SquareTarget(d);
        bindCovering(d, immediate, kGreenPixelShader);
        d.SetPredication(predicate, true);
        d.Draw(3);
        d.SetPredication({});
        const CResource listed = SquareTarget(d);
        const CCommandList following = record([&](CDeferredContext& context) {
            bindCovering(context, listed, kGreenPixelShader);
            context.SetPredication(predicate, true);
            context.Draw(3);
        });
        d.Execute(following);
        const std::vector<uint32_t> skippedOrDrawn = Words(kSidePixels, visible ? kNothing : kGreenPixel);
        EXPECT_EQ(d.Read<uint32_t>(immediate), skippedOrDrawn);
        EXPECT_EQ(d.Read<uint32_t>(listed), skippedOrDrawn);

        // A list executed by one that predicates: the inner list's draw follows its own predication alone, and the
        // outer list's draw after it none.
        const CResource inner = SquareTarget(d);
        const CResource outer = SquareTarget(d);
        const CCommandList innerList = record([&](CDeferredContext& context) {
            bindCovering(context, inner, kGreenPixelShader);
            context.Draw(3);
            context.SetPredication(predicate, true);
        });
        const CCommandList outerList = record([&](CDeferredContext& context) {
            context.SetPredication(predicate, true);
            context.Execute(innerList);
            bindCovering(context, outer, kGreenPixelShader);
            context.Draw(3);
        });
        d.Execute(outerList);
        EXPECT_EQ(d.Read<uint32_t>(inner), Words(kSidePixels, kGreenPixel));
        EXPECT_EQ(d.Read<uint32_t>(outer), Words(kSidePixels, kGreenPixel));
    }
    // An overflow predicate of each type that the generation has, issued by the immediate context and set in a list.
    for (const SPredicateType& type : Types()) {
        for (const std::optional<uint32_t> overflowing : {std::optional<uint32_t>(), std::optional(Streams() - 1)}) {
            for (const bool known : {false, true}) {
                const SPredication p = {type, overflowing, true, known};
                SCOPED_TRACE(testing::Message() << "in a list, " << p);
                const CQuery predicate = OverflowPredicate(d, Streams(), p);
                const CResource target = SquareTarget(d);
                const CCommandList list = record([&](CDeferredContext& context) {
                    bindCovering(context, target, kGreenPixelShader);
                    context.SetPredication(predicate, true);
                    context.Draw(3);
                });
                d.Execute(list);
                EXPECT_EQ(d.Read<uint32_t>(target),
                          Words(kSidePixels, Overflowed(type, overflowing) ? kNothing : kGreenPixel));
            }
        }
    }
}

// Timestamps are taken as the processor finishes the work before them (Direct3D 11.3, 20.4.3): each of a run of them
// between draws and flushes is no earlier than the one before, within a disjoint query that gives their rate.
TEST_P(QueryRules, TimestampsFollowTheOrderOfTheirWork)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const CQuery disjoint = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMPDISJOINT);
    BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
    std::vector<CQuery> stamps;
    d.Begin(disjoint);
    for (uint32_t draw = 0; draw < 40; ++draw) {
        stamps.push_back(d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP));
        d.End(stamps.back());
        d.Draw(3);
        if (draw % 8 == 7) {
            d.Flush();
        }
    }
    stamps.push_back(d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP));
    d.End(stamps.back());
    d.End(disjoint);
    const auto rate = d.GetData<D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT>(disjoint);
    EXPECT_GT(rate.Frequency, 0u);
    uint64_t last = 0;
    for (size_t index = 0; index < stamps.size(); ++index) {
        const uint64_t stamp = d.GetData(stamps[index]);
        EXPECT_GE(stamp, last) << "timestamp " << index;
        last = stamp;
    }
}

// An occlusion predicate around nothing, whose result is false; read first or still queued.
CQuery HiddenPredicate(CDevice& d, bool known)
{
    const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    d.Begin(predicate);
    d.End(predicate);
    if (known) {
        EXPECT_EQ(d.GetData<BOOL>(predicate), 0);
    }
    return predicate;
}

// A predicate may be made from work that another predicate decides (Direct3D 11.3, 20.2): an occlusion predicate and a
// statistics query around a draw under a visible predicate count the draw where it was done and nothing where it was
// skipped, and the second predicate then decides a draw of its own; timestamps taken under the predicate answer.
TEST_P(QueryRules, APredicateMadeUnderAnotherAnswersWhatWasDone)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const bool value : {false, true}) {
        for (const bool known : {false, true}) {
            SCOPED_TRACE(testing::Message() << "value " << value << (known ? ", read first" : ", still queued"));
            const bool done = !value;
            const CQuery first = VisiblePredicate(d, known);
            const CQuery second = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
            const CQuery statistics = d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
            const CQuery disjoint = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMPDISJOINT);
            const CQuery before = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
            const CQuery after = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
            d.SetPredication(first, value);
            d.Begin(disjoint);
            d.End(before);
            d.Begin(second);
            d.Begin(statistics);
            d.Draw(3);
            d.End(statistics);
            d.End(second);
            d.End(after);
            d.End(disjoint);
            d.SetPredication({});
            // The timestamps and their disjoint query answer under any predicate.
            EXPECT_GE(d.GetData(after), d.GetData(before));
            EXPECT_NE(d.GetData<D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT>(disjoint).Frequency, 0u);
            const CResource target = SquareTarget(d);
            d.SetRenderTargets({d.CreateRenderTargetView(target)});
            d.SetPredication(second, true);
            d.Draw(3);
            d.SetPredication({});
            EXPECT_EQ(d.Read<uint32_t>(target), Words(kSidePixels, done ? kNothing : kRedPixel));
            EXPECT_EQ(d.GetData<BOOL>(second) != 0, done);
            const auto counts = d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            EXPECT_EQ(counts.IAPrimitives, done ? 1u : 0u);
            EXPECT_EQ(counts.PSInvocations, done ? kSidePixels : 0u);
            d.ClearState();
        }
    }
}

// Each SetPredication holds for the calls after it until the next (Direct3D 11.3, 20.3.6): a draw a target, under a
// predicate whose result is true and one whose result is false, in turn with either value, twice over, each set again
// right before its draw.
TEST_P(QueryRules, EachSetPredicationHoldsUntilTheNext)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "read first" : "still queued");
        const CQuery visible = VisiblePredicate(d, known);
        const CQuery hidden = HiddenPredicate(d, known);
        struct SSetting {
            const CQuery* Predicate;
            bool Result;
            bool Value;
        };
        std::vector<SSetting> settings;
        for (uint32_t round = 0; round < 2; ++round) {
            for (const bool value : {true, false}) {
                settings.push_back({&visible, true, value});
                settings.push_back({&hidden, false, value});
            }
        }
        std::vector<CResource> targets;
        BindCovering(d, {});
        for (const SSetting& setting : settings) {
            targets.push_back(SquareTarget(d));
            d.SetRenderTargets({d.CreateRenderTargetView(targets.back())});
            d.SetPredication(*setting.Predicate, setting.Value);
            d.Draw(3);
        }
        d.SetPredication({});
        for (size_t index = 0; index < settings.size(); ++index) {
            const bool skipped = settings[index].Result == settings[index].Value;
            EXPECT_EQ(d.Read<uint32_t>(targets[index]), Words(kSidePixels, skipped ? kNothing : kRedPixel))
                << "draw " << index;
        }
        d.ClearState();
    }
}

// Any number of queries may be outstanding (Direct3D 11.3, 20.3.2): hundreds of occlusion and statistics queries, each
// around one draw of its own, are all read after the last.
TEST_P(QueryRules, HundredsOfOutstandingQueriesEachAnswerForTheirOwnDraw)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
    constexpr uint32_t kQueries = 300;
    std::vector<CQuery> occlusions, statistics;
    for (uint32_t index = 0; index < kQueries; ++index) {
        occlusions.push_back(d.CreateQuery(D3D10DDI_QUERY_OCCLUSION));
        statistics.push_back(d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS));
        d.Begin(occlusions.back());
        d.Begin(statistics.back());
        d.DrawInstanced(3, index % 3 + 1);
        d.End(statistics.back());
        d.End(occlusions.back());
    }
    for (uint32_t index = 0; index < kQueries; ++index) {
        const uint64_t instances = index % 3 + 1;
        EXPECT_EQ(d.GetData(occlusions[index]), instances * kSidePixels) << "query " << index;
        EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics[index]).IAPrimitives, instances)
            << "query " << index;
    }
}

// GetData told not to flush submits nothing and waits for nothing: a query whose End is still in the batch being
// written answers that it is still drawing, however often asked, until a flush sends the batch, and each type's
// result comes once the processor has run it. Asked without the flag, the query sends its batch itself.
TEST_P(QueryRules, GetDataThatMayNotFlushSendsNothing)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const D3D10DDI_QUERY type :
         {D3D10DDI_QUERY_EVENT, D3D10DDI_QUERY_OCCLUSION, D3D10DDI_QUERY_TIMESTAMP, D3D10DDI_QUERY_TIMESTAMPDISJOINT,
          D3D11DDI_QUERY_PIPELINESTATS, D3D10DDI_QUERY_OCCLUSIONPREDICATE, D3D10DDI_QUERY_STREAMOUTPUTSTATS,
          D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE}) {
        for (const bool flushedByGetData : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (flushedByGetData ? ", sent by GetData" : ""));
            BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
            d.Finish();
            const CQuery query = d.CreateQuery(type);
            const bool begins = type != D3D10DDI_QUERY_EVENT && type != D3D10DDI_QUERY_TIMESTAMP;
            if (begins) {
                d.Begin(query);
            }
            d.Draw(3);
            d.End(query);
            using SResult = std::array<uint64_t, 11>;
            for (int attempt = 0; attempt < 3; ++attempt) {
                EXPECT_EQ(d.TryGetData<SResult>(query, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::nullopt);
            }
            if (flushedByGetData) {
                static_cast<void>(d.TryGetData<SResult>(query));
            } else {
                d.Flush();
            }
            machine->Kernel.DrainBatches();
            EXPECT_NE(d.TryGetData<SResult>(query, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::nullopt);
            d.ClearState();
        }
    }
}

// Queries of one type answer in the order in which they were issued (Direct3D 11.3, 20.3.5): of a run of them, each
// after a draw and a flush, asked last first and without a flush, none answers while one issued before it does not.
// A processor that lags has run the oldest batches only.
TEST_P(QueryRules, QueriesOfOneTypeAnswerInTheOrderOfTheirIssue)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    BindCovering(d, d.CreateRenderTargetView(SquareTarget(d)));
    constexpr uint32_t kRun = 24;
    for (const D3D10DDI_QUERY type : {D3D10DDI_QUERY_EVENT, D3D10DDI_QUERY_OCCLUSION, D3D10DDI_QUERY_TIMESTAMP}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        std::vector<CQuery> queries;
        for (uint32_t index = 0; index < kRun; ++index) {
            queries.push_back(d.CreateQuery(type));
            if (type == D3D10DDI_QUERY_OCCLUSION) {
                d.Begin(queries.back());
            }
            d.Draw(3);
            d.End(queries.back());
            d.Flush();
        }
        bool later = false;
        for (uint32_t index = kRun; index-- > 0;) {
            const std::optional<uint64_t> answer =
                d.TryGetData<uint64_t>(queries[index], D3D10_DDI_GET_DATA_DO_NOT_FLUSH);
            EXPECT_TRUE(answer || !later) << "query " << index << " has no answer, one after it has";
            later = later || answer;
            if (answer && type == D3D10DDI_QUERY_OCCLUSION) {
                EXPECT_EQ(*answer, kSidePixels);
            }
        }
        d.Finish();
    }
}

// Queries issued in a list answer for the list's work when it runs (Direct3D 11.3, 6.3.5, 6.3.6): a query of each type
// whose result counts a range is begun and ended in two lists, one of heavier work than the other, which run in turn,
// each answering for the list that ran last, read after each or only after both; a statistics query around a list's
// dispatch counts its threads; an event and a timestamp ended in a list answer when it ran, the timestamp between those
// that the immediate context took before and after it.
TEST_P(QueryRules, QueriesIssuedInAListAnswerForTheListThatRanLast)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const ListRecording recording : Recordings()) {
        SCOPED_TRACE(RecordingName(recording));
        const auto record = [&](const SRangeType& type, const CQuery& query, const SRangeWork& work) {
            CDeferredContext c(d, recording);
            if (type.Streams) {
                BindStreaming(d, c, Streams());
            } else {
                BindCovering(d, c, d.CreateRenderTargetView(SquareTarget(d)));
            }
            c.Begin(query);
            if (work.Streamed) {
                StreamInto(d, c, Streams(),
                           [&](uint32_t stream) { return stream == work.Short ? kPoints - 1 : kPoints; });
            }
            for (uint32_t draw = 0; draw < work.Draws; ++draw) {
                c.Draw(3);
            }
            c.End(query);
            return c.Finish();
        };
        for (const SRangeType& type : RangeTypes(Streams())) {
            const uint32_t watched = type.Stream.value_or(Streams() - 1);
            const SRangeWork heavy = type.Streams ? SRangeWork{0, true, watched} : SRangeWork{2};
            const SRangeWork light = type.Streams ? SRangeWork{0, true} : SRangeWork{1};
            const CQuery query = d.CreateQuery(type.Type);
            const CCommandList heavyList = record(type, query, heavy);
            const CCommandList lightList = record(type, query, light);
            for (const bool readBetween : {true, false}) {
                SCOPED_TRACE(testing::Message() << type.Name << (readBetween ? ", read after each list" : ""));
                d.Execute(heavyList);
                if (readBetween) {
                    ExpectRange(d, type, query, heavy);
                }
                d.Execute(lightList);
                ExpectRange(d, type, query, light);
                d.Execute(heavyList);
                ExpectRange(d, type, query, heavy);
            }
        }
        // Every thread of the list's dispatches counts, for a query that the list issues, also one that the immediate
        // context issued before, or one around the list's run.
        {
            SCOPED_TRACE("a dispatch");
            const CQuery listed = d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            const CQuery around = d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            d.SetShader(d.CreateShader(kIdleComputeShader));
            d.Begin(listed);
            d.Dispatch(3);
            d.End(listed);
            EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(listed).CSInvocations, 3 * kGroupThreads);
            d.ClearState();
            CDeferredContext c(d, recording);
            c.SetShader(d.CreateShader(kIdleComputeShader));
            c.Begin(listed);
            c.Dispatch(2, 3);
            c.End(listed);
            c.Dispatch(1);
            const CCommandList list = c.Finish();
            for (uint32_t run = 0; run < 2; ++run) {
                d.Begin(around);
                d.Execute(list);
                d.End(around);
                EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(listed).CSInvocations, 6 * kGroupThreads);
                EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(around).CSInvocations, 7 * kGroupThreads);
            }
        }
        const CQuery event = d.CreateQuery(D3D10DDI_QUERY_EVENT);
        const CQuery stamp = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
        CDeferredContext c(d, recording);
        BindCovering(d, c, d.CreateRenderTargetView(SquareTarget(d)));
        c.Draw(3);
        c.End(event);
        c.End(stamp);
        const CCommandList list = c.Finish();
        for (uint32_t run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "an event and a timestamp, run " << run);
            const CQuery disjoint = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMPDISJOINT);
            const CQuery before = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
            const CQuery after = d.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
            d.Begin(disjoint);
            d.End(before);
            d.Execute(list);
            d.End(after);
            d.End(disjoint);
            EXPECT_EQ(d.GetData<BOOL>(event), 1);
            const uint64_t listed = d.GetData(stamp);
            EXPECT_LE(d.GetData(before), listed);
            EXPECT_GE(d.GetData(after), listed);
            EXPECT_EQ(d.GetData<D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT>(disjoint).Disjoint, 0);
        }
    }
}

// A list follows the result that its predicate has when the list runs (Direct3D 11.3, 6.3.5): one list that sets an
// occlusion predicate and draws runs after each of several issues of the predicate, around a draw or around nothing,
// its result read before or still queued, and skips its draw exactly where that issue's result equals the value.
TEST_P(QueryRules, AListFollowsItsPredicateAsItIsWhenTheListRuns)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const CResource scratch = SquareTarget(d);
    const CResource target = SquareTarget(d);
    const CRenderTargetView view = d.CreateRenderTargetView(target);
    for (const ListRecording recording : Recordings()) {
        for (const bool value : {false, true}) {
            const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
            CDeferredContext c(d, recording);
            BindCovering(d, c, view);
            c.SetShader(d.CreateShader(kGreenPixelShader));
            c.SetPredication(predicate, value);
            c.Draw(3);
            const CCommandList list = c.Finish();
            for (const bool visible : {true, false, true, false}) {
                for (const bool known : {false, true}) {
                    SCOPED_TRACE(testing::Message() << RecordingName(recording) << ", value " << value
                                                    << (visible ? ", a visible draw" : ", nothing")
                                                    << (known ? ", read first" : ", still queued"));
                    BindCovering(d, d.CreateRenderTargetView(scratch));
                    d.Begin(predicate);
                    d.Draw(visible ? 3 : 0);
                    d.End(predicate);
                    d.ClearState();
                    if (known) {
                        EXPECT_EQ(d.GetData<BOOL>(predicate) != 0, visible);
                    }
                    d.Clear(view, {0, 0, 0, 0});
                    d.Execute(list);
                    EXPECT_EQ(d.Read<uint32_t>(target), Words(kSidePixels, visible == value ? kNothing : kGreenPixel));
                }
            }
        }
    }
}

// A device of Direct3D 10.0 or 10.1 follows an occlusion predicate as one of Direct3D 11 does (Direct3D 11.3, 20.2,
// 20.4.8): each call that it has, under a predicate that saw the covering triangle or nothing, with either value, its
// result read first or still queued, is skipped exactly when the result equals the value.
TEST_P(QueryRules, ADirect3D10DeviceFollowsItsOcclusionPredicate)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    for (const Interface version : {Interface::Direct3D10_0, Interface::Direct3D10_1}) {
        CDevice d(*machine->Adapter, version);
        for (const SPredicatedCall& call : PredicatedCalls()) {
            if (call.OfDirect3D11) {
                continue;
            }
            for (const bool visible : {false, true}) {
                for (const bool value : {false, true}) {
                    for (const bool known : {false, true}) {
                        SCOPED_TRACE(testing::Message() << call.Name << ", interface " << static_cast<int>(version)
                                                        << (visible ? ", visible" : ", hidden") << ", value " << value
                                                        << (known ? ", read first" : ", still queued"));
                        const CQuery predicate = visible ? VisiblePredicate(d, known) : HiddenPredicate(d, known);
                        const SPredicatedOutcome outcome = call.Run(d, [&] { d.SetPredication(predicate, value); });
                        const bool skips = call.IsPredicated && visible == value;
                        EXPECT_EQ(outcome.Read, skips ? outcome.Untouched : outcome.Done);
                        d.ClearState();
                    }
                }
            }
        }
    }
}

// Where the processor counts the pixel shader of a draw that passed no sample, the device corrects a statistics query
// over one such draw; a pixel shader that tests early runs for every pixel that passes the tests (Direct3D 11.3,
// 20.4.7). The same query, over a hidden draw on the immediate context and then over a visible draw that a list
// begins and ends it around, counts at least a run a covered pixel for the list.
TEST_P(QueryRules, AListsStatisticsAreNotCorrectedByAnEarlierHiddenDraw)
{
    if (IsWelk()) {
        GTEST_SKIP() << "the early tests come with shader model 5";
    }
    SAdapterProfile profile = GetAdapterProfile(GetParam().Profile);
    profile.Info.Set(Platform::Workaround::CountsPixelsOfHiddenDraws);
    const auto machine = std::make_unique<SKindsMachine>(profile);
    machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                        GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                               : CDeviceKindSetting::kPassThroughMode);
    machine->Open();
    machine->Kernel.HoldBatches(GetParam().Lags);
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    const CShader early = d.CreateShader("ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_output o0.xyzw;"
                                         "mov o0, l(1.0, 0, 0, 1.0); ret");
    for (const ListRecording recording : Recordings()) {
        SCOPED_TRACE(RecordingName(recording));
        const CResource depthBuffer = d.CreateResource(
            {.Format = DXGI_FORMAT_D32_FLOAT, .Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView depth = d.CreateDepthStencilView(depthBuffer);
        const CRenderTargetView view = d.CreateRenderTargetView(SquareTarget(d));
        const CQuery statistics = d.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        d.Clear(depth, 0.0f);
        BindCovering(d, view);
        d.SetRenderTargets({view}, depth);
        d.SetShader(early);
        d.Begin(statistics);
        d.Draw(3);
        d.End(statistics);
        EXPECT_EQ(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations, 0u);
        d.ClearState();
        d.Clear(depth, 1.0f);
        CDeferredContext c(d, recording);
        BindCovering(d, c, view);
        c.SetRenderTargets({view}, depth);
        c.SetShader(early);
        c.Begin(statistics);
        c.Draw(3);
        c.End(statistics);
        d.Execute(c.Finish());
        EXPECT_GE(d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations, kSidePixels);
    }
}

// An update under a predicate that a list sets follows the predicate when the list runs (Direct3D 11.3, 20.2, 6.3.5),
// into a buffer of any binding, a constant buffer among them, whole or in part.
TEST_P(QueryRules, AListedUpdateOfABufferFollowsTheListsPredicate)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    CDevice d(*machine->Adapter, Interface::Direct3D11);
    for (const ListRecording recording : Recordings()) {
        for (const uint32_t bind : {uint32_t{D3D10_DDI_BIND_CONSTANT_BUFFER}, uint32_t{D3D10_DDI_BIND_VERTEX_BUFFER}}) {
            // A constant buffer is updated whole alone.
            const std::vector<bool> wholes =
                bind == D3D10_DDI_BIND_CONSTANT_BUFFER ? std::vector{true} : std::vector{true, false};
            for (const bool whole : wholes) {
                for (const bool visible : {false, true}) {
                    for (const bool value : {false, true}) {
                        SCOPED_TRACE(testing::Message() << RecordingName(recording) << ", bind " << bind
                                                        << (whole ? ", whole" : ", in part") << ", visible " << visible
                                                        << ", value " << value);
                        const CQuery predicate = visible ? VisiblePredicate(d, true) : HiddenPredicate(d, true);
                        const CResource buffer = d.CreateBuffer(bind, Bytes(Words(16, 1)));
                        CDeferredContext c(d, recording);
                        c.SetPredication(predicate, value);
                        if (whole) {
                            c.Update(buffer, Bytes(Words(16, 7)));
                        } else {
                            c.Update(buffer, Bytes(Words(4, 7)), 0, D3D10_DDI_BOX{16, 0, 0, 32, 1, 1});
                        }
                        c.SetPredication({});
                        d.Execute(c.Finish());
                        std::vector<uint32_t> expected = Words(16, 1);
                        if (visible != value) {
                            std::fill(expected.begin() + (whole ? 0 : 4), expected.begin() + (whole ? 16 : 8), 7u);
                        }
                        EXPECT_EQ(d.Read<uint32_t>(buffer), expected);
                    }
                }
            }
        }
    }
}

// A call of the device's own work: a clear, copy, update, resolve or generation of mip levels, made on `context` of
// resources that `d` makes.
struct SOwnWorkRow {
    const char* Name;
    std::function<void(CDevice& d, CContext& context)> Run;
    bool NeedsFeatureLevel11 = false;
    // Direct3D 10 has no unordered-access view and no structure count.
    bool OfDirect3D11 = false;
};

std::vector<SOwnWorkRow> OwnWorkRows()
{
    const auto texture = [](CDevice& d, uint32_t word) {
        return d.CreateResource({.Width = kSide, .Height = kSide}, Bytes(Words(kSidePixels, word)));
    };
    const auto rawBuffer = [](CDevice& d) {
        return d.CreateResource(BufferDescription(64, D3D11_DDI_BIND_UNORDERED_ACCESS), Bytes(Words(16, kNothing)));
    };
    return {
        {"a clear of a render target",
         [](CDevice& d, CContext& c) {
             c.Clear(d.CreateRenderTargetView(SquareTarget(d)), {1, 0, 0, 1});
         }},
        {"a clear of depth and stencil",
         [](CDevice& d, CContext& c) {
             c.Clear(d.CreateDepthStencilView(d.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                                .Width = kSide,
                                                                .Height = kSide,
                                                                .Bind = D3D10_DDI_BIND_DEPTH_STENCIL})),
                     0.5f, 3);
         }},
        {"a clear of a raw unordered-access view",
         [=](CDevice& d, CContext& c) {
             c.ClearUint(d.CreateUnorderedAccessView(rawBuffer(d), {.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                    .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}),
                         {7, 7, 7, 7});
         },
         false, true},
        {"a clear of a typed unordered-access view of a texture",
         [](CDevice& d, CContext& c) {
             const CResource target = d.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT,
                                                        .Width = kSide,
                                                        .Height = kSide,
                                                        .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS});
             c.ClearFloat(d.CreateUnorderedAccessView(target), {2, 2, 2, 2});
         },
         true, true},
        {"a copy of a texture", [=](CDevice& d, CContext& c) { c.Copy(SquareTarget(d), texture(d, kRedPixel)); }},
        {"a copy of a corner of a texture",
         [=](CDevice& d, CContext& c) {
             c.CopyRegion(SquareTarget(d), 0, {1, 1, 0}, texture(d, kRedPixel), 0, D3D10_DDI_BOX{0, 0, 0, 2, 2, 1});
         }},
        {"a copy of a buffer",
         [](CDevice& d, CContext& c) {
             c.Copy(d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(16, kNothing))),
                    d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(16, kRedPixel))));
         }},
        {"an update of a corner of a texture",
         [](CDevice& d, CContext& c) {
             c.Update(SquareTarget(d), Bytes(Words(4, kRedPixel)), 0, D3D10_DDI_BOX{2, 2, 0, 4, 4, 1});
         }},
        {"a resolve of four samples",
         [](CDevice& d, CContext& c) {
             const CResource samples = d.CreateResource(
                 {.Width = kSide, .Height = kSide, .SampleCount = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
             d.Clear(d.CreateRenderTargetView(samples), {1, 0, 0, 1});
             c.Resolve(SquareTarget(d), samples);
         }},
        {"a generation of mip levels",
         [](CDevice& d, CContext& c) {
             std::vector<uint32_t> levels = Words(kSidePixels, kRedPixel);
             levels.resize(kSidePixels + kSidePixels / 4 + 1, kNothing);
             c.GenerateMips(d.CreateShaderResourceView(
                 d.CreateResource({.Width = kSide,
                                   .Height = kSide,
                                   .MipLevels = 3,
                                   .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                   .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP},
                                  Bytes(levels))));
         }},
        {"a copy of a structure count",
         [](CDevice& d, CContext& c) {
             SResourceDescription description = BufferDescription(64, D3D11_DDI_BIND_UNORDERED_ACCESS);
             description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
             description.Stride = 4;
             const CUnorderedAccessView counted = d.CreateUnorderedAccessView(
                 d.CreateResource(description),
                 {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
             c.CopyStructureCount(d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Words(4, kNothing))), 0, counted);
         },
         false, true},
    };
}

// The device's own work counts in no query: a clear, copy or the like that the device does with draws or dispatches
// of its own is no primitive, vertex, pixel or thread of the application's, and passes no sample through the tests
// (Direct3D 11.3, 20.1, 20.4.6), also where a command list does it (6.3.6). Each call runs between the Begin and End
// of the queries on the immediate context of each interface version, and in a list that each kind of recording makes.
TEST_P(QueryRules, TheDevicesOwnWorkCountsInNoQuery)
{
    const std::unique_ptr<SKindsMachine> machine = Machine();
    struct SWay {
        const char* Name;
        Interface Version;
        std::optional<ListRecording> Recording;
    };
    std::vector<SWay> ways = {{"Direct3D 10.0", Interface::Direct3D10_0, {}},
                              {"Direct3D 10.1", Interface::Direct3D10_1, {}},
                              {"Direct3D 11", Interface::Direct3D11, {}},
                              {"a list as the caps say", Interface::Direct3D11, ListRecording::AsTheCapsSay}};
    if (!GetParam().IsSwitching) {
        ways.push_back({"a list of the driver's", Interface::Direct3D11, ListRecording::ByDriver});
    }
    for (const SWay& way : ways) {
        CDevice d(*machine->Adapter, way.Version);
        const bool ofDirect3D11 = way.Version == Interface::Direct3D11;
        for (const SOwnWorkRow& row : OwnWorkRows()) {
            if ((row.NeedsFeatureLevel11 && IsWelk()) || (row.OfDirect3D11 && !ofDirect3D11)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << row.Name << ", " << way.Name);
            const CQuery occlusion = d.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
            const CQuery predicate = d.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
            const CQuery statistics =
                d.CreateQuery(ofDirect3D11 ? D3D11DDI_QUERY_PIPELINESTATS : D3D10DDI_QUERY_PIPELINESTATS);
            std::optional<CCommandList> list;
            if (way.Recording) {
                CDeferredContext context(d, *way.Recording);
                row.Run(d, context);
                list = context.Finish();
            }
            for (const CQuery& query : {occlusion, predicate, statistics}) {
                d.Begin(query);
            }
            if (list) {
                d.Execute(*list);
            } else {
                row.Run(d, d);
            }
            for (const CQuery& query : {occlusion, predicate, statistics}) {
                d.End(query);
            }
            EXPECT_EQ(d.GetData(occlusion), 0u);
            EXPECT_EQ(d.GetData<BOOL>(predicate), 0);
            D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS counts = {};
            if (ofDirect3D11) {
                counts = d.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            } else {
                static_cast<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS&>(counts) =
                    d.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            }
            const std::array<uint64_t, 11> each = {counts.IAVertices,    counts.IAPrimitives,  counts.VSInvocations,
                                                   counts.GSInvocations, counts.GSPrimitives,  counts.CInvocations,
                                                   counts.CPrimitives,   counts.PSInvocations, counts.HSInvocations,
                                                   counts.DSInvocations, counts.CSInvocations};
            EXPECT_EQ(each, (std::array<uint64_t, 11>{})) << "the pipeline statistics in the order of the record";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, QueryRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

INSTANTIATE_TEST_SUITE_P(Runs, PredicationRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
