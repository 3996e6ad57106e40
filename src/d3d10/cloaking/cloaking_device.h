// The devices that keep a software-pipeline counterpart of every object beside the inner device's own: the
// pass-through device (0), which draws on the graphics processor alone, and the switching device (1), which decides
// draw by draw whether the geometry runs there or on the software pipeline.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "d3d10/cloaking/draw_record.h"
#include "d3d10/cloaking/forwarding_device.h"
#include "d3d10/entry/adapter.h"
#include "dudi/objects/draw_state.h"

#include <array>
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
    // Every draw function's call, drawn or skipped.
    uint64_t GetDrawCount() const { return m_DrawCount; }
    // 0 before the first draw, then the path of the last one.
    uint32_t GetCurrentPath() const { return m_CurrentPath; }

    // The path codes of a draw.
    static constexpr uint32_t kCpuPath = 1;
    static constexpr uint32_t kGpuPath = 2;

    void VsSetShader(CShader* shader) override;
    void GsSetShader(CShader* shader) override;
    void PsSetShader(CShader* shader) override;
    void HsSetShader(CShader* shader) override;
    void DsSetShader(CShader* shader) override;
    void VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;

    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override;
    void DrawAuto() override;
    void DrawInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset) override;

private:
    // Chooses the path of the draw in the draw record and brings the device onto it.
    uint32_t DecideCpuPath();
    void SwitchDeviceMode(uint32_t path);
    // Describes the draw, decides its path, counts it for the metrics tool and runs `drawOnGpu` on the hardware path.
    template <typename TDraw>
    void RunDraw(const SDrawRecord& record, TDraw drawOnGpu);
    // A stage whose bound object has no software twin keeps every draw on the graphics processor.
    void NoteBoundTwin(DUDI::Stage stage, const CShader* shader);
    template <typename TBind>
    void BindShader(DUDI::Stage stage, CShader* shader, TBind bind);

    std::unique_ptr<SDeviceLock> m_Lock;
    bool m_CpuCompute = false;
    uint32_t m_CurrentPath = 0;
    uint64_t m_DrawCount = 0;
    SDrawRecord m_DrawRecord = {};
    // By stage: bound objects that a draw on the software pipeline would need and whose twin is missing.
    std::array<uint32_t, static_cast<uint32_t>(DUDI::Stage::Count)> m_MissingTwins = {1};
};

using CPassThroughDevice = CCloakingDevice<CloakingKind::PassThrough>;
using CSwitchingDevice = CCloakingDevice<CloakingKind::Switching>;

extern template class CCloakingDevice<CloakingKind::PassThrough>;
extern template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
