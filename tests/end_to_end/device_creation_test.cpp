/*
 * These tests drive device creation through the driver's function tables, as a runtime would.
 * SDeviceHandle owns the memory that the driver writes to: the private handle storage, the device
 * table and the DXGI table. Its Create asks the adapter for the private size, then passes pointers
 * to its own members to pfnCreateDevice, and the tests read the results back from those members.
 * An adapter comes from the fixture's driver and a kernel with a chosen profile, and a handle
 * needs that kernel for its session. The cases cover table contents, refused allocations, the
 * registry indicator, and format and counter answers.
 */
#include "host/kernel/posix/machine.h"
#include "host/kernel/session.h"
#include "host/runtime/adapter.h"
#include "host/runtime/core_layer.h"
#include "platform/ddi/device_functions.h"
#include "tests/support/failing_allocation.h"

#include <bit>
#include <cstring>
#include <gmock/gmock.h>
#include <set>

namespace Host {
namespace {

using testing::Each;
using testing::NotNull;

constexpr uint32_t kDirect3D11Flags = 2u << D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_SHIFT;

// The runtime's side of one device handle, filled by CreateDevice and nothing else.
struct SDeviceHandle {
    explicit SDeviceHandle(CKernel& kernel) : Session(kernel) {}

    // Returns the driver's own result unchanged. Nothing in this struct destroys the device again,
    // so a test that gets S_OK has to call pfnDestroyDevice itself while the handle still exists.
    HRESULT Create(const CAdapter& adapter, uint32_t interface, uint32_t version)
    {
        const D3D10DDIARG_CALCPRIVATEDEVICESIZE question = {interface, version, 0};
        // The fill must come before the arguments are built, because Handle() takes the address of
        // this storage and assign may move it. The 0xCD pattern also serves as a witness: bytes
        // that still hold it afterwards were not changed by the driver.
        Private.assign(adapter.Functions().pfnCalcPrivateDeviceSize(adapter.Handle(), &question), std::byte{0xCD});
        // The table pointers lead into this object, so what the driver fills in lands in Tables
        // and Dxgi. The last field depends on the major number in the upper half of the interface:
        // 0xB000B >> 16 is 11 and gets the flags, 0xA000A >> 16 is 10 and gets 0.
        D3D10DDIARG_CREATEDEVICE arguments = {{Session.Handle()},
                                              interface,
                                              version,
                                              &CKernelSession::DeviceCallbacks(),
                                              {&Tables.For10_0},
                                              Handle(),
                                              {&DxgiCallbacks, {&Dxgi}},
                                              Layer.Handle(),
                                              {&CCoreLayer::Callbacks()},
                                              interface >> 16 == 11 ? kDirect3D11Flags : 0};
        return adapter.Functions().pfnCreateDevice(adapter.Handle(), &arguments);
    }

    D3D10DDI_HDEVICE Handle() { return {Private.data()}; }
    // Reads the pointer that the driver keeps at the start of the private storage. It is
    // meaningful only after a successful Create: before Create there is no storage to read, and
    // after a failed one the bytes may still be the 0xCD fill.
    void* Device() const { return *reinterpret_cast<void* const*>(Private.data()); }

