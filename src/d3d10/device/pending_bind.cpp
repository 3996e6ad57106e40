// Operations not yet built. Each reports E_NOTIMPL until its own source file takes it over.
#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"

namespace D3D10 {

// A failure leaves in two ways: SetError receives E_NOTIMPL and the caller gets an empty CRef.
// With no HRESULT in the signature, the return value alone can't say why, so a caller must test
// the reference before using it.
CRef<CBlendState> CDevice::CreateBlendState(const D3D10_1_DDI_BLEND_DESC& /*description*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// Takes the 10.0 description, a different type from the 10.1 one above. Both forms return the same
// CBlendState, so SetBlendState and DestroyBlendState need no second version.
CRef<CBlendState> CDevice::CreateBlendState10(const D3D10_DDI_BLEND_DESC& /*description*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CDepthStencilState> CDevice::CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& /*description*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CRasterState> CDevice::CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& /*description*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CSamplerState> CDevice::CreateSampler(const D3D10_DDI_SAMPLER_DESC& /*description*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// The reference comes by value, so the parameter's own hold ends when the call returns, even
// though an error is set. A caller that moved its reference in has none left afterwards.
void CDevice::DestroyBlendState(CRef<CBlendState> /*state*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroyDepthStencilState(CRef<CDepthStencilState> /*state*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroyRasterizerState(CRef<CRasterState> /*state*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroySampler(CRef<CSamplerState> /*sampler*/)
{
    SetError(E_NOTIMPL);
}

// The state is a C++ reference, so there is always an object here, unlike the pointer in
// SetDepthStencilState. The [4] on blendFactor is documentation for the reader: the parameter is a
// plain pointer and the compiler checks no length.
void CDevice::SetBlendState(CBlendState& /*state*/, const float /*blendFactor*/[4], uint32_t /*sampleMask*/)
{
    SetError(E_NOTIMPL);
}

// The state is a pointer and may be null. It isn't dereferenced, so null and a real state end in
// the same error.
void CDevice::SetDepthStencilState(CDepthStencilState* /*state*/, uint32_t /*stencilReference*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::SetRasterizerState(CRasterState& /*state*/)
{
    SetError(E_NOTIMPL);
}

// One call carries one viewport and its index. The index isn't compared with a limit: 0 and 1000
// both lead to the same E_NOTIMPL.
void CDevice::SetViewports(uint32_t /*index*/, const D3D10_DDI_VIEWPORT& /*viewport*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::SetScissorRects(uint32_t /*index*/, const D3D10_DDI_RECT& /*rectangle*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::SetTextFilterSize(uint32_t /*width*/, uint32_t /*height*/)
{
    SetError(E_NOTIMPL);
}

// The argument structure isn't read, so nothing it points to has to outlive the call or even be
// valid during it.
CRef<CElementLayout> CDevice::CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& /*arguments*/)
{
    SetError(E_NOTIMPL);
    return {};
}

void CDevice::DestroyElementLayout(CRef<CElementLayout> /*layout*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::IaSetInputLayout(CElementLayout* /*layout*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY /*topology*/)
{
    SetError(E_NOTIMPL);
}

// Buffer, format and offset travel together in one call. A null buffer takes the same path as a
// real one, because none of the three is looked at.
void CDevice::IaSetIndexBuffer(CResource* /*buffer*/, DXGI_FORMAT /*format*/, uint32_t /*offset*/)
{
    SetError(E_NOTIMPL);
}

// The strides and offsets are bare pointers that carry no length of their own, so code that reads
// them has to take the number of entries from elsewhere in the arguments. Here neither is read.
void CDevice::IaSetVertexBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/, const uint32_t* /*strides*/,
                                 const uint32_t* /*offsets*/)
{
    SetError(E_NOTIMPL);
}

