#include "d3d10/resources/resource_view.h"

#include "orrin3d/context/context.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::Status;

// Raw views count in words.
constexpr uint32_t kRawElementSize = 4;

struct SViewFormat {
    DriverFormat Format;
    uint32_t ElementSize; // in bytes
};

// A buffer seen through a typeless format reads words or four-word texels.
std::optional<SViewFormat> ChooseFormat(DXGI_FORMAT format, bool buffer, bool words)
{
    const SFormatInfo info = GetFormatInfo(format);
    SViewFormat view = {info.HardwareFormat, info.BitsPerElement / 8};
    if (view.Format == DriverFormat::None) {
        if (!buffer) {
            return std::nullopt;
        }
        view = words ? SViewFormat{DriverFormat::R32_FLOAT, 4} : SViewFormat{DriverFormat::R32G32B32A32_FLOAT, 16};
    }
    if (view.ElementSize == 0) {
        return std::nullopt;
    }
    return view;
}

// The elements from `first` on, as many as asked for and the buffer holds.
uint32_t ElementsLeft(uint32_t byteWidth, uint32_t elementSize, uint32_t first, uint32_t count)
{
    const uint32_t total = byteWidth / elementSize;
    return first < total ? std::min(count, total - first) : 0;
}

struct SBufferRange {
    uint32_t FirstElement;
    uint32_t NumElements;
};

enum class BufferForm { Typed, Raw, Structured };

Status CreateBufferState(BufferForm form, const SViewFormat& format, const Orrin3D::CBufferResource& buffer,
                         SBufferRange range, bool counter, Orrin3D::CResource* resource,
                         CRef<Orrin3D::CSurfaceState>& state)
{
    const uint32_t width = buffer.GetByteWidth();
    switch (form) {
    case BufferForm::Raw: {
        const uint32_t words = ElementsLeft(width, kRawElementSize, range.FirstElement, range.NumElements);
        return Orrin3D::CRawBufferState::Create(format.Format, range.FirstElement * kRawElementSize,
                                                words * kRawElementSize, resource, state);
    }
    case BufferForm::Structured: {
        const uint32_t stride = buffer.GetStride();
        return Orrin3D::CStructuredBufferState::Create(
            format.Format, range.FirstElement * stride,
            ElementsLeft(width, stride, range.FirstElement, range.NumElements), counter, resource, state);
    }
    case BufferForm::Typed:
        break;
    }
    return Orrin3D::CBufferState::Create(format.Format, range.FirstElement * format.ElementSize,
                                         ElementsLeft(width, format.ElementSize, range.FirstElement, range.NumElements),
                                         resource, state);
}

// The last of `count` from `first`, inclusive, as the surface states take ranges.
constexpr uint32_t Last(uint32_t first, uint32_t count)
{
    return first + std::max(count, 1u) - 1;
}

Orrin3D::SImageViewDescription ImageView(DriverFormat format, const Orrin3D::CSurfaceResource& surface,
                                         uint32_t firstMip, uint32_t mipCount, uint32_t firstSlice, uint32_t sliceCount)
{
    Orrin3D::SImageViewDescription view = {.Format = format};
    view.Range.Width = surface.GetWidth();
    view.Range.Height = surface.GetHeight();
    view.Range.FirstMip = firstMip;
    view.Range.LastMip =
        Last(firstMip, std::min(mipCount, surface.GetMipCount() - std::min(firstMip, surface.GetMipCount())));
    view.Range.FirstSlice = firstSlice;
    view.Range.LastSlice = Last(firstSlice, sliceCount);
    return view;
}

// A view through which shaders read: it alone honours the resource's own clamp on its levels.
Orrin3D::SImageViewDescription ShaderResourceImageView(DriverFormat format, const Orrin3D::CSurfaceResource& surface,
                                                       uint32_t firstMip, uint32_t mipCount, uint32_t firstSlice,
                                                       uint32_t sliceCount)
{
    Orrin3D::SImageViewDescription view = ImageView(format, surface, firstMip, mipCount, firstSlice, sliceCount);
    view.Flags |= Orrin3D::ViewFlag::ResourceClamp;
    return view;
}

