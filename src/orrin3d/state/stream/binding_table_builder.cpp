#include "orrin3d/state/stream/binding_table_builder.h"

#include "orrin3d/hardware/format_attributes.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>
#include <span>

namespace Orrin3D {
namespace {

using Platform::Workaround;

bool IsArray(ResourceDimension dimension)
{
    return dimension == ResourceDimension::Texture1DArray || dimension == ResourceDimension::Texture2DArray ||
           dimension == ResourceDimension::CubeArray;
}

// Calls `write` for the declared slots or, when the shader chooses its slot at run time, for all that can hold a view.
Status ForSlots(const CShaderFiniteDecl& declared, bool isIndexed, uint32_t usedCount, auto write)
{
    if (isIndexed) {
        for (uint32_t slot = 0; slot < usedCount; ++slot) {
            RETURN_IF_FAILED(write(slot));
        }
    } else {
        for (uint32_t slot : declared) {
            RETURN_IF_FAILED(write(slot));
        }
    }
    return Status::Success;
}

// The kind of view that a declaration of `declared` reads.
ResourceKind DeclaredKind(const SShaderResourceDeclType& declared)
{
    switch (declared.Dimension) {
    case ResourceDimension::Buffer:
        return declared.ReturnType == ResourceReturnType::Raw          ? ResourceKind::RawBuffer
               : declared.ReturnType == ResourceReturnType::Structured ? ResourceKind::StructuredBuffer
                                                                       : ResourceKind::Buffer;
    case ResourceDimension::Texture1D:
    case ResourceDimension::Texture1DArray:
        return ResourceKind::Surface1D;
    case ResourceDimension::Texture2D:
    case ResourceDimension::Texture2DArray:
        return ResourceKind::Surface2D;
    case ResourceDimension::Texture3D:
        return ResourceKind::Surface3D;
    case ResourceDimension::Cube:
    case ResourceDimension::CubeArray:
        return ResourceKind::SurfaceCube;
    case ResourceDimension::Unknown:
        break;
    }
    return ResourceKind::None;
}

// Whether the program samples or gathers the view in `slot` through any of its samplers.
bool IsSampled(const CShader& shader, uint32_t slot)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    return slot < kShaderResourceCount &&
           std::ranges::any_of(analysis.SampledResources, [&](const auto& views) { return views[slot]; });
}

// Whether `view` can serve the declaration of `slot`. A view of another kind than the program declares reads an
// undefined result (Direct3D 11.3, 22.3.12, 22.3.47), but the processor's messages are not defined on every kind of
// surface: a sampler message cannot read a raw or structured buffer, nor filter a buffer or a multisampled surface,
// nor load from a cube. Such a view is bound as the null surface, which reads zeros to every message, as an empty slot
// does.
bool ServesDeclaration(const CShader& shader, uint32_t slot, const CSurfaceState& view)
{
    const SShaderResourceDeclType* declared = shader.Bindings().Resources.Find(slot);
    if (!declared || declared->Dimension == ResourceDimension::Unknown) {
        return true;
    }
    if (view.GetKind() != DeclaredKind(*declared)) {
        return false;
    }
    const CSurfaceResource* surface = AsSurface(view.GetResource());
    return !surface || surface->GetSampleCount() <= 1 || !IsSampled(shader, slot);
}

} // namespace

CBindingTableBuilder::CBindingTableBuilder(SWelkStateProcessorContext& record, CPrivateResourceManager& resources,
                                           CStateArea& area, CZeroTexels& zeros, ShaderStage stage,
                                           const SBindingLayout& layout, std::optional<SListing> listing)
    : m_Record(record), m_Environment(*record.Environment), m_Resources(resources), m_Area(area), m_Zeros(zeros),
      m_Stage(stage), m_Layout(layout), m_Listing(listing)
{
}

