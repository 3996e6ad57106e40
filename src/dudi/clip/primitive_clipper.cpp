#include "dudi/clip/primitive_clipper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

namespace DUDI {

namespace {

enum Axis : uint32_t { kX, kY, kZ, kW };

// A plane as a signed distance d = k w + Sign v of one coordinate v (inside when d >= 0), where k is the
// viewport's guard-band factor for the guard planes, 1 for far, and 0 for near (d = z).
struct SPlane {
    uint32_t Bit;
    uint32_t Coordinate;
    float Sign;
    int32_t GuardFactor; // index into the viewport record's factors; -1: near, -2: far
};

constexpr int32_t kNearFactor = -1;
constexpr int32_t kFarFactor = -2;

constexpr SPlane kNear{ClipCode::Near, kZ, 1.0f, kNearFactor};
constexpr SPlane kFar{ClipCode::Far, kZ, -1.0f, kFarFactor};
constexpr SPlane kLeft{ClipCode::GuardLeft, kX, 1.0f, 0};
constexpr SPlane kBottom{ClipCode::GuardBottom, kY, 1.0f, 1};
constexpr SPlane kRight{ClipCode::GuardRight, kX, -1.0f, 2};
constexpr SPlane kTop{ClipCode::GuardTop, kY, -1.0f, 3};

constexpr SPlane kTrianglePlanes[] = {kNear, kFar, kLeft, kRight, kBottom, kTop};
constexpr SPlane kLinePlanes[] = {kLeft, kRight, kBottom, kTop, kNear, kFar};

float* Position(const SClipEntry& entry)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(entry.Attributes) + entry.Declaration->PositionOffset);
}

float Factor(const SPlane& plane, const SClipStage& stage)
{
    if (plane.GuardFactor == kNearFactor) {
        return 0.0f;
    }
    return plane.GuardFactor == kFarFactor ? 1.0f : stage.CurrentViewport->GuardBand[plane.GuardFactor];
}

float PlaneDistance(const SPlane& plane, float k, const SClipEntry& entry)
{
    const float* p = Position(entry);
    if (plane.GuardFactor == kNearFactor) {
        return p[kZ];
    }
    return k * p[kW] + plane.Sign * p[plane.Coordinate];
}

// Puts a new or moved vertex exactly on the plane.
void AssignPlaneCoordinate(const SPlane& plane, float k, const SClipEntry& entry)
{
    float* p = Position(entry);
    p[plane.Coordinate] = plane.GuardFactor == kNearFactor ? 0.0f : -plane.Sign * k * p[kW];
}

float ClipDistance(const SClipEntry& entry, uint32_t index)
{
    float d;
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(entry.Attributes) + entry.Declaration->ClipList[index], sizeof(d));
    return d;
}

void Project(SClipStage* stage, const SClipEntry& entry)
{
    stage->CurrentVertex = VertexOfEntry(entry);
    stage->CurrentViewport = &stage->Viewports->Viewports[stage->ViewportIndex];
    ProjectClippedVertex(stage);
}

// The new vertex is always interpolated from the outside vertex towards the inside one, so that two triangles
// that share an edge make bit-identical vertices on it, whichever way they run along the edge.
void Intersect(const SClipEntry& inside, const SClipEntry& outside, const SClipEntry& out, const SClipEntry& provoking,
               float insideDistance, float outsideDistance)
{
    InterpolateClipVertex(inside, outside, out, provoking, outsideDistance, outsideDistance - insideDistance);
}

class CVertexCursor {
public:
    CVertexCursor(uint8_t* cursor, const SElementDeclaration* declaration)
        : m_Cursor(cursor), m_Stride((declaration->ElementCount + 2) * 16)
    {
    }
    SClipEntry Take(const SElementDeclaration* declaration)
    {
        SClipEntry entry = EntryOfVertex(reinterpret_cast<SVertexRecord*>(m_Cursor), declaration);
        m_Cursor += m_Stride;
        return entry;
    }
    // A new vertex that holds the header and registers of `entry`.
    SClipEntry Copy(const SClipEntry& entry)
    {
        const SClipEntry copy = Take(entry.Declaration);
        std::memcpy(VertexOfEntry(copy), VertexOfEntry(entry), m_Stride);
        return copy;
    }

private:
    uint8_t* m_Cursor;
    uint32_t m_Stride;
};

