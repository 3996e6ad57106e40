#include "host/kernel/misuse.h"
#include "orrin3d/state/state_processor.h"
#include "tests/orrin3d/context/context_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace Orrin3D;
using namespace Test;

// Wherever memory runs out while a context and its state processor are made, the creation fails and no kernel context
// is left behind: neither one the driver made and dropped, nor one the kernel listed for a request it refused.
TEST(ContextCreation, RunningOutOfMemoryAnywhereLeavesNoKernelContext)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (size_t index = 0;; ++index) {
            const Host::CMisuseLog misuse;
            bool struck = false;
            {
                SDeviceRig rig(profile);
                Plinth::CRef<CContext> context;
                std::optional<CFailingAllocation> failing(index);
                const Status status =
                    CContext::Create(*rig.Device, rig.Adapter, ContextKind::Immediate, CreateStateProcessor, context);
                struck = failing->Struck();
                failing.reset();
                EXPECT_EQ(Succeeded(status), !struck) << profile << " " << index;
            }
            EXPECT_EQ(misuse.Complaints, std::vector<std::string>{}) << profile << " " << index;
            if (!struck) {
                break;
            }
        }
    }
}

} // namespace
