// The native code of the channel-parallel ALU instruction.

#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/arc_functions.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum ParallelForm;

// Turns one channel-parallel ALU instruction into native instructions. EmitOperation first asks
// IsEncodable whether the operands fit the hardware's forms, and fails before emitting anything if
// they don't; it then has the previous value preserved and picks a sequence by the form in the
// opcode's table row. The sequences build operands through Input and Output, and most of them end
// in EmitResult, which adds saturation and the predicate to the instruction that writes the
// destination. Several sequences share the accumulator between steps, so their instructions must
// stay in the order given.
constexpr ComponentMask kFirstDouble = 0x3;
// A double fills two 32-bit channels, so the first one lies in x and y and the second in z and w.
constexpr ComponentMask kSecondDouble = 0xC;

class CALUEmitter : CParallelEmitter {
public:
    CALUEmitter(const COrvCPALUInstruction& alu, COrvCodeGeneratorContext& context)
        : CParallelEmitter(alu, context), m_Opcode(alu.GetOpcode()), m_Row(RowOf(m_Opcode))
    {
    }

    // Everything that can be refused is refused at the top, because the emitting methods return no
    // status of their own.
    Status EmitOperation() const
    {
        if (!IsEncodable()) {
            return Status::Failed;
        }
        if (m_Instruction.Has(LIRTrait::KeepsDoubleDenormals)) {
            m_Context.EnableDoublePrecisionMode();
        }
        PreservePreviousValue();
        switch (m_Row.Form) {
        case Plain:
            EmitResult(Operation());
            break;
        case LiteralMove:
            EmitLiteralMove();
            break;
        case Select:
            EmitResult(OnFlag(Operation()));
            break;
        case Extremum:
            EmitExtremum();
            break;
        case MathFunction:
            EmitMath();
            break;
        case AccumulatedMultiplyAdd:
            EmitAccumulatedMultiplyAdd();
            break;
        case ThreeSource:
            EmitThreeSourceOperation();
            break;
        case WideMultiply:
            EmitWideMultiply();
            break;
        case WithCarry:
            EmitAddWithCarry();
            break;
        case BitFieldInsert:
            EmitBitFieldInsert();
            break;
        case ArcCosine:
            EmitArcCosine(m_Instruction, m_Context);
            break;
        case ArcTangent:
            EmitArcTangent(m_Instruction, m_Context);
            break;
        case SubRegister:
            EmitReadSubRegister();
            break;
        case DoubleSelect:
            EmitDoubleConditionalMove();
            break;
        case FromDouble:
            EmitDoubleToSingle();
            break;
        case ToDouble:
            EmitSingleToDouble();
            break;
        }
        return Status::Success;
    }

private:
    bool IsEncodable() const
    {
        // The comparison depends on the order of the opcode enumeration: F32TO16 and all opcodes
        // declared after it are refused on Welk.
        if ((IsWelk() && m_Opcode >= ParallelOp::F32TO16) || HasMisplacedLiteral()) {
            return false;
        }
        switch (m_Row.Form) {
        case AccumulatedMultiplyAdd:
            // Forms without immediates pass at any width here; those with immediates need a width
            // of 4 or 8.
            return !m_Row.HasImmediates() || Width() == 4 || Width() == 8;
        case ThreeSource:
            // FMAD passes even with a repeated vector because EmitThreeSourceOperation can fall
            // back to a multiply and an add through the accumulator. The other three-source
            // operations have no such fallback.
            return m_Opcode == ParallelOp::FMAD || !RepeatsVector(0);
        case BitFieldInsert:
            // Sources 0 and 1 go to the two-source bfi1, so the three-source restriction concerns
            // just the sources from 2 on, which bfi2 reads.
            return !RepeatsVector(2);
        case SubRegister:
            // EmitReadSubRegister produces a single one-channel move from a register byte, so it
            // has no room for a predicate, a redirected result or an accumulator source.
            return Width() == 1 && !m_Instruction.IsPredicated() && m_Instruction.Message().DestinationCount == 0 &&
                   !m_Instruction.WritesAccumulator() && !m_Instruction.Source().FromAccumulator;
        default:
            return true;
        }
    }

