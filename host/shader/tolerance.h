#pragma once

#include "host/shader/opcodes.h"
#include "host/shader/shader.h"

namespace Host::Shader {

enum class Comparison {
    Bitwise,
    Half,  // bitwise, but any NaN for a NaN
    Float, // any NaN for a NaN, either zero for a zero or a denormal, and otherwise within the bounds
    // A value that a move may have carried from an operation of any type: as Float, but bitwise where either side holds
    // bits that no float operation makes (see IsFloatOperationResult), as an integer's often do.
    Untyped,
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

// Direct3D lets float operations flush denormals, and moves and integer operations carry every bit. The reference
// flushes, so a denormal on either side was made by no float operation there or was kept where it had to be carried;
// and a float operation makes only quiet NaNs, so neither is a signalling one.
bool IsFloatOperationResult(uint32_t bits);

bool Matches(const Vector& expected, const Vector& actual, const STolerance& tolerance, uint32_t mask = 0b1111);

// The components in hexadecimal and as floats, for a failure's message.
std::string ToString(const Vector& value);

} // namespace Host::Shader
