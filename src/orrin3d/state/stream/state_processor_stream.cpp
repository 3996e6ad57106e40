#include "orrin3d/state/stream/state_processor_stream.h"

#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/state/images/sampler.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/state_processor.h"
#include "orrin3d/state/stream/binding_table_builder.h"
#include "orrin3d/state/stream/push_constants.h"
#include "orrin3d/state/stream/thread_ids.h"
#include "orrin3d/transport/command_transport.h"

#include <algorithm>

namespace Orrin3D {
namespace {

constexpr uint32_t kLargestThreadGroup = 1024;
constexpr ShaderStage kGraphicsStages[] = {ShaderStage::Vertex, ShaderStage::Hull, ShaderStage::Domain,
                                           ShaderStage::Geometry, ShaderStage::Pixel};

bool UsesBorderColor(const SSamplerDescription& sampler)
{
    constexpr TextureAddressMode kBorder = TextureAddressMode::Border;
    return sampler.AddressU == kBorder || sampler.AddressV == kBorder || sampler.AddressW == kBorder;
}

// Calls `each` with every bound view that the hardware sampler reads, while it returns true; false where one returned
// false or where the sampler reads none. Where the program indexes its samplers or its views, which those are is not
// known, and none is called.
template <typename Each>
bool ForEverySampledView(const SWelkStateProcessorContext& record, ShaderStage stage, const CShader& shader,
                         uint32_t slot, Each&& each)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (record.Environment->IsRyss() || analysis.IndexesSamplers || analysis.IndexesResources) {
        return false;
    }
    const auto& views = record.Stages[stage].Resources.Slots;
    const std::bitset<kShaderResourceCount> sampled = GetSampledViews(shader, slot);
    bool any = false;
    for (uint32_t view = 0; view < std::min<uint32_t>(kResourceSlotCount, kShaderResourceCount); ++view) {
        // An empty slot reads zeros whatever the sampler.
        if (!sampled[view] || !views[view]) {
            continue;
        }
        if (!each(view)) {
            return false;
        }
        any = true;
    }
    return any;
}

// Welk's surfaces have no field for a resource's own clamp on its levels, so there the sampler states carry it (see
// BuildClampedSamplerImage). A hardware sampler that the compiler gave to one pair of a sampler and a view takes that
// view's clamp; otherwise a sampler takes the clamp of the views that it samples where they share one, and where they
// differ only a MaxLOD raised to the highest of them, for the programs to keep to their own (see GetSamplerLodClamps).
SSamplerLodClamps GetSampledLodClamps(const SWelkStateProcessorContext& record, ShaderStage stage,
                                      const CShader& shader, uint32_t slot)
{
    return record.Environment->IsRyss() ? SSamplerLodClamps{} : GetSamplerLodClamps(record.Stages[stage], shader, slot);
}

// Whether every view that the hardware sampler reads is sampled through a surface of one zero texel (see
// emptied_views.h), which it then addresses by clamping: the border colour, too, would stand for texels of a level
// that the clamp leaves out. A list writes the entry when it runs instead, by the clamps then in force.
bool SamplesOnlyZeros(const SWelkStateProcessorContext& record, ShaderStage stage, const CShader& shader, uint32_t slot,
                      bool recording)
{
    return !recording && ForEverySampledView(record, stage, shader, slot, [&](uint32_t view) {
        return SamplesZerosInPlaceOf(record, stage, shader, view);
    });
}

// The program's sampler that a hardware sampler stands for.
uint32_t GetProgramSampler(const CShader& shader, uint32_t slot)
{
    const SShaderBindings& bindings = shader.Bindings();
    return slot < bindings.SampledPairCount ? bindings.SampledPairs[slot].Sampler : slot;
}

} // namespace

Status CStateProcessorStream::Initialize()
{
    RETURN_IF_FAILED(m_StateArea.Initialize(CPublicCommandTransport::kInitialStateAreaSize));
    ResetStateArea();
    return Status::Success;
}

void CStateProcessorStream::ResetStateArea()
{
    m_StateArea.Reset(NullSurfaceImage(m_Owner.Environment()));
    m_ListedSurfaces.Clear();
}

