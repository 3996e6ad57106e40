/*
 * Clears render targets and unordered-access views and copies multisampled surfaces, all by
 * drawing rectangles. A render target clear first tries to write only auxiliary data, noting the
 * colour in the surface's colour auxiliary record, and falls back to the base class's drawn clear
 * when an eligibility test fails. A pending single-sampled fast clear later needs
 * ResolveColorFastClear, which depends on the format and element size noted at clear time.
 * Unordered-access clears instead write raw words through an overridden surface format. Draws go
 * through a separate clear record, and bindings made for a pass are taken off after it.
 */
#include "orrin3d/context/clear/ryss_clear_processor.h"

#include "orrin3d/context/clear/clear_values.h"
#include "orrin3d/context/context.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/buffer_resource.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Orrin3D {
namespace {

// These are the kinds that an integer unordered-access clear handles as rows of elements; a view
// that is neither one of them nor an accepted texture kind is refused there.
bool IsBufferKind(ResourceKind kind)
{
    return kind == ResourceKind::Buffer || kind == ResourceKind::RawBuffer || kind == ResourceKind::StructuredBuffer;
}

// The 32-bit words or typed elements that a buffer view covers.
uint32_t ElementCountOf(const CSurfaceState& view)
{
    // A view that is not a buffer state gives a null pointer here and counts as zero elements, so
    // a row clear of it draws nothing.
    const auto* buffer = dynamic_cast<const CBufferState*>(&view);
    if (!buffer) {
        return 0;
    }
    constexpr uint32_t kWordBytes = 4;
    switch (view.GetKind()) {
    case ResourceKind::RawBuffer:
        // A raw view's length is in bytes: 64 bytes make 16 words.
        return buffer->GetLength() / kWordBytes;
    case ResourceKind::StructuredBuffer: {
        // A structured view's length counts structures, so the stride turns it into bytes before
        // the division: 10 structures of 16 bytes make 40 words. Without a buffer resource there
        // is no stride, and the count is zero.
        const CBufferResource* resource = AsBuffer(view.GetResource());
        return resource ? buffer->GetLength() * resource->GetStride() / kWordBytes : 0;
    }
    default:
        return buffer->GetLength();
    }
}

} // namespace

namespace {

// Fast clears can only set each channel to 0 or 1.
bool IsFastClearColor(const SColorWords& color)
{
    // The words hold float bits. Negative zero compares equal to 0.0f and passes, while NaN
    // compares unequal to both values and fails.
    return std::ranges::all_of(color, [](uint32_t word) {
        const float value = std::bit_cast<float>(word);
        return value == 0.0f || value == 1.0f;
    });
}

// Packs one bit per channel, with channel 0 in the lowest bit: (1, 0, 0, 1) gives binary 1001,
// which is 9. The result stands for the colour only if IsFastClearColor held, since the conversion
// to an integer drops fractions and keeps just the lowest bit.
uint32_t ClearColorBits(const SColorWords& color)
{
    uint32_t bits = 0;
    for (uint32_t channel = 0; channel < color.size(); ++channel) {
        bits |= (static_cast<uint32_t>(std::bit_cast<float>(color[channel])) & 1) << channel;
    }
    return bits;
}

// Auxiliary data stands for whole blocks of pixels, and the fast clear passes take their extents
// from the full surface size, so a partial rectangle must go to the drawn clear. The comparison is
// against the surface's own width and height, so a rectangle the size of a smaller mip level fails
// too.
bool CoversSurface(const SClearRectangle& rectangle, const CSurfaceResource& surface)
{
    return rectangle.Left == 0 && rectangle.Top == 0 && rectangle.Right == static_cast<float>(surface.GetWidth()) &&
           rectangle.Bottom == static_cast<float>(surface.GetHeight());
}

// A fast clear replaces the entire colour of a pixel and has no way to keep a masked channel, so
// one channel switched off is enough to rule it out.
bool AllChannels(const SChannelMask& channels)
{
    return channels.Red && channels.Green && channels.Blue && channels.Alpha;
}

// The surface's own record wins over the parent's. The result is null when neither has one, which
// callers have to check.
SColorAuxiliaryRecord* ColorAuxiliaryOf(CSurfaceResource& surface)
{
    SColorAuxiliaryRecord* record = surface.GetColorAuxiliaryRecord();
    return record ? record : surface.GetParent().GetColorAuxiliaryRecord();
}

// Unordered access counts here along with shader resources: a surface bound in any of these ways
// is not given a single-sampled fast clear.
constexpr BindingMask kReadBindings =
    Binding::AnyShaderResource | Binding::ComputeUnorderedAccess | Binding::PixelUnorderedAccess;

} // namespace

