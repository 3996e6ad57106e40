// The device's operations that write application data into resources, resolve samples and copy on the CPU.

#include "d3d10/blit/resource_copy.h"
#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/resources/resource_streamer.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/surface_resource.h"
#include "plinth/arithmetic.h"
#include "plinth/memory_copy.h"

#include <cstring>

namespace D3D10 {
namespace {

// A surface cannot be taller than this many rows.
constexpr uint32_t kMostRows = 0x2000;

bool IsVertexOrIndexOnly(const SResourceDescription& description)
{
    constexpr uint32_t kInputAssembly = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER;
    return description.IsBuffer() && description.BindFlags != 0 && (description.BindFlags & ~kInputAssembly) == 0;
}

} // namespace

HRESULT CDevice::CopyRectToMapped(const CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                  const D3D10DDI_MAPPED_SUBRESOURCE& mapped, const void* data, uint32_t rowPitch,
                                  uint32_t depthPitch, bool boxInBlocks)
{
    const SMappedSubresource target = {static_cast<std::byte*>(mapped.pData), mapped.RowPitch, mapped.DepthPitch};
    return CopyRowsToMapped(resource, subresource, box, target, data, rowPitch, depthPitch, boxInBlocks);
}

void CDevice::ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                          const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    WriteCreationContents();
    (void)UpdateSubresourceUP(resource, subresource, box, data, rowPitch, depthPitch, UpdateRoute::Application);
}

void CDevice::ResourceUpdateSubresourceUPInPlace(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                                 const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    WriteCreationContents();
    (void)UpdateSubresourceUP(resource, subresource, box, data, rowPitch, depthPitch, UpdateRoute::InPlace);
}

bool CDevice::ResourceUpdateSubresourceUPAtCreation(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                                    const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    // Writing a texture's rows takes the immediate context's command stream, which the thread that draws may be
    // writing at this moment (free threading, Direct3D 11.3, 6.2): they go through it before its next operation.
    if (!resource.Description().IsBuffer() && !IsDeferred() && !box) {
        return m_CreationContents.Add(resource, subresource, data, rowPitch, depthPitch);
    }
    // A buffer whose bytes could not be written fails its creation: made without them, it would hold what the
    // application never gave, and the error that the failed lock reported would leave the runtime believing that no
    // resource exists, so that nothing would ever release it or its memory.
    return UpdateSubresourceUP(resource, subresource, box, data, rowPitch, depthPitch, UpdateRoute::Creation);
}

void CDevice::WriteCreationContents()
{
    if (IsDeferred() || m_CreationContents.IsEmpty() || m_WritingCreationContents) {
        return;
    }
    // Cleared however the writing ends.
    struct SWriting {
        bool& Flag;
        ~SWriting() { Flag = false; }
    } const writing{m_WritingCreationContents};
    writing.Flag = true;
    // Creation never waits on a predicate (Direct3D 11.3, 20.2), so neither do the contents it leaves here.
    const CPredicationPause unpredicated(*this);
    m_CreationContents.WriteAll([&](const CCreationContents::SRows& rows) {
        if (rows.TakesStencil) {
            TakeStencilFromMemory(*rows.Resource);
            return;
        }
        (void)UpdateSubresourceUP(*rows.Resource, rows.Subresource, nullptr, rows.Bytes.data(), rows.RowPitch,
                                  rows.DepthPitch, UpdateRoute::Creation);
    });
}

