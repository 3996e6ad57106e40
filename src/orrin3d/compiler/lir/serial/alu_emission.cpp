// The choice of an emitter, and the operations that need no more than a few native instructions.

#include "orrin3d/compiler/lir/serial/alu_emitter.h"

namespace Orrin3D {

using namespace EU;
using Form = SerialALUForm;

Status COrvCSALUInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CSerialALUEmitter(*this, context).EmitInstruction();
}

// Everything that can be refused here is refused before the first native instruction, so a failure
// leaves no half-written operation in the code.
bool CSerialALUEmitter::IsSupported() const
{
    // The test relies on the order of SerialOp: each opcode from F32TO16 onwards is refused on
    // Welk. The place where an opcode is added to the enumeration therefore decides whether Welk
    // accepts it.
    if (IsWelk() && m_Row.Opcode >= SerialOp::F32TO16) {
        return false;
    }
    if (m_Row.Form == Form::ReplaceSubRegister || m_Row.Form == Form::ScratchPointer) {
        return Width() == 8;
    }
    // Width 1 passes for subtractions and for plain operations with two sources, but not for a
    // plain one with a single source. UnpackWords passes at any width, because its emission is
    // fixed at sixteen channels and never asks for the width.
    const bool isBinary = m_Row.Form == Form::Subtract || (m_Row.Form == Form::Plain && m_Row.SourceCount == 2);
    return HasSerialWidth() || (isBinary && Width() == 1) || m_Row.Form == Form::UnpackWords;
}

Status CSerialALUEmitter::EmitInstruction() const
{
    if (!IsSupported()) {
        return Status::Failed;
    }
    if (m_ALU.Has(LIRTrait::KeepsDoubleDenormals)) {
        m_Context.EnableDoublePrecisionMode();
    }
    // The copies must precede the operation, which then overwrites only the channels that the
    // predicate lets through. Placed after it, they would wipe out the new results.
    EmitPreservingCopies();
    // clang-format off
    switch (m_Row.Form) {
    case Form::Literal:         EmitLiteralMove(); break;
    case Form::Plain:
    case Form::Subtract:
    case Form::Minimum:
    case Form::Maximum:
    case Form::Select:
    case Form::HalfConversion:  EmitOperation(); break;
    case Form::Math:            EmitMath(); break;
    case Form::Gradient:        EmitGradient(); break;
    case Form::Product:         EmitIntegerMultiply(); break;
    case Form::MultiplyAdd:     EmitMultiplyAdd(); break;
    case Form::DotProduct:      EmitDotProduct(); break;
    case Form::BitFieldInsert:  EmitBitFieldInsert(); break;
    case Form::Carry:           EmitCarryBorrow(); break;
    case Form::Pull:            EmitPullInterpolation(); break;
    case Form::MaskComposition: EmitMaskComposition(); break;
    case Form::Plane:           EmitPlane(); break;
    case Form::ScratchPointer:  EmitRecalcScratchPointer(); break;
    case Form::AtomicPrefix:    EmitScalarAtomicPrefix(); break;
    case Form::AtomicFixup:     EmitScalarAtomicFixup(); break;
    case Form::Double:          EmitDoubleOperation(); break;
    case Form::DoubleSelect:    EmitDoubleSelect(); break;
    case Form::DoubleToSingle:  EmitDoubleToSingle(); break;
    case Form::SingleToDouble:  EmitSingleToDouble(); break;
    // clang-format on
    case Form::ThreeSource:
        // Passing true asks for split passes whatever the result looks like, where other forms ask
        // HasSplitResult() first.
        ForEachPass(true, [&](SSerialPass pass) { EmitResult(ThreeSourceOperation(pass)); });
        break;
    case Form::ReplaceSubRegister:
        // The whole register is copied first and one element replaced afterwards; the other order
        // would undo the replacement. Literal 0 is the index of the element and literal 1 its new
        // value, written without regard to the channel mask.
        EmitRegisterCopy(Destination(), Source(0));
        EmitNoMask(Mov, 1, Destination().At(m_ALU.GetLiteral(0)), Imm(m_ALU.GetLiteral(1)));
        break;
    case Form::UnpackWords:
        EmitNoMask(Mov, 16, Destination(), Register(m_ALU.Source().Value()).As(UW).At(m_ALU.Source().SubRegister));
        break;
    }
    return Status::Success;
}

