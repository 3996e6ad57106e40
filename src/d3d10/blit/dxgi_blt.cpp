/*
 * Draws one rectangle of a source subresource into a rectangle of a destination with a single
 * three-vertex draw. Blt pairs the view formats, resolves a multisampled source where the flags
 * ask for it, and lets the destination's sample count pick one of two pixel programs.
 * GetPixelShader builds a program on first use and stores it for later blits. The two views live
 * for one call and are unbound before they are released. Blt relies on the samplers and vertex
 * layout that Create hands to Initialize.
 */
#include "d3d10/blit/dxgi_blt.h"

#include "d3d10/device/device.h"
#include "orrin3d/shaders/il/builder.h"

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::Status;
using Orrin3D::SystemValue;

// The layout of SBlitVertex as the draw reads it: position at byte 0, source coordinates at byte
// 8. Blt passes the struct's size as the stride, so a change to the struct has to be matched here.
struct SBlitVertexElements {
    static constexpr SBlitVertexElement kElements[] = {
        {SystemValue::Position, DriverFormat::R32G32_FLOAT, offsetof(SBlitVertex, X)},
        {SystemValue::TextureCoordinate, DriverFormat::R32G32_FLOAT, offsetof(SBlitVertex, U)},
    };
};
static_assert(sizeof(SBlitVertex) == 16);

constexpr BlitFilter kBlitSamplers[] = {BlitFilter::Linear};

// The extent along one axis. A reversed pair counts as empty: (10, 4) gives 0 and not a huge
// unsigned number.
uint32_t Texels(int32_t low, int32_t high)
{
    return static_cast<uint32_t>(std::max(high - low, 0));
}

} // namespace

bool CDXGIBlt::Create(CDevice& device, CRef<CDXGIBlt>& blit)
{
    blit = Plinth::MakeRef<CDXGIBlt>(device);
    const SBlitSetup setup = {
        .Cull = Orrin3D::CullMode::Back, .SetsDepthBias = false, .Elements = SBlitVertexElements::kElements};
    if (!blit || !blit->Initialize(kBlitSamplers, setup)) {
        blit = nullptr;
        return false;
    }
    return true;
}

// A failure on the way stores nothing and yields null, so the next blit tries to build the program
// again.
Orrin3D::CPixelShader* CDXGIBlt::GetPixelShader(Program program)
{
    using namespace Orrin3D::IL;
    using Orrin3D::ILOpcode;
    if (Orrin3D::CPixelShader* built = GetProgram(program)) {
        return built;
    }
    CRef<Orrin3D::CPixelShader> shader;
    if (Failed(Orrin3D::CPixelShader::Create(State().GetHighestShaderLevel(), shader))) {
        return nullptr;
    }
    shader->DeclareResource(0, Orrin3D::ResourceDimension::Texture2D, Orrin3D::ResourceReturnType::Float);
    shader->DeclarePixelInput(0, SystemValue::None, Orrin3D::kMaskXYZW, Orrin3D::InterpolationMode::Linear);
    shader->DeclarePixelInput(1, SystemValue::TextureCoordinate, Orrin3D::kMaskXYZW,
                              Orrin3D::InterpolationMode::Linear);
    shader->DeclareOutput(0, SystemValue::Color, 0, Orrin3D::kMaskXYZW);
    Orrin3D::CILBuilder il(*shader);
    if (program == Sampled) {
        shader->DeclareSampler(0);
        il.Op(ILOpcode::Sample, Output(0), {Input(1), Resource(0), Sampler(0)});
    } else {
        // Each sample of the target takes the same sample of the source's texel.
        shader->Description().RunsPerSample = true;
        shader->DeclarePixelInput(2, SystemValue::SampleIndex, Orrin3D::kMaskX, Orrin3D::InterpolationMode::Constant);
        shader->DeclareTemporaries(1);
        // The coordinates arrive in texels here, and the conversion truncates: 12.5, the centre of
        // texel 12, becomes 12.
        il.Op(ILOpcode::FToI, Temp(0).Masked(Orrin3D::kMaskXY), {Input(1)});
        il.Mov(Temp(0).Masked(Orrin3D::kMaskZ | Orrin3D::kMaskW), Literal(0, 0, 0, 0));
        il.Op(ILOpcode::LdMs, Output(0), {Temp(0), Resource(0), Input(2).Swizzled("xxxx")});
    }
    if (Failed(il.End())) {
        return nullptr;
    }
    return StoreProgram(program, std::move(shader));
}

