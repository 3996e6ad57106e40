#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

// Bytes of the URB that a stage holds for a draw, from `First` to before `End`.
struct SUrbArea {
    std::string Holder; // what the stage keeps there, as a fault names it
    uint64_t First = 0;
    uint64_t End = 0;
};

// Where a draw's stages keep their entries and pushed constants in the URB, which is `Bytes` long.
struct SUrbLayout {
    uint32_t Bytes = 0;
    std::vector<SUrbArea> Areas;
};

// The buffer between the stages, as entries that are known by 16-bit handles. The fixed functions own them.
class CUrb {
public:
    // The entry starts out unwritten. A handle is never 0, and a released one is not handed out again soon.
    uint32_t Allocate(uint32_t bytes);
    void Release(uint32_t handle);

    // Faults on a handle that is not allocated.
    CTrackedMemory& Entry(uint32_t handle);
    bool Contains(uint32_t handle) const { return m_Entries.contains(handle); }

    // The semaphores that the atomic messages count in are rows of the URB: a handle is the number of a row of 64
    // bytes, and the offset counts dwords from its start. Once the layout of the URB is known, a counter beyond its
    // end, or in bytes that a stage holds, faults, as counting there would damage what the stage keeps.
    void Lay(SUrbLayout layout) { m_Layout = std::move(layout); }

    // What the atomic messages count in; it starts at 0.
    uint32_t& Counter(uint32_t handle, uint32_t offset);
    // What a counter holds, or nothing where no atomic message has reached it.
    std::optional<uint32_t> FindCounter(uint32_t handle, uint32_t offset) const;

private:
    std::unordered_map<uint32_t, CTrackedMemory> m_Entries;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_Counters;
    uint32_t m_LastHandle = 0;
    std::optional<SUrbLayout> m_Layout;
};

} // namespace Host::Gpu
