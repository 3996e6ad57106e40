/*
 * Clears depth and stencil with rectangle draws, fast through hierarchical depth where alignment
 * and the level's record allow it, and copies, stretches and resolves surfaces with pixel kernels.
 * ClearDepthStencil updates validity in the SDepthAuxiliaryRecord, writes out a pending value that
 * would be lost, draws the rectangles and then stores the new clear value, which later resolves
 * and clears read. The copying methods only fill in an SCopyDraw; DrawCopy binds the surfaces,
 * obtains the kernel and draws. Both paths work in the clear record selected by CRecordSwitch and
 * undo their bindings before leaving it. Copy kernels are held in m_CopyKernels until the
 * destructor releases them.
 */
#include "orrin3d/context/clear/welk_clear_processor.h"

#include "orrin3d/context/clear/ryss_clear_processor.h"
#include "orrin3d/context/context.h"

#include <algorithm>
#include <vector>

namespace Orrin3D {
namespace {

constexpr uint32_t kOne = 0x3F800000; // 1.0f
constexpr uint32_t kAllSamples = 0xFFFFFFFF;

// Drops the fraction toward zero, so the alignment helpers below work on whole pixels: an edge at
// 8.75 counts as 8.
int32_t Truncated(float edge)
{
    return static_cast<int32_t>(edge);
}

// Rounds up to a multiple of the step, which must not be zero. With a step of 8, 13 becomes (13 +
// 7) / 8 * 8 = 16, and 16 stays 16. The step is made signed so that a negative edge is not
// converted to a huge unsigned number in the arithmetic.
float AlignUp(float edge, uint32_t step)
{
    const int32_t value = Truncated(edge);
    const auto size = static_cast<int32_t>(step);
    return static_cast<float>((value + size - 1) / size * size);
}

// The integer division discards the remainder: with a step of 8, 13 becomes 1 * 8 = 8.
float AlignDown(float edge, uint32_t step)
{
    const auto size = static_cast<int32_t>(step);
    return static_cast<float>(Truncated(edge) / size * size);
}

bool IsAligned(float edge, uint32_t step)
{
    return Truncated(edge) % static_cast<int32_t>(step) == 0;
}

// Every depth clear leaves its value as the level's clear value, fast or not: a later clear of the same value has no
// earlier one to write out first, and a fast clear of the stencil alone draws the depth that the level holds. Only a
// fast clear leaves blocks in the hierarchical depth for a resolve to write out, so only it moves their rectangle.
void RecordDepthClear(SDepthAuxiliaryRecord& record, const SClearRectangle& rectangle, float depth, bool fast)
{
    record.FastClearDepth = depth;
    if (fast) {
        record.FastClearRectangle = {rectangle.Left, rectangle.Right, rectangle.Top, rectangle.Bottom};
    }
    record.ResolveNeeded = true;
}

} // namespace

Status CWelkClearProcessor::Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
    return CreateObject<CWelkClearProcessor>(processor, context);
}

Status CWelkClearProcessor::Initialize()
{
    const Status status = CTarv_75ClearProcessor::Initialize();
    // The pixel block for a single-sampled surface; GetFastClearAlignment derives the other cases
    // from it. It is stored whatever status the base returned, and that status alone is reported.
    constexpr SFastClearAlignment kWelkAlignment = {8, 4};
    m_FastClearAlignment = kWelkAlignment;
    return status;
}

// The plain clear kernel serves only a tiled target with all channels written; a channel mask or a
// linear target each lead to the masked kernel.
Status CWelkClearProcessor::GetClearKernel(bool allChannels, bool tiled, CPixelShader*& kernel)
{
    return GetPixelKernel(allChannels && tiled ? PixelKernel::Clear : PixelKernel::ClearMasked, kernel);
}