// Gives the rectangle to draw for a fast clear, in units far coarser than pixels. The width is
// aligned to a step and divided by half that step, and the height formula equals rounding up to 64
// or 128 rows and dividing by half of that, so both results are even. For 1920x1080 at 32 bits,
// TileY gives 1920 / 64 = 30 by 1207 / 64 = 18, and other tilings give 2048 / 128 = 16 by 34.
SPixelExtent ComputeFastClearExtent(uint32_t width, uint32_t height, uint32_t bitsPerElement, Tiling tiling)
{
    const auto alignUp = [](uint32_t value, uint32_t step) { return (value + step - 1) / step * step; };
    // An element size of zero would divide by zero below; the empty extent stands for nothing to
    // draw.
    if (bitsPerElement == 0) {
        return {};
    }
    if (tiling != Tiling::TileY) {
        return {alignUp(width, 8192 / bitsPerElement) / (4096 / bitsPerElement), ((height + 63) / 32) & ~1u};
    }
    return {alignUp(width, 4096 / bitsPerElement) / (2048 / bitsPerElement), ((height + 127) / 64) & ~1u};
}

// The resolve works on finer blocks than the fast clear, so the two extents cannot be exchanged.
// At 32 bits a TileY block is 4 pixels wide and 2 rows high, so 1920x1080 gives 480x540; with
// other tilings it is 8 pixels by 1 row, which gives 240x1080. Partial blocks at the right and
// bottom edges round up.
SPixelExtent ComputeFastClearResolveExtent(uint32_t width, uint32_t height, uint32_t bitsPerElement, Tiling tiling)
{
    // An element size of zero falls back to a block of one pixel, which keeps the division below
    // valid.
    const uint32_t block = bitsPerElement == 0 ? 1 : (tiling != Tiling::TileY ? 256 : 128) / bitsPerElement;
    const uint32_t blocks = (width + block - 1) / block;
    return {blocks, tiling != Tiling::TileY ? height : (height + 1) / 2};
}

// Scales the surface size down to the rectangle that covers its multisample control data, rounding
// partial blocks up. A 1920x1080 surface gives 240x540 with 4 samples and 960x540 with 8. Other
// sample counts give an empty extent.
SPixelExtent ComputeMultisampleControlExtent(uint32_t width, uint32_t height, uint32_t samples)
{
    if (samples == 4) {
        return {(width + 7) / 8, (height + 1) / 2};
    }
    if (samples == 8) {
        return {(width + 1) / 2, (height + 1) / 2};
    }
    return {};
}

// Tests whether writing auxiliary data alone can stand for this clear. The null checks on the
// surface and the record's surface come first because the later terms read through the surface. A
// single failing term sends the clear on to the multisampled test and then to the drawn clear, so
// a refusal costs speed and not correctness.
bool CRyssClearProcessor::CanFastClearSingleSampled(const SClearRectangle& rectangle, const SColorWords& color,
                                                    const CSurfaceState& view, const SColorAuxiliaryRecord& record,
                                                    const SChannelMask& channels) const
{
    const CSurfaceResource* surface = SurfaceOf(view);
    const uint32_t bits = view.GetBitsPerElement();
    return surface && record.Surface && IsFastClearElementSize(bits) && !surface->FastClear().NoAuxiliary &&
           surface->GetSampleCount() == 1 && !IsFastClearVetoed() &&
           (surface->Tracker().BoundMask & kReadBindings) == 0 && IsFastClearColor(color) &&
           CoversSurface(rectangle, *surface) && AllChannels(channels);
}

// The multisampled counterpart asks for an enabled record and for 4 or 8 samples, the two counts
// that ComputeMultisampleControlExtent can size. Unlike the single-sampled test, it does not look
// at where the surface is bound.
bool CRyssClearProcessor::CanFastClearMultisampled(const SClearRectangle& rectangle, const SColorWords& color,
                                                   const CSurfaceState& view, const SColorAuxiliaryRecord& record,
                                                   const SChannelMask& channels) const
{
    const CSurfaceResource* surface = SurfaceOf(view);
    // A typeless surface's views of another kind of numbers would read the colour's 1 as their own 1, not as the bits
    // that the clear means (Direct3D 11.3, 19.2.2).
    if (!surface || !record.Surface || Has(Platform::Workaround::NoMultisampledFastColorClear) || IsFastClearVetoed() ||
        !record.Enabled || surface->FastClear().NoAuxiliary || surface->FastClear().ReadAsOtherNumbers ||
        !IsFastClearColor(color) || !CoversSurface(rectangle, *surface) || !AllChannels(channels)) {
        return false;
    }
    // A single-sampled surface that failed the earlier test also ends here, so it cannot reach the
    // control data clear.
    const uint32_t samples = surface->GetSampleCount();
    if (samples != 4 && samples != 8) {
        return false;
    }
    // The slices of an array share the control surface's clear colour.
    return !record.MultisampleFastCleared || record.Surface->GetArraySize() <= 1 ||
           ClearColorBits(color) == record.ClearColorBits;
}

