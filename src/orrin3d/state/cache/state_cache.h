// The caches of state that many draws share and that is found by a key rather than through a shader.
#pragma once

#include "orrin3d/hardware/shader_stage.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/cache_data.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/indirect_state_memory.h"
#include "plinth/hash_table.h"

namespace Orrin3D {

class CPrivateResourceManager;

// An entry of a state cache: state kept in a block of the state heaps, stamped at each use. An entry whose state lies
// in objects of its own keeps no block, and its memory is never lost.
class CPrivateStateCacheData : public CPublicStateCacheData {
public:
    CPrivateStateCacheData() : m_Block(HeapKind::General, 0), m_HoldsState(false), m_Size(0) {}
    CPrivateStateCacheData(HeapKind heap, uint32_t alignment, uint32_t size)
        : m_Block(heap, alignment), m_HoldsState(true), m_Size(size)
    {
    }

    // The block is missing, or the memory manager has taken it back: the next use takes a new one.
    bool IsMemoryLost() const { return m_HoldsState && m_Block.NeedsRefresh(); }

    // In the heap; 0 without a block.
    uint32_t GetHeapOffset() const { return m_Block.GetHeapOffset(); }

    // Returns the block to the memory manager, if the entry keeps anything in it.
    void GiveBackMemory()
    {
        if (m_HoldsState && m_Size != 0) {
            m_Block.ReturnStateBlock();
        }
    }

    // The cache's access count at the last use.
    uint64_t LastUse = 0;

protected:
    CStateBlock m_Block;
    const bool m_HoldsState;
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

    static Status Create(const SStateEnvironment& environment, CIndirectStateMemoryManager&,
                         const SWelkScratchSpaceStateCacheKey& key, Plinth::CRef<CWelkScratchSpaceStateCacheData>& data)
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

// Names the surface that the system routine saves threads to, by its binding-table index.
struct SWelkSystemInstructionKernelProgramCacheKey {
    uint32_t SaveSurface;

    bool operator==(const SWelkSystemInstructionKernelProgramCacheKey&) const = default;
    uint32_t Hash() const { return SaveSurface; }
};

// The system routine for one save surface, and its copy in the general heap.
class CWelkSystemInstructionKernelProgramCacheData final : public CPrivateStateCacheData {
public:
    CWelkSystemInstructionKernelProgramCacheData(Plinth::CRef<CKernelProgram> program, uint32_t alignment);

    // Assembles the routine.
    static Status Create(const SStateEnvironment& environment, CIndirectStateMemoryManager&,
                         const SWelkSystemInstructionKernelProgramCacheKey& key,
                         Plinth::CRef<CWelkSystemInstructionKernelProgramCacheData>& data);

    const CKernelProgram& Program() const { return *m_Program; }

    // Upload the code, into a new block or into the block of the same size that replaces a lost one.
    Status Initialize(CIndirectStateMemoryManager& memory);
    Status Restore(CIndirectStateMemoryManager& memory);

private:
    Plinth::CRef<CKernelProgram> m_Program;
};

// The size of a buffer in bytes.
struct SResourceStateCacheKey {
    uint32_t Size;

    bool operator==(const SResourceStateCacheKey&) const = default;
    uint32_t Hash() const { return Size; }
};

// A constant buffer of zeros and its view, which stand for any buffer of that size whose contents do not matter. Its
// state is in the buffer, not in the heaps. It must not outlive the context whose resource manager made the buffer.
class CResourceStateCacheData final : public CPrivateStateCacheData {
public:
    explicit CResourceStateCacheData(CPrivateResourceManager& resources) : m_Resources(resources) {}
    ~CResourceStateCacheData() override;

    // Makes the buffer, which holds whole constants: a size between two is rounded up.
    static Status Create(const SStateEnvironment& environment, CPrivateResourceManager& resources,
                         const SResourceStateCacheKey& key, Plinth::CRef<CResourceStateCacheData>& data);

    CConstantBufferState& GetView() const { return *m_View; }

    // The buffer was made with the entry and is never taken back.
    Status Initialize(CPrivateResourceManager&) { return Status::Success; }
    Status Restore(CPrivateResourceManager&) { return Status::Success; }

private:
    Status CreateBuffer(uint32_t size);

    CPrivateResourceManager& m_Resources;
    Plinth::CRef<CConstantBufferState> m_View;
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
    // The memory is what the entries take their state from: the state heaps' manager, or for resource states the
    // resource manager.
    template <typename Memory>
    Status Lookup(Memory& memory, const Key& key, Plinth::CRef<Data>& data)
    {
        data.Reset();
        Status status = Status::Success;
        if (const Plinth::CRef<Data>* found = m_Table.Find(key)) {
            data = *found;
            if (data->IsMemoryLost()) {
                status = data->Restore(memory);
            }
        } else {
            RETURN_IF_FAILED(Data::Create(m_Environment, memory, key, data));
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
using CSystemInstructionStateCache =
    CStateCache<SWelkSystemInstructionKernelProgramCacheKey, CWelkSystemInstructionKernelProgramCacheData>;
using CResourceStateCache = CStateCache<SResourceStateCacheKey, CResourceStateCacheData>;

} // namespace Orrin3D
