/*
 * Wraps hardware commands in up to two layers, STagged for the allocation behind an address and
 * STracked for the dirty bit of the command, and gathers them into SCommandImages. Arrays with an
 * element for each slot or stage go without STracked, since a wrapper names a single bit; their
 * bits are counted from the first slot's. Some arrays are indexed by ShaderStage and others by
 * PipelinePosition, and PositionOf leads from the first to the second. Everything can be built at
 * compile time, which kDefaultImages relies on.
 */
#pragma once

// The hardware state of a context as ready-made commands, so that writing state is copying. A new set holds the
// defaults with which the hardware starts a batch.

#include "orrin3d/hardware/control_commands.h"
#include "orrin3d/hardware/state/cache_configuration.h"
#include "orrin3d/hardware/state/compute_commands.h"
#include "orrin3d/hardware/state/depth_commands.h"
#include "orrin3d/hardware/state/output_merger_images.h"
#include "orrin3d/hardware/state/pixel_commands.h"
#include "orrin3d/hardware/state/pointer_commands.h"
#include "orrin3d/hardware/state/rasterizer_commands.h"
#include "orrin3d/hardware/state/stage_commands.h"
#include "orrin3d/hardware/state/stream_output_commands.h"
#include "orrin3d/hardware/state/vertex_input_commands.h"
#include "orrin3d/state/record/dirty_state.h"

#include <utility>

namespace Orrin3D {

inline constexpr uint32_t kViewportCount = 16;
inline constexpr uint32_t kStreamOutputTargetCount = 4;
inline constexpr uint32_t kVertexBufferCount = VertexBuffersCommand::kEntryCount;
inline constexpr uint32_t kVertexElementCount = VertexElementsCommand::kEntryCount;
// One bit for each slot, from BufferImageDirty::VertexBuffers upwards. The context also takes the
// Bits of this run as its mask of vertex buffers to look at again.
inline constexpr auto kAllVertexBuffers = Run(BufferImageDirty::VertexBuffers, kVertexBufferCount);

// A command that knows which bit marks it as changed.
template <typename Command, auto kBit>
struct STracked : Command {
    // Belongs to the type, so it takes no room in the image, and generic code that is handed an
    // image can find the bit to mark.
    static constexpr auto kDirtyBit = kBit;

    constexpr STracked() = default;
    constexpr STracked(const Command& command) : Command(command) {}
};

// A command that holds graphics addresses, with the tag that is written in front of it.
template <typename Command, typename TagType = AddressTag>
struct STagged : Command {
    // The base class is built before this member, so the tag gets the first word of the finished
    // command whichever constructor runs. The base depends on a template parameter, hence the
    // `this->`.
    TagType Tag{this->Words()[0]};

    constexpr STagged() = default;
    // Not explicit, so that a bare command can turn into the tagged one that an STracked around it
    // expects, as in StateBaseAddress{StateBaseAddressCommand::ForWelk()}.
    constexpr STagged(const Command& command) : Command(command) {}
    // Two images can have the same words and yet name different allocations, so equal words alone
    // do not make them equal.
    bool operator==(const STagged& other) const { return this->Words() == other.Words() && Tag == other.Tag; }
};

// The elements `make(0)`, `make(1)` and so on.
template <size_t kCount>
constexpr auto MakeArray(auto make)
{
    // The lambda is called at once with the indices 0 to kCount - 1. Each element is built
    // straight from its index, so the element type needs no default constructor, which
    // SVertexBufferImage does not have. The array's type is deduced from the elements, so kCount
    // must be at least 1.
    return [&]<uint32_t... kIndex>(std::integer_sequence<uint32_t, kIndex...>)
    {
        return std::array{make(kIndex)...};
    }
    (std::make_integer_sequence<uint32_t, kCount>());
}

// The tag and entry of one vertex buffer. STagged does not fit here, as it takes its tag from the
// first word of a whole command, and this is one entry among the many of a VertexBuffersCommand.
struct SVertexBufferImage {
    VertexBufferTagEntry Tag;
    VertexBufferEntry Entry;

