#include "orrin3d/compiler/lir/flow/label.h"

#include "orrin3d/compiler/eu/code_generator_context.h"

namespace Orrin3D {

COrvLabelInstruction::COrvLabelInstruction(CLIRContext& context, uint32_t label)
    : COrvLIRInstruction(context, kKind, 0, 0, LIRTrait::UseMarker)
{
    RecordSourceLiteral(0, label);
}

Status COrvLabelInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    context.RegisterLabel(GetLabel());
    context.AddReturnPoint(GetLabel());
    return Status::Success;
}

LIRPtr<COrvLabelInstruction> CreateLabelInstruction(CLIRContext& context, uint32_t label)
{
    return context.Create<COrvLabelInstruction>(label);
}

} // namespace Orrin3D
