// The control data that a geometry thread keeps in front of its vertices after Welk: a cut bit, or a two-bit stream
// number, for each vertex that it emits.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

enum class ControlDataOp : uint8_t {
    URB_HEADER_SET_CUT, // block, work, work = block (n), the vertex in channel x, the lane bits
    URB_HEADER_SET_SID, // block, work, work = block (n), the vertex in channel x; the stream is the instruction's
};

constexpr LIRKind KindOf(ControlDataOp)
{
    return LIRKind::GeometryURBHeader;
}

// Marks one vertex in the block of control data held in registers: the cut bit is byte (vertex mod 8) of the lane-bit
// register ORed into the byte of the vertex; the stream number is ORed into its two bits. Each instance has the halves
// of the block's registers to itself, so at width 8 the block of an instance that is off stays as it is. With
// `spansRegisters` the block may run over more than one register.
class CRyssGSURBHeaderInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryURBHeader;

    CRyssGSURBHeaderInstruction(CLIRContext& context, ControlDataOp opcode, uint32_t execWidth, uint32_t blockSize,
                                bool spansRegisters, uint32_t stream);

    ControlDataOp GetOpcode() const { return OpcodeAs<ControlDataOp>(); }
    uint32_t GetStream() const { return m_Stream; }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    bool m_SpansRegisters;
    uint32_t m_Stream;
};

// `stream` is read by URB_HEADER_SET_SID only.
LIRPtr<CRyssGSURBHeaderInstruction> CreateGSURBHeaderInstruction(CLIRContext& context, ControlDataOp opcode,
                                                                 uint32_t execWidth, uint32_t blockSize,
                                                                 bool spansRegisters, uint32_t stream = 0);

} // namespace Orrin3D