    // The slot number is part of the entry, so code that puts a fresh entry in place of this one
    // has to set it again.
    constexpr explicit SVertexBufferImage(uint32_t slot) { Entry.Set(VertexBufferEntry::Slot, slot); }
    bool operator==(const SVertexBufferImage&) const = default;
};

// In these registers the upper half of a value says which bits of the lower half it changes.
constexpr uint32_t MaskedRegisterValue(uint32_t mask, uint32_t value)
{
    // With mask 0x200, the value 0x200 gives 0x02000200, which sets the bit, and the value 0 gives
    // 0x02000000, which clears it. The mask must fit in 16 bits, and a value bit outside the mask
    // has no effect.
    return mask << 16 | value;
}
inline constexpr uint32_t kMultisampledTextureBit = 1 << 9; // Of Register::WelkSamplerMode.
inline constexpr uint32_t kHullEnableBit = 1 << 3;          // Of Register::HullEnable.
inline constexpr uint32_t kInterleavedStencilBit = 1 << 3;  // Of Register::WelkDepthStencilMode.

constexpr uint32_t DepthStencilModeValue(DepthBufferFormat format)
{
    const bool interleaved = format == DepthBufferFormat::D24UnormS8;
    // The mask is there in both cases, so that leaving D24UnormS8 clears the bit: 0x00080008 for
    // that format, 0x00080000 for the others.
    return MaskedRegisterValue(kInterleavedStencilBit, interleaved ? kInterleavedStencilBit : 0);
}

// The two low bits of Register::WelkAttributeMode: 1 for up to 16 attributes into the pixel stage, 2 for more.
inline constexpr uint32_t kFewAttributesLimit = 16;
constexpr uint32_t AttributeModeValue(uint32_t attributeCount)
{
    constexpr uint32_t kModeMask = 3, kFewAttributes = 1, kManyAttributes = 2;
    // Both mode bits are in the mask, so a change of mode leaves nothing of the old one: 16
    // attributes give 0x00030001 and 17 give 0x00030002. No attributes at all count as few.
    return MaskedRegisterValue(kModeMask, attributeCount <= kFewAttributesLimit ? kFewAttributes : kManyAttributes);
}

// What both generations have in the same form.
struct SCommonImages {
    STracked<PipelineSelectCommand, PipelineDirty::PipelineSelect> PipelineSelect;
    STracked<SystemInstructionPointerCommand, ImageDirty::SystemInstructionPointer> SystemInstructionPointer;
    STracked<LineCoverageCommand, ImageDirty::LineCoverage> LineCoverage;
    STracked<DrawingRectangleCommand, ImageDirty::DrawingRectangle> DrawingRectangle;
    STracked<LineStippleCommand, ImageDirty::LineStipple> LineStipple;
    STracked<StippleOffsetCommand, ImageDirty::StippleOffset> StippleOffset;
    STracked<StipplePatternCommand, ImageDirty::StipplePattern> StipplePattern;
    STracked<TextFilterCommand, ImageDirty::TextFilter> TextFilter;
    STracked<SampleMaskCommand, ImageDirty::SampleMask> SampleMask;
    STracked<PaletteCommand, ImageDirty::Palette> Palette;
    // The tag has a size as well as an address, from which CPatchLocations works out the end of
    // the buffer.
    STracked<STagged<IndexBufferCommand, RangeTag>, ImageDirty::IndexBuffer> IndexBuffer;
    // Each element starts with its own slot number, which default construction of the array could
    // not give it.
    std::array<SVertexBufferImage, kVertexBufferCount> VertexBuffers =
        MakeArray<kVertexBufferCount>([](uint32_t slot) { return SVertexBufferImage(slot); });
    std::array<VertexElementEntry, kVertexElementCount> VertexElements;
    STracked<StatisticsCommand, ImageDirty::Statistics> Statistics;
    STracked<VertexStageCommand, ImageDirty::VertexStage> VertexStage;
    STracked<ClipCommand, ImageDirty::Clip> Clip;
    STracked<ScissorPointerCommand, ImageDirty::ScissorPointer> ScissorPointer;

