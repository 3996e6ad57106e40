/*
 * Extracts the instance number of each geometry instance from the thread header, one shift for
 * each instance that the dispatch mode runs.
 */
#include "orrin3d/compiler/lir/parallel/geometry_ids.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

CRyssGSIDsInstruction::CRyssGSIDsInstruction(CLIRContext& context, uint32_t execWidth, URBDispatchMode mode)
    : COrvLIRInstruction(context, kKind, mode, execWidth, LIRTrait::NoSourceSubstitution)
{
    Flags() = kNoMaskFlags;
    AddSource(1);
    AddDestination(1);
}

// The numbers are the top five bits of the header's first two dwords.
Status CRyssGSIDsInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    constexpr uint32_t kInstanceShift = 27;
    const auto mode = OpcodeAs<URBDispatchMode>();
    // Fails before anything is emitted, as this mode has no instance numbers to deliver.
    if (mode == URBDispatchMode::DualObject) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    // Counts down so that the destination may share the header's register: instance 0 writes
    // dwords 0 to 3, which would destroy dword 1 before instance 1 had read it. The shift leaves 0
    // to 31; a header dword of 0x18000000 gives 3.
    for (uint32_t instance = mode == URBDispatchMode::DualInstance ? 2 : 1; instance-- > 0;) {
        emitter.EmitNoMask(EU::Shr, kComponentCount,
                           emitter.Register(Destination().Value(), kComponentCount * instance),
                           emitter.Register(Source().Value(), instance), EU::Imm(kInstanceShift));
    }
    return Status::Success;
}

LIRPtr<CRyssGSIDsInstruction> CreateGSIDsInstruction(CLIRContext& context, uint32_t execWidth, URBDispatchMode mode)
{
    return context.Create<CRyssGSIDsInstruction>(execWidth, mode);
}

} // namespace Orrin3D
