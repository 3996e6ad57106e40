/*
 * Turns an API sampler description into the sampler words of either hardware generation, and
 * writes border colours in the layout that generation reads. BuildSamplerImage picks the
 * generation's field layout, lets the shared template fill the fields, then adds the ones that
 * only that generation has. The clamped variant edits its copy of the description first and takes
 * the same path. Border colours are encoded apart from the image, into memory that the caller
 * provides.
 */
#include "orrin3d/state/images/sampler.h"

#include "orrin3d/hardware/float_conversion.h"

#include <algorithm>
#include <span>

namespace Orrin3D {
namespace {

// Hardware codes by the codes of pipeline_state.h.
constexpr uint8_t kFilters[] = {0, 1, 2, 0, 0, 6};
// The position in the table is the enumerator's value, so a change to the enumerators' order must
// be repeated here.
constexpr uint8_t kMipFilters[] = {0, 1, 3};
constexpr uint8_t kAddressModes[] = {0, 1, 2, 4, 5};
// The sampler tests the texel against the reference and reports failure, so each function turns into another.
constexpr uint8_t kShadowFunctions[] = {1, 0, 4, 6, 2, 7, 3, 5};

// A code past the table's end becomes 0 instead of reading beyond it: address mode 3 gives 4,
// while 5 gives 0.
template <typename Code>
uint32_t Translate(std::span<const uint8_t> table, Code code)
{
    return static_cast<size_t>(code) < table.size() ? table[static_cast<size_t>(code)] : 0;
}

template <typename Fields>
SamplerImage BuildSampler(const SHardwareDescription& hardware, const SSamplerDescription& description)
{
    SamplerImage image;
    // The range is tested before the conversion, because casting a float that does not fit an
    // int32_t is undefined. The cast cuts toward zero, so a bias of -1.5 steps is stored as -1.
    const auto setLod = [&](SField field, float value, const SRange<float>& range) {
        if (range.Contains(value)) {
            image.Set(field, static_cast<int32_t>(value * Fields::kLodScale));
        }
    };
    setLod(Fields::LodBias, description.LodBias, hardware.LodBias);
    setLod(Fields::MinLod, description.MinLod, hardware.Lod);
    setLod(Fields::MaxLod, description.MaxLod, hardware.Lod);
    if (description.BaseMipLevel <= hardware.MaxMipLevel) {
        image.Set(SamplerImage::BaseMipLevel, description.BaseMipLevel);
    }

    image.Set(Fields::MagFilter, Translate(kFilters, description.MagFilter));
    image.Set(Fields::MinFilter, Translate(kFilters, description.MinFilter));
    image.Set(SamplerImage::Mip, Translate(kMipFilters, description.Mip));
    image.Set(SamplerImage::LodPreClamp, description.Mip == MipFilter::Linear);
    image.Set(Fields::Comparison, Translate(kShadowFunctions, description.Comparison));
    // Ratios are stored in steps of two: 2 gives 0, 4 gives 1 and 16 gives 7. An odd ratio shares
    // the code of the next even one, as 3 does with 4.
    if (hardware.Anisotropy.Contains(description.MaxAnisotropy)) {
        image.Set(SamplerImage::MaxAnisotropy, (description.MaxAnisotropy - 1) / 2);
    }

    image.Set(Fields::CubeAddressing, description.CubeAddressing);
    image.Set(Fields::AddressU, Translate(kAddressModes, description.AddressU));
    image.Set(Fields::AddressV, Translate(kAddressModes, description.AddressV));
    image.Set(Fields::AddressW, Translate(kAddressModes, description.AddressW));

    image.Set(SamplerImage::ChromaKeyEnable, description.ChromaKeyEnable);
    image.Set(SamplerImage::ChromaKeyIndex, description.ChromaKeyIndex);
    image.Set(SamplerImage::ChromaKeyReplaces, description.ChromaKey == ChromaKeyMode::ReplaceWithBlack);
    return image;
}

} // namespace

SamplerImage BuildSamplerImage(const SStateEnvironment& environment, const SSamplerDescription& description)
{
    if (!environment.IsRyss()) {
        SamplerImage image = BuildSampler<WelkSamplerFields>(environment.Hardware, description);
        image.Set(WelkSamplerFields::FiltersDiffer, description.MinFilter != description.MagFilter);
        return image;
    }
    SamplerImage image = BuildSampler<RyssSamplerFields>(environment.Hardware, description);
    // One anisotropic filter is enough, whichever of the two it is.
    const bool anisotropic =
        description.MinFilter == TextureFilter::Anisotropic || description.MagFilter == TextureFilter::Anisotropic;
    image.Set(RyssSamplerFields::Anisotropic,
              anisotropic && environment.Has(Platform::Workaround::FlagAnisotropicSamplers));
    return image;
}

SamplerImage BuildClampedSamplerImage(const SStateEnvironment& environment, SSamplerDescription description,
                                      const SSamplerLodClamps& clamps)
{
    // Without this test a clamp of 0 would raise a negative MinLOD to 0. Clamping comes before the
    // range checks in BuildSampler, so it is the raised value that they judge.
    if (clamps.MinLod > 0.0f) {
        description.MinLod = std::max(description.MinLod, clamps.MinLod);
    }
    description.MaxLod = std::max(description.MaxLod, clamps.MaxLod);
    return BuildSamplerImage(environment, description);
}

// Has to choose by the same condition as EncodeBorderColor, which copies exactly this many bytes.
uint32_t GetBorderColorSize(const SStateEnvironment& environment)
{
    return environment.IsRyss() ? sizeof(SColor) : sizeof(SWelkBorderColor);
}

void EncodeBorderColor(const SStateEnvironment& environment, const SColor& color, std::byte* destination)
{
    if (environment.IsRyss()) {
        std::memcpy(destination, color.data(), sizeof(color));
        return;
    }
    // Welk's structure holds the same colour once in each representation, so all of them are
    // filled here whatever format is sampled.
    SWelkBorderColor border;
    for (size_t channel = 0; channel < color.size(); ++channel) {
        const float value = color[channel];
        border.Unorm8[channel] = static_cast<uint8_t>(FloatToUnorm8(value));
        border.Float[channel] = value;
        border.Half[channel] = FloatToHalf(value);
        border.Unorm16[channel] = static_cast<uint16_t>(FloatToUnorm16(value));
        // The cast keeps the low 16 bits, so a result of -32767 is stored as 0x8001.
        border.Snorm16[channel] = static_cast<uint16_t>(FloatToSnorm16(value));
        border.Snorm8[channel] = static_cast<uint8_t>(FloatToSnorm8(value));
    }
    std::memcpy(destination, &border, sizeof(border));
}

} // namespace Orrin3D
