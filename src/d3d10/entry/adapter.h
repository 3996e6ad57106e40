// The adapter object, and the two ways in which the runtime opens one.
#pragma once

#include "platform/adapter_info.h"
#include "platform/ddi/adapter.h"

namespace D3D10 {

struct SShimRecord;

// Owned by the runtime's adapter handle; every device keeps a plain pointer to it.
struct SAdapter {
    Platform::SAdapterInfo Info;
    SShimRecord* pShimRecord; // Null when no application profile applies.

    static SAdapter* FromHandle(D3D10DDI_HADAPTER handle) { return static_cast<SAdapter*>(handle.pDrvPrivate); }

    // The driver's own key below HKEY_LOCAL_MACHINE.
    const char* GetRegistryKey() const;
};

// Checks the interface version and fills three adapter functions.
HRESULT OpenAdapter10(D3D10DDIARG_OPENADAPTER& arguments);

// Takes any interface version and fills five.
HRESULT OpenAdapter10_2(D3D10DDIARG_OPENADAPTER& arguments);

} // namespace D3D10
