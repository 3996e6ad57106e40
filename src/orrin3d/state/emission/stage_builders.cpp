#include "orrin3d/state/emission/stage_builders.h"

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/setters/rasterizer_setters.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

namespace Orrin3D {
namespace {

constexpr uint32_t kDistanceCount = 8;
// Constant sources of setup.
constexpr uint32_t kZeroSource = 0;
constexpr uint32_t kPrimitiveIdSource = 3; // the primitive's id

// The largest scratch space that the stages of a context share.
constexpr uint32_t kScratchLimit = 2 * 1024 * 1024;
constexpr uint32_t kMaxUrbEntries = 256;
// Elements fetched for one vertex fit eight to a row.
constexpr uint32_t kElementsPerUrbRow = 8;

// A pixel kernel with scratch space keeps fewer threads in flight on Ryss, where its range is narrower.
SCountRange ThreadRangeOf(const SHardwareDescription& hardware, ShaderStage stage, uint32_t scratchSize)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return hardware.Platform.VertexThreads;
    case ShaderStage::Geometry:
        return hardware.Platform.GeometryThreads;
    case ShaderStage::Hull:
        return hardware.Platform.HullThreads;
    case ShaderStage::Domain:
        return hardware.Platform.DomainThreads;
    default:
        return scratchSize != 0 ? hardware.Platform.PixelThreadsWithScratch : hardware.Platform.PixelThreads;
    }
}

// The tessellator's codes for what a hull shader declares.
enum class TessellatorCode : uint32_t { Quad = 0, Triangle = 1, Isoline = 2, Integer = 0, Odd = 1, Even = 2 };

struct SDomainCode {
    TessellatorDomain Domain;
    TessellatorCode Code;
};
constexpr SDomainCode kDomainCodes[] = {{TessellatorDomain::Quad, TessellatorCode::Quad},
                                        {TessellatorDomain::Triangle, TessellatorCode::Triangle},
                                        {TessellatorDomain::Isoline, TessellatorCode::Isoline}};

struct SPartitioningCode {
    TessellatorPartitioning Partitioning;
    TessellatorCode Code;
};
// Powers of two are tessellated as integers.
constexpr SPartitioningCode kPartitioningCodes[] = {{TessellatorPartitioning::Integer, TessellatorCode::Integer},
                                                    {TessellatorPartitioning::PowerOfTwo, TessellatorCode::Integer},
                                                    {TessellatorPartitioning::FractionalOdd, TessellatorCode::Odd},
                                                    {TessellatorPartitioning::FractionalEven, TessellatorCode::Even}};

// Entry counts come in groups of the granularity, and what lies outside the stage's limits is not taken.
void SetUrbEntries(SWelkStateProcessorContext& record, const SStageUrbLimits& limits, SField entriesField,
                   SField sizeField, uint32_t entries, uint32_t size)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    if (!limits.Entries.Contains(entries) || !limits.EntrySize.Contains(size)) {
        return;
    }
    auto& image = record.Images.Welk.Urb;
    record.Update(image, entriesField, Plinth::AlignDown(entries, hardware.UrbEntryGranularity));
    record.Update(image, sizeField, size - 1);
}

// Quads, rectangles and patches are not clipped as triangles are.
bool IsClippedAsTriangles(PrimitiveTopology topology)
{
    return topology < PrimitiveTopology::QuadList || topology == PrimitiveTopology::Polygon;
}

struct SClipMode {
    bool Enable = false;
    ClipAction Action = ClipAction::Normal;
};

SClipMode GetClipMode(const SWelkStateProcessorContext& record)
{
    const ClipCommand& clip = record.Images.Clip;
    SClipMode mode = {clip.Get(ClipCommand::ViewportTest) != 0};
    if (!IsRasterizationNeeded(record)) {
        return mode;
    }
    if (IsClippedAsTriangles(GetOutputTopology(record))) {
        if ((clip.Get(ClipCommand::GuardbandTest) || clip.Get(ClipCommand::DepthTest)) && record.VertexShader) {
            mode.Enable = true;
        }
    } else if (mode.Enable) {
        mode.Action = ClipAction::RejectAll;
    }
    return mode;
}

