#include "dudi/sampler/tex_code_generator.h"

#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/format_table.h"
#include "dudi/formats/texel_store.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/sampler/zero_kernels.h"
#include "encoder/encoder.h"
#include "encoder/jit_code_block.h"
#include "encoder/multiply_planner.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

namespace DUDI {

namespace {

using WGFShaderCompilerEncoder::COperand;
using WGFShaderCompilerEncoder::IEncoder;
using WGFShaderCompilerEncoder::JitCodeBlock;

namespace Gpr {
constexpr uint8_t Rax = 0; // x, then the texel address
constexpr uint8_t Rcx = 1; // the view record
constexpr uint8_t Rdx = 2; // the coordinates, then the fragment's sub-index
constexpr uint8_t Rbx = 3; // the result
constexpr uint8_t Rsp = 4;
constexpr uint8_t Rsi = 6;  // the subresource's base address
constexpr uint8_t Rdi = 7;  // the sample index
constexpr uint8_t R8 = 8;   // scratch
constexpr uint8_t R9 = 9;   // the offsets, or the sample index's address
constexpr uint8_t R10 = 10; // z or the slice
constexpr uint8_t R11 = 11; // y
} // namespace Gpr

constexpr uint8_t kSavedRegisters[] = {Gpr::Rbx, Gpr::Rsi, Gpr::Rdi};
// The callee's home area; with the three saved registers and the return address the stack is 16-byte aligned at
// the fragment's call.
constexpr int32_t kHomeBytes = 32;
static_assert((8 + 8 * sizeof(kSavedRegisters) + kHomeBytes) % 16 == 0);
// Where the fifth argument lies on entry: past the return address and the caller's home area.
constexpr int32_t kFifthArgument = 40;

constexpr uint32_t kModeChecked = 2;
constexpr uint32_t kModeOffsets = 1;
constexpr uint32_t kCubeFaces = 6;

constexpr int32_t kBaseAddress = offsetof(SampledTexture, BaseAddress);
constexpr int32_t kSubresourceData = offsetof(SampledTexture, SubresourceData);

enum class Shape { Buffer, Texture1D, Texture1DArray, Texture2D, Texture2DArray, Texture3D, Unsupported };

// What one routine of one level bakes in.
struct SLevelShape {
    Shape Kind;
    bool CubeArray;
    bool Blocks; // 4x4 blocks: x and y address the block, the texel's place in it is the sub-index
    bool Pairs;  // 4:2:2: two bytes a texel, x's parity is the sub-index
    uint32_t Level;
    uint32_t Width, Height, Depth, ArraySize;
    uint32_t FirstDepthSlice; // of a volume's view, which its depth coordinate counts from
    uint32_t LevelCount, SampleCount;
    uint32_t ElementBytes, RowPitch, SlicePitch;
    uint32_t Format;
    TexelFetchFragment Fragment;
};

Shape ShapeOf(uint32_t dimension, bool arrayed)
{
    switch (static_cast<ResourceDimension>(dimension)) {
    case ResourceDimension::Buffer:
    case ResourceDimension::BufferEx:
        return Shape::Buffer;
    case ResourceDimension::Texture1D:
        return arrayed ? Shape::Texture1DArray : Shape::Texture1D;
    case ResourceDimension::Texture2D:
        return arrayed ? Shape::Texture2DArray : Shape::Texture2D;
    case ResourceDimension::Texture3D:
        return Shape::Texture3D;
    case ResourceDimension::TextureCube:
        return Shape::Texture2DArray; // the faces are slices
    default:
        return Shape::Unsupported;
    }
}

// A view counts as an array when it has other than one slice or its resource has more than one: a view of one slice
// of an array may be read or written by a shader that declares an array, whose slice coordinate must then be held to
// the view's one slice (a load of slice 1 reads zeros and a store there is dropped, rather than reaching the view's
// slice). Accesses through a declaration without slices give slice 0.
bool IsArrayed(const CShaderResourceView& view)
{
    const uint32_t slices = view.m_Block.Record.ArraySize;
    return slices != 1 || (view.m_Resource && view.m_Resource->GetArraySize() > 1);
}

SLevelShape ShapeOfLevel(const CShaderResourceView& view, uint32_t level)
{
    const SampledTexture& record = view.m_Block.Record;
    const SViewLevel& extents = record.Levels[level];
    const SFormatDesc& format = FormatDesc(view.m_Format);
    SLevelShape shape = {};
    shape.Kind = ShapeOf(view.m_Dimension, IsArrayed(view));
    shape.CubeArray =
        view.m_Dimension == static_cast<uint32_t>(ResourceDimension::TextureCube) && record.ArraySize > kCubeFaces;
    shape.Blocks = format.BlockWidth == 4;
    shape.Pairs = IsPixelPairFormat(view.m_Format);
    shape.Level = level;
    shape.Width = shape.Kind == Shape::Buffer ? record.ElementCount : extents.Width;
    shape.Height = extents.Height;
    shape.Depth = extents.Depth;
    shape.FirstDepthSlice = shape.Kind == Shape::Texture3D ? view.m_FirstDepthSlice : 0;
    shape.ArraySize = record.ArraySize;
    shape.LevelCount = record.MipLevels;
    shape.SampleCount = std::max(1u, record.SampleCount);
    shape.ElementBytes = shape.Pairs ? 2 : format.ElementBits / 8;
    shape.RowPitch = extents.RowPitch;
    shape.SlicePitch = extents.SlicePitch;
    shape.Format = view.m_Format;
    shape.Fragment = SelectTexelFetchFragment(static_cast<int32_t>(view.m_Format));
    return shape;
}

// Direct3D 11.3, 22.4.6: a load outside the view reads 0 in the format's components and the defaults of those it
// lacks, alpha 1 among them. rax is scratch.
void StoreOutsideValue(IEncoder& e, uint8_t result, uint32_t format)
{
    constexpr int32_t kAlphaOffset = 12;
    e.XORPS(e.Xmm(0), e.Xmm(0));
    e.MOVUPS(e.MemBaseDisp(result, 0, 128), e.Xmm(0));
    const uint32_t alpha = MissingComponentBits(format, 3);
    if (alpha != 0) {
        e.MOV(e.Gpr32(Gpr::Rax), e.Imm32(alpha));
        e.MOV(e.MemBaseDisp(result, kAlphaOffset, 32), e.Gpr32(Gpr::Rax));
    }
}

// Writes one routine; the encoder's queue is the routine's.
class CRoutineWriter {
public:
    CRoutineWriter(IEncoder& e, const SLevelShape& shape, uint32_t mode, bool sampleIndexed)
        : m_E(e), m_S(shape), m_Checked((mode & kModeChecked) != 0),
          m_Offsets((mode & kModeOffsets) != 0 && shape.Kind != Shape::Buffer), m_SampleIndexed(sampleIndexed),
          m_SampleFromFifth((mode & kModeOffsets) != 0), m_Outside(e.NewLabel()), m_Done(e.NewLabel())
    {
    }

