// The packed form's own data movement: swizzles, merges of two values under a component mask, stores to the
// shader's registers and through addresses, and the dot products, which sum the products of the named components
// and give the sum in every component.
#include "brisk/codegen/code_generator_packed.h"

#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kWholeVector = kAnyComponents;
constexpr uint32_t kVectorBits = 128;
constexpr uint8_t kAllComponents = 0xF;
// PSHUFD selectors: y in every lane, (y, y, w, w), and x in every lane.
constexpr uint8_t kBroadcastY = 0x55;
constexpr uint8_t kOddPairs = 0xF5;
constexpr uint8_t kBroadcastX = 0x00;
// The DPPS immediate: the components multiplied in the high nibble, every lane written.
constexpr uint8_t kDotAllLanes = 0x0F;
// The DPPD immediate: both products summed, the sum in both halves.
constexpr uint8_t kDoubleDotBoth = 0xFF;

uint8_t NeededMask(const ExpressionQuad* quad)
{
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    return static_cast<uint8_t>(mask & kAllComponents);
}

} // namespace

// Every swizzle is one PSHUFD into a register of its own, also where a component alone or a half of the register would
// do with a general-purpose move or MOVHLPS: the same components, read from a source that the shuffle leaves intact.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitSwizzle(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint8_t>(quad->m_Operands[2].Record.Value[0]);
    const uint8_t source = LoadSourceToVector(quad, 1);
    const uint8_t d = this->m_VectorPool.Allocate(quad, kWholeVector);
    e.PSHUFD(e.Xmm(d), e.Xmm(source), e.Imm8(code));
    return true;
}

template <uint32_t N>
void CodeGeneratorPacked<N>::EmitBlend(uint8_t destination, uint8_t fresh, uint8_t mask)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (N >= 2) {
        e.BLENDPS(e.Xmm(destination), e.Xmm(fresh), e.Imm8(mask));
        return;
    }
    uint32_t take[4];
    uint32_t keep[4];
    for (uint32_t c = 0; c < 4; ++c) {
        take[c] = (mask >> c) & 1 ? 0xFFFFFFFF : 0;
        keep[c] = ~take[c];
    }
    const uint8_t t = this->m_VectorPool.Allocate();
    e.MOVAPS(e.Xmm(t), e.Xmm(fresh));
    e.ANDPS(e.Xmm(t), this->GetVectorConstant(take, kVectorBits));
    e.ANDPS(e.Xmm(destination), this->GetVectorConstant(keep, kVectorBits));
    e.ORPS(e.Xmm(destination), e.Xmm(t));
    this->m_VectorPool.Release(t);
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitMaskedMerge(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto mask = static_cast<uint8_t>(quad->m_Operands[3].Record.Value[0] & kAllComponents);
    const uint8_t fresh = LoadSourceToVector(quad, 1);
    const uint8_t old = LoadSourceToVector(quad, 2);
    if (N >= 3) {
        const uint8_t d = this->m_VectorPool.Allocate(quad, kWholeVector);
        e.VBLENDPS(e.Xmm(d), e.Xmm(old), e.Xmm(fresh), e.Imm8(mask));
        return true;
    }
    const uint8_t d = this->m_VectorPool.Acquire(old, quad, kWholeVector);
    EmitBlend(d, fresh, mask);
    return true;
}

template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::LoadStoredValue(ExpressionQuad* quad)
{
    // An immediate becomes the constant of its four words, word 0 in every lane when its per-component flag is clear.
    return LoadSourceToVector(quad, 0);
}

// A temporary is stored also when it is written with an immediate of one value in every component, so that a later
// read from its slot finds that value whatever the reader's path.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitStoreValue(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t value = LoadStoredValue(quad);
    e.MOVAPS(this->GetTempOperand(quad, 0, kVectorBits), e.Xmm(value));
    return true;
}

// A store through an address writes the components it needs: the whole register, or the old contents blended with
// the new components, as a store into an output that keeps the components another store wrote. The blend stands in
// for stores of the components alone (MOVSS, MOVSD, MOVHPS); the register it reads and writes back belongs to this
// invocation, so the other components come back as they were. A double's write mask
// names its two words, so a store of one double (xy or zw) is blended as well and keeps the other double.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIndexedStore(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t value = LoadStoredValue(quad);
    const Operand memory = this->GetIndexedOperand(nullptr, quad, 0, kVectorBits);
    const uint8_t mask = NeededMask(quad);
    if (mask == kAllComponents) {
        e.MOVAPS(memory, e.Xmm(value));
        return true;
    }
    const uint8_t t = this->m_VectorPool.Allocate();
    e.MOVAPS(e.Xmm(t), memory);
    EmitBlend(t, value, mask);
    e.MOVAPS(memory, e.Xmm(t));
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitDotProductGeneric(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto mask = static_cast<uint8_t>(quad->m_Operands[3].Record.Value[0] & kAllComponents);
    const uint8_t a = LoadSourceToVector(quad, 1);
    const Operand b = this->GetSourceOperand(quad, 2);
    const uint8_t r = this->m_VectorPool.Acquire(a, quad, kWholeVector);
    const uint8_t t = this->m_VectorPool.Allocate();
    const Operand x = e.Xmm(r);
    const Operand y = e.Xmm(t);
    e.MULPS(x, b);
    if (mask == 3) {
        e.PSHUFD(y, x, e.Imm8(kBroadcastY));
        e.ADDSS(x, y);
    } else if (mask == 7) {
        e.PSHUFD(y, x, e.Imm8(kBroadcastY));
        e.ADDSS(y, x);
        e.MOVHLPS(x, x);
        e.ADDSS(x, y);
    } else if (mask == kAllComponents) {
        e.PSHUFD(y, x, e.Imm8(kOddPairs));
        e.ADDPS(x, y);
        e.MOVHLPS(y, x);
        e.ADDSS(x, y);
    }
    e.PSHUFD(x, x, e.Imm8(kBroadcastX));
    this->m_VectorPool.Release(t);
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitDotProduct(ExpressionQuad* quad, int32_t opcode)
{
    const auto mask = static_cast<uint8_t>(quad->m_Operands[3].Record.Value[0] & kAllComponents);
    if (N == 1 || mask == 3 || mask == 7) {
        return EmitDotProductGeneric(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t a = LoadSourceToVector(quad, 1);
    const Operand b = this->GetSourceOperand(quad, 2);
    const uint8_t r = this->m_VectorPool.Acquire(a, quad, kWholeVector);
    e.DPPS(e.Xmm(r), b, e.Imm8(static_cast<uint8_t>(mask << 4 | kDotAllLanes)));
    return true;
}

// Two doubles a value: their products summed, the sum in both halves.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitDoubleDotProduct(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t r = this->m_VectorPool.Acquire(this->LoadSource(quad, 1), quad, kWholeVector);
    const Operand b = this->GetSourceOperand(quad, 2);
    const Operand x = e.Xmm(r);
    if (N >= 2) {
        e.DPPD(x, b, e.Imm8(kDoubleDotBoth));
        return true;
    }
    const uint8_t t = this->m_VectorPool.Allocate();
    e.MULPD(x, b);
    e.MOVHLPS(e.Xmm(t), x);
    e.ADDSD(x, e.Xmm(t));
    e.UNPCKLPD(x, x);
    this->m_VectorPool.Release(t);
    return true;
}

template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
