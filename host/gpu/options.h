#pragma once

#include "host/gpu/messages/environment.h"

namespace Host::Gpu {

struct SOptions {
    Host::Gpu::Generation Generation = Generation::Ryss_0;
    SQuirks Quirks = {};

    // Whether a stage's scratch size counts kilobytes; otherwise it is a power of two.
    bool LinearPixelScratch = false;
    bool LinearComputeScratch = false;

    // Off, batches are still checked, state is tracked and fences and queries are written, but nothing is drawn.
    bool RunsWork = true;

    // On, each batch is stepped over by the lengths of its commands and only its writes to the fence page are carried
    // out, so that fences are signalled: nothing else is checked, held or drawn, and no query ends. For measuring the
    // driver alone.
    bool OnlySignalsFences = false;

    // 8, 16 or 32: dispatch only this pixel kernel where the state enables it. Else the width follows the work at hand.
    uint32_t PixelWidth = 0;
};

// The processor that an adapter's information describes.
SOptions OptionsFor(const Platform::SAdapterInfo& adapter);

} // namespace Host::Gpu