Orrin3D::CContext* StateOwner(IResourceHost& host)
{
    return host.GetHardwareContext();
}

// Without a source, views of depth in its 32-bit form are plain floats on the generations that keep depth so.
DXGI_FORMAT ShaderResourceFormat(IResourceHost& host, const CResource& resource, DXGI_FORMAT format)
{
    const bool plainDepth = host.GetAdapter().Platform.Generation >= Platform::Generation::Ryss_0;
    if (plainDepth && format == DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS &&
        resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        return DXGI_FORMAT_R32_FLOAT;
    }
    return format;
}

// A record of a later form with the resource, format and dimension of an earlier one.
template <typename To, typename From>
To WithHeaderOf(const From& from)
{
    To to = {};
    to.hDrvResource = from.hDrvResource;
    to.Format = from.Format;
    to.ResourceDimension = from.ResourceDimension;
    return to;
}

CResource* ResourceOf(D3D10DDI_HRESOURCE handle)
{
    return CResource::FromHandle(handle);
}

template <typename View, typename Arguments, typename Source, typename Initialize>
CRef<View> MakeView(IResourceHost& host, const Arguments& arguments, Source* source, Initialize&& initialize)
{
    CResource* resource = source ? &source->GetResource() : ResourceOf(arguments.hDrvResource);
    CRef<View> view = new View(host, resource);
    if (!view || !resource || !initialize(*view)) {
        return nullptr;
    }
    return view;
}

} // namespace

Status CreateImageState(D3D10DDIRESOURCE_TYPE dimension, const Orrin3D::SImageViewDescription& view,
                        Orrin3D::CResource* resource, CRef<Orrin3D::CSurfaceState>& state)
{
    switch (dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
        return Orrin3D::CSurface1DState::Create(view, resource, state);
    case D3D10DDIRESOURCE_TEXTURE2D:
        return Orrin3D::CSurface2DState::Create(view, resource, state);
    case D3D10DDIRESOURCE_TEXTURE3D:
        return Orrin3D::CSurface3DState::Create(view, resource, state);
    case D3D10DDIRESOURCE_TEXTURECUBE:
        return Orrin3D::CSurfaceCubeState::Create(view, resource, state);
    default:
        return Status::Failed;
    }
}

CView::~CView()
{
    if (m_State) {
        if (Orrin3D::CContext* context = StateOwner(m_Host)) {
            context->GetStateProcessor().ReleaseResourceView(std::move(m_State));
        }
    }
}

bool CView::Register(CRef<Orrin3D::CSurfaceState> state)
{
    Orrin3D::CContext* context = StateOwner(m_Host);
    if (!state || !context) {
        return false;
    }
    m_State = context->GetStateProcessor().AcquireResourceView(state.Get());
    return static_cast<bool>(m_State);
}

// Unordered-access views.

CRef<CResourceView> CResourceView::CreateUnorderedAccess(IResourceHost& host,
                                                         const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                         CResourceView* source)
{
    return MakeView<CResourceView>(host, arguments, source, [&](CResourceView& view) {
        return view.InitializeUnorderedAccess(arguments, source);
    });
}

