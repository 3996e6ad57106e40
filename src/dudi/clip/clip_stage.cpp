/*
 * Gives vertices a clip code, with bits for the view planes, the guard band, the clip and cull
 * distances and values that are not numbers, and projects them into the viewport.
 * SetupClipInterpolation runs first: it stores the draw's declaration and viewports in the stage
 * and picks template instances by distance register count, depth clipping, indexed viewport and
 * fixed-point output. The chosen functions then work on one vertex or on four in SSE lanes.
 * ClassifyOneVertex leaves its viewport in the stage, and ProjectClippedVertex projects with the
 * viewport it finds there.
 */
#include "dudi/clip/clip_stage.h"

#include "dudi/clip/vertex_access.h"
#include "dudi/objects/result_codes.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace DUDI {

namespace {

// Guard-band factors in the viewport record's order.
constexpr uint32_t kGuardNegativeX = 0, kGuardNegativeY = 1, kGuardPositiveX = 2, kGuardPositiveY = 3;

// The four-lane block of viewport 0: the record's twelve values, each repeated in four lanes.
constexpr uint32_t kLaneGuard = 0, kLaneOffset = 4, kLaneScale = 8;

// A register of the lane output is four component vectors of 16 bytes, each with one float per
// vertex: component 2 of register 3 starts at byte 64 * 3 + 16 * 2 = 224.
constexpr uint32_t kLaneRegisterBytes = 64;
constexpr uint32_t kLaneComponentBytes = 16;

// Lane c of entry m is all ones when bit c of m is set: keeps the components that are distances.
constexpr auto kComponentMasks = [] {
    struct STable {
        uint32_t Masks[16][4];
    } table{};
    for (uint32_t mask = 0; mask < 16; ++mask) {
        for (uint32_t component = 0; component < 4; ++component) {
            table.Masks[mask][component] = (mask >> component) & 1 ? 0xFFFFFFFF : 0;
        }
    }
    return table;
}();

// Rounds with the thread's rounding mode, as the draw sets it: nearest, ties to even; out of range gives the
// integer indefinite value.
int32_t ToFixedPoint(float pixels)
{
    // The result counts 1/256 pixels: 10.5 becomes 2688.
    return _mm_cvt_ss2si(_mm_set_ss(pixels * 256.0f));
}

void WriteProjection(SVertexRecord* vertex, const float projected[4], bool fixedPoint)
{
    std::memcpy(vertex->screenPosition, projected, sizeof(vertex->screenPosition));
    if (fixedPoint) {
        vertex->fixedX = ToFixedPoint(projected[0]);
        vertex->fixedY = ToFixedPoint(projected[1]);
    }
}

void ProjectPosition(SVertexRecord* vertex, const float position[4], const SViewportRecord& viewport, bool fixedPoint)
{
    // One division serves all components, and nothing guards against a w of 0, which gives an
    // infinite reciprocal. With x = 2, w = 4, scale 100 and offset 100, x lands at 2 * 0.25 * 100
    // + 100 = 150. The four-lane form multiplies in the same order, so keep the two in step; it
    // stores the bare reciprocal as the fourth value, which matches this one for a Scale[3] of 1
    // and an Offset[3] of 0.
    const float reciprocal = 1.0f / position[3];
    float projected[4];
    for (uint32_t c = 0; c < 3; ++c) {
        projected[c] = position[c] * reciprocal * viewport.Scale[c] + viewport.Offset[c];
    }
    projected[3] = reciprocal * viewport.Scale[3] + viewport.Offset[3];
    WriteProjection(vertex, projected, fixedPoint);
}

// One register of distances: its byte offset in the vertex, the components used for clipping and
// for culling, and the code bit of component 0. Component c reports in `FirstBit << c`, so a
// register needs four adjacent bits.
struct SDistanceRegister {
    uint32_t Offset;
    uint32_t ClipMask;
    uint32_t CullMask;
    uint32_t FirstBit;
};

SDistanceRegister DistanceRegister(const SClipStage& stage, uint32_t index)
{
    const SElementDeclaration& d = *stage.Declaration;
    return index == 0
               ? SDistanceRegister{stage.FirstRegisterOffset, d.FirstClipMask, d.FirstCullMask, ClipCode::FirstDistance}
               : SDistanceRegister{stage.SecondRegisterOffset, d.SecondClipMask, d.SecondCullMask,
                                   ClipCode::SecondDistance};
}

// One register of distances for one vertex: a bit for each kept component below 0 or not a number, and the
// not-a-number bit for a clip distance that is not a number.
uint32_t ClassifyDistances(const SVertexRecord* vertex, const SDistanceRegister& distances)
{
    float values[4];
    LoadAttribute(vertex, distances.Offset, values, 4);
    const uint32_t* keep = kComponentMasks.Masks[(distances.ClipMask | distances.CullMask) & 0xF];
    uint32_t code = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t bits;
        std::memcpy(&bits, &values[c], sizeof(bits));
        // Masking the bit pattern turns an undeclared component into +0.0, which passes the test
        // below, so stray contents there, even ones that are not a number, set no bit.
        bits &= keep[c];
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isnan(value) && (distances.ClipMask >> c & 1)) {
            code |= ClipCode::NotANumber;
        }
        // Written as a negation so that a value that is not a number counts as outside. With
        // ClipMask 1, CullMask 2 and values -1 and NaN, the bits of components 0 and 1 are set,
        // but NotANumber is not, since the NaN is a cull distance.
        if (!(value >= 0.0f)) {
            code |= distances.FirstBit << c;
        }
    }
    return code;
}