// Only the last native instruction of a destination may come through here. Saturating a partial
// result would change the value: a running sum of 1.5 clamped to 1 and then lowered by 1 gives 0
// instead of 0.5.
void CSerialALUEmitter::EmitResult(CEUInstructionEncoder encoder, uint32_t destination) const
{
    Emit(Predicated(encoder.Saturate(m_ALU.Destination(destination).Saturate)));
}

// The channels that the predicate leaves out keep the previous value, which may be in another register. The copy moves
// whole dwords: a value narrower than a dword lies in the low part of each, so a copy in its own type would reach only
// the first half of sixteen channels. A float is copied as a float, anything else as UD.
void CSerialALUEmitter::EmitPreservingCopies() const
{
    if (!m_ALU.IsPredicated() || m_Row.Form == Form::Pull) {
        return;
    }
    const EUType type = m_Row.ResultType == F ? F : UD;
    for (uint32_t i = 0; i < m_ALU.GetDestinationCount(); ++i) {
        const SLIRSource* const previous = m_ALU.FindPreviousValue(i);
        const SLIRDestination& destination = m_ALU.Destination(i);
        // Equal value numbers mean that the old contents are already where the result goes, so no
        // copy is emitted.
        if (previous && !previous->IsEmpty() && !destination.IsEmpty() && previous->Value() != destination.Value()) {
            Emit(Begin(Mov, WholePass(), Destination(i).As(type), Source(*previous).As(type)));
        }
    }
}

void CSerialALUEmitter::EmitLiteralMove() const
{
    // Saturation is a float operation, so the type of the move decides what it does to the bits.
    // With saturation 0x40000000, which is 2.0, arrives as 1.0; without it the bits go through
    // unchanged as UD.
    const EUType type = m_ALU.Destination().Saturate ? F : UD;
    ForEachPass(HasSplitResult(), [&](SSerialPass pass) {
        EmitResult(Begin(Mov, pass, Out(pass).As(type), Imm(m_ALU.GetLiteral(), type)));
    });
}

void CSerialALUEmitter::EmitOperation() const
{
    // An operation that is narrow on both sides asks for split passes even if its result is not
    // split.
    const bool isNarrow = IsNarrow(m_Row.ResultType) && IsNarrow(m_Row.SourceType);
    ForEachPass(isNarrow || HasSplitResult(), [&](SSerialPass pass) {
        const SEUOperand first = In(0, pass);
        CEUInstructionEncoder operation =
            Begin(m_Row.Native, pass, Out(pass), m_Row.Native == F16To32 ? first.Abs(false) : first);
        if (m_Row.Form == Form::Subtract) {
            // The second source is negated instead of using a native subtraction. A register takes
            // a negate modifier, but an immediate is negated here as a number, modulo 2^32:
            // subtracting 5 becomes adding 0xFFFFFFFB.
            const SEUOperand second = In(1, pass);
            operation.Source(1, second.IsImmediate() ? Lanes(Imm(0 - m_ALU.GetLiteral(1)), m_Row.SourceType)
                                                     : second.Abs(false).Negate());
        } else if (m_Row.SourceCount == 2) {
            operation.Source(1, In(1, pass));
        }
        // The condition modifier turns the selection into a minimum or a maximum: the first source
        // is taken where it is less than the second, or where it is greater or equal, and the
        // second source elsewhere.
        if (m_Row.Form == Form::Minimum || m_Row.Form == Form::Maximum) {
            operation.Condition(m_Row.Form == Form::Minimum ? EUCondition::Less : EUCondition::GreaterEqual);
        }
        // The flag of a select picks one of the two sources in each channel; it does not leave
        // channels out of the write.
        EmitResult(m_Row.Form == Form::Select ? OnFlag(operation) : operation);
    });
}

// The math unit takes eight channels at a time on Welk, and for integer divisions, whose dividend comes first.
void CSerialALUEmitter::EmitMath() const
{
    // Source 0 of an integer division is the divisor and source 1 the dividend, so the indices are
    // exchanged. For 7 / 2 the sources are 2 and 7, and the math unit gets In(1) = 7 and then
    // In(0) = 2. Float functions keep their order, and a function of one source gets a null second
    // operand.
    const bool dividesIntegers = m_Row.SourceType != F;
    const uint32_t first = dividesIntegers ? 1 : 0;
    ForEachPass(IsWelk() || dividesIntegers, [&](SSerialPass pass) {
        const SEUOperand second = m_Row.SourceCount == 2 ? In(1 - first, pass) : Null().As(F);
        EmitResult(Begin(Math, pass, Out(pass), In(first, pass), second).Function(m_Row.Function));
    });
}