struct SDistanceEnables {
    uint32_t Clip = 0;
    uint32_t Cull = 0;
};

// The stage whose outputs the clipper receives.
const CShader* GetLastVertexShader(const SWelkStateProcessorContext& record)
{
    if (record.GeometryShader) {
        return record.GeometryShader;
    }
    return record.DomainShader ? static_cast<const CShader*>(record.DomainShader) : record.VertexShader;
}

// A vertex without a position has nowhere to be drawn, and a geometry kernel gives it no header in which the clipper
// would look for one.
bool IsPositionWritten(const SWelkStateProcessorContext& record)
{
    const CShader* shader = GetLastVertexShader(record);
    return !shader || shader->Declarations().Outputs.HasSystemValue(SystemValue::Position);
}

// Without a vertex shader the layout supplies the distances, an element each, in the order of the elements.
SDistanceEnables GetSuppliedDistanceEnables(const SWelkStateProcessorContext& record)
{
    const SInputAssembly& input = record.Input;
    const uint64_t clips = input.ElementsByKind[static_cast<uint32_t>(SystemValue::ClipDistance)] & input.ValidElements;
    const uint64_t culls = input.ElementsByKind[static_cast<uint32_t>(SystemValue::CullDistance)] & input.ValidElements;
    SDistanceEnables enables;
    uint32_t next = 0;
    for (uint64_t elements = clips | culls; elements != 0 && next < kDistanceCount; elements &= elements - 1, ++next) {
        const bool isClip = (clips >> std::countr_zero(elements) & 1) != 0;
        (isClip ? enables.Clip : enables.Cull) |= 1u << next;
    }
    return enables;
}

// Clip and cull distances share the header's eight places, in the order of the output components.
SDistanceEnables GetDistanceEnables(const SWelkStateProcessorContext& record)
{
    SDistanceEnables enables;
    const CShader* shader = GetLastVertexShader(record);
    if (!shader) {
        return GetSuppliedDistanceEnables(record);
    }
    const CShaderOutputDecl& outputs = shader->Declarations().Outputs;
    uint32_t next = 0;
    for (uint32_t number : outputs) {
        for (const SystemValue value : outputs[number].SystemValues) {
            if (value == SystemValue::ClipDistance || value == SystemValue::CullDistance) {
                uint32_t& mask = value == SystemValue::ClipDistance ? enables.Clip : enables.Cull;
                mask |= next < kDistanceCount ? 1u << next : 0;
                ++next;
            }
        }
    }
    return enables;
}

// In eighths of a pixel, as far as the field reaches.
uint32_t ToPointWidth(float width)
{
    return static_cast<uint32_t>(std::clamp(width, 0.0f, 255.875f) * 8.0f) & ClipCommand::MaxPointWidth.MaxValue();
}

bool DrawsPoints(const SWelkStateProcessorContext& record)
{
    return record.Input.Topology == PrimitiveTopology::PointList ||
           record.Input.Topology == PrimitiveTopology::PointListBackFace ||
           record.Rasterizer.FrontFillMode == FillMode::Point || record.Rasterizer.BackFillMode == FillMode::Point;
}

// Points are as wide as their vertices say only where the vertices carry a width.
bool TakesPointWidthFromState(const SWelkStateProcessorContext& record)
{
    if (!DrawsPoints(record)) {
        return true;
    }
    const CShader* shader = GetLastVertexShader(record);
    return !record.Derived.SuppliedElements.PointSize &&
           !(shader && shader->Declarations().Outputs.HasSystemValue(SystemValue::PointSize));
}

