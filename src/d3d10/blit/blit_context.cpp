/*
 * Draws blits through the device's own 3D pipeline, with a separate context record so that the
 * application's state stays untouched. Initialize creates the samplers and the record and writes
 * the fixed state into it once. For a blit, a CBlitScope selects that record, BindPass sets views
 * and shaders, Draw submits the vertices, and the scope's end unbinds the views and selects the
 * working context again. The setters act on whichever context is selected, so binding and drawing
 * belong inside a scope. Views and shaders are registered with the state processor when acquired
 * and handed back to it when released.
 */
#include "d3d10/blit/blit_context.h"

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/draw/primitive_processor.h"
#include "orrin3d/context/streams/vertex_fetch_stream.h"
#include "orrin3d/transport/buffer_state.h"

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::ShaderStage;
using Orrin3D::Status;

// The one vertex buffer slot in use: the vertex elements, the step rate and the vertex data in
// Draw must all name the same slot.
constexpr uint32_t kVertexSlot = 0;
// What every blit records in the two setup words.
constexpr uint32_t kBlitSetupValue = 5;

// Describes a view of the whole resource, from mip 0 and slice 0 to the last of each; callers then
// narrow the range. Width and height are those of subresource 0, even when a caller later picks a
// smaller mip. The scaled width is cut to a whole number: 5 elements at a scale of 0.5 give 2.
Orrin3D::SImageViewDescription ViewOf(const CResource& resource, DriverFormat format, float widthScale)
{
    Orrin3D::SImageViewDescription view = {.Format = format};
    view.Range.Width =
        static_cast<uint32_t>(static_cast<float>(resource.GetSubresourceWidthInElements(0)) * widthScale);
    view.Range.Height = resource.GetSubresourceHeightInElements(0);
    view.Range.LastMip = resource.Description().MipCount - 1;
    view.Range.LastSlice = resource.Description().ArraySize - 1;
    return view;
}

} // namespace

// Also runs after an Initialize that failed halfway, so the record and each slot are tested before
// they are given back.
CBltContext::~CBltContext()
{
    if (m_Record) {
        State().DestroyContext(m_Record);
    }
    for (CRef<Orrin3D::CPixelShader>& program : m_Programs) {
        if (program) {
            State().ReleaseShader(std::move(program));
        }
    }
    for (CRef<Orrin3D::CGeometryShader>& program : m_SlicePrograms) {
        if (program) {
            State().ReleaseShader(std::move(program));
        }
    }
    for (CRef<Orrin3D::CSamplerState>& sampler : m_Samplers) {
        if (sampler) {
            State().ReleaseSampler(std::move(sampler));
        }
    }
}

Orrin3D::CPublicStateProcessor& CBltContext::State() const
{
    return m_Device.State();
}

// On false, whatever was already created stays in the members for the destructor to release. Both
// failures return before SelectContext, so the working context is still the selected one.
bool CBltContext::Initialize(std::span<const BlitFilter> samplers, const SBlitSetup& setup)
{
    for (BlitFilter filter : samplers) {
        if (!CreateSampler(filter)) {
            return false;
        }
    }
    // The samplers must exist by now, because RecordFixedState binds them into the new record.
    m_Record = State().CreateContext();
    if (!m_Record) {
        return false;
    }
    State().SelectContext(*m_Record);
    RecordFixedState(setup);
    // Without this, the state that the application sets next would land in the blit record.
    State().SelectContext(State().GetWorkingContext());
    return true;
}

