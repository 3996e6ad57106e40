// The eight-lane form's accesses whose lanes each have their own address or count: constant-buffer elements with an
// index of each lane, 64-bit register-file entries, loads through a pointer of each lane, gathers, scatters and shifts
// by a count of each lane. The lanes are visited as two halves of four: lane l lives in half l / 4 at position l % 4,
// a half's vector operands are copied out of the high 128 bits first, and each half's results are joined once. A
// 64-bit value of each lane takes two registers, the qwords of lanes 0, 2, 1, 3 and of lanes 4, 6, 5, 7; a double
// value takes them in lane order.
#include "brisk/codegen/code_generator_soa8.h"

#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/lane_addresses.h"
#include "brisk/codegen/resource_query_fields.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

// The halves exist because the integer compares, shifts and additions used here come with 256-bit
// operands only from AVX2 on; on AVX they work on 128 bits at a time.
constexpr uint32_t kHalves = 2;
constexpr uint32_t kHalfLanes = 4;
// The immediate with which VEXTRACTF128 and VINSERTF128 pick the upper 128 bits.
constexpr uint8_t kHighHalf = 1;
constexpr int32_t kWordBytes = 4;
constexpr int32_t kQwordBytes = 8;
constexpr uint32_t kXmmBits = 128;
constexpr uint32_t kYmmBits = 256;
// INSERTPS takes its destination element in bits 4 and 5.
constexpr uint8_t kInsertShift = 4;
constexpr uint32_t kConstantBufferSlots = 15;
constexpr uint8_t kElementShift = 4;
// Brings words 1 and 3 down to the bottom of their qwords with zeros above them, the counterpart
// of masking with kEvenWords for words 0 and 2.
constexpr uint8_t kQwordHigh = 32;
// The lanes' words widened to qwords: words 1 and 3, and words 0 and 2; the low qword to both.
constexpr uint8_t kOddWordsToQwords = 0xF5;
// Written out, 0xA0 gives the words 0, 0, 2, 2 and 0xF5 gives 1, 1, 3, 3. Each word is doubled so
// that both halves of a qword carry the same mask.
constexpr uint8_t kEvenWordsToQwords = 0xA0;
constexpr uint8_t kLowQwordToBoth = 0x44;
constexpr std::array<uint32_t, 4> kEvenWords = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
// Where the 64-bit value of position i of a half lies in its register: lanes 0, 2, 1, 3.
constexpr std::array<uint32_t, kHalfLanes> kQwordOfPosition = {0, 2, 1, 3};
constexpr uint8_t kBroadcastWord = 0x00;
// The bits of 1.0f, the dividend for reciprocal results.
constexpr uint32_t kOne = 0x3F800000;

// Picks the one-operand shift whose count sits in CL. EmitLaneShift8 passes in only the three
// shift opcodes, so the default case stands for QOP_USHR, the shift that fills with zeros.
uint32_t ShiftForm(uint32_t opcode)
{
    switch (opcode) {
    case QOP_ISHL:
        return static_cast<uint32_t>(EncoderInstruction::SHL);
    case QOP_ISHR:
        return static_cast<uint32_t>(EncoderInstruction::SAR);
    default:
        return static_cast<uint32_t>(EncoderInstruction::SHR);
    }
}

} // namespace

// Lanes.

Operand CodeGeneratorSOA8::HalfOf(uint8_t r, uint32_t half, uint8_t high)
{
    // The low half needs no copy, since X(r) already names it. For a result the same rule gives
    // the place to write: half 0 goes straight into r, half 1 into the spare register, until
    // VINSERTF128 joins them and replaces whatever lay in r's upper bits.
    return X(half == 0 ? r : high);
}

void CodeGeneratorSOA8::ExtractHighHalves(std::initializer_list<std::pair<uint8_t, uint8_t>> registers)
{
    for (const auto& [from, into] : registers) {
        // An absent operand is passed as Reg::None and emits nothing, so callers can list optional
        // registers without testing them first.
        if (from != Reg::None) {
            m_Encoder->VEXTRACTF128(X(into), Y(from), m_Encoder->Imm8(kHighHalf));
        }
    }
}

// Position 0 has to come first: MOVD clears the rest of the register, and the later positions fill
// in around it. For position 3 the immediate is 3 << 4 = 0x30, which selects destination element 3
// and zeroes no element.
void CodeGeneratorSOA8::InsertLaneWord(uint32_t position, Operand half, Operand word)
{
    if (position == 0) {
        m_Encoder->MOVD(half, word);
    } else {
        m_Encoder->INSERTPS(half, word, m_Encoder->Imm8(static_cast<uint8_t>(position << kInsertShift)));
    }
}

