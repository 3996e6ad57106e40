/*
 * Clears render targets and depth-stencil views, and copies surfaces, by drawing a rectangle of
 * three vertices through small shaders. An operation switches to the clear record with
 * CRecordSwitch, lets SetClearState set up the pipeline, binds its view and sends the vertices to
 * DrawClearRectangle, which emits the state and then the draw. Several slices are covered by a
 * geometry shader that is fed ranges of slices. Initialize has to run first, since it makes the
 * records, the primitive processor and the vertex budget that the draws depend on. Temporary views
 * live in CClearBinding, which gives them back to the state processor.
 */
#include "orrin3d/context/clear/orv_clear_processor.h"

#include "orrin3d/context/clear/clear_values.h"
#include "orrin3d/context/context.h"
#include "orrin3d/context/streams/constant_buffer_stream.h"
#include "orrin3d/context/streams/vertex_fetch_stream.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/command_processor.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Orrin3D {
namespace {

constexpr uint32_t kEmitAttempts = 3;

// A failure that names no fault, such as memory that was short for the moment, may pass when the emission runs again
// in the same batch. One that asks for a new batch goes to the caller, which flushes and repeats the whole operation,
// since the heaps have let go of what the batch had put into them.
bool MayPassOnAnotherTry(Status status)
{
    return !HasAny(status, Status::Success | Status::Failed | Status::NoHeapSpace | Status::HeapDiscarded) &&
           status != Status::NotReady;
}

constexpr uint32_t kOne = 0x3F800000; // 1.0f

uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

bool IsTiled(const CResource* surface)
{
    return surface && surface->GetTiling() != Tiling::Linear;
}

Status StatusOf(bool succeeded)
{
    return succeeded ? Status::Success : Status::Failed;
}

// The elements that a clear or copy vertex holds: position, attribute and the two slices.
constexpr SVertexElement kPositionElement = {SystemValue::Position, DriverFormat::R32G32B32A32_FLOAT, 0, 0, 0, true};
// Position fills bytes 0 to 15 and the attribute 16 to 31, which puts the slices at 32 and 36. The
// offsets have to match SClearVertex, whose array is handed to the vertex stream as it is.
constexpr SVertexElement kFirstSliceElement = {SystemValue::None, DriverFormat::R32_UINT, 0, 32, 0, true};
constexpr SVertexElement kLastSliceElement = {SystemValue::None, DriverFormat::R32_UINT, 0, 36, 0, true};
constexpr SVertexElement kNoElement = {};

SVertexElement AttributeElement(SystemValue kind)
{
    return {kind, DriverFormat::R32G32B32A32_FLOAT, 0, 16, 0, true};
}

// One bit per sample, so 4 samples give 0x0F. Without a 2D surface, a null view included, one
// sample is assumed.
uint32_t SampleMaskOf(const CSurfaceState* view)
{
    const CSurfaceResource* surface = view ? SurfaceOf(*view) : nullptr;
    if (!surface || surface->GetKind() != ResourceKind::Surface2D) {
        return 0x01;
    }
    switch (surface->GetSampleCount()) {
    case 8:
        return 0xFF;
    case 4:
        return 0x0F;
    case 2:
        return 0x03;
    default:
        return 0x01;
    }
}

// Levels past the second lie beside the second, as far across as its width aligned to the processor's step of four
// texels. A view of elements `pixels` times as wide finds such a level where it lies only when that aligned width,
// counted in the wider elements, reaches as far.
bool WideViewFindsLevel(uint32_t width, uint32_t mip, uint32_t pixels)
{
    // Example with a width of 20 and 4 pixels an element: the second level is 10 texels, aligned
    // to 12, while the wide view has 20 / 4 / 2 = 2 elements, aligned to 4, which is 16 texels.
    // The two differ, so the wide view would miss the level. A width of 32 gives 16 both ways.
    constexpr uint32_t kLevelStep = 4;
    if (mip < 2) {
        return true;
    }
    const uint32_t narrow = Plinth::AlignUp(std::max(width >> 1, 1u), kLevelStep);
    const uint32_t wide = Plinth::AlignUp(std::max(width / pixels >> 1, 1u), kLevelStep) * pixels;
    return narrow == wide;
}

// Starts from Normal and widens when the conditions below hold. With one sample, mip 0 and a width
// of 64, a rectangle from 0 to 64 can go quadruple, one from 0 to 62 double, and one from 0 to 63
// stays normal.
SurfaceStateMode ChooseWideClearMode(const CSurfaceState& view, const SClearRectangle& rectangle, bool tiled,
                                     const SChannelMask& channels, bool generationAllowsQuadruple)
{
    const CSurfaceResource* surface = SurfaceOf(view);
    const SImageRange* range = RangeOf(view);
    // A wide element mixes the channels of its pixels, so a per-channel write mask would no longer
    // select the same channels.
    const bool allChannels = channels.Red && channels.Green && channels.Blue && channels.Alpha;
    if (!surface || !range || !tiled || !allChannels || view.GetKind() != ResourceKind::Surface2D ||
        GetWideClearOrder(view.GetFormat()) == WideClearOrder::None) {
        return SurfaceStateMode::Normal;
    }
    const uint32_t width = range->Width;
    const auto left = static_cast<int32_t>(rectangle.Left);
    const auto right = static_cast<int32_t>(rectangle.Right);
    const auto multipleOf = [&](int32_t step) {
        return width % static_cast<uint32_t>(step) == 0 && left % step == 0 && right % step == 0;
    };
    const uint32_t samples = surface->GetSampleCount();
    const uint32_t mip = range->FirstMip;
    SurfaceStateMode mode = SurfaceStateMode::Normal;
    // On Y tiling, quadruple width needs the caller's permission; double width is the fallback
    // when that or another condition fails. With several samples, double width asks for multiples
    // of 4 instead of 2.
    if ((generationAllowsQuadruple || surface->GetTiling() != Tiling::TileY) && multipleOf(4) && samples == 1 &&
        WideViewFindsLevel(width, mip, 4)) {
        mode = SurfaceStateMode::QuadrupleWidth;
    } else if (multipleOf(2) && (samples <= 1 || multipleOf(4)) && WideViewFindsLevel(width, mip, 2)) {
        mode = SurfaceStateMode::DoubleWidth;
    }
    // The auxiliary control surface describes the pixels in the format they have.
    const CResource& owner = const_cast<CSurfaceResource*>(surface)->GetParent();
    // The surface's own record goes before its parent's. One that has a surface attached overrides
    // the choice above, however well the rectangle is aligned.
    const SColorAuxiliaryRecord* auxiliary =
        surface->GetColorAuxiliaryRecord() ? surface->GetColorAuxiliaryRecord() : owner.GetColorAuxiliaryRecord();
    if (auxiliary && auxiliary->Surface) {
        mode = SurfaceStateMode::Normal;
    }
    return mode;
}

// A view of one level and some of its slices, in the given format.
SImageViewDescription ClearViewDescription(const CSurfaceResource& surface, uint32_t mip, uint32_t firstSlice,
                                           uint32_t lastSlice, DriverFormat format)
{
    // Width and height are those of the whole surface whatever the level, which FirstMip and
    // LastMip alone select. ComputeViewRectangle does the shift to the level's size.
    return {.Format = format,
            .Range = {.Width = surface.GetWidth(),
                      .Height = surface.GetHeight(),
                      .FirstMip = mip,
                      .LastMip = mip,
                      .FirstSlice = firstSlice,
                      .LastSlice = lastSlice}};
}

} // namespace