// Clamped at every edge and without mip levels: a blit reads exactly the level that its view starts at.
bool CBltContext::CreateSampler(BlitFilter filter)
{
    CRef<Orrin3D::CSamplerState> sampler;
    if (Failed(Orrin3D::CSamplerState::Create(Orrin3D::SamplerUsage::Fixed, sampler))) {
        return false;
    }
    Orrin3D::SSamplerDescription& description = sampler->EditDescription();
    description.AddressU = description.AddressV = description.AddressW = Orrin3D::TextureAddressMode::Clamp;
    const auto texels = filter == BlitFilter::Linear ? Orrin3D::TextureFilter::Linear : Orrin3D::TextureFilter::Point;
    description.MinFilter = description.MagFilter = texels;
    description.Mip = Orrin3D::MipFilter::None;
    description.MaxAnisotropy = 1;
    // The reference that AcquireSampler returns is the one to keep and later release; the local
    // one only carries the description to it.
    CRef<Orrin3D::CSamplerState> acquired = State().AcquireSampler(sampler.Get());
    if (!acquired) {
        return false;
    }
    // The sampler is already acquired here, so a full table has to hand it back before failing.
    if (m_SamplerCount == m_Samplers.size()) {
        State().ReleaseSampler(std::move(acquired));
        return false;
    }
    // The position in the array becomes the pixel shader's sampler slot, so the order of the
    // filters given to Initialize decides which slot each one gets.
    m_Samplers[m_SamplerCount++] = std::move(acquired);
    return true;
}

// Nothing of the application's state may reach a blit: no blending, depth, stencil, stippling or scissor, positions in
// pixels of the render target, and the vertices' own elements.
void CBltContext::RecordFixedState(const SBlitSetup& setup)
{
    Orrin3D::CPublicStateProcessor& state = State();
    // The pipeline statistics count the application's work alone.
    state.Pipeline().BracketResourceUpload(false);
    Orrin3D::COutputMergerSetters output = state.OutputMerger();
    output.SetLogicOpEnable(false);
    output.SetAlphaTestEnable(false);
    output.SetAlphaToCoverageEnable(false);
    output.SetBlendEnable(0, false);
    output.SetDitherEnable(false);
    output.SetColorWritesEnabled(true);
    output.SetSetupValue10(kBlitSetupValue);
    output.SetSetupValue11(kBlitSetupValue);
    output.SetDepthWriteEnable(false);
    output.SetDepthTestEnable(false);
    output.SetTwoSidedStencilEnable(false);
    output.SetIndependentAlphaBlendEnable(0, false);
    output.SetStencilWriteEnable(false);
    output.SetStencilTestEnable(false);
    output.SetPostBlendClamp(0, true);
    output.SetPreBlendClamp(0, true);
    output.SetClampRange(Orrin3D::ColorClampRange::TargetFormat);
    // Only bit 0 is set, so the mask lets through sample 0 alone.
    output.SetSampleMask(1);

    Orrin3D::CRasterizerSetters raster = state.Rasterizer();
    raster.SetCullMode(setup.Cull);
    raster.SetFrontCounterClockwise(false);
    raster.SetDepthBiasEnable(false);
    if (setup.SetsDepthBias) {
        raster.SetDepthBias(0.0f);
        raster.SetSlopeScaledDepthBias(0.0f);
    }
    raster.SetLastPixelEnable(false);
    raster.SetAntialiasedLineEnable(false);
    raster.SetLineStippleEnable(false);
    raster.SetPolygonStippleEnable(false);
    raster.SetMultisampleEnable(false, false);
    raster.SetClipMode(Orrin3D::ClipMode::ScreenSpace);

    Orrin3D::CViewportSetters viewports = state.Viewports();
    viewports.SetDrawingRectangleOrigin(0, 0);
    viewports.SetScissorEnable(false);

    Orrin3D::CBindingSetters bindings = state.Bindings();
    for (uint32_t index = 0; index < m_SamplerCount; ++index) {
        (void)bindings.SetSampler(m_Samplers[index].Get(), ShaderStage::Pixel, index);
    }

    Orrin3D::CInputAssemblerSetters input = state.InputAssembler();
    input.SetPrimitiveTopology(Orrin3D::PrimitiveTopology::RectangleList);
    // The index in setup.Elements is also the vertex element's index, so the order of the setup
    // must match what the shaders read.
    for (uint32_t index = 0; index < setup.Elements.size(); ++index) {
        const SBlitVertexElement& element = setup.Elements[index];
        input.SetVertexElement(index, {.Kind = element.Kind,
                                       .Format = element.Format,
                                       .Slot = kVertexSlot,
                                       .Offset = element.Offset,
                                       .SemanticIndex = 0,
                                       .Valid = true});
    }
    input.SetVertexBufferInstancing(kVertexSlot, Orrin3D::InputClassification::PerVertex);
    input.SetVertexBufferStepRate(kVertexSlot, 0);
}

