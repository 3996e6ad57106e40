// Turns the returns of a function into breaks out of a loop that runs once.
#pragma once

#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/il/instruction_list.h"

namespace Orrin3D {

// Returns that are conditional or lie inside flow control.
struct SEarlyReturns {
    bool Exist = false;
    bool NeedFlag = false; // One lies in a loop or a switch, which a single break does not get out of.
};

SEarlyReturns FindEarlyReturns(const CShaderInstructionList& function);

// Appends the instructions from `first` up to the function's final return, which is left out, inside a run-once
// loop. `flagRegister` is a temporary of the caller's, needed when SEarlyReturns::NeedFlag is set.
void AppendWithReturnsAsBreaks(CILBuilder& il, const CShaderInstructionList& function, uint32_t first,
                               std::optional<uint32_t> flagRegister, bool loopFlag = false);

} // namespace Orrin3D
