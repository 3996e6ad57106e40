// The address of a constant-buffer element whose element or buffer number is computed. An element past the buffer's
// limit, a negative one, and a buffer number of 15 or more give the context's zero buffer instead, so that a shader
// never reads outside what was bound. Elements are 16 bytes; the immediate constant buffer is widened to one row per
// lane in the forms that run several lanes.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/lane_addresses.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kConstantBufferSlots = 15;
constexpr uint32_t kElementBytes = 16;
constexpr uint8_t kElementShift = 4;
constexpr uint32_t kXmmBits = 128;
// Scale codes of an address: 2, 8.
constexpr uint32_t kTimes2 = 1;
constexpr uint32_t kTimes8 = 3;
// The lane masks widened to qwords: words 1 and 3 to both halves, words 0 and 2 to both halves.
constexpr uint8_t kOddWordsToQwords = 0xF5;
constexpr uint8_t kEvenWordsToQwords = 0xA0;
constexpr uint8_t kLowQwordToBoth = 0x44;
constexpr std::array<uint32_t, 4> kEvenWords = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0};

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitConstantBufferAddress(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool icb = NamesImmediateConstantBuffer(quad);
    const OperandRecord* bufferRecord = icb ? nullptr : ImmediateSourceRecord(quad, 3);
    const OperandRecord* elementRecord = ImmediateSourceRecord(quad, 2);
    // A register that a move filled with a literal holds one element index in each component; the read names one.
    const uint32_t element = elementRecord ? ImmediateWord(*elementRecord, GetSourceComponent(quad, 2)) : 0;
    const uint32_t label = NewLabel();
    const uint8_t r = m_GprPool.Allocate(quad, 1);
    const Operand R = e.Gpr64(r);
    const uint8_t t = m_GprPool.Allocate();
    const Operand T = e.Gpr64(t);
    const uint32_t buffer = bufferRecord ? bufferRecord->Value[0] : 0;
    uint8_t b = Reg::None;
    Operand limit = nullptr;
    if (icb) {
        limit = e.Imm32(m_Declarations->GetImmediateConstantBufferSize() >> kElementShift);
    } else if (bufferRecord) {
        limit = GetConstantBufferSizeOperand(buffer, 32);
    } else {
        b = LoadComponentToGpr(quad, 3);
        limit = GetConstantBufferSizeScaledOperand(b, t, 32);
    }
    // The immediate constant buffer holds a row of each lane per element.
    const uint32_t icbRowBytes = kElementBytes * GetValueLaneCount();
    const Operand zero = GetZeroBufferOperand(64);
    // An index that a register holds may still be known here, through the move that made it: the label is bound
    // whenever a test jumps to it, not only when an index is computed.
    bool jumps = false;
    const auto outOfRangeWhen = [&](EncoderInstruction move, EncoderInstruction jump) {
        EmitBinaryByForm(Form(move), R, zero);
        EmitUnaryByForm(Form(jump), e.JumpLabel(static_cast<uint16_t>(label)));
        jumps = true;
    };
    // The element is loaded before the first test can jump past its load: the registers are then as the code after
    // the address takes them to be on either way, and a later read of the element's value finds it where it was put.
    const uint8_t x = elementRecord ? Reg::None : LoadComponentToGpr(quad, 2);
    if (b != Reg::None) {
        e.CMP(e.Gpr32(b), e.Imm32(kConstantBufferSlots));
        outOfRangeWhen(EncoderInstruction::CMOVNB, EncoderInstruction::JNB);
    }
    if (!elementRecord) {
        e.CMP(e.Gpr32(x), limit);
        outOfRangeWhen(EncoderInstruction::CMOVNB, EncoderInstruction::JNB);
    } else if (!icb) {
        // The element itself at every lane count, not lanes x element: a constant buffer is bound as it is, one
        // element a row, and its limit counts elements; only the immediate constant buffer has a row for each lane.
        e.CMP(limit, e.Imm32(element));
        outOfRangeWhen(EncoderInstruction::CMOVBE, EncoderInstruction::JBE);
    } else if (element >= m_Declarations->GetImmediateConstantBufferSize() >> kElementShift) {
        // Both are known: the element lies past the immediate constant buffer.
        e.MOV(R, zero);
        return true;
    }
    e.MOV(T, GetRegisterFileOperand(quad, buffer, b));
    if (x != Reg::None) {
        if (icb) {
            // t + 16 x lanes x index; the 32-bit product clears R's upper half.
            e.IMUL(e.Gpr32(r), e.Gpr32(x), e.Imm32(icbRowBytes));
            e.LEA(R, e.Mem(0, r, t, 0, 64));
        } else {
            e.LEA(R, e.MemIndexDisp(kTimes2, x, 0, 64));
            e.LEA(R, e.Mem(kTimes8, r, t, 0, 64));
        }
    } else {
        const uint32_t rowBytes = icb ? icbRowBytes : kElementBytes;
        e.LEA(R, e.MemBaseDisp(t, static_cast<int32_t>(rowBytes * element), 64));
    }
    if (jumps) {
        e.BindLabel(label);
    }
    m_GprPool.Release(t);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitConstantBufferAddress(ExpressionQuad* quad, int32_t opcode)
{
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    if (ImmediateSourceRecord(quad, 2) || !index || !index->m_Varying) {
        return CodeGenerator<N>::EmitConstantBufferAddress(quad, opcode);
    }
    // Each lane has its own element: four 64-bit addresses, lanes 0 and 2 in R0, lanes 1 and 3 in R1.
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    RegisterPool& gprs = this->m_GprPool;
    const bool icb = NamesImmediateConstantBuffer(quad);
    const OperandRecord* bufferRecord = icb ? nullptr : ImmediateSourceRecord(quad, 3);
    const uint32_t buffer = bufferRecord ? bufferRecord->Value[0] : 0;
    const uint32_t label = this->NewLabel();
    const uint8_t r0 = vectors.Allocate(quad, kAnyComponents, Reg::None, 0);
    const uint8_t r1 = vectors.Allocate();
    const Operand R0 = e.Xmm(r0);
    const Operand R1 = e.Xmm(r1);
    const Operand S = e.Xmm(vectors.Allocate());
    // Holds the offset of the buffer's size until the limits are read, then the buffer's base.
    const uint8_t g = gprs.Allocate();
    uint8_t b = Reg::None;
    Operand limits = nullptr;
    if (icb) {
        limits = this->GetBroadcastConstant(this->m_Declarations->GetImmediateConstantBufferSize() >> kElementShift,
                                            kXmmBits);
    } else if (bufferRecord) {
        limits = this->GetConstantBufferSizeOperand(buffer, kXmmBits);
    } else {
        b = LoadComponentToGpr(quad, 3);
        limits = this->GetConstantBufferSizeScaledOperand(b, g, kXmmBits);
    }
    const uint8_t i = LoadSourceToVector(quad, 2);
    vectors.Detach(i, quad);
    const Operand I = e.Xmm(i);
    const Operand T = e.Xmm(vectors.Allocate());
    const Operand zeros = this->GetZeroBufferOperand(kXmmBits);
    if (b != Reg::None) {
        e.CMP(e.Gpr32(b), e.Imm32(kConstantBufferSlots));
        e.MOVAPS(R0, zeros);
        e.MOVAPS(R1, R0);
        this->EmitUnaryByForm(Form(EncoderInstruction::JNB), e.JumpLabel(static_cast<uint16_t>(label)));
    }
    // R0: the lanes with 0 <= index < limit.
    e.MOVAPS(T, limits);
    e.PCMPGTD(T, I);
    e.PXOR(R0, R0);
    e.PCMPGTD(R0, I);
    e.PANDN(R0, T);
    e.MOV(e.Gpr64(g), this->GetRegisterFileOperand(quad, buffer, b));
    // Byte offsets of the elements as qwords, plus the buffer's base.
    e.PSLLD(I, e.Imm8(icb ? kElementShift + this->GetLaneShift() : kElementShift));
    e.MOVAPS(S, I);
    e.PAND(I, this->GetVectorConstant(kEvenWords.data(), kXmmBits));
    e.PSRLQ(S, e.Imm8(32));
    e.MOVQ(T, e.Gpr64(g));
    e.PSHUFD(T, T, e.Imm8(kLowQwordToBoth));
    e.PADDQ(I, T);
    e.PADDQ(S, T);
    // Lanes out of range take the zero buffer.
    e.MOVAPS(T, zeros);
    e.PSHUFD(R1, R0, e.Imm8(kOddWordsToQwords));
    e.PSHUFD(R0, R0, e.Imm8(kEvenWordsToQwords));
    e.PAND(I, R0);
    e.PANDN(R0, T);
    e.POR(R0, I);
    e.PAND(S, R1);
    e.PANDN(R1, T);
    e.POR(R1, S);
    if (b != Reg::None) {
        e.BindLabel(label);
    }
    vectors.Bind(r0, quad, kAnyComponents, 0);
    vectors.Bind(r1, quad, kAnyComponents, 1);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;
template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
