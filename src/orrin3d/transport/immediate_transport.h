/*
 * Declares a command transport that keeps its own kernel context handle, allocation table, patch
 * locations and last submission number, and overrides base class methods to work on them.
 * Replaying a command list goes straight to SubmitBatches, whose status the caller gets unchanged.
 * The getters only hand out members and start no work.
 */
#pragma once

#include "orrin3d/transport/command_transport.h"
#include "platform/ddi/kernel_callbacks.h"

namespace Orrin3D {

// Fills the runtime's command buffers and submits them to a kernel-mode context of its own.
class CPrivateCommandTransport : public CPublicCommandTransport {
public:
    explicit CPrivateCommandTransport(CContextBase& context) : CPublicCommandTransport(context) {}
    ~CPrivateCommandTransport() override;
    Status Initialize();

    Status FlushCommandTransport(FlushFlags flags) override;
    CAllocationTable* GetAllocationTable() override { return &m_Allocations; }
    Status AddPatchLocation(const SPatchLocationEntry& entry) override;
    Status ExecuteCommandList(const CCommandList& list) override { return SubmitBatches(list); }
    void* GetContextHandle() const override { return m_KernelContext; }
    uint32_t GetLastSubmissionNumber() const override { return m_LastSubmissionNumber; }

private:
    uint32_t GetEndOfBatchSize() const override;

    Status InitCommandTransport();
    Status WriteEndOfBatch();
    Status SubmitBatches(const CCommandList& list);
    Status RunRecordedCpuWork(const SRecordedBatch& batch);
    bool PassesGate(const SRecordedBatch& batch);
    Status SubmitRecordedBatch(const SRecordedBatch& batch);
    void CopyAllocationTable(const CAllocationTable& allocations);
    Status Submit(const CAllocationTable& allocations, bool requestPreferredSizes);
    void TakeNextBuffers(const D3DDDICB_RENDER& render);
    void StartOver();

    // Null until a context is stored here, so GetContextHandle returns null for an object that has
    // only been constructed.
    HANDLE m_KernelContext = nullptr;
    CAllocationTable m_Allocations;
    D3DDDI_ALLOCATIONLIST* m_AllocationList = nullptr;
    // A span owns nothing, so the entries it views must outlive every use through it.
    std::span<D3DDDI_PATCHLOCATIONLIST> m_PatchLocations;
    uint32_t m_PatchLocationCount = 0;
    uint32_t m_LastSubmissionNumber = 0;
};

} // namespace Orrin3D
