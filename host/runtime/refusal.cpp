/*
 * Builds a copy of the kernel's device callback table in which the entries that can fail first
 * consult a process-wide refusal function and otherwise forward to the kernel's own entry. The
 * wrappers load that function on each call, so it can be changed after the table has been handed
 * out. RefusesCountedCalls is one such function, driven by a name and a countdown that
 * RefuseNextCalls sets; it has an effect only once it is given to SetCallbackRefusal.
 */
#include "host/runtime/refusal.h"

#include "host/kernel/session.h"

#include <atomic>
#include <string_view>

namespace Host {
namespace {

std::atomic<PCallbackRefusal> g_Refusal = nullptr;
std::atomic<const char*> g_CountedCallback = "";
std::atomic<int> g_CallsToRefuse = 0;

template <typename TCallback>
struct SRefusable;

// Serves a callback of the kernel's table unless the refusal takes it.
template <typename... TArguments>
struct SRefusable<HRESULT (*)(HANDLE, TArguments...)> {
    // The member and the name are template arguments because the table holds plain function
    // pointers, which cannot carry state.
    template <auto kMember, const char* kName>
    static HRESULT Call(HANDLE handle, TArguments... arguments)
    {
        if (const PCallbackRefusal refusal = g_Refusal.load(std::memory_order_relaxed); refusal && refusal(kName)) {
            return E_OUTOFMEMORY;
        }
        return (CKernelSession::DeviceCallbacks().*kMember)(handle, arguments...);
    }
};

template <auto kMember, const char* kName>
constexpr auto kRefusable =
    &SRefusable<std::remove_cvref_t<decltype(D3DDDI_DEVICECALLBACKS{}.*kMember)>>::template Call<kMember, kName>;

// Named arrays, since a string literal cannot be a template argument.
constexpr char kAllocate[] = "Allocate";
constexpr char kSetPriority[] = "SetPriority";
constexpr char kQueryResidency[] = "QueryResidency";
constexpr char kRender[] = "Render";
constexpr char kLock[] = "Lock";
constexpr char kEscape[] = "Escape";
constexpr char kCreateContext[] = "CreateContext";

// Releasing callbacks (deallocate, unlock, destroy a context) are served always: a runtime does not refuse them.
D3DDDI_DEVICECALLBACKS MakeRefusable()
{
    D3DDDI_DEVICECALLBACKS callbacks = CKernelSession::DeviceCallbacks();
    callbacks.pfnAllocateCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnAllocateCb, kAllocate>;
    callbacks.pfnSetPriorityCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnSetPriorityCb, kSetPriority>;
    callbacks.pfnQueryResidencyCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnQueryResidencyCb, kQueryResidency>;
    callbacks.pfnRenderCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnRenderCb, kRender>;
    callbacks.pfnLockCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnLockCb, kLock>;
    callbacks.pfnEscapeCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnEscapeCb, kEscape>;
    callbacks.pfnCreateContextCb = kRefusable<&D3DDDI_DEVICECALLBACKS::pfnCreateContextCb, kCreateContext>;
    return callbacks;
}

} // namespace

void SetCallbackRefusal(PCallbackRefusal refusal)
{
    g_Refusal.store(refusal, std::memory_order_relaxed);
}

bool RefusesCountedCalls(const char* callback)
{
    if (std::string_view(callback) != g_CountedCallback.load()) {
        return false;
    }
    int left = g_CallsToRefuse.load();
    // A failed exchange reloads `left`, so concurrent callers never share a refusal: with 2 left,
    // three callers get true, true and false.
    while (left > 0 && !g_CallsToRefuse.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

void RefuseNextCalls(const char* callback, int count)
{
    // Zeroed first, so that no call under the new name uses up what remained of the old count.
    g_CallsToRefuse = 0;
    g_CountedCallback = callback;
    g_CallsToRefuse = count;
}

int CallsLeftToRefuse()
{
    return g_CallsToRefuse.load();
}

const D3DDDI_DEVICECALLBACKS& RefusableDeviceCallbacks()
{
    static const D3DDDI_DEVICECALLBACKS callbacks = MakeRefusable();
    return callbacks;
}

} // namespace Host
