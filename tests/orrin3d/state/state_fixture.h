/*
 * Gives state tests a record on its own adapter and environment, cleared of marks so that whatever
 * a test does next shows, and makes image views over surfaces that are created on the spot. A test
 * changes the record, calls the code under test and asks IsClean whether anything was marked.
 */
#pragma once

#include "orrin3d/state/record/context_record.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/surface_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

namespace Orrin3D {

// A record on its own, with nothing marked.
struct SCleanRecord {
    explicit SCleanRecord(Platform::Generation generation)
        : Adapter{.Platform = {.Generation = generation}}, Environment{Adapter, LoadHardwareDescription(Adapter)},
          Record(Environment)
    {
        Clean();
    }

    // On an adapter that has these workarounds.
    SCleanRecord(Platform::Generation generation, std::span<const Platform::Workaround> workarounds)
        : SCleanRecord(generation)
    {
        // These are set after the other constructor has finished, so LoadHardwareDescription ran
        // on the adapter without them.
        for (const Platform::Workaround workaround : workarounds) {
            Adapter.Set(workaround);
        }
    }

    void Clean()
    {
        Record.Dirty = {};
        Record.PendingFlush = {};
        Record.Input.VertexBufferDirty = 0;
    }

    bool IsClean() const
    {
        // Looks at the dirty groups alone: an owed flush or a dirty vertex buffer, which Clean
        // resets as well, does not count here.
        return !Record.Dirty.Any(kAll<BindDirty>, kAll<SetupDirty>, kAllKernelGroups, kAll<ImageDirty>,
                                 kAll<BufferImageDirty>, kAll<PipelineDirty>, kAll<IndirectDirty>, kAll<ViewportDirty>);
    }

    // The order matters: members are initialized as declared, and Environment takes Adapter as
    // Record takes Environment.
    Platform::SAdapterInfo Adapter;
    SStateEnvironment Environment;
    SWelkStateProcessorContext Record;
};

inline constexpr Platform::Generation kWelk = Platform::Generation::Welk;
inline constexpr Platform::Generation kRyss = Platform::Generation::Ryss_0;

inline Plinth::CRef<CSurfaceState> MakeImageView(ResourceKind kind, const SSurfaceDescription& surface,
                                                 const SImageViewDescription& view)
{
    return Plinth::MakeRef<CImageState>(kind, view, Plinth::MakeRef<CSurfaceResource>(kind, surface).Get());
}

inline Plinth::CRef<CSurfaceState> MakeTextureView(DriverFormat format = DriverFormat::R8G8B8A8_UNORM)
{
    return MakeImageView(ResourceKind::Surface2D, {.Pitch = 64}, {.Format = format});
}

} // namespace Orrin3D
