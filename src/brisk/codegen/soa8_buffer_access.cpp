// The eight-lane form's raw, structured and shared-memory accesses, written inline: the lanes' checks and addresses
// are computed on one 128-bit half at a time, the low half from the sources' low 128 bits and the high half from
// their high 128 bits copied out, and each half's four lanes then move their words in general-purpose registers.
// Component c of lane l is word 8c + l of its scratch entry. A view that is named by a register, or whose bounds the
// context of the stage does not hold, is accessed through the run-time routines instead.
#include "brisk/codegen/code_generator_soa8.h"

#include "brisk/codegen/buffer_access_operands.h"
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

constexpr uint32_t kHalves = 2;
constexpr uint32_t kHalfLanes = 4;
constexpr uint32_t kLanes = 8;
constexpr uint8_t kHighHalf = 1;
constexpr int32_t kWordBytes = 4;
constexpr uint32_t kYmmBits = 256;
constexpr uint32_t kXmmBits = 128;
// The view fields of a buffer: its limit words and the address of its memory.
constexpr uint32_t kLimitField = 1;
constexpr uint32_t kMemoryField = 3;
constexpr uint32_t kLoadedEntry = 0;
constexpr uint32_t kStoredEntry = 1;
// A raw address must be a multiple of four.
constexpr uint32_t kMisalignment = 3;
// INSERTPS of a word into element 2.
constexpr uint8_t kInsertElement2 = 0x20;
// A structure stride that the address scale takes whole: 4 and 8 bytes.
constexpr uint32_t kScaledStrides[] = {4, 8};

bool HasComponent(uint32_t mask, uint32_t c)
{
    return ((mask >> c) & 1) != 0;
}

// The highest component that the mask names.
uint32_t HighestComponent(uint32_t mask)
{
    return static_cast<uint32_t>(std::bit_width(mask & 0xF)) - 1;
}

bool Varies(const ExpressionQuad* quad, uint32_t i)
{
    const ExpressionQuad* producer = quad->m_Operands[i].Definition;
    return producer && producer->m_Varying;
}

int32_t StagedWord(uint32_t c, uint32_t lane)
{
    return kWordBytes * static_cast<int32_t>(kLanes * c + lane);
}

} // namespace

bool CodeGeneratorSOA8::HasInlineView(ExpressionQuad* quad, uint32_t operandType)
{
    if (!IsImmediateOperand(quad, kViewOperand)) {
        return false;
    }
    const bool resource = operandType == kShaderResourceView;
    const ContextBinding sizes = resource ? ContextBinding::SrvSizes : ContextBinding::UavSizes;
    const ContextBinding memory = resource ? ContextBinding::SrvMemory : ContextBinding::UavMemory;
    return m_Bindings->GetDisplacement(sizes) != kUnsetDisplacement &&
           m_Bindings->GetDisplacement(memory) != kUnsetDisplacement;
}

void CodeGeneratorSOA8::ClearLoadedComponents(uint32_t mask, uint8_t zero)
{
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (HasComponent(mask, c)) {
            m_Encoder->VMOVAPS(GetScratchOperand(kLoadedEntry, StagedWord(c, 0), kYmmBits), Y(zero));
        }
    }
}

void CodeGeneratorSOA8::ReplicateLoadedComponents(uint32_t mask, uint8_t words, uint8_t work)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.VINSERTF128(Y(words), Y(words), X(words), e.Imm8(kHighHalf));
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (HasComponent(mask, c)) {
            e.VSHUFPS(Y(work), Y(words), Y(words), e.Imm8(kBroadcast[c]));
            e.VMOVAPS(GetScratchOperand(kLoadedEntry, StagedWord(c, 0), kYmmBits), Y(work));
        }
    }
}

void CodeGeneratorSOA8::SkipInactiveLane(uint32_t lane, uint16_t skip)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.CMP(GetActiveMaskOperand(kWordBytes * static_cast<int32_t>(lane), 32), e.Imm32(0));
    e.JZ(e.JumpLabel(skip));
}

void CodeGeneratorSOA8::MoveLaneWord(bool store, uint32_t c, uint32_t lane, Operand memory, uint8_t word)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (store) {
        e.MOV(e.Gpr32(word), GetScratchOperand(kStoredEntry, StagedWord(c, lane), 32));
        e.MOV(memory, e.Gpr32(word));
    } else {
        e.MOV(e.Gpr32(word), memory);
        e.MOV(GetScratchOperand(kLoadedEntry, StagedWord(c, lane), 32), e.Gpr32(word));
    }
}

