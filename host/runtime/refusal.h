// Runtime callbacks that a test can make fail, as a runtime short of memory would.
#pragma once

#include "platform/ddi/kernel_callbacks.h"

namespace Host {

// Asked before each callback that can fail; true makes that one answer E_OUTOFMEMORY without being served.
using PCallbackRefusal = bool (*)(const char* callback);

// For the whole process; nothing is refused until a test sets it.
void SetCallbackRefusal(PCallbackRefusal refusal);

// A refusal for SetCallbackRefusal that refuses the callback named last to RefuseNextCalls, as many times as asked
// there, and serves every other call.
bool RefusesCountedCalls(const char* callback);
// Asks RefusesCountedCalls to refuse the next `count` calls of `callback` (a name that lives as long as the process).
void RefuseNextCalls(const char* callback, int count);
// How many of those calls are still to be refused.
int CallsLeftToRefuse();

// The kernel's device callbacks, each that can fail asking the refusal first.
const D3DDDI_DEVICECALLBACKS& RefusableDeviceCallbacks();

} // namespace Host
