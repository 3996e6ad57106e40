// What a pixel thread asks the hardware for, and where its kernel finds it.

#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/kernels/payload_layout.h"
#include "orrin3d/kernels/pixel_kernel_program.h"

namespace Orrin3D {

namespace {

using Platform::Workaround;

// A mode's bit is its place in kBarycentricModes, so the third mode gives 4. A mode missing from
// the list would yield the bit behind the last one, which is why UseInterpolation checks the list
// first.
constexpr uint32_t BarycentricBit(InterpolationMode mode)
{
    return 1u << (std::ranges::find(kBarycentricModes, mode) - kBarycentricModes.begin());
}

Status UseInterpolation(SPixelKernelDescription& kernel, InterpolationMode mode)
{
    using enum InterpolationMode;
    // These two ask for no barycentrics, so they succeed without leaving a trace in the kernel's
    // description.
    if (mode == FromState || mode == Constant) {
        return Status::Success;
    }
    if (std::ranges::count(kBarycentricModes, mode) == 0) {
        return Status::Failed;
    }
    // Everything is added with an or, so inputs can ask for the same mode repeatedly and in any
    // order.
    kernel.BarycentricModes |= BarycentricBit(mode);
    kernel.RunsPerSample |= mode == LinearSample || mode == NoPerspectiveSample;
    kernel.UsesNonPerspectiveBarycentrics |=
        mode == NoPerspective || mode == NoPerspectiveCentroid || mode == NoPerspectiveSample;
    return Status::Success;
}

// The others come with the thread's header, and have no plane equation.
bool IsAttribute(const SShaderRegisterDeclType& input)
{
    // One register can hold both kinds: with a plain value in x and the front face in w, mask
    // 0b1001 leaves 0b0001, and the register is still an attribute. With the front face alone
    // nothing is left.
    return (input.Mask & ~input.ComponentsOf(SystemValue::IsFrontFace) &
            ~input.ComponentsOf(SystemValue::SampleIndex)) != 0;
}

// AnalyzeInputs and AssignSystemConstants both ask this, so that a kernel that gets the extra
// coordinates also gets the centroid planes.
bool ReadsCentroids(const SPixelShaderDescription& shader)
{
    return shader.UsesLinearCentroid || shader.UsesNoPerspectiveCentroid || shader.EvaluatesCentroids;
}

bool PullsCentroids(const SKernelTarget& target, const SPixelShaderDescription& shader)
{
    return target.Has(Workaround::PullCentroidBarycentrics) && shader.RunsPerSample &&
           (shader.UsesLinearCentroid || shader.UsesNoPerspectiveCentroid);
}

} // namespace

// Collects what the hardware must send, for all widths at once. It has to run before the first
// Prepare, which takes a payload register for everything that is switched on here.
Status CPixelShaderKernelProgram::AnalyzeInputs()
{
    const SPixelShaderDescription& shader = m_Shader.Description();
    const CShaderInputDecl& inputs = m_Shader.Declarations().Inputs;
    SPixelKernelDescription& kernel = m_Description.Pixel;

    ComponentMask position = 0;
    bool isPositionAtCentroid = false;
    bool isPositionAtSample = false;
    for (const uint32_t number : inputs) {
        const SShaderRegisterDeclType& input = inputs[number];
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            // Asked for each component, because the key may answer differently for two components
            // of one register. Components outside the mask must not switch on a mode that nobody
            // reads.
            if (HasComponent(input.Mask, component)) {
                RETURN_IF_FAILED(UseInterpolation(kernel, m_Key.GetInterpolation(input, component)));
            }
        }
        if (input.Has(SystemValue::Position)) {
            position |= input.ComponentsOf(SystemValue::Position);
            isPositionAtCentroid = input.Interpolation == InterpolationMode::NoPerspectiveCentroid;
            // In a shader that runs once a sample, an input of the pixel's frequency reads what it would read in a
            // shader that runs once a pixel: the position moves to the sample only where it is itself declared so
            // (Direct3D 11.3, 3.5.4.1.1).
            isPositionAtSample = input.Interpolation == InterpolationMode::NoPerspectiveSample ||
                                 input.Interpolation == InterpolationMode::LinearSample;
        }
        kernel.RunsPerSample |= input.Has(SystemValue::SampleIndex);
    }

