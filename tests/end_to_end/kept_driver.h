// Keeps the driver loaded from a suite's first case to its last.
#pragma once

#include "host/runtime/shared_library.h"

#include <memory>

namespace Host {

// A suite that makes a fresh system for each of many cases would load the driver anew for each. Held here, it stays
// loaded from the first to the last, as a runtime keeps it for all its devices: a load costs some megabytes of memory
// that an instrumented build never gives back, and each fresh system still has a fresh adapter and devices.
class CKeptDriver {
public:
    static void Keep() { s_Driver = std::make_unique<CSharedLibrary>(DefaultDriverPath()); }
    static void Release() { s_Driver.reset(); }

private:
    static inline std::unique_ptr<CSharedLibrary> s_Driver;
};

} // namespace Host
