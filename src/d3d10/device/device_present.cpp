#include "d3d10/device/device.h"
#include "d3d10/resources/resource.h"
#include "services/instrumentation/instrumentation.h"
#include "services/settings.h"
#include "services/trace/trace.h"

#include <array>

namespace D3D10 {
namespace {

using Texel = std::array<uint8_t, 4>;

// By indicator kind.
constexpr std::array<Texel, 4> kIndicatorColors = {{
    {0, 255, 0, 255},   // green: no geometry shader in the frame
    {0, 0, 255, 255},   // blue: a geometry shader
    {255, 0, 255, 255}, // magenta: a geometry shader that streams out
    {255, 255, 0, 255}, // yellow: the software geometry pipeline
}};

constexpr uint32_t kGammaControlPoints = 256;

} // namespace

CRef<CResource> CDevice::CreateIndicatorTexture(IndicatorKind kind)
{
    constexpr uint32_t kTexels = SPathIndicator::kSize * SPathIndicator::kSize;
    const auto index = static_cast<uint32_t>(kind);
    const Texel color = index < kIndicatorColors.size() ? kIndicatorColors[index] : Texel{};
    std::array<Texel, kTexels> texels;
    texels.fill(color);

    constexpr uint32_t kSize = SPathIndicator::kSize;
    const D3D10DDI_MIPINFO mip = {kSize, kSize, 1, kSize, kSize, 1};
    const D3D10_DDIARG_SUBRESOURCE_UP contents = {texels.data(), kSize * sizeof(Texel), kTexels * sizeof(Texel)};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.pInitialDataUP = &contents;
    arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    arguments.Usage = D3D10_DDI_USAGE_DEFAULT;
    arguments.BindFlags = D3D10_DDI_BIND_SHADER_RESOURCE;
    arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    return CreateResource10(&arguments, nullptr, nullptr);
}

// The indicator covers the top left corner of the frame. A texture that cannot be made is tried again next time.
void CDevice::DrawPathIndicator(CResource& surface)
{
    const IndicatorKind kind = m_Indicator.EndFrame();
    CRef<CResource>& texture = m_Indicator.Textures[static_cast<uint32_t>(kind)];
    if (!texture) {
        texture = CreateIndicatorTexture(kind);
        if (!texture) {
            return;
        }
    }
    constexpr D3D10_DDI_RECT kCorner = {0, 0, SPathIndicator::kSize, SPathIndicator::kSize};
    const CStatisticsPause pause(*this);
    // The indicator is the driver's own: a frame without it is still the application's frame.
    static_cast<void>(Blt({&surface, 0, kCorner}, {texture.Get(), 0, kCorner}, DXGI_DDI_MODE_ROTATION_IDENTITY, 0));
}

// What the display reads: a multisampled surface through its single-sampled twin, any other once its pending fast
// clear is written out. Without a twin there is nothing to show.
Orrin3D::AllocationHandle CDevice::PrepareForPresent(CResource& surface)
{
    if (surface.Description().SampleCount > 1) {
        CResource* twin = surface.GetSingleSampledTwin();
        if (!twin) {
            return 0;
        }
        ResolveSubresource(*twin, 0, surface, 0, surface.GetFormat());
        return twin->GetAllocationHandle();
    }
    ResolvePendingClear(surface);
    return surface.GetAllocationHandle();
}

void CDevice::RecordFrameEnd()
{
    if (!Services::InstrumentationIsActive()) {
        return;
    }
    Services::InstrumentationRecordEvent();
    if (Services::IsTracing()) {
        Services::DdiTraceEvent(Services::TraceEvents::Present, Services::TraceEventType::Single);
    }
}

// The flip interval is the runtime's business.
HRESULT CDevice::Present(DXGI_DDI_FLIP_INTERVAL_TYPE /*interval*/, void* dxgiContext, CResource* surface,
                         CResource* destination)
{
    WriteCreationContents();
    DXGIDDICB_PRESENT record = {};
    m_DrawsSincePresent = 0;
    {
        // The frame is shown whatever the predicate says: the indicator, the resolve and the written-out clear are
        // the driver's own work, which the processor must not skip either.
        const CPredicationPause unpredicated(*this);
        if (surface && Services::GetDriverSettings().EnableDX10Indicator != 0) {
            DrawPathIndicator(*surface);
        }
        record.hSrcAllocation = surface ? PrepareForPresent(*surface) : 0;
    }
    record.hDstAllocation = destination ? destination->GetAllocationHandle() : 0;
    (void)Flush();
    record.pDXGIContext = dxgiContext;
    record.hContext = GetContext().GetTransport().GetContextHandle();
    GetContext().GetTransport().NotifyPresent();
    record.BroadcastContextCount = 0;
    const HRESULT result =
        m_PresentCallback ? GetContext().GetDevice().Ask([&] { return m_PresentCallback(GetRuntimeDevice(), &record); })
                          : E_FAIL;
    ++m_PresentCount;
    RecordFrameEnd();
    return result;
}

HRESULT CDevice::GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities)
{
    capabilities.ScaleAndOffsetSupported = 0;
    capabilities.MaxConvertedValue = 1.0f;
    capabilities.MinConvertedValue = 0.0f;
    capabilities.NumGammaControlPoints = kGammaControlPoints;
    for (uint32_t point = 0; point < kGammaControlPoints; ++point) {
        capabilities.ControlPointPositions[point] = static_cast<float>(point) / (kGammaControlPoints - 1);
    }
    return S_OK;
}

