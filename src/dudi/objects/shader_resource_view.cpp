#include "dudi/objects/shader_resource_view.h"

#include "dudi/formats/format_table.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/result_codes.h"
#include "dudi/sampler/load_kernels.h"
#include "dudi/sampler/sample_positions.h"
#include "dudi/sampler/view_kernels.h"
#include "dudi/sampler/zero_kernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace DUDI {

namespace {

constexpr uint32_t kAllRemaining = 0xFFFFFFFF;
constexpr uint32_t kRawFlag = 1;

bool IsBufferDimension(uint32_t dimension)
{
    return dimension == static_cast<uint32_t>(ResourceDimension::Buffer) ||
           dimension == static_cast<uint32_t>(ResourceDimension::BufferEx);
}

uint32_t StructureStrideOf(const IResource& resource)
{
    const auto* buffer = dynamic_cast<const CBufferBase*>(&resource);
    return buffer && (resource.GetMiscFlags() & kResourceMiscStructured) ? buffer->GetStructureStride() : 0;
}

template <size_t N>
void Fill(ViewRoutine (&slots)[N], ViewRoutine routine)
{
    std::fill(std::begin(slots), std::end(slots), routine);
}

void Fill(SLaneKernels& kernels, ViewRoutine one, ViewRoutine four, ViewRoutine eight)
{
    kernels = {one, four, eight};
}

} // namespace

void ClearResourceViewRecord(SampledTexture& record)
{
    std::memset(&record, 0, sizeof(record));
}

SampledTexture* InitResourceViewRecord(SampledTexture& record)
{
    ClearResourceViewRecord(record);
    return &record;
}

CShaderResourceView::CShaderResourceView()
{
    InitResourceViewRecord(m_Block.Record);
}

CShaderResourceView::~CShaderResourceView() = default;

// A view reads the format its resource stores when the resource keeps its data decompressed.
void CShaderResourceView::BeginInitialization(IResource* resource, uint32_t dimension, uint32_t format, bool unordered)
{
    m_Resource = resource;
    m_Dimension = dimension;
    m_UnorderedAccess = unordered ? 1 : 0;
    m_Block.RequestedFormat = format;
    m_Format = resource->GetFormat() != resource->GetCreatedFormat() ? resource->GetFormat() : format;
    SampledTexture& record = m_Block.Record;
    record.MipLevels = 1;
    record.ArraySize = 1;
    m_RequestedArraySize = 1;
    record.SampleCount = resource->GetSampleCount();
    record.SampleQuality = resource->GetSampleQuality();
}

uint32_t CShaderResourceView::Initialize(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource)
{
    BeginInitialization(resource, description.ResourceDimension, description.Format, false);
    SampledTexture& record = m_Block.Record;
    switch (static_cast<ResourceDimension>(m_Dimension)) {
    case ResourceDimension::Buffer:
        m_FirstElement = description.Buffer.FirstElement;
        m_ElementCount = description.Buffer.NumElements;
        record.StructureStride = StructureStrideOf(*resource);
        break;
    case ResourceDimension::BufferEx:
        m_FirstElement = description.BufferEx.FirstElement;
        m_ElementCount = description.BufferEx.NumElements;
        m_BufferFlags = description.BufferEx.Flags;
        record.StructureStride = m_BufferFlags & kRawFlag ? 0 : StructureStrideOf(*resource);
        break;
    case ResourceDimension::Texture1D:
    case ResourceDimension::Texture2D:
        m_MostDetailedMip = description.Tex1D.MostDetailedMip;
        m_FirstArraySlice = description.Tex1D.FirstArraySlice;
        record.MipLevels = description.Tex1D.MipLevels;
        record.ArraySize = m_RequestedArraySize = description.Tex1D.ArraySize;
        break;
    case ResourceDimension::Texture3D:
        m_MostDetailedMip = description.Tex3D.MostDetailedMip;
        record.MipLevels = description.Tex3D.MipLevels;
        break;
    case ResourceDimension::TextureCube:
        m_MostDetailedMip = description.TexCube.MostDetailedMip;
        record.MipLevels = description.TexCube.MipLevels;
        m_FirstArraySlice = description.TexCube.First2DArrayFace;
        record.ArraySize = m_RequestedArraySize = 6 * description.TexCube.NumCubes;
        break;
    default:
        return kInvalidArgument;
    }
    if (IsBufferDimension(m_Dimension)) {
        record.ElementCount = m_BufferFlags & kRawFlag ? 4 * m_ElementCount : m_ElementCount;
    }
    InstallKernels();
    return FinishInitialization();
}