int32_t CodeGeneratorSOA8::ComponentDisplacement(ExpressionQuad* quad)
{
    const uint32_t offset = GetComponentByteOffset(quad);
    // Constant-buffer memory holds a word once for all lanes, so the lane factor is divided out of
    // the offset: with eight lanes, 64 becomes 8. Other memory keeps a word per lane and uses the
    // offset as it is.
    return static_cast<int32_t>(quad->ReadsConstantBuffer() ? offset / GetLaneCount() : offset);
}

// Splits the uniform part of an address into a register, handed back through uniform, and a
// displacement, which is returned. A present operand goes wholly into the register and returns 0;
// without one, the address is that of the temporary array m_Array, and callers must add the
// returned displacement.
int32_t CodeGeneratorSOA8::UniformAddressPart(ExpressionQuad* quad, uint32_t i, uint8_t& uniform)
{
    if (quad->m_Operands[i].Record.Kind != ValueKind::None) {
        uniform = LoadComponentToGpr(quad, i);
        return 0;
    }
    return static_cast<int32_t>(GetTempAddress(uniform, static_cast<uint32_t>(quad->m_Array)));
}

// Constant-buffer elements.

bool CodeGeneratorSOA8::EmitConstantBufferAddress(ExpressionQuad* quad, int32_t opcode)
{
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    const SOwnNodes own(*this);
    // A literal or uniform index gives one address for all lanes, which the base class handles.
    // Past this point each lane has its own index and gets its own pointer in R0 or R1.
    if (ImmediateSourceRecord(quad, 2) || !index || !index->m_Varying) {
        return CodeGenerator<3>::EmitConstantBufferAddress(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool icb = NamesImmediateConstantBuffer(quad);
    const OperandRecord* bufferRecord = icb ? nullptr : ImmediateSourceRecord(quad, 3);
    // Stays 0 when the number isn't a literal; register B then carries it.
    const uint32_t buffer = bufferRecord ? bufferRecord->Value[0] : 0;
    const uint32_t label = NewLabel();
    // The two parts of the result: R0 ends with the pointers of lanes 0 to 3, R1 with those of
    // lanes 4 to 7. Until then they also serve as work registers.
    const uint8_t r0 = m_VectorPool.Allocate(quad, kAnyComponents, Reg::None, 0);
    const uint8_t r1 = m_VectorPool.Allocate(quad, kAnyComponents, Reg::None, 1);
    const uint8_t s1 = Scratch();
    const uint8_t s2 = Scratch();
    const Operand defaults = GetZeroBufferOperand(kYmmBits);
    uint8_t b = Reg::None;
    Operand limits = nullptr;
    if (icb) {
        // The limit counts elements of 16 bytes: a size of 64 gives 4, so indices 0 to 3 pass.
        limits = GetBroadcastConstant(m_Declarations->GetImmediateConstantBufferSize() >> kElementShift, kXmmBits);
    } else if (bufferRecord) {
        limits = GetConstantBufferSizeOperand(buffer, kXmmBits);
    } else {
        // A buffer number of 15 or more reads the default pointer in every lane.
        b = LoadComponentToGpr(quad, 3);
        // JNB compares unsigned, so a number with its top bit set also counts as 15 or more. The
        // two moves between the compare and the jump leave the flags alone, and they fill both
        // results before the jump skips the rest.
        e.CMP(e.Gpr32(b), e.Imm32(kConstantBufferSlots));
        e.VMOVUPS(Y(r0), defaults);
        e.VMOVAPS(Y(r1), Y(r0));
        EmitUnaryByForm(static_cast<uint32_t>(EncoderInstruction::JNB), e.JumpLabel(static_cast<uint16_t>(label)));
        limits = GetConstantBufferSizeScaledOperand(b, m_GprPool.Allocate(), kXmmBits);
    }
    const uint8_t i = LoadSourceToVector(quad, 2);
    m_VectorPool.Detach(i, quad);
    const uint8_t g = m_GprPool.Allocate();
    e.MOV(e.Gpr64(g), GetRegisterFileOperand(quad, buffer, b));
    // R0: the lanes whose element is below the limit and not negative.
    e.VEXTRACTF128(X(s1), Y(i), e.Imm8(kHighHalf));
    // S2 holds the limits only until the second compare, which overwrites it with the mask of the
    // high lanes; the low lanes therefore have to be compared first.
    e.VMOVAPS(X(s2), limits);
    e.VPCMPGTD(X(r0), X(s2), X(i));
    e.VPCMPGTD(X(s2), X(s2), X(s1));
    e.VINSERTF128(Y(r0), Y(r0), X(s2), e.Imm8(kHighHalf));
    // The compares are signed, so an index of -1 passes the test against a limit of 4. The second
    // mask, zero greater than index, catches it, and VANDNPS takes those lanes out of R0.
    e.VPXOR(X(s2), X(s2), X(s2));
    e.VPCMPGTD(X(s1), X(s2), X(s1));
    e.VPCMPGTD(X(s2), X(s2), X(i));
    e.VINSERTF128(Y(s2), Y(s2), X(s1), e.Imm8(kHighHalf));
    e.VANDNPS(Y(r0), Y(s2), Y(r0));
    // The elements' byte offsets as qwords plus the buffer's base: I the lanes 0, 2, 1, 3, R1 the lanes 4, 6, 5, 7.
    const auto shift = e.Imm8(icb ? kElementShift + GetLaneShift() : kElementShift);
    const Operand evenWords = GetVectorConstant(kEvenWords.data(), kXmmBits);
    // The high lanes must be copied out before the shift changes I.
    e.VEXTRACTF128(X(r1), Y(i), e.Imm8(kHighHalf));
    // Element 2 of a buffer lies at 2 << 4 = 32. Elements of the immediate constant buffer are
    // spread by the lane count, so there the lane shift is added. An index out of range may lose
    // bits here, which doesn't matter because the blends below replace its pointer.
    e.VPSLLD(X(i), X(i), shift);
    e.VPSLLD(X(r1), X(r1), shift);
    e.VMOVQ(X(s1), e.Gpr64(g));
    // Both qwords need the base, as each addition below makes two pointers at once.
    e.VPSHUFD(X(s1), X(s1), e.Imm8(kLowQwordToBoth));
    for (const uint8_t x : {i, r1}) {
        // The odd words are taken out first, because the mask then clears them in X. Words w0 to
        // w3 end as the qwords w0, w2 in the low half and w1, w3 in the high half, each
        // zero-extended and added to the base.
        e.VPSRLQ(X(s2), X(x), e.Imm8(kQwordHigh));
        e.VPAND(X(x), X(x), evenWords);
        e.VPADDQ(X(s2), X(s2), X(s1));
        e.VPADDQ(X(x), X(x), X(s1));
        e.VINSERTF128(Y(x), Y(x), X(s2), e.Imm8(kHighHalf));
    }
    // The valid lanes widened to the qwords of each register.
    e.VPSHUFD(X(s2), X(r0), e.Imm8(kOddWordsToQwords));
    // The masks follow the same qword order as the pointers, or a lane would be judged by another
    // lane's index. VBLENDVPS looks at the sign of each 32-bit word, so both words of a pointer
    // need the mask.
    e.VPSHUFD(X(s1), X(r0), e.Imm8(kEvenWordsToQwords));
    e.VINSERTF128(Y(s1), Y(s1), X(s2), e.Imm8(kHighHalf));
    // R0's low lanes are fully used by now, so its register can take the high ones.
    e.VEXTRACTF128(X(r0), Y(r0), e.Imm8(kHighHalf));
    e.VPSHUFD(X(s2), X(r0), e.Imm8(kOddWordsToQwords));
    e.VPSHUFD(X(r0), X(r0), e.Imm8(kEvenWordsToQwords));
    e.VINSERTF128(Y(s2), Y(r0), X(s2), e.Imm8(kHighHalf));
    // Lanes out of range take the default pointer.
    e.VMOVUPS(Y(r0), defaults);
    // R1 goes first: R0 holds the default pointers for both blends and the second one overwrites
    // it. A set mask picks the computed pointer, a clear one the default.
    e.VBLENDVPS(Y(r1), Y(r0), Y(r1), Y(s2));
    e.VBLENDVPS(Y(r0), Y(r0), Y(i), Y(s1));
    // Only a buffer number from a register emits the early jump, which lands here with both
    // results already filled.
    if (b != Reg::None) {
        e.BindLabel(label);
    }
    return true;
}

// Register-file entries of 64 bits.

bool CodeGeneratorSOA8::EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode)
{
    const SOwnNodes own(*this);
    if (!quad->m_Varying) {
        return CodeGenerator<3>::EmitRegisterFileLoad(quad, opcode);
    }
    // If a register already holds the whole value, it's taken over and no load is emitted.
    if (const uint8_t held = VectorLocation(quad, kWholeValue); held != Reg::None) {
        m_VectorPool.Take(held);
        return true;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t i = LoadSourceToVector(quad, 2);
    // The second half moves I's upper lanes down over its lower ones, so the index is lost to
    // later users of this register.
    m_VectorPool.Detach(i, quad);
    const uint8_t g = m_GprPool.Allocate();
    const uint8_t limit = LoadInputVertexLimit(quad);
    const std::array<uint8_t, kHalves> results = {Scratch(), Scratch()};
    const uint8_t odd = Scratch();
    // The operand is addressed through G, which is reloaded for each lane, so the same operand
    // reaches a different entry each time.
    const Operand entry = GetRegisterFileOperand(quad, 0, g);
    for (uint32_t h = 0; h < kHalves; ++h) {
        // Done only now, since half 0 still needed the low lanes in place.
        if (h == 1) {
            e.VEXTRACTF128(X(i), Y(i), e.Imm8(kHighHalf));
        }
        // Positions 0 and 2 in the result's low half, 1 and 3 in its high half.
        const Operand D = X(results[h]);
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            ExtractLaneWord(position, e.Gpr32(g), X(i));
            // The clamp comes between the extraction and the load because the load addresses
            // memory with G directly.
            if (limit != Reg::None) {
                ClampToLimit(g, limit);
            }
            const Operand target = position % 2 == 0 ? D : X(odd);
            // Positions 0 and 1 start their registers with MOVQ, which clears the upper qword;
            // positions 2 and 3 then fill that qword. Joining D and ODD gives the order 0, 2, 1, 3
            // without a shuffle.
            if (position < 2) {
                e.MOVQ(target, entry);
            } else {
                e.MOVHPS(target, entry);
            }
        }
        e.VINSERTF128(Y(results[h]), Y(results[h]), X(odd), e.Imm8(kHighHalf));
    }
    // All eight lanes clamp against this register, so it can't be given up before both halves are
    // done.
    if (limit != Reg::None) {
        m_GprPool.Release(limit);
    }
    BindDoubleResult(quad, results.data());
    return true;
}

// Loads through an address of each lane.

bool CodeGeneratorSOA8::EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag)
{
    const SOwnNodes own(*this);
    // Without a pointer of each lane one base address serves them all, and the four-lane family's
    // code does the work.
    if (!HasAddressOfEachLane(quad->m_Operands[1].Definition)) {
        return CodeGeneratorSOA<3>::EmitMemorySourceOperation(quad, flag);
    }
    EmitPerLanePointerLoad8(quad);
    return true;
}