CTarv_75ClearProcessor::SFastClearAlignment CWelkClearProcessor::GetFastClearAlignment(const CSurfaceResource& surface,
                                                                                       const CSurfaceState* view) const
{
    // The order matters: the 16-bit widening comes first and the sample count then divides the
    // result. A 4-sample surface gets 4 by 2 from 8 by 4, but 8 by 2 from the widened 16 by 4.
    SFastClearAlignment alignment = m_FastClearAlignment;
    // The widening depends on the view's format, so a caller that passes no view gets the
    // alignment without it.
    if (view && Has(Platform::Workaround::WideFastClearOf16BitDepth) && view->GetFormat() == DriverFormat::R16_UNORM) {
        constexpr uint32_t kSixteenBitWidth = 16;
        alignment.Width = kSixteenBitWidth;
    }
    if (surface.GetKind() == ResourceKind::Surface2D) {
        const uint32_t samples = surface.GetSampleCount();
        if (samples == 2 || samples == 4) {
            alignment = {alignment.Width / 2, alignment.Height / 2};
        } else if (samples == 8) {
            // Eight samples quarter the width but only halve the height, so 8 by 4 becomes 2 by 2.
            alignment = {alignment.Width / 4, alignment.Height / 2};
        }
    }
    return alignment;
}

void CWelkClearProcessor::SetDepthClearOperation(bool enable, bool setsValue, float value, const CSurfaceState* view)
{
    CPublicStateProcessor& state = State();
    if (enable) {
        state.OutputMerger().SetSampleMask(kAllSamples);
    }
    // The value is programmed together with the view's format, so without a view the earlier value
    // stays in place and only the enable below changes.
    if (setsValue && view) {
        state.Pipeline().SetDepthClearValue(value, view->GetFormat());
    }
    state.Pipeline().SetDepthClearEnable(enable);
}

void CWelkClearProcessor::SetDepthResolveMode(ResolveMode mode)
{
    // Both switches are written on each call, so at most one resolve is on at a time and
    // ResolveMode::None turns both off.
    CPipelineSetters pipeline = State().Pipeline();
    pipeline.SetDepthResolveEnable(mode == ResolveMode::Depth);
    pipeline.SetHierarchicalDepthResolveEnable(mode == ResolveMode::HierarchicalDepth);
}

// Works out the row at which each viewed slice starts when slices are stacked in one surface, and
// allows a fast clear only if all those rows are multiples of 4. A view without a range or a
// surface is refused.
bool CWelkClearProcessor::SliceRowsAllowFastClear(const CSurfaceState& view) const
{
    const SImageRange* range = RangeOf(view);
    const CSurfaceResource* surface = SurfaceOf(view);
    if (!range || !surface) {
        return false;
    }
    constexpr uint32_t kLastCheckedMip = 2;
    const uint32_t mip = range->FirstMip;
    if (mip > kLastCheckedMip) {
        return false;
    }
    // The first slice of level 0 starts at row 0, which is a multiple of 4 for any height.
    if (mip == 0 && range->FirstSlice == 0 && range->LastSlice == 0) {
        return true;
    }
    const ResourceKind kind = surface->GetKind();
    // Kinds without a height of their own count as one row, which evenUp turns into 2 rows for
    // level 0 and 2 for level 1, a pitch of 26.
    const uint32_t height =
        kind == ResourceKind::Surface2D || kind == ResourceKind::Surface3D || kind == ResourceKind::SurfaceCube
            ? surface->GetHeight()
            : 1;
    const auto evenUp = [](uint32_t value) { return (value + 1) & ~1u; };
    const uint32_t levelZeroRows = evenUp(height);
    // Halving can reach zero for a height of 1, so one row is the minimum before rounding up to an
    // even count.
    const uint32_t levelOneRows = evenUp(std::max(height / 2, 1u));
    constexpr uint32_t kSlicePadding = 22;
    // For a height of 8 this is 8 + 4 + 22 = 34, so slice 1 of level 0 starts at row 34 and is
    // refused, while slice 2 starts at row 68 and passes.
    const uint32_t pitch = levelZeroRows + levelOneRows + kSlicePadding;
    for (uint32_t slice = range->FirstSlice; slice <= range->LastSlice; ++slice) {
        // Levels 1 and 2 are both checked at the row just below level 0. With a height of 6, slice
        // 0 of level 1 starts at row 6, which is not a multiple of 4.
        const uint32_t row = pitch * slice + (mip != 0 ? levelZeroRows : 0);
        if (row % 4 != 0) {
            return false;
        }
    }
    return true;
}