uint32_t CShaderResourceView::InitializeUnorderedAccess(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& description,
                                                        IResource* resource)
{
    BeginInitialization(resource, description.ResourceDimension, description.Format, true);
    SampledTexture& record = m_Block.Record;
    switch (static_cast<ResourceDimension>(m_Dimension)) {
    case ResourceDimension::Buffer:
    case ResourceDimension::BufferEx:
        m_FirstElement = description.Buffer.FirstElement;
        m_ElementCount = description.Buffer.NumElements;
        m_BufferFlags = description.Buffer.Flags & kRawFlag;
        record.StructureStride = m_BufferFlags ? 0 : StructureStrideOf(*resource);
        record.ElementCount = m_BufferFlags ? 4 * m_ElementCount : m_ElementCount;
        break;
    case ResourceDimension::Texture1D:
    case ResourceDimension::Texture2D:
        m_MostDetailedMip = description.Tex2D.MipSlice;
        m_FirstArraySlice = description.Tex2D.FirstArraySlice;
        record.ArraySize = m_RequestedArraySize = description.Tex2D.ArraySize;
        break;
    case ResourceDimension::Texture3D:
        m_MostDetailedMip = description.Tex3D.MipSlice;
        m_FirstDepthSlice = description.Tex3D.FirstW;
        m_DepthSliceCount = description.Tex3D.WSize;
        break;
    default:
        return kInvalidArgument;
    }
    return FinishInitialization();
}

// A buffer has no sampling or gather kernels of its own; a program that samples or gathers a buffer's view bound
// where it declared a texture reads zeros through them, as it does an empty slot, rather than calling an empty slot.
void CShaderResourceView::InstallKernels()
{
    const SViewKernels* kernels = ViewKernelsFor(m_Dimension);
    if (!kernels) {
        InstallZeroKernels();
        return;
    }
    SampledTexture& record = m_Block.Record;
    std::copy(std::begin(kernels->Sampling), std::end(kernels->Sampling), std::begin(record.Sampling));
    std::copy(std::begin(kernels->Gather), std::end(kernels->Gather), std::begin(record.Gather));
}

// Resolves the "all remaining" counts, checks the ranges against the resource, and builds the subresource table and
// the level records.
uint32_t CShaderResourceView::FinishInitialization()
{
    SampledTexture& record = m_Block.Record;
    const IResource& resource = *m_Resource;
    if (record.ArraySize == kAllRemaining) {
        record.ArraySize = resource.GetArraySize() - m_FirstArraySlice;
    }
    if (record.MipLevels == kAllRemaining) {
        record.MipLevels = resource.GetMipLevels() - m_MostDetailedMip;
    }
    // An unordered-access view names one level, so only shader resource views can pass the level limit.
    if (record.MipLevels > kViewLevelLimit ||
        uint64_t{m_MostDetailedMip} + record.MipLevels > resource.GetMipLevels() ||
        uint64_t{m_FirstArraySlice} + record.ArraySize > resource.GetArraySize()) {
        return kInvalidArgument;
    }
    const uint64_t entries = uint64_t{record.ArraySize} * record.MipLevels;
    m_SubresourceTable = Plinth::AllocateStorage<uint64_t>(entries);
    if (!m_SubresourceTable) {
        return kOutOfMemory;
    }
    FillLevelRecords();
    InstallFixedKernels();
    InstallZeroRoutines();
    m_NeedsCode = HasComponents() ? 1 : 0;
    return kSuccess;
}

bool CShaderResourceView::HasComponents() const
{
    const SFormatDesc& format = FormatDesc(m_Format);
    return std::any_of(std::begin(format.Type), std::end(format.Type),
                       [](ComponentType t) { return t != ComponentType::None; });
}

