/*
 * Turns sampling coordinates into integer texel positions, blend weights and border flags for 1D,
 * 2D, 3D and cube textures. A coordinate is first folded or limited by its address mode, then
 * scaled to the level and rounded to 8 fraction bits, and the resulting texel index goes through
 * the address mode again. The per-dimension routines do this for each selected level and write the
 * results into the shared SampleState, whose level list, level count and stage filter must be
 * filled beforehand. Cube lookups take face coordinates in the form SelectCubeFace produces, and
 * replace address modes with a walk across face edges.
 */
#include "dudi/sampler/texel_addressing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace DUDI {

namespace {

constexpr float kPreparedLimit = 10.0f;
constexpr uint32_t kFractionMask = 0xFF;
constexpr uint32_t kFloatOneBits = 0x3F800000;
constexpr uint32_t kFractionShift = 15; // the 8 fraction bits as the top of a float's mantissa

// The conversion toward zero of the SSE instruction: out of range and NaN give the lowest integer.
int32_t Truncate(float x)
{
    // The range test is written so that NaN fails it and takes the same exit as an overflow.
    // Without it the cast below would be undefined for such values.
    constexpr float kLimit = 2147483648.0f;
    if (!(x > -kLimit - 1.0f && x < kLimit)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(x);
}

// Puts the low 8 bits into the mantissa of 1.0 and subtracts 1, which is exact. Negative values
// work too, as two's complement bits match the floor taken by the shift: -64 is texel -1 with
// fraction 192 / 256 = 0.75, together -0.25.
float FractionOf(int32_t fixed)
{
    const uint32_t bits = kFloatOneBits | (static_cast<uint32_t>(fixed) & kFractionMask) << kFractionShift;
    return std::bit_cast<float>(bits) - 1.0f;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return std::max(std::min(value, high), low);
}

// This form returns exactly a at w = 0 for finite inputs, which a + (b - a) * w shares only at
// that end; at w = 1 it gives exactly b.
float Lerp(float a, float b, float w)
{
    return b * w + a * (1.0f - w);
}

void LerpTexel(SFloat4& a, const SFloat4& b, float w)
{
    for (uint32_t c = 0; c < 4; ++c) {
        a.V[c] = Lerp(a.V[c], b.V[c], w);
    }
}

uint32_t WidthOf(const SampledTexture* texture, uint32_t level)
{
    return LevelSize(texture->Levels[0].Width, level);
}

uint32_t HeightOf(const SampledTexture* texture, uint32_t level)
{
    return LevelSize(texture->Levels[0].Height, level);
}

uint32_t DepthOf(const SampledTexture* texture, uint32_t level)
{
    return LevelSize(texture->Levels[0].Depth, level);
}

// Filter 0 takes one texel and 1 blends neighbours. With another value the addressing loops below
// do not run, and the state keeps what it held.
bool IsStageFilter(uint32_t filter)
{
    return filter == 0 || filter == 1;
}

// Where a texel lands when it leaves a face across one side: the face and each coordinate's new value.
enum class Take : uint8_t { Keep, Zero, LastX, LastY, OldX, OldY, MirrorX, MirrorYAsX, MirrorXAsY };
// One crossing of a cube edge. Faces are numbered as SelectCubeFace numbers them: +X, -X, +Y, -Y,
// +Z, -Z. For example, leaving face 0 of 64 x 64 texels at (10, -1) gives face 2 with x = 63 and y
// = 64 - 10 - 1 = 53.
struct SEdgeStep {
    int8_t Face;
    Take X;
    Take Y;
};
// By face, then side: x < 0, x >= w, y < 0, y >= h.
constexpr SEdgeStep kCubeEdges[6][4] = {
    {{4, Take::LastX, Take::Keep},
     {5, Take::Zero, Take::Keep},
     {2, Take::LastX, Take::MirrorXAsY},
     {3, Take::LastX, Take::OldX}},
    {{5, Take::LastX, Take::Keep},
     {4, Take::Zero, Take::Keep},
     {2, Take::Zero, Take::OldX},
     {3, Take::Zero, Take::MirrorXAsY}},
    {{1, Take::OldY, Take::Zero},
     {0, Take::MirrorYAsX, Take::Zero},
     {5, Take::MirrorX, Take::Zero},
     {4, Take::Keep, Take::Zero}},
    {{1, Take::MirrorYAsX, Take::LastY},
     {0, Take::OldY, Take::LastY},
     {4, Take::Keep, Take::LastY},
     {5, Take::MirrorX, Take::LastY}},
    {{1, Take::LastX, Take::Keep},
     {0, Take::Zero, Take::Keep},
     {2, Take::Keep, Take::LastY},
     {3, Take::Keep, Take::Zero}},
    {{0, Take::LastX, Take::Keep},
     {1, Take::Zero, Take::Keep},
     {2, Take::MirrorX, Take::Zero},
     {3, Take::MirrorX, Take::LastY}},
};

// Evaluates one rule of the edge table. `own` is the old value of the coordinate being computed,
// while x and y are both old values, since some edges turn one axis into the other. Those turns
// stay in range because cube faces are square.
int32_t Taken(Take take, int32_t own, int32_t x, int32_t y, int32_t w, int32_t h)
{
    switch (take) {
    case Take::Keep:
        return own;
    case Take::Zero:
        return 0;
    case Take::LastX:
        return w - 1;
    case Take::LastY:
        return h - 1;
    case Take::OldX:
        return x;
    case Take::OldY:
        return y;
    case Take::MirrorX:
        return w - x - 1;
    case Take::MirrorYAsX:
        return w - y - 1;
    case Take::MirrorXAsY:
        return h - x - 1;
    }
    return own;
}

} // namespace

// Converts to 24.8 fixed point, rounding to nearest, with ties to even in the default rounding
// mode. The rounding comes before any floor, so a value just below a texel edge can move over it:
// 2.999 * 256 = 767.744 becomes 768, which is texel 3.
int32_t ToFixed8(float x)
{
    // NaN has to leave here because clamping would let it through to the integer cast. Infinities
    // are handled by the clamp.
    if (std::isnan(x)) {
        return 0;
    }
    // The product is formed in double, where scaling a float by 256 is exact and both integer
    // limits can be represented.
    const double scaled = std::nearbyint(static_cast<double>(x) * 256.0);
    return static_cast<int32_t>(std::clamp(scaled, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

float PrepareAddressCoordinate(float u, uint32_t mode)
{
    switch (static_cast<AddressMode>(mode)) {
    // Direct3D 11.3, 7.18.6: wrap keeps frac(u), mirror signedFrac(u / 2) * 2. Every float of 2^23 and more is a
    // whole number, so the fractions are taken in floats: through a 32-bit integer they broke down from 2^31 on.
    case AddressMode::Wrap: {
        // A tiny negative u can round up to exactly 1.0 here. That yields texel `size`, which
        // ApplyAddressMode wraps back to 0.
        const float folded = u - std::floor(u);
        return folded < 0.0f ? folded + 1.0f : folded;
    }
    case AddressMode::Mirror: {
        // The sign and the odd or even period survive, so the result lies between -2 and 2 and the
        // reflection itself is left to ApplyAddressMode. For example, 2.75 becomes 0.75 and -3.25
        // becomes -1.25.
        const float half = u * 0.5f;
        return (half - std::trunc(half)) * 2.0f;
    }
    case AddressMode::Clamp:
    case AddressMode::Border:
    case AddressMode::MirrorOnce:
        // NaN is passed on and ends as fixed-point 0 in ToFixed8.
        return std::isnan(u) ? u : std::clamp(u, -kPreparedLimit, kPreparedLimit);
    default:
        return 0.0f;
    }
}

// The offset is added in texels after scaling, so the result may lie outside the level and still
// needs ApplyAddressMode or CubeWalkEdge. The arithmetic shift floors negative values: -0.25 is
// -64, which gives texel -1 rather than 0.
int32_t CoordinateToTexel(float u, int8_t offset, uint32_t size)
{
    const float x = static_cast<float>(size) * u + static_cast<float>(offset);
    return ToFixed8(x) >> 8;
}

void LinearSetup(float u, int8_t offset, uint32_t size, int32_t* firstTexel, float* fraction)
{
    // Texel centres lie at half positions, so subtracting 0.5 makes the floor the left neighbour.
    // With u = 0 and 4 texels, t = -0.5 gives first texel -1 and fraction 0.5.
    const float t = (static_cast<float>(size) * u + static_cast<float>(offset)) - 0.5f;
    const int32_t fixed = ToFixed8(t);
    *firstTexel = fixed >> 8;
    *fraction = FractionOf(fixed);
}

// Maps a texel index into 0..size - 1, or flags it as border. The size must be positive, since
// wrap and mirror divide by it. In border mode the index comes back unchanged and out of range, so
// the flag has to be checked before the index is used.
int32_t ApplyAddressMode(int32_t texel, uint32_t mode, int32_t size, uint32_t* border)
{
    *border = 0;
    if (texel >= 0 && texel < size) {
        return texel;
    }
    const int32_t mirrored = texel < 0 ? ~texel : texel; // -c - 1 without overflow
    switch (static_cast<AddressMode>(mode)) {
    case AddressMode::Wrap: {
        // The C++ remainder takes the sign of the dividend: for size 4, texel -1 leaves -1 and is
        // raised to 3.
        const int32_t remainder = texel % size;
        return remainder < 0 ? remainder + size : remainder;
    }
    case AddressMode::Mirror: {
        // Even periods run forward and odd ones backward, with the edge texel repeated. For size
        // 4, texel -5 becomes 4, so turns = 1, rest = 0 and the result is 3.
        const int32_t turns = mirrored / size, rest = mirrored % size;
        return turns % 2 == 0 ? rest : size - 1 - rest;
    }
    case AddressMode::Clamp:
        return Clamp(texel, 0, size - 1);
    case AddressMode::Border:
        *border = 1;
        return texel;
    case AddressMode::MirrorOnce:
        // One reflection about zero, then a clamp: for size 4, -3 gives 2, while -9 reflects to 8
        // and stops at 3.
        return Clamp(mirrored, 0, size - 1);
    default:
        return texel;
    }
}

int32_t PointAxis(float u, int8_t offset, uint32_t mode, uint32_t size, uint32_t* border)
{
    const int32_t texel = CoordinateToTexel(PrepareAddressCoordinate(u, mode), offset, size);
    return ApplyAddressMode(texel, mode, static_cast<int32_t>(size), border);
}

// Each neighbour goes through the address mode separately, so the pair need not be adjacent: with
// wrap and 4 texels, u = 0 gives texels 3 and 0. Adding 1 cannot overflow, because the shift by 8
// has already reduced the index.
float LinearAxis(float u, int8_t offset, uint32_t mode, uint32_t size, int32_t* first, int32_t* second,
                 uint32_t* firstBorder, uint32_t* secondBorder)
{
    int32_t texel = 0;
    float fraction = 0.0f;
    LinearSetup(PrepareAddressCoordinate(u, mode), offset, size, &texel, &fraction);
    *first = ApplyAddressMode(texel, mode, static_cast<int32_t>(size), firstBorder);
    *second = ApplyAddressMode(texel + 1, mode, static_cast<int32_t>(size), secondBorder);
    return fraction;
}

// Spreads one axis over the four taps of a 2 x 2 footprint. Axis 0 fills them as first, second,
// first, second; another axis as first, first, second, second. The return value is the border flag
// of the second texel alone, while HasBorder covers both.
uint32_t SetupLinearAxis(float u, int8_t offset, uint32_t mode, uint32_t size, SamplingSite* site, uint32_t axis)
{
    SAxisBlock& block = site->AxisBlock[axis];
    int32_t first = 0, second = 0;
    uint32_t firstBorder = 0, secondBorder = 0;
    block.Border[0] = 0;
    block.Border[axis == 0 ? 1 : 2] = 0;
    const float fraction = LinearAxis(u, offset, mode, size, &first, &second, &firstBorder, &secondBorder);
    // Footprint order: tap k lies at (k mod 2, k div 2).
    const bool alongU = axis == 0;
    const int32_t taps[4] = {first, alongU ? second : first, alongU ? first : second, second};
    const uint32_t flags[4] = {firstBorder, alongU ? secondBorder : firstBorder, alongU ? firstBorder : secondBorder,
                               secondBorder};
    for (uint32_t k = 0; k < 4; ++k) {
        block.Coord[k] = taps[k];
        block.Border[k] = flags[k];
    }
    block.Weight = fraction;
    block.HasBorder = (firstBorder | secondBorder) != 0 ? 1 : 0;
    return secondBorder;
}

// Direct3D 11.3, 5.3.6.1 and 5.3.8.1: an array index is rounded to the nearest, a tie to the even one, then clamped
// to the array. Adding a half and truncating would round ties up, and 0.49999997 up to 1 in the sum's rounding.
uint32_t ArraySlice(const uint32_t* arraySize, float z)
{
    if (std::isnan(z) || !(z > 0.0f)) {
        return 0;
    }
    // The minimum of 1 keeps an array size of 0 from wrapping to a huge last index.
    const uint32_t last = std::max(*arraySize, 1u) - 1;
    // Testing before the conversion keeps infinity and large values out of the integer cast, and
    // ensures that index + 1 below does not pass the last slice.
    if (z >= static_cast<float>(last)) {
        return last;
    }
    const float below = std::floor(z), fraction = z - below;
    const auto index = static_cast<uint32_t>(below);
    // Ties go to the even index: 2.5 gives 2 and 3.5 gives 4.
    return fraction > 0.5f || (fraction == 0.5f && index % 2 != 0) ? index + 1 : index;
}

// The size is counted in faces but the result in cubes: 12 faces make 2 cubes, so z = 5 gives cube
// 1. An incomplete last cube is dropped by the division.
uint32_t CubeIndex(const uint32_t* arraySizeInFaces, float z)
{
    const uint32_t cubes = std::max(*arraySizeInFaces, 6u) / 6;
    return ArraySlice(&cubes, z);
}

// Zero, negative zero and NaN count as positive, so the result is never 0.
float SignOf(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

void Cross3(const float* a, const float* b, float* result)
{
    // All three components are computed before the first store, so `result` may be the same array
    // as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    result[0] = x;
    result[1] = y;
    result[2] = z;
}

float AbsViaDouble(float x)
{
    return static_cast<float>(std::fabs(static_cast<double>(x)));
}

// Bit 0 of a texel's number selects the x neighbour, bit 1 y and bit 2 z, as AddressTexels3D lays
// them out. The blend works in place: the result ends in texel 0, and texels 2, 4 and 6 are
// overwritten with partial results.
void BlendTrilinear(uint32_t slot, SampleState* state)
{
    SFloat4* t = state->Texels[slot];
    const float wu = state->Weights[slot][0], wv = state->Weights[slot][1], ww = state->Weights[slot][2];
    LerpTexel(t[0], t[1], wu);
    LerpTexel(t[2], t[3], wu);
    LerpTexel(t[0], t[2], wv);
    LerpTexel(t[4], t[5], wu);
    LerpTexel(t[6], t[7], wu);
    LerpTexel(t[4], t[6], wv);
    LerpTexel(t[0], t[4], ww);
}

void AddressTexels1D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state)
{
    // The slice comes from the second coordinate, takes no offset and is shared by the levels.
    const int32_t slice = static_cast<int32_t>(ArraySlice(&texture->ArraySize, coordinates[1]));
    for (uint32_t s = 0; s < state->LevelCount && IsStageFilter(state->StageFilter); ++s) {
        const uint32_t width = WidthOf(texture, state->Level[s]);
        if (state->StageFilter == 0) {
            state->TexelCount = 1;
            const int32_t x = PointAxis(coordinates[0], offsets[0], sampler->AddressU, width, &state->Border[s][0]);
            state->Coords[s][0] = {x, slice, 0, 0};
            continue;
        }
        state->TexelCount = 2;
        int32_t x0 = 0, x1 = 0;
        state->Weights[s][0] = LinearAxis(coordinates[0], offsets[0], sampler->AddressU, width, &x0, &x1,
                                          &state->Border[s][0], &state->Border[s][1]);
        state->Coords[s][0] = {x0, slice, 0, 0};
        state->Coords[s][1] = {x1, slice, 0, 0};
    }
}

void AddressTexels2D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state)
{
    const int32_t slice = static_cast<int32_t>(ArraySlice(&texture->ArraySize, coordinates[2]));
    for (uint32_t s = 0; s < state->LevelCount && IsStageFilter(state->StageFilter); ++s) {
        const uint32_t width = WidthOf(texture, state->Level[s]);
        const uint32_t height = HeightOf(texture, state->Level[s]);
        if (state->StageFilter == 0) {
            state->TexelCount = 1;
            uint32_t bx = 0, by = 0;
            const int32_t x = PointAxis(coordinates[0], offsets[0], sampler->AddressU, width, &bx);
            const int32_t y = PointAxis(coordinates[1], offsets[1], sampler->AddressV, height, &by);
            state->Coords[s][0] = {x, y, slice, 0};
            // One axis on the border is enough to make the whole texel border.
            state->Border[s][0] = bx | by;
            continue;
        }
        state->TexelCount = 4;
        int32_t x[2] = {}, y[2] = {};
        uint32_t bx[2] = {}, by[2] = {};
        const float fx = LinearAxis(coordinates[0], offsets[0], sampler->AddressU, width, &x[0], &x[1], &bx[0], &bx[1]);
        float fy = fx;
        // If both columns are border, so are all four texels, and the v axis is skipped. Its texel
        // indices then stay 0 and its weight repeats that of u.
        if (bx[0] != 0 && bx[1] != 0) {
            by[0] = by[1] = 1;
        } else {
            fy = LinearAxis(coordinates[1], offsets[1], sampler->AddressV, height, &y[0], &y[1], &by[0], &by[1]);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            state->Coords[s][k] = {x[k % 2], y[k / 2], slice, 0};
            state->Border[s][k] = bx[k % 2] | by[k / 2];
        }
        state->Weights[s][0] = fx;
        state->Weights[s][1] = fy;
    }
}

void AddressTexels3D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state)
{
    const uint32_t modes[3] = {sampler->AddressU, sampler->AddressV, sampler->AddressW};
    for (uint32_t s = 0; s < state->LevelCount && IsStageFilter(state->StageFilter); ++s) {
        const uint32_t level = state->Level[s];
        const uint32_t sizes[3] = {WidthOf(texture, level), HeightOf(texture, level), DepthOf(texture, level)};
        if (state->StageFilter == 0) {
            state->TexelCount = 1;
            int32_t texel[3] = {};
            uint32_t border = 0;
            // Stops at the first axis that reports border, leaving the remaining indices at 0.
            // Going on would lose the flag, as PointAxis resets it on entry.
            for (uint32_t axis = 0; axis < 3 && border == 0; ++axis) {
                texel[axis] = PointAxis(coordinates[axis], offsets[axis], modes[axis], sizes[axis], &border);
            }
            state->Coords[s][0] = {texel[0], texel[1], texel[2], 0};
            state->Border[s][0] = border;
            continue;
        }
        state->TexelCount = 8;
        int32_t texels[3][2] = {};
        uint32_t flags[3][2] = {};
        float weights[3] = {};
        weights[0] = LinearAxis(coordinates[0], offsets[0], modes[0], sizes[0], &texels[0][0], &texels[0][1],
                                &flags[0][0], &flags[0][1]);
        // Gives the later axes a defined weight in case they are skipped because the texels are
        // already known to be border.
        weights[1] = weights[2] = weights[0];
        const bool allBorderInX = flags[0][0] != 0 && flags[0][1] != 0;
        if (!allBorderInX) {
            weights[1] = LinearAxis(coordinates[1], offsets[1], modes[1], sizes[1], &texels[1][0], &texels[1][1],
                                    &flags[1][0], &flags[1][1]);
            weights[2] = weights[1];
            // Tests the four x and y combinations; if each one is border, depth cannot change any
            // of the eight flags.
            const bool allBorderInXY = (flags[0][0] | flags[1][0]) != 0 && (flags[0][1] | flags[1][0]) != 0 &&
                                       (flags[0][0] | flags[1][1]) != 0 && (flags[0][1] | flags[1][1]) != 0;
            if (!allBorderInXY) {
                weights[2] = LinearAxis(coordinates[2], offsets[2], modes[2], sizes[2], &texels[2][0], &texels[2][1],
                                        &flags[2][0], &flags[2][1]);
            }
        }
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t bx = k & 1, by = (k >> 1) & 1, bz = k >> 2;
            state->Coords[s][k] = {texels[0][bx], texels[1][by], texels[2][bz], 0};
            state->Border[s][k] = allBorderInX ? 1 : flags[0][bx] | flags[1][by] | flags[2][bz];
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            state->Weights[s][axis] = weights[axis];
        }
    }
}

// Replaces a direction in place by s, t and the face number stored as a float. The largest
// component selects the face; on a tie z wins over both others, and y over x. For example, (2, 1,
// -1) gives face 0, s = 0.5 + 0.25 = 0.75 and t = 0.5 - 0.25 = 0.25.
void SelectCubeFace(float* coordinates)
{
    const float x = coordinates[0], y = coordinates[1], z = coordinates[2];
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float major = 0.0f, s = 0.0f, t = 0.0f;
    int32_t face = 0;
    // The divisor keeps its sign, so on negative faces the term is flipped, and the formulas below
    // depend on that.
    const auto term = [&](float value) { return (value * 0.5f) / major; };
    if (ax > ay && ax > az) {
        major = x;
        face = x < 0.0f ? 1 : 0;
        s = 0.5f - term(z);
        t = face == 0 ? 0.5f - term(y) : term(y) + 0.5f;
    } else if (ay > az) {
        major = y;
        face = y < 0.0f ? 3 : 2;
        s = face == 2 ? term(x) + 0.5f : 0.5f - term(x);
        t = term(z) + 0.5f;
    } else {
        major = z;
        face = z < 0.0f ? 5 : 4;
        s = term(x) + 0.5f;
        t = face == 4 ? 0.5f - term(y) : term(y) + 0.5f;
    }
    // The zero direction reaches the z branch and divides 0 by 0; this replaces the NaN results,
    // giving s = t = 0 on face 4.
    if (major == 0.0f) {
        s = t = 0.0f;
    }
    coordinates[0] = s;
    coordinates[1] = t;
    coordinates[2] = static_cast<float>(face);
}

// Moves a texel that left its face across one side onto the neighbouring face. Returns 0, with
// nothing changed, when it is outside on both axes, and 1 otherwise. How far it overshot is not
// carried over: it lands in the neighbour's edge row or column.
uint32_t CubeWalkEdge(int32_t* x, int32_t* y, int32_t* face, int32_t width, int32_t height)
{
    const bool outsideX = *x < 0 || *x >= width;
    const bool outsideY = *y < 0 || *y >= height;
    if (outsideX && outsideY) {
        return 0;
    }
    if (*face < 0 || *face > 5 || (!outsideX && !outsideY)) {
        return 1;
    }
    const uint32_t side = outsideX ? (*x < 0 ? 0 : 1) : (*y < 0 ? 2 : 3);
    const SEdgeStep& step = kCubeEdges[*face][side];
    // Both old values are saved because the rule for y may need the x that is overwritten first.
    const int32_t oldX = *x, oldY = *y;
    *x = Taken(step.X, oldX, oldX, oldY, width, height);
    *y = Taken(step.Y, oldY, oldX, oldY, width, height);
    *face = step.Face;
    return 1;
}

// Expects s, t, the face number and the cube array coordinate, in that order. In the linear case
// Weights holds one weight per texel, not one fraction per axis as in the 2D and 3D routines.
void AddressTexelsCube(const float* faceCoordinates, const SampledTexture* texture, SampleState* state)
{
    const int32_t face = Truncate(faceCoordinates[2]);
    const int32_t cube = static_cast<int32_t>(CubeIndex(&texture->ArraySize, faceCoordinates[3]));
    for (uint32_t s = 0; s < state->LevelCount && IsStageFilter(state->StageFilter); ++s) {
        const int32_t width = static_cast<int32_t>(WidthOf(texture, state->Level[s]));
        const int32_t height = static_cast<int32_t>(HeightOf(texture, state->Level[s]));
        if (state->StageFilter == 0) {
            state->TexelCount = 1;
            state->Weights[s][0] = 1.0f;
            state->Border[s][0] = 0;
            int32_t x = CoordinateToTexel(faceCoordinates[0], 0, static_cast<uint32_t>(width));
            int32_t y = CoordinateToTexel(faceCoordinates[1], 0, static_cast<uint32_t>(height));
            int32_t texelFace = face;
            if (CubeWalkEdge(&x, &y, &texelFace, width, height) == 0) {
                // A corner belongs to no face: take the nearest texel of the face itself.
                x = Clamp(x, 0, width - 1);
                y = Clamp(y, 0, height - 1);
            }
            state->Coords[s][0] = {x, y, texelFace, cube};
            continue;
        }
        state->TexelCount = 4;
        int32_t i = 0, j = 0;
        float fs = 0.0f, ft = 0.0f;
        LinearSetup(faceCoordinates[0], 0, static_cast<uint32_t>(width), &i, &fs);
        LinearSetup(faceCoordinates[1], 0, static_cast<uint32_t>(height), &j, &ft);
        float* weights = state->Weights[s];
        weights[0] = (1.0f - fs) * (1.0f - ft);
        weights[1] = fs * (1.0f - ft);
        weights[2] = (1.0f - fs) * ft;
        weights[3] = fs * ft;
        for (uint32_t k = 0; k < 4; ++k) {
            int32_t x = i + static_cast<int32_t>(k % 2), y = j + static_cast<int32_t>(k / 2), texelFace = face;
            state->Border[s][k] = 0;
            if (CubeWalkEdge(&x, &y, &texelFace, width, height) == 0) {
                // The weight of a corner texel is split evenly among the other three, so the sum
                // stays 1. At s = t = 0 each weight is 0.25; texel 0 is the corner and drops to 0,
                // and the others rise to 1/3. The corner keeps its out-of-face coordinates in
                // Coords.
                const float share = weights[k] / 3.0f;
                for (uint32_t other = 0; other < 4; ++other) {
                    weights[other] = other == k ? 0.0f : weights[other] + share;
                }
            }
            state->Coords[s][k] = {x, y, texelFace, cube};
        }
    }
}

// Finds the four texels of a linear footprint on level 0 and stores them in slot 0, without
// writing weights. The return value is the number of the texel that fell on a cube corner, or -1
// if none did; that entry's coordinates lie outside the face and must not be fetched as they are.
int32_t AddressGatherCube(const float* faceCoordinates, const SampledTexture* texture, SampleState* state)
{
    const int32_t width = static_cast<int32_t>(std::max(texture->Levels[0].Width, 1u));
    const int32_t height = static_cast<int32_t>(std::max(texture->Levels[0].Height, 1u));
    const int32_t face = Truncate(faceCoordinates[2]);
    const int32_t cube = static_cast<int32_t>(CubeIndex(&texture->ArraySize, faceCoordinates[3]));
    int32_t i = 0, j = 0;
    float dropped = 0.0f;
    LinearSetup(faceCoordinates[0], 0, static_cast<uint32_t>(width), &i, &dropped);
    LinearSetup(faceCoordinates[1], 0, static_cast<uint32_t>(height), &j, &dropped);
    int32_t missing = -1;
    for (uint32_t k = 0; k < 4; ++k) {
        int32_t x = i + static_cast<int32_t>(k % 2), y = j + static_cast<int32_t>(k / 2), texelFace = face;
        if (CubeWalkEdge(&x, &y, &texelFace, width, height) == 0) {
            missing = static_cast<int32_t>(k);
        }
        state->Coords[0][k] = {x, y, texelFace, cube};
        state->Border[0][k] = 0;
    }
    state->TexelCount = 4;
    return missing;
}

} // namespace DUDI
