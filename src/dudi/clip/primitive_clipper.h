// Clips lines and triangles in clip space against the near and far planes, the guard-band planes and the clip
// distances. The side planes of the view volume are never clipped against: the graphics processor's own clipping
// inside the guard band handles them.
#pragma once

#include "dudi/clip/clip_stage.h"

#include <cstdint>

namespace DUDI {

// One polygon vertex: its attribute registers (the record's address plus the header) and the declaration that
// says how to interpolate them.
struct SClipEntry {
    uint32_t* Attributes;
    const SElementDeclaration* Declaration;
};
static_assert(sizeof(SClipEntry) == 16);

// The most vertices a clipped triangle can have: three, plus one for each of eight distances and six planes.
constexpr uint32_t kClipPolygonEntries = 17;
// The most vertices clipping one triangle creates: two a pass, and a copy of each of its own three vertices whose
// depth is pulled into range.
constexpr uint32_t kClipCreatedVertices = 28 + 3;
// The planes a primitive can be clipped against; every other clip-code bit only rejects.
constexpr uint32_t kClipDistanceBits = ClipCode::Distances;
constexpr uint32_t kClipPlaneBits = ClipCode::Near | ClipCode::Far | ClipCode::GuardBand;

inline SVertexRecord* VertexOfEntry(const SClipEntry& entry)
{
    return reinterpret_cast<SVertexRecord*>(reinterpret_cast<uint8_t*>(entry.Attributes) - kVertexHeaderBytes);
}

inline SClipEntry EntryOfVertex(SVertexRecord* vertex, const SElementDeclaration* declaration)
{
    return {&vertex->attributes[0][0], declaration};
}

// Writes the attributes of `out` at t = num / den between b (t = 0) and a (t = 1), each register by its
// interpolation mode; registers of the constant mode take the provoking vertex's values.
void InterpolateClipVertex(const SClipEntry& a, const SClipEntry& b, const SClipEntry& out, const SClipEntry& provoking,
                           float num, float den);

// Clips the triangle in the first three entries of listA against the planes of `code`; the polygon, in order, is
// left in listA and its vertex count returned (below 3: nothing is left). New vertices are made at `cursor`,
// which must have room for kClipCreatedVertices records. Both lists hold kClipPolygonEntries entries.
int32_t ClipTriangle(uint32_t code, SClipEntry* listA, SClipEntry* listB, const SClipEntry& provoking, uint8_t* cursor,
                     SClipStage* stage, uint8_t depthClipEnable);

// Moves the two vertices of a line onto its part inside the planes of `code` and every clip distance: 1, or 0
// when nothing is left. The vertices are changed in place.
uint8_t ClipLine(uint32_t code, SClipEntry& a, SClipEntry& b, const SClipEntry& provoking, SClipStage* stage,
                 uint8_t depthClipEnable);

} // namespace DUDI