void CStateProcessorStream::CopyBatchesToBuffer(CCommandWriter& writer)
{
    const uint32_t start = m_Owner.GetContext().GetTransport().PositionOf(writer);
    m_StateArea.CopyBatchesToBuffer(writer);
    m_ListedSurfaces.Place(start);
}

bool CStateProcessorStream::ReleaseIdleBlocks()
{
    bool released = m_DescriptorSpace.ReleaseIfIdle();
    for (std::span<CBatchSpace> spaces :
         {std::span<CBatchSpace>(m_FixedSpaces), {m_SamplerSpaces.Entries}, {m_ConstantSpaces}}) {
        for (CBatchSpace& space : spaces) {
            released |= space.ReleaseIfIdle();
        }
    }
    return released;
}

// A draw mostly changes the groups of one stage or of none, so only the stages whose group is marked are visited, and
// none when no stage's is.
template <CommandGroup SStageDirtyBits::*kGroup>
Status CStateProcessorStream::ForGraphicsStages(Status (CStateProcessorStream::*write)(ShaderStage))
{
    static constexpr SDirtyMask<CommandGroup> kAnyStage = [] {
        SDirtyMask<CommandGroup> mask;
        for (ShaderStage stage : kGraphicsStages) {
            mask.Bits |= Run(kStageDirtyBits[stage].*kGroup, 1).Bits;
        }
        return mask;
    }();
    const CDirtyState& dirty = m_Owner.Record().Dirty;
    if (!dirty.Any(kAnyStage)) {
        return Status::Success;
    }
    for (ShaderStage stage : kGraphicsStages) {
        if (dirty.Any(kStageDirtyBits[stage].*kGroup) && m_Owner.SupportsStage(stage)) {
            RETURN_IF_FAILED((this->*write)(stage));
        }
    }
    return Status::Success;
}

template <typename Image>
Status CStateProcessorStream::WriteFixedState(FixedState state, CommandGroup group, const Image* images, uint32_t count)
{
    static_assert(sizeof(Image) == Image::kSize);
    if (m_Owner.Record().Dirty.Any(group)) {
        SStateSpace space;
        RETURN_IF_FAILED(
            m_FixedSpaces[static_cast<uint32_t>(state)].Allocate(m_Owner.Memory(), count * Image::kSize, space));
        std::memcpy(space.Memory, images, count * Image::kSize);
        CStatePointerSetters(m_Owner.Record()).SetFixedState(state, space.Offset);
    }
    return Status::Success;
}

Status CStateProcessorStream::WriteOutputMergerStates()
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    // Whether stencil can be used depends on the depth buffer.
    if (record.Dirty.Any(KernelGroup::DepthBuffer)) {
        record.Dirty.Mark(CommandGroup::DepthStencil);
    }
    const SCommandImages& images = record.Images;
    RETURN_IF_FAILED(WriteFixedState(FixedState::Blend, CommandGroup::Blend, images.Blend.data(), kRenderTargetCount));
    RETURN_IF_FAILED(WriteFixedState(FixedState::DepthStencil, CommandGroup::DepthStencil, &images.DepthStencil, 1));
    return WriteFixedState(FixedState::ColorCalculator, CommandGroup::ColorCalculator, &images.ColorCalculator, 1);
}

Status CStateProcessorStream::WriteViewportStates()
{
    const SCommandImages& images = m_Owner.Record().Images;
    const uint32_t count = GetViewportCount(m_Owner.Record());
    RETURN_IF_FAILED(WriteFixedState(FixedState::Scissors, CommandGroup::Scissors, images.Scissors.data(), count));
    if (m_Owner.Environment().IsRyss()) {
        RETURN_IF_FAILED(WriteFixedState(FixedState::ClipViewports, CommandGroup::ClipViewports,
                                         images.Ryss.Viewports.data(), count));
    } else {
        RETURN_IF_FAILED(WriteFixedState(FixedState::ClipViewports, CommandGroup::ClipViewports,
                                         images.Welk.ClipViewports.data(), count));
        RETURN_IF_FAILED(WriteFixedState(FixedState::SetupViewports, CommandGroup::SetupViewports,
                                         images.Welk.Viewports.data(), count));
    }
    return WriteFixedState(FixedState::DepthRanges, CommandGroup::DepthRanges, images.DepthRanges.data(), count);
}

