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

void CDevice::GenMips(CResourceView* /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::Blt(const SBltSurface& /*destination*/, const SBltSurface& /*source*/,
                  DXGI_DDI_MODE_ROTATION /*rotation*/, uint32_t /*flags*/)
{
    SetError(E_NOTIMPL);
}

} // namespace D3D10
