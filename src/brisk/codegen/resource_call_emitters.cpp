// Texture loads and sampling are calls of routines that the pipeline keeps per view and per sampler state. The
// generated code stages coordinates and parameters in the scratch area, finds the view and sampler pointers in the
// context and calls the routine of its lane count with the Windows x64 convention; sampling first tries a routine
// specialised for the sampler state and otherwise calls the view's general one.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/routine_provider.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"

#include <cstddef>

namespace WGFShaderCompiler {

namespace {

using DUDI::SampledTexture;

constexpr uint32_t kResourceOperand = 1;
constexpr uint32_t kSamplerOperand = 2;
constexpr uint32_t kParameterOperand = 3;
constexpr uint32_t kOffsetsOperand = 4;
constexpr uint32_t kSelectorOperand = 5;
constexpr uint32_t kComponentOperand = 6;

constexpr uint32_t kResultEntry = 0;
constexpr uint32_t kParameterEntry = 1;
constexpr uint32_t kCoordinateEntry = 2;
constexpr uint32_t kFurtherEntry = 3;

// Fields of a resource-table entry after its view pointer.
constexpr int32_t kSpecialisedWord = 8;
constexpr int32_t kLevelLimit = 12;
// The level number in the parameter vector.
constexpr int32_t kRequestedLevel = 12;
// Entry 14 of each per-level table is the routine that answers zeros.
constexpr uint32_t kZeroLevel = 14;
constexpr uint32_t kRoutineBytes = 8;
constexpr uint8_t kRoutineScale = 3;

constexpr uint32_t kNoLevelIndex = 1;
constexpr uint32_t kSampleRecordBytes = 352;
constexpr uint32_t kSpecialisedSampleSelector = 3;
constexpr uint32_t kNoProvider = 0x80004005;
constexpr uint32_t kRegisterArguments = 4;

constexpr uint32_t kMovForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::MOV);
constexpr uint32_t kLeaForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::LEA);
constexpr uint32_t kMovapsForm = static_cast<uint32_t>(WGFShaderCompilerEncoder::EncoderInstruction::MOVAPS);

// The view-record routines of a load by lane count: per level for one lane, one slot otherwise.
struct SLoadRoutines {
    uint32_t Lanes;
    int32_t Load;
    int32_t StagedWithOffsets;
    int32_t StagedWithoutOffsets;
};

constexpr SLoadRoutines kLoadRoutines[] = {
    {1, offsetof(SampledTexture, LoadRoutines), offsetof(SampledTexture, MultisampleWithOffsetsRoutines),
     offsetof(SampledTexture, MultisampleRoutines)},
    {4, offsetof(SampledTexture, LoadSlots.Load4), offsetof(SampledTexture, MultisampleSlots.LoadWithOffsets4),
     offsetof(SampledTexture, MultisampleSlots.Load4)},
    {8, offsetof(SampledTexture, LoadSlots.Load8), offsetof(SampledTexture, MultisampleSlots.LoadWithOffsets8),
     offsetof(SampledTexture, MultisampleSlots.Load8)},
};

const SLoadRoutines& LoadRoutinesOf(uint32_t lanes)
{
    for (const SLoadRoutines& routines : kLoadRoutines) {
        if (routines.Lanes == lanes) {
            return routines;
        }
    }
    throw BriskException(BriskCode::Invalid, "a texture load of a lane count without routines");
}

bool IsImmediate(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate;
}

// The sampling operations that take a parameter vector in scratch entry 2 (a level, a bias or a reference).
bool TakesParameter(uint32_t opcode)
{
    return opcode == QOP_SAMPLE_L || opcode == QOP_SAMPLE_C_LZ || opcode == QOP_SAMPLE_C || opcode == QOP_GATHER4_C ||
           opcode == QOP_GATHER4_PO_C;
}

bool IsGather(uint32_t opcode)
{
    return opcode >= QOP_GATHER4 && opcode <= QOP_GATHER4_PO_C;
}

} // namespace

