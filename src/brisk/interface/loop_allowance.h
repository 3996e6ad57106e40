// How a caller bounds the loops of one call of generated code: the head of every loop counts down a word of the
// context record, and the call returns to its caller once the count that the caller armed is spent, whatever the
// depth of its subroutine calls.
#pragma once

#include "brisk/interface/shader_context_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace WGFShaderCompiler {

// Lets the next call of code on the record pass the heads of its loops `passes` times in all; one pass more ends it.
inline void ArmLoopAllowance(uint8_t* record, uint64_t passes)
{
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    const auto allowed = static_cast<int64_t>(std::min<uint64_t>(passes, std::numeric_limits<int64_t>::max()));
    const int64_t word = kLowest + allowed;
    std::memcpy(record + InstanceHead::LoopAllowance, &word, sizeof(word));
}

// Whether the call on the record since it was armed was ended because its loops spent the allowance: the count
// overflowed from the lowest value to the highest, and is no longer negative.
[[nodiscard]] inline bool SpentLoopAllowance(const uint8_t* record)
{
    int64_t word = 0;
    std::memcpy(&word, record + InstanceHead::LoopAllowance, sizeof(word));
    return word >= 0;
}

} // namespace WGFShaderCompiler