    void Prologue()
    {
        if (m_SampleIndexed && m_SampleFromFifth) {
            m_E.MOV(R64(Gpr::R10), m_E.MemBaseDisp(Gpr::Rsp, kFifthArgument, 64));
        }
        for (uint8_t r : kSavedRegisters) {
            m_E.PUSH(R64(r));
        }
        m_E.SUB(R64(Gpr::Rsp), m_E.Imm32(kHomeBytes));
        m_E.MOV(R64(Gpr::Rbx), R64(Gpr::R8));
        if (m_SampleIndexed) {
            m_E.MOV(R32(Gpr::Rdi), m_E.MemBaseDisp(m_SampleFromFifth ? Gpr::R10 : Gpr::R9, 0, 32));
        }
    }

    // Loads and checks the coordinates the shape reads: x in eax, y in r11d, z or the slice in r10d.
    void LoadCoordinates()
    {
        LoadCoordinate(Gpr::Rax, 0, 0, m_S.Width);
        switch (m_S.Kind) {
        case Shape::Texture1DArray:
            LoadCoordinate(Gpr::R10, 4, -1, m_S.ArraySize);
            break;
        case Shape::Texture2D:
            LoadCoordinate(Gpr::R11, 4, 1, m_S.Height);
            CheckSampleIndex();
            break;
        case Shape::Texture2DArray:
            LoadCoordinate(Gpr::R11, 4, 1, m_S.Height);
            LoadCoordinate(Gpr::R10, 8, -1, m_S.ArraySize);
            if (m_S.CubeArray) {
                m_E.IMUL(R32(Gpr::R8), m_E.MemBaseDisp(Gpr::Rdx, 12, 32), m_E.Imm32(kCubeFaces));
                m_E.ADD(R32(Gpr::R10), R32(Gpr::R8));
            }
            CheckSampleIndex();
            break;
        case Shape::Texture3D:
            LoadCoordinate(Gpr::R10, 8, 2, m_S.Depth);
            LoadCoordinate(Gpr::R11, 4, 1, m_S.Height);
            break;
        default:
            break;
        }
    }