template <uint32_t N>
Operand CodeGenerator<N>::ResourceEntryField(uint8_t index, uint32_t slot, int32_t field, uint32_t width)
{
    return index == Reg::None ? GetResourceEntryOperand(slot, field, width)
                              : GetResourceIndexedOperand(index, field, width);
}

template <uint32_t N>
uint8_t CodeGenerator<N>::LoadResourceIndex(ExpressionQuad* quad)
{
    if (IsImmediate(quad, kResourceOperand)) {
        return Reg::None;
    }
    const uint8_t index = LoadIndexOutsideArguments(quad, kResourceOperand);
    ScaleResourceIndex(index, CallArgumentRegisters().data());
    return index;
}

// The per-level routine of one lane: the requested level, or entry 14 for a level above 14 or below the entry's
// level limit (both compares signed). A load of a sample has no level to request: it reads level 0, which the
// resource's clamp may still cut off.
template <uint32_t N>
uint8_t CodeGenerator<N>::SelectLevelRoutine(uint8_t index, uint32_t slot, bool requestsLevel)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const ExclusionMask arguments = CallArgumentRegisters();
    const uint8_t level = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
    const Operand t = e.Gpr32(level);
    if (requestsLevel) {
        const Operand requested = GetScratchOperand(kParameterEntry, kRequestedLevel, 32);
        e.MOV(t, e.Imm32(kZeroLevel));
        e.CMP(t, requested);
        e.CMOVNLE(t, requested);
    } else {
        e.MOV(t, e.Imm32(0));
    }
    e.CMP(t, ResourceEntryField(index, slot, kLevelLimit, 32));
    e.CMOVL(t, e.MemConstant4x32(kZeroLevel, 32));
    return level;
}

// Before a call: every volatile register vacated, the view pointer in a register that no argument takes (RCX for one
// lane, whose first argument is the view; else RCX is the resource entry's address).
template <uint32_t N>
uint8_t CodeGenerator<N>::LoadViewForCall(ExpressionQuad* quad, uint8_t index, uint32_t slot)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    EvictForOutsideCall(quad);
    m_GprPool.Take(Reg::RCX);
    if (GetValueLaneCount() == 1) {
        e.MOV(e.Gpr64(Reg::RCX), ResourceEntryField(index, slot, 0, 64));
        return Reg::RCX;
    }
    const ExclusionMask arguments = CallArgumentRegisters();
    const uint8_t view = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
    e.LEA(e.Gpr64(Reg::RCX), ResourceEntryField(index, slot, 0, 64));
    e.MOV(e.Gpr64(view), ResourceEntryField(index, slot, 0, 64));
    return view;
}

template <uint32_t N>
void CodeGenerator<N>::EmitViewCall(uint8_t view, int32_t routine, uint8_t level, uint32_t arguments)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t frame = EmitOutsideCallReserve(arguments);
    EmitUpperStateClear();
    e.CALL_NEAR(level == Reg::None ? e.MemBaseDisp(view, routine, 64) : e.Mem(kRoutineScale, level, view, routine, 64));
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
}