template <uint32_t Mode, bool DepthClip>
uint32_t ClassifyPosition(const SClipStage& stage, const SVertexRecord* vertex, const float p[4],
                          const SViewportRecord& viewport)
{
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    // This return answers NotANumber alone, without plane or distance bits; past it, the plain
    // comparisons need not allow for a NaN in a value they test.
    if (std::isnan(x) || std::isnan(y) || std::isnan(w) || (DepthClip && std::isnan(z))) {
        return ClipCode::NotANumber;
    }
    uint32_t code = 0;
    code |= w < -x ? ClipCode::Left : 0;
    code |= w < -y ? ClipCode::Bottom : 0;
    code |= w < x ? ClipCode::Right : 0;
    code |= w < y ? ClipCode::Top : 0;
    // The guard tests are skipped for a vertex inside the four side planes, which assumes guard
    // factors of at least 1. With x = 3, w = 2 and a factor of 4, Right is set because 2 < 3, but
    // GuardRight is not because 8 >= 3. A negative w fails at least one side plane, so it does
    // reach these tests.
    if (code) {
        const float* g = viewport.GuardBand;
        code |= g[kGuardNegativeX] * w < -x ? ClipCode::GuardLeft : 0;
        code |= g[kGuardNegativeY] * w < -y ? ClipCode::GuardBottom : 0;
        code |= g[kGuardPositiveX] * w < x ? ClipCode::GuardRight : 0;
        code |= g[kGuardPositiveY] * w < y ? ClipCode::GuardTop : 0;
    }
    if constexpr (DepthClip) {
        code |= z < 0.0f ? ClipCode::Near : 0;
        code |= w < z ? ClipCode::Far : 0;
    }
    for (uint32_t r = Mode; r-- > 0;) {
        code |= ClassifyDistances(vertex, DistanceRegister(stage, r));
    }
    return code;
}

uint32_t ReadViewportIndex(SClipStage* stage)
{
    uint32_t index;
    LoadAttribute(stage->CurrentVertex, stage->Declaration->ViewportIndexOffset, &index, 1);
    // The attribute is read as an unsigned integer, so 16 and anything negative both fall back to
    // viewport 0.
    return index > 15 ? 0 : index;
}

uint32_t FirstViewport(SClipStage*)
{
    return 0;
}

