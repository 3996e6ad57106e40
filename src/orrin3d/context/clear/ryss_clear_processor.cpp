#include "orrin3d/context/clear/ryss_clear_processor.h"

#include "orrin3d/context/clear/clear_values.h"
#include "orrin3d/context/context.h"
#include "orrin3d/transport/buffer_resource.h"

#include <algorithm>

namespace Orrin3D {
namespace {

bool IsBufferKind(ResourceKind kind)
{
    return kind == ResourceKind::Buffer || kind == ResourceKind::RawBuffer || kind == ResourceKind::StructuredBuffer;
}

// The 32-bit words or typed elements that a buffer view covers.
uint32_t ElementCountOf(const CSurfaceState& view)
{
    const auto* buffer = dynamic_cast<const CBufferState*>(&view);
    if (!buffer) {
        return 0;
    }
    constexpr uint32_t kWordBytes = 4;
    switch (view.GetKind()) {
    case ResourceKind::RawBuffer:
        return buffer->GetLength() / kWordBytes;
    case ResourceKind::StructuredBuffer: {
        const CBufferResource* resource = AsBuffer(view.GetResource());
        return resource ? buffer->GetLength() * resource->GetStride() / kWordBytes : 0;
    }
    default:
        return buffer->GetLength();
    }
}

} // namespace

Status CRyssClearProcessor::Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor)
{
    return CreateObject<CRyssClearProcessor>(processor, context);
}

Status CRyssClearProcessor::Initialize()
{
    const Status status = CWelkClearProcessor::Initialize();
    constexpr uint32_t kRyssVertexBudget = 32;
    m_VertexBudget = kRyssVertexBudget;
    return status;
}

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

Status CRyssClearProcessor::ClearUnorderedAccessView(CSurfaceState& view, SColorWords value, bool isFloat)
{
    const ResourceKind kind = view.GetKind();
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
        rectangle = {0.0f, static_cast<float>(elementCount), 0.0f, 1.0f};
    }
    // A typed buffer's surface state counts its elements in the view's own format, so it is cleared element by
    // element.
    const SWideRawClear wide =
        kind == ResourceKind::Buffer
            ? SWideRawClear{*raw, 1, value}
            : WidenClearValue(static_cast<int32_t>(rectangle.Left), static_cast<int32_t>(rectangle.Right), *raw, value);

    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    SetClearState({.ColorClear = true, .Target = &view});
    state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::OverrideFormat);
    state.Pipeline().SetSurfaceOverrideFormat(wide.Format);
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetPixelKernel(PixelKernel::ClearMasked, kernel));
    state.Bindings().SetPixelShader(kernel);

    Status status = Status::Success;
    if (rowsOfElements) {
        status = ClearRows(view, elementCount / wide.PixelsPerElement, GetBitsPerElement(wide.Format) / 8, wide.Value);
    } else {
        const auto pixels = static_cast<float>(wide.PixelsPerElement);
        const SClearRectangle drawn = {rectangle.Left / pixels, rectangle.Right / pixels, rectangle.Top,
                                       rectangle.Bottom};
        SClearVertices vertices = BuildClearVertices(drawn, 1.0f, wide.Value);
        status = DrawRenderTargetSlices(view, vertices);
    }
    state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::Normal);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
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
    for (uint32_t first = 0; first < elementCount && Succeeded(status); first += rowLength) {
        const uint32_t length = std::min(rowLength, elementCount - first);
        view.SetOffset(offset + first * elementBytes);
        const SClearRectangle row = {0.0f, static_cast<float>(length), 0.0f, 1.0f};
        SClearVertices vertices = BuildClearVertices(row, 1.0f, value);
        status = DrawRenderTargetSlices(view, vertices);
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
