/*
 * Moves stencil between a separate plane of bytes and texels that hold depth and stencil together.
 * Each pass views one slice and level of the plane as R8_UINT, binds its textures, picks a cached
 * kernel and ends in DrawStencilPass, which draws one rectangle and then unbinds the target and
 * the textures. Merging and combining draw over the pixels of the combined surface, while
 * extraction and plane copies draw over the bytes of the plane. A copy between sample counts
 * chains the passes through two temporaries kept in the depth records: merge, then resolve or
 * copy, then extract.
 */
#include "orrin3d/context/clear/stencil_kernels.h"
#include "orrin3d/context/clear/tarv75_clear_processor.h"
#include "orrin3d/context/context.h"
#include "orrin3d/transport/private_resource.h"
#include "services/tallow/resource_info.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kOne = 0x3F800000; // 1.0f

// Keeps the bit pattern instead of converting the number: 2.0f becomes 0x40000000, not 2. The
// vertex attributes take these words and the shader reads them as floats.
uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// A surface without a layout of its own falls back on its parent's. The result is null when
// neither has one, so callers have to check it or rely on an earlier check.
const Tallow::ResourceInfo* LayoutOf(CSurfaceResource& surface)
{
    const Tallow::ResourceInfo* layout = surface.GetLayout();
    return layout ? layout : surface.GetParent().GetLayout();
}

// The copy vertices of a rectangle whose texture coordinate is the pixel itself.
SClearVertices PixelVertices(const SClearRectangle& rectangle, bool oneDimensional)
{
    SClearVertices vertices = BuildRectangleVertices(rectangle, oneDimensional);
    for (SClearVertex& vertex : vertices) {
        vertex.Position[2] = 1.0f;
    }
    return vertices;
}

} // namespace

// Finds where one slice and mip level begin inside the surface's memory. It fails without touching
// `place` when there is no layout or the layout has no render pitch.
Status CTarv_75ClearProcessor::GetAuxiliaryOffset(uint32_t slice, uint32_t mip, CSurfaceResource& surface,
                                                  Tallow::SSubresourceOffset& place)
{
    const Tallow::ResourceInfo* layout = LayoutOf(surface);
    if (!layout || layout->RenderPitch == 0) {
        return Status::Failed;
    }
    place = Tallow::ResourceInfoGetOffset(*layout, {.ArrayIndex = slice, .MipLevel = mip});
    return Status::Success;
}

// Makes a view of the stencil bytes of a single slice and level, usable both as a texture and as a
// render target. Since the view starts at that slice, kernels address it from (0, 0) and need no
// slice index for it.
Status CTarv_75ClearProcessor::CreateStencilPlaneBinding(CSurfaceResource& stencil, uint32_t slice, uint32_t mip,
                                                         CClearBinding& binding)
{
    // A stencil surface of a single level holds the stencil of one mip level of its depth surface, as on Welk.
    if (mip >= stencil.GetMipCount()) {
        // This has to come before the offset and the size are looked up, as both use the corrected
        // level. Asking a one-level surface for level 3 gives level 0.
        mip = 0;
    }
    Tallow::SSubresourceOffset place = {};
    RETURN_IF_FAILED(GetAuxiliaryOffset(slice, mip, stencil, place));
    // Not null here: GetAuxiliaryOffset has already failed if there was no layout.
    const Tallow::ResourceInfo* layout = LayoutOf(stencil);
    // The stencil surface's layout is that of the plane already: twice as wide and half as high as its pixels.
    const uint32_t width = Tallow::ResourceInfoGetMipWidth(*layout, mip);
    // The size counts bytes of the plane, not pixels: a block of 8 by 8 pixels is 16 wide and 4
    // high. ExtractStencil and CopyStencilPlane take their rectangles from this range.
    const uint32_t height = Tallow::ResourceInfoGetMipHeight(*layout, mip);
    // The byte offset alone does not always reach the start of the level, so the X and Y that
    // remain go into the range.
    const SImageViewDescription description = {
        .Format = DriverFormat::R8_UINT,
        .Range = {.Width = width, .Height = height, .OffsetX = place.X, .OffsetY = place.Y},
        .Offset = place.RenderOffset,
    };
    Plinth::CRef<CSurfaceState> view;
    RETURN_IF_FAILED(CSurface2DState::Create(description, &stencil, view));
    Plinth::CRef<CSurfaceState> acquired = State().AcquireResourceView(view.Get());
    if (!acquired) {
        return Status::OutOfMemory;
    }
    // The binding takes over the acquired reference, so the view lasts as long as the caller's
    // CClearBinding.
    binding = CClearBinding(State(), std::move(acquired));
    return Status::Success;
}

