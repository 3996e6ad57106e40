// Accesses and shifts whose lanes each need their own address or count: the lanes are visited one by one, each
// lane's word moved into a general-purpose register and the results put together in a vector register. Levels 2 and 3
// extract and insert lanes; level 1, which cannot, walks the vector operands down by shifting them, so it works on
// copies of its own and never on a register that a later quad still reads.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kLanes = 4;
constexpr uint8_t kLaneBytes = 4;
// Shifting each qword right by 32 bits brings its high word, the odd lane, down to element 0,
// where MOVD can read it.
constexpr uint8_t kHalfQword = 32;
// INSERTPS takes its destination element in bits 4 and 5.
constexpr uint8_t kInsertShift = 4;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// EmitLaneGather lets just three shift opcodes through to here, so the default stands for
// QOP_USHR. The form decides what fills the top bits: -8 shifted by 1 is -4 with SAR but
// 0x7FFFFFFC with SHR.
uint32_t ShiftForm(uint32_t opcode)
{
    switch (opcode) {
    case QOP_ISHL:
        return Form(EncoderInstruction::SHL);
    case QOP_ISHR:
        return Form(EncoderInstruction::SAR);
    default:
        return Form(EncoderInstruction::SHR);
    }
}

} // namespace

// Brings one lane's word into element 0 of reg, for a caller that visits lanes 0 to 3 in order,
// once each, with FinishLaneWalk after each read. From (a, b, c, d), lane 1 leaves b in element 0
// and (c, d) in scratch; FinishLaneWalk then moves (c, d) into reg, so lane 2 is already in place
// and lane 3 needs just the shift.
template <uint32_t N>
void CodeGeneratorSOA<N>::WalkToLane(uint32_t lane, Operand reg, Operand scratch)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (lane == 1) {
        // Lane 1 to element 0, and lanes 2 and 3 kept for the next two steps.
        e.MOVHLPS(scratch, reg);
        // The shift drops lane 2 from the high qword, so the MOVHLPS has to save it first.
        e.PSRLQ(reg, e.Imm8(kHalfQword));
    } else if (lane == 3) {
        e.PSRLQ(reg, e.Imm8(kHalfQword));
    }
}

// Ends the step that WalkToLane began. After it scratch is free again, which lets a caller walk a
// second operand with it or load lane 1's result into it.
template <uint32_t N>
void CodeGeneratorSOA<N>::FinishLaneWalk(uint32_t lane, Operand reg, Operand scratch)
{
    if (lane == 1) {
        this->m_Encoder->MOVAPS(reg, scratch);
    }
}

// At levels 2 and 3 reg is left as it was and scratch is not used, so it may be null. At level 1
// reg is consumed and lane 1 overwrites scratch. None of these instructions changes the flags,
// which the masked stores rely on between TEST and CMOVZ.
template <uint32_t N>
void CodeGeneratorSOA<N>::ExtractLane(uint32_t lane, Operand destination, Operand reg, Operand scratch)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (N >= 2) {
        if (lane == 0) {
            e.MOVD(destination, reg);
        } else {
            e.EXTRACTPS(destination, reg, e.Imm8(static_cast<uint8_t>(lane)));
        }
        return;
    }
    WalkToLane(lane, reg, scratch);
    e.MOVD(destination, reg);
    FinishLaneWalk(lane, reg, scratch);
}

// At levels 2 and 3 the register returned may have other readers and must not be written;
// extraction there leaves it alone, so no copy is made.
template <uint32_t N>
uint8_t CodeGeneratorSOA<N>::LoadWalkedSource(ExpressionQuad* quad, uint32_t i)
{
    const uint8_t r = LoadSourceToVector(quad, i);
    if (N > 1) {
        return r;
    }
    // A copy of its own, which leaves the source's register to its other readers, this quad's other operands too.
    const uint8_t copy = this->m_VectorPool.Allocate();
    this->m_Encoder->MOVAPS(this->m_Encoder->Xmm(copy), this->m_Encoder->Xmm(r));
    return copy;
}

