#include "brisk/codegen/code_generator.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/shader_context.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

// The sum of an address and an offset, which the builders make without a name of its own.
constexpr uint32_t kAddressSumOpcode = 15;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// The instructions that EmitBinaryByForm and EmitUnaryByForm queue by form number. CMOVBE is one of them, beside
// the JBE it pairs with: the constant-buffer bounds check of a known element selects the zero buffer with it, and
// a NOP in its place would let the read go past the buffer.
constexpr EncoderInstruction kBinaryForms[] = {
    EncoderInstruction::AND,    EncoderInstruction::ANDPS,  EncoderInstruction::CMOVB,   EncoderInstruction::CMOVBE,
    EncoderInstruction::CMOVNB, EncoderInstruction::LEA,    EncoderInstruction::MOV,     EncoderInstruction::MOVAPD,
    EncoderInstruction::MOVAPS, EncoderInstruction::MOVD,   EncoderInstruction::MOVHPS,  EncoderInstruction::MOVSD_XMM,
    EncoderInstruction::MOVSS,  EncoderInstruction::PMULDQ, EncoderInstruction::PMULUDQ, EncoderInstruction::PSLLD,
    EncoderInstruction::SAR,    EncoderInstruction::SHL,    EncoderInstruction::SHR,
};
constexpr EncoderInstruction kUnaryForms[] = {EncoderInstruction::JBE, EncoderInstruction::JNB};
// The shifts by CL share their number with the two-operand shift that follows them.
constexpr EncoderInstruction kShiftByClForms[] = {EncoderInstruction::SAR, EncoderInstruction::SHL,
                                                  EncoderInstruction::SHR};

template <size_t Count>
constexpr bool Lists(const EncoderInstruction (&forms)[Count], uint32_t form)
{
    for (EncoderInstruction listed : forms) {
        if (Form(listed) == form) {
            return true;
        }
    }
    return false;
}

template <uint32_t N>
using Emitter = bool (CodeGenerator<N>::*)(ExpressionQuad*, int32_t);

// The emitter of each quad opcode; the level-specific row (170 to 173) is set where the table is built.
template <uint32_t N>
struct SDispatchTable {
    std::array<Emitter<N>, kQuadOpcodeCount> Emitters{};

    constexpr void Set(uint32_t first, uint32_t last, Emitter<N> emitter)
    {
        for (uint32_t opcode = first; opcode <= last; ++opcode) {
            Emitters[opcode] = emitter;
        }
    }
    constexpr void Set(std::initializer_list<uint32_t> opcodes, Emitter<N> emitter)
    {
        for (uint32_t opcode : opcodes) {
            Emitters[opcode] = emitter;
        }
    }
};

