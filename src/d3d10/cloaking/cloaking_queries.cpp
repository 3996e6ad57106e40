// Queries, flushes, blits and the display functions of the cloaking devices. A query's counterpart adds what the CPU
// ran: the software pipeline's workers count pipeline and stream-output statistics, the compute engine its
// invocations. On a switching device every other query counts on the graphics processor, and while work is queued its
// begin and end take their places among the queued state changes; a read of its result then waits for the replay of
// its end rather than for the whole queue.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_query_processor.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/tasks/copy_tasks.h"
#include "d3d10/tasks/hw_state_tasks.h"

#include <array>
#include <cstring>

namespace D3D10 {

namespace {

// The queries that the software pipeline's workers count: pipeline and stream-output statistics and the stream-output
// overflow predicates.
bool IsCpuCounted(D3D10DDI_QUERY type)
{
    return type == D3D10DDI_QUERY_PIPELINESTATS ||
           (type >= D3D10DDI_QUERY_STREAMOUTPUTSTATS && type <= D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3);
}

// The overflow predicates answer a flag: the CPU's counts go into the counts behind it, which decide it anew.
bool IsOverflowPredicate(D3D10DDI_QUERY type)
{
    return type == D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE || (type >= D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0 &&
                                                              type <= D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3);
}

// The workers' pipelines, whose running counters a query the CPU counts samples at its begin and its end.
struct SStatisticsSources {
    explicit SStatisticsSources(const SWorkerThreads& workers) : Count(workers.Count)
    {
        for (uint32_t index = 0; index < Count; ++index) {
            Sources[index] = workers.Workers[index].Get();
        }
    }

