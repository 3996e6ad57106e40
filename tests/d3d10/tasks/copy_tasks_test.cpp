/*
 * Runs the whole-resource and region copy tasks on small buffers of a test device and compares the
 * bytes they leave behind, then checks how ordered tasks register with the hazard trackers. The
 * copying tests start from a rig of two mirrored buffers, plant patterns in the inner device's
 * buffers and the CPU copies, run a task through ExecuteInOrder and read the result back. Flags,
 * overrides and mappings must be in place before the task runs, since they are the conditions
 * under test. The last test copies nothing; it drives only the counting and retiring of
 * dependencies.
 */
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

// A source and a destination vertex buffer of kBytes with their CPU copies.
struct SCopyRig {
    // The body runs after the members below are built, so the buffers take a reference to the lock
    // before it is given its device. Tasks run later and find it set.
    SCopyRig() { Lock.pDevice = Device.Device; }

    // The order of these members matters twice. Both buffers are initialized from Device and Lock,
    // which must therefore be declared first, and the tests unpack the rig by position, so a moved
    // member changes what each name in their structured bindings refers to.
    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    SMirroredBuffer Source{Device, Lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER};
    SMirroredBuffer Destination{Device, Lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER};
};

// Copies a region of a source whose newest bytes the CPU wrote, and compares the destination with what the inner
// device's own region copy makes when the source holds those bytes.
TEST(CopyTasks, ARegionCopyFromACpuWrittenSourceWritesWhatTheDeviceCopyWould)
{
    struct SCase {
        uint32_t X;
        std::optional<D3D10_DDI_BOX> SourceBox;
    };
    // Offset 16 without a box leaves room for 48 of the source's 64 bytes. The box from 8 to 40
    // puts 32 bytes at 16 to 47, and the full box at offset 40 is longer than the 24 bytes left
    // there.
    const SCase cases[] = {
        {0, std::nullopt},
        {16, std::nullopt},
        {16, D3D10_DDI_BOX{8, 0, 0, 40, 1, 1}},
        {40, D3D10_DDI_BOX{0, 0, 0, 64, 1, 1}},
        {0, D3D10_DDI_BOX{4, 0, 0, 12, 1, 1}},
    };
    for (const SCase& c : cases) {
        SCopyRig rig;
        auto& [device, lock, source, destination] = rig;
        SMirroredBuffer reference(device, lock, kBytes, D3D10_DDI_BIND_VERTEX_BUFFER);
        const std::vector<uint8_t> written = Pattern(kBytes, 5);
        // Pattern makes byte i from the seed plus 7 * i, modulo 256, so seeds 200 and 5 differ by
        // 195 in every byte. A task that read the inner device's stale source could not produce
        // the expected bytes.
        source.Fill(device, Pattern(kBytes, 200));
        // Both destinations start with the same filler, so bytes outside the copied range must
        // match as well.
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
        // The task wrote the inner device's buffer, so the destination's CPU copy no longer holds
        // the newest bytes and has to be marked.
        EXPECT_TRUE(destination.Copy->IsSubresourceDirty(0));

        // The inner device's source receives the written bytes only after the task has run. Filled
        // earlier, it would hide a task that read this buffer instead of the CPU copy.
        source.Fill(device, written);
        device.Device->ResourceCopyRegion(*reference.Resource, 0, c.X, 0, 0, *source.Resource, 0,
                                          c.SourceBox ? &*c.SourceBox : nullptr);
        EXPECT_EQ(device.ReadBack(*destination.Resource, kBytes), device.ReadBack(*reference.Resource, kBytes))
            << "x " << c.X << (c.SourceBox ? " with a box" : "");
    }
}

