#pragma once

#include "host/shader/opcodes.h"
#include "host/shader/shader.h"

namespace Host::Shader {

enum class Comparison {
    Bitwise,
    Half,   // bitwise, but any NaN for a NaN
    Float,  // any NaN for a NaN, either zero for a zero or a denormal, and otherwise within the bounds
    Double, // any NaN for a NaN, either zero for a zero
};

// How far a result may lie from the reference interpreter's. It must meet one of the bounds.
struct STolerance {
    Comparison Kind = Comparison::Bitwise;
    uint32_t Ulps = 0;
    double Absolute = 0;
    double Relative = 0;
};

// What Direct3D allows a single instruction. sincos is bounded only from -100 pi to 100 pi, and where the terms of mad
// or a dot product cancel no bound in ulps holds.
STolerance ToleranceOf(Opcode opcode);

bool Matches(const Vector& expected, const Vector& actual, const STolerance& tolerance, uint32_t mask = 0b1111);

// The components in hexadecimal and as floats, for a failure's message.
std::string ToString(const Vector& value);

} // namespace Host::Shader
