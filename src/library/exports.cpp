// The library's two exports. The lists beside this file keep every other symbol inside.

#include "d3d10/entry/adapter.h"
#include "d3d10/entry/entry_guard.h"

extern "C" {

[[gnu::visibility("default")]] HRESULT OpenAdapter10(D3D10DDIARG_OPENADAPTER* arguments) noexcept
{
    return D3D10::Entries::Guarded<D3D10::OpenAdapter10>(*arguments);
}

[[gnu::visibility("default")]] HRESULT OpenAdapter10_2(D3D10DDIARG_OPENADAPTER* arguments) noexcept
{
    return D3D10::Entries::Guarded<D3D10::OpenAdapter10_2>(*arguments);
}
}
