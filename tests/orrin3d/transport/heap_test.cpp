/*
 * Tests graphics memory from the bare offset allocator, through fenced heap blocks, to the state
 * heaps that grow, start over and invalidate what they handed out. The statuses matter as much as
 * the memory: they tell a caller whether to try again, flush first or give up. Space used by a
 * batch may not be handed out again while that batch is pending, so several tests flush or reset
 * between two allocations.
 */
#include "orrin3d/transport/graphics_heap.h"
#include "orrin3d/transport/indirect_state_memory.h"
#include "tests/orrin3d/transport/transport_rig.h"
#include "tests/support/failing_allocation.h"

#include <random>

namespace {

using namespace Orrin3D;
using namespace Test;

// Random allocations and frees are checked against a list of live blocks. At the end the whole
// range must be available as one block, which needs merging across the seam between the two halves
// added by Grow.
TEST(GraphicsHeapAllocator, BlocksNeverOverlapOrCrossAPageAndMergeAgain)
{
    constexpr uint32_t kRange = 0x10000, kSeed = 7;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    CGraphicsHeapAllocator allocator;
    EXPECT_OK(allocator.Grow(kRange / 2));
    EXPECT_OK(allocator.Grow(kRange / 2));

    std::mt19937 random(kSeed);
    std::vector<CGraphicsHeapAllocator::Block> live;
    CGraphicsHeapAllocator::Block block;
    for (int step = 0; step < 5000; ++step) {
        const uint32_t size = random() % 1700 + 1;
        // About three steps in five try to allocate. The others, and attempts that find no room,
        // free a block instead, so a full allocator keeps the test moving.
        if (random() % 5 < 3 && Succeeded(allocator.Allocate(size, 64, 4096, block))) {
            // A block may end exactly at a page's end: 1024 bytes at offset 3072 fit, while at
            // 3136 they would reach 4160.
            ASSERT_TRUE(block->Size >= size && block->Offset % 64 == 0 && block->Offset % 4096 + block->Size <= 4096);
            for (const auto& other : live) {
                ASSERT_TRUE(other->Offset + other->Size <= block->Offset ||
                            block->Offset + block->Size <= other->Offset);
            }
            live.push_back(block);
        } else if (!live.empty()) {
            // Moving a random block to the back makes the order of frees independent of the order
            // of allocation.
            std::swap(live[random() % live.size()], live.back());
            allocator.Free(live.back());
            live.pop_back();
        }
    }
    for (const auto& left : live) {
        allocator.Free(left);
    }
    // A page size of 0 lifts the page limit, without which 16 pages could not be one block.
    EXPECT_OK(allocator.Allocate(kRange, 64, 0, block));
    // The block just allocated is still held. Reset gives its space back but keeps the range, so
    // no new Grow is needed.
    allocator.Reset();
    EXPECT_OK(allocator.Allocate(kRange, 64, 0, block));
}

// Two free blocks of one size, freed one after the other between blocks in use: a size in the lower half of its class
// hands out the one freed last, a size in the upper half, or of the class without a limit, the one freed first.
TEST(GraphicsHeapAllocator, AmongEqualFreeBlocksTheSizeDecidesWhichComesFirst)
{
    // The spacers stay allocated, so the two freed blocks cannot merge with each other or with the
    // free rest of the range.
    constexpr uint32_t kSpacer = 64;
    const struct {
        uint32_t Size;
        bool TakesFirstFreed;
    } cases[] = {{80, false}, {96, false}, {112, true}, {128, true}, {2048, true}, {1536, false}, {4096, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "size " << row.Size);
        CGraphicsHeapAllocator allocator;
        ASSERT_EQ(allocator.Grow(0x10000), Status::Success);
        CGraphicsHeapAllocator::Block blocks[4];
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(allocator.Allocate(i % 2 == 0 ? row.Size : kSpacer, 16, 0, blocks[i]), Status::Success);
        }
        const uint32_t firstFreed = blocks[0]->Offset;
        const uint32_t lastFreed = blocks[2]->Offset;
        allocator.Free(blocks[0]);
        allocator.Free(blocks[2]);
        CGraphicsHeapAllocator::Block taken;
        // The untouched rest of the range is free as well, so either expected offset also shows
        // that a freed block of the right size is preferred to it.
        ASSERT_EQ(allocator.Allocate(row.Size, 16, 0, taken), Status::Success);
        EXPECT_EQ(taken->Offset, row.TakesFirstFreed ? firstFreed : lastFreed);
    }
}