// Answers from the record as it stands, so ClearDepthStencil must update the validity flags before
// calling. Whether depth is being cleared is ignored here: a clear of the stencil alone also needs
// valid hierarchical depth.
bool CWelkClearProcessor::CanFastClearDepth(const SClearRectangle& rectangle, bool, bool clearStencil,
                                            const CSurfaceState& view, const SDepthAuxiliaryRecord& record)
{
    const CSurfaceResource* surface = SurfaceOf(view);
    if (!surface || !record.DepthValid || Has(Platform::Workaround::NoFastDepthClear) ||
        (clearStencil && !record.StencilValid) || IsFastClearVetoed()) {
        return false;
    }
    const SFastClearAlignment alignment = GetFastClearAlignment(*surface, &view);
    // A single edge off the block grid makes the whole clear an ordinary one. With 8 by 4 blocks,
    // a rectangle from 0 to 64 across passes and one from 0 to 60 does not, since 60 % 8 is 4.
    if ((alignment.Width > 1 || alignment.Height > 1) &&
        (!IsAligned(rectangle.Left, alignment.Width) || !IsAligned(rectangle.Right, alignment.Width) ||
         !IsAligned(rectangle.Top, alignment.Height) || !IsAligned(rectangle.Bottom, alignment.Height))) {
        return false;
    }
    return !Has(Platform::Workaround::CheckFastClearSliceRows) || SliceRowsAllowFastClear(view);
}

