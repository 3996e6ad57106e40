#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/resource.h"
#include "d3d10/tasks/compute_engine.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SMirroredBuffer;

struct SGroupLog {
    std::mutex Section;
    std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> Groups;
    std::set<uint32_t> Participants;
};

void LogGroup(void* context, const uint32_t group[3], uint32_t participant)
{
    auto& log = *static_cast<SGroupLog*>(context);
    // Long enough that every participant takes a share.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    const std::lock_guard lock(log.Section);
    log.Groups.insert({group[0], group[1], group[2]});
    log.Participants.insert(participant);
}

TEST(ComputeDispatcher, EveryGroupRunsOnceOnSomeParticipantAndCountsItsInvocations)
{
    struct SCase {
        uint32_t Participants;
        uint32_t X, Y, Z;
    };
    const SCase cases[] = {{1, 3, 2, 2}, {4, 2, 1, 1}, {4, 5, 3, 2}, {8, 1, 1, 7}, {4, 0, 1, 1}, {4, 3, 0, 2}};
    for (const SCase& c : cases) {
        CRef<CSWCSThreadDispatcher> dispatcher;
        ASSERT_EQ(CSWCSThreadDispatcher::Create(c.Participants, dispatcher), S_OK);
        EXPECT_EQ(dispatcher->GetWorkerCount(), c.Participants - 1);
        SGroupLog log;
        for (int dispatch = 0; dispatch < 2; ++dispatch) {
            dispatcher->Dispatch(c.X, c.Y, c.Z, 24, LogGroup, &log);
        }
        std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> expected;
        for (int dispatch = 0; dispatch < 2; ++dispatch) {
            for (uint32_t z = 0; z < c.Z; ++z) {
                for (uint32_t y = 0; y < c.Y; ++y) {
                    for (uint32_t x = 0; x < c.X; ++x) {
                        expected.insert({x, y, z});
                    }
                }
            }
        }
        EXPECT_EQ(log.Groups, expected) << c.Participants << " participants";
        EXPECT_EQ(dispatcher->GetInvocationCount(), 2ull * 24 * c.X * c.Y * c.Z);
        for (const uint32_t participant : log.Participants) {
            EXPECT_LT(participant, c.Participants);
        }
    }
    CRef<CSWCSThreadDispatcher> none;
    EXPECT_EQ(CSWCSThreadDispatcher::Create(0, none), E_FAIL);
}

struct SEngineRig {
    SEngineRig()
    {
        Lock.pDevice = Device.Device;
        EXPECT_EQ(CSWComputeEngine::Create(Lock, Engine, 3), S_OK);
    }
    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    CRef<CSWComputeEngine> Engine;
};

// The copy holds the buffer's bytes in storage of its own: the mapping they were read through has ended, and a later
// change of the buffer does not show through it.
TEST(ComputeEngine, AConstantBufferIsCopiedInBeforeItsMappingEnds)
{
    SEngineRig rig;
    SMirroredBuffer constants(rig.Device, rig.Lock, 256, D3D10_DDI_BIND_CONSTANT_BUFFER);
    const std::vector<uint8_t> first = Pattern(256, 1);
    constants.Fill(rig.Device, first);
    DUDI::CSWCSShader shader;
    shader.m_ConstantBufferDeclared[0] = 1;
    rig.Engine->State().SetShader(&shader);
    rig.Engine->State().SetConstantBuffer(0, static_cast<DUDI::CBufferBase*>(constants.Copy), constants.Resource.Get());
    rig.Engine->Dispatch(1, 1, 1);

    EXPECT_EQ(constants.CopyBytes(256), first);
    EXPECT_FALSE(constants.Copy->IsSubresourceDirty(0));
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(rig.Device.Device->ResourceMap(*constants.Resource, 0, D3D10_DDI_MAP_READ, 0, mapped), S_OK);
    EXPECT_NE(reinterpret_cast<uint64_t>(mapped.pData), constants.Copy->GetSubresourceDataOrOverride(0));
    rig.Device.Device->ResourceUnmap(*constants.Resource, 0);
    constants.Fill(rig.Device, Pattern(256, 9));
    EXPECT_EQ(constants.CopyBytes(256), first);
    // A stale copy takes the new contents at the next dispatch.
    constants.Copy->SetSubresourceDirty(0, true);
    rig.Engine->Dispatch(1, 1, 1);
    EXPECT_EQ(constants.CopyBytes(256), Pattern(256, 9));
    EXPECT_EQ(rig.Engine->GetInvocationCount(), 0u) << "a shader without code runs no group";
}

TEST(CpuCopySync, ACopyThatCouldNotTakeTheBufferStaysStale)
{
    Tests::SDeviceFixture device;
    SDeviceLock lock;
    lock.pDevice = device.Device;
    SMirroredBuffer buffer(device, lock, 64, D3D10_DDI_BIND_SHADER_RESOURCE);
    buffer.Fill(device, Pattern(64, 3));
    buffer.Copy->SetSubresourceDirty(0, true);
    {
        const ::Test::CFailingAllocation refuse(0);
        EXPECT_EQ(SyncBufferCopy(lock, *buffer.Copy, true), E_OUTOFMEMORY);
        EXPECT_TRUE(refuse.Struck());
    }
    EXPECT_TRUE(buffer.Copy->IsSubresourceDirty(0));
    EXPECT_EQ(SyncBufferCopy(lock, *buffer.Copy, true), S_OK);
    EXPECT_FALSE(buffer.Copy->IsSubresourceDirty(0));
    EXPECT_EQ(buffer.CopyBytes(64), Pattern(64, 3));
}

} // namespace
