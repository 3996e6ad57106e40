#include "d3d10/device/device_core.h"

#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/context/draw/primitive_processor.h"
#include "orrin3d/context/query/query_processor.h"
#include "orrin3d/context/streams/constant_buffer_stream.h"
#include "orrin3d/context/streams/vertex_fetch_stream.h"
#include "orrin3d/shaders/pixel_shader.h"

namespace D3D10 {
namespace {

using Orrin3D::DepthAuxOperation;
using Orrin3D::DepthResolve;

DepthResolve ResolveOf(DepthAuxOperation operation)
{
    switch (operation) {
    case DepthAuxOperation::ResolveDepth:
        return DepthResolve::Depth;
    case DepthAuxOperation::ResolveHierarchicalDepth:
        return DepthResolve::HierarchicalDepth;
    case DepthAuxOperation::MergeStencil:
        return DepthResolve::Stencil;
    case DepthAuxOperation::None:
        break;
    }
    return DepthResolve::None;
}

} // namespace

CDeviceCore::CDeviceCore(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
    : m_PresentCallback(
          arguments.DXGIBaseDDI.pDXGIBaseCallbacks ? arguments.DXGIBaseDDI.pDXGIBaseCallbacks->pfnPresentCb : nullptr),
      m_Adapter(adapter), m_Family(FamilyOfInterface(arguments.Interface).value_or(InterfaceFamily::Direct3D11)),
      m_Kind(Orrin3D::ContextKind::Immediate), m_RuntimeDevice(arguments.hRTDevice.handle),
      m_KernelCallbacks(*arguments.pKTCallbacks), m_CoreLayer(arguments.hRTCoreLayer)
{
    if (m_Family == InterfaceFamily::Direct3D11 && arguments.p11UMCallbacks) {
        m_CoreLayerCallbacks = *arguments.p11UMCallbacks;
    } else if (arguments.pUMCallbacks) {
        static_cast<D3D10DDI_CORELAYER_DEVICECALLBACKS&>(m_CoreLayerCallbacks) = *arguments.pUMCallbacks;
    }
}

CDeviceCore::CDeviceCore(const CDeviceCore& immediate, const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments)
    : m_PresentCallback(immediate.m_PresentCallback), m_Adapter(immediate.m_Adapter), m_Family(immediate.m_Family),
      m_Kind(Orrin3D::ContextKind::Deferred), m_RuntimeDevice(immediate.m_RuntimeDevice),
      m_KernelCallbacks(immediate.m_KernelCallbacks), m_CoreLayer(arguments.hRTCoreLayer),
      m_CoreLayerCallbacks(arguments.p11UMCallbacks ? *arguments.p11UMCallbacks : immediate.m_CoreLayerCallbacks),
      m_Kernel(immediate.m_Kernel)
{
}

Status CDeviceCore::CreateContext()
{
    if (!m_Kernel) {
        m_Kernel = Plinth::MakeRef<Orrin3D::CKernelDevice>(m_RuntimeDevice, m_KernelCallbacks);
        if (!m_Kernel) {
            return Status::OutOfMemory;
        }
    }
    RETURN_IF_FAILED(
        Orrin3D::CContext::Create(*m_Kernel, GetAdapter(), m_Kind, Orrin3D::CreateStateProcessor, m_Context));
    Orrin3D::CPublicQueryProcessor& queries = m_Context->GetQueryProcessor();
    queries.SetEscapeRoute(GetEscapeRoute());
    m_HardwarePredication = queries.IsPredicationCapable();
    return Status::Success;
}

Status CDeviceCore::ReinitializeContext()
{
    return Orrin3D::ReinitializeContext(m_Context);
}

Platform::SEscapeRoute CDeviceCore::GetEscapeRoute() const
{
    return {m_RuntimeDevice, GetAdapter().hRTAdapter.Get(), m_KernelCallbacks.pfnEscapeCb, 0, 0};
}

void CDeviceCore::SetError(HRESULT error)
{
    // Once removed, every failure is the removal, which the device's own work leaves to the runtime's next call.
    if (CDeviceWorkThreadScope::IsCurrent() && IsRemoved()) {
        return;
    }
    if (m_ErrorsHeld) {
        if (m_HeldError == S_OK) {
            m_HeldError = error;
        }
        return;
    }
    if (m_CoreLayerCallbacks.pfnSetErrorCb) {
        m_CoreLayerCallbacks.pfnSetErrorCb(m_CoreLayer, IsRemoved() ? D3DDDIERR_DEVICEREMOVED : error);
    }
}

void CDeviceCore::MarkRemoved()
{
    if (m_Context) {
        m_Context->GetDevice().MarkRemoved();
    }
    if (!CDeviceWorkThreadScope::IsCurrent()) {
        SetError(D3DDDIERR_DEVICEREMOVED);
    }
}

Status CDeviceCore::Flush()
{
    const Status status = m_Context->GetTransport().FlushCommandTransport(Orrin3D::Flush::Everything);
    // A batch is lost only with the device, and that is the one failure that every caller of a flush, whether it
    // returns a result or not, passes on to the runtime.
    if (IsRemoved()) {
        SetError(D3DDDIERR_DEVICEREMOVED);
    }
    // The runtime of Direct3D 11 does its own deferred work whenever the driver submits.
    if (m_Family == InterfaceFamily::Direct3D11 && m_CoreLayerCallbacks.pfnPerformAmortizedProcessingCb) {
        m_CoreLayerCallbacks.pfnPerformAmortizedProcessingCb(m_CoreLayer);
    }
    return status;
}

Status CDeviceCore::PrepareForExecution()
{
    SRecovery recovery;
    return Retry(recovery, [&] { return WriteState(); });
}

// Room is made by submitting the batch, memory by giving back the blocks that submitted batches no longer use. Work
// that does not fit into a fresh batch, or keeps running out of memory, ends as a failure instead of being retried for
// ever; so does a status that promises nothing from another try.
Status CDeviceCore::Recover(Status failure, SRecovery& recovery)
{
    // The state emission adds NoCommandSpace to a full heap or state area, so that the bit alone asks for a flush. A
    // heap that was discarded also says that it had no room.
    const Status reason = HasAny(failure, Status::NoCommandSpace)  ? Status::NoCommandSpace
                          : HasAny(failure, Status::HeapDiscarded) ? Status::HeapDiscarded
                                                                   : failure;
    switch (reason) {
    case Status::NoCommandSpace:
    case Status::NoHeapSpace:
    // A state heap that grew or was dropped for a request has let go of what the batch had put into it, so the work
    // starts over in a new batch.
    case Status::NotReady:
    case Status::HeapDiscarded:
        if (recovery.FlushesLeft == 0) {
            return GiveUpRoom(reason);
        }
        --recovery.FlushesLeft;
        return Flush();
    case Status::OutOfMemory:
    case Status::OutOfGraphicsMemory:
        if (recovery.RecyclesLeft == 0) {
            return Status::Failed;
        }
        --recovery.RecyclesLeft;
        static_cast<void>(State().CompanionsAreIdle());
        static_cast<void>(m_Context->GetVertexFetchStream().ReleaseAllBuffers());
        static_cast<void>(m_Context->GetConstantBufferStream().ReleaseAllBuffers());
        return Status::Success;
    default:
        return Status::Failed;
    }
}

// Work that still asks for room after as many fresh batches as it was given cannot be split, and fits no batch that the
// kernel hands out, though each submission asked for the largest buffers (a deferred context records batches of those
// sizes): it is lost, and the device with it, since a draw, a clear or a flush may report no other failure than a
// removed device. A result that is not there yet, or a heap that was discarded, is no such loss.
Status CDeviceCore::GiveUpRoom(Status reason)
{
    if (reason == Status::NoCommandSpace) {
        MarkRemoved();
    }
    return Status::Failed;
}

Status CDeviceCore::WriteState()
{
    Orrin3D::CPublicStateProcessor& state = State();
    RETURN_IF_FAILED(ResolvePendingDepth(state.GetDepthAuxOperation()));
    RETURN_IF_FAILED(SelectComparisonVariant());
    // The emission builds keys, layouts and lists in containers whose growth may find no memory. That is a lack of
    // memory like any other of the emission, which the work answers by giving back what submitted batches no longer
    // use and trying again, where a draw could report no such failure.
    RETURN_IF_FAILED(Orrin3D::CatchOutOfMemory([&] { return state.EmitDirtyState(); }));
    state.FilterRedundantState();
    return m_Context->GetTransport().WriteCommands(state.GetDeltaStateCommandSize(),
                                                   [&](Orrin3D::CCommandWriter& writer) {
                                                       state.EmitDeltaState(writer);
                                                       return Status::Success;
                                                   });
}

// The bound depth surface has to be brought up to date before a draw reads it. The resolve is the driver's own draw,
// which the statistics do not count.
Status CDeviceCore::ResolvePendingDepth(Orrin3D::DepthAuxOperation operation)
{
    const DepthResolve kind = ResolveOf(operation);
    if (kind == DepthResolve::None) {
        return Status::Success;
    }
    const CStatisticsPause pause(*this);
    Orrin3D::CSurfaceState* view = State().Record().DepthStencil;
    SRecovery recovery;
    return Retry(recovery, [&] { return m_Context->GetClearProcessor().ResolveViewFastClear(view, kind); });
}

// Where the processor compares shadow samples in the shader, a pixel shader that samples with comparison picks the
// variant for the bound samplers before each draw. A shader that cannot is not drawn with.
Status CDeviceCore::SelectComparisonVariant()
{
    if (!GetAdapter().Has(Platform::Workaround::ComparisonSampleVariants)) {
        return Status::Success;
    }
    Orrin3D::CPixelShader* shader = State().Record().PixelShader;
    if (!shader || !shader->VariantSelector || !shader->Description().ShadowSampling) {
        return Status::Success;
    }
    return shader->VariantSelector->SelectComparisonVariant() ? Status::Success : Status::Failed;
}

void CDeviceCore::EnableHardwarePredication(bool enable)
{
    m_Context->GetPrimitiveProcessor().SetPredicateEnable(enable);
    if (Orrin3D::CRyssComputeGroupProcessor* groups = m_Context->GetComputeGroupProcessor()) {
        groups->SetPredicateEnable(enable);
    }
    // The clears draw through processors of their own, which must skip as the draws do.
    m_Context->GetClearProcessor().SetFastClearVeto(enable);
}

bool CDeviceCore::IsHardwarePredicationEnabled() const
{
    return m_Context->GetPrimitiveProcessor().IsPredicateEnabled();
}

void CDeviceCore::SetRecordedGate(CRef<Orrin3D::IRecordedGate> gate)
{
    m_RecordedGate = std::move(gate);
    if (Failed(m_Context->GetTransport().GateRecordedBatches(m_RecordedGate.Get()))) {
        SetError(E_OUTOFMEMORY);
    }
}

CRecordedGatePause::CRecordedGatePause(CDeviceCore& device) : m_Device(device), m_Gate(device.GetRecordedGate())
{
    if (m_Gate) {
        m_Device.SetRecordedGate(nullptr);
    }
}

CRecordedGatePause::~CRecordedGatePause()
{
    if (m_Gate) {
        m_Device.SetRecordedGate(std::move(m_Gate));
    }
}

CPredicationPause::CPredicationPause(CDeviceCore& device)
    : m_Device(device), m_WasEnabled(device.IsHardwarePredicationEnabled()), m_Ungated(device)
{
    if (m_WasEnabled) {
        m_Device.EnableHardwarePredication(false);
    }
}

CPredicationPause::~CPredicationPause()
{
    if (m_WasEnabled) {
        m_Device.EnableHardwarePredication(true);
    }
}

CStatisticsPause::CStatisticsPause(CDeviceCore& device)
    : m_Device(device), m_WasAllowed(device.GetContext().GetQueryProcessor().GetStatisticsEnable())
{
    m_Device.GetContext().GetQueryProcessor().SetStatisticsEnable(false);
}

CStatisticsPause::~CStatisticsPause()
{
    m_Device.GetContext().GetQueryProcessor().SetStatisticsEnable(m_WasAllowed);
}

} // namespace D3D10
