/*
 * Allocates the graphics memory behind private buffers and surfaces. The constructors only record
 * what is wanted; Initialize turns that into a layout request, passes the layout to the kernel
 * device and adopts the handle and size that come back. Each resource holds its own reference to
 * the device, so its destructor can give the allocation back without asking the manager.
 */
#include "orrin3d/transport/private_resource.h"

#include "orrin3d/transport/kernel_device.h"
#include "orrin3d/transport/resource_manager.h"

namespace Orrin3D {
namespace {

using namespace Tallow;

ResourceInfoDescriptor DescribeBuffer(PrivateResourceKind kind, uint32_t size)
{
    // Indexed by the value of the kind, so the order must follow the enum: Constants is 5 and
    // finds ConstantBuffer. Kinds start at 1, and the leading 0 only fills the gap.
    constexpr uint32_t kUsageOfKind[] = {0,
                                         Usage::StateHeap,
                                         Usage::FencePage,
                                         Usage::VertexBuffer,
                                         Usage::IndexBuffer,
                                         Usage::ConstantBuffer,
                                         Usage::NoRestriction,
                                         Usage::Texture};

    ResourceInfoDescriptor descriptor = {};
    descriptor.Type = kind == PrivateResourceKind::Journal ? ResourceType::Scratch : ResourceType::Buffer;
    // With elements of one byte, the width set below is the size in bytes.
    descriptor.Format = Format::Generic8;
    descriptor.Flags.Placement = Placement::Linear | Placement::NonLocalOnly;
    // The CPU reads results back, and reads of uncached memory are slow.
    if (kind == PrivateResourceKind::Results) {
        descriptor.Flags.Placement |= Placement::Cacheable;
    }
    descriptor.Flags.Usage = kUsageOfKind[static_cast<uint32_t>(kind)];
    descriptor.Width = size;
    descriptor.Height = descriptor.Depth = descriptor.ArraySize = 1;
    return descriptor;
}

Format ChooseFormat(PrivateSurfaceUse use, uint32_t bitsPerElement)
{
    // Colour surfaces and their auxiliary surfaces are laid out by the size of their elements; the depth auxiliaries
    // by bytes.
    if (use != PrivateSurfaceUse::Color && use != PrivateSurfaceUse::ColorAuxiliary) {
        return Format::Generic8;
    }
    switch (bitsPerElement) {
    case 16:
        return Format::Generic16;
    case 32:
        return Format::Generic32;
    case 64:
        return Format::Generic64;
    case 128:
        return Format::Generic128;
    default:
        return Format::Generic8;
    }
}

ResourceInfoDescriptor DescribeSurface(const SPrivateSurfaceDescription& surface)
{
    constexpr uint32_t kPlacementOfTiling[] = {Placement::Linear, Placement::TiledX, Placement::TiledY};
    // Indexed by the value of the use, which also starts at 1: Color is 3 and gets both texture
    // and render target usage.
    constexpr uint32_t kUsageOfUse[] = {0, Usage::HierarchicalDepth, Usage::SeparateStencil,
                                        Usage::Texture | Usage::RenderTarget, Usage::Auxiliary};
    const bool isVolume = surface.Dimension == ResourceKind::Surface3D;

    ResourceInfoDescriptor descriptor = {};
    // Whatever is neither 3D nor 1D, a cube included, is laid out as a 2D texture.
    descriptor.Type = isVolume                                       ? ResourceType::Texture3D
                      : surface.Dimension == ResourceKind::Surface1D ? ResourceType::Texture1D
                                                                     : ResourceType::Texture2D;
    descriptor.Format = ChooseFormat(surface.Use, surface.BitsPerElement);
    descriptor.Flags.Placement = kPlacementOfTiling[static_cast<uint32_t>(surface.Tiling)];
    descriptor.Flags.Usage = kUsageOfUse[static_cast<uint32_t>(surface.Use)];
    descriptor.Width = surface.Width;
    descriptor.Height = surface.Height;
    // ArraySize doubles as the depth of a volume: 16 gives a volume Depth 16 and ArraySize 1, and
    // a 2D array Depth 1 and ArraySize 16.
    descriptor.Depth = isVolume ? surface.ArraySize : 1;
    descriptor.ArraySize = isVolume ? 1 : surface.ArraySize;
    // An index rather than a count: one level gives 0. MipCount must be at least 1, or the
    // unsigned subtraction wraps.
    descriptor.HighestMipLevel = surface.MipCount - 1;

    // The processor stores two samples as four.
    descriptor.SampleCount = surface.SampleCount == 2 ? 4 : surface.SampleCount;
    descriptor.SamplePattern = surface.SampleCount > 1 ? SamplePattern::Standard : SamplePattern::Single;
    return descriptor;
}

} // namespace

CPrivateResource::CPrivateResource(CPrivateResourceManager& manager, PrivateResourceKind kind, uint32_t size,
                                   BindingMask usage, uint32_t stride)
    : CBufferResource(ResourceKind::Buffer, 0, size, usage, stride), m_Manager(manager), m_Device(&manager.GetDevice()),
      m_PrivateKind(kind)
{
}

CPrivateResource::~CPrivateResource()
{
    // Must come before Deallocate, as it needs the handle. It does nothing if no lock is open.
    Unlock();
    m_Device->Deallocate(GetAllocationHandle());
}

Status CPrivateResource::Initialize()
{
    const ResourceInfoPtr layout = ResourceInfoCreate(DescribeBuffer(m_PrivateKind, GetByteWidth()));
    if (!layout) {
        return Status::OutOfGraphicsMemory;
    }
    AllocationHandle allocation = 0;
    RETURN_IF_FAILED(m_Device->Allocate(*layout, allocation));
    // RenderSize is read only after Allocate, where the kernel-mode driver fills in the layout. It
    // becomes the size that the manager counts against a batch's budget. The layout itself is
    // dropped on return.
    AdoptAllocation(allocation, layout->RenderSize);
    return Status::Success;
}

std::byte* CPrivateResource::Lock(LockMode mode)
{
    // The mode is tested first so that other locks leave the manager alone. Both fences must be
    // out of the unsubmitted window: with fence 7 retired and 8 current, a last read at 8 is still
    // pending and makes this false. On a deferred context it is always false.
    const bool unreferenced = mode == LockMode::WriteDiscard && m_Manager.IsResourceSubmitted(this, Access::Read) &&
                              m_Manager.IsResourceSubmitted(this, Access::Write);
    AllocationHandle allocation = GetAllocationHandle();
    m_Mapping = m_Device->Lock(allocation, mode, unreferenced);
    // If a discard moved the buffer, this marks its bindings for another emission; an unchanged
    // handle has no effect.
    SetAllocationHandle(allocation);
    return m_Mapping;
}

bool CPrivateResource::Unlock()
{
    // The mapping is cleared before the kernel is asked, so even after a failed unlock GetMapping
    // returns null, and a second call succeeds without reaching the device.
    return !std::exchange(m_Mapping, nullptr) || m_Device->Unlock(GetAllocationHandle());
}

bool CPrivate2DResource::FitsWithin(const SPrivateSurfaceDescription& description, uint32_t maxExtent)
{
    const ResourceInfoPtr layout = ResourceInfoCreate(DescribeSurface(description));
    // Tests the extents of the computed layout, not the requested ones, and allocates nothing. The
    // limit itself still fits.
    return !layout || (layout->Width <= maxExtent && layout->Height <= maxExtent);
}

// The base receives the sample count as requested, though the layout turns two samples into four.
CPrivate2DResource::CPrivate2DResource(CPrivateResourceManager& manager, const SPrivateSurfaceDescription& description)
    : CSurfaceResource(description.Dimension, {.Width = description.Width,
                                               .Height = description.Height,
                                               .MipCount = description.MipCount,
                                               .ArraySize = description.ArraySize,
                                               .SampleCount = description.SampleCount,
                                               .Usage = description.Usage}),
      m_Device(&manager.GetDevice()), m_Request(description)
{
}

CPrivate2DResource::~CPrivate2DResource()
{
    m_Device->Deallocate(GetAllocationHandle());
}

Status CPrivate2DResource::Initialize()
{
    // Kept in a member because SetLayout below stores only a raw pointer, which must stay valid
    // while the surface is in use.
    m_OwnedLayout = ResourceInfoCreate(DescribeSurface(m_Request));
    if (!m_OwnedLayout) {
        return Status::OutOfGraphicsMemory;
    }
    AllocationHandle allocation = 0;
    RETURN_IF_FAILED(m_Device->Allocate(*m_OwnedLayout, allocation));
    AdoptAllocation(allocation, m_OwnedLayout->RenderSize, m_Request.Tiling);
    // Like the size, the pitch is taken after Allocate, once the driver has had its say on the
    // layout.
    SetPitch(m_OwnedLayout->RenderPitch);
    SetLayout(m_OwnedLayout.get());
    return Status::Success;
}

} // namespace Orrin3D
