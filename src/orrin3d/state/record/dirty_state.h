#pragma once

// What has changed since the last emission, in three tiers. The setters mark the recorded values (BindDirty,
// SetupDirty); the emission derives from them the groups to rebuild (KernelGroup, CommandGroup); and whoever changes a
// command image marks it for writing (ImageDirty and those after it). An enumerator is a bit's position in its mask.

#include "orrin3d/hardware/shader_stage.h"

#include <cstdint>
#include <tuple>

namespace Orrin3D {

enum class BindDirty : uint32_t {
    VertexShader,
    GeometryShader,
    PixelShader,
    VertexSamplers,
    GeometrySamplers,
    PixelSamplers,
    VertexResources,
    GeometryResources,
    PixelResources,
    RenderTargets,
    DepthStencilView,
    VertexConstantBuffers,
    GeometryConstantBuffers,
    PixelConstantBuffers,
    VertexBufferStates,
    IndexBufferState,
    AuxiliaryResources,
    Topology,
    FrontFillMode = 19,
    BackFillMode,
    PointSizeRange = 22,
    VertexElements,
    IndexBuffer,
    IndexFormat,
    IndexBufferOffset,
    CutIndexEnable,
    VertexBuffers,
    VertexBufferStrides,
    VertexBufferOffsets,
    StreamOutputDeclaration = 32,
    StreamOutputTargets,      // Four bits.
    StreamOutputOffsets = 37, // Four bits.
    RegisterRemap = 41,
    BlendState = 42,
    DepthStencilState,
    RasterizerState,
    BlendValues,
    DepthStencilValues,
    PipelineSwitch = 48,
    HullShader = 50,
    DomainShader,
    HullSamplers,
    DomainSamplers,
    HullResources,
    DomainResources,
    HullConstantBuffers,
    DomainConstantBuffers,
    PixelUavs,
    ComputeShader,
    ComputeSamplers,
    ComputeResources,
    ComputeUavs,
    ComputeConstantBuffers,
};

enum class SetupDirty : uint32_t {
    VertexConstants,
    HullConstants,
    DomainConstants,
    GeometryConstants,
    PixelConstants,
    Guardband,
    Viewports,
    Scissors,
    ColorWrites = 9,
    SetupValue10,
    SetupValue11,
    SetupValue12,
    SetupQuad13,
    SetupQuad14,
    SetupValue15,
    SetupValue16,
    SetupValue17,
    FogColor = 18,
    FogEnable,
    FogDensity,
    SetupValue21,
    FogRange = 22,
    SetupValue23,
    AlphaTestReference = 24,
    AttributeSwizzle,
    AttributeSwizzleMode,
    PointSprites = 27,
    Multisample,
    DrawingRectangle,
};

// Built before the kernels are selected, or by the stage builders after them.
enum class KernelGroup : uint32_t {
    VertexElements,
    VertexBuffers,
    IndexBuffer,
    DepthBuffer,
    UrbAllocation,
    ClipStage,
    SetupAttributes,
    Multisample,
    StreamOutput,
    PixelStage,
    Tessellator,
    GeometryStage,
    DrawingRectangle,
    Count,
};

// What lives in a heap or in the state area: kernels, then dynamic state, then binding tables.
enum class CommandGroup : uint32_t {
    VertexKernel,
    HullKernel,
    DomainKernel,
    GeometryKernel,
    PixelKernel,
    ComputeKernel,
    Scissors,
    ClipViewports,
    SetupViewports,
    DepthRanges,
    Blend,
    DepthStencil,
    ColorCalculator,
    VertexSamplers,
    HullSamplers,
    DomainSamplers,
    GeometrySamplers,
    PixelSamplers,
    ComputeSamplers,
    VertexConstants,
    HullConstants,
    DomainConstants,
    GeometryConstants,
    PixelConstants,
    ComputeConstants,
    VertexBindings,
    HullBindings,
    DomainBindings,
    GeometryBindings,
    PixelBindings,
    ComputeBindings,
    Count,
};

enum class ImageDirty : uint32_t {
    SystemInstructionPointer,
    ClearParameters,
    LineCoverage,
    DepthBuffer = 7,
    DrawingRectangle,
    StreamedVertexBuffers, // Four bits.
    Multisample = 13,
    LineStipple,
    StippleOffset,
    StipplePattern,
    TextFilter,
    SampleMask,
    Palette,
    IndexBuffer = 21,
    VertexElements,
    Statistics,
    VertexStage,
    VertexConstants,
    GeometryStage,
    GeometryConstants,
    Clip,
    WelkSetup,
    PixelDispatch,
    PixelConstants,
    WelkOutputMergerPointers = 32,
    WelkSamplerPointers,
    WelkViewportPointers,
    ScissorPointer,
    WelkBindingTablePointers,
    StencilBuffer,
    HierarchicalDepthBuffer,
    WelkUrb,
    TilingRegister,
    WelkSamplerRegister,

