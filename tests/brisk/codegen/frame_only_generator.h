// A code generator of no form of its own, for tests of what the base generator does: the frame, the quad driver,
// the operands. Its form operations refuse unless a test overrides them.
#pragma once

#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <vector>

namespace WGFShaderCompiler {

// Where the body records the MXCSR it runs under, within the context.
inline constexpr int32_t kRecordedMxcsr = 64;

// A form with nothing of its own: the frame operations of the base are all that these shaders use.
template <uint32_t N>
class CFrameOnlyGenerator : public CodeGenerator<N> {
public:
    CFrameOnlyGenerator(WGFShaderCompilerEncoder::IEncoder* encoder, GeneratorForm form, uint32_t lanes)
        : CodeGenerator<N>(encoder, form, nullptr, lanes, ProcessStaticLayouts()), m_Form(form), m_Lanes(lanes)
    {
    }

    uint32_t GetForm() const override { return ToNumber(m_Form); }
    uint32_t GetLaneCount() const override { return m_Lanes; }
    bool IsVectorForm() const override { return m_Form != GeneratorForm::Scalar; }
    uint32_t GetValueLaneCount() const override { return m_Lanes; }
    // Every source is read at its first component, as in the scalar and SOA forms.
    uint32_t GetSourceComponent(ExpressionQuad*, uint32_t) override { return 0; }
#define ZOQ_REFUSE(result, name, parameters)                                                                           \
    result name parameters override                                                                                    \
    {                                                                                                                  \
        throw BriskException(BriskCode::Invalid);                                                                      \
    }
    ZOQ_REFUSE(QueuedInstruction, EmitImmediateOp, (uint32_t, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitBinaryOp, (uint32_t, Operand, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitBinaryOp3, (uint32_t, Operand, Operand, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitAvxSingleForm, (uint32_t, Operand, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitSingleForm, (uint32_t, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitAvxDoubleForm, (uint32_t, Operand, Operand, Operand))
    ZOQ_REFUSE(QueuedInstruction, EmitDoubleForm, (uint32_t, Operand, Operand))
    ZOQ_REFUSE(uint8_t, LoadComponentToGpr, (ExpressionQuad*, uint32_t, uint8_t, uint32_t))
    ZOQ_REFUSE(Operand, GetComponentOperand, (ExpressionQuad*, uint32_t))
    ZOQ_REFUSE(uint8_t, LoadSourceToVector, (ExpressionQuad*, uint32_t, uint8_t, uint32_t))
    ZOQ_REFUSE(uint32_t, CountGprUses, (ExpressionQuad*))
    ZOQ_REFUSE(uint32_t, CountVectorUses, (ExpressionQuad*))
    ZOQ_REFUSE(bool, HasSingleUse, (ExpressionQuad*))
    ZOQ_REFUSE(bool, AllocateLeafRegister, (ExpressionQuad*, uint32_t&, uint8_t&))
    ZOQ_REFUSE(uint32_t, GetComponentByteOffset, (ExpressionQuad*))
    ZOQ_REFUSE(uint32_t, GetLeafByteOffset, (ExpressionQuad*))
    ZOQ_REFUSE(const WGFShaderCompilerEncoder::HelperCallDescriptor*, GetRoutineDescriptor, (uint32_t))
    ZOQ_REFUSE(bool, EvaluateLeaf, (ExpressionQuad*, uint8_t))
    ZOQ_REFUSE(bool, LoadLeafScalar, (ExpressionQuad*, uint8_t))
    ZOQ_REFUSE(bool, LoadLeafVector, (ExpressionQuad*, uint8_t))
    ZOQ_REFUSE(bool, EmitShift, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitIntegerMultiply, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitIntegerDivide, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitIntegerBinary, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitResourceInfo, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitSampleInfo, (ExpressionQuad*, int32_t))
    ZOQ_REFUSE(bool, EmitCountBits, (ExpressionQuad*, int32_t))
#undef ZOQ_REFUSE

    // A body that overwrites every callee-saved register the frame saves, fills the whole spill frame, and records
    // the MXCSR it runs under.
    void EmitClobberingBody(uint32_t spillSlots, std::vector<ExpressionQuadScalar>& owners)
    {
        WGFShaderCompilerEncoder::IEncoder& e = this->Encoder();
        for (uint32_t i = 0; i < spillSlots; ++i) {
            this->Spills().AllocateSlot(&owners[i]);
        }
        e.STMXCSR(e.MemBaseDisp(Reg::RBX, kRecordedMxcsr, 32));
        for (uint8_t r : kSavedGprs) {
            if (r != Reg::RBX) {
                this->GprPool().Take(r);
                e.MOV(e.Gpr64(r), e.Imm32(0xDEAD0000u | r));
            }
        }
        for (uint8_t r = kFirstSavedVector; r < 16; ++r) {
            this->VectorPool().Take(r);
            e.PCMPEQD(e.Xmm(r), e.Xmm(r));
        }
        const uint32_t bytes = static_cast<uint32_t>(this->Spills().GetCurrent()) * 4;
        for (uint32_t offset = 0; offset < bytes; offset += 8) {
            e.MOV(e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(offset), 64), e.Gpr64(Reg::RBP));
        }
    }

    void SetCurrentBlock(CBasicBlock* block)
    {
        this->m_CurrentBlock = block;
    }

private:
    GeneratorForm m_Form;
    uint32_t m_Lanes;
};

// A shader (a vertex shader unless told) begun on a generator, with what it is compiled from.
struct SVertexShader {
    template <uint32_t N>
    SVertexShader(CodeGenerator<N>& generator, const CodeGenMode& target, uint32_t stage = ShaderStage::Vertex)
        : Mode(target)
    {
        BuildStaticLayouts();
        Declarations.SetShaderStage(stage);
        Declarations.SetTarget(&Mode);
        Declarations.AssignTempSlots();
        generator.BeginShader(&Declarations, &Container);
    }

    CodeGenMode Mode;
    CDeclarations Declarations;
    CCodeContainer Container;
};

} // namespace WGFShaderCompiler
