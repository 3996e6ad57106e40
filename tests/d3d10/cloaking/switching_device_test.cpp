#include "d3d10/cloaking/cloaking_device.h"
#include "host/kernel/posix/machine.h"
#include "tests/d3d10/device/device_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace D3D10;

struct SSwitchingRig {
    HRESULT Create()
    {
        Device = Plinth::MakeRef<CSwitchingDevice>();
        return Device ? Device->Initialize(Fixture.Adapter, Fixture.Arguments) : E_OUTOFMEMORY;
    }
    void Destroy()
    {
        if (Device) {
            Device->Teardown();
            Device = nullptr;
        }
    }

    Host::CMachine Machine;
    Tests::SDeviceFixture Fixture;
    CRef<CSwitchingDevice> Device;
};

TEST(SwitchingDevice, StartsAWorkerForEachProcessorUpToSixteen)
{
    const struct {
        uint32_t Processors, Workers;
    } cases[] = {{0, 2}, {1, 1}, {3, 3}, {16, 16}, {40, 16}};
    for (const auto& row : cases) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = row.Processors;
        ASSERT_EQ(rig.Create(), S_OK) << row.Processors;
        EXPECT_EQ(rig.Device->GetWorkerCount(), row.Workers) << row.Processors;
        EXPECT_TRUE(rig.Device->IsSynchronous());
        rig.Destroy();
    }
}

// Once the inner device stands, an initialisation that runs out of memory anywhere reports a failure, never a code
// above 0 that the creator would take for success, and the device it leaves is torn down without waiting on workers
// that never started.
TEST(SwitchingDevice, AFailedInitializationReportsAFailureAndTearsDown)
{
    const auto requestsOf = [](auto create) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        const ::Test::CFailingAllocation counter;
        EXPECT_EQ(create(rig), S_OK);
        const size_t requests = counter.Requests();
        rig.Destroy();
        return requests;
    };
    // The pass-through device makes the same inner device, with the same allocations, and nothing after it.
    const size_t innerRequests = requestsOf([](SSwitchingRig& rig) {
        const CRef<CPassThroughDevice> device = Plinth::MakeRef<CPassThroughDevice>();
        return device->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments);
    });
    const size_t requests = requestsOf([](SSwitchingRig& rig) { return rig.Create(); });
    ASSERT_GT(requests, innerRequests);
    std::set<size_t> refusals = {requests - 1};
    for (size_t index = innerRequests; index < std::min(requests, innerRequests + 64); ++index) {
        refusals.insert(index);
    }
    for (size_t index = innerRequests + 64; index < requests; index += requests / 97 + 1) {
        refusals.insert(index);
    }
    std::set<HRESULT> results;
    for (const size_t index : refusals) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        HRESULT result = S_OK;
        {
            const ::Test::CFailingAllocation failure(index);
            result = rig.Create();
        }
        EXPECT_TRUE(result == S_OK || result < 0) << index << " " << std::hex << result;
        results.insert(result);
        rig.Destroy();
    }
    EXPECT_TRUE(results.contains(E_OUTOFMEMORY));
}

} // namespace

namespace {

// The counterpart of a query is made after the inner device's query: refusing its allocation leaves the pass-through
// device a query that counts only on the graphics processor, while the switching device, whose draws would feed the
// missing counterpart, fails the creation and reports it.
TEST(CloakingDevices, AQueryWithoutItsCounterpartIsKeptOnlyByThePassThroughDevice)
{
    const D3D10DDIARG_CREATEQUERY statistics = {D3D11DDI_QUERY_PIPELINESTATS, 0};
    for (const bool switching : {false, true}) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        CRef<IDevice> device;
        if (switching) {
            ASSERT_EQ(rig.Create(), S_OK);
            device = rig.Device;
        } else {
            const CRef<CPassThroughDevice> passThrough = Plinth::MakeRef<CPassThroughDevice>();
            ASSERT_EQ(passThrough->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments), S_OK);
            device = passThrough;
        }
        size_t innerRequests = 0;
        {
            const ::Test::CFailingAllocation counter;
            CRef<CQuery> query = rig.Fixture.Device->CreateQuery(&statistics, nullptr);
            innerRequests = counter.Requests();
            rig.Fixture.Device->DestroyQuery(std::move(query));
        }
        CRef<CQuery> query;
        {
            const ::Test::CFailingAllocation failure(innerRequests);
            query = device->CreateQuery(&statistics, nullptr);
            EXPECT_TRUE(failure.Struck());
        }
        EXPECT_EQ(query != nullptr, !switching) << switching;
        if (query) {
            EXPECT_FALSE(query->CpuQuery);
            device->DestroyQuery(std::move(query));
        }
        EXPECT_EQ(rig.Fixture.RuntimeErrors, switching ? std::vector<HRESULT>{E_OUTOFMEMORY} : std::vector<HRESULT>{});
        device = nullptr;
        rig.Destroy();
    }
}

} // namespace
