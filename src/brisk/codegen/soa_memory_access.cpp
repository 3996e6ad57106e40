// The structure-of-arrays form's memory reads: register-file entries and loads through them. When the address is
// the same in every lane a load reads one 16-byte element of four lanes; a varying address is visited lane by lane.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/lane_addresses.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

namespace {

constexpr uint8_t kLaneStepBytes = 4;
// Broadcast shuffles: word 0 to every word, or the low qword to both.
constexpr uint8_t kBroadcastWord = 0x00;
constexpr uint8_t kBroadcastQword = 0x44;

} // namespace

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode)
{
    if (!quad->m_Varying) {
        return CodeGenerator<N>::EmitRegisterFileLoad(quad, opcode);
    }
    if (const uint8_t held = VectorLocation(quad, kWholeValue); held != Reg::None) {
        this->m_VectorPool.Take(held);
        return true;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    // Each lane's index selects its own 64-bit entry: lanes 0 and 2 end in A, lanes 1 and 3 in B. The walk shifts the
    // index's register, so the index is kept elsewhere for whatever else reads it.
    const uint8_t indexRegister = LoadSourceToVector(quad, 2);
    vectors.Detach(indexRegister, quad);
    const Operand index = this->Vector(indexRegister);
    const uint8_t g = this->m_GprPool.Allocate();
    const uint8_t limit = this->LoadInputVertexLimit(quad);
    const Operand a = this->Vector(vectors.Allocate());
    const Operand b = this->Vector(vectors.Allocate());
    const Operand entry = this->GetRegisterFileOperand(quad, 0, g);
    for (uint32_t lane = 0; lane < GetLaneCount(); ++lane) {
        if (lane > 0) {
            e.PSRLDQ(index, e.Imm8(kLaneStepBytes));
        }
        e.MOVD(e.Gpr32(g), index);
        if (limit != Reg::None) {
            this->ClampToLimit(g, limit);
        }
        const Operand target = lane % 2 == 0 ? a : b;
        if (lane < 2) {
            e.MOVQ(target, entry);
        } else {
            e.MOVHPS(target, entry);
        }
    }
    this->m_GprPool.Release(g);
    if (limit != Reg::None) {
        this->m_GprPool.Release(limit);
    }
    vectors.Bind(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(a)), quad, kAnyComponents, 0);
    vectors.Bind(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(b)), quad, kAnyComponents, 1);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag)
{
    const ExpressionQuad* pointer = quad->m_Operands[1].Definition;
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    if (HasAddressOfEachLane(pointer)) {
        if (IsDoubleOperation(quad->m_Opcode)) {
            throw BriskException(BriskCode::Invalid, "EmitLaneScatter");
        }
        EmitPerLanePointerLoad(quad);
        return true;
    }
    if (index && index->m_Varying) {
        if (IsDoubleOperation(quad->m_Opcode)) {
            return EmitLaneScatter(quad, static_cast<int32_t>(quad->m_Opcode));
        }
        return EmitLaneGather(quad, static_cast<int32_t>(quad->m_Opcode));
    }
    const bool constant = quad->ReadsConstantBuffer();
    if (!constant && (this->m_Declarations->GetOptionBits() & FeatureBit::LeafReadByUser) && HasSingleUse(quad) &&
        !flag) {
        return false;
    }
    uint32_t offset = 0;
    uint8_t registers[2] = {Reg::None, Reg::None};
    if (!PrepareMove(quad, offset, registers)) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const bool isDouble = IsDoubleOperation(quad->m_Opcode);
    if (!constant) {
        for (uint32_t k = 0; k < (isDouble ? 2u : 1u); ++k) {
            const uint32_t width = quad->m_Opcode == QOP_LOAD_INT_AT ? 32 : VectorBits();
            // A double's second register lies half the lanes of 8 bytes further on.
            const Operand memory = this->GetIndexedOperand(nullptr, quad, offset + GetLaneCount() / 2 * 8 * k, width);
            EmitBinaryOp(quad->m_Opcode, this->Vector(registers[k]), memory);
        }
        return true;
    }
    // A constant is one value for every lane: it is read once and broadcast.
    const Operand memory = this->GetIndexedOperand(nullptr, quad, offset / GetLaneCount(), isDouble ? 64 : 32);
    // The load writes the low 128 bits; the broadcast fills the rest.
    const Operand low = e.Xmm(registers[0]);
    if (isDouble) {
        e.MOVQ(low, memory);
    } else {
        e.MOVD(low, memory);
    }
    this->EmitBroadcastShuffle(registers[0], isDouble ? kBroadcastQword : kBroadcastWord);
    if (isDouble) {
        e.MOVAPS(this->Vector(registers[1]), this->Vector(registers[0]));
    }
    return true;
}

