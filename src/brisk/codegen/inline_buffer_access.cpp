// Raw, structured and shared-memory accesses written inline at the AVX level, for one lane and for four. Each lane is
// checked against the view's limit words, the last byte address or structure index at which a word still fits, and
// its words then move one at a time through a general-purpose register between memory and the scratch entries; a
// skipped load leaves the zeros it was given, a skipped store writes nothing, as the run-time routines do. The SSE
// levels, a view named by a register or one whose bounds the stage's context does not hold, and a structure offset
// that is not an immediate within the structure go to the routines instead. The eight-lane form overrides the three
// accesses and takes the steps here on each 128-bit half.
#include "brisk/codegen/buffer_access_operands.h"
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <bit>

namespace WGFShaderCompiler {

using namespace BufferAccessOperands;

namespace {

constexpr uint8_t kHighHalf = 1;
// INSERTPS of a word into element 2.
constexpr uint8_t kInsertElement2 = 0x20;
// The structure strides that the address scale takes whole: 4 and 8 bytes.
constexpr uint32_t kScaledStrides[] = {4, 8};

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::HasInlineView(ExpressionQuad* quad, uint32_t operandType)
{
    if (N < 3 || !IsImmediateOperand(quad, kViewOperand)) {
        return false;
    }
    const bool resource = operandType == kShaderResourceView;
    // A number folded from an index past the last slot names no view of its own; it reads the empty entry.
    if (resource && ViewNumberOf(quad) >= kMaxResources) {
        return false;
    }
    const ContextBinding sizes = resource ? ContextBinding::SrvSizes : ContextBinding::UavSizes;
    const ContextBinding memory = resource ? ContextBinding::SrvMemory : ContextBinding::UavMemory;
    return m_Bindings->GetDisplacement(sizes) != kUnsetDisplacement &&
           m_Bindings->GetDisplacement(memory) != kUnsetDisplacement;
}

template <uint32_t N>
bool CodeGenerator<N>::IsMaskedStore(bool store) const
{
    return store && GetValueLaneCount() > 1 && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
}

template <uint32_t N>
uint8_t CodeGenerator<N>::LoadLaneWords(ExpressionQuad* quad, uint32_t i)
{
    if (GetValueLaneCount() > 1) {
        return LoadSourceToVector(quad, i);
    }
    // The packed form keeps component k in element k of the value's register: its word goes through a
    // general-purpose register, as the routine calls stage it.
    const uint8_t g = LoadComponentToGpr(quad, i);
    const uint8_t x = m_VectorPool.Allocate();
    m_Encoder->VMOVD(m_Encoder->Xmm(x), m_Encoder->Gpr32(g));
    return x;
}

template <uint32_t N>
void CodeGenerator<N>::ExtractLaneWord(uint32_t position, Operand destination, Operand half)
{
    if (position == 0) {
        m_Encoder->MOVD(destination, half);
    } else {
        m_Encoder->EXTRACTPS(destination, half, m_Encoder->Imm8(static_cast<uint8_t>(position)));
    }
}

template <uint32_t N>
void CodeGenerator<N>::ClearLoadedComponents(uint32_t mask, uint8_t zero)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t lanes = GetValueLaneCount();
    if (lanes == 1) {
        e.VMOVAPS(GetScratchOperand(kLoadedEntry, 0, kXmmBits), e.Xmm(zero));
        return;
    }
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (HasComponent(mask, c)) {
            e.VMOVAPS(GetScratchOperand(kLoadedEntry, static_cast<int32_t>(kWordBytes * lanes * c), e.GetVectorBits()),
                      Vector(zero));
        }
    }
}

template <uint32_t N>
void CodeGenerator<N>::ReplicateLoadedComponents(uint32_t mask, uint8_t words, uint8_t work)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t lanes = GetValueLaneCount();
    if (lanes == 1) {
        e.VMOVAPS(GetScratchOperand(kLoadedEntry, 0, kXmmBits), e.Xmm(words));
        return;
    }
    if (lanes == 8) {
        e.VINSERTF128(Vector(words), Vector(words), e.Xmm(words), e.Imm8(kHighHalf));
    }
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (HasComponent(mask, c)) {
            e.VSHUFPS(Vector(work), Vector(words), Vector(words), e.Imm8(kBroadcast[c]));
            e.VMOVAPS(GetScratchOperand(kLoadedEntry, static_cast<int32_t>(kWordBytes * lanes * c), e.GetVectorBits()),
                      Vector(work));
        }
    }
}

