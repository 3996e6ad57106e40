/*
 * Gathers what a pixel shader's declarations and instructions imply for its compilation into one
 * description. The declaring methods set flags as inputs and outputs arrive, and
 * AnalyzeInstruction adds to them for each instruction, which must come in program order because
 * the last write of an output decides its saturation. Finalize then derives the render target
 * list, the attribute count and the execution mode from the complete declarations. The base class
 * does its own share in DeclareOutput, AnalyzeInstruction and Finalize.
 */
#include "orrin3d/shaders/pixel_shader.h"

#include <bit>

namespace Orrin3D {
namespace {

// Counted for a single resource; GetMostOffsetSampledResource reports nothing below this.
constexpr uint32_t kFewestOffsetSamplesWorthPreparing = 3;

// The first comparison accepts a whole range of the enum, so an enumerator inserted before
// ViewportIndex becomes a pixel input without any change here.
bool IsPixelInput(SystemValue value)
{
    using enum SystemValue;
    return value <= ViewportIndex || value == PrimitiveId || value == SampleIndex || value == DepthGreaterEqual ||
           value == DepthLessEqual;
}

} // namespace

CPixelShader::CPixelShader(ShaderLevel level)
    : CShader(ShaderStage::Pixel, level, kShaderRegisterCount, kPixelOutputCount),
      m_Description(std::make_shared<SPixelShaderDescription>())
{
}

// The copy starts with the same description object as its source, not a duplicate. As the
// constructor is written by hand, a new member has to be listed here or it is not copied.
CPixelShader::CPixelShader(const CPixelShader& source)
    : CShader(source), OfflineKernel(source.OfflineKernel), m_Description(source.m_Description)
{
}

// Shader levels above Model5_0 are turned down here.
Status CPixelShader::FinishAnalysis()
{
    return GetLevel() > ShaderLevel::Model5_0 ? Status::Failed : Status::Success;
}

// Flags are only ever set here, so the order of the declarations does not matter and one matching
// input is enough.
void CPixelShader::NoteInputUse(SystemValue value, ComponentMask mask, InterpolationMode mode)
{
    using enum SystemValue;
    SPixelShaderDescription& description = Description();
    description.UsesPosition |= value == Position;
    description.UsesSampleIndex |= value == SampleIndex;
    Declarations().UsesPrimitiveId |= value == PrimitiveId;

    description.UsesLinearCentroid |= mode == InterpolationMode::LinearCentroid;
    description.UsesNoPerspectiveCentroid |= mode == InterpolationMode::NoPerspectiveCentroid;
    // Either reading the sample index or interpolating at the sample makes results differ between
    // the samples of a pixel, so one run per pixel would not do.
    description.RunsPerSample |= value == SampleIndex || mode == InterpolationMode::LinearSample ||
                                 mode == InterpolationMode::NoPerspectiveSample;
    // The secondary color register carries the fog factor in w. With mask xyzw it sets both the
    // color and the fog flag, with w alone just the fog flag.
    if (mode == InterpolationMode::FromState) {
        const bool isSecondary = value == SecondaryColor || value == BackSecondaryColor;
        description.HasColorFromState |=
            value == Color || value == BackColor || (isSecondary && (mask & kMaskXYZ) != 0);
        description.HasFogFromState |= value == FogFactor || (isSecondary && (mask & kMaskW) != 0);
        description.HasTextureCoordinateFromState |= value == TextureCoordinate;
    }
}

void CPixelShader::DeclarePixelInput(uint32_t number, SystemValue value, ComponentMask mask, InterpolationMode mode)
{
    // The use is noted before the filter, so a value that is not kept as an input still sets its
    // flags.
    NoteInputUse(value, mask, mode);
    if (!IsPixelInput(value)) {
        return;
    }
    // The mode belongs to the whole register: a later declaration of other components in it
    // replaces the mode. A null entry means there is nothing to set it on.
    if (SShaderRegisterDeclType* entry = Declarations().Inputs.DeclareComponents(number, value, mask)) {
        entry->Interpolation = mode;
    }
}

void CPixelShader::DeclareInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    // This form is given no interpolation mode, so the choice is left to the render state.
    DeclarePixelInput(number, value, mask, InterpolationMode::FromState);
}

