// The wrapper that every entry of the driver's tables goes through, so that no exception reaches the runtime.
#pragma once

#include "d3d10/entry/handles.h"

#include <type_traits>

namespace D3D10::Entries {

// The driver's containers throw when memory is refused, and the runtime above knows nothing of exceptions. One that
// reaches an entry is reported as out of memory: on the device when the entry has one and returns nothing, as the
// result when the entry returns a status; an entry of another result gives its empty value.
template <auto Entry>
struct SGuardedEntry;

template <typename TResult, typename... TArguments, TResult (*Entry)(TArguments...)>
struct SGuardedEntry<Entry> {
    static TResult Call(TArguments... arguments) noexcept
    {
        try {
            return Entry(arguments...);
        } catch (...) {
            ReportRefused(arguments...);
            if constexpr (std::is_same_v<TResult, HRESULT>) {
                return E_OUTOFMEMORY;
            } else if constexpr (!std::is_void_v<TResult>) {
                return TResult{};
            }
        }
    }

private:
    template <typename TFirst, typename... TRest>
    static void ReportRefused(const TFirst& first, const TRest&...)
    {
        if constexpr (std::is_same_v<TFirst, D3D10DDI_HDEVICE> && std::is_void_v<TResult>) {
            if (IDevice* device = DeviceOf(first)) {
                device->SetError(E_OUTOFMEMORY);
            }
        }
    }
    static void ReportRefused() {}
};

// The entry as the runtime is given it.
template <auto Entry>
inline constexpr auto Guarded = &SGuardedEntry<Entry>::Call;

// The same for an entry template whose last arguments are deduced from the table position it fills.
template <typename TPointer, TPointer Entry>
inline constexpr TPointer GuardedAs = &SGuardedEntry<Entry>::Call;

} // namespace D3D10::Entries
