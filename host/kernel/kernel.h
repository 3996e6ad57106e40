// Plays the kernel-mode driver of one adapter. A device's share of it is a CKernelSession.
#pragma once

#include "host/kernel/batch.h"
#include "host/kernel/escapes.h"
#include "host/kernel/misuse.h"
#include "host/kernel/profiles.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Host {

// Whether the environment asks every kernel stand-in to lag (ZOQ_LAGGING set to 1), and the bound on held batches
// that it then has: several frames of work.
struct SLagging {
    static constexpr size_t kHeldBatchBound = 16;
    static bool FromEnvironment();
};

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

    // A batch runs as it is submitted, unless batches are held, as a graphics processor that lags behind the driver
    // holds them: then a batch stays pending, and its allocations busy, until the driver must see what it did: a lock
    // that may wait of memory that it uses runs it and the batches before it; a present, the end of a context or a
    // drain runs them all; and past the bound on held batches the oldest runs. Memory that the processor writes is
    // seen by the driver only through such a wait.
    void HoldBatches(bool hold);
    // The most batches held at once; none means no bound. It is none unless set, or unless ZOQ_LAGGING asks for the
    // lag (see SLagging).
    void BoundHeldBatches(std::optional<size_t> bound);
    std::optional<size_t> HeldBatchBound() const { return m_HeldBatchBound; }
    void DrainBatches();
    uint64_t SubmittedBatchCount() const { return m_SubmittedBatches; }
    size_t HeldBatchCount() const { return m_Pending.size(); }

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
    // Runs held batches, oldest first, until none uses the memory.
    void RunBatchesUsing(const CGraphicsMemory& memory, Access pending);
    void RunOldestBatch();
    void RunBatchesPastBound();

    // The command buffer of the last batch that ran, so that a submission hands the driver a buffer without
    // allocating one. Empty while none has run since.
    std::vector<uint8_t> TakeSpareCommands() { return std::exchange(m_SpareCommands, {}); }

    Platform::SAdapterInfo m_Adapter;
    std::recursive_mutex m_Lock;
    ICommandProcessor* m_Processor = nullptr;
    bool m_HoldsBatches = false;
    std::optional<size_t> m_HeldBatchBound;
    std::deque<SSubmittedBatch> m_Pending;
    std::vector<uint8_t> m_SpareCommands;
    uint64_t m_SubmittedBatches = 0;
    D3DKMT_HANDLE m_LastHandle = 0x40000000;
    uint64_t m_MemoryInUse = 0;
};

} // namespace Host
