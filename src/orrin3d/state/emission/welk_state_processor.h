#pragma once

#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/state/state_processor.h"

#include <optional>

namespace Orrin3D {

// A heap or the state area that is full needs a new batch just like a full command buffer, so the callers, who flush
// on NoCommandSpace alone, are told so.
[[nodiscard]] Status AskForNewBatch(Status status);

// Emits the state of a context. The setters mark what they changed; the emission derives from that the groups of
// images and indirect state to rebuild, rebuilds them, and leaves the changed images marked for the command writer.
class CWelkStateProcessor : public CPublicStateProcessor {
public:
    explicit CWelkStateProcessor(CContextBase& context) : CPublicStateProcessor(context) {}
    Status Initialize();

    // NoCommandSpace asks for a flush and another call; everything stays marked until an emission succeeds.
    Status EmitDirtyState() override;
    uint32_t GetStateCommandSize() override;
    void StampStageResources() override;
    DepthAuxOperation GetDepthAuxOperation() override;

protected:
    Status PrepareView(CSurfaceState& view) override;
    void RetireView(CSurfaceState& view) override;

    void EmitAllStateCommands(CCommandWriter& writer) override;
    uint32_t GetDirtyStateCommandsSize() override;
    void EmitDirtyStateCommands(CCommandWriter& writer) override;

    // The fence write that ends a write of the state, if it has one.
    uint32_t GetClosingWriteSize(std::optional<FlushFlags> closing);
    void WriteClosingWrite(CCommandWriter& writer, std::optional<FlushFlags> closing);

private:
    Status PrepareDepthAuxiliary(const CImageState& view);

    bool IsRenderStateUnchanged() const;
    void DeriveKernelGroups();
    void RecordStagePresence();
    void DeriveCommandGroups();
    Status EmitKernelGroups();
    Status EmitCommandGroups();
    Status EmitDynamicState();
    Status EmitStageGroups();
    void NoteWelkImageChanges();
    void FinishEmission();

    uint32_t GetCommandsSize(bool full);
    void WriteCommands(CCommandWriter& writer, bool full);
    void PlaceListedStreamOutput(const CStateCommandWriter::SStreamedVertexBufferPlaces& written);
    std::span<const ShaderStage> GetGraphicsStages() const;
};

} // namespace Orrin3D
