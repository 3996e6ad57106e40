#include "dudi/sampler/software_sampler.h"
#include "dudi/sampler/texel_addressing.h"

#include "encoder/runtime/log2_exp2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace DUDI {

namespace {

using WGFShaderCompilerEncoder::Log2Float;

// The larger of two lengths. As Direct3D's maximum, a NaN loses to the other value whichever side it is on, so that
// a NaN in one gradient leaves the level to the other.
float Larger(float first, float second)
{
    return std::fmax(first, second);
}

float LengthOf2(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

bool AllFinite(const float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// The principal axes of the ellipse that the two vectors span; false, and nothing changed, when they span none. A
// NaN dot product or determinant (a NaN component, or an infinity times zero) spans none either, and axes that come
// out infinite or NaN (gradients so long that their squares overflow) are not taken: the gradients stay as they are,
// which gives the level that Direct3D gives them, the last one, where NaN axes would read level 0.
bool FootprintAxes(float* a, float* b)
{
    const float dot = a[0] * b[0] + a[1] * b[1];
    const float det = a[0] * b[1] - a[1] * b[0];
    if ((a[0] == 0.0f && a[1] == 0.0f) || (b[0] == 0.0f && b[1] == 0.0f) || !(std::fabs(dot) > 0.0f) ||
        !(std::fabs(det) > 0.0f)) {
        return false;
    }
    const float sa = a[1] * a[1] + b[1] * b[1];
    const float sb = a[0] * a[0] + b[0] * b[0];
    const float m = -2.0f * (a[0] * a[1] + b[0] * b[1]);
    const float p = sa - sb, s = sa + sb;
    const float r = std::sqrt(p * p + m * m);
    const float f = det * det;
    const float sign = m < 0.0f ? -1.0f : 1.0f;
    const float nearMajor = r * (r + s), nearMinor = (s - r) * r;
    const float axes[4] = {std::sqrt(f * (r + p) / nearMajor), sign * std::sqrt(f * (r - p) / nearMajor),
                           -sign * std::sqrt(f * (r - p) / nearMinor), std::sqrt(f * (r + p) / nearMinor)};
    if (!AllFinite(axes, 4)) {
        return false;
    }
    a[0] = axes[0];
    a[1] = axes[1];
    b[0] = axes[2];
    b[1] = axes[3];
    return true;
}

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float Length3(const float* a)
{
    return std::sqrt(Dot3(a, a));
}

// The numerators and the major coordinate of a direction on the face that `SelectCubeFace` picks for it.
struct SFaceTerms {
    int32_t Face;
    float Major, S, T;
};

SFaceTerms FaceTermsOf(const float* v, const float* gradient)
{
    const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    if (ax > ay && ax > az) {
        const bool negative = v[0] < 0.0f;
        return {negative ? 1 : 0, gradient[0], -gradient[2], negative ? gradient[1] : -gradient[1]};
    }
    if (ay > az) {
        const bool negative = v[1] < 0.0f;
        return {negative ? 3 : 2, gradient[1], negative ? -gradient[0] : gradient[0], gradient[2]};
    }
    const bool negative = v[2] < 0.0f;
    return {negative ? 5 : 4, gradient[2], gradient[0], negative ? gradient[1] : -gradient[1]};
}

} // namespace

void LodFromGradients2D(const SampledTexture* texture, const SSamplerDesc* sampler, float* dx, float* dy, float* lod,
                        float* ratio, float* majorAxis)
{
    const float width = static_cast<float>(texture->Levels[0].Width);
    const float height = static_cast<float>(texture->Levels[0].Height);
    dx[0] *= width;
    dx[1] *= height;
    dy[0] *= width;
    dy[1] *= height;
    FootprintAxes(dx, dy);
    const float lx2 = dx[0] * dx[0] + dx[1] * dx[1];
    const float ly2 = dy[0] * dy[0] + dy[1] * dy[1];
    if ((sampler->Filter & kAnisotropicFilterBit) == 0) {
        *lod = Log2Float(Larger(std::sqrt(lx2), std::sqrt(ly2)));
        return;
    }
    const float components[4] = {dx[0], dx[1], dy[0], dy[1]};
    if (!AllFinite(components, 4)) {
        // An infinite footprint is as long as it is wide whatever the anisotropy allows: the least detailed level. A
        // NaN one has no length, and reads at level of detail 0.
        const bool infinite = !std::isnan(lx2) && !std::isnan(ly2);
        *lod = infinite ? std::numeric_limits<float>::infinity() : 0.0f;
        *ratio = 1.0f;
        majorAxis[0] = majorAxis[1] = majorAxis[2] = majorAxis[3] = 0.0f;
        return;
    }
    const float area = std::fabs(dy[1] * dx[0] - dx[1] * dy[0]);
    const bool alongX = lx2 > ly2;
    const float* major = alongX ? dx : dy;
    const float majorSquared = alongX ? lx2 : ly2;
    const float length = std::sqrt(majorSquared);
    const float inverse = length == 0.0f ? std::numeric_limits<float>::max() : 1.0f / length;
    majorAxis[0] = inverse * major[0];
    majorAxis[1] = inverse * major[1];
    float anisotropy = majorSquared / area;
    float minor = area / length;
    // A sampler may hold 0, which Direct3D leaves out of range; the hardware path takes it as 1, no anisotropy.
    const float limit = static_cast<float>(std::clamp(sampler->MaxAnisotropy, 1u, kMaxProbes));
    if (anisotropy > limit) {
        anisotropy = limit;
        minor = length / limit;
    }
    // The level is that of the footprint's minor axis, also where it is shorter than a texel: a level of detail below
    // 0 is what a positive bias adds to. Zero gradients leave no axis at all (0 / 0), the most detailed level.
    const float footprint = std::isnan(minor) ? 0.0f : minor;
    if (!(minor >= 1.0f)) {
        const float widened = minor * anisotropy;
        anisotropy = std::isnan(widened) ? 1.0f : (widened > 1.0f ? widened : 1.0f);
    }
    *ratio = anisotropy;
    *lod = Log2Float(footprint);
}

void LodFromGradients3D(const SampledTexture* texture, float* dx, float* dy, float* lod)
{
    const float sizes[3] = {static_cast<float>(texture->Levels[0].Width), static_cast<float>(texture->Levels[0].Height),
                            static_cast<float>(texture->Levels[0].Depth)};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        dx[axis] *= sizes[axis];
        dy[axis] *= sizes[axis];
    }
    float normal[3], inPlane[3];
    Cross3(dx, dy, normal);
    Cross3(dx, normal, inPlane);
    const float la = Length3(dx);
    float a[2] = {la, 0.0f};
    float b[2] = {Dot3(dy, dx) / la, Dot3(dy, inPlane) / Length3(inPlane)};
    if (FootprintAxes(a, b)) {
        dx[0] = a[0];
        dx[1] = a[1];
        dy[0] = b[0];
        dy[1] = b[1];
        *lod = Log2Float(Larger(LengthOf2(dx[0], dx[1]), LengthOf2(dy[0], dy[1])));
        return;
    }
    // Without the footprint's axes the gradients keep their w components, which the level must see.
    *lod = Log2Float(Larger(Length3(dx), Length3(dy)));
}

void SelectCubeFaceGradients(float* coordinates, float* dx, float* dy)
{
    const float direction[3] = {coordinates[0], coordinates[1], coordinates[2]};
    const SFaceTerms terms = FaceTermsOf(direction, direction);
    coordinates[2] = static_cast<float>(terms.Face);
    if (terms.Major == 0.0f) {
        return;
    }
    // Divided by the major coordinate rather than multiplied by its reciprocal, which is flushed to 0 from 2^126 on:
    // the place on the face is the ratio of the minor coordinates to the major one at any magnitude.
    const float s = terms.S / terms.Major, t = terms.T / terms.Major;
    for (float* gradient : {dx, dy}) {
        const SFaceTerms d = FaceTermsOf(direction, gradient);
        const float ds = (d.S - d.Major * s) / terms.Major;
        const float dt = (d.T - d.Major * t) / terms.Major;
        gradient[0] = ds;
        gradient[1] = dt;
    }
    coordinates[0] = s * 0.5f + 0.5f;
    coordinates[1] = t * 0.5f + 0.5f;
}

void PlaceAnisotropicProbes(const float* coordinates, const SampledTexture* texture, float ratio,
                            const float* majorAxis, const SampleState* state, SFloat4 positions[][kMaxProbes],
                            float weights[][kMaxProbes], uint32_t* probeCount)
{
    // A sampler past the Direct3D limit of 16 would place more probes than the buffers hold.
    const float r = ratio > static_cast<float>(kMaxProbes) ? static_cast<float>(kMaxProbes) : ratio;
    for (uint32_t s = 0; s < state->LevelCount; ++s) {
        const float width = static_cast<float>(LevelSize(texture->Levels[0].Width, state->Level[s]));
        const float height = static_cast<float>(LevelSize(texture->Levels[0].Height, state->Level[s]));
        const float du = majorAxis[0] / width, dv = majorAxis[1] / height;
        const float u = coordinates[0], v = coordinates[1];
        SFloat4* p = positions[s];
        float* w = weights[s];
        const auto place = [&](uint32_t k, float pu, float pv) { p[k] = {{pu, pv, coordinates[2], coordinates[3]}}; };
        uint32_t count = 0;
        if (!(r > 1.0f)) {
            place(0, u, v);
            w[0] = 1.0f;
            count = 1;
        } else if (r <= 2.0f) {
            const float su = du * (r - 1.0f) * 0.5f, sv = dv * (r - 1.0f) * 0.5f;
            place(0, u - su, v - sv);
            place(1, u + su, v + sv);
            w[0] = w[1] = 0.5f;
            count = 2;
        } else {
            const uint32_t n = static_cast<uint32_t>(r) & ~1u;
            const float inverse = 1.0f / r;
            place(0, u - du * 0.5f * static_cast<float>(n - 1), v - dv * 0.5f * static_cast<float>(n - 1));
            w[0] = inverse;
            float rest = 1.0f - inverse;
            for (uint32_t k = 1; k < n; ++k) {
                place(k, p[k - 1].V[0] + du, p[k - 1].V[1] + dv);
                w[k] = inverse;
                rest -= inverse;
            }
            count = n;
            if (r - static_cast<float>(n) > 0.0f) {
                place(n, p[n - 1].V[0] + du, p[n - 1].V[1] + dv);
                place(n + 1, p[0].V[0] - du, p[0].V[1] - dv);
                w[n] = w[n + 1] = rest * 0.5f;
                count = n + 2;
            }
        }
        *probeCount = count;
    }
}

void SumWeightedProbes(SFloat4* results, const float* weights, uint32_t count)
{
    SFloat4 sum;
    for (uint32_t c = 0; c < 4; ++c) {
        sum.V[c] = results[0].V[c] * weights[0];
    }
    for (uint32_t k = 1; k < count; ++k) {
        for (uint32_t c = 0; c < 4; ++c) {
            sum.V[c] = sum.V[c] + results[k].V[c] * weights[k];
        }
    }
    results[0] = sum;
}

void SampleAnisotropic2D(const SAnisotropicArguments* arguments)
{
    const SampledTexture* texture = arguments->Target->Texture;
    SampleState state;
    SelectLevels(arguments->Target, arguments->Sampler, arguments->Lod, &state);
    if ((arguments->Sampler->Filter & kAnisotropicFilterBit) == 0) {
        AddressTexels2D(arguments->Coordinates, arguments->Offsets, texture, arguments->Sampler, &state);
        FetchFilter2D(texture, arguments->Sampler, &state);
        BlendLevels(&state, arguments->Destination);
        return;
    }
    SFloat4 positions[kLevelSlots][kMaxProbes];
    float weights[kLevelSlots][kMaxProbes];
    uint32_t probes = 0;
    PlaceAnisotropicProbes(arguments->Coordinates, texture, arguments->Ratio, arguments->MajorAxis, &state, positions,
                           weights, &probes);
    const uint32_t slots = state.LevelCount;
    const uint32_t levels[kLevelSlots] = {state.Level[0], state.Level[1]};
    SFloat4 slotResults[kLevelSlots] = {};
    for (uint32_t s = 0; s < slots; ++s) {
        SFloat4 results[kMaxProbes];
        state.LevelCount = 1;
        state.Level[0] = levels[s];
        for (uint32_t k = 0; k < probes; ++k) {
            AddressTexels2D(positions[s][k].V, arguments->Offsets, texture, arguments->Sampler, &state);
            FetchFilter2D(texture, arguments->Sampler, &state);
            results[k] = state.Texels[0][0];
        }
        SumWeightedProbes(results, weights[s], probes);
        slotResults[s] = results[0];
    }
    state.LevelCount = slots;
    state.Level[0] = levels[0];
    state.Level[1] = levels[1];
    state.Texels[0][0] = slotResults[0];
    state.Texels[1][0] = slotResults[1];
    BlendLevels(&state, arguments->Destination);
}

void ZOQ_MS_ABI SampleGrad1D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target)
{
    const float width = static_cast<float>(target->Texture->Levels[0].Width);
    const float lod = Log2Float(Larger(AbsViaDouble(width * dx[0]), AbsViaDouble(width * dy[0])));
    SampleAtLod1D(destination, coordinates, offsets, sampler, target, lod);
}

