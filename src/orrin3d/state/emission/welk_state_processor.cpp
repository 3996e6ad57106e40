#include "orrin3d/state/emission/welk_state_processor.h"

#include "orrin3d/state/emission/depth_buffer_builder.h"
#include "orrin3d/state/emission/multisample_builder.h"
#include "orrin3d/state/emission/output_merger_builder.h"
#include "orrin3d/state/emission/pixel_stage_builder.h"
#include "orrin3d/state/emission/stage_builders.h"
#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "orrin3d/state/emission/urb_partition.h"
#include "orrin3d/state/emission/vertex_element_builder.h"
#include "orrin3d/state/emission/vertex_input_builder.h"
#include "orrin3d/state/emission/viewport_builder.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "orrin3d/transport/command_processor.h"
#include "orrin3d/transport/command_transport.h"
#include "orrin3d/transport/resource_manager.h"

namespace Orrin3D {

Status AskForNewBatch(Status status)
{
    return HasAny(status, Status::NoHeapSpace) ? status | Status::NoCommandSpace : status;
}

namespace {

using BindDirty::BlendState;
using BindDirty::BlendValues;
using BindDirty::CutIndexEnable;
using BindDirty::DepthStencilState;
using BindDirty::DepthStencilValues;
using BindDirty::DepthStencilView;
using BindDirty::FrontFillMode;
using BindDirty::GeometryConstantBuffers;
using BindDirty::GeometryResources;
using BindDirty::GeometryShader;
using BindDirty::IndexBufferOffset;
using BindDirty::IndexBufferState;
using BindDirty::IndexFormat;
using BindDirty::PipelineSwitch;
using BindDirty::PixelConstantBuffers;
using BindDirty::PixelResources;
using BindDirty::PixelShader;
using BindDirty::PointSizeRange;
using BindDirty::RenderTargets;
using BindDirty::StreamOutputDeclaration;
using BindDirty::StreamOutputOffsets;
using BindDirty::StreamOutputTargets;
using BindDirty::Topology;
using BindDirty::VertexBufferOffsets;
using BindDirty::VertexBufferStates;
using BindDirty::VertexBufferStrides;
using BindDirty::VertexConstantBuffers;
using BindDirty::VertexElements;
using BindDirty::VertexResources;
using BindDirty::VertexShader;
using CommandGroup::Blend;
using CommandGroup::ClipViewports;
using CommandGroup::ColorCalculator;
using CommandGroup::DepthRanges;
using CommandGroup::DepthStencil;
using CommandGroup::GeometryBindings;
using CommandGroup::GeometryConstants;
using CommandGroup::GeometryKernel;
using CommandGroup::PixelBindings;
using CommandGroup::PixelConstants;
using CommandGroup::PixelKernel;
using CommandGroup::Scissors;
using CommandGroup::SetupViewports;
using CommandGroup::VertexBindings;
using CommandGroup::VertexConstants;
using CommandGroup::VertexKernel;
using KernelGroup::ClipStage;
using KernelGroup::DepthBuffer;
using KernelGroup::DrawingRectangle;
using KernelGroup::Multisample;
using KernelGroup::SetupAttributes;
using KernelGroup::StreamOutput;
using KernelGroup::UrbAllocation;

constexpr auto kStreamOutputTargets = Run(StreamOutputTargets, kStreamOutputTargetCount);
constexpr auto kStreamOutputOffsets = Run(StreamOutputOffsets, kStreamOutputTargetCount);
constexpr auto kBindMask = Through(VertexShader, PipelineSwitch);
constexpr ShaderStage kWelkStages[] = {ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Pixel};
constexpr ShaderStage kRyssStages[] = {ShaderStage::Vertex, ShaderStage::Hull, ShaderStage::Domain,
                                       ShaderStage::Geometry, ShaderStage::Pixel};

// The placements of a Welk recording go with the batches of its command list.
class CStreamOutputListing final : public IStreamOutputListing {
public:
    CStreamOutputListing(CPublicCommandTransport& transport, SStreamedCounterLayout layout)
        : m_Transport(transport), m_Layout(layout)
    {
    }

