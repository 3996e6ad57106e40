/*
 * Checks how an executable's name and a registry switch select an application profile, and what
 * each profile changes in the driver's function tables. SDriverFunctions stands for the driver,
 * and the fixture plays the runtime: it sets up the machine, installs the shim, asks for the
 * private device size, and creates and closes through the adapter table. Since the shim replaces
 * table entries in place, the tests compare those entries with the driver's own functions. The
 * second word of the private device memory shows whether a device got a layer.
 */
#include "d3d10/entry/application_shim.h"
#include "host/kernel/posix/machine.h"
#include "orrin3d/compiler/passes/compiler_options.h"

#include <gmock/gmock.h>

#include <cstring>

namespace Tests {
namespace {

using namespace D3D10;
using OS::RegistryRoot;

constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Video\\{0000}\\0000";

// The adapter functions that the shim wraps, as the driver's own: they note their calls and write one table entry.
struct SDriverFunctions {
    // Table entries are plain functions without an object, so their notes are static. The fixture
    // resets both counters for each test.
    static inline uint32_t Created = 0;
    static inline uint32_t Closed = 0;

    // Eight bytes are one pointer in a 64-bit build. What the shim asks for comes on top of this.
    static size_t CalcPrivateDeviceSize(D3D10DDI_HADAPTER, const D3D10DDIARG_CALCPRIVATEDEVICESIZE*) { return 8; }
    static HRESULT CreateDevice(D3D10DDI_HADAPTER, D3D10DDIARG_CREATEDEVICE* arguments)
    {
        ++Created;
        arguments->p11DeviceFuncs->pfnCreateComputeShader = CreateComputeShader;
        arguments->p11DeviceFuncs->pfnDestroyDevice = DestroyDevice;
        arguments->p11DeviceFuncs->pfnFlush = Flush;
        return S_OK;
    }
    static HRESULT CloseAdapter(D3D10DDI_HADAPTER)
    {
        ++Closed;
        return S_OK;
    }
    static void CreateComputeShader(D3D10DDI_HDEVICE, const uint32_t* code, D3D10DDI_HSHADER, D3D10DDI_HRTSHADER)
    {
        LastCode = code;
    }
    static void DestroyDevice(D3D10DDI_HDEVICE) {}
    static void Flush(D3D10DDI_HDEVICE) {}
    static inline const uint32_t* LastCode = nullptr;
};

class ApplicationShim : public testing::Test {
protected:
    ApplicationShim()
    {
        std::strcpy(m_Adapter.Info.DriverRegistryPath, (std::string("\\REGISTRY\\MACHINE\\") + kDriverKey).c_str());
        // The shim reaches this table through m_Open, so later calls through m_Functions meet
        // whatever it installed.
        m_Functions = {SDriverFunctions::CalcPrivateDeviceSize, SDriverFunctions::CreateDevice,
                       SDriverFunctions::CloseAdapter};
        m_Open.hAdapter = {&m_Adapter};
        m_Open.pAdapterFuncs = &m_Functions;
        SDriverFunctions::Created = SDriverFunctions::Closed = 0;
    }

    void Run(const std::string& executable, std::optional<uint32_t> switchValue)
    {
        m_Machine.ExecutablePath = executable;
        if (switchValue) {
            // Without a backslash find_last_of gives npos, and adding 1 wraps to 0, so the whole
            // string counts as the file name.
            const std::string file = executable.substr(executable.find_last_of('\\') + 1);
            m_Machine.WriteRegistryDword(RegistryRoot::LocalMachine, kDriverKey, ("@" + file).c_str(), *switchValue);
        }
    }

    HRESULT CreateDevice(uint32_t interface)
    {
        D3D10DDIARG_CREATEDEVICE arguments = {};
        arguments.Interface = interface;
        arguments.Version = 0x20009;
        arguments.p11DeviceFuncs = &m_Table;
        arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = &m_Dxgi;
        // The size is asked through the table before the device is created, as the runtime does,
        // so the shim can add its slot to the driver's bytes.
        const D3D10DDIARG_CALCPRIVATEDEVICESIZE question = {interface, arguments.Version, 0};
        // Every word is cleared for each device, so a null second word afterwards means that no
        // layer was attached.
        m_Private.assign(m_Functions.pfnCalcPrivateDeviceSize(m_Open.hAdapter, &question) / sizeof(void*), nullptr);
        arguments.hDrvDevice = {m_Private.data()};
        return m_Functions.pfnCreateDevice(m_Open.hAdapter, &arguments);
    }

