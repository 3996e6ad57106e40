#include "orrin3d/compiler/analysis/dataflow/lanes.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/control_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace Orrin3D {
namespace {

struct SLanesRow {
    const char* Name;
    std::function<LIRPtr<>(CLIRContext&)> Create;
    bool WritesWholeRegisters; // whichever channels are enabled
};

// The allocator lets a masked write share a register with what disabled channels keep there; a write that ignores
// the mask must never.
const SLanesRow kLanesRows[] = {
    {"a geometry thread's cut bits",
     [](CLIRContext& context) {
         return CreateGSURBHeaderInstruction(context, ControlDataOp::URB_HEADER_SET_CUT, 8, 2, false);
     },
     true},
    {"a geometry thread's stream numbers",
     [](CLIRContext& context) {
         return CreateGSURBHeaderInstruction(context, ControlDataOp::URB_HEADER_SET_SID, 8, 2, false, 1);
     },
     true},
    {"a move", [](CLIRContext& context) { return CreateCPALUInstruction(context, ParallelOp::MOV_I, 8); }, false},
};

TEST(Lanes, WritesThatIgnoreTheMaskSaySo)
{
    CLIRContext context{Platform::Generation::Ryss_0};
    for (const SLanesRow& row : kLanesRows) {
        SCOPED_TRACE(row.Name);
        const LIRPtr<> instruction = row.Create(context);
        for (uint32_t destination = 0; destination < instruction->GetDestinationCount(); ++destination) {
            const SLanes lanes = GetRegisterLanes(*instruction, destination, 0);
            EXPECT_EQ(lanes.NoMask, row.WritesWholeRegisters) << "destination " << destination;
            EXPECT_FALSE(lanes.NoMask && lanes.IsExact) << "destination " << destination;
        }
    }
}

} // namespace
} // namespace Orrin3D
