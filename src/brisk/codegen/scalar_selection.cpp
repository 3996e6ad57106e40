// The scalar form's instruction selection: for a quad operation code, or the encoder form of a scalar SSE
// instruction, the one x86 instruction that does it on one value. Each call queues exactly one instruction; a code
// that a table does not list queues a NOP. Nothing here allocates a register or reads a quad.
#include "brisk/codegen/code_generator_scalar.h"

#include "brisk/codegen/selection_table.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

#include <array>
#include <initializer_list>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;
using I = EncoderInstruction;

namespace {

// How a selected instruction takes its operands.
enum class Shape : uint8_t {
    None,        // no entry: a NOP
    Two,         // (d, s)
    One,         // (d)
    OneOrTwo,    // (d, s), or the one-operand EDX:EAX multiply (d) when s is absent
    Shift,       // (d, s), or the shift by CL when s is absent
    MoveSingle,  // MOVAPS between two registers, else MOVSS
    Call,        // CALL of the routine address in d (two-operand table) or source 1 (three-operand table)
    Three,       // (d, s1, s2)
    LegacyTwo,   // three-operand request, two-operand form (d, s2)
    LegacyShift, // (d, s2), or the shift by CL when s2 is absent
};

using FormTable = SelectionTable<Shape>;
using FormSelection = SSelection<Shape>;

// The integer rows that both tables share; the three-operand table takes source 2 for them.
constexpr void SetIntegerRows(FormTable& t, Shape two, Shape shift)
{
    Set(t, {QOP_LOAD_INT_AT, QOP_LANE_ARGUMENT, QOP_RESULT}, I::MOV, two);
    Set(t, {QOP_AND}, I::AND, two);
    Set(t, {QOP_ISHL}, I::SHL, shift);
    Set(t, {QOP_ISHR}, I::SAR, shift);
    Set(t, {QOP_USHR}, I::SHR, shift);
    Set(t, {QOP_NOT}, I::NOT, Shape::One);
    Set(t, {QOP_OR}, I::OR, two);
    Set(t, {QOP_XOR}, I::XOR, two);
    Set(t, {QOP_IADD}, I::ADD, two);
    Set(t, {QOP_UMUL_WIDE}, I::MUL, Shape::One);
    Set(t, {QOP_UDIV_PAIR}, I::DIV, Shape::One);
    Set(t, {QOP_IDIV_PAIR}, I::IDIV, Shape::One);
    Set(t, {QOP_IMIN, QOP_ILT}, I::CMOVL, two);
    Set(t, {QOP_IMAX}, I::CMOVNLE, two);
    Set(t, {QOP_UMIN, QOP_ULT}, I::CMOVB, two);
    Set(t, {QOP_UMAX}, I::CMOVNBE, two);
    Set(t, {QOP_INEG}, I::NEG, Shape::One);
    Set(t, {QOP_IEQ}, I::CMOVZ, two);
    Set(t, {QOP_INE}, I::CMOVNZ, two);
    Set(t, {QOP_IGE}, I::CMOVNL, two);
    Set(t, {QOP_UGE}, I::CMOVNB, two);
}

constexpr FormTable MakeBinaryTable()
{
    FormTable t{};
    SetIntegerRows(t, Shape::Two, Shape::Shift);
    Set(t, {QOP_LOAD_FLOAT_AT}, I::MOVSS, Shape::MoveSingle);
    Set(t, {QOP_LOAD_DOUBLE_AT}, I::MOVSD_XMM, Shape::Two);
    Set(t, {QOP_MUL}, I::MULSS, Shape::Two);
    Set(t, {QOP_ADD}, I::ADDSS, Shape::Two);
    Set(t, {QOP_DIV}, I::DIVSS, Shape::Two);
    Set(t, {QOP_SQRT}, I::SQRTSS, Shape::Two);
    Set(t, {QOP_RSQ}, I::RSQRTSS, Shape::Two);
    Set(t, {QOP_MIN}, I::MINSS, Shape::Two);
    Set(t, {QOP_MAX}, I::MAXSS, Shape::Two);
    SetRoutineCalls(t, true, Shape::Call);
    Set(t, {QOP_COUNTBITS}, I::POPCNT, Shape::Two);
    Set(t, {QOP_IMUL_WIDE}, I::IMUL, Shape::OneOrTwo);
    Set(t, {QOP_FABS, QOP_HABS}, I::ANDPS, Shape::Two);
    Set(t, {QOP_FNEG, QOP_HNEG}, I::XORPS, Shape::Two);
    Set(t, {QOP_FABSNEG, QOP_HABSNEG}, I::ORPS, Shape::Two);
    // GE is less-or-equal with the sources exchanged by its emitter.
    Set(t, {QOP_EQ}, I::CMPSS_P0, Shape::Two);
    Set(t, {QOP_NE}, I::CMPSS_P4, Shape::Two);
    Set(t, {QOP_GE}, I::CMPSS_P2, Shape::Two);
    Set(t, {QOP_LT}, I::CMPSS_P1, Shape::Two);
    Set(t, {QOP_DMUL}, I::MULSD, Shape::Two);
    Set(t, {QOP_DDIV}, I::DIVSD, Shape::Two);
    Set(t, {QOP_DADD}, I::ADDSD, Shape::Two);
    Set(t, {QOP_DEQ}, I::CMPSD_XMM_P0, Shape::Two);
    Set(t, {QOP_DNE}, I::CMPSD_XMM_P4, Shape::Two);
    Set(t, {QOP_DLT}, I::CMPSD_XMM_P1, Shape::Two);
    Set(t, {QOP_DGE}, I::CMPSD_XMM_P2, Shape::Two);
    Set(t, {QOP_DMIN}, I::MINSD, Shape::Two);
    Set(t, {QOP_DMAX}, I::MAXSD, Shape::Two);
    Set(t, {QOP_DABS}, I::ANDPD, Shape::Two);
    Set(t, {QOP_DNEG}, I::XORPD, Shape::Two);
    Set(t, {QOP_DABSNEG}, I::ORPD, Shape::Two);
    Set(t, {QOP_DSQRT}, I::SQRTSD, Shape::Two);
    return t;
}

constexpr FormTable MakeBinary3Table()
{
    FormTable t{};
    SetIntegerRows(t, Shape::LegacyTwo, Shape::LegacyShift);
    Set(t, {QOP_LOAD_FLOAT_AT}, I::MOVSS, Shape::LegacyTwo);
    Set(t, {QOP_LOAD_DOUBLE_AT}, I::MOVSD_XMM, Shape::LegacyTwo);
    Set(t, {QOP_MUL}, I::VMULSS, Shape::Three);
    Set(t, {QOP_ADD}, I::VADDSS, Shape::Three);
    Set(t, {QOP_DIV}, I::VDIVSS, Shape::Three);
    Set(t, {QOP_SQRT}, I::VSQRTSS, Shape::Three);
    Set(t, {QOP_RSQ}, I::VRSQRTSS, Shape::Three);
    Set(t, {QOP_MIN}, I::VMINSS, Shape::Three);
    Set(t, {QOP_MAX}, I::VMAXSS, Shape::Three);
    SetRoutineCalls(t, false, Shape::Call);
    Set(t, {QOP_IMUL_WIDE}, I::IMUL, Shape::LegacyTwo);
    Set(t, {QOP_FABS, QOP_HABS}, I::VANDPS, Shape::Three);
    Set(t, {QOP_FNEG, QOP_HNEG}, I::VXORPS, Shape::Three);
    Set(t, {QOP_FABSNEG, QOP_HABSNEG}, I::VORPS, Shape::Three);
    Set(t, {QOP_EQ}, I::VCMPSS_P0, Shape::Three);
    Set(t, {QOP_NE}, I::VCMPSS_P4, Shape::Three);
    Set(t, {QOP_GE}, I::VCMPSS_P2, Shape::Three);
    Set(t, {QOP_LT}, I::VCMPSS_P1, Shape::Three);
    Set(t, {QOP_DMUL}, I::VMULSD, Shape::Three);
    Set(t, {QOP_DDIV}, I::VDIVSD, Shape::Three);
    Set(t, {QOP_DADD}, I::VADDSD, Shape::Three);
    Set(t, {QOP_DEQ}, I::VCMPSD_P0, Shape::Three);
    Set(t, {QOP_DNE}, I::VCMPSD_P4, Shape::Three);
    Set(t, {QOP_DLT}, I::VCMPSD_P1, Shape::Three);
    Set(t, {QOP_DGE}, I::VCMPSD_P2, Shape::Three);
    Set(t, {QOP_DMIN}, I::VMINSD, Shape::Three);
    Set(t, {QOP_DMAX}, I::VMAXSD, Shape::Three);
    Set(t, {QOP_DABS}, I::VANDPD, Shape::Three);
    Set(t, {QOP_DNEG}, I::VXORPD, Shape::Three);
    Set(t, {QOP_DABSNEG}, I::VORPD, Shape::Three);
    Set(t, {QOP_DSQRT}, I::SQRTSD, Shape::LegacyTwo);
    return t;
}

constexpr FormTable kBinaryTable = MakeBinaryTable();
constexpr FormTable kBinary3Table = MakeBinary3Table();

// The immediate forms: every row takes an 8- or a 32-bit immediate (a shift count is always passed as 8 bits).
struct SImmediateSelection {
    uint32_t Code;
    I Instruction;
};

constexpr SImmediateSelection kImmediateOps[] = {
    {QOP_AND, I::AND}, {QOP_ISHL, I::SHL}, {QOP_ISHR, I::SAR}, {QOP_USHR, I::SHR},
    {QOP_OR, I::OR},   {QOP_XOR, I::XOR},  {QOP_IADD, I::ADD}, {QOP_CASE, I::CMP},
};

// A scalar SSE form and its three-operand counterpart.
struct SFormPair {
    I Form;
    I Avx;
};

constexpr SFormPair kSingleForms[] = {
    {I::ADDSS, I::VADDSS},       {I::SUBSS, I::VSUBSS},       {I::CMPSS_P0, I::VCMPSS_P0}, {I::CMPSS_P1, I::VCMPSS_P1},
    {I::CMPSS_P3, I::VCMPSS_P3}, {I::CMPSS_P6, I::VCMPSS_P6}, {I::CMPSS_P7, I::VCMPSS_P7}, {I::CVTSI2SS, I::NOP},
    {I::CVTTSS2SI, I::NOP},      {I::MOVSS, I::NOP},
};
constexpr SFormPair kDoubleForms[] = {
    {I::ADDSD, I::VADDSD},           {I::SUBSD, I::VSUBSD},           {I::CMPSD_XMM_P0, I::VCMPSD_P0},
    {I::CMPSD_XMM_P1, I::VCMPSD_P1}, {I::CMPSD_XMM_P3, I::VCMPSD_P3}, {I::CMPSD_XMM_P6, I::VCMPSD_P6},
    {I::CMPSD_XMM_P7, I::VCMPSD_P7}, {I::CVTSD2SS, I::NOP},           {I::CVTSS2SD, I::NOP},
    {I::MOVSD_XMM, I::NOP},
};

// A shift without a count operand shifts by CL.
constexpr uint8_t kCountRegister = 1;

bool BothRegisters(Operand a, Operand b)
{
    return WGFShaderCompilerEncoder::IsRegisterOperand(a) && WGFShaderCompilerEncoder::IsRegisterOperand(b);
}

QueuedInstruction EmitSelection(WGFShaderCompilerEncoder::IEncoder& e, const FormTable& table, uint32_t code, Operand d,
                                Operand s1, Operand s2)
{
    const FormSelection selection = code < kQuadOpcodeCount ? table[code] : FormSelection{};
    const uint32_t number = Number(selection.Instruction);
    switch (selection.Form) {
    case Shape::None:
        break;
    case Shape::Two:
        return e.Emit(number, d, s1, nullptr, nullptr);
    case Shape::One:
        return e.Emit(number, d, nullptr, nullptr, nullptr);
    case Shape::OneOrTwo:
        return e.Emit(number, d, s1, nullptr, nullptr);
    case Shape::Shift:
        return e.Emit(number, d, s1 ? s1 : e.Gpr8(kCountRegister), nullptr, nullptr);
    case Shape::MoveSingle:
        return BothRegisters(d, s1) ? e.MOVAPS(d, s1) : e.MOVSS(d, s1);
    case Shape::Call:
        return e.Emit(number, s1, nullptr, nullptr, nullptr);
    case Shape::Three:
        return e.Emit(number, d, s1, s2, nullptr);
    case Shape::LegacyTwo:
        return e.Emit(number, d, s2, nullptr, nullptr);
    case Shape::LegacyShift:
        return e.Emit(number, d, s2 ? s2 : e.Gpr8(kCountRegister), nullptr, nullptr);
    }
    return e.NOP();
}

// The form itself (two operands) or its three-operand counterpart; an unlisted form is a NOP.
template <size_t Count>
QueuedInstruction EmitForm(WGFShaderCompilerEncoder::IEncoder& e, const SFormPair (&pairs)[Count], uint32_t form,
                           bool avx, Operand d, Operand s1, Operand s2)
{
    for (const SFormPair& pair : pairs) {
        if (Number(pair.Form) != form) {
            continue;
        }
        if (avx) {
            return pair.Avx == I::NOP ? e.NOP() : e.Emit(Number(pair.Avx), d, s1, s2, nullptr);
        }
        if (pair.Form == I::MOVSS && BothRegisters(d, s1)) {
            return e.MOVAPS(d, s1);
        }
        return e.Emit(form, d, s1, nullptr, nullptr);
    }
    return e.NOP();
}

} // namespace

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitImmediateOp(uint32_t code, Operand destination, Operand immediate)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (!WGFShaderCompilerEncoder::IsImmediateOperand(immediate)) {
        return e.NOP();
    }
    for (const SImmediateSelection& op : kImmediateOps) {
        if (op.Code == code) {
            return e.Emit(Number(op.Instruction), destination, immediate, nullptr, nullptr);
        }
    }
    return e.NOP();
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand)
{
    // A routine call takes the routine's address in the first operand.
    const bool call = code < kQuadOpcodeCount && kBinaryTable[code].Form == Shape::Call;
    return EmitSelection(*this->m_Encoder, kBinaryTable, code, a, call ? a : b, nullptr);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitBinaryOp3(uint32_t code, Operand destination, Operand source1,
                                                        Operand source2, Operand)
{
    if (N < kAvxLevel) {
        return this->m_Encoder->NOP();
    }
    return EmitSelection(*this->m_Encoder, kBinary3Table, code, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitAvxSingleForm(uint32_t form, Operand destination, Operand source1,
                                                            Operand source2)
{
    if (N < kAvxLevel) {
        return this->m_Encoder->NOP();
    }
    return EmitForm(*this->m_Encoder, kSingleForms, form, true, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitSingleForm(uint32_t form, Operand destination, Operand source)
{
    return EmitForm(*this->m_Encoder, kSingleForms, form, false, destination, source, nullptr);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitAvxDoubleForm(uint32_t form, Operand destination, Operand source1,
                                                            Operand source2)
{
    if (N < kAvxLevel) {
        return this->m_Encoder->NOP();
    }
    return EmitForm(*this->m_Encoder, kDoubleForms, form, true, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorScalar<N>::EmitDoubleForm(uint32_t form, Operand destination, Operand source)
{
    return EmitForm(*this->m_Encoder, kDoubleForms, form, false, destination, source, nullptr);
}

template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
