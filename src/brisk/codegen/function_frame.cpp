#include "brisk/codegen/code_generator.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <algorithm>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

// The caller's MXCSR with flush-to-zero (bit 15) and denormals-are-zero (bit 6) cleared: doubles keep denormals.
constexpr uint32_t kHonourDenormals = 0x7FBF;

// The spill bytes of a frame from its peak in 4-byte units, a multiple of 16.
uint32_t FrameBytes(int32_t peak, int32_t current)
{
    const uint32_t units = static_cast<uint32_t>(std::max(peak, current));
    return (units * 4 + 15) & ~15u;
}

// The Windows convention's home area for the four register arguments, and the first stack argument behind it.
constexpr uint32_t kRegisterArgumentArea = 32;
constexpr uint32_t kRegisterArguments = 4;
constexpr uint32_t kStackArgumentBytes = 8;

} // namespace

template <uint32_t N>
uint32_t CodeGenerator<N>::EmitOutsideCallReserve(uint32_t argumentCount)
{
    const uint32_t stackArguments = argumentCount > kRegisterArguments ? argumentCount - kRegisterArguments : 0;
    const uint32_t bytes = (kRegisterArgumentArea + kStackArgumentBytes * stackArguments + 15) & ~15u;
    m_Encoder->SUB(m_Encoder->Gpr64(Reg::RSP), m_Encoder->Imm32(bytes));
    return bytes;
}

template <uint32_t N>
Operand CodeGenerator<N>::StackArgumentOperand(uint32_t number, uint32_t width)
{
    const uint32_t position = number > kRegisterArguments ? number - kRegisterArguments - 1 : 0;
    return m_Encoder->MemBaseDisp(Reg::RSP,
                                  static_cast<int32_t>(kRegisterArgumentArea + kStackArgumentBytes * position), width);
}

template <uint32_t N>
void CodeGenerator<N>::EmitOutsideCallRelease(uint32_t bytes)
{
    m_Encoder->ADD(m_Encoder->Gpr64(Reg::RSP), m_Encoder->Imm32(bytes));
}

template <uint32_t N>
void CodeGenerator<N>::EmitFunctionEntry()
{
    m_ExitLabel = NewLabel();
    m_OverrunLabel = NewLabel();
    // A placeholder behind which the prologue goes; removed once the prologue is in.
    m_Encoder->NOP();
    if constexpr (N == 3) {
        m_Encoder->VZEROUPPER();
    }
    m_Frame->MarkPrologue();
    m_Encoder->MOV(m_Encoder->Gpr64(Reg::RBX), m_Encoder->Gpr64(Reg::RCX));
    if (Stage() == ShaderStage::Compute) {
        m_Encoder->MOV(m_Encoder->Gpr64(Reg::RDI), ContextOperand(ContextBinding::DispatchRecord, 0, 0, 0, 64));
        m_Encoder->MOV(m_Encoder->Gpr64(Reg::RSI), ContextOperand(ContextBinding::FirstThreadRecord, 0, 0, 0, 64));
    }
    if (FloatControlMode() != PrecisionMode::NoDoubles) {
        m_Encoder->STMXCSR(GetMxcsrOperand(kSinglePrecisionWord));
        m_Encoder->STMXCSR(GetMxcsrOperand(kDoublePrecisionWord));
        m_Encoder->AND(GetMxcsrOperand(kDoublePrecisionWord), m_Encoder->Imm32(kHonourDenormals));
        if (FloatControlMode() == PrecisionMode::DoublesOnly) {
            m_Encoder->LDMXCSR(GetMxcsrOperand(kDoublePrecisionWord));
        }
    }
    if (Stage() == ShaderStage::Compute) {
        // The thread loop's anchor: the CALL pushes the address of the body, which the callee keeps as the resume
        // address for every further thread record.
        const uint32_t body = NewLabel();
        const uint32_t keepResume = NewLabel();
        const auto resume = [&] { return ContextOperand(ContextBinding::ResumeAddress, 0, 0, 0, 64); };
        m_Encoder->JMP(m_Encoder->JumpLabel(static_cast<uint16_t>(body)));
        m_Encoder->BindLabel(keepResume);
        m_Encoder->POP(resume());
        m_Encoder->PUSH(resume());
        m_Encoder->RET_NEAR();
        m_Encoder->BindLabel(body);
        m_Encoder->CALL_NEAR(m_Encoder->CallLabel(static_cast<uint16_t>(keepResume)));
    }
}

