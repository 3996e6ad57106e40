// The doubles of eight channels fill two registers, and a native instruction handles those of one.

#include "orrin3d/compiler/lir/serial/alu_emitter.h"

namespace Orrin3D {

using namespace EU;

// Calls `make` once for each of the two registers, with the pass number as the component to read
// and write. Pass 1 uses the second nibble of the channel mask, so channels 4 to 7 guard doubles 4
// to 7.
template <typename Make>
void CSerialALUEmitter::EmitDoublePasses(Make make) const
{
    for (const uint32_t nibble : {0u, 1u}) {
        EmitResult(make(SSerialPass{8, LIRHalf::First, nibble}).Nibble(nibble != 0));
    }
}

void CSerialALUEmitter::EmitDoubleOperation() const
{
    EmitDoublePasses([&](SSerialPass pass) {
        if (m_Row.SourceCount == 3) {
            return ThreeSourceOperation(pass);
        }
        CEUInstructionEncoder operation = Begin(m_Row.Native, pass, Out(pass), In(0, pass));
        if (m_Row.SourceCount == 2) {
            operation.Source(1, In(1, pass));
        }
        // With a condition, SEL takes source 0 where it holds against source 1, otherwise source
        // 1: DMIN of 2.0 and 5.0 finds 2.0 less and keeps it.
        if (m_Row.Native == Sel) {
            operation.Condition(m_ALU.Is(SerialOp::DMIN) ? EUCondition::Less : EUCondition::GreaterEqual);
        }
        return operation;
    });
}

void CSerialALUEmitter::EmitDoubleSelect() const
{
    const ValueNumber isZero = m_ALU.FlagDestination().Value();
    Emit(IntoFlag(Begin(Cmp, WholePass(), Null(), Source(0), Imm(0)), EUCondition::Equal, isZero));
    // The flag marks conditions that are zero, so the sources are turned round: 0 picks source 2,
    // any other value source 1.
    EmitDoublePasses([&](SSerialPass pass) -> CEUInstructionEncoder {
        return Begin(Sel, pass, Out(pass), In(2, pass), In(1, pass)).Predicate(isZero);
    });
}

// Each result lands in the first dword of its double's place.
void CSerialALUEmitter::EmitDoubleToSingle() const
{
    const EUType type = m_Row.ResultType;
    EmitDoublePasses(
        [&](SSerialPass pass) { return Begin(Mov, pass, Destination(1, pass.Component).As(type), In(0, pass)); });
    // Region 8,4,2 steps over every second dword: 0, 2, 4 and 6 of both work registers become
    // eight neighbouring singles.
    Emit(Begin(Mov, WholePass(), Out(WholePass()), Destination(1).As(type).Region(8, 4, 2)));
}

// A conversion reads the first four values of a register.
void CSerialALUEmitter::EmitSingleToDouble() const
{
    const EUType type = m_Row.SourceType;
    const SEUOperand source = Read(0, type);
    for (const uint32_t nibble : {0u, 1u}) {
        // The modifiers wait for the conversion below, as two negations would cancel. Pass 1
        // starts at value 4, but a scalar stays at value 0.
        const SEUOperand four = source.Negate(false).Abs(false).At(source.IsScalar() ? 0 : 4 * nibble);
        EmitNoMask(Mov, 4, Destination(1, nibble).As(type).Stride(0), four);
    }
    EmitDoublePasses([&](SSerialPass pass) {
        const SEUOperand four = Destination(1, pass.Component).As(type);
        return Begin(Mov, pass, Out(pass), four.Negate(source.IsNegated).Abs(source.IsAbsolute));
    });
}

} // namespace Orrin3D