// A view of the auxiliary data's scaled-down rectangle, which the state processor binds without an auxiliary check.
Status CRyssClearProcessor::CreateAuxiliaryPassBinding(CSurfaceResource& surface, DriverFormat format,
                                                       SPixelExtent extent, const SImageRange* slices,
                                                       CClearBinding& binding)
{
    // The view keeps the surface itself but states the scaled-down size, so that the target
    // matches the rectangle that DrawAuxiliaryPass draws.
    SImageViewDescription description = {.Format = format, .Range = {.Width = extent.Width, .Height = extent.Height}};
    // With a range, the view is held to one mip level and to the slices of the view being cleared.
    // A null range leaves the description's default levels and slices in place.
    if (slices) {
        description.Range.FirstMip = description.Range.LastMip = slices->FirstMip;
        description.Range.FirstSlice = slices->FirstSlice;
        description.Range.LastSlice = slices->LastSlice;
    }
    return AcquireWithoutAuxiliary(surface, description, binding);
}

// Creates a view and acquires it while the surface is marked as having no auxiliary data, so that
// the acquisition does not attach any or act on it. On success the binding takes over the acquired
// view; on failure it is left as it was.
Status CRyssClearProcessor::AcquireWithoutAuxiliary(CSurfaceResource& surface, const SImageViewDescription& description,
                                                    CClearBinding& binding)
{
    Plinth::CRef<CSurfaceState> view;
    RETURN_IF_FAILED(CSurface2DState::Create(description, &surface, view));
    // The old value is kept and put back rather than reset to false, since the surface may already
    // have been marked. The restore comes before the null check so that a failed acquisition
    // leaves no trace: the eligibility tests read this same flag, and a stale true would turn fast
    // clears off for the surface.
    const bool noAuxiliary = std::exchange(surface.FastClear().NoAuxiliary, true);
    Plinth::CRef<CSurfaceState> acquired = State().AcquireResourceView(view.Get());
    surface.FastClear().NoAuxiliary = noAuxiliary;
    if (!acquired) {
        return Status::OutOfMemory;
    }
    binding = CClearBinding(State(), std::move(acquired));
    return Status::Success;
}

// The rows of one slice at the layout's pitch, so that the copy holds whatever arrangement the samples have.
Status CRyssClearProcessor::CreateRawBinding(CSurfaceResource& surface, uint32_t slice, CClearBinding& binding,
                                             SPixelExtent& extent)
{
    // A surface without a layout of its own uses its parent's.
    const Tallow::ResourceInfo* layout = surface.GetLayout() ? surface.GetLayout() : surface.GetParent().GetLayout();
    Tallow::SSubresourceOffset place = {};
    RETURN_IF_FAILED(GetAuxiliaryOffset(slice, 0, surface, place));
    constexpr uint32_t kTexelBytes = 4;
    // In an array the step from slice to slice gives the bytes of one slice; a lone surface uses
    // its whole size.
    const uint32_t sliceBytes = surface.GetArraySize() > 1 ? layout->Array.RenderArrayPitch : layout->RenderSize;
    // The memory is seen as a grid of 4-byte texels. A pitch of 1024 bytes and a slice of 65536
    // bytes give a view of 256 by 64, whatever the surface's size in pixels or its sample count.
    extent = {layout->RenderPitch / kTexelBytes, sliceBytes / layout->RenderPitch};
    const uint32_t maxExtent = State().Environment().Hardware.MaxSurfaceExtent;
    // An empty view or one beyond the hardware's largest surface cannot be bound, so the copy
    // fails here before any state is changed for it.
    if (extent.Width == 0 || extent.Height == 0 || extent.Width > maxExtent || extent.Height > maxExtent) {
        return Status::Failed;
    }
    // The horizontal place is in bytes and has to be turned into texels, while the vertical place
    // is already in rows.
    return AcquireWithoutAuxiliary(surface,
                                   {.Format = DriverFormat::R32_UINT,
                                    .Range = {.Width = extent.Width,
                                              .Height = extent.Height,
                                              .OffsetX = place.X / kTexelBytes,
                                              .OffsetY = place.Y},
                                    .Offset = place.RenderOffset,
                                    .Flags = ViewFlag::RawSamples},
                                   binding);
}

Status CRyssClearProcessor::CreateSampleDataBinding(CSurfaceResource& surface, uint32_t slice, CClearBinding& binding,
                                                    SPixelExtent& extent)
{
    return CreateRawBinding(surface, slice, binding, extent);
}