// Maps a pass and the shape of its surfaces to one slot of the kernel table, and builds the kernel
// when the slot is first used. `kernel` is null on return if the combination is refused.
Status CTarv_75ClearProcessor::GetStencilPassKernel(StencilPass pass, ResourceKind dimension, uint32_t bitsPerElement,
                                                    uint32_t samples, CPixelShader*& kernel)
{
    kernel = nullptr;
    const bool oneDimensional = dimension == ResourceKind::Surface1D;
    // Only 32 and 64 bits have kernels. Callers that treat every size other than 64 as 32 depend
    // on this check to turn the rest away. Cube surfaces share the two-dimensional kernels.
    if ((bitsPerElement != 32 && bitsPerElement != 64) ||
        (!oneDimensional && dimension != ResourceKind::Surface2D && dimension != ResourceKind::SurfaceCube)) {
        return Status::Failed;
    }
    const bool wide = bitsPerElement == 64, merge = pass == StencilPass::Merge;
    // Must agree with IsMultisampled in the kernel builder, which also knows only 4 and 8 samples.
    // Other counts use the single-sampled slots and get the single-sampled program.
    const bool multisampled = !oneDimensional && (samples == 4 || samples == 8);
    uint32_t index = 0;
    if (!multisampled) {
        // Slots 0 to 3 combine and 4 to 7 merge. A merge into a two-dimensional 64-bit surface
        // takes 4 + 2 + 1 = 7.
        index = (merge ? 4 : 0) + (oneDimensional ? 0 : 2) + (wide ? 1 : 0);
    } else {
        constexpr uint32_t kMultisampled = 8;
        // Slots 8 to 11 combine and 12 to 15 merge. A merge at 64 bits and 8 samples takes 8 + 4 +
        // 2 + 1 = 15. A new variant needs a slot that no other combination reaches, or one program
        // would be drawn in place of another.
        index = kMultisampled + (merge ? 4 : 0) + (wide ? 2 : 0) + (samples == 8 ? 1 : 0);
    }
    // A one-dimensional kernel keeps the sample count of its first use; it never has more than one.
    const SStencilKernelVariant variant = {oneDimensional, !wide, samples};
    const auto build = [&](ShaderLevel level, Plinth::CRef<CPixelShader>& built) {
        return merge ? BuildStencilMergeKernel(level, variant, built)
                     : BuildDepthStencilCombineKernel(level, variant, built);
    };
    return ProvideKernel(m_StencilKernels[index], build, kernel);
}

Status CTarv_75ClearProcessor::GetStencilMergeKernel(ResourceKind dimension, uint32_t bitsPerElement, uint32_t samples,
                                                     CPixelShader*& kernel)
{
    return GetStencilPassKernel(StencilPass::Merge, dimension, bitsPerElement, samples, kernel);
}

Status CTarv_75ClearProcessor::GetDepthStencilCombineKernel(ResourceKind dimension, uint32_t bitsPerElement,
                                                            uint32_t samples, CPixelShader*& kernel)
{
    return GetStencilPassKernel(StencilPass::Combine, dimension, bitsPerElement, samples, kernel);
}

