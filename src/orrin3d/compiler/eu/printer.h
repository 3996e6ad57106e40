// Execution-unit code as text. Whatever has no meaning is printed as "ERROR".
#pragma once

#include "orrin3d/compiler/eu/decoder.h"
#include "plinth/text.h"

#include <span>

namespace Orrin3D {

// Appends the instruction, without a line feed.
void PrintInstruction(const CEUInstructionDecoder& instruction, Plinth::CString& text);

// Appends a line with its offset for every instruction, native or compact, up to the zeros that pad the code.
void PrintKernel(Platform::Generation generation, std::span<const std::byte> code, Plinth::CString& text);

} // namespace Orrin3D
