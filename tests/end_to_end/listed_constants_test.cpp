// The constant buffers that a draw recorded on a deferred context reads, of the default and the dynamic usage. Each row
// runs on every generation, in step and lagging, on the pass-through device; the switching device offers no deferred
// contexts.
//
// The rules, one a row below:
// - a recorded draw reads the constant buffer that the context bound, as its creation filled it;
// - it reads what an update or a discard on the immediate context wrote into the buffer after the recording, as the
//   buffer holds it when the list is executed, and each execution of the same list reads what it holds then, even
//   while the processor still holds the earlier execution;
// - what the recording itself wrote into the buffer before the draw is what the draw reads, whatever the immediate
//   context wrote in between.
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/streamed_reads.h"

#include <gmock/gmock.h>

#include <optional>
#include <vector>

namespace Host {
namespace {

constexpr SValue kVertex = {1, 2, 3, 4};
constexpr SValue kCreated = {5, 6, 7, 8};
constexpr SValue kRecorded = {9, 10, 11, 12};
constexpr SValue kLater = {13, 14, 15, 16};
constexpr SValue kLast = {17, 18, 19, 20};

// What the immediate context writes into the buffer before one execution of the list, and what the draw must read.
struct SExecution {
    std::optional<SValue> Written;
    SValue Read;
};

struct SCase {
    const char* Name;
    D3D10_DDI_RESOURCE_USAGE Usage;
    std::optional<SValue> Recorded; // written on the deferred context before the draw
    std::vector<SExecution> Executions;
};

const SCase kCases[] = {
    {"a default buffer as made", D3D10_DDI_USAGE_DEFAULT, {}, {{{}, kCreated}}},
    {"a dynamic buffer as made", D3D10_DDI_USAGE_DYNAMIC, {}, {{{}, kCreated}}},
    {"a default buffer updated after the recording", D3D10_DDI_USAGE_DEFAULT, {}, {{kLater, kLater}}},
    {"a dynamic buffer discarded after the recording", D3D10_DDI_USAGE_DYNAMIC, {}, {{kLater, kLater}}},
    {"a default buffer updated before each execution", D3D10_DDI_USAGE_DEFAULT, {}, {{kLater, kLater}, {kLast, kLast}}},
    {"a dynamic buffer discarded before each execution",
     D3D10_DDI_USAGE_DYNAMIC,
     {},
     {{kLater, kLater}, {kLast, kLast}}},
    {"a default buffer updated in the recording",
     D3D10_DDI_USAGE_DEFAULT,
     kRecorded,
     {{kLater, kRecorded}, {kLast, kRecorded}}},
    {"a dynamic buffer discarded in the recording",
     D3D10_DDI_USAGE_DYNAMIC,
     kRecorded,
     {{kLater, kRecorded}, {kLast, kRecorded}}},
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

class ListedConstants : public testing::TestWithParam<SRun> {
protected:
    ListedConstants() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
};

TEST_P(ListedConstants, ARecordedDrawReadsTheBufferAsItIsWhenTheListRuns)
{
    if (GetParam().IsSwitching) {
        GTEST_SKIP() << "the switching device offers no deferred contexts";
    }
    const CStreamedReads reads(m_Device);
    const CResource vertices = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector{kVertex});
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const CResource constants =
            m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector{kCreated}, row.Usage);
        const CResource output = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SDrawSeen>(1));
        CDeferredContext context(m_Device);
        reads.Bind(context);
        context.SetVertexBuffer(0, vertices, sizeof(SValue));
        context.SetConstantBuffer(Stage::Vertex, 0, constants);
        context.SetStreamOutputTargets({output});
        if (row.Recorded) {
            WriteConstants(context, constants, row.Usage, *row.Recorded);
        }
        context.Draw(1);
        const CCommandList list = context.Finish();
        // Each execution's result is copied aside and all are read at the end, so that a lagging processor may still
        // hold the earlier executions when the later writes come.
        std::vector<CResource> seen;
        for (const SExecution& execution : row.Executions) {
            if (execution.Written) {
                WriteConstants(m_Device, constants, row.Usage, *execution.Written);
            }
            m_Device.Execute(list);
            seen.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<SDrawSeen>(1)));
            m_Device.Copy(seen.back(), output);
        }
        for (size_t index = 0; index < seen.size(); ++index) {
            const std::vector<SDrawSeen> expected = {{kVertex, row.Executions[index].Read}};
            EXPECT_EQ(m_Device.Read<SDrawSeen>(seen[index]), expected) << "execution " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedConstants, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