Status CBindingTableBuilder::Write(uint32_t& offset)
{
    offset = 0;
    if (m_Layout.EntryCount == 0) {
        return Status::Success;
    }
    m_EntryCount = m_Layout.Entry(0, m_Layout.EntryCount - 1) + 1;
    // Welk's vertex table has its resources last and names all that are bound, so that it outlasts a change of shader.
    if (!IsRyss() && m_Stage == ShaderStage::Vertex) {
        m_EntryCount = std::max(m_EntryCount, m_Layout.FirstResource + m_Record.Stages[m_Stage].Resources.UsedCount);
    }
    const CShader* shader = m_Record.GetShader(m_Stage);
    if (m_EntryCount > m_Entries.size() || (m_Stage == ShaderStage::Pixel && !shader)) {
        return Status::Failed;
    }
    if (!IsRyss() && m_Stage == ShaderStage::Vertex) {
        m_Record.Derived.VertexTableMeasuresApart = shader && shader->Bindings().MeasuringViewCount != 0;
    }
    std::fill_n(m_Entries.begin(), m_EntryCount, m_Area.GetNullSurfaceOffset());

    if (shader) {
        RETURN_IF_FAILED(WriteShaderSurfaces(*shader));
    }
    if (m_Stage == ShaderStage::Pixel) {
        NoteMultisampledTextures(*shader);
        RETURN_IF_FAILED(WriteRenderTargets(*m_Record.PixelShader));
    }
    if (m_Stage == ShaderStage::Geometry && !IsRyss() && m_Record.GeometryStreamOutput) {
        RETURN_IF_FAILED(WriteStreamOutputSurfaces(*m_Record.GeometryStreamOutput));
        RETURN_IF_FAILED(WriteStreamOutputCounters(*m_Record.GeometryStreamOutput));
    }
    return m_Area.AddBindingTable({m_Entries.data(), m_EntryCount}, offset);
}

Status CBindingTableBuilder::WriteShaderSurfaces(const CShader& shader)
{
    const SShaderBindings& declared = shader.Bindings();
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    const SStageBindings& bound = m_Record.Stages[m_Stage];
    const bool allViews = IsRyss() ? analysis.IndexesResources : m_Stage == ShaderStage::Vertex;
    const bool allBuffers = IsRyss() ? analysis.IndexesConstantBuffers : m_Stage == ShaderStage::Vertex;
    RETURN_IF_FAILED(ForSlots(declared.Resources, allViews, bound.Resources.UsedCount,
                              [&](uint32_t slot) { return WriteResourceView(shader, slot); }));
    // Welk's vertex table names the bound views alone, and the registers of the program's size queries may lie past
    // them.
    if (!IsRyss() && allViews) {
        for (const SMeasuringView& measuring : std::span(declared.MeasuringViews).first(declared.MeasuringViewCount)) {
            if (measuring.Register >= bound.Resources.UsedCount) {
                RETURN_IF_FAILED(WriteResourceView(shader, measuring.Register));
            }
        }
    }
    RETURN_IF_FAILED(ForSlots(declared.ConstantBuffers, allBuffers, bound.ConstantBuffers.UsedCount,
                              [&](uint32_t slot) { return WriteConstantBuffer(slot); }));
    if (!IsRyss()) {
        return Status::Success;
    }

    if (m_Stage == ShaderStage::Pixel || m_Stage == ShaderStage::Compute) {
        const auto& views = m_Stage == ShaderStage::Pixel ? m_Record.PixelUavs : m_Record.ComputeUavs;
        for (uint32_t slot : declared.UnorderedAccessViews) {
            m_Record.Derived.Presence.UsesUnorderedAccess = true;
            RETURN_IF_FAILED(WriteUnorderedAccessView(views[slot], m_Layout.FirstUnorderedAccess, slot,
                                                      declared.UnorderedAccessViews.Find(slot)));
        }
    }
    return declared.DefaultResource.IsEmpty()
               ? Status::Success
               : WriteUnorderedAccessView(m_Record.CounterView, m_Layout.FirstTraceBuffer, 0);
}

Status CBindingTableBuilder::ReferenceSurfaceResource(CResource& resource, SurfaceTag& tag)
{
    const auto reference = [&](CResource& memory, SField field) {
        const uint32_t index = m_Resources.AddToAllocationList(memory, resource.GetBoundAccess());
        tag.Set(field, index);
        return index != 0 ? Status::Success : Status::NoCommandSpace;
    };
    RETURN_IF_FAILED(reference(resource, SurfaceTag::AllocationIndex));

    const SColorAuxiliaryRecord* auxiliary = resource.GetColorAuxiliaryRecord();
    if (auxiliary && auxiliary->Surface && (auxiliary->Enabled || auxiliary->FastClearPending)) {
        return reference(*auxiliary->Surface, SurfaceTag::AuxAllocationIndex);
    }
    return Status::Success;
}

