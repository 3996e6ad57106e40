#include "host/gpu/surfaces/texture_filter.h"

#include <cmath>
#include <limits>
#include <span>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"
#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

constexpr double kSubtexelSteps = 256;
constexpr double kFarthestTexel = 1 << 30;

// For each face the axis that it looks along and those that run along its columns and rows, each with its sign.
struct SCubeFace {
    struct SAxis {
        uint32_t Index;
        float Sign;

        float Of(const Coordinates& vector) const { return Sign * vector[Index]; }
    };

    SAxis Major;
    SAxis Across;
    SAxis Down;
};

constexpr SCubeFace kCubeFaces[] = {
    {{0, 1}, {2, -1}, {1, -1}}, {{0, -1}, {2, 1}, {1, -1}}, {{1, 1}, {0, 1}, {2, 1}},
    {{1, -1}, {0, 1}, {2, -1}}, {{2, 1}, {0, 1}, {1, -1}},  {{2, -1}, {0, -1}, {1, -1}},
};

uint32_t FaceOf(const Coordinates& direction)
{
    const float x = std::fabs(direction[0]);
    const float y = std::fabs(direction[1]);
    const float z = std::fabs(direction[2]);
    const uint32_t axis = z >= x && z >= y ? 2 : (y >= x ? 1 : 0);
    return 2 * axis + (direction[axis] < 0 ? 1 : 0);
}

Coordinates ProjectOnFace(const SCubeFace& face, const Coordinates& direction)
{
    const float major = face.Major.Of(direction);
    return {(face.Across.Of(direction) / major + 1) / 2, (face.Down.Of(direction) / major + 1) / 2, 0};
}

Coordinates ProjectGradient(const SCubeFace& face, const Coordinates& direction, const Coordinates& gradient)
{
    const float major = face.Major.Of(direction);
    const auto along = [&](const SCubeFace::SAxis& axis) {
        return (axis.Of(gradient) * major - axis.Of(direction) * face.Major.Of(gradient)) / (2 * major * major);
    };
    return {along(face.Across), along(face.Down), 0};
}

// A NaN counts as 0.
double ClampNumber(double value, double lowest, double highest)
{
    return std::clamp(std::isnan(value) ? 0 : value, lowest, highest);
}

int32_t Floor(double value)
{
    return static_cast<int32_t>(std::floor(value));
}

// Empty for the border.
std::optional<uint32_t> ApplyAddressMode(AddressMode mode, int32_t index, int32_t size)
{
    const auto modulo = [index](int32_t period) { return (index % period + period) % period; };
    switch (mode) {
    case AddressMode::Wrap:
        index = modulo(size);
        break;
    case AddressMode::Mirror:
        index = std::min(modulo(2 * size), 2 * size - 1 - modulo(2 * size));
        break;
    case AddressMode::MirrorOnce:
        index = index < 0 ? -1 - index : index;
        break;
    case AddressMode::Border:
        if (index < 0 || index >= size) {
            return std::nullopt;
        }
        break;
    default:
        break;
    }
    return static_cast<uint32_t>(std::clamp(index, 0, size - 1));
}

// Direct3D 11.3, 7.18.6: the normalised coordinate is reduced by the address mode before it is scaled to texels, wrap
// to frac(u) and mirror to signedFrac(u / 2) * 2, so that a huge coordinate (every float from 2^23 on is whole) keeps
// its place in the pattern; the other modes hold it within [-10, 10].
double ReduceRange(AddressMode mode, float u)
{
    constexpr double kReducedLimit = 10;
    const double value = u;
    switch (mode) {
    case AddressMode::Wrap:
        return value - std::floor(value);
    case AddressMode::Mirror:
        return (value / 2 - std::trunc(value / 2)) * 2;
    default:
        return std::isnan(value) ? value : std::clamp(value, -kReducedLimit, kReducedLimit);
    }
}