    const SFogKey& fog = m_Key.Fog;
    if (fog.IsEnabled) {
        // Fog reads an attribute that the shader itself may not declare, so its mode is requested
        // separately.
        RETURN_IF_FAILED(UseInterpolation(kernel, m_Key.GetFogAttributeInterpolation(inputs)));
    }
    const auto fogReads = [&](FogSource source) { return fog.Function != FogFunction::None && fog.Source == source; };
    // Fog by depth needs the interpolated depth only if the shader sends none of its own. With
    // such a shader, and a position whose z is not read, no source depth is requested. W has no
    // such exception.
    kernel.UsesSourceDepth = (position & kMaskZ) != 0 || (fogReads(FogSource::Depth) && !shader.SendsDepth());
    kernel.UsesSourceW = (position & kMaskW) != 0 || fogReads(FogSource::W);

    const PixelLocation location = isPositionAtSample     ? PixelLocation::Sample
                                   : isPositionAtCentroid ? PixelLocation::Centroid
                                                          : PixelLocation::Centre;
    // Reading x or y places both halves of the position. A shader that reads only z and w sets
    // just PositionZW, and one that reads z alone, without fog by W, leaves both as they were.
    if ((position & kMaskXY) != 0) {
        kernel.PositionXY = kernel.PositionZW = location;
    } else if (kernel.UsesSourceDepth && kernel.UsesSourceW) {
        kernel.PositionZW = location;
    }

    // The kernel mends the hardware's centroid with the centre's coordinates where it is no good, and finds where the
    // samples and the centroid lie from the coordinates without perspective at the centre.
    if (ReadsCentroids(shader)) {
        kernel.BarycentricModes |= shader.UsesLinearCentroid ? BarycentricBit(InterpolationMode::Linear) : 0;
        // Needed even if the shader's own centroid inputs are all linear. These bits are set
        // directly, so the flag that UseInterpolation would raise is set by hand as well.
        kernel.BarycentricModes |= BarycentricBit(InterpolationMode::NoPerspective);
        kernel.UsesNonPerspectiveBarycentrics = true;
    }
    return Status::Success;
}

SKernelSource CPixelShaderKernelProgram::Prepare(Variant variant)
{
    // SIMD32 is laid out as two instances of sixteen pixels. A value for each pixel takes one
    // register in SIMD8 and two in the wider kernels.
    auto symbols = std::make_unique<COrvPixelShaderSymbolTable>(variant == Simd32 ? 2 : 1, variant == Simd8 ? 1 : 2,
                                                                CountSymbols(m_Shader.Declarations()));
    symbols->VariantIndex = variant;
    AssignInterpolationPayload(*symbols);
    // Has to be read at this point: the registers taken so far are the ones that depend on the
    // interpolation, and the constants begin right behind them.
    VariantOf(variant).DispatchStart = symbols->FixedValueCount;
    AssignSystemConstants(*symbols);
    AssignPushedConstants(m_Shader, *symbols, m_Description);
    AssignAttributes(*symbols);
    // Comes after the attributes because it may already make new values, and the attributes still
    // need payload registers.
    AssignReturnAddresses(m_Shader, *symbols);
    AssignValues(*symbols);

    // The decomposer is made while this function still owns the table. Moving the pointer
    // afterwards does not move the table itself, so a reference to it stays good.
    auto decomposer = CreatePixelShaderDecomposer(m_Target.Adapter, m_Shader, m_Key, *symbols);
    return {std::move(symbols), std::move(decomposer)};
}

void CPixelShaderKernelProgram::AssignInterpolationPayload(COrvPixelShaderSymbolTable& symbols) const
{
    const SPixelKernelDescription& kernel = m_Description.Pixel;
    const auto takeIf = [&](bool isSent, uint32_t values = 1) {
        // Zero means that the value is not sent. It cannot be mistaken for a real one, because the
        // header takes the first register before any of these.
        return isSent ? symbols.TakePayloadRegisters(values * symbols.RegistersPerValue) : 0;
    };
    symbols.HeaderValue = symbols.TakePayloadRegisters();
    for (uint32_t instance = 0; instance < symbols.GetInstanceCount(); ++instance) {
        // The masks of all instances come before the other values, so this cannot be merged with
        // the loop below.
        symbols.PixelMaskValues[instance] = symbols.TakePayloadRegisters();
    }
    for (uint32_t instance = 0; instance < symbols.GetInstanceCount(); ++instance) {
        for (const InterpolationMode mode : kBarycentricModes) {
            // Each mode has two coordinates. In SIMD16 one mode takes four registers, so with
            // header, mask and source depth the payload comes to 1 + 1 + 4 + 2 = 8. SIMD32 repeats
            // the last six for its second instance and has a second mask, which makes 15.
            symbols.SetBarycentricRegister(mode, instance, takeIf(kernel.BarycentricModes & BarycentricBit(mode), 2));
        }
        symbols.SourceDepthValues[instance] = takeIf(kernel.UsesSourceDepth);
        symbols.SourceWValues[instance] = takeIf(kernel.UsesSourceW);
        symbols.InputCoverageValues[instance] = takeIf(kernel.UsesInputCoverage);
    }
}