    // Copied into dynamic state.
    BlendImage Blend;
    // This and the color calculator have bits in IndirectDirty, not in ImageDirty: they are data
    // in dynamic state that pointer commands refer to.
    STracked<DepthStencilImage, IndirectDirty::DepthStencil> DepthStencil;
    STracked<ColorCalculatorImage, IndirectDirty::ColorCalculator> ColorCalculator;
    std::array<DepthRangeImage, kViewportCount> DepthRanges;
    std::array<ScissorImage, kViewportCount> Scissors;
};

using CStateBaseAddressImage =
    STracked<STagged<StateBaseAddressCommand, StateBaseAddressTag>, PipelineDirty::StateBaseAddress>;

// Images that differ between the generations have the same name in both of these, and so have their fields.
struct SWelkImages {
    // The default constructor would not know the generation, so each set names its own form of the
    // command.
    CStateBaseAddressImage StateBaseAddress{StateBaseAddressCommand::ForWelk()};
    // The starting value has an empty mask and so changes no bit. It differs from the value of
    // every tiling, as those have both tiling bits in the mask.
    STracked<RegisterLoadImmediateCommand, ImageDirty::TilingRegister> TilingRegister{
        RegisterLoadImmediateCommand(Register::WelkTargetTiling, 0)};
    STracked<WelkClearParametersCommand, ImageDirty::ClearParameters> ClearParameters;
    STracked<STagged<WelkDepthBufferCommand>, ImageDirty::DepthBuffer> DepthBuffer;
    STracked<STagged<WelkStencilBufferCommand>, ImageDirty::StencilBuffer> StencilBuffer;
    STracked<STagged<WelkHierarchicalDepthCommand>, ImageDirty::HierarchicalDepthBuffer> HierarchicalDepthBuffer;
    STracked<WelkMultisampleCommand, ImageDirty::Multisample> Multisample;
    STracked<WelkGeometryStageCommand, ImageDirty::GeometryStage> GeometryStage;
    STracked<WelkSetupCommand, ImageDirty::WelkSetup> Setup;
    STracked<WelkPixelDispatchCommand, ImageDirty::PixelDispatch> PixelDispatch;
    // kConstantsImageBits lists the dirty bits of these three in the same order, so one index
    // serves for both.
    std::array<WelkConstantsCommand, 3> Constants = {WelkConstantsCommand(ConstantStage::Vertex),
                                                     WelkConstantsCommand(ConstantStage::Geometry),
                                                     WelkConstantsCommand(ConstantStage::Pixel)}; // By ShaderStage.
    std::array<WelkSetupViewport, kViewportCount> Viewports;

    std::array<WelkClipViewport, kViewportCount> ClipViewports;
    // Starts as 0x02000000, which clears the bit rather than leaving it alone.
    STracked<RegisterLoadImmediateCommand, ImageDirty::WelkSamplerRegister> SamplerRegister{
        RegisterLoadImmediateCommand(Register::WelkSamplerMode, MaskedRegisterValue(kMultisampledTextureBit, 0))};
    // Written only where the adapter has the register; they follow the depth buffer's format and the setup's
    // attribute count.
    STracked<RegisterLoadImmediateCommand, ImageDirty::WelkDepthFormat> DepthStencilModeRegister{
        RegisterLoadImmediateCommand(Register::WelkDepthStencilMode, DepthStencilModeValue(DepthBufferFormat{}))};
    // Starts as 0x00030001, the mode for few attributes.
    STracked<RegisterLoadImmediateCommand, ImageDirty::WelkManyAttributes> AttributeModeRegister{
        RegisterLoadImmediateCommand(Register::WelkAttributeMode, AttributeModeValue(0))};
    // The bits of these are a run from ImageDirty::StreamedVertexBuffers. MarkAllStateDirty leaves
    // them clear, and the constructor of a Welk context marks them itself.
    std::array<StreamedVertexBufferCommand, kStreamOutputTargetCount> StreamedVertexBuffers =
        MakeArray<kStreamOutputTargetCount>([](uint32_t slot) { return StreamedVertexBufferCommand(slot); });
    STracked<WelkOutputMergerPointersCommand, ImageDirty::WelkOutputMergerPointers> OutputMergerPointers;
    STracked<WelkSamplerPointersCommand, ImageDirty::WelkSamplerPointers> SamplerPointers;
    STracked<WelkViewportPointersCommand, ImageDirty::WelkViewportPointers> ViewportPointers;
    STracked<WelkBindingTablePointersCommand, ImageDirty::WelkBindingTablePointers> BindingTablePointers;
    STracked<WelkUrbCommand, ImageDirty::WelkUrb> Urb;

    // The commands that hold the attribute routing and the pixel kernels.
    auto& AttributeSetupImage() { return Setup; }
    // These two accessors let code written for either generation reach the right image: Welk keeps
    // the routing in its setup command and the kernels in its dispatch command, while Ryss has a
    // command of its own for each.
    auto& PixelStageImage() { return PixelDispatch; }
};

// What sets and saves the write offset of a Ryss stream-output buffer, which its register holds.
struct SStreamOutputOffsets {
    // All four commands name the same register. The first two load a value held in the command,
    // Load reads it from memory and Capture stores it there, so the last two need a tag.
    RegisterLoadImmediateCommand FromTarget;
    RegisterLoadImmediateCommand Explicit;
    STagged<RegisterLoadFromMemoryCommand> Load;
    STagged<RegisterStoreCommand> Capture;

