#include "orrin3d/context/clear/stencil_kernels.h"
#include "orrin3d/context/clear/tarv75_clear_processor.h"
#include "services/tallow/resource_info.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kOne = 0x3F800000; // 1.0f

uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

const Tallow::ResourceInfo* LayoutOf(CSurfaceResource& surface)
{
    const Tallow::ResourceInfo* layout = surface.GetLayout();
    return layout ? layout : surface.GetParent().GetLayout();
}

// The copy vertices of a rectangle whose texture coordinate is the pixel itself.
SClearVertices PixelVertices(const SClearRectangle& rectangle, bool oneDimensional)
{
    SClearVertices vertices = BuildRectangleVertices(rectangle, oneDimensional);
    for (SClearVertex& vertex : vertices) {
        vertex.Position[2] = 1.0f;
    }
    return vertices;
}

} // namespace

Status CTarv_75ClearProcessor::CreateStencilPlaneBinding(CSurfaceResource& stencil, uint32_t slice, uint32_t mip,
                                                         CClearBinding& binding)
{
    const Tallow::ResourceInfo* layout = LayoutOf(stencil);
    if (!layout) {
        return Status::Failed;
    }
    const Tallow::SSubresourceOffset place = Tallow::ResourceInfoGetOffset(*layout, {.ArrayIndex = slice});
    // The stencil surface's layout is that of the plane already: twice as wide and half as high as its pixels.
    const uint32_t width = Tallow::ResourceInfoGetMipWidth(*layout, mip);
    const uint32_t height = Tallow::ResourceInfoGetMipHeight(*layout, mip);
    const SImageViewDescription description = {
        .Format = DriverFormat::R8_UINT,
        .Range = {.Width = width, .Height = height, .OffsetX = place.X, .OffsetY = place.Y},
        .Offset = place.RenderOffset,
    };
    Plinth::CRef<CSurfaceState> view;
    RETURN_IF_FAILED(CSurface2DState::Create(description, &stencil, view));
    Plinth::CRef<CSurfaceState> acquired = State().AcquireResourceView(view.Get());
    if (!acquired) {
        return Status::OutOfMemory;
    }
    binding = CClearBinding(State(), std::move(acquired));
    return Status::Success;
}

Status CTarv_75ClearProcessor::GetStencilKernel(StencilKernel kind, const SStencilKernelVariant& variant,
                                                CPixelShader*& kernel)
{
    const uint32_t index = static_cast<uint32_t>(kind) * 2 + (variant.ThirtyTwoBits ? 0 : 1);
    const auto build = [&](ShaderLevel level, Plinth::CRef<CPixelShader>& built) {
        switch (kind) {
        case StencilKernel::Merge:
        case StencilKernel::MergeOneD:
            return BuildStencilMergeKernel(level, variant, built);
        case StencilKernel::Combine:
        case StencilKernel::CombineOneD:
            return BuildDepthStencilCombineKernel(level, variant, built);
        case StencilKernel::Extract:
            return BuildStencilExtractKernel(level, variant.Samples > 1, built);
        }
        return Status::Failed;
    };
    return ProvideKernel(m_StencilKernels[index], build, kernel);
}

// Draws the rectangle of `target` with a stencil kernel, the textures already bound.
Status CTarv_75ClearProcessor::DrawStencilPass(CSurfaceState& target, const SClearRectangle& rectangle,
                                               bool oneDimensional, float slice, const SChannelMask& channels,
                                               CPixelShader* kernel)
{
    CPublicStateProcessor& state = State();
    SetClearState({.Tiled = target.GetResource() && target.GetResource()->GetTiling() != Tiling::Linear,
                   .CopyWithSlices = true,
                   .Target = &target,
                   .Channels = channels});
    state.Bindings().SetPixelShader(kernel);
    SClearVertices vertices = PixelVertices(rectangle, oneDimensional);
    for (SClearVertex& vertex : vertices) {
        vertex.Attribute[oneDimensional ? 1 : 2] = FloatBits(slice);
    }
    if (!state.Bindings().SetRenderTargetView(&target, 0)) {
        return Status::NotReady;
    }
    state.ResolveResourceHazard();
    state.Bindings().SetGeometryShader(nullptr);
    const Status status = DrawClearRectangle(vertices.data(), kClearVertexStride);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetShaderResource(nullptr, ShaderStage::Pixel, 1));
    return status;
}