// The code pointer also comes without a length. Both signatures and source are pointers, so null
// can be passed for either, and the outcome is the same empty reference plus the device error.
CRef<CShader> CDevice::CreateVertexShader(const uint32_t* /*code*/,
                                          const D3D10DDIARG_STAGE_IO_SIGNATURES* /*signatures*/, CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CShader> CDevice::CreateGeometryShader(const uint32_t* /*code*/,
                                            const D3D10DDIARG_STAGE_IO_SIGNATURES* /*signatures*/, CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CShader> CDevice::CreatePixelShader(const uint32_t* /*code*/,
                                         const D3D10DDIARG_STAGE_IO_SIGNATURES* /*signatures*/, CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// Hull and domain shaders take the tessellation signature type, not the stage signature type of
// the vertex, geometry and pixel forms, so the two groups can't be given each other's signatures
// by mistake.
CRef<CShader> CDevice::CreateHullShader(const uint32_t* /*code*/,
                                        const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* /*signatures*/,
                                        CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CShader> CDevice::CreateDomainShader(const uint32_t* /*code*/,
                                          const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* /*signatures*/,
                                          CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// The compute form has no signature parameter, unlike the creation methods of the other stages.
CRef<CShader> CDevice::CreateComputeShader(const uint32_t* /*code*/, CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// The 11 and 10 forms of stream output differ in the type of their arguments structure. They have
// separate names, so a call that passes a bare nullptr for it is still unambiguous.
CRef<CShader>
CDevice::CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* /*arguments*/,
                                              const D3D10DDIARG_STAGE_IO_SIGNATURES* /*signatures*/,
                                              CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CShader>
CDevice::CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* /*arguments*/,
                                                const D3D10DDIARG_STAGE_IO_SIGNATURES* /*signatures*/,
                                                CShader* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// One method serves the shaders of all stages, since each creation method above returns the same
// CShader type. The type therefore doesn't tell a caller which stage a shader belongs to.
void CDevice::DestroyShader(CRef<CShader> /*shader*/)
{
    SetError(E_NOTIMPL);
}

// Each stage has its own setter although they all accept a CShader pointer; the method name alone
// selects the stage, and the compiler won't notice a shader of the wrong one.
void CDevice::VsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::GsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::PsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::HsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::CsSetShader(CShader* /*shader*/)
{
    SetError(E_NOTIMPL);
}

// The forms with interfaces add the class instances by const reference, so a set must be passed
// even when the shader pointer is null.
void CDevice::VsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::GsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::PsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::HsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::CsSetShaderWithIfaces(CShader* /*shader*/, const SClassInstances& /*instances*/)
{
    SetError(E_NOTIMPL);
}

// The graphics stages bind a run of views that starts at firstSlot.
void CDevice::VsSetShaderResources(uint32_t /*firstSlot*/, CList<CResourceView> /*views*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::GsSetShaderResources(uint32_t /*firstSlot*/, CList<CResourceView> /*views*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::PsSetShaderResources(uint32_t /*firstSlot*/, CList<CResourceView> /*views*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::HsSetShaderResources(uint32_t /*firstSlot*/, CList<CResourceView> /*views*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DsSetShaderResources(uint32_t /*firstSlot*/, CList<CResourceView> /*views*/)
{
    SetError(E_NOTIMPL);
}

// The compute stage takes a single slot and a single view, so binding three views needs three
// calls here, where a graphics stage could pass one list.
void CDevice::CsSetShaderResources(uint32_t /*slot*/, CResourceView* /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::VsSetConstantBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::GsSetConstantBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::PsSetConstantBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::HsSetConstantBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DsSetConstantBuffers(uint32_t /*firstSlot*/, CList<CResource> /*buffers*/)
{
    SetError(E_NOTIMPL);
}

// As with the views, compute binds one constant buffer for each call and can be given null for it.
void CDevice::CsSetConstantBuffers(uint32_t /*slot*/, CResource* /*buffer*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::VsSetSamplers(uint32_t /*firstSlot*/, CList<CSamplerState> /*samplers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::GsSetSamplers(uint32_t /*firstSlot*/, CList<CSamplerState> /*samplers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::PsSetSamplers(uint32_t /*firstSlot*/, CList<CSamplerState> /*samplers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::HsSetSamplers(uint32_t /*firstSlot*/, CList<CSamplerState> /*samplers*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DsSetSamplers(uint32_t /*firstSlot*/, CList<CSamplerState> /*samplers*/)
{
    SetError(E_NOTIMPL);
}

// The compute sampler setter follows the same pattern: one slot, one pointer, no list.
void CDevice::CsSetSamplers(uint32_t /*slot*/, CSamplerState* /*sampler*/)
{
    SetError(E_NOTIMPL);
}

} // namespace D3D10
