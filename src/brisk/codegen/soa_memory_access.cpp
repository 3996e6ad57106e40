// The structure-of-arrays form's memory reads: register-file entries and loads through them. When the address is
// the same in every lane a load reads one 16-byte element of four lanes; a varying address is visited lane by lane.
#include "brisk/codegen/code_generator_soa.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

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
    // Each lane's index selects its own 64-bit entry: lanes 0 and 2 end in A, lanes 1 and 3 in B.
    const Operand index = this->Vector(LoadSourceToVector(quad, 2));
    const uint8_t g = this->m_GprPool.Allocate();
    const Operand a = this->Vector(vectors.Allocate());
    const Operand b = this->Vector(vectors.Allocate());
    const Operand entry = this->GetRegisterFileOperand(quad, 0, g);
    for (uint32_t lane = 0; lane < GetLaneCount(); ++lane) {
        if (lane > 0) {
            e.PSRLDQ(index, e.Imm8(kLaneStepBytes));
        }
        e.MOVD(e.Gpr32(g), index);
        const Operand target = lane % 2 == 0 ? a : b;
        if (lane < 2) {
            e.MOVQ(target, entry);
        } else {
            e.MOVHPS(target, entry);
        }
    }
    this->m_GprPool.Release(g);
    vectors.Bind(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(a)), quad, kAnyComponents, 0);
    vectors.Bind(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(b)), quad, kAnyComponents, 1);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag)
{
    const ExpressionQuad* pointer = quad->m_Operands[1].Definition;
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    if (pointer && pointer->m_Varying) {
        throw BriskException(BriskCode::Invalid, "a load through per-lane pointers");
    }
    if (index && index->m_Varying) {
        if (IsDoubleOperation(quad->m_Opcode)) {
            throw BriskException(BriskCode::Invalid, "EmitLaneScatter");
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
    const Operand first = this->Vector(registers[0]);
    if (isDouble) {
        e.MOVQ(first, memory);
    } else {
        e.MOVD(first, memory);
    }
    this->EmitBroadcastShuffle(registers[0], isDouble ? kBroadcastQword : kBroadcastWord);
    if (isDouble) {
        e.MOVAPS(this->Vector(registers[1]), first);
    }
    return true;
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
