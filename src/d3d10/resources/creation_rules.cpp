/*
 * Turns a resource description into the choices that creating it needs: its class, its layout
 * descriptor, its hardware bindings and the size of a constant buffer's block.
 * BuildLayoutDescriptor draws on most of the helpers. Its flags are built in a fixed order, first
 * usage, compression and sharing, then one placement rule, then overrides that may undo part of
 * that placement. The functions share no state, so each answer follows from the arguments and the
 * format table. In the other direction, GetOpenedFormat finds the runtime format for an existing
 * layout.
 */
#include "d3d10/resources/creation_rules.h"

#include "plinth/arithmetic.h"

#include <algorithm>

namespace D3D10 {
namespace {

namespace Placement = Tallow::Placement;
namespace Usage = Tallow::Usage;

bool IsRyssOrLater(Platform::Generation generation)
{
    return generation >= Platform::Generation::Ryss_0;
}

Tallow::ResourceType LayoutType(const SResourceDescription& description, bool privateScratch)
{
    switch (description.Dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
        return Tallow::ResourceType::Texture1D;
    case D3D10DDIRESOURCE_TEXTURE2D:
        return Tallow::ResourceType::Texture2D;
    case D3D10DDIRESOURCE_TEXTURE3D:
        return Tallow::ResourceType::Texture3D;
    case D3D10DDIRESOURCE_TEXTURECUBE:
        return Tallow::ResourceType::Cube;
    default:
        // Private scratch changes the type only of what is not a texture; a texture keeps the type
        // of its dimension.
        return privateScratch ? Tallow::ResourceType::Scratch : Tallow::ResourceType::Buffer;
    }
}

uint32_t UsageFlags(const SResourceDescription& description, const SLayoutContext& context)
{
    // Every resource starts with these two, whatever its bind flags say.
    uint32_t usage = Usage::Texture | Usage::RenderTarget;
    if (description.Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        usage |= Usage::Depth;
    }
    // These bits are copied over without translation, which relies on the layout's usage bits
    // having the same values as the runtime's bind flags.
    usage |= description.BindFlags & (Usage::VertexBuffer | Usage::IndexBuffer | Usage::ConstantBuffer);
    if (description.Has(D3D10_DDI_BIND_PRESENT)) {
        usage |= Usage::Presentable;
        if (context.Primary) {
            usage |= Usage::FlipChain;
        }
    }
    if (description.Has(D3D10_DDI_BIND_STREAM_OUTPUT)) {
        usage |= Usage::StreamOutput;
    }
    return usage;
}

// Compression pays only where the processor writes the surface itself.
bool WantsCompressedLayout(const SResourceDescription& description, const SLayoutContext& context)
{
    if (!IsRyssOrLater(context.Generation) || context.Deferred) {
        return false;
    }
    // Multisampled surfaces are compressed before usage, initial data or a linear twin are looked
    // at.
    if (description.SampleCount > 1) {
        return true;
    }
    const bool gpuOnly2D =
        description.Dimension == D3D10DDIRESOURCE_TEXTURE2D && !context.LinearTwin &&
        (description.Usage == D3D10_DDI_USAGE_DEFAULT || description.Usage == D3D10_DDI_USAGE_IMMUTABLE);
    if (!gpuOnly2D) {
        return false;
    }
    // Depth surfaces skip the tests on initial data, format and single texels, which apply to the
    // remaining textures only.
    if (description.Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        return true;
    }
    return !context.HasInitialData && !IsPixelPairFormat(description.Format) &&
           GetFormatInfo(description.Format).TypelessFamily != DXGI_FORMAT_R32G32B32_TYPELESS && !context.SingleTexel;
}

// Buffers and thin textures that the software pipelines read stay in memory that the CPU can read fast.
bool KeepsForCpuPath(const SResourceDescription& description, const D3D10DDI_MIPINFO& first,
                     const SLayoutContext& context)
{
    // Needs a software pipeline in use and a runtime handle; otherwise the ordinary placement
    // rules decide.
    if (!(context.CpuGeometry || context.CpuCompute) || !context.HasRuntimeHandle) {
        return false;
    }
    // A 2D texture of height 1 is laid out like a 1D one, so it counts as thin.
    const bool shape = description.IsBuffer() || description.Dimension == D3D10DDIRESOURCE_TEXTURE1D ||
                       (description.Dimension == D3D10DDIRESOURCE_TEXTURE2D && first.TexelHeight == 1);
    if (!shape || description.SampleCount != 1 || description.Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        return false;
    }
    // 0xF covers the vertex, index, constant and shader-resource binds. With software compute
    // alone the first two drop out, so a pure index buffer is not kept for the CPU, whereas one
    // bound as a shader resource is.
    uint32_t mask = context.CpuGeometry ? 0xF : D3D10_DDI_BIND_CONSTANT_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE;
    if (context.CpuCompute) {
        mask |= D3D11_DDI_BIND_UNORDERED_ACCESS;
    }
    return (description.BindFlags & mask) != 0;
}

constexpr uint32_t kLinear = Placement::Linear;
constexpr uint32_t kCpuCached = Placement::Cacheable | Placement::Linear;

// The first rule that matches places the memory. True when the format's own rule may still apply.
bool ApplyPlacement(const SResourceDescription& description, const D3D10DDI_MIPINFO& first,
                    const SLayoutContext& context, Tallow::SResourceFlags& flags)
{
    const uint32_t bind = description.BindFlags;
    if (description.Usage == D3D10_DDI_USAGE_STAGING) {
        flags.Placement |= kCpuCached;
        flags.Usage |= Usage::NoRestriction;
        // Returning false skips the format's rule in LayoutFlags, which has nothing to add here:
        // the memory is already linear.
        return false;
    }
    if (KeepsForCpuPath(description, first, context)) {
        // Cacheable memory and the non-local-only mark exclude each other here, so the mark is
        // cleared as the cacheable bit is set. LayoutFlags keeps to this by testing for the
        // cacheable bit before it marks dynamic resources.
        flags.Placement = (flags.Placement & ~Placement::NonLocalOnly) | kCpuCached;
        return false;
    }
    // Comes before the primary's rule, so a linear twin is linear even when it can be presented.
    if (context.LinearTwin) {
        flags.Placement |= kLinear;
    } else if ((bind & D3D10_DDI_BIND_PRESENT) && context.Primary) {
        flags.Placement |= Placement::TiledX;
    } else if (bind & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        flags.Placement = (flags.Placement & ~Placement::NonLocalOnly) | kCpuCached;
    } else if (description.IsBuffer() ||
               (bind & (D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT))) {
        flags.Placement |= kLinear;
    } else if (!(bind & (D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET |
                         D3D11_DDI_BIND_UNORDERED_ACCESS))) {
        // A texture with none of these binds is linear too.
        flags.Placement |= kLinear;
    } else if (IsRyssOrLater(context.Generation) || GetFormatInfo(description.Format).BitsPerElement < 128) {
        flags.Placement |= Placement::TiledY;
    } else {
        flags.Placement |= Placement::TiledX;
    }
    return true;
}

Tallow::SResourceFlags LayoutFlags(const SResourceDescription& description, const D3D10DDI_MIPINFO& first,
                                   const SLayoutContext& context)
{
    Tallow::SResourceFlags flags = {.Placement = 0, .Usage = UsageFlags(description, context), .AlignmentMarks = 0};
    if (WantsCompressedLayout(description, context)) {
        flags.Placement |= Placement::Compressed;
    }
    if (description.MiscFlags & D3D10_DDI_RESOURCE_MISC_SHARED) {
        flags.Placement |= Placement::Shared;
    }
    const bool familyRule = ApplyPlacement(description, first, context, flags);
    // The three-channel 32-bit family is made linear whatever tiling was just chosen, so both
    // tiling bits are cleared before the linear one is set.
    if (familyRule && GetFormatInfo(description.Format).TypelessFamily == DXGI_FORMAT_R32G32B32_TYPELESS) {
        flags.Placement = (flags.Placement & ~(Placement::TiledX | Placement::TiledY)) | kLinear;
    }
    // Has to follow ApplyPlacement, which decides whether the memory is cacheable. A dynamic
    // constant buffer is, and so does not get this mark.
    if (description.Usage == D3D10_DDI_USAGE_DYNAMIC && !(flags.Placement & Placement::Cacheable)) {
        flags.Placement |= Placement::NonLocalOnly;
    }
    // Comes last so that it overrides every earlier rule: caching and tiling are removed,
    // whichever of them asked for it.
    if (context.PrivateScratch) {
        flags.Usage |= Usage::NoRestriction;
        flags.Placement = (flags.Placement & ~(Placement::Cacheable | Placement::TiledX | Placement::TiledY)) |
                          Placement::NonLocalOnly | kLinear;
    }
    return flags;
}

// The layout counts cubes, and takes two samples as four.
uint32_t LayoutArraySize(const SResourceDescription& description)
{
    if (description.Dimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        // Counts whole cubes and rounds a partial one up: 12 faces give 2, and 7 faces also give
        // 2.
        return Plinth::AlignUp(description.ArraySize, 6u) / 6;
    }
    return description.ArraySize;
}

} // namespace

// The order of the tests matters for a buffer with several binds: constant buffer wins over stream
// output, and both win over vertex or index. A dimension not listed gives no class, which the
// caller has to handle.
std::optional<ResourceClass> ChooseResourceClass(const SResourceDescription& description)
{
    switch (description.Dimension) {
    case D3D10DDIRESOURCE_BUFFER: {
        if (description.Has(D3D10_DDI_BIND_CONSTANT_BUFFER)) {
            return ResourceClass::ConstantBuffer;
        }
        if (description.Has(D3D10_DDI_BIND_STREAM_OUTPUT)) {
            return ResourceClass::StreamOutputBuffer;
        }
        // The flags are compared whole, so a buffer bound as both vertex and index, or with any
        // further bind, falls through to the plain class.
        const bool vertexOrIndex = description.BindFlags == D3D10_DDI_BIND_VERTEX_BUFFER ||
                                   description.BindFlags == D3D10_DDI_BIND_INDEX_BUFFER;
        const bool rewritten = description.Usage == D3D10_DDI_USAGE_DYNAMIC ||
                               (description.Usage == D3D10_DDI_USAGE_DEFAULT && description.MapFlags == 0);
        if (vertexOrIndex && rewritten && !(description.MiscFlags & D3D10_DDI_RESOURCE_MISC_SHARED)) {
            return ResourceClass::VertexIndexBuffer;
        }
        return ResourceClass::Buffer;
    }
    case D3D10DDIRESOURCE_TEXTURE1D:
        return ResourceClass::Texture1D;
    case D3D10DDIRESOURCE_TEXTURE2D:
        return ResourceClass::Texture2D;
    case D3D10DDIRESOURCE_TEXTURE3D:
        return ResourceClass::Texture3D;
    case D3D10DDIRESOURCE_TEXTURECUBE:
        return ResourceClass::TextureCube;
    default:
        return std::nullopt;
    }
}

Tallow::ResourceInfoDescriptor BuildLayoutDescriptor(const SResourceDescription& description,
                                                     const D3D10DDI_MIPINFO& first, const SLayoutContext& context)
{
    const SFormatInfo format = GetFormatInfo(description.Format);
    const bool buffer = description.IsBuffer();
    Tallow::ResourceInfoDescriptor descriptor = {};
    descriptor.Type = LayoutType(description, context.PrivateScratch);
    // A buffer's format is ignored in favour of one byte per element, so that its width is counted
    // in bytes.
    descriptor.Format = buffer ? Tallow::Format::Generic8 : format.LayoutFormat;
    descriptor.Flags = LayoutFlags(description, first, context);
    descriptor.SamplePattern = description.SampleQuality == kCenterSamplePattern ? Tallow::SamplePattern::Center
                                                                                 : Tallow::SamplePattern::Standard;
    descriptor.SampleCount = description.SampleCount == 2 ? 4 : description.SampleCount;
    descriptor.Width = first.TexelWidth;
    descriptor.Height = first.TexelHeight;
    descriptor.Depth = first.TexelDepth;
    // MipCount must be at least 1: a chain of 10 levels has 9 as its highest, while 0 would have
    // none to name.
    descriptor.HighestMipLevel = description.MipCount - 1;
    descriptor.ArraySize = LayoutArraySize(description);
    descriptor.ClientWord1 = buffer ? 0 : format.LegacyFormat;
    if (const DXGI_DDI_PRIMARY_DESC* primary = context.Primary) {
        const DXGI_DDI_RATIONAL& rate = primary->ModeDesc.RefreshRate;
        // The numerator goes in the low half and the denominator in the high half: 60/1 becomes
        // 0x000000010000003C. Widening the denominator before the shift keeps its bits from being
        // lost.
        descriptor.ClientValue3 = uint64_t{rate.Numerator} | uint64_t{rate.Denominator} << 32;
        descriptor.ClientWord5 = primary->VidPnSourceId;
        // Relies on the rotations by 90, 180 and 270 degrees being consecutive values; identity
        // and unspecified lie outside the range.
        const bool rotated = primary->ModeDesc.Rotation >= DXGI_DDI_MODE_ROTATION_ROTATE90 &&
                             primary->ModeDesc.Rotation <= DXGI_DDI_MODE_ROTATION_ROTATE270;
        descriptor.ClientWord2 = rotated && !(primary->Flags & DXGI_DDI_PRIMARY_NONPREROTATED) ? 1 : 0;
    }
    return descriptor;
}

Orrin3D::BindingMask GetHardwareUsage(uint32_t bindFlags, bool primary)
{
    namespace Binding = Orrin3D::Binding;
    Orrin3D::BindingMask usage = 0;
    if (bindFlags & D3D10_DDI_BIND_VERTEX_BUFFER) {
        usage |= Binding::VertexBuffer;
    }
    if (bindFlags & D3D10_DDI_BIND_INDEX_BUFFER) {
        usage |= Binding::IndexBuffer;
    }
    if (bindFlags & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        // Adding a mask of several bits equals an OR only while none of them is set yet. That
        // holds as long as the binding masks do not overlap, since each is added at most once.
        usage += Binding::AnyConstantBuffer;
    }
    if (bindFlags & D3D10_DDI_BIND_SHADER_RESOURCE) {
        usage += Binding::AnyShaderResource;
    }
    if (bindFlags & D3D10_DDI_BIND_STREAM_OUTPUT) {
        usage |= Binding::StreamOutput;
    }
    if (bindFlags & D3D10_DDI_BIND_RENDER_TARGET) {
        usage |= Binding::RenderTarget;
    }
    if (bindFlags & D3D10_DDI_BIND_DEPTH_STENCIL) {
        usage |= Binding::DepthStencil;
    }
    if (primary) {
        usage |= Binding::Primary;
    }
    return usage;
}

// Picks a block with room for at least five slots, unless the upper limit cuts it short. Slots of
// 256 bytes fit 16 times into 4096, so that size is used; slots of 1024 bytes fit only 4 times, so
// the block becomes 5 * 1024 = 5120.
uint32_t GetConstantBufferBlockSize(uint32_t byteWidth)
{
    constexpr uint32_t kSmallestBlock = 4096;
    constexpr uint32_t kLeastSlots = 5;
    // A width of 0 counts as 1, so the slot is never empty and the division below is defined.
    const uint32_t slot = Plinth::AlignUp(std::max(byteWidth, 1u), kConstantSlotAlignment);
    if (slot < kSmallestBlock && kSmallestBlock / slot >= kLeastSlots) {
        return kSmallestBlock;
    }
    // The product is formed in 64 bits, so that a large slot cannot wrap before the limit is
    // applied.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kLeastSlots} * slot, kLargestConstantBlock));
}

// Two layout formats share R8_UNORM, so the mapping cannot be reversed. A layout format outside
// the list gives no value instead of a near match.
std::optional<DXGI_FORMAT> GetOpenedFormat(Tallow::Format layoutFormat)
{
    using enum Tallow::Format;
    switch (layoutFormat) {
    case Generic8:
    case R8Unorm:
        return DXGI_FORMAT_R8_UNORM;
    case B8G8R8X8Unorm:
        return DXGI_FORMAT_B8G8R8X8_UNORM;
    case B8G8R8X8UnormSrgb:
        return DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
    case R16G16B16A16Float:
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case B8G8R8A8Unorm:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case B8G8R8A8UnormSrgb:
        return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    case R10G10B10A2Unorm:
        return DXGI_FORMAT_R10G10B10A2_UNORM;
    case R8G8B8A8Unorm:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    case R8G8B8A8UnormSrgb:
        return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    case B5G6R5Unorm:
        return DXGI_FORMAT_B5G6R5_UNORM;
    case B5G5R5A1Unorm:
        return DXGI_FORMAT_B5G5R5A1_UNORM;
    default:
        return std::nullopt;
    }
}

} // namespace D3D10