bool CDevice::UpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                                  uint32_t rowPitch, uint32_t depthPitch, UpdateRoute route)
{
    // The initial load of a resource does not honour predication (Direct3D 11.3, 20.2).
    if (route != UpdateRoute::Creation && ShouldSkipForPredicate()) {
        return true;
    }
    resource.MarkWritten(subresource);
    const SResourceDescription& description = resource.Description();
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const bool depth = description.Has(D3D10_DDI_BIND_DEPTH_STENCIL);
    if (IsDeferred()) {
        UpdateThroughRecordedTwin(resource, subresource, box, data, rowPitch, depthPitch);
        return true;
    }
    if (depth && resource.GetRuntimeHandle()) {
        UpdateDepthThroughTwin(resource, subresource, box, data, rowPitch, depthPitch);
        return true;
    }
    bool inputAssembly = false;
    if (route == UpdateRoute::Application && !depth && !box && ResourceIsStagingBusy(&resource)) {
        // Fresh memory instead of waiting for the processor to let go of the old.
        if (IsVertexOrIndexOnly(description)) {
            inputAssembly = true;
            (void)DynamicIABufferMapDiscard(resource, subresource, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped);
        } else if (resource.GetSubresourceCount() == 1 && description.Has(D3D10_DDI_BIND_SHADER_RESOURCE)) {
            (void)DynamicResourceMapDiscard(resource, subresource, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped);
        }
    }
    if (!mapped.pData && !inputAssembly) {
        // The switching device's own copies and creation count on buffer bytes being in place when the call returns.
        const bool streams =
            description.IsBuffer()
                ? route == UpdateRoute::Application && UploadBufferBytes(resource, box, data)
                : !depth && UpdateThroughStreamer(resource, subresource, box, data, rowPitch, depthPitch);
        if (streams) {
            return true;
        }
        // No batch names the memory of a resource being made, so its lock asks nothing of the processor's progress,
        // which the thread that draws may be moving on meanwhile.
        const uint32_t unsynchronized = route == UpdateRoute::Creation ? uint32_t{D3DDDI_LOCK_IGNORESYNC} : 0u;
        (void)MapSubresource(resource, subresource, D3D10_DDI_MAP_WRITE, 0, mapped, unsynchronized);
    }
    if (!mapped.pData) {
        return false;
    }
    (void)CopyRectToMapped(resource, subresource, box, mapped, data, rowPitch, depthPitch, false);
    if (inputAssembly) {
        DynamicIABufferUnmap(resource, subresource);
    } else {
        ResourceUnmap(resource, subresource);
    }
    return true;
}

bool CDevice::WriteRowsIntoTwin(CResource& twin, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                                uint32_t rowPitch, uint32_t depthPitch)
{
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    (void)MapSubresource(twin, subresource, D3D10_DDI_MAP_WRITE, 0, mapped);
    if (!mapped.pData) {
        return false;
    }
    (void)CopyRectToMapped(twin, subresource, box, mapped, data, rowPitch, depthPitch, false);
    ResourceUnmap(twin, subresource);
    return true;
}

// The processor alone reaches the application's depth, so the rows go into the linear twin, which the clear processor
// then copies into place. A box leaves the rest of the subresource as it was, so the twin first takes all of it.
void CDevice::UpdateDepthThroughTwin(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    CResource* twin = resource.GetShadowResource();
    if (!twin || !m_ResourceCopy) {
        return;
    }
    if (box) {
        ResolveDepthForReading(resource);
        const CStatisticsPause pause(*this);
        m_ResourceCopy->CopySubresourceRegion(*twin, subresource, 0, 0, 0, resource, subresource, nullptr);
    }
    if (!WriteRowsIntoTwin(*twin, subresource, box, data, rowPitch, depthPitch)) {
        return;
    }
    {
        const CStatisticsPause pause(*this);
        m_ResourceCopy->CopySubresourceRegion(resource, subresource, 0, 0, 0, *twin, subresource, nullptr);
    }
    RepairDepthAfterCopy(resource, subresource);
}

// A recording cannot write into the resource now, for the list runs later, after whatever comes between. The rows go
// into a twin of the resource's own, which the list keeps, and the list copies them into place when it runs.
void CDevice::UpdateThroughRecordedTwin(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                        const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    const bool depth = resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL);
    CCommandList* list = GetRecordedCommandList();
    const CRef<CResource> twin = m_ResourceCopy ? CreateRecordedTwin(resource) : nullptr;
    if (!list || !twin) {
        return;
    }
    if (!WriteRowsIntoTwin(*twin, subresource, box, data, rowPitch, depthPitch)) {
        return;
    }
    CResource& destination = resource.GetMemoryOwner();
    if (depth && box) {
        MergeRecordedDepthBox(destination, subresource, *box, *twin, *list);
        return;
    }
    {
        const CStatisticsPause pause(*this);
        const auto corner = [box](int32_t D3D10_DDI_BOX::*side) { return box ? static_cast<uint32_t>(box->*side) : 0; };
        m_ResourceCopy->CopySubresourceRegion(destination, subresource, corner(&D3D10_DDI_BOX::left),
                                              corner(&D3D10_DDI_BOX::top), corner(&D3D10_DDI_BOX::front), *twin,
                                              subresource, box);
    }
    RepairDepthAfterCopy(destination, subresource);
}

