#include "services/trace/trace.h"
#include "tests/services/machine_fixture.h"

namespace Services {
namespace {

using Host::STracedEvent;
using OS::TraceRequest;
using testing::ElementsAre;

class Trace : public CMachineFixture {
protected:
    void SetSwitch(const char* name, uint32_t value)
    {
        m_Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\Norvane\\EventTrace", name, value);
    }

    // The ids that begin in one session around a draw and a map.
    std::vector<uint32_t> Session()
    {
        EtwRegisterProvider();
        m_Machine.ControlTrace(TraceRequest::EnableEvents);
        for (const STraceEvent event : {TraceEvents::Draw, TraceEvents::ResourceMap}) {
            const CTraceScope scope(event);
        }
        EtwUnregisterProvider();

        std::vector<uint32_t> ids;
        for (const STracedEvent& event : std::exchange(m_Machine.TracedEvents, {})) {
            if (event.Type == 1) {
                ids.push_back(event.Id);
            }
        }
        return ids;
    }
};

TEST_F(Trace, TheSwitchesChooseTheCategories)
{
    EXPECT_THAT(Session(), ElementsAre()) << "without the metrics tool";
    StartTool();
    EXPECT_THAT(Session(), ElementsAre(105, 155)) << "without the key";
    SetSwitch("UmdEnableApiRender", 1);
    SetSwitch("UmdEnableApiResource", 2);
    EXPECT_THAT(Session(), ElementsAre(105));
    SetSwitch("UmdEnableAll", 2);
    EXPECT_THAT(Session(), ElementsAre(105));
    SetSwitch("UmdEnableAll", 1);
    EXPECT_THAT(Session(), ElementsAre(105, 155));
    SetSwitch("UmdEnableAll", 0);
    EXPECT_THAT(Session(), ElementsAre());
}

TEST_F(Trace, PacksArgumentsAndObeysTheController)
{
    StartTool();
    EtwRegisterProvider();
    EXPECT_FALSE(IsTracing());
    EXPECT_EQ(m_Machine.ControlTrace(TraceRequest{6}), 87u);
    m_Machine.ControlTrace(TraceRequest::EnableEvents);
    DdiTraceEvent(TraceEvents::Present, TraceEventType::Single, uint8_t{1}, uint16_t{0x0302},
                  uint64_t{0x0B0A090807060504});
    {
        const CTraceScope scope(TraceEvents::ClearUnorderedAccessView);
        m_Machine.ControlTrace(TraceRequest::DisableEvents);
    }
    EtwUnregisterProvider();
    EXPECT_THAT(m_Machine.TracedEvents,
                ElementsAre(STracedEvent{0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}}, STracedEvent{93, 1, {}}));
}

} // namespace
} // namespace Services
