// The bound on the loops of the pipeline's compiled programs. A program whose loop never ends would keep its worker
// for ever; instead every call may pass the heads of its loops a limited number of times, and a call that passes them
// once more returns at once. The device layer hears of it and gives the device up, as the graphics processor's
// timeout would.
#pragma once

#include "platform/process.h"

#include <cstdint>

namespace DUDI {

// The compiled program of a stage in the generated code's calling convention: the context record is its one argument.
using ShaderEntry = void(ZOQ_MS_ABI*)(void* contextRecord);

// The passes of loop heads that one call of a program may make, for the whole process: the driver's setting, given
// at every opening of an adapter; no bound before the first.
void SetLoopPassLimit(uint64_t passes);
[[nodiscard]] uint64_t GetLoopPassLimit();

// Calls the program on its record with the allowance armed. A call that spends it is noted for the calling thread,
// and the later calls on that thread get none, so that their loops end at their first head, until the note is taken.
void RunWithinLoopBound(ShaderEntry entry, void* record);

// Whether a program that ran on this thread since the last take spent its allowance; clears the note.
[[nodiscard]] bool TakeLoopOverrun();

} // namespace DUDI