TEST(GraphicsHeapManager, AFreedBlockIsNotReusedBeforeItsFence)
{
    SDeviceRig rig("welk");
    const CBareContext context(rig);
    Plinth::CRef<CGraphicsHeapManager> heaps;
    EXPECT_OK(CreateObject<CGraphicsHeapManager>(heaps, context.GetResourceManager(), 2u));

    Plinth::CRef<CGraphicsHeapBlock> first, second, third;
    EXPECT_OK(heaps->AllocateBlock(4096, first));
    EXPECT_OK(heaps->AllocateBlock(4096, second));
    // With no freed block waiting for a fence, flushing would gain nothing, and the status is
    // NoHeapSpace. Once one is waiting, the same request yields NoCommandSpace.
    EXPECT_EQ(heaps->AllocateBlock(16, third), Status::NoHeapSpace);

    const std::byte* address = second->GetCpuAddress();
    // The fence is set while the reference is still held; dropping the reference then leaves the
    // block waiting for the current batch.
    second->SetFence(context.GetResourceManager().GetCurrentFence());
    second.Reset();
    EXPECT_EQ(heaps->AllocateBlock(16, third), Status::NoCommandSpace);
    FlushBatch(context);
    EXPECT_OK(heaps->AllocateBlock(16, third));
    EXPECT_EQ(third->GetCpuAddress(), address);
}

TEST(IndirectStateMemory, AFullHeapGrowsThenIsDiscardedAndItsBatchKeepsTheOldContents)
{
    for (ContextKind kind : {ContextKind::Immediate, ContextKind::Deferred}) {
        SDeviceRig rig("ryss0");
        const CBareContext immediate(rig);
        CBareContext context(rig, kind);
        SHeapOwner owner(context);

        // Each block is larger than half of what the heap has grown to, so every one ends the heap before it.
        std::vector<Status> endings;
        Plinth::CRef<CIndirectState> last;
        for (uint32_t size : {0x70000, 0x110000, 0x280000, 0x280000}) {
            Plinth::CRef<CIndirectState> block;
            if (last) {
                // The request that does not fit only ends the old heap: it returns no block and
                // invalidates the last one. The same request then succeeds in the new heap.
                endings.push_back(owner.Memory->AllocateState(HeapKind::Dynamic, size, 64, block));
                EXPECT_FALSE(block || last->IsValid());
            }
            EXPECT_OK(owner.Memory->AllocateState(HeapKind::Dynamic, size, 64, block));
            EXPECT_EQ(block->GetOffset(), 64u);
            *block->SubAllocateStateSpace(size, 64) = static_cast<std::byte>(endings.size() + 1);
            EXPECT_EQ(block->SubAllocateStateSpace(1, 1), nullptr);
            last = block;
        }
        // The first two endings are growth. The fourth block is as large as the third and the heap
        // grows no further, so its contents are discarded instead.
        EXPECT_EQ(endings,
                  (std::vector{Status::NotReady, Status::NotReady, Status::NoHeapSpace | Status::HeapDiscarded}));
        EXPECT_EQ(owner.Dirty, std::vector(3, HeapKind::Dynamic));

        // A deferred context has a command list, which the immediate context must execute;
        // otherwise the context flushes its own batch.
        if (const Plinth::CRef list = context.GetTransport().GetRecordingCommandList()) {
            CCommandWriter writer;
            EXPECT_OK(context.GetTransport().ReserveCommandSpace(0, writer));
            context.GetTransport().DetachCommandList();
            EXPECT_OK(immediate.GetTransport().ExecuteCommandList(*list));
        } else {
            FlushBatch(context);
        }
        const auto& allocations = rig.Streamer.Batches.back().Allocations;
        ASSERT_EQ(allocations.size(), 7u);
        // Entries 3 to 6 are the four generations of the heap, each with its own number at offset
        // 64. Finding 3 beside 4 shows that the discard did not reuse memory the batch still
        // refers to.
        for (uint8_t generation = 1; generation <= 4; ++generation) {
            EXPECT_EQ(allocations[2 + generation].Memory->Bytes()[64], generation);
        }

        owner.Memory.Reset();
        EXPECT_FALSE(last->IsValid());
    }
}

