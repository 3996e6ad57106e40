#include "orrin3d/state/images/surface.h"

#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/buffer_resource.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <cmath>

namespace Orrin3D {
namespace {

using Platform::Workaround;

constexpr uint32_t kCubeFaceCount = 6;

// The hardware numbers cube faces and clear channels from the highest bit down.
uint32_t ReverseBits(uint32_t value, uint32_t width)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < width; ++bit) {
        reversed = reversed << 1 | (value >> bit & 1);
    }
    return reversed;
}

SurfacePlane PlaneOf(DriverFormat format)
{
    switch (format) {
    case DriverFormat::PLANE_Y8:
        return SurfacePlane::Luma;
    case DriverFormat::PLANE_U8:
    case DriverFormat::PLANE_U8V8:
        return SurfacePlane::FirstChroma;
    case DriverFormat::PLANE_V8:
        return SurfacePlane::SecondChroma;
    default:
        return SurfacePlane::Whole;
    }
}

// Two samples are rendered as four, in pairs.
uint32_t SampleCountCode(uint32_t sampleCount)
{
    return sampleCount <= 1 ? 0 : sampleCount <= 4 ? 2 : 3;
}

// Which of the hardware's palettes of sample positions the surface uses.
uint32_t SamplePatternCode(const CSurfaceResource& surface)
{
    if (surface.GetSampleCount() == 2) {
        return surface.HasCenterPattern() ? 4 : 3;
    }
    return surface.GetSampleCount() > 2 && !surface.HasCenterPattern() ? 1 : 0;
}

// What the generations share; `Fields` places it.
template <typename Fields>
class CSurfaceImageBuilder {
public:
    CSurfaceImageBuilder(const SStateEnvironment& environment, const CSurfaceState& view,
                         const SSurfaceOptions& options)
        : m_Environment(environment), m_View(view), m_Resource(*view.GetResource()), m_Options(options),
          m_Image(NullSurfaceImage(environment))
    {
    }

    SSurfaceImage Build()
    {
        m_Image.Tag.Set(SurfaceTag::ResourceOffset, m_View.GetOffset());
        m_Image.Tag.Set(SurfaceTag::Plane, PlaneOf(m_View.GetFormat()));
        m_Image.Tag.Set(SurfaceTag::IsTarget, IsTarget());
        Set(SurfaceStateWords::Type, GetSurfaceType(m_View.GetKind()));
        Set(SurfaceStateWords::Format, GetSurfaceFormat(ElementFormat(), m_Options.Form));
        SetTiling();
        if constexpr (kIsRyss) {
            Set(SurfaceStateWords::CacheControl, m_Resource.GetUsage() & Binding::Primary ? 0 : kFullyCached);
        }

        const CImageState* image = AsImageState(&m_View);
        if (!image) {
            return DescribeBuffer(static_cast<const CBufferState&>(m_View).GetLength())
                       ? m_Image
                       : NullSurfaceImage(m_Environment);
        }
        const CSurfaceResource* surface = AsSurface(&m_Resource);
        if (!surface) {
            return NullSurfaceImage(m_Environment);
        }
        DescribeImage(image->GetRange(), *surface);
        if constexpr (kIsRyss) {
            DescribeRyssLayout(*surface);
            DescribeRyssAuxiliary();
        } else {
            Set(Fields::VerticalAlign4, WelkAlignsToFourRows(image->GetRange(), *surface));
            Set(Fields::MipLayout, Is(ResourceKind::Surface2D) && surface->HasMipsToTheRight());
        }
        return m_Image;
    }

private:
    static constexpr bool kIsRyss = std::is_same_v<Fields, RyssSurfaceFields>;

    void Set(SField field, auto value) { m_Image.State.Set(field, value); }
    bool Is(ResourceKind kind) const { return m_View.GetKind() == kind; }
    bool IsTarget() const { return m_Options.Form == SurfaceForm::Target; }
    bool IsDepthSurface() const { return (m_Resource.GetUsage() & Binding::DepthStencil) != 0; }
    bool ViewsRawSamples() const { return (m_View.GetFlags() & ViewFlag::RawSamples) != 0; }