    CKernelSession Session;
    CCoreLayer Layer;
    union {
        // Starting from zero lets a test tell an entry that the driver filled from one it left
        // alone.
        D3D11DDI_DEVICEFUNCS For11 = {};
        D3D10_1DDI_DEVICEFUNCS For10_1;
        D3D10DDI_DEVICEFUNCS For10_0;
    } Tables;
    DXGI_DDI_BASE_CALLBACKS DxgiCallbacks = {CKernelSession::PresentCallback};
    DXGI1_1_DDI_BASE_FUNCTIONS Dxgi = {};
    std::vector<std::byte> Private;
};

// The number of entries that each interface's table has.
size_t TableSize(uint32_t interface)
{
    switch (interface) {
    case 0xB000A:
    case 0xB000B:
        return sizeof(D3D11DDI_DEVICEFUNCS) / sizeof(void*);
    case 0xA0002:
    case 0xA0004:
    case 0xA0007:
    case 0xA000A:
        return sizeof(D3D10_1DDI_DEVICEFUNCS) / sizeof(void*);
    // 0xA0000 and 0xA0001 end here, as does any value not listed above.
    default:
        return sizeof(D3D10DDI_DEVICEFUNCS) / sizeof(void*);
    }
}

// Copies the table's bytes instead of naming a union member, so one function serves all three
// layouts. The count must not go beyond the union, whose size is the limit of the copy.
std::vector<void*> EntriesOf(const SDeviceHandle& device, size_t count)
{
    std::vector<void*> entries(count);
    std::memcpy(entries.data(), &device.Tables, count * sizeof(void*));
    return entries;
}

class DeviceCreation : public testing::Test {
protected:
    // Declared before the driver, so the machine is constructed first and destroyed last.
    CMachine m_Machine;
    CDriver m_Driver;
};

TEST_F(DeviceCreation, EveryOfferedInterfaceMakesADeviceWithAFullTable)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        CKernel kernel(profile);
        const CAdapter adapter(m_Driver, kernel);
        const std::vector<SInterfaceVersion> versions = adapter.SupportedVersions();
        // With an empty list the loop below would check nothing and the test would still pass.
        ASSERT_FALSE(versions.empty());
        for (const SInterfaceVersion& version : versions) {
            SCOPED_TRACE(testing::Message() << profile << " " << std::hex << version.Interface);
            SDeviceHandle device(kernel);
            // The OR sets bits 0 and 3, so the low part of the version is at least 9 whatever the
            // adapter reported; 6000, for example, becomes 6009.
            ASSERT_EQ(device.Create(adapter, version.Interface, version.Version | 9), S_OK);
            ASSERT_NE(device.Device(), nullptr);
            const size_t entries = TableSize(version.Interface);
            EXPECT_EQ(device.Private.size(), sizeof(void*));
            EXPECT_THAT(EntriesOf(device, entries), Each(NotNull()));
            // Nothing is written behind the family's table.
            if (entries < sizeof(D3D11DDI_DEVICEFUNCS) / sizeof(void*)) {
                // Reads one entry past the family's table. The condition above keeps that read
                // inside the union, and the entry is null only if the driver left the initial zero
                // there.
                EXPECT_EQ(EntriesOf(device, entries + 1).back(), nullptr);
            }
            using BaseTable = std::array<void*, 7>;
            // The cast keeps just the base part of the DXGI table. bit_cast compiles only when the
            // sizes match, so a base table that is not exactly seven pointers long stops the
            // build.
            EXPECT_THAT(std::bit_cast<BaseTable>(static_cast<DXGI_DDI_BASE_FUNCTIONS>(device.Dxgi)), Each(NotNull()));
            // The calls go through the 10.0 view for every interface, which relies on these two
            // entries having the same position in all three tables.
            device.Tables.For10_0.pfnFlush(device.Handle());
            device.Tables.For10_0.pfnDestroyDevice(device.Handle());
            // Destroying must clear the pointer in the private storage, which itself still belongs
            // to the handle.
            EXPECT_EQ(device.Device(), nullptr);
            EXPECT_TRUE(device.Layer.TakeErrors().empty());
        }
    }
}

TEST_F(DeviceCreation, AnUnknownInterfaceMakesNoDeviceButGetsTheDxgiTable)
{
    CKernel kernel("ryss0");
    const CAdapter adapter(m_Driver, kernel);
    SDeviceHandle device(kernel);
    EXPECT_EQ(device.Create(adapter, 0xC0000, 9), E_FAIL);
    // The table started as zeros, so a null first entry shows that the driver put no function
    // there.
    EXPECT_THAT(EntriesOf(device, 1), Each(nullptr));
    EXPECT_NE(device.Dxgi.pfnResolveSharedResource, nullptr);
}

TEST_F(DeviceCreation, TheEighthDxgiFunctionNeedsARecentRuntime)
{
    CKernel kernel("ryss0");
    const CAdapter adapter(m_Driver, kernel);
    const struct {
        uint32_t Interface, Version;
        // The limit depends on the interface: 6008 is too low for 0xA0001, while 9 is enough for
        // 0xB000B. The upper half, 0x20000, is the same in every row, so only the low number
        // varies within an interface.
        bool Resolves;
    } cases[] = {{0xA0001, 6009, true}, {0xA0001, 6008, false}, {0xB000B, 9, true}, {0xB000A, 8, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.Interface << " " << std::dec << row.Version);
        SDeviceHandle device(kernel);
        ASSERT_EQ(device.Create(adapter, row.Interface, 0x20000 | row.Version), S_OK);
        EXPECT_EQ(device.Dxgi.pfnResolveSharedResource != nullptr, row.Resolves);
        device.Tables.For10_0.pfnDestroyDevice(device.Handle());
    }
}