void CPixelShaderKernelProgram::AssignSystemConstants(COrvPixelShaderSymbolTable& symbols)
{
    const auto takeIf = [&](bool isSent) { return isSent ? symbols.TakePayloadRegisters() : 0; };
    SSystemConstants& constants = m_Description.SystemConstants;
    // The hardware gives each pixel's position alone: a kernel that reads it at the sample finds the sample's place
    // from its number.
    const bool placesAtSample = m_Description.Pixel.PositionXY == PixelLocation::Sample;
    constants = {.SampleIndexes = m_Shader.Description().UsesSampleIndex || placesAtSample,
                 .Fog = m_Key.Fog.IsEnabled,
                 .NormalizedTargets = m_Target.Has(Workaround::ClampColorNaN),
                 .SampleMask = PullsCentroids(m_Target, m_Shader.Description()),
                 .SamplePositions = placesAtSample,
                 .CentroidPlanes = ReadsCentroids(m_Shader.Description())};
    // A constant that is switched off takes no register, so those behind it move up. The order of
    // these lines is therefore part of the kernel's layout.
    symbols.SampleIndexTableValue = takeIf(constants.SampleIndexes);
    symbols.FogParametersValue = takeIf(constants.Fog);
    symbols.NaNClampMasksValue = takeIf(constants.NormalizedTargets);
    symbols.CentroidParametersValue = takeIf(constants.SampleMask);
    symbols.SamplePositionsValue = takeIf(constants.SamplePositions);
    symbols.CentroidPlanesValue = takeIf(constants.CentroidPlanes);
}

void CPixelShaderKernelProgram::AssignAttributes(COrvPixelShaderSymbolTable& symbols) const
{
    const CShaderInputDecl& inputs = m_Shader.Declarations().Inputs;
    for (const uint32_t number : inputs) {
        if (IsAttribute(inputs[number])) {
            // Two registers at any width, without RegistersPerValue: an attribute's plane
            // equations do not depend on the number of pixels. Five attributes take ten registers
            // in SIMD8 and in SIMD32 alike.
            symbols.AttributeValues.Set(number, symbols.TakePayloadRegisters(2));
        }
    }
}

void CPixelShaderKernelProgram::AssignValues(COrvPixelShaderSymbolTable& symbols) const
{
    const SShaderDeclarations& declarations = m_Shader.Declarations();
    const uint32_t vectorSize = symbols.GetVectorSize();
    symbols.AssignWorkValues();

    // Small indexed ranges are gathered from registers and need no scratch memory. AllowsSimd16
    // refuses the wider kernels for such a shader, so both places must use the same test.
    if (GathersIndexedInputs() && vectorSize == kComponentCount) {
        symbols.AssignGatherBlockValues();
    } else if (declarations.Inputs.HasIndexedRange()) {
        // The whole input table is reserved, not just the indexed range: six inputs at a vector
        // size of 4 make 24.
        symbols.InputScratchSize = symbols.Counts.Inputs * vectorSize;
    }
    for (const uint32_t number : declarations.Inputs) {
        symbols.AssignInputValues(number);
    }

    if (declarations.Outputs.HasIndexedRange()) {
        symbols.OutputScratchSize = symbols.Counts.Outputs * vectorSize;
    }
    for (const uint32_t number : declarations.Outputs) {
        symbols.AssignOutputValues(number);
    }

    for (const uint32_t number : declarations.TemporaryArrays) {
        // Arrays grow with the vector size like the ranges above: ten registers at a vector size
        // of 4 are entered as 40.
        symbols.AddIndexableArray(number, declarations.TemporaryArrays[number].RegisterCount * vectorSize);
    }
    symbols.GatherOffsetResource = m_Shader.GetMostOffsetSampledResource();
    if (symbols.GatherOffsetResource) {
        // Made only for a shader that has such a resource, so the value may be used only where
        // GatherOffsetResource is set.
        symbols.GatherOffsetConstantValue = symbols.NewValue();
    }
}

} // namespace Orrin3D
