#include "orrin3d/context/clear/welk_clear_processor.h"

#include "orrin3d/context/clear/ryss_clear_processor.h"
#include "orrin3d/context/context.h"

#include <algorithm>
#include <vector>

namespace Orrin3D {
namespace {

constexpr uint32_t kOne = 0x3F800000; // 1.0f
constexpr uint32_t kAllSamples = 0xFFFFFFFF;

int32_t Truncated(float edge)
{
    return static_cast<int32_t>(edge);
}

float AlignUp(float edge, uint32_t step)
{
    const int32_t value = Truncated(edge);
    const auto size = static_cast<int32_t>(step);
    return static_cast<float>((value + size - 1) / size * size);
}

float AlignDown(float edge, uint32_t step)
{
    const auto size = static_cast<int32_t>(step);
    return static_cast<float>(Truncated(edge) / size * size);
}

bool IsAligned(float edge, uint32_t step)
{
    return Truncated(edge) % static_cast<int32_t>(step) == 0;
}

} // namespace

Status CWelkClearProcessor::Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
    return CreateObject<CWelkClearProcessor>(processor, context);
}

Status CWelkClearProcessor::Initialize()
{
    const Status status = CTarv_75ClearProcessor::Initialize();
    constexpr SFastClearAlignment kWelkAlignment = {8, 4};
    m_FastClearAlignment = kWelkAlignment;
    return status;
}

Status CWelkClearProcessor::GetClearKernel(bool allChannels, bool tiled, CPixelShader*& kernel)
{
    return GetPixelKernel(allChannels && tiled ? PixelKernel::Clear : PixelKernel::ClearMasked, kernel);
}

CTarv_75ClearProcessor::SFastClearAlignment CWelkClearProcessor::GetFastClearAlignment(const CSurfaceResource& surface,
                                                                                       const CSurfaceState* view) const
{
    SFastClearAlignment alignment = m_FastClearAlignment;
    if (view && Has(Platform::Workaround::WideFastClearOf16BitDepth) && view->GetFormat() == DriverFormat::R16_UNORM) {
        constexpr uint32_t kSixteenBitWidth = 16;
        alignment.Width = kSixteenBitWidth;
    }
    if (surface.GetKind() == ResourceKind::Surface2D) {
        const uint32_t samples = surface.GetSampleCount();
        if (samples == 2 || samples == 4) {
            alignment = {alignment.Width / 2, alignment.Height / 2};
        } else if (samples == 8) {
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
    if (setsValue && view) {
        state.Pipeline().SetDepthClearValue(value, view->GetFormat());
    }
    state.Pipeline().SetDepthClearEnable(enable);
}

void CWelkClearProcessor::SetDepthResolveMode(ResolveMode mode)
{
    CPipelineSetters pipeline = State().Pipeline();
    pipeline.SetDepthResolveEnable(mode == ResolveMode::Depth);
    pipeline.SetHierarchicalDepthResolveEnable(mode == ResolveMode::HierarchicalDepth);
}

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
    if (mip == 0 && range->FirstSlice == 0 && range->LastSlice == 0) {
        return true;
    }
    const ResourceKind kind = surface->GetKind();
    const uint32_t height =
        kind == ResourceKind::Surface2D || kind == ResourceKind::Surface3D || kind == ResourceKind::SurfaceCube
            ? surface->GetHeight()
            : 1;
    const auto evenUp = [](uint32_t value) { return (value + 1) & ~1u; };
    const uint32_t levelZeroRows = evenUp(height);
    const uint32_t levelOneRows = evenUp(std::max(height / 2, 1u));
    constexpr uint32_t kSlicePadding = 22;
    const uint32_t pitch = levelZeroRows + levelOneRows + kSlicePadding;
    for (uint32_t slice = range->FirstSlice; slice <= range->LastSlice; ++slice) {
        const uint32_t row = pitch * slice + (mip != 0 ? levelZeroRows : 0);
        if (row % 4 != 0) {
            return false;
        }
    }
    return true;
}

bool CWelkClearProcessor::CanFastClearDepth(const SClearRectangle& rectangle, bool, bool clearStencil,
                                            const CSurfaceState& view, const SDepthAuxiliaryRecord& record)
{
    const CSurfaceResource* surface = SurfaceOf(view);
    if (!surface || !record.DepthValid || Has(Platform::Workaround::NoFastDepthClear) ||
        (clearStencil && !record.StencilValid) || IsFastClearVetoed()) {
        return false;
    }
    const SFastClearAlignment alignment = GetFastClearAlignment(*surface, &view);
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
    const bool stencil = clear.ClearStencil && HasStencil(view.GetFormat());
    CSurfaceResource* surface = SurfaceOf(view);
    SDepthAuxiliaryRecord* record = FindViewDepthRecord(&view);
    const SImageRange* range = RangeOf(view);
    if (!surface || !range) {
        return Status::Failed;
    }
    const SFastClearAlignment alignment = GetFastClearAlignment(*surface, &view);

    bool fast = false;
    std::vector<SClearRectangle> rectangles;
    if (record && record->HierarchicalDepth &&
        rectangle.Right - rectangle.Left >= static_cast<float>(alignment.Width) &&
        rectangle.Bottom - rectangle.Top >= static_cast<float>(alignment.Height)) {
        if (clear.ClearDepth) {
            record->DepthValid = true;
            record->AuxiliaryStale = false;
        }
        if (stencil && record->DepthValid && record->Stencil) {
            record->StencilValid = true;
        }
        fast = CanFastClearDepth(rectangle, clear.ClearDepth, stencil, view, *record);
        const bool coversMip = rectangle.Left <= 0 && rectangle.Top <= 0 &&
                               static_cast<float>(record->Width) <= rectangle.Right &&
                               static_cast<float>(record->Height) <= rectangle.Bottom && range->FirstSlice == 0 &&
                               range->LastSlice == surface->GetArraySize() - 1;
        if (clear.ClearDepth && record->ResolveNeeded && record->FastClearDepth != clear.Depth && !coversMip) {
            RETURN_IF_FAILED(ResolveFastClear(*surface, range->FirstMip, DepthResolve::Depth));
        }
    }
    if (fast) {
        const float left = AlignUp(rectangle.Left, alignment.Width),
                    right = AlignDown(rectangle.Right, alignment.Width);
        const float top = AlignUp(rectangle.Top, alignment.Height);
        const float bottom = AlignDown(rectangle.Bottom, alignment.Height);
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
        SetClearState({.DepthWrite = clear.ClearDepth,
                       .StencilWrite = stencil,
                       .StencilReference = clear.Stencil,
                       .Target = &view});
        for (size_t index = 0; index < rectangles.size() && Succeeded(status); ++index) {
            SetDepthClearOperation(fast && index == 0, fast, depth, &view);
            SClearVertices vertices = BuildClearVertices(rectangles[index], depth, {kOne, kOne, kOne, kOne});
            status = DrawDepthStencilSlices(view, vertices);
        }
        if (Succeeded(status) && fast && Has(Platform::Workaround::PipeControlAfterFastDepthClear)) {
            status = EmitClearPipeControl(Flush::DepthStall);
        }
        if (Succeeded(status) && clear.ClearDepth && record && record->HierarchicalDepth && fast) {
            record->FastClearDepth = clear.Depth;
            record->FastClearRectangle = {rectangle.Left, rectangle.Right, rectangle.Top, rectangle.Bottom};
            record->ResolveNeeded = true;
        }
        SetDepthClearOperation(false, fast, depth, &view);
        state.Bindings().SetDepthStencilView(nullptr);
    }
    return status;
}

Status CreateClearProcessor(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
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