Status CTarv_75ClearProcessor::CombineDepthStencil(CSurfaceResource& destination, uint32_t destinationMip,
                                                   uint32_t destinationSlice, CSurfaceResource& stencil,
                                                   CSurfaceResource& depth, uint32_t sourceMip, uint32_t sourceSlice,
                                                   uint32_t bitsPerElement)
{
    const bool thirtyTwo = bitsPerElement != 64;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding target, depthView, plane;
    RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, destinationMip, destinationSlice, destinationSlice,
                                               thirtyTwo ? DriverFormat::R32_UINT : DriverFormat::R32G32_UINT, true,
                                               target));
    RETURN_IF_FAILED(CreateClearSurfaceBinding(depth, sourceMip, 0, depth.GetArraySize() - 1, DriverFormat::R32_UINT,
                                               true, depthView));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, sourceSlice, sourceMip, plane));
    if (!target || !depthView) {
        return Status::Failed;
    }
    SClearRectangle rectangle;
    RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
    const bool oneDimensional = depth.GetKind() == ResourceKind::Surface1D;
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetStencilKernel(oneDimensional ? StencilKernel::CombineOneD : StencilKernel::Combine,
                                      {oneDimensional, thirtyTwo, stencil.GetSampleCount()}, kernel));
    static_cast<void>(state.Bindings().SetShaderResource(depthView.Get(), ShaderStage::Pixel, 0));
    static_cast<void>(state.Bindings().SetShaderResource(plane.Get(), ShaderStage::Pixel, 1));
    return DrawStencilPass(*target.Get(), rectangle, oneDimensional, static_cast<float>(sourceSlice),
                           {true, true, true, true}, kernel);
}

Status CTarv_75ClearProcessor::MergeStencilPlane(CSurfaceResource& destination, uint32_t mip, uint32_t lastSlice,
                                                 uint32_t bitsPerElement, CSurfaceResource& stencil)
{
    const bool thirtyTwo = bitsPerElement != 64;
    const bool oneDimensional = destination.GetKind() == ResourceKind::Surface1D;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    for (uint32_t slice = 0; slice <= lastSlice; ++slice) {
        CClearBinding target, plane;
        RETURN_IF_FAILED(CreateClearSurfaceBinding(destination, mip, slice, slice,
                                                   thirtyTwo ? DriverFormat::R8G8B8A8_UINT : DriverFormat::R32G32_UINT,
                                                   true, target));
        RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, slice, mip, plane));
        if (!target) {
            return Status::Failed;
        }
        SClearRectangle rectangle;
        RETURN_IF_FAILED(ComputeViewRectangle(*target.Get(), rectangle));
        CPixelShader* kernel = nullptr;
        RETURN_IF_FAILED(GetStencilKernel(oneDimensional ? StencilKernel::MergeOneD : StencilKernel::Merge,
                                          {oneDimensional, thirtyTwo, stencil.GetSampleCount()}, kernel));
        static_cast<void>(state.Bindings().SetShaderResource(plane.Get(), ShaderStage::Pixel, 0));
        RETURN_IF_FAILED(DrawStencilPass(*target.Get(), rectangle, oneDimensional, 0.0f,
                                         {false, !thirtyTwo, false, thirtyTwo}, kernel));
    }
    return Status::Success;
}

Status CTarv_75ClearProcessor::ExtractStencil(CSurfaceResource& stencil, uint32_t slice, CSurfaceResource& source,
                                              uint32_t sourceMip, uint32_t sourceSlice, uint32_t bitsPerElement)
{
    const DriverFormat format = bitsPerElement == 32   ? DriverFormat::X24_G8_UINT
                                : bitsPerElement == 64 ? DriverFormat::X32_G8X24_UINT
                                                       : DriverFormat::R8G8B8A8_UINT;
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding texture, plane;
    RETURN_IF_FAILED(CreateClearSurfaceBinding(source, sourceMip, 0, sourceSlice, format, true, texture));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(stencil, slice, sourceMip, plane));
    if (!texture) {
        return Status::Failed;
    }
    const SImageRange* range = RangeOf(*plane.Get());
    const SClearRectangle rectangle = {0, static_cast<float>(range->Width), 0, static_cast<float>(range->Height)};
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetStencilKernel(StencilKernel::Extract, {.Samples = stencil.GetSampleCount()}, kernel));
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    return DrawStencilPass(*plane.Get(), rectangle, false, static_cast<float>(sourceSlice), {true, true, true, true},
                           kernel);
}

// Copies one slice of a stencil surface into another of the same sample count, byte for byte.
Status CTarv_75ClearProcessor::CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice,
                                                    CSurfaceResource& source, uint32_t sourceSlice)
{
    if (destination.GetSampleCount() != source.GetSampleCount() || source.GetSampleCount() > 1) {
        return Status::Failed;
    }
    CPublicStateProcessor& state = State();
    CRecordSwitch records(state, ClearRecord());
    CClearBinding texture, target;
    RETURN_IF_FAILED(CreateStencilPlaneBinding(source, sourceSlice, 0, texture));
    RETURN_IF_FAILED(CreateStencilPlaneBinding(destination, destinationSlice, 0, target));
    const SImageRange* range = RangeOf(*target.Get());
    const SClearRectangle rectangle = {0, static_cast<float>(range->Width), 0, static_cast<float>(range->Height)};
    CPixelShader* kernel = nullptr;
    RETURN_IF_FAILED(GetPixelKernel(PixelKernel::CopyTwoD, kernel));
    static_cast<void>(state.Bindings().SetShaderResource(texture.Get(), ShaderStage::Pixel, 0));
    return DrawStencilPass(*target.Get(), rectangle, false, 0.0f, {true, true, true, true}, kernel);
}

} // namespace Orrin3D