template <uint32_t N>
void CodeGenerator<N>::SkipInactiveLane(uint32_t lane, uint16_t skip)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.CMP(GetActiveMaskOperand(static_cast<int32_t>(kWordBytes * lane), 32), e.Imm32(0));
    e.JZ(e.JumpLabel(skip));
}

template <uint32_t N>
void CodeGenerator<N>::MoveLaneWord(bool store, uint32_t c, uint32_t lane, Operand memory, uint8_t word)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto staged = static_cast<int32_t>(kWordBytes * (GetValueLaneCount() * c + lane));
    if (store) {
        e.MOV(e.Gpr32(word), GetScratchOperand(kStoredEntry, staged, 32));
        e.MOV(memory, e.Gpr32(word));
    } else {
        e.MOV(e.Gpr32(word), memory);
        e.MOV(GetScratchOperand(kLoadedEntry, staged, 32), e.Gpr32(word));
    }
}

template <uint32_t N>
void CodeGenerator<N>::EmitLaneAccess(const SLaneAccess& access, uint32_t lane, uint32_t position, Operand skips,
                                      Operand addresses)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool skippable = access.Masked || skips;
    const auto skip = skippable ? static_cast<uint16_t>(NewLabel()) : uint16_t{0};
    if (access.Masked) {
        SkipInactiveLane(lane, skip);
    }
    if (skips) {
        ExtractLaneWord(position, e.Gpr32(access.Word), skips);
        e.TEST(e.Gpr32(access.Word), e.Gpr32(access.Word));
        e.JNZ(e.JumpLabel(skip));
    }
    ExtractLaneWord(position, e.Gpr32(access.Address), addresses);
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (!HasComponent(access.Mask, c)) {
            continue;
        }
        const Operand memory =
            e.Mem(access.Scale, access.Address, access.Base, access.Offset + static_cast<int32_t>(kWordBytes * c), 32);
        if (!access.Limited) {
            MoveLaneWord(access.Store, c, lane, memory, access.Word);
            continue;
        }
        // The limit word of a component is the last byte address at which it still fits, compared signed.
        const auto outside = static_cast<uint16_t>(NewLabel());
        e.CMP(e.Gpr32(access.Address), GetViewFieldOperand(access.Type, access.View, kLimitField, 32, c));
        e.JNLE(e.JumpLabel(outside));
        MoveLaneWord(access.Store, c, lane, memory, access.Word);
        e.BindLabel(outside);
    }
    if (skippable) {
        e.BindLabel(skip);
    }
}

template <uint32_t N>
uint8_t CodeGenerator<N>::StructureScale(uint32_t stride)
{
    for (const uint32_t whole : kScaledStrides) {
        if (stride == whole) {
            return WGFShaderCompilerEncoder::Log2OfPowerOfTwo(whole);
        }
    }
    return 0;
}

template <uint32_t N>
void CodeGenerator<N>::EmitIndexTimesStride(Operand destination, Operand index, uint32_t stride)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (std::has_single_bit(stride)) {
        e.VPSLLD(destination, index, e.Imm8(WGFShaderCompilerEncoder::Log2OfPowerOfTwo(stride)));
    } else {
        e.VPMULLD(destination, index, e.MemConstant4x32(stride, kXmmBits));
    }
}

