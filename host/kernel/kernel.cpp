/*
 * Queues submitted command batches and runs them oldest first, and answers the adapter query and
 * the escapes. Submit appends a batch and drains at once unless batches are held; held ones run
 * when the bound is passed, when their memory is needed or on a drain. RunOldestBatch takes from
 * the front, so batches run in the order submitted. The callbacks enter through Serve, which takes
 * m_Lock and turns exceptions into results.
 */
#include "host/kernel/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Host {
namespace {

HRESULT QueryAdapterInfo(HANDLE adapter, const D3DDDICB_QUERYADAPTERINFO* query)
{
    using Platform::SAdapterInfo;
    CKernel& kernel = *static_cast<CKernel*>(adapter);
    return kernel.Serve([&] {
        Require(query->PrivateDriverDataSize == SAdapterInfo::kSharedSize, "the adapter query has the wrong size");
        SAdapterInfo answer = kernel.Adapter();
        // The build number is the driver's own input, so it is taken over before the copy below
        // overwrites it. The handle is cleared so that the host's does not go out.
        answer.BuildNumber = static_cast<SAdapterInfo*>(query->pPrivateDriverData)->BuildNumber;
        answer.hRTAdapter.Set(nullptr);
        Require(answer.BuildNumber != 0, "the adapter query carries no build number");
        if (SUCCEEDED(kernel.QueryResult)) {
            std::memcpy(query->pPrivateDriverData, &answer, SAdapterInfo::kSharedSize);
        }
        return kernel.QueryResult;
    });
}

} // namespace

bool SLagging::FromEnvironment()
{
    // Read once per process, so a later change of the variable has no effect; unset counts as 0.
    static const bool lagging = [] {
        const char* text = std::getenv("ZOQ_LAGGING");
        const std::string_view value = text ? text : "0";
        if (value != "0" && value != "1") {
            std::fprintf(stderr, "ZOQ_LAGGING is 0 or 1, not %s\n", text);
            std::abort();
        }
        return value == "1";
    }();
    return lagging;
}

CKernel::CKernel(const SAdapterProfile& profile) : m_Adapter(profile.Info)
{
    m_Adapter.hRTAdapter.Set(Handle());
    Escapes.Answers.InstrumentationCode = profile.InstrumentationCode;
    if (SLagging::FromEnvironment()) {
        m_HoldsBatches = true;
        m_HeldBatchBound = SLagging::kHeldBatchBound;
    }
}

CKernel::~CKernel()
{
    if (Escapes.IsCounterBufferMapped()) {
        ReportMisuse("the counter buffer was left mapped");
    }
}

const D3DDDI_ADAPTERCALLBACKS& CKernel::AdapterCallbacks()
{
    static constexpr D3DDDI_ADAPTERCALLBACKS kCallbacks{QueryAdapterInfo, [](HANDLE, void*) { return E_NOTIMPL; }};
    return kCallbacks;
}

HRESULT CKernel::EscapeCallback(HANDLE adapter, const D3DDDICB_ESCAPE* escape)
{
    CKernel& kernel = *static_cast<CKernel*>(adapter);
    return kernel.Serve([&] {
        const std::span packet(static_cast<std::byte*>(escape->pPrivateDriverData), escape->PrivateDriverDataSize);
        return kernel.Escapes.Handle(packet, escape->Flags, kernel.m_MemoryInUse);
    });
}

void CKernel::HoldBatches(bool hold)
{
    // The lock is recursive because DrainBatches takes it again.
    const std::lock_guard lock(m_Lock);
    m_HoldsBatches = hold;
    if (!hold) {
        DrainBatches();
    }
}

void CKernel::BoundHeldBatches(std::optional<size_t> bound)
{
    const std::lock_guard lock(m_Lock);
    m_HeldBatchBound = bound;
    RunBatchesPastBound();
}

void CKernel::DrainBatches()
{
    const std::lock_guard lock(m_Lock);
    while (!m_Pending.empty()) {
        RunOldestBatch();
    }
}

void CKernel::RunOldestBatch()
{
    // A fault that a CMisuseLog collects ends only this batch, which is still removed below, so
    // the calling loops go on.
    try {
        if (m_Processor) {
            m_Processor->Execute(m_Pending.front());
        }
    } catch (const std::exception& fault) {
        ReportMisuse(fault.what());
    }
    m_SpareCommands = std::move(m_Pending.front().Buffer);
    m_Pending.pop_front();
}

void CKernel::RunBatchesPastBound()
{
    // With a bound of 16, the 17th pending batch makes the oldest run; a bound of 0 leaves none
    // pending.
    while (m_HeldBatchBound && m_Pending.size() > *m_HeldBatchBound) {
        RunOldestBatch();
    }
}

void CKernel::RunBatchesUsing(const CGraphicsMemory& memory, Access pending)
{
    // IsBusy is false for an empty queue, so the loop ends and RunOldestBatch finds a front each
    // time.
    while (IsBusy(memory, pending)) {
        RunOldestBatch();
    }
}

void CKernel::Submit(SSubmittedBatch batch)
{
    m_Pending.push_back(std::move(batch));
    ++m_SubmittedBatches;
    if (!m_HoldsBatches) {
        DrainBatches();
    }
    RunBatchesPastBound();
}

bool CKernel::IsBusy(const CGraphicsMemory& memory, Access pending) const
{
    for (const SSubmittedBatch& batch : m_Pending) {
        for (const SBatchAllocation& allocation : batch.Allocations) {
            // Memory is matched by identity. A batch that only reads it counts for Access::Any but
            // not for Access::Writes.
            if (allocation.Memory.get() == &memory && (allocation.Written || pending == Access::Any)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace Host
