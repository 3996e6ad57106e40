#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// Flag destination 0 and, if asked for, destination 0 (all ones or zeros) = two sources; source 1 may be a literal.
enum class ParallelCompareOp : uint8_t {
    VFCMP, // source 1 is a literal of four packed floats
    FCMP,
    FCMPN,
    ICMP,
    UCMP,
    DCMP, // not on Welk; always with destination 0, whose x and z are of the first double, and with work space
};

constexpr LIRKind KindOf(ParallelCompareOp)
{
    return LIRKind::ParallelComparison;
}

// The comparison of channel-parallel code. Without a result register the flag's write mask says which channels count.
class COrvCPComparisonInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ParallelComparison;

    COrvCPComparisonInstruction(CLIRContext& context, ParallelCompareOp opcode, uint32_t execWidth,
                                bool writesResultRegister);

    ParallelCompareOp GetOpcode() const { return OpcodeAs<ParallelCompareOp>(); }
    bool WritesResultRegister() const { return GetDestinationCount() != 0; }
    // NotEqual at first; None leaves the condition as it is.
    LIRCondition GetCondition() const { return m_Condition; }
    void SetCondition(LIRCondition condition);

    std::string_view GetName() const override;
    void SwapSources(uint32_t i, uint32_t j) override;
    bool IsChannelMaskableInPass(uint32_t destination, bool isFlag) const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    LIRCondition m_Condition = LIRCondition::NotEqual;
};

LIRPtr<COrvCPComparisonInstruction> CreateCPComparisonInstruction(CLIRContext& context, ParallelCompareOp opcode,
                                                                  uint32_t execWidth,
                                                                  bool writesResultRegister = false);

} // namespace Orrin3D