void CShaderResourceView::FillLevelRecords()
{
    SampledTexture& record = m_Block.Record;
    const SLevelDimensions* extents = m_Resource->GetMipDimensions(m_MostDetailedMip);
    const bool volume = m_Dimension == static_cast<uint32_t>(ResourceDimension::Texture3D);
    for (uint32_t level = 0; level < kViewLevelLimit; ++level) {
        SViewLevel& out = record.Levels[level];
        out.ArraySizeOfNextLevel = record.ArraySize;
        if (level >= record.MipLevels || !extents) {
            continue;
        }
        out.Width = std::max(1u, extents->Width >> level);
        out.Height = std::max(1u, extents->Height >> level);
        if (volume) {
            // A view of some depth slices reaches only those: the shader's depth 0 is the view's first.
            const uint32_t depth = std::max(1u, extents->Depth >> level);
            const uint32_t first = std::min(m_FirstDepthSlice, depth);
            out.Depth = std::min(m_DepthSliceCount, depth - first);
        }
        PackPitches(out, volume);
    }
}

// A level laid out packed, as a private copy is: rows of the level's width, slices of its height for volumes.
void CShaderResourceView::PackPitches(SViewLevel& level, bool volume) const
{
    const uint64_t rowBytes = RowBytes(m_Format, level.Width);
    level.RowPitch = static_cast<uint32_t>(m_Block.Record.SampleCount * rowBytes);
    level.SlicePitch = volume ? static_cast<uint32_t>(BlockRows(m_Format, level.Height) * rowBytes) : 0;
}

// The four-lane kernel slots that no view fills with a routine of its own answer zeros, so that generated code
// never calls through an empty slot.
void CShaderResourceView::InstallCommonKernels()
{
    SampledTexture& record = m_Block.Record;
    record.GatherFourLaneForm = AsViewRoutine(ZeroResult4);
    record.SampleFourLaneForm = AsViewRoutine(ZeroResult4);
}

// The lane kernels beside the per-level routines: loads by buffer or texture and by access, the multisample loads of
// two-dimensional shader resource views, the sample positions of the view's pattern, and stores for unordered-access
// views. A slot the view cannot use answers zeros or stores nothing.
void CShaderResourceView::InstallFixedKernels()
{
    SampledTexture& record = m_Block.Record;
    const bool unordered = m_UnorderedAccess != 0;
    // Extended buffers take the texture variant: their slots past level 0 repeat the level-0 routine.
    record.LoadSlots = LoadSlotsFor(m_Dimension == static_cast<uint32_t>(ResourceDimension::Buffer), unordered);
    if (!unordered && m_Dimension == static_cast<uint32_t>(ResourceDimension::Texture2D)) {
        record.MultisampleSlots = MultisampleSlotsFor();
    } else {
        const ViewRoutine zero4 = AsViewRoutine(ZeroTexels4), zero8 = AsViewRoutine(ZeroTexels8);
        record.MultisampleSlots = {zero4, zero4, zero8, zero8};
    }
    record.SamplePosition = SamplePositionKernels(record.SampleCount, record.SampleQuality);
    if (unordered) {
        record.StoreSlots = StoreSlotsFor();
    } else {
        const ViewRoutine ignore = AsViewRoutine(IgnoreStore);
        record.StoreSlots = {ignore, ignore, ignore, ignore};
    }
    InstallCommonKernels();
}

// Until its routines are generated, and when they cannot be, a view reads as the default view does.
void CShaderResourceView::InstallZeroRoutines()
{
    SampledTexture& record = m_Block.Record;
    const ViewRoutine zeroTexel = AsViewRoutine(ZeroTexel);
    Fill(record.LoadRoutines, zeroTexel);
    Fill(record.LevelRoutine, zeroTexel);
    Fill(record.MultisampleWithOffsetsRoutines, zeroTexel);
    Fill(record.MultisampleRoutines, zeroTexel);
    record.StoreRoutine = AsViewRoutine(IgnoreStore);
    record.AddressRoutine = AsViewRoutine(SinkAddress);
}

void CShaderResourceView::InitializeDefault()
{
    SampledTexture& record = m_Block.Record;
    ClearResourceViewRecord(record);
    m_SubresourceTable.reset();
    InstallZeroRoutines();
    const ViewRoutine zero4 = AsViewRoutine(ZeroTexels4), zero8 = AsViewRoutine(ZeroTexels8);
    record.LoadSlots = {zero4, zero4, zero8, zero8};
    record.MultisampleSlots = {zero4, zero4, zero8, zero8};
    const ViewRoutine ignore = AsViewRoutine(IgnoreStore);
    record.StoreSlots = {ignore, ignore, ignore, ignore};
    Fill(record.SamplePosition, AsViewRoutine(ZeroResult1), AsViewRoutine(ZeroResult4), AsViewRoutine(ZeroResult8));
    InstallZeroKernels();
    InstallCommonKernels();
    m_NeedsCode = 0;
}

