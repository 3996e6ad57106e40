// Making a resource from the runtime's arguments, from a source resource, or from an allocation that another device
// shares; and taking it apart again.

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/creation_rules.h"
#include "d3d10/resources/resource_kinds.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>

namespace D3D10 {
namespace {

bool IsShared(const D3D10DDIARG_CREATERESOURCE* arguments, const CResource* source)
{
    return arguments ? (arguments->MiscFlags & D3D10_DDI_RESOURCE_MISC_SHARED) != 0 : source && source->IsShared();
}

SResourceDescription Describe(const D3D10DDIARG_CREATERESOURCE& arguments, uint32_t byteStride)
{
    // Counts of 0 become 1, since GetMipLevel and GetArraySlice divide by MipCount and the
    // subresource count is the product of both: 0 levels and 0 slices describe one subresource.
    return {
        .Format = arguments.Format,
        .Usage = arguments.Usage,
        .BindFlags = arguments.BindFlags,
        .MapFlags = arguments.MapFlags,
        .MiscFlags = arguments.MiscFlags,
        .MipCount = std::max(arguments.MipLevels, 1u),
        .ArraySize = std::max(arguments.ArraySize, 1u),
        .SampleCount = std::max(arguments.SampleDesc.Count, 1u),
        .SampleQuality = arguments.SampleDesc.Quality,
        .Dimension = arguments.ResourceDimension,
        .ByteStride = byteStride,
    };
}

Orrin3D::Tiling TilingOf(const Tallow::ResourceInfo& layout)
{
    switch (Tallow::ResourceInfoGetTileMode(layout)) {
    case Tallow::TileMode::X:
        return Orrin3D::Tiling::TileX;
    case Tallow::TileMode::Y:
        return Orrin3D::Tiling::TileY;
    case Tallow::TileMode::Linear:
        break;
    }
    return Orrin3D::Tiling::Linear;
}

// An opened allocation says what it is only through its layout.
std::optional<D3D10DDIRESOURCE_TYPE> OpenedDimension(Tallow::ResourceType type)
{
    // Two layout types fold into the plain 2D texture. A type with no counterpart gives nothing,
    // which Open answers with success and a null object.
    switch (type) {
    case Tallow::ResourceType::Texture1D:
        return D3D10DDIRESOURCE_TEXTURE1D;
    case Tallow::ResourceType::Texture2D:
    case Tallow::ResourceType::Staging2D:
        return D3D10DDIRESOURCE_TEXTURE2D;
    case Tallow::ResourceType::Texture3D:
        return D3D10DDIRESOURCE_TEXTURE3D;
    case Tallow::ResourceType::Cube:
        return D3D10DDIRESOURCE_TEXTURECUBE;
    case Tallow::ResourceType::Buffer:
        return D3D10DDIRESOURCE_BUFFER;
    default:
        return std::nullopt;
    }
}

} // namespace

bool CResource::Create(IResourceHost& host, const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeHandle,
                       CResource* source, CRef<CResource>& resource, bool linearTwin)
{
    // The namespace is spelled out because the member IsShared hides the free function of that
    // name here.
    return Make(host, {arguments, 0, source, linearTwin}, runtimeHandle, D3D10::IsShared(arguments, source), resource);
}

bool CResource::CreateForDevice(IResourceHost& host, const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeHandle,
                                CResource* source, CRef<CResource>& resource)
{
    // SCreation points to the older argument structure, so the stride is read while the newer type
    // is still known. A clone passes 0 here, which does no harm: it copies its source's
    // description, stride included.
    const uint32_t stride = arguments ? arguments->ByteStride : 0;
    return Make(host, {arguments, stride, source, false}, runtimeHandle, D3D10::IsShared(arguments, source), resource);
}

// The one path for resources made from arguments or from a source. A source counts only when there
// are no arguments. The result is emptied first and filled last, so it stays null on failure as
// well as where there is nothing to make; a caller has to look at both the answer and the object.
bool CResource::Make(IResourceHost& host, const SCreation& creation, HANDLE runtimeHandle, bool shared,
                     CRef<CResource>& resource)
{
    resource.Reset();
    if (!creation.Arguments && !creation.Source) {
        return false;
    }
    const SResourceDescription description =
        creation.Arguments ? Describe(*creation.Arguments, creation.ByteStride) : creation.Source->Description();
    // A clone takes its source's class instead of choosing again, because a description need not
    // tell it: a constant buffer that was opened has only render-target and present among its bind
    // flags.
    const std::optional<ResourceClass> resourceClass =
        creation.Source && !creation.Arguments ? creation.Source->GetClass() : ChooseResourceClass(description);
    if (!resourceClass) {
        return true;
    }
    CRef<CResource> made = New(host, runtimeHandle, *resourceClass);
    if (!made) {
        return false;
    }
    // Set ahead of the initialization, because CreateLayout passes the linear flag on to the
    // layout calculator.
    made->m_Shared = shared;
    made->m_LinearTwin = creation.LinearTwin;
    // On failure the half-made object is destroyed on return. Its destructor goes by m_Hardware:
    // without one there is no memory to give back, and with one, as when the upload of the
    // contents failed, the memory is released.
    if (!(creation.Arguments ? made->Initialize(creation) : made->InitializeClone(*creation.Source))) {
        return false;
    }
    // Recorded last, so that a creation that failed leaves nothing in the recording. The flag
    // tells a clone from a resource with memory of its own.
    if (host.IsDeferred()) {
        host.RecordCreatedResource(*made, !creation.Arguments);
    }
    resource = std::move(made);
    return true;
}

CRef<CResource> CResource::New(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass)
{
    switch (resourceClass) {
    case ResourceClass::Buffer:
    case ResourceClass::StreamOutputBuffer:
    case ResourceClass::PrivateScratch:
        return new CResourceBuffer(host, runtimeHandle, resourceClass);
    case ResourceClass::VertexIndexBuffer:
        return new CResourceBufferVBIB(host, runtimeHandle);
    case ResourceClass::ConstantBuffer:
        return new CResourceConstantBuffer(host, runtimeHandle);
    case ResourceClass::Texture3D:
        return new CResource3D(host, runtimeHandle);
    case ResourceClass::Texture1D:
    case ResourceClass::Texture2D:
    case ResourceClass::TextureCube:
        break;
    }
    // One- and two-dimensional textures and cubes need nothing beyond the base class, which keeps
    // the class value to tell them apart.
    return new CResource(host, runtimeHandle, resourceClass);
}

// Called on the finished object and not from the constructor, so that the virtual calls on the way
// (GetLayoutMip, InitializeContents, FinishCreation) reach the overrides of the kind that New
// chose.
bool CResource::Initialize(const SCreation& creation)
{
    if (!CopyDescription(creation)) {
        return false;
    }
    const D3D10_DDIARG_SUBRESOURCE_UP* initialData = creation.Arguments->pInitialDataUP;
    // The order matters: the allocation carries the layout as its private data, the upload needs
    // the memory, and FinishCreation expects both. The first step that fails stops the rest.
    return CreateLayout(initialData != nullptr) && CreateMemory() && InitializeContents(initialData) &&
           FinishCreation();
}

bool CResource::CopyDescription(const SCreation& creation)
{
    const D3D10DDIARG_CREATERESOURCE& arguments = *creation.Arguments;
    m_Description = Describe(arguments, creation.ByteStride);
    if (arguments.pPrimaryDesc) {
        m_Primary = true;
        m_PrimaryDescription = *arguments.pPrimaryDesc;
    }
    const uint32_t count = GetSubresourceCount();
    const Orrin3D::Status copied = Orrin3D::CatchOutOfMemory([&] {
        // The runtime's list has one entry a level, not one a subresource, since the slices of an
        // array share their sizes. It is copied because the arguments belong to the caller and the
        // sizes are needed for the life of the resource.
        m_Mips.assign(arguments.pMipInfoList, arguments.pMipInfoList + m_Description.MipCount);
        m_Records = std::make_shared<std::vector<SSubresourceRecord>>(count);
        m_ThroughShadow.assign(count, false);
    });
    if (Orrin3D::Failed(copied)) {
        return false;
    }

    // The processor reads the rows of a multisampled array of such a height from the wrong place.
    D3D10DDI_MIPINFO& first = m_Mips.front();
    // Only heights that leave 1 when divided by 4 are touched: 5 becomes 6, while 6, 7 and 8 stay.
    // The change is made in m_Mips, before the layout, so that the layout and the hardware surface
    // agree on the height. The flag lets CreateShadowResource take the row back for a twin with
    // one sample.
    if (m_Host.GetAdapter().Has(Platform::Workaround::PadMultisampledArrayHeight) && m_Description.SampleCount >= 2 &&
        m_Description.ArraySize >= 2 && (first.TexelHeight & 3) == 1) {
        ++first.TexelHeight;
        ++first.PhysicalHeight;
        m_HeightPadded = true;
    }
    const bool flat =
        m_Description.Dimension == D3D10DDIRESOURCE_TEXTURE1D || m_Description.Dimension == D3D10DDIRESOURCE_TEXTURE2D;
    // Measured in elements, so a 4 by 4 texture in a block-compressed format counts as well as a 1
    // by 1 texture in a plain one. The sizes come from m_Mips and m_Description, which must be
    // filled by now.
    m_SingleTexel = flat && GetSubresourceWidthInElements(0) == 1 && GetSubresourceHeightInElements(0) == 1 &&
                    m_Description.MipCount == 1 && m_Description.ArraySize == 1 &&
                    !m_Description.Has(D3D10_DDI_BIND_DEPTH_STENCIL) && m_Description.SampleCount < 2;
    return true;
}

bool CResource::CreateLayout(bool hasInitialData)
{
    const SLayoutContext context = {
        .Generation = m_Host.GetAdapter().Platform.Generation,
        .Deferred = m_Host.IsDeferred(),
        .CpuGeometry = m_Host.HasCpuGeometry(),
        .CpuCompute = m_Host.HasCpuCompute(),
        .HasRuntimeHandle = m_RuntimeHandle != nullptr,
        .HasInitialData = hasInitialData,
        .LinearTwin = m_LinearTwin,
        .PrivateScratch = m_Class == ResourceClass::PrivateScratch,
        .SingleTexel = m_SingleTexel,
        .Primary = m_Primary ? &m_PrimaryDescription : nullptr,
    };
    // The size comes from the virtual GetLayoutMip and not straight from m_Mips, so a kind can
    // have more memory laid out than the runtime asked for. ReplaceMemory comes through here again
    // when that size has changed.
    const Tallow::ResourceInfoDescriptor descriptor = BuildLayoutDescriptor(m_Description, GetLayoutMip(), context);
    m_Layout = Tallow::ResourceInfoCreate(descriptor);
    if (!m_Layout) {
        return false;
    }
    m_CompressedLayout = (descriptor.Flags.Placement & Tallow::Placement::Compressed) != 0;
    m_Tiled = Tallow::ResourceInfoGetTileMode(*m_Layout) != Tallow::TileMode::Linear;
    return true;
}

bool CResource::CreateMemory()
{
    const Orrin3D::AllocationHandle allocation = Allocate();
    if (allocation == 0) {
        return false;
    }
    // Until m_Hardware exists the destructor does not know of the allocation, so it has to be
    // given back here.
    if (!CreateHardwareResource(allocation, nullptr, m_Hardware)) {
        Deallocate(allocation);
        return false;
    }
    // The hardware object gets a plain pointer, and m_Layout stays the owner. Whoever replaces
    // m_Layout has to see to the pointer too, as ReplaceMemory does.
    m_Hardware->SetLayout(m_Layout.get());
    return true;
}

// Copies what describes the source but makes neither a layout nor an allocation: m_Layout stays
// null, and GetLayout goes through the layout owner. The records are shared by pointer, so a clear
// or write noted through one object counts for the other, whereas the shadow flags are a copy and
// go their own way from here.
bool CResource::InitializeClone(CResource& source)
{
    m_Description = source.m_Description;
    m_PrimaryDescription = source.m_PrimaryDescription;
    m_Primary = source.m_Primary;
    m_Mips = source.m_Mips;
    m_Records = source.m_Records;
    m_ThroughShadow = source.m_ThroughShadow;
    m_Tiled = source.m_Tiled;
    m_CompressedLayout = source.m_CompressedLayout;
    m_SingleTexel = source.m_SingleTexel;
    m_HeightPadded = source.m_HeightPadded;
    // For a clone of a clone this is the first resource of the chain, the one that has the layout.
    // The reference below is to the direct source, which in turn holds its own, so the whole chain
    // stays alive as long as its last clone.
    m_LayoutOwner = source.m_LayoutOwner;
    m_LayoutSource = &source;
    return CreateHardwareResource(0, &source, m_Hardware) && FinishCreation();
}

bool CResource::Open(IResourceHost& host, const D3D10DDIARG_OPENRESOURCE& arguments, HANDLE runtimeHandle,
                     CRef<CResource>& resource)
{
    resource.Reset();
    if (arguments.NumAllocations != 1 || !arguments.pOpenAllocationInfo) {
        return false;
    }
    const D3DDDI_OPENALLOCATIONINFO& allocation = *arguments.pOpenAllocationInfo;
    // The private data is read in place as a layout object, the same that Allocate attached on the
    // creating side, so its size has to match exactly.
    if (allocation.PrivateDriverDataSize != Tallow::ResourceInfoGetObjectSize() || !allocation.pPrivateDriverData) {
        return false;
    }
    const auto& layout = *static_cast<const Tallow::ResourceInfo*>(allocation.pPrivateDriverData);
    const std::optional<D3D10DDIRESOURCE_TYPE> dimension = OpenedDimension(layout.Type);
    if (!dimension) {
        // Not an error: the allocation is of a type for which no resource is made, and the caller
        // gets a null object.
        return true;
    }
    SResourceDescription description = {.Dimension = *dimension};
    // The description holds nothing but the dimension so far, with no bind flags, so only the
    // layout's usage can tell a constant buffer from another. For textures the dimension is
    // enough, and the dereference below relies on ChooseResourceClass having a class for every
    // texture dimension that OpenedDimension gives.
    const bool constants = description.IsBuffer() && (layout.Flags.Usage & Tallow::Usage::ConstantBuffer) != 0;
    const ResourceClass resourceClass =
        constants ? ResourceClass::ConstantBuffer
                  : (description.IsBuffer() ? ResourceClass::Buffer : *ChooseResourceClass(description));
    CRef<CResource> made = New(host, runtimeHandle, resourceClass);
    if (!made || !made->InitializeOpened(arguments)) {
        return false;
    }
    resource = std::move(made);
    return true;
}

bool CResource::InitializeOpened(const D3D10DDIARG_OPENRESOURCE& arguments)
{
    const D3DDDI_OPENALLOCATIONINFO& allocation = *arguments.pOpenAllocationInfo;
    // A copy of its own, since the private data belongs to the caller, while the layout is needed
    // as long as the resource lives.
    m_Layout = Tallow::ResourceInfoClone(*static_cast<const Tallow::ResourceInfo*>(allocation.pPrivateDriverData));
    if (!m_Layout) {
        return false;
    }
    const Tallow::ResourceInfo& layout = *m_Layout;
    const std::optional<DXGI_FORMAT> format = GetOpenedFormat(layout.Format);
    if (!format) {
        return false;
    }
    m_Shared = true;
    const bool cube = layout.Type == Tallow::ResourceType::Cube;
    // Rebuilt from the layout, with the bind and access flags assumed whatever the creator had
    // asked for. The layout counts whole cubes and the description counts faces, so a layout of 2
    // cubes gives 12 slices, and a count of 0 gives 6.
    m_Description = {
        .Format = *format,
        .Usage = D3D10_DDI_USAGE_DEFAULT,
        .BindFlags = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_PRESENT,
        .MapFlags = D3D10_DDI_CPU_ACCESS_WRITE | D3D10_DDI_CPU_ACCESS_READ,
        .MiscFlags = D3D10_DDI_RESOURCE_MISC_SHARED,
        .MipCount = 1,
        .ArraySize = std::max(layout.ArraySize, 1u) * (cube ? 6 : 1),
        .SampleCount = std::max(layout.SampleCount, 1u),
        .SampleQuality =
            layout.SamplePattern == Tallow::SamplePattern::Center ? kCenterSamplePattern : kStandardSamplePattern,
        .Dimension = *OpenedDimension(layout.Type),
    };
    uint32_t physicalWidth = layout.Width;
    uint32_t physicalHeight = layout.Height;
    // The sizes in elements are divided from the physical ones, so a level smaller than a block
    // must be raised to a whole one: a width of 2 in a compressed format becomes 4 and counts 1
    // block, where 2 / 4 would give 0.
    if (IsAnyBlockCompressedFormat(*format)) {
        physicalWidth = std::max(physicalWidth, 4u);
        physicalHeight = std::max(physicalHeight, 4u);
    } else if (IsPixelPairFormat(*format)) {
        physicalWidth = std::max(physicalWidth, 2u);
    }
    m_Mips = {{layout.Width, layout.Height, layout.Depth, physicalWidth, physicalHeight, layout.Depth}};
    m_Records = std::make_shared<std::vector<SSubresourceRecord>>(GetSubresourceCount());
    m_ThroughShadow.assign(GetSubresourceCount(), false);
    m_Tiled = Tallow::ResourceInfoGetTileMode(layout) != Tallow::TileMode::Linear;
    // A failure frees nothing here, unlike in CreateMemory, for the allocation came with the
    // arguments and was not made by this object.
    if (!CreateHardwareResource(allocation.hAllocation, nullptr, m_Hardware)) {
        return false;
    }
    m_Hardware->SetLayout(m_Layout.get());
    return true;
}

bool CResource::CreateHardwareResource(Orrin3D::AllocationHandle allocation, const CResource* source,
                                       CRef<Orrin3D::CResource>& hardware) const
{
    // A clone's object is derived from the source's, so neither the allocation argument nor the
    // description below plays a part.
    if (source) {
        return Succeeded(Orrin3D::CResource::CreateFrom(*source->m_Hardware, hardware));
    }
    const Orrin3D::BindingMask usage = GetHardwareUsage(m_Description.BindFlags, m_Primary);
    // Taken from m_Mips and not from GetLayoutMip: where a kind has more memory laid out than was
    // asked for, the hardware object still starts with the size of the resource itself. For a
    // buffer the width in texels is its size in bytes.
    const uint32_t byteWidth = m_Mips.front().TexelWidth;
    const Tallow::ResourceInfo& layout = GetLayout();
    Orrin3D::SSurfaceDescription surface = {
        .Allocation = allocation,
        .Pitch = layout.RenderPitch,
        .Size = layout.RenderSize,
        .Tiling = TilingOf(layout),
        .MipsToTheRight = (layout.Flags.Placement & Tallow::Placement::MipsRight) != 0,
        .Width = m_Mips.front().TexelWidth,
        .Height = m_Mips.front().TexelHeight,
        .MipCount = m_Description.MipCount,
        .ArraySize = m_Description.ArraySize,
        .SampleCount = m_Description.SampleCount,
        .CenterPattern = m_Description.SampleQuality == kCenterSamplePattern,
        .Usage = usage,
    };
    // Stays so for a class that the switch does not name, which then counts as a failure.
    Orrin3D::Status status = Orrin3D::Status::Failed;
    switch (m_Class) {
    case ResourceClass::Buffer:
    case ResourceClass::VertexIndexBuffer:
    case ResourceClass::PrivateScratch:
        // A stride other than 0 marks a structured buffer, which needs an object that knows the
        // size of its records.
        status = m_Description.ByteStride != 0
                     ? Orrin3D::CStructuredBufferResource::Create(allocation, byteWidth, m_Description.ByteStride,
                                                                  usage, hardware)
                     : Orrin3D::CBufferResource::Create(allocation, byteWidth, usage, hardware);
        break;
    case ResourceClass::StreamOutputBuffer:
        status = Orrin3D::CStreamBufferResource::Create(allocation, byteWidth, usage, hardware);
        break;
    case ResourceClass::ConstantBuffer:
        status = Orrin3D::CConstantBufferResource::Create(allocation, byteWidth, usage, hardware);
        break;
    case ResourceClass::Texture1D:
        status = Orrin3D::CSurface1DResource::Create(surface, hardware);
        break;
    case ResourceClass::Texture2D:
        status = Orrin3D::CSurface2DResource::Create(surface, hardware);
        if (Succeeded(status) && KeepsNoAuxiliary()) {
            Orrin3D::AsSurface(hardware.Get())->FastClear().NoAuxiliary = true;
        }
        // Typeless formats have no hardware format of their own. Their views decide how the bits
        // are read, so the fast clear has to know that a colour may be read back as another kind
        // of number.
        if (Succeeded(status) && GetFormatInfo(m_Description.Format).HardwareFormat == Orrin3D::DriverFormat::None) {
            Orrin3D::AsSurface(hardware.Get())->FastClear().ReadAsOtherNumbers = true;
        }
        break;
    case ResourceClass::Texture3D:
        // A volume hands over its depth in place of the slice count: 16 by 16 by 8 texels give an
        // ArraySize of 8.
        surface.ArraySize = m_Mips.front().TexelDepth;
        status = Orrin3D::CSurface3DResource::Create(surface, hardware);
        break;
    case ResourceClass::TextureCube:
        status = Orrin3D::CSurfaceCubeResource::Create(surface, hardware);
        break;
    }
    return Succeeded(status);
}

// Multisampled surfaces of signed 8- and 16-bit integers, and of the typeless families that hold them, where the
// adapter cannot keep control data beside their samples.
bool CResource::KeepsNoAuxiliary() const
{
    constexpr DXGI_FORMAT kSmallSignedIntegerFamilies[] = {
        DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_SINT,
        DXGI_FORMAT_R8G8B8A8_TYPELESS,     DXGI_FORMAT_R8G8B8A8_SINT,
        DXGI_FORMAT_R16G16_TYPELESS,       DXGI_FORMAT_R16G16_SINT,
        DXGI_FORMAT_R8G8_TYPELESS,         DXGI_FORMAT_R8G8_SINT,
        DXGI_FORMAT_R16_TYPELESS,          DXGI_FORMAT_R16_SINT,
        DXGI_FORMAT_R8_TYPELESS,           DXGI_FORMAT_R8_SINT,
    };
    return m_Description.SampleCount >= 2 &&
           m_Host.GetAdapter().Has(Platform::Workaround::NoAuxiliaryOfMultisampledSmallSignedIntegers) &&
           std::ranges::find(kSmallSignedIntegerFamilies, m_Description.Format) !=
               std::end(kSmallSignedIntegerFamilies);
}

bool CResource::InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData)
{
    if (initialData) {
        // The records lie in subresource order, the levels of one slice after another: with 3
        // levels and 2 slices there are 6, and number 4 is level 1 of slice 1. The null box stands
        // for the whole subresource.
        for (uint32_t subresource = 0; subresource < GetSubresourceCount(); ++subresource) {
            const D3D10_DDIARG_SUBRESOURCE_UP& data = initialData[subresource];
            if (!m_Host.UpdateSubresource(*this, subresource, nullptr, data.pSysMem, data.SysMemPitch,
                                          data.SysMemSlicePitch)) {
                return false;
            }
        }
    } else if (m_SingleTexel && !m_Host.IsDeferred()) {
        // Whatever the format, one element fits. A recording creates only twins, whose texels its own copies give;
        // zeroing one through the recording would take another twin, and so on without end.
        static constexpr std::byte kZeros[32] = {};
        // Both pitches are nominal, since a single element has no second row or slice to step to.
        return m_Host.UpdateSubresource(*this, 0, nullptr, kZeros, sizeof(kZeros), sizeof(kZeros));
    }
    return true;
}