// Extraction depends on the sample count alone, because the view's format puts the stencil in the
// same channel for 32-bit and 64-bit sources. Its three slots start at kExtractKernels and stand
// for one, four and eight samples.
Status CTarv_75ClearProcessor::GetStencilExtractKernel(uint32_t samples, CPixelShader*& kernel)
{
    const uint32_t index = kExtractKernels + (samples == 4 ? 1 : samples == 8 ? 2 : 0);
    const auto build = [&](ShaderLevel level, Plinth::CRef<CPixelShader>& built) {
        return BuildStencilExtractKernel(level, samples, built);
    };
    return ProvideKernel(m_StencilKernels[index], build, kernel);
}

// Draws the rectangle of `target` with a stencil kernel, the textures already bound.
Status CTarv_75ClearProcessor::DrawStencilPass(CSurfaceState& target, const SClearRectangle& rectangle,
                                               bool oneDimensional, float slice, const SChannelMask& channels,
                                               CPixelShader* kernel)
{
    // Callers bind their textures and choose the kernel beforehand; the state, target and vertices
    // are set here. `slice` reaches the kernel as part of the texture coordinate.
    CPublicStateProcessor& state = State();
    RETURN_IF_FAILED(
        SetClearState({.Tiled = target.GetResource() && target.GetResource()->GetTiling() != Tiling::Linear,
                       .CopyWithSlices = true,
                       .Target = &target,
                       .Channels = channels}));
    state.Bindings().SetPixelShader(kernel);
    SClearVertices vertices = PixelVertices(rectangle, oneDimensional);
    // The slice sits where an array load expects it: in the third component for two dimensions, in
    // the second for one. The kernels convert the coordinate to integers, so slice 3 travels as
    // 3.0f and arrives as 3.
    for (SClearVertex& vertex : vertices) {
        vertex.Attribute[oneDimensional ? 1 : 2] = FloatBits(slice);
    }
    if (!state.Bindings().SetRenderTargetView(&target, 0)) {
        return Status::NotReady;
    }
    // Comes after the textures and the target are bound and before the draw, so that it sees the
    // bindings the draw will use.
    state.ResolveResourceHazard();
    state.Bindings().SetGeometryShader(nullptr);
    // The status is held back so that the unbinding below happens whether or not the draw
    // succeeded.
    const Status status = DrawClearRectangle(vertices.data(), kClearVertexStride);
    // A surface drawn to here may be the texture of the next pass. CopyStencilBetweenSampleCounts
    // does just that with both of its temporaries, so neither target nor textures may stay bound.
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 1));
    return status;
}

// Writes whole combined texels into one slice of the destination, with depth from one surface and
// stencil from another. Unlike a merge, nothing of the old texel remains. The destination and the
// depth surface must either both be one-dimensional or neither: the vertices follow the depth
// surface and the kernel follows the destination.
Status CTarv_75ClearProcessor::CombineDepthStencil(CSurfaceResource& destination, uint32_t destinationMip,
                                                   uint32_t destinationSlice, CSurfaceResource& stencil,
                                                   CSurfaceResource& depth, uint32_t sourceMip, uint32_t sourceSlice,
                                                   uint32_t bitsPerElement)
{
    const bool thirtyTwo = bitsPerElement != 64;
    CPublicStateProcessor& state = State();
    // Declared before the bindings, so it is destroyed after them and still stands while they are
    // released.
    CRecordSwitch records(state, ClearRecord());
    CClearBinding target, depthView, plane;
    RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, destinationMip, destinationSlice, destinationSlice,
                                               thirtyTwo ? DriverFormat::R32_UINT : DriverFormat::R32G32_UINT, true,
                                               target));
    // A depth surface that keeps its stencil apart holds 32 bits of depth a texel, whatever the combined size.
    RETURN_IF_FAILED(CreateClearSurfaceBinding(depth, sourceMip, 0, depth.GetArraySize() - 1, DriverFormat::R32_UINT,
                                               true, depthView));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, sourceSlice, sourceMip, plane));
    if (!target || !depthView) {
        return Status::Failed;
    }
    // The rectangle comes from the target's view, so it covers the pixels of the destination's
    // level, not the bytes of the plane.
    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
    const bool oneDimensional = depth.GetKind() == ResourceKind::Surface1D;
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(
        GetDepthStencilCombineKernel(destination.GetKind(), bitsPerElement, stencil.GetSampleCount(), kernel));
    // The slots are fixed by the combine kernel: depth in 0, the plane in 1.
    static_cast<void>(state.Bindings().SetShaderResource(depthView.Get(), ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetShaderResource(plane.Get(), ShaderStage::Pixel, 1));
    // The depth view spans all slices, so the kernel needs the source slice to pick one. The
    // plane's view is already that of the slice.
    return DrawStencilPass(*target.Get(), rectangle, oneDimensional, static_cast<float>(sourceSlice),
                           {true, true, true, true}, kernel);
}

