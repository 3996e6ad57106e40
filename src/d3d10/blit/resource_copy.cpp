/*
 * Copies whole resources, subresource regions, upload rows, buffer ranges and structure counts,
 * mostly by drawing rectangles whose pixel program reads the source and writes the destination.
 * The public copies pick a method, and CopyRegion sends the work to the CPU, a raw copy, the clear
 * processor or a draw. The drawing paths all do the same: open a blit scope, make a read and a
 * written surface handle, build one rectangle and pass both to DrawSliceBatches, then unbind and
 * release. Helpers without a scope of their own, such as DrawSlice and CopyVolumeRun, count on
 * their caller's. A failed status travels back to CopyResource or CopySubresourceRegion, which
 * mark the device removed.
 */
#include "d3d10/blit/resource_copy.h"

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/transport/binding_tracker.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::Status;
using Orrin3D::SystemValue;

using Orrin3D::SliceKernel;

// Two vectors of four floats and two 32-bit slice numbers make 16 + 16 + 4 + 4 = 40 bytes. The
// draw uses this size as its stride, so padding or a new field must be matched in the element list
// below.
static_assert(sizeof(SCopyVertex) == 40);

// Position and texel are floats, while the two slice numbers stay integers and carry no system
// value. The order and formats must agree with what the geometry programs read.
constexpr SBlitVertexElement kCopyVertexElements[] = {
    {SystemValue::Position, DriverFormat::R32G32B32A32_FLOAT, offsetof(SCopyVertex, Position)},
    {SystemValue::TextureCoordinate, DriverFormat::R32G32B32A32_FLOAT, offsetof(SCopyVertex, Texel)},
    {SystemValue::None, DriverFormat::R32_UINT, offsetof(SCopyVertex, FirstSlice)},
    {SystemValue::None, DriverFormat::R32_UINT, offsetof(SCopyVertex, LastSlice)},
};

// A copy must return texels as they are, so the one sampler does not blend neighbours.
constexpr BlitFilter kCopySamplers[] = {BlitFilter::Point};

// A raw copy sees compressed blocks as texels of two 32-bit words.
constexpr uint32_t kRawTexelBytes = 8;
// A 64-bit block is one of these texels and a 128-bit block is two side by side, which is where
// the horizontal scale of the raw copies comes from.
constexpr SRawTexel kRawBlockTexel = {DriverFormat::R32G32_UINT, kRawTexelBytes};
// Three-component texels are three words each.
constexpr uint32_t kThreeComponentBits = 96;
constexpr SRawTexel kRawWordTexel = {DriverFormat::R32_UINT, 4};

// A view in a one-word format three times as wide would not find the rows, slices and levels where the layout of the
// wider texels puts them, so three-component texels are copied through raw views of each slice.
bool AreThreeComponentPair(const CResource& destination, const CResource& source)
{
    // Both sides must have 96 bits per element. If only one had, the two raw views would not hold
    // the same number of words per texel.
    return GetFormatInfo(source.GetFormat()).BitsPerElement == kThreeComponentBits &&
           GetFormatInfo(destination.GetFormat()).BitsPerElement == kThreeComponentBits;
}

// Depth and stencil are not drawn: the clear processor copies them with whatever the surfaces keep beside them.
bool IsDepthStencilResource(const CResource& resource)
{
    // A staging resource is left out even if it carries the depth-stencil flag, so it goes through
    // the ordinary paths.
    const SResourceDescription& description = resource.Description();
    return description.Has(D3D10_DDI_BIND_DEPTH_STENCIL) && description.Usage != D3D10_DDI_USAGE_STAGING;
}

D3D10_DDI_BOX WholeSubresource(const CResource& resource, uint32_t subresource)
{
    // The box is half open and in texels, also for compressed formats: callers turn it into blocks
    // before they build a rectangle. The size is that of the mip level, so the depth of a volume
    // shrinks with the level while array slices do not appear here at all.
    const D3D10DDI_MIPINFO& mip = resource.GetMip(resource.GetMipLevel(subresource));
    return {0,
            0,
            0,
            static_cast<int32_t>(mip.TexelWidth),
            static_cast<int32_t>(mip.TexelHeight),
            static_cast<int32_t>(mip.TexelDepth)};
}

// Whether the CPU can reach the memory of a resource through a map.
bool IsMappable(const CResource& resource)
{
    return resource.Description().MapFlags != 0;
}

// The unsigned integer format of each element size, through which a copy moves bits unchanged.
std::optional<DriverFormat> IntegerFormatOfSize(uint32_t bytes)
{
    // Sizes that are not listed, such as the 12 bytes of a three-component texel, give no format.
    // Callers must treat that as a copy that cannot be made this way.
    constexpr std::pair<uint32_t, DriverFormat> kFormats[] = {
        {1, DriverFormat::R8_UINT},     {2, DriverFormat::R16_UINT},           {4, DriverFormat::R32_UINT},
        {8, DriverFormat::R32G32_UINT}, {16, DriverFormat::R32G32B32A32_UINT},
    };
    const auto* found = std::ranges::find(kFormats, bytes, &std::pair<uint32_t, DriverFormat>::first);
    return found == std::end(kFormats) ? std::nullopt : std::optional(found->second);
}

// The program that reads one slice of the source, or every slice of a mip level, each rectangle at the slice that the
// geometry stage gives it.
CopyProgram ProgramFor(const CResource& source, bool everySlice)
{
    // Cubes fall into the default case and are read as 2D slices. A volume has one program for
    // both cases, because its depth slice is already a coordinate of the texel and needs no array
    // view.
    const SResourceDescription& description = source.Description();
    switch (description.Dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
        return everySlice ? CopyProgram::Texture1DArray : CopyProgram::Texture1D;
    case D3D10DDIRESOURCE_TEXTURE3D:
        return CopyProgram::Texture3D;
    default:
        if (description.SampleCount > 1) {
            return everySlice ? CopyProgram::Texture2DArrayMultisampled : CopyProgram::Texture2DMultisampled;
        }
        return everySlice ? CopyProgram::Texture2DArray : CopyProgram::Texture2D;
    }
}

// Where the geometry stage writes the slice into the texture coordinate: y for a 1D array, z for the others.
SliceKernel ArrayKernelFor(const CResource& source)
{
    // Volumes also get CopyTwoD, since their depth slice is read from z just as an array slice is.
    return source.Description().Dimension == D3D10DDIRESOURCE_TEXTURE1D ? SliceKernel::CopyOneD : SliceKernel::CopyTwoD;
}

bool IsVolume(const CResource& resource)
{
    return resource.Description().Dimension == D3D10DDIRESOURCE_TEXTURE3D;
}

bool IsCube(const CResource& resource)
{
    return resource.Description().Dimension == D3D10DDIRESOURCE_TEXTURECUBE;
}

