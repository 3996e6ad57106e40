// Entry points for the operations that have no computation at run time: each returns at once, so the result register
// still holds the first operand (tan(x) = x, pow(x, y) = x, dround_ne(d) = d). Every one has an address of its own,
// so that a real routine can take its place without touching the code generators.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <span>

// The single-precision operations, each in five code-generator variants.
#define ZOQ_SINGLE_PLACEHOLDERS(X)                                                                                     \
    X(Tan, Scalar1)                                                                                                    \
    X(Tan, Vector1) X(Tan, Scalar23) X(Tan, Vector23) X(Tan, Vector8) X(Pow, Scalar1) X(Pow, Vector1) X(Pow, Scalar23) \
        X(Pow, Vector23) X(Pow, Vector8) X(Acos, Scalar1) X(Acos, Vector1) X(Acos, Scalar23) X(Acos, Vector23)         \
            X(Acos, Vector8) X(Asin, Scalar1) X(Asin, Vector1) X(Asin, Scalar23) X(Asin, Vector23) X(Asin, Vector8)    \
                X(Atan, Scalar1) X(Atan, Vector1) X(Atan, Scalar23) X(Atan, Vector23) X(Atan, Vector8)                 \
                    X(Log10, Scalar1) X(Log10, Vector1) X(Log10, Scalar23) X(Log10, Vector23) X(Log10, Vector8)

// The double-precision roundings, which only the first CPU level calls.
#define ZOQ_ROUNDING_PLACEHOLDERS(X)                                                                                   \
    X(DRoundPi, Scalar1)                                                                                               \
    X(DRoundPi, Packed1) X(DRoundPi, SOA1) X(DRoundNi, Scalar1) X(DRoundNi, Packed1) X(DRoundNi, SOA1)                 \
        X(DRoundZ, Scalar1) X(DRoundZ, Packed1) X(DRoundZ, SOA1) X(DRoundNe, Scalar1) X(DRoundNe, Packed1)             \
            X(DRoundNe, SOA1)

#define ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, stem)                                                                       \
    X(stem, Scalar1) X(stem, Packed1) X(stem, SOA1) X(stem, Scalar23) X(stem, Packed23) X(stem, SOA23)

// The double-precision transcendental operations, each in six variants.
#define ZOQ_DOUBLE_PLACEHOLDERS(X)                                                                                     \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DLog)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DExp)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DCos)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DSin)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DTan)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DPow)                                                                           \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAcos)                                                                          \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAsin)                                                                          \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAtan)                                                                          \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DLog10)

#define ZOQ_ALL_PLACEHOLDERS(X) ZOQ_SINGLE_PLACEHOLDERS(X) ZOQ_ROUNDING_PLACEHOLDERS(X) ZOQ_DOUBLE_PLACEHOLDERS(X)

namespace WGFShaderCompilerEncoder {

#define ZOQ_DECLARE_PLACEHOLDER(stem, variant) extern "C" void stem##Placeholder##variant();
ZOQ_ALL_PLACEHOLDERS(ZOQ_DECLARE_PLACEHOLDER)
#undef ZOQ_DECLARE_PLACEHOLDER

struct SNamedRoutine {
    const char* Name;
    RuntimeRoutine Entry;
};

// Every placeholder, in declaration order.
[[nodiscard]] std::span<const SNamedRoutine> PlaceholderRoutines();

} // namespace WGFShaderCompilerEncoder