    Status StartBatch() override { return m_Transport.IsEmpty() ? Status::Success : Status::NoCommandSpace; }
    Status Record(CListedStreamPlacement& placement) override { return m_Transport.RecordPatch(placement); }
    SStreamedCounterLayout GetCounterLayout() const override { return m_Layout; }

private:
    CPublicCommandTransport& m_Transport;
    SStreamedCounterLayout m_Layout;
};

// A declaration streams, or at least counts, also without a buffer: a slot that it writes with none bound is a full
// buffer, whose stream needs primitives and writes none (Direct3D 11.3, 14.6).
bool IsStreamOutputActive(const SWelkStateProcessorContext& record)
{
    return record.GeometryStreamOutput ||
           std::ranges::any_of(record.StreamOutTargets,
                               [](const SStreamOutputTarget& target) { return target.Buffer; });
}

} // namespace

Status CWelkStateProcessor::Initialize()
{
    Plinth::CRef<CStateProcessorCache> cache;
    RETURN_IF_FAILED(CreateStateProcessorCache(*this, cache));
    return CPublicStateProcessor::Initialize(std::move(cache));
}

Status CWelkStateProcessor::EmitDirtyState()
{
    if (IsRenderStateUnchanged()) {
        return Status::Success;
    }
    DeriveKernelGroups();
    CDirtyState& dirty = Record().Dirty;
    Status status = Status::Success;
    if (dirty.Any(kAllKernelGroups)) {
        status = EmitKernelGroups();
    }
    if (Succeeded(status)) {
        RecordStagePresence();
        DeriveCommandGroups();
    }
    if (Succeeded(status) && dirty.Any(kGraphicsCommandGroups)) {
        status = EmitCommandGroups();
    }
    if (Succeeded(status) && dirty.Any(kAllKernelGroups, kGraphicsCommandGroups)) {
        status = EmitStageGroups();
    }
    if (Succeeded(status) && dirty.Any(kGraphicsKernelSelections, KernelGroup::GeometryStage)) {
        status = Cache().AssignScratchSpace();
    }
    if (Failed(status)) {
        return AskForNewBatch(status);
    }
    if (!Environment().IsRyss()) {
        NoteWelkImageChanges();
    }
    FinishEmission();
    return Status::Success;
}

// What the rebuilt images change beyond themselves, judged against what the last draw wrote: the caches that hold what
// the old state read, and the URB allocation, which is written again when the number of geometry threads changes.
void CWelkStateProcessor::NoteWelkImageChanges()
{
    SWelkStateProcessorContext& record = Record();
    const SWelkImages& images = record.Images.Welk;
    const SWelkImages& written = Shadow().Images.Welk;
    CDirtyState& dirty = record.Dirty;
    const auto turnedOn = [](const auto& now, const auto& before, SField field) {
        return now.Get(field) != 0 && before.Get(field) == 0;
    };

    if (Environment().Has(Platform::Workaround::StallOnVertexStageSwitch) &&
        record.Derived.Presence.Bound[ShaderStage::Vertex] != Shadow().Presence.Bound[ShaderStage::Vertex]) {
        record.RequestFlush(Flush::StreamerStall);
    }
    const auto& geometry = images.GeometryStage;
    if (dirty.Any(ImageDirty::GeometryStage) &&
        geometry.Get(geometry.MaxThreadsMinusOne) != written.GeometryStage.Get(geometry.MaxThreadsMinusOne)) {
        dirty.Mark(ImageDirty::WelkUrb);
    }
    if (Environment().Has(Platform::Workaround::InvalidateStateOnViewportOrScissorEnable) &&
        (turnedOn(images.Setup, written.Setup, WelkSetupCommand::ViewportTransform) ||
         turnedOn(images.Setup, written.Setup, WelkSetupCommand::ScissorEnable))) {
        record.RequestFlush(Flush::InstructionCache);
    }
    // The depth cache keeps what it read of the old depth, stencil and hierarchical depth buffers.
    if (dirty.Any(ImageDirty::ClearParameters, ImageDirty::DepthBuffer, ImageDirty::Multisample,
                  ImageDirty::StencilBuffer, ImageDirty::HierarchicalDepthBuffer)) {
        record.RequestFlush(Flush::DepthCache);
    }
}

// Nothing that the render emission reads has been set since the last draw wrote its state: the builders would
// derive what they derived then, and the presence of the stages is what was written. Streaming draws are left out,
// since each of them moves the buffers' fill positions on. Marks of the compute pipeline, which stay until a
// dispatch, are not changes of the render state.
bool CWelkStateProcessor::IsRenderStateUnchanged() const
{
    const SWelkStateProcessorContext& record = Record();
    const SStagePresence& now = record.Derived.Presence;
    const SStagePresence& written = Shadow().Presence;
    return !record.Dirty.Any(Through(VertexShader, BindDirty::PixelUavs), kAll<SetupDirty>, kAllKernelGroups,
                             kGraphicsCommandGroups, kAll<ImageDirty>, kAll<BufferImageDirty>, kAll<PipelineDirty>,
                             kAll<IndirectDirty>, kAll<ViewportDirty>) &&
           record.Input.VertexBufferDirty == 0 && now.DrawsAlike(written) && !IsStreamOutputActive(record);
}

// From what the setters marked to the builders that must run before the kernels are chosen.
void CWelkStateProcessor::DeriveKernelGroups()
{
    SWelkStateProcessorContext& record = Record();
    CDirtyState& dirty = record.Dirty;
    const bool evenRectangles = Environment().Has(Platform::Workaround::EvenMultisampleRectangles);
    if (dirty.Any(kBindMask)) {
        if (dirty.Any(VertexElements, VertexShader, GeometryShader)) {
            dirty.Mark(UrbAllocation, KernelGroup::VertexElements);
        }
        if (record.Input.VertexBufferDirty != 0 ||
            dirty.Any(VertexBufferStates, BindDirty::VertexBuffers, VertexBufferStrides, VertexBufferOffsets)) {
            dirty.Mark(KernelGroup::VertexBuffers, KernelGroup::VertexElements);
        }
        if (dirty.Any(IndexBufferState, BindDirty::IndexBuffer, IndexBufferOffset, CutIndexEnable, IndexFormat)) {
            dirty.Mark(KernelGroup::IndexBuffer);
        }
        if (dirty.Any(DepthStencilView, DepthStencilValues, DepthStencilState, ImageDirty::DepthBuffer)) {
            dirty.Mark(DepthBuffer);
        }
        // Alpha test and kills can forbid the hierarchical depth.
        if (Environment().Has(Platform::Workaround::NoHierarchicalDepthWithDiscards) &&
            dirty.Any(PixelShader, RenderTargets, BlendState, BlendValues)) {
            dirty.Mark(DepthBuffer);
        }
        if (dirty.Any(GeometryShader, StreamOutputDeclaration, Topology, PixelShader, DepthStencilValues,
                      DepthStencilState)) {
            dirty.Mark(KernelGroup::GeometryStage);
        }
        if (dirty.Any(ImageDirty::Clip, PointSizeRange, Topology, VertexElements, VertexShader, GeometryShader,
                      PixelShader, DepthStencilValues, DepthStencilState, SetupDirty::Viewports,
                      SetupDirty::Guardband)) {
            dirty.Mark(ClipStage);
        }
        if (dirty.Any(FrontFillMode, GeometryShader, VertexShader, VertexElements, PixelShader, RenderTargets,
                      DepthStencilView, SetupDirty::FogEnable) ||
            IsStreamOutputActive(record)) {
            dirty.Mark(SetupAttributes);
        }
        // The drawing rectangle keeps to the first target that the pixel shader writes, or without targets to the
        // viewports of a draw that writes the pixel stage's views.
        if (dirty.Any(PixelShader, BindDirty::PixelUavs)) {
            dirty.Mark(DrawingRectangle);
        }
        if (dirty.Any(RenderTargets, DepthStencilView)) {
            dirty.Mark(Multisample, DrawingRectangle);
            if (evenRectangles) {
                dirty.Mark(DepthBuffer, Scissors, DepthStencil);
            }
        }
        if (dirty.Any(GeometryShader, StreamOutputDeclaration, kStreamOutputTargets, kStreamOutputOffsets)) {
            dirty.Mark(StreamOutput);
        }
        // An automatic draw on Welk takes its count through the streamed vertex buffers.
        if (!Environment().IsRyss() && dirty.Any(BindDirty::VertexBuffers)) {
            dirty.Mark(StreamOutput);
        }
        if (dirty.Any(RenderTargets)) {
            dirty.Mark(KernelGroup::PixelStage);
        }
        // Blending decides whether Welk may dispatch 32 pixels to a thread, and alpha tests kill pixels.
        if (dirty.Any(BlendState, BlendValues)) {
            dirty.Mark(KernelGroup::PixelStage);
        }
    }
    // On Ryss every stage takes a share of the URB and of the pushed constants, and the stream-output unit reads the
    // last vertex stage's entries and stops rasterization when nothing would be drawn.
    if (Environment().IsRyss() && dirty.Any(PixelShader, BindDirty::HullShader, BindDirty::DomainShader)) {
        dirty.Mark(UrbAllocation, StreamOutput);
    }
    if (Environment().IsRyss() && dirty.Any(VertexShader, Topology, DepthStencilState, DepthStencilValues)) {
        dirty.Mark(StreamOutput);
    }
    if (Environment().IsRyss() && dirty.Any(BindDirty::DomainShader)) {
        dirty.Mark(ClipStage, SetupAttributes);
    }
    if (Environment().IsRyss() && dirty.Any(BindDirty::HullShader)) {
        dirty.Mark(KernelGroup::Tessellator);
    }
    // Where points take their width from, and which attributes take the points' own coordinates.
    if (dirty.Any(Topology, BindDirty::BackFillMode, SetupDirty::PointSprites, BindDirty::RegisterRemap)) {
        dirty.Mark(SetupAttributes);
    }
    if (dirty.Any(SetupDirty::DrawingRectangle)) {
        dirty.Mark(DrawingRectangle);
        if (evenRectangles) {
            dirty.Mark(DepthBuffer, DepthStencil);
        }
    }
    if (dirty.Any(SetupDirty::Viewports, SetupDirty::Guardband)) {
        dirty.Mark(ClipStage);
    }
    if (dirty.Any(SetupDirty::Viewports)) {
        dirty.Mark(DrawingRectangle);
    }
    // The sample mask of a target of two samples depends on the mask itself, the depth clear and the pixel kernel.
    if (dirty.Any(ImageDirty::SampleMask, BindDirty::DepthStencilValues, PixelShader)) {
        dirty.Mark(Multisample);
    }
    if (dirty.Any(SetupDirty::Multisample)) {
        dirty.Mark(SetupAttributes, KernelGroup::PixelStage);
    }
    if (dirty.Any(SetupDirty::ColorWrites)) {
        dirty.Mark(KernelGroup::PixelStage);
    }
}

void CWelkStateProcessor::RecordStagePresence()
{
    SWelkStateProcessorContext& record = Record();
    SStagePresence& presence = record.Derived.Presence;
    presence.Bound = {};
    presence.Bound[ShaderStage::Vertex] = record.VertexShader != nullptr;
    // Welk's geometry kernel does the streaming; Ryss has a unit of its own for that.
    presence.Bound[ShaderStage::Geometry] =
        record.GeometryShader != nullptr || (!Environment().IsRyss() && IsStreamOutputActive(record));
    presence.Bound[ShaderStage::Pixel] = record.PixelShader != nullptr;
    presence.Bound[ShaderStage::Hull] = record.HullShader != nullptr;
    presence.Bound[ShaderStage::Domain] = record.DomainShader != nullptr;
    for (ShaderStage stage : GetGraphicsStages()) {
        presence.HasConstants[stage] = ShaderDeclaresObjects(record, stage);
    }
    presence.PixelStageNeeded = IsRasterizationNeeded(record);
}

// From what the setters marked, and from which stages came or went, to the kernels and indirect state to rebuild.
void CWelkStateProcessor::DeriveCommandGroups()
{
    SWelkStateProcessorContext& record = Record();
    CDirtyState& dirty = record.Dirty;
    const SStagePresence& now = record.Derived.Presence;
    const SStagePresence& before = Shadow().Presence;
    const auto changed = [&](ShaderStage stage) { return now.Bound[stage] != before.Bound[stage]; };
    // A constant buffer that the kernel reads through its binding table, and not from pushed registers, has an entry
    // there.
    const auto rebindsConstantBuffers = [&](ShaderStage stage) {
        return dirty.Any(kStageDirtyBits[stage].ConstantBuffers) && ReadsConstantBuffersThroughTable(record, stage);
    };

    if (dirty.Any(PixelShader, Run(ViewportDirty::DepthRange, kViewportCount))) {
        dirty.Mark(DepthRanges);
    }
    if (dirty.Any(DepthRanges, IndirectDirty::ColorCalculator, RenderTargets, BlendValues,
                  SetupDirty::AlphaTestReference)) {
        dirty.Mark(ColorCalculator);
    }

    if (changed(ShaderStage::Pixel)) {
        dirty.Mark(PixelKernel, CommandGroup::PixelSamplers, PixelBindings, PixelConstants);
    } else if (now.Bound[ShaderStage::Pixel]) {
        if (dirty.Any(PixelShader, BindDirty::PixelSamplers)) {
            dirty.Mark(PixelKernel, PixelConstants, CommandGroup::PixelSamplers);
        }
        if (dirty.Any(SetupDirty::FogEnable)) {
            dirty.Mark(PixelKernel, PixelConstants);
        }
        if (dirty.Any(PixelShader, PixelResources, RenderTargets, SetupDirty::ColorWrites, BlendValues, BlendState) ||
            rebindsConstantBuffers(ShaderStage::Pixel)) {
            dirty.Mark(PixelBindings);
        }
        if (dirty.Any(PixelShader, PixelConstantBuffers, SetupDirty::PixelConstants, SetupDirty::FogColor,
                      SetupDirty::FogRange, SetupDirty::FogDensity)) {
            dirty.Mark(PixelConstants);
        }
    }

    // Welk's geometry stage also comes and goes with the stream-output targets, which the shader and vertex-element
    // marks that divide the URB do not see: a stage that comes back without entries of its own would stop the
    // pipeline, so its coming and going divides the URB again.
    if (changed(ShaderStage::Geometry)) {
        dirty.Mark(GeometryKernel, CommandGroup::GeometrySamplers, GeometryBindings, GeometryConstants, UrbAllocation);
    } else if (now.Bound[ShaderStage::Geometry]) {
        if (dirty.Any(GeometryShader, StreamOutputDeclaration)) {
            dirty.Mark(GeometryKernel);
        }
        if (dirty.Any(GeometryShader, BindDirty::GeometrySamplers)) {
            dirty.Mark(CommandGroup::GeometrySamplers);
        }
        if (dirty.Any(GeometryShader, GeometryResources, StreamOutputDeclaration, kStreamOutputTargets,
                      kStreamOutputOffsets) ||
            rebindsConstantBuffers(ShaderStage::Geometry)) {
            dirty.Mark(GeometryBindings);
        }
        if (dirty.Any(GeometryShader, kStreamOutputTargets, GeometryConstantBuffers, SetupDirty::GeometryConstants)) {
            dirty.Mark(GeometryConstants);
        }
    }

    if (changed(ShaderStage::Vertex)) {
        dirty.Mark(VertexKernel, CommandGroup::VertexSamplers, VertexConstants, VertexBindings);
    } else if (now.Bound[ShaderStage::Vertex]) {
        if (dirty.Any(VertexShader)) {
            dirty.Mark(VertexKernel);
        }
        if (dirty.Any(VertexShader, BindDirty::VertexSamplers)) {
            dirty.Mark(CommandGroup::VertexSamplers);
        }
        // A Ryss binding table holds the entries that the kernel uses, so another shader needs another table.
        if (dirty.Any(VertexResources) || (Environment().IsRyss() && dirty.Any(VertexShader)) ||
            rebindsConstantBuffers(ShaderStage::Vertex)) {
            dirty.Mark(VertexBindings);
        }
        if (dirty.Any(VertexShader, VertexConstantBuffers, SetupDirty::VertexConstants)) {
            dirty.Mark(VertexConstants);
        }
    }

    // The tessellation stages of Ryss follow the same rules as the vertex stage.
    for (ShaderStage stage : {ShaderStage::Hull, ShaderStage::Domain}) {
        const SStageDirtyBits& bits = kStageDirtyBits[stage];
        const SetupDirty setConstants =
            stage == ShaderStage::Hull ? SetupDirty::HullConstants : SetupDirty::DomainConstants;
        if (changed(stage)) {
            dirty.Mark(bits.Kernel, bits.SamplerTable, bits.Constants, bits.BindingTable);
        } else if (now.Bound[stage]) {
            // The domain kernel reads the patch entry as the hull shader writes it.
            if (dirty.Any(bits.Shader) || (stage == ShaderStage::Domain && dirty.Any(BindDirty::HullShader))) {
                dirty.Mark(bits.Kernel);
            }
            if (dirty.Any(bits.Shader, bits.Samplers)) {
                dirty.Mark(bits.SamplerTable);
            }
            if (dirty.Any(bits.Shader, bits.Resources) || rebindsConstantBuffers(stage)) {
                dirty.Mark(bits.BindingTable);
            }
            if (dirty.Any(bits.Shader, bits.ConstantBuffers, setConstants)) {
                dirty.Mark(bits.Constants);
            }
        }
    }

    // On Welk the clamps on the levels of the views go with the sampler states, for filtered reads, and with the
    // pushed constants, for loads.
    if (!Environment().IsRyss()) {
        for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Pixel}) {
            if (now.Bound[stage] && dirty.Any(kStageDirtyBits[stage].Resources)) {
                dirty.Mark(kStageDirtyBits[stage].SamplerTable, kStageDirtyBits[stage].Constants);
            }
        }
        // Whether a clamped view's entry names the view or a zero texel depends on the program (emptied_views.h),
        // and so do the entries of the registers of its size queries (MeasureViewsApart), which may take the slots
        // of views that another program reads: the vertex table otherwise outlasts the program.
        const SViewTable<CSurfaceState, kResourceSlotCount>& views = record.Stages[ShaderStage::Vertex].Resources;
        const auto isClamped = [](const CSurfaceState* view) {
            return view && (view->GetFlags() & ViewFlag::ResourceClamp) != 0;
        };
        const CShader* vertex = record.GetShader(ShaderStage::Vertex);
        const bool measuresApart =
            record.Derived.VertexTableMeasuresApart || (vertex && vertex->Bindings().MeasuringViewCount != 0);
        if (now.Bound[ShaderStage::Vertex] && dirty.Any(VertexShader) &&
            (measuresApart || std::any_of(views.Slots.begin(), views.Slots.begin() + views.UsedCount, isClamped))) {
            dirty.Mark(VertexBindings);
        }
    }

    if (dirty.Any(BlendValues, BlendState, PixelKernel)) {
        dirty.Mark(Blend);
    }
    if (dirty.Any(DepthStencilValues, DepthStencilState)) {
        dirty.Mark(DepthStencil);
    }
    if (dirty.Any(SetupDirty::Scissors, SetupDirty::Viewports, PixelShader, DepthStencilValues, DepthStencilState)) {
        dirty.Mark(Scissors);
        if (Environment().Has(Platform::Workaround::EvenMultisampleRectangles)) {
            dirty.Mark(DepthBuffer, DepthStencil);
        }
    }
    if (dirty.Any(SetupDirty::Guardband, Run(ViewportDirty::Clip, kViewportCount), SetupDirty::Viewports,
                  SetupDirty::Scissors)) {
        dirty.Mark(ClipViewports);
    }
    if (dirty.Any(Run(ViewportDirty::Setup, kViewportCount))) {
        dirty.Mark(SetupViewports);
    }
}

