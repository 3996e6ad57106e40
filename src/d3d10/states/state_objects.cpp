/*
 * Translates the runtime's blend, depth-stencil, rasterizer and sampler descriptions into hardware
 * descriptions when the objects are created. Enumerated codes mostly go through small tables with
 * a fallback for codes beyond their end, while filters are decoded from bit fields. The blend,
 * raster and sampler states first create their hardware object and then fill in its description;
 * the depth-stencil state holds its description itself. Device limits and the interface family
 * reach the raster and sampler states through SStateEnvironment. Creation returns null when an
 * object cannot be made, whereas an unknown code never makes it fail.
 */
#include "d3d10/states/state_objects.h"

#include "orrin3d/state/state_processor.h"

#include <algorithm>
#include <array>

namespace D3D10 {
namespace {

using namespace Orrin3D;

// Each table is indexed by the Direct3D code, whose first valid value is 1.
template <typename T, size_t N>
T Lookup(const std::array<T, N>& table, uint32_t code, T outside)
{
    // The code is unsigned, so one comparison bounds it on both sides; a negative enumerator would
    // arrive as a huge number and yield `outside`.
    return code < N ? table[code] : outside;
}

// The leading entry for code 0 makes the code itself the index: code 4 gives LessEqual. Removing
// it would shift every function by one.
constexpr std::array kComparisons = {
    CompareFunction::Never, // 0 is no function; the runtime never sends it
    CompareFunction::Never,   CompareFunction::Less,     CompareFunction::Equal,        CompareFunction::LessEqual,
    CompareFunction::Greater, CompareFunction::NotEqual, CompareFunction::GreaterEqual, CompareFunction::Always,
};

constexpr std::array kStencilOps = {
    StencilOp::Keep, // 0 is no operation
    StencilOp::Keep,
    StencilOp::Zero,
    StencilOp::Replace,
    StencilOp::IncrementSaturate,
    StencilOp::DecrementSaturate,
    StencilOp::Invert,
    StencilOp::Increment,
    StencilOp::Decrement,
};

// The colour and the alpha channel differ only in which constant the blend factor selects.
constexpr std::array kColorBlends = {
    BlendFactor::Invalid,
    BlendFactor::Zero,
    BlendFactor::One,
    BlendFactor::SourceColor,
    BlendFactor::InverseSourceColor,
    BlendFactor::SourceAlpha,
    BlendFactor::InverseSourceAlpha,
    BlendFactor::DestinationAlpha,
    BlendFactor::InverseDestinationAlpha,
    BlendFactor::DestinationColor,
    BlendFactor::InverseDestinationColor,
    BlendFactor::SourceAlphaSaturate,
    BlendFactor::Invalid,
    BlendFactor::Invalid,
    BlendFactor::ConstantColor,
    BlendFactor::InverseConstantColor,
    BlendFactor::SecondSourceColor,
    BlendFactor::InverseSecondSourceColor,
    BlendFactor::SecondSourceAlpha,
    BlendFactor::InverseSecondSourceAlpha,
};

constexpr std::array kBlendOps = {
    BlendOp::Invalid, BlendOp::Add, BlendOp::Subtract, BlendOp::ReverseSubtract, BlendOp::Minimum, BlendOp::Maximum,
};

// Direct3D numbers its fill modes from 2, so slots 0 and 1 are both invalid, 2 is wireframe and 3
// is solid.
constexpr std::array kFillModes = {FillMode::Invalid, FillMode::Invalid, FillMode::Wireframe, FillMode::Solid};

constexpr std::array kCullModes = {
    CullMode::None, // 0 is no mode
    CullMode::None,
    CullMode::Front,
    CullMode::Back,
};

constexpr std::array kAddressModes = {
    TextureAddressMode::Invalid, TextureAddressMode::Wrap,   TextureAddressMode::Mirror,
    TextureAddressMode::Clamp,   TextureAddressMode::Border, TextureAddressMode::MirrorOnce,
};

// The factor that reads alpha where the colour factor reads colour: a colour factor whose alpha form equals the alpha
// factor asks for nothing that a single blend could not do.
D3D10_DDI_BLEND AlphaForm(D3D10_DDI_BLEND factor)
{
    // The result is compared with the alpha factor of the same description, so it stays a Direct3D
    // code and is not yet a hardware one.
    switch (factor) {
    case D3D10_DDI_BLEND_SRC_COLOR:
        return D3D10_DDI_BLEND_SRC_ALPHA;
    case D3D10_DDI_BLEND_INV_SRC_COLOR:
        return D3D10_DDI_BLEND_INV_SRC_ALPHA;
    case D3D10_DDI_BLEND_DEST_COLOR:
        return D3D10_DDI_BLEND_DEST_ALPHA;
    case D3D10_DDI_BLEND_INV_DEST_COLOR:
        return D3D10_DDI_BLEND_INV_DEST_ALPHA;
    case D3D10_DDI_BLEND_SRC1_COLOR:
        return D3D10_DDI_BLEND_SRC1_ALPHA;
    case D3D10_DDI_BLEND_INV_SRC1_COLOR:
        return D3D10_DDI_BLEND_INV_SRC1_ALPHA;
    // These factors have no separate colour and alpha spelling, or are the alpha spelling already.
    // The blend factor counts as the same request in both channels, even though the tables give it
    // ConstantColor in one and ConstantAlpha in the other.
    case D3D10_DDI_BLEND_ONE:
    case D3D10_DDI_BLEND_SRC_ALPHA:
    case D3D10_DDI_BLEND_INV_SRC_ALPHA:
    case D3D10_DDI_BLEND_DEST_ALPHA:
    case D3D10_DDI_BLEND_INV_DEST_ALPHA:
    case D3D10_DDI_BLEND_SRC_ALPHASAT:
    case D3D10_DDI_BLEND_BLEND_FACTOR:
    case D3D10_DDI_BLEND_INVBLEND_FACTOR:
    case D3D10_DDI_BLEND_SRC1_ALPHA:
    case D3D10_DDI_BLEND_INV_SRC1_ALPHA:
        return factor;
    // Takes in ZERO itself along with codes that name no factor.
    default:
        return D3D10_DDI_BLEND_ZERO;
    }
}

// The plain comparison is needed beside AlphaForm: SRC_COLOR in both channels is no difference,
// yet its alpha form, SRC_ALPHA, would not match. SRC_COLOR with SRC_ALPHA is no difference
// either, while SRC_ALPHA with ONE is.
bool DiffersInAlpha(D3D10_DDI_BLEND color, D3D10_DDI_BLEND alpha)
{
    return color != alpha && AlphaForm(color) != alpha;
}

bool ReadsBlendFactor(D3D10_DDI_BLEND factor)
{
    return factor == D3D10_DDI_BLEND_BLEND_FACTOR || factor == D3D10_DDI_BLEND_INVBLEND_FACTOR;
}

bool IsMinOrMax(D3D10_DDI_BLEND_OP operation)
{
    return operation == D3D10_DDI_BLEND_OP_MIN || operation == D3D10_DDI_BLEND_OP_MAX;
}

// Fills only the operations and the function. The read and write masks are shared by both faces,
// and the CDepthStencilState constructor adds them afterwards.
SStencilFaceDescription ConvertFace(const D3D10_DDI_DEPTH_STENCILOP_DESC& face)
{
    SStencilFaceDescription converted;
    converted.FailOp = TranslateStencilOp(face.StencilFailOp);
    converted.DepthFailOp = TranslateStencilOp(face.StencilDepthFailOp);
    converted.PassOp = TranslateStencilOp(face.StencilPassOp);
    converted.Func = TranslateComparison(face.StencilFunc);
    return converted;
}

// A disabled face keeps the hardware's zero codes.
constexpr SStencilFaceDescription kDisabledFace = {.PassOp = StencilOp::Keep,
                                                   .DepthFailOp = StencilOp::Keep,
                                                   .FailOp = StencilOp::Keep,
                                                   .Func = CompareFunction::Always};

// The filter fields of the description: mip filter in bits 0-1, magnification in 2-3, minification in 4-5.
constexpr uint32_t kMipFilterShift = 0;
constexpr uint32_t kMagFilterShift = 2;
constexpr uint32_t kMinFilterShift = 4;
constexpr uint32_t kFilterFieldMask = 0x3;
constexpr uint32_t kAnisotropicFilterBit = 0x40;
constexpr uint32_t kComparisonFilterBit = 0x80;
// The low bit of each of the three filter fields: 1 for mip, 4 for magnification and 16 for
// minification.
constexpr uint32_t kAllLinear = 0x15;

// A field that is not zero counts as linear. A filter of 0x14 reads as linear minification, linear
// magnification and point mip.
TextureFilter FilterField(uint32_t filter, uint32_t shift)
{
    return ((filter >> shift) & kFilterFieldMask) != 0 ? TextureFilter::Linear : TextureFilter::Point;
}

// Writes only the fields that the filter calls for, so `sampler` must come in with usable
// defaults; Comparison, for one, is left alone unless the comparison bit is set.
void ConvertFilter(const D3D10_DDI_SAMPLER_DESC& description, const SStateEnvironment& environment,
                   SSamplerDescription& sampler)
{
    const uint32_t filter = description.Filter;
    // Text filtering returns early, so the comparison function, the bias and the level-of-detail
    // range keep the values that the sampler came with.
    if (filter == D3D10_DDI_FILTER_TEXT_1BIT) {
        sampler.MinFilter = sampler.MagFilter = TextureFilter::Text;
        sampler.Mip = MipFilter::Point;
        sampler.MaxAnisotropy = 1;
        return;
    }
    // Anisotropy needs its own bit and all three linear bits: 0x55 qualifies, and so does 0xD5
    // with the comparison bit. With any linear bit absent, the fields are decoded one by one below
    // and the anisotropic bit has no effect.
    if ((filter & kAnisotropicFilterBit) != 0 && (filter & kAllLinear) == kAllLinear) {
        sampler.MinFilter = sampler.MagFilter = TextureFilter::Anisotropic;
        sampler.Mip = MipFilter::Linear;
        const uint32_t asked =
            environment.AnisotropyOverride ? environment.AnisotropyOverride : description.MaxAnisotropy;
        // The limit applies to the user's override as well as to the application's level, and the
        // result is at least 1. With a limit of 8, a request for 16 gives 8 and a request for 0
        // gives 1.
        sampler.MaxAnisotropy = std::max(1u, std::min(environment.AnisotropyLimit, asked));
    } else {
        sampler.MinFilter = FilterField(filter, kMinFilterShift);
        sampler.MagFilter = FilterField(filter, kMagFilterShift);
        sampler.Mip =
            FilterField(filter, kMipFilterShift) == TextureFilter::Linear ? MipFilter::Linear : MipFilter::Point;
        sampler.MaxAnisotropy = 1;
    }
    if ((filter & kComparisonFilterBit) != 0) {
        sampler.Comparison = TranslateComparison(description.ComparisonFunc);
    }
    sampler.LodBias = description.MipLODBias;
    // Direct3D 11.3, 7.18.10: every level of the longest mip chain can be reached, the fifteenth of 16384 texels too.
    sampler.MinLod = std::clamp(description.MinLOD, 0.0f, environment.MaxLod);
    // Both ends are clamped to the same range, so their order is preserved. With a limit of 13, a
    // range of -1 to 1000 becomes 0 to 13. The limit itself must not be negative, as std::clamp
    // requires ordered bounds.
    sampler.MaxLod = std::clamp(description.MaxLOD, 0.0f, environment.MaxLod);
}

// Direct3D draws an antialiased line as a rectangle one pixel wide, whose coverage of each pixel goes to alpha; the
// antialiasing bands about its sides blend its edges, and a wider rectangle would cover whole pixels beside it.
constexpr float kAntialiasedLineWidth = 1.0f;

} // namespace

CompareFunction TranslateComparison(D3D10_DDI_COMPARISON_FUNC function)
{
    return Lookup(kComparisons, function, CompareFunction::Never);
}

StencilOp TranslateStencilOp(D3D10_DDI_STENCIL_OP operation)
{
    return Lookup(kStencilOps, operation, StencilOp::Keep);
}

BlendFactor TranslateColorBlend(D3D10_DDI_BLEND factor)
{
    return Lookup(kColorBlends, factor, BlendFactor::Invalid);
}

// Replaces just the two blend-factor codes and leaves the rest to the colour table, so a code
// beyond that table ends as Invalid here too.
BlendFactor TranslateAlphaBlend(D3D10_DDI_BLEND factor)
{
    switch (factor) {
    case D3D10_DDI_BLEND_BLEND_FACTOR:
        return BlendFactor::ConstantAlpha;
    case D3D10_DDI_BLEND_INVBLEND_FACTOR:
        return BlendFactor::InverseConstantAlpha;
    default:
        return TranslateColorBlend(factor);
    }
}

BlendOp TranslateBlendOp(D3D10_DDI_BLEND_OP operation)
{
    return Lookup(kBlendOps, operation, BlendOp::Invalid);
}

FillMode TranslateFillMode(D3D10_DDI_FILL_MODE mode)
{
    return Lookup(kFillModes, mode, FillMode::Invalid);
}

// The fallback is None, so an unknown code culls no triangles.
CullMode TranslateCullMode(D3D10_DDI_CULL_MODE mode)
{
    return Lookup(kCullModes, mode, CullMode::None);
}

TextureAddressMode TranslateAddressMode(D3D10_DDI_TEXTURE_ADDRESS_MODE mode)
{
    return Lookup(kAddressModes, mode, TextureAddressMode::Invalid);
}

// The shared first step of both Create overloads. Null covers a failure of either allocation, so a
// state that is returned has its hardware object and m_Hardware can be used without a check.
CRef<CBlendState> CBlendState::Make()
{
    CRef<CBlendState> state = Plinth::MakeRef<CBlendState>();
    if (!state || Failed(Orrin3D::CBlendState::Create(state->m_Hardware))) {
        return nullptr;
    }
    return state;
}

CRef<CBlendState> CBlendState::Create(const D3D10_1_DDI_BLEND_DESC& description)
{
    CRef<CBlendState> state = Make();
    if (!state) {
        return nullptr;
    }
    state->m_Hardware->Description.AlphaToCoverageEnable = description.AlphaToCoverageEnable != 0;
    for (uint32_t index = 0; index < kRenderTargetCount; ++index) {
        // Without independent blending only entry 0 counts, and it is copied to every target; the
        // other entries are not read.
        const auto& entry = description.RenderTarget[description.IndependentBlendEnable ? index : 0];
        state->ConvertTarget(index,
                             {entry.BlendEnable, entry.SrcBlend, entry.DestBlend, entry.BlendOp, entry.SrcBlendAlpha,
                              entry.DestBlendAlpha, entry.BlendOpAlpha, entry.RenderTargetWriteMask});
    }
    // Runs after the loop because the image has to reflect the finished description. Its result is
    // dropped: creation succeeds either way, and IsPrebuilt tells from the presence of the image
    // how the state can be bound.
    static_cast<void>(Orrin3D::CPublicStateProcessor::AcquireBlendStateImage(state->m_Hardware.Get()));
    return state;
}

// Spreads the one set of factors and operations over all targets; only the blend enable and the
// write mask are per target. Unlike the other overload it acquires no hardware image, since part
// of this state is switched by the device.
CRef<CBlendState> CBlendState::Create(const D3D10_DDI_BLEND_DESC& description)
{
    CRef<CBlendState> state = Make();
    if (!state) {
        return nullptr;
    }
    // The older interface's alpha to coverage travels in the alpha-test bit of each target, which the device turns
    // on and off with the state.
    state->m_LegacyAlphaToCoverage = description.AlphaToCoverageEnable != 0;
    for (uint32_t index = 0; index < kRenderTargetCount; ++index) {
        state->m_Hardware->Description.Targets[index].AlphaTestEnable = state->m_LegacyAlphaToCoverage;
        state->ConvertTarget(index, {description.BlendEnable[index], description.SrcBlend, description.DestBlend,
                                     description.BlendOp, description.SrcBlendAlpha, description.DestBlendAlpha,
                                     description.BlendOpAlpha, description.RenderTargetWriteMask[index]});
    }
    return state;
}

void CBlendState::ConvertTarget(uint32_t index, const STarget& target)
{
    STargetBlendDescription& converted = m_Hardware->Description.Targets[index];
    converted.BlendEnable = target.BlendEnable != 0;
    converted.PreBlendClamp = true;
    converted.PostBlendClamp = true;
    converted.ClampRange = ColorClampRange::TargetFormat;
    // Alpha needs its own equation if a factor or the operation differs. SRC_COLOR and ZERO for
    // colour with SRC_ALPHA and ZERO for alpha need none under the same operation; changing only
    // the alpha operation to MAX makes it necessary.
    converted.IndependentAlphaEnable = DiffersInAlpha(target.SrcBlend, target.SrcBlendAlpha) ||
                                       DiffersInAlpha(target.DestBlend, target.DestBlendAlpha) ||
                                       target.BlendOp != target.BlendOpAlpha;
    // Minimum and maximum ignore their factors, which the hardware wants to be one.
    const bool colorIgnoresFactors = IsMinOrMax(target.BlendOp);
    converted.SrcBlend = colorIgnoresFactors ? BlendFactor::One : TranslateColorBlend(target.SrcBlend);
    converted.DestBlend = colorIgnoresFactors ? BlendFactor::One : TranslateColorBlend(target.DestBlend);
    converted.Op = TranslateBlendOp(target.BlendOp);
    // Decided apart from colour, because one channel may use MIN or MAX while the other still
    // needs its real factors.
    const bool alphaIgnoresFactors = IsMinOrMax(target.BlendOpAlpha);
    converted.SrcBlendAlpha = alphaIgnoresFactors ? BlendFactor::One : TranslateAlphaBlend(target.SrcBlendAlpha);
    converted.DestBlendAlpha = alphaIgnoresFactors ? BlendFactor::One : TranslateAlphaBlend(target.DestBlendAlpha);
    converted.OpAlpha = TranslateBlendOp(target.BlendOpAlpha);
    // A mask of 0x7 enables red, green and blue and leaves alpha unwritten.
    converted.WriteEnables = {
        .Red = (target.WriteMask & D3D10_DDI_COLOR_WRITE_ENABLE_RED) != 0,
        .Green = (target.WriteMask & D3D10_DDI_COLOR_WRITE_ENABLE_GREEN) != 0,
        .Blue = (target.WriteMask & D3D10_DDI_COLOR_WRITE_ENABLE_BLUE) != 0,
        .Alpha = (target.WriteMask & D3D10_DDI_COLOR_WRITE_ENABLE_ALPHA) != 0,
    };
    // The flag covers the whole state: one target sets it and no later target clears it. It looks
    // at the factors as given, so it is also set by a target whose blending is off or whose
    // operation ignores its factors.
    if (ReadsBlendFactor(target.SrcBlend) || ReadsBlendFactor(target.DestBlend) ||
        ReadsBlendFactor(target.SrcBlendAlpha) || ReadsBlendFactor(target.DestBlendAlpha)) {
        m_UsesBlendFactor = true;
    }
}

CDepthStencilState::CDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    SDepthStencilDescription& converted = m_Description;
    converted.DepthTestEnable = description.DepthEnable != 0;
    // Depth writes depend on the test: a description with DepthEnable off and a full write mask
    // writes no depth.
    converted.DepthWriteEnable =
        converted.DepthTestEnable && description.DepthWriteMask == D3D10_DDI_DEPTH_WRITE_MASK_ALL;
    converted.DepthFunc =
        converted.DepthTestEnable ? TranslateComparison(description.DepthFunc) : CompareFunction::Never;
    converted.StencilTestEnable = description.StencilEnable != 0;
    // Both faces start out as passing always and keeping the stencil value, so a face that is not
    // enabled below has no effect.
    converted.Front = kDisabledFace;
    converted.Back = kDisabledFace;
    // With the stencil test off, the face enables and masks of the description are not read, and
    // the two-sided and write flags keep their defaults.
    if (!converted.StencilTestEnable) {
        return;
    }
    if (description.FrontEnable) {
        converted.Front = ConvertFace(description.FrontFace);
    }
    if (description.BackEnable) {
        converted.Back = ConvertFace(description.BackFace);
    }
    converted.TwoSidedStencilEnable = description.BackEnable != 0;
    converted.StencilWriteEnable = description.StencilWriteMask != 0;
    // Follows the face conversion because ConvertFace returns a whole new description, which would
    // overwrite masks set earlier. Direct3D has one pair of masks, so both faces receive the same
    // values.
    for (SStencilFaceDescription* face : {&converted.Front, &converted.Back}) {
        face->ReadMask = description.StencilReadMask;
        face->WriteMask = description.StencilWriteMask;
    }
}

