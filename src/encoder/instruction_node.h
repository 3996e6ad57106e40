// One entry of the emitter's queue: an instruction with its operands, or a label.
#pragma once

#include "encoder/operand.h"

#include <array>
#include <cstdint>

namespace WGFShaderCompilerEncoder {

inline constexpr uint32_t kNodeOperands = 4;

struct InstructionNode {
    // The instruction number, or the label's number.
    uint32_t Number = 0;
    // As the caller gave them, destination first; null for an absent operand. The emitter does not own them.
    std::array<const COperand*, kNodeOperands> Operands{};
    uint8_t Lock = 0;
    uint32_t IsLabel = 0;
    InstructionNode* Next = nullptr;
    InstructionNode* Previous = nullptr;

    // Null reads as the empty operand.
    [[nodiscard]] const COperand* Operand(uint32_t index) const { return ResolveOperand(Operands[index]); }
};

// Gives every 32-bit immediate among the node's first three operands the value. The records must be the emitter's
// own, never shared ones.
void SetImm32Operands(InstructionNode* node, uint32_t value);

} // namespace WGFShaderCompilerEncoder
