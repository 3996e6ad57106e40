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

void CDevice::Draw(uint32_t /*vertexCount*/, uint32_t /*startVertex*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawIndexed(uint32_t /*indexCount*/, uint32_t /*startIndex*/, int32_t /*baseVertex*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawInstanced(uint32_t /*vertexCount*/, uint32_t /*instanceCount*/, uint32_t /*startVertex*/,
                            uint32_t /*startInstance*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawIndexedInstanced(uint32_t /*indexCount*/, uint32_t /*instanceCount*/, uint32_t /*startIndex*/,
                                   int32_t /*baseVertex*/, uint32_t /*startInstance*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawAuto()
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawInstancedIndirect(CResource& /*arguments*/, uint32_t /*offset*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DrawIndexedInstancedIndirect(CResource& /*arguments*/, uint32_t /*offset*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::Dispatch(uint32_t /*x*/, uint32_t /*y*/, uint32_t /*z*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DispatchIndirect(CResource& /*arguments*/, uint32_t /*offset*/)
{
    SetError(E_NOTIMPL);
}

CRef<CQuery> CDevice::CreateQuery(const D3D10DDIARG_CREATEQUERY* /*arguments*/, CQuery* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

void CDevice::DestroyQuery(CRef<CQuery> /*query*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::QueryBegin(CQuery& /*query*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::QueryEnd(CQuery& /*query*/)
{
    SetError(E_NOTIMPL);
}

HRESULT CDevice::QueryGetData(CQuery& /*query*/, uint32_t /*flags*/, void* /*data*/)
{
    return E_NOTIMPL;
}

void CDevice::SetPredication(CQuery* /*query*/, BOOL /*value*/)
{
    SetError(E_NOTIMPL);
}

uint32_t CDevice::CheckCounterInfo()
{
    return 0;
}

void CDevice::CheckCounter(D3D10DDI_QUERY /*counter*/, const SCounterAnswer& /*answer*/)
{
    SetError(E_NOTIMPL);
}

} // namespace D3D10