Status CWelkClearProcessor::ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                                              const SDepthStencilClear& clear)
{
    CPublicStateProcessor& state = State();
    // A stencil request on a format without stencil is dropped here, so the steps below must test
    // this flag and not clear.ClearStencil.
    const bool stencil = clear.ClearStencil && HasStencil(view.GetFormat());
    CSurfaceResource* surface = SurfaceOf(view);
    SDepthAuxiliaryRecord* record = FindViewDepthRecord(&view);
    const SImageRange* range = RangeOf(view);
    // The surface and the range are required, but the record may be null; the clear is then drawn
    // as an ordinary one.
    if (!surface || !range) {
        return Status::Failed;
    }
    const SFastClearAlignment alignment = GetFastClearAlignment(*surface, &view);

    bool fast = false;
    std::vector<SClearRectangle> rectangles;
    // A rectangle narrower or lower than one alignment block cannot contain a whole block, so it
    // never becomes a fast clear.
    if (record && record->HierarchicalDepth &&
        rectangle.Right - rectangle.Left >= static_cast<float>(alignment.Width) &&
        rectangle.Bottom - rectangle.Top >= static_cast<float>(alignment.Height)) {
        if (clear.ClearDepth) {
            record->DepthValid = true;
            record->AuxiliaryStale = false;
        }
        // Stencil validity builds on depth validity, which is why the depth flags are settled
        // first, and it also needs a separate stencil in the record. CanFastClearDepth reads both
        // flags next.
        if (stencil && record->DepthValid && record->Stencil) {
            record->StencilValid = true;
        }
        fast = CanFastClearDepth(rectangle, clear.ClearDepth, stencil, view, *record);
        // The record describes a mip level across all its slices, so covering it takes every slice
        // as well as the full width and height. A full-size view of one slice in a six-slice array
        // does not cover it.
        const bool coversMip = rectangle.Left <= 0 && rectangle.Top <= 0 &&
                               static_cast<float>(record->Width) <= rectangle.Right &&
                               static_cast<float>(record->Height) <= rectangle.Bottom && range->FirstSlice == 0 &&
                               range->LastSlice == surface->GetArraySize() - 1;
        // The record holds one clear value per level. If 1.0 is still pending and half the level
        // is cleared to 0.5, the untouched blocks would later be written out as 0.5, so the old
        // value is resolved first. An equal value or full coverage makes this unnecessary. It must
        // happen before RecordDepthClear replaces the value.
        if (clear.ClearDepth && record->ResolveNeeded && record->FastClearDepth != clear.Depth && !coversMip) {
            RETURN_IF_FAILED(ResolveFastClear(*surface, range->FirstMip, DepthResolve::Depth));
        }
    }
    if (fast) {
        const float left = AlignUp(rectangle.Left, alignment.Width),
                    right = AlignDown(rectangle.Right, alignment.Width);
        const float top = AlignUp(rectangle.Top, alignment.Height);
        const float bottom = AlignDown(rectangle.Bottom, alignment.Height);
        // The block-aligned part must stay at index 0, because the draw loop switches the fast
        // clear operation on for that index alone.
        rectangles.push_back({left, right, top, bottom});
        if (!IsAligned(rectangle.Top, alignment.Height)) {
            rectangles.push_back({rectangle.Left, rectangle.Right, rectangle.Top, top});
        }
        if (!IsAligned(rectangle.Right, alignment.Width)) {
            rectangles.push_back({right, rectangle.Right, top, bottom});
        }
        if (!IsAligned(rectangle.Bottom, alignment.Height)) {
            rectangles.push_back({rectangle.Left, rectangle.Right, bottom, rectangle.Bottom});
        }
        if (!IsAligned(rectangle.Left, alignment.Width)) {
            rectangles.push_back({rectangle.Left, left, top, bottom});
        }
    } else {
        rectangles.push_back(rectangle);
    }
    // A fast clear of the stencil alone must leave the depth as the last fast clear left it.
    const float depth = !clear.ClearDepth && stencil && fast && record ? record->FastClearDepth : clear.Depth;

    Status status = Status::Success;
    {
        CRecordSwitch records(state, ClearRecord());
        status = SetClearState({.DepthWrite = clear.ClearDepth,
                                .StencilWrite = stencil,
                                .StencilReference = clear.Stencil,
                                .Target = &view});
        // The first failed draw ends the loop, and the steps that depend on success are skipped,
        // while the cleanup after them still runs.
        for (size_t index = 0; index < rectangles.size() && Succeeded(status); ++index) {
            SetDepthClearOperation(fast && index == 0, fast, depth, &view);
            // The vertices carry the same depth that is programmed as the clear value, so fast and
            // ordinary draws leave the same result.
            SClearVertices vertices = BuildClearVertices(rectangles[index], depth, {kOne, kOne, kOne, kOne});
            status = DrawDepthStencilSlices(view, vertices);
        }
        // A failure here also goes into status, so the record below is left unchanged just as
        // after a failed draw.
        if (Succeeded(status) && fast && Has(Platform::Workaround::PipeControlAfterFastDepthClear)) {
            status = EmitClearPipeControl(Flush::DepthStall);
        }
        // The new value is recorded only once the drawing has succeeded. A clear of the stencil
        // alone leaves the recorded depth as it was.
        if (Succeeded(status) && clear.ClearDepth && record && record->HierarchicalDepth) {
            RecordDepthClear(*record, rectangle, clear.Depth, fast);
        }
        // Runs after failures too, and inside the scope of the record switch, so the clear
        // operation and the depth view are removed from the same record that received them.
        SetDepthClearOperation(false, fast, depth, &view);
        state.Bindings().SetDepthStencilView(nullptr);
    }
    return status;
}