// The control data lives in a surface of its own inside the auxiliary record, so the raw view is
// made of that surface and not of the one passed in. A surface without it fails.
Status CRyssClearProcessor::CreateMultisampleControlBinding(CSurfaceResource& surface, uint32_t slice,
                                                            CClearBinding& binding, SPixelExtent& extent)
{
    const SColorAuxiliaryRecord* record = ColorAuxiliaryOf(surface);
    if (!record || !record->Surface) {
        return Status::Failed;
    }
    return CreateRawBinding(*record->Surface, slice, binding, extent);
}

// Draws the raw copy kernel over the rectangle that both views of a slice's memory cover.
Status CRyssClearProcessor::CopyRaw(RawData data, CSurfaceResource& destination, uint32_t destinationSlice,
                                    CSurfaceResource& source, uint32_t sourceSlice)
{
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    const auto bind = [&](CSurfaceResource& surface, uint32_t slice, CClearBinding& binding, SPixelExtent& extent) {
        return data == RawData::Samples ? CreateSampleDataBinding(surface, slice, binding, extent)
                                        : CreateMultisampleControlBinding(surface, slice, binding, extent);
    };
    CClearBinding from, to;
    SPixelExtent fromExtent, toExtent;
    // Source and destination are bound to fixed slots, 0 and 1, which the raw copy kernel shares
    // for samples and control data alike.
    RETURN_IF_FAILED(bind(source, sourceSlice, from, fromExtent));
    RETURN_IF_FAILED(bind(destination, destinationSlice, to, toExtent));
    if (!state.Bindings().SetPixelUnorderedAccessView(from.Get(), 0) ||
        !state.Bindings().SetPixelUnorderedAccessView(to.Get(), 1)) {
        return Status::Failed;
    }
    CPixelShader* kernel = nullptr;
    Status status = SetClearState({.Target = to.Get()});
    if (Succeeded(status)) {
        status = ProvideKernel(m_RawCopyKernel, BuildRawCopyKernel, kernel);
    }
    if (Succeeded(status)) {
        state.Bindings().SetPixelShader(kernel);
        state.Bindings().SetGeometryShader(nullptr);
        // Comes after the views and shaders are set and before the draw, so that hazards are
        // resolved against the bindings that the draw uses.
        state.ResolveResourceHazard();
        // The two layouts may differ in pitch or height, so the smaller of each bounds the draw
        // and keeps it inside both views.
        const SClearRectangle rectangle = {0.0f, static_cast<float>(std::min(toExtent.Width, fromExtent.Width)), 0.0f,
                                           static_cast<float>(std::min(toExtent.Height, fromExtent.Height))};
        const SClearVertices vertices = BuildClearVertices(rectangle, 1.0f, {});
        status = DrawClearRectangle(vertices.data(), kClearVertexStride);
    }
    // A failed kernel or draw comes through here as well, so the surfaces do not stay bound for
    // writing. The results are dropped so that the status of the copy itself is what the caller
    // sees.
    static_cast<void>(state.Bindings().SetPixelUnorderedAccessView(nullptr, 0));
    static_cast<void>(state.Bindings().SetPixelUnorderedAccessView(nullptr, 1));
    return status;
}

Status CRyssClearProcessor::CopySampleData(CSurfaceResource& destination, CSurfaceResource& source, uint32_t slice)
{
    return CopyRaw(RawData::Samples, destination, slice, source, slice);
}

Status CRyssClearProcessor::CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice,
                                                 CSurfaceResource& source, uint32_t sourceSlice)
{
    const auto multisampled = [](const CSurfaceResource& surface) {
        return surface.GetKind() == ResourceKind::Surface2D && surface.GetSampleCount() >= 2;
    };
    // Surfaces without multiple samples have no control data to carry over, so this counts as
    // success and not as an error.
    if (!multisampled(destination) || !multisampled(source)) {
        return Status::Success;
    }
    return CopyRaw(RawData::MultisampleControl, destination, destinationSlice, source, sourceSlice);
}

