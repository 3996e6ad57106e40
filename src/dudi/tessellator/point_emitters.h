// The emitters that shade a patch's points and hand them on without a ring: every point as a point primitive, the
// isolines as segments, and the minimal triangle and quad patches whose factors are all 1.0.
#pragma once

#include "dudi/tessellator/tess_fixed_point.h"
#include "dudi/tessellator/vertex_ring.h"

#include <algorithm>

namespace DUDI {

// Shades points 0 to count - 1 and hands each on as a point, in index order; each point (or batch of four) is
// handed on before the next is shaded, so one or four records serve the whole lane.
template <class Step>
void EmitDomainPoints(Step& step, const SPointSource& source, uint32_t count)
{
    using Record = typename Step::Record;
    alignas(16) Record records[Step::Width];
    for (uint32_t i = 0; i < count; i += Step::Width) {
        if constexpr (Step::Width == 1) {
            step.Shade1(source, i, records[0]);
        } else {
            Record* batch[4] = {&records[0], &records[1], &records[2], &records[3]};
            step.Shade4(source, i, batch);
        }
        const uint32_t handed = std::min<uint32_t>(Step::Width, count - i);
        for (uint32_t j = 0; j < handed; ++j) {
            Record* vertex = &records[j];
            step.HandOn(&vertex, 1);
        }
    }
}

// The triangle domain's point output is the same emitter over three coordinates.
template <class Step>
void EmitTriPoints(Step& step, const SPointSource& source, uint32_t count)
{
    EmitDomainPoints(step, source, count);
}

// Shades the `lines` x `perLine` isoline points in index order and hands on the perLine - 1 segments of each line.
// Four-lane shading runs up to three points ahead, so at most perLine + 3 points are alive in the ring.
template <class Step>
void EmitIsolines(Step& step, const SPointSource& source, uint32_t lines, uint32_t perLine)
{
    VertexRing<typename Step::Record> ring;
    CRingShading<Step> shading(step, source, ring);
    uint32_t written = 0;
    uint32_t next = 0;
    for (uint32_t line = 0; line < lines; ++line) {
        const uint32_t end = (line + 1) * perLine;
        if (written < end) {
            written = shading.Run(written, static_cast<int32_t>(end - written));
        }
        for (uint32_t k = 0; k + 1 < perLine; ++k, ++next) {
            shading.Line(next, next + 1);
        }
        ++next;
    }
}

// Shades the `count` corners of a minimal patch (3 or 4) from a constant table, one by one or in one batch, into
// four records of the caller's.
template <class Step>
void ShadeCorners(Step& step, const SPointSource& corners, uint32_t count, typename Step::Record* records)
{
    if constexpr (Step::Width == 1) {
        for (uint32_t k = 0; k < count; ++k) {
            step.Shade1(corners, k, records[k]);
        }
    } else {
        typename Step::Record* batch[4] = {&records[0], &records[1], &records[2], &records[3]};
        step.Shade4(corners, 0, batch);
    }
}

// Corner coordinates of the minimal patches; the triangle's fourth lane is shaded and never handed on.
struct SMinimalCorners {
    alignas(16) float U[4];
    alignas(16) float V[4];
    alignas(16) float W[4];
};
inline constexpr SMinimalCorners kMinimalTriCorners = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
inline constexpr SMinimalCorners kMinimalQuadCorners = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};

// The triangle patch of factors all 1.0: its corners (1, 0, 0), (0, 1, 0), (0, 0, 1) as three points or one
// triangle, reversed for counter-clockwise and line output.
template <OutputClass Output, class Step>
void EmitMinimalTri(Step& step)
{
    using Record = typename Step::Record;
    alignas(16) Record records[4];
    const SPointSource corners = {kMinimalTriCorners.U, kMinimalTriCorners.V, kMinimalTriCorners.W};
    ShadeCorners(step, corners, 3, records);
    if constexpr (Output == OutputClass::Point) {
        for (uint32_t k = 0; k < 3; ++k) {
            Record* vertex = &records[k];
            step.HandOn(&vertex, 1);
        }
    } else if constexpr (Output == OutputClass::TriangleCw) {
        Record* vertices[3] = {&records[0], &records[1], &records[2]};
        step.HandOn(vertices, 3);
    } else {
        Record* vertices[3] = {&records[2], &records[1], &records[0]};
        step.HandOn(vertices, 3);
    }
}

// The quad patch of factors all 1.0: corners (0, 0), (1, 0), (0, 1), (1, 1) as four points or two triangles.
template <OutputClass Output, class Step>
void EmitMinimalQuad(Step& step)
{
    using Record = typename Step::Record;
    alignas(16) Record records[4];
    const SPointSource corners = {kMinimalQuadCorners.U, kMinimalQuadCorners.V, nullptr};
    ShadeCorners(step, corners, 4, records);
    if constexpr (Output == OutputClass::Point) {
        for (uint32_t k = 0; k < 4; ++k) {
            Record* vertex = &records[k];
            step.HandOn(&vertex, 1);
        }
    } else {
        constexpr uint32_t kClockwise[2][3] = {{0, 1, 2}, {1, 3, 2}};
        constexpr uint32_t kCounterClockwise[2][3] = {{2, 1, 0}, {2, 3, 1}};
        const auto& order = Output == OutputClass::TriangleCw ? kClockwise : kCounterClockwise;
        for (const auto& triangle : order) {
            Record* vertices[3] = {&records[triangle[0]], &records[triangle[1]], &records[triangle[2]]};
            step.HandOn(vertices, 3);
        }
    }
}

} // namespace DUDI