CEUInstructionEncoder CSerialALUEmitter::ThreeSourceOperation(SSerialPass pass) const
{
    const SEUOperand a = In(0, pass);
    const SEUOperand b = In(1, pass);
    const SEUOperand c = In(2, pass);
    // Mad takes its addend first. For a = 2, b = 3, c = 4 the operands go out as 4, 2, 3 and give
    // 2 * 3 + 4 = 10. The other three-source instructions take the order of the LIR sources.
    return m_Row.Native == Mad ? Begin(Mad, pass, Out(pass), c, a, b) : Begin(m_Row.Native, pass, Out(pass), a, b, c);
}

// Four channels in a row are a quad: top left, top right, bottom left, bottom right.
void CSerialALUEmitter::EmitGradient() const
{
    constexpr uint32_t kBottomRow = 0xEE; // zwzw
    constexpr uint32_t kTopRow = 0x44;    // xyxy
    const bool isScalar = m_ALU.Source().Scalar;
    // The fine vertical difference keeps the two columns apart, which takes swizzles and so
    // Align16. A quad of 1, 2, 5, 9 gives (5, 9, 5, 9) - (1, 2, 1, 2) = (4, 7, 4, 7).
    if (m_ALU.Is(SerialOp::DERIV_RTY_FINE) && !isScalar) {
        return ForEachPass(true, [&](SSerialPass pass) {
            const SEUOperand quads = In(0, pass);
            EmitResult(Align16(Add, 8, pass.Half, Out(pass), quads.Swizzle(kBottomRow), -quads.Swizzle(kTopRow)));
        });
    }
    // The region repeats the first pixel of each group over the group, and the neighbour is an
    // offset from it. For a quad of 1, 2, 5, 9 the fine X difference is 1, 1, 4, 4, the coarse X
    // difference is 1 in all four pixels and GRADIENT_Y is 4 in all four. A scalar has no
    // neighbour and is subtracted from itself.
    const uint32_t pixels = m_ALU.Is(SerialOp::DERIV_RTX_FINE) ? 2 : 4; // that share a difference
    const uint32_t neighbour = isScalar ? 0 : m_ALU.Is(SerialOp::GRADIENT_Y) ? 2 : 1;
    ForEachPass(HasSplitResult(), [&](SSerialPass pass) {
        const SEUOperand origin = isScalar ? In(0, pass) : In(0, pass).Region(pixels, pixels, 0);
        EmitResult(Begin(Add, pass, Out(pass), origin.At(neighbour), -origin));
    });
}

// The sources come in pairs, one factor from each vector. Six sources give Mul(0, 1), Mac(2, 3)
// and a last Mac(4, 5), with the running sum in the accumulator, so nothing that writes the
// accumulator may be emitted in between. A split result cannot be written by the last term
// directly: the full sum stays in the accumulator and is moved out one half at a time, and only
// these moves saturate.
void CSerialALUEmitter::EmitDotProduct() const
{
    const SSerialPass all = WholePass();
    const auto term = [&](uint32_t i, const SEUOperand& sum) {
        return Begin(i == 0 ? Mul : Mac, all, sum, In(i, all), In(i + 1, all));
    };
    const uint32_t last = m_Row.SourceCount - 2u;
    for (uint32_t i = 0; i < last; i += 2) {
        Emit(term(i, Acc().As(F)));
    }
    if (!HasSplitResult()) {
        return EmitResult(term(last, Out(all)));
    }
    Emit(term(last, Acc().As(F)));
    ForEachPass(true, [&](SSerialPass pass) { EmitResult(Begin(Mov, pass, Out(pass), Acc(pass.Component).As(F))); });
}