Status CRyssClearProcessor::CopySurface(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t mip,
                                        CSurfaceResource& source, DriverFormat sourceFormat, bool cubeAsArray)
{
    // The raw path below serves copies between multisampled surfaces; anything else is left to the
    // base class.
    if (source.GetKind() != ResourceKind::Surface2D || source.GetSampleCount() < 2 ||
        destination.GetSampleCount() < 2) {
        return CWelkClearProcessor::CopySurface(destination, destinationFormat, mip, source, sourceFormat, cubeAsArray);
    }
    // The control data says how the samples are held, so it goes along wherever both surfaces have it, and with it
    // the colour of a fast clear that it may still stand for. Samples that the control data calls cleared hold
    // nothing of their own, so a destination without control data of its own gets it first.
    const SColorAuxiliaryRecord* sourceControl = ColorAuxiliaryOf(source);
    SColorAuxiliaryRecord* destinationControl = ColorAuxiliaryOf(destination);
    if (sourceControl && sourceControl->MultisampleFastCleared &&
        !(destinationControl && destinationControl->Surface)) {
        RETURN_IF_FAILED(PrepareMultisampleControl(destination, destinationFormat));
        // Preparing the view may have given the destination its record, so the pointer found
        // earlier is out of date and has to be looked up again.
        destinationControl = ColorAuxiliaryOf(destination);
    }
    const bool withControl =
        sourceControl && sourceControl->Surface && destinationControl && destinationControl->Surface;
    for (uint32_t slice = 0; slice < source.GetArraySize(); ++slice) {
        RETURN_IF_FAILED(CopySampleData(destination, source, slice));
        if (withControl) {
            RETURN_IF_FAILED(CopyAuxiliarySurface(destination, slice, source, slice));
        }
    }
    // The colour and the flag move after the slices' control data has been copied. An error in the
    // loop returns before this, so the destination is not declared cleared on the strength of a
    // partial copy.
    if (withControl) {
        destinationControl->ClearColorBits = sourceControl->ClearColorBits;
        destinationControl->MultisampleFastCleared = sourceControl->MultisampleFastCleared;
    }
    return Status::Success;
}

// A view of the whole surface, as the state processor prepares it for drawing, brings the control data with it.
Status CRyssClearProcessor::PrepareMultisampleControl(CSurfaceResource& surface, DriverFormat format)
{
    const SImageViewDescription description = {
        .Format = format,
        .Range = {.Width = surface.GetWidth(), .Height = surface.GetHeight(), .LastSlice = surface.GetArraySize() - 1}};
    // The acquired view is dropped at once: what counts is the effect that acquiring it has on the
    // surface. The range spans all slices because CopySurface goes on to copy control data slice
    // by slice.
    Plinth::CRef<CSurfaceState> view;
    RETURN_IF_FAILED(CSurface2DState::Create(description, &surface, view));
    return State().AcquireResourceView(view.Get()) ? Status::Success : Status::OutOfMemory;
}

// Sets the fixed state that the fast clear, resolve and control data passes share. The caller then
// switches on the one pipeline bit that says which pass it is, and draws with DrawAuxiliaryPass.
void CRyssClearProcessor::PrepareAuxiliaryPass()
{
    CPublicStateProcessor& state = State();
    COutputMergerSetters output = state.OutputMerger();
    state.InputAssembler().SetPrimitiveTopology(PrimitiveTopology::RectangleListInternal);
    // Colour writes are on for all four channels, and depth and stencil are off with no depth view
    // bound, so the pass acts on render target 0 alone.
    output.SetColorWritesEnabled(true);
    output.SetRenderTargetWriteMask(0, {true, true, true, true});
    output.SetDepthTestEnable(false);
    output.SetDepthWriteEnable(false);
    state.Bindings().SetDepthStencilView(nullptr);
    output.SetStencilWriteEnable(false);
    output.SetStencilTestEnable(false);
    state.Pipeline().SetDepthClearEnable(false);
    SetPipelineDefaults();
    // The passes draw vertices of a position alone, 16 bytes apart, with no geometry kernel to route slices and a
    // fill kernel that reads no colour: the clear elements would read colour and slices from the next vertex.
    SetPositionVertexElements();
    state.InputAssembler().SetVertexBufferInstancing(0, InputClassification::PerVertex);
    state.InputAssembler().SetVertexBufferStepRate(0, 0);
    output.SetSetupValue10(kClearSetupValue10);
    output.SetSampleMask(1);
    state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::Normal);
}

Status CRyssClearProcessor::GetFillKernel(CPixelShader*& kernel)
{
    return ProvideKernel(m_FillKernel, BuildFillKernel, kernel);
}

// Draws the fill kernel over the extent of an auxiliary pass: the hardware writes the auxiliary data instead.
Status CRyssClearProcessor::DrawAuxiliaryPass(CSurfaceState& target, SPixelExtent extent, bool retries)
{
    CPublicStateProcessor& state = State();
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetFillKernel(kernel));
    state.Bindings().SetPixelShader(kernel);
    state.Bindings().SetGeometryShader(nullptr);
    if (!state.Bindings().SetRenderTargetView(&target, 0)) {
        return Status::Failed;
    }
    const auto width = static_cast<float>(extent.Width), height = static_cast<float>(extent.Height);
    // A rectangle list takes three corners and the hardware derives the fourth. For an extent of
    // 30 by 18 these are (30, 18), (0, 18) and (0, 0), which leaves (30, 0) to be derived. Each
    // vertex is four floats, matching the 16-byte stride.
    const std::array<std::array<float, 4>, 3> vertices = {{{width, height, 1, 1}, {0, height, 1, 1}, {0, 0, 1, 1}}};
    Status status = DrawClearRectangle(vertices.data(), sizeof(vertices[0]));
    // When the command space runs out, a flush makes room and the draw is issued again, until it
    // gets another status or the flush fails. With retries off, NoCommandSpace goes back to the
    // caller.
    while (retries && status == Status::NoCommandSpace) {
        status = m_Context.GetTransport().FlushCommandTransport(Flush::Everything);
        if (Succeeded(status)) {
            status = DrawClearRectangle(vertices.data(), sizeof(vertices[0]));
        }
    }
    return status;
}