template <uint32_t N>
void CodeGenerator<N>::EmitFunctionExit()
{
    m_Encoder->BindLabel(m_ExitLabel);
    m_FrameSize = FrameBytes(m_SpillArea->GetShaderPeak(), m_SpillArea->GetCurrent());
    if (Stage() == ShaderStage::Compute) {
        // The thread loop's tail: the body runs again for each further thread record.
        const uint32_t done = NewLabel();
        const auto rsi = m_Encoder->Gpr64(Reg::RSI);
        const uint32_t recordStride = m_Layouts.SectionSize(*m_CodeContainer->GetContextLayout(), 2);
        m_Encoder->ADD(rsi, m_Encoder->Imm32(recordStride));
        m_Encoder->CMP(ContextOperand(ContextBinding::ThreadRecordsEnd, 0, 0, 0, 64), rsi);
        m_Encoder->JZ(m_Encoder->JumpLabel(static_cast<uint16_t>(done)));
        m_Encoder->MOV(ContextOperand(ContextBinding::CurrentThreadRecord, 0, 0, 0, 64), rsi);
        m_Encoder->JMP(ContextOperand(ContextBinding::ResumeAddress, 0, 0, 0, 64));
        m_Encoder->BindLabel(done);
    }
    m_Encoder->BindLabel(m_OverrunLabel);
    if (FloatControlMode() == PrecisionMode::DoublesOnly) {
        m_Encoder->LDMXCSR(GetMxcsrOperand(kSinglePrecisionWord));
    }
    m_Frame->MarkEpilogue();
    if constexpr (N == 3) {
        m_Encoder->VZEROUPPER();
    }
    m_Encoder->RET_NEAR();
}

template <uint32_t N>
void CodeGenerator<N>::EmitLoopHead()
{
    // One subtraction and one branch a pass. The count overflows only once the allowance that the caller armed is
    // spent; a record that nobody armed would take 2^63 passes.
    m_Encoder->SUB(ContextOperand(ContextBinding::LoopAllowance, 0, 0, 0, 64), m_Encoder->Imm8(1));
    m_Encoder->JO(m_Encoder->JumpLabel(static_cast<uint16_t>(m_OverrunLabel)));
    m_StoreStackPointer = 1;
}

template <uint32_t N>
void CodeGenerator<N>::EmitCallFrameReserve()
{
    m_Frame->EmitReserve(static_cast<uint32_t>(EncoderInstruction::SUB), m_Encoder->Gpr64(Reg::RSP),
                         m_Encoder->Imm32(0));
    m_SpillArea->StartSubroutine();
}

template <uint32_t N>
void CodeGenerator<N>::EmitCallFrameRelease()
{
    m_Frame->EmitRelease();
}

template <uint32_t N>
void CodeGenerator<N>::PatchCallFrames(bool)
{
    m_Frame->Patch(FrameBytes(m_SpillArea->GetSubroutinePeak(), m_SpillArea->GetCurrent()));
}

template <uint32_t N>
uint32_t CodeGenerator<N>::EmitFunctionPrologue(bool vectorForm)
{
    SFrameRequest request;
    request.FrameBytes = m_FrameSize;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t r = kSavedGprs[i];
        const bool contextBase = (r == Reg::RSI || r == Reg::RDI || r == Reg::RBX) && m_Bindings->UsesBaseRegister(r);
        request.UsedGprs[i] = m_GprPool.IsEverUsed(r) || contextBase;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        request.UsedVectors[i] = m_VectorPool.IsEverUsed(static_cast<uint8_t>(kFirstSavedVector + i));
    }
    request.VectorForm = vectorForm;
    request.StackPointerDisplacement = m_Bindings->GetDisplacement(ContextBinding::StoredStackPointer);
    request.StackPointerBase = m_Bindings->GetBaseRegister(ContextBinding::StoredStackPointer);
    request.StoreStackPointer = m_StoreStackPointer != 0;
    return m_Frame->InsertPrologueEpilogue(request);
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
