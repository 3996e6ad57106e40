// The constant buffers that a draw or a dispatch recorded on a deferred context reads, of the default and the dynamic
// usage. Each row runs on every generation, in step and lagging, on the pass-through device; the switching device
// offers no deferred contexts.
//
// The rules, one a row below:
// - recorded work reads the constant buffer that the context bound, as its creation filled it;
// - it reads what an update or a discard on the immediate context wrote into the buffer after the recording, as the
//   buffer holds it when the list is executed, and each execution of the same list reads what it holds then, even
//   while the processor still holds the earlier execution;
// - what the recording itself wrote into the buffer before the work is what the work reads, whatever the immediate
//   context wrote in between;
// - what a copy recorded before the work wrote into the buffer is what the work reads: the copy runs when the list
//   runs, from its source as the source is then, and the buffer keeps what it wrote, so that the immediate context's
//   next draw reads it too.
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/streamed_reads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr SValue kVertex = {1, 2, 3, 4};
constexpr SValue kCreated = {5, 6, 7, 8};
constexpr SValue kRecorded = {9, 10, 11, 12};
constexpr SValue kLater = {13, 14, 15, 16};
constexpr SValue kLast = {17, 18, 19, 20};
constexpr SValue kSource = {21, 22, 23, 24};
constexpr SValue kSourceLater = {25, 26, 27, 28};

// Enough threads in a group for the processor to run several threads of lanes.
constexpr uint32_t kGroupSize = 40;

enum class Work : uint8_t { Draw, Dispatch };

// What the recording does to the constant buffer before its work.
enum class Recording : uint8_t { Nothing, Write, Copy, CopyRegion, WriteThenCopy };

// What the immediate context writes before one execution of the list, into the constant buffer and into the buffer
// that the recording copies from, and what the work must read.
struct SExecution {
    std::optional<SValue> Written;
    SValue Read;
    std::optional<SValue> SourceWritten = {};
};

struct SCase {
    const char* Name;
    Work Kind;
    D3D10_DDI_RESOURCE_USAGE Usage;
    Recording Recorded;
    std::vector<SExecution> Executions;
    // What a draw on the immediate context reads after the last execution.
    std::optional<SValue> ReadAfter = {};
};

constexpr auto kDefault = D3D10_DDI_USAGE_DEFAULT;
constexpr auto kDynamic = D3D10_DDI_USAGE_DYNAMIC;

const SCase kCases[] = {
    {"a default buffer as made", Work::Draw, kDefault, Recording::Nothing, {{{}, kCreated}}},
    {"a dynamic buffer as made", Work::Draw, kDynamic, Recording::Nothing, {{{}, kCreated}}},
    {"a default buffer updated after the recording", Work::Draw, kDefault, Recording::Nothing, {{kLater, kLater}}},
    {"a dynamic buffer discarded after the recording", Work::Draw, kDynamic, Recording::Nothing, {{kLater, kLater}}},
    {"a default buffer updated before each execution",
     Work::Draw,
     kDefault,
     Recording::Nothing,
     {{kLater, kLater}, {kLast, kLast}}},
    {"a dynamic buffer discarded before each execution",
     Work::Draw,
     kDynamic,
     Recording::Nothing,
     {{kLater, kLater}, {kLast, kLast}}},
    {"a default buffer updated in the recording",
     Work::Draw,
     kDefault,
     Recording::Write,
     {{kLater, kRecorded}, {kLast, kRecorded}},
     kRecorded},
    {"a dynamic buffer discarded in the recording",
     Work::Draw,
     kDynamic,
     Recording::Write,
     {{kLater, kRecorded}, {kLast, kRecorded}},
     kRecorded},
    {"a default buffer copied into in the recording",
     Work::Draw,
     kDefault,
     Recording::Copy,
     {{kLater, kSource}, {kLast, kSource}},
     kSource},
    {"a default buffer copied into in the recording from a source written before each execution",
     Work::Draw,
     kDefault,
     Recording::Copy,
     {{kLater, kSourceLater, kSourceLater}, {kLast, kSource, kSource}},
     kSource},
    {"a default buffer's region copied into in the recording",
     Work::Draw,
     kDefault,
     Recording::CopyRegion,
     {{kLater, kSourceLater, kSourceLater}, {kLast, kSource, kSource}},
     kSource},
    {"a default buffer updated and then copied into in the recording",
     Work::Draw,
     kDefault,
     Recording::WriteThenCopy,
     {{kLater, kSourceLater, kSourceLater}, {kLast, kSource, kSource}},
     kSource},
    {"a dispatch of a default buffer as made", Work::Dispatch, kDefault, Recording::Nothing, {{{}, kCreated}}},
    {"a dispatch of a default buffer updated before each execution",
     Work::Dispatch,
     kDefault,
     Recording::Nothing,
     {{kLater, kLater}, {kLast, kLast}}},
    {"a dispatch of a dynamic buffer discarded before each execution",
     Work::Dispatch,
     kDynamic,
     Recording::Nothing,
     {{kLater, kLater}, {kLast, kLast}}},
    {"a dispatch of a dynamic buffer discarded in the recording",
     Work::Dispatch,
     kDynamic,
     Recording::Write,
     {{kLater, kRecorded}, {kLast, kRecorded}}},
    {"a dispatch of a default buffer copied into in the recording from a source written before each execution",
     Work::Dispatch,
     kDefault,
     Recording::Copy,
     {{kLater, kSourceLater, kSourceLater}, {kLast, kSource, kSource}}},
};

