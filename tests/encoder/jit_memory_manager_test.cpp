#include "encoder/jit_memory_manager.h"

#include "platform/process.h"
#include "tests/support/executable_pages.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace WGFShaderCompilerEncoder;

namespace {

// Holds one reference for the length of a test, so that each test starts from a fresh, empty instance.
class JitMemoryTest : public testing::Test {
protected:
    void SetUp() override { m_Manager = CJitMemoryManager::GetInstance(); }
    void TearDown() override { m_Manager->ReleaseInstance(); }

    CJitMemoryManager* m_Manager = nullptr;
};

TEST_F(JitMemoryTest, RequestsFallIntoTheFirstClassThatHoldsThem)
{
    struct SCase {
        uint32_t Size;
        uint32_t Capacity;
        bool Pooled;
    };
    constexpr SCase kCases[] = {
        {0, 128, true},   {1, 128, true},     {128, 128, true},   {129, 256, true},    {256, 256, true},
        {257, 512, true}, {1000, 1024, true}, {2048, 2048, true}, {2049, 2049, false}, {100000, 100000, false},
    };
    for (const SCase& test : kCases) {
        uint32_t capacity = 0;
        JitBlock* block = m_Manager->Allocate(test.Size, &capacity);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(capacity, test.Capacity) << test.Size;
        EXPECT_EQ(block->Chunk != nullptr, test.Pooled) << test.Size;
        std::memset(reinterpret_cast<void*>(block->Address), 0xCC, capacity);
        EXPECT_TRUE(m_Manager->Free(block));
    }
    EXPECT_FALSE(m_Manager->Free(nullptr));
}

TEST_F(JitMemoryTest, ChunksFillInAddressOrderAndGoBackWhenEmpty)
{
    std::vector<JitBlock*> blocks;
    for (int index = 0; index < 65; ++index) {
        blocks.push_back(m_Manager->Allocate(100, nullptr));
    }
    for (int index = 1; index < 64; ++index) {
        EXPECT_EQ(blocks[index]->Address, blocks[index - 1]->Address + 128);
        EXPECT_EQ(blocks[index]->Chunk, blocks[0]->Chunk);
    }
    EXPECT_NE(blocks[64]->Chunk, blocks[0]->Chunk);
    ASSERT_EQ(m_Manager->ChunkSlotCount(0), 2u);

    for (int index = 0; index < 64; ++index) {
        EXPECT_TRUE(m_Manager->Free(blocks[index]));
    }
    EXPECT_EQ(m_Manager->ChunkAt(0, 0), nullptr);

    // The 64 free blocks of the second chunk come first, then a new chunk fills the empty slot.
    std::vector<JitBlock*> more;
    for (int index = 0; index < 64; ++index) {
        more.push_back(m_Manager->Allocate(128, nullptr));
    }
    EXPECT_EQ(m_Manager->ChunkAt(0, 0), more[63]->Chunk);
    EXPECT_EQ(more[63]->Chunk->SlotIndex, 0u);
    EXPECT_EQ(m_Manager->ChunkSlotCount(0), 2u);
    EXPECT_TRUE(m_Manager->Free(blocks[64]));
    for (JitBlock* block : more) {
        EXPECT_TRUE(m_Manager->Free(block));
    }
    EXPECT_EQ(m_Manager->ChunkAt(0, 0), nullptr);
    EXPECT_EQ(m_Manager->ChunkAt(0, 1), nullptr);
}

TEST_F(JitMemoryTest, FreedBlocksComeBackAfterTheOtherFreeBlocks)
{
    JitBlock* keep = m_Manager->Allocate(2048, nullptr);
    JitBlock* first = m_Manager->Allocate(2048, nullptr);
    const uint64_t firstAddress = first->Address;
    EXPECT_TRUE(m_Manager->Free(first));
    EXPECT_FALSE(m_Manager->Free(first)) << "a block that is not handed out";

    std::vector<JitBlock*> taken;
    for (int index = 0; index < 6; ++index) {
        taken.push_back(m_Manager->Allocate(2048, nullptr));
        EXPECT_NE(taken.back()->Address, firstAddress);
    }
    taken.push_back(m_Manager->Allocate(2048, nullptr));
    EXPECT_EQ(taken.back()->Address, firstAddress);
    for (JitBlock* block : taken) {
        EXPECT_TRUE(m_Manager->Free(block));
    }
    EXPECT_TRUE(m_Manager->Free(keep));
}

// Each allocation of a run that fills two chunks of every class refused in turn: whatever is refused, every executable
// page that the run took is given back once the blocks are freed.
TEST(JitMemoryRefusals, GiveBackEveryPageThatTheyTook)
{
    const size_t before = ::Test::AnonymousExecutableBytes();
    bool struck = true;
    for (size_t failing = 0; struck; ++failing) {
        std::vector<JitBlock*> blocks;
        blocks.reserve(1024);
        CJitMemoryManager* manager = nullptr;
        {
            const ::Test::CFailingAllocation refusal(failing);
            try {
                manager = CJitMemoryManager::GetInstance();
                for (const uint32_t size : {100u, 200u, 400u, 1000u, 2000u}) {
                    for (int index = 0; index < 70; ++index) {
                        blocks.push_back(manager->Allocate(size, nullptr));
                    }
                }
                blocks.push_back(manager->Allocate(5000, nullptr));
            } catch (const std::bad_alloc&) {
                // The refusal; what was handed out before it is freed below.
            }
            struck = refusal.Struck();
        }
        if (manager) {
            for (JitBlock* block : blocks) {
                EXPECT_TRUE(manager->Free(block));
            }
            manager->ReleaseInstance();
        }
        EXPECT_EQ(::Test::AnonymousExecutableBytes(), before) << "refusing allocation " << failing;
    }
}

TEST(JitMemoryInstance, LivesWhileAnyHolderDoes)
{
    CJitMemoryManager* first = CJitMemoryManager::GetInstance();
    CJitMemoryManager* second = CJitMemoryManager::GetInstance();
    EXPECT_EQ(first, second);
    JitBlock* block = first->Allocate(64, nullptr);
    first->ReleaseInstance();
    EXPECT_TRUE(second->Free(block)) << "the instance survives the release of one holder";
    second->ReleaseInstance();

    // A new instance starts without chunks.
    CJitMemoryManager* again = CJitMemoryManager::GetInstance();
    EXPECT_EQ(again->ChunkSlotCount(0), 0u);
    again->ReleaseInstance();
}

// mov eax, ecx; add eax, edx; ret
constexpr uint8_t kAddCode[] = {0x89, 0xC8, 0x01, 0xD0, 0xC3};
using AddFunction = int(ZOQ_MS_ABI*)(int, int);

TEST_F(JitMemoryTest, ThreadsAllocateAndFreeWhileOtherCodeRuns)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([this, thread, &failures] {
            std::vector<JitBlock*> held;
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t size = 64u << (round % 7);
                JitBlock* block = m_Manager->Allocate(size, nullptr);
                std::memcpy(reinterpret_cast<void*>(block->Address), kAddCode, sizeof(kAddCode));
                failures[thread] += reinterpret_cast<AddFunction>(block->Address)(round, thread) != round + thread;
                held.push_back(block);
                if (round % 3 == 2) {
                    for (JitBlock* old : held) {
                        failures[thread] += !m_Manager->Free(old);
                    }
                    held.clear();
                }
            }
            for (JitBlock* old : held) {
                failures[thread] += !m_Manager->Free(old);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(failures[thread], 0) << thread;
    }
}

} // namespace