namespace {

// A copy vertex: the position and the texture coordinate (u, v, slice).
struct SCopyVertex {
    std::array<float, 4> Position;
    std::array<float, 4> Coordinate;
};
// DrawClearRectangle is given kCopyVertexStride as the distance between vertices, so a change to
// this struct has to keep both in step; the eight floats take 32 bytes.
static_assert(sizeof(SCopyVertex) == kCopyVertexStride);

SClearRectangle FloatRectangle(const SPixelRectangle& rectangle)
{
    return {static_cast<float>(rectangle.Left), static_cast<float>(rectangle.Right), static_cast<float>(rectangle.Top),
            static_cast<float>(rectangle.Bottom)};
}

// The coordinate rectangle holds u at the left and right, v at the top and bottom.
std::array<SCopyVertex, 3> BuildCopyVertices(const SClearRectangle& position, const SClearRectangle& coordinate,
                                             float slice)
{
    // Three corners are enough for a rectangle: bottom right, bottom left and top left. The order
    // of the corners must match between position and coordinate.
    return {{{{position.Right, position.Bottom, 1, 1}, {coordinate.Right, coordinate.Bottom, slice, 0}},
             {{position.Left, position.Bottom, 1, 1}, {coordinate.Left, coordinate.Bottom, slice, 0}},
             {{position.Left, position.Top, 1, 1}, {coordinate.Left, coordinate.Top, slice, 0}}}};
}

// The variants that a format flag selects run the same program, so one kernel serves each sample count.
uint32_t ResolveKernelIndex(uint32_t samples)
{
    // Counts 2, 4 and 8 map to 0, 1 and 2. Anything else would also land on 2, so the resolve
    // methods reject other counts before they draw.
    return samples == 2 ? 0 : samples == 4 ? 1 : 2;
}

} // namespace

Status CWelkClearProcessor::GetCopyKernel(CopyKernel which, uint32_t samples, CPixelShader*& kernel)
{
    // Resolve takes three consecutive slots, one per sample count, so it has to be the last
    // enumerator and the array needs two slots beyond it. A 4-sample resolve uses the slot at
    // Resolve + 1.
    const uint32_t index = which == CopyKernel::Resolve
                               ? static_cast<uint32_t>(CopyKernel::Resolve) + ResolveKernelIndex(samples)
                               : static_cast<uint32_t>(which);
    const auto build = [&](ShaderLevel level, Plinth::CRef<CPixelShader>& built) {
        switch (which) {
        case CopyKernel::Color:
        case CopyKernel::Depth:
            return BuildTexelCopyKernel(level, which == CopyKernel::Depth, built);
        case CopyKernel::Samples:
            return BuildSampleCopyKernel(level, built);
        case CopyKernel::Stretch:
            return BuildStretchKernel(level, built);
        case CopyKernel::Resolve:
            return BuildResolveKernel(samples, built);
        }
        return Status::Failed;
    };
    return ProvideKernel(m_CopyKernels[index], build, kernel);
}

Status CWelkClearProcessor::BuildResolveKernel(uint32_t samples, Plinth::CRef<CPixelShader>& kernel)
{
    // Builds for the highest shader level of the context and not for the level that
    // GetCopyKernel's builder receives.
    return BuildAveragingKernel(State().GetHighestShaderLevel(), samples, kernel);
}

Status CWelkClearProcessor::CreateResolveSampler(uint32_t mip, Plinth::CRef<CSamplerState>& sampler)
{
    Plinth::CRef<CSamplerState> state;
    RETURN_IF_FAILED(CSamplerState::Create(SamplerUsage::Fixed, state));
    SSamplerDescription& description = state->EditDescription();
    // Clamping keeps linear filtering at the border from blending in texels of the opposite edge.
    description.AddressU = description.AddressV = description.AddressW = TextureAddressMode::Clamp;
    description.MagFilter = description.MinFilter = TextureFilter::Linear;
    description.Mip = MipFilter::None;
    // Equal lower and upper limits pin sampling to the one source level.
    description.MinLod = description.MaxLod = static_cast<float>(mip);
    description.BaseMipLevel = mip;
    // The acquired sampler belongs to the caller, and DrawCopy hands it back through
    // ReleaseSampler; the local object only carries the description.
    sampler = State().AcquireSampler(state.Get());
    return sampler ? Status::Success : Status::OutOfMemory;
}

