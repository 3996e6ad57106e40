// The computations and controls that only compute programs have: thread identifiers, the start of the group's shared
// memory, scratch addresses, the steps that walk the enabled channels one at a time, and the end of the thread.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The operands as "destination = sources"; R is the registers of a value, and a number the registers of a source.
enum class ComputeOp : uint8_t {
    THREAD_ID_I,                    // id (R) = group id (R), id in group (1, words); literal 0: the group's channels
    THREAD_ID,                      // id (R) = group id (R), group size (R), id in group (1, words)
    THREAD_ID_IN_GROUP,             // id (R) = id in group (1, words)
    THREAD_ID_IN_GROUP_FLATTENED_I, // index (R) = x, y, z (1 each, words); literals 0 and 1: the group's width, height
    THREAD_ID_IN_GROUP_FLATTENED,   // index (R) = x, y, z (1 each, words), width (R), height (R)
    COMPUTE_TGSM_START_OFFSET,      // header (1) = group's slot (1, a byte); dword 7 of the header
    GET_ACTIVE_CHANNEL,             // offset (1, in place) with the flag (1); the byte offset of the last channel
    INDEX_WITH_ACTIVE_CHANNEL,      // values (1, or 2 above 8 channels), offset (1, in place); the channel's value
    UPDATE_ACTIVE_CHANNEL_MASK,     // flag = values (1 or 2), the served value (1); clears the channels that had it
    COMPUTE_SCRATCH_THREAD_ID,      // header (1) = the thread's header (1); dword 6 of the header
    COMPUTE_SURFACE_SCRATCH_BASE,   // the thread's slot (1), base (1, in place)
    ZERO_GLOBAL_OFFSET,             // header (1); dword 2 of the header
    END_OF_THREAD,                  // the thread's header (1)
    EXECUTION_MASK_PUSH,            // flag: the thread's mask
    CLEAR_FLAG_REGISTERS,
    // After Welk, from group numbers in a dword of their own:
    RYSS_THREAD_ID_I,   // id (R) = group id (1), index in group (R); literal 0: the group's channels
    OFFSET_THREAD_ID_I, // id (R) = group id (1), id in group (1, words), first group (1); literal 0 as above
    OFFSET_THREAD_ID,   // id (R) = group id (1), group size (1), id in group (1, words), first group (1)
};

constexpr LIRKind KindOf(ComputeOp opcode)
{
    const bool isControl = opcode >= ComputeOp::END_OF_THREAD && opcode <= ComputeOp::CLEAR_FLAG_REGISTERS;
    return isControl ? LIRKind::ComputeControl : LIRKind::ComputeALU;
}

// Of every width. The thread identifiers and the active-channel steps are Align1 and cover 8 or 16 channels; the
// header forms write one dword of their destination and keep the rest, which their implicit source holds.
class COrvCSComputeALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ComputeALU;

    COrvCSComputeALUInstruction(CLIRContext& context, ComputeOp opcode, uint32_t execWidth, uint32_t registersPerValue);

    ComputeOp GetOpcode() const { return OpcodeAs<ComputeOp>(); }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

// The end of the thread, the anchor of the execution mask and the clearing of both flag registers.
class COrvCSComputeControlInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ComputeControl;

    COrvCSComputeControlInstruction(CLIRContext& context, ComputeOp opcode, uint32_t execWidth);

    ComputeOp GetOpcode() const { return OpcodeAs<ComputeOp>(); }
    // The end of the thread sends its header from a register of its own, which is a message register on Welk.
    ValueNumber GetPayloadValue() const override;
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<COrvCSComputeALUInstruction> CreateComputeShaderALUInstruction(CLIRContext& context, ComputeOp opcode,
                                                                      uint32_t execWidth, uint32_t registersPerValue);
LIRPtr<COrvCSComputeControlInstruction> CreateComputeShaderControlInstruction(CLIRContext& context, ComputeOp opcode,
                                                                              uint32_t execWidth);

} // namespace Orrin3D