// Loads or stores one word per lane, or hands the three shifts to EmitLaneShift; for another
// opcode it returns false with nothing emitted. A word's address is the sum of g (the lane's own
// part), uniform (the other part) and a displacement.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitLaneGather(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    if (code == QOP_ISHL || code == QOP_ISHR || code == QOP_USHR) {
        EmitLaneShift(quad, code);
        return true;
    }
    const bool load = code == QOP_LOAD_FLOAT_AT || code == QOP_LOAD_INT_AT;
    const bool store = code == QOP_STORE_FLOAT_AT || code == QOP_STORE_INT_AT;
    if (!load && !store) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    RegisterPool& gprs = this->m_GprPool;
    const uint8_t value = store ? LoadWalkedSource(quad, 0) : Reg::None;
    const ExpressionQuad* first = quad->m_Operands[1].Definition;
    const ExpressionQuad* second = quad->m_Operands[2].Definition;
    const bool firstVaries = first && first->m_Varying;
    const bool secondVaries = second && second->m_Varying;
    // X is the per-lane part of the address; the other part is uniform unless both vary.
    const uint32_t x = firstVaries && !secondVaries ? 1 : 2;
    // The address operands are 1 and 2, so 3 - x names the other one. When both vary, x is 2 and
    // operand 1 is walked through y.
    const uint32_t u = 3 - x;
    const bool bothVary = firstVaries && secondVaries;
    uint8_t uniform = Reg::None;
    int32_t displacement = 0;
    uint8_t y = Reg::None;
    if (bothVary) {
        y = LoadWalkedSource(quad, u);
        // Left unfilled here: the lane loop loads it from y before each access.
        uniform = gprs.Allocate();
    } else if (quad->m_Operands[u].Record.Kind != ValueKind::None) {
        uniform = LoadComponentToGpr(quad, u);
    } else {
        // With no operand for this part, the address is that of the quad's array.
        displacement = static_cast<int32_t>(this->GetTempAddress(uniform, static_cast<uint32_t>(quad->m_Array)));
    }
    const uint8_t perLane = LoadWalkedSource(quad, x);
    const bool constant = quad->ReadsConstantBuffer();
    // A constant buffer holds one value for all lanes, so the lane-scaled offset is divided back
    // and no lane offset is added later: with four lanes, 32 becomes 8. Elsewhere the lanes' words
    // lie side by side, and lane 2 adds 8 bytes.
    displacement +=
        static_cast<int32_t>(constant ? GetComponentByteOffset(quad) / GetLaneCount() : GetComponentByteOffset(quad));
    const uint8_t g = gprs.Allocate();
    const Operand X = e.Xmm(perLane);
    const Operand T = N == 1 ? e.Xmm(vectors.Allocate()) : nullptr;
    const bool divergent = store && this->m_CurrentBlock && this->m_CurrentBlock->m_InDivergentRegion;
    // Holds the lane's mask word until the TEST and the lane's value after it, so one register is
    // enough.
    const uint8_t k = divergent ? gprs.Allocate() : Reg::None;
    const uint8_t result = load ? vectors.Allocate(quad, kAnyComponents) : Reg::None;
    // Where level 1 puts each loaded word. T is free for lane 1 once that lane's extraction is
    // done, and for lane 2 after the first unpack; X can take lane 3 because its last address has
    // been read by then. Levels 2 and 3 use just the first entry, so an X with other readers is
    // not overwritten.
    const std::array<Operand, kLanes> parts = {load ? e.Xmm(result) : nullptr, T, T, X};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        if (bothVary) {
            ExtractLane(lane, e.Gpr32(uniform), e.Xmm(y), T);
        }
        ExtractLane(lane, e.Gpr32(g), X, T);
        const auto laneOffset = static_cast<int32_t>(constant ? 0 : kLaneBytes * lane);
        // Scale 0 multiplies g by one: the index is already in bytes.
        const Operand word = e.Mem(0, g, uniform, displacement + laneOffset, 32);
        if (load) {
            if (N >= 2 && lane > 0) {
                // Lane 2 gives the immediate 0x20. The MOVD of lane 0 has to come first, since it
                // clears the elements above.
                e.INSERTPS(parts[0], word, e.Imm8(static_cast<uint8_t>(lane << kInsertShift)));
            } else {
                e.MOVD(parts[lane], word);
            }
            if (N == 1 && lane == 1) {
                // Level 1 joins pairs: (w0, w1) here, (w2, w3) in T after lane 3, then the two low
                // qwords into (w0, w1, w2, w3).
                e.PUNPCKLDQ(parts[0], parts[1]);
            } else if (N == 1 && lane == 3) {
                e.PUNPCKLDQ(parts[2], parts[3]);
                e.PUNPCKLQDQ(parts[0], parts[2]);
            }
            continue;
        }
        if (!divergent) {
            if (N >= 2 && lane > 0) {
                e.EXTRACTPS(word, e.Xmm(value), e.Imm8(static_cast<uint8_t>(lane)));
            } else if (N >= 2) {
                e.MOVD(word, e.Xmm(value));
            } else {
                // MOVD stores element 0, so the value's copy is walked down just like the
                // addresses.
                WalkToLane(lane, e.Xmm(value), T);
                this->EmitBinaryByForm(Form(EncoderInstruction::MOVD), word, e.Xmm(value));
                FinishLaneWalk(lane, e.Xmm(value), T);
            }
            continue;
        }
        // An inactive lane writes the old word back.
        const Operand K = e.Gpr32(k);
        e.MOV(K, this->GetActiveMaskOperand(static_cast<int32_t>(kLaneBytes * lane), 32));
        e.TEST(K, K);
        // This overwrites the mask in K, but the flags set by the TEST survive.
        ExtractLane(lane, K, e.Xmm(value), T);
        // A zero mask word set ZF, so K takes the word already in memory; otherwise it keeps the
        // new value.
        e.CMOVZ(K, word);
        e.MOV(e.CopyMemoryOperand(word), K);
    }
    return true;
}

