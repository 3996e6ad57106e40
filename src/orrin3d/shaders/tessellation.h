/*
 * Names the choices of a tessellator: the domain, how edges are partitioned, and the primitives
 * put out.
 */
#pragma once

#include <cstdint>

namespace Orrin3D {

enum class TessellatorDomain : uint8_t { Quad, Triangle, Isoline };
enum class TessellatorPartitioning : uint8_t { Integer, PowerOfTwo, FractionalOdd, FractionalEven };
enum class TessellatorOutputPrimitive : uint8_t { Point, Line, TriangleClockwise, TriangleCounterClockwise };

} // namespace Orrin3D
