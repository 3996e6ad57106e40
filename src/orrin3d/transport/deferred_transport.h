#pragma once

#include "orrin3d/transport/command_transport.h"

namespace Orrin3D {

// Records batches into a command list. It has no kernel-mode context, and ends a batch without a command.
class CPrivateDeferredCommandTransport : public CPublicCommandTransport {
public:
    explicit CPrivateDeferredCommandTransport(CContextBase& context) : CPublicCommandTransport(context) {}
    Status Initialize();

    Status FlushCommandTransport(FlushFlags flags) override;
    CAllocationTable* GetAllocationTable() override;
    Status AddPatchLocation(const SPatchLocationEntry& entry) override;
    Status ExecuteCommandList(const CCommandList& list) override;
    CCommandList* GetRecordingCommandList() const override { return m_List.Get(); }
    void DetachCommandList() override;
    Status RecordQueryEnd(const CCommandWriter& writer, bool flushRenderCache, CPublicQuery& query) override;
    Status RecordConstants(IRecordedConstants& constants) override;
    Status RecordCpuWork(IRecordedCpuWork& work) override;
    Status RecordPatch(IRecordedPatch& patch) override;
    Status GateRecordedBatches(IRecordedGate* gate) override;

private:
    // The executing transport appends a fence write, and pads the batch.
    uint32_t GetEndOfBatchSize() const override
    {
        return GetCommandProcessor().GetPipeControlSize() + kExecutedBatchAlignment;
    }

    Status EndRecordedBatch();

    Plinth::CRef<CCommandList> m_List;
    // What every batch begun from now on carries.
    Plinth::CRef<IRecordedGate> m_Gate;
};

} // namespace Orrin3D