Status CStateProcessorStream::WriteSamplerTables()
{
    return ForGraphicsStages<&SStageDirtyBits::SamplerTable>(&CStateProcessorStream::WriteSamplerTable);
}

Status CStateProcessorStream::WriteSampler(ShaderStage stage, const CSamplerState& sampler, bool samplesCubes,
                                           const SSamplerLodClamps& lodClamps, bool samplesZeros, SamplerImage& image)
{
    const SStateEnvironment& environment = m_Owner.Environment();
    SSamplerDescription description = sampler.GetDescription();
    if (samplesZeros) {
        description.AddressU = description.AddressV = description.AddressW = TextureAddressMode::Clamp;
        image = BuildSamplerImage(environment, description);
    } else if (lodClamps.MinLod > 0.0f || lodClamps.MaxLod > description.MaxLod) {
        image = BuildClampedSamplerImage(environment, description, lodClamps);
    } else {
        image = sampler.GetImage() ? *sampler.GetImage() : BuildSamplerImage(environment, description);
    }
    if (UsesBorderColor(description) || samplesCubes) {
        SStateSpace border;
        RETURN_IF_FAILED(m_SamplerSpaces[stage].Allocate(m_Owner.Memory(), GetBorderColorSize(environment), border));
        EncodeBorderColor(environment, description.BorderColor, border.Memory);
        image.SetAligned(SamplerImage::BorderColorPointer, border.Offset);
    }
    return Status::Success;
}

// An entry without a sampler is all zeros, which is a valid one: the API lets a shader use an empty slot.
Status CStateProcessorStream::WriteSamplerTable(ShaderStage stage)
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    if (!record.Dirty.Any(kStageDirtyBits[stage].SamplerTable)) {
        return Status::Success;
    }
    const CShader* shader = record.GetShader(stage);
    const uint32_t count = shader ? shader->Bindings().Samplers.GetTableSize() : 0;

    const bool recording = m_Owner.GetContext().GetTransport().GetRecordingCommandList() != nullptr;
    SStateSpace table;
    if (count != 0) {
        RETURN_IF_FAILED(m_SamplerSpaces[stage].Allocate(m_Owner.Memory(), count * SamplerImage::kSize, table));
        std::memset(table.Memory, 0, count * SamplerImage::kSize);
        for (uint32_t slot : shader->Bindings().Samplers) {
            const uint32_t programSampler = GetProgramSampler(*shader, slot);
            if (const CSamplerState* sampler = record.Stages[stage].Samplers[programSampler].Get()) {
                SamplerImage image;
                const bool samplesCubes = shader->Declarations().Analysis.CubeSamplers[programSampler];
                RETURN_IF_FAILED(WriteSampler(stage, *sampler, samplesCubes,
                                              GetSampledLodClamps(record, stage, *shader, slot),
                                              SamplesOnlyZeros(record, stage, *shader, slot, recording), image));
                std::memcpy(table.Memory + slot * SamplerImage::kSize, &image, SamplerImage::kSize);
                if (recording) {
                    RETURN_IF_FAILED(ListClampedSampler(stage, *sampler, samplesCubes, *shader, slot,
                                                        table.Offset + slot * SamplerImage::kSize, image));
                }
            }
        }
    }
    CStatePointerSetters(record).SetSamplerTable(stage, table.Offset, count);
    return Status::Success;
}

