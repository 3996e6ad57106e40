#include "brisk/codegen/packed_selection.h"

#include "brisk/codegen/selection_table.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <array>
#include <initializer_list>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;
using I = EncoderInstruction;

namespace {

// How a selected instruction takes the operands it is given.
enum class Shape : uint8_t {
    None,          // no entry: a NOP
    Two,           // (a, b)
    One,           // (a)
    WithImmediate, // (a, b, immediate)
    Three,         // (destination, source 1, source 2)
    LegacyTwo,     // three-operand request, legacy form (destination, source 2)
    LegacyShuffle, // (destination, source 2, immediate)
    Call,          // CALL source 1
};

using FormTable = SelectionTable<Shape>;
using FormSelection = SSelection<Shape>;
constexpr uint32_t kTableSize = kQuadOpcodeCount;

constexpr FormTable MakeBinaryTable()
{
    FormTable t{};
    Set(t, {QOP_SWIZZLE}, I::PSHUFD, Shape::WithImmediate);
    Set(t, {QOP_LOAD_FLOAT_AT, QOP_LANE_ARGUMENT, QOP_RESULT}, I::MOVAPS, Shape::Two);
    Set(t, {QOP_LOAD_DOUBLE_AT}, I::MOVAPD, Shape::Two);
    Set(t, {QOP_LOAD_INT_AT}, I::MOV, Shape::Two);
    Set(t, {QOP_MUL}, I::MULPS, Shape::Two);
    Set(t, {QOP_ADD}, I::ADDPS, Shape::Two);
    Set(t, {QOP_DIV}, I::DIVPS, Shape::Two);
    Set(t, {QOP_SQRT}, I::SQRTPS, Shape::Two);
    Set(t, {QOP_RSQ}, I::RSQRTPS, Shape::Two);
    Set(t, {QOP_MIN}, I::MINPS, Shape::Two);
    Set(t, {QOP_MAX}, I::MAXPS, Shape::Two);
    SetRoutineCalls(t, true, Shape::Call);
    Set(t, {QOP_AND, QOP_FABS, QOP_HABS}, I::ANDPS, Shape::Two);
    Set(t, {QOP_FNEG, QOP_HNEG}, I::XORPS, Shape::Two);
    Set(t, {QOP_FABSNEG, QOP_HABSNEG}, I::ORPS, Shape::Two);
    Set(t, {QOP_ISHL}, I::PSLLD, Shape::Two);
    Set(t, {QOP_ISHR}, I::PSRAD, Shape::Two);
    Set(t, {QOP_USHR}, I::PSRLD, Shape::Two);
    Set(t, {QOP_OR}, I::POR, Shape::Two);
    Set(t, {QOP_XOR}, I::PXOR, Shape::Two);
    Set(t, {QOP_IADD}, I::PADDD, Shape::Two);
    Set(t, {QOP_IMUL_WIDE}, I::IMUL, Shape::Two);
    Set(t, {QOP_UMUL_WIDE}, I::MUL, Shape::One);
    Set(t, {QOP_UDIV_PAIR}, I::DIV, Shape::One);
    Set(t, {QOP_IDIV_PAIR}, I::IDIV, Shape::One);
    Set(t, {QOP_IMIN}, I::CMOVL, Shape::Two);
    Set(t, {QOP_IMAX}, I::CMOVNLE, Shape::Two);
    Set(t, {QOP_UMIN}, I::CMOVB, Shape::Two);
    Set(t, {QOP_UMAX}, I::CMOVNBE, Shape::Two);
    Set(t, {QOP_INEG}, I::NEG, Shape::One);
    Set(t, {QOP_EQ}, I::CMPPS_P0, Shape::Two);
    Set(t, {QOP_NE}, I::CMPPS_P4, Shape::Two);
    Set(t, {QOP_GE}, I::CMPPS_P2, Shape::Two); // operands reversed by the caller: b <= a
    Set(t, {QOP_LT}, I::CMPPS_P1, Shape::Two);
    Set(t, {QOP_IEQ, QOP_INE}, I::PCMPEQD, Shape::Two);
    SetRange(t, QOP_IGE, QOP_ULT, I::PCMPGTD, Shape::Two);
    Set(t, {QOP_DMUL}, I::MULPD, Shape::Two);
    Set(t, {QOP_DDIV}, I::DIVPD, Shape::Two);
    Set(t, {QOP_DADD}, I::ADDPD, Shape::Two);
    Set(t, {QOP_DEQ}, I::CMPPD_P0, Shape::Two);
    Set(t, {QOP_DNE}, I::CMPPD_P4, Shape::Two);
    Set(t, {QOP_DLT}, I::CMPPD_P1, Shape::Two);
    Set(t, {QOP_DGE}, I::CMPPD_P2, Shape::Two); // operands reversed by the caller
    Set(t, {QOP_DMIN}, I::MINPD, Shape::Two);
    Set(t, {QOP_DMAX}, I::MAXPD, Shape::Two);
    Set(t, {QOP_DABS}, I::ANDPD, Shape::Two);
    Set(t, {QOP_DNEG}, I::XORPD, Shape::Two);
    Set(t, {QOP_DABSNEG}, I::ORPD, Shape::Two);
    Set(t, {QOP_DSQRT}, I::SQRTPD, Shape::Two);
    return t;
}

constexpr FormTable MakeBinary3Table()
{
    FormTable t{};
    Set(t, {QOP_SWIZZLE}, I::PSHUFD, Shape::LegacyShuffle);
    Set(t, {QOP_LOAD_FLOAT_AT, QOP_LANE_ARGUMENT, QOP_RESULT}, I::MOVAPS, Shape::LegacyTwo);
    Set(t, {QOP_LOAD_DOUBLE_AT}, I::MOVAPD, Shape::LegacyTwo);
    Set(t, {QOP_LOAD_INT_AT}, I::MOV, Shape::LegacyTwo);
    Set(t, {QOP_MUL}, I::VMULPS, Shape::Three);
    Set(t, {QOP_ADD}, I::VADDPS, Shape::Three);
    Set(t, {QOP_DIV}, I::VDIVPS, Shape::Three);
    Set(t, {QOP_SQRT}, I::SQRTPS, Shape::LegacyTwo);
    Set(t, {QOP_RSQ}, I::RSQRTPS, Shape::LegacyTwo);
    Set(t, {QOP_MIN}, I::VMINPS, Shape::Three);
    Set(t, {QOP_MAX}, I::VMAXPS, Shape::Three);
    SetRoutineCalls(t, false, Shape::Call);
    Set(t, {QOP_AND, QOP_FABS, QOP_HABS}, I::VANDPS, Shape::Three);
    Set(t, {QOP_FNEG, QOP_HNEG}, I::VXORPS, Shape::Three);
    Set(t, {QOP_FABSNEG, QOP_HABSNEG}, I::VORPS, Shape::Three);
    Set(t, {QOP_ISHL}, I::VPSLLD, Shape::Three);
    Set(t, {QOP_ISHR}, I::VPSRAD, Shape::Three);
    Set(t, {QOP_USHR}, I::VPSRLD, Shape::Three);
    Set(t, {QOP_OR}, I::VPOR, Shape::Three);
    Set(t, {QOP_XOR}, I::VPXOR, Shape::Three);
    Set(t, {QOP_IADD}, I::VPADDD, Shape::Three);
    Set(t, {QOP_IMUL_WIDE}, I::IMUL, Shape::LegacyTwo);
    Set(t, {QOP_UMUL_WIDE}, I::MUL, Shape::One);
    Set(t, {QOP_UDIV_PAIR}, I::DIV, Shape::One);
    Set(t, {QOP_IDIV_PAIR}, I::IDIV, Shape::One);
    Set(t, {QOP_IMIN}, I::CMOVL, Shape::LegacyTwo);
    Set(t, {QOP_IMAX}, I::CMOVNLE, Shape::LegacyTwo);
    Set(t, {QOP_UMIN}, I::CMOVB, Shape::LegacyTwo);
    Set(t, {QOP_UMAX}, I::CMOVNBE, Shape::LegacyTwo);
    Set(t, {QOP_INEG}, I::NEG, Shape::One);
    Set(t, {QOP_EQ}, I::VCMPPS_P0, Shape::Three);
    Set(t, {QOP_NE}, I::VCMPPS_P4, Shape::Three);
    Set(t, {QOP_GE}, I::VCMPPS_P2, Shape::Three);
    Set(t, {QOP_LT}, I::VCMPPS_P1, Shape::Three);
    Set(t, {QOP_IEQ, QOP_INE}, I::VPCMPEQD, Shape::Three);
    SetRange(t, QOP_IGE, QOP_ULT, I::VPCMPGTD, Shape::Three);
    Set(t, {QOP_DMUL}, I::VMULPD, Shape::Three);
    Set(t, {QOP_DDIV}, I::VDIVPD, Shape::Three);
    Set(t, {QOP_DADD}, I::VADDPD, Shape::Three);
    Set(t, {QOP_DEQ}, I::VCMPPD_P0, Shape::Three);
    Set(t, {QOP_DNE}, I::VCMPPD_P4, Shape::Three);
    Set(t, {QOP_DLT}, I::VCMPPD_P1, Shape::Three);
    Set(t, {QOP_DGE}, I::VCMPPD_P2, Shape::Three);
    Set(t, {QOP_DMIN}, I::VMINPD, Shape::Three);
    Set(t, {QOP_DMAX}, I::VMAXPD, Shape::Three);
    Set(t, {QOP_DABS}, I::VANDPD, Shape::Three);
    Set(t, {QOP_DNEG}, I::VXORPD, Shape::Three);
    Set(t, {QOP_DABSNEG}, I::VORPD, Shape::Three);
    Set(t, {QOP_DSQRT}, I::SQRTPD, Shape::LegacyTwo);
    return t;
}

// The structure-of-arrays form treats the index arithmetic as lane-wise vector operations and has no general-purpose
// multiply or select on a value that lives in a vector register.
constexpr FormTable MakeSoaBinaryTable()
{
    FormTable t = MakeBinaryTable();
    Set(t, {QOP_SOA_IADD, QOP_SOA_IADD_V}, I::PADDD, Shape::Two);
    Set(t, {QOP_SOA_AND, QOP_SOA_AND_V}, I::ANDPS, Shape::Two);
    Set(t, {QOP_SOA_ISHL}, I::PSLLD, Shape::Two);
    t[QOP_IMUL_LO] = {};
    return t;
}

// At level 3 the integer multiplies, min/max and the case compare have their vector forms.
constexpr FormTable MakeSoaBinary3Table()
{
    FormTable t = MakeBinary3Table();
    Set(t, {QOP_SWIZZLE}, I::VPSHUFD, Shape::LegacyShuffle);
    Set(t, {QOP_OR}, I::VORPS, Shape::Three);
    Set(t, {QOP_XOR}, I::VXORPS, Shape::Three);
    Set(t, {QOP_SOA_IADD, QOP_SOA_IADD_V}, I::VPADDD, Shape::Three);
    Set(t, {QOP_SOA_AND, QOP_SOA_AND_V}, I::VANDPS, Shape::Three);
    Set(t, {QOP_SOA_ISHL}, I::VPSLLD, Shape::Three);
    Set(t, {QOP_IMUL_WIDE}, I::VPMULDQ, Shape::Three);
    Set(t, {QOP_IMUL_LO}, I::VPMULLD, Shape::Three);
    Set(t, {QOP_UMUL_WIDE}, I::VPMULUDQ, Shape::Three);
    Set(t, {QOP_IMIN}, I::VPMINSD, Shape::Three);
    Set(t, {QOP_IMAX}, I::VPMAXSD, Shape::Three);
    Set(t, {QOP_UMIN}, I::VPMINUD, Shape::Three);
    Set(t, {QOP_UMAX}, I::VPMAXUD, Shape::Three);
    Set(t, {QOP_CASE}, I::VPSUBD, Shape::Three);
    return t;
}

constexpr FormTable kBinaryTable = MakeBinaryTable();
constexpr FormTable kBinary3Table = MakeBinary3Table();
constexpr FormTable kSoaBinaryTable = MakeSoaBinaryTable();
constexpr FormTable kSoaBinary3Table = MakeSoaBinary3Table();

// Immediate operations: which immediates each takes.
struct SImmediateSelection {
    uint32_t Code;
    I Instruction;
    bool TakesImm8;
    bool TakesImm32;
    bool ThreeOperand; // IMUL dst, dst, imm
};

constexpr SImmediateSelection kImmediateOps[] = {
    {QOP_ISHL, I::PSLLD, true, false, false},    {QOP_ISHR, I::PSRAD, true, false, false},
    {QOP_USHR, I::PSRLD, true, false, false},    {QOP_SOA_IADD, I::ADD, true, true, false},
    {QOP_SOA_AND, I::AND, true, true, false},    {QOP_SOA_ISHL, I::SHL, true, true, false},
    {QOP_IMUL_WIDE, I::IMUL, false, true, true}, {QOP_CASE, I::CMP, true, true, false},
};

// The structure-of-arrays form adds the constant-buffer index arithmetic and keeps no other general-purpose multiply.
constexpr SImmediateSelection kSoaImmediateOps[] = {
    {QOP_ISHL, I::PSLLD, true, false, false},    {QOP_ISHR, I::PSRAD, true, false, false},
    {QOP_USHR, I::PSRLD, true, false, false},    {QOP_SOA_IADD, I::ADD, true, true, false},
    {QOP_SOA_AND, I::AND, true, true, false},    {QOP_SOA_ISHL, I::SHL, true, true, false},
    {QOP_SOA_IADD_V, I::ADD, true, true, false}, {QOP_SOA_AND_V, I::AND, true, true, false},
    {QOP_IMUL_WIDE, I::IMUL, false, true, true}, {QOP_CASE, I::CMP, true, true, false},
};

// A scalar SSE form and its packed counterpart.
struct SFormPair {
    I Scalar;
    I Packed;
};

constexpr SFormPair kSingleForms[] = {
    {I::ADDSS, I::ADDPS},       {I::CVTSI2SS, I::CVTDQ2PS}, {I::CVTTSS2SI, I::CVTTPS2DQ}, {I::MOVSS, I::MOVAPS},
    {I::SUBSS, I::SUBPS},       {I::CMPSS_P0, I::CMPPS_P0}, {I::CMPSS_P1, I::CMPPS_P1},   {I::CMPSS_P3, I::CMPPS_P3},
    {I::CMPSS_P6, I::CMPPS_P6}, {I::CMPSS_P7, I::CMPPS_P7},
};
constexpr SFormPair kDoubleForms[] = {
    {I::ADDSD, I::ADDPD},           {I::CVTSD2SS, I::CVTPD2PS},     {I::CVTSS2SD, I::CVTPS2PD},
    {I::MOVSD_XMM, I::MOVAPD},      {I::SUBSD, I::SUBPD},           {I::CMPSD_XMM_P0, I::CMPPD_P0},
    {I::CMPSD_XMM_P1, I::CMPPD_P1}, {I::CMPSD_XMM_P3, I::CMPPD_P3}, {I::CMPSD_XMM_P6, I::CMPPD_P6},
    {I::CMPSD_XMM_P7, I::CMPPD_P7},
};
constexpr SFormPair kAvxSingleForms[] = {
    {I::ADDSS, I::VADDPS},       {I::SUBSS, I::VSUBPS},       {I::CMPSS_P0, I::VCMPPS_P0}, {I::CMPSS_P1, I::VCMPPS_P1},
    {I::CMPSS_P3, I::VCMPPS_P3}, {I::CMPSS_P6, I::VCMPPS_P6}, {I::CMPSS_P7, I::VCMPPS_P7},
};
constexpr SFormPair kAvxDoubleForms[] = {
    {I::ADDSD, I::VADDPD},           {I::SUBSD, I::VSUBPD},           {I::CMPSD_XMM_P0, I::VCMPPD_P0},
    {I::CMPSD_XMM_P1, I::VCMPPD_P1}, {I::CMPSD_XMM_P3, I::VCMPPD_P3}, {I::CMPSD_XMM_P6, I::VCMPPD_P6},
    {I::CMPSD_XMM_P7, I::VCMPPD_P7},
};

SelectedInstruction EmitNop(WGFShaderCompilerEncoder::IEncoder& encoder)
{
    return encoder.NOP();
}

template <size_t Count>
SelectedInstruction EmitPaired(WGFShaderCompilerEncoder::IEncoder& encoder, const SFormPair (&pairs)[Count],
                               uint32_t form, SelectionOperand a, SelectionOperand b, SelectionOperand c)
{
    for (const SFormPair& pair : pairs) {
        if (Number(pair.Scalar) == form) {
            return encoder.Emit(Number(pair.Packed), a, b, c, nullptr);
        }
    }
    return EmitNop(encoder);
}

SelectedInstruction EmitSelection(WGFShaderCompilerEncoder::IEncoder& encoder, const FormTable& table, uint32_t code,
                                  SelectionOperand destination, SelectionOperand source1, SelectionOperand source2,
                                  SelectionOperand immediate)
{
    const FormSelection selection = code < kTableSize ? table[code] : FormSelection{};
    const uint32_t number = Number(selection.Instruction);
    switch (selection.Form) {
    case Shape::None:
        return EmitNop(encoder);
    case Shape::Two:
        return encoder.Emit(number, destination, source1, nullptr, nullptr);
    case Shape::One:
        return encoder.Emit(number, destination, nullptr, nullptr, nullptr);
    case Shape::WithImmediate:
        return encoder.Emit(number, destination, source1, immediate, nullptr);
    case Shape::Three:
        return encoder.Emit(number, destination, source1, source2, nullptr);
    case Shape::LegacyTwo:
        return encoder.Emit(number, destination, source2, nullptr, nullptr);
    case Shape::LegacyShuffle:
        return encoder.Emit(number, destination, source2, immediate, nullptr);
    case Shape::Call:
        return encoder.Emit(number, source1, nullptr, nullptr, nullptr);
    }
    return EmitNop(encoder);
}

template <size_t Count>
SelectedInstruction EmitImmediateSelection(WGFShaderCompilerEncoder::IEncoder& encoder,
                                           const SImmediateSelection (&ops)[Count], uint32_t code,
                                           SelectionOperand destination, SelectionOperand immediate)
{
    const bool imm8 = WGFShaderCompilerEncoder::IsImm8Operand(immediate);
    const bool imm32 = WGFShaderCompilerEncoder::IsImm32Operand(immediate);
    for (const SImmediateSelection& op : ops) {
        if (op.Code != code || !((imm8 && op.TakesImm8) || (imm32 && op.TakesImm32))) {
            continue;
        }
        if (op.ThreeOperand) {
            return encoder.Emit(Number(op.Instruction), destination, destination, immediate, nullptr);
        }
        return encoder.Emit(Number(op.Instruction), destination, immediate, nullptr, nullptr);
    }
    return EmitNop(encoder);
}

SelectedInstruction EmitBinarySelection(WGFShaderCompilerEncoder::IEncoder& encoder, const FormTable& table,
                                        uint32_t code, SelectionOperand a, SelectionOperand b,
                                        SelectionOperand immediate)
{
    // A routine call takes the routine's address in a.
    if (code < kTableSize && table[code].Form == Shape::Call) {
        return encoder.Emit(Number(I::CALL_NEAR), a, nullptr, nullptr, nullptr);
    }
    return EmitSelection(encoder, table, code, a, b, nullptr, immediate);
}

SelectedInstruction EmitBinary3Selection(WGFShaderCompilerEncoder::IEncoder& encoder, const FormTable& table,
                                         uint32_t level, uint32_t code, SelectionOperand destination,
                                         SelectionOperand source1, SelectionOperand source2, SelectionOperand immediate)
{
    if (level < kAvxLevel) {
        return EmitNop(encoder);
    }
    return EmitSelection(encoder, table, code, destination, source1, source2, immediate);
}

} // namespace

