// From the payload of a pixel thread to the registers that its program starts with.

#include "orrin3d/compiler/decomposer/stages/pixel_decomposer.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/compiler/lir/serial/sample.h"

#include <bit>

namespace Orrin3D {
namespace {

using Platform::Workaround;

constexpr uint32_t kHalf = std::bit_cast<uint32_t>(0.5f);
constexpr uint32_t kOne = std::bit_cast<uint32_t>(1.0f);
constexpr uint32_t kTrue = 0xFFFFFFFF;

// A plane equation is four dwords, of which the last is the constant term.
constexpr uint32_t ConstantTermOf(uint32_t component)
{
    return 4 * (component % 2) + 3;
}

// Barycentric coordinates alternate by the register, so no channel mask fits a move of them.
void JoinRegisters(const CInstanceBuilder& build, ValueNumber to, ValueNumber from)
{
    const uint32_t count = 2 * build.Registers();
    auto& join = build.Add(CreateJoinInstruction(build.Context(), JoinOp::MULTIJOINREG, 8, 1, count), {to});
    for (uint32_t i = 0; i < count; ++i) {
        join.SetSource(i, from + i);
    }
    join.Flags() = kNoMaskFlags;
}

// The reciprocals of a resource's extents, in the first dwords of a register.
void ComputeTexelSize(COrvLIRInstructionList& list, uint32_t resource, ValueNumber size)
{
    list.Append(CreateCSSampleInstruction(list.GetContext(), SerialOp::SCALAR_RESINFO_UINT, 8, {.Resource = resource}))
        .SetDestination(0, size);
    list.GetLast()->Flags() = kNoMaskFlags;
    for (const SerialOp opcode : {SerialOp::ITOF, SerialOp::FRCP}) {
        auto& step = list.Append(CreateCSALUInstruction(list.GetContext(), opcode, 8, 1));
        step.SetSource(0, size);
        step.SetDestination(0, size);
        step.Flags() = kNoMaskFlags;
    }
}

} // namespace

Status CWelk_0PixelShaderDecomposer::EmitPrologue(COrvLIRInstructionList& list)
{
    EmitKernelTraceBegin(list);
    for (const CInstanceBuilder build : Instances(list)) {
        RETURN_IF_FAILED(SetupCentroids(build));
    }
    for (const uint32_t number : Inputs()) {
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            for (const CInstanceBuilder build : Instances(list)) {
                SetupInput(build, number, component);
            }
        }
    }
    if (NeedsIndexedInputCopy()) {
        for (const CInstanceBuilder build : Instances(list)) {
            ZeroIndexedInputGaps(build);
        }
    }
    const SFogKey& fog = m_Key.Fog;
    for (const CInstanceBuilder build : Instances(list)) {
        if (fog.IsEnabled && (fog.Function == FogFunction::None || fog.Source == FogSource::Attribute)) {
            SetupAttributeInput(build, FogFactor(build), fog.Register, fog.Component,
                                m_Key.GetFogAttributeInterpolation(Inputs()));
        }
        InitializeRegisters(build);
    }
    EmitSetIPStack(list);
    if (Has(Workaround::ShaderTexelOffsets) && m_Symbols.GatherOffsetResource) {
        ComputeTexelSize(list, *m_Symbols.GatherOffsetResource, m_Symbols.GatherOffsetConstantValue);
    }
    return Status::Success;
}

// Some processors leave the centroid undefined in a quad's unlit pixels, which derivatives still read.
Status CWelk_0PixelShaderDecomposer::SetupCentroids(const CInstanceBuilder& build)
{
    using enum InterpolationMode;
    const std::pair<bool, SCentroidForm> forms[] = {
        {m_Description.UsesLinearCentroid, {LinearCentroid, Linear}},
        {m_Description.UsesNoPerspectiveCentroid, {NoPerspectiveCentroid, NoPerspective}},
    };
    for (const auto& [isUsed, form] : forms) {
        if (isUsed && Has(Workaround::FixCentroidOfUnlitPixels)) {
            SetFlag(build, PixelOp::PIXELMASK, {build.PixelMask()});
            ReplaceBarycentrics(build, form.Centroid, m_Symbols.GetBarycentricRegister(form.Centre, build.Instance()));
        }
        if (isUsed && Has(Workaround::PullCentroidBarycentrics) && m_Description.RunsPerSample) {
            RETURN_IF_FAILED(SetupCentroidBarycentrics(build, form));
        }
    }
    return Status::Success;
}

COrvPSALUInstruction& CWelk_0PixelShaderDecomposer::SetFlag(const CInstanceBuilder& build, PixelOp opcode,
                                                            CInstanceBuilder::CValues sources)
{
    auto& instruction = build.Add(CreatePSALUInstruction(build.Context(), opcode, build.Width()), {}, sources);
    instruction.FlagDestination().SetConsecutive(build.Flag());
    return instruction;
}