// A list samples its views by the clamps that their resources have when it runs (Direct3D 11.3, 5.8.2, 5.8.5): a
// hardware sampler of any view whose resource may be clamped has its entry written again at each submission, with the
// clamp that its views share then, or addressing by clamping where all of them are ones that the binding tables may
// swap for a zero texel and are swapped then. The state heap of a deferred context has memory of its own, which the
// list keeps.
Status CStateProcessorStream::ListClampedSampler(ShaderStage stage, const CSamplerState& sampler, bool samplesCubes,
                                                 const CShader& shader, uint32_t slot, uint32_t offset,
                                                 const SamplerImage& recorded)
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    const auto& views = record.Stages[stage].Resources.Slots;
    std::bitset<kShaderResourceCount> sampled;
    bool clampable = false, emptiable = true;
    const bool any = ForEverySampledView(record, stage, shader, slot, [&](uint32_t view) {
        sampled.set(view);
        const bool clamped = (views[view]->GetFlags() & ViewFlag::ResourceClamp) != 0;
        clampable |= clamped;
        emptiable &= clamped && SamplesOnly(shader, view);
        return true;
    });
    CIndirectStateHeap* heap = m_Owner.Memory().GetHeap(HeapKind::Dynamic);
    if (!any || !clampable || !heap) {
        return Status::Success;
    }
    Plinth::CRef<CListedClampedSampler> listed;
    RETURN_IF_FAILED(CListedClampedSampler::Create(m_Owner.Environment(), sampler.GetDescription(), listed));
    for (uint32_t view = 0; view < sampled.size(); ++view) {
        if (sampled[view]) {
            RETURN_IF_FAILED(listed->AddView(*views[view]));
        }
    }
    std::optional<SamplerImage> clamped;
    if (emptiable) {
        RETURN_IF_FAILED(WriteSampler(stage, sampler, samplesCubes, {}, true, clamped.emplace()));
    }
    listed->Place(*heap, offset, recorded, clamped);
    return m_Owner.GetContext().GetTransport().RecordConstants(*listed);
}

Status CStateProcessorStream::WriteConstants()
{
    return ForGraphicsStages<&SStageDirtyBits::Constants>(&CStateProcessorStream::WriteStageConstants);
}

// The pushed registers are the constants command's first buffer. Its other three could give the stage's threads
// ranges of bound constant buffers to read directly, at the graphics address of the buffer's resource plus the range's
// start. This context names graphics memory only through the tags in front of commands, which the kernel-mode driver
// resolves; the constants commands have no tag, and a tag names one allocation where three ranges could need three.
// So a kernel that asks for a range, whether or not its buffer is bound, fails the emission rather than send the stage
// an address that nothing relocates.
Status CStateProcessorStream::WriteStageConstants(ShaderStage stage)
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    if (!record.Dirty.Any(kStageDirtyBits[stage].Constants)) {
        return Status::Success;
    }
    CBatchSpace& batch = m_ConstantSpaces[static_cast<uint32_t>(stage)];
    batch.BeginWriting();

    const SKernelDescription* kernel = m_Owner.Cache().GetCurrentKernel(stage);
    const uint32_t registerCount = kernel ? kernel->PushRegisterCount() : 0;
    if (kernel && std::ranges::any_of(kernel->ConstantRanges,
                                      [](const SConstantRange& range) { return range.RegisterCount != 0; })) {
        return Status::Failed;
    }
    SStateSpace space;
    if (registerCount != 0) {
        SThreadPayload payload;
        Plinth::CRef<CListedConstants> listed;
        RETURN_IF_FAILED(ListConstantsIfRecording(listed));
        RETURN_IF_FAILED(BuildPushConstants(m_Owner.GetContext(), record, stage, *kernel, payload, listed.Get()));
        RETURN_IF_FAILED(batch.Allocate(m_Owner.Memory(), registerCount * kRegisterSize, space));
        std::memcpy(space.Memory, payload.data(), registerCount * kRegisterSize);
        RETURN_IF_FAILED(RecordListedConstants(listed.Get(), space));
    }
    CStatePointerSetters(record).SetPushConstants(stage, space.Offset, registerCount);
    return Status::Success;
}

// A command list runs its draws with the constant buffers as they are when it is executed, so what a recorded stage
// pushes of them is gathered again then.
Status CStateProcessorStream::ListConstantsIfRecording(Plinth::CRef<CListedConstants>& listed) const
{
    return m_Owner.GetContext().GetTransport().GetRecordingCommandList() ? CListedConstants::Create(listed)
                                                                         : Status::Success;
}

// The state heap of a deferred context has memory of its own, which the list keeps.
Status CStateProcessorStream::RecordListedConstants(CListedConstants* listed, const SStateSpace& space)
{
    CIndirectStateHeap* heap = m_Owner.Memory().GetHeap(HeapKind::Dynamic);
    if (!listed || listed->IsEmpty() || !heap) {
        return Status::Success;
    }
    listed->Place(*heap, space.Offset);
    return m_Owner.GetContext().GetTransport().RecordConstants(*listed);
}

Status CStateProcessorStream::WriteBindingTables()
{
    return ForGraphicsStages<&SStageDirtyBits::BindingTable>(&CStateProcessorStream::WriteBindingTable);
}

