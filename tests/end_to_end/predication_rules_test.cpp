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
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/predicated_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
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

// Binds the streaming of `streams` streams, each into its own buffer.
void BindStreaming(CDevice& d, uint32_t streams)
{
    std::vector<uint32_t> points(kPoints);
    for (uint32_t v = 0; v < kPoints; ++v) {
        points[v] = 10 + v;
    }
    d.SetInputLayout(d.CreateElementLayout({{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    d.SetVertexBuffer(0, d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(points)), 4);
    d.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    d.SetShader(d.CreateShader(kOneStream));
    if (streams == 1) {
        d.SetShader(
            d.CreateStreamOutputShader(Shader::Assemble(kOneStream), {.Entries = {{0, 0, 0, 0x1}}, .Strides = {4}}));
        return;
    }
    SStreamOutputDescription output = {.RasterizedStream = D3D11_SO_NO_RASTERIZED_STREAM};
    for (uint32_t stream = 0; stream < streams; ++stream) {
        output.Entries.push_back({stream, stream, 0, 0x1});
        output.Strides.push_back(4);
    }
    d.SetShader(d.CreateStreamOutputShader(Shader::Assemble(kFourStreams), output));
}

// Draws the points into a new buffer a stream, of `room(stream)` points.
void StreamInto(CDevice& d, uint32_t streams, const std::function<uint32_t(uint32_t)>& room)
{
    std::vector<CResource> buffers;
    for (uint32_t stream = 0; stream < streams; ++stream) {
        buffers.push_back(d.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, Bytes(Words(room(stream), 0))));
    }
    d.SetStreamOutputTargets(buffers);
    d.Draw(kPoints);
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

INSTANTIATE_TEST_SUITE_P(Runs, PredicationRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
