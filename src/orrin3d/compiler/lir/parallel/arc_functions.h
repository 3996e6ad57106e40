// The expansions of FACOS and FATAN. They write all four channels, whatever the predicate and the write mask.
#pragma once

namespace Orrin3D {

class COrvCodeGeneratorContext;
class COrvLIRInstruction;

// Off by less than 1e-5 up to 0.9, and by 2e-3 close to 1. Beyond 1 and -1 it gives 0 and pi.
void EmitArcCosine(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context);
// Off by less than 2e-6.
void EmitArcTangent(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context);

} // namespace Orrin3D
