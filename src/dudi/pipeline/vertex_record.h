// The record of one vertex as it flows between the pipeline's units: a header that the clip stage fills and the
// pre-raster output reads, followed by the attribute registers that generated shader code writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DUDI {

constexpr uint32_t kAttributeRegisters = 32;
// The vertices or primitives one unit hands on at once.
constexpr uint32_t kBatchVertices = 96;
// The reuse id of a vertex that is never recognised again.
constexpr uint32_t kNoReuseId = 0xFFFFFFFF;

struct alignas(16) SVertexRecord {
    float screenPosition[4]; // x/w, y/w, z/w scaled and offset by the viewport; 1/w
    uint32_t reuseId;        // the number under which the output recognises a vertex it has written
    uint32_t clipCode;       // ClipCode bits
    int32_t fixedX;          // the screen position in 24.8 fixed point, written for triangles only
    int32_t fixedY;
    uint32_t attributes[kAttributeRegisters][4];
};

static_assert(sizeof(SVertexRecord) == 544);
static_assert(offsetof(SVertexRecord, reuseId) == 16);
static_assert(offsetof(SVertexRecord, clipCode) == 20);
static_assert(offsetof(SVertexRecord, fixedX) == 24);
static_assert(offsetof(SVertexRecord, fixedY) == 28);
static_assert(offsetof(SVertexRecord, attributes) == 32);

constexpr uint32_t kVertexHeaderBytes = offsetof(SVertexRecord, attributes);
constexpr uint32_t kAttributeRegisterBytes = sizeof(SVertexRecord::attributes[0]);

// The pixel shader's inputs are matched by register, and the primitive id that the pipeline makes for it may share
// its register with an output of the last stage (most often the position in register 0). Where the pipeline writes
// the id itself, it keeps it in the last attribute register, so that it overwrites nothing that the clipper or the
// output reads, and the pixel shader's copy takes it from there.
constexpr uint32_t kSuppliedPrimitiveIdRegister = kAttributeRegisters - 1;

// The byte offset in the record of the supplied id, from the id's byte offset within the pixel shader's inputs.
constexpr uint32_t SuppliedPrimitiveIdOffset(uint32_t inputOffset)
{
    return kVertexHeaderBytes + kSuppliedPrimitiveIdRegister * kAttributeRegisterBytes +
           inputOffset % kAttributeRegisterBytes;
}

// The clip code of a vertex: a set bit means the vertex lies outside for that test.
namespace ClipCode {
constexpr uint32_t Left = 1u << 0;   // x < -w
constexpr uint32_t Bottom = 1u << 1; // y < -w
constexpr uint32_t Right = 1u << 2;  // x > w
constexpr uint32_t Top = 1u << 3;    // y > w
constexpr uint32_t Near = 1u << 4;   // z < 0, with depth clip on
constexpr uint32_t Far = 1u << 5;    // z > w, with depth clip on
// Components x to w of the first clip/cull register below 0 or not a number; then the second register.
constexpr uint32_t FirstDistance = 1u << 6;
constexpr uint32_t SecondDistance = 1u << 10;
constexpr uint32_t GuardLeft = 1u << 14;   // x < -G(-x) w
constexpr uint32_t GuardBottom = 1u << 15; // y < -G(-y) w
constexpr uint32_t GuardRight = 1u << 16;  // x > G(+x) w
constexpr uint32_t GuardTop = 1u << 17;    // y > G(+y) w
constexpr uint32_t NotANumber = 1u << 18;

constexpr uint32_t Sides = Left | Bottom | Right | Top;
constexpr uint32_t Distances = 0xFu * FirstDistance | 0xFu * SecondDistance;
constexpr uint32_t GuardBand = GuardLeft | GuardBottom | GuardRight | GuardTop;
// A primitive whose vertices share one of these bits is dropped whole.
constexpr uint32_t TrivialReject = Sides | Near | Far | Distances;
// The planes the primitive clipper clips against.
constexpr uint32_t Clipped = Near | Far | Distances | GuardBand;

constexpr uint32_t DistanceBit(uint32_t clipRegister, uint32_t component)
{
    return (clipRegister == 0 ? FirstDistance : SecondDistance) << component;
}
} // namespace ClipCode

static_assert(ClipCode::TrivialReject == 0x3FFF && ClipCode::Clipped == 0x3FFF0);

} // namespace DUDI
