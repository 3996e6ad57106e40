// Entry points for the operations that have no computation at run time: each returns at once, so the result register
// still holds the first operand (tan(x) = x, pow(x, y) = x, dround_ne(d) = d). Every one has an address of its own,
// so that a real routine can take its place without touching the code generators.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <span>

// clang-format off
// The single-precision operations, each in five code-generator variants.
#define ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, stem) \
    X(stem, Scalar1) X(stem, Vector1) X(stem, Scalar23) X(stem, Vector23) X(stem, Vector8)
#define ZOQ_SINGLE_PLACEHOLDERS(X) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Tan) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Pow) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Acos) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Asin) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Atan) \
    ZOQ_SINGLE_PLACEHOLDER_VARIANTS(X, Log10)

// The double-precision roundings, which only the first CPU level calls.
#define ZOQ_ROUNDING_PLACEHOLDER_VARIANTS(X, stem) X(stem, Scalar1) X(stem, Packed1) X(stem, SOA1)
#define ZOQ_ROUNDING_PLACEHOLDERS(X) \
    ZOQ_ROUNDING_PLACEHOLDER_VARIANTS(X, DRoundPi) \
    ZOQ_ROUNDING_PLACEHOLDER_VARIANTS(X, DRoundNi) \
    ZOQ_ROUNDING_PLACEHOLDER_VARIANTS(X, DRoundZ) \
    ZOQ_ROUNDING_PLACEHOLDER_VARIANTS(X, DRoundNe)

// The double-precision transcendental operations, each in six variants.
#define ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, stem) \
    X(stem, Scalar1) X(stem, Packed1) X(stem, SOA1) X(stem, Scalar23) X(stem, Packed23) X(stem, SOA23)
#define ZOQ_DOUBLE_PLACEHOLDERS(X) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DLog) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DExp) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DCos) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DSin) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DTan) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DPow) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAcos) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAsin) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DAtan) \
    ZOQ_DOUBLE_PLACEHOLDER_VARIANTS(X, DLog10)

#define ZOQ_ALL_PLACEHOLDERS(X) ZOQ_SINGLE_PLACEHOLDERS(X) ZOQ_ROUNDING_PLACEHOLDERS(X) ZOQ_DOUBLE_PLACEHOLDERS(X)
// clang-format on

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