bool CodeGeneratorSOA8::EmitRawBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    const uint32_t type = OperandTypeOf(quad);
    if (type == kSharedMemory) {
        return EmitSharedMemoryAccess(quad, opcode);
    }
    if (!HasInlineView(quad, type)) {
        return EmitBufferAccessCall(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_RAW;
    const bool masked = store && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const uint32_t view = ViewNumberOf(quad);
    const uint32_t mask = ComponentMaskOf(quad);
    const uint8_t a = LoadSourceToVector(quad, kOffsetOperand);
    const uint8_t z = Scratch();
    const uint8_t bad = Scratch();
    const uint8_t s = Scratch();
    const uint8_t g1 = m_GprPool.Allocate();
    const uint8_t g2 = m_GprPool.Allocate();
    const uint8_t p = m_GprPool.Allocate();
    e.VXORPS(Y(z), Y(z), Y(z));
    if (!store) {
        // Components that a lane does not fetch read as 0.
        ClearLoadedComponents(mask, z);
    }
    e.MOV(e.Gpr64(p), GetViewFieldOperand(type, view, kMemoryField, 64, 0));
    const Operand three = e.MemConstant4x32(kMisalignment, kXmmBits);
    for (uint32_t h = 0; h < kHalves; ++h) {
        // `bad` is nonzero in the lanes whose address is negative or not a multiple of four.
        uint8_t addresses = a;
        if (h == 0) {
            e.VPAND(X(bad), X(a), three);
            e.VPCMPGTD(X(s), X(z), X(a));
            e.VPOR(X(bad), X(bad), X(s));
        } else {
            // The zero register is given up only here, after the low half's lanes.
            e.VEXTRACTF128(X(s), Y(a), e.Imm8(kHighHalf));
            e.VPAND(X(bad), X(s), three);
            e.VPCMPGTD(X(z), X(z), X(s));
            e.VPOR(X(bad), X(bad), X(z));
            addresses = s;
        }
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            const uint32_t lane = kHalfLanes * h + i;
            const auto skip = static_cast<uint16_t>(NewLabel());
            if (masked) {
                SkipInactiveLane(lane, skip);
            }
            ExtractLaneWord(i, e.Gpr32(g1), X(bad));
            e.TEST(e.Gpr32(g1), e.Gpr32(g1));
            e.JNZ(e.JumpLabel(skip));
            ExtractLaneWord(i, e.Gpr32(g2), X(addresses));
            for (uint32_t c = 0; c < kComponents; ++c) {
                if (!HasComponent(mask, c)) {
                    continue;
                }
                // The limit word of a component is the last byte address at which it still fits.
                const auto outside = static_cast<uint16_t>(NewLabel());
                e.CMP(e.Gpr32(g2), GetViewFieldOperand(type, view, kLimitField, 32, c));
                e.JNLE(e.JumpLabel(outside));
                MoveLaneWord(store, c, lane, e.Mem(0, g2, p, kWordBytes * static_cast<int32_t>(c), 32), g1);
                e.BindLabel(outside);
            }
            e.BindLabel(skip);
        }
    }
    return true;
}

