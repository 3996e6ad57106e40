#include "dudi/codegen/copy_code_generator.h"
#include "dudi/objects/shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace DUDI {
namespace {

constexpr uint32_t kDestinationBytes = 256;
constexpr uint32_t kSourceEntries = 34; // a vertex record: two header entries and 32 registers

struct SRun {
    alignas(16) uint8_t Destinations[4][kDestinationBytes];
    alignas(16) uint32_t Source[kSourceEntries][4];
};

// What the descriptors do, applied in destination and offset order with the first of a pair kept.
void Model(const SCopyDescriptorList& list, SRun& run)
{
    std::vector<const SCopyDescriptor*> ordered;
    for (uint32_t i = 0; i < list.Count; ++i) {
        const SCopyDescriptor* d = &list.Descriptors[i];
        const bool taken = std::any_of(ordered.begin(), ordered.end(), [&](const SCopyDescriptor* o) {
            return o->Destination == d->Destination && o->DestinationOffset == d->DestinationOffset;
        });
        if (!taken)
            ordered.push_back(d);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const SCopyDescriptor* a, const SCopyDescriptor* b) {
        return a->Destination != b->Destination ? a->Destination < b->Destination
                                                : a->DestinationOffset < b->DestinationOffset;
    });
    for (const SCopyDescriptor* d : ordered) {
        uint8_t* to = run.Destinations[d->Destination] + d->DestinationOffset;
        if (d->Kind == static_cast<uint32_t>(CopyKind::Zero)) {
            std::memset(to, 0, 4 * d->Count);
        } else {
            std::memcpy(to, &run.Source[d->SourceEntry][d->SourceComponent], 4 * d->Count);
        }
    }
}

void Fill(SRun& run)
{
    std::memset(run.Destinations, 0xAB, sizeof(run.Destinations));
    for (uint32_t e = 0; e < kSourceEntries; ++e) {
        for (uint32_t c = 0; c < 4; ++c)
            run.Source[e][c] = 0x10000 * e + c + 1;
    }
}

void ExpectAsModel(const SCopyDescriptorList& list, const char* name)
{
    CCopyCodeGenerator generator;
    ASSERT_EQ(generator.Initialize(), 0u);
    SCopyRoutine routine;
    ASSERT_EQ(generator.CompileCopyRoutine(&list, routine), 0u) << name;
    ASSERT_NE(routine.Entry, 0u);
    SRun got;
    SRun expected;
    Fill(got);
    Fill(expected);
    const SCopyPointers pointers = {
        {got.Destinations[0], got.Destinations[1], got.Destinations[2], got.Destinations[3]}, got.Source};
    reinterpret_cast<CopyRoutineEntry>(routine.Entry)(&pointers);
    Model(list, expected);
    EXPECT_EQ(std::memcmp(got.Destinations, expected.Destinations, sizeof(got.Destinations)), 0) << name;
}

struct SCopyCase {
    const char* Name;
    std::vector<SCopyDescriptor> Descriptors;
};

TEST(CopyCodeGenerator, RoutinesCopyAndZeroWhatTheirDescriptorsSay)
{
    const SCopyCase cases[] = {
        {"empty", {}},
        {"every count copied, unaligned destinations",
         {{0, 1, 2, 0, 1, 0}, {0, 9, 3, 1, 2, 0}, {0, 21, 4, 1, 3, 0}, {0, 37, 5, 0, 4, 0}}},
        {"every count zeroed", {{1, 3, 0, 0, 1, 2}, {1, 11, 0, 0, 2, 2}, {1, 23, 0, 0, 3, 2}, {1, 41, 0, 0, 4, 2}}},
        {"offsets 8 then 4 of one destination", {{0, 8, 7, 0, 2, 0}, {0, 4, 8, 0, 1, 0}}},
        {"destination 1 before 0", {{1, 0, 9, 0, 4, 0}, {0, 0, 10, 0, 4, 0}}},
        {"the first of one offset stays", {{2, 16, 11, 0, 4, 0}, {2, 16, 12, 0, 4, 0}}},
        {"an output header",
         {{3, 0, 0, 0, 1, 2}, {3, 4, 6, 2, 1, 0}, {3, 8, 6, 3, 1, 0}, {3, 12, 0, 0, 1, 2}, {3, 16, 2, 0, 4, 0}}},
    };
    for (const SCopyCase& c : cases) {
        SCopyDescriptorList list;
        list.Clear();
        for (const SCopyDescriptor& d : c.Descriptors) {
            list.Append(d.Destination, d.DestinationOffset, d.SourceEntry, d.SourceComponent, d.Count,
                        static_cast<CopyKind>(d.Kind));
        }
        ExpectAsModel(list, c.Name);
    }
}

TEST(CopyCodeGenerator, RandomListsAgreeWithTheModel)
{
    const uint32_t seed = 77;
    std::mt19937 random(seed);
    for (uint32_t trial = 0; trial < 200; ++trial) {
        SCopyDescriptorList list;
        list.Clear();
        const uint32_t count = random() % (kCopyDescriptorCapacity + 1);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t n = 1 + random() % 4;
            list.Append(random() % 4, random() % (kDestinationBytes - 16), random() % kSourceEntries,
                        n == 4 ? 0 : random() % (5 - n), n, random() % 3 == 0 ? CopyKind::Zero : CopyKind::Copy);
        }
        ExpectAsModel(list, ("seed 77 trial " + std::to_string(trial)).c_str());
    }
}

TEST(CopyCodeGenerator, ANullListGivesARoutineThatOnlyReturns)
{
    CCopyCodeGenerator generator;
    ASSERT_EQ(generator.Initialize(), 0u);
    SCopyRoutine routine;
    ASSERT_EQ(generator.CompileCopyRoutine(nullptr, routine), 0u);
    SRun run;
    Fill(run);
    const SCopyPointers pointers = {{run.Destinations[0], nullptr, nullptr, nullptr}, run.Source};
    reinterpret_cast<CopyRoutineEntry>(routine.Entry)(&pointers);
    for (uint8_t byte : run.Destinations[0])
        ASSERT_EQ(byte, 0xAB);
}

} // namespace
} // namespace DUDI
