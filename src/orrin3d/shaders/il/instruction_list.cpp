/*
 * Stores instructions back to back as bytes in one token stream and finds them again through an
 * index of byte offsets.
 */
#include "orrin3d/shaders/il/instruction_list.h"

namespace Orrin3D {

Status CShaderInstructionList::AppendInstruction(const SDecodedILInstruction& instruction)
{
    RETURN_IF_FAILED(instruction.Validate());
    // Taken before Encode grows the stream, so it marks this instruction's first byte.
    const auto offset = static_cast<uint32_t>(m_Tokens.size());
    instruction.Encode(m_Tokens);
    m_Index.push_back({offset, instruction.Opcode});
    return Status::Success;
}

SDecodedILInstruction CShaderInstructionList::GetInstruction(uint32_t index) const
{
    assert(index < m_Index.size());
    std::span<const uint8_t> tokens = GetTokens().subspan(m_Index[index].Offset);
    SDecodedILInstruction instruction;
    [[maybe_unused]] const Status status = instruction.Decode(tokens);
    assert(status == Status::Success);
    return instruction;
}

} // namespace Orrin3D