// The array slices of a cube resource count faces, so slice / 6 is the cube and slice % 6 its
// face: slice 8 is face 2 of cube 1.
constexpr uint32_t kFacesPerCube = 6;

// The direction from a cube's centre through the point (s, t) of a face, both from -0.5 to 0.5 across it.
std::array<float, 3> DirectionOnFace(uint32_t face, float s, float t)
{
    // The faces follow the Direct3D order +X, -X, +Y, -Y, +Z, -Z. The main axis has length 0.5 and
    // the others never exceed it while s and t stay in range, so the lookup stays on the wanted
    // face. For a fixed face the result is linear in s and t, so it may be computed at the corners
    // and interpolated. The centre of face 0 gives (0.5, 0, 0).
    switch (face) {
    case 0:
        return {0.5f, -t, -s};
    case 1:
        return {-0.5f, -t, s};
    case 2:
        return {s, 0.5f, t};
    case 3:
        return {s, -0.5f, -t};
    case 4:
        return {s, -t, 0.5f};
    default:
        return {-s, -t, -0.5f};
    }
}

// The slices of one mip level that both resources have: array slices and cube faces, or depth slices.
uint32_t SharedSliceCount(const CResource& destination, const CResource& source, uint32_t mip)
{
    // The depth of a volume must be taken at the level, as it halves from level to level: 16
    // slices at level 0 are 4 at level 2. The array size is the same for every level.
    if (IsVolume(source)) {
        return std::min(destination.GetMip(mip).TexelDepth, source.GetMip(mip).TexelDepth);
    }
    return std::min(destination.Description().ArraySize, source.Description().ArraySize);
}

} // namespace

// Gives back either a fully initialised object or null with false, never a half-built one.
bool CResourceCopy::Create(CDevice& device, CRef<CResourceCopy>& copy)
{
    copy = Plinth::MakeRef<CResourceCopy>(device);
    // The pass draws flat rectangles whose corner order should not matter, so culling is off.
    const SBlitSetup setup = {.Cull = Orrin3D::CullMode::None, .SetsDepthBias = true, .Elements = kCopyVertexElements};
    // Without a vertex limit the slices of a copy cannot be batched.
    if (!copy || !copy->Initialize(kCopySamplers, setup) || copy->GetGeometryVertexLimit() == 0) {
        copy = nullptr;
        return false;
    }
    return true;
}

// Draws a mip level at a time where it can, so that an array of 10 slices and 4 levels takes 4
// passes instead of 40. Buffers, depth-stencil resources and the other methods go one subresource
// at a time. The first failure ends the copy, and the levels or slices done before it keep their
// new contents.
void CResourceCopy::CopyResource(CResource& destination, CResource& source)
{
    if (ValidateResourceCopy(&destination, &source) != S_OK) {
        return;
    }
    const CopyMethod method = ChooseCopyMethod(source, destination, false, GetDevice().GetCopyEnvironment());
    // Buffers and depth-stencil resources are kept out because CopyMipLevel makes texture views of
    // both sides without testing for them. CopyRegion does test, and finds another way for each.
    const bool drawn = method == CopyMethod::Shaders && !source.Description().IsBuffer() &&
                       !destination.Description().IsBuffer() && !IsDepthStencilResource(source) &&
                       !IsDepthStencilResource(destination);
    if (drawn) {
        for (uint32_t mip = 0; mip < source.Description().MipCount; ++mip) {
            if (const Status status = CopyMipLevel(destination, source, mip); Failed(status)) {
                ReportFailure(status);
                return;
            }
        }
        return;
    }
    // Every mip level and slice, whatever the method.
    for (uint32_t subresource = 0; subresource < source.GetSubresourceCount(); ++subresource) {
        // The same index serves both sides, which relies on the two resources numbering their mip
        // levels and slices alike. The null box stands for the whole subresource.
        if (const Status status = CopyRegion(method, destination, subresource, 0, 0, 0, source, subresource, nullptr);
            Failed(status)) {
            ReportFailure(status);
            return;
        }
    }
}

void CResourceCopy::CopySubresourceRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                          uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                          const D3D10_DDI_BOX* box)
{
    const CopyMethod method = ChooseCopyMethod(source, destination, true, GetDevice().GetCopyEnvironment());
    // The status is not returned to the caller, so ReportFailure is the one place where a failed
    // region copy leaves a trace. An empty region returns success and changes nothing.
    ReportFailure(CopyRegion(method, destination, destinationSubresource, x, y, z, source, sourceSubresource, box));
}

// A copy that was not done would leave its destination as it was while the application goes on as if it had been.
// The copy's entry has no result and may report only a removed device, so work lost for want of memory gives the
// device up (Direct3D 11.3, 5.9.5.4), as the copies that a switching device's workers make do.
void CResourceCopy::ReportFailure(Status status) const
{
    // The kind of failure is not looked at: a handle that could not be made and a program that
    // does not exist have the same effect here.
    if (Failed(status)) {
        GetDevice().MarkRemoved();
    }
}

