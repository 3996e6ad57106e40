#include "dudi/formats/format_table.h"
#include "dudi/sampler/software_sampler.h"
#include "dudi/sampler/texel_addressing.h"
#include "platform/ddi/dxgi_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace DUDI {

namespace {

// Levels of detail from here on name no level of any view; they take the last one.
constexpr float kLevelLimit = 8192.0f;
constexpr float kWeightStep = 0.00390625f; // 1/256

enum class Comparison : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

float Lerp(float a, float b, float w)
{
    return (1.0f - w) * a + w * b;
}

void LerpTexel(SFloat4& a, const SFloat4& b, float w)
{
    for (uint32_t c = 0; c < 4; ++c) {
        a.V[c] = Lerp(a.V[c], b.V[c], w);
    }
}

LevelFetchRoutine LevelRoutineOf(const SampledTexture* texture, uint32_t level)
{
    return reinterpret_cast<LevelFetchRoutine>(texture->LevelRoutine[std::min(level, kNoLevel)]);
}

void FetchThroughLevel(const SampledTexture* texture, uint32_t level, const TexelCoord& coordinate, SFloat4* texel)
{
    LevelRoutineOf(texture, level)(texture, &coordinate, texel->V);
}

// The level routine, or the border colour fitted to the view's format for a texel outside the level.
void FetchTexel(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state, uint32_t s, uint32_t t)
{
    if (state->NoLevel != 0 || state->Border[s][t] == 0) {
        FetchThroughLevel(texture, state->Level[s], state->Coords[s][t], &state->Texels[s][t]);
        return;
    }
    std::memcpy(state->Texels[s][t].V, sampler->BorderColor, sizeof(SFloat4));
    ApplyBorderFormat(state->Texels[s][t].V, RequestedFormatOf(*texture));
}

void FetchAll(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state)
{
    for (uint32_t s = 0; s < state->LevelCount; ++s) {
        for (uint32_t t = 0; t < state->TexelCount; ++t) {
            FetchTexel(texture, sampler, state, s, t);
        }
    }
}

void Filter1D(SampleState* state, uint32_t s)
{
    LerpTexel(state->Texels[s][0], state->Texels[s][1], state->Weights[s][0]);
}

void Filter2D(SampleState* state, uint32_t s)
{
    SFloat4* t = state->Texels[s];
    LerpTexel(t[0], t[1], state->Weights[s][0]);
    LerpTexel(t[2], t[3], state->Weights[s][0]);
    LerpTexel(t[0], t[2], state->Weights[s][1]);
}

void Filter3D(SampleState* state, uint32_t s)
{
    BlendTrilinear(s, state);
}

using SlotFilter = void (*)(SampleState*, uint32_t);

void FilterSlots(SampleState* state, SlotFilter filter)
{
    for (uint32_t s = 0; state->StageFilter == 1 && s < state->LevelCount; ++s) {
        filter(state, s);
    }
}

void CompareAll(const SSamplerDesc* sampler, float reference, SampleState* state)
{
    for (uint32_t s = 0; s < state->LevelCount; ++s) {
        for (uint32_t t = 0; t < state->TexelCount; ++t) {
            CompareTexel(sampler, reference, state->Texels[s][t].V);
        }
    }
}

void FetchCompareFiltered(const SampledTexture* texture, const SSamplerDesc* sampler, float reference,
                          SampleState* state, SlotFilter filter)
{
    const float quantized = QuantizeReference(reference, RequestedFormatOf(*texture));
    FetchAll(texture, sampler, state);
    CompareAll(sampler, quantized, state);
    FilterSlots(state, filter);
}

// The weighted sum of a cube slot's texels; a zero weight is not fetched (a NaN weight is).
void AccumulateCube(const SampledTexture* texture, const SSamplerDesc* sampler, const float* reference,
                    SampleState* state)
{
    for (uint32_t s = 0; s < state->LevelCount; ++s) {
        SFloat4 sum = {{0, 0, 0, 0}};
        for (uint32_t t = 0; t < state->TexelCount; ++t) {
            const float weight = state->Weights[s][t];
            if (weight == 0.0f) {
                continue;
            }
            SFloat4 texel;
            FetchThroughLevel(texture, state->Level[s], state->Coords[s][t], &texel);
            if (reference != nullptr) {
                CompareTexel(sampler, *reference, texel.V);
            }
            for (uint32_t c = 0; c < 4; ++c) {
                sum.V[c] = texel.V[c] * weight + sum.V[c];
            }
        }
        state->Texels[s][0] = sum;
    }
}

// The largest value of a float format without a sign: the small floats hold infinity, a shared exponent does not.
std::optional<float> UnsignedFloatLimit(uint32_t format)
{
    constexpr float kLargestSharedExponent = 511.0f / 512.0f * 65536.0f;
    switch (format) {
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_BC6H_UF16:
        return std::numeric_limits<float>::infinity();
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
        return kLargestSharedExponent;
    default:
        return std::nullopt;
    }
}

bool Compared(Comparison function, float r, float v, bool* known)
{
    *known = true;
    switch (function) {
    case Comparison::Never:
        return false;
    case Comparison::Less:
        return r < v;
    case Comparison::Equal:
        return r == v;
    case Comparison::LessEqual:
        return r <= v;
    case Comparison::Greater:
        return r > v;
    case Comparison::NotEqual:
        return !(r == v);
    case Comparison::GreaterEqual:
        return r >= v;
    case Comparison::Always:
        return true;
    }
    *known = false;
    return false;
}

} // namespace