void CPixelShader::DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask)
{
    using enum SystemValue;
    SPixelShaderDescription& description = Description();
    const bool isConservative = value == DepthGreaterEqual || value == DepthLessEqual;
    description.WritesDepth |= value == Depth || isConservative;
    description.WritesCoverageMask |= value == CoverageMask;
    // A conservative depth promises a bound relative to the depth of the rasterized primitive, so
    // the shader also needs position z as an input, even if the program never declares it.
    if (isConservative) {
        description.ConservativeDepth =
            value == DepthGreaterEqual ? ILComparison::GreaterEqual : ILComparison::LessEqual;
        AddPositionZInput();
    }
    CShader::DeclareOutput(number, value, index, mask);
}

// Ensures that some input register supplies position z. Without a position input it adds a
// register, with one that lacks z it widens the mask and keeps the interpolation, and with z
// already there it adds nothing.
void CPixelShader::AddPositionZInput()
{
    CShaderInputDecl& inputs = Declarations().Inputs;
    const auto position =
        std::ranges::find_if(inputs, [&](uint32_t number) { return inputs[number].Has(SystemValue::Position); });
    if (position == inputs.end()) {
        // The first free register, not the one at the count of declared inputs: with a hole below the highest input
        // that one may be declared already, and its attribute would gain the depth.
        if (SShaderRegisterDeclType* entry =
                inputs.DeclareComponents(inputs.FirstUndeclared(), SystemValue::Position, kMaskZ)) {
            entry->Interpolation = InterpolationMode::NoPerspectiveCentroid;
        }
    } else if ((inputs[*position].Mask & kMaskZ) == 0) {
        inputs.DeclareComponents(*position, SystemValue::Position, kMaskZ);
    }
    // Set by hand, because the declarations above go straight to the inputs and bypass
    // NoteInputUse.
    Description().UsesPosition = true;
}

void CPixelShader::AnalyzeInstruction(const SDecodedILInstruction& instruction)
{
    using enum ILOpcode;
    const ILOpcode opcode = instruction.Opcode;
    SPixelShaderDescription& description = Description();
    description.UsesDiscard |= IsILDiscard(opcode);
    description.UsesCounters |= IsILCounterOpcode(opcode);
    description.WritesUnorderedAccessViews |= IsILMemoryWrite(opcode);
    description.EvaluatesCentroids |= opcode == EvalCentroid;
    // These opcodes can also query a resource, so the first source decides. It is read only after
    // the opcode matches, as other instructions may have no sources.
    description.QueriesRasterizer |=
        IsAnyOf(opcode, SampleInfo, SampleInfoUInt, SamplePos) && instruction.Sources[0].Is(ILRegisterType::Rasterizer);
    // The projected form comes from no Direct3D instruction, and is left unrecorded.
    if (IsShadowComparisonOpcode(opcode) && opcode != SamplePC) {
        NoteShadowSample(instruction);
    }
    // The Po forms take their offsets from a register and always count; the other three count only
    // when they carry immediate offsets.
    if (IsAnyOf(opcode, Gather4Po, Gather4PoC) ||
        (IsAnyOf(opcode, Gather4, SampleCLz, Gather4C) && instruction.HasTexelOffsets())) {
        description.UsesTexelOffsets = true;
        ++description.OffsetSampleCounts[instruction.Resource().Register];
    }
    for (const SILDestination& destination : instruction.Destinations) {
        if (destination.Is(ILRegisterType::Output)) {
            NoteOutputWrite(instruction, destination);
        }
    }
    CShader::AnalyzeInstruction(instruction);
}

// Records one combination of opcode and sampler, set by the first shadow sample of a 2D texture.
// If that is s0 on t1, a later use of s0 with the same opcode on t4 adds 4 to the resources, while
// a sample through s1 is ignored.
void CPixelShader::NoteShadowSample(const SDecodedILInstruction& instruction)
{
    if (GetResourceDimension(instruction, instruction.Resource()) != ResourceDimension::Texture2D) {
        return;
    }
    std::optional<SShadowSampling>& shadow = Description().ShadowSampling;
    if (!shadow) {
        shadow = {instruction.Opcode, instruction.Sampler().Register};
    }
    if (shadow->Opcode == instruction.Opcode && shadow->Sampler == instruction.Sampler().Register) {
        shadow->Resources.set(instruction.Resource().Register);
    }
}

