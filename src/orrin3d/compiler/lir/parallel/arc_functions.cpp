#include "orrin3d/compiler/lir/parallel/arc_functions.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

// Polynomials, lowest power first. atan z = P(z) / Q(z) on [0, 1], and acos(1 - w) = R(w) / sqrt(2 w).
constexpr float kP[] = {1e-14f, 1, 0.63693f, 0.787997f, 0.185696f};
constexpr float kQ[] = {1, 0.636918f, 1.12158f, 0.395889f, 0.182569f, -0.0149145f, 0.00202308f, -0.000121387f};
constexpr float kR[] = {-7.239284e-06f, 2.0002916f, 0.16391061f, 0.047654245f, -0.005516444f, 0.015098966f};

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415925f;
// Where the arc cosine's series stops. Its constant term is negative, so that nearer 1, for w below 61 units of
// 2^-24, R(w) is negative too and the angle would fall below 0, or for negative x rise above pi: from there on the
// angle is 0, or pi.
constexpr float kSeriesMagnitudeLimit = 1.0f - 60.0f / (1 << 24);

class CArcEmitter : CParallelEmitter {
public:
    CArcEmitter(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context)
        : CParallelEmitter(instruction, context), m_Flag(instruction.FlagDestination().Value()), m_X(Source(0).As(F)),
          m_Result(Destination().Mask(kMaskXYZW).As(F))
    {
    }

    void EmitArcTangent()
    {
        const SEUOperand z = Work(6), z2 = Work(0), z4 = Work(2), a = Work(1), b = Work(3), q = Work(5);
        Step(Mov, z, m_X.Negate(false).Abs());
        Compare(z, EUCondition::Greater, 1);
        Emit(InPlace(EUMathFunction::Reciprocal, z).Predicate(m_Flag));
        Step(Mul, z2, z, z);

        Linear(a, z, &kQ[6]);
        Linear(b, z, &kQ[2], Load::StrideOne);
        Step(Mul, z4, z2, z2);
        Linear(kSum, z, &kQ[4], Load::StrideOne);
        Step(Mac, a, a, z2);
        Linear(kSum, z, &kQ[0]);
        Step(Mac, kSum, b, z2);
        Step(Mac, q, a, z4);
        Emit(InPlace(EUMathFunction::Reciprocal, q));

        Linear(a, z, &kP[2]);
        Linear(kSum, z, &kP[0]);
        Step(Mac, kSum, a, z2);
        Step(Mac, b, z4, ImmF(kP[4]));
        Step(Mul, m_Result, b, q);

        Step(Add, z, -m_Result, ImmF(kHalfPi));
        Emit(Vector(Mov, m_Result, z).Predicate(m_Flag));
        Compare(m_X, EUCondition::LessEqual, 0);
        Emit(Vector(Mov, m_Result, -m_Result).Predicate(m_Flag));
        Saturate();
    }

    void EmitArcCosine()
    {
        const SEUOperand w = Work(7), w2 = Work(0), w4 = Work(2), a = Work(1), b = Work(3), root = Work(5);
        const SEUOperand signs = Work(4).As(UW);
        const SEUOperand magnitude = m_X.Negate(false).Abs();
        Compare(m_X, EUCondition::LessEqual, 0);
        EmitNoMask(Mov, 1, signs, FlagRegister(m_Flag));

        Compare(magnitude, EUCondition::Less, kSeriesMagnitudeLimit);
        m_OnFlag = true;
        Step(Add, w, -magnitude, ImmF(1));
        Step(Mul, w2, w, w);
        Linear(a, w, &kR[2]);
        Step(Mul, w4, w2, w2);
        Linear(b, w, &kR[4], Load::StrideOne);
        Linear(kSum, w, &kR[0], Load::StrideOne);
        Step(Mac, kSum, a, w2);
        Step(Mac, a, b, w4);
        Step(Mul, root, w, ImmF(2));
        Emit(InPlace(EUMathFunction::Sqrt, root).Predicate(m_Flag));
        Emit(InPlace(EUMathFunction::Reciprocal, root).Predicate(m_Flag));
        Step(Mul, m_Result, a, root);
        Emit(Vector(Mov, m_Result, ImmF(0)).Predicate(m_Flag, true).Set(EUField::SrcVerticalStride, 1));

        EmitNoMask(Mov, 1, FlagRegister(m_Flag), signs);
        Step(Add, m_Result, -m_Result, ImmF(kPi));
        Saturate();
    }

private:
    static constexpr SEUOperand kSum = Acc().As(F);

    SEUOperand Work(uint32_t component) const { return Register(m_Instruction.Destination(1).Value(component)).As(F); }

    void Step(EUOpcode opcode, const std::same_as<SEUOperand> auto&... operands) const
    {
        CEUInstructionEncoder step = Vector(opcode, operands...);
        Emit(m_OnFlag ? step.Predicate(m_Flag) : step);
    }

    // Some coefficient loads, and the arc cosine's 0 where its series does not reach, carry a vertical stride of 1 in
    // the region field of their immediate source. The processor reads no region for an immediate, but the words of
    // these kernels are fixed to the bit all the same.
    enum class Load : uint8_t { Plain, StrideOne };

    // Two neighbouring terms of a polynomial.
    void Linear(const SEUOperand& result, const SEUOperand& variable, const float* coefficients,
                Load load = Load::Plain) const
    {
        CEUInstructionEncoder move = Vector(Mov, kSum, ImmF(coefficients[0]));
        if (load == Load::StrideOne) {
            move.Set(EUField::SrcVerticalStride, 1);
        }
        Emit(m_OnFlag ? move.Predicate(m_Flag) : move);
        Step(Mac, result, variable, ImmF(coefficients[1]));
    }

    void Compare(const SEUOperand& value, EUCondition condition, float limit) const
    {
        Emit(IntoFlag(Vector(Cmp, Null().As(F), value, ImmF(limit)), condition, m_Flag));
    }

    CEUInstructionEncoder InPlace(EUMathFunction function, const SEUOperand& value) const
    {
        return Align1(Math, Width(), OwnHalf(), value, value, Null().As(F)).Function(function);
    }

    void Saturate() const
    {
        if (m_Instruction.Destination().Saturate) {
            Emit(Vector(Mov, m_Result, m_Result).Saturate());
        }
    }

    ValueNumber m_Flag;
    SEUOperand m_X;
    SEUOperand m_Result;
    bool m_OnFlag = false; // whether steps run only where the last comparison held
};

} // namespace

void EmitArcCosine(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context)
{
    CArcEmitter(instruction, context).EmitArcCosine();
}

void EmitArcTangent(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context)
{
    CArcEmitter(instruction, context).EmitArcTangent();
}

} // namespace Orrin3D