    bool HasMisplacedLiteral() const
    {
        // A literal is never accepted as source 0, and as a later source it is accepted only
        // outside math, three-source and double operations. Rows that have immediates of their own
        // skip the loop.
        const bool takesLiteral = m_Row.Form != MathFunction && m_Row.Form != ThreeSource && !m_Row.IsDouble();
        for (uint32_t source = 0; source < m_Row.GetSourceCount() && !m_Row.HasImmediates(); ++source) {
            if (m_Instruction.IsSourceLiteral(source) && (source == 0 || !takesLiteral)) {
                return true;
            }
        }
        return false;
    }

    // Whether both instances read one vector in a source from `first` on, which a three-source instruction cannot do.
    bool RepeatsVector(uint32_t first) const
    {
        // A replicate swizzle such as yyyy is exempt, since ThreeSourceInput can express it as a
        // single selected channel. At width 4 there is one instance and so nothing to repeat.
        return Width() > 4 && std::ranges::any_of(m_Instruction.Sources().subspan(first), [](const SLIRSource& source) {
                   return (source.Replicated || source.Scalar) && !source.Swizzle.IsReplicate();
               });
    }

    // --- Operands

    SEUOperand Input(uint32_t input) const
    {
        // The row maps the operation's inputs to positions among the sources or among the
        // literals, so the index means one or the other depending on IsImmediate.
        const uint32_t index = m_Row.IndexOf(input);
        if (m_Row.IsImmediate(input)) {
            return Imm(m_Instruction.GetLiteral(index), m_Row.Inputs[input] == 'v' ? VF : m_Row.Type);
        }
        return (m_Row.HasImmediates() ? Source(index) : SourceOrLiteral(index)).As(m_Row.Type);
    }

    // A three-source operand carries no region. A scalar with a replicate swizzle is therefore
    // addressed at its selected channel: with zzzz the operand moves on to channel 2 and gets the
    // identity swizzle. Other operands just drop the region and keep their swizzle.
    SEUOperand ThreeSourceInput(uint32_t input) const
    {
        SEUOperand operand = Input(input);
        const SILSwizzle swizzle = SILSwizzle::FromBits(operand.Selects);
        if (operand.IsScalar() && swizzle.IsReplicate()) {
            return operand.At(swizzle[0]).Swizzle(SEUOperand::kIdentitySwizzle);
        }
        operand.SourceRegion.reset();
        return operand;
    }

    // The result goes through Result when the instruction also feeds a message or the accumulator,
    // and straight to the destination register otherwise. Either way it is limited to the channels
    // that are really written.
    SEUOperand Output(uint32_t destination = 0) const
    {
        const bool isRedirected = m_Instruction.Message().DestinationCount != 0 || m_Instruction.WritesAccumulator();
        return (isRedirected ? Result(destination) : Destination(destination))
            .Mask(Written(destination))
            .As(m_Row.ResultType);
    }

    ComponentMask Written(uint32_t destination = 0) const
    {
        return m_Instruction.Destination(destination).EffectiveMask();
    }

    // The value of a pair of the work space that lies at the given byte of its register.
    SEUOperand WorkSpace(uint32_t byte, uint32_t pair = 0) const
    {
        // The work space is the last destination. Pair p consists of its values 2p and 2p + 1, so
        // pair 1 is values 2 and 3; one of the two must lie at the requested byte, because the
        // second is returned without a check.
        const SLIRDestination& space = m_Instruction.Destinations().back();
        const SEUOperand first = Register(space.Value(2 * pair));
        return first.Byte == byte ? first : Register(space.Value(2 * pair + 1));
    }

    bool HasWorkSpace() const { return m_Instruction.Destinations().back().Fixed; }

    // --- Single instructions

    CEUInstructionEncoder Begin() const
    {
        return m_Row.IsDouble() ? Doubles(m_Row.Native, Output()) : Vector(m_Row.Native, Output());
    }

    CEUInstructionEncoder Operation() const
    {
        CEUInstructionEncoder operation = Begin();
        for (uint32_t input = 0; input < m_Row.GetInputCount(); ++input) {
            operation.Source(input, Input(input));
        }
        return operation;
    }