// One Sutherland-Hodgman pass over a convex polygon; `distance` gives each entry's signed distance, and `place`
// finishes a new vertex before it is projected.
template <typename Distance, typename Place>
uint32_t ClipPolygonPass(const SClipEntry* in, uint32_t count, SClipEntry* out, const SClipEntry& provoking,
                         CVertexCursor& cursor, SClipStage* stage, Distance distance, Place place)
{
    if (count < 3) {
        return 0;
    }
    uint32_t written = 0;
    const SClipEntry* previous = &in[count - 1];
    float previousDistance = distance(*previous);
    for (uint32_t i = 0; i < count; ++i) {
        const SClipEntry& current = in[i];
        const float currentDistance = distance(current);
        const bool currentInside = currentDistance >= 0.0f;
        const bool previousInside = previousDistance >= 0.0f;
        if (currentInside != previousInside) {
            const SClipEntry created = cursor.Take(current.Declaration);
            if (currentInside) {
                Intersect(current, *previous, created, provoking, currentDistance, previousDistance);
            } else {
                Intersect(*previous, current, created, provoking, previousDistance, currentDistance);
            }
            place(created);
            Project(stage, created);
            out[written++] = created;
        }
        if (currentInside) {
            out[written++] = current;
        }
        previous = &current;
        previousDistance = currentDistance;
    }
    return written;
}

uint32_t ClipTriangleAgainstDistances(SClipEntry* list, SClipEntry* scratch, const SClipEntry& provoking,
                                      CVertexCursor& cursor, SClipStage* stage)
{
    const uint32_t distances = list[0].Declaration->ClipComponentCount;
    uint32_t count = 3;
    for (uint32_t i = 0; i < distances; ++i) {
        count = ClipPolygonPass(
            list, count, scratch, provoking, cursor, stage, [i](const SClipEntry& e) { return ClipDistance(e, i); },
            [](const SClipEntry&) {});
        if (count == 0) {
            return 0;
        }
        std::memcpy(list, scratch, count * sizeof(SClipEntry));
    }
    return count;
}

// With depth clip off a vertex outside [0, w] in depth is pulled onto the nearer of the two depth planes. The
// triangle's own vertices are pulled in copies: their records are the caller's, which the next primitives that share
// a vertex clip again, and those must find its position as the shader wrote it.
void PullTriangleDepth(SClipEntry* list, uint32_t count, std::span<uint32_t* const> own, CVertexCursor& cursor)
{
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = Position(list[i]);
        if (p[kZ] >= 0.0f && p[kZ] <= p[kW]) {
            continue;
        }
        if (std::ranges::find(own, list[i].Attributes) != own.end()) {
            list[i] = cursor.Copy(list[i]);
        }
        float* pulled = Position(list[i]);
        const float a = pulled[kW] >= 0.0f ? pulled[kW] : -pulled[kW];
        pulled[kZ] = std::fabs(pulled[kZ] - a) > std::fabs(pulled[kZ]) ? 0.0f : a;
        pulled[kW] = a;
    }
}

// Whether a clipped polygon passes through the eye. The guard-band planes meet at w = 0 only where x and y are 0
// too, so a vertex left there is the eye itself: the polygon is seen edge-on and covers nothing, and the projection
// of that vertex would not be a number.
bool ReachesTheEye(std::span<const SClipEntry> entries)
{
    return std::ranges::any_of(entries, [](const SClipEntry& entry) { return Position(entry)[kW] == 0.0f; });
}

// Moves the outside vertex of a line onto the boundary: 1, or 0 when both are outside.
template <typename Distance, typename Place>
uint8_t ClipLineAgainst(SClipEntry& a, SClipEntry& b, const SClipEntry& provoking, SClipStage* stage, Distance distance,
                        Place place)
{
    const float da = distance(a);
    const float db = distance(b);
    const bool aInside = da >= 0.0f;
    const bool bInside = db >= 0.0f;
    if (aInside && bInside) {
        return 1;
    }
    if (!aInside && !bInside) {
        return 0;
    }
    SClipEntry& moved = aInside ? b : a;
    if (aInside) {
        Intersect(a, b, b, provoking, da, db);
    } else {
        Intersect(b, a, a, provoking, db, da);
    }
    place(moved);
    Project(stage, moved);
    return 1;
}

} // namespace

