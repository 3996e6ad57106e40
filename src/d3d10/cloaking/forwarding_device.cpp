#include "d3d10/cloaking/forwarding_device.h"

#include "d3d10/entry/device_objects.h"

#include <utility>

namespace D3D10 {

uint32_t CForwardingDevice::CheckFormatSupport(DXGI_FORMAT format)
{
    return m_Inner->CheckFormatSupport(format);
}

uint32_t CForwardingDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount)
{
    return m_Inner->CheckMultisampleQualityLevels(format, sampleCount);
}

void CForwardingDevice::SetError(HRESULT error)
{
    m_Inner->SetError(error);
}

Status CForwardingDevice::Flush()
{
    return m_Inner->Flush();
}

CRef<CResource> CForwardingDevice::CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                                  CResource* source)
{
    return m_Inner->CreateResource(arguments, runtimeResource, source);
}

CRef<CResource> CForwardingDevice::CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                                    CResource* source)
{
    return m_Inner->CreateResource10(arguments, runtimeResource, source);
}

CRef<CResource> CForwardingDevice::OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                                CResource* source)
{
    return m_Inner->OpenResource(arguments, runtimeResource, source);
}

void CForwardingDevice::DestroyResource(CRef<CResource> resource)
{
    m_Inner->DestroyResource(std::move(resource));
}

void CForwardingDevice::DropCreationContents(CResource& resource)
{
    m_Inner->DropCreationContents(resource);
}

bool CForwardingDevice::ResourceIsStagingBusy(CResource* resource)
{
    return m_Inner->ResourceIsStagingBusy(resource);
}

void CForwardingDevice::SetResourceMinLOD(CResource* resource, float minLod)
{
    m_Inner->SetResourceMinLOD(resource, minLod);
}

void CForwardingDevice::ResourceReadAfterWriteHazard(CResource* resource)
{
    m_Inner->ResourceReadAfterWriteHazard(resource);
}

HRESULT CForwardingDevice::ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                       D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->ResourceMap(resource, subresource, type, flags, mapped);
}

HRESULT CForwardingDevice::StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                              uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->StagingResourceMap(resource, subresource, type, flags, mapped);
}

HRESULT CForwardingDevice::DynamicResourceMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                     uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->DynamicResourceMapDiscard(resource, subresource, type, flags, mapped);
}

HRESULT CForwardingDevice::DynamicIABufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                     uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->DynamicIABufferMapDiscard(resource, subresource, type, flags, mapped);
}

HRESULT CForwardingDevice::DynamicIABufferMapNoOverwrite(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                         uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->DynamicIABufferMapNoOverwrite(resource, subresource, type, flags, mapped);
}

HRESULT CForwardingDevice::DynamicConstantBufferMapDiscard(CResource& resource, uint32_t subresource,
                                                           D3D10_DDI_MAP type, uint32_t flags,
                                                           D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return m_Inner->DynamicConstantBufferMapDiscard(resource, subresource, type, flags, mapped);
}

void CForwardingDevice::ResourceUnmap(CResource& resource, uint32_t subresource)
{
    m_Inner->ResourceUnmap(resource, subresource);
}

void CForwardingDevice::StagingResourceUnmap(CResource& resource, uint32_t subresource)
{
    m_Inner->StagingResourceUnmap(resource, subresource);
}

void CForwardingDevice::DynamicResourceUnmap(CResource& resource, uint32_t subresource)
{
    m_Inner->DynamicResourceUnmap(resource, subresource);
}

void CForwardingDevice::DynamicIABufferUnmap(CResource& resource, uint32_t subresource)
{
    m_Inner->DynamicIABufferUnmap(resource, subresource);
}

void CForwardingDevice::DynamicConstantBufferUnmap(CResource& resource, uint32_t subresource)
{
    m_Inner->DynamicConstantBufferUnmap(resource, subresource);
}

void CForwardingDevice::ResourceCopy(CResource& destination, CResource& source)
{
    m_Inner->ResourceCopy(destination, source);
}

