/*
 * Generates the lane bookkeeping for four invocations that run side by side: which emitter handles
 * a quad, and which lanes are active when a block starts. BeginBlock wraps the base's block start
 * between a prologue, which recomputes the active lanes when earlier control flow has changed
 * them, and an epilogue, which pushes loop masks and marks the computed masks as stale. The flag
 * m_MasksStale links the two across blocks, so blocks must be generated in order. Two forms of the
 * mask live in the shader context: a word with one bit per lane, and a vector that stores merge
 * under. Mask stack level 0 belongs to returned lanes, and higher levels to loops, conditions and
 * switches.
 */
#include "brisk/codegen/code_generator_soa.h"

#include "brisk/codegen/packed_selection.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

// One bit per lane, lane 0 in the lowest bit: 15 is binary 1111, all four lanes.
constexpr uint32_t kAllLanes = 15;
// A lane's 32-bit element of the lane mask when that lane is active.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// A lane-mask table entry is 16 bytes: the 4-bit mask times 16 indexes it.
constexpr uint8_t kLaneMaskEntryShift = 4;

// Gives an instruction as the plain number that EmitBinaryByForm takes, so that a form can be kept
// in a variable and compared.
constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

} // namespace

template <uint32_t N>
CodeGeneratorSOA<N>::CodeGeneratorSOA(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider,
                                      uint32_t laneWidth)
    : CodeGenerator<N>(encoder, GeneratorForm::StructureOfArrays, routineProvider, laneWidth, ProcessStaticLayouts())
{
}