void CWelk_0PixelShaderDecomposer::ReplaceBarycentrics(const CInstanceBuilder& build, InterpolationMode mode,
                                                       ValueNumber others)
{
    const uint32_t count = 2 * build.Registers();
    const ValueNumber current = m_Symbols.GetBarycentricRegister(mode, build.Instance());
    const ValueNumber chosen = m_Symbols.NewValue(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto& select = build.AddForHalf(i / 2, CreateCSALUInstruction(build.Context(), SerialOp::USEL, 8, 1),
                                        {chosen + i}, {current + i, others + i});
        select.FlagSource().SetConsecutive(build.Flag());
        select.Flags().NoMask = true;
    }
    m_Symbols.SetBarycentricRegister(mode, build.Instance(), chosen);
    m_ScatteredBarycentrics.push_back(chosen);
}

// Interpolation reads the coordinates as one run, which on Welk begins at an even register.
ValueNumber CWelk_0PixelShaderDecomposer::GetAlignedBarycentrics(const CInstanceBuilder& build, InterpolationMode mode)
{
    const ValueNumber first = m_Symbols.GetBarycentricRegister(mode, build.Instance());
    const bool isMisplaced = IsWelk() && first < m_Symbols.FixedValueCount && first % 2 != 0;
    if (!isMisplaced && std::erase(m_ScatteredBarycentrics, first) == 0) {
        return first;
    }
    const ValueNumber joined = m_Symbols.NewValue(2 * build.Registers());
    JoinRegisters(build, joined, first);
    m_Symbols.SetBarycentricRegister(mode, build.Instance(), joined);
    return joined;
}

void CWelk_0PixelShaderDecomposer::SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component)
{
    const SShaderRegisterDeclType& input = Inputs()[number];
    if (!HasComponent(input.Mask, component)) {
        return;
    }
    const ValueNumber result = build.Input(number, component);
    switch (input.SystemValues[component]) {
    case SystemValue::Position:
        SetupPositionInput(build, result, component);
        break;
    case SystemValue::IsFrontFace:
        SetFlag(build, PixelOp::FRONTFACING, {m_Symbols.HeaderValue});
        build.SetLiteral(result, kTrue);
        build.Select(result, build.Flag(), {result}).SetSourceLiteral(1, 0);
        break;
    case SystemValue::SampleIndex:
        build.Add(CreatePSALUInstruction(build.Context(), GetSampleIndexOpcode(), build.Width()), {result},
                  {m_Symbols.SampleIndexTableValue, m_Symbols.HeaderValue});
        break;
    default:
        SetupAttributeInput(build, result, number, component, m_Key.GetInterpolation(input, component));
    }
    if (IsInputIndexed(number) && NeedsIndexedInputCopy()) {
        build.Move(DataMovementOp::WRITEBLOCKSCRATCHREG_I, {}, {m_Symbols.HeaderValue, result})
            .RecordSourceLiteral(0, GetScratchOffset(build, number, component));
    }
}

// An index may land between the indexed ranges, or on a component that no input declares: there the copy in scratch
// memory reads 0 rather than what the memory held.
void CWelk_0PixelShaderDecomposer::ZeroIndexedInputGaps(const CInstanceBuilder& build)
{
    const CShaderFiniteDecl& indexed = Inputs().GetIndexedRegisters();
    const ValueNumber zero = m_Symbols.NewValue(build.Registers());
    build.SetLiteral(zero, 0);
    for (uint32_t number = indexed.GetLowest(); number <= indexed.GetHighest(); ++number) {
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            if (!IsInputIndexed(number) || !HasComponent(Inputs()[number].Mask, component)) {
                build.Move(DataMovementOp::WRITEBLOCKSCRATCHREG_I, {}, {m_Symbols.HeaderValue, zero})
                    .RecordSourceLiteral(0, GetScratchOffset(build, number, component));
            }
        }
    }
}

uint32_t CWelk_0PixelShaderDecomposer::GetScratchOffset(const CInstanceBuilder& build, uint32_t number,
                                                        uint32_t component) const
{
    return ((kComponentCount * number + component) * m_Symbols.GetInstanceCount() + build.Instance()) *
           build.Registers();
}

void CWelk_0PixelShaderDecomposer::SetupPositionInput(const CInstanceBuilder& build, ValueNumber result,
                                                      uint32_t component) const
{
    if (HasComponent(kMaskXY, component)) {
        const PixelOp coordinate = component == 0 ? PixelOp::FX : PixelOp::FY;
        build.Add(CreatePSALUInstruction(build.Context(), coordinate, build.Width()), {result}, {build.PixelMask()});
        // Direct3D gives a position read at the sample the sample's own place, not the pixel's centre.
        if (m_Symbols.SamplePositionsValue != 0) {
            build.ALU(SerialOp::FADD, result, {result, SampleOffset(build, component)});
        } else {
            build.ALU(SerialOp::FADD, result, {result}).SetSourceLiteral(1, kHalf);
        }
    } else {
        const auto& payload = HasComponent(kMaskZ, component) ? m_Symbols.SourceDepthValues : m_Symbols.SourceWValues;
        build.Copy(result, payload[PayloadInstance(build)]);
    }
}

