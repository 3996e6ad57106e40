/*
 * Tests the bookkeeping beneath the cloaking devices: who holds the device lock, who deletes
 * backend tasks, twins and counterparts, and when a device computes on the CPU. Lifetimes are
 * watched from outside, through destructors that write to a list or counter of the test, or
 * through getters that turn null. The list and the counter are declared before the objects that
 * write to them, so that they outlive them. The last two tests run over a device fixture; the
 * others need no device.
 */
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/tasks/task.h"
#include "dudi/objects/resource.h"
#include "tests/d3d10/device/device_rig.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using namespace D3D10;

// The probe runs on a thread of its own because the section is recursive: a try_lock on the thread
// that owns it would succeed and hide that it is held. The async policy matters too, since a
// deferred call would run on the caller's thread inside get().
bool HeldElsewhere(std::recursive_mutex& section)
{
    return std::async(std::launch::async,
                      [&] {
                          if (!section.try_lock()) {
                              return true;
                          }
                          // A recursive mutex must be unlocked by the thread that locked it, so
                          // the probe gives it back before its thread ends.
                          section.unlock();
                          return false;
                      })
        .get();
}

TEST(DeviceLock, ACallLeavesTheSectionExactlyWhenItEnteredIt)
{
    struct SCase {
        bool EnabledAtStart;
        bool EnabledDuring;
    };
    // The two mixed cases matter most. With {true, false} a scope that consulted Enabled again at
    // its end would leave the section locked; with {false, true} it would unlock a section that it
    // never locked.
    for (const SCase& c : {SCase{false, false}, SCase{false, true}, SCase{true, true}, SCase{true, false}}) {
        SDeviceLock lock;
        lock.Enabled = c.EnabledAtStart;
        {
            const CDeviceLockScope call(lock);
            lock.Enabled = c.EnabledDuring;
            EXPECT_EQ(call.Entered(), c.EnabledAtStart);
            EXPECT_EQ(HeldElsewhere(lock.Section), c.EnabledAtStart);
        }
        EXPECT_FALSE(HeldElsewhere(lock.Section)) << c.EnabledAtStart << c.EnabledDuring;
    }
}

// Its work is empty because the test looks only at when, and in which order, the destructor
// reports the id.
class CCountedBackend final : public IBackendTask {
public:
    CCountedBackend(IAsyncTask& owner, int id, std::vector<int>& deleted)
        : IBackendTask(nullptr, owner), m_Id(id), m_Deleted(deleted)
    {
    }
    ~CCountedBackend() override { m_Deleted.push_back(m_Id); }
    void Execute(SDeviceLock&) override {}
    void Dump() const override {}

private:
    int m_Id;
    std::vector<int>& m_Deleted;
};

// Reports no uses and no dependencies, which leaves the list of backend tasks as the one thing
// under test.
class CPlainTask final : public IAsyncTask {
public:
    using IAsyncTask::IAsyncTask;
    uint32_t ApplyRegisteredUses(CHazardTrackers&, HazardPass) override { return 0; }
    uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
    uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
};

TEST(AsyncTask, BackendTasksComeInCreationOrderAndTheRestGoWithTheirOwner)
{
    std::vector<int> deleted;
    {
        CPlainTask task({.Sequence = 7, .TaskId = 0, .BatchCount = 1, .State = TaskState::Ready});
        for (int id = 0; id < 3; ++id) {
            // The owner takes over the new task and deletes it unless it is taken out first.
            task.AppendBackendTask(*new CCountedBackend(task, id, deleted));
        }
        // Taking a task hands its ownership to the caller, hence the delete below.
        IBackendTask* first = task.TakeFirstBackendTask();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(&first->GetOwner(), &task);
        delete first;
        EXPECT_EQ(deleted, std::vector<int>{0});
        EXPECT_TRUE(task.HasBackendTasks());
        EXPECT_TRUE(task.IsLastOfBatch());
    }
    // Ids 1 and 2 were never taken, so the owner's destructor deleted them at the end of the
    // block, in creation order.
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2}));
}

TEST(CpuTwin, AReplacedOrAbandonedTwinIsDeleted)
{
    struct STwin {
        explicit STwin(int& deletions) : Deletions(deletions) {}
        ~STwin() { ++Deletions; }
        int& Deletions;
    };
    int deletions = 0;
    {
        CCpuTwin<STwin> twin;
        twin.Attach(new STwin(deletions));
        twin.Attach(new STwin(deletions));
        EXPECT_EQ(deletions, 1);
        // The type is spelled out because nullptr gives the template nothing to deduce it from.
        // Attaching null deletes the second twin, and the third is left to the destructor of the
        // holder.
        twin.Attach<STwin>(nullptr);
        EXPECT_EQ(deletions, 2);
        EXPECT_FALSE(twin);
        twin.Attach(new STwin(deletions));
    }
    EXPECT_EQ(deletions, 3);
}

