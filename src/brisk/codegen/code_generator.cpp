/*
 * Carries one shader through the part of code generation that does not depend on the form: set-up,
 * the walk over each block's quads, and assembly. BeginShader must come first, because it stores
 * the declarations and container and fills the context bindings that the later steps read.
 * BeginBlock then picks the quads that have to exist and hands them to GenerateNode, which queues
 * instructions on the shared encoder. Finish turns that queue into the container's code. The
 * remaining methods are small helpers that choose between the scalar and vector forms or build
 * operands.
 */
#include "brisk/codegen/code_generator.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"
#include "encoder/encoder_error.h"

#include <new>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::COperand;

namespace {

// Quads that a block generates whatever reads them: callbacks, flow control, memory writes and atomics.
constexpr bool IsBlockRoot(uint32_t kind)
{
    return kind == QOP_EMIT || kind == QOP_CUT || InRange(kind, QOP_BRANCH_ZERO, QOP_DISCARD_Z) ||
           kind == QOP_STORE_RAW || kind == QOP_STORE_STRUCTURED ||
           InRange(kind, QOP_STORE_UAV_TYPED, QOP_IMM_ATOMIC_COUNTER);
}

} // namespace

bool IsFoldableQuadKind(uint32_t kind)
{
    // The kind is passed on unchanged, so quad kinds and opcodes must share one numbering here.
    return IsFoldableOpcode(kind);
}

// m_ValuePool owns nothing: it points at one of the two pools inside this same object, which a
// copied object would get wrong.
template <uint32_t N>
CodeGenerator<N>::CodeGenerator(WGFShaderCompilerEncoder::IEncoder* encoder, GeneratorForm form,
                                ICompilerCallbacks* routineProvider, uint32_t laneCount, const IStaticLayouts& layouts)
    : m_GprPool(kPoolRegisterCount, encoder, RegisterClass::Gpr, form),
      m_VectorPool(kPoolRegisterCount, encoder, RegisterClass::Vector, form),
      m_ValuePool(form == GeneratorForm::Scalar ? &m_GprPool : &m_VectorPool), m_Encoder(encoder),
      m_RoutineProvider(routineProvider), m_Layouts(layouts)
{
    try {
        m_Frame = std::make_unique<FrameBuilder>(encoder);
        m_SpillArea = std::make_unique<SpillArea>(form, laneCount);
        m_Bindings = std::make_unique<ContextLayoutBindings>();
    } catch (const std::bad_alloc&) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
    // The pools keep raw pointers to the spill area and the bindings, so BeginShader clears and
    // refills those objects in place instead of making new ones.
    for (RegisterPool* pool : {&m_GprPool, &m_VectorPool}) {
        pool->SetSpillArea(m_SpillArea.get());
        pool->SetBindings(m_Bindings.get());
    }
}

template <uint32_t N>
CodeGenerator<N>::~CodeGenerator() = default;

template <uint32_t N>
void CodeGenerator<N>::ResetRegisterPools()
{
    m_VectorPool.Reset();
    m_GprPool.Reset();
}

template <uint32_t N>
void CodeGenerator<N>::BeginShader(CDeclarations* declarations, CCodeContainer* container)
{
    m_Declarations = declarations;
    m_CodeContainer = container;
    m_SampleRecordCount = 0;
    m_SpillArea->Clear();
    m_Frame->Reset();
    BuildContextLayoutBindings(*m_Bindings, *declarations, *container->GetContextLayout(), m_Layouts);
    SetMaskingEnabled(0);
    SetInitMaskAtEntry(0);
    // ResetRegisterPools runs again at each block, whereas the ever-used record is cleared here,
    // once for the whole shader.
    m_VectorPool.ClearEverUsed();
    m_GprPool.ClearEverUsed();
    ResetRegisterPools();
}

template <uint32_t N>
bool CodeGenerator<N>::BindLabel(uint32_t label)
{
    m_Encoder->BindLabel(label);
    return true;
}

template <uint32_t N>
uint32_t CodeGenerator<N>::NewLabel()
{
    return m_Encoder->NewLabel();
}

template <uint32_t N>
void CodeGenerator<N>::BeginBlock(CBasicBlock& block)
{
    m_CurrentBlock = &block;
    m_CurrentDag = block.GetContainer();
    // Register assignments do not carry over from the previous block; a value that outlives its
    // block has to leave through a register store.
    ResetRegisterPools();
    for (uint32_t i = 0; i < m_CurrentDag->GetQuadCount(); ++i) {
        ExpressionQuad* quad = m_CurrentDag->GetQuad(i);
        // A store whose value is not live out is no starting point, and neither is plain
        // arithmetic: such quads are generated only when GenerateNode reaches them from another
        // quad. The loop does not check whether a quad was already reached that way.
        if (IsBlockRoot(quad->m_Opcode) || (IsRegisterStore(quad->m_Opcode) && block.IsLiveOut(quad))) {
            GenerateNode(quad, 0);
        }
    }
}

