/*
 * Builds the triangles between rows of tessellated points, working on point indices and never on
 * positions. TransitionSteps plans how the two rows of a join interleave, and Transition replays
 * that plan forwards and then backwards, so the join mirrors about its middle. Rings and Grid need
 * no such plan, because the rows they join differ in size by a fixed amount or not at all. All
 * three append to one triangle list in the order they are called.
 */
#include "host/gpu/pipeline/tessellator_joins.h"

#include <algorithm>
#include <bit>

namespace Host::Gpu {
namespace {

constexpr int32_t kHalfSideSlots = 32; // a half side has at most 32 outer and 31 inner steps

// The order in which the slots of a half side take their steps: 0, 16, 8, 24, 4, 12, 20, 28, 2, ..., 1, 3, ..., 31,
// so that the steps of the shorter row spread evenly over the longer one.
int32_t RankOf(int32_t slot)
{
    // Slot 0 has no set bit: countr_zero would give 32 and the shift below would get a negative
    // count.
    if (slot == 0) {
        return 0;
    }
    const int32_t zeros = std::countr_zero(static_cast<uint32_t>(slot));
    // Slot 24 has three trailing zeros, so its rank is (1 << 1) + (3 - 1) / 2 = 3.
    return (1 << (4 - zeros)) + ((slot >> zeros) - 1) / 2;
}

} // namespace

uint64_t TransitionSteps(int32_t n, int32_t m)
{
    const int32_t outerSteps = (n - 1) >> 1;
    const int32_t innerSteps = std::max((m - 3) >> 1, 0);
    uint64_t outer = 0;
    int32_t step = 0;
    for (int32_t slot = 0; slot < kHalfSideSlots; ++slot) {
        const int32_t rank = RankOf(slot);
        // Within a slot the inner step takes its bit before the outer one. With n = 5 and m = 5
        // there are two outer steps and one inner: slot 0 sets bit 0, slot 16 leaves bit 1 clear
        // and sets bit 2, which gives 0b101.
        if (slot >= 1 && rank <= innerSteps) {
            ++step;
        }
        if (rank < outerSteps) {
            outer |= uint64_t{1} << step++;
        }
    }
    return outer;
}

namespace {

// The triangle of a step from the outer point o and the inner point i, in the form's order.
PointTriangle OuterStep(JoinForm form, uint32_t o, uint32_t i)
{
    return form == JoinForm::InnerFirst ? PointTriangle{i, o + 1, o} : PointTriangle{o, o + 1, i};
}

PointTriangle InnerStep(JoinForm form, uint32_t o, uint32_t i)
{
    return form == JoinForm::InnerFirst ? PointTriangle{i, i + 1, o} : PointTriangle{o, i + 1, i};
}

} // namespace

void CJoins::Transition(SRow outer, uint32_t inner, int32_t m, JoinForm form, bool innerStepFirst)
{
    uint32_t o = outer.Start;
    uint32_t i = inner;
    const auto step = [&](bool alongOuter) {
        if (alongOuter) {
            Add(OuterStep(form, o++, i));
        } else {
            Add(InnerStep(form, o, i++));
        }
    };
    const int32_t n = outer.Count;
    const int32_t half = ((n - 1) >> 1) + ((m - 3) >> 1);
    const uint64_t steps = TransitionSteps(n, m);
    for (int32_t bit = 0; bit < half; ++bit) {
        step((steps >> bit & 1) != 0);
    }
    // A row with an odd number of steps has one left over between the halves: n = 4 takes three
    // outer steps, one in each half and one here.
    for (const bool alongOuter : {!innerStepFirst, innerStepFirst}) {
        if (alongOuter ? n % 2 == 0 : m % 2 == 0) {
            step(alongOuter);
        }
    }
    for (int32_t bit = half - 1; bit >= 0; --bit) {
        step((steps >> bit & 1) != 0);
    }
}

void CJoins::Rings(uint32_t ring1, int32_t m, JoinForm form, bool mirrored)
{
    uint32_t outer = ring1;
    for (int32_t ring = 2; ring <= (m - 1) >> 1; ++ring) {
        const int32_t count = m - 2 * ring;
        // The outer ring has count + 2 points, and those of the next ring follow directly in the
        // numbering.
        const uint32_t inner = outer + static_cast<uint32_t>(count) + 2;
        const auto o = [&](int32_t a) { return outer + static_cast<uint32_t>(a); };
        const auto i = [&](int32_t b) { return inner + static_cast<uint32_t>(b); };
        // Mirroring matters only for an even count: 4 splits at 1, or at 2 when mirrored, while 5
        // splits at 2 either way.
        const int32_t split = mirrored ? count >> 1 : (count - 1) >> 1;
        Add(OuterStep(form, o(0), i(0)));
        for (int32_t j = 0; j < split; ++j) {
            Add(OuterStep(form, o(j + 1), i(j + 1)));
            Add(InnerStep(form, o(j + 1), i(j)));
        }
        for (int32_t j = split; j < count - 1; ++j) {
            Add(OuterStep(form, o(j + 1), i(j)));
            Add(InnerStep(form, o(j + 2), i(j)));
        }
        Add(OuterStep(form, o(count), i(count - 1)));
        outer = inner;
    }
}

void CJoins::Grid(uint32_t row0, int32_t width, int32_t rows)
{
    const int32_t pairs = rows - 1;
    const int32_t quads = width - 1;
    for (int32_t pair = 0; pair < pairs; ++pair) {
        const uint32_t lower = row0 + static_cast<uint32_t>(pair * width);
        for (int32_t quad = 0; quad < quads; ++quad) {
            // With an odd number of pairs the middle one has no rising diagonal; with an even
            // number the pair at pairs / 2 counts as upper. Of three quads, 0 and 1 rise in the
            // lower half, 1 and 2 in the upper.
            bool rising = false;
            if (pair < pairs >> 1) {
                rising = quad < (quads + 1) >> 1;
            } else if (pair != pairs >> 1 || pairs % 2 == 0) {
                rising = quad >= quads >> 1;
            }
            const uint32_t l = lower + static_cast<uint32_t>(quad);
            const uint32_t u = l + static_cast<uint32_t>(width);
            if (rising) {
                Add({l, l + 1, u + 1});
                Add({l, u + 1, u});
            } else {
                Add({l, l + 1, u});
                Add({l + 1, u + 1, u});
            }
        }
    }
}

} // namespace Host::Gpu
