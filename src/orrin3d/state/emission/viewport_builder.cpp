#include "orrin3d/state/emission/viewport_builder.h"

#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Orrin3D {
namespace {

// The first and last pixel of one axis, or nothing when the span misses the range. A span without extent covers
// nothing when it was set, and the whole range when nobody set it. A span that starts before the range keeps its own
// far edge: moving the start to 0 before adding the extent would let primitives past the guardband clip draw pixels
// beyond the viewport.
std::optional<SRange<int32_t>> ClampSpan(int64_t origin, int64_t extent, SRange<int32_t> range, bool applied)
{
    if (extent == 0) {
        return applied ? std::nullopt : std::optional(range);
    }
    const int64_t last = origin + extent - 1;
    if (last < range.Min || origin > range.Max) {
        return std::nullopt;
    }
    return SRange<int32_t>{static_cast<int32_t>(std::max<int64_t>(origin, range.Min)),
                           static_cast<int32_t>(std::min<int64_t>(last, range.Max))};
}

struct SPixelSpan {
    int64_t First;
    int64_t Count;
};

// The pixels of one axis whose centres lie in [origin, origin + extent). A fractional viewport draws the pixels whose
// centres it holds, as the rasterizer's fill rule does, so truncating its origin and extent to whole pixels would
// take away the last row or column that it covers in part.
SPixelSpan CentresWithin(float origin, float extent)
{
    constexpr double kLimit = 0x1p31;
    const auto pixel = [&](double edge) {
        return static_cast<int64_t>(std::clamp(std::ceil(edge - 0.5), -kLimit, kLimit));
    };
    const int64_t first = pixel(origin);
    return {first, std::max<int64_t>(pixel(double{origin} + extent) - first, 0)};
}

bool IsEmpty(const SBounds<int32_t>& rectangle)
{
    return rectangle.Left > rectangle.Right || rectangle.Top > rectangle.Bottom;
}

// Multisampled rectangles must start on an even and end on an odd pixel.
SBounds<int32_t> WidenToSamplePairs(SBounds<int32_t> rectangle)
{
    rectangle.Left &= ~1;
    rectangle.Top &= ~1;
    rectangle.Right |= 1;
    rectangle.Bottom |= 1;
    return rectangle;
}

// Welk asks for a depth view, Ryss for a render target in any slot.
bool WidensRectangles(const SWelkStateProcessorContext& record)
{
    const bool targetBound =
        record.Environment->IsRyss()
            ? std::ranges::any_of(record.RenderTargets, [](const auto& view) { return view != nullptr; })
            : record.DepthStencil != nullptr;
    return record.Derived.SampleCount > 1 && targetBound &&
           record.Environment->Has(Platform::Workaround::EvenMultisampleRectangles);
}

bool IsGuardbandNormalized(const SWelkStateProcessorContext& record)
{
    return record.VisitImages([](const auto& images) { return images.Setup.Get(images.Setup.ViewportTransform) != 0; });
}

void SetClipViewport(SWelkStateProcessorContext& record, uint32_t index, const SBounds<float>& guardband)
{
    const auto store = [&](auto& image, auto dirtyBit) {
        bool changed = record.Update(image, image.GuardbandMinX, guardband.Left);
        changed |= record.Update(image, image.GuardbandMaxX, guardband.Right);
        changed |= record.Update(image, image.GuardbandMinY, guardband.Top);
        changed |= record.Update(image, image.GuardbandMaxY, guardband.Bottom);
        if (changed) {
            record.Dirty.Mark(dirtyBit);
        }
    };
    if (record.Environment->IsRyss()) {
        store(record.Images.Ryss.Viewports[index], Nth(IndirectDirty::RyssViewports, index));
    } else {
        store(record.Images.Welk.ClipViewports[index], Nth(ViewportDirty::Clip, index));
        record.Dirty.Mark(CommandGroup::ClipViewports);
    }
}

// In pixels the guardband reaches half its size beyond the viewport's centre on each side.
SBounds<float> WelkGuardband(const SWelkStateProcessorContext& record, const SViewport& viewport)
{
    const float size = record.Environment->Hardware.GuardbandSize;
    const auto width = static_cast<float>(viewport.Width);
    const auto height = static_cast<float>(viewport.Height);
    SBounds<float> band = {(size - width) * -0.5f, (width + size) * 0.5f - 1.0f, (size - height) * -0.5f,
                           (height + size) * 0.5f - 1.0f};
    if (IsGuardbandNormalized(record)) {
        const float halfWidth = std::max(width * 0.5f, 1.0f);
        const float halfHeight = std::max(height * 0.5f, 1.0f);
        const auto normalize = [](float value, float half) { return (value - half) / half; };
        band = {normalize(band.Left, halfWidth), normalize(band.Right, halfWidth), normalize(band.Top, halfHeight),
                normalize(band.Bottom, halfHeight)};
    }
    return band;
}

// Ryss clips against the largest rectangle that its fixed-point coordinates hold.
SBounds<float> RyssGuardband(const SWelkStateProcessorContext& record, uint32_t index)
{
    const SRange<float>& band = record.Environment->Hardware.Guardband;
    if (!IsGuardbandNormalized(record)) {
        return {band.Min, band.Max, band.Min, band.Max};
    }
    const RyssViewport& image = record.Images.Ryss.Viewports[index];
    const float x = (band.Max - image.GetFloat(image.OffsetX)) / image.GetFloat(image.ScaleX);
    const float y = (band.Max - image.GetFloat(image.OffsetY)) / image.GetFloat(image.ScaleY);
    return {-x, x, y, -y};
}

void StoreScissor(SWelkStateProcessorContext& record, uint32_t index, const SBounds<int32_t>& rectangle)
{
    record.Derived.EffectiveScissors[index] = rectangle;
    // Widening the empty rectangle (1, 1)-(0, 0) would open two pixels on each axis where nothing is to be drawn.
    const SBounds<int32_t> emitted =
        WidensRectangles(record) && !IsEmpty(rectangle) ? WidenToSamplePairs(rectangle) : rectangle;
    ScissorImage& image = record.Images.Scissors[index];
    const auto dirty = Nth(ViewportDirty::Scissor, index);
    record.Update(image, ScissorImage::MinX, static_cast<uint32_t>(emitted.Left), dirty);
    record.Update(image, ScissorImage::MinY, static_cast<uint32_t>(emitted.Top), dirty);
    record.Update(image, ScissorImage::MaxX, static_cast<uint32_t>(emitted.Right), dirty);
    record.Update(image, ScissorImage::MaxY, static_cast<uint32_t>(emitted.Bottom), dirty);
}

// The last column and row of the first target that the pixel shader writes, or else of the depth buffer; none for a
// target of another kind, which leaves the request as it is.
struct SDrawingExtent {
    std::optional<int32_t> LastColumn;
    std::optional<int32_t> LastRow;
};

const CSurfaceState* GetDrawingTarget(const SWelkStateProcessorContext& record)
{
    if (record.PixelShader) {
        for (const auto& output : record.PixelShader->Description().RenderTargetOutputs) {
            if (const CSurfaceState* view = record.RenderTargets[output.Target].Get()) {
                return view;
            }
        }
    }
    return record.DepthStencil;
}

// A structured view counts structures, but a clear writes it in elements of the format that it overrides the view's
// with, several to a structure of more than one word: the target is as wide as the surface that the clear writes,
// or the structures past the first words of the view keep their old contents.
uint32_t BufferTargetElements(const SWelkStateProcessorContext& record, const CBufferState& view)
{
    if (view.GetKind() != ResourceKind::StructuredBuffer || record.SurfaceMode != SurfaceStateMode::OverrideFormat) {
        return view.GetLength();
    }
    const CBufferResource* buffer = AsBuffer(view.GetResource());
    const uint32_t elementBytes = GetBitsPerElement(record.OverrideFormat) / 8;
    return buffer && elementBytes != 0 ? buffer->GetStride() * view.GetLength() / elementBytes : view.GetLength();
}

// With neither a target nor a depth-stencil view bound, a draw that writes the pixel stage's views rasterizes an area
// as large as the viewports in whole pixels (Direct3D 11.3, 16.11): the part of a fractional viewport past its last
// whole column or row takes no pixels, though the centres there lie inside the viewport. The driver's own copies and
// clears, whose viewports nobody set, keep to their scissors alone.
SDrawingExtent ExtentWithoutTargets(const SWelkStateProcessorContext& record)
{
    const auto isBound = [](const auto& view) { return view != nullptr; };
    if (record.DepthStencil || std::ranges::any_of(record.RenderTargets, isBound) ||
        std::ranges::none_of(record.PixelUavs, isBound)) {
        return {};
    }
    std::optional<double> right;
    std::optional<double> bottom;
    for (uint32_t index = 0; index < GetViewportCount(record); ++index) {
        const SViewport& viewport = record.Rasterizer.Viewports[index];
        if (viewport.Applied) {
            right = std::max(right.value_or(0), std::floor(double{viewport.ExactX} + viewport.ExactWidth));
            bottom = std::max(bottom.value_or(0), std::floor(double{viewport.ExactY} + viewport.ExactHeight));
        }
    }
    if (!right || !bottom) {
        return {};
    }
    constexpr double kLimit = 0x1p30;
    return {static_cast<int32_t>(std::clamp(*right, 1.0, kLimit)) - 1,
            static_cast<int32_t>(std::clamp(*bottom, 1.0, kLimit)) - 1};
}

SDrawingExtent GetDrawingExtent(const SWelkStateProcessorContext& record)
{
    const CSurfaceState* view = GetDrawingTarget(record);
    if (!view) {
        return ExtentWithoutTargets(record);
    }
    if (const CImageState* image = AsImageState(view)) {
        const ResourceKind kind = image->GetKind();
        if (kind != ResourceKind::Surface1D && kind != ResourceKind::Surface2D && kind != ResourceKind::SurfaceCube) {
            return {};
        }
        // The view's own size, which a copy may give in elements of another width than the resource's; a wide clear
        // writes two or four pixels as one element.
        const SImageRange& range = image->GetRange();
        const auto last = [&](uint32_t size) { return static_cast<int32_t>(std::max(size >> range.FirstMip, 1u)) - 1; };
        if (kind == ResourceKind::Surface1D) {
            return {last(range.Width), 0};
        }
        const uint32_t pixelsPerElement = record.SurfaceMode == SurfaceStateMode::QuadrupleWidth ? 4
                                          : record.SurfaceMode == SurfaceStateMode::DoubleWidth  ? 2
                                                                                                 : 1;
        const uint32_t width = std::max(range.Width >> range.FirstMip, 1u) / pixelsPerElement;
        return {static_cast<int32_t>(std::max(width, 1u)) - 1, last(range.Height)};
    }
    const uint32_t elements = BufferTargetElements(record, *static_cast<const CBufferState*>(view));
    return {static_cast<int32_t>(std::max(elements, 1u)) - 1, 0};
}

} // namespace

