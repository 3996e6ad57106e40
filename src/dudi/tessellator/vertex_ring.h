// The shading side of every emitter and stitcher: shaded domain points live in a ring of 256 records, point p in
// slot p mod 256, shaded in index order one point at a time or in aligned batches of four, and primitives are handed
// on as lists of record addresses.
//
// A shading step is a class with
//   using Record;                                    the record a point is shaded into
//   static constexpr uint32_t Width;                 1 or 4
//   void Shade1(const SPointSource&, uint32_t point, Record& record);      Width 1
//   void Shade4(const SPointSource&, uint32_t point, Record* records[4]);  Width 4, point 16-byte aligned
//   void ShadeBroadcast(const SPointSource&, uint32_t point, Record& record); Width 4: one point in all four lanes
//   void HandOn(Record* const* vertices, uint32_t count);
// so that the same stitch serves the pipeline's domain shader and a test's recording stand-in.
#pragma once

#include "dudi/tessellator/domain_points.h"

namespace DUDI {

inline constexpr uint32_t kVertexRingSlots = 256;

template <class Record>
struct VertexRing {
    alignas(16) Record m_slots[kVertexRingSlots];
};

// Shades points into a ring and hands on primitives of its slots. `Run` shades the r points from the write index
// c (four-lane batches may reach three points further) and returns the new write index.
template <class Step>
class CRingShading {
public:
    using Record = typename Step::Record;

    CRingShading(Step& step, const SPointSource& source, VertexRing<Record>& ring)
        : m_step(step), m_source(source), m_ring(ring)
    {
    }

    [[nodiscard]] uint32_t Run(uint32_t c, int32_t r)
    {
        if constexpr (Step::Width == 1) {
            for (int32_t n = 0; n < r; ++n, ++c) {
                m_step.Shade1(m_source, c, Slot(c));
            }
            return c;
        } else {
            const int32_t batches = ((r - 1) >> 2) + 1;
            for (int32_t b = 0; b < batches; ++b, c += 4) {
                Record* records[4] = {&Slot(c), &Slot(c + 1), &Slot(c + 2), &Slot(c + 3)};
                m_step.Shade4(m_source, c, records);
            }
            return c;
        }
    }

    // Shades the single point p on its own (the closing point of a triangle patch with an even inside count) and
    // returns the write index after it.
    [[nodiscard]] uint32_t RunSingle(uint32_t p)
    {
        if constexpr (Step::Width == 1) {
            m_step.Shade1(m_source, p, Slot(p));
        } else {
            m_step.ShadeBroadcast(m_source, p, Slot(p));
        }
        return p + Step::Width;
    }

    void Line(uint32_t a, uint32_t b)
    {
        Record* vertices[2] = {&Slot(a), &Slot(b)};
        m_step.HandOn(vertices, 2);
    }

    void Triangle(uint32_t a, uint32_t b, uint32_t d)
    {
        Record* vertices[3] = {&Slot(a), &Slot(b), &Slot(d)};
        m_step.HandOn(vertices, 3);
    }

    Record& Slot(uint32_t index) { return m_ring.m_slots[index % kVertexRingSlots]; }

private:
    Step& m_step;
    const SPointSource& m_source;
    VertexRing<Record>& m_ring;
};

} // namespace DUDI