template <uint32_t Mode, bool DepthClip, bool IndexedViewport>
void ClassifyOneVertex(SClipStage* stage)
{
    // ViewportIndex is used unchecked, so it has to be a value such as GetViewportIndex answers, 0
    // to 15.
    const SViewportRecord& viewport = stage->Viewports->Viewports[IndexedViewport ? stage->ViewportIndex : 0];
    stage->CurrentViewport = &viewport;
    SVertexRecord* vertex = stage->CurrentVertex;
    float position[4];
    LoadAttribute(vertex, stage->Declaration->PositionOffset, position, 4);
    vertex->clipCode = ClassifyPosition<Mode, DepthClip>(*stage, vertex, position, viewport);
    // Projection happens whatever the code says, so a vertex outside the volume gets a screen
    // position too.
    ProjectPosition(vertex, position, viewport, stage->TriangleFlag);
}

// The four-lane form works on whole registers of the lane output: one vector holds a component of all four vertices.
class CLaneClassifier {
public:
    CLaneClassifier(const SClipStage& stage, const void* laneOutput)
        : m_Output(static_cast<const uint8_t*>(laneOutput)), m_Lanes(stage.Viewports->FourLanes)
    {
    }

    [[nodiscard]] __m128 Component(uint32_t reg, uint32_t component) const
    {
        return _mm_loadu_ps(
            reinterpret_cast<const float*>(m_Output + kLaneRegisterBytes * reg + kLaneComponentBytes * component));
    }
    [[nodiscard]] __m128 Viewport(uint32_t value) const { return _mm_loadu_ps(m_Lanes[value]); }
    // Sets `bit` in the lanes where `test` holds.
    void Mark(__m128 test, uint32_t bit)
    {
        // A comparison leaves a lane all ones or all zeros, so the AND keeps `bit` just where the
        // test held, and the OR adds it to the marks made so far.
        m_Code = _mm_or_si128(m_Code, _mm_and_si128(_mm_castps_si128(test), _mm_set1_epi32(static_cast<int32_t>(bit))));
    }
    [[nodiscard]] __m128i Code() const { return m_Code; }

private:
    const uint8_t* m_Output;
    const float (*m_Lanes)[4];
    __m128i m_Code = _mm_setzero_si128();
};

