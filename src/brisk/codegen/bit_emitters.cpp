// Bit counting, bit reversal and the first-bit searches, which no SSE or AVX instruction does: a mask-and-add
// population count on a general-purpose register, a reversal by swapping ever larger groups of bits, and a search that
// halves a window 16, 8, 4, 2 bits wide and counts the zero bits it skips.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kXmmBits = 128;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// A swap step of the reversal: the groups of `shift` bits that `mask` selects trade places with their neighbours.
struct SSwap {
    uint8_t Shift;
    uint32_t Mask;
};
constexpr SSwap kPairs = {1, 0x55555555};
constexpr SSwap kQuads = {2, 0x33333333};
constexpr SSwap kNibbles = {4, 0x0F0F0F0F};
constexpr SSwap kBytes = {8, 0x00FF00FF};
constexpr uint8_t kHalves = 16;

// Reverses the bytes of each 32-bit lane.
constexpr std::array<uint8_t, 16> kLaneByteReversal = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// The windows of the first-bit search, widest first: where a window holds no set bit the search moves past it.
struct SWindow {
    uint8_t Bits;
    uint32_t LowMask;
    uint32_t HighMask;
};
constexpr SWindow kWindows[] = {
    {16, 0x0000FFFF, 0xFFFF0000},
    {8, 0x000000FF, 0xFF000000},
    {4, 0x0000000F, 0xF0000000},
    {2, 0x00000003, 0xC0000000},
};
constexpr uint32_t kLowFinalBit = 0x00000001;
constexpr uint32_t kHighFinalBit = 0x80000000;
constexpr uint8_t kSignShift = 31;

} // namespace

template <uint32_t N>
void CodeGenerator<N>::EmitScalarPopCount(Operand x, Operand t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    e.MOV(t, x);
    e.SHR(x, e.Imm8(1));
    e.AND(x, e.Imm32(kPairs.Mask));
    e.SUB(t, x);
    e.MOV(x, t);
    e.SHR(t, e.Imm8(2));
    e.AND(x, e.Imm32(kQuads.Mask));
    e.AND(t, e.Imm32(kQuads.Mask));
    e.ADD(x, t);
    e.MOV(t, x);
    e.SHR(x, e.Imm8(4));
    e.ADD(x, t);
    e.AND(x, e.Imm32(kNibbles.Mask));
    e.IMUL(x, x, e.Imm32(0x01010101));
    e.SHR(x, e.Imm8(24));
}