    // rsi = the address of the level's (and slice's) first element.
    void LoadBase()
    {
        const bool array = m_S.Kind == Shape::Texture1DArray || m_S.Kind == Shape::Texture2DArray;
        if (!array && (m_S.Level == 0 || m_S.Kind == Shape::Buffer)) {
            m_E.MOV(R64(Gpr::Rsi), m_E.MemBaseDisp(Gpr::Rcx, kBaseAddress, 64));
            return;
        }
        m_E.MOV(R64(Gpr::Rsi), m_E.MemBaseDisp(Gpr::Rcx, kSubresourceData, 64));
        if (!array) {
            m_E.MOV(R64(Gpr::Rsi), m_E.MemBaseDisp(Gpr::Rsi, static_cast<int32_t>(8 * m_S.Level), 64));
            return;
        }
        MultiplyByConstant(Gpr::R10, m_S.LevelCount);
        if (m_S.Level != 0) {
            m_E.ADD(R64(Gpr::R10), m_E.Imm32(m_S.Level));
        }
        m_E.SHL(R64(Gpr::R10), m_E.Imm8(3));
        m_E.ADD(R64(Gpr::Rsi), R64(Gpr::R10));
        m_E.MOV(R64(Gpr::Rsi), m_E.MemBaseDisp(Gpr::Rsi, 0, 64));
    }

    // edx = the fragment's sub-index; x and y become the element's column and row.
    void SubIndex()
    {
        if (m_S.Blocks) {
            m_E.MOV(R32(Gpr::Rdx), R32(Gpr::R11));
            m_E.AND(R32(Gpr::Rdx), m_E.Imm(3));
            m_E.SHL(R32(Gpr::Rdx), m_E.Imm8(2));
            m_E.MOV(R32(Gpr::R8), R32(Gpr::Rax));
            m_E.AND(R32(Gpr::R8), m_E.Imm(3));
            m_E.ADD(R32(Gpr::Rdx), R32(Gpr::R8));
            m_E.SHR(R32(Gpr::Rax), m_E.Imm8(2));
            m_E.SHR(R32(Gpr::R11), m_E.Imm8(2));
        } else if (m_S.Pairs) {
            m_E.MOV(R32(Gpr::Rdx), R32(Gpr::Rax));
            m_E.AND(R32(Gpr::Rdx), m_E.Imm(1));
        } else {
            m_E.XOR(R32(Gpr::Rdx), R32(Gpr::Rdx));
        }
    }

    // rax = the element's address.
    void Address()
    {
        if (m_SampleIndexed && m_S.SampleCount > 1) {
            MultiplyByConstant(Gpr::Rax, m_S.SampleCount);
            m_E.ADD(R64(Gpr::Rax), R64(Gpr::Rdi));
        }
        MultiplyByConstant(Gpr::Rax, m_S.ElementBytes);
        if (m_S.Kind == Shape::Texture2D || m_S.Kind == Shape::Texture2DArray || m_S.Kind == Shape::Texture3D) {
            MultiplyByConstant(Gpr::R11, m_S.RowPitch);
            m_E.ADD(R64(Gpr::Rax), R64(Gpr::R11));
        }
        if (m_S.Kind == Shape::Texture3D) {
            if (m_S.FirstDepthSlice != 0) {
                m_E.ADD(R64(Gpr::R10), m_E.Imm32(m_S.FirstDepthSlice));
            }
            MultiplyByConstant(Gpr::R10, m_S.SlicePitch);
            m_E.ADD(R64(Gpr::Rax), R64(Gpr::R10));
        }
        m_E.ADD(R64(Gpr::Rax), R64(Gpr::Rsi));
    }

