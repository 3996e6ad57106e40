// Deferred contexts asked of a switching device, through the driver's interface.
#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"

#include <gtest/gtest.h>

namespace Host {
namespace {

// The switching device makes no deferred contexts: the runtime learns of it from the creation's failure rather than
// being handed a context whose recordings would vanish. A pass-through device makes one.
TEST(SwitchingDevice, RefusesADeferredContext)
{
    for (const bool switching : {false, true}) {
        SCOPED_TRACE(switching ? "switching" : "pass-through");
        CMachine machine;
        if (switching) {
            machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10", "DUDIMode", 2);
        }
        CSystem system("ryss0");
        CDevice device(system);
        if (switching) {
            try {
                CDeferredContext context(device);
                ADD_FAILURE() << "a deferred context was made";
            } catch (const CDriverError& error) {
                EXPECT_EQ(error.Result, E_OUTOFMEMORY);
            }
        } else {
            EXPECT_NO_THROW(CDeferredContext context(device));
        }
    }
}

} // namespace
} // namespace Host