// Expects the blit record to be selected and a pass to be bound. The vertex data is detached from
// the slot on success and on failure alike, so the stream is not left with the caller's pointer.
// The result of detaching is dropped, and the caller gets the status of the draw itself.
Status CBltContext::Draw(const void* vertices, uint32_t stride, uint32_t count)
{
    Orrin3D::CContext& context = m_Device.GetContext();
    Orrin3D::CPublicPrimitiveProcessor& primitives = context.GetPrimitiveProcessor();
    primitives.SetParameters({.Indexed = false, .VertexCount = count});
    Orrin3D::CPrivateVertexFetchStream& stream = context.GetVertexFetchStream();
    Status status = stream.SetVertexData(kVertexSlot, vertices, stride, count);
    if (Succeeded(status)) {
        // The size comes from the same parameters that EmitDraw writes out, so SetParameters has
        // to come first.
        status = m_Device.Execute(Orrin3D::SubmissionMode::Graphics, primitives.GetDrawSize(),
                                  [&](Orrin3D::CCommandWriter& writer) {
                                      primitives.EmitDraw(writer);
                                      return Status::Success;
                                  });
        if (Succeeded(status)) {
            m_Device.CountDraw();
        }
    }
    (void)stream.SetVertexData(kVertexSlot, nullptr, 0, 0);
    return status;
}

// The view begins at the subresource's mip and slice and runs on to the resource's last ones.
// Since the samplers use no mip levels, a read takes the first mip of the view. Returns null on
// failure; a handle that was returned goes back through ReleaseSurfaceHandle.
CRef<Orrin3D::CSurfaceState> CBltContext::CreateSurfaceHandle(CResource& resource, uint32_t subresource,
                                                              DriverFormat format, float widthScale)
{
    const SResourceDescription& description = resource.Description();
    CRef<Orrin3D::CSurfaceState> state;
    // A buffer has no mips or slices: the view starts at element 0 and the subresource number
    // plays no part.
    if (description.IsBuffer()) {
        const auto width =
            static_cast<uint32_t>(static_cast<float>(resource.GetSubresourceWidthInElements(0)) * widthScale);
        if (Failed(Orrin3D::CBufferState::Create(format, 0, width, &resource.GetHardwareResource(), state))) {
            return nullptr;
        }
        return Register(std::move(state));
    }
    Orrin3D::SImageViewDescription view = ViewOf(resource, format, widthScale);
    view.Range.FirstMip = resource.GetMipLevel(subresource);
    view.Range.FirstSlice = resource.GetArraySlice(subresource);
    // The slices of a volume are its depth, not array slices: a depth of 8 gives the range 0 to 7.
    if (description.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
        view.Range.FirstSlice = 0;
        view.Range.LastSlice = resource.GetSubresourceDepth(0) - 1;
    }
    if (Failed(CreateImageState(description.Dimension, view, &resource.GetHardwareResource(), state))) {
        return nullptr;
    }
    return Register(std::move(state));
}

