#include "tests/support/failing_allocation.h"

#include <utility>

namespace {
thread_local Test::CFailingAllocation* t_Current = nullptr;
}

extern "C" __attribute__((visibility("default"))) bool ZoqRefuseAllocation()
{
    return t_Current && t_Current->Refuses();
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

} // namespace Test