// Builds each lane's address as its pointer, plus the index if there is one, plus a displacement
// that contains the component and, outside constant buffers, the lane. Operand 1 gives the
// pointers, operand 2 the index.
void CodeGeneratorSOA8::EmitPerLanePointerLoad8(ExpressionQuad* quad)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const ExpressionQuad* index = quad->m_Operands[2].Definition;
    const bool constant = quad->ReadsConstantBuffer();
    const bool isDouble = IsDoubleOperation(quad->m_Opcode);
    int32_t displacement = ComponentDisplacement(quad);
    // The index: a word of each lane, one register for all lanes, or a constant offset.
    uint8_t x = Reg::None;
    uint8_t g = Reg::None;
    if (index && index->m_Varying) {
        x = LoadSourceToVector(quad, 2);
        // G is refilled from X for each lane here, whereas a uniform index stays in G through the
        // whole loop.
        g = m_GprPool.Allocate();
    } else if (index || quad->m_Operands[2].Record.Class != OperandClass::Immediate) {
        // An operand without a value leaves G at Reg::None, and the address below is then formed
        // without an index.
        if (quad->m_Operands[2].Record.Kind != ValueKind::None) {
            g = LoadComponentToGpr(quad, 2);
        }
    } else {
        displacement +=
            static_cast<int32_t>(quad->m_Operands[2].Record.Value[0] * (constant ? 1 : GetValueLaneCount()));
    }
    // The pointers arrive in two registers with their qwords in the order 0, 2, 1, 3, unlike a
    // double result, which is in lane order.
    uint8_t pointers[2] = {Reg::None, Reg::None};
    LoadDoubleSource(pointers, quad, 1, nullptr);
    const uint8_t base = m_GprPool.Allocate();
    const uint8_t highIndex = x == Reg::None ? Reg::None : Scratch();
    const uint8_t pointerHalf = Scratch();
    // A float result in one register; a double result in two, lanes 0-3 and 4-7, of which T holds lanes 2 and 3.
    const std::array<uint8_t, kHalves> results = {Scratch(), Scratch()};
    const uint8_t t = isDouble ? Scratch() : Reg::None;
    const int32_t laneStep = isDouble ? kQwordBytes : kWordBytes;
    ExtractHighHalves({{x, highIndex}});
    for (uint32_t h = 0; h < kHalves; ++h) {
        const Operand D = X(results[h]);
        e.VEXTRACTF128(X(pointerHalf), Y(pointers[h]), e.Imm8(kHighHalf));
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            // The pointer of the lane: its qword lies at 0, 2, 1, 3 of its register.
            const uint32_t qword = kQwordOfPosition[position];
            // Position 1 has qword 2, the first one of the upper 128 bits, so it's read with VMOVQ
            // from the copied half; position 2 has qword 1 and needs PEXTRQ from the low half.
            const Operand P = qword < 2 ? X(pointers[h]) : X(pointerHalf);
            if (qword % 2 == 0) {
                e.VMOVQ(e.Gpr64(base), P);
            } else {
                e.PEXTRQ(e.Gpr64(base), P, e.Imm8(1));
            }
            if (x != Reg::None) {
                ExtractLaneWord(position, e.Gpr32(g), HalfOf(x, h, highIndex));
            }
            const uint32_t lane = kHalfLanes * h + position;
            // Outside constant buffers the lanes' values lie side by side: lane 5 is 20 bytes on
            // for a word and 40 for a double. A constant is there once, so the lanes differ only
            // by pointer and index.
            const auto laneOffset = static_cast<int32_t>(constant ? 0 : laneStep * static_cast<int32_t>(lane));
            const uint32_t width = isDouble ? 64 : 32;
            const Operand word = g == Reg::None ? e.MemBaseDisp(base, displacement + laneOffset, width)
                                                : e.Mem(0, g, base, displacement + laneOffset, width);
            if (!isDouble) {
                InsertLaneWord(position, D, word);
                continue;
            }
            // Lanes 0 and 1 of the half in D, 2 and 3 in T.
            const Operand target = position < 2 ? D : X(t);
            // MOVSD from memory clears the upper qword, so the even position must be loaded before
            // MOVHPS adds the odd one.
            if (position % 2 == 0) {
                e.MOVSD_XMM(target, word);
            } else {
                e.MOVHPS(target, word);
            }
        }
        if (isDouble) {
            // T can serve both halves because it's joined into the result before the next half
            // starts.
            e.VINSERTF128(Y(results[h]), Y(results[h]), X(t), e.Imm8(kHighHalf));
        }
    }
    if (isDouble) {
        BindDoubleResult(quad, results.data());
        return;
    }
    // A word result needs one register: the second one only supplies lanes 4 to 7 and isn't bound.
    e.VINSERTF128(Y(results[0]), Y(results[0]), X(results[1]), e.Imm8(kHighHalf));
    m_VectorPool.Bind(results[0], quad, kAnyComponents);
}

