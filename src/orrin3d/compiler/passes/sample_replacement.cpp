/*
 * Rewrites the program's whole instruction list with each sampling instruction turned into a move
 * of 0.5 to its first destination; the shader takes the new list only if the builder succeeded.
 */
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

namespace Orrin3D {

Status ReplaceSamplesWithConstant(CShader& shader)
{
    CShaderInstructionList list;
    CILBuilder il(list);
    for (const SDecodedILInstruction& instruction : shader.Declarations().InstructionList) {
        if (IsILSampleInstruction(instruction.Opcode)) {
            il.Mov(instruction.Destinations[0], IL::Float(0.5f));
        } else {
            il.Append(instruction);
        }
    }
    RETURN_IF_FAILED(il.Result());
    shader.SetInstructionList(std::move(list));
    return Status::Success;
}

} // namespace Orrin3D