bool CResourceView::InitializeUnorderedAccess(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                              CResourceView* source)
{
    Orrin3D::CResource& hardware = m_Resource->GetHardwareResource();
    CRef<Orrin3D::CSurfaceState> state;
    if (source) {
        // The same view for a deferred context, with the same counter: a recording binds it with a count as the
        // application's own view is bound (Direct3D 11.3, 5.3.10.2).
        m_HasCounter = source->HasCounter();
        m_Original = &source->GetOriginal();
        return Succeeded(Orrin3D::CSurfaceState::CreateForResource(source->GetSurfaceState(), &hardware, state)) &&
               Register(std::move(state));
    }
    const D3D10DDIRESOURCE_TYPE dimension = arguments.ResourceDimension;
    const bool structured = m_Resource->Description().MiscFlags & D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    const bool raw = dimension == D3D10DDIRESOURCE_BUFFER && (arguments.Buffer.Flags & D3D11_DDI_BUFFER_UAV_FLAG_RAW);
    const std::optional<SViewFormat> format =
        ChooseFormat(arguments.Format, dimension == D3D10DDIRESOURCE_BUFFER, raw || structured);
    if (!format) {
        return false;
    }
    Status status = Status::Failed;
    if (dimension == D3D10DDIRESOURCE_BUFFER) {
        const auto* buffer = Orrin3D::AsBuffer(&hardware);
        if (!buffer) {
            return false;
        }
        const uint32_t counterFlags = D3D11_DDI_BUFFER_UAV_FLAG_APPEND | D3D11_DDI_BUFFER_UAV_FLAG_COUNTER;
        m_HasCounter = structured && (arguments.Buffer.Flags & counterFlags);
        const BufferForm form = raw ? BufferForm::Raw : (structured ? BufferForm::Structured : BufferForm::Typed);
        m_WrittenSliceCount = 1;
        status =
            CreateBufferState(form, *format, *buffer, {arguments.Buffer.FirstElement, arguments.Buffer.NumElements},
                              m_HasCounter, &hardware, state);
        return Succeeded(status) && Register(std::move(state));
    }
    const Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&hardware);
    if (!surface) {
        return false;
    }
    Orrin3D::SImageViewDescription view = {};
    switch (dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
    case D3D10DDIRESOURCE_TEXTURE2D: {
        const SArraySliceView& range = arguments.Tex2D;
        view = ImageView(format->Format, *surface, range.MipSlice, 1, range.FirstArraySlice, range.ArraySize);
        m_WrittenMip = range.MipSlice;
        m_WrittenFirstSlice = range.FirstArraySlice;
        m_WrittenSliceCount = range.ArraySize;
        break;
    }
    case D3D10DDIRESOURCE_TEXTURE3D: {
        // A volume keeps one record for each level, whatever slices a view reaches.
        const SVolumeSliceView& range = arguments.Tex3D;
        view = ImageView(format->Format, *surface, range.MipSlice, 1, range.FirstW, range.WSize);
        m_WrittenMip = range.MipSlice;
        m_WrittenSliceCount = 1;
        break;
    }
    default:
        return false;
    }
    return Succeeded(CreateImageState(dimension, view, &hardware, state)) && Register(std::move(state));
}

void CResourceView::MarkWritten()
{
    const SResourceDescription& description = m_Resource->Description();
    if (m_WrittenMip >= description.MipCount) {
        return;
    }
    const uint32_t end = std::min(m_WrittenFirstSlice + m_WrittenSliceCount, description.ArraySize);
    for (uint32_t slice = m_WrittenFirstSlice; slice < end; ++slice) {
        m_Resource->MarkWritten(m_Resource->GetSubresourceIndex(m_WrittenMip, slice));
    }
}

// Shader-resource views.

CRef<CResourceView> CResourceView::CreateShaderResource(IResourceHost& host,
                                                        const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                        CResourceView* source)
{
    return MakeView<CResourceView>(host, arguments, source, [&](CResourceView& view) {
        return view.InitializeShaderResource(arguments, source, true);
    });
}

CRef<CResourceView> CResourceView::CreateShaderResource10_1(IResourceHost& host,
                                                            const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                            CResourceView* source)
{
    auto wide = WithHeaderOf<D3D11DDIARG_CREATESHADERRESOURCEVIEW>(arguments);
    wide.TexCube = arguments.TexCube; // the largest member of the union
    static_assert(sizeof(arguments.TexCube) >= sizeof(arguments.Tex1D));
    return MakeView<CResourceView>(
        host, wide, source, [&](CResourceView& view) { return view.InitializeShaderResource(wide, source, false); });
}

