#include "encoder/jit_memory_manager.h"

#include "encoder/code_writer.h"

#include "platform/process.h"

#include <new>

namespace WGFShaderCompilerEncoder {

namespace {

struct SSizeClassShape {
    uint32_t BlockSize;
    uint32_t PagesPerChunk;
};

constexpr SSizeClassShape kSizeClassShapes[CJitMemoryManager::kSizeClassCount] = {
    {128, 2}, {256, 2}, {512, 2}, {1024, 4}, {2048, 4},
};

std::mutex g_JitLock;
CJitMemoryManager* g_JitInstance = nullptr;

void* AllocatePages(size_t size)
{
    void* pages = OS::AllocateExecutablePages(size);
    if (!pages) {
        throw std::bad_alloc();
    }
    return pages;
}

} // namespace

CJitMemoryManager::CJitMemoryManager()
{
    for (uint32_t index = 0; index < kSizeClassCount; ++index) {
        JitSizeClass& sizeClass = m_Classes[index];
        sizeClass.BlockSize = kSizeClassShapes[index].BlockSize;
        sizeClass.PagesPerChunk = kSizeClassShapes[index].PagesPerChunk;
        sizeClass.BlocksPerChunk = sizeClass.PagesPerChunk * kPageSize / sizeClass.BlockSize;
    }
}

CJitMemoryManager::~CJitMemoryManager()
{
    for (JitSizeClass& sizeClass : m_Classes) {
        for (JitChunk* chunk : sizeClass.Chunks) {
            if (chunk) {
                ReleaseChunkMemory(*chunk);
                delete chunk;
            }
        }
        sizeClass.Chunks.clear();
    }
}

CJitMemoryManager* CJitMemoryManager::GetInstance()
{
    // Whoever makes code blocks also encodes into them.
    InitEncoderRuntime();
    std::lock_guard lock(g_JitLock);
    if (!g_JitInstance) {
        g_JitInstance = new CJitMemoryManager();
    }
    ++g_JitInstance->m_ReferenceCount;
    return g_JitInstance;
}

void CJitMemoryManager::ReleaseInstance()
{
    CJitMemoryManager* taken = nullptr;
    {
        std::lock_guard lock(g_JitLock);
        if (--m_ReferenceCount == 0) {
            taken = g_JitInstance;
            g_JitInstance = nullptr;
        }
    }
    delete taken;
}

JitBlock* CJitMemoryManager::Allocate(uint32_t size, uint32_t* capacity)
{
    std::lock_guard lock(g_JitLock);
    JitBlock* block = nullptr;
    uint32_t blockCapacity = size;
    uint32_t classIndex = 0;
    while (classIndex < kSizeClassCount && m_Classes[classIndex].BlockSize < size) {
        ++classIndex;
    }
    if (classIndex < kSizeClassCount) {
        block = TakeBlock(classIndex);
        if (!block) {
            AddChunk(classIndex);
            block = TakeBlock(classIndex);
        }
        blockCapacity = m_Classes[classIndex].BlockSize;
    } else {
        block = AllocateLarge(size);
    }
    if (block && capacity) {
        *capacity = blockCapacity;
    }
    return block;
}

bool CJitMemoryManager::Free(JitBlock* block)
{
    if (!block) {
        return false;
    }
    std::lock_guard lock(g_JitLock);
    JitChunk* chunk = block->Chunk;
    if (!chunk) {
        OS::FreeExecutablePages(reinterpret_cast<void*>(block->Address), block->Size);
        delete block;
        return true;
    }
    // The record moves between the lists without an allocation, so that a refused one cannot leave a block that is
    // held but listed nowhere, whose chunk a later free would release under it.
    bool found = false;
    for (auto used = chunk->UsedBlocks.begin(); used != chunk->UsedBlocks.end(); ++used) {
        if ((*used)->Address == block->Address) {
            chunk->FreeBlocks.splice(chunk->FreeBlocks.end(), chunk->UsedBlocks, used);
            found = true;
            break;
        }
    }
    if (chunk->UsedBlocks.empty()) {
        ReleaseChunk(chunk);
    }
    return found;
}

size_t CJitMemoryManager::ChunkSlotCount(uint32_t classIndex) const
{
    std::lock_guard lock(g_JitLock);
    return m_Classes[classIndex].Chunks.size();
}

const JitChunk* CJitMemoryManager::ChunkAt(uint32_t classIndex, uint32_t slot) const
{
    std::lock_guard lock(g_JitLock);
    return m_Classes[classIndex].Chunks.at(slot);
}

JitBlock* CJitMemoryManager::TakeBlock(uint32_t classIndex)
{
    for (JitChunk* chunk : m_Classes[classIndex].Chunks) {
        if (chunk && !chunk->FreeBlocks.empty()) {
            JitBlock* block = chunk->FreeBlocks.front();
            chunk->UsedBlocks.splice(chunk->UsedBlocks.end(), chunk->FreeBlocks, chunk->FreeBlocks.begin());
            return block;
        }
    }
    return nullptr;
}

void CJitMemoryManager::AddChunk(uint32_t classIndex)
{
    JitSizeClass& sizeClass = m_Classes[classIndex];
    // The slot is found, or added, before the pages are taken: once they are, nothing may fail before the chunk that
    // gives them back is filed. A slot added for a chunk that is then refused stays empty for the next one.
    const uint32_t slot = EmptySlot(sizeClass);
    const size_t bytes = size_t{sizeClass.PagesPerChunk} * kPageSize;
    void* base = AllocatePages(bytes);
    std::unique_ptr<JitChunk> chunk;
    try {
        chunk = std::make_unique<JitChunk>();
        chunk->Base = base;
        chunk->ClassIndex = classIndex;
        CarveChunk(*chunk);
    } catch (...) {
        OS::FreeExecutablePages(base, bytes);
        throw;
    }
    chunk->SlotIndex = slot;
    sizeClass.Chunks[slot] = chunk.release();
}

uint32_t CJitMemoryManager::EmptySlot(JitSizeClass& sizeClass)
{
    uint32_t slot = 0;
    while (slot < sizeClass.Chunks.size() && sizeClass.Chunks[slot]) {
        ++slot;
    }
    if (slot == sizeClass.Chunks.size()) {
        sizeClass.Chunks.push_back(nullptr);
    }
    return slot;
}

void CJitMemoryManager::CarveChunk(JitChunk& chunk)
{
    const JitSizeClass& sizeClass = m_Classes[chunk.ClassIndex];
    chunk.Blocks = std::make_unique<JitBlock[]>(sizeClass.BlocksPerChunk);
    const uint64_t base = reinterpret_cast<uint64_t>(chunk.Base);
    for (uint32_t index = 0; index < sizeClass.BlocksPerChunk; ++index) {
        JitBlock& block = chunk.Blocks[index];
        block.Address = base + uint64_t{index} * sizeClass.BlockSize;
        block.Chunk = &chunk;
        chunk.PushFree(&block);
    }
}

JitBlock* CJitMemoryManager::AllocateLarge(uint32_t size)
{
    auto block = std::make_unique<JitBlock>();
    block->Address = reinterpret_cast<uint64_t>(AllocatePages(size));
    block->Size = size;
    return block.release();
}

void CJitMemoryManager::ReleaseChunk(JitChunk* chunk)
{
    m_Classes[chunk->ClassIndex].Chunks[chunk->SlotIndex] = nullptr;
    ReleaseChunkMemory(*chunk);
    delete chunk;
}

void CJitMemoryManager::ReleaseChunkMemory(JitChunk& chunk)
{
    chunk.FreeBlocks.clear();
    chunk.UsedBlocks.clear();
    chunk.Blocks.reset();
    OS::FreeExecutablePages(chunk.Base, size_t{m_Classes[chunk.ClassIndex].PagesPerChunk} * kPageSize);
    chunk.Base = nullptr;
}

} // namespace WGFShaderCompilerEncoder
