#pragma once

#include "host/shader/opcodes.h"
#include "host/shader/shader.h"
#include "host/shader/tokens.h"

#include <memory>
#include <span>

namespace Host::Shader {

struct SOperand;

struct SIndex {
    uint32_t Offset = 0;
    std::shared_ptr<const SOperand> Relative;
};

struct SOperand {
    OperandType Type = OperandType::Null;
    std::vector<SIndex> Indices;
    uint32_t Mask = 1;
    Vector Swizzle = {0, 0, 0, 0};
    Modifier Modifiers = Modifier::None;
    Vector Literal = {};

    // The last index: the register, where a vertex or a buffer is named before it.
    uint32_t Register() const { return Indices.empty() ? kNoRegister : Indices.back().Offset; }
};

struct SInstruction {
    Opcode Code = Opcode::Nop;
    uint32_t Token = 0;
    std::array<int32_t, 3> TexelOffset = {};
    std::vector<SOperand> Operands; // destinations first
    std::vector<uint32_t> Words;    // what is not an operand: a declaration's numbers, custom data, a call site
};

// Throws CShaderError if the tokens are not well formed.
std::vector<SInstruction> Decode(std::span<const uint32_t> tokens);

} // namespace Host::Shader