Status CWelkStateProcessor::EmitKernelGroups()
{
    SWelkStateProcessorContext& record = Record();
    if (record.Dirty.Any(KernelGroup::VertexElements)) {
        RETURN_IF_FAILED(BuildVertexElements(record));
    }
    CVertexInputBuilder input(record, GetContext().GetResourceManager());
    if (record.Dirty.Any(KernelGroup::VertexBuffers)) {
        RETURN_IF_FAILED(input.BuildVertexBuffers());
    }
    if (record.Dirty.Any(KernelGroup::IndexBuffer)) {
        RETURN_IF_FAILED(input.BuildIndexBuffer());
    }
    if (record.Dirty.Any(Multisample)) {
        BuildMultisampleState(record);
    }
    if (record.Dirty.Any(DrawingRectangle)) {
        BuildDrawingRectangle(record);
    }
    // Before the binding tables, which place an appending buffer by its fill position.
    if (!Environment().IsRyss() && record.Dirty.Any(StreamOutput)) {
        CStreamedCounts counts(GetContext().GetResourceManager(), GetStreamedCounterLayout());
        CStreamOutputListing listing(GetContext().GetTransport(), GetStreamedCounterLayout());
        RETURN_IF_FAILED(BuildWelkStreamOutput(record, counts, record.ListsStreamOutput ? &listing : nullptr));
    }
    if (Environment().IsRyss() && record.Dirty.Any(StreamOutput)) {
        RETURN_IF_FAILED(BuildRyssStreamOutput(record, GetContext().GetResourceManager()));
    }
    if (Environment().IsRyss() && record.Dirty.Any(KernelGroup::Tessellator)) {
        BuildTessellator(record);
    }
    return Status::Success;
}