CSurfaceResource* SurfaceOf(const CSurfaceState& view)
{
    return AsSurface(view.GetResource());
}

const SImageRange* RangeOf(const CSurfaceState& view)
{
    const CImageState* image = AsImageState(&view);
    return image ? &image->GetRange() : nullptr;
}

uint32_t MipOf(const CSurfaceState& view)
{
    const SImageRange* range = RangeOf(view);
    return range ? range->FirstMip : 0;
}

DriverFormat RawCopyFormat(uint32_t bitsPerElement)
{
    switch (bitsPerElement) {
    case 16:
        return DriverFormat::R8G8_UINT;
    case 64:
        return DriverFormat::R16G16B16A16_UINT;
    default:
        return DriverFormat::R8G8B8A8_UINT;
    }
}

// Three corners are enough for a rectangle list, where the hardware completes the fourth. They run
// bottom right, bottom left, top left: 0 to 64 by 0 to 32 gives (64, 32), (0, 32) and (0, 0).
// BuildCubeFaceVertices relies on this order. The slices are filled in later by DrawSliceBatches.
SClearVertices BuildClearVertices(const SClearRectangle& rectangle, float depth, const SColorWords& attribute)
{
    SClearVertices vertices;
    const std::array<std::array<float, 2>, 3> corners = {
        {{rectangle.Right, rectangle.Bottom}, {rectangle.Left, rectangle.Bottom}, {rectangle.Left, rectangle.Top}}};
    for (size_t index = 0; index < vertices.size(); ++index) {
        vertices[index].Position = {corners[index][0], corners[index][1], depth, 1.0f};
        vertices[index].Attribute = attribute;
    }
    return vertices;
}

// The texture coordinate is the position itself, in texels rather than in the range 0 to 1, so
// source and destination texels line up one to one. A 1D source gets a second coordinate of 0.
SClearVertices BuildRectangleVertices(const SClearRectangle& rectangle, bool oneDimensional)
{
    SClearVertices vertices = BuildClearVertices(rectangle, 1.0f, {});
    for (SClearVertex& vertex : vertices) {
        vertex.Attribute = {FloatBits(vertex.Position[0]), oneDimensional ? 0 : FloatBits(vertex.Position[1]), 0, 0};
    }
    return vertices;
}

// The vertex index doubles as the corner number for CubeFaceDirection, so its corners have to
// follow the order of BuildClearVertices. In CopyByDrawing the face chosen here is the one read,
// not the one written.
SClearVertices BuildCubeFaceVertices(const SClearRectangle& rectangle, uint32_t face)
{
    SClearVertices vertices = BuildClearVertices(rectangle, 1.0f, {});
    for (size_t index = 0; index < vertices.size(); ++index) {
        const std::array<float, 3> direction = CubeFaceDirection(face, static_cast<uint32_t>(index));
        vertices[index].Attribute = {FloatBits(direction[0]), FloatBits(direction[1]), FloatBits(direction[2]), 0};
    }
    return vertices;
}

// The view already held goes back to its own processor before the new one is taken over. Without
// the self test, Reset would give away the very view that is to be moved.
CClearBinding& CClearBinding::operator=(CClearBinding&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_State = other.m_State;
        m_View = std::move(other.m_View);
    }
    return *this;
}

// A view must return through the processor that handed it out. The Reset after the release also
// covers a binding that has a view but no processor, and leaves the binding empty for another use.
void CClearBinding::Reset()
{
    if (m_View && m_State) {
        m_State->ReleaseResourceView(std::move(m_View));
    }
    m_View.Reset();
}

// State() reaches through m_Context, so the context and its state processor have to outlive this
// object.
CPrivateClearProcessor::~CPrivateClearProcessor()
{
    for (SWelkStateProcessorContext*& record : m_Records) {
        State().DestroyContext(record);
        record = nullptr;
    }
}

CPublicStateProcessor& CPrivateClearProcessor::State() const
{
    return m_Context.GetStateProcessor();
}

bool CPrivateClearProcessor::Has(Platform::Workaround workaround) const
{
    return m_Context.GetAdapter().Has(workaround);
}

