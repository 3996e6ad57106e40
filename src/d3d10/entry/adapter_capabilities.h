// What an adapter offers the runtime: interface versions and capabilities.
#pragma once

#include "platform/adapter_info.h"
#include "platform/ddi/adapter.h"

namespace D3D10 {

HRESULT CheckDdiInterfaceVersion(const D3D10DDIARG_OPENADAPTER& arguments, const Platform::SAdapterInfo& adapter);

// Always answers with the count; the versions are written only when all of them fit.
HRESULT GetSupportedVersions(D3D10DDI_HADAPTER handle, uint32_t* entries, uint64_t* versions);

HRESULT GetCaps(D3D10DDI_HADAPTER handle, const D3D10_2DDIARG_GETCAPS* request);

} // namespace D3D10