// Covers exactly one mip and the slices first to last, both included.
CRef<Orrin3D::CSurfaceState> CBltContext::CreateMipHandle(CResource& resource, uint32_t mip, uint32_t first,
                                                          uint32_t last, DriverFormat format, float widthScale)
{
    const SResourceDescription& description = resource.Description();
    Orrin3D::SImageViewDescription view = ViewOf(resource, format, widthScale);
    view.Range.FirstMip = view.Range.LastMip = mip;
    view.Range.FirstSlice = first;
    view.Range.LastSlice = last;
    // The faces of a cube lie as the slices of a 2D array do.
    const D3D10DDIRESOURCE_TYPE dimension =
        description.Dimension == D3D10DDIRESOURCE_TEXTURECUBE ? D3D10DDIRESOURCE_TEXTURE2D : description.Dimension;
    // A view that begins at slice 0 already starts where the resource does, so only a later first
    // slice needs moving.
    if (dimension == D3D10DDIRESOURCE_TEXTURE2D && first != 0 && description.SampleCount > 1 &&
        m_Device.GetAdapter().Has(Platform::Workaround::RebaseMultisampledSliceViews)) {
        StartAtSlice(resource, view);
    }
    CRef<Orrin3D::CSurfaceState> state;
    if (Failed(CreateImageState(dimension, view, &resource.GetHardwareResource(), state))) {
        return nullptr;
    }
    return Register(std::move(state));
}

// The processor loads from a multisampled array as if it began at its first slice, so such a view begins where its
// first slice lies instead, and its slices count from there.
void CBltContext::StartAtSlice(const CResource& resource, Orrin3D::SImageViewDescription& view)
{
    const Tallow::SSubresourceOffset offset =
        Tallow::ResourceInfoGetOffset(resource.GetLayout(), {.ArrayIndex = view.Range.FirstSlice});
    view.Offset = offset.RenderOffset;
    // The horizontal offset is turned from bytes into elements of the view's format: 256 bytes at
    // 32 bits per element give 256 * 8 / 32 = 64.
    view.Range.OffsetX = offset.X * 8 / Orrin3D::GetBitsPerElement(view.Format);
    view.Range.OffsetY = offset.Y;
    // LastSlice must be lowered while FirstSlice still holds its old value: slices 2 to 5 become 0
    // to 3.
    view.Range.LastSlice -= view.Range.FirstSlice;
    view.Range.FirstSlice = 0;
}

CRef<Orrin3D::CSurfaceState> CBltContext::CreateCubeHandle(CResource& resource, uint32_t mip, uint32_t firstFace,
                                                           DriverFormat format)
{
    constexpr uint32_t kFacesPerCube = 6;
    Orrin3D::SImageViewDescription view = ViewOf(resource, format, 1.0f);
    view.Range.FirstMip = view.Range.LastMip = mip;
    view.Range.FirstSlice = firstFace;
    // The range is inclusive: a first face of 6 gives slices 6 to 11.
    view.Range.LastSlice = firstFace + kFacesPerCube - 1;
    view.Range.FaceMask = Orrin3D::kAllCubeFaces;
    CRef<Orrin3D::CSurfaceState> state;
    if (Failed(Orrin3D::CSurfaceCubeState::Create(view, &resource.GetHardwareResource(), state))) {
        return nullptr;
    }
    return Register(std::move(state));
}

// The caller keeps the reference that the state processor returns, and the one passed in ends
// here. The result goes on unchecked, so callers of the Create functions must test for null.
CRef<Orrin3D::CSurfaceState> CBltContext::Register(CRef<Orrin3D::CSurfaceState> state)
{
    return State().AcquireResourceView(state.Get());
}

void CBltContext::ReleaseSurfaceHandle(CRef<Orrin3D::CSurfaceState>& handle)
{
    if (handle) {
        State().ReleaseResourceView(std::move(handle));
    }
}