// A buffer is drawn into a buffer in chunks unless the method asks for the CPU, which the immediate device takes for
// constant buffers and for copies between a buffer and a texture. Textures that the CPU can reach on both sides are
// copied through maps; every other copy is drawn, for the CPU cannot address the memory of the processor's own
// textures. On a deferred context, where nothing can be mapped, buffers are always drawn into buffers, and not copied
// to or from textures.
Status CResourceCopy::CopyRegion(CopyMethod method, CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                 uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                 const D3D10_DDI_BOX* box)
{
    const bool buffers = source.Description().IsBuffer() || destination.Description().IsBuffer();
    const bool bothBuffers = source.Description().IsBuffer() && destination.Description().IsBuffer();
    // Both sides must be mappable, since the CPU copy has to read one and write the other. One
    // mappable side leaves the copy to the shaders.
    const bool mapped = method == CopyMethod::Cpu && IsMappable(source) && IsMappable(destination);
    CDevice& device = GetDevice();
    // For buffers the width of level 0 is the size in bytes. The range is cut to the room left in
    // the destination, and the inner min calls keep the unsigned subtractions from wrapping. With
    // a box from 20 to 60, x = 80 and a destination of 100 bytes, 40 bytes are asked for, room is
    // 20, and 20 are copied. An x past the end gives room 0 and so a copy of nothing.
    if (bothBuffers && (device.IsDeferred() || method != CopyMethod::Cpu)) {
        const uint32_t end = box ? static_cast<uint32_t>(std::max(box->right, 0)) : source.GetMip(0).TexelWidth;
        const uint32_t left = box ? static_cast<uint32_t>(std::max(box->left, 0)) : 0;
        const uint32_t room = destination.GetMip(0).TexelWidth - std::min(x, destination.GetMip(0).TexelWidth);
        const uint32_t size = std::min(end - std::min(left, end), room);
        // A deferred context first offers the copy for recording as a constant buffer update. Only
        // if that is declined are the bytes drawn, so this test must come before the draw or the
        // copy would be made twice.
        if (device.IsDeferred() && device.RecordConstantBufferCopy(destination, x, source, left, size)) {
            return Status::Success;
        }
        return CopyBufferRegion(destination, x, source, left, size);
    }
    // Buffers are excluded because a raw copy needs the pitch and tile offsets of a texture
    // layout.
    if (method == CopyMethod::Raw && !buffers) {
        // A clone without memory of its own is laid out in the memory of the resource that it was made from.
        return CopyRawRegion(destination.GetMemoryOwner(), destinationSubresource, x, y, z, source.GetMemoryOwner(),
                             sourceSubresource, box);
    }
    // This test has to follow the buffer pair above, which has already taken the pairs that can be
    // drawn. What is left with a buffer in it is a buffer and a texture, or a pair for which the
    // method asks for the CPU.
    if (!device.IsDeferred() && (buffers || mapped)) {
        device.CopyRegionOnCpu(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
        return Status::Success;
    }
    return CopyRegionWithShaders(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
}

Status CResourceCopy::CopyRegionWithShaders(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                            uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                            const D3D10_DDI_BOX* box)
{
    CDevice& device = GetDevice();
    // A buffer paired with a texture on a deferred context arrives here from CopyRegion, since the
    // CPU path is closed to it. There is no program for such a pair, so it fails.
    if (source.Description().IsBuffer() || destination.Description().IsBuffer()) {
        return Status::Failed;
    }
    // One side with depth or stencil is enough to take this path. Whole subresources are copied
    // and the box and offsets are not read, in keeping with Direct3D 10, which allows no partial
    // copies of depth-stencil resources.
    if (IsDepthStencilResource(source) || IsDepthStencilResource(destination)) {
        Orrin3D::CSurfaceResource* to = Orrin3D::AsSurface(&destination.GetHardwareResource());
        Orrin3D::CSurfaceResource* from = Orrin3D::AsSurface(&source.GetHardwareResource());
        if (!to || !from) {
            return Status::Failed;
        }
        const Orrin3D::SSubresource target = {*to, destination.GetMipLevel(destinationSubresource),
                                              destination.GetArraySlice(destinationSubresource)};
        const Orrin3D::SSubresource copied = {*from, source.GetMipLevel(sourceSubresource),
                                              source.GetArraySlice(sourceSubresource)};
        const uint32_t bits = GetFormatInfo(source.GetFormat()).BitsPerElement;
        // The lambda captures by reference, so target, copied and bits must stay alive until the
        // call returns.
        return device.RetryAfterFlush(
            [&] { return device.GetContext().GetClearProcessor().CopySubresourceRaw(target, copied, bits); });
    }
    return DrawRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
}

Status CResourceCopy::CopyTwinRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                     uint32_t z, CResource& source, uint32_t sourceSubresource,
                                     const D3D10_DDI_BOX& box)
{
    // Goes straight to the draw, past the choice of method and the tests for buffers and
    // depth-stencil resources. The caller must have ruled those out.
    return DrawRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, &box);
}

Status CResourceCopy::DrawRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                 uint32_t z, CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box)
{
    CDevice& device = GetDevice();
    D3D10_DDI_BOX region = box ? *box : WholeSubresource(source, sourceSubresource);
    // Each side is converted by its own format, so that a block of a compressed texture can meet
    // one texel of an uncompressed one. With 4 x 4 blocks, a source box from 0 to 64 becomes 0 to
    // 16. From here on all coordinates are in elements.
    ConvertBoxToBlockUnits(source.GetFormat(), region);
    ConvertSizeToBlockUnits(destination.GetFormat(), x, y);
    // An empty or inverted box is a successful copy of nothing. The test stands before the casts
    // to unsigned, where a negative width would turn into a huge one, and before the scope touches
    // any state.
    if (region.right <= region.left || region.bottom <= region.top || region.back <= region.front) {
        return Status::Success;
    }
    const bool topLevels =
        source.GetMipLevel(sourceSubresource) == 0 && destination.GetMipLevel(destinationSubresource) == 0;
    const SCopyExtent extent = {destinationSubresource,
                                sourceSubresource,
                                x,
                                static_cast<uint32_t>(region.left),
                                static_cast<uint32_t>(region.right - region.left),
                                topLevels};
    const SCopyFormat format = ChooseCopyFormat(destination, source, extent, device.GetCopyEnvironment());

    // The scope lasts for the rest of the method and covers CopyVolumeRegion, DrawCubeRegion and
    // DrawSlice, none of which opens one.
    CBlitScope scope(*this);
    // A pair of volumes is drawn in batches, with the geometry stage choosing the depth slice.
    // Three-component pairs cannot join in, because their raw views show a single slice, so they
    // fall through to the loop at the end.
    if (IsVolume(source) && IsVolume(destination) && !AreThreeComponentPair(destination, source)) {
        return CopyVolumeRegion(destination, destinationSubresource, format, region, x, y, z, source,
                                sourceSubresource);
    }
    const bool sampledCubes = device.GetCopyEnvironment().CubesAsFloat && (IsCube(source) || IsCube(destination));
    // Cubes need their own path when the environment wants them read as floats, as the cube
    // program takes a direction instead of a texel position. It has to be tried before the plain
    // slice copy, which would accept the cube too.
    if (sampledCubes && !IsVolume(source) && !IsVolume(destination)) {
        return DrawCubeRegion(destination, destinationSubresource, source, sourceSubresource, format, region, x, y);
    }
    if (!IsVolume(source)) {
        // Into a volume the slice is the depth z.
        const uint32_t slice = IsVolume(destination) ? z : destination.GetArraySlice(destinationSubresource);
        return DrawSlice(destination, destinationSubresource, slice, source, sourceSubresource,
                         source.GetArraySlice(sourceSubresource), format, region, x, y);
    }
    // A volume into slices of another form, or into a volume slice by slice: one rectangle for each depth slice of
    // the box.
    for (int32_t slice = region.front; slice < region.back; ++slice) {
        RETURN_IF_FAILED(DrawSlice(destination, destinationSubresource, z + static_cast<uint32_t>(slice - region.front),
                                   source, sourceSubresource, static_cast<uint32_t>(slice), format, region, x, y));
    }
    return Status::Success;
}