bool CodeGeneratorSOA8::EmitStructuredBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    const uint32_t type = OperandTypeOf(quad);
    if (type == kSharedMemory) {
        return EmitSharedMemoryAccess(quad, opcode);
    }
    if (!HasInlineView(quad, type)) {
        return EmitBufferAccessCall(quad, opcode);
    }
    const uint32_t view = ViewNumberOf(quad);
    const uint32_t mask = ComponentMaskOf(quad);
    const uint32_t stride = m_Declarations->GetResourceDeclaration(type, view);
    const OperandRecord* offsetRecord = ImmediateSourceRecord(quad, kOffsetOperand);
    // Only an aligned offset whose last component lies inside the structure is taken inline; the routines check
    // every other one lane by lane.
    if (!offsetRecord || offsetRecord->Value[0] % kWordBytes != 0 || mask == 0 ||
        uint64_t{offsetRecord->Value[0]} + uint64_t{kWordBytes} * HighestComponent(mask) >= stride) {
        return EmitBufferAccessCall(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto offset = static_cast<int32_t>(offsetRecord->Value[0]);
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_STRUCTURED;
    const bool masked = store && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const bool uniform = !store && !Varies(quad, kIndexOperand) && !Varies(quad, kOffsetOperand);
    uint8_t scale = 0;
    for (const uint32_t whole : kScaledStrides) {
        if (stride == whole) {
            scale = WGFShaderCompilerEncoder::Log2OfPowerOfTwo(whole);
        }
    }
    const Operand limits = GetViewFieldOperand(type, view, kLimitField, kXmmBits, 0);
    const uint8_t index = LoadSourceToVector(quad, kIndexOperand);
    const uint8_t x0 = Scratch();
    const uint8_t x1 = Scratch();
    const uint8_t x2 = Scratch();
    const uint8_t g0 = m_GprPool.Allocate();
    const uint8_t g1 = m_GprPool.Allocate();
    const uint8_t p = m_GprPool.Allocate();
    // The index scaled into a byte offset where the address scale cannot take the stride.
    const auto scaleIndex = [&](Operand from) {
        if (scale != 0) {
            return;
        }
        if (std::has_single_bit(stride)) {
            e.VPSLLD(X(x1), from, e.Imm8(WGFShaderCompilerEncoder::Log2OfPowerOfTwo(stride)));
        } else {
            e.VPMULLD(X(x1), from, e.MemConstant4x32(stride, kXmmBits));
        }
    };
    e.VXORPS(Y(x2), Y(x2), Y(x2));
    // x0 marks the lanes to skip: a negative index or one above the limit word of its lane.
    e.VPCMPGTD(X(x0), X(x2), X(index));
    e.VPCMPGTD(X(x1), X(index), limits);
    e.VPOR(X(x0), X(x0), X(x1));
    scaleIndex(X(index));
    uint8_t scaled = scale != 0 ? index : x1;
    e.MOV(e.Gpr64(p), GetViewFieldOperand(type, view, kMemoryField, 64, 0));
    if (!store) {
        ClearLoadedComponents(mask, x2);
    }
    const auto element = [&](uint8_t at, int32_t extra, uint32_t width) {
        return e.Mem(scale, at, p, offset + extra, width);
    };
    if (uniform) {
        // One address serves every lane: lane 0's check and element, fetched with one instruction.
        const auto skip = static_cast<uint16_t>(NewLabel());
        e.VMOVD(e.Gpr32(g0), X(x0));
        e.TEST(e.Gpr32(g0), e.Gpr32(g0));
        e.JNZ(e.JumpLabel(skip));
        e.VMOVD(e.Gpr32(g1), X(scaled));
        switch (HighestComponent(mask)) {
        case 0:
            e.VMOVD(X(x0), element(g1, 0, 32));
            break;
        case 1:
            e.VMOVLPS(X(x0), X(x0), element(g1, 0, 64));
            break;
        case 2:
            e.VMOVLPS(X(x0), X(x0), element(g1, 0, 64));
            e.INSERTPS(X(x0), element(g1, 2 * kWordBytes, 32), e.Imm8(kInsertElement2));
            break;
        default:
            e.VMOVUPS(X(x0), element(g1, 0, kXmmBits));
            break;
        }
        ReplicateLoadedComponents(mask, x0, x1);
        e.BindLabel(skip);
        return true;
    }
    for (uint32_t h = 0; h < kHalves; ++h) {
        if (h == 1) {
            // Lanes 4 to 7 are compared with the same four limit words as lanes 0 to 3.
            e.VEXTRACTF128(X(x1), Y(index), e.Imm8(kHighHalf));
            e.VPCMPGTD(X(x0), X(x2), X(x1));
            e.VPCMPGTD(X(x2), X(x1), limits);
            e.VPOR(X(x0), X(x0), X(x2));
            scaleIndex(X(x1));
            scaled = x1;
        }
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            const uint32_t lane = kHalfLanes * h + i;
            const auto skip = static_cast<uint16_t>(NewLabel());
            if (masked) {
                SkipInactiveLane(lane, skip);
            }
            ExtractLaneWord(i, e.Gpr32(g0), X(x0));
            e.TEST(e.Gpr32(g0), e.Gpr32(g0));
            e.JNZ(e.JumpLabel(skip));
            ExtractLaneWord(i, e.Gpr32(g1), X(scaled));
            for (uint32_t c = 0; c < kComponents; ++c) {
                if (HasComponent(mask, c)) {
                    MoveLaneWord(store, c, lane, element(g1, kWordBytes * static_cast<int32_t>(c), 32), g0);
                }
            }
            e.BindLabel(skip);
        }
    }
    return true;
}