    // Goes through the device table and not straight to the driver, so that a layer gets the
    // chance to free itself.
    void DestroyDevice() { m_Table.pfnDestroyDevice({m_Private.data()}); }

    Host::CMachine m_Machine;
    SAdapter m_Adapter = {};
    D3D10DDI_ADAPTERFUNCS m_Functions = {};
    D3D10DDIARG_OPENADAPTER m_Open = {};
    D3D11DDI_DEVICEFUNCS m_Table = {};
    DXGI1_1_DDI_BASE_FUNCTIONS m_Dxgi = {};
    std::vector<void*> m_Private;
};

TEST_F(ApplicationShim, AListedApplicationGetsItsProfileOnlyWithItsSwitchOn)
{
    const struct {
        std::string Executable;
        std::optional<uint32_t> Switch;
        ApplicationProfile Profile;
    } cases[] = {
        {"C:\\Games\\BF3.exe", 1, ApplicationProfile::SubstituteComputeShader},
        {"C:\\Games\\bf3.EXE", 0, ApplicationProfile::None},
        {"C:\\Games\\bf3.exe", std::nullopt, ApplicationProfile::None},
        {"D:\\Valmoran.exe", 7, ApplicationProfile::Forwarding},
        {"C:\\Civ\\CivilizationV_DX11.exe", 1, ApplicationProfile::NoEarlyDiscard},
        {"C:\\Civ\\CivilizationV.exe", 1, ApplicationProfile::None},
        {"C:\\bf3\\other.exe", 1, ApplicationProfile::None},
        {"", 1, ApplicationProfile::None},
        {"C:\\" + std::string(300, 'x') + "\\bf3.exe", 1, ApplicationProfile::None},
    };
    // The rows show that case is ignored, that the file name decides and not a folder called bf3,
    // and that a missing switch is the same as 0 while 7 counts as on. The last path has 3 + 300 +
    // 8 = 311 characters, more than MAX_PATH's 260, and gets no profile although its file name and
    // switch would fit.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Executable);
        // A new machine for each row keeps switches written for earlier rows out of the lookup.
        Host::CMachine machine;
        machine.ExecutablePath = row.Executable;
        if (row.Switch) {
            // For the empty path rfind gives npos, which wraps to 0 as above, and the value is
            // then named just "@".
            const std::string file = row.Executable.substr(row.Executable.rfind('\\') + 1);
            machine.WriteRegistryDword(RegistryRoot::LocalMachine, kDriverKey, ("@" + file).c_str(), *row.Switch);
        }
        EXPECT_EQ(LookupApplicationProfile(m_Adapter), row.Profile);
    }
}

TEST_F(ApplicationShim, WithoutAProfileTheAdapterStaysAsItIs)
{
    // The switch is on, but the name is not a listed one, so the switch alone does not bring a
    // profile.
    Run("C:\\Games\\game.exe", 1);
    // A copy, because an installed shim would change the table in place.
    const D3D10DDI_ADAPTERFUNCS before = m_Functions;
    EXPECT_EQ(InstallApplicationShim(m_Open, &m_Adapter), 0u);
    EXPECT_EQ(m_Functions.pfnCreateDevice, before.pfnCreateDevice);
    EXPECT_EQ(m_Adapter.pShimRecord, nullptr);
    // Installing without a profile counts as success with 0, while a null adapter is answered with
    // 1.
    EXPECT_EQ(InstallApplicationShim(m_Open, nullptr), 1u);
}

TEST_F(ApplicationShim, TheForwardingProfileWrapsEveryDeviceAndAsksForItsSlot)
{
    Run("C:\\Valmoran.exe", 1);
    ASSERT_EQ(InstallApplicationShim(m_Open, &m_Adapter), 0u);
    ASSERT_NE(m_Adapter.pShimRecord, nullptr);
    EXPECT_NE(m_Functions.pfnCreateDevice, SDriverFunctions::CreateDevice);

    ASSERT_EQ(CreateDevice(0xB000B), S_OK);
    // Two words: the driver's 8 bytes and one pointer for the layer.
    EXPECT_EQ(m_Private.size(), 2u);
    EXPECT_EQ(SDriverFunctions::Created, 1u);
    ASSERT_NE(m_Private[1], nullptr);
    // The runtime's table leads through the layer to the driver's entries.
    EXPECT_NE(m_Table.pfnFlush, SDriverFunctions::Flush);
    // The layer keeps the driver's original entries, which its own entries need to pass calls on.
    EXPECT_EQ(static_cast<SDeviceLayer*>(m_Private[1])->Saved.For11.pfnFlush, SDriverFunctions::Flush);
    DestroyDevice(); // frees the layer, which the sanitizer would otherwise report

    EXPECT_EQ(m_Functions.pfnCloseAdapter(m_Open.hAdapter), S_OK);
    EXPECT_EQ(SDriverFunctions::Closed, 1u);
    // Closing passes the call to the driver and also clears the adapter's record of the shim.
    EXPECT_EQ(m_Adapter.pShimRecord, nullptr);
}

TEST_F(ApplicationShim, TheComputeShaderProfileHooksOnlyDirect3D11Devices)
{
    Run("C:\\bf3.exe", 1);
    ASSERT_EQ(InstallApplicationShim(m_Open, &m_Adapter), 0u);

    ASSERT_EQ(CreateDevice(0xA0004), S_OK);
    // The slot is there, since the size was asked through the shim, but a device of this older
    // interface leaves it empty and keeps the driver's entry.
    EXPECT_EQ(m_Private[1], nullptr);
    EXPECT_EQ(m_Table.pfnCreateComputeShader, SDriverFunctions::CreateComputeShader);

    ASSERT_EQ(CreateDevice(0xB000A), S_OK);
    ASSERT_NE(m_Private[1], nullptr);
    EXPECT_NE(m_Table.pfnCreateComputeShader, SDriverFunctions::CreateComputeShader);
    // Flush stays the driver's own entry, so this profile does not wrap the table as the
    // forwarding one does.
    EXPECT_EQ(m_Table.pfnFlush, SDriverFunctions::Flush);
    // A shader of the known length whose hash differs goes on unchanged, as does any other.
    std::vector<uint32_t> code(kKnownComputeShaderLength, 0);
    // The second token of a shader program holds its length in 32-bit words. The vector has just
    // that many, so reading the stated length stays inside it.
    code[1] = kKnownComputeShaderLength;
    EXPECT_FALSE(IsKnownComputeShader(code.data()));
    EXPECT_FALSE(IsKnownComputeShader(nullptr));
    m_Table.pfnCreateComputeShader({m_Private.data()}, code.data(), {}, {});
    // The same pointer arrives at the driver, so the code was neither copied nor replaced.
    EXPECT_EQ(SDriverFunctions::LastCode, code.data());
    DestroyDevice();
    EXPECT_EQ(m_Functions.pfnCloseAdapter(m_Open.hAdapter), S_OK);
}

// The change lasts for the rest of the process, as the profile wants.
TEST_F(ApplicationShim, TheCompilerProfileSwitchesOnePassOffForTheProcess)
{
    Run("C:\\CivilizationV_DX11.exe", 1);
    ASSERT_EQ(InstallApplicationShim(m_Open, &m_Adapter), 0u);
    // Taken after the installation and before the device exists, because creating the device is
    // what changes the options.
    const Orrin3D::SShaderCompilerOptions before = Orrin3D::GetDefaultShaderCompilerOptions();
    ASSERT_EQ(CreateDevice(0xB000B), S_OK);
    const Orrin3D::SShaderCompilerOptions after = Orrin3D::GetDefaultShaderCompilerOptions();
    // One bit is cleared and the others must keep their values. The comparison also holds if the
    // bit was already clear.
    EXPECT_EQ(after.Flags, before.Flags & ~static_cast<uint32_t>(Orrin3D::ShaderPass::EarlyDiscard));
    // The profile works through the compiler options alone, so the device gets no layer.
    EXPECT_EQ(m_Private[1], nullptr);
    EXPECT_EQ(m_Functions.pfnCloseAdapter(m_Open.hAdapter), S_OK);
}

} // namespace
} // namespace Tests
