// Shader arithmetic at its edges, judged by Direct3D's rules bit for bit: each row runs in the pixel stage, which is
// the graphics processor's on both device kinds, in the vertex and geometry stages, which a switching device runs on
// its CPU path, and in the compute stage, with its operands read from a constant buffer and again as literals, which
// the compilers may work out themselves.
//
// The rules:
// - 32-bit float arithmetic may flush a denormal input or result to the zero of its sign: a row then accepts the exact
//   result and the flushed one, and nothing else.
// - mov and movc move data: a denormal stays as it is, whatever the swizzle.
// - min and max compare denormals as they are or flushed, and may return either; of a NaN and a number they return the
//   number. Of -0 and +0 they may return either, as the floating-point rules follow IEEE 754's minNum and maxNum,
//   which order only what compares unequal; so do dmin and dmax.
// - eq, lt and ge of a NaN are false, ne true; infinities compare as numbers.
// - movc takes any nonzero bit pattern as true, -0 and NaN among them.
// - round_ne, round_ni, round_pi and round_z round to a whole number as their names say, keeping the sign of a zero,
//   infinities and NaN.
// - ftoi and ftou round toward zero; NaN gives 0; ftoi saturates to INT_MIN and INT_MAX, ftou gives 0 below zero and
//   UINT_MAX above its range.
// - itof and utof round to the nearest float, ties to even.
// - Integer arithmetic wraps; imul and umul give the high and the low word of the whole product.
// - udiv by zero gives 0xFFFFFFFF for the quotient and the remainder.
// - ishl, ushr and ishr shift by the low 5 bits of the count.
// - ubfe and ibfe take width and offset from their low 5 bits; a width of 0 gives 0; where width + offset reaches 32
//   they shift the source right by the offset (arithmetically for ibfe). bfi of width 0 gives the base.
// - firstbit_hi, firstbit_lo and firstbit_shi of a value without such a bit give 0xFFFFFFFF.
// - f16tof32 keeps half denormals and reads the low 16 bits; f32tof16 writes the high 16 bits as 0, keeps the half
//   denormals that a float holds exactly and may flush a float denormal.
// - 0 x inf, inf - inf and inf / inf are NaN; x / 0 is an infinity of the quotient's sign; rcp, rsq and sqrt keep the
//   sign of a zero (rsq(-0) = -inf, sqrt(-0) = -0), give 0 of an infinity and NaN of a negative number; rcp within 1
//   ulp, rsq within 2, sqrt within 1; frc of an infinity is NaN.
// - A saturated result is clamped to [0, 1], and a NaN saturates to 0, for floats and doubles.
// - An instruction reads all its sources before it writes a destination, where the destinations are its sources.
// - Doubles keep denormals in dadd, dmul, dmin and dmax; their comparisons treat NaN as the floats' do and -0 as equal
//   to +0; dtof rounds to nearest and may flush a float denormal, as ftod may of its source.
// - sincos is within an absolute error of 0.0008 inside [-100 pi, 100 pi]; exp within 3 ulps, log within an absolute
//   error of 2^-21 inside [0.5, 2] and 3 ulps elsewhere; of infinities and NaN they give what the functions' limits
//   give (exp(-inf) = 0, log(0) = -inf, log of a negative number NaN, sin(inf) NaN).
// - An index past the end of a constant buffer, the immediate one too, reads 0, however far past it lies (7.5,
//   7.5.1). Past the end of an indexable temp the result is undefined but for staying inside the process (7.3): no
//   row reads there.
// - Without REFACTORING_ALLOWED, and in a precise instruction, every operation runs as written: x - x, x * 0 and
//   the multiply-adds and dot products of literal 0s and 1s give what the rules above give of their operands.
// - A negated or absolute operand of a double instruction, an immediate among them, changes the sign of each double,
//   its second word's bit 31; of ftod's floats, each float's.
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

using Shader::Vector;

constexpr uint32_t F(float value)
{
    return std::bit_cast<uint32_t>(value);
}

constexpr uint32_t kNaN = 0x7FC00000, kInf = 0x7F800000, kNegInf = 0xFF800000, kNegZero = 0x80000000;
constexpr uint32_t kTrue = 0xFFFFFFFF;
// The smallest denormal, half the smallest normal, the greatest denormal, and the smallest normal.
constexpr uint32_t kTiny = 0x00000001, kHalfNormal = 0x00400000, kGreatestDenormal = 0x007FFFFF,
                   kSmallestNormal = 0x00800000;
// What r0 holds before the row's instruction, so that a write mask shows.
constexpr Vector kUnwritten = {0x5E5E0000, 0x5E5E0001, 0x5E5E0002, 0x5E5E0003};

// Of a row's float results: a NaN matches any NaN, and a result within the bounds matches.
struct SFloatJudge {
    bool IsFloat = false;
    uint32_t Ulps = 0;
    double Absolute = 0;
};

constexpr SFloatJudge kFloats = {.IsFloat = true};

struct SArithmeticRow {
    const char* Name;
    const char* Instruction;        // reads r1 to r4, writes r0
    std::array<Vector, 4> Operands; // r1 to r4
    Vector Expected;
    std::vector<Vector> Also = {}; // other results Direct3D allows, component by component
    SFloatJudge Judge = {};
    uint32_t Model = 40;           // the least shader model that has the instruction
    const char* Declarations = ""; // of the row's own, after the temps
    const char* GlobalFlags = "";
    const char* Subroutines = ""; // after the program's end
};

