#include "dudi/objects/process_state.h"

#include "dudi/objects/shader_compilation.h"

#include "platform/computer.h"
#include "platform/thread.h"

#include <atomic>
#include <new>

namespace DUDI {

CSWGP10MachineType* GetMachineType()
{
    static std::atomic<CSWGP10MachineType*> record{nullptr};
    CSWGP10MachineType* current = record.load(std::memory_order_acquire);
    if (current) {
        return current;
    }
    auto* created = new (std::nothrow) CSWGP10MachineType;
    if (!created) {
        return nullptr;
    }
    // Several first users may race: one record wins and lives for the rest of the process.
    if (record.compare_exchange_strong(current, created, std::memory_order_acq_rel)) {
        return created;
    }
    delete created;
    return current;
}

uint32_t GetLaneCount()
{
    const CSWGP10MachineType* record = GetMachineType();
    return record ? record->m_LaneCount : 0;
}

void YieldProcessor() noexcept
{
    OS::YieldThread();
}

CStateManager::CStateManager() noexcept
{
    ResetDeclaration(m_DefaultOutputDeclaration);
    m_CompilerCallbacks.reset(new (std::nothrow) CDX10CompilerCallbacks);
}

// The pools are filled only by the process initialization, which the device layer runs; until then they hold only
// what their borrowers gave them, and nothing is destroyed here.
CStateManager::~CStateManager() = default;

CStateManager& GetStateManager()
{
    static CStateManager manager;
    return manager;
}

uint32_t CountLogicalProcessors()
{
    return OS::GetProcessorCount();
}

} // namespace DUDI
