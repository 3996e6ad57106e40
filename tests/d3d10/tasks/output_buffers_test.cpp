#include "d3d10/tasks/output_buffers.h"
#include "tests/d3d10/device/device_rig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace D3D10;

struct SManagerRig {
    explicit SManagerRig(uint32_t workers, const SOutputBufferSettings& settings = {.VertexBufferBytes = 0x10000})
    {
        Lock.pDevice = Device.Device;
        EXPECT_EQ(COutputBufferManager::Create(Lock, nullptr, workers, Manager, settings), S_OK);
    }
    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    CRef<COutputBufferManager> Manager;
};

TEST(OutputBuffers, PoolsStartAtTwiceTheWorkersAndSlotsRunOutAt64)
{
    SManagerRig rig(4);
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Vertex), 8u);
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Index), 8u);
    EXPECT_EQ(rig.Manager->GetPoolLimit(), 10u);
    EXPECT_FALSE(rig.Manager->IsBacklogFull());
    for (uint32_t slot = 0; slot < kOutputBufferSlots; ++slot) {
        EXPECT_EQ(rig.Manager->AcquireSlot(OutputBufferKind::Vertex), slot);
    }
    EXPECT_EQ(rig.Manager->AcquireSlot(OutputBufferKind::Vertex), kNoOutputSlot);
    EXPECT_EQ(rig.Manager->ReleaseSlot(64), E_FAIL);
    EXPECT_EQ(rig.Manager->ReleaseSlot(5), S_OK);
    EXPECT_EQ(rig.Manager->AcquireSlot(OutputBufferKind::Index), 5u);
}

// A slot writes a buffer, its draws run, and the buffer comes back: to the same slot when that maps again with no
// free buffer, to the free list when the slot is gone, or destroyed when its pool is over its limit.
TEST(OutputBuffers, ABufferIsReusedOnceAllItsDrawsHaveRun)
{
    SManagerRig rig(1, {.PoolSize = 1, .ExtraBuffers = 1, .VertexBufferBytes = 0x10000});
    const uint32_t slot = rig.Manager->AcquireSlot(OutputBufferKind::Vertex);
    ASSERT_NE(rig.Manager->MapSlot(slot, DUDI::OutputMapType::Write), nullptr);
    CResource* first = rig.Manager->GetSlotResource(slot);
    EXPECT_EQ(rig.Manager->GetFreeCount(OutputBufferKind::Vertex), 0u);
    rig.Manager->UnmapSlot(slot);

    // Without a known draw count the buffer is never given back by its draws.
    rig.Manager->ReleaseDrawUse(first);
    rig.Manager->ReleaseDrawUse(first);
    EXPECT_EQ(rig.Manager->GetFreeCount(OutputBufferKind::Vertex), 0u);

    // Two draws read it: after both, the slot keeps it for its next map.
    ASSERT_NE(rig.Manager->MapSlot(slot, DUDI::OutputMapType::WriteDiscard), nullptr);
    CResource* second = rig.Manager->GetSlotResource(slot);
    EXPECT_NE(second, first) << "a new buffer while the first may still be drawn from";
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Vertex), 2u);
    EXPECT_TRUE(rig.Manager->IsBacklogFull());
    rig.Manager->UnmapSlot(slot);
    rig.Manager->SetExpectedDraws(slot, 2);
    rig.Manager->ReleaseDrawUse(second);
    rig.Manager->ReleaseDrawUse(second);
    ASSERT_NE(rig.Manager->MapSlot(slot, DUDI::OutputMapType::WriteDiscard), nullptr);
    EXPECT_EQ(rig.Manager->GetSlotResource(slot), second);
    rig.Manager->UnmapSlot(slot);

    EXPECT_TRUE(rig.Device.RuntimeErrors.empty());
}

TEST(OutputBuffers, ABufferPastThePoolsLimitGoesWithItsLastDrawAndAReleasedOneStaysOnce)
{
    SManagerRig rig(1, {.PoolSize = 1, .ExtraBuffers = 0, .VertexBufferBytes = 0x10000});
    const uint32_t slot = rig.Manager->AcquireSlot(OutputBufferKind::Vertex);
    ASSERT_NE(rig.Manager->MapSlot(slot, DUDI::OutputMapType::Write), nullptr);
    CResource* first = rig.Manager->GetSlotResource(slot);
    rig.Manager->UnmapSlot(slot);
    rig.Manager->SetExpectedDraws(slot, 1);
    ASSERT_NE(rig.Manager->MapSlot(slot, DUDI::OutputMapType::WriteDiscard), nullptr);
    CResource* second = rig.Manager->GetSlotResource(slot);
    rig.Manager->UnmapSlot(slot);
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Vertex), 2u);

    rig.Manager->ReleaseDrawUse(first);
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Vertex), 1u) << "over the limit: destroyed";
    EXPECT_EQ(rig.Manager->GetFreeCount(OutputBufferKind::Vertex), 0u);

    // The slot goes before the buffer's last draw has run: the buffer stands on the free list once, and stays.
    rig.Manager->SetExpectedDraws(slot, 1);
    EXPECT_EQ(rig.Manager->ReleaseSlot(slot), S_OK);
    rig.Manager->ReleaseDrawUse(second);
    EXPECT_EQ(rig.Manager->GetFreeCount(OutputBufferKind::Vertex), 1u);
    EXPECT_EQ(rig.Manager->GetCreatedCount(OutputBufferKind::Vertex), 1u);
    const uint32_t next = rig.Manager->AcquireSlot(OutputBufferKind::Vertex);
    ASSERT_NE(rig.Manager->MapSlot(next, DUDI::OutputMapType::Write), nullptr);
    EXPECT_EQ(rig.Manager->GetSlotResource(next), second);
    rig.Manager->UnmapSlot(next);
    EXPECT_TRUE(rig.Device.RuntimeErrors.empty());
}

} // namespace