// A multisampled source of a present or a resolving blit is read through its single-sampled twin, resolved first.
CResource& CDXGIBlt::ResolvedSource(CResource& source, uint32_t subresource, uint32_t flags)
{
    if ((flags & (BltFlag::Present | BltFlag::Resolve)) == 0 || source.Description().SampleCount <= 1) {
        return source;
    }
    CResource* twin = source.GetSingleSampledTwin();
    if (!twin) {
        return source;
    }
    // The twin is filled at the same subresource index, so the caller's mip and slice lookups hold
    // for either resource.
    GetDevice().ResolveSubresource(*twin, subresource, source, subresource, source.GetFormat());
    return *twin;
}

HRESULT CDXGIBlt::Blt(CResource& destination, uint32_t destinationSubresource, CResource& source,
                      uint32_t sourceSubresource, const D3D10_DDI_RECT& destinationRectangle,
                      const D3D10_DDI_RECT& sourceRectangle, BlitRotation rotation, uint32_t flags)
{
    GetDevice().ResolvePendingClear(source);
    const SBlitFormats formats = PairBlitFormats(GetFormatInfo(source.GetFormat()).HardwareFormat,
                                                 GetFormatInfo(destination.GetFormat()).HardwareFormat);
    CResource& from = ResolvedSource(source, sourceSubresource, flags);
    const uint32_t samples = destination.Description().SampleCount;
    // Four samples give the mask 15. One sample, or a count other than 2, 4 and 8, gives 1 and so
    // takes the filtering program.
    const uint32_t mask = BlitSampleMask(samples);
    const bool sampleBySample = mask != 1;
    // The filtering program takes coordinates as fractions of the source's size, the loading one
    // takes texels. In a source 200 wide, a left edge of 50 becomes 0.25 for the first and stays
    // 50 for the second.
    const std::array<SBlitVertex, 3> vertices = MakeBlitVertices(
        destinationRectangle, sourceRectangle, rotation, !sampleBySample,
        from.GetSubresourceWidthInElements(sourceSubresource), from.GetSubresourceHeightInElements(sourceSubresource));
    // An empty destination counts as success. The source may already have been resolved into its
    // twin by this point.
    if (Texels(destinationRectangle.left, destinationRectangle.right) == 0 ||
        Texels(destinationRectangle.top, destinationRectangle.bottom) == 0) {
        return S_OK;
    }

    Orrin3D::CPixelShader* program = GetPixelShader(sampleBySample ? SampleBySample : Sampled);
    CBlitScope scope(*this);
    CRef<Orrin3D::CSurfaceState> read = CreateSliceHandle(from, from.GetMipLevel(sourceSubresource),
                                                          from.GetArraySlice(sourceSubresource), formats.Source);
    CRef<Orrin3D::CSurfaceState> written =
        read ? CreateSliceHandle(destination, destination.GetMipLevel(destinationSubresource),
                                 destination.GetArraySlice(destinationSubresource), formats.Destination)
             : nullptr;
    // Surfaces, a program or a draw that cannot be had leave the destination as it was, which the caller hears of: the
    // blit's result may say that it found no memory.
    bool drawn = false;
    if (read && written) {
        State().OutputMerger().SetSampleMask(mask);
        State().Rasterizer().SetMultisampleEnable(sampleBySample, false);
        if (BindPass(*read, *written, program)) {
            drawn =
                Orrin3D::Succeeded(Draw(vertices.data(), sizeof(SBlitVertex), static_cast<uint32_t>(vertices.size())));
        }
    }
    // The failing paths come through here too, with handles that may be null.
    UnbindPass();
    ReleaseSurfaceHandle(read);
    ReleaseSurfaceHandle(written);
    return drawn ? S_OK : E_OUTOFMEMORY;
}

} // namespace D3D10