TEST_F(DeviceCreation, AFailedCreationLeavesTheHandleEmptyAndTheAdapterUsable)
{
    CKernel kernel("ryss5");
    const CAdapter adapter(m_Driver, kernel);
    // Every allocation of the creation, from the first on, fails in turn; each leaves the handle as it was, and the
    // kernel's session finds nothing leaked.
    bool created = false;
    for (uint32_t failing = 0; !created; ++failing) {
        SDeviceHandle device(kernel);
        HRESULT result = S_OK;
        {
            // The handle is built before this block and checked after it, so only the Create call
            // runs during this object's lifetime.
            const ::Test::CFailingAllocation failure(failing);
            result = device.Create(adapter, 0xB000B, 0x20009);
        }
        // The first S_OK ends the loop, and that device is destroyed like any other.
        created = result == S_OK;
        if (created) {
            device.Tables.For10_0.pfnDestroyDevice(device.Handle());
        } else {
            EXPECT_EQ(result, E_OUTOFMEMORY) << failing;
            EXPECT_THAT(device.Private, Each(std::byte{0xCD})) << failing;
        }
    }
}

// The kind of device that a process last ended, as tools read it: a cloaking device (1) with no settings, and a plain
// one (0) only where the cloaking device could not be made and creation fell back to a plain device.
TEST_F(DeviceCreation, TheDeviceKindIsLeftForToolsWhenAsked)
{
    // Written before the kernel, adapter and devices exist, so each of them finds the value
    // already in place.
    m_Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10",
                                 "EnableDX10RegistryIndicator", 1);
    CKernel kernel("ryss5");
    const CAdapter adapter(m_Driver, kernel);
    // Destroys the device and then reads the value, so it can be called once per device. A missing
    // value or one of the wrong size returns 0xDEAD, which matches neither 0 nor 1.
    const auto kindAfter = [&](SDeviceHandle& device) {
        device.Tables.For10_0.pfnDestroyDevice(device.Handle());
        const auto value = m_Machine.FindRegistryValue(OS::RegistryRoot::CurrentUser, "Software\\Norvane\\VEXA\\DUDI10",
                                                       "CloakingIndicator");
        uint32_t kind = 0xDEAD;
        if (value && value->size() == sizeof(kind)) {
            std::memcpy(&kind, value->data(), sizeof(kind));
        }
        return kind;
    };
    size_t requests = 0;
    for (const uint32_t interface : {0xA0000u, 0xA000Au, 0xB000Bu}) {
        SDeviceHandle device(kernel);
        const ::Test::CFailingAllocation counter;
        ASSERT_EQ(device.Create(adapter, interface, 0x20009), S_OK);
        // Taken before the device is destroyed, so the count covers the creation and not the
        // teardown or the registry lookup. Each pass overwrites it, and the loop further down
        // needs the number for 0xB000B, so that interface has to stay last in the list.
        requests = counter.Requests();
        EXPECT_EQ(kindAfter(device), 1u) << std::hex << interface;
    }
    // Each allocation of a creation refused in turn: some refusals leave a plain device, and none an empty handle
    // with success.
    std::set<uint32_t> kinds;
    for (size_t failing = 0; failing < requests; ++failing) {
        SDeviceHandle device(kernel);
        HRESULT result = S_OK;
        {
            const ::Test::CFailingAllocation failure(failing);
            result = device.Create(adapter, 0xB000B, 0x20009);
        }
        if (result == S_OK) {
            kinds.insert(kindAfter(device));
        } else {
            EXPECT_EQ(result, E_OUTOFMEMORY) << failing;
        }
    }
    // At least one refusal must have led to the plain device; otherwise the fallback was never
    // reached.
    EXPECT_TRUE(kinds.contains(0));
}

