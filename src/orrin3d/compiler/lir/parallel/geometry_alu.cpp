/*
 * Builds and emits four small moves and logic operations as one instruction type, told apart by
 * opcode. The constructor lays out the operands an opcode needs, and emission later hands the work
 * to the shared register-operation emitter, so no encoding is done here. An opcode outside the
 * four still gets a printable name, but its emission fails.
 */
#include "orrin3d/compiler/lir/parallel/geometry_alu.h"

#include "orrin3d/compiler/lir/parallel/register_operations.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum GeometryALUOp;

// Indexed by the opcode's value, so the order must follow GeometryALUOp: MOV has the value 3 and
// yields GS_MOV.
constexpr std::string_view kNames[] = {"GS_MOV_I", "GS_OR_I", "GS_AND_I", "GS_MOV"};

} // namespace

COrvGSALUInstruction::COrvGSALUInstruction(CLIRContext& context, GeometryALUOp opcode, uint32_t execWidth,
                                           uint32_t components)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::Channelwise)
{
    // MOV_I takes its whole value from the immediate, so it is the one form without a register
    // source.
    if (opcode != MOV_I) {
        AddSource(components);
    }
    AddDestination(components);
}

std::string_view COrvGSALUInstruction::GetName() const
{
    const auto index = static_cast<size_t>(GetOpcode());
    return index < std::size(kNames) ? kNames[index] : "GS_ALU_UNKNOWN";
}

Status COrvGSALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CRegisterOperationEmitter emitter(*this, context);
    switch (GetOpcode()) {
    case MOV_I:
        emitter.EmitImmediateMove();
        break;
    case OR_I:
        emitter.EmitImmediateLogic(Or);
        break;
    case AND_I:
        emitter.EmitImmediateLogic(And);
        break;
    case MOV:
        emitter.EmitRegisterMove();
        break;
    default:
        return Status::Failed;
    }
    return Status::Success;
}

LIRPtr<COrvGSALUInstruction> CreateGSALUInstruction(CLIRContext& context, GeometryALUOp opcode, uint32_t execWidth,
                                                    uint32_t components)
{
    return context.Create<COrvGSALUInstruction>(opcode, execWidth, components);
}

} // namespace Orrin3D
