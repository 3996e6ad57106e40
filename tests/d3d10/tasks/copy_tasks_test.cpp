#include "d3d10/tasks/copy_tasks.h"
#include "d3d10/tasks/hazard_tracker.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SMirroredBuffer;

constexpr uint32_t kBytes = 64;

// Copies a region of a source whose newest bytes the CPU wrote, and compares the destination with what the inner
// device's own region copy makes when the source holds those bytes.
TEST(CopyTasks, ARegionCopyFromACpuWrittenSourceWritesWhatTheDeviceCopyWould)
{
    struct SCase {
        uint32_t X;
        std::optional<D3D10_DDI_BOX> SourceBox;
    };
    const SCase cases[] = {
        {0, std::nullopt},
        {16, std::nullopt},
        {16, D3D10_DDI_BOX{8, 0, 0, 40, 1, 1}},
        {40, D3D10_DDI_BOX{0, 0, 0, 64, 1, 1}},
        {0, D3D10_DDI_BOX{4, 0, 0, 12, 1, 1}},
    };
    for (const SCase& c : cases) {
        Tests::SDeviceFixture device;
        SDeviceLock lock;
        lock.pDevice = device.Device;
        SMirroredBuffer source(device, lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER);
        SMirroredBuffer destination(device, lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER);
        SMirroredBuffer reference(device, lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER);
        const std::vector<uint8_t> written = Pattern(kBytes, 5);
        source.Fill(device, Pattern(kBytes, 200));
        destination.Fill(device, std::vector<uint8_t>(kBytes, 0xEE));
        reference.Fill(device, std::vector<uint8_t>(kBytes, 0xEE));
        // The CPU wrote the source's newest bytes into its copy.
        ASSERT_TRUE(source.Copy->AllocateSubresourceOverride(0));
        std::memcpy(reinterpret_cast<void*>(source.Copy->GetSubresourceOverride(0)), written.data(), kBytes);
        source.Resource->Cloaking.Get()->m_CpuCopyCurrent = true;

        const SCopyRegion region = {.DestinationSubresource = 0,
                                    .X = c.X,
                                    .Y = 0,
                                    .Z = 0,
                                    .SourceSubresource = 0,
                                    .SourceBox = c.SourceBox.value_or(D3D10_DDI_BOX{}),
                                    .HasSourceBox = c.SourceBox.has_value(),
                                    .CopyFlags = 0};
        CResourceCopyRegionTask task(COrderedTask::Single(0, 0, TaskState::Ready, &lock, 0), *destination.Resource,
                                     *source.Resource, region, destination.Copy, source.Copy);
        task.ExecuteInOrder();
        EXPECT_TRUE(destination.Copy->IsSubresourceDirty(0));

        source.Fill(device, written);
        device.Device->ResourceCopyRegion(*reference.Resource, 0, c.X, 0, 0, *source.Resource, 0,
                                          c.SourceBox ? &*c.SourceBox : nullptr);
        EXPECT_EQ(device.ReadBack(*destination.Resource, kBytes), device.ReadBack(*reference.Resource, kBytes))
            << "x " << c.X << (c.SourceBox ? " with a box" : "");
    }
}

TEST(CopyTasks, OrderedUsesNeverWaitAndHoldBackLaterBatchUsesUntilRetired)
{
    DUDI::CBuffer destination, source;
    CHazardTrackers trackers;
    IAsyncTask* earliest = nullptr;
    // A copy of a resource onto itself reads and writes the same copy; a region copy within it only writes.
    struct SProbe final : COrderedTask {
        SProbe(DUDI::IResource* written, DUDI::IResource* read)
            : COrderedTask(Single(1, 0, TaskState::Waiting, nullptr, D3D10_DDI_BIND_VERTEX_BUFFER), "probe", written,
                           read)
        {
        }
    };
    SProbe copy(&destination, &source);
    EXPECT_FALSE(copy.CountDependencies(trackers));
    EXPECT_EQ(trackers.Get(destination).OrderedWriteCount, 1u);
    EXPECT_EQ(trackers.Get(source).SharedCount, 1u);

    // A later draw that reads the destination waits until the copy has retired; one that reads the source does not.
    struct SReader final : IAsyncTask {
        explicit SReader(DUDI::IResource& copy)
            : IAsyncTask({.Sequence = 2, .TaskId = 0, .BatchCount = 2, .State = TaskState::Waiting}), Copy(copy)
        {
            BatchMembers[0] = this;
        }
        bool CountDependencies(CHazardTrackers& trackers) override
        {
            return trackers.Get(Copy).UseShared(*this, false, nullptr) != 0;
        }
        uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
        uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
        DUDI::IResource& Copy;
    };
    SReader readsDestination(destination), readsSource(source);
    EXPECT_TRUE(readsDestination.CountDependencies(trackers));
    EXPECT_FALSE(readsSource.CountDependencies(trackers));
    EXPECT_EQ(copy.CollectWriteDependencies(trackers, &earliest), 2u) << "both pieces of the reader become ready";
    EXPECT_EQ(earliest, &readsDestination);
    EXPECT_EQ(readsDestination.GetState(), TaskState::Ready);
    EXPECT_EQ(trackers.Get(destination).SharedCount, 2u);
}

} // namespace
