// A shading step for tests: a record keeps the coordinates and index of the point shaded into it, and every
// primitive handed on is kept with the records' contents at hand-off time.
#pragma once

#include "dudi/tessellator/lane_tessellators.h"

#include <gtest/gtest.h>

#include <vector>

namespace DUDI::Testing {

// The defaults lie outside the 0 to 1 range of domain coordinates, so a record handed on before it
// was shaded shows up in a comparison.
struct STestRecord {
    float U = -1;
    float V = -1;
    float W = -1;
    uint32_t Point = ~0u;
};

struct SHandedVertex {
    float U, V, W;
    uint32_t Point;
    bool operator==(const SHandedVertex&) const = default;
};

struct SHandedPrimitive {
    uint32_t Count;
    SHandedVertex Vertices[3];
    // Slots past Count are ignored. With counts 2 and 3 and equal leading vertices, the loop
    // passes and the final count check returns false.
    bool operator==(const SHandedPrimitive& other) const
    {
        for (uint32_t k = 0; k < Count; ++k) {
            if (!(Vertices[k] == other.Vertices[k])) {
                return false;
            }
        }
        return Count == other.Count;
    }
};

template <uint32_t ShadeWidth>
class CRecordingStep {
public:
    using Record = STestRecord;
    static constexpr uint32_t Width = ShadeWidth;

    void Shade1(const SPointSource& source, uint32_t point, Record& record)
    {
        record = Load(source, point);
        ++Invocations;
    }

    // The four records need not be adjacent: point 8 puts points 8 to 11 through four separate
    // pointers.
    void Shade4(const SPointSource& source, uint32_t point, Record* records[4])
    {
        EXPECT_EQ(point % 4, 0u) << "four-point batches start at multiples of four";
        for (uint32_t j = 0; j < 4; ++j) {
            *records[j] = Load(source, point + j);
        }
        Invocations += 4;
    }

    // Fills one record but counts four invocations, as a four-lane run would.
    void ShadeBroadcast(const SPointSource& source, uint32_t point, Record& record)
    {
        record = Load(source, point);
        Invocations += 4;
    }

    // Kept apart from Invocations, which includes spare lanes: nine points shaded in three batches
    // of four make 12 invocations.
    void CountDomainPoints(uint32_t count) { DomainPoints += count; }

    void HandOn(Record* const* vertices, uint32_t count)
    {
        // Values are copied because a record may be shaded again later; count must not exceed 3.
        SHandedPrimitive primitive{count, {}};
        for (uint32_t k = 0; k < count; ++k) {
            const Record& r = *vertices[k];
            primitive.Vertices[k] = {r.U, r.V, r.W, r.Point};
        }
        Primitives.push_back(primitive);
    }

    uint32_t Invocations = 0;
    uint32_t DomainPoints = 0;
    std::vector<SHandedPrimitive> Primitives;

private:
    static Record Load(const SPointSource& source, uint32_t point)
    {
        // A source without W coordinates yields 0.
        return {source.U[point], source.V[point], source.W ? source.W[point] : 0.0f, point};
    }
};

} // namespace DUDI::Testing