Status CStateProcessorStream::WriteBindingTable(ShaderStage stage)
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    if (!record.Dirty.Any(kStageDirtyBits[stage].BindingTable)) {
        return Status::Success;
    }
    uint32_t offset = 0;
    if (const SKernelDescription* kernel = m_Owner.Cache().GetCurrentKernel(stage)) {
        CPublicCommandTransport& transport = m_Owner.GetContext().GetTransport();
        std::optional<CBindingTableBuilder::SListing> listing;
        if (transport.GetRecordingCommandList()) {
            listing.emplace(transport, m_ListedSurfaces);
        }
        CBindingTableBuilder builder(record, m_Owner.GetContext().GetResourceManager(), m_StateArea, m_ZeroTexels,
                                     stage, kernel->Bindings, listing);
        RETURN_IF_FAILED(builder.Write(offset));
    }
    CStatePointerSetters(record).SetBindingTable(stage, offset);
    return Status::Success;
}

Status CStateProcessorStream::WriteComputePayload()
{
    CBatchSpace& batch = m_ConstantSpaces[static_cast<uint32_t>(ShaderStage::Compute)];
    batch.BeginWriting();
    m_ComputePayload.reset();

    const SWelkStateProcessorContext& record = m_Owner.Record();
    const SKernelDescription* kernel = m_Owner.Cache().GetCurrentKernel(ShaderStage::Compute);
    if (!kernel || !record.ComputeShader) {
        return Status::Success;
    }
    const uint32_t threadSize = kernel->PerThreadRegisterCount * kRegisterSize;
    if (threadSize == 0) {
        m_ComputePayload.emplace();
        return Status::Success;
    }

    const SComputeShaderDescription& shader = record.ComputeShader->Description();
    const auto [sizeX, sizeY, sizeZ] = shader.ThreadGroupSize.value_or(std::array<uint32_t, 3>{});
    const uint32_t laneCount = sizeX * sizeY * sizeZ;
    const uint32_t width = kernel->SimdWidth;
    if (laneCount == 0 || laneCount > kLargestThreadGroup || (width != 8 && width != 16 && width != 32) ||
        threadSize > sizeof(SThreadPayload)) {
        return Status::Failed;
    }

    SThreadPayload payload = {};
    RETURN_IF_FAILED(BuildPushConstants(m_Owner.GetContext(), record, ShaderStage::Compute, *kernel, payload));
    const uint32_t threadCount = Plinth::DivideRoundingUp(laneCount, width);
    SStateSpace space;
    RETURN_IF_FAILED(batch.Allocate(m_Owner.Memory(), threadCount * threadSize, space));

    const CThreadIdWriter ids(shader, width, kernel->ThreadIdsAre16Bit);
    const auto idSpace =
        std::as_writable_bytes(std::span(payload)).subspan(kernel->PushRegisterCount() * kRegisterSize);
    for (uint32_t thread = 0; thread < threadCount; ++thread) {
        ids.WriteThreadIds(thread, idSpace);
        std::memcpy(space.Memory + thread * threadSize, payload.data(), threadSize);
    }
    m_ComputePayload = {space.Offset, threadCount * threadSize};
    return Status::Success;
}

Status CStateProcessorStream::GetComputePayload(SComputePayload& payload) const
{
    payload = m_ComputePayload.value_or(SComputePayload());
    return m_ComputePayload ? Status::Success : Status::Failed;
}

Status CStateProcessorStream::WriteInterfaceDescriptor()
{
    SWelkStateProcessorContext& record = m_Owner.Record();
    const SStageDirtyBits& groups = kStageDirtyBits[ShaderStage::Compute];
    SStateSpace space;
    if (record.Dirty.Any(groups.Kernel, groups.SamplerTable, groups.Constants, groups.BindingTable)) {
        RETURN_IF_FAILED(m_DescriptorSpace.Allocate(m_Owner.Memory(), InterfaceDescriptor::kSize, space));
        std::memcpy(space.Memory, &record.Images.Ryss.Descriptor, InterfaceDescriptor::kSize);
    }
    CStatePointerSetters(record).SetInterfaceDescriptor(space.Offset);
    return Status::Success;
}

} // namespace Orrin3D
