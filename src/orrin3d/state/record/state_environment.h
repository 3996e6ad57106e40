#pragma once

#include "orrin3d/hardware/hardware_description.h"
#include "platform/adapter_info.h"

namespace Orrin3D {

// The processor for which a state processor records state.
struct SStateEnvironment {
    const Platform::SAdapterInfo& Adapter;
    SHardwareDescription Hardware;

    bool IsRyss() const { return Adapter.Platform.Generation != Platform::Generation::Welk; }
    bool Has(Platform::Workaround workaround) const { return Adapter.Has(workaround); }
    bool Has(Platform::Capability capability) const { return Adapter.Has(capability); }
};

} // namespace Orrin3D