CRef<CResource> CDevice::CreateRecordedTwin(CResource& resource)
{
    CCommandList* list = GetRecordedCommandList();
    CRef<CResource> twin;
    if (!list || !resource.CreateShadowResource(false, twin) || !twin || !list->AddCreatedResource(*twin)) {
        return nullptr;
    }
    return twin;
}

// Depth is copied a whole subresource at a time, so when the list runs a second twin takes the subresource as it is
// then, the box is drawn into that twin from the one that holds the rows, and the whole goes back.
void CDevice::MergeRecordedDepthBox(CResource& destination, uint32_t subresource, const D3D10_DDI_BOX& box,
                                    CResource& rows, CCommandList& list)
{
    CRef<CResource> merged;
    if (!destination.CreateShadowResource(false, merged) || !list.AddCreatedResource(*merged)) {
        return;
    }
    ResolveDepthForReading(destination);
    {
        const CStatisticsPause pause(*this);
        m_ResourceCopy->CopySubresourceRegion(*merged, subresource, 0, 0, 0, destination, subresource, nullptr);
        const auto corner = [&box](int32_t D3D10_DDI_BOX::*side) { return static_cast<uint32_t>(box.*side); };
        if (Failed(m_ResourceCopy->CopyTwinRegion(*merged, subresource, corner(&D3D10_DDI_BOX::left),
                                                  corner(&D3D10_DDI_BOX::top), corner(&D3D10_DDI_BOX::front), rows,
                                                  subresource, box))) {
            return;
        }
        m_ResourceCopy->CopySubresourceRegion(destination, subresource, 0, 0, 0, *merged, subresource, nullptr);
    }
    RepairDepthAfterCopy(destination, subresource);
}

// The CPU writes the rows into the upload buffer and the processor copies them into place, so that a texture in memory
// that the CPU cannot address is updated without waiting for the processor. False where the rows take another road.
bool CDevice::UpdateThroughStreamer(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                    const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    // Of a surface of the greatest height, subresource 13 is written through a map, not drawn.
    constexpr uint32_t kMappedOfTallest = 13;
    const SResourceDescription& description = resource.Description();
    if (IsDeferred() || !m_ResourceStreamer || !m_ResourceCopy || description.IsBuffer() ||
        description.SampleCount > 1 ||
        (subresource == kMappedOfTallest && resource.GetSubresourceHeightInElements(0) == kMostRows)) {
        return false;
    }
    const uint32_t mip = resource.GetMipLevel(subresource);
    const D3D10DDI_MIPINFO& level = resource.GetMip(mip);
    D3D10_DDI_BOX region = box ? *box
                               : D3D10_DDI_BOX{0,
                                               0,
                                               0,
                                               static_cast<int32_t>(level.TexelWidth),
                                               static_cast<int32_t>(level.TexelHeight),
                                               static_cast<int32_t>(level.TexelDepth)};
    ConvertBoxToBlockUnits(description.Format, region);
    const bool volume = description.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    const auto* bytes = static_cast<const std::byte*>(data);
    // A volume goes one depth slice at a time, each into the slice of its own.
    for (int32_t z = volume ? region.front : 0; z < (volume ? region.back : 1); ++z) {
        const uint32_t slice = volume ? static_cast<uint32_t>(z) : resource.GetArraySlice(subresource);
        if (!UploadBands(resource, mip, slice, region, bytes, rowPitch)) {
            return false;
        }
        bytes += depthPitch;
    }
    return true;
}

