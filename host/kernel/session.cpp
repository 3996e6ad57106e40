/*
 * Serves the device's kernel callbacks: each one casts the device handle back to its session and
 * runs one member function there. A context owns the command buffer and the two lists that the
 * driver writes into. Render checks them, turns them into a batch for the kernel and hands the
 * driver fresh buffers, so pointers from an earlier call must not be used again. Memory is tracked
 * by the session's allocation table, which is told when a batch begins and when a context ends.
 * Destroying a context and presenting both drain the queued batches first.
 */
#include "host/kernel/session.h"

#include <algorithm>

namespace Host {
namespace {

// A context starts small, so that the driver has to ask for the sizes that it wants.
constexpr uint32_t kFirstCommandBufferSize = 0x8000;
constexpr uint32_t kFirstAllocationListSize = 256;
constexpr uint32_t kFirstPatchListSize = 1024;
constexpr uint32_t kContextPrivateDataSize = 16;

// Fills a fresh command buffer, so that a word which the driver forgets to write is not a harmless zero.
constexpr uint8_t kUnwrittenByte = 0xCD;

// Without a limit the size passes unchanged. With a limit of 100, a size of 256 becomes 100 and a
// size of 64 stays 64.
uint32_t Limited(uint32_t size, std::optional<uint32_t> limit)
{
    return limit ? std::min(size, *limit) : size;
}

HRESULT Unexpected(HANDLE, void*)
{
    ReportMisuse("the driver made a kernel callback that it has no use for");
    return E_NOTIMPL;
}

} // namespace

CKernelSession::~CKernelSession()
{
    if (Allocations.HandleCount() != 0) {
        ReportMisuse("allocations leaked: " + std::to_string(Allocations.HandleCount()));
    }
    if (!m_Contexts.empty()) {
        ReportMisuse("contexts leaked: " + std::to_string(m_Contexts.size()));
    }
}

// Each table entry gets its own instance: kOperation is named in the table, and TRequest follows
// from the type of the entry. The device must be the value that Handle() returns, because it is
// cast straight back to the session.
template <auto kOperation, typename TRequest>
HRESULT CKernelSession::Callback(HANDLE device, TRequest* request)
{
    CKernelSession& session = *static_cast<CKernelSession*>(device);
    return session.m_Kernel.Serve([&] { return (session.*kOperation)(*request); });
}

const D3DDDI_DEVICECALLBACKS& CKernelSession::DeviceCallbacks()
{
    static constexpr D3DDDI_DEVICECALLBACKS kCallbacks{
        .pfnAllocateCb = Callback<&CKernelSession::Allocate>,
        .pfnDeallocateCb = Callback<&CKernelSession::Deallocate>,
        .pfnSetPriorityCb = Callback<&CKernelSession::SetPriority>,
        .pfnQueryResidencyCb = Callback<&CKernelSession::QueryResidency>,
        .pfnSetDisplayModeCb = Callback<&CKernelSession::SetDisplayMode>,
        .pfnPresentCb = Unexpected,
        .pfnRenderCb = Callback<&CKernelSession::Render>,
        .pfnLockCb = Callback<&CKernelSession::Lock>,
        .pfnUnlockCb = Callback<&CKernelSession::Unlock>,
        .pfnEscapeCb = CKernel::EscapeCallback,
        .pfnCreateOverlayCb = Unexpected,
        .pfnUpdateOverlayCb = Unexpected,
        .pfnFlipOverlayCb = Unexpected,
        .pfnDestroyOverlayCb = Unexpected,
        .pfnCreateContextCb = Callback<&CKernelSession::CreateContext>,
        .pfnDestroyContextCb = Callback<&CKernelSession::DestroyContext>,
        .pfnCreateSynchronizationObjectCb = Unexpected,
        .pfnDestroySynchronizationObjectCb = Unexpected,
        .pfnWaitForSynchronizationObjectCb = Unexpected,
        .pfnSignalSynchronizationObjectCb = Unexpected,
        .pfnSetAsyncCallbacksCb = Unexpected,
        .pfnSetDisplayPrivateDriverFormatCb = Unexpected,
    };
    return kCallbacks;
}

HRESULT CKernelSession::PresentCallback(HANDLE device, DXGIDDICB_PRESENT* present)
{
    return Callback<&CKernelSession::Present>(device, present);
}

bool CKernelSession::AnswersRemoval()
{
    // The count is tested before it is lowered. Starting from 2, two calls pass and the third
    // finds 0, which sets the flag for good. The reset discards the count, which has just wrapped
    // below zero.
    if (CallsUntilRemoval && (*CallsUntilRemoval)-- == 0) {
        CallsUntilRemoval.reset();
        m_Removed = true;
    }
    return m_Removed;
}

HRESULT CKernelSession::Allocate(D3DDDICB_ALLOCATE& request)
{
    if (AnswersRemoval()) {
        return D3DDDIERR_DEVICEREMOVED;
    }
    // Only calls that get past the removal check are counted. Unlike a removal this happens once:
    // the reset clears the count, so the next call reaches the table again.
    if (AllocationsUntilFailure && (*AllocationsUntilFailure)-- == 0) {
        AllocationsUntilFailure.reset();
        return E_OUTOFMEMORY;
    }
    return Allocations.Allocate(request);
}

HRESULT CKernelSession::Deallocate(const D3DDDICB_DEALLOCATE& request)
{
    Allocations.Deallocate(request);
    return S_OK;
}

// Nothing is ever evicted, so a priority changes nothing and everything is resident.
HRESULT CKernelSession::SetPriority(const D3DDDICB_SETPRIORITY& request)
{
    Allocations.Named(request.hResource, request.HandleList, request.NumAllocations);
    Require(request.pPriorities, "a priority is missing");
    return S_OK;
}

HRESULT CKernelSession::QueryResidency(const D3DDDICB_QUERYRESIDENCY& request)
{
    Allocations.Named(request.hResource, request.HandleList, request.NumAllocations);
    // A request with a count of 0 still receives one status, so the array needs room for at least
    // one.
    std::fill_n(request.pResidencyStatus, std::max(request.NumAllocations, 1u),
                D3DDDI_RESIDENCYSTATUS_RESIDENTINGPUMEMORY);
    return S_OK;
}

HRESULT CKernelSession::SetDisplayMode(D3DDDICB_SETDISPLAYMODE& request)
{
    // The session becomes a shared owner, so the memory outlives its allocation for as long as it
    // is the primary.
    Primary = Allocations.MemoryOf(request.hPrimaryAllocation);
    return S_OK;
}

HRESULT CKernelSession::Lock(D3DDDICB_LOCK& request)
{
    if (AnswersRemoval()) {
        return D3DDDIERR_DEVICEREMOVED;
    }
    return Allocations.Lock(request);
}

HRESULT CKernelSession::Unlock(const D3DDDICB_UNLOCK& request)
{
    Allocations.Unlock(request);
    return S_OK;
}

std::list<CKernelSession::SContext>::iterator CKernelSession::FindContext(HANDLE handle)
{
    // The handle is compared with the addresses of the listed contexts and is not dereferenced, so
    // a stale or foreign handle ends in the Require below.
    const auto found = std::ranges::find(m_Contexts, handle, [](SContext& context) -> HANDLE { return &context; });
    Require(found != m_Contexts.end(), "a handle names no context of this device");
    return found;
}

HRESULT CKernelSession::CreateContext(D3DDDICB_CREATECONTEXT& request)
{
    Require(request.pPrivateDriverData && request.PrivateDriverDataSize == kContextPrivateDataSize,
            "a context comes without its private data");
    // The element's address becomes the context's handle. A list keeps that address valid while
    // other contexts come and go, which a vector would not.
    SContext& context = m_Contexts.emplace_back(
        std::vector(Limited(kFirstCommandBufferSize, ListLimits.CommandBufferSize), kUnwrittenByte),
        std::vector<D3DDDI_ALLOCATIONLIST>(Limited(kFirstAllocationListSize, ListLimits.AllocationListSize)),
        std::vector<D3DDDI_PATCHLOCATIONLIST>(Limited(kFirstPatchListSize, ListLimits.PatchLocationListSize)));
    request.hContext = &context;
    // A context whose creation fails was never the driver's, so it must not stay listed.
    try {
        Allocations.BeginBatch(request.hContext);
    } catch (...) {
        m_Contexts.pop_back();
        throw;
    }
    request.pCommandBuffer = context.Commands.data();
    request.CommandBufferSize = static_cast<uint32_t>(context.Commands.size());
    request.pAllocationList = context.AllocationList.data();
    request.AllocationListSize = static_cast<uint32_t>(context.AllocationList.size());
    request.pPatchLocationList = context.PatchList.data();
    request.PatchLocationListSize = static_cast<uint32_t>(context.PatchList.size());
    return S_OK;
}

HRESULT CKernelSession::DestroyContext(const D3DDDICB_DESTROYCONTEXT& request)
{
    // The lookup comes first, so an unknown handle is refused before anything is drained or ended.
    const auto context = FindContext(request.hContext);
    m_Kernel.DrainBatches();
    if (m_Kernel.m_Processor) {
        m_Kernel.m_Processor->EndContext(request.hContext);
    }
    // The records kept under this handle must go before the context is erased, because a later
    // context may be given the same address and so the same handle.
    Allocations.EndContext(request.hContext);
    m_Contexts.erase(context);
    return S_OK;
}

SSubmittedBatch CKernelSession::CheckBatch(const SContext& context, const D3DDDICB_RENDER& request) const
{
    // Commands are counted in bytes but must form whole 32-bit words, starting at the head of the
    // buffer.
    Require(request.CommandOffset == 0 && request.CommandLength % 4 == 0 &&
                request.CommandLength <= context.Commands.size(),
            "a batch does not lie in its command buffer");
    Require(request.NumAllocations <= context.AllocationList.size() &&
                request.NumPatchLocations <= context.PatchList.size(),
            "a batch overruns one of its lists");

    SSubmittedBatch batch{request.hContext, {}, request.CommandLength};
    // Only the entries that the request counts are read. What lies behind them in the list may be
    // left over from an earlier batch.
    for (const D3DDDI_ALLOCATIONLIST& entry : std::span(context.AllocationList).first(request.NumAllocations)) {
        Require(!entry.hAllocation || !Allocations.NamesReplacedInstance(request.hContext, entry.hAllocation),
                "a batch names memory that a discard had replaced before the batch began");
        Require(!entry.hAllocation || !Allocations.NamesVouchedInstance(request.hContext, entry.hAllocation),
                "a batch names memory of which a discard said that no unsubmitted command named it");
        // An empty entry is kept as a null pointer, because patch locations refer to allocations
        // by index and dropping it would shift those that follow.
        batch.Allocations.push_back({entry.hAllocation ? Allocations.MemoryOf(entry.hAllocation) : nullptr,
                                     (entry.Flags & D3DDDI_ALLOCATIONLIST_WRITEOPERATION) != 0});
    }
    for (const D3DDDI_PATCHLOCATIONLIST& patch : std::span(context.PatchList).first(request.NumPatchLocations)) {
        Require(patch.AllocationIndex < request.NumAllocations && patch.PatchOffset <= context.Commands.size() - 4,
                "a patch location lies outside its batch");
        batch.PatchLocations.push_back(patch);
    }
    return batch;
}

HRESULT CKernelSession::Render(D3DDDICB_RENDER& request)
{
    // This lookup lies outside the inner Serve, so with an unknown handle none of the new buffer
    // fields below are written.
    SContext& context = *FindContext(request.hContext);
    // A lost device runs nothing more, and the batch is not taken: the driver keeps its buffers.
    if (AnswersRemoval()) {
        return D3DDDIERR_DEVICEREMOVED;
    }

    // The driver takes the buffers back whether or not its batch was accepted. The batch keeps the commands' buffer,
    // and the driver is given another of the same size.
    const HRESULT result = m_Kernel.Serve([&] {
        SSubmittedBatch batch = CheckBatch(context, request);
        const size_t size = context.Commands.size();
        // The old size is read before the exchange, since the spare buffer may have another. The
        // batch copied its list entries in CheckBatch, so only the commands have to change owner.
        batch.Buffer = std::exchange(context.Commands, m_Kernel.TakeSpareCommands());
        context.Commands.resize(size);
        m_Kernel.Submit(std::move(batch));
        // The new batch begins only after CheckBatch has judged the old one, as those checks
        // depend on when the current batch began.
        Allocations.BeginBatch(request.hContext);
        if (request.Flags & D3DDDI_RENDER_RESIZECOMMANDBUFFER) {
            // The New...Size fields carry the driver's wish on the way in and the granted size on
            // the way out, so they must be read here, before the lines below overwrite them.
            context.Commands.resize(Limited(request.NewCommandBufferSize, ListLimits.CommandBufferSize));
        }
        if (request.Flags & D3DDDI_RENDER_RESIZEALLOCATIONLIST) {
            context.AllocationList.resize(Limited(request.NewAllocationListSize, ListLimits.AllocationListSize));
        }
        if (request.Flags & D3DDDI_RENDER_RESIZEPATCHLOCATIONLIST) {
            context.PatchList.resize(Limited(request.NewPatchLocationListSize, ListLimits.PatchLocationListSize));
        }
        return S_OK;
    });
    // This also runs for a refused batch, whose commands are wiped while the buffer keeps its
    // size.
    std::fill(context.Commands.begin(), context.Commands.end(), kUnwrittenByte);
    // The pointers are handed out last, because the exchange and the resizes above can move the
    // storage.
    request.pNewCommandBuffer = context.Commands.data();
    request.NewCommandBufferSize = static_cast<uint32_t>(context.Commands.size());
    request.pNewAllocationList = context.AllocationList.data();
    request.NewAllocationListSize = static_cast<uint32_t>(context.AllocationList.size());
    request.pNewPatchLocationList = context.PatchList.data();
    request.NewPatchLocationListSize = static_cast<uint32_t>(context.PatchList.size());
    request.QueuedBufferCount = static_cast<uint32_t>(m_Kernel.m_Pending.size());
    return result;
}

HRESULT CKernelSession::Present(DXGIDDICB_PRESENT& request)
{
    FindContext(request.hContext);
    if (AnswersRemoval()) {
        return D3DDDIERR_DEVICEREMOVED;
    }
    if (request.hSrcAllocation == 0) {
        return E_INVALIDARG;
    }
    CGraphicsMemory& source = *Allocations.MemoryOf(request.hSrcAllocation);
    CGraphicsMemory* destination =
        request.hDstAllocation ? Allocations.MemoryOf(request.hDstAllocation).get() : nullptr;
    // Queued batches may still draw into the source, so they have to finish before OnPresent looks
    // at it.
    m_Kernel.DrainBatches();
    if (OnPresent) {
        OnPresent(source, destination);
    }
    return S_OK;
}

} // namespace Host
