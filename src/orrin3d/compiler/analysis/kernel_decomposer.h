#pragma once

#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/hardware/shader_stage.h"

namespace Orrin3D {

class CShaderFunction;

// A run of values that the register allocator wants stored to scratch memory, or loaded from it. The answer is one
// instruction with the thread's header in source 0; the allocator numbers its fixed destinations.
struct SSpillRequest {
    COrvLIRInstructionList& List;
    COrvLIRInstruction* Position; // the new instruction goes before it; null is the end
    SLIRFlags Flags;
    uint32_t ChannelGroup;
    uint32_t ExecWidth;
    ValueNumber FirstValue;
    uint32_t ValueCount;
    uint32_t ScratchOffset; // in values
    bool BlockForm;         // a fill that may write disabled channels
};

// What the analysis asks of the stage's decomposer.
class IKernelDecomposer {
public:
    virtual ShaderStage GetStage() const = 0;
    virtual uint32_t GetExecWidth() const = 0; // 4, 8 or 16; at 4 a value is half a register
    virtual bool UsesDiscard() const = 0;

    // Appends the instructions of one function. A function body is asked for once at each call that may reach it.
    virtual Status DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list) = 0;
    // The whole of a kernel that has no IL.
    virtual Status DecomposeGeneratedFunction(COrvLIRInstructionList& list) = 0;

    virtual Status EmitSpill(const SSpillRequest& request) = 0;
    virtual Status EmitFill(const SSpillRequest& request) = 0;

protected:
    ~IKernelDecomposer() = default;
};

} // namespace Orrin3D
