// The device's drawing operations that read one subresource to write another: the presentation blit and mip
// generation.

#include "d3d10/blit/dxgi_blt.h"
#include "d3d10/blit/gen_mips.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "services/settings.h"

namespace D3D10 {

void CDevice::GenMips(CResourceView* view)
{
    WriteCreationContents();
    if (!view || !m_GenMips || IsPredicatedOff()) {
        return;
    }
    CStatisticsPause pause(*this);
    m_GenMips->GenerateMips(*view);
}

HRESULT CDevice::Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION rotation,
                     uint32_t flags)
{
    WriteCreationContents();
    if (!destination.Resource || !source.Resource || !m_DXGIBlt) {
        return S_OK;
    }
    const bool present = (flags & BltFlag::Present) != 0;
    if (present && Services::GetDriverSettings().EnableDX10Indicator != 0) {
        DrawPathIndicator(*source.Resource);
    }
    // The blit draws into the destination whatever it held, so that a later clear to the recorded value still clears.
    destination.Resource->MarkWritten(destination.Subresource);
    HRESULT result = S_OK;
    {
        // A blit is presentation, no predicated work: its resolves and its draw are done whatever the predicate says,
        // also where the processor would skip them by itself.
        const CPredicationPause unpredicated(*this);
        CStatisticsPause pause(*this);
        result = m_DXGIBlt->Blt(*destination.Resource, destination.Subresource, *source.Resource, source.Subresource,
                                destination.Rectangle, source.Rectangle, ToBlitRotation(rotation), flags);
    }
    if (present) {
        GetContext().GetTransport().NotifyPresent();
        RecordFrameEnd();
    }
    // On a removed device every failure is the removal.
    return result != S_OK && IsRemoved() ? D3DDDIERR_DEVICEREMOVED : result;
}

} // namespace D3D10
