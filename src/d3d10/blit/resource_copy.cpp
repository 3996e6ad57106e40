#include "d3d10/blit/resource_copy.h"

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/transport/binding_tracker.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::Status;
using Orrin3D::SystemValue;

// Position in pixels of the destination's copy elements, the source texel's address, and the slices of the source
// that a rectangle covers.
struct SCopyVertex {
    std::array<float, 4> Position;
    std::array<float, 4> Texel;
    uint32_t FirstSlice;
    uint32_t LastSlice;
};
static_assert(sizeof(SCopyVertex) == 40);

constexpr SBlitVertexElement kCopyVertexElements[] = {
    {SystemValue::Position, DriverFormat::R32G32B32A32_FLOAT, offsetof(SCopyVertex, Position)},
    {SystemValue::TextureCoordinate, DriverFormat::R32G32B32A32_FLOAT, offsetof(SCopyVertex, Texel)},
    {SystemValue::None, DriverFormat::R32_UINT, offsetof(SCopyVertex, FirstSlice)},
    {SystemValue::None, DriverFormat::R32_UINT, offsetof(SCopyVertex, LastSlice)},
};

constexpr BlitFilter kCopySamplers[] = {BlitFilter::Point};

// Depth and stencil are not drawn: the clear processor copies them with whatever the surfaces keep beside them.
bool IsDepthStencilResource(const CResource& resource)
{
    const SResourceDescription& description = resource.Description();
    return description.Has(D3D10_DDI_BIND_DEPTH_STENCIL) && description.Usage != D3D10_DDI_USAGE_STAGING;
}

D3D10_DDI_BOX WholeSubresource(const CResource& resource, uint32_t subresource)
{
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
    constexpr std::pair<uint32_t, DriverFormat> kFormats[] = {
        {1, DriverFormat::R8_UINT},     {2, DriverFormat::R16_UINT},           {4, DriverFormat::R32_UINT},
        {8, DriverFormat::R32G32_UINT}, {16, DriverFormat::R32G32B32A32_UINT},
    };
    const auto* found = std::ranges::find(kFormats, bytes, &std::pair<uint32_t, DriverFormat>::first);
    return found == std::end(kFormats) ? std::nullopt : std::optional(found->second);
}

CopyProgram ProgramFor(const CResource& source)
{
    const SResourceDescription& description = source.Description();
    switch (description.Dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
        return CopyProgram::Texture1D;
    case D3D10DDIRESOURCE_TEXTURE3D:
        return CopyProgram::Texture3D;
    default:
        return description.SampleCount > 1 ? CopyProgram::Texture2DMultisampled : CopyProgram::Texture2D;
    }
}

} // namespace

bool CResourceCopy::Create(CDevice& device, CRef<CResourceCopy>& copy)
{
    copy = Plinth::MakeRef<CResourceCopy>(device);
    const SBlitSetup setup = {.Cull = Orrin3D::CullMode::None, .SetsDepthBias = true, .Elements = kCopyVertexElements};
    if (!copy || !copy->Initialize(kCopySamplers, setup)) {
        copy = nullptr;
        return false;
    }
    return true;
}

void CResourceCopy::CopyResource(CResource& destination, CResource& source)
{
    if (ValidateResourceCopy(&destination, &source) != S_OK) {
        return;
    }
    const CopyMethod method = ChooseCopyMethod(source, destination, false, GetDevice().GetCopyEnvironment());
    // Every mip level and slice, whatever the method.
    for (uint32_t subresource = 0; subresource < source.GetSubresourceCount(); ++subresource) {
        CopyRegion(method, destination, subresource, 0, 0, 0, source, subresource, nullptr);
    }
}