Status CPrivateClearProcessor::Initialize()
{
    for (SWelkStateProcessorContext*& record : m_Records) {
        record = State().CreateContext();
        if (!record) {
            // A record that cannot be made is memory that could not be had; a status without any bit would read as
            // one to try again.
            return Status::OutOfMemory;
        }
    }
    return CreatePrimitiveProcessor(m_Context, m_Primitives);
}

// The state stream's idle blocks go back to the memory manager, and the stream buffers that nothing binds to the
// resource manager. Whether anything was given back.
bool CPrivateClearProcessor::ReleaseIdleMemory()
{
    // The |= operator does not short-circuit, so both streams are asked to give up their buffers
    // even when the first call has already released something.
    bool released = State().CompanionsAreIdle();
    released |= m_Context.GetVertexFetchStream().ReleaseAllBuffers();
    released |= m_Context.GetConstantBufferStream().ReleaseAllBuffers();
    return released;
}

// Prepares the pending state, up to kEmitAttempts times, and then writes it to the command
// transport, in full or as the difference. When the attempts run out, the last status goes to the
// caller and no state is written.
Status CPrivateClearProcessor::EmitClearState()
{
    CPublicStateProcessor& state = State();
    Status status = Status::Failed;
    for (uint32_t attempt = 0; attempt < kEmitAttempts; ++attempt) {
        status = state.EmitDirtyState();
        // Flushing is meant to make command space, after which the emission starts over. The pass
        // still counts as an attempt, so a flush that brings no relief cannot loop forever.
        if (HasAny(status, Status::NoCommandSpace)) {
            RETURN_IF_FAILED(m_Context.GetTransport().FlushCommandTransport(Flush::Everything));
            continue;
        }
        if (HasAny(status, Status::OutOfMemory) && ReleaseIdleMemory()) {
            continue;
        }
        if (!MayPassOnAnotherTry(status)) {
            break;
        }
    }
    RETURN_IF_FAILED(status);
    state.FilterRedundantState();
    CPublicCommandTransport& transport = m_Context.GetTransport();
    // m_Reemit asks for the complete state instead of the difference. It is cleared after the
    // write has succeeded, so a failed write leaves the request standing for the next call.
    if (m_Reemit) {
        const uint32_t size = state.GetStateCommandSize();
        RETURN_IF_FAILED(transport.WriteCommands(size, [&](CCommandWriter& writer) {
            state.EmitState(writer);
            return Status::Success;
        }));
        m_Reemit = false;
        return Status::Success;
    }
    const uint32_t size = state.GetDeltaStateCommandSize();
    if (size == 0) {
        return Status::Success;
    }
    return transport.WriteCommands(size, [&](CCommandWriter& writer) {
        state.EmitDeltaState(writer);
        return Status::Success;
    });
}

Status CPrivateClearProcessor::EmitClearPipeControl(FlushFlags flags)
{
    RETURN_IF_FAILED(EmitClearState());
    CCommandProcessor& commands = m_Context.GetCommandProcessor();
    return m_Context.GetTransport().WriteCommands(commands.GetPipeControlSize(), [&](CCommandWriter& writer) {
        commands.WritePipeControl(writer, flags);
        return Status::Success;
    });
}

Status CPrivateClearProcessor::DrawClearRectangle(const void* vertices, uint32_t stride)
{
    constexpr uint32_t kVertexCount = 3;
    // Draw parameters and vertex data are set before EmitClearState, so that the state they change
    // is emitted ahead of the draw it belongs to.
    m_Primitives->SetParameters({false, kVertexCount, 0, 1, 0, 0});
    RETURN_IF_FAILED(m_Context.GetVertexFetchStream().SetVertexData(0, vertices, stride, kVertexCount));
    RETURN_IF_FAILED(EmitClearState());
    return m_Context.GetTransport().WriteCommands(m_Primitives->GetDrawSize(), [&](CCommandWriter& writer) {
        m_Primitives->EmitDraw(writer);
        return Status::Success;
    });
}

// Fills the same four slots as the copy and position layouts do, so that switching between them
// leaves no element of the last one behind.
void CPrivateClearProcessor::SetClearVertexElements()
{
    CInputAssemblerSetters input = State().InputAssembler();
    input.SetVertexElement(0, kPositionElement);
    input.SetVertexElement(1, AttributeElement(SystemValue::Color));
    input.SetVertexElement(2, kFirstSliceElement);
    input.SetVertexElement(3, kLastSliceElement);
}

void CPrivateClearProcessor::SetCopyVertexElements(bool withSlices)
{
    CInputAssemblerSetters input = State().InputAssembler();
    input.SetVertexElement(0, kPositionElement);
    input.SetVertexElement(1, AttributeElement(SystemValue::TextureCoordinate));
    input.SetVertexElement(2, withSlices ? kFirstSliceElement : kNoElement);
    input.SetVertexElement(3, withSlices ? kLastSliceElement : kNoElement);
}

void CPrivateClearProcessor::SetPositionVertexElements()
{
    CInputAssemblerSetters input = State().InputAssembler();
    input.SetVertexElement(0, kPositionElement);
    for (uint32_t element = 1; element < 4; ++element) {
        input.SetVertexElement(element, kNoElement);
    }
}

// Runs before the base destructor, so the kernels are released while the records still exist.
// Slots whose kernel was not built are empty and are skipped.
COrvClearProcessor::~COrvClearProcessor()
{
    for (Plinth::CRef<CGeometryShader>& kernel : m_SliceKernels) {
        if (kernel) {
            State().ReleaseShader(std::move(kernel));
        }
    }
    for (Plinth::CRef<CPixelShader>& kernel : m_PixelKernels) {
        if (kernel) {
            State().ReleaseShader(std::move(kernel));
        }
    }
}

