#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

enum class VertexURBOp : uint8_t {
    WRITEURB, // outputs in URB order, at most 14 and each possibly a literal; then the register with the handles
};

constexpr LIRKind KindOf(VertexURBOp)
{
    return LIRKind::VertexURBWrite;
}

// Hands the outputs of two vertices to the pipeline. The message is built from Message().Registers[0] on, which after
// Welk are general registers that nothing reserves.
class COrvVSWriteURBInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::VertexURBWrite;
    static constexpr uint32_t kMaxOutputs = 14;

    COrvVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount);

    void SetEndOfThread() { SetTrait(LIRTrait::EndOfThread); }
    void SetGlobalOffset(uint32_t offset) { m_GlobalOffset = offset; }

    std::string_view GetName() const override { return "WRITEURB"; }
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    std::optional<uint32_t> FindMessageSlot(uint32_t position) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    uint32_t m_GlobalOffset = 0;
};

LIRPtr<COrvVSWriteURBInstruction> CreateVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount);

// Makes a literal of every source of a URB write that holds one known constant in all four channels.
void FoldUniformSources(COrvLIRInstruction& write, const COrvRegImmedMap& map);

} // namespace Orrin3D
