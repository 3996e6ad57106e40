#include "d3d10/cloaking/cloaking_device.h"

#include "d3d10/entry/interface_version.h"
#include "d3d10/shaders/shader.h"
#include "services/instrumentation/instrumentation.h"

#include <algorithm>
#include <cassert>

namespace D3D10 {

template <CloakingKind Kind>
CCloakingDevice<Kind>::~CCloakingDevice()
{
    SetInner(nullptr);
    DestroyLockedDevice(m_Lock);
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::UsesCpuCompute(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    return FamilyOfInterface(arguments.Interface) == InterfaceFamily::Direct3D11 &&
           adapter.Info.Has(Platform::Capability::CpuComputeShaders);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::Initialize(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    m_CpuCompute = UsesCpuCompute(adapter, arguments);
    const SCpuPaths paths = {.Geometry = Kind == CloakingKind::Switching, .Compute = m_CpuCompute};
    const HRESULT result = CreateLockedDevice(adapter, arguments, paths, m_Lock);
    if (FAILED(result)) {
        return result;
    }
    SetInner(m_Lock->pDevice.Get());
    return S_OK;
}

// The software pipeline runs no draw without a vertex program; the other stages may stay empty.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::NoteBoundTwin(DUDI::Stage stage, const CShader* shader)
{
    const bool needed = shader || stage == DUDI::Stage::Vertex;
    m_MissingTwins[static_cast<uint32_t>(stage)] = needed && !(shader && shader->CpuShader) ? 1 : 0;
}

template <CloakingKind Kind>
template <typename TBind>
void CCloakingDevice<Kind>::BindShader(DUDI::Stage stage, CShader* shader, TBind bind)
{
    NoteBoundTwin(stage, shader);
    bind();
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::VsSetShader(CShader* shader)
{
    BindShader(DUDI::Stage::Vertex, shader, [&] { CForwardingDevice::VsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::GsSetShader(CShader* shader)
{
    BindShader(DUDI::Stage::Geometry, shader, [&] { CForwardingDevice::GsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::PsSetShader(CShader* shader)
{
    BindShader(DUDI::Stage::Pixel, shader, [&] { CForwardingDevice::PsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::HsSetShader(CShader* shader)
{
    BindShader(DUDI::Stage::Hull, shader, [&] { CForwardingDevice::HsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DsSetShader(CShader* shader)
{
    BindShader(DUDI::Stage::Domain, shader, [&] { CForwardingDevice::DsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    BindShader(DUDI::Stage::Vertex, shader, [&] { CForwardingDevice::VsSetShaderWithIfaces(shader, instances); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    BindShader(DUDI::Stage::Geometry, shader, [&] { CForwardingDevice::GsSetShaderWithIfaces(shader, instances); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    BindShader(DUDI::Stage::Pixel, shader, [&] { CForwardingDevice::PsSetShaderWithIfaces(shader, instances); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    BindShader(DUDI::Stage::Hull, shader, [&] { CForwardingDevice::HsSetShaderWithIfaces(shader, instances); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    BindShader(DUDI::Stage::Domain, shader, [&] { CForwardingDevice::DsSetShaderWithIfaces(shader, instances); });
}

// A draw reaches the software pipeline only when every object it reads has its twin. No shader is given one yet, so
// for now every draw stays on the graphics processor.
template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::DecideCpuPath()
{
    const bool twinMissing = std::ranges::any_of(m_MissingTwins, [](uint32_t count) { return count != 0; });
    const uint32_t path = twinMissing ? kGpuPath : kCpuPath;
    SwitchDeviceMode(path);
    return path;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SwitchDeviceMode(uint32_t path)
{
    m_CurrentPath = path;
}

template <CloakingKind Kind>
template <typename TDraw>
void CCloakingDevice<Kind>::RunDraw(const SDrawRecord& record, TDraw drawOnGpu)
{
    if constexpr (Kind == CloakingKind::Switching) {
        m_DrawRecord = record;
        const uint32_t path = DecideCpuPath();
        Services::InstrumentationCounterAdd(Services::Counter::CpuVertexProcessing, path == kCpuPath ? 1 : 0);
        assert(path == kGpuPath && "the software pipeline's draw submission is not built");
    }
    drawOnGpu();
    ++m_DrawCount;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    RunDraw({.VertexCount = vertexCount, .StartVertex = startVertex, .Kind = DUDI::DrawKind::Draw},
            [&] { CForwardingDevice::Draw(vertexCount, startVertex); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    RunDraw({.IndexCount = indexCount,
             .StartIndex = startIndex,
             .BaseVertex = baseVertex,
             .Kind = DUDI::DrawKind::DrawIndexed},
            [&] { CForwardingDevice::DrawIndexed(indexCount, startIndex, baseVertex); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                          uint32_t startInstance)
{
    RunDraw({.VertexCount = vertexCount,
             .StartVertex = startVertex,
             .InstanceCount = instanceCount,
             .StartInstance = startInstance,
             .Kind = DUDI::DrawKind::DrawInstanced},
            [&] { CForwardingDevice::DrawInstanced(vertexCount, instanceCount, startVertex, startInstance); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                                 int32_t baseVertex, uint32_t startInstance)
{
    RunDraw({.IndexCount = indexCount,
             .StartIndex = startIndex,
             .BaseVertex = baseVertex,
             .InstanceCount = instanceCount,
             .StartInstance = startInstance,
             .Kind = DUDI::DrawKind::DrawIndexedInstanced},
            [&] {
                CForwardingDevice::DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex,
                                                        startInstance);
            });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawAuto()
{
    RunDraw({.Kind = DUDI::DrawKind::DrawAuto}, [&] { CForwardingDevice::DrawAuto(); });
}

// Decided on the record the previous draw left, as the arguments are read only on the software path.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawInstancedIndirect(CResource& arguments, uint32_t offset)
{
    RunDraw(m_DrawRecord, [&] { CForwardingDevice::DrawInstancedIndirect(arguments, offset); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset)
{
    RunDraw(m_DrawRecord, [&] { CForwardingDevice::DrawIndexedInstancedIndirect(arguments, offset); });
}

template class CCloakingDevice<CloakingKind::PassThrough>;
template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