// A buffer's bytes go through the upload buffer and are drawn into place, so that an update of a buffer that the
// processor still reads waits for nothing. The upload range is sized like that of one row of a texture, with its two
// spare rows; bytes that do not fit take the direct road. Constant buffers are read from CPU memory, which a copy by
// the processor would not reach.
bool CDevice::UploadBufferBytes(CResource& buffer, const D3D10_DDI_BOX* box, const void* data)
{
    constexpr uint32_t kSpareRows = 2;
    constexpr uint32_t kRangeAlignment = 16;
    if (IsDeferred() || !m_ResourceStreamer || !m_ResourceCopy || buffer.GetClass() == ResourceClass::ConstantBuffer) {
        return false;
    }
    const uint32_t byteWidth = buffer.GetMip(0).TexelWidth;
    const uint32_t left = box ? static_cast<uint32_t>(std::max(box->left, 0)) : 0;
    const uint32_t right = box ? std::min(static_cast<uint32_t>(std::max(box->right, 0)), byteWidth) : byteWidth;
    if (right <= left) {
        return true;
    }
    const uint32_t bytes = right - left;
    const uint32_t pitch = std::max(16u, Plinth::AlignUp(bytes, 4u));
    const uint64_t size = uint64_t{1 + kSpareRows} * pitch;
    if (size + kRangeAlignment > CResourceStreamer::kUploadSize) {
        return false;
    }
    const std::optional<CResourceStreamer::SRange> range =
        m_ResourceStreamer->Allocate(static_cast<uint32_t>(size), kRangeAlignment);
    if (!range) {
        return false;
    }
    std::memcpy(range->Data, data, bytes);
    const CStatisticsPause pause(*this);
    return Succeeded(m_ResourceCopy->CopyBufferRegion(buffer, left, *range->Scratch, range->Offset, bytes));
}

// Rows that do not fit into half the upload buffer at once go in bands that do, one after the other.
bool CDevice::UploadBands(CResource& resource, uint32_t mip, uint32_t slice, const D3D10_DDI_BOX& region,
                          const std::byte* data, uint32_t rowPitch)
{
    const uint32_t pitch = UploadPitch(resource, region);
    // The rows of a band, with the two spare rows and the alignment row that UploadRows adds.
    const uint32_t bandRows = (CResourceStreamer::kUploadSize / 2 - pitch) / pitch - 2;
    if (bandRows == 0 || bandRows > CResourceStreamer::kUploadSize) {
        return false;
    }
    D3D10_DDI_BOX band = region;
    for (int32_t top = region.top; top < region.bottom; top += static_cast<int32_t>(bandRows)) {
        band.top = top;
        band.bottom = std::min(region.bottom, top + static_cast<int32_t>(bandRows));
        if (!UploadRows(resource, mip, slice, band, data, rowPitch)) {
            return false;
        }
        data += size_t{rowPitch} * bandRows;
    }
    return true;
}

uint32_t CDevice::UploadPitch(const CResource& resource, const D3D10_DDI_BOX& region)
{
    const auto width = static_cast<uint32_t>(std::max(region.right - region.left, 0));
    const uint32_t bytes = GetFormatInfo(resource.GetFormat()).BitsPerElement / 8;
    return std::max(16u, Plinth::AlignUp(width * bytes, 4u));
}

bool CDevice::UploadRows(CResource& resource, uint32_t mip, uint32_t slice, const D3D10_DDI_BOX& region,
                         const std::byte* data, uint32_t rowPitch)
{
    if (region.right <= region.left || region.bottom <= region.top) {
        return true;
    }
    const auto width = static_cast<uint32_t>(region.right - region.left);
    const auto height = static_cast<uint32_t>(region.bottom - region.top);
    const uint32_t bytes = GetFormatInfo(resource.GetFormat()).BitsPerElement / 8;
    const uint32_t pitch = UploadPitch(resource, region);
    const uint64_t size = (uint64_t{height} + 2) * pitch + pitch;
    if (width > kMostRows || height > kMostRows || size > CResourceStreamer::kUploadSize / 2) {
        return false;
    }
    std::optional<CResourceStreamer::SRange> range;
    uint32_t firstRow = 0;
    // The upload buffer is read as a surface of the pitch, which must reach the rows; a fresh buffer starts at row 0.
    for (bool refilled : {false, true}) {
        if (refilled && !m_ResourceStreamer->Refill()) {
            return false;
        }
        range = m_ResourceStreamer->Allocate(static_cast<uint32_t>(size), 16);
        if (!range) {
            return false;
        }
        firstRow = (range->Offset + pitch - 1) / pitch;
        if (firstRow + height + 1 < kMostRows) {
            break;
        }
        range.reset();
    }
    if (!range) {
        return false;
    }
    Plinth::MemCopy2D(range->Data + (uint64_t{firstRow} * pitch - range->Offset), pitch, data, rowPitch,
                      size_t{width} * bytes, height);
    CStatisticsPause pause(*this);
    const CResourceCopy::SUploadRows rows = {*range->Scratch, pitch, firstRow, width, height, bytes};
    return Succeeded(m_ResourceCopy->CopyFromUpload(rows, resource, mip, slice, static_cast<uint32_t>(region.left),
                                                    static_cast<uint32_t>(region.top)));
}

