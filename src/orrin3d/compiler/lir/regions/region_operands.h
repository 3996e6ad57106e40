#pragma once

#include "orrin3d/compiler/lir/regions/operand_region.h"

namespace Orrin3D {

// A region as a source, or a bare literal.
struct SSourceOperand {
    COrvOperandRegion* Region = nullptr;
    SILSwizzle Swizzle = {};
    uint32_t Literal = 0xFFFFFFFF; // without a region
    // The region's immediates were copied into its registers. Nothing marks an operand so: ResolveSourceOperand
    // moves a literal into a register of its own instead of handing the operand on.
    bool Resolved = false;
    bool Negate = false;
    bool Absolute = false;
};

struct SDestinationOperand {
    COrvOperandRegion* Region = nullptr;
    ComponentMask WriteMask = kMaskXYZW;
    bool Saturate = false;
    const COrvOperandRegion* Predicate = nullptr;
};

bool IsRegisterOperand(const SSourceOperand& operand);
bool IsLiteralOperand(const SSourceOperand& operand);
// Whether the operand has neither registers nor flags.
bool HasNoRegisterKind(const SSourceOperand& operand);
uint32_t GetOperandImmediate(const SSourceOperand& operand, uint32_t channel);
// The immediate for the current channel.
uint32_t GetOperandComponentValue(const SSourceOperand& operand);
// The registers that a channel of the operand spans in the current row.
uint32_t GetOperandPairCount(const SSourceOperand& operand, uint32_t channel);

// These fill an operand of an instruction for the position of the region's context. They may append splits and joins
// to the context's list, so the instruction is appended after them.

// A literal, or the values that the swizzle selects for a channel (by default the current one), with the modifiers.
void SetSourceChannelFromOperand(COrvLIRInstruction& instruction, uint32_t i, const SSourceOperand& operand,
                                 std::optional<uint32_t> channel = std::nullopt);
// Flag source 0, for the current channel.
void SetFlagFromOperand(COrvLIRInstruction& instruction, const SSourceOperand& flag);
void SetPredicateSourceFromOperand(COrvLIRInstruction& instruction, const COrvOperandRegion& predicate);
// The current channel, with the predicate and saturation.
void SetDestinationChannelFromOperand(COrvLIRInstruction& instruction, uint32_t i, const SDestinationOperand& operand);
// All four channels one after the other, into destination 0.
void SetDestinationFromOperand(COrvLIRInstruction& instruction, const SDestinationOperand& operand);

// Flags of whole dispatches, which have a value for each instance: flag source 0 of a branch, ...
void SetFlagSourceFromOperand(COrvLIRInstruction& branch, const SSourceOperand& flag);
// ... and the parts and the result of a JOINFLAG.
void SetSourceValueFromRegion(COrvLIRInstruction& join, uint32_t instance, const SSourceOperand& flag);
void SetDestinationValuesFromRegion(COrvLIRInstruction& join, COrvOperandRegion& flag);

} // namespace Orrin3D