// Gathers, scatters and shifts of each lane.

bool CodeGeneratorSOA8::EmitLaneGather(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const SOwnNodes own(*this);
    // The shifts share this entry point but touch no memory, so they leave before the address is
    // worked out.
    if (code == QOP_ISHL || code == QOP_ISHR || code == QOP_USHR) {
        EmitLaneShift8(quad, code);
        return true;
    }
    const bool load = code == QOP_LOAD_FLOAT_AT || code == QOP_LOAD_INT_AT;
    const bool store = code == QOP_STORE_FLOAT_AT || code == QOP_STORE_INT_AT;
    // False tells the caller that the opcode wasn't handled here; no instruction has been emitted
    // by then.
    if (!load && !store) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t value = store ? LoadSourceToVector(quad, 0) : Reg::None;
    const ExpressionQuad* first = quad->m_Operands[1].Definition;
    const ExpressionQuad* second = quad->m_Operands[2].Definition;
    const bool firstVaries = first && first->m_Varying;
    const bool secondVaries = second && second->m_Varying;
    // X is the per-lane part of the address; the other part is uniform unless both vary.
    const uint32_t perLaneOperand = firstVaries && !secondVaries ? 1 : 2;
    // Operands 1 and 2 add up to 3, so this names the other one. If only operand 1 varies, it
    // becomes X and operand 2 the uniform part; if both vary, X is operand 2 and Y operand 1.
    const uint32_t otherOperand = 3 - perLaneOperand;
    const bool bothVary = firstVaries && secondVaries;
    uint8_t uniform = Reg::None;
    int32_t displacement = 0;
    uint8_t y = Reg::None;
    // With both parts varying, the register called uniform is refilled from Y for every lane, and
    // no displacement comes with it.
    if (bothVary) {
        y = LoadSourceToVector(quad, otherOperand);
        uniform = m_GprPool.Allocate();
    } else {
        displacement = UniformAddressPart(quad, otherOperand, uniform);
    }
    const uint8_t x = LoadSourceToVector(quad, perLaneOperand);
    const bool constant = quad->ReadsConstantBuffer();
    displacement += ComponentDisplacement(quad);
    const uint8_t g = m_GprPool.Allocate();
    // Only stores look at the active mask. A load reads for inactive lanes too and fills their
    // places in the result.
    const bool divergent = store && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const uint8_t k = divergent ? m_GprPool.Allocate() : Reg::None;
    const uint8_t highX = Scratch();
    const uint8_t highY = y == Reg::None ? Reg::None : Scratch();
    const uint8_t highValue = value == Reg::None ? Reg::None : Scratch();
    const uint8_t result = load ? m_VectorPool.Allocate(quad, kAnyComponents) : Reg::None;
    const uint8_t highResult = load ? Scratch() : Reg::None;
    ExtractHighHalves({{x, highX}, {y, highY}, {value, highValue}});
    for (uint32_t h = 0; h < kHalves; ++h) {
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            const uint32_t lane = kHalfLanes * h + position;
            if (bothVary) {
                ExtractLaneWord(position, e.Gpr32(uniform), HalfOf(y, h, highY));
            }
            ExtractLaneWord(position, e.Gpr32(g), HalfOf(x, h, highX));
            const auto laneOffset = static_cast<int32_t>(constant ? 0 : kWordBytes * static_cast<int32_t>(lane));
            const Operand word = e.Mem(0, g, uniform, displacement + laneOffset, 32);
            if (load) {
                InsertLaneWord(position, HalfOf(result, h, highResult), word);
                continue;
            }
            const Operand V = HalfOf(value, h, highValue);
            if (!divergent) {
                ExtractLaneWord(position, word, V);
                continue;
            }
            // An inactive lane writes the old word back.
            const Operand K = e.Gpr32(k);
            e.MOV(K, GetActiveMaskOperand(kWordBytes * static_cast<int32_t>(lane), 32));
            // The test must come before the extraction, which reuses K for the new value. From
            // here on only the zero flag remembers whether the lane is active, so nothing up to
            // CMOVZ may change the flags.
            e.TEST(K, K);
            ExtractLaneWord(position, K, V);
            e.CMOVZ(K, word);
            // The write takes place in either case; only the word written depends on the lane. The
            // memory operand is copied because CMOVZ has already used it.
            e.MOV(e.CopyMemoryOperand(word), K);
        }
    }
    if (load) {
        e.VINSERTF128(Y(result), Y(result), X(highResult), e.Imm8(kHighHalf));
    }
    return true;
}