// The returned pointer is borrowed; the slot holds the reference. Null means that the variant is
// out of range or that the shader could not be acquired.
Orrin3D::CPixelShader* CBltContext::StoreProgram(uint32_t variant, CRef<Orrin3D::CPixelShader> program)
{
    if (variant >= m_Programs.size()) {
        return nullptr;
    }
    CRef<Orrin3D::CPixelShader> acquired = State().AcquireShader(program.Get());
    if (!acquired) {
        return nullptr;
    }
    m_Programs[variant] = std::move(acquired);
    return m_Programs[variant].Get();
}

// Built at the first request and then kept in the kernel's slot. A failure leaves the slot empty,
// so the next call tries again. The kernel indexes the array unchecked.
Orrin3D::CGeometryShader* CBltContext::GetSliceProgram(Orrin3D::SliceKernel kernel)
{
    CRef<Orrin3D::CGeometryShader>& slot = m_SlicePrograms[static_cast<uint32_t>(kernel)];
    if (!slot) {
        CRef<Orrin3D::CGeometryShader> built;
        const uint32_t limit = GetGeometryVertexLimit();
        // The limit is tested first, so no kernel is built for a generation without one.
        if (limit == 0 || Failed(Orrin3D::BuildSliceKernel(State().GetHighestShaderLevel(), kernel, limit, built))) {
            return nullptr;
        }
        slot = State().AcquireShader(built.Get());
    }
    return slot.Get();
}

uint32_t CBltContext::GetGeometryVertexLimit() const
{
    // By the generation's code. The later step of Ryss keeps the limit of the first.
    struct SVertexLimit {
        uint32_t FirstCode, LastCode, Vertices;
    };
    // Both ends of a range count: code 8 gives 1024 vertices, code 9 gives 32.
    constexpr SVertexLimit kLimits[] = {{3, 6, 2048}, {7, 8, 1024}, {9, 10, 32}};
    const auto code = static_cast<uint32_t>(m_Device.GetAdapter().Platform.Generation);
    for (const SVertexLimit& limit : kLimits) {
        if (code >= limit.FirstCode && code <= limit.LastCode) {
            return limit.Vertices;
        }
    }
    // Codes below 3 or above 10 end here, and GetSliceProgram then returns null.
    return 0;
}

// False means that the pass must not be drawn. The source may be bound by then even so; the end of
// the scope clears it.
bool CBltContext::BindPass(Orrin3D::CSurfaceState& source, Orrin3D::CSurfaceState& destination,
                           Orrin3D::CPixelShader* program, Orrin3D::CGeometryShader* slices)
{
    Orrin3D::CBindingSetters bindings = State().Bindings();
    if (!bindings.SetShaderResource(&source, ShaderStage::Pixel, 0) || !bindings.SetRenderTargetView(&destination, 0)) {
        return false;
    }
    // Set on every pass, because a null here also removes the geometry shader that an earlier pass
    // left in the record.
    bindings.SetGeometryShader(slices);
    bindings.SetPixelShader(program);
    return program != nullptr;
}

// Clears the two views that BindPass sets, so the record does not go on referring to surfaces of a
// finished blit. The shaders stay until the next BindPass replaces them.
void CBltContext::UnbindPass()
{
    Orrin3D::CBindingSetters bindings = State().Bindings();
    (void)bindings.SetShaderResource(nullptr, ShaderStage::Pixel, 0);
    (void)bindings.SetRenderTargetView(nullptr, 0);
}

// Needs a successful Initialize, since the record is dereferenced without a test.
CBlitScope::CBlitScope(CBltContext& blit) : m_Blit(blit)
{
    m_Blit.State().SelectContext(*m_Blit.m_Record);
}

CBlitScope::~CBlitScope()
{
    // Must run while the blit record is still selected; after the switch it would clear the
    // working context's own resource and render target in slot 0.
    m_Blit.UnbindPass();
    m_Blit.State().SelectContext(m_Blit.State().GetWorkingContext());
    // The copy wrote memory that the application's next draw may read through its caches.
    m_Blit.State().ResolveResourceHazard();
}

} // namespace D3D10
