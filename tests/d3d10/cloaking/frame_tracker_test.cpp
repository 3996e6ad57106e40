/*
 * Drives a frame tracker over a fixture's device through presents and flushes, and checks how many
 * frames it counts in flight and which path it chooses from that count.
 */
#include "d3d10/cloaking/frame_tracker.h"
#include "tests/d3d10/device/device_rig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace D3D10;

struct STrackedDevice {
    STrackedDevice()
    {
        // The tracker is created from the lock record, so the device has to be in it first.
        Lock.pDevice = Fixture.Device;
        Tracker = CFrameTracker::Create(&Lock);
    }
    void Present()
    {
        Tracker->OnPresentBegin();
        Tracker->OnPresentEnd();
    }

    // The tracker is declared last and so destroyed first, while the lock record and the device
    // still exist.
    Tests::SDeviceFixture Fixture;
    SDeviceLock Lock;
    std::unique_ptr<CFrameTracker> Tracker;
};

// The processor completes nothing while the batch is not flushed, so every frame's query stays in flight: once all
// records are out, the frames that follow are left unmeasured instead of queueing a record a second time.
TEST(FrameTracker, AFrameWithoutAFreeRecordIsNotMeasured)
{
    STrackedDevice device;
    ASSERT_NE(device.Tracker, nullptr);
    for (uint32_t frame = 1; frame <= CFrameTracker::kRecordCount + 8; ++frame) {
        device.Present();
        // The count leaves out the frame just presented: 0 after frame 1, 1 after frame 2, then
        // kRecordCount from frame kRecordCount + 1 onwards.
        EXPECT_EQ(device.Tracker->m_FramesInFlight, std::min(frame - 1, CFrameTracker::kRecordCount)) << frame;
    }
    ASSERT_EQ(device.Fixture.Device->Flush(), Orrin3D::Status::Success);
    device.Present();
    EXPECT_EQ(device.Tracker->m_FramesInFlight, 0.0f);
    device.Present();
    EXPECT_EQ(device.Tracker->m_FramesInFlight, 1.0f);
}

TEST(FrameTracker, LoadBalancingTakesTheCpuOnlyWhileTheProcessorLags)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // A nonzero Forced wins over the mode. In mode 2 path 1 needs both figures to reach 2: {2, 2}
    // gives 1, while {3, 1} and {1.5, 1.99} give 2, as does a NaN in either.
    const struct {
        uint32_t Forced, Mode;
        float InFlight, Average;
        uint32_t Path;
    } cases[] = {
        {2, 0, 0, 0, 2}, {1, 2, 0, 0, 1}, {0, 0, 0, 0, 1},    {0, 1, 9, 9, 1},    {0, 2, 1, 5, 2},
        {0, 2, 2, 2, 1}, {0, 2, 3, 1, 2}, {0, 2, kNaN, 3, 2}, {0, 2, 3, kNaN, 2}, {0, 2, 1.5f, 1.99f, 2},
    };
    STrackedDevice device;
    ASSERT_NE(device.Tracker, nullptr);
    for (const auto& row : cases) {
        device.Tracker->m_FramesInFlight = row.InFlight;
        device.Tracker->m_AverageFramesInFlight = row.Average;
        EXPECT_EQ(device.Tracker->ChoosePath(row.Forced, row.Mode), row.Path)
            << row.Forced << " " << row.Mode << " " << row.InFlight << " " << row.Average;
        EXPECT_EQ(device.Tracker->m_Path, row.Path);
    }
}

} // namespace
