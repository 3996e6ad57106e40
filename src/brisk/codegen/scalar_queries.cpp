// The scalar form's reciprocal square root, refined by one Newton-Raphson step, and the queries that read a
// resource's size and sample count from the view record the pipeline hands to the generated code.
#include "brisk/codegen/code_generator_scalar.h"
#include "brisk/codegen/resource_query_fields.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"

#include <cstddef>

namespace WGFShaderCompiler {

namespace {

// Generates the machine code for a refined reciprocal square root and for size, mip count and
// sample count queries, one value per instruction. Each query loads a pointer to the resource's
// record through LoadResourceRecord, reads one 32-bit word or produces a zero, and binds the
// result to the quad as a float or an integer. ComponentSource decides which word a size query
// reads, and SizeComponentCount also decides which results may be inverted. Source registers that
// the generated code changes in place must first be taken away from the quad that holds them.
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kThree = 0x40400000;
// Infinities are held as bit patterns because the emitted checks compare an integer copy of the
// float, where the two signs need separate compares.
constexpr uint32_t kPlusInfinity = 0x7F800000;
constexpr uint32_t kMinusInfinity = 0xFF800000;

// Fields of the view record that the queries read; level L's array size is the word at 64 x L.
constexpr auto kArraySizeOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, ArraySize));
// These offsets belong to level 0. EmitResourceInfo moves the record pointer forward by the chosen
// level, so the same displacement serves the other levels too.
constexpr auto kWidthOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Width));
constexpr auto kHeightOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Height));
constexpr auto kDepthOffset = static_cast<int32_t>(offsetof(DUDI::SampledTexture, Levels[0].Depth));

// Resource dimensions in the shader model's numbering.
enum class Dimension : uint32_t {
    // An operand word is cast straight to this type, so the numbers must stay as they are.
    Texture1D = 2,
    Texture2D = 3,
    Texture2DMS = 4,
    Texture3D = 5,
    TextureCube = 6,
    Texture1DArray = 7,
    Texture2DArray = 8,
    Texture2DMSArray = 9,
    TextureCubeArray = 10,
};

// Where one component of a size query comes from.
enum class SizeSource { Zero, Level, MipCount };

struct SSizeComponent {
    SizeSource Source;
    int32_t Offset; // in the level record, for SizeSource::Level; the array size, too, is read there
};

// Which components of a dimension are sizes (the others are the array size or zero).
uint32_t SizeComponentCount(uint32_t dimension)
{
    switch (static_cast<Dimension>(dimension)) {
    case Dimension::Texture1D:
    case Dimension::Texture1DArray:
        return 1;
    case Dimension::Texture3D:
        return 3;
    case Dimension::Texture2D:
    case Dimension::Texture2DMS:
    case Dimension::TextureCube:
    case Dimension::Texture2DArray:
    case Dimension::Texture2DMSArray:
    case Dimension::TextureCubeArray:
        return 2;
    }
    // A dimension outside the enumeration has no size components: its component 1 then reads the
    // array size, and no reciprocal is taken.
    return 0;
}

// Maps a component to its source. Texture2DArray gives width, height, array size; Texture1DArray
// gives width, array size, zero. Component 3 and above give the mip count.
SSizeComponent ComponentSource(uint32_t component, uint32_t dimension)
{
    const auto d = static_cast<Dimension>(dimension);
    switch (component) {
    case 0:
        return {SizeSource::Level, kWidthOffset};
    case 1:
        // Texture1D must be singled out first: like Texture1DArray it has one size component, and
        // would otherwise fall through to the array size.
        if (d == Dimension::Texture1D) {
            return {SizeSource::Zero, 0};
        }
        if (SizeComponentCount(dimension) >= 2) {
            return {SizeSource::Level, kHeightOffset};
        }
        return {SizeSource::Level, kArraySizeOffset};
    case 2:
        switch (d) {
        case Dimension::Texture1D:
        case Dimension::Texture2D:
        case Dimension::Texture2DMS:
        case Dimension::TextureCube:
        case Dimension::Texture1DArray:
            return {SizeSource::Zero, 0};
        case Dimension::Texture3D:
            return {SizeSource::Level, kDepthOffset};
        default:
            return {SizeSource::Level, kArraySizeOffset};
        }
    default:
        return {SizeSource::MipCount, 0};
    }
}

} // namespace

