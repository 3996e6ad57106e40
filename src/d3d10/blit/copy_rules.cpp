/*
 * Decides how a copy between two resources is carried out, and performs the byte copies between
 * mapped memory. The choices read only resource descriptions, the copy's extent and the
 * environment, and touch no resource memory. The copying functions expect the caller to have
 * mapped the memory already, and turn texel positions into block units before computing byte
 * offsets. No state is kept between calls, so a caller that splits a buffer copy into draws must
 * ask for the element size again before each one.
 */
#include "d3d10/blit/copy_rules.h"

#include "d3d10/resources/resource_view.h"
#include "plinth/arithmetic.h"
#include "plinth/memory_copy.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;

bool IsCubeLike(const SResourceDescription& description)
{
    return description.Dimension == D3D10DDIRESOURCE_TEXTURECUBE ||
           (description.Dimension == D3D10DDIRESOURCE_TEXTURE2D && description.ArraySize == 6);
}

// Comparing the typeless family catches every 96-bit format of three 32-bit components, whatever
// its component type.
bool IsThreeComponent(DXGI_FORMAT format)
{
    return GetFormatInfo(format).TypelessFamily == DXGI_FORMAT_R32G32B32_TYPELESS;
}

// The two earliest product lines have no copy programs for staging memory.
bool CopiesStagingOnCpu(Platform::ProductFamily family)
{
    constexpr uint32_t kFirstFamily = 5, kSecondFamily = 6;
    const auto code = static_cast<uint32_t>(family);
    return code == kFirstFamily || code == kSecondFamily;
}

// One element size with two formats of that same size: one that moves the bits as integers, and
// one for a copy program that samples, since integer formats cannot be filtered.
struct SCopyFormatRow {
    uint32_t Bits;
    DriverFormat Integer;
    DriverFormat Filtered;
};

// Looked up by exact size. There is no row for 96 bits because such texels are moved as three
// elements of 32 bits.
constexpr SCopyFormatRow kCopyFormats[] = {
    {128, DriverFormat::R32G32B32A32_UINT, DriverFormat::R32G32B32A32_FLOAT},
    {64, DriverFormat::R32G32_UINT, DriverFormat::R16G16B16A16_UNORM},
    {32, DriverFormat::R32_UINT, DriverFormat::R8G8B8A8_UNORM},
    {16, DriverFormat::R16_UINT, DriverFormat::R8G8_UNORM},
    {8, DriverFormat::R8_UINT, DriverFormat::R8_UNORM},
};

// The widest element that keeps every extent whole, for a same-layout copy that may move several texels at once.
uint32_t WidestElement(const CResource& destination, const CResource& source, const SCopyExtent& extent, uint32_t bits,
                       const SCopyEnvironment& environment)
{
    const bool multisampled = destination.Description().SampleCount > 1;
    const bool ryss = environment.Generation >= Platform::Generation::Ryss_0;
    // From this generation on, multisampled surfaces are copied at their own element size.
    if (ryss && multisampled) {
        return bits;
    }
    uint32_t widest = 128;
    if ((!ryss && Tallow::ResourceInfoGetTileMode(source.GetLayout()) == Tallow::TileMode::Y) || multisampled) {
        widest = 64;
    }
    // A wider element must be a whole number of source elements; otherwise nothing can be merged.
    if (bits >= widest || widest % bits != 0) {
        return bits;
    }
    // Start positions, the copied width and both subresource widths must all divide evenly. A
    // remainder in any of them would leave a copy element straddling an edge or shift the texels
    // that follow.
    const uint32_t extents[] = {extent.X, extent.Left, extent.Width,
                                source.GetSubresourceWidthInElements(extent.SourceSubresource),
                                destination.GetSubresourceWidthInElements(extent.DestinationSubresource)};
    // Tries the widest element first and halves it. With 32-bit texels, a limit of 128 and a copy
    // width of 62, the ratio 4 fails because 62 % 4 is 2; the ratio 2 then passes if the other
    // extents are even, and the copy moves 64-bit elements.
    for (; widest > bits; widest /= 2) {
        const uint32_t ratio = widest / bits;
        const bool fits = std::ranges::all_of(extents, [&](uint32_t value) {
            // Multisampled extents must also stay even after the division: a width of 6 at ratio 2
            // gives 3 and is refused, while 8 gives 4 and passes.
            return value % ratio == 0 && (!multisampled || ratio < 2 || (value / ratio) % 2 == 0);
        });
        if (fits) {
            return widest;
        }
    }
    return bits;
}

} // namespace

