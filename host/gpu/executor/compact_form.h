#pragma once

#include <array>
#include <cstdint>

#include "host/gpu/generation.h"

namespace Host::Gpu {

// The four native words that a compacted instruction stands for.
std::array<uint32_t, 4> ExpandCompactForm(Generation generation, uint32_t low, uint32_t high);

} // namespace Host::Gpu