template <uint32_t N>
void CodeGenerator<N>::Finish()
{
    WGFShaderCompilerEncoder::JitCodeBlock& block = m_CodeContainer->GetCodeBlock();
    // Assemble reports a block that gives no memory as a result, not as an exception; the compile must fail.
    if (const uint32_t result = m_Encoder->Assemble(block); result != 0) {
        throw WGFShaderCompilerEncoder::EResultCode(result);
    }
    // Reached only after assembly succeeded; a failed compile leaves by the throw above, before
    // the entry is set.
    m_Encoder->AttachDataTable(block);
    m_CodeContainer->SetEntryFromCode();
}

template <uint32_t N>
uint8_t CodeGenerator<N>::MaterializeConstant(ExpressionQuad* quad, uint32_t i)
{
    OperandRecord record{};
    quad->GetOperand(record, i);
    const COperand* constant = GetImmediateOperand(record);
    if (WGFShaderCompilerEncoder::IsRegisterOperand(constant)) {
        return static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(constant));
    }
    // The new register comes from the vector pool in the scalar form too. MOVAPS needs an aligned
    // memory operand, while MOVSS loads one float and zeroes the rest of the register.
    const uint8_t r = m_VectorPool.Allocate();
    if (IsVectorForm()) {
        m_Encoder->MOVAPS(Vector(r), constant);
    } else {
        m_Encoder->MOVSS(m_Encoder->Xmm(r), constant);
    }
    return r;
}

// Components are 0 to 3, four bytes each, and the others are not preserved. Equal positions emit
// nothing.
template <uint32_t N>
bool CodeGenerator<N>::MoveComponent(Operand reg, int8_t from, int8_t to)
{
    if (to > from) {
        const int32_t distance = (to - from) * 4;
        if (distance == 8) {
            m_Encoder->MOVLHPS(reg, reg);
        } else if (distance == 4 && to != 2) {
            // A 64-bit shift works only inside one half of the register: 0 to 1 and 2 to 3 use it,
            // but 1 to 2 crosses the middle and takes the byte shift by 4, as 0 to 3 does by 12.
            m_Encoder->PSLLQ(reg, m_Encoder->Imm8(32));
        } else {
            m_Encoder->PSLLDQ(reg, m_Encoder->Imm8(static_cast<uint8_t>(distance)));
        }
    } else if (from > to) {
        const int32_t distance = (from - to) * 4;
        if (distance == 8) {
            m_Encoder->MOVHLPS(reg, reg);
        } else if (distance == 4 && to != 1) {
            // Likewise 1 to 0 and 3 to 2 stay inside a half, while 2 to 1 crosses it.
            m_Encoder->PSRLQ(reg, m_Encoder->Imm8(32));
        } else {
            m_Encoder->PSRLDQ(reg, m_Encoder->Imm8(static_cast<uint8_t>(distance)));
        }
    }
    return true;
}

template <uint32_t N>
Operand CodeGenerator<N>::OperandHook(ExpressionQuad* quad, uint32_t i)
{
    return IsVectorForm() ? GetSourceOperand(quad, i) : GetComponentOperand(quad, i);
}

template <uint32_t N>
uint8_t CodeGenerator<N>::RegisterHook(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t selector)
{
    // The number returned is a vector register in the vector forms and a general-purpose one in
    // the scalar form, so the caller must read it by form.
    return IsVectorForm() ? LoadSourceToVector(quad, i, preferred, selector)
                          : LoadComponentToGpr(quad, i, preferred, selector);
}

template <uint32_t N>
Operand CodeGenerator<N>::Vector(uint8_t r)
{
    return m_Encoder->VectorRegister(r);
}

template <uint32_t N>
Operand CodeGenerator<N>::ContextOperand(ContextBinding binding, uint32_t a, uint32_t b, int32_t extra, uint32_t width)
{
    // The offset becomes signed before the addition, so a negative `extra` works: offset 64 with
    // -8 gives 56.
    const int32_t displacement = static_cast<int32_t>(m_Bindings->GetOffset(binding, a, b)) + extra;
    return m_Encoder->MemBaseDisp(m_Bindings->GetBaseRegister(binding), displacement, width);
}

template <uint32_t N>
uint32_t CodeGenerator<N>::FloatControlMode() const
{
    return m_Declarations->GetPrecisionMode();
}

template <uint32_t N>
uint32_t CodeGenerator<N>::Stage() const
{
    return m_Bindings->GetStage();
}

// The header declares these instantiations extern, so other files link to the bodies made here;
// another CPU level needs a line in both places and a wider static_assert.
template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