void InterpolateClipVertex(const SClipEntry& a, const SClipEntry& b, const SClipEntry& out, const SClipEntry& provoking,
                           float num, float den)
{
    const float t = num / den;
    const SElementDeclaration& declaration = *a.Declaration;
    // The screen-space parameter is taken before anything is written, since `out` may be `a` or `b`.
    const float wa = Position(a)[kW];
    const float wb = Position(b)[kW];
    const float s = t * wa / ((1.0f - t) * wb + t * wa);
    for (uint32_t r = 0; r < declaration.ElementCount && r < kDeclarationRegisters; ++r) {
        const SElementRecord& element = declaration.Elements[r];
        if (element.Used != 1) {
            continue;
        }
        uint32_t* target = out.Attributes + 4 * r;
        switch (element.InterpolationMode) {
        case 0:
            std::memset(target, 0, 16);
            break;
        case 1:
            std::memmove(target, provoking.Attributes + 4 * r, 16);
            break;
        default: {
            // Perspective modes (linear, centroid, sample) run in clip space; the others in screen space.
            const uint32_t mode = element.InterpolationMode;
            const float u = mode == 2 || mode == 3 || mode == 6 ? t : s;
            for (uint32_t c = 0; c < 4; ++c) {
                if (element.Mask >> c & 1) {
                    float va, vb;
                    std::memcpy(&va, a.Attributes + 4 * r + c, 4);
                    std::memcpy(&vb, b.Attributes + 4 * r + c, 4);
                    const float value = (1.0f - u) * vb + u * va;
                    std::memcpy(target + c, &value, 4);
                }
            }
            break;
        }
        }
    }
}

int32_t ClipTriangle(uint32_t code, SClipEntry* listA, SClipEntry* listB, const SClipEntry& provoking,
                     uint8_t* cursorStart, SClipStage* stage, uint8_t depthClipEnable)
{
    stage->CurrentViewport = &stage->Viewports->Viewports[stage->ViewportIndex];
    CVertexCursor cursor(cursorStart, listA[0].Declaration);
    const std::array<uint32_t*, 3> own = {listA[0].Attributes, listA[1].Attributes, listA[2].Attributes};
    uint32_t count = 3;
    if (listA[0].Declaration->ClipComponentCount > 0 && (code & kClipDistanceBits)) {
        count = ClipTriangleAgainstDistances(listA, listB, provoking, cursor, stage);
    }
    uint32_t mask = code & kClipPlaneBits;
    SClipEntry* in = listA;
    SClipEntry* out = listB;
    for (const SPlane& plane : kTrianglePlanes) {
        if (count < 3 || mask == 0) {
            break;
        }
        if (mask & plane.Bit) {
            const float k = Factor(plane, *stage);
            count = ClipPolygonPass(
                in, count, out, provoking, cursor, stage,
                [&](const SClipEntry& e) { return PlaneDistance(plane, k, e); },
                [&](const SClipEntry& e) { AssignPlaneCoordinate(plane, k, e); });
            std::swap(in, out);
        }
        mask &= ~plane.Bit;
    }
    if (in != listA) {
        std::memcpy(listA, in, count * sizeof(SClipEntry));
    }
    if (ReachesTheEye(std::span(listA, count))) {
        return 0;
    }
    if (!depthClipEnable && count >= 1) {
        PullTriangleDepth(listA, count, own, cursor);
    }
    return static_cast<int32_t>(count);
}

uint8_t ClipLine(uint32_t code, SClipEntry& a, SClipEntry& b, const SClipEntry& provoking, SClipStage* stage,
                 uint8_t depthClipEnable)
{
    stage->CurrentViewport = &stage->Viewports->Viewports[stage->ViewportIndex];
    const uint32_t distances = a.Declaration->ClipComponentCount;
    for (uint32_t i = 0; i < distances; ++i) {
        if (!ClipLineAgainst(
                a, b, provoking, stage, [i](const SClipEntry& e) { return ClipDistance(e, i); },
                [](const SClipEntry&) {})) {
            return 0;
        }
    }
    for (const SPlane& plane : kLinePlanes) {
        if (code & plane.Bit) {
            const float k = Factor(plane, *stage);
            if (!ClipLineAgainst(
                    a, b, provoking, stage, [&](const SClipEntry& e) { return PlaneDistance(plane, k, e); },
                    [&](const SClipEntry& e) { AssignPlaneCoordinate(plane, k, e); })) {
                return 0;
            }
        }
    }
    if (!depthClipEnable) {
        for (const SClipEntry* entry : {&a, &b}) {
            float* p = Position(*entry);
            const float bound = p[kW] >= 0.0f ? p[kW] : -p[kW];
            if (p[kZ] > bound) {
                p[kZ] = bound;
            }
        }
    }
    return 1;
}

} // namespace DUDI