CResource::~CResource()
{
    // Commands that still wait in the batch may name this memory, so they are submitted before it
    // is released. This goes for clones too, whose commands use the memory of another. A deferred
    // host is left out. The test of m_Hardware comes first because a creation that failed early
    // has none.
    if (m_Hardware && !m_Host.IsDeferred() && m_Host.HasUnsubmittedUse(*m_Hardware)) {
        m_Host.Flush();
    }
    // A clone never frees memory: it stands for its layout owner's, or for an allocation that
    // remains the property of whoever moved it there.
    if (m_Hardware && !IsClone()) {
        ReleaseMemory();
    }
}

void CResource::ReleaseMemory()
{
    // With a runtime handle the kernel is told to free whatever belongs to that resource, so no
    // list is given. The driver's own resources were allocated without a handle and have to name
    // their allocation.
    if (m_RuntimeHandle) {
        const D3DDDICB_DEALLOCATE request = {.hResource = m_RuntimeHandle, .NumAllocations = 0, .HandleList = nullptr};
        m_Host.GetKernelCallbacks().pfnDeallocateCb(m_Host.GetRuntimeDevice(), &request);
    } else {
        Deallocate(m_Hardware->GetAllocationHandle());
    }
}

Orrin3D::AllocationHandle CResource::Allocate() const
{
    D3DDDI_ALLOCATIONINFO info = {};
    // Taken from the layout owner because a clone, which comes here through AllocateForRenaming,
    // has a null m_Layout. A device that opens a shared allocation gets these same bytes and
    // rebuilds the resource from them.
    info.pPrivateDriverData = m_LayoutOwner->m_Layout.get();
    info.PrivateDriverDataSize = Tallow::ResourceInfoGetObjectSize();
    info.VidPnSourceId = GetLayout().ClientWord5;
    info.Flags = m_Primary ? uint32_t{D3DDDI_ALLOCATIONINFO_PRIMARY} : 0;
    D3DDDICB_ALLOCATE request = {};
    request.hResource = m_RuntimeHandle;
    request.NumAllocations = 1;
    request.pAllocationInfo = &info;
    // Any answer but S_OK counts as a failure, including that of a removed device, and 0 then
    // stands for no allocation.
    if (AskKernel([&] { return m_Host.GetKernelCallbacks().pfnAllocateCb(m_Host.GetRuntimeDevice(), &request); }) !=
        S_OK) {
        return 0;
    }
    return info.hAllocation;
}