Status CBindingTableBuilder::SetEntry(uint32_t first, uint32_t number, CResource* resource, SSurfaceImage& image)
{
    const uint32_t entry = m_Layout.Entry(first, number);
    if (entry >= m_EntryCount) {
        return Status::Failed;
    }
    if (resource) {
        RETURN_IF_FAILED(ReferenceSurfaceResource(*resource, image.Tag));
    }
    return m_Area.AddSurface(image, m_Entries[entry]);
}

template <typename Surface, typename... Arguments>
Status CBindingTableBuilder::SetListedEntry(uint32_t first, uint32_t number, CResource& resource, SSurfaceImage& image,
                                            Arguments&&... arguments)
{
    const uint32_t entry = m_Layout.Entry(first, number);
    if (entry >= m_EntryCount) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(ReferenceSurfaceResource(resource, image.Tag));
    uint32_t record = 0;
    RETURN_IF_FAILED(m_Area.AddOwnSurface(image, m_Entries[entry], record));
    Plinth::CRef<Surface> surface;
    RETURN_IF_FAILED(CreateObject<Surface>(surface, std::forward<Arguments>(arguments)..., record));
    return m_Listing->Surfaces.Add(m_Listing->Transport, std::move(surface));
}

Status CBindingTableBuilder::WriteResourceView(const CShader& shader, uint32_t slot)
{
    // A register of the program's size and level-of-detail queries names the view that they measure, as it is.
    const SMeasuringView* measuring = FindMeasuringView(shader.Bindings(), slot);
    CSurfaceState* view = m_Record.Stages[m_Stage].Resources.Slots[measuring ? measuring->View : slot];
    if (!view || !ServesDeclaration(shader, measuring ? measuring->View : slot, *view)) {
        return Status::Success;
    }
    // A view of a float depth's stencil reads it where it was merged for shaders, beside the depth rather than in it.
    const SDepthAuxiliaryRecord* depth =
        view->GetFormat() == DriverFormat::X32_G8X24_UINT ? GetDepthAuxRecord(view) : nullptr;
    Plinth::CRef<CSurfaceState> stencil;
    if (depth && depth->StencilTexture) {
        RETURN_IF_FAILED(CSurfaceState::CreateForResource(*view, depth->StencilTexture.Get(), stencil));
        view = stencil.Get();
    }
    SSurfaceImage image = BuildSurfaceImage(m_Environment, *view);
    if (IsRyss()) {
        image.State.Set(SurfaceStateWords::CacheControl, kFullyCached);
        if (const SShaderResourceDeclType* declaration = shader.Bindings().Resources.Find(slot)) {
            image.State.Set(RyssSurfaceFields::IsArray, IsArray(declaration->Dimension));
        }
        // A list reads the resource's clamp as it is when the list runs (Direct3D 11.3, 5.8.2, 6.3.5), which a clamp
        // recorded in the list, or one that the device set after the recording, may have changed.
        CSurfaceResource* surface = AsSurface(view->GetResource());
        if (m_Listing && surface && (view->GetFlags() & ViewFlag::ResourceClamp) != 0) {
            return SetListedEntry<CListedClampedSurface>(m_Layout.FirstResource, slot, *view->GetResource(), image,
                                                         *surface);
        }
    } else if ((view->GetFlags() & ViewFlag::ResourceClamp) != 0 && SamplesOnly(shader, slot)) {
        return WriteSampledOnlyView(shader, slot, *view, image);
    }
    return SetEntry(m_Layout.FirstResource, slot, view->GetResource(), image);
}