template <uint32_t N>
void CodeGenerator<N>::EmitUniformStructureLoad(const SLaneAccess& access, uint8_t skips, uint8_t indices, uint8_t work)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto skip = static_cast<uint16_t>(NewLabel());
    e.VMOVD(e.Gpr32(access.Word), e.Xmm(skips));
    e.TEST(e.Gpr32(access.Word), e.Gpr32(access.Word));
    e.JNZ(e.JumpLabel(skip));
    e.VMOVD(e.Gpr32(access.Address), e.Xmm(indices));
    const auto element = [&](int32_t extra, uint32_t width) {
        return e.Mem(access.Scale, access.Address, access.Base, access.Offset + extra, width);
    };
    // One instruction fetches every component up to the highest that the mask names.
    const uint8_t x = skips;
    switch (HighestComponent(access.Mask)) {
    case 0:
        e.VMOVD(e.Xmm(x), element(0, 32));
        break;
    case 1:
        e.VMOVLPS(e.Xmm(x), e.Xmm(x), element(0, 64));
        break;
    case 2:
        e.VMOVLPS(e.Xmm(x), e.Xmm(x), element(0, 64));
        e.INSERTPS(e.Xmm(x), element(2 * kWordBytes, 32), e.Imm8(kInsertElement2));
        break;
    default:
        e.VMOVUPS(e.Xmm(x), element(0, kXmmBits));
        break;
    }
    ReplicateLoadedComponents(access.Mask, x, work);
    e.BindLabel(skip);
}

template <uint32_t N>
void CodeGenerator<N>::EmitSharedMemoryOffsets(Operand into, Operand work, Operand index, Operand offsets,
                                               uint32_t stride, uint32_t start, const OperandRecord* immediateOffset)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kXmmBits); };
    if (!index) {
        e.VPAND(into, offsets, constant(kWordAligned));
        e.VPADDD(into, into, constant(start));
    } else {
        EmitIndexTimesStride(into, index, stride);
        if (immediateOffset) {
            e.VPADDD(into, into, constant(start + (immediateOffset->Value[0] & kWordAligned)));
        } else {
            e.VPAND(work, offsets, constant(kWordAligned));
            e.VPADDD(into, into, work);
            e.VPADDD(into, into, constant(start));
        }
    }
    // No bound is checked: every offset wraps into the block.
    e.VPAND(into, into, constant(kSharedWindow));
}

template <uint32_t N>
typename CodeGenerator<N>::Emitter CodeGenerator<N>::AccessEmitterElsewhere(ExpressionQuad* quad, bool structured)
{
    const uint32_t type = OperandTypeOf(quad);
    if (type == kSharedMemory) {
        return &CodeGenerator::EmitSharedMemoryAccess;
    }
    const bool inlineView = structured ? InlineStructureOffset(quad, type) != nullptr : HasInlineView(quad, type);
    return inlineView ? nullptr : &CodeGenerator::EmitBufferAccessCall;
}

template <uint32_t N>
void CodeGenerator<N>::BeginViewAccess(const SLaneAccess& access, uint8_t zero)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    // The VEX form clears the upper half of a 256-bit register as well.
    e.VPXOR(e.Xmm(zero), e.Xmm(zero), e.Xmm(zero));
    e.MOV(e.Gpr64(access.Base), GetViewFieldOperand(access.Type, access.View, kMemoryField, 64, 0));
    if (!access.Store) {
        ClearLoadedComponents(access.Mask, zero);
    }
}

template <uint32_t N>
const OperandRecord* CodeGenerator<N>::InlineStructureOffset(ExpressionQuad* quad, uint32_t operandType)
{
    if (!HasInlineView(quad, operandType)) {
        return nullptr;
    }
    const OperandRecord* offset = ImmediateSourceRecord(quad, kOffsetOperand);
    const uint32_t stride = m_Declarations->GetResourceDeclaration(operandType, ViewNumberOf(quad));
    return IsInlineStructureOffset(offset, ComponentMaskOf(quad), stride) ? offset : nullptr;
}

template <uint32_t N>
typename CodeGenerator<N>::SLaneAccess CodeGenerator<N>::ViewLaneAccess(ExpressionQuad* quad, bool store,
                                                                        const OperandRecord* structureOffset)
{
    const uint32_t type = OperandTypeOf(quad);
    const uint32_t view = ViewNumberOf(quad);
    const uint32_t stride = structureOffset ? m_Declarations->GetResourceDeclaration(type, view) : 0;
    return {ComponentMaskOf(quad),
            store,
            IsMaskedStore(store),
            m_GprPool.Allocate(),
            m_GprPool.Allocate(),
            m_GprPool.Allocate(),
            StructureScale(stride),
            structureOffset ? static_cast<int32_t>(structureOffset->Value[0]) : 0,
            structureOffset == nullptr,
            type,
            view,
            stride};
}