// Queued work that still reads a counterpart keeps it after the resource's record is gone; the last use deletes it.
TEST(CloakingResource, TheLastUseOfACounterpartDeletesIt)
{
    Tests::SDeviceFixture fixture;
    CRef<CResource> buffer = fixture.Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER);
    ASSERT_TRUE(buffer);
    SDeviceLock lock;
    auto* record = new SCloakingResource(lock, *buffer);
    // The buffer now holds the record; the raw pointer is used below while the buffer keeps it
    // attached.
    buffer->Cloaking.Attach(record);

    D3D11DDIARG_CREATERESOURCE arguments = {};
    const D3D10DDI_MIPINFO mip = {256, 1, 1, 256, 1, 1};
    arguments.pMipInfoList = &mip;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.BindFlags = D3D10_DDI_BIND_VERTEX_BUFFER;
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    ASSERT_EQ(record->Initialize(arguments), 0u);
    DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(buffer.Get());
    ASSERT_NE(counterpart, nullptr);
    EXPECT_TRUE(counterpart->IsSubresourceDirty(0));
    EXPECT_EQ(record->m_BindFlags, static_cast<uint32_t>(D3D10_DDI_BIND_VERTEX_BUFFER));

    counterpart->AcquireSubresource(0); // a queued draw's use
    // The queued use is still outstanding, so the record goes on returning the counterpart.
    // Releasing that use deletes it, after which the pointer must not be followed.
    record->ReleaseAllUses(*counterpart);
    EXPECT_EQ(record->GetCpuResource(), counterpart);
    record->ReleaseCpuResource(*counterpart, 0);
    EXPECT_EQ(record->GetCpuResource(), nullptr);
    EXPECT_EQ(SCloakingResource::GetCounterpartOf(buffer.Get()), nullptr);
}

TEST(PassThroughDevice, ItsInnerDeviceComputesOnTheCpuOnlyForDirect3D11OnAnAdapterThatDoes)
{
    struct SCase {
        uint32_t Interface;
        bool AdapterComputesOnCpu;
        bool Expected;
    };
    // Both 0xB interfaces follow the adapter's capability, 0xA000A gives false even where the
    // adapter has it, and the last case shows that the interface alone is not enough.
    for (const SCase& c : {SCase{0xB000B, true, true}, SCase{0xB000A, true, true}, SCase{0xA000A, true, false},
                           SCase{0xB000B, false, false}}) {
        Tests::SDeviceFixture fixture("ryss0", c.Interface);
        fixture.Adapter.Info.Set(Platform::Capability::CpuComputeShaders, c.AdapterComputesOnCpu);
        CRef<CPassThroughDevice> device = Plinth::MakeRef<CPassThroughDevice>();
        ASSERT_EQ(device->Initialize(fixture.Adapter, fixture.Arguments), S_OK);
        EXPECT_EQ(device->HasCpuCompute(), c.Expected) << std::hex << c.Interface;
        EXPECT_EQ(device->GetLock()->pDevice->HasCpuCompute(), c.Expected);
        EXPECT_FALSE(device->GetLock()->pDevice->HasCpuGeometry());
        // Call scopes over this lock enter nothing, as the first test shows for a disabled lock.
        EXPECT_FALSE(device->GetLock()->Enabled);
        // A buffer made through the device is the inner device's.
        const std::vector<uint8_t> bytes(64, 0x5A);
        D3D11DDIARG_CREATERESOURCE arguments = {};
        const D3D10DDI_MIPINFO mip = {64, 1, 1, 64, 1, 1};
        const D3D10_DDIARG_SUBRESOURCE_UP initial = {bytes.data(), 64, 64};
        arguments.pMipInfoList = &mip;
        arguments.pInitialDataUP = &initial;
        arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        arguments.BindFlags = D3D10_DDI_BIND_VERTEX_BUFFER;
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        CRef<CResource> buffer = device->CreateResource(&arguments, nullptr, nullptr);
        ASSERT_TRUE(buffer);
        // The fixture reads back through its own device pointer, which must be the inner device
        // that made the buffer.
        fixture.Device = device->GetLock()->pDevice;
        EXPECT_EQ(fixture.ReadBack(*buffer, 64), bytes);
        device->DestroyResource(std::move(buffer));
    }
}

} // namespace