template <uint32_t N>
constexpr SDispatchTable<N> MakeDispatchTable()
{
    using G = CodeGenerator<N>;
    SDispatchTable<N> t;
    t.Set(0, kQuadOpcodeCount - 1, &G::GenerateNothing);
    t.Set({QOP_ADDR_REG}, &G::EmitRegisterFileLoad);
    t.Set({QOP_ADDR_CBUF}, &G::EmitConstantBufferAddress);
    t.Set({kAddressSumOpcode}, &G::EmitAddressSum);
    t.Set({QOP_LD_MS}, &G::EmitStagedViewRoutineCall);
    t.Set({QOP_LD}, &G::EmitViewRoutineCall);
    t.Set({QOP_LANE_ARGUMENT}, &G::EmitScratchStore);
    t.Set({QOP_RESULT}, &G::EmitScratchLoad);
    t.Set({QOP_SAMPLE_D, QOP_SAMPLE, QOP_SAMPLE_L, QOP_SAMPLE_C_LZ, QOP_SAMPLE_C, QOP_GATHER4, QOP_GATHER4_C,
           QOP_GATHER4_PO, QOP_GATHER4_PO_C},
          &G::EmitSampleDispatch);
    t.Set({QOP_RESINFO}, &G::EmitResourceInfo);
    t.Set({QOP_BUFINFO}, &G::EmitBufferInfo);
    t.Set({QOP_EMIT}, &G::EmitGeometryEmit);
    t.Set({QOP_CUT}, &G::EmitGeometryCut);
    t.Set({QOP_MUL, QOP_ADD, QOP_DIV, QOP_EQ, QOP_NE, QOP_LT}, &G::EmitBinaryOperation);
    t.Set({QOP_SQRT}, &G::EmitUnaryOperation);
    t.Set(QOP_ROUND_PI, QOP_ROUND_NI, &G::EmitDirectedRound);
    t.Set({QOP_ROUND_NE}, &G::EmitRoundNearestEven);
    t.Set({QOP_EXP, QOP_LOG, QOP_LOG10, QOP_SIN, QOP_COS, QOP_TAN, QOP_ASIN, QOP_ACOS, QOP_ATAN},
          &G::EmitUnaryRoutineCall);
    t.Set(QOP_DROUND_PI, QOP_DROUND_NE, &G::EmitUnaryRoutineCall);
    t.Set({QOP_DEXP, QOP_DLOG, QOP_DLOG10, QOP_DCOS, QOP_DSIN, QOP_DTAN, QOP_DACOS, QOP_DASIN, QOP_DATAN},
          &G::EmitUnaryRoutineCall);
    t.Set({QOP_RSQ}, &G::EmitReciprocalSqrt);
    t.Set({QOP_MIN, QOP_MAX}, &G::EmitMinMax);
    t.Set({QOP_FRC}, &G::EmitFraction);
    t.Set({QOP_DERIV_RTX, QOP_DERIV_RTY}, &G::EmitDerivative);
    t.Set({QOP_AND, QOP_OR, QOP_XOR, QOP_SOA_IADD, QOP_SOA_AND, QOP_SOA_IADD_V, QOP_SOA_AND_V, QOP_IADD},
          &G::EmitIntegerBinary);
    t.Set({QOP_COUNTBITS}, &G::EmitCountBits);
    t.Set(QOP_FIRSTBIT_LO, QOP_FIRSTBIT_SHI, &G::EmitFirstBit);
    t.Set({QOP_BFREV}, &G::EmitBfrev);
    t.Set({QOP_ISHL, QOP_ISHR, QOP_USHR, QOP_SOA_ISHL}, &G::EmitShift);
    t.Set({QOP_MOVC}, &G::EmitMoveConditional);
    t.Set({QOP_SELECT}, &G::EmitMaskSelect);
    t.Set({QOP_IMUL_LO, QOP_UMUL_LO, QOP_UDIV_QUOT, QOP_IDIV_QUOT}, &G::BindFirstResult);
    t.Set({QOP_IMUL_HI, QOP_UMUL_HI, QOP_UDIV_REM, QOP_IDIV_REM}, &G::BindSecondResult);
    t.Set(QOP_IMIN, QOP_UMAX, &G::EmitIntegerMinMax);
    t.Set({QOP_FABS, QOP_FNEG, QOP_FABSNEG, QOP_HABS, QOP_HNEG, QOP_HABSNEG}, &G::EmitSignMaskOperation);
    t.Set({QOP_FTOI}, &G::EmitFloatToInt);
    t.Set({QOP_ITOF}, &G::EmitIntToFloat);
    t.Set({QOP_FTOU}, &G::EmitFloatToUint);
    t.Set({QOP_UTOF}, &G::EmitUintToFloat);
    t.Set({QOP_F16TOF32}, &G::EmitHalfToFloat);
    t.Set({QOP_F32TOF16}, &G::EmitFloatToHalf);
    t.Set({QOP_GE}, &G::EmitSwappedBinaryOperation);
    t.Set(QOP_IEQ, QOP_ULT, &G::EmitIntegerCompare);
    t.Set(QOP_TEST, QOP_RETURN, &G::EmitConditionTest);
    t.Set({QOP_DISCARD_NZ, QOP_DISCARD_Z}, &G::EmitConditionalClear);
    t.Set({QOP_POW, QOP_DPOW}, &G::EmitBinaryRoutineCall);
    t.Set({QOP_LD_RAW_TRANSPOSED, QOP_DLD_RAW_TRANSPOSED}, &G::EmitIndexedLoad);
    t.Set({QOP_SAMPLE_INFO}, &G::EmitSampleInfo);
    t.Set({QOP_SAMPLE_POS}, &G::EmitSamplePosition);
    t.Set({QOP_LD_RAW, QOP_STORE_RAW}, &G::EmitRawBufferAccess);
    t.Set({QOP_LD_STRUCTURED, QOP_STORE_STRUCTURED}, &G::EmitStructuredBufferAccess);
    t.Set({QOP_LD_UAV_TYPED, QOP_STORE_UAV_TYPED}, &G::EmitTypedUavAccess);
    t.Set({QOP_SYNC}, &G::EmitThreadGroupBarrier);
    t.Set(QOP_ATOMIC, QOP_IMM_ATOMIC_CMP_EXCH_TYPED, &G::EmitMemoryAtomic);
    t.Set({QOP_IMM_ATOMIC_COUNTER}, &G::EmitCounterAtomic);
    t.Set(QOP_DMUL, QOP_DLT, &G::EmitDoubleBinary);
    t.Set({QOP_DGE}, &G::EmitDoubleBinarySwapped);
    t.Set({QOP_DMIN, QOP_DMAX}, &G::EmitDoubleMinMax);
    t.Set(QOP_DABS, QOP_DABSNEG, &G::EmitDoubleSignOp);
    t.Set({QOP_DTOF}, &G::EmitDoubleToFloat);
    t.Set({QOP_FTOD}, &G::EmitFloatToDouble);
    t.Set({QOP_DMOVC}, &G::EmitDoubleMoveConditional);
    t.Set({QOP_DSQRT}, &G::EmitDoubleUnary);
    t.Set({QOP_DFRC}, &G::EmitDoubleFraction);
    if (N >= 2) {
        // SSE4.1 rounds doubles inline; SSE2 calls a routine.
        t.Set(QOP_DROUND_PI, QOP_DROUND_NE, &G::EmitDoubleRound);
    }
    return t;
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::SwitchesPrecision(const ExpressionQuad& quad) const
{
    return FloatControlMode() == PrecisionMode::Switched && IsDoubleOperation(quad.m_Opcode);
}

template <uint32_t N>
void CodeGenerator<N>::GenerateNode(ExpressionQuad* quad, uint8_t flag)
{
    if (!quad || quad->m_Visited) {
        return;
    }
    for (uint32_t i = quad->m_OrderingPredecessors.Count(); i-- > 0;) {
        GenerateNode(quad->m_OrderingPredecessors[i], 0);
    }
    for (uint32_t i = 0; i < quad->m_OperandCount; ++i) {
        GenerateNode(quad->m_Operands[i].Definition, 0);
    }
    for (uint32_t i = quad->m_Dependencies.Count(); i-- > 0;) {
        GenerateNode(quad->m_Dependencies[i], 1);
    }
    if (!quad->m_Visited) {
        GenerateQuad(quad, flag);
    }
    if (quad->m_Visited) {
        GenerateReadyDependents(quad);
    }
}

template <uint32_t N>
void CodeGenerator<N>::GenerateReadyDependents(ExpressionQuad* quad)
{
    PointerList& dependents = quad->m_ReverseDependencies;
    const auto isNeeded = [this](const ExpressionQuad* dependent) {
        return m_CurrentBlock->IsLiveOut(dependent) || !dependent->m_Users.Empty();
    };
    for (uint32_t i = dependents.Count(); i-- > 0;) {
        if (!isNeeded(dependents[i])) {
            dependents.Remove(dependents[i]);
        }
    }
    for (uint32_t i = dependents.Count(); i-- > 0;) {
        if (i < dependents.Count() && isNeeded(dependents[i]) && dependents[i]->AreOperandsReady()) {
            GenerateNode(dependents[i], 0);
        }
    }
}

template <uint32_t N>
void CodeGenerator<N>::GenerateQuad(ExpressionQuad* quad, uint8_t flag)
{
    const bool switchPrecision = SwitchesPrecision(*quad);
    if (switchPrecision) {
        m_Encoder->LDMXCSR(GetMxcsrOperand(kDoublePrecisionWord));
    }
    const bool generated = DispatchQuad(quad, flag);
    quad->SetUnused(generated ? 1 : 0);
    if (switchPrecision) {
        m_Encoder->LDMXCSR(GetMxcsrOperand(kSinglePrecisionWord));
    }
    m_VectorPool.ReleaseAll();
    m_GprPool.ReleaseAll();
}

template <uint32_t N>
bool CodeGenerator<N>::DispatchQuad(ExpressionQuad* quad, uint8_t flag)
{
    static constexpr SDispatchTable<N> kTable = MakeDispatchTable<N>();
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    if (opcode < 0 || opcode >= static_cast<int32_t>(kQuadOpcodeCount)) {
        return GenerateNothing(quad, opcode);
    }
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT:
    case QOP_LOAD_DOUBLE:
    case QOP_LOAD_INT:
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_DOUBLE_AT:
    case QOP_LOAD_INT_AT:
        return EvaluateLeaf(quad, flag);
    case QOP_IDIV_PAIR:
        // The signed division pair has no code of its own in the base; its result quads are never reached here.
        return false;
    default:
        return (this->*kTable.Emitters[quad->m_Opcode])(quad, opcode);
    }
}

