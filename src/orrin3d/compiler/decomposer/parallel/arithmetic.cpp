// The opcodes that are one ALU instruction, and the products of vectors.

#include "orrin3d/compiler/decomposer/parallel/translations.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"

namespace Orrin3D {
namespace {

using enum ParallelOp;
using Platform::Workaround;
using SValue = SParallelValue;

// One row of the table below: an IL opcode and the operation that carries it out with no further
// steps.
struct SDirectRule {
    ILOpcode Opcode;
    ParallelOp Operation;
};

// The table is read twice: FindArithmeticTranslation takes a listed opcode through its default
// case, and DecomposeDirectOperation then looks up what to emit. A row for an opcode that has a
// case of its own in that switch would have no effect. Rows with similar names are not
// interchangeable: IShr becomes ASR, while IShrSigned becomes ISHR.
constexpr SDirectRule kDirectRules[] = {
    {ILOpcode::FToI, FTOI},
    {ILOpcode::FToU, FTOU},
    {ILOpcode::IToF, ITOF},
    {ILOpcode::UToF, UTOF},
    {ILOpcode::Not, NOT},
    {ILOpcode::FirstBitHi, FIRSTBIT_HI},
    {ILOpcode::FirstBitLo, FIRSTBIT_LO},
    {ILOpcode::FirstBitSHi, FIRSTBIT_SHI},
    {ILOpcode::CountBits, COUNTBITS},
    {ILOpcode::BfRev, BFREV},
    {ILOpcode::RoundNE, FRND_NE},
    {ILOpcode::RoundNI, FRND_NI},
    {ILOpcode::RoundPI, FRND_PI},
    {ILOpcode::RoundZ, FRND_Z},
    {ILOpcode::Lerp, FLERP},
    {ILOpcode::Add, FADD},
    {ILOpcode::Mul, FMUL},
    {ILOpcode::IAdd, IADD},
    {ILOpcode::And, AND},
    {ILOpcode::Or, OR},
    {ILOpcode::Xor, XOR},
    {ILOpcode::IShr, ASR},
    {ILOpcode::IShl, SHL},
    {ILOpcode::UShr, SHR},
    {ILOpcode::IShlSigned, ISHL},
    {ILOpcode::IShrSigned, ISHR},
    {ILOpcode::Mad, FMAD},
    {ILOpcode::IMad, IMAD},
    {ILOpcode::UMad, UMAD},
    {ILOpcode::UBfe, UBFE},
};

// The search is linear and gives the first row that matches. Null means that the opcode is not in
// the table, which the finder below passes on as its own answer.
const SDirectRule* FindDirectRule(ILOpcode opcode)
{
    const auto* rule = std::ranges::find(kDirectRules, opcode, &SDirectRule::Opcode);
    return rule != std::end(kDirectRules) ? rule : nullptr;
}

void DecomposeDirectOperation(CParallelTranslator& t)
{
    if (t.WritesNumberToCondition()) {
        return;
    }
    // The lookup needs no null check, because the finder returns this function only after the same
    // lookup has found a row.
    t.Compute(FindDirectRule(t.Instruction.Opcode)->Operation);
}

void DecomposeCycleCounterRead(CParallelTranslator& t)
{
    t.PrepareDestination();
    // No source is loaded: the swizzle goes into the instruction that reads the counter. The
    // result is taken without saturation, since clamping to the range from 0 to 1 would destroy a
    // count.
    t.ComputeUnpredicated([&](const SParallelResult& result) {
        const SILSwizzle swizzle = t.Instruction.Sources[0].Swizzle;
        t.SetResult(t.List.Append(CreateDebugInstruction(t.List.GetContext(), t.GetExecWidth(), 1, swizzle)), 0,
                    result.Unsaturated());
    });
    t.StoreDestinationOperand();
}

void DecomposeMove(CParallelTranslator& t)
{
    t.LoadOperands();
    if (t.Instruction.Opcode == ILOpcode::INeg) {
        // IMOV makes the minus an integer negation: 5 becomes 0xFFFFFFFB, where flipping the sign
        // bit as for a float would give 0x80000005.
        t.Alu(IMOV, t.FinalResult(), {-t.Source(0)});
    } else {
        t.Move(t.FinalResult(), t.Source(0));
    }
    t.StoreDestinationOperand();
}

void DecomposeHalfConversion(CParallelTranslator& t)
{
    // The rounding mode has to be set before the conversion and reset right after it, or the
    // instructions that follow would round in the wrong mode too.
    t.Record(t.Decomposer.EmitSetRoundingMode(t.Instruction.Opcode, t.List));
    t.Compute(F32TO16);
    t.Decomposer.EmitResetRoundingMode(t.List);
}

// The processor's conversion negates the half it converts but takes no absolute value of it, so an absolute
// source has the sign of its half cleared first.
void DecomposeHalfToFloat(CParallelTranslator& t)
{
    // The 15 bits below the sign of a half. The mask turns 0xBC00, which is -1, into 0x3C00, which
    // is 1.
    constexpr uint32_t kHalfMagnitude = 0x7FFF;
    if (t.WritesNumberToCondition()) {
        return;
    }
    t.LoadOperands();
    SValue half = t.Source(0);
    if (half.Absolute) {
        const SValue magnitude = t.NewValue();
        // The AND works on bits, so it reads the source without its modifiers. The negate is put
        // back on the masked value afterwards, which keeps the order of -|x|: 0xBC00 is masked to
        // 0x3C00 and then converted as -1.
        t.Alu(UAND_I, magnitude, {half.Unmodified(), SValue::Int(kHalfMagnitude)});
        half = magnitude.NegatedIf(half.Negate);
    }
    t.Alu(F16TO32, t.FinalResult(), {half});
    t.StoreDestinationOperand();
}

// Some adapters round the fraction of a tiny negative number up to one, or give a zero a sign.
void DecomposeFraction(CParallelTranslator& t)
{
    constexpr uint32_t kGreatestBelowOne = 0x3F7FFFFF;
    t.LoadOperands();
    t.Alu(FFRC, t.FinalResult(), {t.Source(0)});
    const SParallelResult result = t.FinalResult().Unsaturated();
    // The exact fraction of -2^-30 is 1 - 2^-30, which a float can only round to 1. The test
    // compares bit patterns, so a NaN differs from 1 and stays as it is. Where the result is 1,
    // the select puts in the greatest float below it.
    if (t.Has(Workaround::FractionBelowOne)) {
        const SValue isProper =
            t.Compare(ParallelCompareOp::UCMP, t.Result(), LIRCondition::NotEqual, SValue::Float(1));
        t.Select(USEL_I, result, isProper, t.Result(), SValue::Int(kGreatestBelowOne));
    }
    if (t.Has(Workaround::FractionWithoutSign)) {
        // A fraction is never negative, so clearing the sign changes no value except a negative
        // zero.
        t.Move(result, t.Result().Abs());
    }
    t.StoreDestinationOperand();
}

void DecomposeChannelGather(CParallelTranslator& t)
{
    t.PrepareDestinations();
    // Each move below writes a single channel, so none of them defines the whole register. For a
    // whole result the register is therefore initialised first.
    if (t.FinalResult().IsWhole()) {
        t.Init(t.Result());
    }
    // The number of a source is the channel it fills. With x and z written, sources 0 and 2 are
    // loaded and the other two are left alone.
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        if (HasComponent(t.WrittenChannels(), channel)) {
            t.Move(t.FinalResult().Masked(1u << channel), t.LoadSourceOperand(channel));
        }
    }
    t.StoreDestinationOperand();
}

// Gives the source a zero for its z, in a channel that its x and y do not read.
SValue WithZeroZ(CParallelTranslator& t, const SValue& source)
{
    const ComponentMask read = source.Swizzle.Reads(kMaskXY);
    // x and y read at most two channels, so when z and w are both taken, x must be free. A swizzle
    // of xy gets its zero in z, xz gets it in w, and zw gets it in x.
    const uint32_t spare = !(read & kMaskZ) ? 2 : !(read & kMaskW) ? 3 : 0;
    // The zero goes into the source's own register, over a channel that the product does not need.
    // The swizzle returned below points z at it.
    t.Move({source, 1u << spare}, SValue::Float(0));
    return source.Unswizzled().Swizzled({source.Swizzle[0], source.Swizzle[1], spare, source.Swizzle[3]});
}

template <ParallelOp kProduct, ComponentMask kChannels>
void DecomposeDotProduct(CParallelTranslator& t)
{
    // The channels to load are named here, because the write mask of the result says nothing about
    // which channels a dot product reads.
    const SValue a = t.LoadSourceOperand(0, kChannels);
    const SValue b = t.LoadSourceOperand(1, kChannels);
    t.PrepareDestinations();
    // With zeros for z the third product adds nothing: (1, 2) and (3, 4) give 3 + 8 + 0 = 11, the
    // same as with two components.
    if (kProduct == FDP2 && t.Has(Workaround::NoTwoComponentDotProduct)) {
        t.Alu(FDP3, t.FinalResult(), {WithZeroZ(t, a), WithZeroZ(t, b)});
    } else {
        t.Alu(kProduct, t.FinalResult(), {a, b});
    }
    t.StoreDestinationOperand();
}

void DecomposeHomogeneousDotProduct(CParallelTranslator& t)
{
    // The w of the first vector counts as 1 and is not loaded, while all of the second is needed.
    // For (1, 2, 3) and (4, 5, 6, 7) the product is 32 and the sum 39. The product goes to a value
    // of its own, so that a saturation applies to the sum alone.
    const SValue a = t.LoadSourceOperand(0, kMaskXYZ);
    const SValue b = t.LoadSourceOperand(1);
    t.PrepareDestinations();
    const SValue product = t.NewValue();
    t.Alu(FDP3, product, {a, b});
    t.Alu(FADD, t.FinalResult(), {product, b.Channel(3)});
    t.StoreDestinationOperand();
}

void DecomposeCrossProduct(CParallelTranslator& t)
{
    const SValue a = t.LoadSourceOperand(0, kMaskXYZ);
    const SValue b = t.LoadSourceOperand(1, kMaskXYZ);
    t.PrepareDestinations();
    const SValue product = t.NewValue();
    // This holds the subtracted half, -(a.zxy * b.yzx), to which the next instruction adds a.yzx *
    // b.zxy. For (1, 0, 0) and (0, 1, 0) the z channel gets 0 here and 1 there, which gives (0, 0,
    // 1).
    t.Alu(FMUL, product, {a.Swizzled("zxyw"), -b.Swizzled("yzxw")});
    t.Alu(FMAD, t.FinalResult(), {a.Swizzled("yzxw"), b.Swizzled("zxyw"), product});
    // The w of neither source was loaded, so what the FMAD leaves in w means nothing. This move
    // must come after it.
    if (t.WrittenChannels() & kMaskW) {
        t.Move(t.FinalResult().Masked(kMaskW), SValue::Float(1));
    }
    t.StoreDestinationOperand();
}

template <ParallelOp kProduct>
void DecomposeNormalize(CParallelTranslator& t)
{
    const SValue vector = t.LoadSourceOperand(0);
    const SValue scale = t.NewValue();
    // A square is the same with or without a sign, so the length is taken from the unmodified
    // vector, and the modifiers take effect in the last multiplication. (3, 4) has the square 25
    // and the scale 0.2, and becomes (0.6, 0.8).
    t.Alu(kProduct, scale, {vector.Unmodified(), vector.Unmodified()});
    t.MathFunction(FRSQ, scale, {scale});
    t.PrepareDestinations();
    // One scale serves all written channels, also those that the product did not measure, such as
    // z and w for Normalize2.
    t.Alu(FMUL, t.FinalResult(), {vector, scale.Channel(0)});
    t.StoreDestinationOperand();
}

} // namespace

