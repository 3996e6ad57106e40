#include "services/instrumentation/overrides.h"
#include "services/process_services.h"
#include "tests/services/machine_fixture.h"

#include <thread>

namespace Services {
namespace {

using Platform::SRegisterWrite;
using testing::ElementsAre;

class Instrumentation : public CMachineFixture {
protected:
    uint64_t Value(size_t id) const { return Peek(m_Statistics, 1024 + 8 * id); }
    void Throw(size_t bank, Override which, uint32_t word = 1)
    {
        Poke(m_Config, bank + 4 * static_cast<size_t>(which), word);
    }
};

TEST_F(Instrumentation, StaysInactiveWithoutAGoodAnswerAndAFile)
{
    Configure();
    EXPECT_FALSE(InstrumentationIsActive()) << "no file";

    Create(m_Config, 1536);
    m_Answers.RefuseAll = true;
    Configure();
    EXPECT_FALSE(InstrumentationIsActive()) << "refused";

    m_Answers = {.InstrumentationStatus = 1};
    Configure();
    EXPECT_FALSE(InstrumentationIsActive()) << "failed";
    InstrumentationRecordEvent();
    EXPECT_FALSE(OverrideIsOn(Override::NullQuery, kAnyProcess));

    m_Answers = {};
    Configure();
    EXPECT_TRUE(InstrumentationIsActive());
}

TEST_F(Instrumentation, AFolderTooLongForAPathIsIgnored)
{
    Create(m_Config, 1536);
    for (const size_t length : {241u, 242u, 259u, 260u, 1024u, 240u}) {
        m_Answers.MetricsFolder = m_Folder.u16string();
        m_Answers.MetricsFolder.resize(length, u'/');
        InstrumentationConfigure();
        EXPECT_EQ(InstrumentationIsActive(), length == 240) << length;
    }
}

TEST_F(Instrumentation, ShortAndCorruptFilesDoNoHarm)
{
    Create(m_Config, 10);
    Configure();
    ASSERT_TRUE(InstrumentationIsActive());
    InstrumentationRecordEvent();
    EXPECT_FALSE(OverrideIsOn(Override::NullQuery, m_ProcessId));

    Poke(m_Config, kTarget, m_ProcessId);
    Poke(m_Config, kState, 2);
    Create(m_Statistics, 1300, '\xEE');
    InstrumentationRecordEvent();
    EXPECT_EQ(Peek<uint32_t>(m_Statistics, 1236), 0xEEEEEEEFu % 64);
    EXPECT_EQ(file_size(m_Statistics), 3584u);
}

TEST_F(Instrumentation, FollowsTheToolsCollectionState)
{
    StartTool();
    const auto samplesAfter = [&](size_t field, uint32_t word) {
        Poke(m_Config, field, word);
        InstrumentationCounterAdd(Counter::CpuVertexProcessing, word);
        return Value(25);
    };
    EXPECT_EQ(samplesAfter(kTarget, m_ProcessId + 1), 0u);
    EXPECT_EQ(samplesAfter(kTarget, m_ProcessId), 1u);
    EXPECT_EQ(samplesAfter(kState, 3), 1u);
    EXPECT_EQ(samplesAfter(kState, 2), 2u);
    EXPECT_EQ(Value(24), 2u);
    EXPECT_EQ(samplesAfter(kEnabled + 4 * 24, 0), 2u);
    samplesAfter(kState, 0);
    EXPECT_FALSE(exists(m_Statistics));
}

TEST_F(Instrumentation, NestedTimersRecordAtTheOutermostEndAndAddUp)
{
    StartTool();
    {
        const CTimerScope outer(Timer::Pixel);
        {
            const CTimerScope inner(Timer::Pixel);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(Value(14), 0u);
        EXPECT_EQ(Value(15), 1u);
    }
    const uint64_t first = Value(14);
    EXPECT_GE(first, OS::PerformanceFrequency() / 500);
    InstrumentationTimerBegin(Timer::Pixel);
    InstrumentationTimerEnd(Timer::Pixel);
    EXPECT_GT(Value(14), first);
    EXPECT_EQ(Value(15), 3u);
}

TEST_F(Instrumentation, FramesFillTheRingUntilItOverflows)
{
    StartTool();
    for (int frame = 0; frame < 64; ++frame) {
        InstrumentationRecordEvent();
    }
    EXPECT_EQ(Value(0), 64u);
    EXPECT_EQ(Value(21), 64u) << "memory samples";
    EXPECT_EQ(Peek<uint32_t>(m_Statistics, 1236), 63u);
    EXPECT_EQ(Peek<uint32_t>(m_Statistics, 1240), 1u);
    EXPECT_EQ(Peek(m_Statistics, 1248 + 32 * 63 + 16), 63u);
}

TEST_F(Instrumentation, AnOverrideAppliesToTheWatchedProcessAndItsChangeIsAcknowledged)
{
    StartTool();
    Throw(kQueryWords, Override::NullQuery, 0x10000001);
    EXPECT_FALSE(OverrideIsOn(Override::NullQuery, m_ProcessId + 1));
    EXPECT_EQ(Peek<uint32_t>(m_Config, kQueryWords + 12), 0x10000001u);
    EXPECT_TRUE(OverrideIsOn(Override::NullQuery, m_ProcessId));
    EXPECT_EQ(Peek<uint32_t>(m_Config, kQueryWords + 12), 1u);
    EXPECT_FALSE(OverrideIsOn(Override::NullHardware, m_ProcessId));

    Poke(m_Config, kState, 3);
    EXPECT_FALSE(OverrideIsOn(Override::NullQuery, m_ProcessId));
    EXPECT_TRUE(OverrideIsOn(Override::NullQuery, kAnyProcess));
}

TEST_F(Instrumentation, TheCompositorIsNeverOverridden)
{
    m_Machine.ExecutablePath = "C:\\Windows\\DWM.EXE";
    m_Machine.LoadedModules = {"dwm.exe", "dwmcore.dll"};
    StartTool();
    Throw(kQueryWords, Override::NullQuery);
    EXPECT_TRUE(InstrumentationCountersAllowed());

    m_Machine.LoadedModules.insert("dwmredir.dll");
    Configure();
    EXPECT_FALSE(InstrumentationCountersAllowed());
    EXPECT_FALSE(OverrideIsOn(Override::NullQuery, m_ProcessId));
}

TEST_F(Instrumentation, OverridesBecomeRegisterLists)
{
    using W = SRegisterWrite;
    for (const auto& [code, windower] : {std::pair(3u, 0x6C00u), std::pair(5u, 0x7400u)}) {
        InstrumentationInit();
        m_Answers.InstrumentationCode = code;
        StartTool();
        for (const Override which : {Override::NullHardware, Override::CpuVertexProcessing, Override::NullQuery,
                                     Override::CullAtWindower, Override::LimitEuCores}) {
            Throw(kRegisterWords, which, 0x10000001);
        }
        Throw(kRegisterWords, Override::CullAtSetup, 3);

        OverrideRegisterRecord record;
        OverrideBuildRegisterLists(record);
        EXPECT_EQ(record.Flags, 0xC9u);
        EXPECT_EQ(record.EuLimitReply[0], std::byte{11});
        EXPECT_THAT(record.Apply.View(),
                    ElementsAre(W{0x20C0, 0x001C001C}, W{0x20C0, 0x00100010}, W{windower, 0x02000000},
                                W{Host::CEscapeHandler::kCoreLimitRegister, 1}));
        EXPECT_THAT(record.Restore.View(), ElementsAre(W{0x20C0, 0x001C0000}, W{0x20C0, 0x00100000}, W{windower, 0},
                                                       W{Host::CEscapeHandler::kCoreLimitRegister, 0}));
    }
}

TEST_F(Instrumentation, AMappedFileIsWrittenOnlyWithinItself)
{
    CWidePath path;
    ASSERT_TRUE(path.Append(m_Config.u16string()));
    const std::byte bytes[] = {std::byte{1}, std::byte{2}};
    MappedFileRecord file;
    EXPECT_FALSE(file.Open(path, 16, OS::FileDisposition::OpenExisting));
    EXPECT_FALSE(file.Write(0, bytes));
    ASSERT_TRUE(file.Open(path, 16, OS::FileDisposition::CreateAlways));
    EXPECT_TRUE(file.Write(14, bytes));
    EXPECT_FALSE(file.Write(15, bytes));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Peek<uint16_t>(m_Config, 14), 0x0201);
}

} // namespace
} // namespace Services