// Shifts operand 1 by operand 2, each lane passing through G with its count in CL. Both operands
// are walked at level 1 and share T as scratch, which works because each extraction finishes
// before the next begins.
template <uint32_t N>
void CodeGeneratorSOA<N>::EmitLaneShift(ExpressionQuad* quad, uint32_t code)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const uint8_t a = LoadWalkedSource(quad, 1);
    const uint8_t x = LoadWalkedSource(quad, 2);
    const Operand A = e.Xmm(a);
    const Operand X = e.Xmm(x);
    // The shift by CL takes the count modulo 32, as the shader's shifts do.
    const uint8_t rcx = this->m_GprPool.Allocate(nullptr, 0, Reg::RCX);
    // Allocated while RCX is held, so value and count get different registers. A count of 33
    // shifts by 1.
    const Operand G = e.Gpr32(this->m_GprPool.Allocate());
    const uint8_t result = vectors.Allocate(quad, kAnyComponents);
    const Operand R = e.Xmm(result);
    const Operand T = N == 1 ? e.Xmm(vectors.Allocate()) : nullptr;
    // The same placing as in EmitLaneGather: X receives lane 3's result after its last count has
    // been extracted.
    const std::array<Operand, kLanes> parts = {R, T, T, X};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        if (N >= 2 && lane > 0) {
            const auto index = e.Imm8(static_cast<uint8_t>(lane));
            e.PEXTRD(e.Gpr32(rcx), X, index);
            e.PEXTRD(G, A, e.Imm8(static_cast<uint8_t>(lane)));
            this->EmitUnaryByForm(ShiftForm(code), G);
            e.PINSRD(R, G, e.Imm8(static_cast<uint8_t>(lane)));
            continue;
        }
        ExtractLane(lane, e.Gpr32(rcx), X, T);
        ExtractLane(lane, G, A, T);
        this->EmitUnaryByForm(ShiftForm(code), G);
        // MOVD clears the elements above the first; at levels 2 and 3 PINSRD then fills them one
        // by one.
        e.MOVD(parts[lane], G);
        if (N == 1 && lane == 1) {
            e.PUNPCKLDQ(parts[0], parts[1]);
        } else if (N == 1 && lane == 3) {
            e.PUNPCKLDQ(parts[2], parts[3]);
            e.PUNPCKLQDQ(parts[0], parts[2]);
        }
    }
}

