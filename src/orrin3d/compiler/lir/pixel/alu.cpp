#include "orrin3d/compiler/lir/pixel/alu.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

using namespace EU;
using enum PixelOp;

namespace {

struct SPixelRow {
    std::string_view Name;
    uint32_t Results;
    bool WritesFlag;
    uint32_t ValueSources;
    uint32_t RegisterSources; // after those
    LIRTrait Traits = LIRTrait::AlwaysOverlaps;
};

constexpr SPixelRow kRows[] = {
    {"FX", 1, false, 0, 1},
    {"FY", 1, false, 0, 1},
    {"PIXELFOGLINEAR", 1, false, 1, 1},
    {"PIXELFOGEXP", 1, false, 1, 1},
    {"PIXELFOGEXP2", 1, false, 1, 1},
    {"LRP", 1, false, 3, 0, LIRTrait::AlwaysOverlaps | LIRTrait::NoSourceSubstitution},
    {"FRONTFACING", 0, true, 0, 1, LIRTrait::None},
    {"SIMD_CLAMP_NAN", 4, true, 4, 1},
    {"PIXELMASK", 0, true, 0, 1, LIRTrait::None},
    {"SAMPLEMASK", 0, true, 0, 2, LIRTrait::None},
    {"SIMD_WELK_SAMPLEINDEX", 1, false, 0, 2},
    {"SIMD_RYSS_SAMPLEINDEX", 1, false, 0, 2},
};

const SPixelRow& RowOf(PixelOp opcode)
{
    return kRows[static_cast<size_t>(opcode)];
}

// The pixel-mask register has the column and the row of each quad's first pixel from this word on.
constexpr uint32_t kFirstQuadWord = 4;
constexpr SEUOperand kColumnsInQuad = Imm(0x01000100, V);
constexpr SEUOperand kRowsInQuad = Imm(0x01010000, V);

// The dwords of the fog parameters after the colour.
enum FogParameter : uint32_t { kLinearOffset = 4, kLinearScale, kDensity, kSquaredDensity };

// Where the thread's header says which pair of samples comes first.
constexpr uint32_t kWelkSamplePairMask = 0x40;
constexpr uint32_t kRyssSamplePairMask = 0xC0;
constexpr uint32_t kSamplePairShift = 5;

class CPixelEmitter : CLIREmitter {
public:
    CPixelEmitter(const COrvPSALUInstruction& alu, COrvCodeGeneratorContext& context)
        : CLIREmitter(alu, context), m_Opcode(alu.GetOpcode()), m_Width(alu.GetExecWidth())
    {
    }

    void EmitOperation() const
    {
        // clang-format off
        switch (m_Opcode) {
        case FX:                    return EmitPosition(kFirstQuadWord, kColumnsInQuad);
        case FY:                    return EmitPosition(kFirstQuadWord + 1, kRowsInQuad);
        case PIXELFOGLINEAR:        return EmitLinearFog();
        case PIXELFOGEXP:
        case PIXELFOGEXP2:          return EmitExponentialFog();
        case LRP:                   return EmitLerp();
        case FRONTFACING:           return EmitFrontFacing();
        case SIMD_CLAMP_NAN:        return EmitClampNaN();
        case PIXELMASK:             return EmitNoMask(Mov, 1, FlagRegister(Flag()), PixelMask());
        case SAMPLEMASK:            return EmitNoMask(Or, 1, FlagRegister(Flag()), PixelMask(), Source(1).As(UW).Scalar());
        case SIMD_WELK_SAMPLEINDEX: return EmitWelkSampleIndex();
        case SIMD_RYSS_SAMPLEINDEX: return EmitSampleIndex(Source(1).Scalar(), kRyssSamplePairMask);
        }
        // clang-format on
    }

private:
    CEUInstructionEncoder Wide(EUOpcode opcode, const std::same_as<SEUOperand> auto&... operands) const
    {
        return Align1(opcode, m_Width, LIRHalf::First, operands...);
    }

    ValueNumber Flag() const { return m_Instruction.FlagDestination().Value(); }
    SEUOperand PixelMask() const { return Register(m_Instruction.Source().Value()).As(UW).At(kPixelMaskWord).Scalar(); }
    SEUOperand Parameter(FogParameter parameter) const { return Source(1).As(F).At(parameter).Scalar(); }
    // Each byte of the table from the given one on, for a quad.
    SEUOperand SamplesOfQuads(uint32_t first) const { return Source(0).As(UB).At(first).Region(1, 4, 0); }

    void EmitPosition(uint32_t word, const SEUOperand& inQuad) const
    {
        for (uint32_t half = 0; half < m_Width / 8; ++half) {
            EmitNoMask(Add, 8, Result(half).As(F), Source(0).As(UW).At(word + 4 * half).Region(2, 4, 0), inQuad);
        }
    }

    void EmitLinearFog() const
    {
        Emit(Wide(Add, Acc().As(F), Parameter(kLinearOffset), ImmF(0)));
        Emit(Wide(Mac, Destination().As(F), Source(0).As(F).Abs(), -Parameter(kLinearScale)).Saturate());
    }

