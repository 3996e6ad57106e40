// Deferred contexts on both device kinds, through the runtime as an application meets it: the adapter's threading
// caps offer no command lists of the driver's, so the runtime records them itself and replays them on the context that
// executes them (Direct3D 11.3, 6.4.5). The driver's own command-list entries, which the runtime then never calls, are
// asked for explicitly.
//
// The rules, one a line:
// - a recording begins in the default state, whatever the executing context has bound (6.3.3);
// - a list's clears, draws and queries reach their resources when the list is executed, in order, and each discard
//   of a dynamic buffer in it gives the draws after it what it wrote (6.3.8, 6.3.9.1);
// - after a list, the executing context is in the default state (6.3.4), unless the execution asks to restore the
//   state bound before it; the resources keep what the list wrote (6.3.5);
// - a list may be executed again, and from another list (6.3.7).
#include "host/kernel/misuse.h"
#include "host/kernel/posix/machine.h"
#include "tests/end_to_end/coloured_triangle.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

// The switching device's own entries make no deferred contexts: the runtime learns of it from the creation's failure
// rather than being handed a context whose recordings would vanish. A pass-through device's entries make one.
TEST(SwitchingDevice, RefusesADeferredContextOfItsOwnEntries)
{
    for (const bool switching : {false, true}) {
        SCOPED_TRACE(switching ? "switching" : "pass-through");
        CMachine machine;
        if (switching) {
            machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10", "DUDIMode", 2);
        }
        CSystem system("ryss0");
        CDevice device(system);
        if (switching) {
            try {
                CDeferredContext context(device, ListRecording::ByDriver);
                ADD_FAILURE() << "a deferred context was made";
            } catch (const CDriverError& error) {
                EXPECT_EQ(error.Result, E_OUTOFMEMORY);
            }
        } else {
            EXPECT_NO_THROW(CDeferredContext context(device, ListRecording::ByDriver));
        }
    }
}

constexpr uint32_t kSize = 16;
// R8G8B8A8 as little-endian words.
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;

constexpr std::array<float, 4> kRedColour = {1, 0, 0, 1};
constexpr std::array<float, 4> kGreenColour = {0, 1, 0, 1};
constexpr std::array<float, 4> kYellowColour = {1, 1, 0, 1};

// A picture whose columns below `first` and from `second` on, up to `third`, take the first and second colours, and
// the rest the third.
std::vector<uint32_t> Columns(std::array<uint32_t, 2> edges, std::array<uint32_t, 3> colours)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            pixels.push_back(x < edges[0] ? colours[0] : x < edges[1] ? colours[1] : colours[2]);
        }
    }
    return pixels;
}

class RuntimeLists : public testing::TestWithParam<SRun> {
protected:
    RuntimeLists() : m_Run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags}) {}

    // The triangle into the columns from `left` on, `width` of them.
    void Bind(CContext& context, float left, float width)
    {
        m_Triangle.Bind(context, m_View, {left, 0, width, kSize, 0, 1}, m_Colour);
    }

    SModeDevice m_Run;
    CDevice& m_Device = m_Run.Device;
    const CResource m_Target = m_Device.CreateResource(
        {.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
    const CRenderTargetView m_View = m_Device.CreateRenderTargetView(m_Target);
    const CResource m_Colour =
        m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::array<float, 4>{}, D3D10_DDI_USAGE_DYNAMIC);
    const CColouredTriangle m_Triangle{m_Device};
};

// The list clears the target blue, draws once with nothing bound, then red into the first four columns, counted by an
// occlusion query, and green into the next four after a second discard of the colour.
TEST_P(RuntimeLists, RecordWhatTheImmediateContextRunsUnderDirect3DsStateRules)
{
    const CMisuseLog misuse;
    const CQuery samples = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    CDeferredContext context(m_Device);
    context.Clear(m_View, {0, 0, 1, 1});
    context.Draw(3);
    Bind(context, 0, 4);
    context.Write(m_Colour, kRedColour);
    context.Begin(samples);
    context.Draw(3);
    context.End(samples);
    Bind(context, 4, 4);
    context.Write(m_Colour, kGreenColour);
    context.Draw(3);
    const CCommandList list = context.Finish();
    const std::vector<uint32_t> listed = Columns({4, 8}, {kRed, kGreen, kBlue});

    // What the immediate context binds is not the list's.
    Bind(m_Device, 0, kSize);
    m_Device.Write(m_Colour, kYellowColour);
    m_Device.Execute(list);
    EXPECT_EQ(m_Device.Read<uint32_t>(m_Target), listed);
    EXPECT_EQ(m_Device.GetData(samples), 4u * kSize);

    // Nothing is bound after the list, so this draw has nowhere to go.
    m_Device.Clear(m_View, {0, 0, 0, 1});
    m_Device.Draw(3);
    EXPECT_EQ(m_Device.Read<uint32_t>(m_Target), Columns({0, 0}, {0, 0, kBlack}));

    // Restored, the immediate context draws into its own viewport of all the target, in the colour that the list's
    // last discard left in the buffer (6.3.5).
    Bind(m_Device, 0, kSize);
    m_Device.Write(m_Colour, kYellowColour);
    m_Device.Execute(list, true);
    EXPECT_EQ(m_Device.Read<uint32_t>(m_Target), listed);
    m_Device.Draw(3);
    EXPECT_EQ(m_Device.Read<uint32_t>(m_Target), Columns({0, 0}, {0, 0, kGreen}));

    // Again, and from a list that another context recorded around it.
    CDeferredContext outer(m_Device);
    outer.Clear(m_View, {0, 0, 0, 1});
    outer.Execute(list);
    const CCommandList around = outer.Finish();
    m_Device.Clear(m_View, {0, 0, 0, 1});
    m_Device.Execute(around);
    EXPECT_EQ(m_Device.Read<uint32_t>(m_Target), listed);
    EXPECT_EQ(m_Device.GetData(samples), 4u * kSize);
    EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, RuntimeLists, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