CRef<CResourceView> CResourceView::CreateShaderResource10(IResourceHost& host,
                                                          const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                          CResourceView* source)
{
    auto wide = WithHeaderOf<D3D10_1DDIARG_CREATESHADERRESOURCEVIEW>(arguments);
    if (arguments.ResourceDimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        // A cube view of this interface always shows one whole cube.
        wide.TexCube = {arguments.TexCube.MostDetailedMip, arguments.TexCube.MipLevels, 0, 1};
    } else {
        wide.Tex1D = arguments.Tex1D;
    }
    return CreateShaderResource10_1(host, wide, source);
}

bool CResourceView::InitializeShaderResource(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                             CResourceView* source, bool direct3D11)
{
    Orrin3D::CResource& hardware = m_Resource->GetHardwareResource();
    CRef<Orrin3D::CSurfaceState> state;
    if (source) {
        m_Original = &source->GetOriginal();
        return Succeeded(Orrin3D::CSurfaceState::CreateForResource(source->GetSurfaceState(), &hardware, state)) &&
               Register(std::move(state));
    }
    const D3D10DDIRESOURCE_TYPE dimension = arguments.ResourceDimension;
    const uint32_t misc = m_Resource->Description().MiscFlags;
    const bool structured = misc & D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    const bool extended = dimension == D3D11DDIRESOURCE_BUFFEREX;
    if (extended && !direct3D11) {
        return false;
    }
    const bool raw = extended && (arguments.BufferEx.Flags & D3D11_DDI_BUFFEREX_SRV_FLAG_RAW);
    const bool buffer = dimension == D3D10DDIRESOURCE_BUFFER || extended;
    bool words = false;
    if (direct3D11) {
        words = extended ? raw || structured
                         : (misc & (D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                                    D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED)) != 0;
    }
    const std::optional<SViewFormat> format =
        ChooseFormat(ShaderResourceFormat(m_Host, *m_Resource, arguments.Format), buffer, words);
    if (!format) {
        return false;
    }
    Status status = Status::Failed;
    if (buffer) {
        const auto* bufferResource = Orrin3D::AsBuffer(&hardware);
        if (!bufferResource) {
            return false;
        }
        const SBufferRange range = extended
                                       ? SBufferRange{arguments.BufferEx.FirstElement, arguments.BufferEx.NumElements}
                                       : SBufferRange{arguments.Buffer.FirstElement, arguments.Buffer.NumElements};
        BufferForm form = BufferForm::Typed;
        if (direct3D11 && structured) {
            form = BufferForm::Structured;
        } else if (raw) {
            form = BufferForm::Raw;
        }
        status = CreateBufferState(form, *format, *bufferResource, range, false, &hardware, state);
        return Succeeded(status) && Register(std::move(state));
    }
    const Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&hardware);
    if (!surface) {
        return false;
    }
    switch (dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D: {
        const D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW& range = arguments.Tex1D;
        status = CreateImageState(D3D10DDIRESOURCE_TEXTURE1D,
                                  ShaderResourceImageView(format->Format, *surface, range.MostDetailedMip,
                                                          range.MipLevels, range.FirstArraySlice, range.ArraySize),
                                  &hardware, state);
        break;
    }
    case D3D10DDIRESOURCE_TEXTURE2D: {
        const D3D10DDIARG_TEX2D_SHADERRESOURCEVIEW& range = arguments.Tex2D;
        Orrin3D::SImageViewDescription view = ShaderResourceImageView(
            format->Format, *surface, range.MostDetailedMip, range.MipLevels, range.FirstArraySlice, range.ArraySize);
        if (!direct3D11 && m_Resource->HeightWasPadded()) {
            --view.Range.Height;
        }
        if (direct3D11 && range.FirstArraySlice != 0 && surface->GetSampleCount() >= 2 &&
            m_Host.GetAdapter().Has(Platform::Workaround::RebaseMultisampledSliceViews)) {
            // The processor starts such a view at the first slice of its surface, so the surface starts later.
            const Tallow::SSubresourceOffset offset =
                Tallow::ResourceInfoGetOffset(m_Resource->GetLayout(), {.ArrayIndex = range.FirstArraySlice});
            view.Offset = offset.RenderOffset;
            view.Range.OffsetX = offset.X / format->ElementSize;
            view.Range.OffsetY = offset.Y;
            view.Range.FirstSlice = 0;
            view.Range.LastSlice = Last(0, range.ArraySize);
        }
        status = CreateImageState(D3D10DDIRESOURCE_TEXTURE2D, view, &hardware, state);
        break;
    }
    case D3D10DDIRESOURCE_TEXTURE3D: {
        const D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW& range = arguments.Tex3D;
        status = CreateImageState(D3D10DDIRESOURCE_TEXTURE3D,
                                  ShaderResourceImageView(format->Format, *surface, range.MostDetailedMip,
                                                          range.MipLevels, 0, surface->GetArraySize()),
                                  &hardware, state);
        break;
    }
    case D3D10DDIRESOURCE_TEXTURECUBE: {
        const D3D10_1DDIARG_TEXCUBE_SHADERRESOURCEVIEW& range = arguments.TexCube;
        // The cube state takes its faces as a first and a last one.
        Orrin3D::SImageViewDescription view =
            ShaderResourceImageView(format->Format, *surface, range.MostDetailedMip, range.MipLevels,
                                    range.First2DArrayFace, range.NumCubes * 6);
        view.Range.FaceMask = Orrin3D::kAllCubeFaces;
        status = CreateImageState(D3D10DDIRESOURCE_TEXTURECUBE, view, &hardware, state);
        break;
    }
    default:
        return false;
    }
    return Succeeded(status) && Register(std::move(state));
}

