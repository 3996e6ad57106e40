// Raw and structured buffer access and thread-group shared memory through the run-time routines, which check every
// lane against the view's bounds, and the moves between the value pool and the scratch area. The words loaded or
// stored never pass through the value pool: a load leaves them in scratch entry 0 and a store takes them from entry
// 1, and the scratch loads and stores that the DAG builder places around each access move them. The SSE levels call
// the routines for every access; the AVX level writes most accesses inline.
#include "brisk/codegen/buffer_access_operands.h"
#include "brisk/codegen/buffer_access_routines.h"
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using namespace BufferAccessOperands;

namespace {

// The scratch entries in which a routine call also hands over the offsets and indices.
constexpr uint32_t kOffsetEntry = 2;
constexpr uint32_t kIndexEntry = 3;

// The fields of the shared-memory view record, as GetSharedMemoryRecordOperand numbers them.
constexpr uint32_t kRecordStart = 0;
constexpr uint32_t kRecordElementCount = 1;
constexpr uint32_t kRecordStride = 2;
constexpr uint32_t kRecordData = 3;

constexpr uint32_t kLeaForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::LEA);
constexpr uint32_t kMovForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::MOV);
constexpr uint32_t kRegisterArguments = 4;

} // namespace

// A copy of the index in a register of the caller's own, outside the argument registers. The callers scale it in
// place to a table entry's offset; the register that holds the value keeps it, so that the value saved before a call
// and every later read of it (another load or sample through the same index) see the index and not its offset.
template <uint32_t N>
uint8_t CodeGenerator<N>::LoadIndexOutsideArguments(ExpressionQuad* quad, uint32_t i)
{
    const uint8_t r = LoadComponentToGpr(quad, i);
    const ExclusionMask arguments = CallArgumentRegisters();
    const uint8_t copy = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
    m_Encoder->MOV(m_Encoder->Gpr32(copy), m_Encoder->Gpr32(r));
    m_GprPool.Release(r);
    return copy;
}

template <uint32_t N>
Operand CodeGenerator<N>::BufferViewRecordOperand(ExpressionQuad* quad, uint32_t operandType)
{
    const uint32_t view = quad->m_Operands[kViewOperand].Record.Value[0];
    if (operandType == kSharedMemory) {
        return GetSharedMemoryRecordOperand(kRecordStart);
    }
    if (IsImmediateOperand(quad, kViewOperand)) {
        return operandType == kShaderResourceView ? GetResourceEntryOperand(view, 0, 64)
                                                  : GetUavRecordPointerOperand(view);
    }
    if (operandType != kShaderResourceView) {
        throw BriskException(BriskCode::Invalid, "an unordered-access view indexed by a register");
    }
    const uint8_t index = LoadIndexOutsideArguments(quad, kViewOperand);
    ScaleResourceIndex(index, CallArgumentRegisters().data());
    return GetResourceIndexedOperand(index, 0, 64);
}

