// What the resource-info component knows about the graphics processor. There is one record in a process.
#pragma once

#include "platform/adapter_info.h"
#include "platform/resource_info_record.h"

namespace Tallow {

inline constexpr uint32_t kDirect3D10ClientId = 3;

struct PlatformRecord {
    uint32_t ClientId;
    Platform::SPlatformDescriptor Descriptor;
    Platform::SCapabilityTable Features;
    Platform::SWorkaroundTable Workarounds;

    bool IsRyssOrLater() const { return Descriptor.Generation >= Platform::Generation::Ryss_0; }

    // 0 for a format that the generation lacks. A compressed format's element is its block.
    uint32_t BitsPerElement(Format format) const;
};

// Every opening of an adapter overwrites the record.
void PlatformInit(const Platform::SPlatformDescriptor& descriptor, const Platform::SCapabilityTable& features,
                  const Platform::SWorkaroundTable& workarounds, uint32_t clientId);
// The pair of PlatformInit at the closing of an adapter. The record holds no resource, so there is nothing to give
// back: the next opening overwrites it.
inline void PlatformTeardown() {}

// A copy, as another thread may be opening an adapter meanwhile.
PlatformRecord GetPlatformRecord();

} // namespace Tallow
