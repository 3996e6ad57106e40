#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Unmarks an image that equals the one last written. Tells whether it is still marked.
template <typename Image>
bool FilterImage(CDirtyState& dirty, const Image& image, const Image& written, auto dirtyBit)
{
    if (dirty.Any(dirtyBit) && image == written) {
        dirty.Clear(dirtyBit);
    }
    return dirty.Any(dirtyBit);
}

template <typename Image>
bool FilterImage(CDirtyState& dirty, const Image& image, const Image& written)
{
    return FilterImage(dirty, image, written, Image::kDirtyBit);
}

// Filters the images that both generations have and those of Welk, and requests the stall that some adapters need
// before non-pipelined state.
void FilterRedundantImages(SWelkStateProcessorContext& record, const SCommandImages& written);

} // namespace Orrin3D
