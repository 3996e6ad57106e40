// Plays the kernel-mode driver of one adapter. A device's share of it is a CKernelSession.
#pragma once

#include "host/kernel/batch.h"
#include "host/kernel/escapes.h"
#include "host/kernel/misuse.h"
#include "host/kernel/profiles.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Host {

class CKernel {
public:
    explicit CKernel(const SAdapterProfile& profile);
    explicit CKernel(std::string_view profile) : CKernel(GetAdapterProfile(profile)) {}
    ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // The runtime's adapter handle, with which the adapter's callbacks and the escape callback are made.
    HANDLE Handle() { return this; }
    static const D3DDDI_ADAPTERCALLBACKS& AdapterCallbacks();
    static HRESULT EscapeCallback(HANDLE adapter, const D3DDDICB_ESCAPE* escape);

    // The record as the driver holds it after a query, with the handle in it.
    const Platform::SAdapterInfo& Adapter() const { return m_Adapter; }

    // What the adapter query answers.
    HRESULT QueryResult = S_OK;

    CEscapeHandler Escapes;

    // The processor must outlive the batches. Without one, a batch is checked and dropped.
    void SetCommandProcessor(ICommandProcessor* processor) { m_Processor = processor; }

    // A batch runs as it is submitted, unless batches are held: then it stays pending, and its allocations busy, until
    // they are drained or a lock has to wait for it. Nothing that polls for a fence will get on meanwhile.
    void HoldBatches(bool hold);
    void DrainBatches();
    uint64_t SubmittedBatchCount() const { return m_SubmittedBatches; }

    // Runs one call of the driver's, alone, and turns what it throws into a result.
    template <typename TCall>
    HRESULT Serve(TCall call) noexcept
    {
        const std::lock_guard lock(m_Lock);
        try {
            return call();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception& misuse) {
            ReportMisuse(misuse.what());
            return E_INVALIDARG;
        }
    }

private:
    friend class CAllocationTable;
    friend class CKernelSession;

    enum class Access { Any, Writes };

    void Submit(SSubmittedBatch batch);
    bool IsBusy(const CGraphicsMemory& memory, Access pending) const;

    // The command buffer of the last batch that ran, so that a submission hands the driver a buffer without
    // allocating one. Empty while none has run since.
    std::vector<uint8_t> TakeSpareCommands() { return std::exchange(m_SpareCommands, {}); }

    Platform::SAdapterInfo m_Adapter;
    std::recursive_mutex m_Lock;
    ICommandProcessor* m_Processor = nullptr;
    bool m_HoldsBatches = false;
    std::deque<SSubmittedBatch> m_Pending;
    std::vector<uint8_t> m_SpareCommands;
    uint64_t m_SubmittedBatches = 0;
    D3DKMT_HANDLE m_LastHandle = 0x40000000;
    uint64_t m_MemoryInUse = 0;
};

} // namespace Host
