#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// Reads a dword a channel from a buffer that is bound as a shader resource: result = byte address, header (1).
class CWelkCSLdInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::WelkSerialLoad;

    CWelkCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t registers);

    uint32_t GetResourceIndex() const { return m_ResourceIndex; }
    // An index that no shader resource has is ignored.
    void SetResourceIndex(uint32_t index);
    // Emission refuses all but shader resources.
    void SetResourceRegisterType(ILRegisterType type) { m_IsShaderResource |= type == ILRegisterType::Resource; }

    std::string_view GetName() const override;
    bool IsRemovableWhenUnused() const override { return true; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    uint32_t m_ResourceIndex = 0;
    bool m_IsShaderResource = false;
};

// Writes eight texels of a typed view, those of the upper half with Flags().SecondHalf. Flag source 0 holds the active
// channels; the sources, of one register each, are the header, u, x, y, z and w.
class CWelkCSStoreInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::WelkSerialStore;

    CWelkCSStoreInstruction(CLIRContext& context, uint32_t execWidth);

    void SetResourceIndex(uint32_t index) { m_ResourceIndex = index; }

    std::string_view GetName() const override { return "STORE_UAV_TYPED"; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    uint32_t m_ResourceIndex = 0;
};

// For WELK_LD_RAW_SRV and WELK_LD_STRUCTURED_SRV.
LIRPtr<CWelkCSLdInstruction> CreateWelkCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                       uint32_t registers);
LIRPtr<CWelkCSStoreInstruction> CreateWelkCSStoreInstruction(CLIRContext& context, uint32_t execWidth);

} // namespace Orrin3D
