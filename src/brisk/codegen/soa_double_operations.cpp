// Double precision in the structure-of-arrays form: a value of four lanes takes two registers, lanes 0 and 1 in the
// first and lanes 2 and 3 in the second, so every operation runs once per half. Compares come back as one register of
// four 32-bit lane masks, and the conversions between float and double regroup the halves.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/double_operand_rules.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <array>

namespace WGFShaderCompiler {

namespace {

// Emits vector code for arithmetic, compares, sign changes, conversions, selection, rounding and
// helper calls on values held in register pairs. An emitter loads its sources as pairs, takes over
// the one that the instructions overwrite, and binds the result to the quad: location 0 is the
// lower half, location 1 the upper. Taking over has to come before the write, because the loaded
// register may hold a value that is still needed elsewhere. The template argument N is the
// instruction level: 1 does without ROUNDPD, 2 uses the SSE4.1 forms, and 3 the three-operand AVX
// forms.
constexpr uint32_t kHalves = 2;
// SHUFPS selection of the low words of four 64-bit masks, two from each half.
constexpr uint8_t kLowWordsOfBoth = 0x88;
// PSHUFD selections widening the condition words of lanes 0 and 1, and of lanes 2 and 3, to qword masks.
constexpr uint8_t kWidenConditions[kHalves] = {0x50, 0xFA};
// As a ROUNDPD immediate, 1 rounds toward minus infinity: 2.75 becomes 2 and -0.25 becomes -1.
constexpr uint8_t kRoundDown = 1;
// Words are listed low first, so the odd entries are the high words, whose top bit is the sign of
// the double.
constexpr std::array<uint32_t, 4> kAbsoluteMasks = {0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};
constexpr std::array<uint32_t, 4> kSignMasks = {0, 0x80000000, 0, 0x80000000};
constexpr std::array<uint32_t, 4> kOnes = {0, 0x3FF00000, 0, 0x3FF00000};
// The largest double below 1.0, one step under the value in kOnes; EmitDoubleFraction uses it as
// its cap.
constexpr std::array<uint32_t, 4> kBelowOnes = {0xFFFFFFFF, 0x3FEFFFFF, 0xFFFFFFFF, 0x3FEFFFFF};
// The one-source routines take a double value in XMM0 and XMM1, the two-source ones the second in XMM2 and XMM3.
constexpr uint8_t kFirstArgument[kHalves] = {0, 1};
constexpr uint8_t kSecondArgument[kHalves] = {2, 3};

bool IsNaNFreeDoublePair(const ExpressionQuad* quad)
{
    const OperandRecord* record = ImmediateSourceRecord(quad, 2);
    // The second double, in words 2 and 3, counts only when the record is flagged as a vector. A
    // source that is not an immediate gives false, so the caller then handles NaN at run time.
    return record && !IsNaNDoubleBits(record->Double()) &&
           !(record->VectorFlag != 0 && IsNaNDoubleBits(uint64_t{record->Value[3]} << 32 | record->Value[2]));
}

} // namespace

template <uint32_t N>
void CodeGeneratorSOA<N>::BindDoubleResult(ExpressionQuad* quad, const uint8_t pair[2])
{
    this->m_VectorPool.Bind(pair[0], quad, kAnyComponents, 0);
    this->m_VectorPool.Bind(pair[1], quad, kAnyComponents, 1);
}

template <uint32_t N>
void CodeGeneratorSOA<N>::TakeOverDoubleSource(ExpressionQuad* quad, uint32_t i, uint8_t pair[2])
{
    LoadDoubleSource(pair, quad, i, nullptr);
    for (uint32_t k = 0; k < kHalves; ++k) {
        // The register that Acquire returns replaces the loaded one in the pair, so callers must
        // write through the updated pair.
        pair[k] = this->m_VectorPool.Acquire(pair[k], quad, kAnyComponents);
    }
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleBinary(ExpressionQuad* quad, int32_t opcode)
{
    uint8_t a[2];
    uint8_t b[2];
    // Source 1 is both the first operand and the destination, hence it is taken over, while source
    // 2 is only read.
    TakeOverDoubleSource(quad, 1, a);
    LoadDoubleSource(b, quad, 2, nullptr);
    for (uint32_t k = 0; k < kHalves; ++k) {
        EmitBinaryOp(static_cast<uint32_t>(opcode), this->Vector(a[k]), this->Vector(b[k]));
    }
    // A compare leaves 64-bit masks in both halves. They shrink to one register, so only location
    // 0 is bound.
    if (InRange(static_cast<uint32_t>(opcode), QOP_DEQ, QOP_DGE)) {
        NarrowDoubleMasks(a);
        this->m_VectorPool.Bind(a[0], quad, kAnyComponents, 0);
        return true;
    }
    BindDoubleResult(quad, a);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleBinarySwapped(ExpressionQuad* quad, int32_t opcode)
{
    uint8_t a[2];
    uint8_t b[2];
    LoadDoubleSource(a, quad, 1, nullptr);
    // The operands trade places, so source 2 is the one overwritten. An opcode emitted as
    // less-than thus computes b < a, which answers a > b: for a = 3 and b = 2 the lane gets all
    // ones.
    TakeOverDoubleSource(quad, 2, b);
    for (uint32_t k = 0; k < kHalves; ++k) {
        EmitBinaryOp(static_cast<uint32_t>(opcode), this->Vector(b[k]), this->Vector(a[k]));
    }
    // The result is narrowed unconditionally, so only compare opcodes may be routed through this
    // method.
    NarrowDoubleMasks(b);
    this->m_VectorPool.Bind(b[0], quad, kAnyComponents, 0);
    return true;
}

template <uint32_t N>
void CodeGeneratorSOA<N>::NarrowDoubleMasks(const uint8_t pair[2])
{
    // Both words of a 64-bit compare mask are equal, so the low one is enough. Masks true, false
    // in the first register and true, true in the second become the lanes -1, 0, -1, -1. The
    // result lands in pair[0]; pair[1] is only read.
    this->m_Encoder->SHUFPS(this->Vector(pair[0]), this->Vector(pair[1]), this->m_Encoder->Imm8(kLowWordsOfBoth));
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleUnary(ExpressionQuad* quad, int32_t opcode)
{
    uint8_t a[2];
    TakeOverDoubleSource(quad, 1, a);
    for (uint32_t k = 0; k < kHalves; ++k) {
        // The register serves as source and destination at once, which fits instructions that
        // compute from their second operand alone.
        EmitBinaryOp(static_cast<uint32_t>(opcode), this->Vector(a[k]), this->Vector(a[k]));
    }
    BindDoubleResult(quad, a);
    return true;
}

// The x86 minimum and maximum return their second operand when either one is NaN. A NaN in source
// 1 therefore already yields source 2; a NaN in source 2 needs the replacement below, so that the
// number wins either way. With a = 2 and b = NaN, T1 becomes 2 and the result is 2.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleMinMax(ExpressionQuad* quad, int32_t opcode)
{
    if (this->m_Declarations->GetOptionBits() & FeatureBit::PlainMinMaxRsq) {
        return EmitDoubleBinary(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    uint8_t a[2];
    uint8_t b[2];
    TakeOverDoubleSource(quad, 1, a);
    LoadDoubleSource(b, quad, 2, nullptr);
    // An immediate source 2 without NaN needs neither the replacement nor the two scratch
    // registers.
    const bool nanFree = IsNaNFreeDoublePair(quad);
    const Operand T1 = nanFree ? nullptr : this->Vector(this->m_VectorPool.Allocate());
    const Operand T2 = nanFree ? nullptr : this->Vector(this->m_VectorPool.Allocate());
    for (uint32_t k = 0; k < kHalves; ++k) {
        const Operand A = this->Vector(a[k]);
        const Operand B = this->Vector(b[k]);
        if (!nanFree) {
            // The NaN doubles of source 2 are replaced by source 1's.
            if (N >= 3) {
                // Predicate 3 is "unordered": comparing B with itself gives all ones exactly in
                // the doubles that are NaN. T1 and T2 then merge A under that mask with B outside
                // it.
                e.VCMPPD_P3(T1, B, B);
                e.VANDPD(T2, T1, A);
                e.VANDNPD(T1, T1, B);
            } else {
                e.MOVAPD(T1, B);
                e.CMPPD_P3(T1, T1);
                e.MOVAPD(T2, T1);
                e.ANDPD(T1, A);
                e.ANDNPD(T2, B);
            }
            e.ORPD(T1, T2);
        }
        EmitBinaryOp(static_cast<uint32_t>(opcode), A, nanFree ? B : T1);
    }
    BindDoubleResult(quad, a);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleSignOp(ExpressionQuad* quad, int32_t opcode)
{
    // Every opcode other than QOP_DABS gets the sign mask; the opcode itself decides how the mask
    // is combined with the value.
    const auto& masks = static_cast<uint32_t>(opcode) == QOP_DABS ? kAbsoluteMasks : kSignMasks;
    const Operand mask = this->GetVectorConstant(masks.data(), VectorBits());
    uint8_t a[2];
    TakeOverDoubleSource(quad, 1, a);
    for (uint32_t k = 0; k < kHalves; ++k) {
        EmitBinaryOp(static_cast<uint32_t>(opcode), this->Vector(a[k]), mask);
    }
    BindDoubleResult(quad, a);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleToFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    uint8_t a[2];
    TakeOverDoubleSource(quad, 1, a);
    for (uint32_t k = 0; k < kHalves; ++k) {
        // The two floats land in the low half of the register, so the upper half's pair must still
        // be moved next to the lower one's.
        e.CVTPD2PS(e.Xmm(a[k]), e.Xmm(a[k]));
    }
    e.MOVLHPS(e.Xmm(a[0]), e.Xmm(a[1]));
    this->m_VectorPool.Bind(a[0], quad, kAnyComponents, 0);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitFloatToDouble(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t pair[2] = {this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents),
                             this->m_VectorPool.Allocate()};
    // Lanes 2 and 3 must be copied out first, because the conversion of lanes 0 and 1 overwrites
    // the whole register.
    e.MOVHLPS(e.Xmm(pair[1]), e.Xmm(pair[0]));
    e.CVTPS2PD(e.Xmm(pair[0]), e.Xmm(pair[0]));
    e.CVTPS2PD(e.Xmm(pair[1]), e.Xmm(pair[1]));
    BindDoubleResult(quad, pair);
    return true;
}

// Picks source 2 where the condition is nonzero and source 3 where it is zero, without a branch.
// For condition lanes 5 and 0, the first half's mask is zero, then all ones, so double 0 comes
// from source 2 and double 1 from source 3.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    uint8_t f[2];
    TakeOverDoubleSource(quad, 3, f);
    const Operand condition = e.Xmm(LoadSourceToVector(quad, 1));
    uint8_t s[2];
    LoadDoubleSource(s, quad, 2, nullptr);
    const uint8_t t[2] = {this->m_VectorPool.Allocate(), this->m_VectorPool.Allocate()};
    for (uint32_t k = 0; k < kHalves; ++k) {
        const Operand T = e.Xmm(t[k]);
        // Both choices share one register here. The masking below would overwrite source 2 through
        // f[k] and lose the doubles whose condition is nonzero, so the value is simply copied.
        if (s[k] == f[k]) {
            e.MOVAPD(T, e.Xmm(s[k]));
            continue;
        }
        // T is all ones in the doubles whose condition is zero.
        e.PXOR(T, T);
        // This is an integer compare, so any set bit makes a condition true, even the bit pattern
        // of -0.0.
        e.PCMPEQD(T, condition);
        e.PSHUFD(T, T, e.Imm8(kWidenConditions[k]));
        e.PAND(e.Xmm(f[k]), T);
        e.PANDN(T, e.Xmm(s[k]));
        e.POR(T, e.Xmm(f[k]));
    }
    BindDoubleResult(quad, t);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleRound(ExpressionQuad* quad, int32_t opcode)
{
    // ROUNDPD needs SSE4.1, so level 1 falls back to the base class.
    if (N < 2) {
        return CodeGenerator<N>::EmitDoubleRound(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    uint8_t a[2];
    TakeOverDoubleSource(quad, 1, a);
    for (uint32_t k = 0; k < kHalves; ++k) {
        e.ROUNDPD(this->Vector(a[k]), this->Vector(a[k]),
                  e.Imm8(DoubleRoundingImmediate(static_cast<uint32_t>(opcode))));
    }
    BindDoubleResult(quad, a);
    return true;
}

// Computes x - floor(x) and keeps the result below 1. For x = -1e-20 the floor is -1 and the
// difference rounds to exactly 1.0, which is then replaced by the largest double below 1.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleFraction(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (N == 1) {
        uint8_t a[2];
        TakeOverDoubleSource(quad, 1, a);
        for (uint32_t k = 0; k < kHalves; ++k) {
            this->EmitFloorFractionWithoutRounding(a[k]);
        }
        BindDoubleResult(quad, a);
        return true;
    }
    // The SSE4.1 BLENDVPD reads its mask from XMM0 implicitly, so level 2 must have Z there. It is
    // reserved before the source is loaded; the AVX form names its mask and takes any register.
    const uint8_t z = this->m_VectorPool.Allocate(nullptr, 0, N == 2 ? 0 : Reg::None);
    const Operand Z = this->Vector(z);
    const Operand one = this->GetVectorConstant(kOnes.data(), N >= 3 ? VectorBits() : 128);
    const Operand below1 = this->GetVectorConstant(kBelowOnes.data(), N >= 3 ? VectorBits() : 128);
    uint8_t a[2];
    TakeOverDoubleSource(quad, 1, a);
    uint8_t t[2];
    for (uint32_t k = 0; k < kHalves; ++k) {
        t[k] = this->m_VectorPool.Allocate();
        const Operand A = this->Vector(a[k]);
        const Operand T = this->Vector(t[k]);
        if (N == 2) {
            e.MOVAPD(T, A);
            e.ROUNDPD(A, A, e.Imm8(kRoundDown));
            e.SUBPD(T, A);
            e.MOVAPD(Z, T);
            // Predicate 0 is "equal": only a fraction that came out as exactly 1.0 is replaced.
            e.CMPPD_P0(Z, one);
            e.BLENDVPD(T, below1);
        } else {
            e.VROUNDPD(T, A, e.Imm8(kRoundDown));
            e.SUBPD(A, T);
            e.VCMPPD_P0(Z, A, one);
            e.VBLENDVPD(T, A, below1, Z);
        }
    }
    BindDoubleResult(quad, t);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleRoutineCall(ExpressionQuad* quad, int32_t opcode)
{
    EmitDoubleRoutineCallOf(quad, opcode, 1);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitDoubleRoutineCall2(ExpressionQuad* quad, int32_t opcode)
{
    EmitDoubleRoutineCallOf(quad, opcode, 2);
    return true;
}

// The routine takes each double source in a pair of registers and answers in XMM0 and XMM1. Its frame reserves the
// 32-byte home area, which a routine of the Windows convention may use, whatever its argument count.
template <uint32_t N>
void CodeGeneratorSOA<N>::EmitDoubleRoutineCallOf(ExpressionQuad* quad, int32_t opcode, uint32_t sources)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    // The descriptor is dereferenced at once, so only opcodes that have a routine may be sent
    // here.
    const WGFShaderCompilerEncoder::HelperCallDescriptor& routine =
        *GetRoutineDescriptor(static_cast<uint32_t>(opcode));
    const uint8_t* const required[2] = {kFirstArgument, kSecondArgument};
    for (uint32_t i = 1; i <= sources; ++i) {
        uint8_t pair[2];
        // Sources are numbered from 1 and the table has two entries, so sources must be 1 or 2.
        LoadDoubleSource(pair, quad, i, required[i - 1]);
        // The routine overwrites its arguments: a value still needed afterwards is kept elsewhere.
        for (uint32_t k = 0; k < kHalves; ++k) {
            vectors.Detach(pair[k], quad);
        }
    }
    // Values in registers that the descriptor marks have to leave them before the call is emitted.
    vectors.EvictMarked(routine, quad);
    this->m_GprPool.EvictMarked(routine, quad);
    const uint32_t frame = this->EmitOutsideCallReserve(0);
    e.CALL_NEAR(e.AbsoluteTarget64(reinterpret_cast<uint64_t>(routine.routine)));
    this->EmitOutsideCallRelease(frame);
    for (uint32_t k = 0; k < kHalves; ++k) {
        // The answer arrives in the registers that held the first argument; they are claimed in
        // the pool before the result is bound to them.
        vectors.Take(kFirstArgument[k]);
    }
    BindDoubleResult(quad, kFirstArgument);
}

// The members are defined in this source and not in a header, so each level must be instantiated
// here for other sources to link against them.
template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
