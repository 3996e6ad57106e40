/*
 * Holds the blend, depth-stencil, raster and sampler state as plain values with no behaviour
 * beyond comparing and testing a channel mask. Each structure's defaults switch its optional
 * features off, so a caller sets only what it needs. The enumerators are numbered from 0 in the
 * order written; inserting one in the middle renumbers those after it, which matters to any table
 * or cast that relies on the numbers.
 */
#pragma once

// Fixed-function state as the device layer describes it. The state processor translates it into hardware images.

#include <array>
#include <cstdint>

namespace Orrin3D {

// Sizes the target array of SBlendDescription. SHardwareDescription::RenderTargetCount states the
// same 8, and the two have to agree.
inline constexpr uint32_t kRenderTargetCount = 8;

// Never to GreaterEqual have the values 1 to 7, as in Direct3D 11, but Always is 0 here and 8
// there, so a plain cast between the two goes wrong for that one.
enum class CompareFunction : uint32_t { Always, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual };

enum class StencilOp : uint32_t {
    Keep,
    Zero,
    Replace,
    // The saturating pair stops at 255 and 0, whereas Increment and Decrement wrap around: 255
    // plus 1 becomes 0.
    IncrementSaturate,
    DecrementSaturate,
    Increment,
    Decrement,
    Invert,
};

enum class BlendFactor : uint32_t {
    Zero,
    One,
    SourceColor,
    InverseSourceColor,
    SourceAlpha,
    InverseSourceAlpha,
    DestinationAlpha,
    InverseDestinationAlpha,
    DestinationColor,
    InverseDestinationColor,
    // For colour the factor is the smaller of the source alpha and one minus the destination
    // alpha, so 0.75 over 0.5 gives 0.5; for alpha it is 1.
    SourceAlphaSaturate,
    ConstantColor,
    InverseConstantColor,
    ConstantAlpha,
    InverseConstantAlpha,
    // The second source is the pixel shader's other colour output in dual-source blending.
    SecondSourceColor,
    InverseSecondSourceColor,
    SecondSourceAlpha,
    InverseSecondSourceAlpha,
    Invalid,
};

// Subtract takes the destination from the source and ReverseSubtract the source from the
// destination. Minimum and Maximum ignore the blend factors.
enum class BlendOp : uint32_t { Add, Subtract, ReverseSubtract, Minimum, Maximum, Invalid };

// The range to which colours are clamped before and after blending.
enum class ColorClampRange : uint32_t { Unorm, Snorm, TargetFormat, Invalid };

enum class FillMode : uint32_t { Solid, Wireframe, Point, Invalid };
// Both is 0, so a zeroed value would discard every triangle. SRasterDescription names None as its
// default for that reason alone to matter.
enum class CullMode : uint32_t { Both, None, Front, Back };

// In which space vertices reach the clipper.
enum class ClipMode : uint32_t {
    ClipSpace,           // Application draws.
    ScreenSpace,         // Internal blits: no transform, no clipping.
    PreclippedClipSpace, // The output of the software geometry pipeline.
    ClippedScreenSpace,
};

enum class TextureAddressMode : uint32_t { Wrap, Mirror, Clamp, Border, MirrorOnce, Invalid };
enum class TextureFilter : uint32_t { Point, Linear, Anisotropic, Pyramidal, Gaussian, Text };
enum class MipFilter : uint32_t { None, Point, Linear, Invalid };
enum class ChromaKeyMode : uint32_t { None, Kill, ReplaceWithBlack, Invalid };
enum class InputClassification : uint32_t { PerVertex, PerInstance };

using SColor = std::array<float, 4>;

struct SChannelMask {
    bool Red = false;
    bool Green = false;
    bool Blue = false;
    bool Alpha = false;