// Points give their own coordinates, in place of the vertices', to the texture coordinates whose semantic index has
// sprites enabled; the pixel inputs that take no attribute take no bit.
uint32_t GetPointSpriteMask(const SWelkStateProcessorContext& record)
{
    if (!record.PixelShader || !DrawsPoints(record)) {
        return 0;
    }
    const SRasterizerValues& rasterizer = record.Rasterizer;
    const CShaderInputDecl& inputs = record.PixelShader->Declarations().Inputs;
    uint32_t mask = 0;
    uint32_t attribute = 0;
    for (uint32_t number : inputs) {
        const SShaderRegisterDeclType& input = inputs[number];
        const SystemValue first = input.SystemValues[0];
        if (input.Has(SystemValue::Position) || first == SystemValue::SampleIndex ||
            first == SystemValue::IsFrontFace) {
            continue;
        }
        const auto* coordinate = std::ranges::find(input.SystemValues, SystemValue::TextureCoordinate);
        if (coordinate != input.SystemValues.end()) {
            uint32_t index = input.Indices[coordinate - input.SystemValues.begin()];
            if (rasterizer.RemapFlag && index < rasterizer.RegisterRemap.size()) {
                index = rasterizer.RegisterRemap[index];
            }
            const bool sprite = index < rasterizer.PointSpriteEnable.size() && rasterizer.PointSpriteEnable[index];
            mask |= sprite && attribute < 32 ? 1u << attribute : 0;
        }
        ++attribute;
    }
    return mask;
}

// An attribute whose components setup supplies from one of its constants instead of a vertex.
struct SAttributeOverride {
    uint32_t Attribute;
    ComponentMask Components;
    uint32_t Source;
};

// Setup supplies the primitive id where no geometry shader passes one on, and zero for an array or viewport index that
// the last geometry stage does not write, which would otherwise read a part of the vertex that nothing wrote. Neither
// the sample index nor the facing take an attribute, the facing only until the primitive id.
std::vector<SAttributeOverride> FindAttributeOverrides(const SWelkStateProcessorContext& record,
                                                       const SKernelDescription* pixelKernel)
{
    std::vector<SAttributeOverride> overrides;
    if (!record.PixelShader) {
        return overrides;
    }
    // Vertices that carry their primitive's ID (those the CPU pipeline transformed) keep it: setup's own count would
    // restart with every draw and skip nothing that the CPU pipeline culled.
    const bool suppliesPrimitiveId = !record.GeometryShader && !record.Derived.SuppliedElements.PrimitiveId &&
                                     pixelKernel && pixelKernel->Pixel.OverridesAttributes;
    const CShader* last = GetLastVertexShader(record);
    // Vertices that carry a header (those the CPU pipeline transformed) hold the slice and the viewport that their
    // geometry shader wrote, in the elements that the pixel shader reads; a zero in their place would hide them.
    const auto isWritten = [&](SystemValue value) {
        return record.Derived.SuppliedElements.VertexHeader ||
               (last && last->Declarations().Outputs.HasSystemValue(value));
    };
    struct SSupplied {
        SystemValue Value;
        bool IsSupplied;
        uint32_t Source;
    };
    const SSupplied supplied[] = {
        {SystemValue::PrimitiveId, suppliesPrimitiveId, kPrimitiveIdSource},
        {SystemValue::RenderTargetArrayIndex, !isWritten(SystemValue::RenderTargetArrayIndex), kZeroSource},
        {SystemValue::ViewportIndex, !isWritten(SystemValue::ViewportIndex), kZeroSource},
    };
    const CShaderInputDecl& inputs = record.PixelShader->Declarations().Inputs;
    uint32_t attribute = 0;
    bool afterPrimitiveId = false;
    for (uint32_t number : inputs) {
        const SShaderRegisterDeclType& input = inputs[number];
        const SystemValue first = input.SystemValues[0];
        if (first == SystemValue::SampleIndex || (first == SystemValue::IsFrontFace && !afterPrimitiveId)) {
            continue;
        }
        for (const SSupplied& value : supplied) {
            if (const ComponentMask components = input.ComponentsOf(value.Value); components && value.IsSupplied) {
                overrides.push_back({attribute, components, value.Source});
            }
        }
        afterPrimitiveId |= input.Has(SystemValue::PrimitiveId);
        ++attribute;
    }
    return overrides;
}