// Puts stencil into texels that already hold depth, leaving the depth as it is. The stencil has
// its own slice and level because the destination may be a one-level temporary that stands for a
// deeper level of the source.
Status CTarv_75ClearProcessor::MergeStencilSlice(CSurfaceResource& destination, uint32_t destinationSlice, uint32_t mip,
                                                 uint32_t bitsPerElement, CSurfaceResource& stencil,
                                                 uint32_t stencilSlice, uint32_t stencilMip)
{
    const bool thirtyTwo = bitsPerElement != 64;
    const bool oneDimensional = destination.GetKind() == ResourceKind::Surface1D;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding target, plane;
    // The format decides which part can be masked. As R8G8B8A8 the top byte of a 32-bit texel is a
    // channel of its own, the alpha; as R32G32 the second word of a 64-bit texel is the green.
    RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, mip, destinationSlice, destinationSlice,
                                               thirtyTwo ? DriverFormat::R8G8B8A8_UINT : DriverFormat::R32G32_UINT,
                                               true, target));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, stencilSlice, stencilMip, plane));
    if (!target) {
        return Status::Failed;
    }
    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetStencilMergeKernel(destination.GetKind(), bitsPerElement, stencil.GetSampleCount(), kernel));
    // The merge kernel reads nothing but the plane, so it sits in slot 0 here, not in slot 1 as
    // for a combine. For the same reason the slice passed below is 0.
    static_cast<void>(state.Bindings().SetShaderResource(plane.Get(), ShaderStage::Pixel, 0));
    // Only the stencil part of each texel changes.
    return DrawStencilPass(*target.Get(), rectangle, oneDimensional, 0.0f, {false, !thirtyTwo, false, thirtyTwo},
                           kernel);
}

// `lastSlice` is included: 5 merges six slices, 0 merges one. Slice and level are the same on both
// sides. The first failure ends the loop, and the slices before it stay merged.
Status CTarv_75ClearProcessor::MergeStencilPlane(CSurfaceResource& destination, uint32_t mip, uint32_t lastSlice,
                                                 uint32_t bitsPerElement, CSurfaceResource& stencil)
{
    for (uint32_t slice = 0; slice <= lastSlice; ++slice) {
        RETURN_IF_FAILED(MergeStencilSlice(destination, slice, mip, bitsPerElement, stencil, slice, mip));
    }
    return Status::Success;
}

