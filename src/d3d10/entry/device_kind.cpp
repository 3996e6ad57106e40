/*
 * Decides whether a new device may run geometry on the CPU, and holds two process-wide values that
 * go with that choice. SwitchingDeviceAllowed drives the work: it looks at the settings and the
 * live device count, sets up the software pipeline, checks the adapter's capability and then,
 * unless the mode is Always, asks about profile, power, processor and kernel-mode driver. The
 * first refusal ends it. InitializeCpuGeometryProcess comes last, so its once-only work waits
 * until a device has passed the rest.
 */
#include "d3d10/entry/device_kind.h"

#include "d3d10/entry/interface_version.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/settings.h"
#include "platform/computer.h"
#include "platform/registry.h"
#include "services/escapes.h"
#include "services/settings.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace D3D10 {

std::atomic<uint32_t> g_CloakingDeviceCount = 0;
// SwitchingDeviceAllowed hands its address to the software pipeline, so it must stay an object
// that lives as long as the process.
std::atomic<uint32_t> g_CpuConstantBuffers = 1;

namespace {

using Platform::Capability;

// The path buffer of the profile check: a path that fills it may have been cut short.
constexpr size_t kExecutablePathCapacity = 511;
constexpr uint32_t kProfileAllowsCpuGeometry = 1u << 1;
constexpr uint32_t kMinimumProcessorMHz = 2000;
constexpr uint32_t kMinimumProcessorCount = 2;
// The worker count when the system does not say how many processors it has.
constexpr uint32_t kDefaultWorkerCount = 2;

// The capability that a Direct3D 11 device's feature-level field asks for, or none.
std::optional<Capability> FeatureLevelCapability(uint32_t flags)
{
    // The field is three bits wide, so it yields 0 to 7; 3 to 7 name no capability, and
    // AdapterSupportsInterface then answers false.
    switch ((flags >> D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_SHIFT) & 7) {
    case 0:
        return Capability::Direct3D10_0;
    case 1:
        return Capability::Direct3D10_1;
    case 2:
        return Capability::FeatureLevel11_0;
    default:
        return std::nullopt;
    }
}

} // namespace

bool AdapterSupportsInterface(const SAdapter& adapter, uint32_t interfaceVersion, uint32_t flags)
{
    const std::optional<InterfaceFamily> family = FamilyOfInterface(interfaceVersion);
    if (!family) {
        return false;
    }
    // The flags count only for the last family; for the two Direct3D 10 families the interface
    // version alone picks the capability.
    const std::optional<Capability> needed = *family == InterfaceFamily::Direct3D10_0   ? Capability::Direct3D10_0
                                             : *family == InterfaceFamily::Direct3D10_1 ? Capability::Direct3D10_1
                                                                                        : FeatureLevelCapability(flags);
    return needed && adapter.Info.Has(*needed);
}

bool GetExecutableFileName(std::string& name)
{
    std::array<char, kExecutablePathCapacity> buffer;
    const std::string_view path = OS::ExecutablePath(buffer);
    if (path.empty()) {
        return false;
    }
    if (const size_t folder = path.rfind('\\'); folder != std::string_view::npos) {
        name = path.substr(folder + 1);
    }
    return true;
}

uint32_t ReadApplicationProfile(const SAdapter& adapter, const std::string& fileName)
{
    // For game.exe the value name is ~game.exe; the cut keeps it to 511 characters, prefix
    // included.
    const std::string value = ("~" + fileName).substr(0, kExecutablePathCapacity);
    return OS::ReadRegistryDword(OS::RegistryRoot::LocalMachine, adapter.GetRegistryKey(), value.c_str()).value_or(0);
}

bool ProfileAllowsCpuGeometry(const SAdapter& adapter)
{
    std::string name;
    // An unknown file name refuses without a registry read. Otherwise bit 1 decides: a profile of
    // 3 passes, while 1 does not, nor does an unreadable value, which counts as 0.
    return GetExecutableFileName(name) && (ReadApplicationProfile(adapter, name) & kProfileAllowsCpuGeometry) != 0;
}

bool PowerAllowsCpuGeometry()
{
    const OS::CPowerLibrary library;
    // Without the library the answer is no, even on mains power.
    if (!library.IsLoaded()) {
        return false;
    }
    const OS::PowerScheme scheme = library.GetActivePowerScheme();
    // Mains power passes whatever the scheme; with any other line status the scheme must be
    // neither PowerSaver nor Other.
    return OS::GetAcLineStatus() == OS::AcLineStatus::Online ||
           (scheme != OS::PowerScheme::PowerSaver && scheme != OS::PowerScheme::Other);
}

bool ProcessorAllowsCpuGeometry()
{
    return Services::GetProcessorMHz() >= kMinimumProcessorMHz && OS::GetProcessorCount() >= kMinimumProcessorCount;
}

bool RequestCpuGeometryConsent(const SAdapter& adapter, const D3DDDI_DEVICECALLBACKS* callbacks, HANDLE runtimeDevice)
{
    if (!callbacks || !callbacks->pfnEscapeCb) {
        return false;
    }
    Platform::SControlEscape body{.Request = Platform::ControlRequest::CpuGeometryConsent};
    const Platform::SEscapeRoute route = {runtimeDevice, adapter.Info.hRTAdapter.Get(), callbacks->pfnEscapeCb, 0, 0};
    // Both the call and the reply must agree, and a success code other than S_OK refuses too.
    return Services::SendControlEscape(body, route) == S_OK && body.CpuGeometryRefused == 0;
}

bool SwitchingDeviceAllowed(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    const Services::SDriverSettings settings = Services::GetDriverSettings();
    if (settings.EnableMaxDUDIContextsCheck != 0 && g_CloakingDeviceCount >= 1) {
        return false;
    }
    // The pipeline's pools are built whatever the later checks decide.
    if (static_cast<int32_t>(DUDI::InitializeProcessState()) < 0) {
        return false;
    }
    // The software pipeline's constant buffers take their initial data while the switch is on.
    DUDI::SetConstantBufferInitialCopySwitch(&g_CpuConstantBuffers);
    if (!AdapterSupportsInterface(adapter, arguments.Interface, arguments.Flags)) {
        return false;
    }
    switch (settings.DUDIMode) {
    case Services::DudiMode::Always:
        break;
    case Services::DudiMode::WhenQualified:
        // The operands run left to right and stop at the first refusal, so the kernel-mode driver
        // is asked only once the three local checks have passed.
        if (!ProfileAllowsCpuGeometry(adapter) || !PowerAllowsCpuGeometry() || !ProcessorAllowsCpuGeometry() ||
            !RequestCpuGeometryConsent(adapter, arguments.pKTCallbacks, arguments.hRTDevice.handle)) {
            return false;
        }
        break;
    default:
        return false;
    }
    return InitializeCpuGeometryProcess() == S_OK;
}

// Devices may be created on several threads at once: the first call runs the steps, and one that comes while they run
// waits for them.
HRESULT InitializeCpuGeometryProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static_cast<void>(DUDI::GetMachineType());
        if (DUDI::LogEnabled()) {
            DUDI::OpenLogFile();
        }
    });
    return S_OK;
}

uint32_t GetCpuGeometryWorkerCount()
{
    const uint32_t processors = DUDI::CountLogicalProcessors();
    // 0 processors gives 2 workers, 1 gives 1, 8 gives 8 and 64 gives 16.
    return std::clamp(processors == 0 ? kDefaultWorkerCount : processors, 1u, kMaxCpuGeometryWorkers);
}

} // namespace D3D10