    // The registers of neighbouring slots are 4 apart, so slot 3 uses StreamWriteOffsets + 12.
    constexpr explicit SStreamOutputOffsets(uint32_t slot)
        : FromTarget(Register::StreamWriteOffsets + 4 * slot), Explicit(Register::StreamWriteOffsets + 4 * slot),
          Load(RegisterLoadFromMemoryCommand(Register::StreamWriteOffsets + 4 * slot)),
          Capture(RegisterStoreCommand(Register::StreamWriteOffsets + 4 * slot))
    {
    }
    bool operator==(const SStreamOutputOffsets&) const = default;
};

// Where one Welk command covers several stages or pointers, Ryss has one for each, hence the
// arrays of pointer commands here: five for binding tables against a single
// WelkBindingTablePointersCommand.
struct SRyssImages {
    // Marked by PipelineDirty::CacheConfiguration.
    CacheConfigurationCommands CacheRegisters =
        MakeCacheConfigurationCommands(kCacheConfigurations[kRenderCacheConfiguration]);
    CStateBaseAddressImage StateBaseAddress{StateBaseAddressCommand::ForRyss()};
    STracked<RegisterLoadImmediateCommand, ImageDirty::TilingRegister> TilingRegister{
        RegisterLoadImmediateCommand(Register::RyssTargetTiling, 0)};
    STracked<RyssClearParametersCommand, ImageDirty::ClearParameters> ClearParameters;
    STracked<STagged<RyssDepthBufferCommand>, ImageDirty::DepthBuffer> DepthBuffer;
    STracked<STagged<RyssStencilBufferCommand>, ImageDirty::StencilBuffer> StencilBuffer;
    STracked<STagged<RyssHierarchicalDepthCommand>, ImageDirty::HierarchicalDepthBuffer> HierarchicalDepthBuffer;
    STracked<RyssMultisampleCommand, ImageDirty::Multisample> Multisample;
    STracked<RyssGeometryStageCommand, ImageDirty::GeometryStage> GeometryStage;
    // The bit is in BufferImageDirty, while that of the Welk setup is in ImageDirty. Code for both
    // generations should take it from kDirtyBit and not assume a group.
    STracked<RyssSetupCommand, BufferImageDirty::Setup> Setup;
    STracked<RyssPixelDispatchCommand, ImageDirty::PixelDispatch> PixelDispatch;
    // The order is not that of the per-stage arrays further down, which go by PipelinePosition. An
    // index for one must not be used for the other without PositionOf.
    std::array<RyssConstantsCommand, 5> Constants = {
        RyssConstantsCommand(ConstantStage::Vertex), RyssConstantsCommand(ConstantStage::Geometry),
        RyssConstantsCommand(ConstantStage::Pixel), RyssConstantsCommand(ConstantStage::Hull),
        RyssConstantsCommand(ConstantStage::Domain)}; // By ShaderStage.
    std::array<RyssViewport, kViewportCount> Viewports;

    // Starts as 0x00080000, which turns the hull bit off.
    STracked<RegisterLoadImmediateCommand, ImageDirty::HullEnableRegister> HullEnableRegister{
        RegisterLoadImmediateCommand(Register::HullEnable, MaskedRegisterValue(kHullEnableBit, 0))};
    // Has a PipelineDirty bit, which ClearHardwareDirty clears after graphics and compute
    // submissions alike, unlike the ImageDirty bits around it.
    STracked<RegisterLoadImmediateCommand, PipelineDirty::StageEnableRegister> StageEnableRegister{
        RegisterLoadImmediateCommand(Register::CacheMaintenance, 0)};
    STracked<HullStageCommand, ImageDirty::HullStage> HullStage;
    STracked<TessellatorCommand, ImageDirty::Tessellator> Tessellator;
    STracked<DomainStageCommand, ImageDirty::DomainStage> DomainStage;
    STracked<RyssAttributeSetupCommand, BufferImageDirty::AttributeSetup> AttributeSetup;
    STracked<RyssPixelStageCommand, ImageDirty::PixelStage> PixelStage;