template <uint32_t N>
ExclusionMask CodeGenerator<N>::CallArgumentRegisters()
{
    ExclusionMask mask{};
    mask[Reg::RCX] = mask[Reg::RDX] = mask[Reg::R8] = mask[Reg::R9] = 1;
    return mask;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitViewRoutineCall(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t slot = quad->m_Operands[kResourceOperand].Record.Value[0];
    const uint8_t index = LoadResourceIndex(quad);
    const bool levelIndex = quad->m_Operands[3].Record.Value[0] != kNoLevelIndex;
    const uint8_t level = GetValueLaneCount() == 1 && levelIndex ? SelectLevelRoutine(index, slot) : Reg::None;
    const uint8_t view = LoadViewForCall(quad, index, slot);
    m_GprPool.Take(Reg::RDX);
    e.LEA(e.Gpr64(Reg::RDX), GetScratchOperand(kParameterEntry, 0, 64));
    EmitCallArgument(4, 0, e.MemConstant4x32(quad->m_Operands[kOffsetsOperand].Record.Value[0], 64), kLeaForm);
    EmitCallArgument(3, 0, GetScratchOperand(kResultEntry, 0, 64), kLeaForm);
    EmitViewCall(view, LoadRoutinesOf(GetValueLaneCount()).Load, level, kRegisterArguments);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitStagedViewRoutineCall(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    StageScratchOperand(quad, 2, kCoordinateEntry);
    const uint32_t slot = quad->m_Operands[kResourceOperand].Record.Value[0];
    const uint8_t index = LoadResourceIndex(quad);
    // Direct3D 11.3, 22.4.7: the address's w is ignored, so it names no level.
    const uint8_t level = GetValueLaneCount() == 1 ? SelectLevelRoutine(index, slot, false) : Reg::None;
    const uint8_t view = LoadViewForCall(quad, index, slot);
    m_GprPool.Take(Reg::RDX);
    e.LEA(e.Gpr64(Reg::RDX), GetScratchOperand(kParameterEntry, 0, 64));
    const uint32_t offsets = quad->m_Operands[kOffsetsOperand].Record.Value[0];
    const bool withOffsets = offsets != 0;
    const SLoadRoutines& routines = LoadRoutinesOf(GetValueLaneCount());
    const uint32_t count = withOffsets ? kRegisterArguments + 1 : kRegisterArguments;
    // The frame first: the fifth argument goes above the new stack pointer.
    const uint32_t frame = EmitOutsideCallReserve(count);
    const ExclusionMask arguments = CallArgumentRegisters();
    const uint8_t work = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
    PlaceCallArgument(count, kLeaForm, GetScratchOperand(kCoordinateEntry, 0, 64), e.Gpr64(work));
    if (withOffsets) {
        EmitCallArgument(4, 0, e.MemConstant4x32(offsets, 64), kLeaForm);
    }
    EmitCallArgument(3, 0, GetScratchOperand(kResultEntry, 0, 64), kLeaForm);
    const int32_t routine = withOffsets ? routines.StagedWithOffsets : routines.StagedWithoutOffsets;
    EmitUpperStateClear();
    e.CALL_NEAR(level == Reg::None ? e.MemBaseDisp(view, routine, 64) : e.Mem(kRoutineScale, level, view, routine, 64));
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSampleDispatch(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (!m_RoutineProvider) {
        throw kNoProvider;
    }
    const auto code = static_cast<uint32_t>(opcode);
    const bool fastLevelZero = IsFastLevelZero(quad, code);
    const bool noOffsets = code == QOP_SAMPLE_L && IsImmediate(quad, kOffsetsOperand) &&
                           quad->m_Operands[kOffsetsOperand].Record.Value[0] == 0;
    m_GprPool.Allocate(nullptr, 0, Reg::RCX);
    if (TakesParameter(code) && !fastLevelZero) {
        const bool oneLane = GetValueLaneCount() == 1;
        const uint8_t r =
            oneLane ? LoadComponentToGpr(quad, kParameterOperand) : LoadSourceToVector(quad, kParameterOperand);
        EmitBinaryByForm(oneLane ? kMovForm : kMovapsForm,
                         GetScratchOperand(kCoordinateEntry, 0, oneLane ? 32 : e.GetVectorBits()),
                         oneLane ? e.Gpr32(r) : Vector(r));
    }
    const uint8_t sampler =
        IsImmediate(quad, kSamplerOperand) ? Reg::None : LoadIndexOutsideArguments(quad, kSamplerOperand);
    const uint8_t resource = LoadResourceIndex(quad);
    EvictForOutsideCall(quad);
    const auto slow = static_cast<uint16_t>(NewLabel());
    const auto done = static_cast<uint16_t>(NewLabel());
    if (noOffsets) {
        const ExclusionMask arguments = CallArgumentRegisters();
        const uint8_t routine = m_GprPool.Allocate(nullptr, 0, Reg::None, 0, arguments.data());
        const uint64_t offset = SpecialisedSampleRoutineOffset(*m_RoutineProvider, kSpecialisedSampleSelector,
                                                               quad->m_Operands[kSelectorOperand].Record.Value[0],
                                                               GetValueLaneCount(), fastLevelZero);
        e.MOV(e.Gpr64(routine), SamplerPointerOperand(quad, sampler));
        e.MOV(e.Gpr64(routine), e.MemBaseDisp(routine, static_cast<int32_t>(offset), 64));
        e.TEST(e.Gpr64(routine), e.Gpr64(routine));
        e.JZ(e.JumpLabel(slow));
        EmitFastSampleCall(quad, routine, resource);
        e.JMP(e.JumpLabel(done));
        m_GprPool.Release(routine);
    }
    e.BindLabel(slow);
    const bool result = EmitSampleCall(quad, resource, sampler);
    e.BindLabel(done);
    return result;
}

template <uint32_t N>
bool CodeGenerator<N>::IsFastLevelZero(ExpressionQuad* quad, uint32_t opcode)
{
    const ExpressionQuad* level = quad->m_Operands[kParameterOperand].Definition;
    return (m_Declarations->GetOptionBits() & FeatureBit::SampleCallRecords) && opcode == QOP_SAMPLE_L && level &&
           level->IsImmediateMove() && level->m_Operands[1].Record.Value[0] == 0;
}

template <uint32_t N>
Operand CodeGenerator<N>::SamplerPointerOperand(ExpressionQuad* quad, uint8_t sampler)
{
    return sampler == Reg::None ? GetSamplerEntryOperand(quad->m_Operands[kSamplerOperand].Record.Value[0])
                                : GetSamplerIndexedOperand(sampler);
}

// A specialised routine is generated code of this convention: it takes the sampling context in RCX and its word in
// scratch entry 3, and is called without a frame of its own.
template <uint32_t N>
bool CodeGenerator<N>::EmitFastSampleCall(ExpressionQuad* quad, uint8_t routineRegister, uint8_t resourceRegister)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t slot = quad->m_Operands[kResourceOperand].Record.Value[0];
    const Operand word = ResourceEntryField(resourceRegister, slot, kSpecialisedWord, 32);
    if (GetValueLaneCount() == 1) {
        e.MOV(e.Gpr32(Reg::RCX), word);
        e.MOV(GetScratchOperand(kFurtherEntry, 0, 32), e.Gpr32(Reg::RCX));
    } else {
        const uint8_t v = m_VectorPool.Allocate();
        e.MOVD(e.Xmm(v), word);
        EmitBroadcastShuffle(v, 0);
        e.MOVAPS(GetScratchOperand(kFurtherEntry, 0, e.GetVectorBits()), Vector(v));
    }
    e.MOV(e.Gpr64(Reg::RCX), ContextOperand(ContextBinding::SamplingContext, 0, 0, 0, 64));
    e.PUSH(ResourceEntryField(resourceRegister, slot, 0, 64));
    e.POP(e.MemBaseDisp(Reg::RCX, static_cast<int32_t>(m_Bindings->GetActiveOffset(ContextBinding::Resources)), 64));
    e.CALL_NEAR(e.Gpr64(routineRegister));
    return true;
}

// The general sampling routine of the view. Arguments from the first: the result entry, the parameter entry, the
// texel offsets or entry 3, then by operation the coordinates, a gradient entry and the component; then the sampler
// state's data and the resource entry.
template <uint32_t N>
bool CodeGenerator<N>::EmitSampleCall(ExpressionQuad* quad, uint8_t resourceRegister, uint8_t samplerRegister)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t opcode = quad->m_Opcode;
    const uint32_t lanes = GetValueLaneCount();
    // The view record holds the routines of sample and sample_c for four lanes only.
    if ((opcode == QOP_SAMPLE || opcode == QOP_SAMPLE_C) && lanes != 4) {
        throw BriskException(BriskCode::CpuLevelUnsupported, "sample or sample_c at a lane count without a routine");
    }
    const bool fastLevelZero = IsFastLevelZero(quad, opcode);
    const bool recordMode =
        !m_PixelStage && (m_Declarations->GetOptionBits() & FeatureBit::SampleCallRecords) && RecordSampleCall(quad);
    const uint32_t slot = quad->m_Operands[kResourceOperand].Record.Value[0];
    const bool parameter = TakesParameter(opcode) && !fastLevelZero;
    uint32_t count = opcode == QOP_SAMPLE_D ? 7 : IsGather(opcode) ? 6 : 5;
    if (recordMode) {
        count = 3;
    }
    count += parameter ? 1 : 0;
    ExclusionMask keepOut = CallArgumentRegisters();
    for (const uint8_t index : {resourceRegister, samplerRegister}) {
        if (index != Reg::None) {
            keepOut[index] = 1;
        }
    }
    const Operand p = e.Gpr64(m_GprPool.Allocate(nullptr, 0, Reg::None, 0, keepOut.data()));
    const uint32_t frame = EmitOutsideCallReserve(count);
    uint32_t argument = count;
    if (recordMode) {
        e.MOV(p, ContextOperand(ContextBinding::SampleCoordinates, 0, 0, 0, 64));
        if (m_SampleRecordCount != 0) {
            e.ADD(p, e.Imm32(kSampleRecordBytes * m_SampleRecordCount));
        }
        PlaceCallArgument(argument--, kMovForm, p, p);
        ++m_SampleRecordCount;
    } else {
        e.LEA(p, ResourceEntryField(resourceRegister, slot, 0, 64));
        PlaceCallArgument(argument--, kMovForm, p, p);
        const uint32_t samplerArgument = argument--;
        const Operand samplerTarget =
            samplerArgument <= kRegisterArguments ? e.Gpr64(ArgumentRegister(samplerArgument)) : p;
        e.MOV(samplerTarget, SamplerPointerOperand(quad, samplerRegister));
        e.ADD(samplerTarget, e.Imm32(static_cast<uint32_t>(SamplerDataOffset(*m_RoutineProvider))));
        if (samplerArgument > kRegisterArguments) {
            e.MOV(StackArgumentOperand(samplerArgument), p);
        }
        if (IsGather(opcode)) {
            const uint32_t component = quad->m_Operands[kComponentOperand].Record.Value[0];
            if (argument <= kRegisterArguments) {
                e.MOV(e.Gpr64(ArgumentRegister(argument)), e.Imm64(component));
            } else {
                e.MOV(StackArgumentOperand(argument), e.Imm32(component));
            }
            --argument;
        }
        if (parameter) {
            PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kCoordinateEntry, 0, 64), p);
        }
        if (opcode == QOP_SAMPLE_D) {
            // The routine takes the x-gradient before the y-gradient; they are staged in that order too.
            PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kFurtherEntry, 0, 64), p);
            PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kCoordinateEntry, 0, 64), p);
        }
        if (opcode == QOP_GATHER4_PO || opcode == QOP_GATHER4_PO_C) {
            PlaceCallArgument(argument--, kLeaForm, GetScratchOperand(kFurtherEntry, 0, 64), p);
        } else {
            PlaceCallArgument(argument--, kLeaForm,
                              e.MemConstant4x32(quad->m_Operands[kOffsetsOperand].Record.Value[0], 64), p);
        }
    }
    PlaceCallArgument(2, kLeaForm, GetScratchOperand(kParameterEntry, 0, 64), p);
    PlaceCallArgument(1, kLeaForm, GetScratchOperand(kResultEntry, 0, 64), p);
    const uint32_t routine = GetResourceRoutineOffset(opcode, recordMode, fastLevelZero);
    e.MOV(p, ResourceEntryField(resourceRegister, slot, 0, 64));
    EmitUpperStateClear();
    e.CALL_NEAR(e.MemBaseDisp(static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(p)),
                              static_cast<int32_t>(routine), 64));
    EmitUpperStateClear();
    EmitOutsideCallRelease(frame);
    return true;
}

template <uint32_t N>
uint8_t CodeGenerator<N>::ArgumentRegister(uint32_t number)
{
    constexpr uint8_t kRegisters[] = {Reg::RCX, Reg::RDX, Reg::R8, Reg::R9};
    return kRegisters[number - 1];
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