    DriverFormat ElementFormat() const
    {
        switch (m_Options.Mode) {
        case SurfaceStateMode::DoubleWidth:
            return DriverFormat::R16G16B16A16_UINT;
        case SurfaceStateMode::QuadrupleWidth:
            return DriverFormat::R32G32B32A32_UINT;
        case SurfaceStateMode::OverrideFormat:
            return kIsRyss ? m_Options.OverrideFormat : m_View.GetFormat();
        default:
            return m_View.GetFormat();
        }
    }

    void SetTiling()
    {
        const Tiling tiling = m_Resource.GetTiling();
        Set(Fields::Tiled, tiling != Tiling::Linear);
        if (tiling != Tiling::Linear || m_Environment.Has(Workaround::ClearTileWalkOfLinearSurfaces)) {
            Set(Fields::TileWalkY, tiling == Tiling::TileY);
        }
    }

    bool SetElements(uint32_t elementSize, uint32_t count, const SBufferSizeFields& fields = Fields::BufferSize)
    {
        Set(Fields::Pitch, elementSize - 1);
        m_Image.SetBufferSize(fields, count);
        return count != 0;
    }

    // False when the view is empty. Every typed buffer view takes its element size as its pitch: no view of ours
    // gives its pitch in a stride of its own, and the first-slice field, which a typed buffer keeps clear, is clear in
    // the null image that every image starts from.
    bool DescribeBuffer(uint32_t length)
    {
        const bool isRaw = Is(ResourceKind::RawBuffer);
        if (length == 0 || (!isRaw && !Is(ResourceKind::StructuredBuffer))) {
            return SetElements(std::max(m_View.GetBitsPerElement() / 8, 1u), length);
        }

        const CBufferResource* buffer = AsBuffer(&m_Resource);
        const uint32_t stride = isRaw || !buffer ? 1 : buffer->GetStride();
        const bool isTyped = m_Options.Mode == SurfaceStateMode::OverrideFormat;
        const uint32_t typedSize = std::max(GetBitsPerElement(ElementFormat()) / 8, 1u);
        if (isTyped || !kIsRyss) {
            Set(SurfaceStateWords::Type, SurfaceType::Buffer);
        }
        if (!isTyped) {
            Set(SurfaceStateWords::Format, isRaw && !kIsRyss ? SurfaceFormat::R32Float : SurfaceFormat::Raw);
        }

        if constexpr (kIsRyss) {
            return isTyped ? SetElements(typedSize, stride * length / typedSize, Fields::LongBufferSize)
                           : SetElements(stride, length, Fields::LongBufferSize);
        } else {
            // Welk counts a raw buffer in words and a structured one in 16-byte units.
            return SetElements(isTyped ? typedSize : stride,
                               (isRaw ? (length - 1) / 4 : (length - 1) * stride / 16) + 1);
        }
    }