Status COrvClearProcessor::Initialize()
{
    const Status status = CPrivateClearProcessor::Initialize();
    // The budget is built into the slice kernels by GetSliceKernel and also sets the batch size in
    // DrawSliceBatches. The two have to agree, so it must not change once such a kernel exists.
    constexpr uint32_t kOrvVertexBudget = 2048;
    m_VertexBudget = kOrvVertexBudget;
    return status;
}

// Without a rectangle the whole view is cleared. The local for it is declared outside the branch
// because the pointer still refers to it in the last call.
Status COrvClearProcessor::ClearRenderTarget(CSurfaceState& view, const SColor& color, const SClearRectangle* rectangle)
{
    const SColorWords words = ConvertClearColor(view.GetFormat(), color);
    SClearRectangle whole;
    if (!rectangle) {
        RETURN_IF_FAILED(ComputeViewRectangle(view, whole));
        rectangle = &whole;
    }
    return ClearRenderTargetRect(view, *rectangle, words, {true, true, true, true});
}

Status COrvClearProcessor::ClearRenderTargetRect(CSurfaceState& view, const SClearRectangle& rectangle,
                                                 const SColorWords& color, const SChannelMask& channels)
{
    CPublicStateProcessor& state = State();
    const bool tiled = IsTiled(SurfaceOf(view));
    CRecordSwitch records(state, ClearRecord());
    RETURN_IF_FAILED(SetClearState({.ColorClear = true, .Tiled = tiled, .Target = &view, .Channels = channels}));

    const bool quadrupleAllowed = m_Context.GetGeneration() != Platform::Generation::Welk;
    SurfaceStateMode mode = Has(Platform::Workaround::NoWideColorClears)
                                ? SurfaceStateMode::Normal
                                : ChooseWideClearMode(view, rectangle, tiled, channels, quadrupleAllowed);
    // The mode was chosen from the edges in pixels; from here on they count in wide elements. At
    // quadruple width 64 to 128 becomes 16 to 32, while top and bottom stay as they are.
    SClearRectangle drawn = rectangle;
    const float scale = mode == SurfaceStateMode::QuadrupleWidth ? 0.25f
                        : mode == SurfaceStateMode::DoubleWidth  ? 0.5f
                                                                 : 1.0f;
    drawn.Left *= scale;
    drawn.Right *= scale;
    const SColorWords words = PackWideClearColor(view.GetFormat(), mode, color);
    state.Pipeline().SetSurfaceStateMode(mode);

    SClearVertices vertices = BuildClearVertices(drawn, 1.0f, words);
    Status status = DrawRenderTargetSlices(view, vertices);
    // Put back after a failed draw too, or the next draw would still be taken as wide.
    state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::Normal);
    if (Succeeded(status)) {
        // DrawVolumeTargetRuns leaves the view of its last run in the slot, and that view is
        // temporary. Binding the caller's view again replaces it.
        status = StatusOf(state.Bindings().SetRenderTargetView(&view, 0));
    }
    return status;
}

Status COrvClearProcessor::ClearDepthStencilView(CSurfaceState& view, const SDepthStencilClear& clear)
{
    SClearRectangle whole;
    RETURN_IF_FAILED(ComputeViewRectangle(view, whole));
    return ClearDepthStencil(view, whole, clear);
}

Status COrvClearProcessor::ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                                             const SDepthStencilClear& clear)
{
    // The depth travels as the z of the vertices, which the viewport's depth range of 0 to 1
    // passes through unchanged. The colour of four ones has no effect, as SetClearState turns
    // colour writes off here.
    SClearVertices vertices = BuildClearVertices(rectangle, clear.Depth, {kOne, kOne, kOne, kOne});
    CRecordSwitch records(State(), ClearRecord());
    RETURN_IF_FAILED(SetClearState({.DepthWrite = clear.ClearDepth,
                                    .StencilWrite = clear.ClearStencil,
                                    .StencilReference = clear.Stencil,
                                    .Target = &view}));
    return DrawDepthStencilSlices(view, vertices);
}

Status COrvClearProcessor::ComputeViewRectangle(const CSurfaceState& view, SClearRectangle& rectangle)
{
    const uint32_t elementBytes = std::max(view.GetBitsPerElement() / 8, 1u);
    const CSurfaceResource* surface = SurfaceOf(view);
    const auto* buffer = dynamic_cast<const CBufferState*>(&view);
    uint32_t width = 1, height = 1;
    switch (view.GetKind()) {
    case ResourceKind::Surface1D:
    case ResourceKind::Surface2D:
    case ResourceKind::Surface3D:
    case ResourceKind::SurfaceCube: {
        if (!surface) {
            return Status::Failed;
        }
        const uint32_t mip = MipOf(view);
        // The shift can reach 0 on a small level: 100 by 4 at mip 3 gives 12 by 0. The floor of 1
        // at the end makes that 12 by 1.
        width = surface->GetWidth() >> mip;
        height = view.GetKind() == ResourceKind::Surface1D ? 1 : surface->GetHeight() >> mip;
        break;
    }
    case ResourceKind::ConstantBuffer:
    case ResourceKind::StreamBuffer:
    case ResourceKind::Buffer:
        width = buffer ? buffer->GetLength() : 0;
        break;
    case ResourceKind::RawBuffer:
        // Here the length is in bytes: 10 bytes in 4-byte elements make 3, as the last, partial
        // one has to be covered too.
        width = buffer ? Plinth::DivideRoundingUp(buffer->GetLength(), elementBytes) : 0;
        break;
    case ResourceKind::StructuredBuffer: {
        const CBufferResource* resource = AsBuffer(view.GetResource());
        const uint32_t stride = resource ? resource->GetStride() : 0;
        width = buffer ? Plinth::DivideRoundingUp(stride * buffer->GetLength(), elementBytes) : 0;
        break;
    }
    default:
        return Status::Failed;
    }
    // The order is left, right, top, bottom. An empty buffer still yields a rectangle of one
    // element.
    rectangle = {0.0f, std::max(static_cast<float>(width), 1.0f), 0.0f, std::max(static_cast<float>(height), 1.0f)};
    return Status::Success;
}

