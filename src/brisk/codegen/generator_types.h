// The words that every code generator and its helpers share: the layout forms, the CPU levels, the x86 register
// numbers and the two register classes that the pools hand out.
#pragma once

#include "brisk/interface/compile_options.h"

#include <cstdint>

namespace WGFShaderCompiler {

// How values lie in registers: one component (scalar), four components (packed), or one component of several
// invocations side by side (structure of arrays).
using GeneratorForm = CodeGenKind;

// The instruction-set level that a generator writes for.
enum class GeneratorLevel : uint32_t { Sse2 = 1, Sse41 = 2, Avx = 3 };

// The classes of the two register pools, as the quads' holdings record them.
enum class RegisterClass : uint32_t { None = 0, Gpr = 1, Vector = 2 };

constexpr uint32_t ToNumber(RegisterClass registerClass)
{
    return static_cast<uint32_t>(registerClass);
}

// General-purpose register numbers in the order of their encoding; vector registers are numbered 0 to 15 alike.
namespace Reg {
inline constexpr uint8_t RAX = 0;
inline constexpr uint8_t RCX = 1;
inline constexpr uint8_t RDX = 2;
inline constexpr uint8_t RBX = 3;
inline constexpr uint8_t RSP = 4;
inline constexpr uint8_t RBP = 5;
inline constexpr uint8_t RSI = 6;
inline constexpr uint8_t RDI = 7;
inline constexpr uint8_t R8 = 8;
inline constexpr uint8_t R9 = 9;
inline constexpr uint8_t R10 = 10;
inline constexpr uint8_t R11 = 11;
inline constexpr uint8_t R12 = 12;
inline constexpr uint8_t R13 = 13;
inline constexpr uint8_t R14 = 14;
inline constexpr uint8_t R15 = 15;
inline constexpr uint8_t None = 255;
} // namespace Reg

inline constexpr uint32_t kPoolRegisterCount = 16;

// Stage numbers of a compile, as the declarations keep them.
namespace ShaderStage {
inline constexpr uint32_t Pixel = 0;
inline constexpr uint32_t Vertex = 1;
inline constexpr uint32_t Geometry = 2;
inline constexpr uint32_t Hull = 3;
inline constexpr uint32_t Domain = 4;
inline constexpr uint32_t Compute = 5;
inline constexpr uint32_t PipelineStage6 = 6;
inline constexpr uint32_t PipelineStage7 = 7;
} // namespace ShaderStage

// The floating-point control modes of a shader, as the declarations keep them: no doubles; doubles and no float
// arithmetic, so the whole shader honours denormals; both, so the control word is switched around each double quad.
namespace PrecisionMode {
inline constexpr uint32_t NoDoubles = 0;
inline constexpr uint32_t DoublesOnly = 1;
inline constexpr uint32_t Switched = 2;
} // namespace PrecisionMode

// The words of the MXCSR binding: the caller's (single precision) and the one with denormals honoured (doubles).
inline constexpr uint32_t kSinglePrecisionWord = 0;
inline constexpr uint32_t kDoublePrecisionWord = 1;

} // namespace WGFShaderCompiler