// The answers of the capability tables, written out for a few formats of each kind.
TEST_F(DeviceCreation, FormatAnswersFollowTheProductFamily)
{
    const struct {
        const char* Profile;
        uint32_t Rgba8, Rgba16Snorm, Depth, Rgba8Msaa8;
    } cases[] = {
        {"welk", 0x1F, 0x1B, 0x8, 0},
        {"ryss0", 0x1F, 0x1B, 0x8, 1},
        {"ryss5", 0x1F, 0x1B, 0x8, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Profile);
        CKernel kernel(row.Profile);
        const CAdapter adapter(m_Driver, kernel);
        SDeviceHandle device(kernel);
        ASSERT_EQ(device.Create(adapter, 0xA0002, 0x10000 | 6009), S_OK);
        const D3D10_1DDI_DEVICEFUNCS& table = device.Tables.For10_1;
        const auto support = [&](DXGI_FORMAT format) {
            // The answer comes back only through the pointer. Starting from 0xDEAD shows that the
            // driver really writes 0 for an unsupported format instead of leaving the variable
            // alone.
            uint32_t answer = 0xDEAD;
            table.pfnCheckFormatSupport(device.Handle(), format, &answer);
            return answer;
        };
        const auto levels = [&](DXGI_FORMAT format, uint32_t samples) {
            uint32_t answer = 0xDEAD;
            table.pfnCheckMultisampleQualityLevels(device.Handle(), format, samples, &answer);
            return answer;
        };
        EXPECT_EQ(support(DXGI_FORMAT_R8G8B8A8_UNORM), row.Rgba8);
        EXPECT_EQ(support(DXGI_FORMAT_R16G16B16A16_SNORM), row.Rgba16Snorm);
        EXPECT_EQ(support(DXGI_FORMAT_D24_UNORM_S8_UINT), row.Depth);
        EXPECT_EQ(support(DXGI_FORMAT_UNKNOWN), 0u);
        // 100 is one past DXGI_FORMAT_BC7_UNORM_SRGB, which is 99.
        EXPECT_EQ(support(static_cast<DXGI_FORMAT>(100)), 0u);
        EXPECT_EQ(levels(DXGI_FORMAT_R8G8B8A8_UNORM, 1), 1u);
        // One sample counts as a single quality level even for a format that supports nothing
        // else.
        EXPECT_EQ(levels(DXGI_FORMAT_UNKNOWN, 1), 1u);
        EXPECT_EQ(levels(DXGI_FORMAT_R8G8B8A8_UNORM, 4), 1u);
        EXPECT_EQ(levels(DXGI_FORMAT_R8G8B8A8_UNORM, 8), row.Rgba8Msaa8);
        // Neither count is a usable one: 3 is not a power of two, and 33 is one above Direct3D's
        // maximum of 32. Both must give 0 rather than an error or an untouched answer.
        EXPECT_EQ(levels(DXGI_FORMAT_R8G8B8A8_UNORM, 3), 0u);
        EXPECT_EQ(levels(DXGI_FORMAT_R8G8B8A8_UNORM, 33), 0u);
        table.pfnDestroyDevice(device.Handle());
    }
}

// Welk and Ryss each list seven device-dependent counters: Ryss's eighth kind, the kernel dump, is no query that a
// device makes, so the list ends before it. Each device answers its own, also after a device of the other generation
// has answered in the same process.
TEST_F(DeviceCreation, CounterAnswersFollowTheGeneration)
{
    const struct {
        const char* Profile;
        D3D10DDI_QUERY LastCounter;
    } cases[] = {
        {"ryss0", static_cast<D3D10DDI_QUERY>(0x40000006)},
        {"welk", static_cast<D3D10DDI_QUERY>(0x40000006)},
        {"ryss5", static_cast<D3D10DDI_QUERY>(0x40000006)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Profile);
        CKernel kernel(row.Profile);
        const CAdapter adapter(m_Driver, kernel);
        SDeviceHandle device(kernel);
        ASSERT_EQ(device.Create(adapter, 0xA0000, 0x40000), S_OK);
        D3D10DDI_COUNTER_INFO info = {};
        device.Tables.For10_0.pfnCheckCounterInfo(device.Handle(), &info);
        EXPECT_EQ(info.LastDeviceDependentCounter, row.LastCounter);
        EXPECT_EQ(info.NumSimultaneousCounters, 50000u);
        EXPECT_EQ(info.NumDetectableParallelUnits, 1u);
        device.Tables.For10_0.pfnDestroyDevice(device.Handle());
    }
}

} // namespace
} // namespace Host