// The reverse of a merge: the plane is the render target, and the kernel finds for each byte the
// pixel whose stencil belongs there.
Status CTarv_75ClearProcessor::ExtractStencil(CSurfaceResource& stencil, uint32_t slice, uint32_t mip,
                                              CSurfaceResource& source, uint32_t sourceMip, uint32_t sourceSlice,
                                              uint32_t bitsPerElement)
{
    // The 32-bit and 64-bit formats show the stencil as the second channel, which is the one the
    // extract kernel writes out.
    const DriverFormat format = bitsPerElement == 32   ? DriverFormat::X24_G8_UINT
                                : bitsPerElement == 64 ? DriverFormat::X32_G8X24_UINT
                                                       : DriverFormat::R8G8B8A8_UINT;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding texture, plane;
    // The view runs from slice 0 to the source slice, so the slice number can be used as the array
    // index without an adjustment.
    RETURN_IF_FAILED(CreateClearSurfaceBinding(source, sourceMip, 0, sourceSlice, format, true, texture));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, slice, mip, plane));
    if (!texture) {
        return Status::Failed;
    }
    const SImageRange* range = RangeOf(*plane.Get());
    // Covers the bytes of the plane. For a level of 8 by 8 pixels at one sample that is 16 by 4,
    // and each of the 64 bytes is drawn once.
    const SClearRectangle rectangle = {0, static_cast<float>(range->Width), 0, static_cast<float>(range->Height)};
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetStencilExtractKernel(stencil.GetSampleCount(), kernel));
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    return DrawStencilPass(*plane.Get(), rectangle, false, static_cast<float>(sourceSlice), {true, true, true, true},
                           kernel);
}

// Copies the bytes in the places they have, with no translation through pixels, because both
// planes use the same arrangement. That holds only for equal sample counts; others have to go
// through CopyStencilBetweenSampleCounts.
Status CTarv_75ClearProcessor::CopyStencilPlane(const SSubresource& destination, const SSubresource& source)
{
    const uint32_t samples = source.Surface.GetSampleCount();
    if (destination.Surface.GetSampleCount() != samples) {
        return Status::Failed;
    }
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding texture, target;
    RETURN_IF_FAILED(CreateStencilPlaneBinding(source.Surface, source.Slice, source.Mip, texture));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(destination.Surface, destination.Slice, destination.Mip, target));
    const SImageRange* range = RangeOf(*target.Get());
    const SClearRectangle rectangle = {0, static_cast<float>(range->Width), 0, static_cast<float>(range->Height)};
    CPixelShader* kernel = nullptr;
    // A multisampled plane is copied sample by sample.
    RETURN_IF_FAILED(GetPixelKernel(samples > 1 ? PixelKernel::CopyMultisampled : PixelKernel::CopyTwoD, kernel));
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    return DrawStencilPass(*target.Get(), rectangle, false, 0.0f, {true, true, true, true}, kernel);
}

// Both sides use level 0; only the slices are chosen by the caller.
Status CTarv_75ClearProcessor::CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice,
                                                    CSurfaceResource& source, uint32_t sourceSlice)
{
    return CopyStencilPlane({destination, 0, destinationSlice}, {source, 0, sourceSlice});
}

namespace {

// A temporary surface of 32-bit texels over the pixels of a stencil surface's mip level, with its samples.
Status ProvideTemporaryStencil(CPrivateResourceManager& resources, const CSurfaceResource& stencil, uint32_t mip,
                               Plinth::CRef<CSurfaceResource>& temporary)
{
    // An existing surface is returned without comparing its size or sample count. The reference
    // passed in must therefore belong to one level of one surface, as those in the depth records
    // do.
    if (temporary) {
        return Status::Success;
    }
    // One slice is enough, since the copies go slice by slice, so a cube gets a plain
    // two-dimensional surface. The size never drops below one: a width of 5 at level 3 gives 5 >>
    // 3 = 0 and is raised to 1.
    return CPrivate2DResource::Create(
        resources,
        {.Dimension = stencil.GetKind() == ResourceKind::Surface1D ? ResourceKind::Surface1D : ResourceKind::Surface2D,
         .Use = PrivateSurfaceUse::Color,
         .Width = std::max(stencil.GetWidth() >> mip, 1u),
         .Height = std::max(stencil.GetHeight() >> mip, 1u),
         .SampleCount = stencil.GetSampleCount(),
         .BitsPerElement = 32,
         .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
         .Tiling = Tiling::TileY},
        temporary);
}

} // namespace

