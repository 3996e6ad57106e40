#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The index is channel x of its source and is not checked. For arrays, literal 0 (RecordSourceLiteral) is added to it.
enum class ParallelIndexOp : uint8_t {
    GET_INDEXED_REG,                    // element = array (n), index
    GET_INDEXED_REG_INPUT_DUALINSTANCE, // the same, from an array of register halves that both instances share
    GET_INDEXED_LOOKUP_TABLE,           // a byte in all channels = table (n), index
    SET_INDEXED_REG,                    // new array (n), at width 8 work space = array (n), index, element
};

constexpr LIRKind KindOf(ParallelIndexOp)
{
    return LIRKind::ParallelIndex;
}

// Reaches registers through the address register, with an index for each instance.
class CRyssCPIndexInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ParallelIndex;

    CRyssCPIndexInstruction(CLIRContext& context, ParallelIndexOp opcode, uint32_t execWidth, uint32_t size,
                            uint32_t parameter = 0);

    ParallelIndexOp GetOpcode() const { return OpcodeAs<ParallelIndexOp>(); }
    // A value that the creator may keep with the access; nothing here reads it.
    uint32_t GetParameter() const { return m_Parameter; }

    std::string_view GetName() const override;
    bool IsRemovableWhenUnused() const override { return false; }
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override { return Is(ParallelIndexOp::SET_INDEXED_REG); }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    uint32_t m_Parameter;
};

LIRPtr<CRyssCPIndexInstruction> CreateCPIndexInstruction(CLIRContext& context, ParallelIndexOp opcode,
                                                         uint32_t execWidth, uint32_t size, uint32_t parameter = 0);

} // namespace Orrin3D