void CResource::Deallocate(Orrin3D::AllocationHandle allocation) const
{
    if (allocation != 0) {
        // Without a resource handle and with a list of one, just this allocation goes, even when
        // the resource has a runtime handle under which others live.
        const D3DDDICB_DEALLOCATE request = {.hResource = nullptr, .NumAllocations = 1, .HandleList = &allocation};
        m_Host.GetKernelCallbacks().pfnDeallocateCb(m_Host.GetRuntimeDevice(), &request);
    }
}

bool CResource::CreateShadowResource(bool singleSampled, CRef<CResource>& twin) const
{
    // A copy, since the height may be changed below while this resource keeps its own.
    std::vector<D3D10DDI_MIPINFO> mips = m_Mips;
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = mips.data();
    arguments.ResourceDimension = m_Description.Dimension;
    arguments.Usage = m_Description.Usage;
    arguments.BindFlags = m_Description.BindFlags;
    arguments.MapFlags = m_Description.MapFlags;
    // A twin is private to this device, so it must not inherit the request to share.
    arguments.MiscFlags = m_Description.MiscFlags & ~D3D10_DDI_RESOURCE_MISC_SHARED;
    arguments.Format = m_Description.Format;
    arguments.SampleDesc = {m_Description.SampleCount, m_Description.SampleQuality};
    arguments.MipLevels = m_Description.MipCount;
    arguments.ArraySize = m_Description.ArraySize;
    DXGI_DDI_PRIMARY_DESC primary = m_PrimaryDescription;
    arguments.pPrimaryDesc = m_Primary ? &primary : nullptr;
    if (singleSampled) {
        arguments.SampleDesc.Count = 1;
        // Undoes the row that CopyDescription added, 6 back to 5. With one sample the twin does
        // not meet the condition for padding, so the row is not added again. A linear twin keeps
        // its samples and the height of 6, which is not padded a second time.
        if (m_HeightPadded) {
            --mips.front().TexelHeight;
            --mips.front().PhysicalHeight;
        }
    }
    // The twin is either single-sampled or linear, never both. The null handle makes it the
    // driver's own, so its memory is later freed by allocation.
    return Make(m_Host, {&arguments, m_Description.ByteStride, nullptr, !singleSampled}, nullptr, false, twin);
}