// Ryss applies the entries only with the swizzle on, so then each other attribute names itself as its source.
void BuildAttributeOverrides(SWelkStateProcessorContext& record, auto& setup, const SKernelDescription* pixelKernel,
                             uint32_t attributes)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    std::vector<SAttributeOverride> overrides = FindAttributeOverrides(record, pixelKernel);
    std::erase_if(overrides,
                  [&](const SAttributeOverride& entry) { return entry.Attribute >= hardware.SwizzledAttributeCount; });
    const bool isRyss = record.Environment->IsRyss();
    const bool swizzles = isRyss && !overrides.empty();
    for (uint32_t entry = 0; entry < hardware.SwizzledAttributeCount; ++entry) {
        const auto overridden = std::ranges::find(overrides, entry, &SAttributeOverride::Attribute);
        const bool isOverridden = overridden != overrides.end();
        record.Update(setup, setup.Source(entry), swizzles && entry < attributes ? entry : 0);
        record.Update(setup, setup.OverrideMask(entry), isOverridden ? overridden->Components : 0);
        record.Update(setup, setup.ConstantSource(entry), isOverridden ? overridden->Source : 0);
    }
    record.Update(setup, setup.SwizzleEnable, swizzles);
}

// Where the adapter has the register, the hardware is told whether more than 16 attributes reach the pixel stage, and
// the register changes only while the pipeline is idle.
// Welk's streamer reads more than 16 attributes in another form: a count that crosses 16 waits for the vertices in
// flight, and reaches the attribute-count register on adapters that have one.
void SetAttributeModeRegister(SWelkStateProcessorContext& record, uint32_t before, uint32_t attributes)
{
    if ((before <= kFewAttributesLimit) != (attributes <= kFewAttributesLimit)) {
        record.RequestFlush(Flush::StreamerStall);
    }
    auto& mode = record.Images.Welk.AttributeModeRegister;
    if (record.Environment->Has(Platform::Workaround::AttributeCountRegister) &&
        record.Update(mode, mode.Value, AttributeModeValue(attributes))) {
        record.RequestFlush(Flush::StreamerStall);
    }
}

} // namespace

void BuildClipStage(SWelkStateProcessorContext& record, const SKernelDescription* pixelKernel)
{
    auto& clip = record.Images.Clip;
    const auto set = [&](SField field, auto value) { record.Update(clip, field, value); };
    SClipMode mode = GetClipMode(record);
    if (!IsRasterizationNeeded(record)) {
        set(ClipCommand::StatisticsEnable, false);
        mode = {true, ClipAction::RejectAll};
    } else if (!IsPositionWritten(record)) {
        mode = {true, ClipAction::RejectAll};
    } else if (mode.Enable && clip.Get(ClipCommand::PerspectiveDivideDisable)) {
        mode.Action = ClipAction::AcceptAll;
    }
    set(ClipCommand::Enable, mode.Enable);
    set(ClipCommand::Action, mode.Action);

    // Primitives select a viewport or an array slice only where a geometry shader or the layout supplies one.
    const uint32_t lastViewport = GetViewportCount(record) - 1;
    if (const CGeometryShader* geometry = record.GeometryShader) {
        const CShaderRegisterDecl& outputs = geometry->Declarations().Outputs;
        set(ClipCommand::ForceArrayIndexZero, !outputs.HasSystemValue(SystemValue::RenderTargetArrayIndex));
        set(ClipCommand::MaxViewportIndex, outputs.HasSystemValue(SystemValue::ViewportIndex) ? lastViewport : 0);
    } else {
        const bool supplied = record.Derived.SuppliedElements.VertexHeader;
        set(ClipCommand::ForceArrayIndexZero, !supplied);
        set(ClipCommand::MaxViewportIndex, supplied ? lastViewport : 0);
    }

    set(ClipCommand::MinPointWidth, ToPointWidth(record.Rasterizer.PointSizeMin));
    set(ClipCommand::MaxPointWidth, ToPointWidth(record.Rasterizer.PointSizeMax));
    const SDistanceEnables distances = GetDistanceEnables(record);
    set(ClipCommand::ClipDistanceEnables, distances.Clip);
    set(ClipCommand::CullDistanceEnables, distances.Cull);
    // A kernel that was not selected says nothing about its interpolation.
    if (!record.PixelShader) {
        set(ClipCommand::NonPerspectiveBarycentric, false);
    } else if (pixelKernel && pixelKernel->Pixel.UsesNonPerspectiveBarycentrics) {
        set(ClipCommand::NonPerspectiveBarycentric, true);
    }
}