    // The predicate and saturation belong on the instruction that writes the destination. Steps
    // before it go through Emit, so that their intermediate values are neither clamped nor left
    // incomplete.
    void EmitResult(CEUInstructionEncoder encoder, uint32_t destination = 0) const
    {
        Emit(Predicated(encoder.Saturate(m_Instruction.Destination(destination).Saturate)));
    }

    void EmitLiteralMove() const
    {
        // With no channel written and no message waiting for the value, the move would have no
        // effect, so nothing is emitted.
        if (Written() == 0 && m_Instruction.Message().DestinationCount == 0) {
            return;
        }
        // Saturation clamps to 0 through 1 only for a float type. The literal's bits are therefore
        // moved as F when the row's own type is an integer.
        const bool saturatesBits = m_Instruction.Destination().Saturate && m_Row.Type != F;
        EmitResult(saturatesBits ? Vector(Mov, Output().As(F), Input(0).As(F)) : Operation());
    }

    // A select cannot have both a condition and a predicate.
    void EmitExtremum() const
    {
        // The condition makes the select a minimum or maximum. For a predicated instruction it
        // runs unpredicated into the accumulator, and a predicated move then delivers the value,
        // so channels that are off keep their old contents.
        CEUInstructionEncoder select = Operation().Condition(m_Row.Condition, 0);
        if (m_Instruction.IsPredicated()) {
            Emit(select.Destination(Acc().As(m_Row.Type)));
            select = Vector(Mov, Output(), Acc().As(m_Row.Type));
        }
        EmitResult(select);
    }

    void EmitReadSubRegister() const
    {
        const SLIRSource& source = m_Instruction.Source();
        const SEUOperand value = Register(source.Value());
        // The register is viewed as bytes, so the sub-register number counts bytes from the start
        // of the value. The modifiers are applied to the byte before it widens to the result type.
        const SEUOperand byte = value.As(UB).At(source.SubRegister).Negate(source.Negate).Abs(source.Absolute);
        EmitResult(Align1(Mov, 1, OwnHalf(), Output(), byte));
    }

    // --- Math functions

    void EmitMath() const
    {
        const bool isBinary = m_Row.GetInputCount() == 2;
        if (!IsWelk()) {
            EmitResult(Vector(Math, Output(), Input(0), isBinary ? Input(1) : Null().As(F)).Function(m_Row.Function));
            return;
        }
        // Welk's math is Align1: it has no swizzles and writes every channel, so those that stay are put back. The
        // accumulator keeps the destination's own half: at width 4 a result in the upper half of its register would
        // otherwise get back the old contents of the lower one.
        const SEUOperand first = AlignedMathInput(0);
        const SEUOperand second = isBinary ? AlignedMathInput(1) : Null().As(F);
        const SEUOperand result = Destination().Mask(kMaskXYZW);
        // The old contents must be saved before the math instruction overwrites all four channels.
        // An unpredicated write of the full mask has nothing to put back and skips this.
        if (m_Instruction.IsPredicated() || Written() != kMaskXYZW) {
            Emit(Vector(Mov, Acc(), result));
        }
        CEUInstructionEncoder math = Align1(Math, Width(), OwnHalf(), result.As(m_Row.Type), first, second);
        Emit(math.Function(m_Row.Function).Saturate(m_Instruction.Destination().Saturate));
        // The saved value returns where the predicate is off, hence the inverted sense. Channels
        // outside the mask are restored separately below: with mask xy, the last move puts back z
        // and w.
        if (m_Instruction.IsPredicated()) {
            Emit(OnFlag(Vector(Mov, result, Acc()))
                     .Set(EUField::PredicateInverse, !m_Instruction.IsPredicateInverted()));
        }
        if (Written() != kMaskXYZW) {
            Emit(Vector(Mov, result.Mask(kMaskXYZW & ~Written()), Acc()));
        }
    }