// Gives the depth surface one texture with all its levels and slices, and lets the records of
// every level refer to it. The record of level 0 is the owner that decides whether it exists, so a
// surface without that record fails.
Status CTarv_75ClearProcessor::ProvideStencilTexture(CSurfaceResource& depth, uint32_t bitsPerElement)
{
    SDepthAuxiliaryRecord* first = FindDepthRecord(depth, 0);
    if (!first) {
        return Status::Failed;
    }
    // Only the call that creates the texture uses `bitsPerElement`; later calls keep what is
    // there.
    if (!first->StencilTexture) {
        RETURN_IF_FAILED(CPrivate2DResource::Create(m_Context.GetResourceManager(),
                                                    {.Dimension = depth.GetKind(),
                                                     .Use = PrivateSurfaceUse::Color,
                                                     .Width = depth.GetWidth(),
                                                     .Height = depth.GetHeight(),
                                                     .SampleCount = depth.GetSampleCount(),
                                                     .ArraySize = depth.GetArraySize(),
                                                     .MipCount = depth.GetMipCount(),
                                                     .BitsPerElement = bitsPerElement,
                                                     .Usage = Binding::RenderTarget | Binding::AnyShaderResource,
                                                     .Tiling = Tiling::TileY},
                                                    first->StencilTexture));
    }
    // Runs on each call, so a record that appeared after the texture was created is brought in
    // line too. Levels without a record are skipped.
    for (uint32_t mip = 1; mip < depth.GetMipCount(); ++mip) {
        if (SDepthAuxiliaryRecord* record = FindDepthRecord(depth, mip)) {
            record->StencilTexture = first->StencilTexture;
        }
    }
    return Status::Success;
}

// The stencil goes into the top byte of a texel in a surface of the source's sample count, from there into one of
// the destination's, and back out into the destination's plane. The temporaries hold 32-bit texels whatever the
// depth surfaces' element size.
Status CTarv_75ClearProcessor::CopyStencilBetweenSampleCounts(const SSubresource& destination,
                                                              SDepthAuxiliaryRecord& destinationRecord,
                                                              const SSubresource& source,
                                                              SDepthAuxiliaryRecord& sourceRecord)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    // Both temporaries are provided before the first draw, so running out of memory here leaves
    // the destination's plane unchanged.
    RETURN_IF_FAILED(ProvideTemporaryStencil(resources, source.Surface, source.Mip, sourceRecord.TemporaryStencil));
    RETURN_IF_FAILED(
        ProvideTemporaryStencil(resources, destination.Surface, destination.Mip, destinationRecord.TemporaryStencil));
    CSurfaceResource& gathered = *sourceRecord.TemporaryStencil;
    CSurfaceResource& spread = *destinationRecord.TemporaryStencil;
    // Fills only the alpha of the temporary. Its other three bytes are not set here and do not
    // matter, because the extraction at the end reads nothing but the stencil byte.
    RETURN_IF_FAILED(MergeStencilSlice(gathered, 0, 0, 32, source.Surface, source.Slice, source.Mip));
    // The stencil is an integer: a resolve takes the mean in a normalised format, where the mean of equal samples is
    // exact, and a surface of one sample is copied into every sample.
    if (gathered.GetSampleCount() > 1) {
        RETURN_IF_FAILED(ResolveSubresource({spread, 0, 0}, {gathered, 0, 0}, DriverFormat::R8G8B8A8_UNORM));
    } else {
        RETURN_IF_FAILED(CopyColorSurface(spread, gathered, DriverFormat::R8G8B8A8_UINT));
    }
    // The temporary has one level and one slice, so the source is 0 and 0, while the destination
    // keeps its own. At 32 bits the stencil is read from the byte that the merge wrote.
    return ExtractStencil(destination.Surface, destination.Slice, destination.Mip, spread, 0, 0, 32);
}

} // namespace Orrin3D
