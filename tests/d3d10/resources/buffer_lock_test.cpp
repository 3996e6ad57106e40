/*
 * Checks what locking does to the memory behind buffers, and how the resource streamer hands out
 * upload space. CResourceRig acts as the device: it counts locks and unlocks, records lock flags,
 * and lets a test decide which resources are busy. Most tests create a buffer, lock it through
 * LockWith and compare the returned address with the rig's counters. Vertex and index buffers move
 * through a ring of entries on discard, dynamic constant buffers take slots from one block, and a
 * mappable default constant buffer goes through a shadow copy.
 */
#include "d3d10/resources/creation_rules.h"
#include "d3d10/resources/resource_streamer.h"
#include "orrin3d/transport/buffer_resource.h"
#include "tests/d3d10/resources/resource_rig.h"
#include "tests/support/failing_allocation.h"

#include <numeric>
#include <set>

namespace Tests {
namespace {

using D3D10::CRef;
using D3D10::CResource;

// Describes a buffer as a single mip of one row. A failed creation is recorded as a test failure
// and returns a null reference, so callers still have to check it before use.
CRef<CResource> MakeBuffer(CResourceRig& rig, uint32_t bytes, uint32_t bind, D3D10_DDI_RESOURCE_USAGE usage,
                           uint32_t mapFlags = D3D10_DDI_CPU_ACCESS_WRITE, HANDLE handle = nullptr)
{
    const D3D10DDI_MIPINFO mip = {bytes, 1, 1, bytes, 1, 1};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.Usage = usage;
    arguments.BindFlags = bind;
    arguments.MapFlags = mapFlags;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    CRef<CResource> buffer;
    EXPECT_TRUE(CResource::Create(rig, &arguments, handle, nullptr, buffer));
    return buffer;
}

void* LockWith(CResource& resource, uint32_t flags)
{
    D3DDDICB_LOCK lock = {};
    lock.Flags = flags;
    // Any failure becomes a null address. The lock is left open; unlocking is up to the caller.
    return resource.Lock(lock) == S_OK ? lock.pData : nullptr;
}

// The old content is given up and the whole buffer is written without being read, which is what
// lets a discard switch to other memory.
constexpr uint32_t kDiscard = D3DDDI_LOCK_DISCARD | D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;

TEST(BufferLock, LockThatIgnoresSynchronisationStaysOpen)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeBuffer(rig, 4096, D3D10_DDI_BIND_SHADER_RESOURCE, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    void* first = LockWith(*buffer, D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_WRITEONLY);
    ASSERT_TRUE(first);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    // Taken after Unlock, so the equal counts below show that the kernel's lock was never closed
    // and the second lock simply returned the address it already had.
    const uint32_t locks = rig.Locks;
    const uint32_t unlocks = rig.Unlocks;
    EXPECT_EQ(LockWith(*buffer, D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_WRITEONLY), first);
    EXPECT_EQ(rig.Locks, locks);
    EXPECT_EQ(rig.Unlocks, unlocks);
    // A lock that waits closes the open one first.
    EXPECT_TRUE(LockWith(*buffer, D3DDDI_LOCK_WRITEONLY));
    EXPECT_EQ(rig.Unlocks, unlocks + 1);
    EXPECT_EQ(rig.Locks, locks + 1);
    EXPECT_EQ(buffer->Unlock(), S_OK);
}

TEST(BufferLock, IndexBufferTailIsCleared)
{
    CResourceRig rig;
    std::vector<uint8_t> indices(1000, 0xAB);
    const D3D10DDI_MIPINFO mip = {1000, 1, 1, 1000, 1, 1};
    const D3D10_DDIARG_SUBRESOURCE_UP initial = {indices.data(), 1000, 1000};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.pInitialDataUP = &initial;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.BindFlags = D3D10_DDI_BIND_INDEX_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = arguments.ArraySize = 1;
    CRef<CResource> buffer;
    ASSERT_TRUE(CResource::Create(rig, &arguments, nullptr, nullptr, buffer));
    // Dirty the memory beyond the indices through another lock, as a recycled allocation would be.
    const auto* bytes = static_cast<const uint8_t*>(LockWith(*buffer, D3DDDI_LOCK_READONLY));
    ASSERT_TRUE(bytes);
    // The last byte of the initial data; everything after it is the tail.
    EXPECT_EQ(bytes[999], 0xAB);
    // The tail is checked up to 4096 bytes, or up to the end of the buffer if its layout is
    // smaller.
    const uint32_t end = std::min(4096u, buffer->GetLayout().Size);
    for (uint32_t offset = 1000; offset < end; ++offset) {
        ASSERT_EQ(bytes[offset], 0) << offset;
    }
    EXPECT_EQ(buffer->Unlock(), S_OK);
}

// A ring destroyed while locked unlocks without asking for memory, so that a refusal there ends nothing.
TEST(VertexBufferRing, ALockedRingIsUnlockedWhenMemoryIsRefused)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeBuffer(rig, 4096, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    // Left locked on purpose, so that the destruction below has an unlock to do.
    ASSERT_TRUE(LockWith(*buffer, D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_WRITEONLY));
    const uint32_t unlocks = rig.Unlocks;
    {
        // Refuses memory only inside this block, so that the test's own checks afterwards can
        // allocate again.
        const ::Test::CFailingAllocation refusal(0);
        buffer = nullptr;
    }
    EXPECT_EQ(rig.Unlocks, unlocks + 1);
}

// While every entry is busy, each discard comes round to the first entry and adds one, up to 32; then all entries are
// discarded together, and the kernel, for which the open batch may still name them, moves each to fresh memory, which
// the discards after take in turn.
TEST(VertexBufferRing, GrowsWhileEveryEntryIsBusy)
{
    CResourceRig rig;
    rig.CreateContext();
    // No entry ever becomes idle, so a discard can never reuse one and has to grow the ring or
    // rename it.
    rig.Busy = [](const Orrin3D::CResource&) { return true; };
    rig.Unsubmitted = [](const Orrin3D::CResource&) { return true; };
    CRef<CResource> buffer = MakeBuffer(rig, 4096, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    auto& ring = static_cast<D3D10::CResourceBufferVBIB&>(*buffer);
    std::set<void*> addresses;
    for (uint32_t discard = 0; discard < 40; ++discard) {
        // The first lock is a plain write and uses the entry the buffer was created with; only the
        // later ones discard.
        void* address = LockWith(*buffer, discard == 0 ? uint32_t{D3DDDI_LOCK_WRITEONLY} : kDiscard);
        ASSERT_TRUE(address);
        addresses.insert(address);
        // Lock 0 leaves one entry, lock 1 makes two and lock 31 makes 32; from there on the count
        // stays.
        ASSERT_EQ(ring.GetEntryCount(), std::min(discard + 1, 32u)) << discard;
        // Each entry has been emitted by the time it is discarded.
        buffer->GetHardwareResource().Tracker().PendingMask = 0;
    }
    // The growth gives 32 addresses, and locks 32 to 39 each return fresh memory from the
    // renaming, which adds 8.
    EXPECT_EQ(addresses.size(), 32u + 8);
    // Lock 32 starts again at entry 0, so lock 39 ends at entry 7.
    EXPECT_EQ(ring.GetCurrentEntry(), 7u);
}

// Bindings still to be emitted say nothing of whether queued work reads the entry: a copy or a view reads it too, and a
// busy entry is never handed out again by a discard.
TEST(VertexBufferRing, BusyEntryWithPendingBindingsIsNotReused)
{
    for (const Orrin3D::BindingMask pending : {Orrin3D::Binding::VertexBuffer, Orrin3D::Binding::AnyShaderResource}) {
        CResourceRig rig;
        rig.Busy = [](const Orrin3D::CResource&) { return true; };
        CRef<CResource> buffer = MakeBuffer(rig, 4096, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
        ASSERT_TRUE(buffer);
        void* first = LockWith(*buffer, D3DDDI_LOCK_WRITEONLY);
        // Set after the first lock, so that the discard meets an entry that is busy and has
        // bindings pending as well.
        buffer->GetHardwareResource().Tracker().PendingMask = pending;
        EXPECT_NE(LockWith(*buffer, kDiscard), first) << pending;
        EXPECT_EQ(static_cast<D3D10::CResourceBufferVBIB&>(*buffer).GetEntryCount(), 2u) << pending;
    }
}

TEST(VertexBufferRing, IdleEntriesAreReused)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeBuffer(rig, 4096, D3D10_DDI_BIND_INDEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    void* first = LockWith(*buffer, D3DDDI_LOCK_WRITEONLY);
    // Nothing is reported busy here, so each discard gets the same entry back and the ring never
    // grows.
    for (int discard = 0; discard < 4; ++discard) {
        EXPECT_EQ(LockWith(*buffer, kDiscard), first);
    }
    EXPECT_EQ(static_cast<D3D10::CResourceBufferVBIB&>(*buffer).GetEntryCount(), 1u);
}

TEST(VertexBufferRing, StopsAtTheSizeLimit)
{
    CResourceRig rig;
    rig.Busy = [](const Orrin3D::CResource&) { return true; };
    // 3 MiB entries: a third would make 9 MiB.
    CRef<CResource> buffer = MakeBuffer(rig, 3 << 20, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    auto& ring = static_cast<D3D10::CResourceBufferVBIB&>(*buffer);
    ASSERT_TRUE(LockWith(*buffer, D3DDDI_LOCK_WRITEONLY));
    for (int discard = 0; discard < 6; ++discard) {
        // Cleared before each discard, as if the bindings had been emitted, so that only the size
        // limit decides whether the ring grows.
        buffer->GetHardwareResource().Tracker().PendingMask = 0;
        ASSERT_TRUE(LockWith(*buffer, kDiscard));
    }
    // The first discard adds the second entry, which makes 6 MiB; the five after it must not add a
    // third.
    EXPECT_EQ(ring.GetEntryCount(), 2u);
    // At the limit a busy discard renames every entry instead.
    EXPECT_GT(rig.Unlocks, 0u);
}

TEST(ConstantBuffer, BlockSizeHoldsFiveSlots)
{
    struct SCase {
        uint32_t ByteWidth;
        uint32_t Block;
    };
    // 1000 bytes take slots of 1024, and five of them make 5120. Five slots of 256 are only 1280
    // bytes, so the block is raised to 4096. Five slots of 65536 would be 0x50000, but the block
    // stops at 0x40000 and holds four.
    const SCase cases[] = {{100, 4096}, {256, 4096}, {1000, 5120}, {4096, 20480}, {65536, 0x40000}};
    for (const SCase& c : cases) {
        EXPECT_EQ(D3D10::GetConstantBufferBlockSize(c.ByteWidth), c.Block) << c.ByteWidth;
    }
}

// The defaults give a dynamic buffer, which works as a ring of slots. Any data passed must hold at
// least the given number of bytes.
CRef<CResource> MakeConstants(CResourceRig& rig, uint32_t bytes, const void* data = nullptr,
                              D3D10_DDI_RESOURCE_USAGE usage = D3D10_DDI_USAGE_DYNAMIC,
                              uint32_t mapFlags = D3D10_DDI_CPU_ACCESS_WRITE)
{
    const D3D10DDI_MIPINFO mip = {bytes, 1, 1, bytes, 1, 1};
    const D3D10_DDIARG_SUBRESOURCE_UP initial = {data, bytes, bytes};
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &mip;
    arguments.pInitialDataUP = data ? &initial : nullptr;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.Usage = usage;
    arguments.BindFlags = D3D10_DDI_BIND_CONSTANT_BUFFER;
    arguments.MapFlags = mapFlags;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = arguments.ArraySize = 1;
    CRef<CResource> buffer;
    EXPECT_TRUE(CResource::Create(rig, &arguments, &rig, nullptr, buffer));
    return buffer;
}

TEST(ConstantBuffer, DiscardsTakeSlotsAndWrapTheBlock)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeConstants(rig, 256);
    ASSERT_TRUE(buffer);
    auto& constants = static_cast<D3D10::CResourceConstantBuffer&>(*buffer);
    ASSERT_TRUE(constants.IsRing());
    EXPECT_EQ(constants.GetBlockSize(), 4096u);
    // Begins with the slot held since creation, so 16 discards give 17 offsets.
    std::vector<uint32_t> offsets = {constants.GetSlotOffset()};
    for (int discard = 0; discard < 16; ++discard) {
        auto* address = static_cast<std::byte*>(LockWith(*buffer, kDiscard));
        ASSERT_TRUE(address);
        offsets.push_back(constants.GetSlotOffset());
        // The state that is bound must follow the slot, or draws would read the constants of an
        // earlier discard.
        EXPECT_EQ(constants.GetState()->GetOffset(), constants.GetSlotOffset());
        EXPECT_EQ(buffer->Unlock(), S_OK);
    }
    // 16 slots of 256 bytes fill the block; the 17th starts it again.
    for (uint32_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(offsets[slot], slot * 256) << slot;
    }
    EXPECT_EQ(offsets[16], 0u);
}

TEST(ConstantBuffer, InitialDataIsInTheFirstSlot)
{
    CResourceRig rig;
    // 64 floats of 4 bytes fill the 256 bytes of one slot exactly.
    std::vector<float> values(64);
    // Counts up from 1, so that neither cleared memory nor shifted data could pass the comparison.
    std::iota(values.begin(), values.end(), 1.0f);
    CRef<CResource> buffer = MakeConstants(rig, 256, values.data());
    ASSERT_TRUE(buffer);
    const auto& hardware = static_cast<const Orrin3D::CConstantBufferResource&>(buffer->GetHardwareResource());
    ASSERT_TRUE(hardware.GetCpuData());
    EXPECT_EQ(std::memcmp(hardware.GetCpuData(), values.data(), 256), 0);
}

// The block grows when it fills more than 64 times a frame over more than 16 frames.
TEST(ConstantBuffer, BlockGrowsWithWrapsPerFrame)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeConstants(rig, 256);
    ASSERT_TRUE(buffer);
    auto& constants = static_cast<D3D10::CResourceConstantBuffer&>(*buffer);
    // Goes round the block once: 4096 / 256 is 16 discards. A failed assertion leaves only this
    // lambda and not the test.
    const auto wrap = [&] {
        for (int slot = 0; slot < 4096 / 256; ++slot) {
            ASSERT_TRUE(LockWith(*buffer, kDiscard));
        }
    };
    wrap(); // the first review only notes the frame
    // 16 frames are not yet more than 16, so the block must keep its size however often it wraps.
    rig.Presents = 16;
    // With the wrap after this loop, 1700 wraps are counted since the frame was noted.
    for (int wraps = 0; wraps < 1700 - 1; ++wraps) {
        wrap();
        ASSERT_EQ(constants.GetBlockSize(), 4096u);
    }
    rig.Presents = 17;
    wrap();
    // 1700 wraps over 17 frames are 100 a frame, which is above 64. The size is scaled by 100 /
    // 32, from 4096 to 12800 bytes.
    EXPECT_EQ(constants.GetBlockSize(), 4096u * 100 / 32);
    // The new block is in use and full size.
    for (int slot = 0; slot < 12800 / 256; ++slot) {
        auto* address = static_cast<std::byte*>(LockWith(*buffer, kDiscard));
        ASSERT_TRUE(address);
        // Fills each slot to its end; 50 slots of 256 bytes make up the 12800 bytes, so a block
        // smaller than it claims would be overrun here.
        std::memset(address, 0x5A, 256);
    }
}

TEST(ConstantBuffer, ShadowIsWrittenBackAtUnlock)
{
    CResourceRig rig;
    CRef<CResource> buffer = MakeConstants(rig, 64, nullptr, D3D10_DDI_USAGE_DEFAULT,
                                           D3D10_DDI_CPU_ACCESS_WRITE | D3D10_DDI_CPU_ACCESS_READ);
    ASSERT_TRUE(buffer);
    // A default buffer that the CPU may map keeps a shadow.
    ASSERT_FALSE(static_cast<D3D10::CResourceConstantBuffer&>(*buffer).IsRing());
    // The address belongs to the shadow and not to the allocation, as the comparison with the
    // allocation's bytes shows below.
    auto* shadow = static_cast<std::byte*>(LockWith(*buffer, D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE));
    ASSERT_TRUE(shadow);
    std::memset(shadow, 0x3C, 64);
    const auto& memory = rig.Session.Allocations.MemoryOf(buffer->GetAllocationHandle())->Bytes();
    // Nothing reaches the allocation before Unlock.
    EXPECT_NE(memory[0], 0x3C);
    // Tells the buffer that this map was for writing. It has to come before Unlock, which does the
    // copying back.
    buffer->SetMapType(D3D10_DDI_MAP_WRITE, 0);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    for (uint32_t offset = 0; offset < 64; ++offset) {
        ASSERT_EQ(memory[offset], 0x3C) << offset;
    }
}

// A deferred context gives a clone memory of its own at its first discard, and the clone's slots come from there.
TEST(ConstantBuffer, CloneTakesSlotsFromItsOwnBlock)
{
    CResourceRig rig;
    CRef<CResource> source = MakeConstants(rig, 256);
    ASSERT_TRUE(source);
    // Set only after the source exists, so that the source is an ordinary buffer and just the
    // clone is made for a deferred context.
    rig.Deferred = true;
    CRef<CResource> clone;
    ASSERT_TRUE(CResource::Create(rig, nullptr, nullptr, source.Get(), clone));
    auto& constants = static_cast<D3D10::CResourceConstantBuffer&>(*clone);
    // Allocating and moving are separate steps: the clone uses the new memory only after
    // MoveToAllocation succeeds.
    const Orrin3D::AllocationHandle fresh = clone->AllocateForRenaming();
    ASSERT_NE(fresh, 0u);
    ASSERT_TRUE(constants.MoveToAllocation(fresh));
    auto* address = static_cast<std::byte*>(LockWith(*clone, kDiscard));
    ASSERT_TRUE(address);
    // The first discard after the move starts at the beginning of the new block, whatever slot the
    // source is at.
    EXPECT_EQ(constants.GetSlotOffset(), 0u);
    EXPECT_EQ(clone->GetAllocationHandle(), fresh);
    std::memset(address, 0x77, 256);
    const auto& memory = rig.Session.Allocations.MemoryOf(fresh)->Bytes();
    // The last byte of the 256-byte slot, checked in both allocations: the write must reach the
    // clone's memory and leave the source's alone.
    EXPECT_EQ(memory[255], 0x77);
    const auto& original = rig.Session.Allocations.MemoryOf(source->GetAllocationHandle())->Bytes();
    EXPECT_NE(original[255], 0x77);
    // The command list that recorded the allocation frees it.
    clone.Reset();
    // The test takes the command list's part here. The clone is dropped first, so that nothing
    // uses the allocation when it is freed.
    const D3DDDICB_DEALLOCATE request = {.hResource = nullptr, .NumAllocations = 1, .HandleList = &fresh};
    EXPECT_EQ(rig.Callbacks.pfnDeallocateCb(&rig, &request), S_OK);
}

TEST(ResourceStreamer, FullBufferIsRefilledFromTheStart)
{
    CResourceRig rig;
    CRef<D3D10::CResourceStreamer> streamer;
    ASSERT_TRUE(D3D10::CResourceStreamer::Create(rig, streamer));
    const auto first = streamer->Allocate(600 << 10, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Offset, 0u);
    std::memset(first->Data, 1, 600 << 10);
    const uint32_t locks = rig.Locks;
    // Two pieces of 600 KiB do not fit in one buffer, so this one cannot follow the first.
    const auto second = streamer->Allocate(600 << 10, 16);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Offset, 0u);
    // The refill costs exactly one lock, and that lock discards, so work that still reads the
    // first piece is not overwritten.
    EXPECT_EQ(rig.Locks, locks + 1);
    EXPECT_TRUE(rig.LockFlags.back() & D3DDDI_LOCK_DISCARD);
    std::memset(second->Data, 2, 600 << 10);

    const auto third = streamer->Allocate(100, 256);
    ASSERT_TRUE(third);
    // The third piece follows directly behind the second: 600 KiB is 614400 bytes, or 2400 times
    // 256, so the alignment adds no padding.
    EXPECT_EQ(third->Offset, 600u << 10);
}

TEST(ResourceStreamer, LargestRequestFitsAFreshBuffer)
{
    CResourceRig rig;
    CRef<D3D10::CResourceStreamer> streamer;
    ASSERT_TRUE(D3D10::CResourceStreamer::Create(rig, streamer));
    // Uses the first bytes, so that the large request below does not find the buffer at its start.
    ASSERT_TRUE(streamer->Allocate(16, 16));
    // Behind the first 16 bytes this request would end exactly at the buffer's size, yet it is
    // placed at offset 0 of a fresh buffer.
    const auto largest = streamer->Allocate(D3D10::CResourceStreamer::kUploadSize - 16, 16);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->Offset, 0u);
    // A request for the full size is refused with an empty result, so callers must check what
    // Allocate returns.
    EXPECT_FALSE(streamer->Allocate(D3D10::CResourceStreamer::kUploadSize, 16));
}

TEST(ResourceStreamer, FailedFirstBufferFailsTheStreamer)
{
    CResourceRig rig;
    // Set before Create, which already locks the first buffer. A failure there must make Create
    // return false and leave no half-made streamer behind in the reference.
    rig.FailLocks = 2;
    CRef<D3D10::CResourceStreamer> streamer;
    EXPECT_FALSE(D3D10::CResourceStreamer::Create(rig, streamer));
    EXPECT_FALSE(streamer);
}

} // namespace
} // namespace Tests
