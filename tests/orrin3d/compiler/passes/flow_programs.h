#pragma once

#include <cstdint>
#include <string>

namespace Tests {

// A vertex shader that is nearly all flow control, over a few small integers that are often literals: the shapes on
// which the passes act, far denser than in a generated program. o1 records the path taken. It reads cb1.
std::string WriteFlowProgram(uint32_t seed);

} // namespace Tests