template <uint32_t N>
typename CodeGenerator<N>::SLaneAccess CodeGenerator<N>::SharedLaneAccess(ExpressionQuad* quad, bool store)
{
    const uint32_t declaration = ViewNumberOf(quad);
    return {ComponentMaskOf(quad),
            store,
            IsMaskedStore(store),
            m_GprPool.Allocate(),
            m_GprPool.Allocate(),
            m_Bindings->GetBaseRegister(ContextBinding::SharedMemory),
            0,
            static_cast<int32_t>(m_Bindings->GetOffset(ContextBinding::SharedMemory)),
            false,
            kSharedMemory,
            declaration,
            m_Declarations->GetSharedMemoryStride(declaration)};
}

template <uint32_t N>
typename CodeGenerator<N>::SSharedAccess CodeGenerator<N>::DescribeSharedAccess(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const bool structured = code == QOP_LD_STRUCTURED || code == QOP_STORE_STRUCTURED;
    const bool store = code == QOP_STORE_RAW || code == QOP_STORE_STRUCTURED;
    const OperandRecord* offset = ImmediateSourceRecord(quad, kOffsetOperand);
    const bool load = structured && !store;
    return {structured, store, structured ? offset : nullptr,
            load && offset && ImmediateSourceRecord(quad, kIndexOperand),
            load && !ProducerVaries(quad, kIndexOperand) && !ProducerVaries(quad, kOffsetOperand)};
}