// Direct3D 11.3, 22.4.3 and 3.1.3.2: a comparison of floats flushes a denormal on either side to the zero of its
// sign first, so that a denormal equals 0 and neither of the two zeros lies below the other.
float Flushed(float value)
{
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

bool Passes(ShadowFunction function, float unflushedReference, float unflushedTexel)
{
    const float reference = Flushed(unflushedReference), texel = Flushed(unflushedTexel);
    switch (function) {
    case ShadowFunction::Never:
        return false;
    case ShadowFunction::LessEqual:
        return reference <= texel;
    case ShadowFunction::NotEqual:
        return reference != texel;
    case ShadowFunction::Less:
        return reference < texel;
    case ShadowFunction::GreaterEqual:
        return reference >= texel;
    case ShadowFunction::Equal:
        return reference == texel;
    case ShadowFunction::Greater:
        return reference > texel;
    default:
        return true;
    }
}

// The values that a format's channels can hold, where they are bounded: normalised formats, and the floats without a
// sign (whose largest value is that of their own width; a shared exponent has no infinity).
struct SRange {
    double Lowest, Highest;
};

std::optional<SRange> RangeOf(const SFormat& format)
{
    constexpr double kLargestSharedExponent = 511.0 / 512 * 65536;
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    const bool smallFloat = format.Numbers == Encoding::Float && !format.IsBlock() && format.Channels[0].Width < 16;
    if (smallFloat || format.Blocks == BlockCoding::Bc6hUnsigned) {
        return SRange{0, kUnbounded};
    }
    switch (format.Numbers) {
    case Encoding::Unorm:
    case Encoding::Srgb:
        return SRange{0, 1};
    case Encoding::Snorm:
        return SRange{-1, 1};
    case Encoding::SharedExponent:
        return SRange{0, kLargestSharedExponent};
    default:
        return std::nullopt;
    }
}

class CWeightedSum {
public:
    void Add(const Texel& texel, double weight)
    {
        for (uint32_t i = 0; i < texel.size(); ++i) {
            m_Sum[i] += weight * AsFloat(texel[i]);
        }
    }

    Texel Result() const
    {
        const auto bits = [this](uint32_t i) { return FloatBits(static_cast<float>(m_Sum[i])); };
        return {bits(0), bits(1), bits(2), bits(3)};
    }

private:
    std::array<double, 4> m_Sum{};
};

} // namespace

Coordinates FromCubeFace(float face, const Coordinates& parts)
{
    const SCubeFace& axes = kCubeFaces[static_cast<uint32_t>(ClampNumber(face, 0, std::size(kCubeFaces) - 1))];
    Coordinates vector{};
    vector[axes.Across.Index] = axes.Across.Sign * parts[0];
    vector[axes.Down.Index] = axes.Down.Sign * parts[1];
    vector[axes.Major.Index] = axes.Major.Sign * parts[2];
    return vector;
}

uint32_t CoordinateCount(SurfaceType type)
{
    switch (type) {
    case SurfaceType::Texture2D:
        return 2;
    case SurfaceType::Texture3D:
    case SurfaceType::Cube:
        return 3;
    default:
        return 1;
    }
}

CTextureFilter::CTextureFilter(const SSurface& surface, const SSamplerState& sampler)
    : m_Surface(surface), m_Sampler(sampler), m_Format(GetFormat(surface.FormatCode)),
      m_Dimensions(surface.Type == SurfaceType::Cube ? 2 : CoordinateCount(surface.Type))
{
    if (surface.IsBuffer() || surface.Samples > 1) {
        Fail("buffers and multisampled surfaces cannot be filtered");
    }
}

bool CTextureFilter::DependsOnLod() const
{
    return m_Sampler.MinifiesLinearly != m_Sampler.MagnifiesLinearly ||
           (m_Sampler.Mips != MipFilter::None && m_Surface.LevelField != 0);
}