void CForwardingDevice::ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                           uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                           const D3D10_DDI_BOX* box)
{
    m_Inner->ResourceCopyRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
}

void CForwardingDevice::ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                                    const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    m_Inner->ResourceUpdateSubresourceUP(resource, subresource, box, data, rowPitch, depthPitch);
}

void CForwardingDevice::DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data)
{
    m_Inner->DefaultConstantBufferUpdateSubresourceUP(buffer, data);
}

void CForwardingDevice::ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource,
                                                   CResource& source, uint32_t sourceSubresource, DXGI_FORMAT format)
{
    m_Inner->ResourceResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
}

void CForwardingDevice::CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source)
{
    m_Inner->CopyStructureCount(destination, offset, source);
}

void CForwardingDevice::GenMips(CResourceView* view)
{
    m_Inner->GenMips(view);
}

CRef<CResourceView> CForwardingDevice::CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                                CResourceView* source)
{
    return m_Inner->CreateShaderResourceView(arguments, source);
}

CRef<CResourceView>
CForwardingDevice::CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                CResourceView* source)
{
    return m_Inner->CreateShaderResourceView10_1(arguments, source);
}

CRef<CResourceView> CForwardingDevice::CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                                  CResourceView* source)
{
    return m_Inner->CreateShaderResourceView10(arguments, source);
}

CRef<CResourceView> CForwardingDevice::CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                                 CResourceView* source)
{
    return m_Inner->CreateUnorderedAccessView(arguments, source);
}

CRef<CRenderTargetView> CForwardingDevice::CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                                                  CRenderTargetView* source)
{
    return m_Inner->CreateRenderTargetView(arguments, source);
}

CRef<CDepthStencilView> CForwardingDevice::CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                                  CDepthStencilView* source)
{
    return m_Inner->CreateDepthStencilView(arguments, source);
}

CRef<CDepthStencilView> CForwardingDevice::CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                                    CDepthStencilView* source)
{
    return m_Inner->CreateDepthStencilView10(arguments, source);
}

void CForwardingDevice::DestroyShaderResourceView(CRef<CResourceView> view)
{
    m_Inner->DestroyShaderResourceView(std::move(view));
}

void CForwardingDevice::DestroyUnorderedAccessView(CRef<CResourceView> view)
{
    m_Inner->DestroyUnorderedAccessView(std::move(view));
}

void CForwardingDevice::DestroyRenderTargetView(CRef<CRenderTargetView> view)
{
    m_Inner->DestroyRenderTargetView(std::move(view));
}

void CForwardingDevice::DestroyDepthStencilView(CRef<CDepthStencilView> view)
{
    m_Inner->DestroyDepthStencilView(std::move(view));
}

void CForwardingDevice::ShaderResourceViewReadAfterWriteHazard(CResourceView* view)
{
    m_Inner->ShaderResourceViewReadAfterWriteHazard(view);
}

void CForwardingDevice::SetRenderTargetViews(uint32_t index, CRenderTargetView* view)
{
    m_Inner->SetRenderTargetViews(index, view);
}

void CForwardingDevice::SetDepthStencilView(CDepthStencilView* view)
{
    m_Inner->SetDepthStencilView(view);
}

void CForwardingDevice::PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    m_Inner->PsSetUnorderedAccessViews(slot, view, initialCount);
}

void CForwardingDevice::CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    m_Inner->CsSetUnorderedAccessViews(slot, view, initialCount);
}

void CForwardingDevice::SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset)
{
    m_Inner->SoSetTargets(slot, buffer, offset);
}

void CForwardingDevice::ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                                              std::span<const D3D10_DDI_RECT> rectangles)
{
    m_Inner->ClearRenderTargetView(view, color, rectangles);
}

void CForwardingDevice::ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    m_Inner->ClearDepthStencilView(view, flags, depth, stencil);
}

void CForwardingDevice::ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4])
{
    m_Inner->ClearUnorderedAccessViewFloat(view, values);
}

void CForwardingDevice::ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4])
{
    m_Inner->ClearUnorderedAccessViewUint(view, values);
}