// Output views.

template <typename Test>
bool COutputView::AllRecords(Test&& test) const
{
    for (uint32_t slice = m_FirstSlice; slice < m_EndSlice; ++slice) {
        if (!test(m_Resource->GetSubresourceRecord(m_Resource->GetSubresourceIndex(m_MipSlice, slice)))) {
            return false;
        }
    }
    return true;
}

template <typename Write>
void COutputView::ForEachRecord(Write&& write)
{
    for (uint32_t slice = m_FirstSlice; slice < m_EndSlice; ++slice) {
        write(m_Resource->GetSubresourceRecord(m_Resource->GetSubresourceIndex(m_MipSlice, slice)));
    }
}

void COutputView::MarkWritten()
{
    ForEachRecord([](SSubresourceRecord& record) { record.State = ClearState::Written; });
}

CRef<CRenderTargetView> CRenderTargetView::Create(IResourceHost& host,
                                                  const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                                  CRenderTargetView* source)
{
    return MakeView<CRenderTargetView>(host, arguments, source,
                                       [&](CRenderTargetView& view) { return view.Initialize(arguments, source); });
}

bool COutputView::InitializeFrom(const COutputView& source)
{
    m_MipSlice = source.m_MipSlice;
    m_FirstSlice = source.m_FirstSlice;
    m_EndSlice = source.m_EndSlice;
    m_Partial = source.m_Partial;
    CRef<Orrin3D::CSurfaceState> state;
    return Succeeded(Orrin3D::CSurfaceState::CreateForResource(source.GetSurfaceState(),
                                                               &m_Resource->GetHardwareResource(), state)) &&
           Register(std::move(state));
}