// A heap that starts over, discarded at its greatest size or reset, takes no heap allocation: a block that only its
// owner holds moves into the new contents, and the old contents are invalid all the same.
TEST(IndirectStateMemory, StartingAHeapOverAllocatesNothing)
{
    SDeviceRig rig("ryss0");
    CBareContext context(rig);
    SHeapOwner owner(context);
    Plinth::CRef<CIndirectState> block, earlier;
    const auto allocate = [&](uint32_t size) {
        return owner.Memory->AllocateState(HeapKind::Dynamic, size, 64, block);
    };
    // The heap is brought to its greatest size first, so growth cannot add to the count taken
    // later.
    for (uint32_t size : {0x70000, 0x110000, 0x280000}) {
        if (block) {
            EXPECT_EQ(allocate(size), Status::NotReady);
        }
        EXPECT_OK(allocate(size));
    }

    const auto startOver = [&](const auto& end) {
        earlier = block;
        // Clearing the reference makes the 64 bytes a second state in the same contents. After the
        // swap, block holds the large state alone and can be reused, while earlier holds the small
        // one and must turn invalid.
        block = nullptr;
        EXPECT_OK(allocate(64));
        std::swap(block, earlier);
        // Created after the preparations, so it counts only the ending and the allocation that
        // follows.
        const ::Test::CFailingAllocation count;
        end();
        EXPECT_OK(allocate(0x280000));
        EXPECT_EQ(count.Requests(), 0u);
        EXPECT_TRUE(block->IsValid());
        EXPECT_FALSE(earlier->IsValid());
        EXPECT_EQ(block->GetOffset(), 64u);
    };
    startOver([&] { EXPECT_EQ(allocate(0x280000), Status::NoHeapSpace | Status::HeapDiscarded); });
    startOver([&] { owner.Memory->ResetHeaps(); });
}

TEST(IndirectStateMemory, RefusesWhatCanNeverFitAndKeepsAHeapThatCannotGrow)
{
    SDeviceRig rig("welk");
    CBareContext context(rig);
    SHeapOwner owner(context);
    Plinth::CRef<CIndirectState> block, other;
    EXPECT_EQ(owner.Memory->AllocateState(HeapKind::Dynamic, 0x400000, 64, block), Status::Failed);

    // The first 64 bytes are not handed out, so this block ends at 15360, and not even 32 bytes
    // fit behind it.
    EXPECT_OK(owner.Memory->AllocateState(HeapKind::Surface, 15296, 32, block));
    EXPECT_EQ(owner.Memory->AllocateState(HeapKind::Surface, 32, 32, block), Status::NoCommandSpace);
    // Its space belongs to the batch that is still being written, so it stays full until the next one.
    EXPECT_EQ(owner.Memory->AllocateState(HeapKind::Surface, 32, 32, other), Status::NoCommandSpace);
    owner.Memory->ResetHeaps();
    EXPECT_OK(owner.Memory->AllocateState(HeapKind::Surface, 32, 32, other));
    EXPECT_EQ(other->GetOffset(), 64u);

    EXPECT_OK(owner.Memory->AllocateState(HeapKind::General, 64, 64, block));
    // The next request for graphics memory fails, so the General heap cannot grow. It must stay as
    // it was, with the earlier block still mapped.
    rig.Session.AllocationsUntilFailure = 0;
    EXPECT_EQ(owner.Memory->AllocateState(HeapKind::General, 0x80000, 64, other),
              Status::OutOfGraphicsMemory | Status::NoHeapSpace);
    EXPECT_NE(block->GetCpuAddress(), nullptr);
}

TEST(IndirectStateMemory, AStateBlockIsFilledAgainAfterAReset)
{
    SDeviceRig rig("welk");
    CBareContext context(rig);
    SHeapOwner owner(context);
    CStateBlock entry(HeapKind::General, 1024);

    for (const char* text : {"first", "again"}) {
        EXPECT_TRUE(entry.NeedsRefresh());
        // Six bytes are five letters and the closing zero, which the string comparison below
        // relies on.
        EXPECT_OK(entry.AllocateStateDataEx(*owner.Memory, text, 6));
        EXPECT_EQ(entry.GetHeapOffset(), 1024u);
        EXPECT_STREQ(reinterpret_cast<char*>(owner.Memory->GetHeap(HeapKind::General)->GetMapping() + 1024), text);
        EXPECT_EQ(entry.AppendStateData(text, 1), Status::NoHeapSpace);
        // The reset drops the contents but not the entry, so the second round must find that it
        // needs a refresh and fill it at the same offset.
        owner.Memory->ResetHeaps();
    }
}

} // namespace