Status CResourceCopy::CopyRawRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                    uint32_t z, CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box)
{
    constexpr uint32_t kRawTexelBits = kRawTexelBytes * 8;
    const uint32_t bits = std::min(GetFormatInfo(source.GetFormat()).BitsPerElement,
                                   GetFormatInfo(destination.GetFormat()).BitsPerElement);
    // Only elements made of whole 64-bit texels can be copied this way: 64 bits give scale 1, 128
    // bits give scale 2, and 96 bits fail here.
    if (bits % kRawTexelBits != 0) {
        return Status::Failed;
    }
    const uint32_t scale = bits / kRawTexelBits;
    D3D10_DDI_BOX region = box ? *box : WholeSubresource(source, sourceSubresource);
    ConvertBoxToBlockUnits(source.GetFormat(), region);
    ConvertSizeToBlockUnits(destination.GetFormat(), x, y);
    if (region.right <= region.left || region.bottom <= region.top || region.back <= region.front) {
        return Status::Success;
    }
    // A volume pair goes a depth slice at a time; the others have the one slice of their subresource.
    const bool volumes = IsVolume(source) && IsVolume(destination);
    // The depth range is read here, before the box is reset to a single slice below. A box from 4
    // to 7 gives three slices, beginning at source slice 4.
    const uint32_t slices = volumes ? static_cast<uint32_t>(region.back - region.front) : 1;
    const uint32_t firstSource = volumes ? static_cast<uint32_t>(region.front) : 0;
    region.front = 0;
    region.back = 1;
    CBlitScope scope(*this);
    for (uint32_t slice = 0; slice < slices; ++slice) {
        SRawOrigin from, to;
        CRef<Orrin3D::CSurfaceState> read =
            CreateRawSurfaceHandle(source, sourceSubresource, firstSource + slice, kRawBlockTexel, scale, from);
        CRef<Orrin3D::CSurfaceState> written =
            read ? CreateRawSurfaceHandle(destination, destinationSubresource, z + slice, kRawBlockTexel, scale, to)
                 : nullptr;
        // The status starts as a failure, so a handle that was not made ends the copy without a
        // branch of its own. The other drawing methods use the same pattern.
        Status status = Status::OutOfMemory;
        if (read && written) {
            const SCopyPass pass = {*read, *written, CopyProgram::Texture2D, std::nullopt, 1};
            const SCopyRectangle rectangle = MakeRectangle(region, static_cast<float>(scale), x, y, 0.0f);
            status = DrawSliceBatches(pass, ShiftRectangle(rectangle, from, to), 0, 0, false);
        }
        // Unbinding comes before the handles are released, so that the pipeline does not keep a
        // view that is going away. Both steps also run after a failed draw, and the status is
        // tested only afterwards, so no path leaves a pass bound.
        UnbindPass();
        ReleaseSurfaceHandle(read);
        ReleaseSurfaceHandle(written);
        RETURN_IF_FAILED(status);
    }
    return Status::Success;
}

// Makes a plain 2D view that begins at the tile holding one slice of a subresource, and reports in
// origin how far into the view the slice's first texel lies. The slice argument counts only for
// volumes; for arrays and cubes the subresource itself names the slice. Null means that no such
// view can be made.
CRef<Orrin3D::CSurfaceState> CResourceCopy::CreateRawSurfaceHandle(CResource& resource, uint32_t subresource,
                                                                   uint32_t slice, const SRawTexel& texel,
                                                                   uint32_t scale, SRawOrigin& origin)
{
    const SResourceDescription& description = resource.Description();
    const Tallow::ResourceInfo& layout = resource.GetLayout();
    const uint32_t mip = resource.GetMipLevel(subresource), arraySlice = resource.GetArraySlice(subresource);
    Tallow::OffsetRequest request = {.ArrayIndex = arraySlice, .MipLevel = mip};
    // The layout addresses a cube by cube index and face, not by a running slice: array slice 8
    // becomes index 1, face 2.
    if (description.Dimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        request.ArrayIndex = arraySlice / kFacesPerCube;
        request.CubeFace = arraySlice % kFacesPerCube;
    } else if (IsVolume(resource)) {
        request.ArrayIndex = 0;
        request.Slice = slice;
    }
    const Tallow::SSubresourceOffset place = Tallow::ResourceInfoGetOffset(layout, request);
    Orrin3D::CResource& hardware = resource.GetHardwareResource();
    // The offset within the tile is in bytes and has to fall on a whole texel, or the view would
    // cut texels in two. A layout without a pitch and a resource that is not a surface cannot be
    // viewed this way either.
    if (layout.RenderPitch == 0 || place.X % texel.Bytes != 0 || !Orrin3D::AsSurface(&hardware)) {
        return nullptr;
    }
    // The surface state places a view in steps of four texels and two rows from the tile where it begins, so the
    // view may begin a little before the subresource, and the copy's coordinates move by as much.
    constexpr uint32_t kTexelStep = 4, kRowStep = 2;
    const uint32_t texels = place.X / texel.Bytes;
    // With 8-byte texels, X = 48 bytes is texel 6: the view begins at texel 4 and origin.X is 2. Y
    // = 5 makes it begin at row 4 with origin.Y = 1. The caller must pass origin to
    // ShiftRectangle, or the copy lands that much off.
    origin = {texels % kTexelStep, place.Y % kRowStep};
    // A plain 2D view of the resource's own memory from the tile where the subresource begins, so that the resource
    // itself is what the copy reads and writes, with its fences.
    const uint32_t width = resource.GetSubresourceWidthInElements(subresource) * scale + origin.X;
    const uint32_t height = resource.GetSubresourceHeightInElements(subresource) + origin.Y;
    const Orrin3D::SImageViewDescription view = {
        .Format = texel.Format,
        .Range = {.Width = width, .Height = height, .OffsetX = texels - origin.X, .OffsetY = place.Y - origin.Y},
        .Offset = place.RenderOffset};
    CRef<Orrin3D::CSurfaceState> state;
    if (Failed(Orrin3D::CSurface2DState::Create(view, &hardware, state))) {
        return nullptr;
    }
    // Registered handles are given back with ReleaseSurfaceHandle once the pass is unbound, as
    // each caller does.
    return Register(std::move(state));
}

Status CResourceCopy::CopyVolumeRegion(CResource& destination, uint32_t destinationSubresource,
                                       const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x, uint32_t y,
                                       uint32_t z, CResource& source, uint32_t sourceSubresource)
{
    const uint32_t mip = destination.GetMipLevel(destinationSubresource);
    const uint32_t depth = destination.GetMip(mip).TexelDepth;
    const auto front = static_cast<uint32_t>(box.front), back = static_cast<uint32_t>(box.back);
    // A z beyond the last slice copies nothing and succeeds. The test also keeps depth - 1 - z
    // below from wrapping. The box must not be empty, for back - 1 relies on it; DrawRegion has
    // already turned empty boxes away.
    if (z >= depth) {
        return Status::Success;
    }
    // No further than the destination's last depth slice.
    const uint32_t last = std::min(back - 1, front + (depth - 1 - z));
    // A target view reaches no more slices than its extent field holds, so a deeper copy goes in runs, each written
    // through a view that begins at the run's first slice.
    const uint32_t run = State().Environment().Hardware.MaxArraySize;
    // With front 4, back 12, z = 5 and a depth of 8, last is 6, so slices 4 to 6 go to 5 to 7. For
    // the runs, 1200 slices and a limit of 512 give counts of 512, 512 and 176.
    for (uint32_t done = 0; done <= last - front; done += run) {
        const uint32_t count = std::min(run, last - front + 1 - done);
        RETURN_IF_FAILED(CopyVolumeRun(destination, mip, z + done, count, format, box, x, y, source, sourceSubresource,
                                       front + done));
    }
    return Status::Success;
}