Status CWelkStateProcessor::EmitCommandGroups()
{
    SWelkStateProcessorContext& record = Record();
    for (ShaderStage stage : GetGraphicsStages()) {
        if (record.Dirty.Any(kStageDirtyBits[stage].Kernel)) {
            RETURN_IF_FAILED(Cache().SelectKernel(stage));
        }
    }
    if (record.Dirty.Any(kDynamicStateGroups)) {
        RETURN_IF_FAILED(EmitDynamicState());
    }
    if (record.Dirty.Any(kBindingTableGroups)) {
        RETURN_IF_FAILED(Stream().WriteBindingTables());
    }
    return Status::Success;
}

Status CWelkStateProcessor::EmitDynamicState()
{
    SWelkStateProcessorContext& record = Record();
    CStateProcessorStream& stream = Stream();
    if (record.Dirty.Any(Blend, DepthStencil, ColorCalculator, DepthBuffer)) {
        RETURN_IF_FAILED(BuildOutputMergerStates(record));
        const Status status = stream.WriteOutputMergerStates();
        if (HasAny(status, Status::NoHeapSpace)) {
            static_cast<void>(CompanionsAreIdle());
        }
        RETURN_IF_FAILED(status);
    }
    if (record.Dirty.Any(Through(Scissors, DepthRanges))) {
        if (record.Dirty.Any(ClipViewports)) {
            BuildClipViewports(record);
        }
        if (record.Dirty.Any(Scissors)) {
            BuildScissorRectangles(record);
        }
        RETURN_IF_FAILED(stream.WriteViewportStates());
    }
    RETURN_IF_FAILED(stream.WriteSamplerTables());
    return stream.WriteConstants();
}

