#pragma once

#include <cstdint>
#include <string>

namespace Bench {

// A pixel shader of the given number of arithmetic instructions, in chains over four temporaries that each depend on
// the input, so that no step can fold them away.
std::string PixelShaderOf(uint32_t instructions);

} // namespace Bench