bool CodeGeneratorSOA8::EmitSharedMemoryAccess(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const bool structured = code == QOP_LD_STRUCTURED || code == QOP_STORE_STRUCTURED;
    const bool store = code == QOP_STORE_RAW || code == QOP_STORE_STRUCTURED;
    const OperandRecord* indexRecord = ImmediateSourceRecord(quad, kIndexOperand);
    const OperandRecord* offsetRecord = ImmediateSourceRecord(quad, kOffsetOperand);
    const SOwnNodes own(*this);
    if (structured && !store && indexRecord && offsetRecord) {
        return EmitUniformSharedMemoryLoad(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool masked = store && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const uint32_t declaration = ViewNumberOf(quad);
    const uint32_t stride = m_Declarations->GetSharedMemoryStride(declaration);
    const uint32_t start = m_Declarations->GetSharedMemoryOffset(declaration);
    const uint32_t mask = ComponentMaskOf(quad);
    const bool constantOffset = structured && offsetRecord;
    const uint8_t r5 = constantOffset ? Reg::None : LoadSourceToVector(quad, kOffsetOperand);
    const uint8_t r1 = structured ? LoadSourceToVector(quad, kIndexOperand) : Reg::None;
    const bool uniform = structured && !store && !Varies(quad, kIndexOperand) && !Varies(quad, kOffsetOperand);
    const uint8_t x = Scratch();
    const uint8_t y = Scratch();
    const uint8_t g0 = m_GprPool.Allocate();
    const uint8_t g1 = m_GprPool.Allocate();
    const uint8_t base = m_Bindings->GetBaseRegister(ContextBinding::SharedMemory);
    const auto block = static_cast<int32_t>(m_Bindings->GetOffset(ContextBinding::SharedMemory));
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kXmmBits); };
    for (uint32_t h = 0; h < kHalves; ++h) {
        Operand index = r1 == Reg::None ? nullptr : X(r1);
        Operand offsets = r5 == Reg::None ? nullptr : X(r5);
        if (h == 1) {
            if (r5 != Reg::None) {
                e.VEXTRACTF128(X(y), Y(r5), e.Imm8(kHighHalf));
                offsets = X(y);
            }
            if (r1 != Reg::None) {
                e.VEXTRACTF128(X(x), Y(r1), e.Imm8(kHighHalf));
                index = X(x);
            }
        }
        // x: each lane's byte offset in the block, wrapped into its 32 KB.
        if (structured) {
            if (std::has_single_bit(stride)) {
                e.VPSLLD(X(x), index, e.Imm8(WGFShaderCompilerEncoder::Log2OfPowerOfTwo(stride)));
            } else {
                e.VPMULLD(X(x), index, constant(stride));
            }
            if (constantOffset) {
                e.VPADDD(X(x), X(x), constant(start + (offsetRecord->Value[0] & kWordAligned)));
            } else {
                e.VPAND(X(y), offsets, constant(kWordAligned));
                e.VPADDD(X(x), X(x), X(y));
                e.VPADDD(X(x), X(x), constant(start));
            }
        } else {
            e.VPAND(X(x), offsets, constant(kWordAligned));
            e.VPADDD(X(x), X(x), constant(start));
        }
        e.VPAND(X(x), X(x), constant(kSharedWindow));
        if (uniform) {
            // Lane 0's 16 bytes serve every lane; the block has room past its end for them.
            e.VMOVD(e.Gpr32(g1), X(x));
            e.VMOVUPS(X(x), e.Mem(0, g1, base, block, kXmmBits));
            ReplicateLoadedComponents(mask, x, y);
            return true;
        }
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            const uint32_t lane = kHalfLanes * h + i;
            const auto skip = masked ? static_cast<uint16_t>(NewLabel()) : uint16_t{0};
            if (masked) {
                SkipInactiveLane(lane, skip);
            }
            ExtractLaneWord(i, e.Gpr32(g1), X(x));
            for (uint32_t c = 0; c < kComponents; ++c) {
                if (HasComponent(mask, c)) {
                    MoveLaneWord(store, c, lane, e.Mem(0, g1, base, block + kWordBytes * static_cast<int32_t>(c), 32),
                                 g0);
                }
            }
            if (masked) {
                e.BindLabel(skip);
            }
        }
    }
    return true;
}

} // namespace WGFShaderCompiler