Status CWelkStateProcessor::EmitStageGroups()
{
    SWelkStateProcessorContext& record = Record();
    const CDirtyState& dirty = record.Dirty;
    const auto kernelOf = [&](ShaderStage stage) {
        return record.Derived.Presence.Bound[stage] ? Cache().GetCurrentKernel(stage) : nullptr;
    };
    if (!Environment().IsRyss() && dirty.Any(UrbAllocation)) {
        RETURN_IF_FAILED(
            BuildWelkUrbAllocation(record, kernelOf(ShaderStage::Vertex), kernelOf(ShaderStage::Geometry)));
    }
    if (Environment().IsRyss() && dirty.Any(UrbAllocation)) {
        SPerStage<const SKernelDescription*> kernels = {};
        for (ShaderStage stage : kRyssStages) {
            kernels[stage] = kernelOf(stage);
        }
        RETURN_IF_FAILED(BuildRyssUrbAllocation(record, kernels));
    }
    if (dirty.Any(VertexKernel, CommandGroup::VertexSamplers)) {
        RETURN_IF_FAILED(Cache().ProgramStage(ShaderStage::Vertex));
        BuildStageThreads(record, ShaderStage::Vertex, kernelOf(ShaderStage::Vertex));
    }
    for (ShaderStage stage : {ShaderStage::Hull, ShaderStage::Domain}) {
        if (Environment().IsRyss() && dirty.Any(kStageDirtyBits[stage].Kernel)) {
            RETURN_IF_FAILED(Cache().ProgramStage(stage));
            BuildStageThreads(record, stage, kernelOf(stage));
        }
    }
    if (Environment().IsRyss()) {
        BuildHullEnableRegister(record);
        BuildPatchTopology(record);
    }
    if (dirty.Any(KernelGroup::GeometryStage, GeometryKernel)) {
        RETURN_IF_FAILED(Cache().ProgramStage(ShaderStage::Geometry));
        BuildStageThreads(record, ShaderStage::Geometry, kernelOf(ShaderStage::Geometry));
    }
    if (Environment().IsRyss()) {
        // Tells the geometry stage whether anything after it rasterizes.
        record.Update(record.Images.Ryss.GeometryStage, RyssGeometryStageCommand::RenderingEnable,
                      record.Derived.Presence.PixelStageNeeded);
    }
    if (dirty.Any(ClipStage, PixelKernel)) {
        BuildClipStage(record, kernelOf(ShaderStage::Pixel));
    }
    if (dirty.Any(SetupAttributes, PixelKernel)) {
        BuildSetupAttributes(record, kernelOf(ShaderStage::Pixel));
    }
    if (dirty.Any(PixelKernel, PixelConstants, Blend, DepthStencil, CommandGroup::PixelSamplers, Multisample,
                  KernelGroup::PixelStage)) {
        RETURN_IF_FAILED(Cache().ProgramStage(ShaderStage::Pixel));
        const SKernelDescription* kernel = kernelOf(ShaderStage::Pixel);
        RETURN_IF_FAILED(BuildPixelStage(record, kernel, Cache().GetKernelAddress(ShaderStage::Pixel)));
        BuildStageThreads(record, ShaderStage::Pixel, kernel);
    }
    if (dirty.Any(DepthBuffer)) {
        RETURN_IF_FAILED(BuildDepthBuffer(record, Shadow().Images, GetContext().GetResourceManager()));
    }
    return Status::Success;
}

