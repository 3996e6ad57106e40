// The code around an atomic that one channel performs for all, and the other long fixed sequence, that of the scratch
// pointer.

#include "orrin3d/compiler/lir/serial/alu_emitter.h"

namespace Orrin3D {

using namespace EU;

// Leaves each channel's bit of the pixel mask in destination 2, and that bit spread over the dword in destination 1.
void CSerialALUEmitter::EmitCoverage() const
{
    const uint32_t channelNumbers = m_ALU.Is(SerialOp::SCALAR_ATOMIC_IADD_PSMASK) ? 1 : 0;
    const SEUOperand work = Destination(1);
    const SEUOperand covered = Destination(2);
    // The channel numbers start at 0, so the mask is read from the byte of the first channel on.
    const SEUOperand mask = Source(channelNumbers + 1).As(Group() % 2 ? UB : W).AtByte(2 * kPixelMaskWord + Group());
    EmitNoMask(Shr, Width(), work, mask.Scalar(), Source(channelNumbers));
    EmitNoMask(And, Width(), covered, work, Imm(1));
    EmitNoMask(Add, Width(), work, covered, ImmD(-1));
    EmitNoMask(Not, Width(), work, work);
}

// Adds to each channel the one `distance` below it. The shifted copy is made in pieces that stay within a register.
void CSerialALUEmitter::EmitScanStep(uint32_t distance) const
{
    EmitNoMask(Mov, 8, Destination(1), Imm(0));
    for (uint32_t i = 0; i < Width() / 8; ++i) {
        const SEUOperand sums = Destination(0, i);
        const SEUOperand shifted = Destination(1, i);
        if (i > 0) {
            EmitNoMask(Mov, distance, shifted, Destination(0, i - 1).At(8 - distance));
        }
        EmitNoMask(Mov, 4, shifted.At(distance), sums);
        if (distance < 4) {
            EmitNoMask(Mov, 4, shifted.At(4), sums.At(4 - distance));
        }
    }
    EmitNoMask(Add, Width(), Destination(0), Destination(0), Destination(1));
}

// The running sum of the increments, to which channels that are disabled or not covered add nothing.
void CSerialALUEmitter::EmitScalarAtomicPrefix() const
{
    const bool coversPixels = m_ALU.IsFixedDestination(1);
    const SEUOperand sums = Destination(0);
    const SEUOperand increment = SourceOrLiteral(m_ALU.Is(SerialOp::SCALAR_ATOMIC_ALLOC_PSMASK) ? 2 : 0);
    if (coversPixels) {
        EmitCoverage();
    }
    EmitNoMask(Mov, Width(), sums, Imm(0));
    Emit(Begin(Mov, WholePass(), sums, increment).NoMask(false));
    if (coversPixels) {
        Emit(Begin(And, WholePass(), sums, sums, Destination(1)).NoMask(false));
    }
    for (const uint32_t distance : {1u, 2u, 4u}) {
        EmitScanStep(distance);
    }
    if (Width() == 16) {
        EmitNoMask(Add, 8, Destination(0, 1), sums, Destination(0, 1));
    }
}

// Gives each channel what the location held before its own increment. The allocator knows nothing of the flag that
// picks the covered channels, so its bits are put back.
void CSerialALUEmitter::EmitScalarAtomicFixup() const
{
    const bool coversPixels = m_ALU.GetDestinationCount() > 1;
    const uint32_t flag = Group() / 2;
    if (coversPixels) {
        const SEUOperand covered = Source(m_ALU.Is(SerialOp::SCALAR_ATOMIC_IADD_POST_PSMASK) ? 3 : 2);
        EmitNoMask(Mov, 1, Destination(1).As(UW), FlagRegister(flag));
        Emit(IntoFlag(Begin(Cmp, WholePass(), Null(), covered, Imm(0)), EUCondition::NotEqual, flag).NoMask());
    }
    const auto add = [&](const SEUOperand& a, const SEUOperand& b) {
        CEUInstructionEncoder sum = Begin(Add, WholePass(), Destination(), a, b).NoMask(false);
        Emit(coversPixels ? sum.Predicate(flag) : sum);
    };
    add(Source(0), Source(1).Scalar());
    add(Destination(), m_ALU.IsSourceLiteral(2) ? Imm(0 - m_ALU.GetLiteral(2)) : -Source(2));
    if (coversPixels) {
        EmitNoMask(Mov, 1, FlagRegister(flag), Destination(1).As(UW));
    }
}

// The header's pointer assumes slots of (n + 1) KB for size code n, where they have 2^n KB. Two dwords of the copy
// serve as temporaries.
void CSerialALUEmitter::EmitRecalcScratchPointer() const
{
    constexpr uint32_t kSizeDword = 3;
    constexpr uint32_t kPointerDword = 5;
    constexpr uint32_t kSpareDword = 7;
    constexpr uint32_t kSizeCodeMask = 0xF;
    constexpr uint32_t kThreadMask = 0xFF;
    constexpr uint32_t kUnit = 1024;
    const SEUOperand header = Register(m_ALU.Source().Value());
    const SEUOperand size = Destination().At(kSizeDword);
    const SEUOperand pointer = Destination().At(kPointerDword);
    const SEUOperand spare = Destination().At(kSpareDword);

    EmitNoMask(Mov, 8, Destination(), header);
    EmitNoMask(And, 1, pointer, header.At(kPointerDword), Imm(~(kUnit - 1)));
    EmitNoMask(And, 1, size, header.At(kSizeDword), Imm(kSizeCodeMask));
    EmitNoMask(And, 1, spare, header.At(kPointerDword), Imm(kThreadMask));
    EmitNoMask(Add, 1, size, size, Imm(1));
    EmitNoMask(Mul, 1, spare, size, spare);
    EmitNoMask(Mul, 1, spare, spare, Imm(kUnit));
    EmitNoMask(Subb, 1, pointer, pointer, spare);

    EmitNoMask(Mov, 1, spare, Imm(kUnit / 2));
    EmitNoMask(Shl, 1, size, spare, size);
    EmitNoMask(And, 1, spare, header.At(kPointerDword), Imm(kThreadMask));
    EmitNoMask(Mul, 1, size, size, spare);
    EmitNoMask(Add, 1, pointer, pointer, size);

    EmitNoMask(And, 1, spare, header.At(kPointerDword), Imm(kUnit - 1));
    EmitNoMask(Or, 1, pointer, pointer, spare);
    EmitNoMask(Mov, 1, size, header.At(kSizeDword));
    EmitNoMask(Mov, 1, spare, header.At(kSpareDword));
}

} // namespace Orrin3D