void BuildSetupAttributes(SWelkStateProcessorContext& record, const SKernelDescription* pixelKernel)
{
    // The offset applies only while one of its values is not zero.
    const bool biased = record.VisitImages([](const auto& images) {
        return images.Setup.Get(images.Setup.DepthBias) != 0 ||
               images.Setup.Get(images.Setup.SlopeScaledDepthBias) != 0;
    });
    CRasterizerSetters(record).SetDepthBiasEnables(biased, biased, biased);
    CRasterizerSetters(record).ApplyLineWidth();

    // The vertex header takes one row, or two where the last geometry stage, or without one the layout, also carries
    // clip or cull distances; the attributes follow it.
    const CShader* last = GetLastVertexShader(record);
    const SDistanceEnables supplied = GetSuppliedDistanceEnables(record);
    const bool carriesDistances =
        last ? last->Declarations().WritesClipOrCullDistance : supplied.Clip != 0 || supplied.Cull != 0;
    const uint32_t readOffset = carriesDistances ? 2 : 1;
    const uint32_t attributes = pixelKernel ? pixelKernel->Pixel.AttributeCount : 1;
    const uint32_t before = record.VisitImages([](auto& images) {
        const auto& setup = images.AttributeSetupImage();
        return static_cast<uint32_t>(setup.Get(setup.OutputCount));
    });
    record.VisitImages([&](auto& images) {
        auto& setup = images.AttributeSetupImage();
        record.Update(setup, setup.UrbReadOffset, readOffset);
        record.Update(setup, setup.OutputCount, attributes);
        record.Update(setup, setup.UrbReadLength, Plinth::DivideRoundingUp(std::max(attributes, 1u), 2u));
        record.Update(setup, setup.ConstantInterpolationMask,
                      pixelKernel ? pixelKernel->Pixel.ConstantInterpolationMask : 0);
        BuildAttributeOverrides(record, setup, pixelKernel, attributes);
        record.Update(setup, setup.PointSpriteMask, GetPointSpriteMask(record));
        record.Update(images.Setup, images.Setup.MultisampleMode, GetRasterizationMode(record));
        record.Update(images.Setup, images.Setup.PointWidthFromState, TakesPointWidthFromState(record));
    });
    if (record.Environment->IsRyss()) {
        auto& stage = record.Images.Ryss.PixelStage;
        record.Update(stage, stage.AttributeEnable, pixelKernel && attributes != 0);
    } else {
        auto& dispatch = record.Images.Welk.PixelDispatch;
        record.Update(dispatch, dispatch.InputCount, attributes);
        SetAttributeModeRegister(record, before, attributes);
    }
}

uint32_t GetStageThreadLimit(SCountRange threads, uint32_t scratchSize)
{
    if (scratchSize == 0) {
        return threads.Max;
    }
    return std::max(threads.Min, std::min(threads.Max, kScratchLimit / scratchSize));
}

// Two geometry programs that keep 14 threads in flight on the small configuration, where others that amplify keep 4.
constexpr uint32_t kProgramsWithMoreAmplifyingThreads[] = {0xE1609EAB, 0xEEA62BEB};