    // Welk's math reads from the start of a register.
    SEUOperand AlignedMathInput(uint32_t input) const
    {
        const SEUOperand source = Input(input);
        if (source.Byte == 0 || !HasWorkSpace()) {
            return source;
        }
        const SEUOperand copy = WorkSpace(0, input);
        // The copy takes the raw register contents without a mask, so the source's negate and
        // absolute modifiers are put on the returned operand instead. Each input has its own pair,
        // which keeps the second copy from overwriting the first.
        Emit(Vector(Mov, copy, Grf(source.Number).AtByte(source.Byte)).NoMask());
        return copy.As(m_Row.Type).Negate(source.IsNegated).Abs(source.IsAbsolute);
    }

    // --- Three and four inputs

    // An integer product is complete only after the mach.
    void EmitAccumulatedMultiplyAdd() const
    {
        // The product stays in the accumulator and the destination is first written by the add. A
        // destination that shares a register with the addend is thus still read in time.
        const SEUOperand product = Acc().As(m_Row.Type);
        Emit(Vector(Mul, product, Input(0), Input(1)));
        // The mach discards its register result and is emitted for its accumulator update. It
        // builds on what the mul left there, so nothing that changes the accumulator may come
        // between them.
        if (m_Row.Type != F) {
            Emit(Vector(Mach, Null().As(m_Row.Type), Input(0), Input(1)).WriteAccumulator());
        }
        EmitResult(Vector(Add, Output(), product, Input(2)));
    }

    void EmitThreeSourceOperation() const
    {
        if (RepeatsVector(0)) {
            EmitAccumulatedMultiplyAdd();
            return;
        }
        // A mad has its addend first.
        CEUInstructionEncoder operation = Begin();
        for (uint32_t input = 0; input < 3; ++input) {
            // For a mad, inputs 0, 1 and 2 go to slots 1, 2 and 0, which turns a * b + c into the
            // hardware's order c, a, b. Other operations keep their order.
            operation.Source(m_Row.Native == Mad ? (input + 1) % 3 : input, ThreeSourceInput(input));
        }
        EmitResult(operation);
    }

    void EmitBitFieldInsert() const
    {
        // The destination holds bfi1's mask until bfi2 reads it back, so inputs 2 and 3 must not
        // lie in the channels written here. Both steps carry the same predicate and therefore act
        // on the same channels.
        EmitResult(Vector(Bfi1, Output(), Input(0), Input(1)));
        EmitResult(Vector(Bfi2, Output().As(D), Output(), ThreeSourceInput(2), ThreeSourceInput(3)));
    }

    // --- Two results, of which the accumulator gets the second in the channels and the half that the first is written
    // to

    void EmitWideMultiply() const
    {
        PreservePreviousValue(1);
        const SEUOperand high = Output();
        const SEUOperand saved = Acc(1).AtByte(high.Byte).As(m_Row.Type);
        // Welk needs the mach to write each channel whose low half is wanted. If the high half
        // goes to x and the low half to x and y, the mach writes all four channels, and y, z and w
        // of the high destination are restored from the second accumulator at the end.
        const bool widens = IsWelk() && (Written(1) & ~Written()) != 0;
        if (widens) {
            Emit(Vector(Mov, saved, high));
        }
        // The mul is unpredicated and leaves the partial product that the mach completes. The mach
        // writes the high half to its destination, while the low half remains in the accumulator
        // for EmitSecondResult.
        Emit(Vector(Mul, Acc().AtByte(high.Byte).As(m_Row.Type), Input(0), Input(1)));
        Emit(Predicated(Operation().Destination(widens ? high.Mask(kMaskXYZW) : high).WriteAccumulator()));
        EmitSecondResult(high.Byte, EUAccessMode::Align1);
        if (widens) {
            Emit(Vector(Mov, high.Mask(kMaskXYZW & ~Written()), saved));
        }
    }

    void EmitAddWithCarry() const
    {
        PreservePreviousValue(1);
        // When the carries asked for are all in channels that the sum writes too, a single
        // instruction delivers the sum and leaves the carries in the accumulator.
        if ((Written(1) & ~Written()) == 0) {
            EmitResult(Operation().WriteAccumulator());
            EmitSecondResult(Output().Byte, EUAccessMode::Align16);
            return;
        }
        // Carries are wanted of channels that the first destination must keep.
        Emit(Operation().Destination(Null()).WriteAccumulator());
        const SEUOperand right = Input(1);
        // The second pass uses a plain add, so a subtraction needs its right side negated. An
        // immediate is negated in two's complement, 5 becoming 0xFFFFFFFB, and a register gets the
        // negate modifier.
        const SEUOperand negated = right.IsImmediate() ? Imm(0 - right.Number) : -right;
        EmitResult(Vector(Add, Output(), Input(0), m_Row.Native == Subb ? negated : right));
        EmitSecondResult(0, EUAccessMode::Align16);
    }