// The groups have been rebuilt, and only their images are left to be written.
void CWelkStateProcessor::FinishEmission()
{
    // What the compute pipeline reads stays marked for its own emission.
    CDirtyState& dirty = Record().Dirty;
    dirty.Clear(Through(VertexShader, BindDirty::PixelUavs), kAll<SetupDirty>, kAllKernelGroups,
                kGraphicsCommandGroups);
}

uint32_t CWelkStateProcessor::GetStateCommandSize()
{
    return GetCommandsSize(true);
}

uint32_t CWelkStateProcessor::GetDirtyStateCommandsSize()
{
    return GetCommandsSize(false);
}

void CWelkStateProcessor::EmitAllStateCommands(CCommandWriter& writer)
{
    WriteCommands(writer, true);
}

void CWelkStateProcessor::EmitDirtyStateCommands(CCommandWriter& writer)
{
    WriteCommands(writer, false);
}

uint32_t CWelkStateProcessor::GetCommandsSize(bool full)
{
    const CStateCommandWriter commands(Record(), Shadow(), GetContext().GetCommandProcessor());
    return commands.GetSize(full) + Stream().GetRecordedSize() + GetClosingWriteSize(commands.GetClosingWrite(full));
}

void CWelkStateProcessor::WriteCommands(CCommandWriter& writer, bool full)
{
    CStateCommandWriter commands(Record(), Shadow(), GetContext().GetCommandProcessor());
    const std::optional<FlushFlags> closing = commands.GetClosingWrite(full);
    PlaceListedStreamOutput(commands.Write(writer, full));
    Stream().CopyBatchesToBuffer(writer);
    WriteClosingWrite(writer, closing);
    Record().PendingFlush = {};
    Record().ClearHardwareDirty();
    // From the draw on only the kernel's counters know how far the buffers are filled, and the slots that a buffer left
    // no longer count for it, also where the draw had no buffer to write.
    if (!Environment().IsRyss() && Record().GeometryStreamOutput) {
        NoteWelkStreamOutputDrawn(Record());
    }
}

