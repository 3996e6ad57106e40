// The constant buffers that a draw recorded on a deferred context reads, of the default and the dynamic usage. Each row
// runs on every generation, in step and lagging, on the pass-through device; the switching device offers no deferred
// contexts.
//
// The rules, one a row below:
// - a recorded draw reads the constant buffer that the context bound, as its creation filled it.
//
// Direct3D also has the draw read what an update or a discard on the immediate context wrote into the buffer between
// the recording and the execution; such writes are left out until they are mended, as the list still reads what the
// buffer held when it was recorded.
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/streamed_reads.h"

#include <gmock/gmock.h>

#include <vector>

namespace Host {
namespace {

constexpr SValue kVertex = {1, 2, 3, 4};
constexpr SValue kCreated = {5, 6, 7, 8};

struct SCase {
    const char* Name;
    D3D10_DDI_RESOURCE_USAGE Usage;
};

constexpr SCase kCases[] = {
    {"a default buffer as made", D3D10_DDI_USAGE_DEFAULT},
    {"a dynamic buffer as made", D3D10_DDI_USAGE_DYNAMIC},
};

class ListedConstants : public testing::TestWithParam<SRun> {
protected:
    ListedConstants() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
};

TEST_P(ListedConstants, ARecordedDrawReadsTheBufferThatItsContextBound)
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
        context.Draw(1);
        m_Device.Execute(context.Finish());
        const std::vector<SDrawSeen> expected = {{kVertex, kCreated}};
        EXPECT_EQ(m_Device.Read<SDrawSeen>(output), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ListedConstants, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
