#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// A bit array that a geometry kernel keeps in eight consecutive registers values: bit i is bit (i AND 7) of byte
// (i >> 3), counted from the first byte of the container's first value. The index is not checked.
enum class GeometryBitSetOp : uint8_t {
    SETBITSET, // the container (8), updated in place = index, container (8), mask table
    GETBITSET, // 0, or the mask of bit i when it is set = index, container (8), mask table
};

constexpr LIRKind KindOf(GeometryBitSetOp)
{
    return LIRKind::GeometryDataContainer;
}

// The mask table is the first value of source 2; its bytes 0 to 7 hold 1, 2, 4 ... 128, as these two dwords.
constexpr uint32_t kBitSetMaskTable[] = {0x08040201, 0x80402010};

// Both operations address the container byte and the mask byte through a0.0 and a0.1, which they overwrite.
class COrvGSDataContainerInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryDataContainer;
    static constexpr uint32_t kContainerValues = 8;

    COrvGSDataContainerInstruction(CLIRContext& context, GeometryBitSetOp opcode);

    GeometryBitSetOp GetOpcode() const { return OpcodeAs<GeometryBitSetOp>(); }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<COrvGSDataContainerInstruction> CreateGSDataContainerInstruction(CLIRContext& context, GeometryBitSetOp opcode);

} // namespace Orrin3D
