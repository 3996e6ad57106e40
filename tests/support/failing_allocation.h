#pragma once

#include <cstddef>

namespace Test {

// While it lives, counts the driver's heap allocations on this thread and refuses the one with the given index.
class CFailingAllocation {
public:
    static constexpr size_t kNever = ~size_t{0};

    explicit CFailingAllocation(size_t index = kNever);
    ~CFailingAllocation();
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;

    size_t Requests() const { return m_Requests; }
    bool Struck() const { return m_Requests > m_Index; }

    // Counts one request and tells whether it is the one to refuse.
    bool Refuses() { return m_Requests++ == m_Index; }

private:
    size_t m_Index;
    size_t m_Requests = 0;
    CFailingAllocation* m_Outer;
};

} // namespace Test
