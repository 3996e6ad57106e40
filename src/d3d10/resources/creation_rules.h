// The choices that creating a resource makes from its description alone.
#pragma once

#include "d3d10/resources/resource.h"

namespace D3D10 {

// Nothing for a dimension that makes no resource.
std::optional<ResourceClass> ChooseResourceClass(const SResourceDescription& description);

// What the layout calculator needs beyond the description.
struct SLayoutContext {
    Platform::Generation Generation = Platform::Generation::Ryss_0;
    bool Deferred = false;
    bool CpuGeometry = false;
    bool CpuCompute = false;
    bool HasRuntimeHandle = true;
    bool HasInitialData = false;
    bool LinearTwin = false;
    bool PrivateScratch = false;
    bool SingleTexel = false;
    const DXGI_DDI_PRIMARY_DESC* Primary = nullptr;
};

// For a description whose first level is `first`.
Tallow::ResourceInfoDescriptor BuildLayoutDescriptor(const SResourceDescription& description,
                                                     const D3D10DDI_MIPINFO& first, const SLayoutContext& context);

// Which of the hardware layer's bindings the resource may take.
Orrin3D::BindingMask GetHardwareUsage(uint32_t bindFlags, bool primary);

// Constant buffers rewritten on every map hand out slots from a block this large, which holds at least five.
uint32_t GetConstantBufferBlockSize(uint32_t byteWidth);
// The slots of a constant-buffer block start at this alignment.
inline constexpr uint32_t kConstantSlotAlignment = 64;
inline constexpr uint32_t kLargestConstantBlock = 0x40000;

// Whether a constant buffer is rewritten whole on every map, so that it can take a new slot each time.
constexpr bool UsesConstantRing(const SResourceDescription& description)
{
    return description.Usage == D3D10_DDI_USAGE_DYNAMIC ||
           (description.Usage == D3D10_DDI_USAGE_DEFAULT && description.MapFlags == 0);
}

// A shared allocation says what its surface is only by its layout format; these are the ones that can be opened.
std::optional<DXGI_FORMAT> GetOpenedFormat(Tallow::Format layoutFormat);

} // namespace D3D10
