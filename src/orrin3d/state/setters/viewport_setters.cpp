/*
 * Records viewports, scissors and the other rectangles that limit rendering. Input is tested
 * against the hardware's limits and dropped when it fails, not clamped. A viewport is turned into
 * a scale and an offset in the command image and also kept as given, because the scissor setup is
 * built from it later. Changes mark flags per viewport index or for a whole group, with Ryss and
 * Welk using different ones. A change of the depth mapping may need a cache flush as well, which
 * NoteDepthMappingChange decides.
 */
#include "orrin3d/state/setters/viewport_setters.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// Tests each edge by itself and not their order, so an empty or inverted rectangle within the
// range passes.
bool IsWithin(const SBounds<int32_t>& rectangle, const SRange<int32_t>& range)
{
    return range.Contains(rectangle.Left) && range.Contains(rectangle.Right) && range.Contains(rectangle.Top) &&
           range.Contains(rectangle.Bottom);
}

} // namespace

// Callers test for a real change first, so that repeated depth values do not cost a flush.
void CViewportSetters::NoteDepthMappingChange()
{
    if (Environment().Has(Platform::Workaround::InvalidateStateOnDepthRangeChange)) {
        m_Record.RequestFlush(Flush::InstructionCache);
    }
}

void CViewportSetters::SetViewport(uint32_t index, const SViewport& viewport)
{
    if (index >= kViewportCount) {
        return;
    }
    const bool isRyss = Environment().IsRyss();
    // Direct3D places a viewport where its fractions put it. Welk's transform is in floats as Ryss's is, so it takes
    // them too rather than the viewport truncated to whole pixels.
    const SViewport& source = viewport;

    // Kept apart from the visitor's result because only a change in depth calls for the flush
    // below.
    bool depthChanged = false;
    const bool placeChanged = m_Record.VisitImages([&](auto& images) {
        auto& image = images.Viewports[index];
        // Clip space runs from -1 to 1 with y upward, the screen from its top left with y
        // downward, hence half sizes and a negative y scale. A 640 by 480 viewport at the origin
        // gets scales 320 and -240 and offsets 320 and 240, so the corner (-1, 1) lands at (0, 0).
        // The results are joined with |= so that no field is skipped after the first change.
        depthChanged |= m_Record.Update(image, image.ScaleZ, source.MaxDepth - source.MinDepth);
        depthChanged |= m_Record.Update(image, image.OffsetZ, source.MinDepth);
        bool changed = m_Record.Update(image, image.ScaleX, source.ExactWidth * 0.5f);
        changed |= m_Record.Update(image, image.ScaleY, source.ExactHeight * -0.5f);
        changed |= m_Record.Update(image, image.OffsetX, source.ExactX + source.ExactWidth * 0.5f);
        changed |= m_Record.Update(image, image.OffsetY, source.ExactY + source.ExactHeight * 0.5f);
        return changed;
    });
    SViewport& recorded = m_Record.Rasterizer.Viewports[index];
    // A viewport never applied before goes on even if the image happens to hold the same numbers,
    // since its record and its flags are still to be set.
    if (!depthChanged && !placeChanged && recorded.Applied) {
        return;
    }

    // The scissor that keeps primitives to the viewport is built from what the transform was given.
    recorded = source;
    // Has to follow the copy, which overwrites the flag with the caller's.
    recorded.Applied = true;
    // Only grows here: setting a lower index later does not bring it down.
    m_Record.Rasterizer.HighestViewport = std::max(m_Record.Rasterizer.HighestViewport, index);
    m_Record.Dirty.Mark(SetupDirty::Viewports);
    if (isRyss) {
        m_Record.Dirty.Mark(Nth(IndirectDirty::RyssViewports, index));
    } else {
        // Welk has a flag for each index, counted from Setup, as Ryss has from RyssViewports.
        m_Record.Dirty.Mark(Nth(ViewportDirty::Setup, index));
        if (depthChanged) {
            NoteDepthMappingChange();
        }
    }
}

void CViewportSetters::SetViewportDepthRange(uint32_t index, float minimum, float maximum)
{
    if (index >= kViewportCount) {
        return;
    }
    // Both limits are built into one image and stored together, so a call that changes both marks
    // and flushes once.
    DepthRangeImage range;
    range.SetFloat(DepthRangeImage::Min, minimum);
    range.SetFloat(DepthRangeImage::Max, maximum);
    if (m_Record.Store(m_Record.Images.DepthRanges[index], range, Nth(ViewportDirty::DepthRange, index))) {
        NoteDepthMappingChange();
    }
}

void CViewportSetters::SetScissorRect(uint32_t index, const SBounds<int32_t>& rectangle)
{
    if (index < kViewportCount && IsWithin(rectangle, Environment().Hardware.Scissor)) {
        m_Record.Store(m_Record.Rasterizer.ScissorRects[index], rectangle, SetupDirty::Scissors);
    }
}

void CViewportSetters::SetScissorEnable(bool enable)
{
    m_Record.Store(m_Record.Rasterizer.ScissorEnable, enable, SetupDirty::Scissors);
}

void CViewportSetters::SetGuardbandRectangle(const SBounds<float>& rectangle)
{
    const auto fits = [&](float first, float last) {
        // Both edges count as inside, hence the 1: 0 to 1023 is an extent of 1024. An extent of 0
        // is still accepted, and a NaN fails the comparisons and is turned away.
        const float extent = last - first + 1.0f;
        return extent >= 0.0f && extent <= Environment().Hardware.GuardbandSize;
    };
    if (fits(rectangle.Left, rectangle.Right) && fits(rectangle.Top, rectangle.Bottom)) {
        m_Record.Store(m_Record.Rasterizer.GuardbandRectangle, rectangle, SetupDirty::Guardband);
    }
}

void CViewportSetters::SetDrawingRectangle(const SBounds<int32_t>& rectangle)
{
    if (IsWithin(rectangle, Environment().Hardware.DrawingRectangle)) {
        m_Record.Store(m_Record.Rasterizer.DrawingRectangle, rectangle, SetupDirty::DrawingRectangle);
    }
}

void CViewportSetters::SetDrawingRectangleOrigin(int32_t x, int32_t y)
{
    const SRange<int32_t>& range = Environment().Hardware.DrawingOrigin;
    if (!range.Contains(x) || !range.Contains(y)) {
        return;
    }
    // On Ryss the origin goes straight into the command's image. On Welk it is recorded and the
    // drawing rectangle is marked, so that its setup takes it in.
    if (Environment().IsRyss()) {
        m_Record.Update(m_Record.Images.DrawingRectangle, DrawingRectangleCommand::OriginX, x);
        m_Record.Update(m_Record.Images.DrawingRectangle, DrawingRectangleCommand::OriginY, y);
    } else {
        m_Record.Store(m_Record.Rasterizer.DrawingOrigin, {x, y}, SetupDirty::DrawingRectangle);
    }
}

void CViewportSetters::SetDepthBufferOrigin(int32_t x, int32_t y)
{
    constexpr int32_t kGranularity = 8;
    const SRange<int32_t>& range = Environment().Hardware.DepthCoordinateOffset;
    if (range.Contains(x) && range.Contains(y)) {
        m_Record.VisitImages([&](auto& images) {
            // ANDing with -8 clears the low three bits, which rounds down for negative values too:
            // 13 becomes 8 and -3 becomes -8. This works only while the granularity is a power of
            // two.
            images.DepthBuffer.Set(DepthBufferCommand::OriginX, x & -kGranularity);
            images.DepthBuffer.Set(DepthBufferCommand::OriginY, y & -kGranularity);
        });
    }
}

} // namespace Orrin3D
