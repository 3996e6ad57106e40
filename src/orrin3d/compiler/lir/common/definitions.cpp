#include "orrin3d/compiler/lir/common/definitions.h"

namespace Orrin3D {

COrvInitInstruction::COrvInitInstruction(CLIRContext& context, ValueKind kind, uint32_t components)
    : COrvLIRInstruction(context, kKind, kind, 0, LIRTrait::None)
{
    if (kind == ValueKind::Flag) {
        AddFlagDestination();
    } else {
        AddDestination(components);
    }
}

COrvPhiInstruction::COrvPhiInstruction(CLIRContext& context, ValueKind kind, uint32_t sourceCount,
                                       ValueNumber mergedValue)
    : COrvLIRInstruction(context, kKind, kind, 0, LIRTrait::PureDefinition | LIRTrait::PropagatesSources),
      m_MergedValue(mergedValue)
{
    if (kind == ValueKind::Register) {
        AddSources(sourceCount, 1);
        AddDestination(1);
        return;
    }
    for (uint32_t source = 0; source < sourceCount; ++source) {
        AddFlagSource();
    }
    AddFlagDestination();
}

bool COrvPhiInstruction::MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const
{
    return !AreSourcesMultiplesOf(divisor, nonMultiples) && MarkDestinationValues(0, nonMultiples);
}

LIRPtr<COrvInitInstruction> CreateInitInstruction(CLIRContext& context, ValueKind kind, uint32_t components)
{
    return context.Create<COrvInitInstruction>(kind, components);
}

LIRPtr<COrvPhiInstruction> CreatePhiInstruction(CLIRContext& context, ValueKind kind, uint32_t sourceCount,
                                                ValueNumber mergedValue)
{
    return context.Create<COrvPhiInstruction>(kind, sourceCount, mergedValue);
}

} // namespace Orrin3D
