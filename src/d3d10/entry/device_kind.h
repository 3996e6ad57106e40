// The choice between the two cloaking devices: the switching device when the settings, the adapter, the
// application's profile, the power supply, the processor and the kernel-mode driver all allow geometry on the CPU,
// and the pass-through device otherwise.
#pragma once

#include "d3d10/entry/adapter.h"
#include "platform/ddi/adapter.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace D3D10 {

// Whether the adapter offers the feature level that the interface and its creation flags ask for.
bool AdapterSupportsInterface(const SAdapter& adapter, uint32_t interfaceVersion, uint32_t flags);

// The executable's file name, extension included; false when its path is unknown or too long to be sure of.
bool GetExecutableFileName(std::string& name);
// The value "~" and the file name under the driver's key; 0 when it cannot be read.
uint32_t ReadApplicationProfile(const SAdapter& adapter, const std::string& fileName);
// The application's profile lets geometry run on the CPU.
bool ProfileAllowsCpuGeometry(const SAdapter& adapter);

// On mains power, or on battery with a scheme other than power saver.
bool PowerAllowsCpuGeometry();
// Fast enough and more than one logical processor.
bool ProcessorAllowsCpuGeometry();
// Asks the kernel-mode driver, through the runtime's escape callback of the device being made.
bool RequestCpuGeometryConsent(const SAdapter& adapter, const D3DDDI_DEVICECALLBACKS* callbacks, HANDLE runtimeDevice);

// Every check of the choice of a switching device, in their order; the first that fails decides.
bool SwitchingDeviceAllowed(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);

// Once per process, before the first switching device: the lane count record and the pipeline's log. 0 or a failure;
// only the first call can fail.
HRESULT InitializeCpuGeometryProcess();

// Workers a switching device starts: one a logical processor, 2 when the system does not say, at most 16.
constexpr uint32_t kMaxCpuGeometryWorkers = 16;
uint32_t GetCpuGeometryWorkerCount();

// Live switching devices.
extern std::atomic<uint32_t> g_CloakingDeviceCount;
// While 1, switching devices keep dynamic constant buffers in CPU memory and update them through their queued work.
// The first pass-through device turns it off for the rest of the process.
extern std::atomic<uint32_t> g_CpuConstantBuffers;

} // namespace D3D10