// An update for a default buffer, a discarding map for a dynamic one.
void WriteConstants(CContext& context, const CResource& buffer, D3D10_DDI_RESOURCE_USAGE usage, const SValue& value)
{
    if (usage == D3D10_DDI_USAGE_DYNAMIC) {
        context.Write(buffer, std::vector{value});
    } else {
        context.Update(buffer, std::vector{value});
    }
}

// Writes constant 0 into each thread's own element of u0.
constexpr std::string_view kStoredConstantShader =
    "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; "
    "dcl_temps 1; dcl_thread_group 40, 1, 1; ishl r0.x, vThreadIDInGroupFlattened, l(4); "
    "store_raw u0.xyzw, r0.x, cb0[0].xyzw; ret";

constexpr SViewDescription kRawView = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};

class ListedConstants : public testing::TestWithParam<SRun> {
protected:
    ListedConstants() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    // Where the work leaves what it read: a draw streams its vertex and its constant, each thread of a dispatch stores
    // its constant.
    CResource MakeOutput(Work kind) const
    {
        if (kind == Work::Draw) {
            return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(1));
        }
        SResourceDescription description =
            BufferDescription(kGroupSize * sizeof(SValue), D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        const std::vector<SValue> zeros(kGroupSize);
        return m_Device.CreateResource(description, std::as_bytes(std::span(zeros)));
    }

    // What a draw streamed; for a dispatch, the values that its threads stored, each once, in the order of the threads.
    static std::vector<SValue> Seen(Work kind, const std::vector<SValue>& output)
    {
        if (kind == Work::Draw) {
            return output;
        }
        std::vector<SValue> distinct;
        for (const SValue& value : output) {
            if (std::ranges::find(distinct, value) == distinct.end()) {
                distinct.push_back(value);
            }
        }
        return distinct;
    }

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
};

TEST_P(ListedConstants, RecordedWorkReadsTheBufferAsItIsWhenTheListRuns)
{
    if (GetParam().IsSwitching) {
        GTEST_SKIP() << "the switching device offers no deferred contexts";
    }
    const CStreamedReads reads(m_Device);
    const CShader compute = m_Device.CreateShader(kStoredConstantShader);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector{kVertex});
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const CResource constants =
            m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector{kCreated}, row.Usage);
        const CResource source = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector{kSource});
        const CResource output = MakeOutput(row.Kind);
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        if (row.Kind == Work::Draw) {
            reads.Bind(context);
            context.SetVertexBuffer(0, vertices, sizeof(SValue));
            context.SetConstantBuffer(Stage::Vertex, 0, constants);
            context.SetStreamOutputTargets({output});
        } else {
            context.SetShader(compute);
            context.SetConstantBuffer(Stage::Compute, 0, constants);
            context.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(output, kRawView));
        }
        if (row.Recorded == Recording::Write || row.Recorded == Recording::WriteThenCopy) {
            WriteConstants(context, constants, row.Usage, kRecorded);
        }
        if (row.Recorded == Recording::Copy || row.Recorded == Recording::WriteThenCopy) {
            context.Copy(constants, source);
        } else if (row.Recorded == Recording::CopyRegion) {
            context.CopyRegion(constants, 0, {0, 0, 0}, source, 0, D3D10_DDI_BOX{0, 0, 0, sizeof(SValue), 1, 1});
        }
        if (row.Kind == Work::Draw) {
            context.Draw(1);
        } else {
            context.Dispatch(1);
        }
        const CCommandList list = context.Finish();
        // Each execution's result is copied aside and all are read at the end, so that a lagging processor may still
        // hold the earlier executions when the later writes come.
        std::vector<CResource> seen;
        for (const SExecution& execution : row.Executions) {
            if (execution.Written) {
                WriteConstants(m_Device, constants, row.Usage, *execution.Written);
            }
            if (execution.SourceWritten) {
                m_Device.Update(source, std::vector{*execution.SourceWritten});
            }
            m_Device.Execute(list);
            const size_t values = row.Kind == Work::Draw ? 2 : kGroupSize;
            seen.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<SValue>(values)));
            m_Device.Copy(seen.back(), output);
        }
        std::optional<CResource> after;
        if (row.ReadAfter) {
            const CResource drawn = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(1));
            reads.Bind(m_Device);
            m_Device.SetVertexBuffer(0, vertices, sizeof(SValue));
            m_Device.SetConstantBuffer(Stage::Vertex, 0, constants);
            m_Device.SetStreamOutputTargets({drawn});
            m_Device.Draw(1);
            m_Device.SetStreamOutputTargets({});
            after = drawn;
        }
        for (size_t index = 0; index < seen.size(); ++index) {
            const std::vector<SValue> expected = row.Kind == Work::Draw
                                                     ? std::vector{kVertex, row.Executions[index].Read}
                                                     : std::vector{row.Executions[index].Read};
            EXPECT_EQ(Seen(row.Kind, m_Device.Read<SValue>(seen[index])), expected) << "execution " << index;
        }
        if (after) {
            const std::vector<SDrawSeen> expected = {{kVertex, *row.ReadAfter}};
            EXPECT_EQ(m_Device.Read<SDrawSeen>(*after), expected) << "the immediate context's draw after the list";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedConstants, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