Status CRyssClearProcessor::ClearRenderTargetRect(CSurfaceState& view, const SClearRectangle& rectangle,
                                                  const SColorWords& color, const SChannelMask& channels)
{
    CSurfaceResource* surface = SurfaceOf(view);
    // Views of kinds other than Surface2D get no record here and so go directly to the drawn
    // clear.
    SColorAuxiliaryRecord* record =
        surface && view.GetKind() == ResourceKind::Surface2D ? ColorAuxiliaryOf(*surface) : nullptr;
    if (record && CanFastClearSingleSampled(rectangle, color, view, *record, channels)) {
        return FastClearSingleSampled(view, *surface, *record, color);
    }
    if (record && CanFastClearMultisampled(rectangle, color, view, *record, channels)) {
        // The control data pass writes no colour, so the record is the one place that keeps it.
        record->ClearColorBits = ClearColorBits(color);
        record->MultisampleFastCleared = true;
        return ClearMultisampleControl(view);
    }
    return CWelkClearProcessor::ClearRenderTargetRect(view, rectangle, color, channels);
}

Status CRyssClearProcessor::FastClearSingleSampled(CSurfaceState& view, CSurfaceResource& surface,
                                                   SColorAuxiliaryRecord& record, const SColorWords& color)
{
    const uint32_t bits = view.GetBitsPerElement();
    record.ClearColorBits = ClearColorBits(color);
    record.FastClearPending = true;
    // The resolve may come long after this view is gone. It builds its own view from this format
    // and takes its extent from the element size stored below.
    record.RecordedFormat = view.GetFormat();
    const SPixelExtent extent =
        ComputeFastClearExtent(surface.GetWidth(), surface.GetHeight(), bits, surface.GetTiling());

    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding binding;
    RETURN_IF_FAILED(CreateAuxiliaryPassBinding(surface, view.GetFormat(), extent, nullptr, binding));
    PrepareAuxiliaryPass();
    // Fast clear and resolve are two readings of the same draw, so one is switched on with the
    // other off, and both are off again before the status is returned.
    state.Pipeline().SetRenderTargetFastClearEnable(true);
    state.Pipeline().SetRenderTargetResolveEnable(false);
    surface.FastClear().Pending = true;
    surface.FastClear().RecordedBitsPerElement = bits;
    const Status status = DrawAuxiliaryPass(*binding.Get(), extent, true);
    state.Pipeline().SetRenderTargetFastClearEnable(false);
    state.Pipeline().SetRenderTargetResolveEnable(false);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    return status;
}

// Writes the recorded clear colour out to the pixels that still rely on it. Without a pending fast
// clear it returns success at once, so repeated calls are harmless.
Status CRyssClearProcessor::ResolveColorFastClear(CSurfaceResource& surface)
{
    SColorAuxiliaryRecord* record = ColorAuxiliaryOf(surface);
    if (!record || !record->FastClearPending) {
        return Status::Success;
    }
    const uint32_t bits = surface.FastClear().RecordedBitsPerElement;
    const SPixelExtent extent =
        ComputeFastClearResolveExtent(surface.GetWidth(), surface.GetHeight(), bits, surface.GetTiling());
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding binding;
    RETURN_IF_FAILED(CreateAuxiliaryPassBinding(surface, record->RecordedFormat, extent, nullptr, binding));
    // The resolve reads what the fast clear and the draws since left in the auxiliary data and the surface, so their
    // writes have to be in memory and the pipeline idle first.
    state.Record().RequestFlush(Flush::RenderCache | Flush::StreamerStall);
    PrepareAuxiliaryPass();
    state.Pipeline().SetRenderTargetFastClearEnable(false);
    state.Pipeline().SetRenderTargetResolveEnable(true);
    const Status status = DrawAuxiliaryPass(*binding.Get(), extent, false);
    state.Pipeline().SetRenderTargetFastClearEnable(false);
    state.Pipeline().SetRenderTargetResolveEnable(false);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    // The pending marks go away only after a successful draw, so a resolve that failed can be
    // tried again.
    if (Succeeded(status)) {
        record->FastClearPending = false;
        surface.FastClear().Pending = false;
    }
    return status;
}