float CTextureFilter::LodFromGradients(const Coordinates& position, const Coordinates& alongX,
                                       const Coordinates& alongY) const
{
    const Indices size = FootprintOf({}, 0).Size;
    const auto length = [&](Coordinates gradient) {
        if (m_Surface.Type == SurfaceType::Cube) {
            gradient = ProjectGradient(kCubeFaces[FaceOf(position)], position, gradient);
        }
        double squares = 0;
        for (uint32_t axis = 0; axis < m_Dimensions; ++axis) {
            squares += std::pow(double{gradient[axis]} * size[axis], 2);
        }
        return std::sqrt(squares);
    };
    // Direct3D's maximum: a NaN length loses to the other, on either side.
    return static_cast<float>(std::log2(std::fmax(length(alongX), length(alongY))));
}

// Within the limits of the sampler and the resource, which is what chooses between minifying and magnifying. The
// limits' min and max lose a NaN to the other operand: a level of detail of NaN is max(MinLOD, MaxLOD).
float CTextureFilter::LimitedLod(float lod) const
{
    const float limited = std::fmax(std::fmin(BiasedLod(lod), m_Sampler.MaxLod), m_Sampler.MinLod);
    return std::max(limited, m_Surface.MinLod - static_cast<float>(m_Surface.FirstLevel));
}

float CTextureFilter::ClampedLod(float lod) const
{
    // Where the resource's clamp leaves no level, the clamped level of detail is 0 (Direct3D 11.3, 5.8.5).
    if (m_Surface.IsLevelCutOff(m_Surface.LevelField)) {
        return 0;
    }
    return m_Sampler.Mips == MipFilter::None ? 0 : std::min(LimitedLod(lod), static_cast<float>(m_Surface.LevelField));
}

Texel CTextureFilter::Sample(const SLookup& lookup, float lod) const
{
    const bool linear = LimitedLod(lod) > 0 ? m_Sampler.MinifiesLinearly : m_Sampler.MagnifiesLinearly;
    const double clamped = ClampedLod(lod);
    const auto level = static_cast<uint32_t>(m_Sampler.Mips == MipFilter::Linear ? clamped : clamped + 0.5);
    const Texel finer = SampleLevel(lookup, level, linear);
    if (m_Sampler.Mips != MipFilter::Linear || clamped == level || m_Format.IsInteger()) {
        return finer;
    }
    CWeightedSum sum;
    sum.Add(finer, 1 - (clamped - level));
    sum.Add(SampleLevel(lookup, level + 1, linear), clamped - level);
    return sum.Result();
}

Texel CTextureFilter::Gather(const SLookup& lookup, uint32_t channel) const
{
    if (m_Dimensions != 2) {
        Fail("gathering needs a two-dimensional surface or a cube");
    }
    const SFootprint footprint = FootprintOf(lookup, 0);
    const int32_t left = Floor(footprint.Position[0] - 0.5);
    const int32_t top = Floor(footprint.Position[1] - 0.5);
    const auto tap = [&](int32_t x, int32_t y) { return Tap(footprint, {left + x, top + y, 0}, channel)[channel]; };
    return {tap(0, 1), tap(1, 1), tap(1, 0), tap(0, 0)};
}

CTextureFilter::SFootprint CTextureFilter::FootprintOf(const SLookup& lookup, uint32_t level) const
{
    SFootprint footprint;
    footprint.Level = m_Surface.FirstLevel + level;
    footprint.Reference = lookup.Reference;
    footprint.IsCutOff = m_Surface.IsLevelCutOff(level);
    Coordinates position = lookup.Position;
    if (m_Surface.Type != SurfaceType::Texture3D) {
        const auto element =
            static_cast<uint32_t>(std::nearbyint(ClampNumber(lookup.ArrayIndex, 0, m_Surface.Depth - 1)));
        footprint.Slice = m_Surface.FirstSlice + element * m_Surface.SliceCount(0) / m_Surface.Depth;
    }
    if (m_Surface.Type == SurfaceType::Cube) {
        footprint.Face = FaceOf(position);
        position = ProjectOnFace(kCubeFaces[footprint.Face], position);
    }
    const uint32_t sizes[] = {m_Surface.LevelWidth(footprint.Level), m_Surface.LevelHeight(footprint.Level),
                              m_Surface.SliceCount(footprint.Level)};
    for (uint32_t axis = 0; axis < m_Dimensions; ++axis) {
        const double reduced = m_Surface.Type == SurfaceType::Cube
                                   ? position[axis]
                                   : ReduceRange(m_Sampler.Addressing[axis], position[axis]);
        // Direct3D 11.3, 7.18.7, 7.18.8, 3.2.4.1: the scaled coordinate, less half a texel for a linear filter, is
        // converted to fixed point, where a NaN becomes 0: texel 0 alone under either filter, which the centre of
        // texel 0 gives both. (Wrap and mirror make a NaN of the infinities too.)
        const double scaled = reduced * sizes[axis];
        const double texels = std::isnan(scaled) ? 0.5 : std::clamp(scaled, -kFarthestTexel, kFarthestTexel);
        footprint.Size[axis] = static_cast<int32_t>(sizes[axis]);
        footprint.Position[axis] = std::nearbyint(texels * kSubtexelSteps) / kSubtexelSteps + lookup.Offsets[axis];
    }
    return footprint;
}

