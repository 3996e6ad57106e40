/*
 * Executes state-setting tasks directly on a pipeline state record and checks both the recorded
 * values and the dirty bits that go with them. The first test covers bindings alone and needs no
 * device. The second also sends new constant data to a buffer of the inner device and expects a
 * mark on each slot that binds it. Both clear the dirty state first, so the bits they see come
 * from the tasks.
 */
#include "d3d10/tasks/hw_state_tasks.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"

#include <gtest/gtest.h>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SMirroredBuffer;

TEST(HWStateTasks, GeometryStageChangesGoIntoTheRecordWithTheirMarks)
{
    CRef<CHWGPState> state = CHWGPState::Create(true);
    state->Dirty.Clear();
    SDeviceLock lock;
    // Made-up addresses are enough because the record only stores and compares them here. No
    // object stands behind them, so they must never be dereferenced.
    auto* a = reinterpret_cast<CResource*>(0x100);
    auto* b = reinterpret_cast<CResource*>(0x200);
    CResource* const pair[] = {a, b};
    const uint32_t strides[] = {16, 32};
    const uint32_t offsets[] = {4, 8};

    // Two buffers from slot 30 on set bits 30 and 31, which together are 0xC0000000.
    CHWSetVertexBufferTask(1, 30, pair, strides, offsets).Execute(lock, *state);
    EXPECT_EQ(state->Dirty.VertexBuffers, 0xC0000000u);
    EXPECT_EQ(state->VertexBuffers[31].Buffer, b);
    EXPECT_EQ(state->VertexBuffers[31].Stride, 32u);
    EXPECT_EQ(state->VertexBuffers[30].Offset, 4u);

    // Slot 4 lies just past the last stream output target and leaves no mark. Slot 3 is the last
    // valid one and sets bit 3, or 0x8.
    CHWSetGeometryShaderStreamOutputTargetTask(1, 4, a, 0).Execute(lock, *state);
    EXPECT_EQ(state->Dirty.StreamOutput, 0u);
    CHWSetGeometryShaderStreamOutputTargetTask(1, 3, a, 12).Execute(lock, *state);
    EXPECT_EQ(state->Dirty.StreamOutput, 0x8u);
    EXPECT_EQ(state->StreamOutputTargets[3].Offset, 12u);

    // Slots past the table are not recorded at all.
    CHWSetGPShaderConstantBufferTask(1, HWGPStage::Geometry, CBaseSetShaderConstantBufferTask(13, pair))
        .Execute(lock, *state);
    CHWSetGPShaderConstantBufferTask(1, HWGPStage::Geometry, CBaseSetShaderConstantBufferTask(15, pair))
        .Execute(lock, *state);
    // The task starting at 13 fills slots 13 and 14. The one starting at 15 adds no bit, and slot
    // 14 still holds the second buffer of the first task.
    EXPECT_EQ(state->Dirty.Stages[static_cast<uint32_t>(HWGPStage::Geometry)],
              SHWGPDirtyState::ConstantBufferBit(13) | SHWGPDirtyState::ConstantBufferBit(14));
    EXPECT_EQ(state->Stage(HWGPStage::Geometry).ConstantBuffers[14], b);
    EXPECT_TRUE(state->ApplyNeeded);
}

TEST(HWStateTasks, AConstantBufferUpdateReachesTheBufferAndMarksEverySlotThatBindsIt)
{
    Tests::SDeviceFixture device;
    SDeviceLock lock;
    lock.pDevice = device.Device;
    SMirroredBuffer buffer(device, lock, 64, D3D10_DDI_BIND_CONSTANT_BUFFER);
    SMirroredBuffer other(device, lock, 64, D3D10_DDI_BIND_CONSTANT_BUFFER);
    // The new contents go only into the CPU copy; the task has to carry them to the inner device's
    // buffer.
    ASSERT_EQ(buffer.Copy->SetData(0, Pattern(64, 11).data()), 0u);
    // The task gives back the use that the device took when it recorded the update.
    static_cast<void>(buffer.Copy->AcquireSubresource(0));
    std::array<std::array<CResource*, kHWGPConstantBufferSlots>, kHWGPStageCount> geometry = {};
    geometry[static_cast<uint32_t>(HWGPStage::Vertex)][2] = buffer.Resource.Get();
    geometry[static_cast<uint32_t>(HWGPStage::Vertex)][5] = buffer.Resource.Get();
    // A different buffer between the expected slots: bit 6 must stay clear, which shows that slots
    // are matched by the buffer they hold.
    geometry[static_cast<uint32_t>(HWGPStage::Vertex)][6] = other.Resource.Get();
    geometry[static_cast<uint32_t>(HWGPStage::Geometry)][0] = buffer.Resource.Get();
    CRef<CHWGPState> state = CHWGPState::Create(false);
    state->Dirty.Clear();

    CHWUpdateConstantBufferTask(1, *buffer.Resource, *static_cast<DUDI::CBufferBase*>(buffer.Copy), geometry, {})
        .Execute(lock, *state);
    EXPECT_EQ(state->Dirty.Stages[static_cast<uint32_t>(HWGPStage::Vertex)],
              SHWGPDirtyState::ConstantBufferBit(2) | SHWGPDirtyState::ConstantBufferBit(5));
    EXPECT_EQ(state->Dirty.Stages[static_cast<uint32_t>(HWGPStage::Geometry)], SHWGPDirtyState::ConstantBufferBit(0));
    // The state record had no binding set by this test, so the task must have stored the buffer
    // along with its mark.
    EXPECT_EQ(state->Stage(HWGPStage::Vertex).ConstantBuffers[5], buffer.Resource.Get());
    EXPECT_EQ(device.ReadBack(*buffer.Resource, 64), Pattern(64, 11));
    EXPECT_EQ(buffer.Resource->Cloaking.Get()->GetCpuResource(), buffer.Copy) << "the record's own use is kept";
}

} // namespace
