#include "platform/kernel_thunks.h"

#include <windows.h>

namespace OS {
namespace {

struct D3DKMT_OPENADAPTERFROMHDC {
    HDC hDc;
    uint32_t hAdapter;
    LUID AdapterLuid;
    uint32_t VidPnSourceId;
};

constexpr uint32_t D3DKMT_ESCAPE_DRIVERPRIVATE = 0;

struct D3DKMT_ESCAPE {
    uint32_t hAdapter;
    uint32_t hDevice;
    uint32_t Type;
    uint32_t Flags;
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
    uint32_t hContext;
};

// The thunks answer with a status that is negative on failure.
template <typename TRecord>
using Thunk = int32_t (*)(TRecord*);

Thunk<const D3DKMT_ESCAPE> g_Escape = nullptr;

template <typename TRecord>
Thunk<TRecord> FindThunk(HMODULE library, const char* name)
{
    return reinterpret_cast<Thunk<TRecord>>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

uint32_t OpenDisplay(Thunk<D3DKMT_OPENADAPTERFROMHDC> openAdapter, const char* deviceName)
{
    D3DKMT_OPENADAPTERFROMHDC request{.hDc = CreateDCA(nullptr, deviceName, nullptr, nullptr)};
    if (!request.hDc) {
        return 0;
    }
    const bool opened = openAdapter(&request) >= 0;
    DeleteDC(request.hDc);
    return opened ? request.hAdapter : 0;
}

} // namespace

uint32_t OpenPrimaryDisplayAdapter()
{
    // Never freed: the escape thunk is used for the life of the process.
    const HMODULE library = LoadLibraryExA("gdi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        return 0;
    }
    const auto openAdapter = FindThunk<D3DKMT_OPENADAPTERFROMHDC>(library, "D3DKMTOpenAdapterFromHdc");
    g_Escape = FindThunk<const D3DKMT_ESCAPE>(library, "D3DKMTEscape");
    if (!openAdapter || !g_Escape || !GetProcAddress(library, "D3DKMTCloseAdapter")) {
        return 0;
    }

    uint32_t adapter = 0;
    DISPLAY_DEVICEA display{.cb = sizeof(display)};
    for (DWORD index = 0; !adapter && EnumDisplayDevicesA(nullptr, index, &display, 0); ++index) {
        if (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
            adapter = OpenDisplay(openAdapter, display.DeviceName);
        }
    }
    return adapter;
}

bool SendDriverEscape(uint32_t adapter, uint32_t device, uint32_t flags, void* packet, uint32_t size)
{
    const D3DKMT_ESCAPE escape{adapter, device, D3DKMT_ESCAPE_DRIVERPRIVATE, flags, packet, size, 0};
    return g_Escape && g_Escape(&escape) >= 0;
}

} // namespace OS