template <uint32_t N>
bool CodeGenerator<N>::GenerateNothing(ExpressionQuad*, int32_t)
{
    return true;
}

template <uint32_t N>
QueuedInstruction CodeGenerator<N>::EmitBinaryByForm(uint32_t form, Operand destination, Operand source)
{
    if (!Lists(kBinaryForms, form)) {
        return m_Encoder->NOP();
    }
    if (form == Form(EncoderInstruction::MOVSS) && WGFShaderCompilerEncoder::IsRegisterOperand(destination) &&
        WGFShaderCompilerEncoder::IsRegisterOperand(source)) {
        // A whole-register copy between registers.
        return m_Encoder->MOVAPS(destination, source);
    }
    return m_Encoder->Emit(form, destination, source, nullptr, nullptr);
}

template <uint32_t N>
QueuedInstruction CodeGenerator<N>::EmitUnaryByForm(uint32_t form, Operand operand)
{
    if (Lists(kShiftByClForms, form)) {
        // The count is in CL, which the form names as its second operand.
        return m_Encoder->Emit(form, operand, m_Encoder->Gpr8(Reg::RCX), nullptr, nullptr);
    }
    if (!Lists(kUnaryForms, form)) {
        return m_Encoder->NOP();
    }
    return m_Encoder->Emit(form, operand, nullptr, nullptr, nullptr);
}