    void DescribeImage(const SImageRange& range, const CSurfaceResource& surface)
    {
        Set(Fields::Pitch, surface.GetPitch() - 1);
        Set(Fields::Width, range.Width / PixelsPerElement() - 1);
        Set(Fields::Height, Is(ResourceKind::Surface1D) ? 0 : range.Height - 1);
        Set(Fields::MipCountOrLevel, IsTarget() ? range.FirstMip : range.LastMip - range.FirstMip);
        Set(Fields::FirstMip, IsTarget() ? 0 : range.FirstMip);

        if (Is(ResourceKind::SurfaceCube)) {
            DescribeCubes(range);
            return;
        }
        const uint32_t highest = m_Environment.Hardware.MaxArraySize - 1;
        const bool isVolume = Is(ResourceKind::Surface3D);
        // A target's extent counts the slices that it reaches from its first, to which the processor adds the slice
        // that a primitive is sent to, a volume's as an array's; a sampled volume's reaches its last slice.
        const uint32_t extent =
            isVolume && !IsTarget() ? range.LastSlice : std::min(range.LastSlice - range.FirstSlice, highest);
        Set(Fields::FirstSlice, isVolume ? range.FirstSlice : std::min(range.FirstSlice, highest));
        Set(SurfaceStateWords::Depth, isVolume ? surface.GetArraySize() - 1 : extent);
        Set(Fields::ViewExtent, kIsRyss || IsTarget() ? extent : 0);

        if (Is(ResourceKind::Surface2D) && !ViewsRawSamples()) {
            Set(Fields::SampleCountLog2, SampleCountCode(surface.GetSampleCount()));
            Set(SurfaceStateWords::SamplePattern, SamplePatternCode(surface));
        }
        // The view's origin inside its tile is all that a two-dimensional view adds; none reads every other row, so
        // the vertical line stride and its offset stay clear.
        if (Is(ResourceKind::Surface2D)) {
            if (surface.GetTiling() != Tiling::Linear) {
                Set(SurfaceStateWords::OffsetX, range.OffsetX / 4);
                Set(SurfaceStateWords::OffsetY, range.OffsetY / 2);
            }
        }
    }

    uint32_t PixelsPerElement() const
    {
        if (!Is(ResourceKind::Surface2D)) {
            return 1;
        }
        return m_Options.Mode == SurfaceStateMode::DoubleWidth      ? 2
               : m_Options.Mode == SurfaceStateMode::QuadrupleWidth ? 4
                                                                    : 1;
    }

    void DescribeCubes(const SImageRange& range)
    {
        Set(SurfaceStateWords::Depth, std::max((range.LastSlice - range.FirstSlice + 1) / kCubeFaceCount, 1u) - 1);
        if (!IsTarget()) {
            Set(SurfaceStateWords::CubeFaces, ReverseBits(range.FaceMask, kCubeFaceCount));
        }
        if (!IsTarget() || !kIsRyss) {
            Set(Fields::FirstMip, range.FirstMip);
            Set(Fields::FirstSlice, range.FirstSlice);
        }
        if constexpr (!kIsRyss) {
            Set(Fields::CubeCornerAveraging, range.FaceMask == kAllCubeFaces);
        }
    }

    // This has to agree with the alignment that the layout calculator gave the mip levels.
    bool WelkAlignsToFourRows(const SImageRange& range, const CSurfaceResource& surface) const
    {
        // The layout calculator aligns the levels of a block-compressed surface to whole blocks, four rows, whatever
        // the workarounds and the sizes ask of other formats; rows of two would place its small levels and its slices
        // inside blocks.
        if (IsDepthSurface() || IsBlockCompressedFormat(m_View.GetFormat()) ||
            (Is(ResourceKind::Surface2D) && surface.GetSampleCount() > 1)) {
            return true;
        }
        if (Is(ResourceKind::Surface1D) || m_Environment.Has(Workaround::VerticalAlign2) ||
            m_View.GetBitsPerElement() == 96 || IsPixelPairFormat(m_View.GetFormat())) {
            return false;
        }
        const bool needsPowersOfTwo =
            Is(ResourceKind::SurfaceCube) || m_Environment.Has(Workaround::VerticalAlign2ForNonPowerOfTwo);
        return !needsPowersOfTwo || (std::has_single_bit(range.Width) && std::has_single_bit(range.Height));
    }

