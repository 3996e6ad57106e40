// The packed form's resource queries: the size of one mip level with the mip count, and the sample count, read from
// the view record the shader context points at and put together in one vector register, w down to x. And the
// packed form's sample-call records, whose coordinates are one four-component value.
#include "brisk/codegen/code_generator_packed.h"
#include "brisk/codegen/resource_query_fields.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"

#include <array>
#include <cstddef>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kWholeVector = kAnyComponents;
constexpr uint32_t kXmmBits = 128;
constexpr uint32_t kComponents = 4;
constexpr uint8_t kComponentBytes = 4;
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// From the view record moved on by 64 x L once level L is checked: level L's extents, and its array size, which the
// pipeline keeps at 64 x L (the view's own for level 0, a word of the record before it for the others).
constexpr auto kLevelWidth = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Width));
constexpr auto kLevelHeight = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Height));
constexpr auto kLevelDepth = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Depth));
constexpr int32_t kArraySizeAfterCheck = 0;
static_assert(offsetof(DUDI::SampledTexture, ArraySize) == kArraySizeAfterCheck &&
              offsetof(DUDI::SampledTexture, Levels[0].ArraySizeOfNextLevel) == kArraySizeAfterCheck + 64);

constexpr int32_t kUndefined = -1;

// What one resource dimension answers: how many components are sizes (those that the reciprocal form inverts) and
// where x, y and z are read in the level's record; the mip count is always w.
struct SDimensionAnswers {
    uint32_t Dimension;
    uint32_t Sizes;
    std::array<int32_t, 3> Fields;
};

constexpr SDimensionAnswers kAnswers[] = {
    {2, 1, {kLevelWidth, kUndefined, kUndefined}},              // one-dimensional
    {3, 2, {kLevelWidth, kLevelHeight, kUndefined}},            // two-dimensional
    {4, 2, {kLevelWidth, kLevelHeight, kUndefined}},            // two-dimensional multisample
    {5, 3, {kLevelWidth, kLevelHeight, kLevelDepth}},           // three-dimensional
    {6, 2, {kLevelWidth, kLevelHeight, kUndefined}},            // cube
    {7, 1, {kLevelWidth, kArraySizeAfterCheck, kUndefined}},    // one-dimensional array
    {8, 2, {kLevelWidth, kLevelHeight, kArraySizeAfterCheck}},  // two-dimensional array
    {9, 2, {kLevelWidth, kLevelHeight, kArraySizeAfterCheck}},  // two-dimensional multisample array
    {10, 2, {kLevelWidth, kLevelHeight, kArraySizeAfterCheck}}, // cube array
};

const SDimensionAnswers* FindAnswers(uint32_t dimension)
{
    for (const SDimensionAnswers& answers : kAnswers) {
        if (answers.Dimension == dimension) {
            return &answers;
        }
    }
    return nullptr;
}

uint8_t NeededMask(const ExpressionQuad* quad)
{
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    return static_cast<uint8_t>(mask & 0xF);
}

// A sampling quad of the packed form reads its four coordinates as one value, through the lane argument of its first
// coordinate operand.
constexpr uint32_t kPackedCoordinateOperand = 7;
constexpr uint32_t kMergeMaskOperand = 3;
constexpr uint32_t kSwizzleCodeOperand = 2;

// Where operand i of `quad` leads for component k: on to its producer, or, when it has none, to its immediate.
struct SComponentSource {
    ExpressionQuad* Producer;
    bool Immediate;
};

SComponentSource SourceOf(const ExpressionQuad* quad, uint32_t i)
{
    const QuadOperandSlot& slot = quad->m_Operands[i];
    return {slot.Definition, !slot.Definition && IsValidQuadOperand(slot.Record)};
}

} // namespace

