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
constexpr uint8_t kHighHalf = 1;

} // namespace

bool CodeGeneratorSOA8::EmitRawBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    if (const Emitter elsewhere = AccessEmitterElsewhere(quad, false)) {
        return (this->*elsewhere)(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_RAW;
    const uint8_t a = LoadSourceToVector(quad, kOffsetOperand);
    const uint8_t z = Scratch();
    const uint8_t bad = Scratch();
    const uint8_t s = Scratch();
    const SLaneAccess access = ViewLaneAccess(quad, store, nullptr);
    BeginViewAccess(access, z);
    const Operand three = e.MemConstant4x32(kRawMisalignment, kXmmBits);
    for (uint32_t h = 0; h < kHalves; ++h) {
        // `bad` is nonzero in the lanes whose address is negative or not a multiple of four.
        uint8_t addresses = a;
        if (h == 1) {
            // The zero register is given up only here, after the low half's lanes.
            e.VEXTRACTF128(X(s), Y(a), e.Imm8(kHighHalf));
            addresses = s;
        }
        const uint8_t negative = h == 0 ? s : z;
        e.VPAND(X(bad), X(addresses), three);
        e.VPCMPGTD(X(negative), X(z), X(addresses));
        e.VPOR(X(bad), X(bad), X(negative));
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            EmitLaneAccess(access, kHalfLanes * h + i, i, X(bad), X(addresses));
        }
    }
    return true;
}

bool CodeGeneratorSOA8::EmitStructuredBufferAccess(ExpressionQuad* quad, int32_t opcode)
{
    // Only an aligned offset whose last component lies inside the structure is taken inline; the routines check
    // every other one lane by lane.
    if (const Emitter elsewhere = AccessEmitterElsewhere(quad, true)) {
        return (this->*elsewhere)(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_STRUCTURED;
    const bool uniform = !store && !ProducerVaries(quad, kIndexOperand) && !ProducerVaries(quad, kOffsetOperand);
    const uint8_t index = LoadSourceToVector(quad, kIndexOperand);
    const uint8_t x0 = Scratch();
    const uint8_t x1 = Scratch();
    const uint8_t x2 = Scratch();
    const SLaneAccess access = ViewLaneAccess(quad, store, InlineStructureOffset(quad, OperandTypeOf(quad)));
    const Operand limits = GetViewFieldOperand(access.Type, access.View, kLimitField, kXmmBits, 0);
    BeginViewAccess(access, x2);
    uint8_t scaled = index;
    for (uint32_t h = 0; h < kHalves; ++h) {
        // x0 marks the lanes to skip: a negative index or one above the limit word of its lane. Lanes 4 to 7 are
        // compared with the same four limit words as lanes 0 to 3.
        uint8_t indices = index;
        uint8_t above = x1;
        if (h == 1) {
            e.VEXTRACTF128(X(x1), Y(index), e.Imm8(kHighHalf));
            indices = x1;
            above = x2;
        }
        e.VPCMPGTD(X(x0), X(x2), X(indices));
        e.VPCMPGTD(X(above), X(indices), limits);
        e.VPOR(X(x0), X(x0), X(above));
        // The index scaled into a byte offset where the address scale cannot take the stride.
        if (access.Scale == 0) {
            EmitIndexTimesStride(X(x1), X(indices), access.Stride);
            scaled = x1;
        } else {
            scaled = indices;
        }
        if (uniform) {
            // One address serves every lane: lane 0's check and element, fetched with one instruction.
            EmitUniformStructureLoad(access, x0, scaled, x1);
            return true;
        }
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            EmitLaneAccess(access, kHalfLanes * h + i, i, X(x0), X(scaled));
        }
    }
    return true;
}

bool CodeGeneratorSOA8::EmitSharedMemoryAccess(ExpressionQuad* quad, int32_t opcode)
{
    const SSharedAccess shared = DescribeSharedAccess(quad, opcode);
    const SOwnNodes own(*this);
    if (shared.KnownAddress) {
        return EmitUniformSharedMemoryLoad(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t r5 = shared.ImmediateOffset ? Reg::None : LoadSourceToVector(quad, kOffsetOperand);
    const uint8_t r1 = shared.Structured ? LoadSourceToVector(quad, kIndexOperand) : Reg::None;
    const uint8_t x = Scratch();
    const uint8_t y = Scratch();
    const SLaneAccess access = SharedLaneAccess(quad, shared.Store);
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
        EmitSharedMemoryOffsets(X(x), X(y), index, offsets, access.Stride,
                                m_Declarations->GetSharedMemoryOffset(access.View), shared.ImmediateOffset);
        if (shared.Uniform) {
            EmitSharedLoadAtLaneZero(access, x, y);
            return true;
        }
        for (uint32_t i = 0; i < kHalfLanes; ++i) {
            EmitLaneAccess(access, kHalfLanes * h + i, i, nullptr, X(x));
        }
    }
    return true;
}

} // namespace WGFShaderCompiler