// Every comparison is written as "not inside", so that a lane that is not a number lies outside.
template <uint32_t Mode, bool DepthClip, bool FixedPoint>
void ClassifyFourVertices(SClipStage* stage, const void* laneOutput, SVertexRecord* const* vertices)
{
    CLaneClassifier lanes(*stage, laneOutput);
    const uint32_t positionRegister = stage->Declaration->PositionRegister;
    const __m128 x = lanes.Component(positionRegister, 0), y = lanes.Component(positionRegister, 1);
    const __m128 z = lanes.Component(positionRegister, 2), w = lanes.Component(positionRegister, 3);
    // -0.0 has the sign bit alone, so the XOR below negates a lane.
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
    const __m128 negativeX = _mm_xor_ps(x, sign), negativeY = _mm_xor_ps(y, sign);
    lanes.Mark(_mm_cmpnle_ps(negativeX, w), ClipCode::Left);
    lanes.Mark(_mm_cmpnle_ps(x, w), ClipCode::Right);
    lanes.Mark(_mm_cmpnle_ps(negativeY, w), ClipCode::Bottom);
    lanes.Mark(_mm_cmpnle_ps(y, w), ClipCode::Top);
    lanes.Mark(_mm_cmpnle_ps(negativeX, _mm_mul_ps(lanes.Viewport(kLaneGuard + kGuardNegativeX), w)),
               ClipCode::GuardLeft);
    lanes.Mark(_mm_cmpnle_ps(x, _mm_mul_ps(lanes.Viewport(kLaneGuard + kGuardPositiveX), w)), ClipCode::GuardRight);
    lanes.Mark(_mm_cmpnle_ps(negativeY, _mm_mul_ps(lanes.Viewport(kLaneGuard + kGuardNegativeY), w)),
               ClipCode::GuardBottom);
    lanes.Mark(_mm_cmpnle_ps(y, _mm_mul_ps(lanes.Viewport(kLaneGuard + kGuardPositiveY), w)), ClipCode::GuardTop);
    if constexpr (DepthClip) {
        lanes.Mark(_mm_cmpnle_ps(z, w), ClipCode::Far);
        lanes.Mark(_mm_cmpnle_ps(zero, z), ClipCode::Near);
    }
    const __m128 reciprocal = _mm_div_ps(_mm_set1_ps(1.0f), w);
    __m128 projectedX =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, reciprocal), lanes.Viewport(kLaneScale)), lanes.Viewport(kLaneOffset));
    __m128 projectedY = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, reciprocal), lanes.Viewport(kLaneScale + 1)),
                                   lanes.Viewport(kLaneOffset + 1));
    __m128 projectedZ = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(z, reciprocal), lanes.Viewport(kLaneScale + 2)),
                                   lanes.Viewport(kLaneOffset + 2));
    // A position or clip distance that is not a number makes the sum one too.
    __m128 sum = _mm_add_ps(_mm_add_ps(projectedX, projectedY), projectedZ);
    for (uint32_t r = 0; r < Mode; ++r) {
        const SDistanceRegister distances = DistanceRegister(*stage, r);
        const uint32_t* clipMasks = r == 0 ? stage->FirstRegisterLaneMasks : stage->SecondRegisterLaneMasks;
        for (uint32_t c = 0; c < 4; ++c) {
            if ((distances.ClipMask | distances.CullMask) >> c & 1) {
                // Dividing the byte offset by 16 gives the register number: offset 48 is register
                // 3, which the lane output holds from byte 192.
                const __m128 d = lanes.Component(distances.Offset / kLaneComponentBytes, c);
                lanes.Mark(_mm_cmpnle_ps(zero, d), distances.FirstBit << c);
                // The lane masks zero a cull distance before it joins the sum, so a cull distance
                // that is not a number sets its own bit without setting NotANumber, as in
                // ClassifyDistances.
                sum = _mm_add_ps(sum, _mm_and_ps(d, _mm_loadu_ps(reinterpret_cast<const float*>(clipMasks + 4 * c))));
            }
        }
    }
    lanes.Mark(_mm_cmpunord_ps(sum, sum), ClipCode::NotANumber);

    alignas(16) uint32_t codes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(codes), lanes.Code());
    alignas(16) int32_t fixedX[4], fixedY[4];
    if constexpr (FixedPoint) {
        const __m128 subpixels = _mm_set1_ps(256.0f);
        // This conversion follows the same thread rounding mode as ToFixedPoint, so both forms
        // round a given coordinate alike.
        _mm_store_si128(reinterpret_cast<__m128i*>(fixedX), _mm_cvtps_epi32(_mm_mul_ps(projectedX, subpixels)));
        _mm_store_si128(reinterpret_cast<__m128i*>(fixedY), _mm_cvtps_epi32(_mm_mul_ps(projectedY, subpixels)));
    }
    __m128 projectedW = reciprocal;
    // The macro rewrites its arguments in place: vectors that held one component of four vertices
    // come out holding the four components of one vertex, ready to be stored as a whole.
    _MM_TRANSPOSE4_PS(projectedX, projectedY, projectedZ, projectedW);
    const __m128 rows[4] = {projectedX, projectedY, projectedZ, projectedW};
    for (uint32_t l = 0; l < 4; ++l) {
        SVertexRecord* vertex = vertices[l];
        _mm_storeu_ps(vertex->screenPosition, rows[l]);
        vertex->clipCode = codes[l];
        if constexpr (FixedPoint) {
            vertex->fixedX = fixedX[l];
            vertex->fixedY = fixedY[l];
        }
    }
}

struct SModeFunctions {
    ClassifyVertexFunction OneVertex[2][2];    // [depth clip][indexed viewport]
    ClassifyVertices4Function FourLanes[2][2]; // [depth clip][fixed point]
};