SelectedInstruction SelectPackedImmediateOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code,
                                            SelectionOperand destination, SelectionOperand immediate)
{
    return EmitImmediateSelection(encoder, kImmediateOps, code, destination, immediate);
}

SelectedInstruction SelectPackedBinaryOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code, SelectionOperand a,
                                         SelectionOperand b, SelectionOperand immediate)
{
    return EmitBinarySelection(encoder, kBinaryTable, code, a, b, immediate);
}

SelectedInstruction SelectPackedBinaryOp3(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t code,
                                          SelectionOperand destination, SelectionOperand source1,
                                          SelectionOperand source2, SelectionOperand immediate)
{
    return EmitBinary3Selection(encoder, kBinary3Table, level, code, destination, source1, source2, immediate);
}

SelectedInstruction SelectSoaImmediateOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code,
                                         SelectionOperand destination, SelectionOperand immediate)
{
    return EmitImmediateSelection(encoder, kSoaImmediateOps, code, destination, immediate);
}

SelectedInstruction SelectSoaBinaryOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code, SelectionOperand a,
                                      SelectionOperand b, SelectionOperand immediate)
{
    return EmitBinarySelection(encoder, kSoaBinaryTable, code, a, b, immediate);
}

SelectedInstruction SelectSoaBinaryOp3(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t code,
                                       SelectionOperand destination, SelectionOperand source1, SelectionOperand source2,
                                       SelectionOperand immediate)
{
    return EmitBinary3Selection(encoder, kSoaBinary3Table, level, code, destination, source1, source2, immediate);
}

