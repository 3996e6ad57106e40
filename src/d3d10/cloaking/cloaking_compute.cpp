// Compute work of the cloaking devices: dispatches, unordered-access clears and structure counts. A switching device
// applies predication itself and lets the queued work finish first.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"

namespace D3D10 {

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::PrepareComputeWork()
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return false;
        }
        Synchronize();
    }
    return true;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4])
{
    if (PrepareComputeWork()) {
        UnderLock([&](IDevice& inner) { inner.ClearUnorderedAccessViewFloat(view, values); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4])
{
    if (PrepareComputeWork()) {
        UnderLock([&](IDevice& inner) { inner.ClearUnorderedAccessViewUint(view, values); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source)
{
    if (PrepareComputeWork()) {
        UnderLock([&](IDevice& inner) { inner.CopyStructureCount(destination, offset, source); });
        SCloakingResource::MarkSubresourceDirty(&destination, 0);
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (x != 0 && y != 0 && z != 0 && PrepareComputeWork()) {
        UnderLock([&](IDevice& inner) { inner.Dispatch(x, y, z); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DispatchIndirect(CResource& arguments, uint32_t offset)
{
    if (PrepareComputeWork()) {
        UnderLock([&](IDevice& inner) { inner.DispatchIndirect(arguments, offset); });
    }
}

INSTANTIATE_FOR_BOTH_KINDS(bool, PrepareComputeWork)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewFloat, CResourceView*, const float*)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewUint, CResourceView*, const uint32_t*)
INSTANTIATE_FOR_BOTH_KINDS(void, CopyStructureCount, CResource&, uint32_t, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, Dispatch, uint32_t, uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DispatchIndirect, CResource&, uint32_t)

} // namespace D3D10
