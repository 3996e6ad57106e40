#pragma once

#include <stdexcept>

namespace Host::Gpu {

// The model met something that the processor would not accept, or that the model does not cover. Each layer that knows
// a place (the instruction, the batch offset) catches the fault and throws it on with that place in front.
class CFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);

} // namespace Host::Gpu
