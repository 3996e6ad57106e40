/*
 * Orders the uses that tasks make of each copy, granting a use at once or queueing it behind
 * earlier ones. Apply is the entry for a walk over a task's uses: it finds the copy's tracker and
 * takes one pass there. A registration raises a count when nothing in its way is held or waiting;
 * otherwise it joins the queue, and a queued batch use also adds to its task's DependencyCount. A
 * release lowers a count and retries the queue from the front, and a batch becomes ready once its
 * last queued use, on whichever copy, is granted.
 */
#include "d3d10/tasks/hazard_tracker.h"

#include "d3d10/tasks/task.h"

#include <new>

namespace D3D10 {

namespace {

// Counts a grant of a batch use against the waiting batch, and makes the batch ready with its last one.
uint32_t GrantBatchUse(IAsyncTask& task, IAsyncTask** earliest)
{
    // One unit stands for each use left queued, across all trackers: a batch waiting on two copies
    // goes from 2 to 1 here and stays put until the second grant.
    if (--task.DependencyCount != 0) {
        return 0;
    }
    task.MakeBatchReady();
    if (!*earliest || task.GetSequence() < (*earliest)->GetSequence()) {
        *earliest = &task;
    }
    return task.GetBatchCount();
}

} // namespace

uint32_t SHazardTracker::UseExclusive(IAsyncTask& task, bool release, IAsyncTask** earliest)
{
    return release ? Release(HazardUse::Exclusive, earliest) : Register(task, HazardUse::Exclusive);
}

uint32_t SHazardTracker::UseShared(IAsyncTask& task, bool release, IAsyncTask** earliest)
{
    return release ? Release(HazardUse::Shared, earliest) : Register(task, HazardUse::Shared);
}

uint32_t SHazardTracker::UseOrderedWrite(IAsyncTask& task, bool release, IAsyncTask** earliest)
{
    return release ? Release(HazardUse::OrderedWrite, earliest) : Register(task, HazardUse::OrderedWrite);
}

uint32_t SHazardTracker::UseOrderedRead(IAsyncTask& task, bool release, IAsyncTask** earliest)
{
    return release ? Release(HazardUse::OrderedRead, earliest) : Register(task, HazardUse::OrderedRead);
}

uint32_t SHazardTracker::Register(IAsyncTask& task, HazardUse use)
{
    // A reservation is spent even when the use is granted at once; the test keeps the unsigned
    // count from wrapping when none was made.
    if (Reserved != 0) {
        --Reserved;
    }
    const bool queueEmpty = Waiting.empty();
    switch (use) {
    case HazardUse::OrderedWrite:
    case HazardUse::OrderedRead:
        if (queueEmpty) {
            ++(use == HazardUse::OrderedWrite ? OrderedWriteCount : SharedCount);
        } else {
            // Queued only to keep its place: DependencyCount is untouched, so GrantWaiters must
            // not pass this entry to GrantBatchUse.
            Waiting.push_back({&task, use});
        }
        return 0;
    case HazardUse::Exclusive:
        if (queueEmpty && SharedCount == 0 && ExclusiveCount == 0 && OrderedWriteCount == 0) {
            ExclusiveCount = task.GetBatchCount();
            return 0;
        }
        break;
    case HazardUse::Shared:
        // Testing the queue too keeps a reader from overtaking a writer that already waits, even
        // while other readers hold the copy.
        if (queueEmpty && ExclusiveCount == 0 && OrderedWriteCount == 0) {
            // Counted per task, since each piece of a draw releases its own unit: a batch of 4
            // needs four releases.
            SharedCount += task.GetBatchCount();
            return 0;
        }
        break;
    }
    Waiting.push_back({&task, use});
    ++task.DependencyCount;
    return 1;
}

uint32_t SHazardTracker::Release(HazardUse use, IAsyncTask** earliest)
{
    switch (use) {
    case HazardUse::Exclusive:
        --ExclusiveCount;
        break;
    case HazardUse::OrderedWrite:
        --OrderedWriteCount;
        break;
    case HazardUse::Shared:
    case HazardUse::OrderedRead:
        --SharedCount;
        break;
    }
    return GrantWaiters(earliest);
}

uint32_t SHazardTracker::GrantWaiters(IAsyncTask** earliest)
{
    uint32_t made = 0;
    while (!Waiting.empty()) {
        const SWaitingUse front = Waiting.front();
        switch (front.Use) {
        case HazardUse::Exclusive:
            // With a shared batch of 4 queued ahead of a writer, the first turn sets SharedCount
            // to 4 and the second stops here until those four units are released.
            if (SharedCount != 0 || ExclusiveCount != 0 || OrderedWriteCount != 0) {
                return made;
            }
            ExclusiveCount = front.Task->GetBatchCount();
            made += GrantBatchUse(*front.Task, earliest);
            break;
        case HazardUse::OrderedWrite:
            ++OrderedWriteCount;
            break;
        case HazardUse::Shared:
            if (ExclusiveCount != 0 || OrderedWriteCount != 0) {
                return made;
            }
            SharedCount += front.Task->GetBatchCount();
            made += GrantBatchUse(*front.Task, earliest);
            break;
        case HazardUse::OrderedRead:
            ++SharedCount;
            break;
        }
        Waiting.erase(Waiting.begin());
    }
    // An empty queue gives its blocks back.
    Waiting.shrink_to_fit();
    return made;
}

SHazardTracker& CHazardTrackers::Get(const DUDI::IResource& copy)
{
    const auto found = m_Trackers.find(&copy);
    if (found != m_Trackers.end()) {
        return found->second;
    }
    if (m_Spare.empty()) {
        return m_Trackers[&copy];
    }
    CMap::node_type entry = std::move(m_Spare.back());
    m_Spare.pop_back();
    // A spare entry was idle when it was put aside, so its counts are zero and only the key has to
    // change.
    entry.key() = &copy;
    return m_Trackers.insert(std::move(entry)).position->second;
}

bool CHazardTrackers::Reserve(const DUDI::IResource& copy) noexcept
{
    try {
        SHazardTracker& tracker = Get(copy);
        // With 2 uses waiting and 1 reserved this asks for room for 4; Reserved rises only after
        // that succeeded.
        tracker.Waiting.reserve(tracker.Waiting.size() + tracker.Reserved + 1);
        ++tracker.Reserved;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t CHazardTrackers::Apply(const DUDI::IResource* copy,
                                uint32_t (SHazardTracker::*step)(IAsyncTask&, bool, IAsyncTask**), IAsyncTask& task,
                                HazardPass pass, IAsyncTask** earliest)
{
    if (!copy) {
        return 0;
    }
    switch (pass) {
    case HazardPass::Reserve:
        return Reserve(*copy) ? 0 : 1;
    case HazardPass::Unreserve:
        Unreserve(*copy);
        return 0;
    case HazardPass::Register:
        return (Get(*copy).*step)(task, false, earliest);
    case HazardPass::Release:
        break;
    }
    const uint32_t made = (Get(*copy).*step)(task, true, earliest);
    Forget(*copy);
    return made;
}

void CHazardTrackers::Unreserve(const DUDI::IResource& copy)
{
    const auto found = m_Trackers.find(&copy);
    if (found != m_Trackers.end()) {
        // Clears all reservations at once, so a walk that meets the same copy again finds nothing
        // left to undo.
        found->second.Reserved = 0;
        Forget(copy);
    }
}

void CHazardTrackers::Forget(const DUDI::IResource& copy)
{
    const auto found = m_Trackers.find(&copy);
    if (found == m_Trackers.end() || !found->second.IsIdle()) {
        return;
    }
    // The limit matches the room reserved in the constructor, so this push never reallocates the
    // list.
    if (m_Spare.size() < kSpareEntries) {
        m_Spare.push_back(m_Trackers.extract(found));
    } else {
        m_Trackers.erase(found);
    }
}

} // namespace D3D10