// Switches off what could reject, blend or alter the value that a clear writes, so that the output
// does not depend on what an earlier use of the record left set.
void COrvClearProcessor::SetPipelineDefaults()
{
    CPublicStateProcessor& state = State();
    COutputMergerSetters output = state.OutputMerger();
    CRasterizerSetters rasterizer = state.Rasterizer();
    output.SetTwoSidedStencilEnable(false);
    state.Viewports().SetViewportDepthRange(0, 0.0f, 1.0f);
    output.SetLogicOpEnable(false);
    output.SetAlphaTestEnable(false);
    output.SetIndependentAlphaBlendEnable(0, false);
    output.SetBlendEnable(0, false);
    output.SetPostBlendClamp(0, true);
    output.SetPreBlendClamp(0, true);
    output.SetClampRange(ColorClampRange::TargetFormat);
    output.SetDitherEnable(false);
    rasterizer.SetCullMode(CullMode::Back); // rectangles are never culled
    rasterizer.SetFrontCounterClockwise(false);
    rasterizer.SetLastPixelEnable(false);
    rasterizer.SetAntialiasedLineEnable(false);
    state.Viewports().SetScissorEnable(false);
    state.Viewports().SetDrawingRectangleOrigin(0, 0);
    rasterizer.SetLineStippleEnable(false);
    rasterizer.SetPolygonStippleEnable(false);
    // The vertices are given in pixels, so their positions must be taken as screen coordinates.
    rasterizer.SetClipMode(ClipMode::ScreenSpace);
    state.InputAssembler().SetVertexBufferOffset(0, 0);
}

// Sets the state that clears and copies share, and leaves to the caller the views and a kernel
// other than the clear's. Callers bind those after this call, not before it, since it can unbind
// the render target or the depth view.
Status COrvClearProcessor::SetClearState(const SClearSetup& setup)
{
    CPublicStateProcessor& state = State();
    state.SelectContext(ClearRecord());
    COutputMergerSetters output = state.OutputMerger();
    CInputAssemblerSetters input = state.InputAssembler();
    input.SetPrimitiveTopology(setup.ColorClear && setup.Tiled ? PrimitiveTopology::RectangleListInternal
                                                               : PrimitiveTopology::RectangleList);
    const bool depthStencilOnly = !setup.ColorClear && !setup.CopyWithoutSlices && !setup.CopyWithSlices;
    if (depthStencilOnly) {
        output.SetColorWritesEnabled(false);
        static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    } else {
        output.SetColorWritesEnabled(true);
        output.SetRenderTargetWriteMask(0, setup.Channels);
    }
    output.SetDepthTestEnable(false);
    state.Rasterizer().SetDepthBiasEnable(false);
    state.Rasterizer().SetDepthBias(0.0f);
    state.Rasterizer().SetSlopeScaledDepthBias(0.0f);
    output.SetDepthWriteEnable(setup.DepthWrite);
    // A stencil-only clear loses its view here as well; DrawDepthStencilSlices binds it again
    // afterwards.
    if (!setup.DepthWrite) {
        state.Bindings().SetDepthStencilView(nullptr);
    }
    output.SetStencilWriteEnable(setup.StencilWrite);
    output.SetStencilTestEnable(setup.StencilWrite);
    // Always lets the covered pixels pass, and Replace stores the reference in them. The front
    // face is enough because SetPipelineDefaults turns two-sided stencil off.
    if (setup.StencilWrite) {
        constexpr uint32_t kAllStencilBits = 0xFF;
        output.SetStencilWriteMask(StencilFace::Front, kAllStencilBits);
        output.SetStencilReference(StencilFace::Front, setup.StencilReference);
        output.SetStencilFunc(StencilFace::Front, CompareFunction::Always);
        output.SetStencilOps(StencilFace::Front, StencilOp::Keep, StencilOp::Keep, StencilOp::Replace);
    }
    SetPipelineDefaults();

    if (setup.CopyWithoutSlices || setup.CopyWithSlices) {
        SetCopyVertexElements(setup.CopyWithSlices);
    } else {
        SetClearVertexElements();
    }
    input.SetVertexBufferInstancing(0, InputClassification::PerVertex);
    input.SetVertexBufferStepRate(0, 0);
    output.SetSetupValue10(kClearSetupValue10);

    const SChannelMask& channels = setup.Channels;
    // A kernel that could not be built must not leave the last one bound: a clear drawn with it would write
    // whatever that kernel writes and count as done.
    CPixelShader* kernel = nullptr;
    // Copies get the clear kernel here too and replace it after this call. The status is kept
    // until the end, so the rest of the state is set even when the kernel fails.
    const Status status =
        GetClearKernel(channels.Red && channels.Green && channels.Blue && channels.Alpha, setup.Tiled, kernel);
    state.Bindings().SetPixelShader(Succeeded(status) ? kernel : nullptr);
    output.SetSampleMask(SampleMaskOf(setup.Target));
    state.Pipeline().SetSurfaceStateMode(SurfaceStateMode::Normal);
    return status;
}

// Both conditions are ignored: one kernel serves, as the write mask set in SetClearState already
// limits the channels.
Status COrvClearProcessor::GetClearKernel(bool, bool, CPixelShader*& kernel)
{
    return GetPixelKernel(PixelKernel::Clear, kernel);
}

Status COrvClearProcessor::BuildCopyKernel(CopySource source, bool multisampled, Plinth::CRef<CPixelShader>& kernel)
{
    return Orrin3D::BuildCopyKernel(State().GetHighestShaderLevel(), source, multisampled, kernel);
}