void SelectLevels(const SampleTarget* target, const SSamplerDesc* sampler, float lod, SampleState* state)
{
    const uint32_t mag = MagFilterOf(*sampler), min = MinFilterOf(*sampler), mip = MipFilterOf(*sampler);
    const uint32_t levels = target->Texture->MipLevels;
    const float last = static_cast<float>(levels - 1);
    state->NoLevel = 0;
    state->LevelCount = 1;
    if (target->MinLod > last) {
        state->Level[0] = kNoLevel;
        state->StageFilter = mag;
        state->NoLevel = 1;
        return;
    }
    if (levels == 1 && mag == min) {
        state->Level[0] = 0;
        state->StageFilter = mag;
        return;
    }
    float l = lod + sampler->MipLODBias;
    // Direct3D clamps the level of detail first and then chooses by it: between magnification and minification (so
    // that zero gradients under a MinLOD of 1 minify), and the nearest level under a point mip filter (so that a
    // fractional MaxLOD rounds after the clamp, not before). Zero gradients give minus infinity, which the clamp turns
    // into the most detailed level allowed. The clamp's min and max lose a NaN to the other operand, so that a level of
    // detail of NaN becomes max(MinLOD, MaxLOD) (Direct3D 11.3, 7.18.11).
    l = std::fmax(std::fmin(l, sampler->MaxLOD), sampler->MinLOD);
    if (!(l > target->MinLod)) {
        l = target->MinLod;
    }
    state->StageFilter = l > 0.0f ? min : mag;
    if (mip == 0) {
        l = l + 0.5f;
    }
    if (l >= kLevelLimit) {
        state->Level[0] = levels - 1;
        return;
    }
    const int32_t fixed = ToFixed8(l);
    state->Level[0] = static_cast<uint32_t>(std::max(std::min(fixed >> 8, static_cast<int32_t>(levels - 1)), 0));
    if (l > 0.0f && mip == 1) {
        const uint32_t next = std::min(state->Level[0] + 1, levels - 1);
        if (next != state->Level[0]) {
            state->LevelCount = 2;
            state->Level[1] = next;
            state->LevelWeight = static_cast<float>(fixed & 0xFF) * kWeightStep;
        }
    }
}

void FetchFilter1D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state)
{
    FetchAll(texture, sampler, state);
    FilterSlots(state, Filter1D);
}

void FetchFilter2D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state)
{
    FetchAll(texture, sampler, state);
    FilterSlots(state, Filter2D);
}

void FetchFilter3D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state)
{
    FetchAll(texture, sampler, state);
    FilterSlots(state, Filter3D);
}

void FetchFilterCube(const SampledTexture* texture, SampleState* state)
{
    AccumulateCube(texture, nullptr, nullptr, state);
}

// Direct3D 11.3, 7.18.9.1: only the format's own components of the border colour are used, each clamped into the
// format's range; the others read as the format's defaults.
void ApplyBorderFormat(float* colour, uint32_t format)
{
    const SFormatDesc& row = FormatDesc(format);
    const std::optional<float> unsignedFloatLimit = UnsignedFloatLimit(format);
    for (uint32_t c = 0; c < 4; ++c) {
        const float value = colour[c];
        switch (row.Type[c]) {
        case ComponentType::None: {
            const uint32_t bits = MissingComponentBits(format, c);
            std::memcpy(&colour[c], &bits, sizeof(bits));
            break;
        }
        case ComponentType::Float:
            if (unsignedFloatLimit && !std::isnan(value)) {
                colour[c] = std::clamp(value, 0.0f, *unsignedFloatLimit);
            }
            break;
        case ComponentType::SNorm:
            colour[c] = std::isnan(value) ? value : std::clamp(value, -1.0f, 1.0f);
            break;
        case ComponentType::UNorm:
        case ComponentType::UNormSrgb:
            colour[c] = std::isnan(value) ? value : std::clamp(value, 0.0f, 1.0f);
            break;
        default:
            break;
        }
    }
}

