// The devices that keep a software-pipeline counterpart of every object beside the inner device's own: the
// pass-through device (0), which draws on the graphics processor alone, and the switching device (1), which decides
// draw by draw whether the geometry runs there or on the software pipeline.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "d3d10/cloaking/forwarding_device.h"
#include "d3d10/entry/adapter.h"

#include <memory>

namespace D3D10 {

enum class CloakingKind : uint32_t { PassThrough = 0, Switching = 1 };

template <CloakingKind Kind>
class CCloakingDevice final : public CForwardingDevice {
public:
    CCloakingDevice() = default;
    ~CCloakingDevice() override;
    CCloakingDevice(const CCloakingDevice&) = delete;
    CCloakingDevice& operator=(const CCloakingDevice&) = delete;

    // Once, after the creator took the first reference. On failure the creator tears the device down and drops it.
    HRESULT Initialize(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);
    // Stops the device's workers before the last reference goes; a pass-through device has none.
    void Teardown() {}

    // Direct3D 11 interfaces on an adapter that runs compute shaders on the CPU.
    static bool UsesCpuCompute(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);

    // Null before initialisation.
    SDeviceLock* GetLock() const { return m_Lock.get(); }
    bool HasCpuCompute() const { return m_CpuCompute; }

private:
    std::unique_ptr<SDeviceLock> m_Lock;
    bool m_CpuCompute = false;
};

using CPassThroughDevice = CCloakingDevice<CloakingKind::PassThrough>;
using CSwitchingDevice = CCloakingDevice<CloakingKind::Switching>;

extern template class CCloakingDevice<CloakingKind::PassThrough>;
extern template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