template <uint32_t Mode>
constexpr SModeFunctions ModeFunctions()
{
    return {{{ClassifyOneVertex<Mode, false, false>, ClassifyOneVertex<Mode, false, true>},
             {ClassifyOneVertex<Mode, true, false>, ClassifyOneVertex<Mode, true, true>}},
            {{ClassifyFourVertices<Mode, false, false>, ClassifyFourVertices<Mode, false, true>},
             {ClassifyFourVertices<Mode, true, false>, ClassifyFourVertices<Mode, true, true>}}};
}

// Indexed by the number of distance registers, so the entries must stay in the order 0, 1, 2.
constexpr SModeFunctions kModeFunctions[] = {ModeFunctions<0>(), ModeFunctions<1>(), ModeFunctions<2>()};

bool IsTriangleTopology(uint32_t topology)
{
    // Any other value answers false, and the draw's vertices then keep whatever fixedX and fixedY
    // held.
    return topology == 4 || topology == 5 || topology == 12 || topology == 13;
}

// Spreads a component mask into four words per component, one for each lane: a clipMask of 2 sets
// words 4 to 7 to all ones and clears the other twelve.
void BuildLaneMasks(uint32_t* masks, uint32_t clipMask)
{
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t l = 0; l < 4; ++l) {
            masks[4 * c + l] = clipMask >> c & 1 ? 0xFFFFFFFF : 0;
        }
    }
}

} // namespace

uint32_t SetupClipInterpolation(SClipStage& stage, const SElementDeclaration* declaration, uint32_t topology,
                                const SViewportBlock* viewports, uint8_t depthClipEnable)
{
    // Checked before anything is written, so a refused call leaves the stage as it was. The two
    // pointers are stored, not what they point to, so both objects must outlive the stage's use of
    // them.
    if (!declaration || !viewports) {
        return kInvalidArgument;
    }
    // Kept to exactly 0 or 1 because it also serves as an index into FourLanes below.
    stage.TriangleFlag = IsTriangleTopology(topology) ? 1 : 0;
    stage.Declaration = declaration;
    stage.Viewports = viewports;
    const bool indexed = declaration->ViewportIndexOffset != kNotDeclared;
    stage.GetViewportIndex = indexed ? ReadViewportIndex : FirstViewport;
    BuildLaneMasks(stage.FirstRegisterLaneMasks, declaration->FirstClipMask);
    BuildLaneMasks(stage.SecondRegisterLaneMasks, declaration->SecondClipMask);
    const uint32_t mode = declaration->ClipCullRegisterCount;
    // The function table ends at two registers, and this test keeps the index inside it; a larger
    // count leaves the classify functions and register offsets unchanged.
    if (mode <= 2) {
        if (mode >= 1) {
            stage.FirstRegisterOffset = RegisterByteOffset(declaration->FirstClipCullRegister);
        }
        if (mode == 2) {
            stage.SecondRegisterOffset = RegisterByteOffset(declaration->SecondClipCullRegister);
        }
        const bool depth = depthClipEnable != 0;
        stage.ClassifyVertex = kModeFunctions[mode].OneVertex[depth][indexed];
        stage.ClassifyVertices4 = kModeFunctions[mode].FourLanes[depth][stage.TriangleFlag];
    }
    stage.ViewportIndex = 0;
    return kSuccess;
}

// Projects the current vertex again from its position attribute and leaves its clip code alone.
// CurrentVertex and CurrentViewport must be set beforehand; in this code ClassifyOneVertex sets
// the viewport, while ClassifyFourVertices does not.
void ProjectClippedVertex(SClipStage* stage)
{
    SVertexRecord* vertex = stage->CurrentVertex;
    float position[4];
    LoadAttribute(vertex, stage->Declaration->PositionOffset, position, 4);
    ProjectPosition(vertex, position, *stage->CurrentViewport, stage->TriangleFlag);
}

} // namespace DUDI
