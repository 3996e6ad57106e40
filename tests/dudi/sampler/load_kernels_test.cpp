/*
 * Checks how the load and store kernels drive the per-texel routines of a view record: which
 * routine a level selects, how many calls are made when lanes agree, and in what order stores
 * happen. Planted routines answer with their own number and the coordinates they were given, and
 * count their calls. Four-lane data lies in rows, so component c of lane i is at index 4 * c + i.
 */
#include "dudi/sampler/load_kernels.h"
#include "dudi/sampler/zero_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace DUDI {
namespace {

// Each routine of the fixture answers (entry + 1, x, y, z) and counts its calls.
thread_local uint32_t g_Calls = 0;
// Keeps x and y of each store and the first three components of its data, in the order of the
// calls.
thread_local std::vector<std::array<uint32_t, 5>> g_Stores;

// A routine is not told its slot, so the slot is a template argument and every slot gets a
// function of its own. Adding 1 keeps the answer of slot 0 apart from the zeros of ZeroTexel.
template <uint32_t Entry>
void ZOQ_MS_ABI Load(const SampledTexture*, const void* coordinates, void* result, const int8_t*)
{
    ++g_Calls;
    uint32_t c[4];
    std::memcpy(c, coordinates, sizeof(c));
    const uint32_t value[4] = {Entry + 1, c[0], c[1], c[2]};
    std::memcpy(result, value, sizeof(value));
}

void ZOQ_MS_ABI Store(const SampledTexture*, const void* coordinates, const void* data)
{
    uint32_t c[4], d[4];
    std::memcpy(c, coordinates, sizeof(c));
    std::memcpy(d, data, sizeof(d));
    g_Stores.push_back({c[0], c[1], d[0], d[1], d[2]});
}

// Puts the same routine at a given slot of both tables, so an answer names the slot whichever
// table a kernel reads.
template <size_t... Entries>
void Install(SampledTexture& record, std::index_sequence<Entries...>)
{
    ((record.LoadRoutines[Entries] = AsViewRoutine(Load<Entries>)), ...);
    ((record.LevelRoutine[Entries] = AsViewRoutine(Load<Entries>)), ...);
}

struct SFixture {
    SFixture()
    {
        Install(record, std::make_index_sequence<kLevelRoutineSlots>());
        // Set after Install, so the routine of zeros replaces anything planted in this slot.
        record.LoadRoutines[kViewLevelLimit] = record.LevelRoutine[kViewLevelLimit] = AsViewRoutine(ZeroTexel);
        record.StoreRoutine = AsViewRoutine(Store);
        g_Calls = 0;
        g_Stores.clear();
    }
    SampledTexture record{};
};

using Lanes4 = std::array<uint32_t, 16>;

// The first argument is untyped because texture kernels take a binding and the unordered-access
// form takes the record itself.
Lanes4 RunLoad(ViewRoutine kernel, const void* first, const void* coordinates)
{
    Lanes4 output{};
    const int8_t offsets[4] = {};
    reinterpret_cast<void(ZOQ_MS_ABI*)(const void*, const void*, void*, const int8_t*)>(kernel)(first, coordinates,
                                                                                                output.data(), offsets);
    return output;
}

TEST(LoadKernels, TextureLoadsPickTheRoutineByLevel)
{
    SFixture fixture;
    const SampleTarget binding = {&fixture.record, 0.0f, 2};
    const SLoadSlots slots = LoadSlotsFor(false, false);
    // Lanes in the layout of x, y, z, w rows: levels 3, 15, 0xFFFFFFFF and 1 (below the lowest level 2).
    const Lanes4 coordinates = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 3, 15, 0xFFFFFFFF, 1};
    // Lane 0 has level 3 and coordinates (1, 5), so it reads 4, 1, 5 from rows 0 to 2. The other
    // lanes reach ZeroTexel, which does not count, so one call remains.
    const Lanes4 output = RunLoad(slots.Load4, &binding, coordinates.data());
    EXPECT_EQ(output[0], 4u) << "level 3 is routine 3";
    EXPECT_EQ(output[4], 1u);
    EXPECT_EQ(output[8], 5u);
    for (uint32_t lane = 1; lane < 4; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(output[4 * c + lane], 0u) << "lane " << lane << " reads the routine of zeros";
        }
    }
    EXPECT_EQ(g_Calls, 1u);

    g_Calls = 0;
    const Lanes4 same = {1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2, 2};
    const Lanes4 shared = RunLoad(slots.Fetch4, &binding, same.data());
    EXPECT_EQ(g_Calls, 1u) << "equal lanes load once";
    EXPECT_EQ(shared[3], 3u);
    g_Calls = 0;
    Lanes4 oneDiffers = same;
    // One differing lane ends the sharing altogether: four calls are made, although lanes 0 to 2
    // still agree.
    oneDiffers[3] = 9;
    const Lanes4 own = RunLoad(slots.Fetch4, &binding, oneDiffers.data());
    EXPECT_EQ(g_Calls, 4u);
    EXPECT_EQ(own[7], 9u) << "lane 3 gets its own x";
}

TEST(LoadKernels, BufferLoadsReuseRunsOfEqualIndices)
{
    SFixture fixture;
    const SampleTarget binding = {&fixture.record, 0.0f, 0};
    const SLoadSlots slots = LoadSlotsFor(true, false);
    const uint32_t uniform[4] = {7, 7, 7, 7};
    RunLoad(slots.Load4, &binding, uniform);
    EXPECT_EQ(g_Calls, 1u);
    g_Calls = 0;
    // Two runs of equal indices need two calls, unlike a texture load, where equal neighbours are
    // not joined once any lane differs.
    const uint32_t pairs[4] = {5, 5, 6, 6};
    const Lanes4 output = RunLoad(slots.Load4, &binding, pairs);
    EXPECT_EQ(g_Calls, 2u);
    EXPECT_EQ((std::array<uint32_t, 4>{output[4], output[5], output[6], output[7]}),
              (std::array<uint32_t, 4>{5, 5, 6, 6}));
    g_Calls = 0;
    const SLoadSlots unordered = LoadSlotsFor(true, true);
    RunLoad(unordered.Fetch4, &fixture.record, pairs); // the unordered-access form takes the view record itself
    EXPECT_EQ(g_Calls, 2u);
}

TEST(LoadKernels, StoresRunInLaneOrderUnderTheirMask)
{
    SFixture fixture;
    const SStoreSlots slots = StoreSlotsFor();
    const Lanes4 coordinates = {1, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Lanes4 data = {10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Lanes 1 and 3 are enabled, so the values 20 and 40 are stored and lanes 0 and 2 make no
    // call.
    const uint32_t mask[4] = {0, 1, 0, 1};
    reinterpret_cast<void(ZOQ_MS_ABI*)(const SampledTexture*, const void*, const void*, const uint32_t*)>(
        slots.MaskedStore4)(&fixture.record, coordinates.data(), data.data(), mask);
    ASSERT_EQ(g_Stores.size(), 2u);
    EXPECT_EQ(g_Stores[0][2], 20u);
    EXPECT_EQ(g_Stores[1][2], 40u);
    g_Stores.clear();
    reinterpret_cast<void(ZOQ_MS_ABI*)(const SampledTexture*, const void*, const void*)>(slots.Store4)(
        &fixture.record, coordinates.data(), data.data());
    ASSERT_EQ(g_Stores.size(), 4u);
    EXPECT_EQ(g_Stores.back()[2], 40u) << "of lanes 2 and 3 on one texel, lane 3's data is stored last";
}

} // namespace
} // namespace DUDI