    // The generations part here.
    WelkManyAttributes = 42, // The number of pixel inputs has crossed 16.
    WelkDepthFormat,         // To or from the format with interleaved stencil.

    HullStage = 42,
    Tessellator,
    DomainStage,
    PixelStage,
    StreamOutputState,
    StreamOutputDeclaration,
    HullEnableRegister,
    VertexBindingTable,
    HullBindingTable,
    DomainBindingTable,
    GeometryBindingTable,
    PixelBindingTable,
    ColorCalculatorPointer,
    BlendPointer,
    DepthStencilPointer,
    ClipViewportPointer,
    DepthRangePointer,
    VertexSamplerPointer,
    HullSamplerPointer,
    DomainSamplerPointer,
    GeometrySamplerPointer,
    PixelSamplerPointer,
};

enum class BufferImageDirty : uint32_t {
    VertexBuffers, // One bit for each of the 33 slots. All that follows is of Ryss only.
    PatchTopology = 33,
    Urb,
    HullConstants,
    DomainConstants,
    PushConstantAllocations, // Five bits, by PipelinePosition.
    Setup = 42,
    AttributeSetup,
    StreamOutputBuffers, // Four bits, as are the rest.
    OffsetsFromTarget = 48,
    ExplicitOffsets = 52,
    OffsetLoads = 56,
    OffsetCaptures = 60,
};

enum class PipelineDirty : uint32_t {
    Flush,
    PipelineSelect,
    StateBaseAddress,
    CacheConfiguration = 4,
    StageEnableRegister
};

enum class ComputeDirty : uint32_t { StateFlush, FrontEnd, DescriptorLoad };

// Images that go into dynamic state.
enum class IndirectDirty : uint32_t {
    Blend,
    DepthStencil,
    ColorCalculator,
    RyssViewports = 32, // Sixteen bits.
    InterfaceDescriptor = 48,
};

// Sixteen bits each.
enum class ViewportDirty : uint32_t { Clip = 0, Setup = 16, DepthRange = 32, Scissor = 48 };

// The bit `index` places after the first of a run.
template <typename Bit>
constexpr Bit Nth(Bit first, uint32_t index)
{
    return static_cast<Bit>(static_cast<uint32_t>(first) + index);
}

// Several bits of one mask.
template <typename Bit>
struct SDirtyMask {
    uint64_t Bits = 0;
};

template <typename Bit>
constexpr SDirtyMask<Bit> Run(Bit first, uint32_t count)
{
    return {~uint64_t{0} >> (64 - count) << static_cast<uint32_t>(first)};
}

template <typename Bit>
constexpr SDirtyMask<Bit> Through(Bit first, Bit last)
{
    return Run(first, static_cast<uint32_t>(last) - static_cast<uint32_t>(first) + 1);
}

template <typename Bit>
inline constexpr SDirtyMask<Bit> kAll = {~uint64_t{0}};

// All the masks. Each operation takes any mix of single bits and runs, of any of them:
//
//     if (dirty.Any(BindDirty::PixelShader, KernelGroup::Multisample, Run(BindDirty::StreamOutputTargets, 4)))
class CDirtyState {
public:
    constexpr void Mark(auto... bits) { ((Word(MaskOf(bits)) |= MaskOf(bits).Bits), ...); }
    constexpr void Clear(auto... bits) { ((Word(MaskOf(bits)) &= ~MaskOf(bits).Bits), ...); }
    constexpr bool Any(auto... bits) const { return (Get(MaskOf(bits)) | ...) != 0; }