// Copies into a buffer kept in CPU memory land in its CPU copy, from the source's newest bytes (its CPU copy when the
// CPU wrote it, else the inner device's buffer), and never reach the inner device's destination buffer.
TEST(CopyTasks, CopiesIntoABufferKeptInCpuMemoryAreMadeBetweenTheCpuCopies)
{
    struct SCase {
        bool Region;
        uint32_t X;
        std::optional<D3D10_DDI_BOX> SourceBox;
        bool SourceCpuWritten;
    };
    // The last case starts at 64, the very end of the destination, so there is no room for a
    // single byte and nothing may change.
    const SCase cases[] = {
        {false, 0, std::nullopt, true},
        {false, 0, std::nullopt, false},
        {true, 16, std::nullopt, true},
        {true, 40, D3D10_DDI_BOX{0, 0, 0, 64, 1, 1}, false},
        {true, 0, D3D10_DDI_BOX{4, 0, 0, 12, 1, 1}, true},
        {true, 64, std::nullopt, true},
    };
    for (const SCase& c : cases) {
        SCopyRig rig;
        auto& [device, lock, source, destination] = rig;
        const std::vector<uint8_t> onDevice = Pattern(kBytes, 200), written = Pattern(kBytes, 5);
        const std::vector<uint8_t> before = Pattern(kBytes, 90);
        source.Fill(device, onDevice);
        destination.Fill(device, std::vector<uint8_t>(kBytes, 0xEE));
        if (c.SourceCpuWritten) {
            ASSERT_TRUE(source.Copy->AllocateSubresourceOverride(0));
            std::memcpy(reinterpret_cast<void*>(source.Copy->GetSubresourceOverride(0)), written.data(), kBytes);
            source.Resource->Cloaking.Get()->m_CpuCopyCurrent = true;
        }
        SCloakingResource& kept = *destination.Resource->Cloaking.Get();
        // This flag makes the destination count as kept in CPU memory. It has to be set before the
        // task runs, or the copy would be made on the inner device as in the test above.
        kept.m_Renamable = true;
        ASSERT_TRUE(destination.Copy->AllocateSubresourceOverride(0));
        // The destination's old bytes use a third seed, 90, so kept bytes can be told from those
        // of either side of the source.
        std::memcpy(reinterpret_cast<void*>(destination.Copy->GetSubresourceOverride(0)), before.data(), kBytes);

        const IAsyncTask::SParameters single = COrderedTask::Single(0, 0, TaskState::Ready, &lock, 0);
        std::vector<uint8_t> expected = before;
        const std::vector<uint8_t>& newest = c.SourceCpuWritten ? written : onDevice;
        if (c.Region) {
            const SCopyRegion region = {.DestinationSubresource = 0,
                                        .X = c.X,
                                        .SourceSubresource = 0,
                                        .SourceBox = c.SourceBox.value_or(D3D10_DDI_BOX{}),
                                        .HasSourceBox = c.SourceBox.has_value()};
            CResourceCopyRegionTask(single, *destination.Resource, *source.Resource, region, destination.Copy,
                                    source.Copy)
                .ExecuteInOrder();
            // Without a box the whole source counts, from 0 to 64. The braces around kBytes
            // compile because it is a constant whose value fits a signed integer.
            const D3D10_DDI_BOX box = c.SourceBox.value_or(D3D10_DDI_BOX{0, 0, 0, int32_t{kBytes}, 1, 1});
            // The expected length is the smaller of the room left and the box's width: min(24, 64)
            // = 24 for offset 40, min(48, 64) = 48 for offset 16, and 0 for offset 64. The
            // subtraction is unsigned, so a new case must keep X at or below kBytes.
            const int64_t bytes = std::min<int64_t>(kBytes - c.X, box.right - box.left);
            if (bytes > 0) {
                std::memcpy(expected.data() + c.X, newest.data() + box.left, static_cast<size_t>(bytes));
            }
        } else {
            CResourceCopyTask(single, *destination.Resource, *source.Resource, destination.Copy, source.Copy)
                .ExecuteInOrder();
            expected = newest;
        }
        const std::string name = (c.Region ? "region at " + std::to_string(c.X) : std::string("whole")) +
                                 (c.SourceCpuWritten ? " from the CPU copy" : " from the device");
        EXPECT_EQ(destination.CopyBytes(kBytes), expected) << name;
        // The filler must survive in full: a task that also wrote the inner device's buffer would
        // give the right CPU copy and still fail here.
        EXPECT_EQ(device.ReadBack(*destination.Resource, kBytes), std::vector<uint8_t>(kBytes, 0xEE)) << name;
        // The CPU copy must be marked as the newest once its bytes changed. The case at offset 64
        // changes none, so the flag is left open there.
        EXPECT_TRUE(kept.m_CpuCopyCurrent || expected == before) << name;
    }
}

