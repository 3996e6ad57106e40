#include "services/tallow/resource_info.h"

#include "platform/heap.h"
#include "plinth/arithmetic.h"
#include "services/tallow/platform_record.h"

#include <algorithm>

namespace Tallow {
namespace {

using Platform::Capability;
using Platform::Workaround;
using Plinth::AlignUp;

constexpr uint16_t kVersionStamp = 1;

void MakeTiledY(ResourceInfo& info)
{
    info.Flags.Placement = (info.Flags.Placement & ~Placement::TilingMask) | Placement::TiledY;
}

void SetFormat(ResourceInfo& info, Format format)
{
    info.Format = format;
    info.BitsPerElement = GetPlatformRecord().BitsPerElement(format);
}

uint32_t SliceCount(const ResourceInfo& info)
{
    switch (info.Type) {
    case ResourceType::Texture1D:
    case ResourceType::Texture2D:
        return std::max(info.ArraySize, 1u);
    case ResourceType::Texture3D:
        return info.Depth;
    case ResourceType::Cube:
        return 6 * std::max(info.ArraySize, 1u);
    default:
        return 0;
    }
}

// All slices of the depth buffer share one plain 2D surface of bytes.
void ConvertToHierarchicalDepth(ResourceInfo& info)
{
    const uint32_t samples = info.SampleCount;
    const uint32_t slices = SliceCount(info);
    info.Width = AlignWidth(info.Width, 16, samples);
    if (GetPlatformRecord().IsRyssOrLater()) {
        constexpr uint32_t kRowsBetweenSlices = 96;
        const uint32_t sliceRows =
            AlignHeight(info.Height, 8, samples) + AlignHeight(info.Height / 2, 8, samples) + kRowsBetweenSlices;
        info.Height = AlignUp(sliceRows * slices / 2, 8u);
    } else {
        info.Height = AlignHeight(info.Height, 8, samples) / 2 * slices;
    }
    info.Type = ResourceType::Texture2D;
    SetFormat(info, Format::Generic8);
    info.Depth = 1;
    info.HighestMipLevel = 0;
    info.ArraySize = 1;
    info.SampleCount = 1;
    info.SamplePattern = SamplePattern::Single;
}

void ConvertToMultisampleControl(ResourceInfo& info)
{
    SetFormat(info, info.SampleCount == 4 ? Format::R8Uint : Format::R32Uint);
    ChooseAlignment(info);
    info.SampleCount = 1;
}

bool ConvertToCompressionControl(ResourceInfo& info)
{
    const uint32_t bits = info.BitsPerElement;
    if ((info.Flags.Placement & Placement::Linear) || info.HighestMipLevel != 0 || info.ArraySize > 1 ||
        (bits != 32 && bits != 64 && bits != 128)) {
        return false;
    }
    const uint32_t rowBytes = bits / 8 * info.Width;
    const uint32_t step = GetPlatformRecord().Features.Has(Capability::WideCompressionControlStep) ? 1024 : 512;
    if (info.Flags.Placement & Placement::TiledY) {
        info.Width = AlignUp(rowBytes, step) / 32;
        info.Height = AlignUp(info.Height, 128u) / 32;
    } else {
        info.Width = AlignUp(rowBytes, 2 * step) / 64;
        info.Height = AlignUp(info.Height, 64u) / 16;
    }
    SetFormat(info, Format::R8Uint);
    return true;
}

bool ConvertSpecialSurface(ResourceInfo& info)
{
    const uint32_t usage = info.Flags.Usage;
    if (!(usage & (Usage::HierarchicalDepth | Usage::Auxiliary | Usage::SeparateStencil))) {
        return true;
    }
    bool valid = info.Width != 0 && info.Height != 0;
    if (usage & Usage::HierarchicalDepth) {
        ConvertToHierarchicalDepth(info);
    } else if ((usage & Usage::Auxiliary) && info.SampleCount > 1) {
        ConvertToMultisampleControl(info);
        valid = true;
    } else if (usage & Usage::Auxiliary) {
        valid = ConvertToCompressionControl(info);
    }
    MakeTiledY(info);
    return valid;
}

} // namespace

void ResourceInfoDestroy::operator()(ResourceInfo* info) const
{
    OS::HeapFree(info);
}

ResourceInfoPtr ResourceInfoCreate(const ResourceInfoDescriptor& descriptor)
{
    const uint32_t placement = descriptor.Flags.Placement;
    if (((placement & Placement::SystemMemory) && (placement & (Placement::TiledX | Placement::TiledY))) ||
        descriptor.Format == Format::Invalid || descriptor.Format > Format::Last) {
        return nullptr;
    }
    ResourceInfo info{
        .ClientId = GetPlatformRecord().ClientId,
        .Type = descriptor.Type,
        .Flags = descriptor.Flags,
        .Width = descriptor.Width,
        .Height = descriptor.Height,
        .Depth = descriptor.Depth,
        .HighestMipLevel = descriptor.HighestMipLevel,
        .ArraySize = descriptor.ArraySize,
        .SamplePattern = descriptor.SamplePattern,
        .SampleCount = std::max(descriptor.SampleCount, 1u),
        .ClientWord1 = descriptor.ClientWord1,
        .ClientWord2 = descriptor.ClientWord2,
        .VersionStamp = kVersionStamp,
        .ClientValue3 = descriptor.ClientValue3,
        .ClientWord4 = descriptor.ClientWord4,
        .ClientWord5 = descriptor.ClientWord5,
    };
    SetFormat(info, descriptor.Format);
    return ConvertSpecialSurface(info) ? ResourceInfoClone(info) : nullptr;
}

ResourceInfoPtr ResourceInfoClone(const ResourceInfo& info)
{
    void* block = OS::HeapAllocate(sizeof(ResourceInfo));
    return ResourceInfoPtr(block ? new (block) ResourceInfo(info) : nullptr);
}

bool ResourceInfoAllowsDiscard(const ResourceInfo& info)
{
    const PlatformRecord& platform = GetPlatformRecord();
    const bool displayed = info.Type == ResourceType::Primary || info.Type == ResourceType::Cursor ||
                           info.Type == ResourceType::Overlay ||
                           (info.Flags.Usage & (Usage::Overlay | Usage::FlipChain));
    if (displayed && platform.Features.Has(Capability::PinnedDisplaySurfaces) &&
        !platform.Workarounds.Has(Workaround::AllowDiscardOfDisplaySurfaces)) {
        return false;
    }
    return !platform.Workarounds.Has(Workaround::NoDiscardOfTiledSurfaces) ||
           (info.Flags.Placement & Placement::Linear);
}

} // namespace Tallow