template <uint32_t N>
void CodeGeneratorSOA<N>::EmitPerLanePointerLoad(ExpressionQuad* quad)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    const bool constant = quad->ReadsConstantBuffer();
    int32_t displacement =
        static_cast<int32_t>(constant ? GetComponentByteOffset(quad) / GetLaneCount() : GetComponentByteOffset(quad));
    // The index: a word of each lane walked down in X, one register for all lanes, or a constant offset.
    Operand X = nullptr;
    uint8_t g = Reg::None;
    if (index && index->m_Varying) {
        const uint8_t x = LoadSourceToVector(quad, 2);
        vectors.Detach(x, quad);
        X = e.Xmm(x);
        g = this->m_GprPool.Allocate();
    } else if (index || quad->m_Operands[2].Record.Class != OperandClass::Immediate) {
        if (quad->m_Operands[2].Record.Kind != ValueKind::None) {
            g = LoadComponentToGpr(quad, 2);
        }
    } else {
        displacement +=
            static_cast<int32_t>(quad->m_Operands[2].Record.Value[0] * (constant ? 1 : GetValueLaneCount()));
    }
    // The pointers of lanes 0 and 2, and of lanes 1 and 3; both are walked down and reused for results.
    uint8_t pointers[2] = {Reg::None, Reg::None};
    LoadDoubleSource(pointers, quad, 1, nullptr);
    vectors.Detach(pointers[0], quad);
    vectors.Detach(pointers[1], quad);
    const Operand P0 = e.Xmm(pointers[0]);
    const Operand P1 = e.Xmm(pointers[1]);
    const uint8_t base = this->m_GprPool.Allocate();
    const uint8_t result = vectors.Allocate(quad, kAnyComponents);
    const Operand R = e.Xmm(result);
    const Operand S = e.Xmm(vectors.Allocate());
    const std::array<Operand, 4> targets = {R, S, P0, P1};
    const std::array<Operand, 4> pointerOf = {P0, P1, P0, P1};
    for (uint32_t lane = 0; lane < GetLaneCount(); ++lane) {
        if (lane >= 2) {
            e.MOVHLPS(pointerOf[lane], pointerOf[lane]);
        }
        if (X) {
            if (lane > 0) {
                e.PSRLDQ(X, e.Imm8(kLaneStepBytes));
            }
            e.MOVD(e.Gpr32(g), X);
        }
        e.MOVQ(e.Gpr64(base), pointerOf[lane]);
        const auto laneOffset = static_cast<int32_t>(constant ? 0 : kLaneStepBytes * lane);
        const Operand word = g == Reg::None ? e.MemBaseDisp(base, displacement + laneOffset, 32)
                                            : e.Mem(0, g, base, displacement + laneOffset, 32);
        e.MOVD(targets[lane], word);
    }
    e.PUNPCKLDQ(R, S);
    e.PUNPCKLDQ(P0, P1);
    e.PUNPCKLQDQ(R, P0);
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitIndexedLoad(ExpressionQuad* quad, int32_t opcode)
{
    if (N < 2) {
        return CodeGenerator<N>::EmitIndexedLoad(quad, opcode);
    }
    // An array whose base is a 64-bit word of the context: element x of lane i at [base + 4x + d + 4i].
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const bool isDouble = quad->m_Opcode == QOP_DLD_RAW_TRANSPOSED;
    const uint32_t array = ZeroExtend16(quad->m_Operands[1].Record.Value[0]);
    const auto displacement = static_cast<int32_t>(GetLaneCount() * quad->m_Operands[3].Record.Value[0] * 4);
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    const bool perLane = index && index->m_Varying;
    const uint8_t x = perLane ? this->m_GprPool.Allocate() : LoadComponentToGpr(quad, 2);
    const uint8_t t = this->m_GprPool.Allocate();
    e.MOV(e.Gpr64(t), this->GetBinding35Operand(array));
    constexpr uint32_t kTimes4 = 2;
    if (!perLane) {
        for (uint32_t k = 0; k < (isDouble ? 2u : 1u); ++k) {
            const uint8_t r = vectors.Allocate(quad, kAnyComponents, Reg::None, k);
            e.MOVAPS(e.Xmm(r), e.Mem(kTimes4, x, t, displacement + static_cast<int32_t>(16 * k), 128));
        }
        return true;
    }
    const Operand X = e.Xmm(LoadSourceToVector(quad, 2));
    const uint8_t r0 = vectors.Allocate(quad, kAnyComponents, Reg::None, 0);
    const uint8_t r1 = isDouble ? vectors.Allocate(quad, kAnyComponents, Reg::None, 1) : Reg::None;
    for (uint32_t lane = 0; lane < GetLaneCount(); ++lane) {
        e.EXTRACTPS(e.Gpr32(x), X, e.Imm8(static_cast<uint8_t>(lane)));
        if (!isDouble) {
            const Operand word = e.Mem(kTimes4, x, t, displacement + static_cast<int32_t>(4 * lane), 32);
            e.INSERTPS(e.Xmm(r0), word, e.Imm8(static_cast<uint8_t>(lane << 4)));
            continue;
        }
        const Operand qword = e.Mem(kTimes4, x, t, displacement + static_cast<int32_t>(8 * lane), 64);
        const Operand target = e.Xmm(lane < 2 ? r0 : r1);
        if (lane % 2 == 0) {
            e.MOVLPS(target, qword);
        } else {
            e.MOVHPS(target, qword);
        }
    }
    return true;
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