template <uint32_t N>
void CodeGenerator<N>::EmitSharedLoadAtLaneZero(const SLaneAccess& access, uint8_t offsets, uint8_t work)
{
    // The block has room past its end for the 16 bytes.
    m_Encoder->VMOVD(m_Encoder->Gpr32(access.Address), m_Encoder->Xmm(offsets));
    m_Encoder->VMOVUPS(m_Encoder->Xmm(offsets),
                       m_Encoder->Mem(0, access.Address, access.Base, access.Offset, kXmmBits));
    ReplicateLoadedComponents(access.Mask, offsets, work);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitRawBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    if (const Emitter elsewhere = AccessEmitterElsewhere(quad, false)) {
        return (this->*elsewhere)(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_RAW;
    const uint8_t a = LoadLaneWords(quad, kOffsetOperand);
    const uint8_t z = m_VectorPool.Allocate();
    const uint8_t bad = m_VectorPool.Allocate();
    const SLaneAccess access = ViewLaneAccess(quad, store, nullptr);
    BeginViewAccess(access, z);
    // `bad` is nonzero in the lanes whose address is negative or not a multiple of four.
    e.VPAND(e.Xmm(bad), e.Xmm(a), GetBroadcastConstant(kRawMisalignment, kXmmBits));
    e.VPCMPGTD(e.Xmm(z), e.Xmm(z), e.Xmm(a));
    e.VPOR(e.Xmm(bad), e.Xmm(bad), e.Xmm(z));
    for (uint32_t lane = 0; lane < GetValueLaneCount(); ++lane) {
        EmitLaneAccess(access, lane, lane, e.Xmm(bad), e.Xmm(a));
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitStructuredBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    if (const Emitter elsewhere = AccessEmitterElsewhere(quad, true)) {
        return (this->*elsewhere)(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_STRUCTURED;
    const bool uniform =
        IsVectorForm() && !store && !ProducerVaries(quad, kIndexOperand) && !ProducerVaries(quad, kOffsetOperand);
    const uint8_t index = LoadLaneWords(quad, kIndexOperand);
    const uint8_t x0 = m_VectorPool.Allocate();
    const uint8_t x1 = m_VectorPool.Allocate();
    const uint8_t x2 = m_VectorPool.Allocate();
    const SLaneAccess access = ViewLaneAccess(quad, store, InlineStructureOffset(quad, OperandTypeOf(quad)));
    BeginViewAccess(access, x2);
    // x0 marks the lanes to skip: a negative index or one above the limit word of its lane.
    e.VPCMPGTD(e.Xmm(x0), e.Xmm(x2), e.Xmm(index));
    e.VPCMPGTD(e.Xmm(x1), e.Xmm(index), GetViewFieldOperand(access.Type, access.View, kLimitField, kXmmBits, 0));
    e.VPOR(e.Xmm(x0), e.Xmm(x0), e.Xmm(x1));
    uint8_t scaled = index;
    if (access.Scale == 0) {
        EmitIndexTimesStride(e.Xmm(x1), e.Xmm(index), access.Stride);
        scaled = x1;
    }
    if (uniform) {
        EmitUniformStructureLoad(access, x0, scaled, x1);
        return true;
    }
    for (uint32_t lane = 0; lane < GetValueLaneCount(); ++lane) {
        EmitLaneAccess(access, lane, lane, e.Xmm(x0), e.Xmm(scaled));
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSharedMemoryAccess(ExpressionQuad* quad, int32_t opcode)
{
    if (N < 3) {
        return EmitBufferAccessCall(quad, opcode);
    }
    const SSharedAccess shared = DescribeSharedAccess(quad, opcode);
    if (shared.KnownAddress) {
        return EmitUniformSharedMemoryLoad(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t r5 = shared.ImmediateOffset ? Reg::None : LoadLaneWords(quad, kOffsetOperand);
    const uint8_t r1 = shared.Structured ? LoadLaneWords(quad, kIndexOperand) : Reg::None;
    const uint8_t x = m_VectorPool.Allocate();
    const uint8_t y = m_VectorPool.Allocate();
    const SLaneAccess access = SharedLaneAccess(quad, shared.Store);
    EmitSharedMemoryOffsets(e.Xmm(x), e.Xmm(y), r1 == Reg::None ? nullptr : e.Xmm(r1),
                            r5 == Reg::None ? nullptr : e.Xmm(r5), access.Stride,
                            m_Declarations->GetSharedMemoryOffset(access.View), shared.ImmediateOffset);
    if (shared.Uniform) {
        EmitSharedLoadAtLaneZero(access, x, y);
        return true;
    }
    // Loads read every lane and leave the scratch entry as they find it where the mask names no component.
    for (uint32_t lane = 0; lane < GetValueLaneCount(); ++lane) {
        EmitLaneAccess(access, lane, lane, nullptr, e.Xmm(x));
    }
    return true;
}

// A structured load of shared memory at an immediate index and offset, whose address is known when compiling: its 16
// bytes are read once and each requested component is staged for every lane. Only the inline accesses of the AVX
// level reach it.
template <uint32_t N>
bool CodeGenerator<N>::EmitUniformSharedMemoryLoad(ExpressionQuad* quad, int32_t)
{
    if constexpr (N == 3) {
        const uint32_t declaration = ViewNumberOf(quad);
        const uint32_t index = ImmediateSourceRecord(quad, kIndexOperand)->Value[0];
        const uint32_t offset = ImmediateSourceRecord(quad, kOffsetOperand)->Value[0];
        const uint32_t address =
            (m_Declarations->GetSharedMemoryOffset(declaration) +
             index * m_Declarations->GetSharedMemoryStride(declaration) + (offset & kWordAligned)) &
            kSharedWindow;
        const uint8_t words = m_VectorPool.Allocate();
        const uint8_t work = m_VectorPool.Allocate();
        const uint8_t base = m_Bindings->GetBaseRegister(ContextBinding::SharedMemory);
        const uint32_t block = m_Bindings->GetOffset(ContextBinding::SharedMemory);
        m_Encoder->VMOVUPS(m_Encoder->Xmm(words),
                           m_Encoder->MemBaseDisp(base, static_cast<int32_t>(block + address), kXmmBits));
        ReplicateLoadedComponents(ComponentMaskOf(quad), words, work);
    }
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
