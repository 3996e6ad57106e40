#pragma once

#include <string>

namespace Orrin3D {

class COrvLIRInstruction;
class COrvLIRInstructionList;

// For debugging and for the messages of tests:  (!f3) FADD(16) v8:v9.xy.sat = -v4:v5, #0=0x3F800000 {NoMask}
std::string ToString(const COrvLIRInstruction& instruction);
std::string ToString(const COrvLIRInstructionList& list);

} // namespace Orrin3D