// Every eight channels have a register of each of the two coordinates. Split in two, the second plane is that of
// channels 8 to 15 and so takes their half of the channel mask, not that of channels 0 to 7.
void CSerialALUEmitter::EmitPlane() const
{
    // A plane equation takes four dwords, so the second one in the register starts at element 4.
    const uint32_t element = m_ALU.Is(SerialOp::FBARYCENTRICINTERPOLATE2) ? 4 : 0;
    const SEUOperand plane = Register(m_ALU.Source(0).Value(), element).As(F).Scalar();
    ForEachPass(HasSplitResult(), [&](SSerialPass pass) {
        const SEUOperand coordinates = Register(m_ALU.Source(1).Value(2 * pass.Component)).As(F);
        EmitResult(Begin(Plane, pass, Out(pass), plane, coordinates));
    });
}

// Ands the mask words of sources 0 to 3 into a copy of source 4. The copy comes first because the
// mask word lies inside the copied register. A source equal to the one before it adds nothing and
// is skipped: masks A, A, B, B need a single And, and four equal masks need none, in which case
// the final move writes the mask.
void CSerialALUEmitter::EmitMaskComposition() const
{
    constexpr uint32_t kMaskCount = 4;
    const SEUOperand result = MaskWord(Destination());
    EmitRegisterCopy(Destination(), Source(kMaskCount));
    SEUOperand combined = MaskWord(Source(0)).Scalar();
    bool written = false;
    for (uint32_t i = 1; i < kMaskCount; ++i) {
        if (m_ALU.Source(i).Value() != m_ALU.Source(i - 1).Value()) {
            EmitNoMask(And, 1, result, MaskWord(Source(i)).Scalar(), combined);
            combined = result;
            written = true;
        }
    }
    if (!written) {
        EmitNoMask(Mov, 1, result, combined);
    }
}

// The field's mask is built in the destination.
void CSerialALUEmitter::EmitBitFieldInsert() const
{
    // Bfi1 makes the mask from width and offset, and Bfi2 merges through it. Width 4 at offset 8
    // gives 0xF00; inserting 5 into 0xFFFFFFFF then gives 0xFFFFF5FF. Sources 2 and 3 are read
    // after the mask has been written, so the destination must not share a register with them.
    const SSerialPass all = WholePass();
    Emit(Predicated(Begin(Bfi1, all, Destination(), In(0, all), In(1, all))));
    ForEachPass(true, [&](SSerialPass pass) {
        const SEUOperand mask = Destination(0, pass.Component);
        Emit(Predicated(Begin(Bfi2, pass, mask.As(D), mask, In(2, pass), In(3, pass))));
    });
}

void CSerialALUEmitter::EmitCarryBorrow() const
{
    // The native instruction leaves the carry or borrow in the accumulator, and the move must
    // follow before anything else writes there. 0xFFFFFFFF + 1 with carry puts 0 in destination 0
    // and 1 in destination 1.
    const SSerialPass all = WholePass();
    Emit(Predicated(Begin(m_Row.Native, all, Destination(0), In(0, all), In(1, all)).WriteAccumulator()));
    Emit(Predicated(Begin(Mov, all, Destination(1), Acc())));
}

// The source holds the sample index, already in its place in the descriptor.
void CSerialALUEmitter::EmitPullInterpolation() const
{
    // The response holds two coordinates for every eight channels, one register each: 8 / 4 = 2
    // registers at width 8 and 16 / 4 = 4 at width 16.
    const uint32_t descriptor = m_Context.GetDescriptors().BuildPixelInterpolatorDescriptor(
        {.MessageLength = 1, .ResponseLength = Width() / 4}, {.Message = InterpolatorMessage::SamplePosition,
                                                              .Simd16 = Width() == 16,
                                                              .SecondSlotGroup = m_ALU.GetAuxiliaryWord() != 0,
                                                              .Linear = m_ALU.Is(SerialOp::PULL_LINEAR_INTERPOLATION)});
    // The sample index is known only at run time, so the descriptor cannot be an immediate of the
    // send. The constant bits are merged with the index in the address register, which must be
    // written before the send reads it.
    EmitNoMask(Or, 1, A0(), Source(0).Scalar(), Imm(descriptor));
    const SEUOperand payload = Register(m_ALU.Source().Value());
    CEUInstructionEncoder send = m_Context.Align1(Send, Width(), Destination().As(UW), payload, A0().Scalar());
    Emit(Predicated(send.To(SharedFunction::PixelInterpolator).NoMask()));
}

} // namespace Orrin3D