const std::vector<SArithmeticRow> kRows = {
    // Denormals.
    {.Name = "mov keeps denormals through a swizzle",
     .Instruction = "mov r0, r1.yxwz",
     .Operands = {{{kTiny, 0x80000001, kHalfNormal, 0x807FFFFF}}},
     .Expected = {0x80000001, kTiny, 0x807FFFFF, kHalfNormal}},
    {.Name = "movc keeps denormals",
     .Instruction = "movc r0, r2, r1, r3",
     .Operands = {{{kTiny, F(1.0f), 0x807FFFFF, F(2.0f)},
                   {1, 0, kTrue, 0},
                   {F(3.0f), 0x80000001, F(4.0f), kHalfNormal}}},
     .Expected = {kTiny, 0x80000001, 0x807FFFFF, kHalfNormal}},
    {.Name = "add of denormals",
     .Instruction = "add r0, r1, r2",
     .Operands = {{{kHalfNormal, kTiny, 0x80400000, kGreatestDenormal}, {kHalfNormal, 0, kNegZero, kTiny}}},
     .Expected = {kSmallestNormal, kTiny, 0x80400000, kSmallestNormal},
     .Also = {{0, 0, kNegZero, 0}}},
    {.Name = "mul into denormals",
     .Instruction = "mul r0, r1, r2",
     .Operands = {{{kSmallestNormal, F(0x1p-100f), 0x80800000, F(1.0f)}, {F(0.5f), F(0x1p-30f), F(0.5f), kTiny}}},
     .Expected = {kHalfNormal, 0x00080000, 0x80400000, kTiny},
     .Also = {{0, 0, kNegZero, 0}}},
    {.Name = "mad into and of denormals",
     .Instruction = "mad r0, r1, r2, r3",
     .Operands = {{{kHalfNormal, F(1.0f), F(0x1p-125f), 0},
                   {F(2.0f), kHalfNormal, F(1.0f), 0},
                   {0, 0, F(-0x1.8p-126f), kTiny}}},
     .Expected = {kSmallestNormal, kHalfNormal, kHalfNormal, kTiny},
     .Also = {{0, 0, 0, 0}}},
    {.Name = "min of denormals and numbers",
     .Instruction = "min r0, r1, r2",
     .Operands = {{{kTiny, 0x80000001, kHalfNormal, F(1.0f)}, {F(1.0f), F(1.0f), F(2.0f), 0x80400000}}},
     .Expected = {kTiny, 0x80000001, kHalfNormal, 0x80400000},
     .Also = {{0, kNegZero, 0, kNegZero}}},
    {.Name = "max of denormals and numbers",
     .Instruction = "max r0, r1, r2",
     .Operands = {{{kTiny, 0x80000001, F(-1.0f), kHalfNormal}, {F(-1.0f), F(-2.0f), 0x80400000, 0x807FFFFF}}},
     .Expected = {kTiny, 0x80000001, 0x80400000, kHalfNormal},
     .Also = {{0, kNegZero, kNegZero, 0}}},
    // Two denormals that flushing makes equal: either, or the zero.
    {.Name = "min and max of two denormals",
     .Instruction = "min r0.xy, r1.xyxx, r2.xyxx; max r0.zw, r1.xxxy, r2.xxxy",
     .Operands = {{{kTiny, kHalfNormal, 0, 0}, {kHalfNormal, 0x80000001, 0, 0}}},
     .Expected = {kTiny, 0x80000001, kHalfNormal, kHalfNormal},
     .Also = {{kHalfNormal, kHalfNormal, kTiny, 0x80000001}, {0, 0, 0, 0}, {0, kNegZero, 0, kNegZero}}},

    // NaN, infinities and signed zeros.
    {.Name = "min and max of a NaN give the other",
     .Instruction = "min r0.xy, r1.xyxx, r2.xyxx; max r0.zw, r1.xxzw, r2.xxzw",
     .Operands = {{{kNaN, F(1.0f), kNaN, kNegInf}, {F(2.0f), kNaN, kInf, kNaN}}},
     .Expected = {F(2.0f), F(1.0f), kInf, kNegInf},
     .Judge = kFloats},
    {.Name = "min and max of NaNs give a NaN",
     .Instruction = "min r0.xy, r1.xyxx, r2.xyxx; max r0.zw, r1.xxxy, r2.xxxy",
     .Operands = {{{kNaN, 0xFFFFFFFF, 0, 0}, {0x7F800001, kNaN, 0, 0}}},
     .Expected = {kNaN, kNaN, kNaN, kNaN},
     .Judge = kFloats},
    {.Name = "min and max of signed zeros give either",
     .Instruction = "min r0.xy, r1.xyxx, r2.xyxx; max r0.zw, r1.xxxy, r2.xxxy",
     .Operands = {{{kNegZero, 0, 0, 0}, {0, kNegZero, 0, 0}}},
     .Expected = {kNegZero, kNegZero, 0, 0},
     .Also = {{0, 0, kNegZero, kNegZero}}},
    {.Name = "comparisons of a NaN and a number",
     .Instruction = "eq r0.x, r1.x, r2.x; ne r0.y, r1.x, r2.x; lt r0.z, r1.x, r2.x; ge r0.w, r1.x, r2.x",
     .Operands = {{{kNaN, 0, 0, 0}, {F(1.0f), 0, 0, 0}}},
     .Expected = {0, kTrue, 0, 0}},
    {.Name = "comparisons of a number and a NaN",
     .Instruction = "eq r0.x, r1.x, r2.x; ne r0.y, r1.x, r2.x; lt r0.z, r1.x, r2.x; ge r0.w, r1.x, r2.x",
     .Operands = {{{F(1.0f), 0, 0, 0}, {0xFFC00001, 0, 0, 0}}},
     .Expected = {0, kTrue, 0, 0}},
    {.Name = "comparisons of NaNs",
     .Instruction = "eq r0.x, r1.x, r1.x; ne r0.y, r1.x, r1.x; lt r0.z, r1.x, r1.x; ge r0.w, r1.x, r1.x",
     .Operands = {{{kNaN, 0, 0, 0}}},
     .Expected = {0, kTrue, 0, 0}},
    {.Name = "comparisons of infinities and zeros",
     .Instruction = "eq r0.x, r1.x, r1.x; ne r0.y, r1.y, r1.y; lt r0.z, r1.y, r1.x; ge r0.w, r1.z, r1.w",
     .Operands = {{{kInf, kNegInf, kNegZero, 0}}},
     .Expected = {kTrue, 0, kTrue, kTrue}},
    {.Name = "movc takes -0 and NaN as true",
     .Instruction = "movc r0, r1, r2, r3",
     .Operands = {{{kNegZero, kNaN, 0, 1}, {1, 2, 3, 4}, {5, 6, 7, 8}}},
     .Expected = {1, 2, 7, 4}},
    {.Name = "round_ne",
     .Instruction = "round_ne r0, r1",
     .Operands = {{{F(2.5f), F(-2.5f), F(-0.5f), F(1.5f)}}},
     .Expected = {F(2.0f), F(-2.0f), kNegZero, F(2.0f)}},
    {.Name = "round_ni",
     .Instruction = "round_ni r0, r1",
     .Operands = {{{F(2.5f), F(-2.5f), F(-0.5f), F(0.5f)}}},
     .Expected = {F(2.0f), F(-3.0f), F(-1.0f), 0}},
    {.Name = "round_pi",
     .Instruction = "round_pi r0, r1",
     .Operands = {{{F(2.5f), F(-2.5f), F(-0.5f), F(0.5f)}}},
     .Expected = {F(3.0f), F(-2.0f), kNegZero, F(1.0f)}},
    {.Name = "round_z",
     .Instruction = "round_z r0, r1",
     .Operands = {{{F(2.5f), F(-2.5f), F(-0.5f), F(0.75f)}}},
     .Expected = {F(2.0f), F(-2.0f), kNegZero, 0}},
    {.Name = "rounding of infinities, NaN and whole numbers",
     .Instruction = "round_ne r0.x, r1.x; round_ni r0.y, r1.y; round_pi r0.z, r1.z; round_z r0.w, r1.w",
     .Operands = {{{kInf, kNegInf, kNaN, F(8388609.0f)}}},
     .Expected = {kInf, kNegInf, kNaN, F(8388609.0f)},
     .Judge = kFloats},

    {.Name = "NaN from infinities and zeros",
     .Instruction = "mul r0.x, r1.x, r1.y; add r0.y, r1.y, r1.z; mad r0.z, r1.x, r1.y, r1.w; mul r0.w, r1.z, r1.w",
     .Operands = {{{0, kInf, kNegInf, F(1.0f)}}},
     .Expected = {kNaN, kNaN, kNaN, kNegInf},
     .Judge = kFloats},
    // Literal identities run as written where the program does not allow refactoring, or the instruction is
    // precise: x - x is NaN of an infinity or a NaN, x * 0 too, -0 + 0 is +0, and x * 1 flushes a denormal. A NaN
    // shows through ne, the sign of a zero through the infinity that 1 / 0 gives.
    {.Name = "x - x of infinities and NaN",
     .Instruction = "add r1, r1, -r1; eq r0, r1, l(0, 0, 0, 0)",
     .Operands = {{{kInf, kNegInf, kNaN, F(1.0f)}}},
     .Expected = {0, 0, 0, kTrue}},
    {.Name = "x - x of infinities and NaN in a precise instruction of a program that allows refactoring",
     .Instruction = "add [precise] r1, r1, -r1; eq r0, r1, l(0, 0, 0, 0)",
     .Operands = {{{kInf, kNegInf, kNaN, F(1.0f)}}},
     .Expected = {0, 0, 0, kTrue},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags refactoringAllowed; "},
    {.Name = "adding a literal 0 makes -0 +0 and flushes denormals",
     .Instruction = "add r0, r1, l(0, 0, 0, 0)",
     .Operands = {{{kNegZero, kTiny, 0x80000001, F(1.0f)}}},
     .Expected = {0, 0, 0, F(1.0f)}},
    {.Name = "multiplying by a literal 1 or -1 flushes denormals",
     .Instruction =
         "mul r0.xy, r1.xyxx, l(0x3F800000, 0x3F800000, 0, 0); mul r0.zw, r1.xxxy, l(0, 0, 0xBF800000, 0xBF800000)",
     .Operands = {{{kHalfNormal, 0x80000001, 0, 0}}},
     .Expected = {0, kNegZero, kNegZero, 0}},
    {.Name = "multiplying by a literal 0 gives NaN of infinities and NaN and keeps the product's sign",
     .Instruction = "mul r1, r1, l(0, 0, 0, 0); ne r0.xy, r1.xyxx, r1.xyxx; div r0.zw, l(0x3F800000, 0x3F800000, "
                    "0x3F800000, 0x3F800000), r1.xxzw",
     .Operands = {{{kInf, kNaN, F(-2.0f), F(3.0f)}}},
     .Expected = {kTrue, kTrue, kNegInf, kInf}},
    {.Name = "mad with a literal 0 addend makes -0 +0",
     .Instruction = "mad r1, r1, r2, l(0, 0, 0, 0); div r0, l(0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000), r1",
     .Operands = {{{F(-1.0f), F(1.0f), kHalfNormal, F(-2.0f)}, {0, kNegZero, F(1.0f), kNegInf}}},
     .Expected = {kInf, kInf, kInf, 0}},
    {.Name = "mad by a literal 1 or -1 with a literal 0 addend makes -0 +0 and flushes denormals",
     .Instruction = "mad r1, r1, l(0x3F800000, 0x3F800000, 0xBF800000, 0x3F800000), l(0, 0, 0, 0); div r0, "
                    "l(0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000), r1",
     .Operands = {{{kNegZero, 0x80000001, 0, kTiny}}},
     .Expected = {kInf, kInf, kInf, kInf}},
    {.Name = "mad by a literal 0 gives NaN of infinities and NaN and adds the addend",
     .Instruction = "mad r1, r1, l(0, 0, 0, 0), r2; ne r0.xy, r1.xyxx, r1.xyxx; div r0.zw, l(0x3F800000, 0x3F800000, "
                    "0x3F800000, 0x3F800000), r1.xxzw",
     .Operands = {{{kInf, kNaN, F(-3.0f), F(5.0f)}, {F(1.0f), F(1.0f), 0, kNegZero}}},
     .Expected = {kTrue, kTrue, kInf, kInf}},
    {.Name = "mad by a literal 0 of a literal addend flushes its denormal",
     .Instruction = "mad r0, r1, l(0, 0, 0, 0), l(0x00000001, 0x80000001, 0x00400000, 0)",
     .Operands = {{{F(1.0f), F(1.0f), F(-1.0f), kNegZero}}},
     .Expected = {0, 0, 0, 0}},
    {.Name = "dp2, dp3 and dp4 with literal 1s and 0s keep the other operand's specials and signed zeros",
     .Instruction =
         "dp4 r1.x, r1, l(0x3F800000, 0, 0, 0); dp3 r1.y, r2.xyzx, l(0, 0x3F800000, 0, 0); "
         "dp2 r1.z, r3.xyxx, l(0x3F800000, 0, 0, 0); ne r0.xy, r1.xyxx, r1.xyxx; div r0.z, l(0x3F800000), r1.z",
     .Operands = {{{F(2.0f), kInf, 0, 0}, {kNaN, F(1.0f), 0, 0}, {kNegZero, F(5.0f), 0, 0}}},
     .Expected = {kTrue, kTrue, kInf, kUnwritten[3]}},
    {.Name = "conditions of x * 0 of NaN and infinities steer if, breakc and callc",
     .Instruction = "mul r2, r1, l(0, 0, 0, 0); mov r0, l(0, 0, 0, 0); if_nz r2.x; mov r0.x, l(1); endif; "
                    "loop; breakc_nz r2.y; mov r0.y, l(2); break; endloop; callc_nz r2.z, l0; "
                    "if_z r2.w; mov r0.w, l(4); endif",
     .Operands = {{{kInf, kNaN, kNegInf, F(1.0f)}}},
     .Expected = {1, 0, 3, 4},
     .Subroutines = "label l0; mov r0.z, l(3); ret"},
    {.Name = "div by zeros and of infinities",
     .Instruction = "div r0, r1, r2",
     .Operands = {{{F(1.0f), F(1.0f), 0, kInf}, {0, kNegZero, 0, kInf}}},
     .Expected = {kInf, kNegInf, kNaN, kNaN},
     .Judge = kFloats},
    {.Name = "rcp of zeros and infinities",
     .Instruction = "rcp r0, r1",
     .Operands = {{{0, kNegZero, kInf, kNegInf}}},
     .Expected = {kInf, kNegInf, 0, kNegZero},
     .Judge = kFloats,
     .Model = 50},
    {.Name = "rcp of denormals, NaN and two",
     .Instruction = "rcp r0, r1",
     .Operands = {{{kTiny, 0x80000001, kNaN, F(2.0f)}}},
     .Expected = {kInf, kNegInf, kNaN, F(0.5f)},
     .Judge = {.IsFloat = true, .Ulps = 1},
     .Model = 50},
    {.Name = "rsq of zeros, infinity and a negative number",
     .Instruction = "rsq r0, r1",
     .Operands = {{{0, kNegZero, kInf, F(-1.0f)}}},
     .Expected = {kInf, kNegInf, 0, kNaN},
     .Judge = kFloats},
    {.Name = "rsq of denormals, four and -inf",
     .Instruction = "rsq r0, r1",
     .Operands = {{{kTiny, 0x80000001, F(4.0f), kNegInf}}},
     .Expected = {0x64B504F3, kNegInf, F(0.5f), kNaN},
     .Also = {{kInf, kNegInf, F(0.5f), kNaN}},
     .Judge = {.IsFloat = true, .Ulps = 2}},
    {.Name = "sqrt of -0, a negative number, infinity and four",
     .Instruction = "sqrt r0, r1",
     .Operands = {{{kNegZero, F(-1.0f), kInf, F(4.0f)}}},
     .Expected = {kNegZero, kNaN, kInf, F(2.0f)},
     .Judge = {.IsFloat = true, .Ulps = 1}},
    {.Name = "sqrt of denormals",
     .Instruction = "sqrt r0, r1",
     .Operands = {{{kTiny, 0x80000001, 0, 0}}},
     .Expected = {0x1A3504F3, kNaN, 0, 0},
     .Also = {{0, kNegZero, 0, 0}},
     .Judge = {.IsFloat = true, .Ulps = 1}},
    {.Name = "frc of negative numbers and infinities",
     .Instruction = "frc r0, r1",
     .Operands = {{{F(-0.25f), F(1.75f), kInf, kNaN}}},
     .Expected = {F(0.75f), F(0.75f), kNaN, kNaN},
     .Judge = kFloats},
    {.Name = "log of denormals",
     .Instruction = "log r0, r1",
     .Operands = {{{kTiny, 0x80000001, kHalfNormal, 0x80400000}}},
     .Expected = {F(-149.0f), kNaN, F(-127.0f), kNaN},
     .Also = {{kNegInf, kNegInf, kNegInf, kNegInf}},
     .Judge = {.IsFloat = true, .Ulps = 3}},

    // Conversions.
    {.Name = "ftoi of NaN and out of range",
     .Instruction = "ftoi r0, r1",
     .Operands = {{{kNaN, kInf, kNegInf, F(2147483648.0f)}}},
     .Expected = {0, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF}},
    {.Name = "ftoi rounds toward zero",
     .Instruction = "ftoi r0, r1",
     .Operands = {{{F(-2147483648.0f), F(-1.9f), F(1.9f), 0xCF000001}}},
     .Expected = {0x80000000, 0xFFFFFFFF, 1, 0x80000000}},
    {.Name = "ftou of NaN and out of range",
     .Instruction = "ftou r0, r1",
     .Operands = {{{kNaN, kInf, kNegInf, F(4294967296.0f)}}},
     .Expected = {0, 0xFFFFFFFF, 0, 0xFFFFFFFF}},
    {.Name = "ftou rounds toward zero",
     .Instruction = "ftou r0, r1",
     .Operands = {{{F(-1.5f), F(4294967040.0f), F(2.9f), F(2147483648.0f)}}},
     .Expected = {0, 0xFFFFFF00, 2, 0x80000000}},
    {.Name = "ftoi and ftou of small negative numbers and -0",
     .Instruction = "ftoi r0.xy, r1.xyxx; ftou r0.zw, r1.xxzw",
     .Operands = {{{F(-0.5f), kNegZero, F(-0.99f), kNegZero}}},
     .Expected = {0, 0, 0, 0}},
    {.Name = "itof rounds to nearest even",
     .Instruction = "itof r0, r1",
     .Operands = {{{0x01000001, 0x01000003, 0x7FFFFFFF, static_cast<uint32_t>(-16777217)}}},
     .Expected = {F(16777216.0f), F(16777220.0f), F(2147483648.0f), F(-16777216.0f)}},
    {.Name = "utof rounds to nearest even over the whole range",
     .Instruction = "utof r0, r1",
     .Operands = {{{0xFFFFFFFF, 0x80000001, 0xFFFFFF7F, 0xFFFFFF80}}},
     .Expected = {F(4294967296.0f), F(2147483648.0f), F(4294967040.0f), F(4294967296.0f)}},
    {.Name = "f16tof32 keeps half denormals",
     .Instruction = "f16tof32 r0, r1",
     .Operands = {{{0x0001, 0x83FF, 0xFFFF7C00, 0x7E00}}},
     .Expected = {F(0x1p-24f), F(-1023 * 0x1p-24f), kInf, kNaN},
     .Judge = kFloats,
     .Model = 50},
    {.Name = "f32tof16 of half denormals, -0 and a float denormal",
     .Instruction = "f32tof16 r0, r1",
     .Operands = {{{F(0x1p-24f), F(-1023 * 0x1p-24f), kNegZero, 0x80000001}}},
     .Expected = {0x0001, 0x83FF, 0x8000, 0x8000},
     .Model = 50},

    // Integers.
    {.Name = "integer arithmetic wraps",
     .Instruction = "iadd r0.x, r1.x, r2.x; ineg r0.y, r1.y; imul null, r0.z, r1.z, r2.z; iadd r0.w, -r1.w, r2.w",
     .Operands = {{{0x7FFFFFFF, 0x80000000, 0x10000, 0x80000000}, {1, 0, 0x10000, 0}}},
     .Expected = {0x80000000, 0x80000000, 0, 0x80000000}},
    {.Name = "signed and unsigned min and max of the extremes",
     .Instruction = "imin r0.x, r1.x, r1.y; imax r0.y, r1.x, r1.y; umin r0.z, r1.x, r1.y; umax r0.w, r1.x, r1.y",
     .Operands = {{{0x80000000, 0x7FFFFFFF, 0, 0}}},
     .Expected = {0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000}},
    {.Name = "imad and umad wrap",
     .Instruction = "imad r0.xy, r1.xyxx, r1.xyxx, r2.xyxx; umad r0.zw, r1.xxxy, r1.xxxy, r2.xxzw",
     .Operands = {{{0x10000, 0x80000000, 0, 0}, {5, 0x80000000, 7, 0xFFFFFFFF}}},
     .Expected = {5, 0x80000000, 7, 0xFFFFFFFF}},
    {.Name = "uaddc and usubb carry and borrow",
     .Instruction = "uaddc r0.x, r0.y, r1.x, r1.y; usubb r0.z, r0.w, r1.z, r1.w",
     .Operands = {{{0xFFFFFFFF, 1, 0, 1}}},
     .Expected = {0, 1, 0xFFFFFFFF, 1},
     .Model = 50},
    {.Name = "umul gives the high and the low word",
     .Instruction = "umul r0.x, r0.y, r1.x, r2.x; umul r0.z, r0.w, r1.y, r2.y",
     .Operands = {{{0xFFFFFFFF, 0x80000000, 0, 0}, {0xFFFFFFFF, 3, 0, 0}}},
     .Expected = {0xFFFFFFFE, 1, 1, 0x80000000}},
    {.Name = "imul gives the high and the low word",
     .Instruction = "imul r0.x, r0.y, r1.x, r2.x; imul r0.z, r0.w, r1.y, r2.y",
     .Operands = {{{0x80000000, 0xFFFFFFFE, 0, 0}, {0x80000000, 3, 0, 0}}},
     .Expected = {0x40000000, 0, 0xFFFFFFFF, 0xFFFFFFFA}},
    {.Name = "imul of the extremes",
     .Instruction = "imul r0.x, r0.y, r1.x, r2.x; imul r0.z, r0.w, r1.y, r2.y",
     .Operands = {{{0x80000000, 0x7FFFFFFF, 0, 0}, {0xFFFFFFFF, 0x7FFFFFFF, 0, 0}}},
     .Expected = {0, 0x80000000, 0x3FFFFFFF, 1}},
    {.Name = "udiv by zero",
     .Instruction = "udiv r0.x, r0.y, r1.x, r2.x; udiv r0.z, r0.w, r1.y, r2.y",
     .Operands = {{{7, 0, 0, 0}, {0, 0, 0, 0}}},
     .Expected = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {.Name = "udiv of the extremes",
     .Instruction = "udiv r0.x, r0.y, r1.x, r2.x; udiv r0.z, r0.w, r1.y, r2.y",
     .Operands = {{{0xFFFFFFFF, 0x80000000, 0, 0}, {1, 0xFFFFFFFF, 0, 0}}},
     .Expected = {0xFFFFFFFF, 0, 0, 0x80000000}},
    {.Name = "udiv's quotient alone and remainder alone",
     .Instruction = "udiv r0.x, null, r1.x, r2.x; udiv null, r0.w, r1.y, r2.y",
     .Operands = {{{100, 0xFFFFFFFF, 0, 0}, {7, 0x10000, 0, 0}}},
     .Expected = {14, kUnwritten[1], kUnwritten[2], 0xFFFF}},
    {.Name = "ishl uses the count's low 5 bits",
     .Instruction = "ishl r0, r1, r2",
     .Operands = {{{1, 1, 1, 0x80000001}, {32, 33, 0xFFFFFFFF, 31}}},
     .Expected = {1, 2, 0x80000000, 0x80000000}},
    {.Name = "ushr uses the count's low 5 bits",
     .Instruction = "ushr r0, r1, r2",
     .Operands = {{{0x80000000, 0x80000000, 0x80000000, 0x80000000}, {32, 63, 1, 0xFFFFFFE1}}},
     .Expected = {0x80000000, 1, 0x40000000, 0x40000000}},
    {.Name = "ishr uses the count's low 5 bits",
     .Instruction = "ishr r0, r1, r2",
     .Operands = {{{0x80000000, 0x80000000, 0x7FFFFFFF, static_cast<uint32_t>(-8)}, {32, 31, 33, 0xFFFFFFFF}}},
     .Expected = {0x80000000, 0xFFFFFFFF, 0x3FFFFFFF, 0xFFFFFFFF}},
    {.Name = "ubfe at widths 0 and 32 and past the top",
     .Instruction = "ubfe r0, r1, r2, r3",
     .Operands = {{{0, 32, 8, 31}, {4, 4, 28, 4}, {0xFFFFFFFF, 0xFFFFFFFF, 0xF1234567, 0x80000001}}},
     .Expected = {0, 0, 0xF, 0x08000000},
     .Model = 50},
    {.Name = "ibfe at widths 0 and 32 and past the top",
     .Instruction = "ibfe r0, r1, r2, r3",
     .Operands = {{{0, 32, 8, 31}, {4, 4, 28, 4}, {0xFFFFFFFF, 0xFFFFFFFF, 0xF1234567, 0x80000001}}},
     .Expected = {0, 0, 0xFFFFFFFF, 0xF8000000},
     .Model = 50},
    {.Name = "ubfe and ibfe of counts above 31",
     .Instruction = "ubfe r0.xy, r1.xyxx, r2.xyxx, r3.xyxx; ibfe r0.zw, r1.xxxy, r2.xxxy, r3.xxxy",
     .Operands = {{{4, 33, 0, 0}, {4, 33, 0, 0}, {0xF0, 2, 0, 0}}},
     .Expected = {0xF, 1, 0xFFFFFFFF, 0xFFFFFFFF},
     .Model = 50},
    {.Name = "bfi at widths 0 and 32 and past the top",
     .Instruction = "bfi r0, r1, r2, r3, r4",
     .Operands =
         {{{0, 32, 8, 4}, {0, 0, 28, 36}, {0xFFFFFFFF, 0xFFFFFFFF, 0xAB, 5}, {0x12345678, 0x12345678, 0x12345678, 0}}},
     .Expected = {0x12345678, 0x12345678, 0xB2345678, 0x50},
     .Model = 50},
    {.Name = "firstbit_hi and firstbit_lo",
     .Instruction = "firstbit_hi r0.xy, r1.xyxx; firstbit_lo r0.zw, r1.xxxy",
     .Operands = {{{0, 0x00010001, 0, 0}}},
     .Expected = {0xFFFFFFFF, 15, 0xFFFFFFFF, 0},
     .Model = 50},
    {.Name = "firstbit_shi",
     .Instruction = "firstbit_shi r0, r1",
     .Operands = {{{0, 0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF}}},
     .Expected = {0xFFFFFFFF, 0xFFFFFFFF, 31, 1},
     .Model = 50},
    {.Name = "countbits and bfrev",
     .Instruction = "countbits r0.xy, r1.xyxx; bfrev r0.zw, r1.xxzw",
     .Operands = {{{0xFFFFFFFF, 0x80000001, 0x12345678, 1}}},
     .Expected = {32, 2, 0x1E6A2C48, 0x80000000},
     .Model = 50},

    // Doubles: r1 and r2 each hold two, low word first.
    {.Name = "dadd and dmul keep denormals",
     .Instruction = "dadd r0.xy, r1.xyxy, r1.xyxy; dmul r0.zw, r2.xyxy, r2.zwzw",
     .Operands = {{{1, 0, 0, 0}, {0, 0x00100000, 0, 0x3FE00000}}},
     .Expected = {2, 0, 0, 0x00080000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dmin and dmax keep denormals",
     .Instruction = "dmin r0.xy, r1.xyxy, r2.xyxy; dmax r0.zw, r1.zwzw, r2.zwzw",
     .Operands = {{{1, 0x80000000, 1, 0}, {0, 0, 0, 0x80000000}}},
     .Expected = {1, 0x80000000, 1, 0},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dmin and dmax of signed zeros give either",
     .Instruction = "dmin r0.xy, r1.xyxy, r2.xyxy; dmax r0.zw, r1.zwzw, r2.zwzw",
     .Operands = {{{0, 0x80000000, 0, 0x80000000}, {0, 0, 0, 0}}},
     .Expected = {0, 0x80000000, 0, 0},
     .Also = {{0, 0, 0, 0x80000000}},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},

    {.Name = "double comparisons of NaN",
     .Instruction = "deq r0.xy, r1, r2; dne r0.zw, r1, r2",
     .Operands = {{{0, 0x7FF80000, 0, 0x3FF00000}, {0, 0x3FF00000, 0, 0x7FF80000}}},
     .Expected = {0, 0, kTrue, kTrue},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "double orderings of NaN",
     .Instruction = "dlt r0.xy, r1, r2; dge r0.zw, r1, r2",
     .Operands = {{{0, 0x7FF80000, 0, 0x3FF00000}, {0, 0x3FF00000, 0, 0x7FF80000}}},
     .Expected = {0, 0, 0, 0},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "double comparisons of signed zeros and infinities",
     .Instruction = "deq r0.xy, r1, r2; dlt r0.zw, r1, r2",
     .Operands = {{{0, 0x80000000, 0, 0xFFF00000}, {0, 0, 0, 0x7FF00000}}},
     .Expected = {kTrue, 0, 0, kTrue},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dtof of double denormals, NaN and a float denormal",
     .Instruction = "dtof r0.xy, r1; dtof r0.zw, r2",
     .Operands = {{{1, 0, 1, 0x80000000}, {0, 0x7FF80000, 0, 0x37D00000}}},
     .Expected = {0, kNegZero, kNaN, 0x00080000},
     .Also = {{0, kNegZero, kNaN, 0}},
     .Judge = kFloats,
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    // A modifier of an immediate changes the sign of each double, which is in its second word, and of each float
    // where the source holds floats.
    {.Name = "dmov of negated and absolute immediates",
     .Instruction = "dmov r0.xy, -l(0x80000001, 0x3FF00000, 0, 0x40040000); "
                    "dmov r0.zw, |l(0x80000001, 0xBFF00000, 0x80000000, 0xC0040000)|",
     .Expected = {0x80000001, 0xBFF00000, 0x80000000, 0x40040000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dmov of a negated absolute immediate and of a negated single word",
     .Instruction = "dmov r0.xy, -|l(0x80000001, 0x3FF00000, 0x80000000, 0xC0040000)|; dmov r0.zw, -l(0x40080000)",
     .Expected = {0x80000001, 0xBFF00000, 0x40080000, 0xC0080000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dadd and dmul of negated and absolute immediates",
     .Instruction = "dadd r0.xy, r1.xyxy, -l(0, 0x3FF00000, 0, 0x3FF00000); "
                    "dmul r0.zw, r1.xyxy, -|l(0, 0xC0000000, 0, 0xC0000000)|",
     .Operands = {{{0, 0x40080000, 0, 0}}},
     .Expected = {0, 0x40000000, 0, 0xC0180000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dmax and dmin of negated and absolute immediates",
     .Instruction =
         "dmax r0.xy, r1.xyxy, -l(0, 0xC0000000, 0, 0); dmin r0.zw, r1.xyxy, -|l(0, 0x40000000, 0, 0x40000000)|",
     .Operands = {{{0, 0x3FF00000, 0, 0}}},
     .Expected = {0, 0x40000000, 0, 0xC0000000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "double comparisons of negated and absolute immediates",
     .Instruction =
         "deq r0.xy, r1, -l(0, 0xBFF00000, 0, 0x40000000); dge r0.zw, r1, -|l(0, 0x3FF00000, 0, 0x40000000)|",
     .Operands = {{{0, 0x3FF00000, 0, 0xC0000000}}},
     .Expected = {kTrue, kTrue, kTrue, kTrue},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dmovc of negated and absolute immediates",
     .Instruction = "dmovc r0, r1.xyxx, -l(0, 0x3FF00000, 0, 0x40000000), |l(0, 0xC0080000, 0, 0xC0100000)|",
     .Operands = {{{kTrue, 0, 0, 0}}},
     .Expected = {0, 0xBFF00000, 0, 0x40100000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "dtof and ftod of negated immediates",
     .Instruction = "dtof r0.xy, -l(0, 0x3FF00000, 0, 0xC0000000); ftod r1, -l(0x3F800000, 0xC0000000, 0, 0); "
                    "dtof r0.zw, r1",
     .Expected = {0xBF800000, 0x40000000, 0xBF800000, 0x40000000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},
    {.Name = "ftod of float denormals",
     .Instruction = "ftod r0, r1.xyxx",
     .Operands = {{{kTiny, 0x80000001, 0, 0}}},
     .Expected = {0, 0x36A00000, 0, 0xB6A00000},
     .Also = {{0, 0, 0, 0x80000000}},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},

    // Functions.
    {.Name = "sincos at zero and pi / 2",
     .Instruction = "sincos r0.xy, r0.zw, r1.xyxy",
     .Operands = {{{0, F(1.57079637f), 0, 0}}},
     .Expected = {0, F(1.0f), F(1.0f), 0},
     .Judge = {.IsFloat = true, .Absolute = 0.0008}},
    {.Name = "sincos at pi and -100",
     .Instruction = "sincos r0.xy, r0.zw, r1.xyxy",
     .Operands = {{{F(3.14159274f), F(-100.0f), 0, 0}}},
     .Expected = {0, F(0.50636564f), F(-1.0f), F(0.86231887f)},
     .Judge = {.IsFloat = true, .Absolute = 0.0008}},
    {.Name = "sincos of infinities and NaN",
     .Instruction = "sincos r0.xy, r0.zw, r1.xyzw",
     .Operands = {{{kInf, kNaN, kNegInf, kNaN}}},
     .Expected = {kNaN, kNaN, kNaN, kNaN},
     .Judge = kFloats},
    {.Name = "exp at its limits",
     .Instruction = "exp r0, r1",
     .Operands = {{{0, kNegInf, kInf, F(128.0f)}}},
     .Expected = {F(1.0f), 0, kInf, kInf},
     .Judge = {.IsFloat = true, .Ulps = 3}},
    {.Name = "exp of whole numbers and NaN",
     .Instruction = "exp r0, r1",
     .Operands = {{{F(-1.0f), F(10.0f), F(-200.0f), kNaN}}},
     .Expected = {F(0.5f), F(1024.0f), 0, kNaN},
     .Judge = {.IsFloat = true, .Ulps = 3}},
    {.Name = "log at its limits",
     .Instruction = "log r0, r1",
     .Operands = {{{0, kNegZero, F(-1.0f), kInf}}},
     .Expected = {kNegInf, kNegInf, kNaN, kInf},
     .Judge = kFloats},
    {.Name = "log of powers of two",
     .Instruction = "log r0, r1",
     .Operands = {{{F(1.0f), F(0.5f), F(8.0f), kSmallestNormal}}},
     .Expected = {0, F(-1.0f), F(3.0f), F(-126.0f)},
     .Judge = {.IsFloat = true, .Ulps = 3, .Absolute = 0x1p-21}},

    // Swizzles and write masks.
    {.Name = "a write mask keeps the other components",
     .Instruction = "iadd r0.yw, r1.wzyx, r2.xxxx",
     .Operands = {{{1, 2, 3, 4}, {10, 20, 30, 40}}},
     .Expected = {kUnwritten[0], 13, kUnwritten[2], 11}},
    {.Name = "a swizzle of the register written",
     .Instruction = "mov r1, r1.yzwx; iadd r1.xy, r1.yxxx, r1.xyyy; mov r0, r1",
     .Operands = {{{1, 2, 3, 4}}},
     .Expected = {5, 5, 4, 1}},
    {.Name = "one component to every other",
     .Instruction = "mov r0.xzw, r1.z",
     .Operands = {{{1, 2, 3, 4}}},
     .Expected = {3, kUnwritten[1], 3, 3}},
    {.Name = "negate and absolute modifiers of floats",
     .Instruction = "mov r0.xy, -r1.xyxx; mov r0.zw, -|r1.zzzw|",
     .Operands = {{{0, F(2.0f), F(3.0f), kNegInf}}},
     .Expected = {kNegZero, F(-2.0f), F(-3.0f), kNegInf}},

    // Saturation clamps to [0, 1], and gives 0 of a NaN.
    {.Name = "saturated arithmetic of NaN and out of range",
     .Instruction = "add_sat r0, r1, r2",
     .Operands = {{{kNaN, F(2.0f), F(-1.0f), F(0.5f)}, {0, 0, 0, 0}}},
     .Expected = {0, F(1.0f), 0, F(0.5f)}},
    {.Name = "saturated moves of NaN and infinities",
     .Instruction = "mov_sat r0, r1",
     .Operands = {{{kNaN, 0xFFFFFFFF, kInf, kNegInf}}},
     .Expected = {0, 0, F(1.0f), 0}},
    {.Name = "dadd_sat of NaN and out of range",
     .Instruction = "dadd_sat r0, r1, r2",
     .Operands = {{{0, 0x7FF80000, 0, 0x40000000}, {0, 0, 0, 0}}},
     .Expected = {0, 0, 0, 0x3FF00000},
     .Model = 50,
     .GlobalFlags = "dcl_globalFlags enableDoublePrecisionFloatOps; "},

    // Every source is read before a destination is written, where the destinations are the sources.
    {.Name = "udiv into its own sources",
     .Instruction = "udiv r1.x, r1.y, r1.x, r1.y; mov r0, r1",
     .Operands = {{{7, 2, 5, 6}}},
     .Expected = {3, 1, 5, 6}},
    {.Name = "udiv into its own sources the other way",
     .Instruction = "udiv r1.y, r1.x, r1.x, r1.y; mov r0, r1",
     .Operands = {{{7, 2, 5, 6}}},
     .Expected = {1, 3, 5, 6}},
    {.Name = "umul and imul into their own sources",
     .Instruction = "umul r1.x, r1.y, r1.x, r1.y; imul r1.w, r1.z, r1.z, r1.w; mov r0, r1",
     .Operands = {{{0xFFFFFFFF, 2, 0xFFFFFFFF, 3}}},
     .Expected = {1, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF}},
    {.Name = "sincos into its own source",
     .Instruction = "sincos r1.y, r1.x, r1.x; mov r0, r1",
     .Operands = {{{0, F(5.0f), F(6.0f), F(7.0f)}}},
     .Expected = {F(1.0f), 0, F(6.0f), F(7.0f)},
     .Judge = {.IsFloat = true, .Absolute = 0.0008}},
    {.Name = "uaddc into its own sources",
     .Instruction = "uaddc r1.y, r1.x, r1.x, r1.y; mov r0, r1",
     .Operands = {{{0xFFFFFFFF, 3, 5, 6}}},
     .Expected = {1, 2, 5, 6},
     .Model = 50},

    // Relative addressing past the end.
    {.Name = "a constant buffer read past its end",
     .Instruction = "mov r0.x, cb0[r1.x + 0].x; mov r0.y, cb0[r1.y + 1].y; mov r0.z, cb0[r1.z + 0].z; "
                    "mov r0.w, cb0[r1.w + 4].w",
     .Operands = {{{3, 3, 0xFFFFFFFF, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {9, 9, 9, 9}}},
     .Expected = {9, 0, 0, 0}},
    // An index whose address in dwords or in bytes takes more than 32 bits, from 2^28 on, is as far past the end.
    {.Name = "a constant buffer read at indices of 2^28 and more",
     .Instruction = "mov r0.x, cb0[r1.x + 0].x; mov r0.y, cb0[r1.y + 1].y; mov r0.z, cb0[r1.z + 0].z; "
                    "mov r0.w, cb0[r1.w + 2].w",
     .Operands = {{{0x40000000, 0x3FFFFFFF, 0x80000002, 0x10000001}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
     .Expected = {0, 0, 0, 0}},
    {.Name = "a constant buffer read at 2^30 k + n",
     .Instruction = "mov r0.x, cb0[r1.x + 0].x; mov r0.y, cb0[r1.y + 0].y; mov r0.z, cb0[r1.z + 0].z; "
                    "mov r0.w, cb0[r1.w + 0].w",
     .Operands = {{{0xC0000001, 0x40000003, 0x80000000, 0xF0000002}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
     .Expected = {0, 0, 0, 0}},
    {.Name = "an immediate constant buffer read at indices of 2^28 and more",
     .Instruction = "mov r0.x, icb[r1.x + 0].x; mov r0.y, icb[r1.y + 1].y; mov r0.z, icb[r1.z + 0].z; "
                    "mov r0.w, icb[r1.w + 2].w",
     .Operands = {{{0x40000000, 0x3FFFFFFF, 0x80000002, 0x10000001}}},
     .Expected = {0, 0, 0, 0},
     .Declarations = "dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} }; "},
};

enum class Stage { Pixel, Vertex, Geometry, Compute };

constexpr std::string_view kStageNames[] = {"pixel", "vertex", "geometry", "compute"};

std::string_view StageName(Stage stage)
{
    return kStageNames[static_cast<size_t>(stage)];
}

std::string Hex(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", word);
    return text;
}

std::string Words(const Vector& words)
{
    return Hex(words[0]) + ", " + Hex(words[1]) + ", " + Hex(words[2]) + ", " + Hex(words[3]);
}

// Loads r1 to r4 from cb0, or from literals of the same words.
std::string Loads(const SArithmeticRow& row, bool literals)
{
    std::string text;
    for (uint32_t r = 0; r < row.Operands.size(); ++r) {
        const std::string source = literals ? "l(" + Words(row.Operands[r]) + ")" : "cb0[" + std::to_string(r) + "]";
        text += "mov r" + std::to_string(r + 1) + ", " + source + "; ";
    }
    return text + "mov r0, l(" + Words(kUnwritten) + "); ";
}

std::string ShaderText(Stage stage, uint32_t model, const SArithmeticRow& row, bool literals)
{
    const std::string version = "_" + std::to_string(model / 10) + "_" + std::to_string(model % 10) + "; ";
    const std::string common =
        std::string(row.GlobalFlags) + "dcl_constantbuffer cb0[4], dynamicIndexed; dcl_temps 5; " + row.Declarations;
    const std::string body = Loads(row, literals) + row.Instruction + "; ";
    const std::string end = *row.Subroutines != '\0' ? std::string("ret; ") + row.Subroutines : "ret";
    switch (stage) {
    case Stage::Pixel:
        return "ps" + version + common + "dcl_output o0.xyzw; " + body + "mov o0, r0; " + end;
    case Stage::Vertex:
        return "vs" + version + common + "dcl_output o0.xyzw; " + body + "mov o0, r0; " + end;
    case Stage::Geometry:
        return "gs" + version + common +
               "dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw; "
               "dcl_maxout 1; " +
               body + "mov o0, r0; emit; " + end;
    case Stage::Compute:
        break;
    }
    return "cs" + version + common + "dcl_uav_raw u0; dcl_thread_group 1, 1, 1; " + body +
           "store_raw u0.xyzw, l(0), r0; " + end;
}

bool IsNaN(uint32_t word)
{
    return (word & 0x7F800000) == 0x7F800000 && (word & 0x007FFFFF) != 0;
}

bool Matches(uint32_t result, uint32_t allowed, const SFloatJudge& judge)
{
    if (result == allowed) {
        return true;
    }
    if (!judge.IsFloat) {
        return false;
    }
    if (IsNaN(allowed) || IsNaN(result)) {
        return IsNaN(allowed) && IsNaN(result);
    }
    const bool sameSign = (result ^ allowed) >> 31 == 0;
    const uint32_t distance = result > allowed ? result - allowed : allowed - result;
    if (sameSign && distance <= judge.Ulps) {
        return true;
    }
    return std::abs(static_cast<double>(std::bit_cast<float>(result)) -
                    static_cast<double>(std::bit_cast<float>(allowed))) <= judge.Absolute;
}

bool IsAllowed(const SArithmeticRow& row, const Vector& result)
{
    for (uint32_t c = 0; c < 4; ++c) {
        bool allowed = Matches(result[c], row.Expected[c], row.Judge);
        for (const Vector& also : row.Also) {
            allowed = allowed || Matches(result[c], also[c], row.Judge);
        }
        if (!allowed) {
            return false;
        }
    }
    return true;
}

class ShaderArithmetic : public testing::TestWithParam<SRun> {};

TEST_P(ShaderArithmetic, EveryStageGivesWhatDirect3DsRulesAllow)
{
    const SRun& run = GetParam();
    const auto machine = MachineOfKind(run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    // Batches are held once the device is made: a switching device waits for a query while it is made.
    machine->Kernel.HoldBatches(run.Lags);
    // Welk has shader model 4.1; its compute runs on the CPU engine on both device kinds.
    const uint32_t model = std::string_view(run.Profile) == "welk" ? 41 : 50;
    for (const Stage stage : {Stage::Pixel, Stage::Vertex, Stage::Geometry, Stage::Compute}) {
        for (const SArithmeticRow& row : kRows) {
            if (row.Model > model) {
                continue;
            }
            for (const bool literals : {false, true}) {
                const std::string text = ShaderText(stage, model, row, literals);
                SCOPED_TRACE(std::string(row.Name) + " in the " + std::string(StageName(stage)) + " stage, " +
                             (literals ? "of literals" : "of constants") + ": " + text);
                const std::optional<SShaderOutput> output =
                    RunShader(device, Shader::Assemble(text), {.Run = true, .Constants = {row.Operands}});
                ASSERT_TRUE(output.has_value());
                const bool onCpu = machine->Tool.CpuVertexValue() == 1;
                if (run.IsSwitching && (stage == Stage::Vertex || stage == Stage::Geometry)) {
                    EXPECT_TRUE(onCpu) << "the draw ran on the hardware path";
                }
                const Vector result = stage == Stage::Compute ? Vector{output->Words.at(0), output->Words.at(1),
                                                                       output->Words.at(2), output->Words.at(3)}
                                                              : output->Vertices.at(0);
                EXPECT_TRUE(IsAllowed(row, result))
                    << "gave " << Words(result) << ", where Direct3D gives " << Words(row.Expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ShaderArithmetic, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