    // Those of the mask's bits that are set, in their places.
    template <typename Bit>
    constexpr uint64_t Get(SDirtyMask<Bit> mask) const
    {
        return std::get<SDirtyMask<Bit>>(m_Masks).Bits & mask.Bits;
    }

private:
    template <typename Bit>
    static constexpr SDirtyMask<Bit> MaskOf(Bit bit)
    {
        return Run(bit, 1);
    }
    template <typename Bit>
    static constexpr SDirtyMask<Bit> MaskOf(SDirtyMask<Bit> mask)
    {
        return mask;
    }
    template <typename Bit>
    constexpr uint64_t& Word(SDirtyMask<Bit>)
    {
        return std::get<SDirtyMask<Bit>>(m_Masks).Bits;
    }

    template <typename... Bit>
    using CMasks = std::tuple<SDirtyMask<Bit>...>;
    CMasks<BindDirty, SetupDirty, KernelGroup, CommandGroup, ImageDirty, BufferImageDirty, PipelineDirty, ComputeDirty,
           IndirectDirty, ViewportDirty>
        m_Masks;
};

inline constexpr auto kAllKernelGroups = Run(KernelGroup{}, static_cast<uint32_t>(KernelGroup::Count));
inline constexpr auto kAllCommandGroups = Run(CommandGroup{}, static_cast<uint32_t>(CommandGroup::Count));
// The groups that the render pipeline builds. The compute groups are interleaved with them and stay marked until the
// compute pipeline's own emission, so a draw must not take them for a change of its own state.
inline constexpr auto kGraphicsKernelSelections = Through(CommandGroup::VertexKernel, CommandGroup::PixelKernel);
inline constexpr SDirtyMask<CommandGroup> kGraphicsCommandGroups = {
    kGraphicsKernelSelections.Bits | Through(CommandGroup::Scissors, CommandGroup::PixelSamplers).Bits |
    Through(CommandGroup::VertexConstants, CommandGroup::PixelConstants).Bits |
    Through(CommandGroup::VertexBindings, CommandGroup::PixelBindings).Bits};
inline constexpr auto kKernelSelections = Through(CommandGroup::VertexKernel, CommandGroup::ComputeKernel);
inline constexpr auto kDynamicStateGroups = Through(CommandGroup::Scissors, CommandGroup::ComputeConstants);
inline constexpr auto kBindingTableGroups = Through(CommandGroup::VertexBindings, CommandGroup::ComputeBindings);

// The bits that exist once for each shader stage.
struct SStageDirtyBits {
    BindDirty Shader, Samplers, Resources, ConstantBuffers;
    CommandGroup Kernel, SamplerTable, Constants, BindingTable;
};

inline constexpr SPerStage<SStageDirtyBits> kStageDirtyBits = {{
    {BindDirty::VertexShader, BindDirty::VertexSamplers, BindDirty::VertexResources, BindDirty::VertexConstantBuffers,
     CommandGroup::VertexKernel, CommandGroup::VertexSamplers, CommandGroup::VertexConstants,
     CommandGroup::VertexBindings},
    {BindDirty::GeometryShader, BindDirty::GeometrySamplers, BindDirty::GeometryResources,
     BindDirty::GeometryConstantBuffers, CommandGroup::GeometryKernel, CommandGroup::GeometrySamplers,
     CommandGroup::GeometryConstants, CommandGroup::GeometryBindings},
    {BindDirty::PixelShader, BindDirty::PixelSamplers, BindDirty::PixelResources, BindDirty::PixelConstantBuffers,
     CommandGroup::PixelKernel, CommandGroup::PixelSamplers, CommandGroup::PixelConstants, CommandGroup::PixelBindings},
    {BindDirty::HullShader, BindDirty::HullSamplers, BindDirty::HullResources, BindDirty::HullConstantBuffers,
     CommandGroup::HullKernel, CommandGroup::HullSamplers, CommandGroup::HullConstants, CommandGroup::HullBindings},
    {BindDirty::DomainShader, BindDirty::DomainSamplers, BindDirty::DomainResources, BindDirty::DomainConstantBuffers,
     CommandGroup::DomainKernel, CommandGroup::DomainSamplers, CommandGroup::DomainConstants,
     CommandGroup::DomainBindings},
    {BindDirty::ComputeShader, BindDirty::ComputeSamplers, BindDirty::ComputeResources,
     BindDirty::ComputeConstantBuffers, CommandGroup::ComputeKernel, CommandGroup::ComputeSamplers,
     CommandGroup::ComputeConstants, CommandGroup::ComputeBindings},
}};

} // namespace Orrin3D