// Welk samples a view that the resource's clamp leaves without levels through a surface of one zero texel (see
// emptied_views.h); a list decides between the two when it runs, by the clamp that the resource then has (Direct3D
// 11.3, 5.8.2, 5.8.5).
Status CBindingTableBuilder::WriteSampledOnlyView(const CShader& shader, uint32_t slot, CSurfaceState& view,
                                                  SSurfaceImage& image)
{
    const bool empty = SamplesZerosInPlaceOf(m_Record, m_Stage, shader, slot);
    if (!m_Listing && !empty) {
        return SetEntry(m_Layout.FirstResource, slot, view.GetResource(), image);
    }
    SSurfaceImage zeros = image;
    CResource* memory = nullptr;
    RETURN_IF_FAILED(m_Zeros.Describe(m_Resources, view.GetFormat(), zeros, memory));
    if (!m_Listing) {
        return SetEntry(m_Layout.FirstResource, slot, memory, zeros);
    }
    // Both are on the batch's allocation list; the entry is written again at each submission.
    RETURN_IF_FAILED(ReferenceSurfaceResource(*memory, zeros.Tag));
    return SetListedEntry<CListedEmptiableSurface>(m_Layout.FirstResource, slot, *view.GetResource(), image, view,
                                                   image, zeros);
}

void CBindingTableBuilder::NoteMultisampledTextures(const CShader& shader)
{
    if (IsRyss()) {
        return;
    }
    const auto isMultisampled = [&](uint32_t slot) {
        const SMeasuringView* measuring = FindMeasuringView(shader.Bindings(), slot);
        const CSurfaceState* view = m_Record.Stages[m_Stage].Resources.Slots[measuring ? measuring->View : slot];
        const CSurfaceResource* surface = view ? AsSurface(view->GetResource()) : nullptr;
        return surface && surface->GetSampleCount() > 1;
    };
    m_Record.SetMultisampledTextureRegister(m_Environment.Has(Workaround::AnnounceMultisampledTextures) &&
                                            std::ranges::any_of(shader.Bindings().Resources, isMultisampled));
}

Status CBindingTableBuilder::WriteConstantBuffer(uint32_t slot)
{
    CConstantBufferState* view = m_Record.Stages[m_Stage].ConstantBuffers.Slots[slot];
    if (!view || !view->GetResource() || view->GetWindow(m_Stage).ConstantCount == 0) {
        return Status::Success;
    }
    const CConstantBufferState::SStageWindow& window = view->GetWindow(m_Stage);
    SSurfaceImage image = BuildSurfaceImage(m_Environment, *view);
    SetBufferRange(m_Environment, image, view->GetOffset() + window.Offset, CConstantBufferState::kConstantSize,
                   window.ConstantCount);
    // Memory that the recording gave the buffer holds what the recording wrote, which its draws read as recorded.
    if (m_Listing && !view->GetResource()->IsClone()) {
        return SetListedEntry<CListedConstantSurface>(m_Layout.FirstConstantBuffer, slot, *view->GetResource(), image,
                                                      *view, window.Offset);
    }
    return SetEntry(m_Layout.FirstConstantBuffer, slot, view->GetResource(), image);
}

// The view is described in the target form, as a render target is: typed reads and writes take their level from the
// level field that only that form fills, and in the sampled form would reach level 0 whatever level the view names.
// A view of a texture has no counter, and its second entry answers the shader's size queries instead (see
// SizeQueryImage).
Status CBindingTableBuilder::WriteUnorderedAccessView(const CSurfaceState* view, uint32_t first, uint32_t number,
                                                      const SShaderResourceDeclType* declaration)
{
    const bool isStructured = view && view->GetKind() == ResourceKind::StructuredBuffer;
    const CSurfaceState* counter =
        isStructured ? static_cast<const CStructuredBufferState*>(view)->GetCounterView() : nullptr;
    uint32_t entry = 2 * number;
    for (const CSurfaceState* surface : {view, counter}) {
        if (surface) {
            SSurfaceImage image = BuildSurfaceImage(m_Environment, *surface, {SurfaceForm::Target});
            image.State.Set(SurfaceStateWords::CacheControl, kFullyCached);
            if (declaration && surface == view) {
                image.State.Set(RyssSurfaceFields::IsArray, IsArray(declaration->Dimension));
            }
            RETURN_IF_FAILED(SetEntry(first, entry, surface->GetResource(), image));
        }
        ++entry;
    }
    if (const CImageState* image = AsImageState(view); image && view->GetResource()) {
        SSurfaceImage sizes = SizeQueryImage(*image, declaration);
        return SetEntry(first, 2 * number + 1, view->GetResource(), sizes);
    }
    return Status::Success;
}

