// The control transfers that leave the generated function's own code: the geometry shader's emit and cut callbacks,
// the conditional clearing of the quad mask before a branch, and the thread switch of a thread-group barrier, where
// the threads of a group run in turn on one CPU thread.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

namespace WGFShaderCompiler {

namespace {

using WGFShaderCompilerEncoder::HelperCallDescriptor;
using WGFShaderCompilerEncoder::RegisterMask;

// Every vector register: an outside routine may use any of them.
constexpr RegisterMask kAllVectorRegisters = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr uint32_t kCallbackContext = 0;
constexpr uint32_t kEmitCallback = 1;
constexpr uint32_t kCutCallback = 2;
// An emit callback answers 1 when it took the vertex.
constexpr int32_t kVertexTaken = 1;

// The thread-switch words of the context, in the order of their operands.
constexpr uint32_t kFirstThreadRecord = 0;
constexpr uint32_t kThreadRecordsEnd = 1;
constexpr uint32_t kCurrentThreadRecord = 2;
constexpr uint32_t kResumeAddress = 3;
constexpr uint32_t kThreadRegisterParameter = 2;
constexpr int32_t kThreadRecordSection = 2;

} // namespace

template <uint32_t N>
void CodeGenerator<N>::EvictForOutsideCall(ExpressionQuad* quad)
{
    static const HelperCallDescriptor outsideCall(nullptr, WGFShaderCompilerEncoder::VolatileGprMask.data(),
                                                  kAllVectorRegisters.data());
    m_GprPool.EvictMarked(outsideCall, quad);
    m_VectorPool.EvictMarked(outsideCall, quad);
}

template <uint32_t N>
void CodeGenerator<N>::EmitGeometryCallback(ExpressionQuad* quad, uint32_t kind)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    EvictForOutsideCall(quad);
    e.MOV(e.Gpr64(Reg::RCX), GetGeometryCallbackOperand(kCallbackContext, 0));
    const Operand target = GetGeometryCallbackOperand(kind, quad->m_Operands[1].Record.Value[0]);
    const uint32_t frame = EmitOutsideCallReserve(0);
    EmitUpperStateClear();
    e.CALL_NEAR(target);
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitGeometryEmit(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    EmitGeometryCallback(quad, kEmitCallback);
    // A refused vertex ends the invocation.
    const auto taken = static_cast<uint16_t>(NewLabel());
    e.CMP(e.Gpr32(Reg::RAX), e.Imm8(kVertexTaken));
    e.JZ(e.JumpLabel(taken));
    e.JMP(e.JumpLabel(static_cast<uint16_t>(m_ExitLabel)));
    e.BindLabel(taken);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitGeometryCut(ExpressionQuad* quad, int32_t)
{
    EmitGeometryCallback(quad, kCutCallback);
    return true;
}

// The flags are those of the quad's condition. The quad-mask word keeps its value or becomes 0, and the code branches
// exactly when it became 0.
template <uint32_t N>
bool CodeGenerator<N>::EmitConditionalClear(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const Operand mask = GetQuadMaskOperand();
    const Operand r = e.Gpr32(m_GprPool.Allocate());
    // MOV, not XOR: the flags must survive.
    e.MOV(r, e.Imm32(0));
    if (static_cast<uint32_t>(opcode) == QOP_DISCARD_Z) {
        e.CMOVNZ(r, mask);
        e.MOV(mask, r);
        return EmitJumpIfZero(quad, opcode);
    }
    e.CMOVZ(r, mask);
    e.MOV(mask, r);
    return EmitJumpIfNotZero(quad, opcode);
}

// Each thread runs up to the barrier and hands over to the next; after the last the first continues. A thread that
// switches leaves its resume address in the context, taken from the return address of a call to the next line.
template <uint32_t N>
bool CodeGenerator<N>::EmitThreadGroupBarrier(ExpressionQuad*, int32_t)
{
    // A switch inside a subroutine would leave the callee's frame on the stack for the next thread to run over.
    if (m_CurrentBlock && !m_CurrentBlock->m_MainProgram) {
        throw BriskException(BriskCode::Invalid, "a thread-group barrier inside a subroutine");
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const Operand thread = e.Gpr64(m_Bindings->GetParameterRegister(kThreadRegisterParameter));
    const auto allArrived = static_cast<uint16_t>(NewLabel());
    const uint32_t recordSize = m_CodeContainer->GetContextLayout()->GetSectionSize(kThreadRecordSection);
    e.ADD(thread, e.Imm32(recordSize));
    e.CMP(GetThreadSwitchOperand(kThreadRecordsEnd), thread);
    e.JZ(e.JumpLabel(allArrived));
    e.MOV(GetThreadSwitchOperand(kCurrentThreadRecord), thread);
    e.JMP(GetThreadSwitchOperand(kResumeAddress));
    e.BindLabel(allArrived);
    e.MOV(thread, GetThreadSwitchOperand(kFirstThreadRecord));
    e.MOV(GetThreadSwitchOperand(kCurrentThreadRecord), thread);
    const auto call = static_cast<uint16_t>(NewLabel());
    const auto storeResume = static_cast<uint16_t>(NewLabel());
    e.JMP(e.JumpLabel(call));
    e.BindLabel(storeResume);
    e.POP(GetThreadSwitchOperand(kResumeAddress));
    e.PUSH(GetThreadSwitchOperand(kResumeAddress));
    e.RET_NEAR();
    e.BindLabel(call);
    e.CALL_NEAR(e.CallLabel(storeResume));
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