bool CResource::CreatePrivateScratch(IResourceHost& host, uint32_t byteSize, CRef<CResource>& scratch)
{
    // Made directly and not through Make, because the class is fixed here and not chosen from a
    // description. The creation is therefore not recorded on a deferred host either.
    scratch = new CResourceBuffer(host, nullptr, ResourceClass::PrivateScratch);
    if (!scratch) {
        return false;
    }
    // One row of one-byte texels, so that the width in texels is the size in bytes.
    const D3D10DDI_MIPINFO mip = {byteSize, 1, 1, byteSize, 1, 1};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.Usage = D3D10_DDI_USAGE_STAGING;
    arguments.BindFlags = D3D10_DDI_BIND_SHADER_RESOURCE;
    arguments.MapFlags = D3D10_DDI_CPU_ACCESS_WRITE | D3D10_DDI_CPU_ACCESS_READ;
    arguments.Format = DXGI_FORMAT_R8_UNORM;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    if (!scratch->Initialize({&arguments, 0, nullptr, false})) {
        scratch.Reset();
        return false;
    }
    return true;
}

bool CResource::ReplaceMemory(Orrin3D::AllocationHandle& previous)
{
    // Both old parts are held here while new ones are made in their place, so that they can be put
    // back if a step fails. The contents are not carried over.
    Tallow::ResourceInfoPtr oldLayout = std::move(m_Layout);
    CRef<Orrin3D::CResource> oldHardware = m_Hardware;
    if (!CreateLayout(false)) {
        m_Layout = std::move(oldLayout);
        return false;
    }
    if (!CreateMemory()) {
        m_Layout = std::move(oldLayout);
        m_Hardware = std::move(oldHardware);
        return false;
    }
    // Written only on success. The caller must free this allocation, but not before the processor
    // has finished with it.
    previous = oldHardware->GetAllocationHandle();
    // The old layout dies on return, while others may still hold the old hardware object, so its
    // pointer to the layout is cleared.
    oldHardware->SetLayout(nullptr);
    return true;
}