// Shifts lane by lane in general registers, since the SSE and AVX vector shifts take one count for
// the whole register. Operand 1 is the value, operand 2 the count.
void CodeGeneratorSOA8::EmitLaneShift8(ExpressionQuad* quad, uint32_t code)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t a = LoadSourceToVector(quad, 1);
    const uint8_t n = LoadSourceToVector(quad, 2);
    // The shift by CL takes the count modulo 32, as the shader's shifts do.
    const uint8_t rcx = m_GprPool.Allocate(nullptr, 0, Reg::RCX);
    // Allocated once RCX is taken, so that value and count can't share a register.
    const Operand G = e.Gpr32(m_GprPool.Allocate());
    const uint8_t highA = Scratch();
    const uint8_t highN = Scratch();
    const uint8_t result = m_VectorPool.Allocate(quad, kAnyComponents);
    const uint8_t highResult = Scratch();
    ExtractHighHalves({{a, highA}, {n, highN}});
    for (uint32_t h = 0; h < kHalves; ++h) {
        const Operand D = HalfOf(result, h, highResult);
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            const auto index = e.Imm8(static_cast<uint8_t>(position));
            e.PEXTRD(e.Gpr32(rcx), HalfOf(n, h, highN), index);
            e.PEXTRD(G, HalfOf(a, h, highA), index);
            // The count is implicit in CL. A count of 33 shifts by 1: -8 becomes -4 with SAR and
            // 0x7FFFFFFC with SHR.
            EmitUnaryByForm(ShiftForm(code), G);
            // MOVD clears the other three words, so position 0 is written before PINSRD adds the
            // rest.
            if (position == 0) {
                e.MOVD(D, G);
            } else {
                e.PINSRD(D, G, index);
            }
        }
    }
    e.VINSERTF128(Y(result), Y(result), X(highResult), e.Imm8(kHighHalf));
}

