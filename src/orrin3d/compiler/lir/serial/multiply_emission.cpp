// Integer products. One of 32 by 32 bits takes a mul into the accumulator and a mach, which gives the high half and
// leaves the low half there. After Welk the pair works in the even quarters only, so the odd ones are computed as if
// they were the first, on all channels, and moved into place from work space.

#include "orrin3d/compiler/lir/serial/alu_emitter.h"

namespace Orrin3D {

using namespace EU;

// A literal factor comes second.
SEUOperand CSerialALUEmitter::Factor(uint32_t i, SSerialPass pass) const
{
    return In(m_ALU.IsSourceLiteral(0) ? 1 - i : i, pass);
}

void CSerialALUEmitter::EmitUnmaskedProduct(const SEUOperand& high, SSerialPass pass) const
{
    const SEUOperand a = Factor(0, pass);
    const SEUOperand b = Factor(1, pass);
    EmitNoMask(Mul, 8, Acc().As(m_Row.ResultType), a, b);
    Emit(m_Context.Align1(Mach, 8, high, a, b).WriteAccumulator().NoMask());
}

void CSerialALUEmitter::EmitProduct(SSerialPass pass) const
{
    const EUType type = m_Row.ResultType;
    const SEUOperand a = Factor(0, pass);
    const SEUOperand b = Factor(1, pass);
    const SEUOperand high = m_ALU.Destination(0).IsEmpty() ? Null() : Destination(0, pass.Component);
    Emit(Predicated(Begin(Mul, pass, Acc().As(type), a, b)));
    EmitResult(Begin(Mach, pass, high.As(type), a, b).WriteAccumulator());
    if (!m_ALU.Destination(1).IsEmpty()) {
        EmitResult(Begin(Mov, pass, Destination(1, pass.Component).As(type), Acc().As(type)), 1);
    }
}

void CSerialALUEmitter::EmitUpperQuarterProduct(SSerialPass pass) const
{
    const EUType type = m_Row.ResultType;
    const SEUOperand work = Destination(2).As(type);
    const auto deliver = [&](uint32_t i) {
        Emit(Predicated(Begin(Mov, pass, Destination(i, pass.Component).As(type), work)));
    };
    EmitUnmaskedProduct(work, pass);
    if (!m_ALU.Destination(0).IsEmpty()) {
        deliver(0);
    }
    if (!m_ALU.Destination(1).IsEmpty()) {
        Emit(Begin(Mov, pass, work, Acc().As(type)).Saturate(m_ALU.Destination(1).Saturate).NoMask());
        deliver(1);
    }
}

// A 16-bit factor saves the mul and mach only where the high half is not read: that half is the product's, not the
// sign or zero extension of the other factor, which it is only for small products.
void CSerialALUEmitter::EmitIntegerMultiply() const
{
    const SSerialPass all = WholePass();
    if (IsWelk()) {
        EmitProduct(all);
    } else if (!m_ALU.HasWordFactor() || !m_ALU.Destination(0).IsEmpty()) {
        ForEachPass(
            true, [&](SSerialPass pass) { IsUpperQuarter(pass) ? EmitUpperQuarterProduct(pass) : EmitProduct(pass); });
    } else if (!m_ALU.Destination(1).IsEmpty()) {
        Emit(Predicated(Begin(Mul, all, Destination(1).As(m_Row.ResultType), Factor(0, all), Factor(1, all))));
    }
}

void CSerialALUEmitter::EmitWelkMultiplyAdd() const
{
    const EUType type = m_Row.ResultType;
    const auto product = [&](SSerialPass pass) { return Lanes(Acc(pass.Component), type); };
    ForEachPass(IsNarrow(type), [&](SSerialPass pass) {
        if (m_ALU.Is(SerialOp::IMAD_32)) {
            // The low word of each dword lane: a row of eight such words spans a register, so rows are 16 words
            // apart (<16;8,2>); a vertical stride of 8 words would read half the first register again at 16 channels.
            return Emit(Begin(Mul, pass, product(pass), Read(0, W), In(1, pass)));
        }
        Emit(Begin(Mul, pass, product(pass), Factor(0, pass), Factor(1, pass)));
        if (!IsNarrow(type)) {
            Emit(Begin(Mach, pass, product(pass), Factor(0, pass), Factor(1, pass)));
        }
    });
    ForEachPass(IsNarrow(type) || HasSplitResult(),
                [&](SSerialPass pass) { EmitResult(Begin(Add, pass, Out(pass), product(pass), In(2, pass))); });
}

void CSerialALUEmitter::EmitIntegerMultiplyAdd() const
{
    const EUType type = m_Row.ResultType;
    const SEUOperand product = Acc().As(type);
    ForEachPass(true, [&](SSerialPass pass) {
        if (IsUpperQuarter(pass)) {
            const SEUOperand work = Destination(1).As(type);
            EmitUnmaskedProduct(Null().As(type), pass);
            EmitResult(Begin(Add, pass, work, product, In(2, pass)).NoMask());
            Emit(Predicated(Begin(Mov, pass, Out(pass), work)));
        } else {
            Emit(Begin(Mul, pass, product, Factor(0, pass), Factor(1, pass)));
            Emit(Begin(Mach, pass, Null().As(type), Factor(0, pass), Factor(1, pass)).WriteAccumulator());
            EmitResult(Begin(Add, pass, Out(pass), product, In(2, pass)));
        }
    });
}

// Where one mul gives the whole product.
void CSerialALUEmitter::EmitSmallMultiplyAdd() const
{
    const bool isNarrow = IsNarrow(m_Row.ResultType);
    const bool hasAddend = !m_ALU.IsSourceLiteral(2) || m_ALU.GetLiteral(2) != 0;
    ForEachPass(isNarrow, [&](SSerialPass pass) {
        const SEUOperand product = isNarrow && hasAddend ? Lanes(Acc(), m_Row.ResultType) : Out(pass);
        const CEUInstructionEncoder multiply = Begin(Mul, pass, product, Factor(0, pass), Factor(1, pass));
        if (hasAddend) {
            Emit(Predicated(multiply));
        }
        EmitResult(hasAddend ? Begin(Add, pass, Out(pass), product, In(2, pass)) : multiply);
    });
}

void CSerialALUEmitter::EmitMultiplyAdd() const
{
    if (IsWelk()) {
        EmitWelkMultiplyAdd();
    } else if ((m_ALU.Is(SerialOp::IMAD) || m_ALU.Is(SerialOp::UMAD)) && !m_ALU.HasWordFactor()) {
        EmitIntegerMultiplyAdd();
    } else {
        EmitSmallMultiplyAdd();
    }
}

} // namespace Orrin3D