void ZOQ_MS_ABI SampleGrad2D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target)
{
    float gradientX[2] = {dx[0], dx[1]}, gradientY[2] = {dy[0], dy[1]};
    float lod = 0.0f, ratio = 1.0f;
    float majorAxis[4] = {0, 0, 0, 0};
    LodFromGradients2D(target->Texture, sampler, gradientX, gradientY, &lod, &ratio, majorAxis);
    const SAnisotropicArguments arguments = {destination, coordinates, offsets, sampler, target, lod, ratio, majorAxis};
    SampleAnisotropic2D(&arguments);
}

void ZOQ_MS_ABI SampleGrad3D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target)
{
    float gradientX[3] = {dx[0], dx[1], dx[2]}, gradientY[3] = {dy[0], dy[1], dy[2]};
    float lod = 0.0f;
    LodFromGradients3D(target->Texture, gradientX, gradientY, &lod);
    SampleAtLod3D(destination, coordinates, offsets, sampler, target, lod);
}

void ZOQ_MS_ABI SampleGradCube(void* destination, const float* coordinates, const int8_t*, const float* dx,
                               const float* dy, const SSamplerDesc* sampler, const SampleTarget* target)
{
    float face[4], gradientX[3] = {dx[0], dx[1], dx[2]}, gradientY[3] = {dy[0], dy[1], dy[2]};
    std::memcpy(face, coordinates, sizeof(face));
    SelectCubeFaceGradients(face, gradientX, gradientY);
    const float halfWidth = 0.5f * static_cast<float>(target->Texture->Levels[0].Width);
    const float halfHeight = 0.5f * static_cast<float>(target->Texture->Levels[0].Height);
    const float lx = LengthOf2(halfWidth * gradientX[0], halfWidth * gradientX[1]);
    const float ly = LengthOf2(halfHeight * gradientY[0], halfHeight * gradientY[1]);
    const float lod = Log2Float(Larger(lx, ly));
    SampleState state;
    SelectLevels(target, sampler, lod, &state);
    AddressTexelsCube(face, target->Texture, &state);
    FetchFilterCube(target->Texture, &state);
    BlendLevels(&state, destination);
}

} // namespace DUDI