bool KeepsMoreAmplifyingThreads(const CGeometryShader& geometry)
{
    return std::ranges::find(kProgramsWithMoreAmplifyingThreads, geometry.GetContentHash()) !=
           std::end(kProgramsWithMoreAmplifyingThreads);
}

// Welk keeps fewer geometry threads in flight while the pixel stage runs, and fewer still where a geometry shader emits
// more vertices than its input primitive has.
SCountRange WelkGeometryThreads(const SWelkStateProcessorContext& record, SCountRange threads)
{
    constexpr uint32_t kWhileRasterizing = 14;
    constexpr uint32_t kWhileRasterizingOnSmallConfiguration = 22;
    constexpr uint32_t kWhileRasterizingWhereAllowed = 28;
    constexpr uint32_t kAmplifying = 20;
    constexpr uint32_t kAmplifyingOnSmallConfiguration = 4;
    constexpr uint32_t kKnownAmplifyingOnSmallConfiguration = 14;
    const SStateEnvironment& environment = *record.Environment;
    const bool small = environment.Has(Platform::Capability::SmallConfiguration);
    if (IsRasterizationNeeded(record)) {
        const bool allowed = environment.Has(Platform::Workaround::MoreGeometryThreadsWhileRasterizing);
        threads.Max = small == allowed ? kWhileRasterizing
                      : small          ? kWhileRasterizingOnSmallConfiguration
                                       : kWhileRasterizingWhereAllowed;
    }
    if (const CGeometryShader* geometry = record.GeometryShader) {
        const SGeometryShaderDescription& description = geometry->Description();
        if (GetVertexCount(description.InputPrimitive) < description.MaxOutputVertexCount) {
            threads.Max = !small                                  ? kAmplifying
                          : KeepsMoreAmplifyingThreads(*geometry) ? kKnownAmplifyingOnSmallConfiguration
                                                                  : kAmplifyingOnSmallConfiguration;
        }
    }
    return threads;
}

// Read after the pixel stage is built, which decides whether the kernel kills pixels.
SCountRange LimitKillingOrDepthPixelThreads(const SWelkStateProcessorContext& record, const SKernelDescription* kernel,
                                            SCountRange range)
{
    constexpr uint32_t kThreads = 84;
    constexpr uint32_t kThreadsOnSmallConfiguration = 42;
    const SStateEnvironment& environment = *record.Environment;
    const bool kills = record.Images.Ryss.PixelDispatch.Get(RyssPixelDispatchCommand::KillsPixels) != 0;
    const bool writesDepth = kernel && kernel->Pixel.WritesDepth;
    if (environment.Has(Platform::Workaround::FewerThreadsForKillingOrDepthPixels) && (kills || writesDepth)) {
        range.Max =
            std::min(range.Max, environment.Has(Platform::Capability::SmallConfiguration) ? kThreadsOnSmallConfiguration
                                                                                          : kThreads);
    }
    return range;
}

void BuildStageThreads(SWelkStateProcessorContext& record, ShaderStage stage, const SKernelDescription* kernel)
{
    const uint32_t scratchSize = kernel ? kernel->ScratchSize : 0;
    SCountRange range = ThreadRangeOf(record.Environment->Hardware, stage, scratchSize);
    if (stage == ShaderStage::Geometry && !record.Environment->IsRyss()) {
        range = WelkGeometryThreads(record, range);
    }
    if (stage == ShaderStage::Pixel && record.Environment->IsRyss()) {
        range = LimitKillingOrDepthPixelThreads(record, kernel, range);
    }
    const uint32_t threads = GetStageThreadLimit(range, scratchSize);
    record.Derived.MaxThreads[stage] = threads;
    // The windower of both generations starts pixel threads in pairs.
    const bool inPairs = stage == ShaderStage::Pixel;
    const uint32_t started = inPairs ? threads & ~1u : threads;
    const auto set = [&](auto& image) { record.Update(image, image.MaxThreadsMinusOne, started - 1); };
    switch (stage) {
    case ShaderStage::Vertex:
        return set(record.Images.VertexStage);
    case ShaderStage::Geometry:
        return record.VisitImages([&](auto& images) { set(images.GeometryStage); });
    case ShaderStage::Hull:
        return set(record.Images.Ryss.HullStage);
    case ShaderStage::Domain:
        return set(record.Images.Ryss.DomainStage);
    default:
        return record.VisitImages([&](auto& images) { set(images.PixelStageImage()); });
    }
}