// A recorded placement rewrites the maximum index of the command that its application wrote.
void CWelkStateProcessor::PlaceListedStreamOutput(const CStateCommandWriter::SStreamedVertexBufferPlaces& written)
{
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        CListedStreamPlacement* placement = Record().StreamOutTargets[slot].Placement.Get();
        if (written[slot] && placement && !placement->IsPlaced()) {
            placement->Place(GetContext().GetTransport().PositionOf(written[slot]));
        }
    }
}

uint32_t CWelkStateProcessor::GetClosingWriteSize(std::optional<FlushFlags> closing)
{
    return closing ? GetContext().GetCommandProcessor().GetPipeControlSize() : 0;
}

void CWelkStateProcessor::WriteClosingWrite(CCommandWriter& writer, std::optional<FlushFlags> closing)
{
    if (closing) {
        GetContext().GetResourceManager().WriteResourceValue(writer, *closing);
    }
}

std::span<const ShaderStage> CWelkStateProcessor::GetGraphicsStages() const
{
    return Environment().IsRyss() ? std::span<const ShaderStage>(kRyssStages) : kWelkStages;
}

// Ryss also stamps what its compute stage reads: a dispatch is work of the same context as a draw.
void CWelkStateProcessor::StampStageResources()
{
    const Fence fence = GetContext().GetResourceManager().GetCurrentFence();
    const auto stamp = [&](ShaderStage stage) {
        const SViewTable<CSurfaceState, kResourceSlotCount>& views = Record().Stages[stage].Resources;
        for (uint32_t slot = 0; slot < views.UsedCount; ++slot) {
            if (CSurfaceState* view = views.Slots[slot]; view && view->GetResource()) {
                view->GetResource()->GetParent().SetFence(Access::Read, fence);
            }
        }
    };
    for (ShaderStage stage : GetGraphicsStages()) {
        stamp(stage);
    }
    if (Environment().IsRyss()) {
        stamp(ShaderStage::Compute);
    }
}

} // namespace Orrin3D
