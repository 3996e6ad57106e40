#include "orrin3d/compiler/analysis/dataflow/lanes.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/control_data.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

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

// A URB message copies its header into the payload on all channels. A read that only instance 0 of a dual-instance
// thread makes took the register of instance 1's vertex count for it and cleared the count.
TEST(Lanes, APayloadOfTheHeaderAloneIsWrittenWhole)
{
    using enum URBAccessOp;
    using enum URBDispatchMode;
    // Name, opcode, mode, sources with the header.
    const std::tuple<const char*, URBAccessOp, URBDispatchMode, uint32_t> rows[] = {
        {"a read of two instances", READ_OWORD, DualInstance, 1},
        {"a read of two objects", READ_OWORD, DualObject, 1},
        {"an atomic increment", ATOMIC_INC, DualInstance, 2},
    };
    CLIRContext context{Platform::Generation::Ryss_0};
    for (const auto& [name, opcode, mode, sources] : rows) {
        SCOPED_TRACE(name);
        const LIRPtr<> message = CreateCPURBAccessInstruction(context, opcode, 8, sources, 1, {.Mode = mode});
        ASSERT_EQ(message->GetDestinationCount(), 2u);
        EXPECT_FALSE(GetRegisterLanes(*message, 1, 0).IsExact);
        // The data that a read returns arrive on the enabled channels alone, and may share a register across a branch.
        EXPECT_TRUE(opcode != READ_OWORD || GetRegisterLanes(*message, 0, 0).IsExact);
    }
}

// Writes that the emission makes on all channels though the instruction itself keeps the mask: a Welk fence's reply
// and a barrier's request, and the word of an arc cosine's work space that saves the flag of the signs. Beside them
// the masked writes of the same instructions, which may still share a register across a branch.
TEST(Lanes, WritesThatTheEmissionMakesOnAllChannelsAreNotExact)
{
    using enum Platform::Generation;
    struct SRow {
        const char* Name;
        Platform::Generation Generation;
        std::function<LIRPtr<>(CLIRContext&)> Create;
        uint32_t Destination;
        uint32_t Component;
        bool IsExact;
    };
    const SRow rows[] = {
        {"a fence's reply", Welk,
         [](CLIRContext& context) { return CreateWelkSyncInstruction(context, SyncOp::MEMORY_FENCE, 8); }, 0, 0, false},
        {"a barrier's request", Welk,
         [](CLIRContext& context) { return CreateWelkSyncInstruction(context, SyncOp::SYNC, 8); }, 0, 0, false},
        {"an arc cosine's saved signs", Ryss_0,
         [](CLIRContext& context) { return CreateCPALUInstruction(context, ParallelOp::FACOS, 8, 4); }, 1, 4, false},
        {"an arc cosine's result", Ryss_0,
         [](CLIRContext& context) { return CreateCPALUInstruction(context, ParallelOp::FACOS, 8, 4); }, 0, 0, true},
        {"an arc tangent's work space", Ryss_0,
         [](CLIRContext& context) { return CreateCPALUInstruction(context, ParallelOp::FATAN, 8, 4); }, 1, 0, true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.Name);
        CLIRContext context{row.Generation};
        const LIRPtr<> instruction = row.Create(context);
        ASSERT_LT(row.Destination, instruction->GetDestinationCount());
        ASSERT_LT(row.Component, instruction->Destination(row.Destination).Size());
        EXPECT_EQ(GetRegisterLanes(*instruction, row.Destination, row.Component).IsExact, row.IsExact);
    }
}

} // namespace
} // namespace Orrin3D