    // The accumulator cannot be moved straight into the other half of a register.
    void EmitSecondResult(uint32_t byte, EUAccessMode realignment) const
    {
        if (Written(1) == 0) {
            return;
        }
        SEUOperand second = Acc().AtByte(byte).As(m_Row.Type);
        // If the first result lies at byte 16 and the second belongs at byte 0, the accumulator is
        // first copied to byte 16 of the work space, and an ordinary move from there reaches the
        // other half.
        if (HasWorkSpace() && Output(1).Byte != byte) {
            const SEUOperand copy = WorkSpace(byte).As(m_Row.Type);
            Emit(Encode(realignment, Mov, Width(), OwnHalf(), {copy, second}));
            second = copy;
        }
        EmitResult(Vector(Mov, Output(1), second), 1);
    }

    // --- Doubles

    // The flags of channels x and y decide for the two doubles. The compare and the select use the flag that the
    // register allocator gave this instruction, and so leave alone a flag that lives in the other one.
    void EmitDoubleConditionalMove() const
    {
        const ValueNumber flag = m_Instruction.FlagDestination().Value();
        const SILSwizzle selects = m_Instruction.Source().Swizzle;
        // A double is written whole even if just one of its channels is in the mask: a mask of y
        // alone becomes x and y.
        const ComponentMask first = Written() & kFirstDouble ? kFirstDouble : 0;
        const ComponentMask second = Written() & kSecondDouble ? kSecondDouble : 0;
        // If the first double is not written, its selector is not used, and the second one's takes
        // its place.
        const uint32_t x = selects[first != 0 ? 0 : 1];
        const SEUOperand condition = Source(0).Swizzle(SILSwizzle(x, selects[1], x, selects[1]).Bits);
        // The flag is set where the condition is zero, the reverse of the operation's sense. That
        // is why the select below names input 2 first and input 1 second.
        Emit(IntoFlag(Vector(Cmp, Null(), condition, Imm(0)), EUCondition::Equal, flag));
        EmitResult(Doubles(Sel, Output().Mask(first | second), Input(2), Input(1)).Predicate(flag));
    }

    // The results appear in channels x and z. At width 4 the other half of the work space's register is not ours.
    void EmitDoubleToSingle() const
    {
        const SEUOperand converted = Destination(1).As(m_Row.ResultType);
        CEUInstructionEncoder conversion = Doubles(Mov, converted, Input(0));
        Emit(Width() == 8 ? conversion.NoMask() : conversion);
        // The first written channel takes x and any later one takes z. For a mask of y and w the
        // swizzle is x, x, z, z, so y receives the first double and w the second.
        const auto select = [&](uint32_t channel) { return Written() & ((1u << channel) - 1) ? 2u : 0u; };
        EmitResult(Vector(Mov, Output(), converted.Swizzle(SILSwizzle(0, select(1), select(2), select(3)).Bits)));
    }

    void EmitSingleToDouble() const
    {
        // The input's swizzle is resolved by this move into the second destination, so the
        // conversion reads its singles from fixed places. Saturation and the predicate wait for
        // the conversion.
        const SEUOperand gathered = Destination(1).As(m_Row.Type);
        Emit(Vector(Mov, gathered, Input(0)).NoMask());
        EmitResult(Doubles(Mov, Output(), gathered));
    }

    // This must stay declared before m_Row, whose initializer reads it.
    ParallelOp m_Opcode;
    const SParallelOpRow& m_Row;
};

} // namespace

// A failed status means that the operands have no encoding, and no native code has been emitted
// for the instruction.
Status COrvCPALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CALUEmitter(*this, context).EmitOperation();
}

} // namespace Orrin3D