// Formats are not compared here, so S_OK says nothing about whether the bits of the two resources
// are compatible.
HRESULT ValidateResourceCopy(const CResource* destination, const CResource* source)
{
    if (!destination || !source) {
        return E_INVALIDARG;
    }
    const SResourceDescription& to = destination->Description();
    const SResourceDescription& from = source->Description();
    const bool sameDimension = to.Dimension == from.Dimension || (IsCubeLike(to) && IsCubeLike(from));
    if (!sameDimension || to.ArraySize != from.ArraySize || to.MipCount != from.MipCount) {
        return E_INVALIDARG;
    }
    const D3D10DDI_MIPINFO& a = destination->GetMip(0);
    const D3D10DDI_MIPINFO& b = source->GetMip(0);
    // Height counts only for dimensions that have one, and depth only for volumes. Only the top
    // level is measured; the mip counts have been matched above.
    bool sameSize = a.TexelWidth == b.TexelWidth;
    if (from.Dimension != D3D10DDIRESOURCE_BUFFER && from.Dimension != D3D10DDIRESOURCE_TEXTURE1D) {
        sameSize = sameSize && a.TexelHeight == b.TexelHeight;
    }
    if (from.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
        sameSize = sameSize && a.TexelDepth == b.TexelDepth;
    }
    return sameSize ? S_OK : E_INVALIDARG;
}

// The first test that matches wins, so the order is part of the rule: staging and constant-buffer
// limits come before those of regions, and regions that involve a buffer are settled before any
// format is looked at.
CopyMethod ChooseCopyMethod(const CResource& source, const CResource& destination, bool region,
                            const SCopyEnvironment& environment)
{
    const SResourceDescription& from = source.Description();
    const SResourceDescription& to = destination.Description();
    const bool staging = from.Usage == D3D10_DDI_USAGE_STAGING || to.Usage == D3D10_DDI_USAGE_STAGING;
    if (staging && CopiesStagingOnCpu(environment.Family)) {
        return CopyMethod::Cpu;
    }
    // A constant buffer as destination is settled here for whole copies and regions alike. The
    // copy is drawn only when the environment is deferred.
    if (to.IsBuffer() && to.Has(D3D10_DDI_BIND_CONSTANT_BUFFER)) {
        if (!environment.Deferred) {
            return CopyMethod::Cpu;
        }
        return from.IsBuffer() ? CopyMethod::PerSlice : CopyMethod::Shaders;
    }
    if (region && to.IsBuffer()) {
        return from.IsBuffer() ? CopyMethod::PerSlice : CopyMethod::Cpu;
    }
    if (region && from.IsBuffer()) {
        return CopyMethod::Cpu;
    }
    if (IsThreeComponent(from.Format) || IsThreeComponent(to.Format)) {
        return environment.Deferred ? CopyMethod::ThreeComponent : CopyMethod::Cpu;
    }
    if (IsPixelPairFormat(from.Format) || IsPixelPairFormat(to.Format)) {
        return CopyMethod::Cpu;
    }
    if (IsAnyBlockCompressedFormat(from.Format) || IsAnyBlockCompressedFormat(to.Format)) {
        return CopyMethod::Raw;
    }
    return CopyMethod::Shaders;
}

// Picks the largest element that suits both offsets and either divides the remaining size or fills
// a whole draw, leaving the tail to later calls. With offsets 0, a limit of 8192 and 200001 bytes,
// the first draw moves 131072 bytes in elements of 16. The 68929 left exceed 65536, so the next
// uses elements of 8, and the last 3393 bytes, an odd number, go one by one.
uint32_t ChooseBufferCopyElement(uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size, uint32_t limit)
{
    for (const uint32_t element : {16u, 8u, 4u}) {
        const bool aligned = sourceOffset % element == 0 && destinationOffset % element == 0;
        // The product is taken in 64 bits so that a large limit cannot wrap and make a small size
        // look like a full draw.
        if (aligned && (size % element == 0 || uint64_t{size} > uint64_t{element} * limit)) {
            return element;
        }
    }
    const bool odd = sourceOffset % 2 != 0 || destinationOffset % 2 != 0;
    // Single bytes are needed when an offset is odd, or when an odd size would end within one draw
    // of two-byte elements. A larger odd size still starts with two-byte elements.
    return odd || (size % 2 != 0 && uint64_t{size} <= 2ull * limit) ? 1 : 2;
}

