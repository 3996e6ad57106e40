/*
 * Translates an adapter's generation and workaround table into the options of the modelled
 * processor.
 */
#include "host/gpu/options.h"

namespace Host::Gpu {

SOptions OptionsFor(const Platform::SAdapterInfo& adapter)
{
    using enum Platform::Workaround;
    const Platform::SWorkaroundTable& workarounds = adapter.WaTable;
    // Members not named here keep the defaults of SOptions, so work runs and the pixel width is
    // free. Compute scratch is the one inverted entry: it is linear unless the table has
    // LargeComputeScratch.
    return {.Generation = adapter.Platform.Generation,
            .Quirks = {.SamplePatternCountsFromOne = workarounds.Has(AlternatePatternCodes),
                       .UntypedMessagesIgnoreQuarter = workarounds.Has(UntypedMessagesIgnoreQuarter),
                       .MultisampledLoadsIgnoreFirstSlice = workarounds.Has(RebaseMultisampledSliceViews),
                       .NoAuxiliaryOfMultisampledSmallSignedIntegers =
                           workarounds.Has(NoAuxiliaryOfMultisampledSmallSignedIntegers)},
            .LinearPixelScratch = workarounds.Has(LinearScratch),
            .LinearComputeScratch = !workarounds.Has(LargeComputeScratch)};
}

} // namespace Host::Gpu