    void Load()
    {
        if (!m_S.Fragment) {
            StoreZeros();
        } else {
            m_E.MOV(R64(Gpr::Rcx), R64(Gpr::Rax));
            m_E.MOV(R64(Gpr::Rax), m_E.Imm64(reinterpret_cast<uint64_t>(m_S.Fragment)));
            m_E.CALL_NEAR(R64(Gpr::Rax));
            m_E.MOVUPS(m_E.MemBaseDisp(Gpr::Rbx, 0, 128), m_E.Xmm(0));
        }
        Finish([this] { StoreZeros(); });
    }

    void Store()
    {
        m_E.MOV(R64(Gpr::Rcx), R64(Gpr::Rax));
        m_E.MOV(R64(Gpr::Rdx), R64(Gpr::Rbx));
        m_E.MOV(R32(Gpr::R8), m_E.Imm32(m_S.Format));
        m_E.MOV(R64(Gpr::Rax), m_E.Imm64(reinterpret_cast<uint64_t>(&StoreTexel)));
        m_E.CALL_NEAR(R64(Gpr::Rax));
        Finish([] {});
    }

    void ReturnAddress()
    {
        // An atomic past the view's end writes nothing and answers 0, so it is pointed at a cleared block of the
        // thread's own: one block kept for every view would answer what an earlier atomic had left in it.
        Finish([this] {
            m_E.MOV(R64(Gpr::Rax), m_E.Imm64(reinterpret_cast<uint64_t>(&SinkAddress)));
            m_E.CALL_NEAR(R64(Gpr::Rax));
        });
    }

private:
    const COperand* R32(uint8_t r) { return m_E.Gpr32(r); }
    const COperand* R64(uint8_t r) { return m_E.Gpr64(r); }

    // Loads the coordinate at `at`, adds offset byte `offset` (none when negative) and checks it against `bound`.
    void LoadCoordinate(uint8_t target, int32_t at, int32_t offset, uint32_t bound)
    {
        m_E.MOV(R32(target), m_E.MemBaseDisp(Gpr::Rdx, at, 32));
        if (m_Offsets && offset >= 0) {
            m_E.MOVSX(R32(Gpr::R8), m_E.MemBaseDisp(Gpr::R9, offset, 8));
            m_E.ADD(R32(target), R32(Gpr::R8));
        }
        if (m_Checked) {
            m_E.CMP(R32(target), m_E.Imm32(bound));
            m_E.JNB(m_E.JumpLabel(static_cast<uint16_t>(m_Outside)));
        }
    }

    void CheckSampleIndex()
    {
        if (m_Checked && m_SampleIndexed) {
            m_E.CMP(R32(Gpr::Rdi), m_E.Imm32(m_S.SampleCount));
            m_E.JNB(m_E.JumpLabel(static_cast<uint16_t>(m_Outside)));
        }
    }

    // r = r x c, modulo 2^64: the planner's steps of LEAs, shifts and one add or subtract where it has a plan for c,
    // else a multiply by the immediate. r8 is the second term.
    void MultiplyByConstant(uint8_t r, uint32_t c)
    {
        using WGFShaderCompilerEncoder::MulCombination;
        if (c == 1) {
            return;
        }
        const WGFShaderCompilerEncoder::MulByConstantPlan plan = WGFShaderCompilerEncoder::PlanMulByConstant(c);
        if (c == 0 || !WGFShaderCompilerEncoder::HasMulByConstantPlan(plan)) {
            if (c == 0) {
                m_E.XOR(R32(r), R32(r));
            } else {
                m_E.IMUL(R64(r), R64(r), m_E.Imm32(c));
            }
            return;
        }
        const auto combination =
            static_cast<MulCombination>(WGFShaderCompilerEncoder::GetMulByConstantStep(3, plan, nullptr));
        if (combination == MulCombination::SecondAlone) {
            PlanStep(r, 2, plan);
        } else {
            m_E.MOV(R64(Gpr::R8), R64(r));
            PlanStep(r, 1, plan);
            PlanStep(Gpr::R8, 2, plan);
            if (combination == MulCombination::Add) {
                m_E.ADD(R64(r), R64(Gpr::R8));
            } else {
                m_E.SUB(R64(r), R64(Gpr::R8));
            }
        }
        PlanStep(r, 4, plan);
        if (WGFShaderCompilerEncoder::GetMulByConstantStep(5, plan, nullptr) != 0) {
            m_E.NEG(R64(r));
        }
    }