SCopyFormat ChooseCopyFormat(const CResource& destination, const CResource& source, const SCopyExtent& extent,
                             const SCopyEnvironment& environment)
{
    // The narrower of the two formats sets the size.
    const uint32_t bits = std::min(GetFormatInfo(destination.GetFormat()).BitsPerElement,
                                   GetFormatInfo(source.GetFormat()).BitsPerElement);
    const SResourceDescription& from = source.Description();
    const SResourceDescription& to = destination.Description();
    const bool flat = from.Dimension == D3D10DDIRESOURCE_TEXTURE1D || from.Dimension == D3D10DDIRESOURCE_TEXTURE2D;
    // Merging texels is right only if neighbours lie alike in both surfaces, hence the demand for
    // equal tile modes, formats and dimensions.
    const bool sameLayout = extent.MayWiden && source.IsTiled() &&
                            Tallow::ResourceInfoGetTileMode(source.GetLayout()) ==
                                Tallow::ResourceInfoGetTileMode(destination.GetLayout()) &&
                            from.Format == to.Format && from.Dimension == to.Dimension && flat;
    uint32_t element = 0;
    uint32_t effectiveBits = bits;
    if (!sameLayout) {
        if (from.IsBuffer() || to.IsBuffer()) {
            // With a buffer on either side the copy counts in bytes, so both sizes are 8 and the
            // scale is 1.
            effectiveBits = element = 8;
        } else {
            element = bits == 96 ? 32 : bits;
        }
    } else {
        element = bits == 96 ? 32 : WidestElement(destination, source, extent, bits, environment);
    }
    const bool filtered = from.Dimension == D3D10DDIRESOURCE_TEXTURECUBE && environment.CubesAsFloat;
    const auto* row = std::ranges::find(kCopyFormats, element, &SCopyFormatRow::Bits);
    const DriverFormat format =
        row == std::end(kCopyFormats) ? DriverFormat::None : (filtered ? row->Filtered : row->Integer);
    // The scale turns source elements into copy elements: 96-bit texels moved as 32 bits give 3,
    // so 10 texels become 30 elements, while 32-bit texels moved as 128 bits give 0.25, so 64
    // become 16.
    return {format, static_cast<float>(effectiveBits) / static_cast<float>(element)};
}

void CopyMappedRegion(const CResource& destination, const SMappedSubresource& to, uint32_t x, uint32_t y, uint32_t z,
                      const CResource& source, uint32_t sourceSubresource, const SMappedSubresource& from,
                      const D3D10_DDI_BOX* box)
{
    const SResourceDescription& a = destination.Description();
    const SResourceDescription& b = source.Description();
    const bool buffers = a.IsBuffer() || b.IsBuffer();
    // Buffer positions are bytes, so the element is 8 bits whatever the formats say.
    const uint32_t bits =
        buffers ? 8 : std::min(GetFormatInfo(a.Format).BitsPerElement, GetFormatInfo(b.Format).BitsPerElement);
    D3D10_DDI_BOX region = {};
    if (box) {
        region = *box;
        ConvertBoxToBlockUnits(b.Format, region);
    } else {
        region.right = static_cast<int32_t>(buffers ? source.GetMip(0).TexelWidth
                                                    : source.GetSubresourceWidthInElements(sourceSubresource));
        region.bottom = static_cast<int32_t>(source.GetSubresourceHeightInElements(sourceSubresource));
        region.back = static_cast<int32_t>(source.GetSubresourceDepth(sourceSubresource));
    }
    // The destination point must be in blocks before it is multiplied by the element size. With 4
    // by 4 blocks of 64 bits, x = 8 becomes 2 and lies 2 * 64 / 8 = 16 bytes into the row.
    uint32_t unused = 0;
    ConvertSizeToBlockUnits(a.Format, x, unused);
    uint32_t yBlocks = y;
    ConvertSizeToBlockUnits(a.Format, unused, yBlocks);
    const std::byte* read = from.Data + size_t{static_cast<uint32_t>(region.front)} * from.DepthPitch +
                            size_t{static_cast<uint32_t>(region.left)} * bits / 8 +
                            size_t{static_cast<uint32_t>(region.top)} * from.RowPitch;
    std::byte* write = to.Data + size_t{yBlocks} * to.RowPitch + size_t{x} * bits / 8 + size_t{z} * to.DepthPitch;
    uint32_t bytes = static_cast<uint32_t>(region.right - region.left) * bits / 8;
    // Buffers and 1D textures have a single row, so pitches and slices play no further part.
    if (buffers || b.Dimension == D3D10DDIRESOURCE_TEXTURE1D) {
        std::memcpy(write, read, bytes);
        return;
    }
    uint32_t rows = static_cast<uint32_t>(region.bottom - region.top);
    if (b.SampleCount == 4) {
        // Four samples lie as two by two, so rows and widths double, in whole groups of four.
        bytes = Plinth::AlignUp(bytes * 2, 4u);
        // Heights round up to whole groups: 5 rows double to 10 and become 12.
        rows = Plinth::AlignUp(rows * 2, 4u);
    }
    // Several slices are copied only from volume to volume. Any other pair copies one slice, the
    // one that the box's front and z have already selected.
    const bool volumes = a.Dimension == D3D10DDIRESOURCE_TEXTURE3D && b.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    const uint32_t slices = volumes ? static_cast<uint32_t>(region.back - region.front) : 1;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        Plinth::MemCopy2D(write + size_t{slice} * to.DepthPitch, to.RowPitch, read + size_t{slice} * from.DepthPitch,
                          from.RowPitch, bytes, rows);
    }
}