CRef<CBlendState> CForwardingDevice::CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description)
{
    return m_Inner->CreateBlendState(description);
}

CRef<CBlendState> CForwardingDevice::CreateBlendState10(const D3D10_DDI_BLEND_DESC& description)
{
    return m_Inner->CreateBlendState10(description);
}

CRef<CDepthStencilState> CForwardingDevice::CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    return m_Inner->CreateDepthStencilState(description);
}

CRef<CRasterState> CForwardingDevice::CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description)
{
    return m_Inner->CreateRasterizerState(description);
}

CRef<CSamplerState> CForwardingDevice::CreateSampler(const D3D10_DDI_SAMPLER_DESC& description)
{
    return m_Inner->CreateSampler(description);
}

void CForwardingDevice::DestroyBlendState(CRef<CBlendState> state)
{
    m_Inner->DestroyBlendState(std::move(state));
}

void CForwardingDevice::DestroyDepthStencilState(CRef<CDepthStencilState> state)
{
    m_Inner->DestroyDepthStencilState(std::move(state));
}

void CForwardingDevice::DestroyRasterizerState(CRef<CRasterState> state)
{
    m_Inner->DestroyRasterizerState(std::move(state));
}

void CForwardingDevice::DestroySampler(CRef<CSamplerState> sampler)
{
    m_Inner->DestroySampler(std::move(sampler));
}

void CForwardingDevice::SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask)
{
    m_Inner->SetBlendState(state, blendFactor, sampleMask);
}

void CForwardingDevice::SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference)
{
    m_Inner->SetDepthStencilState(state, stencilReference);
}

void CForwardingDevice::SetRasterizerState(CRasterState& state)
{
    m_Inner->SetRasterizerState(state);
}

void CForwardingDevice::SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport)
{
    m_Inner->SetViewports(index, viewport);
}

void CForwardingDevice::SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle)
{
    m_Inner->SetScissorRects(index, rectangle);
}

void CForwardingDevice::SetTextFilterSize(uint32_t width, uint32_t height)
{
    m_Inner->SetTextFilterSize(width, height);
}

CRef<CElementLayout> CForwardingDevice::CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments)
{
    return m_Inner->CreateElementLayout(arguments);
}

void CForwardingDevice::DestroyElementLayout(CRef<CElementLayout> layout)
{
    m_Inner->DestroyElementLayout(std::move(layout));
}

void CForwardingDevice::IaSetInputLayout(CElementLayout* layout)
{
    m_Inner->IaSetInputLayout(layout);
}

void CForwardingDevice::IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    m_Inner->IaSetTopology(topology);
}

void CForwardingDevice::IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset)
{
    m_Inner->IaSetIndexBuffer(buffer, format, offset);
}

void CForwardingDevice::IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                                           const uint32_t* offsets)
{
    m_Inner->IaSetVertexBuffers(firstSlot, buffers, strides, offsets);
}

CRef<CShader> CForwardingDevice::CreateVertexShader(const uint32_t* code,
                                                    const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return m_Inner->CreateVertexShader(code, signatures, source);
}

CRef<CShader> CForwardingDevice::CreateGeometryShader(const uint32_t* code,
                                                      const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                                      CShader* source)
{
    return m_Inner->CreateGeometryShader(code, signatures, source);
}

CRef<CShader> CForwardingDevice::CreatePixelShader(const uint32_t* code,
                                                   const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return m_Inner->CreatePixelShader(code, signatures, source);
}

CRef<CShader> CForwardingDevice::CreateHullShader(const uint32_t* code,
                                                  const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                                  CShader* source)
{
    return m_Inner->CreateHullShader(code, signatures, source);
}

CRef<CShader> CForwardingDevice::CreateDomainShader(const uint32_t* code,
                                                    const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                                    CShader* source)
{
    return m_Inner->CreateDomainShader(code, signatures, source);
}

CRef<CShader> CForwardingDevice::CreateComputeShader(const uint32_t* code, CShader* source)
{
    return m_Inner->CreateComputeShader(code, source);
}