void CDevice::DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data)
{
    WriteCreationContents();
    if (ShouldSkipForPredicate() || RecordPredicatedConstantBufferUpdate(buffer, data)) {
        return;
    }
    CStatisticsPause pause(*this);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (DynamicConstantBufferMapDiscard(buffer, 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped) != S_OK || !mapped.pData) {
        return;
    }
    // A box does not matter: the whole buffer is replaced.
    Plinth::MemCopyAligned16(mapped.pData, data, buffer.GetSubresourceWidthInElements(0));
    DynamicConstantBufferUnmap(buffer, 0);
}

void CDevice::ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                         uint32_t sourceSubresource, DXGI_FORMAT format)
{
    WriteCreationContents();
    if (IsPredicatedOff()) {
        return;
    }
    ResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
}

void CDevice::ResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                 uint32_t sourceSubresource, DXGI_FORMAT format)
{
    destination.MarkWritten(destinationSubresource);
    Orrin3D::CSurfaceResource* to = Orrin3D::AsSurface(&destination.GetHardwareResource());
    Orrin3D::CSurfaceResource* from = Orrin3D::AsSurface(&source.GetHardwareResource());
    if (!to || !from) {
        return;
    }
    CStatisticsPause pause(*this);
    const Orrin3D::SSubresource target = {*to, destination.GetMipLevel(destinationSubresource),
                                          destination.GetArraySlice(destinationSubresource)};
    const Orrin3D::SSubresource samples = {*from, source.GetMipLevel(sourceSubresource),
                                           source.GetArraySlice(sourceSubresource)};
    (void)RetryAfterFlush([&] {
        return GetContext().GetClearProcessor().ResolveSubresource(target, samples,
                                                                   GetFormatInfo(format).HardwareFormat);
    });
}

// Copies through maps of both resources; nothing when either cannot be mapped.
void CDevice::CopyRegionOnCpu(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                              uint32_t z, CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box)
{
    if (ShouldSkipForPredicate()) {
        return;
    }
    D3D10DDI_MAPPED_SUBRESOURCE from = {}, to = {};
    (void)ResourceMap(source, sourceSubresource, D3D10_DDI_MAP_READ, 0, from);
    const bool replaceConstants = !box && destination.GetClass() == ResourceClass::ConstantBuffer;
    (void)ResourceMap(destination, destinationSubresource,
                      replaceConstants ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE, 0, to);
    // The discard gives the constant buffer another slot, which the bound stages do not see until the runtime sends
    // their constant buffers again: without that, the draws after the copy would read the slot of the old contents.
    if (replaceConstants && to.pData) {
        RefreshBindingsOf(D3D10_DDI_BIND_CONSTANT_BUFFER);
    }
    if (from.pData && to.pData) {
        CopyMappedRegion(destination, {static_cast<std::byte*>(to.pData), to.RowPitch, to.DepthPitch}, x, y, z, source,
                         sourceSubresource, {static_cast<std::byte*>(from.pData), from.RowPitch, from.DepthPitch}, box);
    }
    if (from.pData) {
        ResourceUnmap(source, sourceSubresource);
    }
    if (to.pData) {
        ResourceUnmap(destination, destinationSubresource);
    }
}

SCopyEnvironment CDevice::GetCopyEnvironment() const
{
    const Platform::SAdapterInfo& adapter = GetAdapter();
    return {adapter.Platform.Family, adapter.Platform.Generation, IsDeferred(),
            adapter.Has(Platform::Workaround::CopyCubesAsFloat)};
}