// The box places the data in the mapping only. The application's data is read from its first byte,
// which belongs to the box's left, top and front corner.
HRESULT CopyRowsToMapped(const CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                         const SMappedSubresource& mapped, const void* data, uint32_t rowPitch, uint32_t depthPitch,
                         bool boxInBlocks)
{
    const SResourceDescription& description = resource.Description();
    const uint32_t bits = GetFormatInfo(description.Format).BitsPerElement;
    D3D10_DDI_BOX region = {};
    if (box) {
        region = *box;
        // Converting a box that is already in blocks would divide it a second time and write to
        // the wrong place.
        if (!boxInBlocks) {
            ConvertBoxToBlockUnits(description.Format, region);
        }
    } else {
        region.right =
            static_cast<int32_t>(description.IsBuffer() ? resource.GetMip(0).TexelWidth
                                                        : resource.GetSubresourceWidthInElements(subresource));
        region.bottom = static_cast<int32_t>(resource.GetSubresourceHeightInElements(subresource));
        // The depth comes from the subresource's own mip level, since a volume's lower levels have
        // fewer slices.
        region.back = static_cast<int32_t>(resource.GetMip(resource.GetMipLevel(subresource)).TexelDepth);
    }
    std::byte* destination = mapped.Data;
    const auto* source = static_cast<const std::byte*>(data);
    const auto left = static_cast<uint32_t>(region.left);
    const auto top = static_cast<uint32_t>(region.top);
    const auto width = static_cast<uint32_t>(region.right - region.left);
    const auto rows = static_cast<uint32_t>(region.bottom - region.top);
    switch (description.Dimension) {
    case D3D10DDIRESOURCE_BUFFER:
    case D3D11DDIRESOURCE_BUFFEREX:
        // For buffers, left and width are byte counts and are used without the element size.
        std::memcpy(destination + left, source, width);
        return S_OK;
    case D3D10DDIRESOURCE_TEXTURE1D:
        std::memcpy(destination + size_t{left} * bits / 8, source, size_t{width} * bits / 8);
        return S_OK;
    case D3D10DDIRESOURCE_TEXTURE2D:
    case D3D10DDIRESOURCE_TEXTURECUBE:
        Plinth::MemCopy2D(destination + size_t{left} * bits / 8 + size_t{top} * mapped.RowPitch, mapped.RowPitch,
                          source, rowPitch, size_t{width} * bits / 8, rows);
        return S_OK;
    case D3D10DDIRESOURCE_TEXTURE3D:
        destination += size_t{left} * bits / 8 + size_t{top} * mapped.RowPitch +
                       size_t{static_cast<uint32_t>(region.front)} * mapped.DepthPitch;
        // A box from front 2 to back 5 writes three slices, beginning two depth pitches into the
        // mapping, while the source begins at its first slice. Each side advances by its own depth
        // pitch.
        for (int32_t slice = region.front; slice < region.back; ++slice) {
            Plinth::MemCopy2D(destination, mapped.RowPitch, source, rowPitch, size_t{width} * bits / 8, rows);
            destination += mapped.DepthPitch;
            source += depthPitch;
        }
        return S_OK;
    }
    return E_FAIL;
}

} // namespace D3D10