template <uint32_t N>
void CodeGenerator<N>::StageScratchOperand(ExpressionQuad* quad, uint32_t i, uint32_t entry)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (GetValueLaneCount() == 1) {
        const uint8_t r = LoadComponentToGpr(quad, i);
        e.MOV(GetScratchOperand(entry, 0, 32), e.Gpr32(r));
        m_GprPool.Release(r);
        return;
    }
    const uint8_t r = LoadSourceToVector(quad, i);
    e.MOVAPS(GetScratchOperand(entry, 0, e.GetVectorBits()), Vector(r));
    m_VectorPool.Release(r);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitBufferAccessCall(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const bool structured = code == QOP_LD_STRUCTURED || code == QOP_STORE_STRUCTURED;
    const bool store = code == QOP_STORE_RAW || code == QOP_STORE_STRUCTURED;
    const uint32_t lanes = GetValueLaneCount();
    const bool masked = IsMaskedStore(store);
    const uint32_t operandType = OperandTypeOf(quad);
    const Operand viewRecord = BufferViewRecordOperand(quad, operandType);
    StageScratchOperand(quad, kOffsetOperand, kOffsetEntry);
    if (structured) {
        StageScratchOperand(quad, kIndexOperand, kIndexEntry);
    }
    EvictForOutsideCall(quad);
    const ExclusionMask arguments = CallArgumentRegisters();
    const Operand record = e.Gpr64(m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data()));
    if (operandType == kSharedMemory) {
        const uint32_t declaration = quad->m_Operands[kViewOperand].Record.Value[0];
        e.MOV(SharedRecordField(kRecordElementCount),
              e.Imm32(m_Declarations->GetSharedMemoryElementCount(declaration)));
        if (structured) {
            e.MOV(SharedRecordField(kRecordStride), e.Imm32(m_Declarations->GetSharedMemoryStride(declaration)));
        }
        e.LEA(record, GetSharedMemoryOperand(declaration));
        e.MOV(GetSharedMemoryRecordOperand(kRecordData), record);
        e.LEA(record, viewRecord);
    } else {
        e.MOV(record, viewRecord);
    }
    const uint32_t count = kRegisterArguments + (structured ? 1 : 0) + (masked ? 1 : 0);
    // The frame first: stack arguments go above the new stack pointer, never below it.
    const uint32_t frame = EmitOutsideCallReserve(count);
    uint32_t argument = count;
    PlaceCallArgument(argument--, kMovForm, record, record);
    if (masked) {
        PlaceCallArgument(argument--, kLeaForm, GetActiveMaskOperand(0, 64), record);
    }
    PlaceCallArgument(argument--, kLeaForm, e.MemConstant4x32(quad->m_Operands[kMaskOperand].Record.Value[0], 64),
                      record);
    if (structured) {
        PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kIndexEntry, 0, 64), record);
    }
    PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kOffsetEntry, 0, 64), record);
    PlaceCallArgument(argument, kLeaForm, GetScratchOperand(store ? kStoredEntry : kLoadedEntry, 0, 64), record);
    const uint64_t routine = BufferAccess::FindRoutine(lanes, structured, store, masked);
    if (routine == 0) {
        throw BriskException(BriskCode::Invalid, "a buffer access of a lane count without a routine");
    }
    EmitUpperStateClear();
    e.CALL_NEAR(e.AbsoluteTarget64(routine));
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::PlaceCallArgument(uint32_t number, uint32_t form, Operand source, Operand work)
{
    if (number <= kRegisterArguments) {
        EmitCallArgument(number, 0, source, form);
        return;
    }
    if (form != kMovForm || !WGFShaderCompilerEncoder::IsRegisterOperand(source)) {
        EmitBinaryByForm(form, work, source);
        source = work;
    }
    m_Encoder->MOV(StackArgumentOperand(number), source);
}

template <uint32_t N>
Operand CodeGenerator<N>::SharedRecordField(uint32_t field)
{
    WGFShaderCompilerEncoder::COperand* operand = m_Encoder->CopyMemoryOperand(GetSharedMemoryRecordOperand(field));
    WGFShaderCompilerEncoder::SetOperandWidth(operand, 32);
    return operand;
}

template <uint32_t N>
uint32_t CodeGenerator<N>::ScratchComponentDisplacement(ExpressionQuad* quad)
{
    const uint32_t lanes = GetValueLaneCount();
    if (IsVectorForm() && lanes == 1) {
        return 0;
    }
    return 4 * lanes * quad->m_Operands[2].Record.Value[0];
}

template <uint32_t N>
bool CodeGenerator<N>::EmitScratchLoad(ExpressionQuad* quad, int32_t opcode)
{
    const bool gpr = m_ValuePool->GetClass() == RegisterClass::Gpr;
    const uint8_t r = m_ValuePool->Allocate(quad, gpr ? 0 : kAnyComponents);
    const uint32_t width = gpr ? 32 : m_Encoder->GetVectorBits();
    EmitBinaryOp(static_cast<uint32_t>(opcode), gpr ? m_Encoder->Gpr32(r) : Vector(r),
                 GetScratchOperand(kLoadedEntry, static_cast<int32_t>(ScratchComponentDisplacement(quad)), width));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitScratchStore(ExpressionQuad* quad, int32_t opcode)
{
    const uint32_t entry = quad->m_Operands[3].Record.Value[0];
    const uint32_t width = IsVectorForm() ? m_Encoder->GetVectorBits() : 32;
    const uint8_t r = RegisterHook(quad, 1);
    EmitBinaryOp(static_cast<uint32_t>(opcode),
                 GetScratchOperand(entry, static_cast<int32_t>(ScratchComponentDisplacement(quad)), width),
                 IsVectorForm() ? Vector(r) : m_Encoder->Gpr32(r));
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