void CDevice::ResourceCopy(CResource& destination, CResource& source)
{
    WriteCreationContents();
    if (IsPredicatedOff() || !m_ResourceCopy || ValidateResourceCopy(&destination, &source) != S_OK) {
        return;
    }
    destination.MarkAllWritten();
    if (source.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        ResolveDepthForReading(source);
    }
    ResolvePendingClear(source);
    CStatisticsPause pause(*this);
    if (!CopyFastClearedSamples(destination, source)) {
        m_ResourceCopy->CopyResource(destination, source);
    }
    RepairDepthAfterCopy(destination, std::nullopt);
}

void CDevice::ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                 uint32_t z, CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box)
{
    WriteCreationContents();
    CStatisticsPause pause(*this);
    if (IsPredicatedOff() || !m_ResourceCopy) {
        return;
    }
    destination.MarkWritten(destinationSubresource);
    if (source.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        ResolveDepthForReading(source);
    }
    ResolvePendingClear(source);
    // A multisampled subresource is copied whole, and one that is not of an array is its whole resource.
    const bool wholeResource = source.Description().ArraySize == 1 && destination.Description().ArraySize == 1;
    if (!(wholeResource && source.Description().SampleCount > 1 && CopyFastClearedSamples(destination, source))) {
        m_ResourceCopy->CopySubresourceRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource,
                                              box);
    }
    RepairDepthAfterCopy(destination, destinationSubresource);
}

// The control data of a multisampled surface that a fast clear left stands for the clear colour, which the processor
// gives in the units of the view that reads it: the copier's integer views would take a red of 1.0 for the integer 1
// and write that into the samples. The samples and the control data are copied as they are held instead, and the
// destination takes the clear colour with them.
bool CDevice::CopyFastClearedSamples(CResource& destination, CResource& source)
{
    Orrin3D::CSurfaceResource* from = Orrin3D::AsSurface(&source.GetHardwareResource());
    Orrin3D::CSurfaceResource* to = Orrin3D::AsSurface(&destination.GetHardwareResource());
    const Orrin3D::SColorAuxiliaryRecord* record = from ? from->GetColorAuxiliaryRecord() : nullptr;
    if (!to || !record || !record->MultisampleFastCleared || from->GetSampleCount() < 2 ||
        to->GetSampleCount() != from->GetSampleCount()) {
        return false;
    }
    const uint32_t bits = GetFormatInfo(source.GetFormat()).BitsPerElement;
    (void)RetryAfterFlush([&] { return GetContext().GetClearProcessor().CopySurfaceRaw(*to, 0, bits, *from); });
    return true;
}

void CDevice::RepairDepthAfterCopy(CResource& resource, std::optional<uint32_t> subresource)
{
    Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&resource.GetHardwareResource());
    if (!surface || !resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        return;
    }
    Orrin3D::CPublicClearProcessor& clears = GetContext().GetClearProcessor();
    (void)RetryAfterFlush([&] {
        if (!subresource) {
            return clears.ResolveSurfaceFastClear(surface, Orrin3D::DepthResolve::HierarchicalDepth);
        }
        return clears.ResolveDepthClear(
            {*surface, resource.GetMipLevel(*subresource), resource.GetArraySlice(*subresource)});
    });
    // A stencil view that stays bound reads what the copy wrote (Direct3D 11.3, 5.6).
    (void)RetryAfterFlush([&] { return clears.RefreshShaderStencil(*surface); });
}

void CDevice::CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source)
{
    WriteCreationContents();
    if (!source || IsPredicatedOff()) {
        return;
    }
    if (RecordsCpuCompute()) {
        RecordCpuStructureCount(destination, offset, *source);
        return;
    }
    CStatisticsPause pause(*this);
    // The command streamer's copy of the count ignores a predicate; a draw heeds it, also one that the processor
    // decides only once the predicate's result arrives.
    if (m_Predicate) {
        if (m_ResourceCopy) {
            (void)m_ResourceCopy->CopyStructureCount(destination, offset, source->GetSurfaceState());
        }
        destination.MarkWritten(0);
        return;
    }
    Orrin3D::CPublicStateProcessor& state = State();
    (void)RetryAfterFlush([&] {
        return GetContext().GetTransport().WriteCommands(
            state.GetCopyStructureCountSize(), [&](Orrin3D::CCommandWriter& writer) {
                return state.CopyStructureCount(writer, destination.GetHardwareResource(), offset,
                                                source->GetSurfaceState());
            });
    });
    destination.MarkWritten(0);
}
} // namespace D3D10
