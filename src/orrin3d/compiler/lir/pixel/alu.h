#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The operands as "destinations = sources"; each has the registers of the width unless a number follows it.
enum class PixelOp : uint8_t {
    FX,             // the pixel's column as a float = pixel mask (1)
    FY,             // its row
    PIXELFOGLINEAR, // factor = distance, fog parameters (1); as are the next two
    PIXELFOGEXP,
    PIXELFOGEXP2,
    LRP,                   // result = t, a, b for t * a + (1 - t) * b; eight channels
    FRONTFACING,           // flag = the thread's header (1)
    SIMD_CLAMP_NAN,        // a temporary flag, four values = four values, the channels in which a NaN becomes 0 (1)
    PIXELMASK,             // flag = pixel mask (1)
    SAMPLEMASK,            // flag = pixel mask (1), more channels (1); not on Welk
    SIMD_WELK_SAMPLEINDEX, // index = the pushed table (1), the thread's header (1)
    SIMD_RYSS_SAMPLEINDEX, // the same; not on Welk
};

constexpr LIRKind KindOf(PixelOp)
{
    return LIRKind::PixelALU;
}

// The computations that only pixel programs have, for all generations.
class COrvPSALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::PixelALU;

    COrvPSALUInstruction(CLIRContext& context, PixelOp opcode, uint32_t execWidth);

    PixelOp GetOpcode() const { return OpcodeAs<PixelOp>(); }
    // Whether the result may go straight into a message.
    bool CanWriteMessageRegisters() const { return Is(PixelOp::FX) || Is(PixelOp::FY) || Is(PixelOp::LRP); }

    std::string_view GetName() const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

// The width is 8 or 16.
LIRPtr<COrvPSALUInstruction> CreatePSALUInstruction(CLIRContext& context, PixelOp opcode, uint32_t execWidth);

} // namespace Orrin3D