    // One step of a plan on r: an LEA by 3, 5 or 9, or a shift (a doubling for one place).
    void PlanStep(uint8_t r, uint32_t step, WGFShaderCompilerEncoder::MulByConstantPlan plan)
    {
        bool lea = false;
        const int32_t amount = WGFShaderCompilerEncoder::GetMulByConstantStep(step, plan, &lea);
        if (amount <= 0) {
            return;
        }
        if (lea) {
            m_E.LEA(R64(r), m_E.Mem(static_cast<uint32_t>(amount), r, r, 0, 64));
        } else if (step != 4 && amount == 1) {
            m_E.ADD(R64(r), R64(r));
        } else if (step != 4) {
            m_E.SHL(R64(r), m_E.Imm8(static_cast<uint8_t>(amount)));
        }
    }

    void StoreZeros() { StoreOutsideValue(m_E, Gpr::Rbx, m_S.Format); }

    // Ends the in-range path, writes the out-of-range one and the common return.
    template <typename TOutside>
    void Finish(TOutside outside)
    {
        if (m_Checked) {
            m_E.JMP(m_E.JumpLabel(static_cast<uint16_t>(m_Done)));
            m_E.BindLabel(m_Outside);
            outside();
        }
        m_E.BindLabel(m_Done);
        m_E.ADD(R64(Gpr::Rsp), m_E.Imm32(kHomeBytes));
        for (size_t i = sizeof(kSavedRegisters); i-- > 0;) {
            m_E.POP(R64(kSavedRegisters[i]));
        }
        m_E.RET_NEAR();
    }

