#pragma once

#include "orrin3d/compiler/lir/parallel/urb_access.h"

namespace Orrin3D {

enum class ICPHandleOp : uint8_t {
    SET_ICP_HANDLE,     // new header = header, the block of handles (n)
    SET_ICP_HANDLE_DYN, // new header, work space (1, not fixed) = header, the block (n), an index in channel x
};

constexpr LIRKind KindOf(ICPHandleOp)
{
    return LIRKind::ControlPointHandle;
}

// Puts the URB handle of an input control point into a header. In dual-object mode each half of the block's registers
// has four handles of its own object; otherwise the handles follow each other.
class CRyssCPICPHandleInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ControlPointHandle;

    CRyssCPICPHandleInstruction(CLIRContext& context, ICPHandleOp opcode, uint32_t execWidth, URBDispatchMode mode,
                                uint32_t blockSize, uint32_t controlPoint);

    ICPHandleOp GetOpcode() const { return OpcodeAs<ICPHandleOp>(); }
    URBDispatchMode GetMode() const { return m_Mode; }
    // What is added to the index, if there is one.
    uint32_t GetControlPoint() const { return m_ControlPoint; }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    URBDispatchMode m_Mode;
    uint32_t m_ControlPoint;
};

LIRPtr<CRyssCPICPHandleInstruction> CreateCPICPHandleInstruction(CLIRContext& context, ICPHandleOp opcode,
                                                                 uint32_t execWidth, URBDispatchMode mode,
                                                                 uint32_t blockSize, uint32_t controlPoint);

} // namespace Orrin3D