// Loads or stores one double per lane, using a pair of registers with lanes 0 and 1 in the first
// and lanes 2 and 3 in the second. One address operand is walked; the other is read once into a
// single register, so it has to be the same in all lanes.
template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitLaneScatter(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    RegisterPool& gprs = this->m_GprPool;
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_DOUBLE_AT;
    uint8_t values[2] = {Reg::None, Reg::None};
    if (store) {
        // The stored value is shifted down lane by lane: the store works on a copy of its own.
        LoadDoubleSource(values, quad, 0, nullptr);
        vectors.Detach(values[0], quad);
        vectors.Detach(values[1], quad);
    }
    const ExpressionQuad* first = quad->m_Operands[1].Definition;
    const uint32_t x = !store && first && first->m_Varying ? 1 : 2;
    const uint32_t u = 3 - x;
    uint8_t uniform = Reg::None;
    int32_t displacement = 0;
    if (quad->m_Operands[u].Record.Kind != ValueKind::None) {
        uniform = LoadComponentToGpr(quad, u);
    } else {
        displacement = static_cast<int32_t>(this->GetTempAddress(uniform, static_cast<uint32_t>(quad->m_Array)));
    }
    const uint8_t perLane = LoadSourceToVector(quad, x);
    // Detached at all levels, not just for the level 1 walk: a load also puts lane 3's double into
    // this register.
    vectors.Detach(perLane, quad);
    const bool constant = quad->ReadsConstantBuffer();
    displacement +=
        static_cast<int32_t>(constant ? GetComponentByteOffset(quad) / GetLaneCount() : GetComponentByteOffset(quad));
    const uint8_t g = gprs.Allocate();
    const Operand X = e.Xmm(perLane);
    // Scratch for the walk, and in a load also the second result register, so it is allocated at
    // all levels.
    const uint8_t t = vectors.Allocate();
    const Operand T = e.Xmm(t);
    const uint8_t r = store ? Reg::None : vectors.Allocate();
    const bool divergent = store && this->m_CurrentBlock && this->m_CurrentBlock->m_InDivergentRegion;
    constexpr uint32_t kDoubleBytes = 8;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        ExtractLane(lane, e.Gpr32(g), X, T);
        const auto laneOffset = static_cast<int32_t>(constant ? 0 : kDoubleBytes * lane);
        const auto word = [&](int32_t extra, uint32_t width) {
            return e.Mem(0, g, uniform, displacement + laneOffset + extra, width);
        };
        if (!store) {
            // Lanes 0 and 1 end in R, lanes 2 and 3 in T.
            const Operand targets[kLanes] = {e.Xmm(r), T, T, X};
            e.MOVSD_XMM(targets[lane], word(0, 64));
            if (lane == 1) {
                // R now holds (d0, d1), which frees T for lane 2.
                e.PUNPCKLQDQ(e.Xmm(r), T);
            } else if (lane == 3) {
                e.PUNPCKLQDQ(T, X);
            }
            continue;
        }
        const Operand V = e.Xmm(values[lane / 2]);
        if (!divergent) {
            if (lane % 2 == 1) {
                // Lanes 1 and 3 sit in the high qword, which MOVSD does not store.
                e.MOVHLPS(V, V);
            }
            e.MOVSD_XMM(word(0, 64), V);
            continue;
        }
        // An inactive lane writes the old words back.
        if (lane % 2 == 1) {
            // The even lane has already shifted V by 4 bytes to reach its second word, so 4 more
            // reach the odd lane. The four words are read at total shifts of 0, 4, 8 and 12 bytes.
            e.PSRLDQ(V, e.Imm8(kLaneBytes));
        }
        const Operand K = e.Gpr32(gprs.Allocate());
        for (int32_t half = 0; half < 2; ++half) {
            if (half == 1) {
                e.PSRLDQ(V, e.Imm8(kLaneBytes));
            } else {
                e.MOV(K, this->GetActiveMaskOperand(static_cast<int32_t>(kLaneBytes * lane), 32));
                // One TEST serves both halves: the moves, the byte shift and the first CMOVZ leave
                // the flags as they are.
                e.TEST(K, K);
            }
            e.MOVD(K, V);
            e.CMOVZ(K, word(static_cast<int32_t>(kLaneBytes) * half, 32));
            e.MOV(word(static_cast<int32_t>(kLaneBytes) * half, 32), K);
        }
        gprs.Release(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(K)));
    }
    if (!store) {
        // Bound after the loop, because T carries scratch data and then lane 1 before it holds
        // lanes 2 and 3.
        vectors.Bind(r, quad, kAnyComponents, 0);
        vectors.Bind(t, quad, kAnyComponents, 1);
    }
    return true;
}

// The template bodies live in this source file, so the three levels are instantiated here for
// callers elsewhere to link against.
template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
