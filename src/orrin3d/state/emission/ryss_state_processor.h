#pragma once

#include "orrin3d/state/emission/welk_state_processor.h"

namespace Orrin3D {

// Ryss has a 3D and a compute pipeline, and emits the state of the one that the record's submission mode names. The 3D
// emission is Welk's, whose builders follow the record's generation; switching pipelines selects the pipeline and its
// cache partition again.
class CRyssStateProcessor : public CWelkStateProcessor {
public:
    using CWelkStateProcessor::CWelkStateProcessor;

    Status EmitDirtyState() override;
    uint32_t GetStateCommandSize() override;

protected:
    void InitializeContextRecord(SWelkStateProcessorContext& record) override;
    Status PrepareView(CSurfaceState& view) override;
    void EmitAllStateCommands(CCommandWriter& writer) override;
    uint32_t GetDirtyStateCommandsSize() override;
    void EmitDirtyStateCommands(CCommandWriter& writer) override;

private:
    bool IsCompute() const { return Record().Submission == SubmissionMode::Compute; }
    Status EmitDirtyComputeState();
    Status EmitComputeGroups();
    uint32_t GetComputeCommandsSize(bool full);
    void WriteComputeCommands(CCommandWriter& writer, bool full);
};

} // namespace Orrin3D
