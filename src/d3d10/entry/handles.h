// The runtime's handles and the driver's objects behind them. The runtime sets aside 8 bytes of memory for each of
// its objects; the driver keeps there one pointer, which holds one reference.
#pragma once

#include "d3d10/device/device_interface.h"

namespace D3D10 {

// What a device handle holds.
inline IDevice* DeviceOf(D3D10DDI_HDEVICE handle)
{
    return handle.pDrvPrivate ? *static_cast<IDevice**>(handle.pDrvPrivate) : nullptr;
}

// The object behind a handle; null for a null handle or one that holds nothing.
template <typename T, typename TTag>
T* ObjectOf(SDriverHandle<TTag> handle)
{
    return handle.pDrvPrivate ? *static_cast<T**>(handle.pDrvPrivate) : nullptr;
}

// A runtime handle that stands for an existing object of another context begins with that object's pointer.
template <typename T, typename TTag>
T* ObjectOf(SRuntimeHandle<TTag> handle)
{
    return handle.handle ? *static_cast<T**>(handle.handle) : nullptr;
}

// Hands the object's reference to the handle.
template <typename T, typename TTag>
void StoreObject(SDriverHandle<TTag> handle, CRef<T> object)
{
    *static_cast<T**>(handle.pDrvPrivate) = object.Detach();
}

template <typename T, typename TTag>
CRef<T> TakeObject(SDriverHandle<TTag> handle)
{
    T*& slot = *static_cast<T**>(handle.pDrvPrivate);
    return CRef<T>::Adopt(std::exchange(slot, nullptr));
}

} // namespace D3D10
