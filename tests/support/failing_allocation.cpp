#include "tests/support/failing_allocation.h"

#include <atomic>
#include <thread>
#include <utility>

namespace {
thread_local Test::CFailingAllocation* t_Current = nullptr;

// The refusal of other threads' allocations: whether one lives, the thread that made it, the index that it refuses and
// how many it has counted. Workers may still allocate as it ends, so it is kept in plain atomics.
std::atomic<bool> g_WorkersRefused = false;
std::atomic<std::thread::id> g_WorkerRefusalOwner;
std::atomic<size_t> g_WorkerRefusalIndex = Test::CFailingAllocation::kNever;
std::atomic<size_t> g_WorkerRequests = 0;

bool RefusesWorkerAllocation()
{
    if (!g_WorkersRefused.load() || std::this_thread::get_id() == g_WorkerRefusalOwner.load()) {
        return false;
    }
    return g_WorkerRequests.fetch_add(1) == g_WorkerRefusalIndex.load();
}
} // namespace

extern "C" __attribute__((visibility("default"))) bool ZoqRefuseAllocation()
{
    return t_Current ? t_Current->Refuses() : RefusesWorkerAllocation();
}

namespace Test {

bool RefusesRuntimeCallback(const char* name)
{
    return t_Current && t_Current->RefusesCallback(name);
}

CFailingAllocation::CFailingAllocation(size_t index, Reach reach)
    : m_Index(index), m_Reach(reach), m_Outer(std::exchange(t_Current, this))
{
}

CFailingAllocation::~CFailingAllocation()
{
    t_Current = m_Outer;
}

CFailingWorkerAllocation::CFailingWorkerAllocation(size_t index)
{
    g_WorkerRequests = 0;
    g_WorkerRefusalIndex = index;
    g_WorkerRefusalOwner = std::this_thread::get_id();
    g_WorkersRefused = true;
}

CFailingWorkerAllocation::~CFailingWorkerAllocation()
{
    g_WorkersRefused = false;
}

size_t CFailingWorkerAllocation::Requests() const
{
    return g_WorkerRequests.load();
}

bool CFailingWorkerAllocation::Struck() const
{
    return g_WorkerRequests.load() > g_WorkerRefusalIndex.load();
}

} // namespace Test
