// The resource queries of the structure-of-arrays form: a view's dimensions at a mip level, its mip count and array
// size, and its sample count, each as four equal lanes, or lane by lane when each lane asks for its own level. A
// level outside the view gives zeros.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/resource_query_fields.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"

#include <cstddef>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kXmmBits = 128;
constexpr uint8_t kBroadcastWord = 0x00;
constexpr uint8_t kLevelRecordShift = 6;
constexpr uint32_t kLanes = 4;
constexpr uint8_t kLaneShift[kLanes] = {0, 4, 8, 12};
constexpr uint32_t kOne = 0x3F800000;

// The return types: float, reciprocal float, unsigned integer (resinfo); float and unsigned integer (sampleinfo).
constexpr uint32_t kReturnFloat = 0;
constexpr uint32_t kReturnReciprocal = 1;
constexpr uint32_t kReturnUint = 2;
constexpr uint32_t kSampleInfoUint = 1;

} // namespace

template <uint32_t N>
Operand CodeGeneratorSOA<N>::ResourceDescriptorOperand(ExpressionQuad* quad, uint32_t numberOperand, uint32_t type)
{
    if (const OperandRecord* number = ImmediateSourceRecord(quad, numberOperand)) {
        return type == DUDI::ToNumber(DUDI::OperandType::UnorderedAccessView)
                   ? this->GetUavRecordPointerOperand(number->Value[0])
                   : this->GetResourceEntryOperand(number->Value[0], 0, 64);
    }
    const uint8_t i = this->m_GprPool.Acquire(LoadComponentToGpr(quad, numberOperand), nullptr);
    this->ScaleResourceIndex(i);
    return this->GetResourceIndexedOperand(i, 0, 64);
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitResourceInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const uint32_t selection = quad->m_Operands[3].Record.Value[0];
    const uint32_t component = ZeroExtend16(selection);
    const uint32_t returnType = Upper16(selection);
    const uint32_t dimension = quad->m_Operands[4].Record.Value[0];
    const uint32_t type = Upper16(quad->m_Operands[5].Record.Value[0]);
    const Operand descriptor = ResourceDescriptorOperand(quad, 2, type);
    const uint8_t d = this->m_GprPool.Allocate();
    e.MOV(e.Gpr64(d), descriptor);
    const uint8_t v = vectors.Allocate();
    const Operand V = e.Xmm(v);
    const auto out = static_cast<uint16_t>(this->NewLabel());
    const auto done = static_cast<uint16_t>(this->NewLabel());
    const SField field = ResourceField(component, dimension);
    const auto offset = static_cast<int32_t>(field.Offset);
    const auto mipCount = static_cast<int32_t>(offsetof(DUDI::SampledTexture, MipLevels));
    if (field.Exists && !field.PerLevel) {
        e.MOVD(V, e.MemBaseDisp(d, offset, 32));
        this->EmitBroadcastShuffle(v, kBroadcastWord);
        e.JMP(e.JumpLabel(done));
    } else if (field.Exists && !quad->m_Varying) {
        const uint8_t l = this->m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, kAnyComponents);
        e.CMP(e.Gpr32(l), e.Imm8(0));
        e.JL(e.JumpLabel(out));
        e.CMP(e.Gpr32(l), e.MemBaseDisp(d, mipCount, 32));
        e.JNL(e.JumpLabel(out));
        e.SHL(e.Gpr32(l), e.Imm8(kLevelRecordShift));
        e.ADD(e.Gpr64(d), e.Gpr64(l));
        e.MOVD(V, e.MemBaseDisp(d, offset, 32));
        this->EmitBroadcastShuffle(v, kBroadcastWord);
        e.JMP(e.JumpLabel(done));
    } else if (field.Exists) {
        // Each lane reads its own level's record; lanes whose level is outside the view give 0.
        const uint8_t l = LoadSourceToVector(quad, 1);
        vectors.Detach(l, quad);
        const Operand L = e.Xmm(l);
        const Operand M = e.Xmm(vectors.Allocate());
        const Operand T = e.Xmm(vectors.Allocate());
        const uint8_t g = this->m_GprPool.Allocate();
        e.PXOR(M, M);
        e.PCMPGTD(M, L);
        e.MOVD(T, e.MemBaseDisp(d, mipCount, 32));
        e.PSHUFD(T, T, e.Imm8(kBroadcastWord));
        e.PCMPGTD(T, L);
        e.PANDN(M, T);
        e.PAND(L, M);
        e.PSLLD(L, e.Imm8(kLevelRecordShift));
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            ExtractLane(lane, e.Gpr32(g), L, T);
            const Operand word = e.Mem(0, g, d, offset, 32);
            if (lane == 0) {
                e.MOVD(V, word);
                continue;
            }
            e.MOVD(T, word);
            e.PSLLDQ(T, e.Imm8(kLaneShift[lane]));
            e.POR(V, T);
        }
        e.PAND(V, M);
        e.JMP(e.JumpLabel(done));
    }
    e.BindLabel(out);
    e.PXOR(V, V);
    e.BindLabel(done);
    if (returnType == kReturnFloat || returnType == kReturnReciprocal) {
        if (field.Exists) {
            e.CVTDQ2PS(V, V);
        }
        if (returnType == kReturnReciprocal && component < DimensionCount(dimension)) {
            const uint8_t q = vectors.Allocate();
            e.MOVAPS(e.Xmm(q), e.MemConstant4x32(kOne, kXmmBits));
            e.DIVPS(e.Xmm(q), V);
            vectors.Bind(q, quad, kAnyComponents);
            return true;
        }
        vectors.Bind(v, quad, kAnyComponents);
    } else if (returnType == kReturnUint) {
        vectors.Bind(v, quad, kAnyComponents);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitSampleInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint32_t selection = quad->m_Operands[2].Record.Value[0];
    const uint32_t component = ZeroExtend16(selection);
    const uint32_t returnType = Upper16(selection);
    const Operand descriptor = ResourceDescriptorOperand(quad, 1, DUDI::ToNumber(DUDI::OperandType::Resource));
    const uint8_t d = this->m_GprPool.Allocate();
    e.MOV(e.Gpr64(d), descriptor);
    const uint8_t v = this->m_VectorPool.Allocate();
    if (component != 0) {
        e.XORPS(this->Vector(v), this->Vector(v));
    } else {
        e.MOVD(e.Xmm(v), e.MemBaseDisp(d, static_cast<int32_t>(offsetof(DUDI::SampledTexture, SampleCount)), 32));
        this->EmitBroadcastShuffle(v, kBroadcastWord);
        if (returnType == kReturnFloat) {
            e.CVTDQ2PS(this->Vector(v), this->Vector(v));
        }
    }
    if (returnType == kReturnFloat || returnType == kSampleInfoUint) {
        this->m_VectorPool.Bind(v, quad, kAnyComponents);
    }
    return true;
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