CRef<CDepthStencilState> CDepthStencilState::Create(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    return Plinth::MakeRef<CDepthStencilState>(description);
}

// Null when either the state or its hardware object cannot be made. Of the environment, only the
// interface family matters here.
CRef<CRasterState> CRasterState::Create(const D3D10_DDI_RASTERIZER_DESC& description,
                                        const SStateEnvironment& environment)
{
    CRef<CRasterState> state = Plinth::MakeRef<CRasterState>();
    if (!state || Failed(Orrin3D::CRasterState::Create(state->m_Hardware))) {
        return nullptr;
    }
    SRasterDescription& converted = state->m_Hardware->Description;
    // Direct3D has a single fill mode, while the hardware description has one for each side, so
    // both get the same value.
    converted.FrontFill = converted.BackFill = TranslateFillMode(description.FillMode);
    converted.Cull = TranslateCullMode(description.CullMode);
    converted.FrontCounterClockwise = description.FrontCounterClockwise != 0;
    converted.DepthBias = static_cast<float>(description.DepthBias);
    converted.DepthBiasClamp = description.DepthBiasClamp;
    converted.SlopeScaledDepthBias = description.SlopeScaledDepthBias;
    converted.DepthClipEnable = description.DepthClipEnable != 0;
    converted.ScissorEnable = description.ScissorEnable != 0;
    // Direct3D 10.0 may rasterize a multisampled target per pixel; the later interfaces always cover samples.
    const bool multisample = description.MultisampleEnable != 0;
    // With MultisampleEnable off, a Direct3D 10.0 device gets false here and any later interface
    // gets true.
    converted.MultisampleEnable = environment.Family == InterfaceFamily::Direct3D10_0 ? multisample : true;
    // Carries the application's own choice for every interface family, even where the field above
    // is forced to true.
    converted.MultisampleEnableAlt = multisample;
    converted.AntialiasedLineEnable = description.AntialiasedLineEnable != 0;
    // The state processor gives quadrilateral lines their width at each draw.
    if (converted.AntialiasedLineEnable) {
        // Other states keep the line width that the new hardware description came with.
        converted.LineWidth = kAntialiasedLineWidth;
    }
    return state;
}

// Null when either allocation fails. Address codes beyond the table become Invalid and do not stop
// the creation.
CRef<CSamplerState> CSamplerState::Create(const D3D10_DDI_SAMPLER_DESC& description,
                                          const SStateEnvironment& environment)
{
    CRef<CSamplerState> state = Plinth::MakeRef<CSamplerState>();
    if (!state || Failed(Orrin3D::CSamplerState::Create(SamplerUsage::Fixed, state->m_Hardware))) {
        return nullptr;
    }
    SSamplerDescription& converted = state->m_Hardware->EditDescription();
    converted.AddressU = TranslateAddressMode(description.AddressU);
    converted.AddressV = TranslateAddressMode(description.AddressV);
    converted.AddressW = TranslateAddressMode(description.AddressW);
    std::copy(std::begin(description.BorderColor), std::end(description.BorderColor), converted.BorderColor.begin());
    // Works on the description of a sampler created just above, so the fields that ConvertFilter
    // skips still hold their initial values.
    ConvertFilter(description, environment, converted);
    return state;
}

} // namespace D3D10
