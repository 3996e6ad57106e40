// From the payload of a pixel thread to the registers that its program starts with.

#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/decomposer/stages/pixel_decomposer.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/compiler/lir/serial/sample.h"

#include <array>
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

// Whether the shader reads each centroid, with the set of coordinates at the centre that goes with it.
auto CWelk_0PixelShaderDecomposer::CentroidForms() const -> std::array<std::pair<bool, SCentroidForm>, 2>
{
    using enum InterpolationMode;
    return {{
        {m_Description.UsesLinearCentroid, {LinearCentroid, Linear}},
        {m_Description.UsesNoPerspectiveCentroid, {NoPerspectiveCentroid, NoPerspective}},
    }};
}

// Some processors leave the centroid undefined in a quad's unlit pixels, which derivatives still read.
Status CWelk_0PixelShaderDecomposer::SetupCentroids(const CInstanceBuilder& build)
{
    for (const auto& [isUsed, form] : CentroidForms()) {
        if (isUsed && Has(Workaround::FixCentroidOfUnlitPixels)) {
            SetFlag(build, PixelOp::PIXELMASK, {build.PixelMask()});
            ReplaceBarycentrics(build, form.Centroid, m_Symbols.GetBarycentricRegister(form.Centre, build.Instance()));
        }
        if (isUsed && Has(Workaround::PullCentroidBarycentrics) && m_Description.RunsPerSample) {
            RETURN_IF_FAILED(SetupCentroidBarycentrics(build, form));
        }
    }
    if (m_Symbols.CentroidPlanesValue != 0) {
        CentreCoveredPairs(build);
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
        SetupPositionInput(build, result, component,
                           m_Key.GetInterpolation(input, component) == InterpolationMode::NoPerspectiveCentroid);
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
                                                      uint32_t component, bool isAtCentroid)
{
    if (HasComponent(kMaskXY, component)) {
        const PixelOp coordinate = component == 0 ? PixelOp::FX : PixelOp::FY;
        build.Add(CreatePSALUInstruction(build.Context(), coordinate, build.Width()), {result}, {build.PixelMask()});
        // Direct3D gives a position read at the sample the sample's own place, not the pixel's centre.
        if (m_Symbols.SamplePositionsValue != 0) {
            build.ALU(SerialOp::FADD, result, {result, SampleOffset(build, component)});
        } else if (isAtCentroid) {
            // Read at the centroid it is a point of the primitive, which the centre of a pixel covered in part need
            // not be.
            build.ALU(SerialOp::FADD, result, {result}).SetSourceLiteral(1, kHalf);
            build.ALU(SerialOp::FADD, result, {result, CentroidOffset(build, component)});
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

// The barycentric coordinates without perspective at the centre, and how they change from pixel to pixel. They are
// linear on the target, so the differences across the quad are their gradients.
CWelk_0PixelShaderDecomposer::SScreenCoordinates
CWelk_0PixelShaderDecomposer::ScreenCoordinatesAtCentre(const CInstanceBuilder& build)
{
    const auto [u, v] = CoordinatesAt(build, InterpolationMode::NoPerspective);
    const auto derived = [&](SerialOp opcode, ValueNumber value) {
        const ValueNumber result = m_Symbols.NewValue(build.Registers());
        build.ALU(opcode, result, {value});
        return result;
    };
    return {.U = u,
            .V = v,
            .Ux = derived(SerialOp::GRADIENT_X, u),
            .Uy = derived(SerialOp::GRADIENT_Y, u),
            .Vx = derived(SerialOp::GRADIENT_X, v),
            .Vy = derived(SerialOp::GRADIENT_Y, v)};
}

// The two barycentric coordinates of a set, interpolated from the planes that give them unchanged.
std::array<ValueNumber, 2> CWelk_0PixelShaderDecomposer::CoordinatesAt(const CInstanceBuilder& build,
                                                                       InterpolationMode mode)
{
    const ValueNumber barycentrics = GetAlignedBarycentrics(build, mode);
    const std::array coordinates = {m_Symbols.NewValue(build.Registers()), m_Symbols.NewValue(build.Registers())};
    build.ALU(SerialOp::FBARYCENTRICINTERPOLATE, coordinates[0], {m_Symbols.CentroidPlanesValue, barycentrics});
    build.ALU(SerialOp::FBARYCENTRICINTERPOLATE2, coordinates[1], {m_Symbols.CentroidPlanesValue, barycentrics});
    return coordinates;
}

// How far the centroid lies from the pixel's centre along x (component 0) or y, in pixels. The hardware gives no
// position there, only the barycentric coordinates at the centroid and at the centre; the step from the one to the
// other, solved through the gradients, is the step in pixels. It is 0 where the hardware takes the centre.
ValueNumber CWelk_0PixelShaderDecomposer::CentroidOffset(const CInstanceBuilder& build, uint32_t component)
{
    const SScreenCoordinates centre = ScreenCoordinatesAtCentre(build);
    const auto [u, v] = CoordinatesAt(build, InterpolationMode::NoPerspectiveCentroid);
    const auto newValue = [&] { return m_Symbols.NewValue(build.Registers()); };
    const auto difference = [&](ValueNumber result, ValueNumber left, ValueNumber right) {
        build.ALU(SerialOp::FADD, result, {left, right}).Source(1).Negate = true;
    };
    const auto crossed = [&](ValueNumber a, ValueNumber b, ValueNumber c, ValueNumber d) {
        const ValueNumber ad = newValue(), bc = newValue();
        build.ALU(SerialOp::FMUL, ad, {a, d});
        build.ALU(SerialOp::FMUL, bc, {b, c});
        difference(ad, ad, bc);
        return ad;
    };
    // The step (du, dv) is (Ux dx + Uy dy, Vx dx + Vy dy).
    const ValueNumber du = newValue(), dv = newValue();
    difference(du, u, centre.U);
    difference(dv, v, centre.V);
    const ValueNumber determinant = crossed(centre.Ux, centre.Uy, centre.Vx, centre.Vy);
    const ValueNumber offset =
        component == 0 ? crossed(du, centre.Uy, dv, centre.Vy) : crossed(centre.Ux, du, centre.Vx, dv);
    build.ALU(SerialOp::FDIV, offset, {offset, determinant});
    // The coordinates of a line change along it alone, so there the gradients tell nothing across it; its pixels keep
    // their centres.
    auto& compare =
        build.Add(CreateCSComparisonInstruction(build.Context(), SerialOp::FCMP, build.Width(), build.Registers()), {},
                  {determinant});
    compare.SetSourceLiteral(1, 0);
    compare.SetCondition(LIRCondition::NotEqual);
    compare.FlagDestination().SetConsecutive(build.Flag());
    build.Select(offset, build.Flag(), {offset}).SetSourceLiteral(1, 0);
    return offset;
}

// The hardware has no mode of two samples: a target of two is drawn as one of four, in pairs, and the sample mask
// leaves the second pair out. The hardware then never finds such a pixel wholly covered and takes its first covered
// sample as the centroid, where Direct3D has the centre of a pixel whose two samples are covered. So where both are,
// within a 512th of a pixel of the primitive, the centroid's coordinates become the centre's; the centre lies
// between them and so inside the primitive. The pushed planes say whether the target has two samples. An evaluation at
// the centroid later takes the same choice.
void CWelk_0PixelShaderDecomposer::CentreCoveredPairs(const CInstanceBuilder& build)
{
    constexpr float kTolerance = 1.0f / 512;
    constexpr uint32_t kTwoSamplesWord = 2; // 1 with a target of two samples, 0 with any other
    const SScreenCoordinates centre = ScreenCoordinatesAtCentre(build);
    const auto newValue = [&] { return m_Symbols.NewValue(build.Registers()); };
    const ValueNumber least = newValue();
    build.Move(DataMovementOp::REPLICATECOMPONENT, {least}, {m_Symbols.CentroidPlanesValue}).Source().SubRegister =
        kTwoSamplesWord;
    // Keeps the least of the coordinate at the sample, eased towards the inside by the tolerance.
    const auto include = [&](ValueNumber value, ValueNumber alongX, ValueNumber alongY) {
        const ValueNumber margin = newValue();
        auto& sum = build.ALU(SerialOp::FADD, margin, {alongX, alongY});
        sum.Source(0).Absolute = sum.Source(1).Absolute = true;
        build.ALU(SerialOp::FMUL, margin, {margin}).SetSourceLiteral(1, std::bit_cast<uint32_t>(kTolerance));
        build.ALU(SerialOp::FADD, margin, {margin, value});
        build.ALU(SerialOp::FMIN, least, {least, margin});
    };
    const auto along = [&](ValueNumber value, ValueNumber gradient, float distance) {
        const ValueNumber step = newValue(), moved = newValue();
        build.ALU(SerialOp::FMUL, step, {gradient}).SetSourceLiteral(1, std::bit_cast<uint32_t>(distance));
        build.ALU(SerialOp::FADD, moved, {value, step});
        return moved;
    };
    const ValueNumber wx = newValue(), wy = newValue();
    build.ALU(SerialOp::FADD, wx, {centre.Ux, centre.Vx});
    build.ALU(SerialOp::FADD, wy, {centre.Uy, centre.Vy});
    for (const CSamplePosition& sample : kTwoSamples) {
        const ValueNumber u = along(along(centre.U, centre.Ux, sample[0]), centre.Uy, sample[1]);
        const ValueNumber v = along(along(centre.V, centre.Vx, sample[0]), centre.Vy, sample[1]);
        const ValueNumber w = newValue();
        build.ALU(SerialOp::FADD, w, {u, v});
        auto& rest = build.ALU(SerialOp::FADD, w, {w});
        rest.SetSourceLiteral(1, kOne);
        rest.Source(0).Negate = true;
        include(u, centre.Ux, centre.Uy);
        include(v, centre.Vx, centre.Vy);
        include(w, wx, wy);
    }
    m_PairMargins.resize(std::max<size_t>(m_PairMargins.size(), build.Instance() + 1));
    m_PairMargins[build.Instance()] = least;
    FlagHardwareCentroids(build);
    for (const auto& [isUsed, form] : CentroidForms()) {
        if (isUsed) {
            ReplaceBarycentrics(build, form.Centroid, m_Symbols.GetBarycentricRegister(form.Centre, build.Instance()));
        }
    }
}

void CWelk_0PixelShaderDecomposer::FlagHardwareCentroids(const CInstanceBuilder& build) const
{
    auto& compare =
        build.Add(CreateCSComparisonInstruction(build.Context(), SerialOp::FCMP, build.Width(), build.Registers()), {},
                  {m_PairMargins[build.Instance()]});
    compare.SetSourceLiteral(1, 0);
    compare.SetCondition(LIRCondition::LessEqual);
    compare.FlagDestination().SetConsecutive(build.Flag());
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
