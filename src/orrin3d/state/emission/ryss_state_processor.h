#pragma once

#include "orrin3d/state/emission/welk_state_processor.h"

namespace Orrin3D {

class CStructuredBufferState;

// Ryss has a 3D and a compute pipeline, and emits the state of the one that the record's submission mode names. The 3D
// emission is Welk's, whose builders follow the record's generation; switching pipelines selects the pipeline and its
// cache partition again.
class CRyssStateProcessor : public CWelkStateProcessor {
public:
    using CWelkStateProcessor::CWelkStateProcessor;

    Status EmitDirtyState() override;
    uint32_t GetStateCommandSize() override;

    // The count of a counted structured view, which its hidden counter holds.
    uint32_t GetCopyStructureCountSize() const override;
    uint32_t GetSetStructureCountSize() const override;
    Status CopyStructureCount(CCommandWriter& writer, CResource& destination, uint32_t offset,
                              CSurfaceState& source) override;
    Status SetStructureCount(CCommandWriter& writer, CSurfaceState& view, uint32_t count) override;

protected:
    void InitializeContextRecord(SWelkStateProcessorContext& record) override;
    Status PrepareView(CSurfaceState& view) override;
    void RetireView(CSurfaceState& view) override;
    void EmitAllStateCommands(CCommandWriter& writer) override;
    uint32_t GetDirtyStateCommandsSize() override;
    void EmitDirtyStateCommands(CCommandWriter& writer) override;

private:
    Status CreateHiddenCounter(CStructuredBufferState& view);
    Status CreateColorAuxiliary(const CImageState& view, CSurfaceResource& surface);
    bool IsCompute() const { return Record().Submission == SubmissionMode::Compute; }
    Status EmitDirtyComputeState();
    Status EmitComputeGroups();
    uint32_t GetComputeCommandsSize(bool full);
    void WriteComputeCommands(CCommandWriter& writer, bool full);
};

} // namespace Orrin3D