SelectedInstruction SelectAvxSingleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t form,
                                        SelectionOperand destination, SelectionOperand source1,
                                        SelectionOperand source2)
{
    if (level < kAvxLevel) {
        return EmitNop(encoder);
    }
    return EmitPaired(encoder, kAvxSingleForms, form, destination, source1, source2);
}

SelectedInstruction SelectAvxDoubleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t form,
                                        SelectionOperand destination, SelectionOperand source1,
                                        SelectionOperand source2)
{
    if (level < kAvxLevel) {
        return EmitNop(encoder);
    }
    return EmitPaired(encoder, kAvxDoubleForms, form, destination, source1, source2);
}

SelectedInstruction SelectSingleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t form,
                                     SelectionOperand destination, SelectionOperand source)
{
    return EmitPaired(encoder, kSingleForms, form, destination, source, nullptr);
}

SelectedInstruction SelectDoubleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t form,
                                     SelectionOperand destination, SelectionOperand source)
{
    return EmitPaired(encoder, kDoubleForms, form, destination, source, nullptr);
}

const WGFShaderCompilerEncoder::HelperCallDescriptor* PackedRoutineDescriptor(uint32_t level, uint32_t code)
{
    using WGFShaderCompilerEncoder::HelperCallColumn;
    return WGFShaderCompilerEncoder::FindHelperCallDescriptor(
        level == 1 ? HelperCallColumn::PackedL1 : HelperCallColumn::PackedL23, code);
}

const WGFShaderCompilerEncoder::HelperCallDescriptor* SoaRoutineDescriptor(uint32_t level, uint32_t code)
{
    using WGFShaderCompilerEncoder::HelperCallColumn;
    return WGFShaderCompilerEncoder::FindHelperCallDescriptor(
        level == 1 ? HelperCallColumn::SoaL1 : HelperCallColumn::SoaL23, code);
}

} // namespace WGFShaderCompiler