void BuildTessellator(SWelkStateProcessorContext& record)
{
    auto& image = record.Images.Ryss.Tessellator;
    record.Update(image, TessellatorCommand::Enable, record.HullShader != nullptr);
    if (!record.HullShader) {
        return;
    }
    const SHullShaderDescription& hull = record.HullShader->Description();
    const auto* domain = std::ranges::find(kDomainCodes, hull.Domain, &SDomainCode::Domain);
    const auto* partitioning =
        std::ranges::find(kPartitioningCodes, hull.Partitioning, &SPartitioningCode::Partitioning);
    const SHardwareDescription& hardware = record.Environment->Hardware;
    record.Update(image, TessellatorCommand::Domain, domain->Code);
    record.Update(image, TessellatorCommand::OutputTopology, hull.OutputPrimitive);
    record.Update(image, TessellatorCommand::Partitioning, partitioning->Code);
    if (partitioning->Code == TessellatorCode::Odd) {
        record.Update(image, TessellatorCommand::MaxOddFactor, hardware.MaxOddTessellationFactor.Max);
    } else {
        record.Update(image, TessellatorCommand::MaxEvenFactor, hardware.MaxEvenTessellationFactor.Max);
    }
}

void BuildHullEnableRegister(SWelkStateProcessorContext& record)
{
    const bool enabled = record.Images.Ryss.HullStage.Get(HullStageCommand::Enable) != 0;
    record.Update(record.Images.Ryss.HullEnableRegister, RegisterLoadImmediateCommand::Value,
                  MaskedRegisterValue(kHullEnableBit, enabled ? kHullEnableBit : 0));
}

void BuildPatchTopology(SWelkStateProcessorContext& record)
{
    constexpr uint32_t kMaxControlPoints = 32;
    std::optional<PrimitiveTopology> topology;
    if (record.HullShader) {
        const uint32_t points = record.HullShader->Description().InputControlPointCount;
        if (points == 0 || points > kMaxControlPoints) {
            return;
        }
        topology = PatchListTopology(points);
    }
    if (record.Derived.PatchTopology != topology) {
        record.Derived.PatchTopology = topology;
        record.Dirty.Mark(BufferImageDirty::PatchTopology);
    }
}

Status BuildWelkUrbAllocation(SWelkStateProcessorContext& record, const SKernelDescription* vertexKernel,
                              const SKernelDescription* geometryKernel)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    const uint32_t unitsPerRow = hardware.Platform.UrbRowSize / hardware.Platform.UrbUnitSize;
    const uint32_t rows = hardware.Platform.UrbSize / hardware.Platform.UrbRowSize;
    const bool hasGeometry = record.Derived.Presence.Bound[ShaderStage::Geometry];
    if ((record.VertexShader && !vertexKernel) || (hasGeometry && !geometryKernel)) {
        return Status::Failed;
    }

    const uint32_t vertexSize =
        std::max(record.VertexShader ? Plinth::DivideRoundingUp(vertexKernel->UrbEntrySize, unitsPerRow)
                                     : Plinth::DivideRoundingUp(record.Derived.VertexElementCount, kElementsPerUrbRow),
                 hardware.VertexUrb.EntrySize.Min);
    const uint32_t geometrySize = hasGeometry
                                      ? std::max(Plinth::DivideRoundingUp(geometryKernel->UrbEntrySize, unitsPerRow),
                                                 hardware.GeometryUrb.EntrySize.Min)
                                      : hardware.GeometryUrb.EntrySize.Min;

    const uint32_t vertexEntries = std::min(rows / (vertexSize + (hasGeometry ? geometrySize : 0)), kMaxUrbEntries);
    const uint32_t geometryEntries = hasGeometry ? vertexEntries : 0;
    const uint32_t vertexRows = std::clamp(vertexEntries * vertexSize, hardware.VertexUrb.Entries.Min * vertexSize,
                                           hardware.VertexUrb.Entries.Max * vertexSize);
    const uint32_t geometryRows =
        std::min(geometryEntries * geometrySize, hardware.GeometryUrb.Entries.Max * geometrySize);

    SetUrbEntries(record, hardware.VertexUrb, WelkUrbCommand::VertexEntries, WelkUrbCommand::VertexSizeMinusOne,
                  vertexRows / vertexSize, vertexSize);
    SetUrbEntries(record, hardware.GeometryUrb, WelkUrbCommand::GeometryEntries, WelkUrbCommand::GeometrySizeMinusOne,
                  geometryRows / geometrySize, geometrySize);
    return Status::Success;
}