Status CRyssClearProcessor::ClearMultisampleControl(CSurfaceState& view)
{
    CSurfaceResource* surface = SurfaceOf(view);
    if (!surface) {
        return Status::Success;
    }
    const uint32_t samples = surface->GetSampleCount();
    // The caller has already limited the samples to 4 or 8; another count would give an empty
    // extent.
    const SPixelExtent extent = ComputeMultisampleControlExtent(surface->GetWidth(), surface->GetHeight(), samples);
    // The element size follows the sample count: 32 bits for each element with 8 samples, 8 bits
    // with 4.
    const DriverFormat format = samples == 8 ? DriverFormat::R16G16_SNORM : DriverFormat::R8_UNORM;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding binding;
    // Passing the view's range limits the pass to the slices being cleared, so the control data of
    // other slices survives.
    RETURN_IF_FAILED(CreateAuxiliaryPassBinding(*surface, format, extent, RangeOf(view), binding));
    PrepareAuxiliaryPass();
    state.Pipeline().SetRenderTargetFastClearEnable(true);
    const Status status = DrawAuxiliaryPass(*binding.Get(), extent, true);
    state.Pipeline().SetRenderTargetFastClearEnable(false);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    return status;
}

CRyssClearProcessor::~CRyssClearProcessor()
{
    for (Plinth::CRef<CPixelShader>* kernel : {&m_FillKernel, &m_RawCopyKernel}) {
        // A kernel that was never provided is null and needs no release.
        if (*kernel) {
            State().ReleaseShader(std::move(*kernel));
        }
    }
}

Status CRyssClearProcessor::Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
    return CreateObject<CRyssClearProcessor>(processor, context);
}

Status CRyssClearProcessor::Initialize()
{
    const Status status = CWelkClearProcessor::Initialize();
    constexpr uint32_t kRyssVertexBudget = 32;
    // Set after the base class has initialized, so this budget is the one that stands.
    m_VertexBudget = kRyssVertexBudget;
    return status;
}

// A fast clear marks its records on the CPU at once, whether or not a predicate lets the draw take
// place on the GPU, so predicated drawing could leave the records claiming a clear that never
// happened.
void CRyssClearProcessor::SetFastClearVeto(bool predicated)
{
    m_Predicated = predicated;
    m_Primitives->SetPredicateEnable(predicated);
}

Status CRyssClearProcessor::ClearUnorderedAccessViewFloat(CSurfaceState& view, const SColor& color)
{
    return ClearUnorderedAccessView(view, EncodeUnorderedClearFloat(view.GetFormat(), color), true);
}

Status CRyssClearProcessor::ClearUnorderedAccessViewUint(CSurfaceState& view, const SColorWords& value)
{
    // Raw and structured views are cleared in 32-bit words, whatever format they were made with.
    const bool words = view.GetKind() == ResourceKind::RawBuffer || view.GetKind() == ResourceKind::StructuredBuffer;
    return ClearUnorderedAccessView(view, words ? value : EncodeUnorderedClearUint(view.GetFormat(), value), false);
}

