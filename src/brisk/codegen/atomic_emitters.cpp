// Typed unordered-access loads and stores, which call the routine of the view's record that converts the format, and
// the atomics: on raw and structured views and on the hidden counters with the LOCK prefix, on thread-group shared
// memory without it (the threads of a group run in turn on one CPU thread). An atomic works on lane 0's address.
//
// A slot without a view holds a null record pointer, and a record may lack a routine: then loads give 0, writes are
// dropped and results are 0, and nothing is called through the null.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"

#include <cstddef>

namespace WGFShaderCompiler {

namespace {

using DUDI::SampledTexture;

// The Direct3D operation of an atomic, as its quad keeps it in operand 12.
enum class AtomicOpCode : uint32_t {
    And = 1,
    Add = 2,
    SignedMax = 3,
    SignedMin = 4,
    Or = 5,
    UnsignedMax = 6,
    UnsignedMin = 7,
    Xor = 8,
    Exchange = 9,
    CompareExchange = 10,
    Alloc = 11,
    Consume = 12,
};

constexpr uint32_t kViewOperand = 6;
constexpr uint32_t kTypeOperand = 7;
constexpr uint32_t kDimensionOperand = 9;
constexpr uint32_t kValueOperand = 10;
constexpr uint32_t kStoredValueOperand = 11;
constexpr uint32_t kAtomicCodeOperand = 12;
constexpr uint32_t kSharedMemory = 31;
constexpr uint32_t kStructuredBufferDimension = 12;

constexpr uint32_t kLoadedEntry = 0;
constexpr uint32_t kCoordinateEntry = 1;
constexpr uint32_t kStoredEntry = 2;
constexpr uint32_t kEntryBytesPerLane = 16;
constexpr uint32_t kRegisterArgumentArea = 32;
constexpr uint32_t kLeaForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::LEA);
constexpr uint32_t kSharedWindowWords = 0x7FFC;
constexpr uint32_t kWordMisalignment = 3;
constexpr uint32_t kWordBytes = 4;

// The typed routines of the view record by lane count.
struct STypedRoutines {
    uint32_t Lanes;
    int32_t Load;
    int32_t Store;
    int32_t MaskedStore; // 0 when a store of the lane count is never masked
};

constexpr STypedRoutines kTypedRoutines[] = {
    {1, offsetof(SampledTexture, LevelRoutine), offsetof(SampledTexture, StoreRoutine), 0},
    {4, offsetof(SampledTexture, LoadSlots.Fetch4), offsetof(SampledTexture, StoreSlots.Store4),
     offsetof(SampledTexture, StoreSlots.MaskedStore4)},
    {8, offsetof(SampledTexture, LoadSlots.Fetch8), offsetof(SampledTexture, StoreSlots.Store8),
     offsetof(SampledTexture, StoreSlots.MaskedStore8)},
};
constexpr int32_t kAtomicAddressRoutine = offsetof(SampledTexture, AddressRoutine);

const STypedRoutines* TypedRoutinesOf(uint32_t lanes)
{
    for (const STypedRoutines& routines : kTypedRoutines) {
        if (routines.Lanes == lanes) {
            return &routines;
        }
    }
    return nullptr;
}

AtomicOpCode AtomicCodeOf(const ExpressionQuad* quad)
{
    return static_cast<AtomicOpCode>(quad->m_Operands[kAtomicCodeOperand].Record.Value[0]);
}

bool WantsResult(uint32_t opcode)
{
    return opcode >= QOP_IMM_ATOMIC && opcode <= QOP_IMM_ATOMIC_CMP_EXCH_TYPED;
}

// What an atomic's quad asks for.
struct SAtomicRequest {
    AtomicOpCode Code;
    bool WantsResult;
    bool Structured;
    uint32_t View; // the view or shared-memory declaration
    uint32_t OperandType;
};

SAtomicRequest AtomicRequestOf(const ExpressionQuad* quad, uint32_t opcode)
{
    return {AtomicCodeOf(quad), WantsResult(opcode),
            quad->m_Operands[kDimensionOperand].Record.Value[0] == kStructuredBufferDimension,
            quad->m_Operands[kViewOperand].Record.Value[0], quad->m_Operands[kTypeOperand].Record.Value[0] >> 16};
}

bool IsTypedAtomic(uint32_t opcode)
{
    return (opcode - QOP_ATOMIC) % 2 == 1;
}

// The operations that a single locked instruction does when no result is wanted.
bool IsSingleLockedInstruction(AtomicOpCode code)
{
    return code == AtomicOpCode::And || code == AtomicOpCode::Add || code == AtomicOpCode::Or ||
           code == AtomicOpCode::Xor;
}

// The jump that keeps the present value for a maximum or minimum, by the order of the compare of it with V.
bool EmitKeepJump(WGFShaderCompilerEncoder::IEncoder& e, AtomicOpCode code, Operand skip)
{
    switch (code) {
    case AtomicOpCode::SignedMax:
        e.JNLE(skip);
        return true;
    case AtomicOpCode::SignedMin:
        e.JL(skip);
        return true;
    case AtomicOpCode::UnsignedMax:
        e.JNBE(skip);
        return true;
    case AtomicOpCode::UnsignedMin:
        e.JB(skip);
        return true;
    default:
        return false;
    }
}

// target op= value for the operations that are one instruction; false for the others.
bool EmitArithmetic(WGFShaderCompilerEncoder::IEncoder& e, AtomicOpCode code, Operand target, Operand value)
{
    switch (code) {
    case AtomicOpCode::And:
        e.AND(target, value);
        return true;
    case AtomicOpCode::Add:
        e.ADD(target, value);
        return true;
    case AtomicOpCode::Or:
        e.OR(target, value);
        return true;
    case AtomicOpCode::Xor:
        e.XOR(target, value);
        return true;
    case AtomicOpCode::Exchange:
        e.MOV(target, value);
        return true;
    case AtomicOpCode::Alloc:
        e.INC(target);
        return true;
    case AtomicOpCode::Consume:
        e.DEC(target);
        return true;
    default:
        return false;
    }
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitTypedUavAccess(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_UAV_TYPED;
    const uint32_t lanes = GetValueLaneCount();
    const bool masked = store && lanes != 1 && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const STypedRoutines* routines = TypedRoutinesOf(lanes);
    if (!routines) {
        return true;
    }
    const int32_t routine = !store ? routines->Load : masked ? routines->MaskedStore : routines->Store;
    EvictForOutsideCall(quad);
    const uint8_t zero = m_VectorPool.Allocate();
    m_GprPool.Take(Reg::RCX);
    m_GprPool.Take(Reg::RDX);
    const auto unbound = static_cast<uint16_t>(NewLabel());
    const auto done = static_cast<uint16_t>(NewLabel());
    const Operand record = e.Gpr64(Reg::RCX);
    e.MOV(record, GetUavRecordPointerOperand(quad->m_Operands[kViewOperand].Record.Value[0]));
    EmitUnboundTest(record, routine, unbound);
    e.LEA(e.Gpr64(Reg::RDX), GetScratchOperand(kCoordinateEntry, 0, 64));
    if (masked) {
        EmitCallArgument(4, 0, GetActiveMaskOperand(0, 64), kLeaForm);
    }
    EmitCallArgument(3, 0, GetScratchOperand(store ? kStoredEntry : kLoadedEntry, 0, 64), kLeaForm);
    e.SUB(e.Gpr64(Reg::RSP), e.Imm32(kRegisterArgumentArea));
    EmitUpperStateClear();
    e.CALL_NEAR(e.MemBaseDisp(Reg::RCX, routine, 64));
    EmitUpperStateClear();
    e.ADD(e.Gpr64(Reg::RSP), e.Imm32(kRegisterArgumentArea));
    e.JMP(e.JumpLabel(done));
    e.BindLabel(unbound);
    if (!store) {
        // Without a view the load answers zeros in every lane.
        e.XORPS(e.Xmm(zero), e.Xmm(zero));
        for (uint32_t offset = 0; offset < kEntryBytesPerLane * lanes; offset += kEntryBytesPerLane) {
            e.MOVUPS(GetScratchOperand(kLoadedEntry, static_cast<int32_t>(offset), 128), e.Xmm(zero));
        }
    }
    e.BindLabel(done);
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::EmitUnboundTest(Operand record, int32_t routine, uint16_t unbound)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.TEST(record, record);
    e.JZ(e.JumpLabel(unbound));
    e.CMP(e.MemBaseDisp(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(record)), routine, 64),
          e.Imm8(0));
    e.JZ(e.JumpLabel(unbound));
}

template <uint32_t N>
bool CodeGenerator<N>::EmitAtomicOperation(uint32_t code, Operand memory, Operand value, Operand second, Operand result,
                                           bool locked)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto operation = static_cast<AtomicOpCode>(code);
    const auto skip = static_cast<uint16_t>(NewLabel());
    const Operand eax = e.Gpr32(Reg::RAX);
    if (!locked) {
        if (result) {
            e.MOV(result, memory);
        }
        if (operation == AtomicOpCode::CompareExchange) {
            e.CMP(memory, value);
            e.JNZ(e.JumpLabel(skip));
            e.MOV(memory, second);
        } else if (!EmitArithmetic(e, operation, memory, value)) {
            e.CMP(memory, value);
            EmitKeepJump(e, operation, e.JumpLabel(skip));
            e.MOV(memory, value);
        }
        if (operation == AtomicOpCode::Consume && result) {
            e.MOV(result, memory);
        }
        e.BindLabel(skip);
        return true;
    }
    if (!result && IsSingleLockedInstruction(operation)) {
        e.LOCK();
        EmitArithmetic(e, operation, memory, value);
        return true;
    }
    if (operation == AtomicOpCode::CompareExchange) {
        e.MOV(eax, value);
        e.LOCK();
        e.CMPXCHG(memory, second);
        if (result) {
            e.MOV(result, eax);
        }
        return true;
    }
    // The compare-exchange loop: EAX keeps the value found, the work register the value to leave.
    const auto retry = static_cast<uint16_t>(NewLabel());
    e.MOV(eax, memory);
    e.BindLabel(retry);
    e.MOV(second, eax);
    if (!EmitArithmetic(e, operation, second, value)) {
        e.CMP(second, value);
        EmitKeepJump(e, operation, e.JumpLabel(skip));
        e.MOV(second, value);
    }
    e.BindLabel(skip);
    e.LOCK();
    e.CMPXCHG(memory, second);
    e.JNZ(e.JumpLabel(retry));
    if (operation == AtomicOpCode::Consume && result) {
        e.DEC(result);
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitMemoryAtomic(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    if (IsTypedAtomic(code)) {
        return EmitTypedAtomic(quad, code);
    }
    if (quad->m_Operands[kTypeOperand].Record.Value[0] >> 16 == kSharedMemory) {
        return EmitSharedMemoryAtomic(quad, code);
    }
    return EmitViewAtomic(quad, code);
}

// The record's routine answers the element's address in RAX; a slot without a view, or a record without the
// routine, leaves memory alone and answers 0.
template <uint32_t N>
bool CodeGenerator<N>::EmitTypedAtomic(ExpressionQuad* quad, uint32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (GetValueLaneCount() != 1) {
        throw BriskException(BriskCode::CpuLevelUnsupported, "a typed atomic of several lanes");
    }
    const AtomicOpCode code = AtomicCodeOf(quad);
    const bool wantResult = WantsResult(opcode);
    // The value and the comparand are read only after the call, so a source whose one user is this atomic is
    // spilled with the rest rather than dropped as spent.
    EvictForOutsideCall(nullptr);
    m_GprPool.Take(Reg::RCX);
    m_GprPool.Take(Reg::RDX);
    const auto unbound = static_cast<uint16_t>(NewLabel());
    const auto done = static_cast<uint16_t>(NewLabel());
    const Operand record = e.Gpr64(Reg::RCX);
    e.MOV(record, GetUavRecordPointerOperand(quad->m_Operands[kViewOperand].Record.Value[0]));
    EmitUnboundTest(record, kAtomicAddressRoutine, unbound);
    e.LEA(e.Gpr64(Reg::RDX), GetScratchOperand(kCoordinateEntry, 0, 64));
    e.SUB(e.Gpr64(Reg::RSP), e.Imm32(kRegisterArgumentArea));
    EmitUpperStateClear();
    e.CALL_NEAR(e.MemBaseDisp(Reg::RCX, kAtomicAddressRoutine, 64));
    EmitUpperStateClear();
    e.ADD(e.Gpr64(Reg::RSP), e.Imm32(kRegisterArgumentArea));
    m_GprPool.ReleaseAll();
    const uint8_t r = m_GprPool.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t v = LoadComponentToGpr(quad, kValueOperand);
    const uint8_t w =
        code == AtomicOpCode::CompareExchange ? LoadComponentToGpr(quad, kStoredValueOperand) : m_GprPool.Allocate();
    const uint8_t p = m_GprPool.Allocate();
    e.MOV(e.Gpr64(p), e.Gpr64(Reg::RAX));
    EmitAtomicOperation(static_cast<uint32_t>(code), e.MemBaseDisp(p, 0, 32), e.Gpr32(v), e.Gpr32(w),
                        wantResult ? e.Gpr32(r) : nullptr, true);
    e.JMP(e.JumpLabel(done));
    e.BindLabel(unbound);
    e.XOR(e.Gpr32(r), e.Gpr32(r));
    e.BindLabel(done);
    if (wantResult) {
        BindAtomicResult(quad, r);
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSharedMemoryAtomic(ExpressionQuad* quad, uint32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto [code, wantResult, structured, declaration, operandType] = AtomicRequestOf(quad, opcode);
    // The lane-0 byte offset: index x stride + offset, or the raw address, wrapped into the 32 KB window.
    const uint8_t address = LoadComponentToGpr(quad, 1);
    const uint8_t offset = m_GprPool.Allocate();
    e.MOV(e.Gpr32(offset), e.Gpr32(address));
    if (structured) {
        e.IMUL(e.Gpr32(offset), e.Gpr32(offset), e.Imm32(m_Declarations->GetSharedMemoryStride(declaration)));
        e.ADD(e.Gpr32(offset), e.Gpr32(LoadComponentToGpr(quad, 2)));
    }
    e.ADD(e.Gpr32(offset), e.Imm32(m_Declarations->GetSharedMemoryOffset(declaration)));
    e.AND(e.Gpr32(offset), e.Imm32(kSharedWindowWords));
    const uint8_t v = LoadComponentToGpr(quad, kValueOperand);
    const Operand second =
        code == AtomicOpCode::CompareExchange ? e.Gpr32(LoadComponentToGpr(quad, kStoredValueOperand)) : nullptr;
    const uint8_t r = wantResult ? m_GprPool.Allocate() : Reg::None;
    const Operand memory = e.Mem(0, offset, m_Bindings->GetBaseRegister(ContextBinding::SharedMemory),
                                 static_cast<int32_t>(m_Bindings->GetOffset(ContextBinding::SharedMemory)), 32);
    EmitAtomicOperation(static_cast<uint32_t>(code), memory, e.Gpr32(v), second, wantResult ? e.Gpr32(r) : nullptr,
                        false);
    if (wantResult) {
        BindAtomicResult(quad, r);
    }
    return true;
}

// A raw or structured view: lane 0's address is checked against the view's limit words and alignment, and an access
// outside changes nothing and answers 0. A slot without a view holds the default view, whose limit words lie below 0
// over memory at address 0, so the checks are signed, as the inline accesses' are: compared unsigned, address 0 would
// pass and the atomic would run at address 0. The Direct3D answer of an unbound view's read is 0, and an access that
// is skipped answers 0 too, not what the result register happened to hold.
template <uint32_t N>
bool CodeGenerator<N>::EmitViewAtomic(ExpressionQuad* quad, uint32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto [code, wantResult, structured, view, operandType] = AtomicRequestOf(quad, opcode);
    const auto outside = static_cast<uint16_t>(NewLabel());
    const uint8_t r = m_GprPool.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t v = LoadComponentToGpr(quad, kValueOperand);
    const uint8_t w =
        code == AtomicOpCode::CompareExchange ? LoadComponentToGpr(quad, kStoredValueOperand) : m_GprPool.Allocate();
    const uint8_t address = LoadComponentToGpr(quad, 1);
    const uint8_t offset = structured ? LoadComponentToGpr(quad, 2) : Reg::None;
    const uint8_t b = m_GprPool.Allocate();
    const Operand b32 = e.Gpr32(b);
    if (wantResult) {
        // Every path to the locked operation sets EAX itself.
        e.XOR(e.Gpr32(r), e.Gpr32(r));
    }
    e.MOV(b32, e.Gpr32(address));
    EmitSkipUnlessWithin(b32, GetViewFieldOperand(operandType, view, 1, 32, 0), outside);
    if (structured) {
        // The index within the limit word, the offset within the stride and aligned.
        const uint32_t stride = m_Declarations->GetResourceDeclaration(operandType, view);
        EmitSkipUnlessWithin(e.Gpr32(offset), e.Imm32(stride - kWordBytes), outside);
        e.TEST(e.Gpr32(offset), e.Imm32(kWordMisalignment));
        e.JNZ(e.JumpLabel(outside));
        e.IMUL(b32, b32, e.Imm32(stride));
        e.ADD(b32, e.Gpr32(offset));
    } else {
        e.TEST(b32, e.Imm32(kWordMisalignment));
        e.JNZ(e.JumpLabel(outside));
    }
    e.ADD(e.Gpr64(b), GetViewFieldOperand(operandType, view, 3, 64, 0));
    EmitAtomicOperation(static_cast<uint32_t>(code), e.MemBaseDisp(b, 0, 32), e.Gpr32(v), e.Gpr32(w),
                        wantResult ? e.Gpr32(r) : nullptr, true);
    e.BindLabel(outside);
    if (wantResult) {
        BindAtomicResult(quad, r);
    }
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::EmitSkipUnlessWithin(Operand value, Operand limit, uint16_t outside)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.TEST(value, value);
    e.JS(e.JumpLabel(outside));
    e.CMP(value, limit);
    e.JNLE(e.JumpLabel(outside));
}

// imm_atomic_alloc answers the counter before the increment, imm_atomic_consume after the decrement. Without a
// counter nothing changes and the answer is 0.
template <uint32_t N>
bool CodeGenerator<N>::EmitCounterAtomic(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t r = m_GprPool.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t w = m_GprPool.Allocate();
    const uint8_t p = m_GprPool.Allocate();
    const auto unbound = static_cast<uint16_t>(NewLabel());
    const auto done = static_cast<uint16_t>(NewLabel());
    const uint32_t view = quad->m_Operands[kViewOperand].Record.Value[0];
    e.MOV(e.Gpr64(p), ContextOperand(ContextBinding::UavCounters, view, 0, 0, 64));
    e.TEST(e.Gpr64(p), e.Gpr64(p));
    e.JZ(e.JumpLabel(unbound));
    EmitAtomicOperation(quad->m_Operands[kAtomicCodeOperand].Record.Value[0], e.MemBaseDisp(p, 0, 32), nullptr,
                        e.Gpr32(w), e.Gpr32(r), true);
    e.JMP(e.JumpLabel(done));
    e.BindLabel(unbound);
    e.XOR(e.Gpr32(r), e.Gpr32(r));
    e.BindLabel(done);
    BindAtomicResult(quad, r);
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::BindAtomicResult(ExpressionQuad* quad, uint8_t result)
{
    const uint8_t d = m_VectorPool.Allocate(quad, kAnyComponents);
    m_Encoder->MOVD(m_Encoder->Xmm(d), m_Encoder->Gpr32(result));
}

template <uint32_t N>
bool CodeGenerator<N>::EmitIndexedLoad(ExpressionQuad*, int32_t)
{
    throw BriskException(BriskCode::CpuLevelUnsupported, "an indexed load that the form's level lacks");
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