CRef<CShader> CForwardingDevice::CreateGeometryShaderWithStreamOutput(
    const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
    const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return m_Inner->CreateGeometryShaderWithStreamOutput(arguments, signatures, source);
}

CRef<CShader> CForwardingDevice::CreateGeometryShaderWithStreamOutput10(
    const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
    const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return m_Inner->CreateGeometryShaderWithStreamOutput10(arguments, signatures, source);
}

void CForwardingDevice::DestroyShader(CRef<CShader> shader)
{
    m_Inner->DestroyShader(std::move(shader));
}

void CForwardingDevice::VsSetShader(CShader* shader)
{
    m_Inner->VsSetShader(shader);
}

void CForwardingDevice::GsSetShader(CShader* shader)
{
    m_Inner->GsSetShader(shader);
}

void CForwardingDevice::PsSetShader(CShader* shader)
{
    m_Inner->PsSetShader(shader);
}

void CForwardingDevice::HsSetShader(CShader* shader)
{
    m_Inner->HsSetShader(shader);
}

void CForwardingDevice::DsSetShader(CShader* shader)
{
    m_Inner->DsSetShader(shader);
}

void CForwardingDevice::CsSetShader(CShader* shader)
{
    m_Inner->CsSetShader(shader);
}

void CForwardingDevice::VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->VsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->GsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->PsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->HsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->DsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances)
{
    m_Inner->CsSetShaderWithIfaces(shader, instances);
}

void CForwardingDevice::VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    m_Inner->VsSetShaderResources(firstSlot, views);
}

void CForwardingDevice::GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    m_Inner->GsSetShaderResources(firstSlot, views);
}

void CForwardingDevice::PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    m_Inner->PsSetShaderResources(firstSlot, views);
}

void CForwardingDevice::HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    m_Inner->HsSetShaderResources(firstSlot, views);
}

void CForwardingDevice::DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    m_Inner->DsSetShaderResources(firstSlot, views);
}

void CForwardingDevice::CsSetShaderResources(uint32_t slot, CResourceView* view)
{
    m_Inner->CsSetShaderResources(slot, view);
}

void CForwardingDevice::VsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    m_Inner->VsSetConstantBuffers(firstSlot, buffers);
}

void CForwardingDevice::GsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    m_Inner->GsSetConstantBuffers(firstSlot, buffers);
}

void CForwardingDevice::PsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    m_Inner->PsSetConstantBuffers(firstSlot, buffers);
}

void CForwardingDevice::HsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    m_Inner->HsSetConstantBuffers(firstSlot, buffers);
}

void CForwardingDevice::DsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers)
{
    m_Inner->DsSetConstantBuffers(firstSlot, buffers);
}

void CForwardingDevice::CsSetConstantBuffers(uint32_t slot, CResource* buffer)
{
    m_Inner->CsSetConstantBuffers(slot, buffer);
}

void CForwardingDevice::VsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    m_Inner->VsSetSamplers(firstSlot, samplers);
}

void CForwardingDevice::GsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    m_Inner->GsSetSamplers(firstSlot, samplers);
}

void CForwardingDevice::PsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    m_Inner->PsSetSamplers(firstSlot, samplers);
}

void CForwardingDevice::HsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    m_Inner->HsSetSamplers(firstSlot, samplers);
}

void CForwardingDevice::DsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers)
{
    m_Inner->DsSetSamplers(firstSlot, samplers);
}

void CForwardingDevice::CsSetSamplers(uint32_t slot, CSamplerState* sampler)
{
    m_Inner->CsSetSamplers(slot, sampler);
}

void CForwardingDevice::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    m_Inner->Draw(vertexCount, startVertex);
}

void CForwardingDevice::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    m_Inner->DrawIndexed(indexCount, startIndex, baseVertex);
}

void CForwardingDevice::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                      uint32_t startInstance)
{
    m_Inner->DrawInstanced(vertexCount, instanceCount, startVertex, startInstance);
}

void CForwardingDevice::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                             int32_t baseVertex, uint32_t startInstance)
{
    m_Inner->DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, startInstance);
}

