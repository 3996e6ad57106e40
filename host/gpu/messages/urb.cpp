/*
 * Keeps two separate stores: entries by handle, for messages that move data, and counters by row
 * and offset, for atomic ones. Faults go through Fail, which must not return, as the code after it
 * relies on what was checked.
 */
#include "host/gpu/messages/urb.h"

namespace Host::Gpu {

uint32_t CUrb::Allocate(uint32_t bytes)
{
    constexpr uint32_t kHighestHandle = 0xFFFF;
    if (m_Entries.size() == kHighestHandle) {
        Fail("the URB is out of handles");
    }
    do {
        // Steps through 1 to 65535 and then starts over (both 0 and 65535 lead to 1), passing
        // handles still in use. The check above leaves at least one free, so the loop ends.
        m_LastHandle = m_LastHandle % kHighestHandle + 1;
    } while (Contains(m_LastHandle));
    m_Entries.emplace(m_LastHandle, CTrackedMemory(bytes));
    return m_LastHandle;
}

void CUrb::Release(uint32_t handle)
{
    if (m_Entries.erase(handle) == 0) {
        Fail("URB handle %u is released but not allocated", handle);
    }
}

CTrackedMemory& CUrb::Entry(uint32_t handle)
{
    const auto found = m_Entries.find(handle);
    if (found == m_Entries.end()) {
        Fail("URB handle %u is not allocated", handle);
    }
    return found->second;
}

uint32_t& CUrb::Counter(uint32_t handle, uint32_t offset)
{
    constexpr uint64_t kRowBytes = 64;
    constexpr uint64_t kCounterBytes = 4;
    if (m_Layout) {
        const uint64_t first = handle * kRowBytes + offset * kCounterBytes;
        if (first + kCounterBytes > m_Layout->Bytes) {
            Fail("the URB counter %u of the semaphore at row %u (byte %llu) lies beyond the URB's %u bytes", offset,
                 handle, static_cast<unsigned long long>(first), m_Layout->Bytes);
        }
        for (const SUrbArea& area : m_Layout->Areas) {
            // Both ranges exclude their end, so a counter that starts where an area ends passes.
            // Row 2 with offset 3 is bytes 140 to 143.
            if (first < area.End && area.First < first + kCounterBytes) {
                Fail("the URB counter %u of the semaphore at row %u (byte %llu) lies in %s (bytes %llu to %llu)",
                     offset, handle, static_cast<unsigned long long>(first), area.Holder.c_str(),
                     static_cast<unsigned long long>(area.First), static_cast<unsigned long long>(area.End - 1));
            }
        }
    }
    // The first use creates the counter at 0; FindCounter creates nothing.
    return m_Counters[{handle, offset}];
}

std::optional<uint32_t> CUrb::FindCounter(uint32_t handle, uint32_t offset) const
{
    const auto found = m_Counters.find({handle, offset});
    return found != m_Counters.end() ? std::optional(found->second) : std::nullopt;
}

} // namespace Host::Gpu