// Instruction selection.

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitImmediateOp(uint32_t code, Operand destination, Operand immediate)
{
    return SelectSoaImmediateOp(*this->m_Encoder, code, destination, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate)
{
    return SelectSoaBinaryOp(*this->m_Encoder, code, a, b, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitBinaryOp3(uint32_t code, Operand destination, Operand source1,
                                                     Operand source2, Operand immediate)
{
    // The three-operand selectors receive the level N; the two-operand ones choose without it.
    return SelectSoaBinaryOp3(*this->m_Encoder, N, code, destination, source1, source2, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitAvxSingleForm(uint32_t form, Operand destination, Operand source1,
                                                         Operand source2)
{
    return SelectAvxSingleForm(*this->m_Encoder, N, form, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitSingleForm(uint32_t form, Operand destination, Operand source)
{
    return SelectSingleForm(*this->m_Encoder, form, destination, source);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitAvxDoubleForm(uint32_t form, Operand destination, Operand source1,
                                                         Operand source2)
{
    return SelectAvxDoubleForm(*this->m_Encoder, N, form, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorSOA<N>::EmitDoubleForm(uint32_t form, Operand destination, Operand source)
{
    return SelectDoubleForm(*this->m_Encoder, form, destination, source);
}

template <uint32_t N>
const WGFShaderCompilerEncoder::HelperCallDescriptor* CodeGeneratorSOA<N>::GetRoutineDescriptor(uint32_t code)
{
    return SoaRoutineDescriptor(N, code);
}

// Small queries.

template <uint32_t N>
uint32_t CodeGeneratorSOA<N>::GetComponentByteOffset(ExpressionQuad* quad)
{
    const uint32_t component = quad->GetAccessComponent();
    // A component holds one 32-bit word for every lane, so with four lanes component 2 starts at
    // byte 32. Asking the virtual lane count lets a wider form scale the same formula: with eight
    // lanes it would be 64.
    return component == kNoComponent ? 0 : GetValueLaneCount() * 4 * component;
}

template <uint32_t N>
uint32_t CodeGeneratorSOA<N>::CountGprUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const ExpressionQuad* user = quad->m_Users[i];
        // Only users that make an address count here, because 32-bit integers stay in vector
        // registers in this form. Stores to registers are left out.
        count += !IsRegisterStore(user->m_Opcode) && user->m_Operands[0].Record.Kind == ValueKind::Address ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
uint32_t CodeGeneratorSOA<N>::CountVectorUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const uint32_t kind = quad->m_Users[i]->m_Operands[0].Record.Kind;
        // Relies on the order of the value kinds: every kind numbered from Float to Double counts.
        // Unlike the count above, stores are not left out.
        count += kind >= ValueKind::Float && kind <= ValueKind::Double ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::HasSingleUse(ExpressionQuad* quad)
{
    // The number of users alone decides, whatever their class and whatever the quad's opcode.
    return quad->m_Users.Count() == 1;
}

// Dispatch.

template <uint32_t N>
bool CodeGeneratorSOA<N>::DispatchQuad(ExpressionQuad* quad, uint8_t flag)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    switch (quad->m_Opcode) {
    case QOP_STORE_FLOAT:
    case QOP_STORE_DOUBLE:
    case QOP_STORE_INT:
        return EmitStoreValue(quad, opcode);
    case QOP_STORE_FLOAT_AT:
    case QOP_STORE_DOUBLE_AT:
    case QOP_STORE_INT_AT:
        return EmitIndexedStore(quad, opcode);
    case QOP_NOT:
    case QOP_INEG:
        return this->EmitNotNegate(quad, opcode);
    case QOP_IMUL_WIDE:
    case QOP_UMUL_WIDE:
        // The packed multiply is for levels 2 and 3; level 1 takes the general integer path for
        // the same two opcodes.
        if (N >= 2) {
            return EmitPackedMultiply(quad, opcode);
        }
        return EmitIntegerMultiply(quad, opcode);
    case QOP_UDIV_PAIR:
    case QOP_IDIV_PAIR:
        return EmitIntegerDivide(quad, opcode);
    case QOP_DFRC:
        return this->EmitDoubleFraction(quad, opcode);
    default:
        break;
    }
    // This test must come before the routine range below, which starts at the same opcode: levels
    // 2 and 3 round with instructions, while at level 1 the four roundings fall through and become
    // routine calls.
    if (InRange(quad->m_Opcode, QOP_DROUND_PI, QOP_DROUND_NE) && N >= 2) {
        return this->EmitDoubleRound(quad, opcode);
    }
    // The power takes two sources, so it is picked out before the range test that leads to the
    // one-source call.
    if (quad->m_Opcode == QOP_DPOW) {
        return EmitDoubleRoutineCall2(quad, opcode);
    }
    if (InRange(quad->m_Opcode, QOP_DROUND_PI, QOP_DATAN)) {
        return EmitDoubleRoutineCall(quad, opcode);
    }
    // Opcodes that are not listed here, the other float roundings among them, go on to the base at
    // every level.
    if (N >= 2) {
        switch (quad->m_Opcode) {
        case QOP_ROUND_NE:
            return this->EmitDirectedRound(quad, opcode);
        case QOP_RSQ:
            return this->EmitReciprocalSqrt(quad, opcode);
        case QOP_MIN:
        case QOP_MAX:
            return this->EmitMinMax(quad, opcode);
        case QOP_FRC:
            return this->EmitFraction(quad, opcode);
        case QOP_MOVC:
            return this->EmitMoveConditional(quad, opcode);
        case QOP_IMIN:
        case QOP_IMAX:
        case QOP_UMIN:
        case QOP_UMAX:
            return this->EmitIntegerMinMax(quad, opcode);
        case QOP_FTOI:
            return this->EmitFloatToInt(quad, opcode);
        case QOP_FTOU:
            return this->EmitFloatToUint(quad, opcode);
        case QOP_UTOF:
            return this->EmitUintToFloat(quad, opcode);
        default:
            break;
        }
    }
    return CodeGenerator<N>::DispatchQuad(quad, flag);
}

// Execution masks.

template <uint32_t N>
void CodeGeneratorSOA<N>::BeginBlock(CBasicBlock& block)
{
    // A block without a predecessor starts the function, so the flag must not carry over from code
    // generated before.
    if (!block.m_Previous) {
        m_MasksStale = 0;
        if (m_MaskingEnabled) {
            this->ResetRegisterPools();
            // Every lane enters the function. A loop that lanes may leave pushes the active mask when it is entered,
            // and the blocks before it need not have computed one: the word would otherwise be whatever the context
            // held.
            this->m_Encoder->MOV(this->GetBinding21Operand(), this->m_Encoder->Imm32(kAllLanes));
            // Level 0 is the mask of lanes that have not returned, so it starts full. Marking the
            // masks stale makes the first block whose prologue tests the flag compute them.
            if (m_InitMaskAtEntry) {
                this->m_Encoder->MOV(MaskStackLevel(0), this->m_Encoder->Imm32(kAllLanes));
                m_MasksStale = 1;
            }
        }
    }
    // The order matters: the prologue brings the masks up to date before the base starts the
    // block, and the epilogue comes last because a loop pushes the active word that the prologue
    // may just have written.
    EmitBlockMaskPrologue(block);
    CodeGenerator<N>::BeginBlock(block);
    EmitBlockMaskEpilogue(block);
}

// The threads of a group share the context's mask words, so a thread resumes after a barrier in whatever masks the
// thread that ran before it left. Every lane of a group reaches a barrier outside divergent flow together, so each
// thread resumes with all its lanes active; a barrier that lanes may reach apart runs at width 1.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitThreadGroupBarrier(ExpressionQuad* quad, int32_t opcode)
{
    const CBasicBlock& block = *this->m_CurrentBlock;
    // Any nonzero slot or flag means that some lanes may be absent here, and then the form is
    // refused with an exception instead of generating code.
    if (block.m_InDivergentRegion || block.m_ReturnMask || block.m_EnclosingBreakSlot ||
        block.m_EnclosingContinueSlot || block.m_EnclosingConditionSlot) {
        throw BriskException(BriskCode::FormUnsupported, "a thread-group barrier in divergent flow");
    }
    CodeGenerator<N>::EmitThreadGroupBarrier(quad, opcode);
    if (m_MaskingEnabled) {
        EmitAllLanesActive();
        // The words now hold full masks, and the flag makes a later prologue derive its own from
        // them.
        m_MasksStale = 1;
    }
    return true;
}

template <uint32_t N>
void CodeGeneratorSOA<N>::EmitAllLanesActive()
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    this->ResetRegisterPools();
    e.MOV(this->GetBinding21Operand(), e.Imm32(kAllLanes));
    e.MOV(MaskStackLevel(0), e.Imm32(kAllLanes));
    const uint8_t v = this->m_VectorPool.Allocate();
    // MOVAPS has no form from memory to memory, so the constant passes through a register.
    e.MOVAPS(this->Vector(v), e.MemConstant4x32(kAllOnes, VectorBits()));
    e.MOVAPS(LaneMask(), this->Vector(v));
    this->ResetRegisterPools();
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::BlockNeedsLaneMask(CBasicBlock& block)
{
    CDAGContainer* dag = block.GetContainer();
    // The container stays set as the current one after this query returns, whatever the answer.
    this->m_CurrentDag = dag;
    for (uint32_t i = 0; i < dag->GetQuadCount(); ++i) {
        ExpressionQuad* quad = dag->GetQuad(i);
        // A register store matters only when its value is still read after the block; otherwise
        // lanes that should not write can do no harm. A block without quads needs no mask.
        if (IsRegisterStore(quad->m_Opcode) && block.IsLiveOut(quad)) {
            return true;
        }
        // A typed store of a divergent block hands the lane mask to the view's masked store routine as well, so a
        // block that holds one needs it as much as one with a raw or structured store: without it the routine would
        // read the mask that an earlier block left.
        if (quad->m_Opcode == QOP_STORE_RAW || quad->m_Opcode == QOP_STORE_STRUCTURED ||
            quad->m_Opcode == QOP_STORE_UAV_TYPED) {
            return true;
        }
    }
    return false;
}

template <uint32_t N>
void CodeGeneratorSOA<N>::ComputeActiveMask(uint8_t full)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    CBasicBlock& block = *this->m_CurrentBlock;
    this->ResetRegisterPools();
    // Slot 0 means that there is no such enclosing construct, which works because level 0 is
    // reserved for the return mask.
    const uint32_t levels[] = {block.m_EnclosingBreakSlot, block.m_EnclosingContinueSlot,
                               block.m_EnclosingConditionSlot};
    const bool divergent = block.m_InDivergentRegion != 0;
    // With no level to combine, the active word is simply the constant 15. A full request in a
    // divergent region takes the longer path even so, since its lane mask comes from the table.
    const bool need = levels[0] > 0 || levels[1] > 0 || levels[2] > 0 || block.m_ReturnMask || (full && divergent);
    m_MasksStale = 0;
    this->ResetRegisterPools();
    if (!need) {
        e.MOV(this->GetBinding21Operand(), e.Imm32(kAllLanes));
    } else {
        const uint8_t g = this->m_GprPool.Allocate();
        const Operand mask = e.Gpr32(g);
        // The first level is moved in, every later one ANDed.
        uint32_t form = Form(EncoderInstruction::MOV);
        // Example: break level 0111, condition level 0011 and return mask 1101 give MOV 0111, AND
        // 0011 = 0011, AND 1101 = 0001, so only lane 0 is active.
        const auto combine = [&](uint32_t level) {
            this->EmitBinaryByForm(form, mask, MaskStackLevel(level));
            form = Form(EncoderInstruction::AND);
        };
        for (uint32_t level : levels) {
            if (level > 0) {
                combine(level);
            }
        }
        if (block.m_ReturnMask) {
            combine(0);
        }
        // The form is still MOV when no level was combined, so the register holds nothing yet and
        // must be filled with all lanes before it is stored.
        if (form == Form(EncoderInstruction::MOV)) {
            e.MOV(mask, e.Imm32(kAllLanes));
        }
        // The word must be stored before the shift below, which destroys the mask in this
        // register.
        e.MOV(this->GetBinding21Operand(), mask);
        if (full && divergent) {
            const uint8_t v = this->m_VectorPool.Allocate();
            // Turns the mask into a byte offset: mask 0001 becomes 16, the second entry of the
            // table, and 1111 becomes 240, the last.
            e.SHL(mask, e.Imm8(kLaneMaskEntryShift));
            e.MOVAPS(this->Vector(v), this->GetSection1Operand(g));
            e.MOVAPS(LaneMask(), this->Vector(v));
            return;
        }
    }
    // Outside a divergent region the stores may write every lane, so the vector is all ones.
    // Without a full request the old vector stays in the context, and a store that merges must not
    // rely on it.
    if (full) {
        const uint8_t v = this->m_VectorPool.Allocate();
        e.MOVAPS(this->Vector(v), e.MemConstant4x32(kAllOnes, VectorBits()));
        e.MOVAPS(LaneMask(), this->Vector(v));
    }
}

// Decides by the kind of control that ends the block whether the masks must be recomputed, and
// whether the lane mask vector is needed besides the active word. In most cases masks that are not
// stale are kept, which saves the code. The result is false when the block is left as it is;
// BeginBlock does not use it.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitBlockMaskPrologue(CBasicBlock& block)
{
    using K = BlockKind;
    const bool needMask = BlockNeedsLaneMask(block);
    const bool divergent = block.m_InDivergentRegion != 0;
    const bool writesMask = block.m_DivergentControl != 0;
    const bool stale = m_MasksStale != 0;
    bool full = false;
    enum class Extra { None, Clear, Merge } extra = Extra::None;
    switch (block.m_ControlKind) {
    case K::None:
        if (!stale) {
            return false;
        }
        // The vector is left out only when a next block exists and has divergent control.
        full = !block.m_Next || !block.m_Next->m_DivergentControl;
        break;
    case K::Other:
        full = divergent && needMask;
        if (!stale || !full) {
            return false;
        }
        break;
    case K::Loop:
    // Nothing is recomputed here and the flag keeps its value, so a stale mask is passed on to a
    // later block.
    case K::EndIf:
        return false;
    case K::Break:
    case K::Continue:
        if (!stale) {
            return false;
        }
        full = !writesMask;
        break;
    case K::BreakC:
    case K::ContinueC:
    case K::If:
        full = !writesMask || (divergent && needMask);
        if (!stale) {
            return false;
        }
        break;
    case K::EndLoop:
        // When the loop has a divergent continue and this block writes masks, the active word is
        // recomputed even if the flag is clear, and without the vector. Otherwise the usual test
        // of the flag applies.
        if (!(block.m_Target && block.m_Target->m_DivergentContinue && writesMask)) {
            if (!stale) {
                return false;
            }
            full = !writesMask;
        }
        break;
    case K::Else:
    case K::EndSwitch:
        if (!stale || writesMask) {
            return false;
        }
        full = true;
        break;
    case K::Switch:
        full = !writesMask || (divergent && needMask);
        // With masks that are current, a divergent switch skips the computation but must still
        // clear its default level, hence the jump.
        if (!stale) {
            if (writesMask) {
                this->m_CurrentBlock = &block;
                extra = Extra::Clear;
                goto steps;
            }
            return false;
        }
        break;
    case K::Case:
    case K::Default:
        if (stale) {
            full = !writesMask;
            break;
        }
        // The label has to merge its lanes even when the active word needs no update.
        if (writesMask) {
            this->m_CurrentBlock = &block;
            extra = Extra::Merge;
            goto steps;
        }
        return false;
    case K::CallC:
    case K::Call:
    case K::Label:
        // These kinds recompute the active word regardless of the flag, but never the vector.
        break;
    case K::RetC:
    case K::Discard:
        full = divergent && needMask;
        if (!stale || !(writesMask || full)) {
            return false;
        }
        break;
    case K::Ret:
        if (!stale || !writesMask) {
            return false;
        }
        break;
    }
    // ComputeActiveMask reads the slots of the current block, and the base has not started this
    // block yet.
    this->m_CurrentBlock = &block;
    ComputeActiveMask(full ? 1 : 0);
    if (!writesMask) {
        return true;
    }
    if (block.m_ControlKind == K::Switch) {
        extra = Extra::Clear;
    } else if (block.m_ControlKind == K::Case || block.m_ControlKind == K::Default) {
        extra = Extra::Merge;
    }
// The encoder reference is declared below the label on purpose: C++ does not allow a goto to jump
// over an initialized declaration into its scope.
steps:
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (extra == Extra::Clear && block.m_HasDefault) {
        this->ResetRegisterPools();
        // Drops whatever lanes an earlier use of this level left in it.
        e.MOV(MaskStackLevel(block.m_DefaultSlot), e.Imm32(0));
    } else if (extra == Extra::Merge) {
        // A case or default label adds the lanes that arrive at it.
        this->ResetRegisterPools();
        const Operand g = e.Gpr32(this->m_GprPool.Allocate());
        e.MOV(g, this->GetBinding21Operand());
        // If the level holds 0001 and the active word is 0110, the level becomes 0111.
        e.OR(g, MaskStackLevel(block.m_MaskSlot));
        e.MOV(MaskStackLevel(block.m_MaskSlot), g);
    }
    return true;
}

template <uint32_t N>
void CodeGeneratorSOA<N>::EmitBlockMaskEpilogue(CBasicBlock& block)
{
    // Without divergent control the block changes no level, so the flag is left alone.
    if (!block.m_DivergentControl) {
        return;
    }
    const BlockKind kind = block.m_ControlKind;
    if (kind == BlockKind::Loop) {
        WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
        this->ResetRegisterPools();
        const bool divergent = block.m_InDivergentRegion != 0;
        const Operand g = e.Gpr32(this->m_GprPool.Allocate());
        // A loop that every lane enters pushes all lanes, not the current active mask.
        const auto push = [&](uint32_t level) {
            if (divergent) {
                e.MOV(MaskStackLevel(level), g);
            } else {
                e.MOV(MaskStackLevel(level), e.Imm32(kAllLanes));
            }
        };
        if (divergent) {
            e.MOV(g, this->GetBinding21Operand());
        }
        push(block.m_MaskSlot);
        if (block.m_DivergentContinue) {
            // The continue level sits directly above the loop's own: a loop at level 2 uses level
            // 3 for it, so both numbers must be reserved together.
            push(block.m_MaskSlot + 1);
        }
        m_MasksStale = 1;
        return;
    }
    const auto number = static_cast<uint32_t>(kind);
    // Depends on the numbering of the block kinds: both ranges include their ends, and a kind
    // added inside one of them would mark the masks stale.
    const bool changesMasks =
        InRange(number, static_cast<uint32_t>(BlockKind::Break), static_cast<uint32_t>(BlockKind::EndSwitch)) ||
        InRange(number, static_cast<uint32_t>(BlockKind::RetC), static_cast<uint32_t>(BlockKind::Discard));
    if (changesMasks) {
        m_MasksStale = 1;
    }
}

template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::LoadLaneMaskRegister(uint8_t preferred)
{
    RegisterPool& pool = this->m_VectorPool;
    // A pinned register in the vector pool is taken to hold the lane mask, so nothing else may be
    // pinned there while this is used. The preferred register is asked for only when it is itself
    // pinned; otherwise any pinned one will do.
    const uint8_t pinned =
        pool.FindPinned(pool.IsInPool(preferred) && pool.IsPinned(preferred) ? preferred : Reg::None);
    if (pinned != Reg::None) {
        return pinned;
    }
    const uint8_t v = pool.Allocate(nullptr, 0, preferred);
    // The pin lets later stores find the mask without loading it again.
    pool.SetPinned(v);
    this->m_Encoder->MOVAPS(this->Vector(v), LaneMask());
    return v;
}

// These match the extern declarations in the header, one class for each instruction level.
template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