// Computes y' = 0.5 * y * (3 - s * y * y) from the hardware estimate y. For s = 4 and y = 0.49, s
// * y * y is 0.9604, the difference is 2.0396, and the result is about 0.4997, closer to 0.5.
template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitReciprocalSqrt(ExpressionQuad* quad, int32_t opcode)
{
    if (N == 2) {
        return CodeGenerator<N>::EmitReciprocalSqrt(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    // The source register is overwritten below: it is taken over first.
    const uint8_t sourceRegister = vectors.Acquire(LoadSourceToVector(quad, 1), quad);
    const uint8_t resultRegister = vectors.Allocate();
    const Operand s = e.Xmm(sourceRegister);
    const Operand y = e.Xmm(resultRegister);
    // The copy must come before the first branch: when the source is 1.0 the jump leaves with y
    // still holding it.
    e.MOVAPS(y, s);
    // With the option bit set no compares or jumps are emitted, and the refinement runs for
    // whatever the source holds.
    const bool check = (this->m_Declarations->GetOptionBits() & FeatureBit::PlainMinMaxRsq) == 0;
    const auto done = static_cast<uint16_t>(this->NewLabel());
    const Operand g = e.Gpr32(this->m_GprPool.Allocate());
    const Operand t1 = e.Xmm(vectors.Allocate());
    const Operand t2 = e.Xmm(vectors.Allocate());
    if (check) {
        // 1.0 is its own result exactly.
        e.MOVD(g, s);
        e.CMP(g, e.Imm32(kOne));
        e.JZ(e.JumpLabel(done));
    }
    EmitBinaryOp(QOP_RSQ, y, y);
    if (check) {
        // An estimate of an infinity or of +0.0 is returned unrefined: the step would make a NaN of it.
        e.MOVD(g, y);
        // A source of +0.0 gives the estimate +infinity and -0.0 gives -infinity; the step would
        // multiply zero by infinity.
        for (const uint32_t special : {kPlusInfinity, kMinusInfinity}) {
            e.CMP(g, e.Imm32(special));
            e.JZ(e.JumpLabel(done));
        }
        // All bits zero means +0.0, the estimate for a source of +infinity.
        e.CMP(g, e.Imm8(0));
        e.JZ(e.JumpLabel(done));
    }
    const Operand half = this->GetBroadcastConstant(kHalf, 32);
    const Operand three = this->GetBroadcastConstant(kThree, 32);
    e.MOVAPS(t1, y);
    // s becomes s * y and then t1 becomes s * y * y, while y keeps the estimate for the final
    // products.
    e.MULSS(s, t1);
    e.MULSS(t1, s);
    // SUBSS overwrites its first operand, so the constant is copied to t2. It may sit in a
    // register or in memory, and the move is chosen to match.
    if (WGFShaderCompilerEncoder::IsRegisterOperand(three)) {
        e.MOVAPS(t2, three);
    } else {
        e.MOVSS(t2, three);
    }
    e.SUBSS(t2, t1);
    e.MULSS(y, half);
    e.MULSS(y, t2);
    if (check) {
        this->BindLabel(done);
    }
    vectors.Bind(resultRegister, quad, 0, 0);
    return true;
}

// Returns a newly allocated general-purpose register holding the 64-bit record pointer, which the
// caller may change.
template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::LoadResourceRecord(ExpressionQuad* quad, uint32_t i, bool unorderedAccessView)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    Operand entry = nullptr;
    const OperandRecord& index = quad->m_Operands[i].Record;
    if (index.Class == OperandClass::Immediate) {
        entry = unorderedAccessView ? this->GetUavRecordPointerOperand(index.Value[0])
                                    : this->GetResourceEntryOperand64(index.Value[0]);
    } else {
        // The index register is scaled in place: it becomes the query's own.
        const uint8_t r = LoadComponentToGpr(quad, i);
        pool.Detach(r, quad);
        this->ScaleResourceIndex(r);
        entry = this->GetResourceIndexedOperand64(r);
    }
    const uint8_t p = pool.Allocate();
    e.MOV(e.Gpr64(p), entry);
    return p;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitResourceInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    // One word packs two values: the component in the low 16 bits and the return type in the high
    // 16 bits.
    const uint32_t word = quad->m_Operands[3].Record.Value[0];
    const uint32_t component = ZeroExtend16(word);
    const uint32_t returnType = Upper16(word);
    const uint32_t dimension = quad->m_Operands[4].Record.Value[0];
    const bool view = Upper16(quad->m_Operands[5].Record.Value[0]) == kUnorderedAccessViewType;
    const uint8_t p = LoadResourceRecord(quad, 2, view);
    const SSizeComponent source = ComponentSource(component, dimension);
    const bool zero = source.Source == SizeSource::Zero;
    uint8_t res = Reg::None;
    if (!zero) {
        res = pool.Allocate();
        const Operand result = e.Gpr32(res);
        const auto outOfRange = static_cast<uint16_t>(this->NewLabel());
        const auto done = static_cast<uint16_t>(this->NewLabel());
        if (source.Source == SizeSource::Level) {
            // A level below 0 or not below the mip count reads 0.
            const uint8_t level = LoadComponentToGpr(quad, 1);
            // The level is shifted in place below, so its register is detached first; otherwise
            // the quad's value would be lost.
            pool.Detach(level, quad);
            const Operand m = e.Gpr32(level);
            e.CMP(m, e.Imm8(0));
            e.JL(e.JumpLabel(outOfRange));
            // The compares are signed: with 5 mips, levels 0 to 4 pass. The mip count has to be
            // read before p is moved to the level.
            e.CMP(m, e.MemBaseDisp(p, kMipCountOffset, 32));
            e.JNL(e.JumpLabel(outOfRange));
            // The 32-bit shift clears the register's upper half, so the 64-bit add takes a clean
            // offset; level 2 moves p by 128 bytes.
            e.SHL(m, e.Imm8(kLevelShift));
            e.ADD(e.Gpr64(p), e.Gpr64(level));
            e.MOV(result, e.MemBaseDisp(p, source.Offset, 32));
        } else {
            e.MOV(result, e.MemBaseDisp(p, kMipCountOffset, 32));
        }
        e.JMP(e.JumpLabel(done));
        this->BindLabel(outOfRange);
        e.XOR(result, result);
        this->BindLabel(done);
    }
    switch (static_cast<InfoReturn>(returnType)) {
    case InfoReturn::Float:
    case InfoReturn::ReciprocalFloat: {
        const uint8_t x = this->m_VectorPool.Allocate();
        if (zero) {
            e.XORPS(e.Xmm(x), e.Xmm(x));
        } else {
            e.CVTSI2SS(e.Xmm(x), e.Gpr32(res));
        }
        // Array sizes, mip counts and fixed zeros are never inverted. For a Texture2DArray, width
        // 256 gives 0.00390625, while array size 6 stays 6.0. A size that reads 0 for an
        // out-of-range level gives +infinity.
        const bool reciprocal = static_cast<InfoReturn>(returnType) == InfoReturn::ReciprocalFloat &&
                                component < SizeComponentCount(dimension);
        if (!reciprocal) {
            this->m_VectorPool.Bind(x, quad, 0, 0);
            break;
        }
        // DIVSS leaves the quotient in the dividend's register, so that register is bound and not
        // x.
        const uint8_t one = this->m_VectorPool.Allocate();
        e.MOVSS(e.Xmm(one), e.MemConstant4x32(kOne, 32));
        e.DIVSS(e.Xmm(one), e.Xmm(x));
        this->m_VectorPool.Bind(one, quad, 0, 0);
        break;
    }
    case InfoReturn::UnsignedInteger:
        // A fixed zero has no register yet, so one is allocated and cleared here before binding.
        if (zero) {
            res = pool.Allocate();
            e.XOR(e.Gpr32(res), e.Gpr32(res));
        }
        pool.Bind(res, quad, 0, 0);
        break;
    }
    return true;
}

// Component 0 is the sample count; other components are zero. The return type in the word's high
// half selects float or integer.
template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitSampleInfo(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    const uint32_t word = quad->m_Operands[2].Record.Value[0];
    const bool count = ZeroExtend16(word) == 0;
    const uint8_t p = LoadResourceRecord(quad, 1, false);
    const uint8_t res = pool.Allocate();
    if (count) {
        e.MOV(e.Gpr32(res), e.MemBaseDisp(p, kSampleCountOffset, 32));
    }
    switch (static_cast<SampleInfoReturn>(Upper16(word))) {
    case SampleInfoReturn::Float: {
        const uint8_t x = this->m_VectorPool.Allocate();
        if (count) {
            e.CVTSI2SS(e.Xmm(x), e.Gpr32(res));
        } else {
            e.XORPS(e.Xmm(x), e.Xmm(x));
        }
        this->m_VectorPool.Bind(x, quad, 0, 0);
        break;
    }
    case SampleInfoReturn::UnsignedInteger:
        if (!count) {
            e.XOR(e.Gpr32(res), e.Gpr32(res));
        }
        pool.Bind(res, quad, 0, 0);
        break;
    }
    return true;
}

// The member definitions are in this source file, so each level in use needs its instantiation
// here.
template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
