// Joins the shaded points of a triangle or quad patch into triangles and hands each on at once. The points come in
// rows of consecutive indices (the triangle's sectors and rings, the quad's edges and grid rows); every stitch shades
// what it needs through a `CRingShading` just before it needs it, and threads the write index through the next one.
#pragma once

#include "dudi/tessellator/tess_fixed_point.h"
#include "dudi/tessellator/transition_step_table.h"
#include "dudi/tessellator/vertex_ring.h"

namespace DUDI {

// The two triangle forms of a stitch between an outer row (cursor o) and an inner row (cursor i): inner-first
// hands on (i, o + 1, o) and (i, i + 1, o), outer-first (o, o + 1, i) and (o, i + 1, i).
enum class StitchForm : uint32_t { InnerFirst, OuterFirst };

// Which of the two middle steps of a transition comes first when both rows have an even point count: the forward
// rows of the triangle domain and the quad's edges 3 and 0 take the outer step first.
enum class MiddleOrder : uint32_t { OuterStepFirst, InnerStepFirst };

template <StitchForm Form, class Shading>
void OuterStep(Shading& shading, uint32_t& o, uint32_t i)
{
    if constexpr (Form == StitchForm::InnerFirst) {
        shading.Triangle(i, o + 1, o);
    } else {
        shading.Triangle(o, o + 1, i);
    }
    ++o;
}

template <StitchForm Form, class Shading>
void InnerStep(Shading& shading, uint32_t o, uint32_t& i)
{
    if constexpr (Form == StitchForm::InnerFirst) {
        shading.Triangle(i, i + 1, o);
    } else {
        shading.Triangle(o, i + 1, i);
    }
    ++i;
}

// Joins an outer row of n points from o to an inner row of m - 2 points from i: n - 1 outer and m - 3 inner steps,
// the first half in the table's order, the middle, then the first half again in reverse. `count` is the number of
// points still to shade before the two rows are complete (0 or less when four-lane shading ran past them).
template <StitchForm Form, MiddleOrder Middle, class Shading>
uint32_t StitchTransition(Shading& shading, uint32_t o, uint32_t i, uint32_t c, int32_t count, int32_t n, int32_t m)
{
    if (count > 0) {
        c = shading.Run(c, count);
    }
    const int32_t half = ((n - 1) >> 1) + ((m - 3) >> 1);
    const uint64_t mask = TransitionStepTable[n - 1][m - 1];
    const auto step = [&](int32_t b) {
        if ((mask >> b) & 1) {
            OuterStep<Form>(shading, o, i);
        } else {
            InnerStep<Form>(shading, o, i);
        }
    };
    for (int32_t b = 0; b < half; ++b) {
        step(b);
    }
    const bool outerMiddle = (n & 1) == 0;
    const bool innerMiddle = (m & 1) == 0;
    if constexpr (Middle == MiddleOrder::OuterStepFirst) {
        if (outerMiddle) {
            OuterStep<Form>(shading, o, i);
        }
        if (innerMiddle) {
            InnerStep<Form>(shading, o, i);
        }
    } else {
        if (innerMiddle) {
            InnerStep<Form>(shading, o, i);
        }
        if (outerMiddle) {
            OuterStep<Form>(shading, o, i);
        }
    }
    for (int32_t b = half - 1; b >= 0; --b) {
        step(b);
    }
    return c;
}

// The number of points from `first` on that the write index c is already past, both taken modulo the ring.
inline int32_t ShadedAhead(uint32_t c, uint32_t first)
{
    return static_cast<int32_t>((c - first) % kVertexRingSlots);
}

// Joins ring k - 1 to ring k of one triangle sector for k = 2 to (m - 1) / 2, ring 1 starting at r1. Quads cut
// towards the middle of the row: the forward sectors split after (L - 1) / 2 quads, the mirrored one after L / 2.
template <StitchForm Form, bool Mirrored, class Shading>
uint32_t StitchTriInnerRings(Shading& shading, uint32_t r1, uint32_t c, int32_t m)
{
    if (m - 1 < 4) {
        return c;
    }
    uint32_t outerRow = r1;
    uint32_t innerRow = r1 + static_cast<uint32_t>(m - 2);
    int32_t ahead = ShadedAhead(c, innerRow);
    const auto outer = [&](int32_t a, int32_t b) {
        uint32_t o = outerRow + a;
        OuterStep<Form>(shading, o, innerRow + b);
    };
    const auto inner = [&](int32_t a, int32_t b) {
        uint32_t i = innerRow + b;
        InnerStep<Form>(shading, outerRow + a, i);
    };
    for (int32_t k = 2; k <= (m - 1) >> 1; ++k) {
        const int32_t length = m - 2 * k;
        if (ahead < length) {
            const uint32_t start = c;
            c = shading.Run(c, length - ahead);
            ahead += static_cast<int32_t>(c - start);
        }
        const int32_t split = Mirrored ? length >> 1 : (length - 1) >> 1;
        outer(0, 0);
        for (int32_t j = 0; j < split; ++j) {
            outer(j + 1, j + 1);
            inner(j + 1, j);
        }
        for (int32_t j = split; j <= length - 2; ++j) {
            outer(j + 1, j);
            inner(j + 2, j);
        }
        outer(length, length - 1);
        ahead -= length;
        outerRow = innerRow;
        innerRow += static_cast<uint32_t>(length);
    }
    return c;
}

// The routines of a triangle output class: the forms of the forward sectors (0 and 2) and of the mirrored sector 1,
// and the vertex order of the innermost triangle of an even inside count, as offsets back from the closing point.
struct STriStitchForms {
    StitchForm Forward;
    StitchForm Mirrored;
    uint32_t Centre[3];
};

// By output class: line, triangle_cw, triangle_ccw (point output is not stitched).
constexpr STriStitchForms kTriStitchForms[] = {
    {StitchForm::InnerFirst, StitchForm::InnerFirst, {0, 2, 1}},
    {StitchForm::InnerFirst, StitchForm::OuterFirst, {1, 2, 0}},
    {StitchForm::OuterFirst, StitchForm::InnerFirst, {0, 2, 1}},
};

template <OutputClass Output>
constexpr const auto& StitchFormsOf(const auto(&table)[3])
{
    static_assert(Output != OutputClass::Point, "point output is not stitched");
    return table[static_cast<uint32_t>(Output) - static_cast<uint32_t>(OutputClass::Line)];
}

// The innermost triangle of an even inside count: the closing point `last` with sector 2's two innermost points.
// Centre offsets count back from `last`.
template <OutputClass Output, class Shading>
uint32_t StitchTriCentre(Shading& shading, uint32_t last, uint32_t c)
{
    if (static_cast<int32_t>(c) <= static_cast<int32_t>(last)) {
        c = shading.RunSingle(c);
    }
    constexpr auto& order = StitchFormsOf<Output>(kTriStitchForms).Centre;
    shading.Triangle(last - order[0], last - order[1], last - order[2]);
    return c;
}

// Stitches a triangle patch laid out in sectors: counts n0, n1, n2 of the outer sides, inside count m, the starts
// of sectors 1 and 2 and the point count. Returns the write index.
template <OutputClass Output, class Shading>
uint32_t StitchTriPatch(Shading& shading, int32_t n0, int32_t n1, int32_t n2, int32_t m, uint32_t end0, uint32_t end1,
                        uint32_t end2)
{
    constexpr StitchForm F = StitchFormsOf<Output>(kTriStitchForms).Forward;
    constexpr StitchForm M = StitchFormsOf<Output>(kTriStitchForms).Mirrored;
    const auto remaining = [](uint32_t target, uint32_t c) { return static_cast<int32_t>(target - c); };
    uint32_t c = 0;
    const uint32_t ring0 = static_cast<uint32_t>(n0);
    c = StitchTransition<F, MiddleOrder::OuterStepFirst>(shading, 0, ring0, c, remaining(ring0 + m - 2, c), n0, m);
    c = StitchTriInnerRings<F, false>(shading, ring0, c, m);
    const uint32_t ring1 = end0 + static_cast<uint32_t>(n1);
    c = StitchTransition<M, MiddleOrder::InnerStepFirst>(shading, end0, ring1, c, remaining(ring1 + m - 2, c), n1, m);
    c = StitchTriInnerRings<M, true>(shading, ring1, c, m);
    const uint32_t ring2 = end1 + static_cast<uint32_t>(n2);
    c = StitchTransition<F, MiddleOrder::OuterStepFirst>(shading, end1, ring2, c, remaining(ring2 + m - 2, c), n2, m);
    c = StitchTriInnerRings<F, false>(shading, ring2, c, m);
    if ((m & 1) == 0) {
        c = StitchTriCentre<Output>(shading, end2 - 1, c);
    }
    return c;
}

// The routines of a quad output class: the forms of the joins of edges 1 and 2 (inner step first) and of edges 3
// and 0 (outer step first), and whether the grid hands on clockwise triangles.
struct SQuadStitchForms {
    StitchForm Lower;
    StitchForm Upper;
    bool ClockwiseGrid;
};

// By output class: line, triangle_cw, triangle_ccw.
constexpr SQuadStitchForms kQuadStitchForms[] = {
    {StitchForm::InnerFirst, StitchForm::InnerFirst, false},
    {StitchForm::OuterFirst, StitchForm::InnerFirst, true},
    {StitchForm::InnerFirst, StitchForm::OuterFirst, false},
};

// One quad of the grid, cut along the rising (L to U + 1) or the falling (L + 1 to U) diagonal.
template <bool Clockwise, class Shading>
void GridQuad(Shading& shading, uint32_t l, uint32_t u, bool rising)
{
    if (rising) {
        if constexpr (Clockwise) {
            shading.Triangle(l, l + 1, u + 1);
            shading.Triangle(l, u + 1, u);
        } else {
            shading.Triangle(u + 1, l + 1, l);
            shading.Triangle(u, u + 1, l);
        }
    } else {
        if constexpr (Clockwise) {
            shading.Triangle(l, l + 1, u);
            shading.Triangle(l + 1, u + 1, u);
        } else {
            shading.Triangle(u, l + 1, l);
            shading.Triangle(u, u + 1, l + 1);
        }
    }
}

// Joins the rows of the quad's interior grid pair by pair from the bottom, row 0 starting at r0; the diagonals
// point towards the middle of the grid. Needs c4 and c5 of at least 4.
template <bool Clockwise, class Shading>
uint32_t StitchQuadGrid(Shading& shading, uint32_t r0, uint32_t c, int32_t c4, int32_t c5)
{
    const int32_t width = c4 - 2;
    const int32_t rows = c5 - 2;
    uint32_t lower = r0;
    uint32_t upper = r0 + static_cast<uint32_t>(width);
    int32_t ahead = ShadedAhead(c, upper);
    const int32_t pairs = rows - 1;
    const int32_t quads = width - 1;
    const int32_t halfPairs = pairs >> 1;
    const int32_t lowerSplit = (quads + 1) >> 1;
    const int32_t upperSplit = quads >> 1;
    for (int32_t p = 0; p < pairs; ++p) {
        if (ahead < width) {
            const uint32_t start = c;
            c = shading.Run(c, width - ahead);
            ahead += static_cast<int32_t>(c - start);
        }
        for (int32_t q = 0; q < quads; ++q) {
            bool rising;
            if (p < halfPairs) {
                rising = q < lowerSplit;
            } else if (p == halfPairs && (pairs & 1)) {
                rising = false;
            } else {
                rising = q >= upperSplit;
            }
            GridQuad<Clockwise>(shading, lower + q, upper + q, rising);
        }
        ahead -= width;
        lower = upper;
        upper += static_cast<uint32_t>(width);
    }
    return c;
}

// Stitches a quad patch laid out as its bottom edge, the grid rows, the top edge, the left edge, a copy of the
// grid's first column, the right edge and a copy of its last column. Returns the write index.
template <OutputClass Output, class Shading>
uint32_t StitchQuadPatch(Shading& shading, int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5)
{
    constexpr SQuadStitchForms forms = StitchFormsOf<Output>(kQuadStitchForms);
    constexpr StitchForm T = forms.Lower;
    constexpr StitchForm U = forms.Upper;
    const auto remaining = [](uint32_t target, uint32_t c) { return static_cast<int32_t>(target - c); };
    const uint32_t width = static_cast<uint32_t>(c4 - 2);
    const uint32_t rows = static_cast<uint32_t>(c5 - 2);
    const uint32_t e3 = static_cast<uint32_t>(c1) + width * rows;
    const uint32_t e0 = e3 + static_cast<uint32_t>(c3);
    const uint32_t k0 = e0 + static_cast<uint32_t>(c0);
    const uint32_t e2 = k0 + rows;
    const uint32_t k1 = e2 + static_cast<uint32_t>(c2);
    const uint32_t row0 = static_cast<uint32_t>(c1);
    uint32_t c = 0;
    c = StitchTransition<T, MiddleOrder::InnerStepFirst>(shading, 0, row0, c, remaining(row0 + width, c), c1, c4);
    if (c4 >= 4 && c5 >= 4) {
        c = StitchQuadGrid<forms.ClockwiseGrid>(shading, row0, c, c4, c5);
    }
    c = StitchTransition<U, MiddleOrder::OuterStepFirst>(shading, e3, e3 - width, c, remaining(e3 + c3, c), c3, c4);
    c = StitchTransition<U, MiddleOrder::OuterStepFirst>(shading, e0, k0, c, remaining(k0 + rows, c), c0, c5);
    c = StitchTransition<T, MiddleOrder::InnerStepFirst>(shading, e2, k1, c, remaining(k1 + rows, c), c2, c5);
    return c;
}

} // namespace DUDI