// Chooses a translation without emitting anything. Null tells the caller that the opcode is not
// handled here.
CParallelTranslation FindArithmeticTranslation(const CParallelTranslator& t)
{
    // A move of the time stamp reads it in one instruction; any other loads it as a source of its own.
    if (t.Instruction.Opcode == ILOpcode::Mov && t.Instruction.Sources[0].Is(ILRegisterType::CycleCounter)) {
        return DecomposeCycleCounterRead;
    }
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ILOpcode::Mov:
    case ILOpcode::INeg:           return DecomposeMove;
    case ILOpcode::F32ToF16:       return DecomposeHalfConversion;
    case ILOpcode::F16ToF32:       return DecomposeHalfToFloat;
    case ILOpcode::Frc:            return DecomposeFraction;
    case ILOpcode::GatherChannels: return DecomposeChannelGather;
    case ILOpcode::Dp2:            return DecomposeDotProduct<FDP2, kMaskXY>;
    case ILOpcode::Dp3:            return DecomposeDotProduct<FDP3, kMaskXYZ>;
    case ILOpcode::Dp4:            return DecomposeDotProduct<FDP4, kMaskXYZW>;
    case ILOpcode::DpH:            return DecomposeHomogeneousDotProduct;
    case ILOpcode::Cross:          return DecomposeCrossProduct;
    case ILOpcode::Normalize2:     return DecomposeNormalize<FDP2>;
    case ILOpcode::Normalize3:     return DecomposeNormalize<FDP3>;
    case ILOpcode::Normalize4:     return DecomposeNormalize<FDP4>;
    default:                       return FindDirectRule(t.Instruction.Opcode) ? DecomposeDirectOperation : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
