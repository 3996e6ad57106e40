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

CFailingAllocation::CFailingAllocation(size_t index) : m_Index(index), m_Outer(std::exchange(t_Current, this)) {}

CFailingAllocation::~CFailingAllocation()
{
    t_Current = m_Outer;
}

} // namespace Test
