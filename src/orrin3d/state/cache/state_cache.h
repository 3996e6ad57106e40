// The caches of state that many draws share and that is found by a key rather than through a shader.
#pragma once

#include "orrin3d/hardware/shader_stage.h"
#include "orrin3d/shaders/cache_data.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/transport/indirect_state_memory.h"
#include "plinth/hash_table.h"

namespace Orrin3D {

// An entry of a state cache: state kept in a block of the state heaps, stamped at each use.
class CPrivateStateCacheData : public CPublicStateCacheData {
public:
    CPrivateStateCacheData(HeapKind heap, uint32_t alignment, uint32_t size) : m_Block(heap, alignment), m_Size(size) {}

    // The block is missing, or the memory manager has taken it back: the next use takes a new one.
    bool IsMemoryLost() const { return m_Block.NeedsRefresh(); }

    // In the heap; 0 without a block.
    uint32_t GetHeapOffset() const { return m_Block.GetHeapOffset(); }

    // Returns the block to the memory manager, if the entry keeps anything in it.
    void GiveBackMemory()
    {
        if (m_Size != 0) {
            m_Block.ReturnStateBlock();
        }
    }

    // The cache's access count at the last use.
    uint64_t LastUse = 0;

protected:
    CStateBlock m_Block;
    const uint32_t m_Size; // of the block, in bytes
};

struct SWelkScratchSpaceStateCacheKey {
    uint32_t ThreadCount;
    uint32_t SizePerThread;
    ShaderStage Stage;

    bool operator==(const SWelkScratchSpaceStateCacheKey&) const = default;
    uint32_t Hash() const { return ((ThreadCount << 1) ^ SizePerThread) << 1 ^ static_cast<uint32_t>(Stage); }
};

// The zeroed scratch space of a stage's threads.
class CWelkScratchSpaceStateCacheData final : public CPrivateStateCacheData {
public:
    CWelkScratchSpaceStateCacheData(const SWelkScratchSpaceStateCacheKey& key, uint32_t alignment)
        : CPrivateStateCacheData(HeapKind::General, alignment, key.ThreadCount * key.SizePerThread)
    {
    }

    static Status Create(const SStateEnvironment& environment, const SWelkScratchSpaceStateCacheKey& key,
                         Plinth::CRef<CWelkScratchSpaceStateCacheData>& data)
    {
        data = Plinth::MakeRef<CWelkScratchSpaceStateCacheData>(key, environment.Hardware.Platform.ScratchAlignment);
        return data ? Status::Success : Status::OutOfMemory;
    }

    Status Initialize(CIndirectStateMemoryManager& memory)
    {
        return m_Block.AllocateStateData(memory, nullptr, m_Size);
    }
    Status Restore(CIndirectStateMemoryManager& memory) { return m_Block.AllocateStateDataEx(memory, nullptr, m_Size); }
};

// Entries are made on a miss and stay until the cache goes. Ageing gives back the memory of those that were not used
// of late, and a lookup takes memory again for an entry that has lost its own.
template <typename Key, typename Data>
class CStateCache final : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kBucketCount = 97;

    explicit CStateCache(const SStateEnvironment& environment) : m_Environment(environment) {}

    uint32_t GetEntryCount() const { return m_Table.GetCount(); }
    uint64_t GetAccessCounter() const { return m_AccessCounter; }

    // On success the entry has its memory and is stamped as the latest used. On failure it is null only when it could
    // not be made or kept; one that could not take its memory stays, and tries again at its next lookup.
    Status Lookup(CIndirectStateMemoryManager& memory, const Key& key, Plinth::CRef<Data>& data)
    {
        data.Reset();
        Status status = Status::Success;
        if (const Plinth::CRef<Data>* found = m_Table.Find(key)) {
            data = *found;
            if (data->IsMemoryLost()) {
                status = data->Restore(memory);
            }
        } else {
            RETURN_IF_FAILED(Data::Create(m_Environment, key, data));
            if (!m_Table.Add(key, data)) {
                data.Reset();
                return Status::OutOfMemory;
            }
            status = data->Initialize(memory);
        }
        if (Succeeded(status)) {
            data->LastUse = ++m_AccessCounter;
        }
        return status;
    }

    // Gives back the memory of every entry that still has it and was last used before the latest half of the entries
    // would have been. Whether any entry was that old.
    bool AgeStateCache()
    {
        const uint64_t threshold = m_AccessCounter - GetEntryCount() / 2;
        bool aged = false;
        m_Table.ForEach([&](const Key&, Plinth::CRef<Data>& data) {
            if (data->LastUse < threshold && !data->IsMemoryLost()) {
                data->GiveBackMemory();
                aged = true;
            }
        });
        return aged;
    }

private:
    const SStateEnvironment& m_Environment;
    Plinth::CHashTable<Key, Plinth::CRef<Data>, CAllocator, kBucketCount> m_Table;
    uint64_t m_AccessCounter = 0;
};

using CScratchSpaceStateCache = CStateCache<SWelkScratchSpaceStateCacheKey, CWelkScratchSpaceStateCacheData>;

} // namespace Orrin3D
