#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource.h"

#include <algorithm>

namespace D3D10 {

HRESULT CDevice::CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, CRef<IDevice>& context)
{
    context = nullptr;
    CRef<CDevice> created = Plinth::MakeRef<CDevice>(*this, arguments);
    if (!created) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = created->Initialize();
    if (FAILED(result)) {
        return result;
    }
    context = std::move(created);
    return S_OK;
}

HRESULT CDevice::RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, IDevice& context)
{
    return context.ReinitializeDeferredContext(arguments);
}

// The context starts over as if it were new, but keeps its streamer and the counters of its frames.
HRESULT CDevice::ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& /*arguments*/)
{
    m_ResourceCopy = {};
    m_DXGIBlt = {};
    m_GenMips = {};
    m_Predicate = nullptr;
    m_PredicateValue = 0;
    SetRecordedGate(nullptr);
    m_Outputs = {};
    m_Indicator.Bound = m_Indicator.Frame = IndicatorKind::Plain;
    m_Indicator.CpuPathActive = false;
    if (Failed(ReinitializeContext())) {
        return E_OUTOFMEMORY;
    }
    m_CommandList = CCommandList::Create(*this);
    if (!m_CommandList) {
        return E_OUTOFMEMORY;
    }
    SetInitialState();
    return Failed(CreateRecordingObjects()) ? E_OUTOFMEMORY : S_OK;
}

// A clone that a discard moved to memory of its own while recording has to hand what it holds back to the resource
// that it stands for, once the recorded commands have written it.
void CDevice::WriteBackClonedResources()
{
    if (!m_CommandList) {
        return;
    }
    for (const CRef<CResource>& clone : m_CommandList->GetClonedResources()) {
        if (!m_CommandList->HoldsAllocationOf(*clone) || m_CommandList->IsPrivateClone(*clone)) {
            continue;
        }
        if (clone->Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
            ResolveDepthForReading(*clone);
        }
        const CStatisticsPause pause(*this);
        ResourceCopy(clone->GetLayoutOwner(), *clone);
    }
}

// A buffer that has left its stream-output slot hands its fill position on to its counters with the next state, where
// an appending binding and an automatic draw read it. Work that may run before this context draws again, a list that
// the device executes or the end of the list that a deferred context records, has to find it there, so the state goes
// out at once.
void CDevice::HandOnStreamOutputPositions()
{
    if (std::ranges::none_of(State().Record().StreamOutTargets,
                             [](const Orrin3D::SStreamOutputTarget& target) { return target.Previous; })) {
        return;
    }
    static_cast<void>(Execute(Orrin3D::SubmissionMode::Graphics, 0,
                              [](Orrin3D::CCommandWriter&) { return Orrin3D::Status::Success; }));
}

CRef<CCommandList> CDevice::DetachCommandList()
{
    return m_CommandList;
}

// A context whose start over was refused has no transport left to detach from; the runtime may still abandon its
// list and release it.
void CDevice::AbandonCommandList()
{
    // What the abandoned recording began goes with it.
    for (const CRef<CQuery>& query : m_Queries.TakeOpened()) {
        query->SetBuilding(false);
    }
    m_CommandList = nullptr;
    if (HasContext()) {
        GetContext().GetTransport().DetachCommandList();
    }
}

// The caller takes the recorded list over; the context records nothing more until the runtime recycles it. The list
// keeps the context, which the runtime may destroy first.
CRef<CCommandList> CDevice::CreateCommandList()
{
    if (!IsDeferred()) {
        return {};
    }
    // A query that the recording began and never ended ends with the list (Direct3D 11.3, 6.3.6), so that the list
    // counts for it what it recorded, and its result comes.
    for (const CRef<CQuery>& query : m_Queries.TakeOpened()) {
        QueryEnd(*query);
        query->SetBuilding(false);
    }
    WriteBackClonedResources();
    HandOnStreamOutputPositions();
    CRef<CCommandList> list = DetachCommandList();
    AbandonCommandList();
    if (list) {
        list->KeepRecordingContext(*this);
    }
    return list;
}

// Every list can be executed as it is.
HRESULT CDevice::PrepareCommandList(CCommandList& /*list*/)
{
    return S_OK;
}

// A deferred context records the list into its own, which then keeps it alive; the immediate device submits it.
HRESULT CDevice::CommandListExecute(CCommandList& list)
{
    WriteCreationContents();
    if (IsDeferred() && (!m_CommandList || !m_CommandList->AddNestedCommandList(list))) {
        return E_OUTOFMEMORY;
    }
    // The records of what the list's resources hold described them before it ran.
    list.MarkResourcesWritten();
    // A list that appends to a buffer or draws from it automatically reads its position when it runs, also where a
    // deferred context nests it.
    HandOnStreamOutputPositions();
    const Status status = GetContext().GetTransport().ExecuteCommandList(list.GetHardwareList());
    State().Record().NoteCommandListExecuted();
    return Succeeded(status) ? S_OK : E_OUTOFMEMORY;
}

} // namespace D3D10
