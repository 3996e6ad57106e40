#pragma once

#include <cstddef>

namespace Test {

// What a refusal can strike.
enum class Reach {
    Heap,           // the driver's own heap allocations
    HeapAndRuntime, // those and the runtime's callbacks that can fail, counted in one sequence
};

// While it lives, counts the driver's heap allocations (and the runtime callbacks, if it reaches them) on this thread
// and refuses the one with the given index.
class CFailingAllocation {
public:
    static constexpr size_t kNever = ~size_t{0};

    explicit CFailingAllocation(size_t index = kNever, Reach reach = Reach::Heap);
    ~CFailingAllocation();
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;

    size_t Requests() const { return m_Requests; }
    bool Struck() const { return m_Requests > m_Index; }
    // The callback that was refused, or "heap".
    const char* StruckAt() const { return m_StruckAt; }

    // Counts one request and tells whether it is the one to refuse.
    bool Refuses(const char* what = "heap")
    {
        if (m_Requests++ != m_Index) {
            return false;
        }
        m_StruckAt = what;
        return true;
    }
    bool RefusesCallback(const char* name) { return m_Reach == Reach::HeapAndRuntime && Refuses(name); }

private:
    size_t m_Index;
    Reach m_Reach;
    size_t m_Requests = 0;
    const char* m_StruckAt = "nothing";
    CFailingAllocation* m_Outer;
};

// While it lives, counts the driver's heap allocations made on every thread but the one that made it, such as a
// switching device's workers, and refuses the one with the given index. One lives at a time; a refusal of the
// allocating thread's own comes first.
class CFailingWorkerAllocation {
public:
    explicit CFailingWorkerAllocation(size_t index = CFailingAllocation::kNever);
    ~CFailingWorkerAllocation();
    CFailingWorkerAllocation(const CFailingWorkerAllocation&) = delete;
    CFailingWorkerAllocation& operator=(const CFailingWorkerAllocation&) = delete;

    size_t Requests() const;
    bool Struck() const;
};

// Whether the innermost refusal of this thread takes the runtime callback of this name. The runtime stand-in is given
// it to ask before it serves a callback that can fail.
bool RefusesRuntimeCallback(const char* name);

} // namespace Test