// Each component is followed back on its own: the coordinates' lane argument hands it on to its value, a merge to
// the source that its mask picks, a swizzle to the component of its source that it selects, until a quad that gives
// the component itself or an immediate. A swizzle of an immediate, too, gives the word that it selects: its entry left
// unwritten would read, in the zeroed record, as the constant 0 rather than the coordinate.
template <uint32_t N>
bool CodeGeneratorPacked<N>::DescribeComponent(ExpressionQuad* value, uint32_t component, OperandAddress& address)
{
    ExpressionQuad* at = value;
    uint32_t k = component;
    while (at && (at->m_Opcode == QOP_LANE_ARGUMENT || at->m_Opcode == QOP_MERGE_MASK || at->m_Opcode == QOP_SWIZZLE)) {
        uint32_t i = 1;
        if (at->m_Opcode == QOP_MERGE_MASK) {
            i = (ImmediateWord(at->m_Operands[kMergeMaskOperand].Record, 0) >> k & 1) != 0 ? 1 : 2;
        } else if (at->m_Opcode == QOP_SWIZZLE) {
            k = ImmediateWord(at->m_Operands[kSwizzleCodeOperand].Record, 0) >> (2 * k) & 3;
        }
        const SComponentSource source = SourceOf(at, i);
        if (source.Immediate) {
            address = this->ConstantAddress(ImmediateWord(at->m_Operands[i].Record, k));
            return true;
        }
        at = source.Producer;
    }
    if (at && at->IsConstant()) {
        address = this->ConstantAddress(ImmediateWord(at->m_Operands[1].Record, k));
        return true;
    }
    uint32_t buffer = 0;
    uint32_t element = 0;
    if (this->ReadsNamedConstantElement(at, buffer, element)) {
        address = this->ConstantElementAddress(buffer, element, k * sizeof(uint32_t));
        return true;
    }
    address = this->UnknownAddress();
    return false;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::DescribeOperandAddress(ExpressionQuad* value, OperandAddress (&addresses)[4])
{
    bool described = false;
    for (uint32_t c = 0; c < 4; ++c) {
        described = DescribeComponent(value, c, addresses[c]) || described;
    }
    return described;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::RecordSampleCall(ExpressionQuad* quad)
{
    SampleCallRecord record;
    if (!this->OpenSampleCallRecord(quad, record)) {
        return false;
    }
    const bool described = DescribeOperandAddress(quad->m_Operands[kPackedCoordinateOperand].Definition, record.Inputs);
    return this->KeepSampleCallRecord(record, described);
}

template <uint32_t N>
uint8_t CodeGeneratorPacked<N>::LoadViewRecord(ExpressionQuad* quad, uint32_t i, bool unorderedAccessView)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    Operand entry = nullptr;
    const OperandRecord& index = quad->m_Operands[i].Record;
    if (index.Class == OperandClass::Immediate) {
        entry = unorderedAccessView ? this->GetUavRecordPointerOperand(index.Value[0])
                                    : this->GetResourceEntryOperand64(index.Value[0]);
    } else {
        // The resource number, scaled to its entry in a register of this query's own.
        const uint8_t n = LoadComponentToGpr(quad, i);
        const uint8_t r = pool.Allocate();
        e.MOV(e.Gpr32(r), e.Gpr32(n));
        this->ScaleResourceIndex(r);
        entry = this->GetResourceIndexedOperand64(r);
    }
    const uint8_t p = pool.Allocate();
    e.MOV(e.Gpr64(p), entry);
    return p;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitResourceInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const uint32_t returnType = quad->m_Operands[3].Record.Value[0] >> 16;
    const SDimensionAnswers* answers = FindAnswers(quad->m_Operands[4].Record.Value[0]);
    const bool view = quad->m_Operands[5].Record.Value[0] >> 16 == kUnorderedAccessViewType;
    const uint8_t mask = NeededMask(quad);
    const uint8_t p = LoadViewRecord(quad, 2, view);
    const uint8_t v = vectors.Allocate();
    const Operand V = e.Xmm(v);
    Operand T = nullptr;
    const auto outOfRange = static_cast<uint16_t>(this->NewLabel());
    const auto done = static_cast<uint16_t>(this->NewLabel());
    bool anyRead = false;
    bool levelChecked = false;
    bool wRead = false;
    uint32_t pending = 0;
    // Each component read goes to the bottom, the ones read before it shifted up past it.
    const auto place = [&](int32_t displacement) {
        const Operand word = e.MemBaseDisp(p, displacement, 32);
        if (!anyRead) {
            e.MOVD(V, word);
        } else {
            if (pending != 0) {
                e.PSLLDQ(V, e.Imm8(static_cast<uint8_t>(pending)));
            }
            T = T ? T : e.Xmm(vectors.Allocate());
            e.MOVD(T, word);
            e.POR(V, T);
        }
        anyRead = true;
        pending = 0;
    };
    for (uint32_t k = kComponents; k-- > 0;) {
        const int32_t field = k == 3 ? kMipCountOffset : answers ? answers->Fields[k] : kUndefined;
        if (((mask >> k) & 1) != 0 && field != kUndefined) {
            if (k < 3 && !levelChecked) {
                // A level below 0 or not below the mip count answers 0 in x, y and z.
                const uint8_t l = this->m_GprPool.Allocate();
                const Operand L = e.Gpr32(l);
                e.MOV(L, e.Gpr32(LoadComponentToGpr(quad, 1)));
                e.CMP(L, e.Imm8(0));
                e.JL(e.JumpLabel(outOfRange));
                e.CMP(L, e.MemBaseDisp(p, kMipCountOffset, 32));
                e.JNL(e.JumpLabel(outOfRange));
                e.SHL(L, e.Imm8(kLevelShift));
                e.ADD(e.Gpr64(p), e.Gpr64(l));
                levelChecked = true;
            }
            wRead = wRead || k == 3;
            place(field);
        }
        if (anyRead) {
            pending += k > 0 ? kComponentBytes : 0;
        }
    }
    if (!anyRead) {
        e.XORPS(V, V);
    } else if (pending != 0) {
        e.PSLLDQ(V, e.Imm8(static_cast<uint8_t>(pending)));
    }
    if (levelChecked) {
        e.JMP(e.JumpLabel(done));
        this->BindLabel(outOfRange);
        e.XORPS(V, V);
        if (wRead) {
            e.MOVD(V, e.MemBaseDisp(p, kMipCountOffset, 32));
            e.PSLLDQ(V, e.Imm8(3 * kComponentBytes));
        }
        this->BindLabel(done);
    }
    switch (static_cast<InfoReturn>(returnType)) {
    case InfoReturn::Float:
        e.CVTDQ2PS(V, V);
        vectors.Bind(v, quad, kWholeVector);
        break;
    case InfoReturn::ReciprocalFloat: {
        e.CVTDQ2PS(V, V);
        // The sizes take their reciprocals; the other components, the mip count among them, keep their values.
        std::array<uint32_t, kComponents> sizes{};
        std::array<uint32_t, kComponents> others{};
        for (uint32_t k = 0; k < kComponents; ++k) {
            sizes[k] = answers && k < answers->Sizes ? kAllOnes : 0;
            others[k] = ~sizes[k];
        }
        const uint8_t q = vectors.Allocate(quad, kWholeVector);
        const Operand Q = e.Xmm(q);
        e.MOVAPS(Q, this->GetBroadcastConstant(kOne, kXmmBits));
        e.DIVPS(Q, V);
        e.ANDPS(Q, this->GetVectorConstant(sizes.data(), kXmmBits));
        e.ANDPS(V, this->GetVectorConstant(others.data(), kXmmBits));
        e.ORPS(Q, V);
        vectors.Release(v);
        break;
    }
    case InfoReturn::UnsignedInteger:
        vectors.Bind(v, quad, kWholeVector);
        break;
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitSampleInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint32_t returnType = quad->m_Operands[2].Record.Value[0] >> 16;
    const uint8_t p = LoadViewRecord(quad, 1, false);
    const uint8_t v = this->m_VectorPool.Allocate();
    const Operand V = e.Xmm(v);
    const bool x = (NeededMask(quad) & 1) != 0;
    if (x) {
        e.MOVD(V, e.MemBaseDisp(p, kSampleCountOffset, 32));
    } else {
        e.XORPS(V, V);
    }
    switch (static_cast<SampleInfoReturn>(returnType)) {
    case SampleInfoReturn::Float:
        if (x) {
            e.CVTDQ2PS(V, V);
        }
        this->m_VectorPool.Bind(v, quad, kWholeVector);
        break;
    case SampleInfoReturn::UnsignedInteger:
        this->m_VectorPool.Bind(v, quad, kWholeVector);
        break;
    }
    return true;
}

template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