HRESULT CDevice::SetDisplayMode(CResource& primary)
{
    D3DDDICB_SETDISPLAYMODE record = {primary.GetAllocationHandle(), 0};
    return GetKernelCallbacks().pfnSetDisplayModeCb(GetRuntimeDevice(), &record);
}

HRESULT CDevice::SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments)
{
    const CResource* resource = CResource::FromHandle(arguments.hResource);
    if (!resource) {
        return E_INVALIDARG;
    }
    const D3DDDICB_SETPRIORITY record = {resource->GetRuntimeHandle(), 0, nullptr, &arguments.Priority};
    return GetKernelCallbacks().pfnSetPriorityCb(GetRuntimeDevice(), &record);
}

// Stops at the first resource that cannot be asked about, or whose answer is a failure.
HRESULT CDevice::QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments)
{
    HRESULT result = S_OK;
    for (size_t index = 0; index < arguments.Resources; ++index) {
        const CResource* resource = CResource::FromHandle(arguments.pResources[index]);
        if (!resource || resource->Description().Usage == D3D10_DDI_USAGE_STAGING) {
            return E_INVALIDARG;
        }
        const D3DDDICB_QUERYRESIDENCY record = {resource->GetRuntimeHandle(), 0, nullptr, &arguments.pStatus[index]};
        result = GetKernelCallbacks().pfnQueryResidencyCb(GetRuntimeDevice(), &record);
        if (FAILED(result)) {
            return result;
        }
    }
    return result;
}

// Each resource takes the identity of the next, and the last the first's. The runtime then binds again whatever it
// had bound of them, so that the device reads the memory that each now stands for.
HRESULT CDevice::RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments)
{
    WriteCreationContents();
    for (uint32_t index = 0; index < arguments.Resources; ++index) {
        if (!CResource::FromHandle(arguments.pResources[index])) {
            return E_INVALIDARG;
        }
    }
    uint32_t bindFlags =
        arguments.Resources != 0 ? CResource::FromHandle(arguments.pResources[0])->Description().BindFlags : 0;
    for (uint32_t index = 1; index < arguments.Resources; ++index) {
        CResource& resource = *CResource::FromHandle(arguments.pResources[index]);
        bindFlags |= resource.Description().BindFlags;
        resource.SwapIdentity(*CResource::FromHandle(arguments.pResources[index - 1]));
    }
    constexpr uint32_t kRebound =
        D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE | D3D11_DDI_BIND_UNORDERED_ACCESS;
    RefreshBindingsOf(bindFlags & kRebound);
    return S_OK;
}

} // namespace D3D10