    void EmitExponentialFog() const
    {
        const SEUOperand factor = Destination().As(F);
        if (m_Opcode == PIXELFOGEXP) {
            Emit(Wide(Mul, factor, Source(0).As(F).Abs(), -Parameter(kDensity)));
        } else {
            Emit(Wide(Mul, factor, Source(0).As(F), Parameter(kSquaredDensity)));
            Emit(Wide(Mul, factor, factor, -factor));
        }
        Emit(Wide(Math, factor, factor, Null().As(F)).Function(EUMathFunction::Exp2).Saturate());
    }

    void EmitLerp() const
    {
        Emit(Align16(Lrp, 8, OwnHalf(), Result().As(F), Source(0).As(F), Source(1).As(F), Source(2).As(F)));
    }

    // The sign of the header's first word is set for a back face.
    void EmitFrontFacing() const
    {
        Emit(IntoFlag(Wide(Cmp, Null().As(W), Source(0).As(W).Scalar(), ImmWord(0, W)), EUCondition::GreaterEqual,
                      Flag()));
    }

    void EmitClampNaN() const
    {
        const SEUOperand clampedChannels = Source(kComponentCount).As(UW).Scalar();
        for (uint32_t i = 0; i < m_Instruction.GetDestinationCount(); ++i) {
            Emit(Wide(Mov, Null().As(F), Source(i).As(F)).Condition(EUCondition::Unordered, Flag()));
            EmitNoMask(And, 1, FlagRegister(Flag()), FlagRegister(Flag()), clampedChannels);
            Emit(Wide(Sel, Destination(i), Source(i), Imm(0)).Predicate(Flag(), true));
        }
    }

    // Sixteen channels hold all four of Welk's samples.
    void EmitWelkSampleIndex() const
    {
        if (m_Width == 8) {
            return EmitSampleIndex(Source(1), kWelkSamplePairMask);
        }
        for (uint32_t half = 0; half < 2; ++half) {
            EmitNoMask(Mov, 8, Destination(0, half), SamplesOfQuads(2 * half));
        }
    }

    // Each quad has the sample after that of the one before; the table is all zeros without multisampling. Thirty-two
    // channels always begin at sample 0, so that the table's bytes are the samples of their eight quads. Sixteen
    // channels take their first sample from the header as eight do, and not the table's first four bytes as on Welk:
    // with eight samples the second thread of a pixel's quad begins at sample 4.
    void EmitSampleIndex(const SEUOperand& header, uint32_t pairMask) const
    {
        if (m_Width == 32) {
            for (uint32_t part = 0; part < m_Width / 8; ++part) {
                EmitNoMask(Mov, 8, Destination(0, part), SamplesOfQuads(2 * part));
            }
            return;
        }
        const SEUOperand index = Destination();
        EmitNoMask(And, 8, index, header, Imm(pairMask));
        EmitNoMask(Shr, 8, index, index, Imm(kSamplePairShift));
        EmitNoMask(Add, 4, index.At(4), index, Source(0).As(UB).At(1).Region(4, 4, 0));
        if (m_Width == 16) {
            EmitNoMask(Add, 8, Destination(0, 1), index.At(4).Region(8, 8, 0), SamplesOfQuads(1));
        }
    }

    PixelOp m_Opcode;
    uint32_t m_Width;
};

} // namespace

COrvPSALUInstruction::COrvPSALUInstruction(CLIRContext& context, PixelOp opcode, uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, RowOf(opcode).Traits)
{
    const SPixelRow& row = RowOf(opcode);
    if (row.WritesFlag) {
        AddFlagDestination();
    }
    for (uint32_t i = 0; i < row.Results; ++i) {
        AddDestination(execWidth / 8);
    }
    AddSources(row.ValueSources, execWidth / 8);
    AddSources(row.RegisterSources, 1);
}

std::string_view COrvPSALUInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

// What is made from the payload alone is written in all channels.
RegisterClass COrvPSALUInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    return RowOf(GetOpcode()).ValueSources == 0 ? RegisterClass::Whole
                                                : COrvLIRInstruction::GetDestinationRegisterClass(destination);
}

Status COrvPSALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const bool lacksOpcode = GetContext().IsWelk() && (Is(SAMPLEMASK) || Is(SIMD_RYSS_SAMPLEINDEX));
    const bool lacksRegister = (Is(FX) || Is(FY) || Is(FRONTFACING)) && Source().Scalar;
    const bool hasWidth =
        GetExecWidth() == 8 || GetExecWidth() == 16 || (GetExecWidth() == 32 && Is(SIMD_RYSS_SAMPLEINDEX));
    if (lacksOpcode || lacksRegister || !hasWidth) {
        return Status::Failed;
    }
    CPixelEmitter(*this, context).EmitOperation();
    return Status::Success;
}

LIRPtr<COrvPSALUInstruction> CreatePSALUInstruction(CLIRContext& context, PixelOp opcode, uint32_t execWidth)
{
    return context.Create<COrvPSALUInstruction>(opcode, execWidth);
}

} // namespace Orrin3D