    void DescribeRyssLayout(const CSurfaceResource& surface)
    {
        const uint32_t bits = m_View.GetBitsPerElement();
        const bool isVolume = Is(ResourceKind::Surface3D);
        if (IsPixelPairFormat(m_View.GetFormat()) ||
            (bits == 96 && m_Environment.Has(Workaround::VerticalAlign2For96Bit))) {
            Set(Fields::VerticalAlignment, 0);
        }
        Set(Fields::HorizontalAlign8, bits == 16 && IsDepthSurface());
        Set(Fields::IsArray, !isVolume);
        Set(Fields::SingleMipSpacing, !isVolume && !IsDepthSurface() && surface.GetMipCount() == 1);
        Set(Fields::InterleavedSamples, IsDepthSurface() && surface.GetSampleCount() > 1 && !ViewsRawSamples());
        // Direct3D 11.3, 5.8.7: only shaders' reads through the application's views know the resource's clamp.
        if ((m_View.GetFlags() & ViewFlag::ResourceClamp) != 0 && (!IsTarget() || !Is(ResourceKind::SurfaceCube))) {
            Set(Fields::MinLod, RyssMinLodCode(surface.GetMinimumLod()));
        }
        if (!IsTarget() && !Is(ResourceKind::SurfaceCube) &&
            m_Environment.Has(Workaround::EnableCubeFacesOfAllSurfaces)) {
            Set(SurfaceStateWords::CubeFaces, kAllCubeFaces);
        }
    }

    void DescribeRyssAuxiliary()
    {
        constexpr uint32_t kPitchUnit = 128;
        const SColorAuxiliaryRecord* auxiliary = m_Resource.GetColorAuxiliaryRecord();
        if (!Is(ResourceKind::Surface2D) || !auxiliary || !auxiliary->Surface) {
            return;
        }
        // A pending fast clear concerns only rendering: it is resolved before the surface is sampled. Its blocks are
        // recorded in elements of 32, 64 or 128 bits, which a view of another size would read differently. (Leaving
        // the auxiliary surface out where a geometry shader picks the slice is the caller's, which knows the shader.)
        const bool enabled = auxiliary->Enabled ? !m_Options.WithoutAuxiliary
                                                : auxiliary->FastClearPending && IsTarget() &&
                                                      IsFastClearElementSize(m_View.GetBitsPerElement());
        Set(Fields::AuxEnable, enabled);
        Set(Fields::AuxPitch, std::max(auxiliary->Surface->GetPitch() / kPitchUnit, 1u) - 1);
        if (auxiliary->Enabled || auxiliary->FastClearPending) {
            Set(Fields::ClearColor, ReverseBits(auxiliary->ClearColorBits, Fields::ClearColor.Width));
        }
    }

    const SStateEnvironment& m_Environment;
    const CSurfaceState& m_View;
    CResource& m_Resource;
    const SSurfaceOptions& m_Options;
    SSurfaceImage m_Image;
};

template <typename Fields>
void SetNullTargetSize(SurfaceStateWords& state, ResourceKind kind, const SImageRange& range)
{
    state.Set(Fields::Width, range.Width - 1);
    state.Set(Fields::MipCountOrLevel, range.FirstMip);
    if (kind != ResourceKind::Surface1D) {
        state.Set(Fields::Height, range.Height - 1);
    }
    if (kind != ResourceKind::SurfaceCube) {
        state.Set(SurfaceStateWords::Depth, range.LastSlice - range.FirstSlice);
        state.Set(Fields::ViewExtent, range.LastSlice - range.FirstSlice);
    }
}

} // namespace

SurfaceFormat GetSurfaceFormat(DriverFormat format, SurfaceForm form)
{
    const auto sampled = static_cast<SurfaceFormat>(GetDriverFormatInfo(format).SurfaceFormat);
    return form == SurfaceForm::Target ? TargetFormOf(sampled) : sampled;
}

SurfaceType GetSurfaceType(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::None:
        return SurfaceType::Null;
    case ResourceKind::Surface1D:
        return SurfaceType::OneD;
    case ResourceKind::Surface2D:
        return SurfaceType::TwoD;
    case ResourceKind::Surface3D:
        return SurfaceType::ThreeD;
    case ResourceKind::SurfaceCube:
        return SurfaceType::Cube;
    case ResourceKind::StructuredBuffer:
        return SurfaceType::StructuredBuffer;
    default:
        return SurfaceType::Buffer;
    }
}