void CResource::SwapIdentity(CResource& other)
{
    // The two hardware objects stay where they are and trade what they stand for, so a holder of
    // either one goes on using the same object.
    m_Hardware->SwapIdentity(*other.m_Hardware);
    std::swap(m_Layout, other.m_Layout);
    std::swap(m_Description.Format, other.m_Description.Format);
    std::swap(m_Mips, other.m_Mips);
    std::swap(m_MapType, other.m_MapType);
    std::swap(m_ShadowTwin, other.m_ShadowTwin);
    std::swap(m_ThroughShadow, other.m_ThroughShadow);
    // The records describe the contents and must go with the memory. Left behind, they could have
    // a clear skipped for a buffer that now shows something else.
    std::swap(m_Records, other.m_Records);
    std::swap(m_Tiled, other.m_Tiled);
    std::swap(m_CompressedLayout, other.m_CompressedLayout);
    SwapKindIdentity(other);
    // The software pipeline's copies stay with their resources, as the views made of them do; what each copy held
    // is now the other resource's, so both are read again from the memory each resource now stands for.
    for (CResource* resource : {this, &other}) {
        if (SCloakingResource* record = resource->Cloaking.Get()) {
            record->m_CpuCopyCurrent = false;
        }
        SCloakingResource::MarkAllDirty(resource);
    }
}

CResource* CResource::GetShadowResource()
{
    // A failure is not remembered, so the next call tries again.
    if (!m_ShadowTwin && !CreateShadowResource(false, m_ShadowTwin)) {
        m_ShadowTwin.Reset();
    }
    return m_ShadowTwin.Get();
}

CResource* CResource::GetSingleSampledTwin()
{
    // Kept apart from the shadow twin and made without the linear flag, so its layout is not
    // forced to be linear on that account.
    if (!m_SingleSampledTwin && !CreateShadowResource(true, m_SingleSampledTwin)) {
        m_SingleSampledTwin.Reset();
    }
    return m_SingleSampledTwin.Get();
}

} // namespace D3D10