void CShaderResourceView::InstallZeroKernels()
{
    SampledTexture& record = m_Block.Record;
    const ViewRoutine one = AsViewRoutine(ZeroResult1), four = AsViewRoutine(ZeroResult4),
                      eight = AsViewRoutine(ZeroResult8);
    for (SLaneKernels& kernels : record.Gather) {
        Fill(kernels, one, four, eight);
    }
    for (SLaneKernels& kernels : record.Sampling) {
        Fill(kernels, one, four, eight);
    }
}

// A buffer view's base is its first element: 4 bytes an element for raw views, the stride for structured views and
// the element's own size for typed views. A texture view's base is its first slice at its most detailed level.
void CShaderResourceView::UpdateAddresses(std::optional<uint64_t> bufferData)
{
    SampledTexture& record = m_Block.Record;
    if (!m_SubresourceTable) {
        return;
    }
    const IResource& resource = *m_Resource;
    if (IsBufferDimension(m_Dimension)) {
        const uint64_t base = bufferData.value_or(resource.GetSubresourceDataOrOverride(0));
        record.BaseAddress = base + uint64_t{m_FirstElement} * BufferElementSize();
        m_SubresourceTable[0] = base;
    } else {
        const uint32_t levels = record.MipLevels;
        for (uint32_t slice = 0; slice < record.ArraySize; ++slice) {
            for (uint32_t level = 0; level < levels; ++level) {
                const uint32_t subresource =
                    (m_FirstArraySlice + slice) * resource.GetMipLevels() + m_MostDetailedMip + level;
                m_SubresourceTable[slice * levels + level] = resource.GetSubresourceData(subresource);
            }
        }
        record.BaseAddress = record.ArraySize && levels ? m_SubresourceTable[0] : 0;
        RefreshPitches();
    }
    record.SubresourceData = reinterpret_cast<uint64_t>(m_SubresourceTable.get());
}

uint64_t CShaderResourceView::GetBufferData() const
{
    const uint64_t set = m_SubresourceTable ? m_SubresourceTable[0] : 0;
    return set != 0 || !m_Resource ? set : m_Resource->GetSubresourceDataOrOverride(0);
}

void CShaderResourceView::RefreshPitches()
{
    SampledTexture& record = m_Block.Record;
    if (!m_Resource || IsBufferDimension(m_Dimension) || record.ArraySize == 0) {
        return;
    }
    const IResource& resource = *m_Resource;
    const bool volume = m_Dimension == static_cast<uint32_t>(ResourceDimension::Texture3D);
    bool changed = false;
    for (uint32_t level = 0; level < record.MipLevels && level < kViewLevelLimit; ++level) {
        SViewLevel& out = record.Levels[level];
        SViewLevel pitches = out;
        PackPitches(pitches, volume);
        // The slices of a level share one layout: the first covered slice's mapping speaks for them.
        const uint32_t subresource = m_FirstArraySlice * resource.GetMipLevels() + m_MostDetailedMip + level;
        const bool readsMapping =
            resource.GetSubresourceOverride(subresource) == 0 && resource.GetSubresourceBase(subresource) != 0;
        if (readsMapping && resource.GetRowPitch(subresource) != 0) {
            pitches.RowPitch = resource.GetRowPitch(subresource);
            if (volume && resource.GetDepthPitch(subresource) != 0) {
                pitches.SlicePitch = resource.GetDepthPitch(subresource);
            }
        }
        changed = changed || out.RowPitch != pitches.RowPitch || out.SlicePitch != pitches.SlicePitch;
        out.RowPitch = pitches.RowPitch;
        out.SlicePitch = pitches.SlicePitch;
    }
    if (changed && HasComponents()) {
        m_NeedsCode = 1;
    }
}

uint32_t CShaderResourceView::BufferElementSize() const
{
    if (m_BufferFlags & kRawFlag) {
        return 4;
    }
    if (m_Block.Record.StructureStride) {
        return m_Block.Record.StructureStride;
    }
    return FormatDesc(m_Format).ElementBits / 8;
}

