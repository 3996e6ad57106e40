/*
 * Declares two opposite instructions that pass between doubles and their dword halves, always for
 * eight channels. Code that handles the halves as integers can split a double, work on the dwords
 * and join them again.
 */
#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// Takes the doubles of eight channels apart: low (1), high (1) = double (2).
class CRyssCSSplitDPInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SerialSplitDouble;

    explicit CRyssCSSplitDPInstruction(CLIRContext& context);

    std::string_view GetName() const override { return "SPLIT_DP"; }
    // Both halves are written under the channel mask, so their class follows the quarter that the
    // instruction runs in.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return QuarterClass(GetChannelGroup()); }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

// Puts them together: double (2), work space (2) = low (1), high (1).
class CRyssCSJoinDPInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SerialJoinDouble;

    explicit CRyssCSJoinDPInstruction(CLIRContext& context);

    std::string_view GetName() const override { return "JOIN_DP"; }
    // The work space is written without a mask and so touches inactive channels too. The index is
    // ignored, which makes the result Whole as well.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<CRyssCSSplitDPInstruction> CreateCSSplitDPInstruction(CLIRContext& context);
LIRPtr<CRyssCSJoinDPInstruction> CreateCSJoinDPInstruction(CLIRContext& context);

} // namespace Orrin3D
