// Memory that generated code is written into and run from.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace WGFShaderCompilerEncoder {

struct JitChunk;

// A block handed out by the manager: its address, and the chunk it belongs to (null for a block of its own).
struct JitBlock {
    uint64_t Address = 0;
    JitChunk* Chunk = nullptr;
    // Only blocks of their own use this; the platform needs the length to give the pages back.
    uint32_t Size = 0;
};

// One executable allocation of a size class, cut into equal blocks.
struct JitChunk {
    // Blocks are taken from the front and returned to the back, so they are reused first-in, first-out.
    std::list<JitBlock*> FreeBlocks;
    std::list<JitBlock*> UsedBlocks;
    std::unique_ptr<JitBlock[]> Blocks;
    uint32_t ClassIndex = 0;
    uint32_t SlotIndex = 0;
    void* Base = nullptr;

    void PushFree(JitBlock* block) { FreeBlocks.push_back(block); }
};

struct JitSizeClass {
    uint32_t BlockSize = 0;
    uint32_t PagesPerChunk = 0;
    uint32_t BlocksPerChunk = 0;
    // A released chunk leaves a null slot, which the next chunk of the class fills.
    std::vector<JitChunk*> Chunks;
};

// The process-wide source of memory that is readable, writable and executable at once. Requests up to the largest
// block size come from pooled chunks and cost no system call while a chunk has room; larger ones get pages of their
// own. The page protection is never changed, since blocks are written while their neighbours run.
class CJitMemoryManager {
public:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kSizeClassCount = 5;

    // Adds a reference to the one instance, making it when there is none. Throws std::bad_alloc.
    [[nodiscard]] static CJitMemoryManager* GetInstance();
    // Drops a reference; the last one deletes the instance.
    void ReleaseInstance();

    // A block of at least `size` bytes; its usable size goes to `capacity` when given. Throws std::bad_alloc.
    [[nodiscard]] JitBlock* Allocate(uint32_t size, uint32_t* capacity);
    // False for null or for a pooled block that is not handed out.
    bool Free(JitBlock* block);

    // How many chunks the class holds, empty slots included; for tests of the pooling.
    [[nodiscard]] size_t ChunkSlotCount(uint32_t classIndex) const;
    [[nodiscard]] const JitChunk* ChunkAt(uint32_t classIndex, uint32_t slot) const;

    virtual ~CJitMemoryManager();

private:
    CJitMemoryManager();
    CJitMemoryManager(const CJitMemoryManager&) = delete;
    CJitMemoryManager& operator=(const CJitMemoryManager&) = delete;

    JitBlock* TakeBlock(uint32_t classIndex);
    void AddChunk(uint32_t classIndex);
    static uint32_t EmptySlot(JitSizeClass& sizeClass);
    void CarveChunk(JitChunk& chunk);
    JitBlock* AllocateLarge(uint32_t size);
    void ReleaseChunk(JitChunk* chunk);
    void ReleaseChunkMemory(JitChunk& chunk);

    JitSizeClass m_Classes[kSizeClassCount];
    uint32_t m_ReferenceCount = 0;
};

} // namespace WGFShaderCompilerEncoder