// Draws one rectangle from the source into a single destination slice. The source binding may span
// several slices, in which case the third texture coordinate picks the one to read.
Status CWelkClearProcessor::DrawCopy(const SCopyDraw& draw)
{
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding texture, target;
    RETURN_IF_FAILED(CreateClearSurfaceBinding(draw.Source.Surface, draw.Source.Mip, draw.SourceSlices.first,
                                               draw.SourceSlices.second, draw.SourceFormat, true, texture));
    RETURN_IF_FAILED(CreateClearSurfaceBinding(draw.Destination.Surface, draw.Destination.Mip, draw.Destination.Slice,
                                               draw.Destination.Slice, draw.DestinationFormat, true, target));
    if (!texture || !target) {
        return Status::Failed;
    }
    Plinth::CRef<CSamplerState> sampler;
    // Samples says that the kernel reads through a sampler and has nothing to do with the sample
    // count; of the draws here, only the stretch sets it.
    if (draw.Samples) {
        RETURN_IF_FAILED(CreateResolveSampler(draw.Source.Mip, sampler));
    }
    const bool tiled = draw.Destination.Surface.GetTiling() != Tiling::Linear;
    if (draw.Kernel == CopyKernel::Depth) {
        // The empty channel mask leaves depth as the only output, matching the depth view bound
        // further down in place of a render target.
        RETURN_IF_FAILED(SetClearState({.Tiled = tiled, .DepthWrite = true, .Target = target.Get(), .Channels = {}}));
    } else {
        RETURN_IF_FAILED(SetClearState({.Tiled = tiled, .CopyWithoutSlices = true, .Target = target.Get()}));
    }
    SetCopyVertexElements(false);
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    if (sampler) {
        static_cast<void>(state.Bindings().SetSampler(sampler.Get(), ShaderStage::Pixel, 0));
    }

    SClearRectangle position = draw.Position;
    if (!draw.HasPosition) {
        RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), position));
    }
    SClearRectangle coordinate = draw.Coordinate;
    if (draw.CoordinateIsPosition) {
        // Coordinates are in texels and start at zero, one per pixel: a target rectangle 64 wide
        // and 32 high reads 0 to 64 and 0 to 32.
        coordinate = {0, position.Right - position.Left, 0, position.Bottom - position.Top};
    }
    const std::array<SCopyVertex, 3> vertices = BuildCopyVertices(position, coordinate, draw.Slice);

    CPixelShader* kernel = nullptr;
    Status status = GetCopyKernel(draw.Kernel, draw.Source.Surface.GetSampleCount(), kernel);
    if (Succeeded(status)) {
        state.Bindings().SetPixelShader(kernel);
        state.Bindings().SetGeometryShader(nullptr);
        if (draw.Kernel == CopyKernel::Depth) {
            state.Bindings().SetDepthStencilView(target.Get());
        } else {
            status = state.Bindings().SetRenderTargetView(target.Get(), 0) ? Status::Success : Status::Failed;
        }
    }
    if (Succeeded(status)) {
        // Comes after the last binding and directly before the draw, so that it sees the full set
        // of surfaces being read and written.
        state.ResolveResourceHazard();
        status = DrawClearRectangle(vertices.data(), kCopyVertexStride);
    }
    // The unbinding also runs when the kernel or the draw failed, because the texture and target
    // references are local and end with this call.
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    state.Bindings().SetDepthStencilView(nullptr);
    if (sampler) {
        // The slot is emptied before the sampler is given back, so the state never refers to a
        // released one.
        static_cast<void>(state.Bindings().SetSampler(nullptr, ShaderStage::Pixel, 0));
        state.ReleaseSampler(std::move(sampler));
    }
    return status;
}