// Both public clears meet here with the value already encoded. The view is written through a raw
// format of the same bits, so no conversion alters the words, and where possible through a wider
// format that covers several pixels with each write.
Status CRyssClearProcessor::ClearUnorderedAccessView(CSurfaceState& view, SColorWords value, bool isFloat)
{
    const ResourceKind kind = view.GetKind();
    // An integer clear takes structured views too, which the runtime lets an application clear and whose words have
    // a raw format; cubes and the buffers that are never unordered-access views fail.
    const bool rowsOfElements = isFloat ? kind == ResourceKind::Buffer : IsBufferKind(kind);
    const bool isTexture = IsSurfaceKind(kind) && kind != ResourceKind::SurfaceCube;
    if (!rowsOfElements && !isTexture) {
        return Status::Failed;
    }
    const std::optional<DriverFormat> raw = GetRawClearFormat(kind, view.GetFormat());
    if (!raw) {
        return Status::Failed;
    }
    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(view, rectangle));
    const auto maxExtent = static_cast<float>(State().Environment().Hardware.MaxSurfaceExtent);
    rectangle.Right = std::clamp(rectangle.Right, 0.0f, maxExtent);
    rectangle.Bottom = std::clamp(rectangle.Bottom, 0.0f, maxExtent);
    const uint32_t elementCount = rowsOfElements ? ElementCountOf(view) : 0;
    if (rowsOfElements) {
        // The elements count as one row, which lets the widening below treat buffers and textures
        // alike.
        rectangle = {0.0f, static_cast<float>(elementCount), 0.0f, 1.0f};
    }
    // A typed buffer's surface state counts its elements in the view's own format, so it is cleared element by
    // element. So is a level whose place the processor finds by the width of the format that it writes, which a
    // wider format moves: a volume's levels past the first, whose depth slices lie side by side, and the levels past
    // the second of any other texture, which lie beside the second.
    const SImageRange* range = RangeOf(view);
    const uint32_t firstMovedLevel = kind == ResourceKind::Surface3D ? 1 : 2;
    const bool levelMoves = range && range->FirstMip >= firstMovedLevel;
    const SWideRawClear wide =
        kind == ResourceKind::Buffer || levelMoves
            ? SWideRawClear{*raw, 1, value}
            : WidenClearValue(static_cast<int32_t>(rectangle.Left), static_cast<int32_t>(rectangle.Right), *raw, value);

    CPublicStateProcessor& state = State();
    // RETURN_IF_FAILED inside the lambda leaves just the lambda, so the flush below is requested
    // on failure too. The lambda also ends the record switch before that request is made.
    const Status status = [&] {
        CRecordSwitch records(state, ClearRecord());
        RETURN_IF_FAILED(SetClearState({.ColorClear = true, .Target = &view}));
        state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::OverrideFormat);
        state.Pipeline().SetSurfaceOverrideFormat(wide.Format);
        CPixelShader* kernel = nullptr;
        RETURN_IF_FAILED(GetPixelKernel(PixelKernel::ClearMasked, kernel));
        state.Bindings().SetPixelShader(kernel);

        Status drawn = Status::Success;
        if (rowsOfElements) {
            // If widening gives 4 pixels per element in a 128-bit format, 1000 words become 250
            // elements of 16 bytes.
            drawn =
                ClearRows(view, elementCount / wide.PixelsPerElement, GetBitsPerElement(wide.Format) / 8, wide.Value);
        } else {
            // Widening joins neighbours in a row, so the horizontal edges shrink and the vertical
            // ones stay: 0 to 256 becomes 0 to 64 at 4 pixels per element.
            const auto pixels = static_cast<float>(wide.PixelsPerElement);
            const SClearRectangle area = {rectangle.Left / pixels, rectangle.Right / pixels, rectangle.Top,
                                          rectangle.Bottom};
            SClearVertices vertices = BuildClearVertices(area, 1.0f, wide.Value);
            drawn = DrawRenderTargetSlices(view, vertices);
        }
        state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::Normal);
        static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
        return drawn;
    }();
    // The clear went through the render cache, and the next work of the application may read the view through
    // another: it flushes that cache first.
    state.Record().RequestFlush(Flush::RenderCache);
    return status;
}

// A buffer is wider than any target, so it is cleared a row at a time: each row moves the view's offset on, and the
// view gets its own offset back at the end.
Status CRyssClearProcessor::ClearRows(CSurfaceState& view, uint32_t elementCount, uint32_t elementBytes,
                                      const SColorWords& value)
{
    const uint32_t rowLength = State().Environment().Hardware.MaxSurfaceExtent;
    const uint32_t offset = view.GetOffset();
    Status status = Status::Success;
    // With a row length of 16384, 40000 elements of 16 bytes take three draws of 16384, 16384 and
    // 7232 elements, at 0, 262144 and 524288 bytes past the view's offset. A count of zero draws
    // nothing.
    for (uint32_t first = 0; first < elementCount && Succeeded(status); first += rowLength) {
        const uint32_t length = std::min(rowLength, elementCount - first);
        view.SetOffset(offset + first * elementBytes);
        const SClearRectangle row = {0.0f, static_cast<float>(length), 0.0f, 1.0f};
        SClearVertices vertices = BuildClearVertices(row, 1.0f, value);
        status = DrawRenderTargetSlices(view, vertices);
        // Each row gets one more try after a flush; a second shortage ends the loop.
        if (status == Status::NoCommandSpace) {
            status = m_Context.GetTransport().FlushCommandTransport(Flush::Everything);
            if (Succeeded(status)) {
                status = DrawRenderTargetSlices(view, vertices);
            }
        }
    }
    view.SetOffset(offset);
    return status;
}

Status CRyssClearProcessor::CopyStructureCount(CResource& destination, uint32_t offset, CSurfaceState& source)
{
    CPublicStateProcessor& state = State();
    // The size is asked for first so that the transport knows how much command space the callback
    // needs; it has to match the command written inside.
    return m_Context.GetTransport().WriteCommands(state.GetCopyStructureCountSize(), [&](CCommandWriter& writer) {
        return state.CopyStructureCount(writer, destination, offset, source);
    });
}

Status CRyssClearProcessor::SetStructureCount(CSurfaceState& view, uint32_t count)
{
    CPublicStateProcessor& state = State();
    return m_Context.GetTransport().WriteCommands(state.GetSetStructureCountSize(), [&](CCommandWriter& writer) {
        return state.SetStructureCount(writer, view, count);
    });
}

} // namespace Orrin3D