// Direct3D sizes an unordered-access view by the view alone: the width and height of its one level, its slices (a
// volume's depth slices), and one level (Direct3D 11.3, 22.4.14). The target form answers a size query with the
// resource's level 0 and a level count of the view's level plus one, and a volume's full depth, so the query reads
// a description of the view in the sampled form, where the view's level is the first and the last: a volume's as an
// array of its depth slices, which only the query reads.
SSurfaceImage CBindingTableBuilder::SizeQueryImage(const CImageState& view, const SShaderResourceDeclType* declaration)
{
    const bool isVolume = view.GetKind() == ResourceKind::Surface3D;
    const SImageViewDescription description = {.Format = view.GetFormat(), .Range = view.GetRange()};
    const CImageState sized(isVolume ? ResourceKind::Surface2D : view.GetKind(), description, view.GetResource());
    SSurfaceImage image = BuildSurfaceImage(m_Environment, sized, {SurfaceForm::Sampled});
    image.State.Set(RyssSurfaceFields::IsArray, isVolume || (declaration && IsArray(declaration->Dimension)));
    return image;
}

// A shader without colour outputs still ends with a write to its first target.
Status CBindingTableBuilder::WriteRenderTargets(const CPixelShader& shader)
{
    const auto& outputs = shader.Description().RenderTargetOutputs;
    for (uint32_t output = 0; output < outputs.size(); ++output) {
        const uint32_t target = outputs[output].Target;
        RETURN_IF_FAILED(WritesRenderTarget(m_Record, output, &shader)
                             ? WriteRenderTarget(output, target, *m_Record.RenderTargets[target])
                             : WriteNullRenderTarget(output));
    }
    if (outputs.empty()) {
        RETURN_IF_FAILED(WriteNullRenderTarget(0));
    }
    return WriteRasterizer();
}

// The rasterizer takes its sample count and pattern from the first target that an output reaches, or else from the
// depth buffer, so its entry describes that view, which the sampler's sample queries alone read: a target's in the
// target form, as its own entry has it, the depth buffer's in the sampled form. With neither it stays null, and the
// program counts the single sample that the rasterizer then has (Direct3D 11.3, 3.5.6.4, 22.4.21).
Status CBindingTableBuilder::WriteRasterizer()
{
    const CSurfaceState* view = GetMultisampleSourceView(m_Record);
    if (m_Layout.Rasterizer == 0 || !view) {
        return Status::Success;
    }
    const bool isDepth = view == m_Record.DepthStencil;
    SSurfaceImage image =
        BuildSurfaceImage(m_Environment, *view, {isDepth ? SurfaceForm::Sampled : SurfaceForm::Target});
    return SetEntry(m_Layout.Rasterizer, 0, view->GetResource(), image);
}

Status CBindingTableBuilder::WriteRenderTarget(uint32_t output, uint32_t target, CSurfaceState& view)
{
    CResource* resource = view.GetResource();
    const SurfaceFormat format = GetSurfaceFormat(view.GetFormat(), SurfaceForm::Target);
    if (!resource || (m_Record.SurfaceMode == SurfaceStateMode::Normal &&
                      !GetFormatAttributes(m_Environment.Adapter.Platform.Generation, format).CanBeTarget)) {
        return Status::Failed;
    }
    resource->Tracker().Kind = BindingKind::Target;

    // The auxiliary surface cannot follow a geometry shader from slice to slice on some adapters.
    const bool withoutAuxiliary = m_Environment.Has(Workaround::NoAuxiliaryWithArrayIndexOutput) &&
                                  m_Record.GeometryShader &&
                                  m_Record.GeometryShader->Declarations().WritesRenderTargetArrayIndex;
    SSurfaceImage image = BuildSurfaceImage(
        m_Environment, view, {SurfaceForm::Target, m_Record.SurfaceMode, m_Record.OverrideFormat, withoutAuxiliary});
    if (!IsRyss()) {
        image.State.Set(SurfaceStateWords::CacheControl, !m_Record.Images.Blend[target].Get(BlendEntry::BlendEnable));
    }
    if (output == 0) {
        m_Record.SetTilingRegister(resource->GetTiling());
    }
    return SetEntry(m_Layout.FirstRenderTarget, output, resource, image);
}