// Hands ProvideKernel the slot for this kernel and a function that builds it. The copy cases
// ignore the level passed in, since BuildCopyKernel asks the state processor for it.
Status COrvClearProcessor::GetPixelKernel(PixelKernel which, CPixelShader*& shader)
{
    const auto build = [&](ShaderLevel level, Plinth::CRef<CPixelShader>& built) {
        switch (which) {
        case PixelKernel::Clear:
        case PixelKernel::ClearMasked:
            return BuildClearColorKernel(level, which == PixelKernel::Clear, built);
        case PixelKernel::CopyOneD:
            return BuildCopyKernel(CopySource::OneD, false, built);
        case PixelKernel::CopyTwoD:
            return BuildCopyKernel(CopySource::TwoD, false, built);
        case PixelKernel::CopyCube:
            return BuildCopyKernel(CopySource::Cube, false, built);
        case PixelKernel::CopyMultisampled:
            return BuildCopyKernel(CopySource::TwoD, true, built);
        case PixelKernel::DepthCopy:
            return BuildDepthCopyLoadKernel(level, built);
        }
        return Status::Failed;
    };
    return ProvideKernel(m_PixelKernels[static_cast<uint32_t>(which)], build, shader);
}

Status COrvClearProcessor::GetSliceKernel(SliceKernel which, CGeometryShader*& shader)
{
    const auto build = [&](ShaderLevel level, Plinth::CRef<CGeometryShader>& built) {
        return BuildSliceKernel(level, which, m_VertexBudget, built);
    };
    return ProvideKernel(m_SliceKernels[static_cast<uint32_t>(which)], build, shader);
}

Status COrvClearProcessor::CreateClearSurfaceBinding(CSurfaceResource& surface, uint32_t mip, uint32_t firstSlice,
                                                     uint32_t lastSlice, DriverFormat format, bool cubeAsArray,
                                                     CClearBinding& binding)
{
    binding.Reset();
    const SImageViewDescription description = ClearViewDescription(surface, mip, firstSlice, lastSlice, format);
    Plinth::CRef<CSurfaceState> view;
    switch (surface.GetKind()) {
    case ResourceKind::Surface1D:
        RETURN_IF_FAILED(CSurface1DState::Create(description, &surface, view));
        break;
    case ResourceKind::Surface2D:
        RETURN_IF_FAILED(CSurface2DState::Create(description, &surface, view));
        break;
    case ResourceKind::SurfaceCube:
        RETURN_IF_FAILED(cubeAsArray ? CSurface2DState::Create(description, &surface, view)
                                     : CSurfaceCubeState::Create(description, &surface, view));
        break;
    default:
        // Success with an empty binding: no view is made for this kind, and callers test the
        // binding to find out.
        return Status::Success;
    }
    return AcquireClearBinding(std::move(view), binding);
}

Status COrvClearProcessor::AcquireClearBinding(Plinth::CRef<CSurfaceState> view, CClearBinding& binding)
{
    // The binding keeps the view that the state processor returns, not the one passed in, because
    // that is the one to be released later.
    Plinth::CRef<CSurfaceState> acquired = State().AcquireResourceView(view.Get());
    if (!acquired) {
        return Status::OutOfMemory;
    }
    binding = CClearBinding(State(), std::move(acquired));
    return Status::Success;
}

Status COrvClearProcessor::DrawSliceBatches(SClearVertices& vertices, uint32_t start, uint32_t end,
                                            CGeometryShader* kernel)
{
    // Each slice takes three vertices, so a budget of 2048 allows 682 slices. Slices 0 to 1499 are
    // drawn as 0 to 681, 682 to 1363 and 1364 to 1499; end is inclusive.
    const uint32_t batch = std::max(m_VertexBudget / 3, 1u);
    for (uint32_t first = start; first <= end; first += batch) {
        const uint32_t last = std::min(first + batch - 1, end);
        for (SClearVertex& vertex : vertices) {
            vertex.FirstSlice = first;
            vertex.LastSlice = last;
        }
        State().Bindings().SetGeometryShader(kernel);
        RETURN_IF_FAILED(DrawClearRectangle(vertices.data(), kClearVertexStride));
        // Stops before first steps past end, so the addition cannot wrap around when end lies near
        // the top of the range.
        if (end - first < batch) {
            break;
        }
    }
    return Status::Success;
}

namespace {

// The slices a draw covers: relative to the view's first slice, but absolute for a cube.
Status SliceRangeOf(const CSurfaceState& view, uint32_t& start, uint32_t& end)
{
    // Both ends are inclusive. A 2D view of slices 4 to 9 gives 0 to 5, a cube view of the same
    // slices 4 to 9.
    const SImageRange* range = RangeOf(view);
    switch (view.GetKind()) {
    case ResourceKind::Surface1D:
    case ResourceKind::Surface2D:
    case ResourceKind::Surface3D:
        start = 0;
        end = range ? range->LastSlice - range->FirstSlice : 0;
        return Status::Success;
    case ResourceKind::SurfaceCube:
        start = range ? range->FirstSlice : 0;
        end = range ? range->LastSlice : 0;
        return Status::Success;
    default:
        return Status::Failed;
    }
}

} // namespace