// Handles 64-bit values in both directions: QOP_STORE_DOUBLE_AT stores, any other opcode loads.
// Values are in lane order, four to a register.
bool CodeGeneratorSOA8::EmitLaneScatter(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const bool store = static_cast<uint32_t>(opcode) == QOP_STORE_DOUBLE_AT;
    uint8_t values[2] = {Reg::None, Reg::None};
    if (store) {
        LoadDoubleSource(values, quad, 0, nullptr);
    }
    const ExpressionQuad* first = quad->m_Operands[1].Definition;
    // A store takes its per-lane address part from operand 2; a load takes it from operand 1 if
    // that one varies. The remaining operand is read as a single value for all lanes, so unlike in
    // EmitLaneGather only one part can vary.
    const uint32_t perLaneOperand = !store && first && first->m_Varying ? 1 : 2;
    const uint32_t otherOperand = 3 - perLaneOperand;
    uint8_t uniform = Reg::None;
    const int32_t displacement = UniformAddressPart(quad, otherOperand, uniform) + ComponentDisplacement(quad);
    const uint8_t x = LoadSourceToVector(quad, perLaneOperand);
    const bool constant = quad->ReadsConstantBuffer();
    const uint8_t g = m_GprPool.Allocate();
    const uint8_t highX = Scratch();
    // Lanes 2 and 3 of a half: the high 128 bits of its register.
    const uint8_t upper = Scratch();
    const std::array<uint8_t, kHalves> results = {store ? Reg::None : Scratch(), store ? Reg::None : Scratch()};
    const bool divergent = store && m_CurrentBlock && m_CurrentBlock->m_InDivergentRegion;
    const uint8_t w = divergent ? m_GprPool.Allocate() : Reg::None;
    ExtractHighHalves({{x, highX}});
    for (uint32_t h = 0; h < kHalves; ++h) {
        if (store) {
            // A store fills UPPER before its lanes are visited; a load fills it lane by lane and
            // joins it afterwards.
            e.VEXTRACTF128(X(upper), Y(values[h]), e.Imm8(kHighHalf));
        }
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            const uint32_t lane = kHalfLanes * h + position;
            ExtractLaneWord(position, e.Gpr32(g), HalfOf(x, h, highX));
            const auto laneOffset = static_cast<int32_t>(constant ? 0 : kQwordBytes * static_cast<int32_t>(lane));
            // Makes a new memory operand at each call, as a lane may need the same address in
            // several instructions. The extra bytes reach the second word of a double.
            const auto memory = [&](int32_t extra, uint32_t width) {
                return e.Mem(0, g, uniform, displacement + laneOffset + extra, width);
            };
            const Operand part = position < 2 ? X(store ? values[h] : results[h]) : X(upper);
            if (!store) {
                if (position % 2 == 0) {
                    e.MOVSD_XMM(part, memory(0, 64));
                } else {
                    e.MOVHPS(part, memory(0, 64));
                }
                continue;
            }
            if (!divergent) {
                if (position % 2 == 0) {
                    e.MOVLPS(memory(0, 64), part);
                } else {
                    e.MOVHPS(memory(0, 64), part);
                }
                continue;
            }
            // An inactive lane writes the old words back; the flags of one test serve both words.
            const Operand W = e.Gpr32(w);
            // The mask has a word per lane, so it steps by 4 bytes while the data steps by 8: lane
            // 5 has its mask at 20 and its value at 40.
            e.MOV(W, GetActiveMaskOperand(kWordBytes * static_cast<int32_t>(lane), 32));
            e.TEST(W, W);
            for (int32_t word = 0; word < 2; ++word) {
                // Position 3, word 1 gives 2 * 1 + 1 = 3, the top word of UPPER. EXTRACTPS, CMOVZ
                // and MOV leave the flags alone, so the test holds for the second word although W
                // has been overwritten.
                const auto element = static_cast<uint8_t>(2 * (position % 2) + static_cast<uint32_t>(word));
                e.EXTRACTPS(W, part, e.Imm8(element));
                e.CMOVZ(W, memory(kWordBytes * word, 32));
                e.MOV(memory(kWordBytes * word, 32), W);
            }
        }
        if (!store) {
            e.VINSERTF128(Y(results[h]), Y(results[h]), X(upper), e.Imm8(kHighHalf));
        }
    }
    if (!store) {
        BindDoubleResult(quad, results.data());
    }
    return true;
}

