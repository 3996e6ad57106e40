// The driver against a graphics processor that lags: the kernel holds every batch until the driver must see what it
// did, as a busy processor leaves work queued behind what it is drawing. Whatever the driver waits for must then still
// come, and each draw must read what the application had written when it issued the draw.
//
// Rules tested (DrawAuto against the lag is in stream_output_test.cpp, beside the other automatic draws):
// - A switching device is made while the processor holds all work: the device's own wait for a first query ends.
// - A predicated clear, update or draw that the device tests on the CPU waits for the predicate's result, which then
// decides:
//   the operation is skipped exactly when the result equals the predicate's value (Direct3D 11.3, 20.3.6), and an
//   occlusion predicate over a drawn triangle is TRUE (20.4.8); a lock of that wait that the kernel refuses leaves the
//   wait asking again, so that it still ends and decides the same.
// - A "no overwrite" map of a dynamic texture keeps what the application writes through it, and the rest of the
//   texture as it was, also while the driver's own copies for the map are queued.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/posix/machine.h"
#include "host/runtime/refusal.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/lagging_wait.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Host {
namespace {

class LaggingProcessor : public testing::TestWithParam<const char*> {
protected:
    LaggingProcessor()
    {
        if (IsSwitching(GetParam())) {
            m_Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                         CDeviceKindSetting::kSwitchingMode);
        }
    }

    // Holds the kernel's batches, and answers an occlusion predicate around a draw of the bound triangle, which covers
    // samples: its result is TRUE (Direct3D 11.3, 20.4.8).
    CQuery HoldBatchesAndPredicateOnTheTriangle()
    {
        m_System.Kernel.HoldBatches(true);
        CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        m_Device.Begin(predicate);
        m_Device.Draw(3);
        m_Device.End(predicate);
        return predicate;
    }

    CMachine m_Machine;
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_System};
};

TEST(LaggingProcessorOfEachGeneration, HoldsAllWorkWhileASwitchingDeviceIsMade)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, CDeviceKindSetting::kSwitchingMode);
        machine->Kernel.HoldBatches(true);
        ExpectReturnsWhileLagging(machine->Kernel, [&] { CDevice device(*machine->Adapter, Interface::Direct3D11); });
    }
}

TEST_P(LaggingProcessor, APredicatedDrawWaitsForThePredicatesResult)
{
    // Made first, so that the triangle's target is the one bound.
    const CTarget cleared(m_Device, 4, 4);
    const CTarget target = PrepareTriangle(m_Device);
    for (const bool value : {false, true}) {
        SCOPED_TRACE(testing::Message() << "value " << value);
        const CQuery predicate = HoldBatchesAndPredicateOnTheTriangle();
        m_Device.Clear(target.View, kTriangleBackground);
        const std::vector<uint32_t> before = {1, 2, 3, 4}, after = {5, 6, 7, 8};
        const CResource updated = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(before));
        m_Device.Clear(cleared.View, kTriangleBackground);
        constexpr Color kCleared = {0, 1, 0, 1};
        ExpectReturnsWhileLagging(m_System.Kernel, [&] {
            m_Device.SetPredication(predicate, value);
            m_Device.Clear(cleared.View, kCleared);
            m_Device.Update(updated, std::span(after));
            m_Device.Draw(3);
            m_Device.SetPredication({});
        });
        EXPECT_EQ(m_Device.Read<uint32_t>(updated), value ? before : after);
        ExpectPicture(cleared.Read(m_Device),
                      SReferencePicture(4, 4, value ? kTriangleBackground : kCleared).ToPicture());
        ExpectPicture(target.Read(m_Device),
                      value ? SReferencePicture(kTriangleSize, kTriangleSize, kTriangleBackground).ToPicture()
                            : ExpectedTriangle());
        m_System.Kernel.HoldBatches(false);
    }
}

TEST_P(LaggingProcessor, ANoOverwriteMapOfADynamicTextureKeepsWhatItWrites)
{
    constexpr uint32_t kTexels = 8, kRow = 3, kRed = 0xFF0000FF, kBlue = 0xFFFF0000;
    std::vector<uint32_t> expected(kTexels * kTexels, kRed);
    m_System.Kernel.HoldBatches(true);
    const CResource texture =
        m_Device.CreateResource({.Width = kTexels, .Height = kTexels, .Usage = D3D10_DDI_USAGE_DYNAMIC}, expected);
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(texture, D3D10_DDI_MAP_WRITE_NOOVERWRITE);
    ASSERT_NE(mapped.pData, nullptr);
    std::fill_n(reinterpret_cast<uint32_t*>(static_cast<std::byte*>(mapped.pData) + kRow * mapped.RowPitch), kTexels,
                kBlue);
    m_Device.Unmap(texture);
    std::fill_n(expected.begin() + kRow * kTexels, kTexels, kBlue);
    EXPECT_EQ(m_Device.Read<uint32_t>(texture), expected);
}

// The kernel refuses the lock callbacks that come next, as many as a case asks, and nothing else.
class LaggingProcessorRefusingLocks : public LaggingProcessor {
protected:
    static void SetUpTestSuite() { SetCallbackRefusal(&RefusesCountedCalls); }
    static void TearDownTestSuite() { SetCallbackRefusal(nullptr); }
    void TearDown() override { RefuseNextCalls("Lock", 0); }
};

// A predicated clear that waits for its predicate, where the kernel refuses the first locks of the wait: a refused lock
// ran none of the held work, and the wait must ask again instead of watching memory that the processor never writes.
// The triangle drawn between the predicate's begin and end passes samples, so the predicate is TRUE and a value of
// TRUE skips the clear, FALSE lets it clear.
TEST_P(LaggingProcessorRefusingLocks, APredicateWaitWhoseLockWasRefusedAsksAgain)
{
    const CTarget cleared(m_Device, 4, 4);
    const CTarget target = PrepareTriangle(m_Device);
    constexpr Color kCleared = {0, 1, 0, 1};
    for (const bool value : {false, true}) {
        for (const int refusals : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "value " << value << ", " << refusals << " locks refused");
            const CQuery predicate = HoldBatchesAndPredicateOnTheTriangle();
            m_Device.Clear(cleared.View, kTriangleBackground);
            m_Device.Flush();
            ExpectReturnsWhileLagging(m_System.Kernel, [&] {
                m_Device.SetPredication(predicate, value);
                RefuseNextCalls("Lock", refusals);
                m_Device.Clear(cleared.View, kCleared);
                RefuseNextCalls("Lock", 0);
                m_Device.SetPredication({});
            });
            ExpectPicture(cleared.Read(m_Device),
                          SReferencePicture(4, 4, value ? kTriangleBackground : kCleared).ToPicture());
            m_System.Kernel.HoldBatches(false);
        }
    }
}

constexpr const char* kKinds[] = {"welk", "ryss0", "ryss5", "welk switching", "ryss0 switching", "ryss5 switching"};
INSTANTIATE_TEST_SUITE_P(EachKind, LaggingProcessor, testing::ValuesIn(kKinds));
INSTANTIATE_TEST_SUITE_P(EachKind, LaggingProcessorRefusingLocks, testing::ValuesIn(kKinds));

} // namespace
} // namespace Host
