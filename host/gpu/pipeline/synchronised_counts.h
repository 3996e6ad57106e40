// What a Welk geometry thread told its fixed function, when it synchronised, of the primitives it streams out.
#pragma once

#include "host/gpu/tracked_memory.h"

#include <array>

namespace Host::Gpu {

// The synchronisation counts the thread's primitives in the low half of x and, where the kernel gives it, once more in
// y. A streamed vertex whose write carries the third control flag says that the count is in y, and it must be the same
// as in x.
class CSynchronisedCounts {
public:
    static constexpr uint32_t kCountedFlag = 2; // of the three control flags of a streamed-vertex write

    // A new thread has not synchronised yet.
    void Reset() { *this = {}; }

    void Synchronise(const std::array<SValue, 8>& header);

    // Faults where the write's control flags say more than the synchronisation gave.
    void CheckStreamedVertex(uint32_t control) const;

    uint32_t Primitives() const { return m_Primitives; }
    uint32_t Vertices() const { return m_Vertices; }

private:
    uint32_t m_Primitives = 0;
    uint32_t m_Vertices = 0;
    SValue m_CountedPrimitives = kUnwritten;
};

} // namespace Host::Gpu