Texel CTextureFilter::SampleLevel(const SLookup& lookup, uint32_t level, bool linear) const
{
    const SFootprint footprint = FootprintOf(lookup, level);
    if (!linear || m_Format.IsInteger()) {
        Indices nearest{};
        for (uint32_t axis = 0; axis < m_Dimensions; ++axis) {
            nearest[axis] = Floor(footprint.Position[axis]);
            if (m_Surface.Type == SurfaceType::Cube) {
                nearest[axis] = std::clamp(nearest[axis], 0, footprint.Size[axis] - 1);
            }
        }
        return Tap(footprint, nearest);
    }

    CWeightedSum sum;
    for (uint32_t corner = 0; corner < 1u << m_Dimensions; ++corner) {
        Indices indices{};
        double weight = 1;
        for (uint32_t axis = 0; axis < m_Dimensions; ++axis) {
            const double position = footprint.Position[axis] - 0.5;
            const double fraction = position - std::floor(position);
            indices[axis] = Floor(position) + (Bit(corner, axis) ? 1 : 0);
            weight *= Bit(corner, axis) ? fraction : 1 - fraction;
        }
        if (weight != 0) {
            sum.Add(Tap(footprint, indices), weight);
        }
    }
    return sum.Result();
}

Texel CTextureFilter::Tap(const SFootprint& footprint, Indices indices, uint32_t comparedChannel) const
{
    if (m_Surface.Type == SurfaceType::Cube && IsCubeCorner(footprint, indices)) {
        return CubeCorner(footprint, indices, comparedChannel);
    }
    const Texel texel =
        m_Surface.Type == SurfaceType::Cube ? FetchFromCube(footprint, indices) : Fetch(footprint, indices);
    if (!footprint.Reference) {
        return texel;
    }
    const float reference = QuantizedReference(*footprint.Reference);
    const uint32_t result = FloatBits(Passes(m_Sampler.Comparison, reference, AsFloat(texel[comparedChannel])) ? 1 : 0);
    return {result, result, result, result};
}

// Direct3D 11.3, 22.4.19: the reference is taken at the precision of the texture's format first, as depth is before
// the depth test: a normalised format clamps it (NaN to 0) and rounds it to the nearest code.
float CTextureFilter::QuantizedReference(float reference) const
{
    if (m_Format.Numbers != Encoding::Unorm || m_Format.IsBlock()) {
        return reference;
    }
    std::array<uint8_t, 16> element{};
    m_Format.Pack({FloatBits(reference), 0, 0, 0}, std::span(element).first(m_Format.Bytes), 0x1);
    return AsFloat(m_Format.Unpack(element)[0]);
}

bool CTextureFilter::IsCubeCorner(const SFootprint& footprint, const Indices& indices) const
{
    const auto outside = [&](uint32_t axis) { return indices[axis] < 0 || indices[axis] >= footprint.Size[axis]; };
    return outside(0) && outside(1);
}

