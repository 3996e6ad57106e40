#include "orrin3d/state/emission/stage_builders.h"

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "plinth/arithmetic.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// The largest scratch space that the stages of a context share.
constexpr uint32_t kScratchLimit = 2 * 1024 * 1024;
constexpr uint32_t kMaxUrbEntries = 256;
// Elements fetched for one vertex fit eight to a row.
constexpr uint32_t kElementsPerUrbRow = 8;

SCountRange ThreadRangeOf(const SHardwareDescription& hardware, ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return hardware.Platform.VertexThreads;
    case ShaderStage::Geometry:
        return hardware.Platform.GeometryThreads;
    default:
        return hardware.Platform.PixelThreads;
    }
}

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

} // namespace

void BuildClipStage(SWelkStateProcessorContext& record)
{
    auto& clip = record.Images.Clip;
    const auto set = [&](SField field, auto value) { record.Update(clip, field, value); };
    SClipMode mode = GetClipMode(record);
    if (!IsRasterizationNeeded(record)) {
        set(ClipCommand::StatisticsEnable, false);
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
}

void BuildSetupAttributes(SWelkStateProcessorContext& record, const SKernelDescription* pixelKernel)
{
    // The vertex header takes one row, or two where the last geometry stage also writes clip or cull distances; the
    // attributes follow it.
    const CShader* last = record.GeometryShader ? static_cast<const CShader*>(record.GeometryShader)
                          : record.DomainShader ? static_cast<const CShader*>(record.DomainShader)
                                                : static_cast<const CShader*>(record.VertexShader);
    const uint32_t readOffset = last && last->Declarations().WritesClipOrCullDistance ? 2 : 1;
    const uint32_t attributes = pixelKernel ? pixelKernel->Pixel.AttributeCount : 1;
    record.VisitImages([&](auto& images) {
        auto& setup = images.AttributeSetupImage();
        record.Update(setup, setup.UrbReadOffset, readOffset);
        record.Update(setup, setup.OutputCount, attributes);
        record.Update(setup, setup.UrbReadLength, Plinth::DivideRoundingUp(std::max(attributes, 1u), 2u));
        record.Update(setup, setup.ConstantInterpolationMask,
                      pixelKernel ? pixelKernel->Pixel.ConstantInterpolationMask : 0);
    });
    if (!record.Environment->IsRyss()) {
        auto& dispatch = record.Images.Welk.PixelDispatch;
        record.Update(dispatch, dispatch.InputCount, attributes);
    }
}

uint32_t GetStageThreadLimit(SCountRange threads, uint32_t scratchSize)
{
    if (scratchSize == 0) {
        return threads.Max;
    }
    return std::max(threads.Min, std::min(threads.Max, kScratchLimit / scratchSize));
}

void BuildStageThreads(SWelkStateProcessorContext& record, ShaderStage stage, const SKernelDescription* kernel)
{
    const uint32_t threads =
        GetStageThreadLimit(ThreadRangeOf(record.Environment->Hardware, stage), kernel ? kernel->ScratchSize : 0);
    record.Derived.MaxThreads[stage] = threads;
    const auto set = [&](auto& image) { record.Update(image, image.MaxThreadsMinusOne, threads - 1); };
    switch (stage) {
    case ShaderStage::Vertex:
        return set(record.Images.VertexStage);
    case ShaderStage::Geometry:
        return record.VisitImages([&](auto& images) { set(images.GeometryStage); });
    default:
        return record.VisitImages([&](auto& images) { set(images.PixelStageImage()); });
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
