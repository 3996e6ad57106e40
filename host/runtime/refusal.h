// Runtime callbacks that a test can make fail, as a runtime short of memory would.
#pragma once

#include "platform/ddi/kernel_callbacks.h"

namespace Host {

// Asked before each callback that can fail; true makes that one answer E_OUTOFMEMORY without being served.
using PCallbackRefusal = bool (*)(const char* callback);

// For the whole process; nothing is refused until a test sets it.
void SetCallbackRefusal(PCallbackRefusal refusal);

// The kernel's device callbacks, each that can fail asking the refusal first.
const D3DDDI_DEVICECALLBACKS& RefusableDeviceCallbacks();

} // namespace Host