namespace {

struct SPushConstantShare {
    uint32_t SizeKiB = 0;
    uint32_t OffsetKiB = 0;
};

// The largest offset or size that the allocation commands take.
constexpr uint32_t kPushConstantLimitKiB = 15;
constexpr PipelinePosition kPushConstantOrder[] = {PipelinePosition::Vertex, PipelinePosition::Geometry,
                                                   PipelinePosition::Pixel, PipelinePosition::Hull,
                                                   PipelinePosition::Domain};

// By the number of bound stages less one, the shares in the order above.
constexpr std::array<std::array<SPushConstantShare, 5>, 5> kPushConstantShares = {{
    {{{15, 0}}},
    {{{8, 0}, {8, 8}}},
    {{{6, 0}, {5, 6}, {5, 11}}},
    {{{4, 0}, {4, 4}, {4, 8}, {4, 12}}},
    {{{4, 0}, {3, 4}, {3, 7}, {3, 10}, {3, 13}}},
}};

void SetPushConstantAllocation(SWelkStateProcessorContext& record, PipelinePosition stage, SPushConstantShare share)
{
    if (share.SizeKiB > kPushConstantLimitKiB || share.OffsetKiB > kPushConstantLimitKiB) {
        return;
    }
    const auto index = static_cast<uint32_t>(stage);
    PushConstantAllocationCommand& image = record.Images.Ryss.PushConstantAllocations[index];
    const auto dirtyBit = Nth(BufferImageDirty::PushConstantAllocations, index);
    record.Update(image, image.SizeKiB, share.SizeKiB, dirtyBit);
    record.Update(image, image.OffsetKiB, share.OffsetKiB, dirtyBit);
}

bool IsStageBound(const SWelkStateProcessorContext& record, PipelinePosition stage)
{
    switch (stage) {
    case PipelinePosition::Vertex:
        return true;
    case PipelinePosition::Hull:
        return record.HullShader != nullptr;
    case PipelinePosition::Domain:
        return record.DomainShader != nullptr;
    case PipelinePosition::Geometry:
        return record.GeometryShader != nullptr;
    case PipelinePosition::Pixel:
        return record.PixelShader != nullptr;
    }
    return false;
}

} // namespace

void BuildRyssPushConstantPartition(SWelkStateProcessorContext& record)
{
    const auto bound = static_cast<uint32_t>(
        std::ranges::count_if(kPushConstantOrder, [&](PipelinePosition stage) { return IsStageBound(record, stage); }));
    const std::array<SPushConstantShare, 5>& shares = kPushConstantShares[bound - 1];
    uint32_t next = 0;
    for (PipelinePosition stage : kPushConstantOrder) {
        SetPushConstantAllocation(record, stage, IsStageBound(record, stage) ? shares[next++] : SPushConstantShare{});
    }
}

} // namespace Orrin3D
