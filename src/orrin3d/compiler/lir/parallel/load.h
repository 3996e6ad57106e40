#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// On Welk both are: 1 = byte addresses, header (n). Later the remarks hold; a run-time resource number is one more
// source, and the payload block is a fixed destination.
enum class ParallelLoadOp : uint8_t {
    LD_RAW_SRV,        // n = byte address
    LD_STRUCTURED_SRV, // n = element index, byte offset
};

constexpr LIRKind KindOf(ParallelLoadOp)
{
    return LIRKind::ParallelLoad;
}

// A read of a raw or structured buffer in channel-parallel code.
class COrvCPLdInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ParallelLoad;

    COrvCPLdInstruction(CLIRContext& context, ParallelLoadOp opcode, uint32_t execWidth, uint32_t components,
                        bool dynamicResource);

    ParallelLoadOp GetOpcode() const { return OpcodeAs<ParallelLoadOp>(); }
    uint32_t GetResource() const { return m_Resource; }
    void SetResource(uint32_t resource) { m_Resource = resource; }

    std::string_view GetName() const override;
    bool IsRemovableWhenUnused() const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t, uint32_t) const override { return GetContext().IsWelk(); }
    bool HasAlternateEmission() const override { return m_DynamicResource; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;
    void EmitScatteredRead(COrvCodeGeneratorContext& context) const;
    void EmitSurfaceRead(COrvCodeGeneratorContext& context) const;

    uint32_t m_Resource = 0;
    bool m_DynamicResource;
};

LIRPtr<COrvCPLdInstruction> CreateCPLdInstruction(CLIRContext& context, ParallelLoadOp opcode, uint32_t execWidth,
                                                  uint32_t components, bool dynamicResource = false);

} // namespace Orrin3D
