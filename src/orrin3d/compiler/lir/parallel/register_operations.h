// The moves and the logic with an immediate that the geometry and hull stages need around their messages.
#pragma once

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

// The immediate is literal slot 0. Each operation first brings the channels that the destination keeps into its
// register, and runs on all channels whatever the mask.
class CRegisterOperationEmitter : public CParallelEmitter {
public:
    CRegisterOperationEmitter(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context)
        : CParallelEmitter(instruction, context), m_Immediate(instruction.GetLiteral(0))
    {
    }

    void EmitImmediateMove() const;
    // A move of a value onto itself in which every written channel reads its own only merges the previous value.
    void EmitRegisterMove() const;
    // Source 0 and the immediate.
    void EmitImmediateLogic(EUOpcode opcode) const;

protected:
    uint32_t m_Immediate;

private:
    bool IsMoveInPlace() const;
    void EmitMerged(CEUInstructionEncoder encoder) const;
};

} // namespace Orrin3D