void BlendLevels(const SampleState* state, void* destination)
{
    SFloat4 result = state->Texels[0][0];
    if (state->LevelCount == 2) {
        LerpTexel(result, state->Texels[1][0], state->LevelWeight);
    }
    std::memcpy(destination, result.V, sizeof(result));
}

void CompareTexel(const SSamplerDesc* sampler, float reference, float* texel)
{
    bool known = false;
    const bool passed = Compared(static_cast<Comparison>(sampler->ComparisonFunc), reference, texel[0], &known);
    const float result = known ? (passed ? 1.0f : 0.0f) : texel[0];
    for (uint32_t c = 0; c < 4; ++c) {
        texel[c] = result;
    }
}

float QuantizeReference(float reference, uint32_t format)
{
    const SFormatDesc& row = FormatDesc(format);
    const ComponentType type = row.Type[0];
    if (type != ComponentType::SNorm && type != ComponentType::UNorm && type != ComponentType::UNormSrgb) {
        return reference;
    }
    // Direct3D 11.3, 22.4.19 and 3.2.3.6: a normalised format takes the reference as it takes a depth, NaN as 0 and
    // infinities clamped to the format's range, before the comparison.
    if (std::isnan(reference)) {
        return 0.0f;
    }
    const float low = type == ComponentType::SNorm ? -1.0f : 0.0f;
    if (reference >= 1.0f) {
        return 1.0f;
    }
    if (reference <= low) {
        return low;
    }
    // The block-compressed and pixel-pair rows give the first component no width: there is no grid to round to,
    // and a width taken from nothing would overflow the conversion below.
    if (row.Bits[0] == 0) {
        return reference;
    }
    const uint32_t bits = row.Bits[0] - (type == ComponentType::SNorm ? 1 : 0);
    const double highest = bits >= 32 ? 4294967295.0 : std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
    // Direct3D 11.3, 3.2.3.4 and 3.2.3.6: the scaled reference takes the nearest code, within 0.6 of a step (a tie
    // goes up, which that allows). In single precision a 24-bit format's scaled value has no room for the half step
    // that rounds it: 1 - 2^-23 scales to just above code 2^24 - 3, and adding the half rounded it to the even code
    // above, a whole step off. Taken in double the code is the nearest; it is read back as the texel's fragment reads
    // a code.
    const double code = std::floor(static_cast<double>(reference) * highest + 0.5);
    return static_cast<float>(code) / static_cast<float>(highest);
}

void FetchCompare1D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state)
{
    FetchCompareFiltered(texture, sampler, reference, state, Filter1D);
}

void FetchCompare2D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state)
{
    FetchCompareFiltered(texture, sampler, reference, state, Filter2D);
}

void FetchCompare3D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state)
{
    FetchCompareFiltered(texture, sampler, reference, state, Filter3D);
}

void FetchCompareCube(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state)
{
    const float quantized = QuantizeReference(reference, RequestedFormatOf(*texture));
    AccumulateCube(texture, sampler, &quantized, state);
}

void FetchGather2D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state)
{
    FetchAll(texture, sampler, state);
}

void FetchCompareGather2D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference,
                          SampleState* state)
{
    const float quantized = QuantizeReference(reference, RequestedFormatOf(*texture));
    FetchAll(texture, sampler, state);
    CompareAll(sampler, quantized, state);
}

// The texels that a face holds are fetched; a missing corner becomes the mean of the other three.
void FetchGatherCube(const SampledTexture* texture, SampleState* state, int32_t missing)
{
    FetchCompareGatherCube(texture, nullptr, 0.0f, state, missing);
}

void FetchCompareGatherCube(const SampledTexture* texture, const SSamplerDesc* sampler, float reference,
                            SampleState* state, int32_t missing)
{
    const float quantized = sampler != nullptr ? QuantizeReference(reference, RequestedFormatOf(*texture)) : 0.0f;
    SFloat4 sum = {{0, 0, 0, 0}};
    for (int32_t t = 0; t < 4; ++t) {
        if (t == missing) {
            continue;
        }
        SFloat4& texel = state->Texels[0][t];
        FetchThroughLevel(texture, state->Level[0], state->Coords[0][t], &texel);
        if (sampler != nullptr) {
            CompareTexel(sampler, quantized, texel.V);
        }
        for (uint32_t c = 0; c < 4; ++c) {
            sum.V[c] += texel.V[c];
        }
    }
    if (missing >= 0) {
        for (uint32_t c = 0; c < 4; ++c) {
            state->Texels[0][missing].V[c] = sum.V[c] / 3.0f;
        }
    }
}

} // namespace DUDI