bool CRenderTargetView::Initialize(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments, CRenderTargetView* source)
{
    if (source) {
        return InitializeFrom(*source);
    }
    Orrin3D::CResource& hardware = m_Resource->GetHardwareResource();
    D3D10DDIRESOURCE_TYPE dimension = arguments.ResourceDimension;
    if (dimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        dimension = D3D10DDIRESOURCE_TEXTURE2D;
    }
    const std::optional<SViewFormat> format = ChooseFormat(
        source ? source->GetResource().GetFormat() : arguments.Format, dimension == D3D10DDIRESOURCE_BUFFER, false);
    if (!format) {
        return false;
    }
    const Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&hardware);
    Orrin3D::SImageViewDescription view = {};
    Status status = Status::Failed;
    CRef<Orrin3D::CSurfaceState> state;
    switch (dimension) {
    case D3D10DDIRESOURCE_BUFFER: {
        const auto* buffer = Orrin3D::AsBuffer(&hardware);
        if (!buffer) {
            return false;
        }
        const D3D10DDIARG_BUFFER_RENDERTARGETVIEW& range = arguments.Buffer;
        m_EndSlice = 1;
        m_Partial =
            range.FirstElement != 0 || uint64_t{range.NumElements} * format->ElementSize < buffer->GetByteWidth();
        status = source ? Orrin3D::CSurfaceState::CreateForResource(source->GetSurfaceState(), &hardware, state)
                        : Orrin3D::CBufferState::Create(format->Format, range.FirstElement * format->ElementSize,
                                                        range.NumElements, &hardware, state);
        return Succeeded(status) && Register(std::move(state));
    }
    case D3D10DDIRESOURCE_TEXTURE1D:
    case D3D10DDIRESOURCE_TEXTURE2D: {
        const SArraySliceView& range = arguments.Tex2D;
        m_MipSlice = range.MipSlice;
        m_FirstSlice = range.FirstArraySlice;
        m_EndSlice = range.FirstArraySlice + range.ArraySize;
        if (!surface) {
            return false;
        }
        view = ImageView(format->Format, *surface, range.MipSlice, 1, range.FirstArraySlice, range.ArraySize);
        break;
    }
    case D3D10DDIRESOURCE_TEXTURE3D: {
        const SVolumeSliceView& range = arguments.Tex3D;
        m_MipSlice = range.MipSlice;
        m_EndSlice = 1;
        if (!surface) {
            return false;
        }
        const uint32_t depth = std::max(surface->GetArraySize() >> range.MipSlice, 1u);
        m_Partial = range.FirstW != 0 || range.WSize < depth;
        view = ImageView(format->Format, *surface, range.MipSlice, 1, range.FirstW, range.WSize);
        break;
    }
    default:
        return false;
    }
    if (m_MipSlice >= m_Resource->Description().MipCount || m_EndSlice > m_Resource->Description().ArraySize) {
        return false;
    }
    status = source ? Orrin3D::CSurfaceState::CreateForResource(source->GetSurfaceState(), &hardware, state)
                    : CreateImageState(dimension, view, &hardware, state);
    return Succeeded(status) && Register(std::move(state));
}

bool CRenderTargetView::IsClearedToColor(const float color[4], uint32_t droppedBatches) const
{
    if (m_Partial) {
        return false;
    }
    // The bytes that a clear writes follow from the colour's bits and the view's format: two zeros of either sign
    // compare equal as floats, but are not the same bytes in a float format.
    const auto sameBits = [](const float(&recorded)[4], const float* asked) {
        return std::equal(recorded, recorded + 4, asked, [](float a, float b) {
            return a == b && std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        });
    };
    const Orrin3D::DriverFormat format = GetSurfaceState().GetFormat();
    return AllRecords([&](const SSubresourceRecord& record) {
        return record.State == ClearState::Cleared && record.DroppedBatches == droppedBatches &&
               record.ColorFormat == format && sameBits(record.Color, color);
    });
}

void CRenderTargetView::RecordClearColor(const float color[4], uint32_t droppedBatches)
{
    if (m_Partial) {
        MarkWritten();
        return;
    }
    const Orrin3D::DriverFormat format = GetSurfaceState().GetFormat();
    ForEachRecord([&](SSubresourceRecord& record) {
        record.State = ClearState::Cleared;
        record.DroppedBatches = droppedBatches;
        std::copy_n(color, 4, record.Color);
        record.ColorFormat = format;
    });
}

CRef<CDepthStencilView> CDepthStencilView::Create(IResourceHost& host,
                                                  const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                  CDepthStencilView* source)
{
    return MakeView<CDepthStencilView>(host, arguments, source,
                                       [&](CDepthStencilView& view) { return view.Initialize(arguments, source); });
}