// The distance of the lane's sample from its pixel's corner along x (component 0) or y, in pixels. The pattern has a
// byte for each sample, with x in sixteenths in its high half and y in its low one.
ValueNumber CWelk_0PixelShaderDecomposer::SampleOffset(const CInstanceBuilder& build, uint32_t component) const
{
    constexpr uint32_t kSamplesInWord = 4;
    constexpr uint32_t kNibble = 0xF;
    constexpr uint32_t kSixteenth = std::bit_cast<uint32_t>(1.0f / 16);
    const auto newValue = [&] { return m_Symbols.NewValue(build.Registers()); };
    const ValueNumber index = newValue();
    build.Add(CreatePSALUInstruction(build.Context(), GetSampleIndexOpcode(), build.Width()), {index},
              {m_Symbols.SampleIndexTableValue, m_Symbols.HeaderValue});

    const ValueNumber first = newValue(), last = newValue(), positions = newValue();
    for (const auto& [word, dword] : {std::pair{first, 0u}, std::pair{last, 1u}}) {
        build.Move(DataMovementOp::REPLICATECOMPONENT, {word}, {m_Symbols.SamplePositionsValue}).Source().SubRegister =
            dword;
    }
    auto& compare = build.Add(
        CreateCSComparisonInstruction(build.Context(), SerialOp::UCMP, build.Width(), build.Registers()), {}, {index});
    compare.SetSourceLiteral(1, kSamplesInWord);
    compare.SetCondition(LIRCondition::GreaterEqual);
    compare.FlagDestination().SetConsecutive(build.Flag());
    build.Select(positions, build.Flag(), {last, first});

    // The byte of sample s starts at bit 8 (s mod 4); x lies four bits above y.
    const ValueNumber shift = newValue(), offset = newValue();
    build.ALU(SerialOp::SHL, shift, {index}).SetSourceLiteral(1, 3);
    build.ALU(SerialOp::AND, shift, {shift}).SetSourceLiteral(1, 8 * (kSamplesInWord - 1));
    if (component == 0) {
        build.ALU(SerialOp::OR, shift, {shift}).SetSourceLiteral(1, 4);
    }
    build.ALU(SerialOp::SHR, offset, {positions, shift});
    build.ALU(SerialOp::AND, offset, {offset}).SetSourceLiteral(1, kNibble);
    build.ALU(SerialOp::UTOF, offset, {offset});
    build.ALU(SerialOp::FMUL, offset, {offset}).SetSourceLiteral(1, kSixteenth);
    return offset;
}

void CWelk_0PixelShaderDecomposer::SetupAttributeInput(const CInstanceBuilder& build, ValueNumber result,
                                                       uint32_t input, uint32_t component, InterpolationMode mode)
{
    if (mode > InterpolationMode::Constant) {
        Interpolate(build, result, input, component, GetAlignedBarycentrics(build, mode));
    } else {
        build.Move(DataMovementOp::REPLICATECOMPONENT, {result}, {m_Symbols.GetAttributeRegister(input, component)})
            .Source()
            .SubRegister = ConstantTermOf(component);
    }
}

void CWelk_0PixelShaderDecomposer::Interpolate(const CInstanceBuilder& build, ValueNumber result, uint32_t input,
                                               uint32_t component, ValueNumber barycentrics) const
{
    build.ALU(component % 2 == 0 ? SerialOp::FBARYCENTRICINTERPOLATE : SerialOp::FBARYCENTRICINTERPOLATE2, result,
              {m_Symbols.GetAttributeRegister(input, component), barycentrics});
}

// The outputs start as (0, 0, 0, 1), those that live in scratch memory too, where the end of the program reads what a
// relative index left unwritten; the temporaries only count as defined.
void CWelk_0PixelShaderDecomposer::InitializeRegisters(const CInstanceBuilder& build)
{
    const CShaderDecl& temporaries = GetShader().Declarations().Temporaries;
    for (uint32_t component = 0; component < kComponentCount; ++component) {
        for (const uint32_t number : Outputs()) {
            const ValueNumber output = build.Output(number, component);
            build.SetLiteral(output, HasComponent(kMaskW, component) ? kOne : 0);
            if (IsOutputIndexed(number)) {
                build.Move(DataMovementOp::WRITEBLOCKSCRATCHREG_I, {}, {m_Symbols.HeaderValue, output})
                    .RecordSourceLiteral(0,
                                         m_Symbols.GetOutputScratchBase() + GetScratchOffset(build, number, component));
                ++MessageCounts().OutputWrites;
            }
        }
        // A temporary that the program reads before it writes it reads 0 and not what its register held; the move
        // goes where nothing reads it before a write.
        for (uint32_t number = temporaries.GetLowest(); temporaries.IsDeclared(number); ++number) {
            build.SetLiteral(m_Symbols.Temporary(number, component, build.Instance()), 0);
        }
    }
}

} // namespace Orrin3D
