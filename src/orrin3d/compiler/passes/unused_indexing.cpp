/*
 * Drops the declared indexed ranges of inputs and outputs, and the flag for indexed input
 * vertices, when a walk over the instructions of the shader's functions finds no relative index
 * that needs them; the instructions stay as they are.
 */
#include "orrin3d/compiler/passes/passes.h"

namespace Orrin3D {

void ResetUnusedIndexing(CShader& shader)
{
    SShaderDeclarations& declarations = shader.Declarations();
    // With none of the three declared there is nothing to drop, and the walk is skipped.
    if (!declarations.Inputs.HasIndexedRange() && !declarations.Outputs.HasIndexedRange() &&
        !declarations.Analysis.IndexesInputVertices) {
        return;
    }
    bool indexesInputs = false;
    bool indexesVertices = false;
    bool indexesOutputs = false;
    for (const CShaderFunction* function : shader.GetFunctions()) {
        for (const SDecodedILInstruction& instruction : function->Instructions) {
            instruction.ForEachOperand([&](const SILRegister& operand) {
                indexesInputs |= operand.Is(ILRegisterType::Input) && operand.IsRelative();
                indexesVertices |= operand.Is(ILRegisterType::Input) && operand.Outer.Relative;
                indexesOutputs |= operand.Is(ILRegisterType::Output) && operand.IsRelative();
            });
        }
    }
    // The flag can only be lowered here: a relative vertex index does not raise a flag that was
    // clear.
    declarations.Analysis.IndexesInputVertices &= indexesVertices;
    if (!indexesInputs) {
        declarations.Inputs.ClearIndexedRanges();
    }
    if (!indexesOutputs) {
        declarations.Outputs.ClearIndexedRanges();
    }
}

} // namespace Orrin3D
