// The 64-bit form of an instruction, in which the fields that vary little are indices into fixed tables.
#pragma once

#include "orrin3d/compiler/eu/instruction.h"

#include <optional>
#include <span>

namespace Orrin3D {

// The compact form is the first two words of the result; the others are zero. None if the instruction does not fit,
// and for a nenop, which is packed compact but is no reason to pack a kernel.
std::optional<SEUInstruction> TryCompact(Platform::Generation generation, const SEUInstruction& native);

// The form an instruction takes in packed code: compact when it fits, and always for a nenop.
SEUInstruction GetPackedForm(Platform::Generation generation, const SEUInstruction& native);

// The native form of an instruction in either form.
SEUInstruction Expand(Platform::Generation generation, const SEUInstruction& instruction);

// Of an instruction in either form, in bytes.
constexpr uint32_t GetEncodedSize(const SEUInstruction& instruction)
{
    return instruction.Has(EUField::Compacted) ? kEUJumpUnit : kEUInstructionSize;
}

// The instruction that packed code begins with, in its own form. None if the code ends within it.
std::optional<SEUInstruction> ReadInstruction(std::span<const std::byte> code);

} // namespace Orrin3D