// Slices [sourceSlice, sourceSlice + count) of the box go to slices [firstSlice, firstSlice + count) of the level.
Status CResourceCopy::CopyVolumeRun(CResource& destination, uint32_t mip, uint32_t firstSlice, uint32_t count,
                                    const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x, uint32_t y,
                                    CResource& source, uint32_t sourceSubresource, uint32_t sourceSlice)
{
    // The source view shows the whole level, so source slices are numbered from the level's first,
    // while the target view shows just this run.
    CRef<Orrin3D::CSurfaceState> read = CreateSurfaceHandle(source, sourceSubresource, format.Format, format.Scale);
    CRef<Orrin3D::CSurfaceState> written =
        read ? CreateMipHandle(destination, mip, firstSlice, firstSlice + count - 1, format.Format, format.Scale)
             : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        // The slice that the geometry stage sends each rectangle to counts from the view's first.
        const SCopyRectangle rectangle = MakeRectangle(box, format.Scale, x, y, 0.0f);
        // The two numberings differ, so the vertices carry both: the slice range names source
        // slices, and the last argument of the draw makes the position's depth count target slices
        // from 0.
        const SCopyPass pass = {*read, *written, CopyProgram::Texture3D, SliceKernel::CopyVolume, 1};
        status = DrawSliceBatches(pass, rectangle, sourceSlice, sourceSlice + count - 1, true);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

Status CResourceCopy::DrawCubeRegion(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                     uint32_t sourceSubresource, const SCopyFormat& format, const D3D10_DDI_BOX& box,
                                     uint32_t x, uint32_t y)
{
    const uint32_t sourceMip = source.GetMipLevel(sourceSubresource);
    const uint32_t sourceSlice = source.GetArraySlice(sourceSubresource);
    const uint32_t destinationMip = destination.GetMipLevel(destinationSubresource);
    const uint32_t destinationSlice = destination.GetArraySlice(destinationSubresource);
    // A cube is viewed whole, from its first face, because the program picks the face by
    // direction: slice 8 is read through the view that begins at slice 6. Another texture shows
    // just its one slice.
    CRef<Orrin3D::CSurfaceState> read =
        IsCube(source) ? CreateCubeHandle(source, sourceMip, sourceSlice - sourceSlice % kFacesPerCube, format.Format)
                       : CreateSliceHandle(source, sourceMip, sourceSlice, format.Format, format.Scale);
    CRef<Orrin3D::CSurfaceState> written;
    if (read) {
        // The faces of a cube are rendered as the slices of a 2D array: Ryss starts a cube target at face 0.
        const uint32_t cube = destinationSlice - destinationSlice % kFacesPerCube;
        written = IsCube(destination)
                      ? CreateMipHandle(destination, destinationMip, cube, cube + kFacesPerCube - 1, format.Format)
                      : CreateSliceHandle(destination, destinationMip, destinationSlice, format.Format, format.Scale);
    }
    Status status = Status::OutOfMemory;
    if (read && written) {
        SCopyRectangle rectangle = MakeRectangle(box, format.Scale, x, y, 0.0f);
        if (IsCube(source)) {
            // The texels' centres, which the rectangle's pixel centres meet.
            const auto width = static_cast<float>(source.GetSubresourceWidthInElements(sourceSubresource));
            const auto height = static_cast<float>(source.GetSubresourceHeightInElements(sourceSubresource));
            for (SCopyVertex& vertex : rectangle) {
                // The edges of a face 64 texels wide, 0 and 64, become -0.5 and 0.5, and the first
                // texel's centre at 0.5 becomes about -0.492. Dividing by the size of the whole
                // level, not of the box, keeps a partial box in its place on the face.
                const std::array<float, 3> direction = DirectionOnFace(
                    sourceSlice % kFacesPerCube, vertex.Texel[0] / width - 0.5f, vertex.Texel[1] / height - 0.5f);
                vertex.Texel = {direction[0], direction[1], direction[2], 0.0f};
            }
        }
        // The target view of a cube holds six slices, so a geometry program must send the
        // rectangle to the right one. Any other destination is viewed as a single slice and needs
        // none.
        const std::optional<SliceKernel> slices =
            IsCube(destination) ? std::optional(SliceKernel::SingleSlice) : std::nullopt;
        const uint32_t face = IsCube(destination) ? destinationSlice % kFacesPerCube : 0;
        const SCopyPass pass = {*read, *written, IsCube(source) ? CopyProgram::Cube : ProgramFor(source, false), slices,
                                destination.Description().SampleCount};
        // First and last are the same face, so exactly one rectangle is drawn into one slice. The
        // face counts from the view's first slice, not from that of the resource.
        status = DrawSliceBatches(pass, rectangle, face, face, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

Status CResourceCopy::CopySampledCubes(CResource& destination, CResource& source, uint32_t mip,
                                       const SCopyFormat& format)
{
    // All faces of a level have the same size, so the box of the first serves for every cube.
    const D3D10_DDI_BOX whole = WholeSubresource(source, source.GetSubresourceIndex(mip, 0));
    const uint32_t faces = std::min(destination.Description().ArraySize, source.Description().ArraySize);
    // Only cubes that both resources have in full are copied: 12 shared faces give passes at 0 and
    // 6.
    for (uint32_t first = 0; first + kFacesPerCube <= faces; first += kFacesPerCube) {
        CRef<Orrin3D::CSurfaceState> read = CreateCubeHandle(source, mip, first, format.Format);
        CRef<Orrin3D::CSurfaceState> written;
        if (read) {
            written = CreateMipHandle(destination, mip, first, first + kFacesPerCube - 1, format.Format);
        }
        Status status = Status::OutOfMemory;
        if (read && written) {
            // One rectangle serves all six faces of the cube. Its vertices keep plain texel
            // positions, unlike in DrawCubeRegion, so turning them into directions is left to the
            // geometry program.
            const SCopyPass pass = {*read, *written, CopyProgram::Cube, SliceKernel::CubeFaces, 1};
            status = DrawSliceBatches(pass, MakeRectangle(whole, 1.0f, 0, 0, 0.0f), 0, 0, false);
        }
        UnbindPass();
        ReleaseSurfaceHandle(read);
        ReleaseSurfaceHandle(written);
        RETURN_IF_FAILED(status);
    }
    return Status::Success;
}

Status CResourceCopy::CopyMipLevel(CResource& destination, CResource& source, uint32_t mip)
{
    const uint32_t sourceSubresource = source.GetSubresourceIndex(mip, 0);
    const uint32_t destinationSubresource = destination.GetSubresourceIndex(mip, 0);
    const D3D10_DDI_BOX whole = WholeSubresource(source, sourceSubresource);
    const SCopyExtent extent = {
        destinationSubresource, sourceSubresource, 0, 0, static_cast<uint32_t>(whole.right), mip == 0};
    const SCopyFormat format = ChooseCopyFormat(destination, source, extent, GetDevice().GetCopyEnvironment());
    // The number of the last shared slice, inclusive. Each resource must have at least one slice,
    // or the subtraction would wrap.
    const uint32_t last = SharedSliceCount(destination, source, mip) - 1;

    CBlitScope scope(*this);
    if (IsCube(source) && GetDevice().GetCopyEnvironment().CubesAsFloat) {
        return CopySampledCubes(destination, source, mip, format);
    }
    // One target view can hold MaxArraySize slices, numbered up to MaxArraySize - 1. With a limit
    // of 512, a level of 512 slices has last = 511 and still goes in one pass, while 513 slices go
    // in runs.
    if (IsVolume(source) && last >= State().Environment().Hardware.MaxArraySize) {
        return CopyVolumeRegion(destination, destinationSubresource, format, whole, 0, 0, 0, source, sourceSubresource);
    }
    CRef<Orrin3D::CSurfaceState> read = CreateMipHandle(source, mip, 0, last, format.Format, format.Scale);
    CRef<Orrin3D::CSurfaceState> written =
        read ? CreateMipHandle(destination, mip, 0, last, format.Format, format.Scale) : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        // One slice needs no geometry stage.
        const std::optional<SliceKernel> slices = last == 0 ? std::nullopt : std::optional(ArrayKernelFor(source));
        // The array program is used even for a single slice, since the views are made for a range
        // of slices. Both views begin at slice 0, so source and target slices have the same number
        // and the position needs no depth of its own.
        const SCopyPass pass = {*read, *written, ProgramFor(source, true), slices,
                                destination.Description().SampleCount};
        status = DrawSliceBatches(pass, MakeRectangle(whole, format.Scale, 0, 0, 0.0f), 0, last, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

Status CResourceCopy::DrawSlice(CResource& destination, uint32_t destinationSubresource, uint32_t destinationSlice,
                                CResource& source, uint32_t sourceSubresource, uint32_t sourceSlice,
                                const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x, uint32_t y)
{
    const bool volume = IsVolume(source);
    // A raw view shows one slice of its subresource: the depth slice where the subresource is a volume's level.
    const bool raw = AreThreeComponentPair(destination, source);
    // Raw views count whole words per texel, so the scale must be a whole number for this cast to
    // keep it.
    const auto scale = static_cast<uint32_t>(format.Scale);
    CRef<Orrin3D::CSurfaceState> read, written;
    SRawOrigin from, to;
    if (raw) {
        read = CreateRawSurfaceHandle(source, sourceSubresource, sourceSlice, kRawWordTexel, scale, from);
        written = read ? CreateRawSurfaceHandle(destination, destinationSubresource, destinationSlice, kRawWordTexel,
                                                scale, to)
                       : nullptr;
    } else {
        // A volume is read through a view of all its depth slices, the others through a view of the one slice.
        read = volume ? CreateSurfaceHandle(source, sourceSubresource, format.Format, format.Scale)
                      : CreateSliceHandle(source, source.GetMipLevel(sourceSubresource), sourceSlice, format.Format,
                                          format.Scale);
        // The slice passed in is used, not the one in the subresource index, so for a volume it is
        // the depth slice and the index supplies just the mip level.
        written = read ? CreateSliceHandle(destination, destination.GetMipLevel(destinationSubresource),
                                           destinationSlice, format.Format, format.Scale)
                       : nullptr;
    }
    Status status = Status::OutOfMemory;
    if (read && written) {
        // A raw view is plain 2D whatever the resource is, so it takes the 2D program even when
        // the source is a volume.
        const SCopyPass pass = {*read, *written, raw ? CopyProgram::Texture2D : ProgramFor(source, false), std::nullopt,
                                destination.Description().SampleCount};
        // A volume's view holds all its depth slices, so the slice has to travel in the texel's z:
        // slice 3 is passed as 3.0. In the other cases the view itself already selects the slice.
        const float slice = volume && !raw ? static_cast<float>(sourceSlice) : 0.0f;
        const SCopyRectangle rectangle = MakeRectangle(box, format.Scale, x, y, slice);
        // Only the raw path writes from and to. For ordinary views the shift relies on both
        // starting at zero.
        status = DrawSliceBatches(pass, ShiftRectangle(rectangle, from, to), 0, 0, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

// Builds three corners, bottom right, bottom left and top left; the fourth follows from them. The
// target has the same size as the source area, so each pixel centre meets one texel centre. Only x
// is scaled, because a wide element is split into texels side by side: a box 4 wide with scale 2
// and x = 8 covers texels 0 to 8 and pixels 16 to 24.
SCopyRectangle CResourceCopy::MakeRectangle(const D3D10_DDI_BOX& box, float scale, uint32_t x, uint32_t y,
                                            float sourceSlice)
{
    const float left = static_cast<float>(box.left) * scale, right = static_cast<float>(box.right) * scale;
    const auto top = static_cast<float>(box.top), bottom = static_cast<float>(box.bottom);
    const float x0 = static_cast<float>(x) * scale, y0 = static_cast<float>(y);
    const float x1 = x0 + right - left, y1 = y0 + bottom - top;
    return {{
        {{x1, y1, 0, 1}, {right, bottom, sourceSlice, 0}, 0, 0},
        {{x0, y1, 0, 1}, {left, bottom, sourceSlice, 0}, 0, 0},
        {{x0, y0, 0, 1}, {left, top, sourceSlice, 0}, 0, 0},
    }};
}

// The written origin moves the position and the read origin the texel, as the two views may begin
// at different distances before their subresources. The rectangle is a copy, so the caller's stays
// unshifted.
SCopyRectangle CResourceCopy::ShiftRectangle(SCopyRectangle rectangle, const SRawOrigin& read,
                                             const SRawOrigin& written)
{
    for (SCopyVertex& vertex : rectangle) {
        vertex.Position[0] += static_cast<float>(written.X);
        vertex.Position[1] += static_cast<float>(written.Y);
        vertex.Texel[0] += static_cast<float>(read.X);
        vertex.Texel[1] += static_cast<float>(read.Y);
    }
    return rectangle;
}

// Draws the rectangle into slices first to last, inclusive, in a single draw. Without a geometry
// program callers pass the same number for both, since each further rectangle would land on the
// same target.
Status CResourceCopy::DrawSliceBatches(const SCopyPass& pass, const SCopyRectangle& rectangle, uint32_t first,
                                       uint32_t last, bool advancesDepth)
{
    Orrin3D::CPixelShader* program = GetPixelShader(pass.Program);
    Orrin3D::CGeometryShader* slices = pass.Slices ? GetSliceProgram(*pass.Slices) : nullptr;
    // A program may be missing because it could not be built or because the interface does not
    // support it. This is tested before any state is set.
    if (!program || (pass.Slices && !slices) || last < first) {
        return Status::Failed;
    }
    const uint32_t samples = pass.Samples;
    // The mask has one bit for each sample: 2, 4 and 8 samples give 3, 15 and 255. A mask of 1
    // also switches multisampling off in the rasterizer, so both settings follow from this value
    // and stay in step.
    const uint32_t mask = samples == 2 || samples == 4 || samples == 8 ? (1u << samples) - 1 : 1;
    State().OutputMerger().SetSampleMask(mask);
    State().Rasterizer().SetMultisampleEnable(mask != 1, false);
    if (!BindPass(pass.Read, pass.Written, program, slices)) {
        return Status::Failed;
    }
    // Each rectangle emits three vertices into each of its slices.
    const uint32_t perRectangle = slices ? std::max(GetGeometryVertexLimit() / 3, 1u) : 1;
    // With a limit of 12 vertices each rectangle covers 4 slices, so slices 0 to 9 take 9 / 4 + 1
    // = 3 rectangles: 0 to 3, 4 to 7 and 8 to 9.
    const uint32_t rectangles = (last - first) / perRectangle + 1;
    std::vector<SCopyVertex> vertices;
    // The whole room is taken here, where running out of memory becomes a status. The push_back
    // calls below then never allocate and so cannot throw.
    RETURN_IF_FAILED(Orrin3D::CatchOutOfMemory([&] { vertices.reserve(size_t{3} * rectangles); }));
    for (uint32_t index = 0; index < rectangles; ++index) {
        const uint32_t from = first + index * perRectangle;
        for (SCopyVertex vertex : rectangle) {
            vertex.FirstSlice = from;
            vertex.LastSlice = std::min(from + perRectangle - 1, last);
            if (advancesDepth) {
                // Gives the target slice at which the rectangle begins, counted from the view's
                // first: with 4 slices each, the third rectangle begins at 8. FirstSlice cannot
                // serve for that, as it holds the source slice.
                vertex.Position[2] = std::trunc(vertex.Position[2]) + static_cast<float>(index * perRectangle);
            }
            vertices.push_back(vertex);
        }
    }
    return Draw(vertices.data(), sizeof(SCopyVertex), static_cast<uint32_t>(vertices.size()));
}

// Draws rows from an upload buffer into one slice of a level. Nothing is converted here, so x, y
// and the rows must already be in elements, which for compressed formats means blocks.
Status CResourceCopy::CopyFromUpload(const SUploadRows& rows, CResource& destination, uint32_t mip, uint32_t slice,
                                     uint32_t x, uint32_t y)
{
    // Compressed blocks land through a raw view of their subresource, for a view in another format would not find the
    // slices and levels below the first where the blocks' layout puts them.
    const bool blocks = IsAnyBlockCompressedFormat(destination.GetFormat());
    const uint32_t texelBytes = blocks ? kRawTexelBytes : rows.ElementBytes;
    const std::optional<DriverFormat> found = IntegerFormatOfSize(texelBytes);
    // Blocks of 8 and 16 bytes give scales 1 and 2. Other formats use the element size itself, so
    // their scale is 1, and a size without an integer format, such as 12 bytes, fails here.
    if (!found || rows.ElementBytes % texelBytes != 0) {
        return Status::Failed;
    }
    const DriverFormat format = *found;
    const uint32_t scale = rows.ElementBytes / texelBytes;
    // The upload buffer seen as a linear surface of the rows' pitch; the hardware resource only borrows its memory.
    const uint32_t height = (rows.FirstRow + rows.Height + 1) & ~1u;
    // The width comes from the pitch, not from the rows' own width, so that the padding at the end
    // of a row belongs to the surface. The height is rounded up to an even number: first row 3
    // with 4 rows makes 7, so 8.
    const Orrin3D::SSurfaceDescription surface = {.Allocation = rows.Upload.GetAllocationHandle(),
                                                  .Pitch = rows.Pitch,
                                                  .Size = static_cast<uint32_t>(rows.Upload.GetTotalByteSize()),
                                                  .Tiling = Orrin3D::Tiling::Linear,
                                                  .Width = rows.Pitch / texelBytes,
                                                  .Height = height,
                                                  .Usage = Orrin3D::Binding::PixelShaderResource};
    CRef<Orrin3D::CResource> memory;
    RETURN_IF_FAILED(Orrin3D::CSurface2DResource::Create(surface, memory));
    Orrin3D::SImageViewDescription view = {.Format = format};
    view.Range.Width = surface.Width;
    view.Range.Height = height;
    CRef<Orrin3D::CSurfaceState> state;
    RETURN_IF_FAILED(Orrin3D::CSurface2DState::Create(view, memory.Get(), state));

    // The returns above need no clean-up because nothing has been registered or bound yet. From
    // here on every path must reach the unbinding below.
    CBlitScope scope(*this);
    CRef<Orrin3D::CSurfaceState> read = Register(std::move(state));
    CRef<Orrin3D::CSurfaceState> written;
    SRawOrigin to;
    if (read && blocks) {
        const bool volume = IsVolume(destination);
        // The slices of a volume's level share one subresource, so there the slice is passed as a
        // depth slice. For arrays and cubes it is part of the subresource index instead.
        written = CreateRawSurfaceHandle(destination, destination.GetSubresourceIndex(mip, volume ? 0 : slice),
                                         volume ? slice : 0, kRawBlockTexel, scale, to);
    } else if (read) {
        written = CreateSliceHandle(destination, mip, slice, format);
    }
    Status status = Status::OutOfMemory;
    if (read && written) {
        // The surface begins at the start of the buffer, so the first row is skipped by the box's
        // top and not by an offset.
        const D3D10_DDI_BOX box = {0,
                                   static_cast<int32_t>(rows.FirstRow),
                                   0,
                                   static_cast<int32_t>(rows.Width),
                                   static_cast<int32_t>(rows.FirstRow + rows.Height),
                                   1};
        const SCopyPass pass = {*read, *written, CopyProgram::Texture2D, std::nullopt, 1};
        const SCopyRectangle rectangle = MakeRectangle(box, static_cast<float>(scale), x, y, 0.0f);
        // The upload surface is read from its own beginning, so only the destination's origin
        // moves the rectangle.
        status = DrawSliceBatches(pass, ShiftRectangle(rectangle, {}, to), 0, 0, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

Status CResourceCopy::CopyBufferRegion(CResource& destination, uint32_t destinationOffset, CResource& source,
                                       uint32_t sourceOffset, uint32_t size)
{
    // The limit is a number of elements, not of bytes, so a larger element lets one pass move
    // more.
    const uint32_t limit = GetBufferChunkLimit();
    CBlitScope scope(*this);
    while (size != 0) {
        // The element is chosen again for each chunk, because offsets and size change. If it is 16
        // for 100 bytes, one pass moves 6 elements or 96 bytes, and the next must choose a smaller
        // one for the last 4. The loop ends only because the element is never zero or larger than
        // the size, so each pass moves something.
        const uint32_t element = ChooseBufferCopyElement(sourceOffset, destinationOffset, size, limit);
        const uint32_t count = std::min(size / element, limit);
        CRef<Orrin3D::CSurfaceState> read = CreateBufferHandle(source, sourceOffset, element, count);
        CRef<Orrin3D::CSurfaceState> written =
            read ? CreateBufferHandle(destination, destinationOffset, element, count) : nullptr;
        Status status = Status::OutOfMemory;
        if (read && written) {
            // The chunk is drawn as a single row, one pixel for each element.
            const D3D10_DDI_BOX row = {0, 0, 0, static_cast<int32_t>(count), 1, 1};
            const SCopyPass pass = {*read, *written, CopyProgram::Buffer, std::nullopt, 1};
            status = DrawSliceBatches(pass, MakeRectangle(row, 1.0f, 0, 0, 0.0f), 0, 0, false);
        }
        UnbindPass();
        ReleaseSurfaceHandle(read);
        ReleaseSurfaceHandle(written);
        RETURN_IF_FAILED(status);
        // The count was rounded down from size / element, so the product never exceeds the size
        // and the subtraction cannot wrap. Chunks copied before a failure stay in the destination.
        size -= count * element;
        sourceOffset += count * element;
        destinationOffset += count * element;
    }
    return Status::Success;
}

CRef<Orrin3D::CSurfaceState> CResourceCopy::CreateBufferHandle(CResource& buffer, uint32_t offset, uint32_t bytes,
                                                               uint32_t count)
{
    const std::optional<DriverFormat> format = IntegerFormatOfSize(bytes);
    if (!format) {
        return nullptr;
    }
    // A constant buffer that takes slots of a block has its contents at the present slot.
    if (buffer.GetClass() == ResourceClass::ConstantBuffer) {
        // The class test above is what makes this cast valid. The slot offset is added to a byte
        // offset, and it is read at the time of the call, so the handle must not be kept after the
        // buffer moves to another slot.
        const auto& constants = static_cast<const CResourceConstantBuffer&>(buffer);
        offset += constants.IsRing() ? constants.GetSlotOffset() : 0;
    }
    return CreateBufferHandle(buffer.GetHardwareResource(), offset, *format, count);
}

CRef<Orrin3D::CSurfaceState> CResourceCopy::CreateBufferHandle(Orrin3D::CResource& buffer, uint32_t offset,
                                                               DriverFormat format, uint32_t count)
{
    CRef<Orrin3D::CSurfaceState> state;
    // Null stands for every failure here, and callers turn it into a status of their own.
    if (Failed(Orrin3D::CBufferState::Create(format, offset, count, &buffer, state))) {
        return nullptr;
    }
    return Register(std::move(state));
}

Status CResourceCopy::CopyStructureCount(CResource& destination, uint32_t offset, Orrin3D::CSurfaceState& source)
{
    // The count lives in the first word of a hidden buffer beside the view's own elements.
    Orrin3D::CBufferState* counter = nullptr;
    // The kind must be tested before the cast, as other surface states have no counter. A view
    // without a counter, or one whose counter has no resource, fails before the scope is opened.
    if (source.GetKind() == Orrin3D::ResourceKind::StructuredBuffer) {
        auto& structured = static_cast<Orrin3D::CStructuredBufferState&>(source);
        counter = structured.HasCounter() ? structured.GetCounterView() : nullptr;
    }
    if (!counter || !counter->GetResource()) {
        return Status::Failed;
    }
    CBlitScope scope(*this);
    // The counter is read through a fresh one-word view instead of its own, so that its format
    // matches the integer view of the destination and the bits pass unchanged. The destination
    // offset is in bytes.
    CRef<Orrin3D::CSurfaceState> read = CreateBufferHandle(*counter->GetResource(), 0, DriverFormat::R32_UINT, 1);
    CRef<Orrin3D::CSurfaceState> written = read ? CreateBufferHandle(destination, offset, 4, 1) : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        const D3D10_DDI_BOX word = {0, 0, 0, 1, 1, 1};
        const SCopyPass pass = {*read, *written, CopyProgram::Buffer, std::nullopt, 1};
        status = DrawSliceBatches(pass, MakeRectangle(word, 1.0f, 0, 0, 0.0f), 0, 0, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

uint32_t CResourceCopy::GetBufferChunkLimit()
{
    const Orrin3D::SHardwareDescription& hardware = State().Environment().Hardware;
    // A buffer is drawn as one row, so a chunk can be no wider than a surface or the drawing
    // rectangle. The rectangle's maximum is the last pixel and not a size, hence the 1: a maximum
    // of 8191 allows 8192 elements.
    return std::min(hardware.MaxSurfaceExtent, static_cast<uint32_t>(hardware.DrawingRectangle.Max) + 1);
}

// Programs are built on first use and kept by their number in the enum. A failed build stores
// nothing, so the next copy that needs the program tries again.
Orrin3D::CPixelShader* CResourceCopy::GetPixelShader(CopyProgram program)
{
    const auto variant = static_cast<uint32_t>(program);
    if (Orrin3D::CPixelShader* built = GetProgram(variant)) {
        return built;
    }
    // Direct3D 10.0 has no program for multisampled copies here, and the null makes
    // DrawSliceBatches fail before it changes any state.
    if (IsMultisampleCopy(program) && GetDevice().GetInterfaceFamily() == InterfaceFamily::Direct3D10_0) {
        return nullptr;
    }
    CRef<Orrin3D::CPixelShader> shader;
    if (Failed(Orrin3D::CPixelShader::Create(State().GetHighestShaderLevel(), shader)) ||
        Failed(BuildCopyProgram(program, *shader))) {
        return nullptr;
    }
    return StoreProgram(variant, std::move(shader));
}

} // namespace D3D10
