/*
 * Expands one macro list twice, into a table of name and entry pairs and into assembly labels that
 * each stand on a bare return, so an operation added to the list appears in both.
 */
#include "encoder/runtime/placeholders.h"

namespace WGFShaderCompilerEncoder {

namespace {

#define ZOQ_NAME_PLACEHOLDER(stem, variant) {#stem "Placeholder" #variant, stem##Placeholder##variant},
constexpr SNamedRoutine kPlaceholders[] = {ZOQ_ALL_PLACEHOLDERS(ZOQ_NAME_PLACEHOLDER)};
#undef ZOQ_NAME_PLACEHOLDER

} // namespace

std::span<const SNamedRoutine> PlaceholderRoutines()
{
    return kPlaceholders;
}

} // namespace WGFShaderCompilerEncoder

// Each entry is a lone return on its own 16-byte boundary.
#define ZOQ_PLACEHOLDER_CODE(stem, variant)                                                                            \
    ".globl " #stem "Placeholder" #variant "\n.p2align 4\n" #stem "Placeholder" #variant ":\n    ret\n"
asm(".text\n" ZOQ_ALL_PLACEHOLDERS(ZOQ_PLACEHOLDER_CODE));
#undef ZOQ_PLACEHOLDER_CODE