// The sampler cannot filter a multisampled surface, so every resolve averages the samples in a kernel.
Status CWelkClearProcessor::ResolveSubresource(const SSubresource& destination, const SSubresource& source,
                                               DriverFormat format)
{
    return ResolveWithKernel(destination, source, format);
}

Status CWelkClearProcessor::ResolveWithKernel(const SSubresource& destination, const SSubresource& source,
                                              DriverFormat format)
{
    const uint32_t samples = source.Surface.GetSampleCount();
    if (samples != 2 && samples != 4 && samples != 8) {
        return Status::Failed;
    }
    // The source is bound from slice 0 to its last slice, so the absolute slice number serves
    // directly as the slice coordinate.
    SCopyDraw draw = {.Destination = destination,
                      .DestinationFormat = format,
                      .Source = source,
                      .SourceFormat = format,
                      .SourceSlices = {0, source.Surface.GetArraySize() - 1},
                      .CoordinateIsPosition = true,
                      .Slice = static_cast<float>(source.Slice),
                      .Kernel = CopyKernel::Resolve};
    // Where the destination is a row shorter than the source, the hardware pads it; spread the rows over the source.
    const uint32_t destinationHeight = destination.Surface.GetHeight(), sourceHeight = source.Surface.GetHeight();
    if (Has(Platform::Workaround::PadMultisampledArrayHeight) && destinationHeight + 1 == sourceHeight) {
        draw.CoordinateIsPosition = false;
        const auto width = static_cast<float>(std::max(destination.Surface.GetWidth() >> destination.Mip, 1u));
        // For 7 destination and 8 source rows the bottom coordinate is 7 * 7 / 8 = 6.125, so each
        // destination row advances 0.875 source rows instead of 1.
        draw.Coordinate = {0, width, 0,
                           static_cast<float>(destinationHeight) * static_cast<float>(destinationHeight) /
                               static_cast<float>(sourceHeight)};
    }
    return DrawCopy(draw);
}

Status CWelkClearProcessor::ResolveSubresourceRegion(const SSurfaceRegion& destination, const SSurfaceRegion& source)
{
    const uint32_t samples = source.Surface.GetSampleCount();
    if (samples != 2 && samples != 4 && samples != 8) {
        return Status::Failed;
    }
    // Unlike ResolveWithKernel, the two rectangles are given separately, so the source area can
    // lie elsewhere than the destination area. Both are in pixels.
    return DrawCopy({.Destination = destination,
                     .DestinationFormat = destination.Format,
                     .Source = source,
                     .SourceFormat = source.Format,
                     .SourceSlices = {0, source.Surface.GetArraySize() - 1},
                     .HasPosition = true,
                     .Position = FloatRectangle(destination.Rectangle),
                     .Coordinate = FloatRectangle(source.Rectangle),
                     .Slice = static_cast<float>(source.Slice),
                     .Kernel = CopyKernel::Resolve});
}

Status CWelkClearProcessor::StretchSurface(const SSurfaceRegion& destination, const SSurfaceRegion& source)
{
    SClearRectangle coordinate = FloatRectangle(source.Rectangle);
    // The stretch kernel's coordinates are fractions of the source level: pixel 16 in a level 64
    // wide becomes 0.25. The minimum of 1 prevents a division by zero when the shift runs out, as
    // with a width of 5 at level 3.
    const auto width = static_cast<float>(std::max(source.Surface.GetWidth() >> source.Mip, 1u));
    const auto height = static_cast<float>(std::max(source.Surface.GetHeight() >> source.Mip, 1u));
    coordinate = {coordinate.Left / width, coordinate.Right / width, coordinate.Top / height,
                  coordinate.Bottom / height};
    // The source binding holds just the requested slice, so no slice coordinate is passed.
    return DrawCopy({.Destination = destination,
                     .DestinationFormat = destination.Format,
                     .Source = source,
                     .SourceFormat = source.Format,
                     .SourceSlices = {source.Slice, source.Slice},
                     .HasPosition = true,
                     .Position = FloatRectangle(destination.Rectangle),
                     .Coordinate = coordinate,
                     .Kernel = CopyKernel::Stretch,
                     .Samples = true});
}