CRef<CDepthStencilView> CDepthStencilView::CreateFromDesc1(IResourceHost& host,
                                                           const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                           CDepthStencilView* source)
{
    auto withFlags = WithHeaderOf<D3D11DDIARG_CREATEDEPTHSTENCILVIEW>(arguments);
    withFlags.Tex2D = arguments.Tex2D;
    return Create(host, withFlags, source);
}

bool CDepthStencilView::Initialize(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments, CDepthStencilView* source)
{
    if (source) {
        return InitializeFrom(*source);
    }
    Orrin3D::CResource& hardware = m_Resource->GetHardwareResource();
    D3D10DDIRESOURCE_TYPE dimension = arguments.ResourceDimension;
    if (dimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        dimension = D3D10DDIRESOURCE_TEXTURE2D;
    }
    const Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&hardware);
    const std::optional<SViewFormat> format =
        ChooseFormat(source ? source->GetResource().GetFormat() : arguments.Format, false, false);
    if (!format || !surface || (dimension != D3D10DDIRESOURCE_TEXTURE1D && dimension != D3D10DDIRESOURCE_TEXTURE2D)) {
        return false;
    }
    const SArraySliceView& range = arguments.Tex2D;
    m_MipSlice = range.MipSlice;
    m_FirstSlice = range.FirstArraySlice;
    m_EndSlice = range.FirstArraySlice + range.ArraySize;
    if (m_MipSlice >= m_Resource->Description().MipCount || m_EndSlice > m_Resource->Description().ArraySize) {
        return false;
    }
    Orrin3D::SImageViewDescription view =
        ImageView(format->Format, *surface, range.MipSlice, 1, range.FirstArraySlice, range.ArraySize);
    view.Flags = arguments.Flags & (Orrin3D::ViewFlag::ReadOnlyDepth | Orrin3D::ViewFlag::ReadOnlyStencil);
    CRef<Orrin3D::CSurfaceState> state;
    const Status status = source
                              ? Orrin3D::CSurfaceState::CreateForResource(source->GetSurfaceState(), &hardware, state)
                              : CreateImageState(dimension, view, &hardware, state);
    return Succeeded(status) && Register(std::move(state));
}

bool CDepthStencilView::IsClearedTo(uint32_t flags, float depth, uint8_t stencil, uint32_t droppedBatches) const
{
    return AllRecords([&](const SSubresourceRecord& record) {
        return record.State == ClearState::Cleared && record.DroppedBatches == droppedBatches &&
               record.ClearFlags == flags && record.Depth == depth && record.Stencil == stencil;
    });
}

void CDepthStencilView::RecordClear(uint32_t flags, float depth, uint8_t stencil, uint32_t droppedBatches)
{
    ForEachRecord([&](SSubresourceRecord& record) {
        record.State = ClearState::Cleared;
        record.DroppedBatches = droppedBatches;
        record.ClearFlags = flags;
        record.Depth = depth;
        record.Stencil = stencil;
    });
}

void ConvertSizeToBlockUnits(DXGI_FORMAT format, uint32_t& width, uint32_t& height)
{
    if (IsAnyBlockCompressedFormat(format)) {
        width >>= 2;
        height >>= 2;
    } else if (IsPixelPairFormat(format)) {
        width >>= 1;
    }
}

void ConvertBoxToBlockUnits(DXGI_FORMAT format, D3D10_DDI_BOX& box)
{
    // A box may end only at a block's edge or at the level's own, which for a level whose size is not a multiple of
    // four lies inside its last block: that block is part of the box, so the far edges round up. Rounding them to
    // the nearest block, as the near edges are, lost the last block of such a level, and all of a level of one or
    // two texels.
    if (IsAnyBlockCompressedFormat(format)) {
        for (int32_t* edge : {&box.left, &box.top}) {
            *edge = (*edge + 1) / 4;
        }
        for (int32_t* edge : {&box.right, &box.bottom}) {
            *edge = (*edge + 3) / 4;
        }
    } else if (IsPixelPairFormat(format)) {
        box.left = (box.left + 1) / 2;
        box.right = (box.right + 1) / 2;
    }
}

} // namespace D3D10