// A copy into a resource that the inner device writes first ends the mapping its CPU copy holds.
TEST(CopyTasks, ACopyOnTheInnerDeviceEndsTheDestinationsCpuMapping)
{
    SCopyRig rig;
    auto& [device, lock, source, destination] = rig;
    source.Fill(device, Pattern(kBytes, 3));
    // Both kinds of copy use one rig, so the second pass maps the same destination again after the
    // first copy has ended its mapping.
    for (const bool region : {false, true}) {
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        ASSERT_EQ(device.Device->ResourceMap(*destination.Resource, 0, D3D10_DDI_MAP_READ, 0, mapped), S_OK);
        destination.Resource->Cloaking.Get()->RecordMapping(0, D3D10_DDI_MAP_READ, 0, mapped);
        // Shows that the CPU copy really holds the mapped address, without which the check for 0
        // after the copy would prove nothing.
        ASSERT_NE(destination.Copy->GetSubresourceBase(0), 0u);
        const IAsyncTask::SParameters single = COrderedTask::Single(0, 0, TaskState::Ready, &lock, 0);
        if (region) {
            CResourceCopyRegionTask(single, *destination.Resource, *source.Resource, SCopyRegion{}, destination.Copy,
                                    source.Copy)
                .ExecuteInOrder();
        } else {
            CResourceCopyTask(single, *destination.Resource, *source.Resource, destination.Copy, source.Copy)
                .ExecuteInOrder();
        }
        EXPECT_EQ(destination.Copy->GetSubresourceBase(0), 0u) << (region ? "region" : "whole");
        EXPECT_EQ(device.ReadBack(*destination.Resource, kBytes), Pattern(kBytes, 3));
    }
}

TEST(CopyTasks, OrderedUsesNeverWaitAndHoldBackLaterBatchUsesUntilRetired)
{
    // These buffers are never given a description or data; they serve only to tell the trackers
    // which resource is meant.
    DUDI::CBuffer destination, source;
    CHazardTrackers trackers;
    IAsyncTask* earliest = nullptr;
    // A copy of a resource onto itself reads and writes the same copy; a region copy within it only writes.
    struct SProbe final : COrderedTask {
        // The null lock is enough because the probe is never executed here, only counted and
        // retired.
        SProbe(DUDI::IResource* written, DUDI::IResource* read)
            : COrderedTask(Single(1, 0, TaskState::Waiting, nullptr, D3D10_DDI_BIND_VERTEX_BUFFER), "probe", written,
                           read)
        {
        }
    };
    SProbe copy(&destination, &source);
    // False means that nothing holds the task back. Its uses are registered all the same: one
    // ordered write on the destination and one shared read on the source.
    EXPECT_FALSE(copy.CountDependencies(trackers));
    EXPECT_EQ(trackers.Get(destination).OrderedWriteCount, 1u);
    EXPECT_EQ(trackers.Get(source).SharedCount, 1u);

    // A later draw that reads the destination waits until the copy has retired; one that reads the source does not.
    struct SReader final : IAsyncTask {
        // Stands for a batch of two pieces with only its first member filled in. Both pieces count
        // in the trackers, though one object represents them.
        explicit SReader(DUDI::IResource& copy)
            : IAsyncTask({.Sequence = 2, .TaskId = 0, .BatchCount = 2, .State = TaskState::Waiting}), Copy(copy)
        {
            BatchMembers[0] = this;
        }
        uint32_t ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass) override
        {
            // The one use this reader has is a shared one, and the caller's pass is handed on
            // unchanged.
            return trackers.Apply(&Copy, &SHazardTracker::UseShared, *this, pass, nullptr);
        }
        uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
        uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
        DUDI::IResource& Copy;
    };
    SReader readsDestination(destination), readsSource(source);
    EXPECT_TRUE(readsDestination.CountDependencies(trackers));
    EXPECT_FALSE(readsSource.CountDependencies(trackers));
    // Retiring the copy's write releases the waiting batch. The result counts pieces, not tasks,
    // so one reader with a batch count of 2 gives 2.
    EXPECT_EQ(copy.CollectWriteDependencies(trackers, &earliest), 2u) << "both pieces of the reader become ready";
    EXPECT_EQ(earliest, &readsDestination);
    EXPECT_EQ(readsDestination.GetState(), TaskState::Ready);
    // The released reader now holds the destination as a shared user, once for each of its two
    // pieces.
    EXPECT_EQ(trackers.Get(destination).SharedCount, 2u);
}

} // namespace