void CForwardingDevice::DrawAuto()
{
    m_Inner->DrawAuto();
}

void CForwardingDevice::DrawInstancedIndirect(CResource& arguments, uint32_t offset)
{
    m_Inner->DrawInstancedIndirect(arguments, offset);
}

void CForwardingDevice::DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset)
{
    m_Inner->DrawIndexedInstancedIndirect(arguments, offset);
}

void CForwardingDevice::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    m_Inner->Dispatch(x, y, z);
}

void CForwardingDevice::DispatchIndirect(CResource& arguments, uint32_t offset)
{
    m_Inner->DispatchIndirect(arguments, offset);
}

CRef<CQuery> CForwardingDevice::CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    return m_Inner->CreateQuery(arguments, source);
}

void CForwardingDevice::DestroyQuery(CRef<CQuery> query)
{
    m_Inner->DestroyQuery(std::move(query));
}

void CForwardingDevice::QueryBegin(CQuery& query)
{
    m_Inner->QueryBegin(query);
}

void CForwardingDevice::QueryEnd(CQuery& query)
{
    m_Inner->QueryEnd(query);
}

HRESULT CForwardingDevice::QueryGetData(CQuery& query, uint32_t flags, void* data)
{
    return m_Inner->QueryGetData(query, flags, data);
}

void CForwardingDevice::SetPredication(CQuery* query, BOOL value)
{
    m_Inner->SetPredication(query, value);
}

uint32_t CForwardingDevice::CheckCounterInfo()
{
    return m_Inner->CheckCounterInfo();
}

void CForwardingDevice::CheckCounter(D3D10DDI_QUERY counter, const SCounterAnswer& answer)
{
    m_Inner->CheckCounter(counter, answer);
}

HRESULT CForwardingDevice::Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                                   CResource* destination)
{
    return m_Inner->Present(interval, dxgiContext, surface, destination);
}

HRESULT CForwardingDevice::Blt(const SBltSurface& destination, const SBltSurface& source,
                               DXGI_DDI_MODE_ROTATION rotation, uint32_t flags)
{
    return m_Inner->Blt(destination, source, rotation, flags);
}

HRESULT CForwardingDevice::GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities)
{
    return m_Inner->GetGammaCaps(capabilities);
}

HRESULT CForwardingDevice::SetDisplayMode(CResource& primary)
{
    return m_Inner->SetDisplayMode(primary);
}

HRESULT CForwardingDevice::SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments)
{
    return m_Inner->SetResourcePriority(arguments);
}

HRESULT CForwardingDevice::QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments)
{
    return m_Inner->QueryResourceResidency(arguments);
}

HRESULT CForwardingDevice::RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments)
{
    return m_Inner->RotateResourceIdentities(arguments);
}

CRef<CResource> CForwardingDevice::CreateIndicatorTexture(IndicatorKind kind)
{
    return m_Inner->CreateIndicatorTexture(kind);
}

HRESULT CForwardingDevice::CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                                 CRef<IDevice>& context)
{
    return m_Inner->CreateDeferredContext(arguments, context);
}

HRESULT CForwardingDevice::RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                                        IDevice& context)
{
    return m_Inner->RecycleCreateDeferredContext(arguments, context);
}

HRESULT CForwardingDevice::ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments)
{
    return m_Inner->ReinitializeDeferredContext(arguments);
}

CRef<CCommandList> CForwardingDevice::DetachCommandList()
{
    return m_Inner->DetachCommandList();
}

void CForwardingDevice::AbandonCommandList()
{
    m_Inner->AbandonCommandList();
}

CRef<CCommandList> CForwardingDevice::CreateCommandList()
{
    return m_Inner->CreateCommandList();
}

HRESULT CForwardingDevice::PrepareCommandList(CCommandList& list)
{
    return m_Inner->PrepareCommandList(list);
}

HRESULT CForwardingDevice::CommandListExecute(CCommandList& list)
{
    return m_Inner->CommandListExecute(list);
}

} // namespace D3D10
