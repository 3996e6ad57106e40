// Compute work of the cloaking devices: dispatches, unordered-access clears and structure counts. On a Direct3D 11
// device whose adapter computes on the CPU, the compute engine runs them on the software pipeline's copies, and the
// compute stage's bindings are recorded in its state as well as on the inner device. A switching device applies
// predication itself and lets the queued work finish first.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_query_processor.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/hw_state_tasks.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/objects/shader_resource_view.h"

#include <cstring>
#include <type_traits>

namespace D3D10 {

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::InitializeCpuCompute()
{
    if (!m_CpuCompute) {
        return S_OK;
    }
    const HRESULT result = CSWComputeEngine::Create(*m_Lock, m_ComputeEngine);
    // The inner device runs the compute work of the lists that it executes on the same engine.
    m_Lock->pDevice->SetCpuComputeEngine(m_ComputeEngine.Get());
    return result;
}

// Every dispatch of a device with the compute engine runs on the CPU, so a program that the CPU compiler takes needs
// no code for the graphics processor: the inner device makes the shader without it, and no translation that the
// adapter cannot do is tried and reported as a failure. A program the CPU compiler refuses goes to the inner device
// as it is.
template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateComputeShader(const uint32_t* code, CShader* source)
{
    DUDI::CSWCSShader* twin = nullptr;
    const uint32_t compiled = m_ComputeEngine && code ? DUDI::CreateComputeShader(code, &twin) : DUDI::kFail;
    // Memory that ran out while the CPU compiler worked is that lack, to be reported as such: the inner device would
    // report a program that the adapter cannot run instead.
    if (compiled == DUDI::kOutOfMemory) {
        SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    if (compiled != 0 || !twin) {
        return UnderLock([&](IDevice& inner) { return inner.CreateComputeShader(code, source); });
    }
    CRef<CShader> shader = UnderLock([&](IDevice& inner) { return inner.CreateComputeShader(nullptr, source); });
    if (shader) {
        shader->CpuShader.Attach(twin);
    } else {
        delete twin;
    }
    return shader;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetShader(CShader* shader)
{
    if (m_ComputeEngine) {
        m_ComputeEngine->State().SetShader(CpuComputeShaderOf(shader));
    }
    UnderLock([&](IDevice& inner) { inner.CsSetShader(shader); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    if (m_ComputeEngine) {
        const CBaseSetShaderWithInterfacesTask interfaces = InterfacesOf(shader, instances);
        m_ComputeEngine->State().SetShader(CpuComputeShaderOf(shader), interfaces.ClassInstanceCount,
                                           interfaces.Tables.data(), interfaces.Data.data());
    }
    UnderLock([&](IDevice& inner) { inner.CsSetShaderWithIfaces(shader, instances); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetShaderResources(uint32_t slot, CResourceView* view)
{
    if (m_ComputeEngine) {
        m_ComputeEngine->State().SetShaderResource(slot, CpuViewOf(view));
    }
    UnderLock([&](IDevice& inner) { inner.CsSetShaderResources(slot, view); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    if (m_ComputeEngine) {
        m_ComputeEngine->State().SetUnorderedAccessView(slot, CpuViewOf(view), initialCount);
    }
    UnderLock([&](IDevice& inner) { inner.CsSetUnorderedAccessViews(slot, view, initialCount); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetConstantBuffers(uint32_t slot, CResource* buffer)
{
    if (m_ComputeEngine) {
        m_ComputeEngine->State().SetConstantBufferOf(slot, buffer);
    }
    UnderLock([&](IDevice& inner) { inner.CsSetConstantBuffers(slot, buffer); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CsSetSamplers(uint32_t slot, CSamplerState* sampler)
{
    if (m_ComputeEngine) {
        m_ComputeEngine->State().SetSampler(slot, sampler ? sampler->CpuSampler.Get() : nullptr);
    }
    UnderLock([&](IDevice& inner) { inner.CsSetSamplers(slot, sampler); });
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::PrepareComputeWork()
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return false;
        }
        Synchronize();
    } else if (m_ComputeEngine && IsPredicatedOff()) {
        // The inner device would skip the work under its predicate; the engine's work does not reach it.
        return false;
    }
    return true;
}

// The engine's clear or the inner device's, `TValue` being float or uint32_t.
template <CloakingKind Kind>
template <typename TValue>
void CCloakingDevice<Kind>::ClearUnorderedAccessView(CResourceView* view, const TValue values[4])
{
    if (!PrepareComputeWork()) {
        return;
    }
    constexpr bool kFloat = std::is_same_v<TValue, float>;
    if (m_ComputeEngine) {
        if constexpr (kFloat) {
            m_ComputeEngine->ClearUnorderedAccessViewFloat(CpuViewOf(view), values);
        } else {
            m_ComputeEngine->ClearUnorderedAccessViewUint(CpuViewOf(view), values);
        }
        return;
    }
    UnderLock([&](IDevice& inner) {
        if constexpr (kFloat) {
            inner.ClearUnorderedAccessViewFloat(view, values);
        } else {
            inner.ClearUnorderedAccessViewUint(view, values);
        }
    });
    // The graphics processor has written the resource: the CPU's copy of it takes the texels again when next read.
    if (view) {
        SCloakingResource::MarkAllDirty(&view->GetResource());
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4])
{
    ClearUnorderedAccessView(view, values);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4])
{
    ClearUnorderedAccessView(view, values);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source)
{
    if (!PrepareComputeWork()) {
        return;
    }
    if (!m_ComputeEngine) {
        UnderLock([&](IDevice& inner) { inner.CopyStructureCount(destination, offset, source); });
        SCloakingResource::MarkSubresourceDirty(&destination, 0);
        return;
    }
    // The engine's programs count in the view's twin.
    if (const DUDI::CShaderResourceView* view = CpuViewOf(source)) {
        UnderLock([&](IDevice& inner) { WriteStructureCount(inner, destination, offset, *view); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (x == 0 || y == 0 || z == 0 || !PrepareComputeWork()) {
        return;
    }
    if (m_ComputeEngine) {
        m_ComputeEngine->Dispatch(x, y, z);
        return;
    }
    UnderLock([&](IDevice& inner) { inner.Dispatch(x, y, z); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DispatchIndirect(CResource& arguments, uint32_t offset)
{
    if (!PrepareComputeWork()) {
        return;
    }
    if (!m_ComputeEngine) {
        UnderLock([&](IDevice& inner) { inner.DispatchIndirect(arguments, offset); });
        return;
    }
    // Counts that lie past the buffer's end dispatch nothing.
    uint32_t counts[3] = {};
    if (UnderLock([&](IDevice& inner) { return ReadDispatchCounts(inner, arguments, offset, counts); })) {
        m_ComputeEngine->Dispatch(counts[0], counts[1], counts[2]);
    }
}

INSTANTIATE_FOR_BOTH_KINDS(bool, PrepareComputeWork)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, InitializeCpuCompute)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CShader>, CreateComputeShader, const uint32_t*, CShader*)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetShader, CShader*)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetShaderWithIfaces, CShader*, const SClassInstances&)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetShaderResources, uint32_t, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetUnorderedAccessViews, uint32_t, CResourceView*, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetConstantBuffers, uint32_t, CResource*)
INSTANTIATE_FOR_BOTH_KINDS(void, CsSetSamplers, uint32_t, CSamplerState*)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewFloat, CResourceView*, const float*)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewUint, CResourceView*, const uint32_t*)
INSTANTIATE_FOR_BOTH_KINDS(void, CopyStructureCount, CResource&, uint32_t, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, Dispatch, uint32_t, uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DispatchIndirect, CResource&, uint32_t)

} // namespace D3D10