Status COrvClearProcessor::DrawRenderTargetSlices(CSurfaceState& view, SClearVertices& vertices)
{
    uint32_t start = 0, end = 0;
    const ResourceKind kind = view.GetKind();
    const bool isBuffer = kind == ResourceKind::ConstantBuffer || kind == ResourceKind::StreamBuffer ||
                          kind == ResourceKind::Buffer || kind == ResourceKind::RawBuffer ||
                          kind == ResourceKind::StructuredBuffer;
    if (!isBuffer) {
        RETURN_IF_FAILED(SliceRangeOf(view, start, end));
    }
    // end - start is one less than the slice count, so >= catches the counts above the limit. The
    // runs come back to this function with views that fit, so the recursion goes one level deep.
    if (kind == ResourceKind::Surface3D && end - start >= State().Environment().Hardware.MaxArraySize) {
        return DrawVolumeTargetRuns(view, vertices);
    }
    CPublicStateProcessor& state = State();
    RETURN_IF_FAILED(StatusOf(state.Bindings().SetRenderTargetView(&view, 0)));
    state.ResolveResourceHazard();
    // One slice needs no routing, as the view begins at it. A cube's slices are absolute, so even
    // a single face has to be routed by the kernel.
    if (start >= end && kind != ResourceKind::SurfaceCube) {
        state.Bindings().SetGeometryShader(nullptr);
        return DrawClearRectangle(vertices.data(), kClearVertexStride);
    }
    CGeometryShader* kernel = nullptr;
    RETURN_IF_FAILED(GetSliceKernel(SliceKernel::Routing, kernel));
    return DrawSliceBatches(vertices, start, end, kernel);
}

// A target view reaches no more depth slices than its extent field holds, so a deeper view of a volume is drawn in
// runs, each through a view of its own that begins at the run's first slice.
Status COrvClearProcessor::DrawVolumeTargetRuns(CSurfaceState& view, SClearVertices& vertices)
{
    const SImageRange* range = RangeOf(view);
    CSurfaceResource* surface = SurfaceOf(view);
    if (!range || !surface) {
        return Status::Failed;
    }
    const uint32_t run = State().Environment().Hardware.MaxArraySize;
    // With a limit of 512, slices 0 to 1199 would be drawn as 0 to 511, 512 to 1023 and 1024 to
    // 1199.
    for (uint32_t first = range->FirstSlice; first <= range->LastSlice; first += run) {
        const uint32_t last = std::min(first + run - 1, range->LastSlice);
        Plinth::CRef<CSurfaceState> part;
        RETURN_IF_FAILED(CSurface3DState::Create(
            ClearViewDescription(*surface, range->FirstMip, first, last, view.GetFormat()), surface, part));
        CClearBinding binding;
        RETURN_IF_FAILED(AcquireClearBinding(std::move(part), binding));
        RETURN_IF_FAILED(DrawRenderTargetSlices(*binding.Get(), vertices));
    }
    return Status::Success;
}

Status COrvClearProcessor::DrawDepthStencilSlices(CSurfaceState& view, SClearVertices& vertices)
{
    uint32_t start = 0, end = 0;
    RETURN_IF_FAILED(SliceRangeOf(view, start, end));
    CPublicStateProcessor& state = State();
    state.Bindings().SetDepthStencilView(&view);
    state.ResolveResourceHazard();
    if (start >= end && view.GetKind() != ResourceKind::SurfaceCube) {
        state.Bindings().SetGeometryShader(nullptr);
        return DrawClearRectangle(vertices.data(), kClearVertexStride);
    }
    CGeometryShader* kernel = nullptr;
    RETURN_IF_FAILED(GetSliceKernel(SliceKernel::Routing, kernel));
    return DrawSliceBatches(vertices, start, end, kernel);
}

Status COrvClearProcessor::DrawCopySlices(CSurfaceState& destination, SClearVertices& vertices, uint32_t start,
                                          uint32_t end, bool cubeAsArray)
{
    CPublicStateProcessor& state = State();
    RETURN_IF_FAILED(StatusOf(state.Bindings().SetRenderTargetView(&destination, 0)));
    state.ResolveResourceHazard();
    SliceKernel which = SliceKernel::CopyTwoD;
    const ResourceKind kind = destination.GetKind();
    // Cube faces drawn as faces, not as array slices, carry directions as coordinates and have
    // slice kernels of their own: CubeFaces for several, SingleSlice when start equals end.
    const bool cubeFaces = kind == ResourceKind::SurfaceCube && !cubeAsArray;
    if (kind == ResourceKind::Surface1D) {
        which = SliceKernel::CopyOneD;
    } else if (cubeFaces) {
        which = start != end ? SliceKernel::CubeFaces : SliceKernel::SingleSlice;
    } else if (kind != ResourceKind::Surface2D && kind != ResourceKind::SurfaceCube) {
        return Status::Failed;
    }
    // A single face still goes through its kernel, because CopyByDrawing makes the view begin at
    // slice 0 and the face has to be selected.
    if (!cubeFaces && start >= end) {
        state.Bindings().SetGeometryShader(nullptr);
        return DrawClearRectangle(vertices.data(), kClearVertexStride);
    }
    CGeometryShader* kernel = nullptr;
    RETURN_IF_FAILED(GetSliceKernel(which, kernel));
    return DrawSliceBatches(vertices, start, end, kernel);
}

