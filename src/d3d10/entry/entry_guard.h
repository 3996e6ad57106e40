// The wrapper that every entry of the driver's tables goes through, so that no exception reaches the runtime, and that
// holds the entry section of the device that an entry names first.
#pragma once

#include "d3d10/entry/device_entries.h"
#include "d3d10/entry/handles.h"

#include <mutex>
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
            const std::unique_lock<std::recursive_mutex> section = SectionOf(arguments...);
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
    // The device is named by its handle, or by the handle in the arguments of a presentation entry. The destruction of
    // the device ends the section with it.
    template <typename TFirst, typename... TRest>
    static std::unique_lock<std::recursive_mutex> SectionOf(const TFirst& first, const TRest&...)
    {
        if constexpr (IsDeviceDestruction()) {
            return {};
        } else if constexpr (std::is_same_v<TFirst, D3D10DDI_HDEVICE>) {
            return SectionOfDevice(DeviceOf(first));
        } else if constexpr (std::is_pointer_v<TFirst> && requires { DeviceOf(first->hDevice); }) {
            return SectionOfDevice(first ? DeviceOf(first->hDevice) : nullptr);
        } else {
            return {};
        }
    }
    static std::unique_lock<std::recursive_mutex> SectionOfDevice(IDevice* device)
    {
        std::recursive_mutex* section = device ? device->GetEntrySection() : nullptr;
        return section ? std::unique_lock(*section) : std::unique_lock<std::recursive_mutex>();
    }
    static std::unique_lock<std::recursive_mutex> SectionOf() { return {}; }
    static constexpr bool IsDeviceDestruction()
    {
        if constexpr (std::is_same_v<decltype(Entry), decltype(&DestroyDevice)>) {
            return Entry == &DestroyDevice;
        }
        return false;
    }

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