SBounds<int32_t> ComputeScissor(const SViewport& viewport, const SScissorInputs& inputs)
{
    if (!inputs.PixelStageRuns) {
        return kEmptyScissor;
    }
    const SPixelSpan across = CentresWithin(viewport.ExactX, viewport.ExactWidth);
    const SPixelSpan down = CentresWithin(viewport.ExactY, viewport.ExactHeight);
    const auto columns = ClampSpan(across.First, across.Count, inputs.Coordinates, viewport.Applied);
    const auto rows = ClampSpan(down.First, down.Count, inputs.Coordinates, viewport.Applied);
    if (!columns || !rows) {
        return kEmptyScissor;
    }
    SBounds<int32_t> rectangle = {columns->Min, columns->Max, rows->Min, rows->Max};
    if (inputs.Scissor) {
        rectangle = {std::max(rectangle.Left, inputs.Scissor->Left), std::min(rectangle.Right, inputs.Scissor->Right),
                     std::max(rectangle.Top, inputs.Scissor->Top), std::min(rectangle.Bottom, inputs.Scissor->Bottom)};
    }
    return IsEmpty(rectangle) ? kEmptyScissor : rectangle;
}

void BuildClipViewports(SWelkStateProcessorContext& record)
{
    if (!record.Images.Clip.Get(ClipCommand::GuardbandTest)) {
        SetClipViewport(record, 0, {-1.0f, 1.0f, -1.0f, 1.0f});
        return;
    }
    for (uint32_t index = 0; index < kViewportCount; ++index) {
        const SViewport& viewport = record.Rasterizer.Viewports[index];
        if (viewport.Width != 0 && viewport.Height != 0) {
            SetClipViewport(record, index,
                            record.Environment->IsRyss() ? RyssGuardband(record, index)
                                                         : WelkGuardband(record, viewport));
        }
    }
}