// Every write of an output decides, not only moves: an output that a later instruction of another kind overwrites is
// no longer known to lie within 0 to 1, and one written through a relative index may be any of them.
void CPixelShader::NoteOutputWrite(const SDecodedILInstruction& instruction, const SILDestination& output)
{
    auto& saturated = Description().SaturatedOutputs;
    if (output.IsRelative()) {
        saturated.reset();
        return;
    }
    // Assigned, not merged, so the latest write wins: a full Mov_sat sets the bit and a later Add
    // to x clears it. A predicated move may be skipped and leave the old value, and a partial mask
    // leaves components unproven, so neither sets it.
    saturated[output.Register + output.Element.Offset()] =
        instruction.Opcode == ILOpcode::Mov && !instruction.Predicate && output.Saturate && output.Mask == kMaskXYZW;
}

Status CPixelShader::Finalize()
{
    // The base class goes first, and a failure there ends the work before the description is
    // derived.
    RETURN_IF_FAILED(CShader::Finalize());
    ListRenderTargetOutputs();
    CountAttributes();

    SPixelShaderDescription& description = Description();
    // With branches or loops the last write in the list need not be the last one executed, so
    // nothing is known about the outputs.
    if (Declarations().Analysis.HasFlowControl) {
        description.SaturatedOutputs.reset();
    }
    // Passing the stored mode back in applies the rule for unordered access views, now that the
    // bindings are known.
    SetExecutionMode(description.ExecutionMode);
    return Status::Success;
}

// Skipping hidden pixels would also lose their writes to unordered access views, so a bound view
// forces execution. Early depth-stencil is exempt, because there the test is meant to come before
// the shader. The bindings decide, not whether a write was seen.
void CPixelShader::SetExecutionMode(PixelExecutionMode mode)
{
    const bool mustExecute =
        mode != PixelExecutionMode::EarlyDepthStencil && !Bindings().UnorderedAccessViews.IsEmpty();
    Description().ExecutionMode = mustExecute ? PixelExecutionMode::AlwaysExecute : mode;
}

void CPixelShader::ListRenderTargetOutputs()
{
    const CShaderOutputDecl& outputs = Declarations().Outputs;
    std::vector<SRenderTargetOutput>& targets = Description().RenderTargetOutputs;
    // Cleared first, so that a repeated call does not list the targets twice.
    targets.clear();
    for (uint32_t number : outputs) {
        if (const ComponentMask color = outputs[number].ComponentsOf(SystemValue::Color)) {
            // Takes the semantic index from the highest component that holds a color: mask xyz is
            // 7, its bit width is 3, so component 2 is read. The `if` above rules out an empty
            // mask, which would give position -1.
            const uint32_t target = outputs[number].Indices[std::bit_width(color) - 1];
            if (target < kRenderTargetCount) {
                targets.push_back({target, number});
            }
        }
    }
}

// The sample index never arrives as an attribute; the facing does only behind the primitive id.
void CPixelShader::CountAttributes()
{
    SPixelShaderDescription& description = Description();
    description.HasPrimitiveIdInput = false;
    description.AttributeCount = 0;
    description.ConstantInterpolationMask = 0;
    uint32_t position = 0;
    for (uint32_t number : Declarations().Inputs) {
        const SShaderRegisterDeclType& input = Declarations().Inputs[number];
        // Skipped before `position` advances, so the inputs behind it move up: with constant
        // inputs in v0 and v2 and the sample index in v1, the mask is 0b11 and the count 2.
        if (input.SystemValues[0] == SystemValue::SampleIndex) {
            continue;
        }
        // Updated before the facing is tested, since the facing counts only if a primitive id came
        // earlier or shares its register. An uncounted facing still takes up a position in the
        // mask.
        description.HasPrimitiveIdInput |= input.Has(SystemValue::PrimitiveId);
        if (input.SystemValues[0] != SystemValue::IsFrontFace || description.HasPrimitiveIdInput) {
            ++description.AttributeCount;
        }
        if (input.Interpolation == InterpolationMode::Constant) {
            description.ConstantInterpolationMask |= 1u << position;
        }
        ++position;
    }
}

std::optional<uint32_t> CPixelShader::GetMostOffsetSampledResource() const
{
    const auto& counts = Description().OffsetSampleCounts;
    // Among equal counts std::ranges::max_element returns the first, so the lowest register wins:
    // counts 0, 4, 4 give 1, while a highest count of 2 gives no resource.
    const auto most = std::ranges::max_element(counts);
    if (*most < kFewestOffsetSamplesWorthPreparing) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(most - counts.begin());
}

} // namespace Orrin3D