// Direct3D 11.3, 7.18.12 and 22.4.2: a footprint at a cube's corner lacks the texel where the three faces meet; it
// counts as the mean of the three texels that do meet there, each compared first where the lookup compares.
Texel CTextureFilter::CubeCorner(const SFootprint& footprint, const Indices& indices, uint32_t comparedChannel) const
{
    const auto inside = [&](uint32_t axis) { return std::clamp(indices[axis], 0, footprint.Size[axis] - 1); };
    const Texel texels[] = {
        Tap(footprint, {inside(0), indices[1], 0}, comparedChannel),
        Tap(footprint, {indices[0], inside(1), 0}, comparedChannel),
        Tap(footprint, {inside(0), inside(1), 0}, comparedChannel),
    };
    Texel mean{};
    for (uint32_t c = 0; c < mean.size(); ++c) {
        if (m_Format.IsInteger() && !footprint.Reference) {
            int64_t sum = 0;
            for (const Texel& texel : texels) {
                sum += m_Format.Numbers == Encoding::Sint ? int64_t{static_cast<int32_t>(texel[c])} : int64_t{texel[c]};
            }
            mean[c] = static_cast<uint32_t>(sum / 3);
        } else {
            double sum = 0;
            for (const Texel& texel : texels) {
                sum += AsFloat(texel[c]);
            }
            mean[c] = FloatBits(static_cast<float>(sum / 3));
        }
    }
    return mean;
}

Texel CTextureFilter::Fetch(const SFootprint& footprint, Indices indices) const
{
    // A level that the resource's clamp cuts off is outside, border and all (Direct3D 11.3, 5.8.5).
    if (footprint.IsCutOff) {
        return m_Format.OutOfBounds();
    }
    std::array<uint32_t, 3> inside{};
    for (uint32_t axis = 0; axis < m_Dimensions; ++axis) {
        const std::optional<uint32_t> index =
            ApplyAddressMode(m_Sampler.Addressing[axis], indices[axis], footprint.Size[axis]);
        if (!index) {
            return BorderColor();
        }
        inside[axis] = *index;
    }
    return m_Surface.Read({inside[0], inside[1], footprint.Slice + inside[2], footprint.Level}, m_Format);
}

// A texel beyond the edge of its face is taken from the face that the direction through its centre meets.
Texel CTextureFilter::FetchFromCube(const SFootprint& footprint, Indices indices) const
{
    if (footprint.IsCutOff) {
        return m_Format.OutOfBounds();
    }
    const auto size = static_cast<float>(footprint.Size[0]);
    const auto centre = [size](int32_t index) { return (2 * static_cast<float>(index) + 1) / size - 1; };
    const SCubeFace& from = kCubeFaces[footprint.Face];
    Coordinates direction;
    direction[from.Major.Index] = from.Major.Sign;
    direction[from.Across.Index] = from.Across.Sign * centre(indices[0]);
    direction[from.Down.Index] = from.Down.Sign * centre(indices[1]);

    const uint32_t face = FaceOf(direction);
    const Coordinates position = ProjectOnFace(kCubeFaces[face], direction);
    const auto index = [&](uint32_t axis) {
        return static_cast<uint32_t>(std::clamp(position[axis] * size, 0.0f, size - 1));
    };
    return m_Surface.Read({index(0), index(1), footprint.Slice + face, footprint.Level}, m_Format);
}

// Direct3D 11.3, 7.18.9.1: only the format's own channels of the border colour are used, each clamped into the range
// of the format; the others read as the format's defaults.
Texel CTextureFilter::BorderColor() const
{
    Texel texel = m_Sampler.BorderColor;
    const std::optional<SRange> range = RangeOf(m_Format);
    for (uint32_t i = 0; i < texel.size(); ++i) {
        if (m_Format.Channels[i].Width == 0) {
            texel[i] = m_Format.DefaultOf(i);
        } else if (range) {
            texel[i] = FloatBits(static_cast<float>(ClampNumber(AsFloat(texel[i]), range->Lowest, range->Highest)));
        }
    }
    return texel;
}

} // namespace Host::Gpu
