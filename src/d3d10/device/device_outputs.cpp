// The device's output binding, the records of what its outputs hold, and the clears.

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/clear/clear_processor.h"

namespace D3D10 {
namespace {

// Buffers that unordered-access views show as single words clear every word to the first value.
bool ClearsByWord(const CResourceView& view)
{
    const Orrin3D::ResourceKind kind = view.GetSurfaceState().GetKind();
    return kind == Orrin3D::ResourceKind::RawBuffer || kind == Orrin3D::ResourceKind::StructuredBuffer;
}

template <typename T>
std::array<T, 4> ClearValues(const CResourceView& view, const T values[4])
{
    if (ClearsByWord(view)) {
        return {values[0], values[0], values[0], values[0]};
    }
    return {values[0], values[1], values[2], values[3]};
}

// The clear processor takes the edges as floats, and the horizontal ones first.
Orrin3D::SClearRectangle ToClearRectangle(const D3D10_DDI_RECT& rectangle)
{
    return {.Left = static_cast<float>(rectangle.left),
            .Right = static_cast<float>(rectangle.right),
            .Top = static_cast<float>(rectangle.top),
            .Bottom = static_cast<float>(rectangle.bottom)};
}

} // namespace

void CDevice::SetRenderTargetViews(uint32_t index, CRenderTargetView* view)
{
    MarkOutputsWritten();
    State().Bindings().SetRenderTargetView(view ? &view->GetSurfaceState() : nullptr, index);
    if (view) {
        m_Outputs.RenderTargetCount = std::max(m_Outputs.RenderTargetCount, index + 1);
    }
    if (index < m_Outputs.RenderTargets.size()) {
        m_Outputs.RenderTargets[index] = view;
    }
}

void CDevice::SetDepthStencilView(CDepthStencilView* view)
{
    MarkOutputsWritten();
    State().Bindings().SetDepthStencilView(view ? &view->GetSurfaceState() : nullptr);
    m_Outputs.DepthStencil = view;
}

// Draws only note that they wrote; the records learn which subresources before the outputs change or a clear asks
// them. What unordered-access views reach may have been written by any draw or dispatch while they are bound.
void CDevice::MarkOutputsWritten()
{
    for (auto* slots : {&m_Outputs.PixelUavs, &m_Outputs.ComputeUavs}) {
        for (CResourceView* view : *slots) {
            if (view) {
                view->MarkWritten();
            }
        }
    }
    if (!m_Outputs.Written) {
        return;
    }
    const uint32_t targets = std::min<uint32_t>(m_Outputs.RenderTargetCount, m_Outputs.RenderTargets.size());
    for (uint32_t index = 0; index < targets; ++index) {
        if (CRenderTargetView* view = m_Outputs.RenderTargets[index]) {
            view->MarkWritten();
        }
    }
    if (m_Outputs.DepthStencil) {
        m_Outputs.DepthStencil->MarkWritten();
    }
    const uint32_t streams = std::min<uint32_t>(m_Outputs.StreamOutputExtent, m_Outputs.StreamOutput.size());
    for (uint32_t slot = 0; slot < streams; ++slot) {
        if (CResource* buffer = m_Outputs.StreamOutput[slot]) {
            buffer->MarkAllWritten();
        }
    }
    m_Outputs.Written = false;
}

// A clear to what the records say a view holds is skipped. The records can vouch only for whole clears that surely
// run: a predicated clear or one of rectangles leaves the view holding something that they do not describe. Nor can
// they for a recording, which runs after whatever the immediate context does meanwhile, nor for a shared resource,
// which another device may have written since without this one knowing.
void CDevice::ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                                    std::span<const D3D10_DDI_RECT> rectangles)
{
    WriteCreationContents();
    if (!view) {
        return;
    }
    MarkOutputsWritten();
    if (IsPredicatedOff()) {
        CountDraw();
        return;
    }
    // The clear colour is recorded, so that the same clear again can be skipped, only once the clear was done: a
    // clear that failed leaves the view written.
    const bool recordable = !IsDeferred() && !HasPredicate() && rectangles.empty() && !view->GetResource().IsShared();
    const uint32_t dropped = GetContext().GetTransport().GetDroppedBatchCount();
    if (recordable && view->IsClearedToColor(color, dropped)) {
        return;
    }
    view->MarkWritten();
    bool done = true;
    {
        const CStatisticsPause pause(*this);
        const Orrin3D::SColor colour = {color[0], color[1], color[2], color[3]};
        const auto clear = [&](const Orrin3D::SClearRectangle* area) {
            const Status status = RetryAfterFlush([&] {
                return GetContext().GetClearProcessor().ClearRenderTarget(view->GetSurfaceState(), colour, area);
            });
            done = done && Succeeded(status);
        };
        if (rectangles.empty()) {
            clear(nullptr);
        }
        for (const D3D10_DDI_RECT& rectangle : rectangles) {
            const Orrin3D::SClearRectangle area = ToClearRectangle(rectangle);
            clear(&area);
        }
    }
    if (recordable && done) {
        view->RecordClearColor(color, dropped);
    }
    CountDraw();
}

void CDevice::ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    WriteCreationContents();
    if (!view) {
        return;
    }
    MarkOutputsWritten();
    if (IsPredicatedOff()) {
        CountDraw();
        return;
    }
    // As for a render target: recorded only once done, and not trusted past a dropped batch.
    const bool recordable = !IsDeferred() && !HasPredicate();
    const uint32_t dropped = GetContext().GetTransport().GetDroppedBatchCount();
    if (recordable && view->IsClearedTo(flags, depth, stencil, dropped)) {
        return;
    }
    view->MarkWritten();
    Status status = Status::Success;
    {
        const CStatisticsPause pause(*this);
        const Orrin3D::SDepthStencilClear clear = {.Depth = depth,
                                                   .Stencil = stencil,
                                                   .ClearDepth = (flags & D3D10_DDI_CLEAR_DEPTH) != 0,
                                                   .ClearStencil = (flags & D3D10_DDI_CLEAR_STENCIL) != 0};
        status = RetryAfterFlush(
            [&] { return GetContext().GetClearProcessor().ClearDepthStencilView(view->GetSurfaceState(), clear); });
    }
    if (recordable && Succeeded(status)) {
        view->RecordClear(flags, depth, stencil, dropped);
    }
    CountDraw();
}

// Unordered-access clears know no predicate and no clear record, but leave the subresources written.
void CDevice::ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4])
{
    WriteCreationContents();
    if (!view) {
        return;
    }
    if (RecordsCpuCompute()) {
        RecordCpuClear(*view, values);
        return;
    }
    view->MarkWritten();
    {
        const CStatisticsPause pause(*this);
        const Orrin3D::SColor colour = ClearValues(*view, values);
        static_cast<void>(RetryAfterFlush([&] {
            return GetContext().GetClearProcessor().ClearUnorderedAccessViewFloat(view->GetSurfaceState(), colour);
        }));
    }
    CountDraw();
}

void CDevice::ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4])
{
    WriteCreationContents();
    if (!view) {
        return;
    }
    if (RecordsCpuCompute()) {
        RecordCpuClear(*view, values);
        return;
    }
    view->MarkWritten();
    {
        const CStatisticsPause pause(*this);
        const Orrin3D::SColorWords words = ClearValues(*view, values);
        static_cast<void>(RetryAfterFlush([&] {
            return GetContext().GetClearProcessor().ClearUnorderedAccessViewUint(view->GetSurfaceState(), words);
        }));
    }
    CountDraw();
}

} // namespace D3D10