    // False means that nothing is written to the target's channels, whatever the blend settings
    // say.
    constexpr bool Any() const { return Red || Green || Blue || Alpha; }
    bool operator==(const SChannelMask&) const = default;
};

struct STargetBlendDescription {
    bool AlphaTestEnable = false;
    CompareFunction AlphaTestFunc = CompareFunction::Always;
    // While this is false the source replaces the destination. The default factors do not do so
    // themselves: One and One with Add would sum the two.
    bool BlendEnable = false;
    bool IndependentAlphaEnable = false;
    BlendOp Op = BlendOp::Add;
    BlendOp OpAlpha = BlendOp::Add;
    BlendFactor SrcBlend = BlendFactor::One;
    BlendFactor SrcBlendAlpha = BlendFactor::One;
    BlendFactor DestBlend = BlendFactor::One;
    BlendFactor DestBlendAlpha = BlendFactor::One;
    ColorClampRange ClampRange = ColorClampRange::TargetFormat;
    bool PreBlendClamp = true;
    bool PostBlendClamp = false;
    bool DitherEnable = false;
    uint32_t DitherOffsetX = 0; // 0 to 3.
    uint32_t DitherOffsetY = 0;
    bool LogicOpEnable = false;
    uint32_t LogicOp = 0; // The operation's four-bit truth table.
    SChannelMask WriteEnables = {true, true, true, true};
};

// There is no switch for blending all targets alike, so state meant for several targets must be
// copied into each entry. Entries left alone have blending off and all channels writable.
struct SBlendDescription {
    std::array<STargetBlendDescription, kRenderTargetCount> Targets;
    bool AlphaToCoverageEnable = false;
    bool AlphaToOneEnable = false;
};

struct SStencilFaceDescription {
    StencilOp PassOp = StencilOp::Keep;
    StencilOp DepthFailOp = StencilOp::Keep;
    StencilOp FailOp = StencilOp::Keep;
    CompareFunction Func = CompareFunction::Always;
    // With the default of 0 no stencil bit can change, even when StencilWriteEnable is set, so a
    // caller has to supply the mask as well.
    uint32_t WriteMask = 0; // Below 256, as is the read mask.
    uint32_t ReadMask = 0;
};

struct SDepthStencilDescription {
    SStencilFaceDescription Front;
    SStencilFaceDescription Back;
    bool TwoSidedStencilEnable = false;
    bool StencilWriteEnable = false;
    bool StencilTestEnable = false;
    bool DepthWriteEnable = false;
    bool DepthTestEnable = false;
    CompareFunction DepthFunc = CompareFunction::Always;
};

struct SRasterDescription {
    FillMode FrontFill = FillMode::Solid;
    FillMode BackFill = FillMode::Solid;
    CullMode Cull = CullMode::None;
    // False makes clockwise triangles the front faces, which decides what Cull removes and which
    // fill mode and stencil face apply.
    bool FrontCounterClockwise = false;
    float DepthBias = 0.0f;
    float DepthBiasClamp = 0.0f;
    float SlopeScaledDepthBias = 0.0f;
    bool DepthClipEnable = false;
    bool ScissorEnable = false;
    bool MultisampleEnable = false;    // Cover samples rather than pixels.
    bool MultisampleEnableAlt = false; // Draw lines as multisampled quadrilaterals.
    bool AntialiasedLineEnable = false;
    float LineWidth = 0.0f;
};

struct SSamplerDescription {
    TextureAddressMode AddressU = TextureAddressMode::Wrap;
    TextureAddressMode AddressV = TextureAddressMode::Wrap;
    TextureAddressMode AddressW = TextureAddressMode::Wrap;
    bool CubeAddressing = true; // Cube maps filter across faces whatever the address modes say.
    TextureFilter MagFilter = TextureFilter::Point;
    TextureFilter MinFilter = TextureFilter::Point;
    MipFilter Mip = MipFilter::None;
    float MinLod = 0.0f;
    // Both ends of the range are 0, which holds sampling to a single level. Choosing a mip filter
    // has no visible effect until this is raised too.
    float MaxLod = 0.0f;
    uint32_t BaseMipLevel = 0;
    float LodBias = 0.0f;
    uint32_t MaxAnisotropy = 0;
    SColor BorderColor = {};
    CompareFunction Comparison = CompareFunction::Never;
    bool ChromaKeyEnable = false;
    uint32_t ChromaKeyIndex = 0;
    ChromaKeyMode ChromaKey = ChromaKeyMode::None;
};

} // namespace Orrin3D