void CResourceCopy::CopySubresourceRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                          uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                          const D3D10_DDI_BOX* box)
{
    const CopyMethod method = ChooseCopyMethod(source, destination, true, GetDevice().GetCopyEnvironment());
    CopyRegion(method, destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
}

// A buffer is drawn into a buffer in chunks unless the method asks for the CPU, which the immediate device takes for
// constant buffers and for copies between a buffer and a texture. Textures that the CPU can reach on both sides are
// copied through maps; every other copy is drawn, for the CPU cannot address the memory of the processor's own
// textures. On a deferred context, where nothing can be mapped, buffers are always drawn into buffers, and not copied
// to or from textures.
void CResourceCopy::CopyRegion(CopyMethod method, CResource& destination, uint32_t destinationSubresource, uint32_t x,
                               uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                               const D3D10_DDI_BOX* box)
{
    const bool buffers = source.Description().IsBuffer() || destination.Description().IsBuffer();
    const bool bothBuffers = source.Description().IsBuffer() && destination.Description().IsBuffer();
    const bool mapped = method == CopyMethod::Cpu && IsMappable(source) && IsMappable(destination);
    CDevice& device = GetDevice();
    if (bothBuffers && (device.IsDeferred() || method != CopyMethod::Cpu)) {
        const uint32_t end = box ? static_cast<uint32_t>(std::max(box->right, 0)) : source.GetMip(0).TexelWidth;
        const uint32_t left = box ? static_cast<uint32_t>(std::max(box->left, 0)) : 0;
        const uint32_t room = destination.GetMip(0).TexelWidth - std::min(x, destination.GetMip(0).TexelWidth);
        const uint32_t size = std::min(end - std::min(left, end), room);
        (void)CopyBufferRegion(destination, x, source, left, size);
        return;
    }
    if (!device.IsDeferred() && (buffers || mapped)) {
        device.CopyRegionOnCpu(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
        return;
    }
    (void)CopyRegionWithShaders(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
}

Status CResourceCopy::CopyRegionWithShaders(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                            uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                            const D3D10_DDI_BOX* box)
{
    CDevice& device = GetDevice();
    if (source.Description().IsBuffer() || destination.Description().IsBuffer()) {
        return Status::Failed;
    }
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
        return device.RetryAfterFlush(
            [&] { return device.GetContext().GetClearProcessor().CopySubresourceRaw(target, copied, bits); });
    }
    D3D10_DDI_BOX region = box ? *box : WholeSubresource(source, sourceSubresource);
    ConvertBoxToBlockUnits(source.GetFormat(), region);
    ConvertSizeToBlockUnits(destination.GetFormat(), x, y);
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

    CBlitScope scope(*this);
    if (source.Description().Dimension != D3D10DDIRESOURCE_TEXTURE3D) {
        return DrawSlice(destination, destinationSubresource, destination.GetArraySlice(destinationSubresource), source,
                         sourceSubresource, source.GetArraySlice(sourceSubresource), format, region, x, y);
    }
    // A volume: one rectangle for each depth slice of the box.
    for (int32_t slice = region.front; slice < region.back; ++slice) {
        RETURN_IF_FAILED(DrawSlice(destination, destinationSubresource, z + static_cast<uint32_t>(slice - region.front),
                                   source, sourceSubresource, static_cast<uint32_t>(slice), format, region, x, y));
    }
    return Status::Success;
}

Status CResourceCopy::DrawSlice(CResource& destination, uint32_t destinationSubresource, uint32_t destinationSlice,
                                CResource& source, uint32_t sourceSubresource, uint32_t sourceSlice,
                                const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x, uint32_t y)
{
    const bool volume = source.Description().Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    const CopyProgram kind = ProgramFor(source);
    // A volume is read through a view of all its depth slices, the others through a view of the one slice.
    CRef<Orrin3D::CSurfaceState> read =
        volume ? CreateSurfaceHandle(source, sourceSubresource, format.Format, format.Scale)
               : CreateSliceHandle(source, source.GetMipLevel(sourceSubresource), sourceSlice, format.Format,
                                   format.Scale);
    CRef<Orrin3D::CSurfaceState> written =
        read ? CreateSliceHandle(destination, destination.GetMipLevel(destinationSubresource), destinationSlice,
                                 format.Format, format.Scale)
             : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        status = DrawRectangle(*read, *written, kind, destination.Description().SampleCount, box, format.Scale, x, y,
                               sourceSlice, volume);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

// One rectangle from the box of the source to the destination's point; x coordinates turn into copy elements.
Status CResourceCopy::DrawRectangle(Orrin3D::CSurfaceState& read, Orrin3D::CSurfaceState& written, CopyProgram kind,
                                    uint32_t samples, const D3D10_DDI_BOX& box, float scale, uint32_t x, uint32_t y,
                                    uint32_t sourceSlice, bool volume)
{
    Orrin3D::CPixelShader* program = GetPixelShader(kind);
    if (!program) {
        return Status::Failed;
    }
    const uint32_t mask = samples == 2 || samples == 4 || samples == 8 ? (1u << samples) - 1 : 1;
    State().OutputMerger().SetSampleMask(mask);
    State().Rasterizer().SetMultisampleEnable(mask != 1, false);
    const float left = static_cast<float>(box.left) * scale, right = static_cast<float>(box.right) * scale;
    const auto top = static_cast<float>(box.top), bottom = static_cast<float>(box.bottom);
    const float x0 = static_cast<float>(x) * scale, y0 = static_cast<float>(y);
    const float x1 = x0 + right - left, y1 = y0 + bottom - top;
    const float slice = volume ? static_cast<float>(sourceSlice) : 0.0f;
    const std::array<SCopyVertex, 3> vertices = {{
        {{x1, y1, 0, 1}, {right, bottom, slice, 0}, sourceSlice, sourceSlice},
        {{x0, y1, 0, 1}, {left, bottom, slice, 0}, sourceSlice, sourceSlice},
        {{x0, y0, 0, 1}, {left, top, slice, 0}, sourceSlice, sourceSlice},
    }};
    if (!BindPass(read, written, program)) {
        return Status::Failed;
    }
    return Draw(vertices.data(), sizeof(SCopyVertex), static_cast<uint32_t>(vertices.size()));
}

Status CResourceCopy::CopyFromUpload(const SUploadRows& rows, CResource& destination, uint32_t mip, uint32_t slice,
                                     uint32_t x, uint32_t y)
{
    const std::optional<DriverFormat> found = IntegerFormatOfSize(rows.ElementBytes);
    if (!found) {
        return Status::Failed;
    }
    const DriverFormat format = *found;
    // The upload buffer seen as a linear surface of the rows' pitch; the hardware resource only borrows its memory.
    const uint32_t height = (rows.FirstRow + rows.Height + 1) & ~1u;
    const Orrin3D::SSurfaceDescription surface = {.Allocation = rows.Upload.GetAllocationHandle(),
                                                  .Pitch = rows.Pitch,
                                                  .Size = static_cast<uint32_t>(rows.Upload.GetTotalByteSize()),
                                                  .Tiling = Orrin3D::Tiling::Linear,
                                                  .Width = rows.Pitch / rows.ElementBytes,
                                                  .Height = height,
                                                  .Usage = Orrin3D::Binding::PixelShaderResource};
    CRef<Orrin3D::CResource> memory;
    RETURN_IF_FAILED(Orrin3D::CSurface2DResource::Create(surface, memory));
    Orrin3D::SImageViewDescription view = {.Format = format};
    view.Range.Width = surface.Width;
    view.Range.Height = height;
    CRef<Orrin3D::CSurfaceState> state;
    RETURN_IF_FAILED(Orrin3D::CSurface2DState::Create(view, memory.Get(), state));

    CBlitScope scope(*this);
    CRef<Orrin3D::CSurfaceState> read = Register(std::move(state));
    CRef<Orrin3D::CSurfaceState> written = read ? CreateSliceHandle(destination, mip, slice, format) : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        const D3D10_DDI_BOX box = {0,
                                   static_cast<int32_t>(rows.FirstRow),
                                   0,
                                   static_cast<int32_t>(rows.Width),
                                   static_cast<int32_t>(rows.FirstRow + rows.Height),
                                   1};
        status = DrawRectangle(*read, *written, CopyProgram::Texture2D, 1, box, 1.0f, x, y, 0, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

Status CResourceCopy::CopyBufferRegion(CResource& destination, uint32_t destinationOffset, CResource& source,
                                       uint32_t sourceOffset, uint32_t size)
{
    const uint32_t limit = GetBufferChunkLimit();
    CBlitScope scope(*this);
    while (size != 0) {
        const uint32_t element = ChooseBufferCopyElement(sourceOffset, destinationOffset, size, limit);
        const uint32_t count = std::min(size / element, limit);
        CRef<Orrin3D::CSurfaceState> read = CreateBufferHandle(source, sourceOffset, element, count);
        CRef<Orrin3D::CSurfaceState> written =
            read ? CreateBufferHandle(destination, destinationOffset, element, count) : nullptr;
        Status status = Status::OutOfMemory;
        if (read && written) {
            const D3D10_DDI_BOX row = {0, 0, 0, static_cast<int32_t>(count), 1, 1};
            status = DrawRectangle(*read, *written, CopyProgram::Buffer, 1, row, 1.0f, 0, 0, 0, false);
        }
        UnbindPass();
        ReleaseSurfaceHandle(read);
        ReleaseSurfaceHandle(written);
        RETURN_IF_FAILED(status);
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
        const auto& constants = static_cast<const CResourceConstantBuffer&>(buffer);
        offset += constants.IsRing() ? constants.GetSlotOffset() : 0;
    }
    return CreateBufferHandle(buffer.GetHardwareResource(), offset, *format, count);
}

CRef<Orrin3D::CSurfaceState> CResourceCopy::CreateBufferHandle(Orrin3D::CResource& buffer, uint32_t offset,
                                                               DriverFormat format, uint32_t count)
{
    CRef<Orrin3D::CSurfaceState> state;
    if (Failed(Orrin3D::CBufferState::Create(format, offset, count, &buffer, state))) {
        return nullptr;
    }
    return Register(std::move(state));
}

Status CResourceCopy::CopyStructureCount(CResource& destination, uint32_t offset, Orrin3D::CSurfaceState& source)
{
    // The count lives in the first word of a hidden buffer beside the view's own elements.
    Orrin3D::CBufferState* counter = nullptr;
    if (source.GetKind() == Orrin3D::ResourceKind::StructuredBuffer) {
        auto& structured = static_cast<Orrin3D::CStructuredBufferState&>(source);
        counter = structured.HasCounter() ? structured.GetCounterView() : nullptr;
    }
    if (!counter || !counter->GetResource()) {
        return Status::Failed;
    }
    CBlitScope scope(*this);
    CRef<Orrin3D::CSurfaceState> read = CreateBufferHandle(*counter->GetResource(), 0, DriverFormat::R32_UINT, 1);
    CRef<Orrin3D::CSurfaceState> written = read ? CreateBufferHandle(destination, offset, 4, 1) : nullptr;
    Status status = Status::OutOfMemory;
    if (read && written) {
        const D3D10_DDI_BOX word = {0, 0, 0, 1, 1, 1};
        status = DrawRectangle(*read, *written, CopyProgram::Buffer, 1, word, 1.0f, 0, 0, 0, false);
    }
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return status;
}

uint32_t CResourceCopy::GetBufferChunkLimit()
{
    const Orrin3D::SHardwareDescription& hardware = State().Environment().Hardware;
    return std::min(hardware.MaxSurfaceExtent, static_cast<uint32_t>(hardware.DrawingRectangle.Max) + 1);
}

Orrin3D::CPixelShader* CResourceCopy::GetPixelShader(CopyProgram program)
{
    const auto variant = static_cast<uint32_t>(program);
    if (Orrin3D::CPixelShader* built = GetProgram(variant)) {
        return built;
    }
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