void BuildDrawingRectangle(SWelkStateProcessorContext& record)
{
    const SBounds<int32_t>& recorded = record.Rasterizer.DrawingRectangle;
    const SDrawingExtent extent = GetDrawingExtent(record);
    const auto limit = [](int32_t edge, std::optional<int32_t> last) {
        return last ? std::min(std::max(edge, 0), *last) : std::max(edge, 0);
    };
    // The request stays as it was, so that a larger target bound later is drawn whole.
    SBounds<int32_t> rectangle = {std::max(recorded.Left, 0), limit(recorded.Right, extent.LastColumn),
                                  std::max(recorded.Top, 0), limit(recorded.Bottom, extent.LastRow)};
    if (WidensRectangles(record)) {
        rectangle = WidenToSamplePairs(rectangle);
    }
    const SRange<int32_t>& range = record.Environment->Hardware.DrawingRectangle;
    auto& image = record.Images.DrawingRectangle;
    record.Update(image, DrawingRectangleCommand::MinX, range.Clamp(rectangle.Left));
    record.Update(image, DrawingRectangleCommand::MaxX, range.Clamp(rectangle.Right));
    record.Update(image, DrawingRectangleCommand::MinY, range.Clamp(rectangle.Top));
    record.Update(image, DrawingRectangleCommand::MaxY, range.Clamp(rectangle.Bottom));
    if (!record.Environment->IsRyss()) {
        record.Update(image, DrawingRectangleCommand::OriginX, record.Rasterizer.DrawingOrigin[0]);
        record.Update(image, DrawingRectangleCommand::OriginY, record.Rasterizer.DrawingOrigin[1]);
    }
}

