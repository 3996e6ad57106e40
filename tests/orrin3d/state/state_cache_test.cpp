#include "orrin3d/state/cache/state_cache.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"
#include "tests/support/failing_allocation.h"

#include <algorithm>
#include <cstring>

namespace Orrin3D {
namespace {

using Key = SWelkScratchSpaceStateCacheKey;
using CData = CWelkScratchSpaceStateCacheData;
using Test::CFailingAllocation;

// A scratch-space cache over the state heaps of a bare context.
struct SScratchCache {
    SScratchCache() : Record(kWelk), Context(Rig), Owner(Context), Cache(Record.Environment) {}

    Plinth::CRef<CData> Lookup(const Key& key, Status expected = Status::Success)
    {
        Plinth::CRef<CData> data;
        EXPECT_EQ(Cache.Lookup(*Owner.Memory, key, data), expected);
        return data;
    }

    std::span<std::byte> SpaceOf(const CData& data, const Key& key) const
    {
        return {Owner.Memory->GetHeap(HeapKind::General)->GetMapping() + data.GetHeapOffset(),
                key.ThreadCount * key.SizePerThread};
    }
    static bool IsZero(std::span<const std::byte> bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](std::byte each) { return each == std::byte{0}; });
    }

    SCleanRecord Record;
    Test::SDeviceRig Rig{"welk"};
    Test::CBareContext Context;
    Test::SHeapOwner Owner;
    CScratchSpaceStateCache Cache;
};

TEST(StateCache, KeysThatShareAHashAreKeptApartAndAHitKeepsItsMemory)
{
    const struct {
        Key Value;
        uint32_t Hash;
    } keys[] = {{{1, 2, ShaderStage::Hull}, 3},
                {{0, 0, ShaderStage::Hull}, 3},
                {{16, 32, ShaderStage::Hull}, 3},
                {{32, 64, ShaderStage::Hull}, 3},
                {{32, 1024, ShaderStage::Vertex}, 2176}};
    for (const auto& row : keys) {
        EXPECT_EQ(row.Value.Hash(), row.Hash);
    }

    SScratchCache scratch;
    const Key shared = keys[2].Value, other = keys[3].Value, large = {60, 2048, ShaderStage::Pixel};
    const Plinth::CRef<CData> first = scratch.Lookup(shared);
    const Plinth::CRef<CData> second = scratch.Lookup(other);
    const Plinth::CRef<CData> space = scratch.Lookup(large);
    ASSERT_TRUE(first && second && space);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(scratch.Cache.GetEntryCount(), 3u);
    EXPECT_EQ(space->GetHeapOffset() % 1024, 0u);
    EXPECT_TRUE(SScratchCache::IsZero(scratch.SpaceOf(*space, large)));

    // A hit whose memory is present comes back as it was, only stamped anew.
    std::ranges::fill(scratch.SpaceOf(*space, large), std::byte{0xAB});
    const uint32_t offset = space->GetHeapOffset();
    EXPECT_EQ(scratch.Lookup(large).Get(), space.Get());
    EXPECT_EQ(space->GetHeapOffset(), offset);
    EXPECT_EQ(scratch.SpaceOf(*space, large)[0], std::byte{0xAB});
    EXPECT_EQ(space->LastUse, 4u);
    EXPECT_EQ(scratch.Lookup(shared).Get(), first.Get());
    EXPECT_EQ(first->LastUse, 5u);
    EXPECT_EQ(scratch.Cache.GetEntryCount(), 3u);
}

TEST(StateCache, AnEntryWhoseMemoryWasTakenBackGetsNewZeroedMemory)
{
    SScratchCache scratch;
    const Key key = {16, 4096, ShaderStage::Geometry};
    const Plinth::CRef<CData> space = scratch.Lookup(key);
    ASSERT_TRUE(space);
    std::ranges::fill(scratch.SpaceOf(*space, key), std::byte{0xAB});

    scratch.Owner.Memory->InvalidateHeap(HeapKind::General);
    EXPECT_TRUE(space->IsMemoryLost());
    EXPECT_EQ(scratch.Lookup(key).Get(), space.Get());
    EXPECT_FALSE(space->IsMemoryLost());
    EXPECT_TRUE(SScratchCache::IsZero(scratch.SpaceOf(*space, key)));
    EXPECT_EQ(space->LastUse, 2u);
    EXPECT_EQ(scratch.Cache.GetEntryCount(), 1u);
}

// The entry and then its place in the table are the first two allocations of a miss: either failing leaves nothing
// behind. A later one, of the entry's memory, keeps the entry, and the next lookup gives it memory.
TEST(StateCache, AnEntryThatCannotBeKeptIsDroppedAndOneWithoutMemoryTriesAgain)
{
    const Key key = {8, 1024, ShaderStage::Vertex};
    for (size_t index = 0;; ++index) {
        SCOPED_TRACE(testing::Message() << "allocation " << index);
        SScratchCache scratch;
        Plinth::CRef<CData> data;
        Status status;
        bool struck;
        {
            CFailingAllocation failing(index);
            status = scratch.Cache.Lookup(*scratch.Owner.Memory, key, data);
            struck = failing.Struck();
        }
        if (!struck) {
            EXPECT_EQ(status, Status::Success);
            EXPECT_GE(index, 2u);
            break;
        }
        EXPECT_TRUE(Failed(status));
        if (index < 2) {
            EXPECT_EQ(status, Status::OutOfMemory);
            EXPECT_FALSE(data);
            EXPECT_EQ(scratch.Cache.GetEntryCount(), 0u);
        } else {
            EXPECT_EQ(scratch.Cache.GetEntryCount(), 1u);
        }
        EXPECT_EQ(scratch.Cache.GetAccessCounter(), 0u);
        const Plinth::CRef<CData> again = scratch.Lookup(key);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->IsMemoryLost());
        EXPECT_EQ(again->LastUse, 1u);
        EXPECT_EQ(scratch.Cache.GetEntryCount(), 1u);
    }
}

// Ten entries after a hundred lookups: the threshold is 100 - 10 / 2 = 95, so the four last used at 91 to 94 give
// their memory back, while all ten stay.
TEST(StateCache, AgeingGivesBackTheMemoryOfTheEntriesUsedBeforeTheThresholdAndKeepsThem)
{
    SScratchCache scratch;
    const auto keyOf = [](uint32_t i) { return Key{i + 1, 1024, ShaderStage::Pixel}; };
    std::vector<Plinth::CRef<CData>> entries(10);
    for (uint32_t use = 0; use < 100; ++use) {
        entries[use % 10] = scratch.Lookup(keyOf(use % 10));
    }
    ASSERT_EQ(scratch.Cache.GetAccessCounter(), 100u);
    EXPECT_EQ(entries[3]->LastUse, 94u);
    EXPECT_EQ(entries[4]->LastUse, 95u);

    EXPECT_TRUE(scratch.Cache.AgeStateCache());
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[i]->IsMemoryLost(), i < 4) << i;
    }
    // Those have no memory left to give back, and the others are recent enough.
    EXPECT_FALSE(scratch.Cache.AgeStateCache());

    EXPECT_EQ(scratch.Cache.GetEntryCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(scratch.Lookup(keyOf(i)).Get(), entries[i].Get()) << i;
        EXPECT_FALSE(entries[i]->IsMemoryLost()) << i;
    }
    EXPECT_EQ(scratch.Cache.GetEntryCount(), 10u);
}

} // namespace
} // namespace Orrin3D