// Serves whole levels and single slices. For one cube face, say face 2 of the source to slice 4 of
// the destination, both views begin at slice 0, the vertices hold the directions of face 2 and the
// draw is routed to slice 4. Otherwise the views begin at the slices asked for.
Status COrvClearProcessor::CopyByDrawing(CSurfaceResource& destination, DriverFormat destinationFormat,
                                         uint32_t destinationMip, uint32_t destinationFirst, CSurfaceResource& source,
                                         DriverFormat sourceFormat, uint32_t sourceMip, uint32_t sourceFirst,
                                         bool cubeAsArray, bool wholeMip)
{
    CPublicStateProcessor& state = State();
    // The bindings are declared after the switch, so C++ gives their views back before the switch
    // ends, on early returns as well.
    CRecordSwitch records(state, ClearRecord());
    const bool cubeSource = source.GetKind() == ResourceKind::SurfaceCube && !cubeAsArray;
    const uint32_t destinationStart = cubeSource && !wholeMip ? 0 : destinationFirst;
    const uint32_t sourceStart = cubeSource && !wholeMip ? 0 : sourceFirst;
    CClearBinding target, texture;
    RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, destinationMip, destinationStart,
                                               destination.GetArraySize() - 1, destinationFormat, cubeAsArray, target));
    RETURN_IF_FAILED(CreateClearSurfaceBinding(source, sourceMip, sourceStart, source.GetArraySize() - 1, sourceFormat,
                                               cubeAsArray, texture));
    if (!target || !texture) {
        return Status::Failed;
    }
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));

    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
    const bool oneDimensional = source.GetKind() == ResourceKind::Surface1D;
    SClearVertices vertices = cubeSource && !wholeMip ? BuildCubeFaceVertices(rectangle, sourceFirst)
                                                      : BuildRectangleVertices(rectangle, oneDimensional);
    RETURN_IF_FAILED(SetClearState({.Tiled = IsTiled(&destination), .CopyWithSlices = true, .Target = target.Get()}));

    PixelKernel which = PixelKernel::CopyTwoD;
    switch (source.GetKind()) {
    case ResourceKind::Surface1D:
        which = PixelKernel::CopyOneD;
        break;
    case ResourceKind::Surface2D:
        which = source.GetSampleCount() > 1 ? PixelKernel::CopyMultisampled : PixelKernel::CopyTwoD;
        break;
    case ResourceKind::SurfaceCube:
        which = cubeAsArray ? PixelKernel::CopyTwoD : PixelKernel::CopyCube;
        break;
    default:
        return Status::Failed;
    }
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetPixelKernel(which, kernel));
    state.Bindings().SetPixelShader(kernel);

    Status status = Status::Success;
    if (wholeMip) {
        status = DrawCopySlices(*target.Get(), vertices, 0, destination.GetArraySize() - 1, cubeAsArray);
    } else if (cubeSource) {
        status = DrawCopySlices(*target.Get(), vertices, destinationFirst, destinationFirst, cubeAsArray);
    } else {
        // The view begins at the destination slice, so a draw without a geometry shader, which
        // lands in the view's first slice, is enough.
        RETURN_IF_FAILED(StatusOf(state.Bindings().SetRenderTargetView(target.Get(), 0)));
        state.ResolveResourceHazard();
        state.Bindings().SetGeometryShader(nullptr);
        status = DrawClearRectangle(vertices.data(), kClearVertexStride);
    }
    // The slots are emptied after a failed draw too, because both views are given back when this
    // function returns.
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    return status;
}

Status COrvClearProcessor::CopySurface(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t mip,
                                       CSurfaceResource& source, DriverFormat sourceFormat, bool cubeAsArray)
{
    return CopyByDrawing(destination, destinationFormat, mip, 0, source, sourceFormat, mip, 0, cubeAsArray, true);
}

Status COrvClearProcessor::CopySubresourceByDraw(CSurfaceResource& destination, DriverFormat destinationFormat,
                                                 uint32_t destinationMip, uint32_t destinationSlice,
                                                 CSurfaceResource& source, DriverFormat sourceFormat,
                                                 uint32_t sourceMip, uint32_t sourceSlice, bool cubeAsArray)
{
    return CopyByDrawing(destination, destinationFormat, destinationMip, destinationSlice, source, sourceFormat,
                         sourceMip, sourceSlice, cubeAsArray, false);
}

Status COrvClearProcessor::CopySurfaceRaw(CSurfaceResource& destination, uint32_t mip, uint32_t bitsPerElement,
                                          CSurfaceResource& source)
{
    // The same unsigned integer format on both sides moves the bits without conversion, whatever
    // the surfaces' own formats mean.
    const DriverFormat raw = RawCopyFormat(bitsPerElement);
    return CopySurface(destination, raw, mip, source, raw, false);
}

Status COrvClearProcessor::CopySubresourceRaw(const SSubresource& destination, const SSubresource& source,
                                              uint32_t bitsPerElement)
{
    const DriverFormat raw = RawCopyFormat(bitsPerElement);
    return CopySubresourceByDraw(destination.Surface, raw, destination.Mip, destination.Slice, source.Surface, raw,
                                 source.Mip, source.Slice, false);
}

Status COrvClearProcessor::CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat,
                                            CSurfaceResource& source, DriverFormat sourceFormat)
{
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding target, texture;
    // Level 0 and slice 0 are copied. With cubeAsArray set, a cube is viewed as a 2D array, which
    // suits the plain texel coordinates given to the vertices below.
    RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, 0, 0, 0, destinationFormat, true, target));
    RETURN_IF_FAILED(CreateClearSurfaceBinding(source, 0, 0, 0, sourceFormat, true, texture));
    if (!target || !texture) {
        return Status::Failed;
    }
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
    // The vertices carry a depth of 0; the DepthCopy kernel is there to supply the depth from the
    // texture.
    SClearVertices vertices = BuildClearVertices(rectangle, 0.0f, {});
    for (SClearVertex& vertex : vertices) {
        vertex.Attribute = {FloatBits(vertex.Position[0] - rectangle.Left),
                            FloatBits(vertex.Position[1] - rectangle.Top), 0, 0};
    }
    // With no colour or copy flag this is the depth-only setup: colour writes are off and no
    // render target is bound. The kernel and the depth view follow it, since SetClearState binds
    // the clear kernel and leaves the view to its caller.
    RETURN_IF_FAILED(SetClearState({.DepthWrite = true, .Target = target.Get(), .Channels = {}}));
    state.Bindings().SetGeometryShader(nullptr);
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetPixelKernel(PixelKernel::DepthCopy, kernel));
    state.Bindings().SetPixelShader(kernel);
    state.Bindings().SetDepthStencilView(target.Get());
    state.ResolveResourceHazard();
    const Status status = DrawClearRectangle(vertices.data(), kClearVertexStride);
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 0));
    // Taken out of the slot before target gives the view back at the end of the function.
    state.Bindings().SetDepthStencilView(nullptr);
    return status;
}

} // namespace Orrin3D
