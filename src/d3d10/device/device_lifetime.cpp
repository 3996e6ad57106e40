#include "d3d10/blit/dxgi_blt.h"
#include "d3d10/blit/gen_mips.h"
#include "d3d10/blit/resource_copy.h"
#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/entry/interface_version.h"
#include "d3d10/resources/resource_streamer.h"
#include "orrin3d/context/query/query_processor.h"
#include "services/settings.h"

namespace D3D10 {

HRESULT CDevice::Create(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device)
{
    CRef<CDevice> created;
    const HRESULT result = Create(adapter, arguments, {}, created);
    device = std::move(created);
    return result;
}

HRESULT CDevice::Create(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths,
                        CRef<CDevice>& device)
{
    device = nullptr;
    CRef<CDevice> created = Plinth::MakeRef<CDevice>(adapter, arguments, paths);
    if (!created) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = created->Initialize();
    if (FAILED(result)) {
        return result; // The reference goes, and with it whatever the device had built.
    }
    device = std::move(created);
    return S_OK;
}

CDevice::CDevice(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths)
    : CDeviceCore(adapter, arguments), m_Owner(*this)
{
    m_CpuGeometry = paths.Geometry;
    m_CpuCompute = paths.Compute;
    switch (FamilyOfInterface(arguments.Interface).value_or(InterfaceFamily::Direct3D10_0)) {
    case InterfaceFamily::Direct3D10_0:
        m_FeatureLevelClass = 0;
        break;
    case InterfaceFamily::Direct3D10_1:
        m_FeatureLevelClass = 1;
        break;
    case InterfaceFamily::Direct3D11:
        m_FeatureLevelClass = (arguments.Flags >> D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_SHIFT) & 7;
        break;
    }
}

// A context records for its immediate device, so its resources are placed for the same software paths.
CDevice::CDevice(CDevice& immediate, const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments)
    : CDeviceCore(immediate, arguments), m_Owner(immediate)
{
    m_CpuGeometry = immediate.m_CpuGeometry;
    m_CpuCompute = immediate.m_CpuCompute;
    m_FeatureLevelClass = immediate.m_FeatureLevelClass;
}

// The objects that make resources go before the context that their resources live in.
CDevice::~CDevice()
{
    // Contents that no operation has written since belong to resources that nothing will read.
    (void)m_CreationContents.Take();
    for (CRef<CResource>& texture : m_Indicator.Textures) {
        texture = nullptr;
    }
    m_ResourceCopy = {};
    m_ResourceStreamer = nullptr;
    m_DXGIBlt = {};
    m_GenMips = {};
}

HRESULT CDevice::Initialize()
{
    if (!IsDeferred()) {
        Services::ReadControlPanel3DPreset(GetEscapeRoute());
    }
    if (Failed(CreateContext())) {
        return E_OUTOFMEMORY;
    }
    if (IsDeferred()) {
        m_CommandList = CCommandList::Create(*this);
        if (!m_CommandList) {
            return E_OUTOFMEMORY;
        }
    }
    SetInitialState();
    return Failed(CreateRecordingObjects()) ? E_OUTOFMEMORY : S_OK;
}

// What the pipeline is before the application sets anything: the defaults of the interface, with the drawing
// rectangle as large as the processor can draw, and the pipeline statistics counting.
void CDevice::SetInitialState()
{
    m_HasTopology = false;
    Orrin3D::CPublicStateProcessor& state = State();
    state.InputAssembler().SetCutIndexEnable(true);
    Orrin3D::COutputMergerSetters outputs = state.OutputMerger();
    for (uint32_t target = 0; target < Orrin3D::kRenderTargetCount; ++target) {
        outputs.SetIndependentAlphaBlendEnable(target, true);
    }
    outputs.SetTwoSidedStencilEnable(true);

    Orrin3D::CRasterizerSetters rasterizer = state.Rasterizer();
    rasterizer.SetDepthBiasEnable(false);
    rasterizer.SetDepthBias(0.0f);
    rasterizer.SetSlopeScaledDepthBias(0.0f);
    rasterizer.SetGuardbandClipEnable(true);
    rasterizer.SetViewportClipEnable(true);
    rasterizer.SetDepthClipEnable(false);
    rasterizer.SetClipMode(Orrin3D::ClipMode::ClipSpace);

    Orrin3D::CViewportSetters viewports = state.Viewports();
    viewports.SetScissorEnable(true);
    const int32_t largest = state.Environment().Hardware.DrawingRectangle.Max;
    viewports.SetDrawingRectangle({0, largest, 0, largest});
    viewports.SetDrawingRectangleOrigin(0, 0);

    constexpr float kAlphaReference = 0.5f;
    outputs.SetAlphaTestReference(kAlphaReference);
    outputs.SetAlphaTestFunc(Orrin3D::CompareFunction::Greater);

    GetQueryProcessor().SetStatisticsEnable(true);
    BindDefaultSamplers();
}

// The objects that the device's copies, uploads, blits and mip generation draw with. A reinitialized deferred context
// keeps its streamer and only starts a fresh upload buffer in it.
// Each blit object is made once; a deferred context that is made anew keeps them.
template <typename TBlit>
bool CreateBlit(CDevice& device, CHeldRef<TBlit>& held)
{
    if (held) {
        return true;
    }
    CRef<TBlit> created;
    if (!TBlit::Create(device, created)) {
        return false;
    }
    held = std::move(created);
    return true;
}

Status CDevice::CreateRecordingObjects()
{
    // The copier comes first: the work of the others can end in copies.
    if (!CreateBlit(*this, m_ResourceCopy)) {
        return Status::OutOfMemory;
    }
    if (m_ResourceStreamer) {
        if (!m_ResourceStreamer->Refill()) {
            return Status::OutOfMemory;
        }
    } else if (!CResourceStreamer::Create(m_ResourceHost, m_ResourceStreamer)) {
        return Status::OutOfMemory;
    }
    return CreateBlit(*this, m_DXGIBlt) && CreateBlit(*this, m_GenMips) ? Status::Success : Status::OutOfMemory;
}

} // namespace D3D10