template <uint32_t N>
void CodeGenerator<N>::ReverseLaneBits(Operand reg)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t scratch = m_VectorPool.Allocate();
    const Operand t = e.Xmm(scratch);
    const Operand v = reg;
    // One swap step from `from` into `to`; the last step at levels 2 and 3 leaves its result in `from`.
    const auto swapStep = [&](Operand from, Operand to, const SSwap& swap, bool resultInFrom) {
        const Operand mask = e.MemConstant4x32(swap.Mask, kXmmBits);
        e.MOVAPS(to, from);
        e.PSRLD(to, e.Imm8(swap.Shift));
        e.ANDPS(to, mask);
        e.ANDPS(from, mask);
        if (swap.Shift == 1) {
            e.PADDD(from, from);
        } else {
            e.PSLLD(from, e.Imm8(swap.Shift));
        }
        if (resultInFrom) {
            e.ORPS(from, to);
        } else {
            e.ORPS(to, from);
        }
    };
    // The value alternates between v and t.
    swapStep(v, t, kPairs, false);
    swapStep(t, v, kQuads, false);
    if (N >= 2) {
        swapStep(v, t, kNibbles, true);
        e.PSHUFB(v, e.MemConstant(kLaneByteReversal.data(), kXmmBits));
    } else {
        swapStep(v, t, kNibbles, false);
        swapStep(t, v, kBytes, false);
        e.MOVAPS(t, v);
        e.PSRLD(v, e.Imm8(kHalves));
        e.PSLLD(t, e.Imm8(kHalves));
        e.ORPS(v, t);
    }
    m_VectorPool.Release(scratch);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitBfrev(ExpressionQuad* quad, int32_t)
{
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    ReverseLaneBits(m_Encoder->Xmm(d));
    m_VectorPool.Bind(d, quad, kAnyComponents);
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::EmitFirstBitScan(Operand x, Operand destination, uint32_t code)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool low = code == QOP_FIRSTBIT_LO;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kXmmBits); };
    const auto scratch = [&] { return e.Xmm(m_VectorPool.Allocate()); };
    const Operand d = destination;
    const Operand W = scratch();
    const Operand U = scratch();
    const Operand Z = scratch();
    // Levels 1 and 2 blend under XMM0, which the caller holds.
    const Operand M = N >= 3 ? scratch() : e.Xmm(0);
    const Operand K = N == 1 ? scratch() : nullptr;
    const uint32_t finalBit = low ? kLowFinalBit : kHighFinalBit;
    const auto windowMask = [&](const SWindow& window) { return constant(low ? window.LowMask : window.HighMask); };
    if (N >= 3) {
        e.PXOR(Z, Z);
        Operand s = x;
        if (code == QOP_FIRSTBIT_SHI) {
            // The first bit that differs from the sign bit.
            s = scratch();
            e.VPCMPGTD(U, Z, x);
            e.VXORPS(s, x, U);
        }
        Operand current = s;
        for (const SWindow& window : kWindows) {
            e.VPAND(M, current, windowMask(window));
            e.PCMPEQD(M, Z);
            if (low) {
                e.VPSRLD(U, current, e.Imm8(window.Bits));
            } else {
                e.VPSLLD(U, current, e.Imm8(window.Bits));
            }
            e.VBLENDVPS(W, current, U, M);
            e.PAND(M, constant(window.Bits));
            if (current == s) {
                // The counter starts at 1.
                e.VPADDD(d, M, constant(1));
            } else {
                e.PADDD(d, M);
            }
            current = W;
        }
        e.VPAND(U, W, constant(finalBit));
        if (!low) {
            e.VPSRLD(U, U, e.Imm8(kSignShift));
        }
        e.PSUBD(d, U);
        e.VPCMPEQD(M, Z, s);
        e.VBLENDVPS(d, d, constant(kAllOnes), M);
        return;
    }
    Operand s = x;
    if (code == QOP_FIRSTBIT_SHI) {
        s = scratch();
        e.PXOR(s, s);
        e.PCMPGTD(s, x);
        e.XORPS(s, x);
    }
    e.MOVDQA(W, s);
    e.PXOR(Z, Z);
    e.MOVDQA(d, constant(1));
    for (const SWindow& window : kWindows) {
        e.MOVDQA(M, windowMask(window));
        e.PAND(M, W);
        e.PCMPEQD(M, Z);
        e.MOVDQA(U, W);
        if (low) {
            e.PSRLD(U, e.Imm8(window.Bits));
        } else {
            e.PSLLD(U, e.Imm8(window.Bits));
        }
        EmitMaskBlend(W, U, M, nullptr, K);
        e.PAND(M, constant(window.Bits));
        e.PADDD(d, M);
    }
    e.MOVDQA(U, constant(finalBit));
    e.PAND(U, W);
    if (!low) {
        e.PSRLD(U, e.Imm8(kSignShift));
    }
    e.PSUBD(d, U);
    // A source of 0 has no set bit.
    e.MOVDQA(M, s);
    e.PCMPEQD(M, Z);
    EmitMaskBlend(d, constant(kAllOnes), M, K, nullptr);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitFirstBit(ExpressionQuad* quad, int32_t opcode)
{
    if (N <= 2) {
        m_VectorPool.Allocate(nullptr, 0, 0);
    }
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t result = m_VectorPool.Allocate();
    EmitFirstBitScan(m_Encoder->Xmm(r), m_Encoder->Xmm(result), static_cast<uint32_t>(opcode));
    m_VectorPool.Bind(result, quad, kAnyComponents);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
