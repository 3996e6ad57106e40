#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/records/value_set.h"

namespace Orrin3D {

enum class JoinOp : uint8_t {
    JOINREG,      // the halves of a wide value
    MULTIJOINREG, // values that each cover all channels
    JOINFLAG,     // the flags of two instances; the operands are flags, and destination 0 is work space
};

enum class SplitOp : uint8_t {
    CHANNELSPLITREG, // into values that each cover all channels
    SIMDSPLITREG,    // into halves
};

constexpr LIRKind KindOf(JoinOp)
{
    return LIRKind::Join;
}

constexpr LIRKind KindOf(SplitOp)
{
    return LIRKind::Split;
}

// Makes one run of consecutive values out of several. It emits nothing where the allocator has put them in place.
class COrvCommonJoinInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Join;

    COrvCommonJoinInstruction(CLIRContext& context, JoinOp opcode, uint32_t execWidth, uint32_t part, uint32_t total);

    JoinOp GetOpcode() const { return OpcodeAs<JoinOp>(); }

    std::string_view GetName() const override;
    bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const override;
    bool IsRemovableWhenUnused() const override { return GetOpcode() != JoinOp::JOINFLAG; }
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    Status EmitJoinFlag(COrvCodeGeneratorContext& context) const;
};

// The reverse of a join.
class COrvCommonSplitInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Split;

    COrvCommonSplitInstruction(CLIRContext& context, SplitOp opcode, uint32_t execWidth, uint32_t total, uint32_t part);

    SplitOp GetOpcode() const { return OpcodeAs<SplitOp>(); }
    // Makes a CHANNELSPLITREG drop its dead parts, so that the message before it can fetch fewer channels.
    void SetTrackLiveness(bool track) { m_TrackLiveness = track && GetOpcode() == SplitOp::CHANNELSPLITREG; }

    std::string_view GetName() const override;
    bool IsSourceUnused(uint32_t i, uint32_t component) const override;
    void UpdateSourceLiveness(const CValueSet& liveRegisters, const CValueSet& liveFlags) override;
    void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                           COrvSSAMappingTable& table) override;
    bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    bool m_TrackLiveness = false;
    CValueSet m_UnusedComponents;
};

// total / part sources of `part` components, and a destination of `total`.
LIRPtr<COrvCommonJoinInstruction> CreateJoinInstruction(CLIRContext& context, JoinOp opcode, uint32_t execWidth,
                                                        uint32_t part, uint32_t total);
// A source of `total` components, and total / part destinations of `part`.
LIRPtr<COrvCommonSplitInstruction> CreateSplitInstruction(CLIRContext& context, SplitOp opcode, uint32_t execWidth,
                                                          uint32_t total, uint32_t part);

} // namespace Orrin3D
