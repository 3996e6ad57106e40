// The entries that bind what the pipeline writes and the states that decide how, and clear the targets.

#include "d3d10/entry/entry_points.h"

#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/handles.h"
#include "orrin3d/state/record/context_record.h"

namespace D3D10::Entries {
namespace {

// Binds the colour targets from slot 0 and then the depth target, for both versions of the entry.
// The device comes by reference, so callers must have ruled out a handle without one.
template <typename THandle>
void SetRenderTargetsCommon(IDevice& device, const THandle* views, uint32_t count, uint32_t clearCount,
                            D3D10DDI_HDEPTHSTENCILVIEW depthStencil)
{
    // A null or empty handle among the views becomes a null pointer, which still goes to its slot,
    // so a gap does not shift the views after it.
    for (uint32_t index = 0; index < count; ++index) {
        device.SetRenderTargetViews(index, ObjectOf<CRenderTargetView>(views[index]));
    }
    // clearCount is the number of slots after the views, not a total: count 2 with clearCount 3
    // passes null to slots 2, 3 and 4.
    for (uint32_t index = 0; index < clearCount; ++index) {
        device.SetRenderTargetViews(count + index, nullptr);
    }
    // This is set on every call, so a null depth handle replaces the earlier depth view with null.
    device.SetDepthStencilView(ObjectOf<CDepthStencilView>(depthStencil));
}

} // namespace

void SetRenderTargets10(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil)
{
    const CEntryTrace<Events::SetRenderTargets> trace;
    if (IDevice* device = DeviceOf(handle)) {
        SetRenderTargetsCommon(*device, views, count, clearCount, depthStencil);
    }
}

// The order is to unbind unordered views outside the given run, set the render targets, then bind
// the given views. Direct3D 11 has both kinds share the output slots, so leftovers outside the run
// are gone before new targets arrive.
void SetRenderTargets11(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil,
                        const D3D11DDI_HUNORDEREDACCESSVIEW* unorderedViews, const uint32_t* initialCounts,
                        uint32_t unorderedStartSlot, uint32_t unorderedCount, uint32_t /*rangeStart*/,
                        uint32_t /*rangeSize*/)
{
    const CEntryTrace<Events::SetRenderTargets> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    // The views given take their slots and every other slot of the pixel stage is unbound (Direct3D 11.3, 5.3.9.3).
    // The range of slots that the runtime says changed is only a hint, so every slot outside the views is unbound.
    for (uint32_t slot = 0; slot < Orrin3D::kUavSlotCount; ++slot) {
        // The first test keeps the subtraction from wrapping, and subtracting avoids a sum of
        // start and count that could overflow. With start 2 and count 3, slot 4 gives 2 < 3 and is
        // kept, slot 5 gives 3 and is unbound, and slot 1 fails the first test.
        const bool isGiven = slot >= unorderedStartSlot && slot - unorderedStartSlot < unorderedCount;
        if (!isGiven) {
            device->PsSetUnorderedAccessViews(slot, nullptr, UINT32_MAX);
        }
    }
    SetRenderTargetsCommon(*device, views, count, clearCount, depthStencil);
    // With unorderedCount zero neither array is read, and the loop above has already unbound every
    // slot.
    for (uint32_t index = 0; index < unorderedCount; ++index) {
        // An initial count of UINT32_MAX is Direct3D's -1, which keeps the view's hidden counter
        // as it is. A missing array therefore resets no counter.
        device->PsSetUnorderedAccessViews(unorderedStartSlot + index, ObjectOf<CResourceView>(unorderedViews[index]),
                                          initialCounts ? initialCounts[index] : UINT32_MAX);
    }
}

// Only the slots named here change, unlike the pixel stage, where a call replaces the whole set.
// The call writes no trace event.
void CsSetUnorderedAccessViews(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count,
                               const D3D11DDI_HUNORDEREDACCESSVIEW* views, const uint32_t* initialCounts)
{
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            device->CsSetUnorderedAccessViews(firstSlot + index, ObjectOf<CResourceView>(views[index]),
                                              initialCounts ? initialCounts[index] : UINT32_MAX);
        }
    }
}

// Both arrays must hold count entries. A slot whose handle is empty is still set, with a null
// buffer and its given offset.
void SoSetTargets(D3D10DDI_HDEVICE handle, uint32_t count, uint32_t clearCount, const D3D10DDI_HRESOURCE* buffers,
                  const uint32_t* offsets)
{
    const CEntryTrace<Events::SoSetTargets> trace;
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            // The offset passes through unchanged, including UINT32_MAX, with which Direct3D asks
            // to append after the data already written.
            device->SoSetTargets(index, ObjectOf<CResource>(buffers[index]), offsets[index]);
        }
        for (uint32_t index = 0; index < clearCount; ++index) {
            device->SoSetTargets(count + index, nullptr, 0);
        }
    }
}

void ClearRenderTargetView(D3D10DDI_HDEVICE handle, D3D10DDI_HRENDERTARGETVIEW view, const float color[4])
{
    // The entry receives no rectangles, so it hands over an empty list. The span's type is written
    // out because Forward deduces its argument types from what it is given.
    Forward<Events::ClearRenderTargetView, &IDevice::ClearRenderTargetView>(handle, ObjectOf<CRenderTargetView>(view),
                                                                            color, std::span<const D3D10_DDI_RECT>());
}

void ClearDepthStencilView(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILVIEW view, uint32_t flags, float depth,
                           uint8_t stencil)
{
    // The flags choose between depth and stencil, so both values are passed even when only one is
    // to be cleared.
    Forward<Events::ClearDepthStencilView, &IDevice::ClearDepthStencilView>(handle, ObjectOf<CDepthStencilView>(view),
                                                                            flags, depth, stencil);
}

void SetBlendState(D3D10DDI_HDEVICE handle, D3D10DDI_HBLENDSTATE state, const float blendFactor[4], uint32_t sampleMask)
{
    SetPresentState<Events::SetBlendState, CBlendState, &IDevice::SetBlendState>(handle, state, blendFactor,
                                                                                 sampleMask);
}

void SetRasterizerState(D3D10DDI_HDEVICE handle, D3D10DDI_HRASTERIZERSTATE state)
{
    SetPresentState<Events::SetRasterizerState, CRasterState, &IDevice::SetRasterizerState>(handle, state);
}

void SetDepthStencilState(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILSTATE state, uint32_t stencilReference)
{
    // Forward is used in place of SetPresentState so that a null state is still passed on to the
    // device.
    Forward<Events::SetDepthStencilState, &IDevice::SetDepthStencilState>(handle, ObjectOf<CDepthStencilState>(state),
                                                                          stencilReference);
}

} // namespace D3D10::Entries