    std::array<DUDI::IQueryDataSource*, kMaxWorkerThreads> Sources = {};
    uint32_t Count;
};

} // namespace

template <CloakingKind Kind>
CRef<CQuery> CCloakingDevice<Kind>::CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    CRef<CQuery> query = UnderLock([&](IDevice& inner) { return inner.CreateQuery(arguments, source); });
    if (!query || !arguments) {
        return query;
    }
    // A switching device refuses a query whose counterpart cannot be made, rather than keep one that would leave out
    // the software pipeline's counts and wait for all queued work at every read.
    DUDI::CQueryBase* counterpart = nullptr;
    if (m_QueryProcessor.CreateQuery(*arguments, &counterpart) == 0) {
        query->CpuQuery.Attach(counterpart);
    } else if constexpr (Kind == CloakingKind::Switching) {
        UnderLock([&](IDevice& inner) { inner.DestroyQuery(std::move(query)); });
        SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    return query;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::NoteComputeInvocations(CQuery& query, bool begin)
{
    auto* statistics = dynamic_cast<CCloakingQueryPipelineStats*>(query.CpuQuery.Get());
    if (!statistics || !m_ComputeEngine) {
        return;
    }
    const uint64_t invocations = m_ComputeEngine->GetInvocationCount();
    if (begin) {
        statistics->SetBeginCsInvocations(invocations);
    } else {
        statistics->SetEndCsInvocations(invocations);
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::QueryBegin(CQuery& query)
{
    DUDI::CQueryBase* counterpart = query.CpuQuery.Get();
    if (Kind == CloakingKind::PassThrough || IsCpuCounted(query.GetType())) {
        Synchronize();
        CForwardingDevice::QueryBegin(query);
        if (counterpart) {
            const SStatisticsSources workers(m_Workers);
            BeginCpuQuery(*counterpart, workers.Sources.data(), workers.Count, m_OverlapVertexCount);
        }
    } else if (m_Synchronous) {
        CForwardingDevice::QueryBegin(query);
    } else {
        QueueOrderedTask(new CHWQueryBeginTask(m_SequenceNumber, query));
    }
    NoteComputeInvocations(query, true);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::QueryEnd(CQuery& query)
{
    DUDI::CQueryBase* counterpart = query.CpuQuery.Get();
    if (Kind == CloakingKind::PassThrough || IsCpuCounted(query.GetType())) {
        Synchronize();
        if (counterpart) {
            const SStatisticsSources workers(m_Workers);
            EndCpuQuery(*counterpart, workers.Sources.data(), workers.Count, m_OverlapVertexCount);
        }
        CForwardingDevice::QueryEnd(query);
    } else {
        if (counterpart) {
            counterpart->SetEndBatch(m_SequenceNumber);
        }
        if (m_Synchronous) {
            CForwardingDevice::QueryEnd(query);
        } else {
            auto* task = new CHWQueryEndTask(m_SequenceNumber, query);
            if (task && counterpart) {
                counterpart->AddPendingEnd();
            }
            QueueOrderedTask(task);
        }
    }
    NoteComputeInvocations(query, false);
}

// A query whose end waits among the queued state changes is read once the end has been replayed; one ended after the
// last queued work needs all of it done.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::QueryGetData(CQuery& query, uint32_t flags, void* data)
{
    const D3D10DDI_QUERY type = query.GetType();
    DUDI::CQueryBase* counterpart = query.CpuQuery.Get();
    if (!m_Synchronous && !IsCpuCounted(type)) {
        m_TaskQueue->Wake();
        if (!counterpart || counterpart->WaitForHardwareEnds(m_SequenceNumber)) {
            Synchronize();
        }
    }
    const HRESULT result = UnderLock([&](IDevice& inner) { return inner.QueryGetData(query, flags, data); });
    if (result != S_OK || !counterpart || !IsCpuCounted(type)) {
        return result;
    }
    if (!data) {
        return E_INVALIDARG;
    }
    if (IsOverflowPredicate(type)) {
        D3D10_DDI_QUERY_DATA_SO_STATISTICS counts = query.GetStreamOutputCounts();
        counterpart->GetData(&counts);
        const BOOL overflowed = counts.PrimitivesStorageNeeded > counts.NumPrimitivesWritten ? 1 : 0;
        std::memcpy(data, &overflowed, sizeof(overflowed));
        return result;
    }
    AddCpuQueryData(*counterpart, data);
    return result;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyQuery(CRef<CQuery> query)
{
    Synchronize();
    // A predicate the device keeps for its own tests goes with the query.
    if (query.Get() == m_Predicate) {
        m_Predicate = nullptr;
    }
    CForwardingDevice::DestroyQuery(std::move(query));
}

// The inner device's flush after everything queued has reached it, with the contents of the textures made since.
template <CloakingKind Kind>
Status CCloakingDevice<Kind>::Flush()
{
    Synchronize();
    m_Lock->pDevice->WriteCreationContents();
    return CForwardingDevice::Flush();
}

// A blit while work is queued takes its place behind it; a present blit is timed by the frame tracker.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::Blt(const SBltSurface& destination, const SBltSurface& source,
                                   DXGI_DDI_MODE_ROTATION rotation, uint32_t flags)
{
    if constexpr (Kind == CloakingKind::Switching) {
        const uint32_t bindFlags = (destination.Resource ? destination.Resource->Description().BindFlags : 0u) |
                                   (source.Resource ? source.Resource->Description().BindFlags : 0u);
        if (CheckAsyncBindings(bindFlags)) {
            DUDI::IResource* destinationCopy = SCloakingResource::GetCounterpartOf(destination.Resource);
            DUDI::IResource* sourceCopy = SCloakingResource::GetCounterpartOf(source.Resource);
            auto* task = new CBltTask(SingleTaskParameters(), destination, source, rotation, flags, destinationCopy,
                                      sourceCopy, m_FrameTracker.get());
            // A blit that cannot be queued is answered at the call; one that fails when it runs is reported at the
            // next call that can report.
            if (!task) {
                return E_OUTOFMEMORY;
            }
            AddTaskPin(sourceCopy, source.Subresource);
            AddTaskPin(destinationCopy, destination.Subresource);
            QueueSingleTask(task);
            return S_OK;
        }
    }
    const bool timed = Kind == CloakingKind::Switching && (flags & DXGI_DDI_BLT_PRESENT) != 0;
    if (timed) {
        m_FrameTracker->OnPresentBegin();
    }
    const HRESULT result = CForwardingDevice::Blt(destination, source, rotation, flags);
    if (timed) {
        m_FrameTracker->OnPresentEnd();
    }
    // The blit wrote the destination on the hardware: its CPU copy has to read it again.
    SCloakingResource::MarkSubresourceDirty(destination.Resource, destination.Subresource);
    return result;
}

// The display functions see every queued task's results.
template <CloakingKind Kind>
template <typename TCall>
HRESULT CCloakingDevice<Kind>::AfterQueuedWork(TCall call)
{
    Synchronize();
    return call();
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::SetDisplayMode(CResource& primary)
{
    return AfterQueuedWork([&] { return CForwardingDevice::SetDisplayMode(primary); });
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments)
{
    return AfterQueuedWork([&] { return CForwardingDevice::SetResourcePriority(arguments); });
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments)
{
    return AfterQueuedWork([&] { return CForwardingDevice::QueryResourceResidency(arguments); });
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments)
{
    return AfterQueuedWork([&] { return CForwardingDevice::RotateResourceIdentities(arguments); });
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities)
{
    return UnderLock([&](IDevice& inner) { return inner.GetGammaCaps(capabilities); });
}

INSTANTIATE_FOR_BOTH_KINDS(CRef<CQuery>, CreateQuery, const D3D10DDIARG_CREATEQUERY*, CQuery*)
INSTANTIATE_FOR_BOTH_KINDS(void, NoteComputeInvocations, CQuery&, bool)
INSTANTIATE_FOR_BOTH_KINDS(void, QueryBegin, CQuery&)
INSTANTIATE_FOR_BOTH_KINDS(void, QueryEnd, CQuery&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, QueryGetData, CQuery&, uint32_t, void*)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyQuery, CRef<CQuery>)
INSTANTIATE_FOR_BOTH_KINDS(Status, Flush)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, Blt, const SBltSurface&, const SBltSurface&, DXGI_DDI_MODE_ROTATION, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, SetDisplayMode, CResource&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, SetResourcePriority, const DXGI_DDI_ARG_SETRESOURCEPRIORITY&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, QueryResourceResidency, const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, RotateResourceIdentities, const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, GetGammaCaps, DXGI_GAMMA_CONTROL_CAPABILITIES&)

} // namespace D3D10