    IEncoder& m_E;
    const SLevelShape& m_S;
    bool m_Checked;
    bool m_Offsets;
    bool m_SampleIndexed;
    bool m_SampleFromFifth;
    uint32_t m_Outside;
    uint32_t m_Done;
};

ViewRoutine Assemble(IEncoder& e, JitCodeBlock& block)
{
    block.Reset();
    if (e.Assemble(block) != kSuccess) {
        return nullptr;
    }
    return reinterpret_cast<ViewRoutine>(block.GetCode());
}

template <size_t N>
void Fill(ViewRoutine (&slots)[N], uint32_t from, ViewRoutine routine)
{
    std::fill(std::begin(slots) + from, std::end(slots), routine);
}

} // namespace

CTexCodeGenerator* InitTexCodeGenerator(CTexCodeGenerator* generator)
{
    const ViewRoutine* table = SamplePositionKernelTable();
    std::copy(table, table + kSamplePositionKernels, generator->m_KernelTable);
    return generator->m_Encoder.Initialize() == kSuccess ? generator : nullptr;
}

ViewRoutine CTexCodeGenerator::CompileRoutine(const CShaderResourceView& view, uint32_t level, SRoutineKind kind,
                                              JitCodeBlock& block)
{
    IEncoder& e = *m_Encoder.Get();
    e.Reset(0, 0);
    const SLevelShape shape = ShapeOfLevel(view, level);
    if (shape.Kind == Shape::Unsupported) {
        LogPrintf("Compiling unsupported Tex type = %d\n", static_cast<int>(view.m_Dimension));
        return nullptr;
    }
    CRoutineWriter writer(e, shape, kind.Mode, kind.SampleIndexed);
    writer.Prologue();
    writer.LoadCoordinates();
    writer.LoadBase();
    writer.SubIndex();
    writer.Address();
    if (kind.Address) {
        writer.ReturnAddress();
    } else if (kind.Store) {
        writer.Store();
    } else {
        writer.Load();
    }
    return Assemble(e, block);
}

ViewRoutine CTexCodeGenerator::CompileZeroRoutine(uint32_t format, JitCodeBlock& block)
{
    IEncoder& e = *m_Encoder.Get();
    e.Reset(0, 0);
    StoreOutsideValue(e, Gpr::R8, format);
    e.RET_NEAR();
    return Assemble(e, block);
}

// Every routine of every level; a routine that could not be generated fails the whole view.
uint32_t CTexCodeGenerator::GenerateLevels(CShaderResourceView& view)
{
    SampledTexture& record = view.m_Block.Record;
    const bool uav = view.m_UnorderedAccess != 0;
    const bool multisample = !uav && view.m_Dimension == static_cast<uint32_t>(ResourceDimension::Texture2D);
    const uint32_t levels = record.MipLevels;
    const ViewRoutine zeroTexel = AsViewRoutine(ZeroTexel);
    const uint32_t loadMode = uav ? kModeChecked : kModeChecked | kModeOffsets;
    for (uint32_t level = 0; level < levels; ++level) {
        ViewRoutine load = CompileRoutine(view, level, {loadMode, false, false, false}, view.m_LoadBlocks[level]);
        ViewRoutine fetch =
            uav ? load : CompileRoutine(view, level, {0, false, false, false}, view.m_FetchBlocks[level]);
        if (!load || !fetch) {
            return kFail;
        }
        record.LoadRoutines[level] = load;
        record.LevelRoutine[level] = fetch;
        if (multisample) {
            record.MultisampleWithOffsetsRoutines[level] =
                CompileRoutine(view, level, {kModeChecked | kModeOffsets, true, false, false},
                               view.m_MultisampleWithOffsetsBlocks[level]);
            record.MultisampleRoutines[level] =
                CompileRoutine(view, level, {kModeChecked, true, false, false}, view.m_MultisampleBlocks[level]);
            if (!record.MultisampleWithOffsetsRoutines[level] || !record.MultisampleRoutines[level]) {
                return kFail;
            }
        } else {
            record.MultisampleWithOffsetsRoutines[level] = zeroTexel;
            record.MultisampleRoutines[level] = zeroTexel;
        }
    }
    if (uav) {
        record.StoreRoutine = CompileRoutine(view, 0, {kModeChecked, false, true, false}, view.m_StoreBlock);
        record.AddressRoutine = CompileRoutine(view, 0, {kModeChecked, false, false, true}, view.m_AddressBlock);
        if (!record.StoreRoutine || !record.AddressRoutine) {
            return kFail;
        }
    }
    const ViewRoutine zeroOdd = CompileZeroRoutine(view.m_Format, view.m_ZeroBlocks[0]);
    const ViewRoutine zeroEven = CompileZeroRoutine(view.m_Format, view.m_ZeroBlocks[1]);
    if (!zeroOdd || !zeroEven) {
        return kFail;
    }
    // Buffers answer every level with their only one; textures answer levels they do not have with zeros.
    const bool buffer = ShapeOf(view.m_Dimension, IsArrayed(view)) == Shape::Buffer;
    Fill(record.LoadRoutines, levels, buffer ? record.LoadRoutines[0] : zeroOdd);
    Fill(record.LevelRoutine, levels, buffer ? record.LevelRoutine[0] : zeroEven);
    Fill(record.MultisampleWithOffsetsRoutines, levels, multisample ? zeroOdd : zeroTexel);
    Fill(record.MultisampleRoutines, levels, multisample ? zeroOdd : zeroTexel);
    return kSuccess;
}

uint32_t CTexCodeGenerator::CompileViewRoutines(CShaderResourceView& view)
{
    std::lock_guard lock(view.m_Lock);
    view.RefreshPitches();
    if (!view.m_NeedsCode) {
        return kSuccess;
    }
    const bool uav = view.m_UnorderedAccess != 0;
    const bool multisample = !uav && view.m_Dimension == static_cast<uint32_t>(ResourceDimension::Texture2D);
    SampledTexture& record = view.m_Block.Record;
    uint32_t result = m_Encoder.Get() ? kSuccess : kOutOfMemory;
    if (result == kSuccess && record.MipLevels > kViewLevelLimit) {
        result = kInvalidArgument;
    }
    if (result == kSuccess && !view.AllocateCodeBlocks(multisample, !uav)) {
        result = kOutOfMemory;
    }
    if (result == kSuccess) {
        result = GenerateGuarded([&] { return GenerateLevels(view); });
    }
    if (result != kSuccess) {
        view.InstallZeroRoutines();
        return result;
    }
    view.InstallFixedKernels();
    view.m_NeedsCode = 0;
    return kSuccess;
}

} // namespace DUDI