    STracked<StreamOutputStateCommand, ImageDirty::StreamOutputState> StreamOutputState;
    STracked<StreamOutputDeclarationCommand, ImageDirty::StreamOutputDeclaration> StreamOutputDeclaration;
    std::array<StreamOutputDeclarationEntry, StreamOutputDeclarationCommand::kMaxEntries> StreamOutputEntries;
    // Tells how many of the entries above are in use. The array has room for the most that a
    // declaration can hold, and a new record uses none of it.
    uint32_t StreamOutputEntryCount = 0;
    std::array<STagged<StreamOutputBufferCommand, RangeTag>, kStreamOutputTargetCount> StreamOutputBuffers =
        MakeArray<kStreamOutputTargetCount>([](uint32_t slot) {
            // The wrapper is named because MakeArray deduces the element type from what is
            // returned; a bare command would make an array without tags.
            return STagged<StreamOutputBufferCommand, RangeTag>(StreamOutputBufferCommand(slot));
        });
    std::array<SStreamOutputOffsets, kStreamOutputTargetCount> StreamOutputOffsets =
        MakeArray<kStreamOutputTargetCount>([](uint32_t slot) { return SStreamOutputOffsets(slot); });

    // The pointer commands share one type and differ in the RyssPointer they are built with, so
    // each needs its argument here.
    STracked<RyssPointerCommand, ImageDirty::ColorCalculatorPointer> ColorCalculatorPointer{
        RyssPointerCommand(RyssPointer::ColorCalculator)};
    STracked<RyssPointerCommand, ImageDirty::BlendPointer> BlendPointer{RyssPointerCommand(RyssPointer::Blend)};
    STracked<RyssPointerCommand, ImageDirty::DepthStencilPointer> DepthStencilPointer{
        RyssPointerCommand(RyssPointer::DepthStencil)};
    STracked<RyssPointerCommand, ImageDirty::ClipViewportPointer> ClipViewportPointer{
        RyssPointerCommand(RyssPointer::ClipViewports)};
    STracked<RyssPointerCommand, ImageDirty::DepthRangePointer> DepthRangePointer{
        RyssPointerCommand(RyssPointer::DepthRanges)};

    // By PipelinePosition.
    std::array<RyssPointerCommand, 5> BindingTablePointers =
        MakeArray<5>([](uint32_t stage) { return RyssPointerCommand(Nth(RyssPointer::VertexBindingTable, stage)); });
    std::array<RyssPointerCommand, 5> SamplerPointers =
        MakeArray<5>([](uint32_t stage) { return RyssPointerCommand(Nth(RyssPointer::VertexSamplers, stage)); });
    // Covers the positions 0 to 3 only, while the arrays beside it have five elements. The stage
    // at position 4 has no element here.
    std::array<RyssUrbCommand, 4> Urb =
        MakeArray<4>([](uint32_t stage) { return RyssUrbCommand(PipelinePosition{stage}); });
    std::array<PushConstantAllocationCommand, 5> PushConstantAllocations =
        MakeArray<5>([](uint32_t stage) { return PushConstantAllocationCommand(PipelinePosition{stage}); });

    // The ComputeDirty bits of this and the descriptor load stay set through a graphics submission
    // on Ryss, so the change is still there for the next dispatch.
    STracked<MediaFrontEndCommand, ComputeDirty::FrontEnd> FrontEnd;
    STracked<InterfaceDescriptorLoadCommand, ComputeDirty::DescriptorLoad> DescriptorLoad;
    STracked<InterfaceDescriptor, IndirectDirty::InterfaceDescriptor> Descriptor;

    auto& AttributeSetupImage() { return AttributeSetup; }
    auto& PixelStageImage() { return PixelStage; }
};

// A context uses the common images and those of its generation.
struct SCommandImages : SCommonImages {
    // Both sets are present in every record, whatever its generation, so a record has a fixed
    // layout and kDefaultImages holds the starting values of both.
    SWelkImages Welk;
    SRyssImages Ryss;
};

// The images of a new record, for putting one back when nothing is bound.
inline constexpr SCommandImages kDefaultImages{};

// Of the vertex, geometry and pixel stages.
inline constexpr std::array kConstantsImageBits = {ImageDirty::VertexConstants, ImageDirty::GeometryConstants,
                                                   ImageDirty::PixelConstants};

// The place of a graphics stage in the Ryss commands that exist once for each.
constexpr uint32_t PositionOf(ShaderStage stage)
{
    using enum PipelinePosition;
    // Listed in the order of ShaderStage, as in the Constants arrays; the values give the place in
    // the pipeline. Compute has no entry, so it must not be asked for.
    constexpr SPerStage<PipelinePosition> kPositions = {{Vertex, Geometry, Pixel, Hull, Domain}};
    return static_cast<uint32_t>(kPositions[stage]);
}

} // namespace Orrin3D