Status CBindingTableBuilder::WriteNullRenderTarget(uint32_t output)
{
    SSurfaceImage image = NullSurfaceImage(m_Environment);
    if (m_Record.DepthStencil) {
        RETURN_IF_FAILED(BuildNullTargetImage(m_Environment, *m_Record.DepthStencil, image));
    }
    return SetEntry(m_Layout.FirstRenderTarget, output, nullptr, image);
}

// The Welk kernel writes each element through a surface of its own. Several buffers hold one element each; a single
// one holds whole vertices.
Status CBindingTableBuilder::WriteStreamOutputSurfaces(const CStreamOutput& declaration)
{
    static constexpr DriverFormat kFormats[] = {DriverFormat::R32_FLOAT, DriverFormat::R32G32_FLOAT,
                                                DriverFormat::R32G32B32_FLOAT, DriverFormat::R32G32B32A32_FLOAT};
    const bool isPacked = declaration.UsesOnlyBuffer0(false);
    uint32_t nextOffset = 0;
    uint32_t nextNumber = 0;
    for (const SStreamOutputDeclaration& element : declaration.GetEntries()) {
        const auto componentCount = static_cast<uint32_t>(std::popcount(element.Mask & 0xFu));
        const uint32_t size = componentCount * uint32_t{sizeof(float)};
        const uint32_t offsetInVertex = std::exchange(nextOffset, isPacked ? nextOffset + size : 0);
        if (element.IsGap()) {
            continue;
        }
        const uint32_t number = nextNumber++;
        const SStreamOutputTarget& target = m_Record.StreamOutTargets[element.Buffer];
        CStreamBufferResource* buffer = target.Buffer ? AsStreamBuffer(target.Buffer->GetResource()) : nullptr;
        const uint32_t stride = isPacked ? declaration.GetStride(0) : size;
        if (!buffer || size == 0 || stride == 0 || buffer->GetByteWidth() < stride) {
            continue;
        }

        // An append in a list starts where the list finds the buffer when it runs.
        CListedStreamPlacement* placement = m_Record.ListsStreamOutput ? target.Placement.Get() : nullptr;
        const bool listed = m_Listing && placement && target.Offset == kAppendOffset;
        const uint32_t start = target.Offset != kAppendOffset ? target.Offset
                               : m_Record.ListsStreamOutput   ? 0
                                                              : buffer->Fill().StartOffset;
        SSurfaceImage image = BuildSurfaceImage(m_Environment, *target.Buffer);
        image.State.Set(SurfaceStateWords::Format,
                        GetSurfaceFormat(kFormats[componentCount - 1], SurfaceForm::Sampled));
        SetBufferRange(m_Environment, image, target.Buffer->GetOffset() + start + offsetInVertex, stride,
                       buffer->GetByteWidth() / stride);
        if (listed) {
            RETURN_IF_FAILED(SetListedEntry<CListedStreamSurface>(m_Layout.FirstStreamElement, number, *buffer, image,
                                                                  *target.Buffer, *placement, offsetInVertex));
            continue;
        }
        RETURN_IF_FAILED(SetEntry(m_Layout.FirstStreamElement, number, buffer, image));
    }
    return Status::Success;
}

Status CBindingTableBuilder::WriteStreamOutputCounters(const CStreamOutput& declaration)
{
    uint32_t number = 0;
    for (uint32_t buffer = 0; buffer < kStreamOutputTargetCount; ++buffer) {
        if (!declaration.IsBufferUsed(buffer)) {
            continue;
        }
        if (const CBufferState* counters = m_Record.StreamOutTargets[buffer].Counters.Get()) {
            SSurfaceImage image = BuildSurfaceImage(m_Environment, *counters);
            RETURN_IF_FAILED(SetEntry(m_Layout.FirstStreamCounter, number, counters->GetResource(), image));
        }
        ++number;
    }
    return Status::Success;
}

} // namespace Orrin3D