// Resource information.

bool CodeGeneratorSOA8::EmitResourceInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint32_t selection = quad->m_Operands[3].Record.Value[0];
    // One literal carries two settings: the component in its low 16 bits, the return type in its
    // high 16.
    const uint32_t component = ZeroExtend16(selection);
    const auto returnType = static_cast<InfoReturn>(Upper16(selection));
    const uint32_t dimension = quad->m_Operands[4].Record.Value[0];
    const uint32_t type = Upper16(quad->m_Operands[5].Record.Value[0]);
    const Operand descriptor = ResourceDescriptorOperand(quad, 2, type);
    const uint8_t d = m_GprPool.Allocate();
    e.MOV(e.Gpr64(d), descriptor);
    const uint8_t v = Scratch();
    const auto out = static_cast<uint16_t>(NewLabel());
    const auto done = static_cast<uint16_t>(NewLabel());
    const SField field = ResourceField(component, dimension);
    const auto offset = static_cast<int32_t>(field.Offset);
    // A field that is the same for every level needs no range check, and the level operand isn't
    // even loaded.
    if (field.Exists && !field.PerLevel) {
        e.MOVD(X(v), e.MemBaseDisp(d, offset, 32));
        EmitBroadcastShuffle(v, kBroadcastWord);
        e.JMP(e.JumpLabel(done));
    } else if (field.Exists && !quad->m_Varying) {
        // The level is shifted in place below, so it needs a register this operation may change.
        const uint8_t l = m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, kAnyComponents);
        // Signed compares on both sides: a level below 0 or not below the view's level count goes
        // to OUT and gives 0.
        e.CMP(e.Gpr32(l), e.Imm8(0));
        e.JL(e.JumpLabel(out));
        e.CMP(e.Gpr32(l), e.MemBaseDisp(d, kMipCountOffset, 32));
        e.JNL(e.JumpLabel(out));
        e.SHL(e.Gpr32(l), e.Imm8(kLevelShift));
        // The 64-bit addition is correct because the 32-bit shift before it cleared the upper half
        // of L. D now points at the level's record, and the field offset applies as before.
        e.ADD(e.Gpr64(d), e.Gpr64(l));
        e.MOVD(X(v), e.MemBaseDisp(d, offset, 32));
        EmitBroadcastShuffle(v, kBroadcastWord);
        e.JMP(e.JumpLabel(done));
    } else if (field.Exists) {
        EmitLevelRecordReads(quad, d, offset, v);
        e.JMP(e.JumpLabel(done));
    }
    // Reached by a jump for a level out of range, and by falling through when the field doesn't
    // exist; the paths that read a value jump past it.
    e.BindLabel(out);
    e.VXORPS(Y(v), Y(v), Y(v));
    e.BindLabel(done);
    if (returnType == InfoReturn::UnsignedInteger) {
        m_VectorPool.Bind(v, quad, kAnyComponents);
        return true;
    }
    // A missing field is 0, whose bits are the same as integer and as float, so the conversion can
    // be left out.
    if (field.Exists) {
        e.VCVTDQ2PS(Y(v), Y(v));
    }
    // Only the components that are dimensions are inverted; the others stay plain floats. A width
    // of 128 gives 0.0078125, and a level out of range, whose size reads as 0, gives infinity.
    if (returnType == InfoReturn::ReciprocalFloat && component < DimensionCount(dimension)) {
        const uint8_t q = Scratch();
        e.VMOVAPS(Y(q), e.MemConstant4x32(kOne, kYmmBits));
        e.VDIVPS(Y(q), Y(q), Y(v));
        m_VectorPool.Bind(q, quad, kAnyComponents);
        return true;
    }
    m_VectorPool.Bind(v, quad, kAnyComponents);
    return true;
}