template <uint32_t N>
void CodeGenerator<N>::EmitBroadcastShuffle(uint8_t r, uint8_t selector)
{
    m_Encoder->PSHUFD(m_Encoder->Xmm(r), m_Encoder->Xmm(r), m_Encoder->Imm8(selector));
}

template <uint32_t N>
uint32_t CodeGenerator<N>::GetResourceEntryStride()
{
    return m_Bindings->GetScale(ContextBinding::Resources);
}

static_assert(kEmptyResourceEntry == kMaxResources);

// A slot past the last, however far, reads the empty entry after the slots as an unbound slot reads; the 32-bit
// compare and move also clear the upper half that the 64-bit scale reads.
template <uint32_t N>
void CodeGenerator<N>::ScaleResourceIndex(uint8_t index, const uint8_t* exclusion)
{
    const uint8_t limit = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, exclusion);
    m_Encoder->MOV(m_Encoder->Gpr32(limit), m_Encoder->Imm32(kEmptyResourceEntry));
    ClampToLimit(index, limit);
    m_GprPool.Release(limit);
    m_Encoder->IMUL(m_Encoder->Gpr64(index), m_Encoder->Gpr64(index), m_Encoder->Imm32(GetResourceEntryStride()));
}

template <uint32_t N>
uint32_t CodeGenerator<N>::GetConstantBufferSizeStride()
{
    return m_Bindings->GetScale(ContextBinding::ConstantBufferSizes);
}

template <uint32_t N>
uint32_t CodeGenerator<N>::GetLaneIndexMask()
{
    return GetValueLaneCount() - 1;
}

template <uint32_t N>
uint8_t CodeGenerator<N>::GetLaneShift()
{
    return WGFShaderCompilerEncoder::Log2OfPowerOfTwo(GetValueLaneCount());
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
