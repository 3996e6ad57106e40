// Turns one queued instruction into the encoder library's plain instruction description, and encodes it.
#pragma once

#include "encoder/instruction_node.h"
#include "encoder/instruction_table.h"

#include "mirex/instruction_description.h"

#include <cstdint>

namespace WGFShaderCompilerEncoder {

// Generated code is 64-bit code with an 8-byte stack.
inline constexpr mirex_machine_state_t kEncoderMachineState = {1, 8};

struct SMirexDisplacement {
    int64_t Value = 0;
    uint32_t Width = 0; // bits; 0: no displacement
};

[[nodiscard]] MIREX_REG_ENUM_T mirex_register_from_operand(const COperand* operand);
// A memory operand without a base always carries 32 bits, since the encoding has no shorter form for it.
[[nodiscard]] SMirexDisplacement mirex_displacement_from_operand(const COperand* operand);
// One operand of a description. A constant becomes an instruction-relative address with the given displacement.
// Throws EResultCode for a kind that has no description operand.
[[nodiscard]] mirex_encoder_operand_t mirex_encoder_operand_from_operand(const COperand* operand,
                                                                         int32_t ripDisplacement);

// The operand size of an instruction in bits: the entry's, or what its operands say.
[[nodiscard]] uint32_t EffectiveOperandWidth(const InstructionNode& node, const InstructionTableEntry& entry);

// Fills the description from the node's operands and its table entry. Throws EResultCode when an operand cannot be
// described, or when more operands result than a description holds.
void mirex_inst_build(mirex_encoder_instruction_t& description, const InstructionNode& node,
                      const InstructionTableEntry& entry, int32_t ripDisplacement);

// The description and request of one encode, kept by the caller so that each encode does not build them anew.
struct SEncodeScratch {
    mirex_encoder_instruction_t Description;
    mirex_encoder_request_t Request;
};

// Encodes the instruction into output and returns its length; throws EResultCode when it cannot be encoded, in which
// case the output holds no instruction.
[[nodiscard]] uint32_t EncodeInstruction(const InstructionNode& node, const InstructionTableEntry& entry,
                                         uint8_t* output, uint32_t limit, int32_t ripDisplacement,
                                         SEncodeScratch& scratch);

} // namespace WGFShaderCompilerEncoder