bool CodeGeneratorSOA8::EmitSampleInfo(ExpressionQuad* quad, int32_t opcode)
{
    // One count for every lane, broadcast to all eight.
    const SOwnNodes own(*this);
    return CodeGeneratorSOA<3>::EmitSampleInfo(quad, opcode);
}

// Reads one field for a level of each lane without branching: a lane out of range is steered to a
// record that can be read, and its result is cleared at the end.
void CodeGeneratorSOA8::EmitLevelRecordReads(ExpressionQuad* quad, uint8_t descriptor, int32_t offset, uint8_t into)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t levels = LoadSourceToVector(quad, 1);
    const uint8_t count = Scratch();
    const uint8_t zero = Scratch();
    const uint8_t negative = Scratch();
    const uint8_t valid = Scratch();
    const uint8_t highValid = Scratch();
    const uint8_t half = Scratch();
    const uint8_t highResult = Scratch();
    const uint8_t g = m_GprPool.Allocate();
    e.MOVD(X(count), e.MemBaseDisp(descriptor, kMipCountOffset, 32));
    e.VPSHUFD(X(count), X(count), e.Imm8(kBroadcastWord));
    e.VXORPS(X(zero), X(zero), X(zero));
    for (uint32_t h = 0; h < kHalves; ++h) {
        if (h == 0) {
            // HALF is masked and shifted below, so the levels are copied and their own register
            // stays as it was.
            e.VMOVAPS(X(half), X(levels));
        } else {
            e.VEXTRACTF128(X(half), Y(levels), e.Imm8(kHighHalf));
        }
        // The lanes whose level lies in the view; the others read level 0's record and give 0 after all.
        const Operand M = X(h == 0 ? valid : highValid);
        // With a count of 5, level 4 passes, level 5 fails the second compare, and -1 passes that
        // one but is removed by the first. The AND then turns failing levels into 0 before the
        // shift makes byte offsets.
        e.VPCMPGTD(X(negative), X(zero), X(half));
        e.VPCMPGTD(M, X(count), X(half));
        e.VPANDN(M, X(negative), M);
        e.VPAND(X(half), X(half), M);
        e.VPSLLD(X(half), X(half), e.Imm8(kLevelShift));
        const Operand D = X(h == 0 ? into : highResult);
        for (uint32_t position = 0; position < kHalfLanes; ++position) {
            ExtractLaneWord(position, e.Gpr32(g), X(half));
            const Operand word = e.Mem(0, g, descriptor, offset, 32);
            // As MOVD clears the upper words, position 0 opens the register and PINSRD completes
            // it.
            if (position == 0) {
                e.MOVD(D, word);
            } else {
                e.PINSRD(D, word, e.Imm8(static_cast<uint8_t>(position)));
            }
        }
    }
    e.VINSERTF128(Y(into), Y(into), X(highResult), e.Imm8(kHighHalf));
    e.VINSERTF128(Y(valid), Y(valid), X(highValid), e.Imm8(kHighHalf));
    // Clears the lanes that read level 0 in place of their own level, once both the values and the
    // masks are joined.
    e.VANDPS(Y(into), Y(into), Y(valid));
}

} // namespace WGFShaderCompiler
