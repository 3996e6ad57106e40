#include "orrin3d/state/emission/ryss_state_processor.h"

#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "orrin3d/state/emission/urb_partition.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "orrin3d/transport/command_transport.h"

namespace Orrin3D {
namespace {

using BindDirty::PipelineSwitch;
using CommandGroup::ComputeBindings;
using CommandGroup::ComputeConstants;
using CommandGroup::ComputeKernel;
using CommandGroup::ComputeSamplers;

constexpr auto kComputeGroups = Through(ComputeKernel, ComputeBindings);
constexpr auto kStreamOutputOffsetImages = Run(BufferImageDirty::OffsetsFromTarget, 4 * kStreamOutputTargetCount);

// The pipeline-select codes.
enum class Pipeline : uint32_t { Render = 0, Compute = 2 };

void SelectPipeline(SWelkStateProcessorContext& record, Pipeline pipeline)
{
    record.Update(record.Images.PipelineSelect, PipelineSelectCommand::Pipeline, pipeline);
}

// The compute pipeline takes no URB entries of its own; its constants fill as much of the URB as the front end
// allows.
void PartitionComputeUrb(SWelkStateProcessorContext& record)
{
    constexpr uint32_t kConstantUnit = 32;
    MediaFrontEndCommand& frontEnd = record.Images.Ryss.FrontEnd;
    const uint32_t units =
        std::min(GetUrbSize(record) / kConstantUnit, record.Environment->Hardware.Platform.ComputeUrbUnits.Max);
    record.Update(frontEnd, MediaFrontEndCommand::UrbEntryCount, 0u);
    record.Update(frontEnd, MediaFrontEndCommand::UrbEntrySize, 0u);
    record.Update(frontEnd, MediaFrontEndCommand::ConstantAllocationMinusOne, std::max(units, 1u) - 1);
}

// Some parts cull early only triangle lists that are not tessellated.
void BuildEarlyCull(SWelkStateProcessorContext& record)
{
    bool early = true;
    if (record.Environment->Has(Platform::Workaround::EarlyCullOnlyTriangleLists)) {
        const bool triangles = record.GeometryShader ? record.GeometryShader->Description().InputPrimitive ==
                                                           GeometryInputPrimitive::Triangle
                                                     : record.Input.Topology == PrimitiveTopology::TriangleList;
        early = triangles && !record.Images.Ryss.HullStage.Get(HullStageCommand::Enable);
    }
    record.Update(record.Images.Clip, ClipCommand::EarlyCull, early);
}

// Where the adapter needs it, the cache is told when neither the geometry nor the hull stage runs.
void BuildStageEnableRegister(SWelkStateProcessorContext& record, bool compute = false)
{
    constexpr uint32_t kNoGeometryOrHullStage = 1u << 27; // Of Register::CacheMaintenance.
    const SRyssImages& images = record.Images.Ryss;
    const bool stagesIdle = compute || (!images.GeometryStage.Get(RyssGeometryStageCommand::Enable) &&
                                        !images.HullStage.Get(HullStageCommand::Enable));
    record.Update(record.Images.Ryss.StageEnableRegister, RegisterLoadImmediateCommand::Value,
                  stagesIdle ? kNoGeometryOrHullStage : 0);
}

// A stall at the switch of pipelines waits for depth writes as well.
void StallDepthAtPipelineSwitch(SWelkStateProcessorContext& record)
{
    if (record.PendingFlush.Flags & Flush::StreamerStall) {
        record.RequestFlush(Flush::DepthStall);
    }
}

// Flushes that some parts need before a draw, once its state is known.
void RequestDrawFlushes(SWelkStateProcessorContext& record)
{
    constexpr auto kStreamOutputImages = Run(BufferImageDirty::StreamOutputBuffers, 4 * kStreamOutputTargetCount);
    if (record.Environment->Has(Platform::Workaround::StallAfterStreamOutputChange) &&
        record.Dirty.Any(ImageDirty::StreamOutputState, ImageDirty::StreamOutputDeclaration, kStreamOutputImages)) {
        record.RequestFlush(Flush::StreamerStall);
    }
    // Some adapters change the depth buffers, or a register that the stages read, only once the streamer is idle.
    const SStateEnvironment& environment = *record.Environment;
    if ((environment.Has(Platform::Workaround::StallOnDepthBufferChange) &&
         record.Dirty.Any(ImageDirty::ClearParameters, ImageDirty::DepthBuffer, ImageDirty::StencilBuffer,
                          ImageDirty::HierarchicalDepthBuffer)) ||
        (environment.Has(Platform::Workaround::HullEnableRegister) &&
         record.Dirty.Any(ImageDirty::HullEnableRegister)) ||
        (environment.Has(Platform::Workaround::CacheMaintenanceAtBatchEnd) &&
         record.Dirty.Any(PipelineDirty::StageEnableRegister))) {
        record.RequestFlush(Flush::StreamerStall);
    }
    if (record.Environment->Has(Platform::Capability::FlushAfterDraw)) {
        record.RequestFlush(Flush::DataCache | Flush::InstructionCache | Flush::RenderCache | Flush::ConstantCache |
                            Flush::TextureCache | Flush::StreamerStall);
    }
}

// Where the adapter asks, the state of the vertex stage (its command, constants, tables, samplers and the URB
// division) changes after a draw of more than 63 vertices only behind a pipe control that writes to memory. The size
// asks for it, once the redundant images are dropped; a write of all state changes all of them.
void RequestVertexStageWrite(SWelkStateProcessorContext& record, uint32_t lastVertexCount, bool full)
{
    constexpr uint32_t kMostVerticesWithoutWrite = 63;
    if (!record.Environment->Has(Platform::Workaround::WriteBeforeVertexStateAfterLongDraws) ||
        lastVertexCount <= kMostVerticesWithoutWrite) {
        return;
    }
    if (full || record.Dirty.Any(ImageDirty::VertexStage, ImageDirty::VertexConstants, ImageDirty::VertexBindingTable,
                                 ImageDirty::VertexSamplerPointer, BufferImageDirty::Urb)) {
        record.PendingFlush.WithWrite = true;
        record.Dirty.Mark(PipelineDirty::Flush);
    }
}

} // namespace

// A record starts out with the 3D pipeline's partition of the cache, which its first emission would otherwise choose.
void CRyssStateProcessor::InitializeContextRecord(SWelkStateProcessorContext& record)
{
    CWelkStateProcessor::InitializeContextRecord(record);
    SelectRenderCacheConfiguration(record);
}

Status CRyssStateProcessor::EmitDirtyState()
{
    if (IsCompute()) {
        return EmitDirtyComputeState();
    }
    SWelkStateProcessorContext& record = Record();
    if (record.Dirty.Any(PipelineSwitch)) {
        SelectPipeline(record, Pipeline::Render);
        StallDepthAtPipelineSwitch(record);
        const uint32_t before = record.Derived.CacheConfiguration;
        SelectRenderCacheConfiguration(record);
        // Another partition changes the size of the URB.
        if (record.Derived.CacheConfiguration != before) {
            record.Dirty.Mark(KernelGroup::UrbAllocation);
        }
    }
    RETURN_IF_FAILED(CWelkStateProcessor::EmitDirtyState());
    BuildEarlyCull(record);
    BuildStageEnableRegister(record);
    RequestDrawFlushes(record);
    return Status::Success;
}

// The compute kernel, its tables and its payload are rebuilt when the shader comes or goes or what they hold
// changes; the interface descriptor then points to all of them.
Status CRyssStateProcessor::EmitDirtyComputeState()
{
    SWelkStateProcessorContext& record = Record();
    CDirtyState& dirty = record.Dirty;
    if (dirty.Any(PipelineSwitch)) {
        SelectPipeline(record, Pipeline::Compute);
        StallDepthAtPipelineSwitch(record);
        SelectComputeCacheConfiguration(record);
        PartitionComputeUrb(record);
    }
    BuildStageEnableRegister(record, true);

    SStagePresence& presence = record.Derived.Presence;
    presence.Bound[ShaderStage::Compute] = record.ComputeShader != nullptr;
    // The kernel-mode driver schedules batches that dispatch apart from those that only draw.
    if (presence.Bound[ShaderStage::Compute]) {
        GetContext().GetTransport().SetAlternateBatchType();
    }
    if (presence.Bound[ShaderStage::Compute] != Shadow().Presence.Bound[ShaderStage::Compute]) {
        dirty.Mark(kComputeGroups);
    } else if (presence.Bound[ShaderStage::Compute]) {
        const SStageDirtyBits& bits = kStageDirtyBits[ShaderStage::Compute];
        if (dirty.Any(bits.Shader)) {
            dirty.Mark(ComputeKernel);
        }
        if (dirty.Any(bits.Shader, bits.ConstantBuffers)) {
            dirty.Mark(ComputeConstants);
        }
        if (dirty.Any(bits.Shader, bits.Samplers)) {
            dirty.Mark(ComputeSamplers);
        }
        if (dirty.Any(bits.Shader, bits.Resources, BindDirty::ComputeUavs) ||
            (dirty.Any(bits.ConstantBuffers) && ReadsConstantBuffersThroughTable(record, ShaderStage::Compute))) {
            dirty.Mark(ComputeBindings);
        }
    }

    RETURN_IF_FAILED(AskForNewBatch(EmitComputeGroups()));
    // Unordered-access writes of one dispatch must reach memory before the next reads them.
    if (presence.UsesUnorderedAccess || Shadow().Presence.UsesUnorderedAccess) {
        record.RequestFlush(Flush::DataCache);
    }
    dirty.Clear(PipelineSwitch, Through(BindDirty::ComputeShader, BindDirty::ComputeConstantBuffers), kComputeGroups);
    return Status::Success;
}

Status CRyssStateProcessor::EmitComputeGroups()
{
    const CDirtyState& dirty = Record().Dirty;
    CStateProcessorStream& stream = Stream();
    if (dirty.Any(ComputeKernel)) {
        RETURN_IF_FAILED(Cache().SelectKernel(ShaderStage::Compute));
        RETURN_IF_FAILED(Cache().ProgramStage(ShaderStage::Compute));
    }
    if (dirty.Any(ComputeSamplers)) {
        RETURN_IF_FAILED(stream.WriteComputeSamplerTable());
    }
    if (dirty.Any(ComputeConstants)) {
        RETURN_IF_FAILED(stream.WriteComputePayload());
    }
    if (dirty.Any(ComputeBindings)) {
        RETURN_IF_FAILED(stream.WriteComputeBindingTable());
    }
    if (dirty.Any(ComputeKernel)) {
        RETURN_IF_FAILED(Cache().AssignComputeScratchSpace());
    }
    return dirty.Any(kComputeGroups) ? stream.WriteInterfaceDescriptor() : Status::Success;
}

uint32_t CRyssStateProcessor::GetStateCommandSize()
{
    if (IsCompute()) {
        return GetComputeCommandsSize(true);
    }
    RequestVertexStageWrite(Record(), GetContext().GetLastVertexCount(), true);
    return CWelkStateProcessor::GetStateCommandSize();
}

uint32_t CRyssStateProcessor::GetDirtyStateCommandsSize()
{
    if (IsCompute()) {
        return GetComputeCommandsSize(false);
    }
    RequestVertexStageWrite(Record(), GetContext().GetLastVertexCount(), false);
    return CWelkStateProcessor::GetDirtyStateCommandsSize();
}

void CRyssStateProcessor::EmitAllStateCommands(CCommandWriter& writer)
{
    if (IsCompute()) {
        return WriteComputeCommands(writer, true);
    }
    const uint64_t offsets = Record().Dirty.Get(kStreamOutputOffsetImages);
    CWelkStateProcessor::EmitAllStateCommands(writer);
    NoteRyssStreamOutputWritten(Record(), offsets);
}

void CRyssStateProcessor::EmitDirtyStateCommands(CCommandWriter& writer)
{
    if (IsCompute()) {
        return WriteComputeCommands(writer, false);
    }
    const uint64_t offsets = Record().Dirty.Get(kStreamOutputOffsetImages);
    CWelkStateProcessor::EmitDirtyStateCommands(writer);
    NoteRyssStreamOutputWritten(Record(), offsets);
}

uint32_t CRyssStateProcessor::GetComputeCommandsSize(bool full)
{
    const CStateCommandWriter commands(Record(), Shadow(), GetContext().GetCommandProcessor());
    return commands.GetComputeSize(full) + Stream().GetRecordedSize() +
           GetClosingWriteSize(commands.GetComputeClosingWrite(full));
}

void CRyssStateProcessor::WriteComputeCommands(CCommandWriter& writer, bool full)
{
    CStateCommandWriter commands(Record(), Shadow(), GetContext().GetCommandProcessor());
    const std::optional<FlushFlags> closing = commands.GetComputeClosingWrite(full);
    commands.WriteCompute(writer, full);
    Stream().CopyBatchesToBuffer(writer);
    WriteClosingWrite(writer, closing);
    Record().PendingFlush = {};
    Record().ClearHardwareDirty();
}

} // namespace Orrin3D