// The sample copy loads each sample by its index and samples nothing, so it binds no sampler.
Status CWelkClearProcessor::CopySurfaceSamples(const SSurfaceRegion& destination, const SSurfaceRegion& source)
{
    SSurfaceRegion first = destination;
    first.Slice = 0;
    return DrawCopy({.Destination = first,
                     .DestinationFormat = destination.Format,
                     .Source = source,
                     .SourceFormat = source.Format,
                     .SourceSlices = {0, 0},
                     .HasPosition = true,
                     .Position = FloatRectangle(destination.Rectangle),
                     .Coordinate = FloatRectangle(source.Rectangle),
                     .Slice = static_cast<float>(source.Slice),
                     .Kernel = CopyKernel::Samples});
}

Status CWelkClearProcessor::CopyColorSurface(CSurfaceResource& destination, CSurfaceResource& source,
                                             DriverFormat format)
{
    // Copies level 0 of the first slice only, with both sides viewed in the same format. The
    // extent comes from the destination's view, not from the source.
    return DrawCopy({.Destination = {destination, 0, 0},
                     .DestinationFormat = format,
                     .Source = {source, 0, 0},
                     .SourceFormat = format,
                     .CoordinateIsPosition = true,
                     .Kernel = CopyKernel::Color});
}

Status CWelkClearProcessor::CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat,
                                             CSurfaceResource& source, DriverFormat sourceFormat)
{
    // A pending fast clear exists only in the hierarchical depth, so it is written into the depth
    // texels before the kernel reads them as a texture.
    const SDepthAuxiliaryRecord* sourceRecord = FindDepthRecord(source, 0);
    if (sourceRecord && sourceRecord->HierarchicalDepth) {
        RETURN_IF_FAILED(ResolveFastClear(source, 0, DepthResolve::Depth));
    }
    RETURN_IF_FAILED(DrawCopy({.Destination = {destination, 0, 0},
                               .DestinationFormat = destinationFormat,
                               .Source = {source, 0, 0},
                               .SourceFormat = sourceFormat,
                               .CoordinateIsPosition = true,
                               .Kernel = CopyKernel::Depth}));
    SDepthAuxiliaryRecord* destinationRecord = FindDepthRecord(destination, 0);
    // With no table on the surface or its parent there is no record to bring up to date, so the
    // copy ends with a flush.
    if (!destination.GetDepthAuxiliaryTable() && !destination.GetParent().GetDepthAuxiliaryTable()) {
        return m_Context.GetTransport().FlushCommandTransport(Flush::Everything);
    }
    if (destinationRecord && destinationRecord->HierarchicalDepth) {
        // The draw has just put new depth into the surface, so its hierarchical depth is marked as
        // behind before the resolve that rebuilds it from that depth.
        destinationRecord->AuxiliaryStale = true;
        return ResolveFastClear(destination, 0, DepthResolve::HierarchicalDepth);
    }
    return Status::Success;
}

CWelkClearProcessor::~CWelkClearProcessor()
{
    // Slots are filled only for kernels that were asked for, so empty ones are skipped; the others
    // are returned through the state processor.
    for (Plinth::CRef<CPixelShader>& kernel : m_CopyKernels) {
        if (kernel) {
            State().ReleaseShader(std::move(kernel));
        }
    }
}

Status CreateClearProcessor(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
    // Clearing the output first means that a generation without a processor leaves it null along
    // with the failure status.
    processor.Reset();
    switch (context.GetGeneration()) {
    case Platform::Generation::Welk:
        return CWelkClearProcessor::Create(context, processor);
    case Platform::Generation::Ryss_0:
    case Platform::Generation::Ryss_5:
        return CRyssClearProcessor::Create(context, processor);
    default:
        return Status::OutOfMemory;
    }
}

} // namespace Orrin3D