void BuildScissorRectangles(SWelkStateProcessorContext& record)
{
    const bool isRyss = record.Environment->IsRyss();
    const bool pixelStageRuns = record.Derived.Presence.PixelStageNeeded;
    // Ryss builds only the viewports that primitives can select, and leaves the others a single pixel.
    const uint32_t built =
        isRyss ? std::min(GetViewportCount(record), record.Rasterizer.HighestViewport + 1) : kViewportCount;
    for (uint32_t index = 0; index < kViewportCount; ++index) {
        if (index >= built) {
            StoreScissor(record, index, pixelStageRuns ? SBounds<int32_t>{} : kEmptyScissor);
            continue;
        }
        const SScissorInputs inputs = {
            .Scissor = record.Rasterizer.ScissorEnable ? &record.Rasterizer.ScissorRects[index] : nullptr,
            .Coordinates = record.Environment->Hardware.Scissor,
            .PixelStageRuns = pixelStageRuns,
        };
        StoreScissor(record, index, ComputeScissor(record.Rasterizer.Viewports[index], inputs));
    }
    record.Dirty.Mark(CommandGroup::Scissors);
    record.VisitImages([&](auto& images) { record.Update(images.Setup, images.Setup.ScissorEnable, true); });
}

} // namespace Orrin3D