bool CShaderResourceView::AllocateCodeBlocks(bool multisample, bool fetch)
{
    const uint32_t levels = m_Block.Record.MipLevels;
    const auto allocate = [levels](CCodeBlockArray& blocks) {
        try {
            blocks.reset(new WGFShaderCompilerEncoder::JitCodeBlock[levels]);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    if (!allocate(m_LoadBlocks) || (fetch && !allocate(m_FetchBlocks)) ||
        (multisample && (!allocate(m_MultisampleWithOffsetsBlocks) || !allocate(m_MultisampleBlocks)))) {
        m_LoadBlocks.reset();
        m_FetchBlocks.reset();
        m_MultisampleWithOffsetsBlocks.reset();
        m_MultisampleBlocks.reset();
        return false;
    }
    return true;
}

template <typename TDescription>
uint32_t CreateView(const TDescription& description, IResource* resource, CShaderResourceView** view,
                    uint32_t (CShaderResourceView::*initialize)(const TDescription&, IResource*))
{
    if (!resource) {
        return kInvalidHandle;
    }
    CShaderResourceView* created = nullptr;
    try {
        created = new CShaderResourceView;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    if (const uint32_t result = (created->*initialize)(description, resource)) {
        delete created;
        return result;
    }
    *view = created;
    return kSuccess;
}

uint32_t CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource,
                                  CShaderResourceView** view)
{
    return CreateView(description, resource, view, &CShaderResourceView::Initialize);
}

uint32_t CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource,
                                      CShaderResourceView** view)
{
    D3D11DDIARG_CREATESHADERRESOURCEVIEW converted = {};
    converted.hDrvResource = description.hDrvResource;
    converted.Format = description.Format;
    converted.ResourceDimension = description.ResourceDimension;
    converted.TexCube = description.TexCube; // the largest member: every form's words in place
    return CreateShaderResourceView(converted, resource, view);
}

uint32_t CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& description, IResource* resource,
                                    CShaderResourceView** view)
{
    D3D10_1DDIARG_CREATESHADERRESOURCEVIEW converted = {};
    converted.hDrvResource = description.hDrvResource;
    converted.Format = description.Format;
    converted.ResourceDimension = description.ResourceDimension;
    if (description.ResourceDimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        converted.TexCube = {description.TexCube.MostDetailedMip, description.TexCube.MipLevels, 0, 1};
    } else {
        converted.Tex1D = description.Tex1D;
    }
    return CreateShaderResourceView10_1(converted, resource, view);
}

uint32_t CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& description, IResource* resource,
                                   CShaderResourceView** view)
{
    return CreateView(description, resource, view, &CShaderResourceView::InitializeUnorderedAccess);
}

namespace {

// The subresources of a render-target or depth-stencil view: 0x80070057 for a dimension it cannot have.
uint32_t CreateTargetView(uint32_t dimension, const SArraySliceView& slices, bool volumeAllowed, IResource* resource,
                          IResourceView** view)
{
    SArraySliceView covered = {};
    switch (static_cast<ResourceDimension>(dimension)) {
    case ResourceDimension::Buffer:
        covered = {0, 0, 1};
        break;
    case ResourceDimension::Texture1D:
    case ResourceDimension::Texture2D:
    case ResourceDimension::TextureCube:
        covered = slices;
        break;
    case ResourceDimension::Texture3D:
        if (!volumeAllowed) {
            return kInvalidArgument;
        }
        covered = {slices.MipSlice, 0, 1};
        break;
    default:
        return kInvalidArgument;
    }
    auto* target = new (std::nothrow) CTargetView;
    if (!target) {
        return kOutOfMemory;
    }
    target->m_Resource = resource;
    target->m_MipSlice = covered.MipSlice;
    target->m_FirstArraySlice = covered.FirstArraySlice;
    target->m_ArraySize = covered.ArraySize;
    *view = target;
    return kSuccess;
}

} // namespace

uint32_t CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& description, IResource* resource,
                                IResourceView** view)
{
    return CreateTargetView(description.ResourceDimension, description.Tex2D, true, resource, view);
}

uint32_t CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& description, IResource* resource,
                                IResourceView** view)
{
    return CreateTargetView(description.ResourceDimension, description.Tex2D, false, resource, view);
}

uint32_t CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& description, IResource* resource,
                                  IResourceView** view)
{
    return CreateTargetView(description.ResourceDimension, description.Tex2D, false, resource, view);
}

} // namespace DUDI
