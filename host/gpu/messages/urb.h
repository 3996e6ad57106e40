#pragma once

#include <map>
#include <optional>
#include <unordered_map>

#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

// The buffer between the stages, as entries that are known by 16-bit handles. The fixed functions own them.
class CUrb {
public:
    // The entry starts out unwritten. A handle is never 0, and a released one is not handed out again soon.
    uint32_t Allocate(uint32_t bytes);
    void Release(uint32_t handle);

    // Faults on a handle that is not allocated.
    CTrackedMemory& Entry(uint32_t handle);
    bool Contains(uint32_t handle) const { return m_Entries.contains(handle); }

    // What the atomic messages count in; it starts at 0.
    uint32_t& Counter(uint32_t handle, uint32_t offset) { return m_Counters[{handle, offset}]; }
    // What a counter holds, or nothing where no atomic message has reached it.
    std::optional<uint32_t> FindCounter(uint32_t handle, uint32_t offset) const;

private:
    std::unordered_map<uint32_t, CTrackedMemory> m_Entries;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_Counters;
    uint32_t m_LastHandle = 0;
};

} // namespace Host::Gpu
