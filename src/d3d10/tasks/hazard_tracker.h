// The order in which asynchronous tasks may use a CPU copy: draws that read it share it, a draw that writes it on the
// CPU holds it alone, and copies, clears and draws that write it on the graphics processor hold it until they retire.
#pragma once

#include "d3d10/device/device_interface.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace DUDI {
class IResource;
}

namespace D3D10 {

class IAsyncTask;

enum class HazardUse : uint32_t {
    // A batch writes the copy on the CPU: it waits for everything registered before it.
    Exclusive = 1,
    // Written on the graphics processor at retirement: never waits, and holds back later batch uses until then.
    OrderedWrite = 2,
    // A batch reads the copy on the CPU: it waits for earlier writers only.
    Shared = 3,
    // Read on the graphics processor at retirement: never waits, and holds back later exclusive uses until then.
    OrderedRead = 4,
};

// What one walk over a task's uses does with each: reserves what registering it takes, gives that back, registers it,
// or releases it.
enum class HazardPass : uint32_t { Reserve, Unreserve, Register, Release };

struct SHazardTracker {
    struct SWaitingUse {
        IAsyncTask* Task;
        HazardUse Use;
    };

    // With `release` clear each registers the task's use and answers 1 when the batch must wait (the ordered uses
    // never do); with it set each drops one unit of the use and answers the number of tasks that became ready, with
    // `earliest` lowered to the one of them with the smallest sequence number.
    uint32_t UseExclusive(IAsyncTask& task, bool release, IAsyncTask** earliest);
    uint32_t UseShared(IAsyncTask& task, bool release, IAsyncTask** earliest);
    uint32_t UseOrderedWrite(IAsyncTask& task, bool release, IAsyncTask** earliest);
    uint32_t UseOrderedRead(IAsyncTask& task, bool release, IAsyncTask** earliest);
    // Grants the waiting uses in registration order until one cannot be granted.
    uint32_t GrantWaiters(IAsyncTask** earliest);

    bool IsIdle() const { return Waiting.empty() && SharedCount == 0 && ExclusiveCount == 0 && OrderedWriteCount == 0; }

    // In registration order. Held in a vector, which a reservation can size ahead, so that registering a batch
    // never allocates once the batch is in the queue.
    std::vector<SWaitingUse> Waiting;
    // Granted shared batch units and ordered reads, exclusive batch units and ordered writes not yet released.
    uint32_t SharedCount = 0;
    uint32_t ExclusiveCount = 0;
    uint32_t OrderedWriteCount = 0;
    // Registrations reserved and not yet made: `Waiting` has room for this many more.
    uint32_t Reserved = 0;

private:
    uint32_t Register(IAsyncTask& task, HazardUse use);
    uint32_t Release(HazardUse use, IAsyncTask** earliest);
};

// The trackers of one device's CPU copies, made on first use and dropped when nothing holds or waits on them. Every
// use happens under the task queue's dependency lock; a held or awaited copy is pinned, so its address stays its own.
// A dropped tracker's entry is kept for the next copy that needs one, since most draws take and drop one for each
// copy they use, and an entry with its list costs three allocations.
class CHazardTrackers {
public:
    CHazardTrackers() { m_Spare.reserve(kSpareEntries); }

    SHazardTracker& Get(const DUDI::IResource& copy);
    // Makes the tracker of `copy` and room for one more registration on it, so that the registration that follows
    // under the same hold of the dependency lock cannot fail; false when the memory was refused.
    [[nodiscard]] bool Reserve(const DUDI::IResource& copy) noexcept;
    // Gives back the reservations on `copy` of a batch that is not queued after all.
    void Unreserve(const DUDI::IResource& copy);
    // Drops the tracker of `copy` when it is idle.
    void Forget(const DUDI::IResource& copy);
    // Takes one pass of `step` on the tracker of `copy`, none when there is no copy. A reservation answers 1 when it
    // was refused; a registration 1 when the batch must wait; a release the number of tasks made ready, with
    // `earliest` lowered to the first of them, and it drops the tracker when that left it idle.
    uint32_t Apply(const DUDI::IResource* copy, uint32_t (SHazardTracker::*step)(IAsyncTask&, bool, IAsyncTask**),
                   IAsyncTask& task, HazardPass pass, IAsyncTask** earliest);
    size_t Size() const { return m_Trackers.size(); }

private:
    using CMap = std::unordered_map<const DUDI::IResource*, SHazardTracker>;
    static constexpr size_t kSpareEntries = 64;

    CMap m_Trackers;
    std::vector<CMap::node_type> m_Spare;
};

} // namespace D3D10
