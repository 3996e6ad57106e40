// The view record that the resource-query checks of every form answer from: a 2D array of three levels and five
// slices, four samples.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace Test {

inline constexpr uint32_t kQueryMipLevels = 3;
inline constexpr uint32_t kQueryArraySize = 5;
inline constexpr uint32_t kQuerySampleCount = 4;
inline constexpr uint32_t kQueryExtents[kQueryMipLevels][3] = {{64, 32, 8}, {32, 16, 4}, {16, 8, 2}};

inline std::unique_ptr<DUDI::SampledTexture> MakeQueryView()
{
    auto view = std::make_unique<DUDI::SampledTexture>();
    std::memset(view.get(), 0, sizeof(DUDI::SampledTexture));
    view->ArraySize = kQueryArraySize;
    view->MipLevels = kQueryMipLevels;
    view->SampleCount = kQuerySampleCount;
    // The array size is repeated for every level at 64 x L, as the pipeline fills the record.
    for (DUDI::SViewLevel& level : view->Levels) {
        level.ArraySizeOfNextLevel = kQueryArraySize;
    }
    for (uint32_t level = 0; level < kQueryMipLevels; ++level) {
        view->Levels[level].Width = kQueryExtents[level][0];
        view->Levels[level].Height = kQueryExtents[level][1];
        view->Levels[level].Depth = kQueryExtents[level][2];
    }
    return view;
}

} // namespace Test