// The clamp counts the resource's levels; a fraction keeps the level of its whole part, and a clamp past the view's
// last level leaves no level at all (Direct3D 11.3, 5.8.3 to 5.8.5). Only the application's views know it.
SViewLevelClamp GetViewLevelClamp(const CSurfaceState* view)
{
    const CImageState* image = AsImageState(view);
    const CSurfaceResource* surface = image ? AsSurface(image->GetResource()) : nullptr;
    if (!surface || (image->GetFlags() & ViewFlag::ResourceClamp) == 0) {
        return {};
    }
    const SImageRange& range = image->GetRange();
    const float clamp = surface->GetMinimumLod() - static_cast<float>(range.FirstMip);
    if (clamp <= 0.0f) {
        return {};
    }
    if (clamp > static_cast<float>(range.LastMip - range.FirstMip)) {
        return {.IsEmpty = true};
    }
    return {.MinLod = clamp, .FirstLevel = static_cast<uint32_t>(std::floor(clamp))};
}

SSurfaceImage NullSurfaceImage(const SStateEnvironment& environment)
{
    SSurfaceImage image;
    image.State.Set(SurfaceStateWords::Type, SurfaceType::Null);
    image.State.Set(SurfaceStateWords::Format, SurfaceFormat::R8G8B8A8Unorm);
    image.State.Set(WelkSurfaceFields::Tiled, true); // Ryss reads these two bits as a pitch, and ignores it.
    image.State.Set(WelkSurfaceFields::TileWalkY, true);
    image.State.Set(SurfaceStateWords::SamplePattern, 2);
    if (environment.IsRyss()) {
        image.State.Set(RyssSurfaceFields::VerticalAlignment, RyssSurfaceFields::VerticalAlignment.MaxValue());
    }
    return image;
}

Status BuildNullTargetImage(const SStateEnvironment& environment, const CSurfaceState& depthView, SSurfaceImage& image)
{
    const CImageState* view = AsImageState(&depthView);
    if (!view) {
        return Status::Failed;
    }
    image = NullSurfaceImage(environment);
    const auto setSize =
        environment.IsRyss() ? SetNullTargetSize<RyssSurfaceFields> : SetNullTargetSize<WelkSurfaceFields>;
    setSize(image.State, view->GetKind(), view->GetRange());
    return Status::Success;
}

SSurfaceImage BuildSurfaceImage(const SStateEnvironment& environment, const CSurfaceState& view,
                                const SSurfaceOptions& options)
{
    if (!view.GetResource()) {
        return NullSurfaceImage(environment);
    }
    return environment.IsRyss() ? CSurfaceImageBuilder<RyssSurfaceFields>(environment, view, options).Build()
                                : CSurfaceImageBuilder<WelkSurfaceFields>(environment, view, options).Build();
}

void SetBufferRange(const SStateEnvironment& environment, SSurfaceImage& image, uint32_t offset, uint32_t elementSize,
                    uint32_t elementCount)
{
    const bool isRyss = environment.IsRyss();
    image.Tag.Set(SurfaceTag::ResourceOffset, offset);
    image.State.Set(SurfaceStateWords::BaseAddress, offset);
    image.State.Set(isRyss ? RyssSurfaceFields::Pitch : WelkSurfaceFields::Pitch, elementSize - 1);
    image.SetBufferSize(isRyss ? RyssSurfaceFields::BufferSize : WelkSurfaceFields::BufferSize, elementCount);
}

Status ComputeClearExtent(uint32_t width, uint32_t height, uint32_t sampleCount, DriverFormat format,
                          uint32_t& clearWidth, uint32_t& clearHeight)
{
    const uint32_t bits = GetBitsPerElement(format);
    if (!std::has_single_bit(sampleCount) || sampleCount > 8 || !std::has_single_bit(bits) || bits < 8 || bits > 64) {
        return Status::Failed;
    }
    // Samples are interleaved in blocks of two by two pixels.
    if (sampleCount > 1) {
        width = Plinth::DivideRoundingUp(width, 2) * (sampleCount == 8 ? 8 : 4);
        height = Plinth::DivideRoundingUp(height, 2) * 4;
    }
    clearWidth = width * bits / 32;
    clearHeight = height;
    return Status::Success;
}

} // namespace Orrin3D
