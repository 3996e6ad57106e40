// The context layouts: every field, area and section of the nine static layouts, placed here by the layout's rule
// from the ranges alone and compared with what the builders made; the layout's own operations; and the once-only
// building of the set while several threads ask for it.
#include "brisk/front/contexts/static_layouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace WGFShaderCompiler;

namespace {

// A position in this array is also the column in every table below, so FirstOffset, Expected and
// Sections must keep the order 1, 4, 8.
constexpr uint32_t kWidths[] = {1, 4, 8};

// A size that grows with the lane count: Fixed + PerLane x w.
struct SBytes {
    uint32_t Fixed;
    uint32_t PerLane;
    // The size {0, 16} gives 16, 64 and 128 bytes at widths 1, 4 and 8; a PerLane of zero makes a
    // size the same at all three.
    uint32_t At(uint32_t w) const { return Fixed + PerLane * w; }
};

// These values are compared with the raw number in a field record, so they must equal what the
// layout stores there.
enum Kind : uint32_t { Data = 0, Pointer = 1, Table = 3 };

// A run of Count fields with consecutive numbers that share kind, size and stride. The tables give
// no field numbers: a field's number is the sum of the counts before it, so inserting or moving a
// range renumbers all that follow.
struct SRange {
    uint32_t Count;
    Kind FieldKind;
    SBytes Size;
    SBytes Stride;
    // Rounds the start of the range up to 32, but not the fields after its first, which stay
    // packed. In kTyx at width 1 the second run of eight pointers ends at 956, so the bounds start
    // at 960.
    bool Aligned;
    uint32_t FirstOffset[3]; // as published for widths 1, 4, 8
};

constexpr SBytes kPtr = {8, 0};
constexpr SBytes kNo = {0, 0};
constexpr SBytes kLane = {0, 4};
constexpr SBytes kBounds = {128, 0};
// Bounds of 128 bytes with a stride of 32 hold four components, whatever the width.
constexpr SBytes kBoundsStride = {32, 0};

// The counts add up to 112 fields. The first 64 are pointers, so the offsets agree for all widths
// until the per-lane data starts at 768; 15 fields of 4, 16 or 32 bytes then end at 828, 1008 or
// 1248.
const std::vector<SRange> kTyx = {
    {32, Pointer, kPtr, kNo, false, {256, 256, 256}},  {15, Pointer, kPtr, kNo, false, {512, 512, 512}},
    {1, Pointer, kPtr, kNo, false, {632, 632, 632}},   {16, Pointer, kPtr, kNo, true, {640, 640, 640}},
    {15, Data, kLane, kNo, true, {768, 768, 768}},     {8, Pointer, kPtr, kNo, false, {828, 1008, 1248}},
    {8, Pointer, kPtr, kNo, false, {892, 1072, 1312}}, {8, Data, kBounds, kBoundsStride, true, {960, 1152, 1376}},
    {8, Data, {8, 0}, kNo, true, {1984, 2176, 2400}},  {1, Table, kPtr, kNo, false, {2048, 2240, 2464}},
};

// The first per-lane range starts at 21344, so the offsets before it do not depend on the width.
const std::vector<SRange> kCompute = {
    {15, Pointer, kPtr, kNo, false, {256, 256, 256}},
    {16, Pointer, kPtr, kNo, true, {384, 384, 384}},
    {129, Data, {16, 0}, kNo, false, {512, 512, 512}},
    {16, Pointer, kPtr, kNo, false, {2576, 2576, 2576}},
    {8, Pointer, kPtr, kNo, false, {2704, 2704, 2704}},
    {8, Data, kBounds, kBoundsStride, true, {2784, 2784, 2784}},
    {8, Data, {8, 0}, kNo, false, {3808, 3808, 3808}},
    {8, Pointer, kPtr, kNo, false, {3872, 3872, 3872}},
    {128, Data, kBounds, kBoundsStride, true, {3936, 3936, 3936}},
    {128, Data, {8, 0}, kNo, false, {20320, 20320, 20320}},
    {15, Data, kLane, kNo, true, {21344, 21344, 21344}},
    {256, Data, kLane, kNo, true, {21408, 21600, 21824}},
    {256, Data, {0, 16}, kLane, true, {22432, 25696, 30016}},
    {1, Pointer, kPtr, kNo, false, {26528, 42080, 62784}},
    {1, Table, kPtr, kNo, false, {26536, 42088, 62792}},
};

// The single four-byte field near the end leaves the table pointer at 41556 and 62308 for widths 4
// and 8, which are not multiples of eight. Code that reads it can't assume natural alignment.
const std::vector<SRange> kCloaking = {
    {32, Pointer, kPtr, kNo, false, {256, 256, 256}},
    {15, Pointer, kPtr, kNo, false, {512, 512, 512}},
    {33, Pointer, kPtr, kNo, false, {632, 632, 632}},
    {16, Pointer, kPtr, kNo, true, {896, 896, 896}},
    {129, Data, {16, 0}, kNo, false, {1024, 1024, 1024}},
    {128, Data, kBounds, kBoundsStride, true, {3104, 3104, 3104}},
    {128, Data, {8, 0}, kNo, false, {19488, 19488, 19488}},
    {16, Pointer, kPtr, kNo, false, {20512, 20512, 20512}},
    {15, Data, kLane, kNo, true, {20640, 20640, 20640}},
    {256, Data, kLane, kNo, true, {20704, 20896, 21120}},
    {256, Data, {0, 16}, kLane, true, {21728, 24992, 29312}},
    {1, Pointer, kPtr, kNo, false, {25824, 41376, 62080}},
    {4, Pointer, kPtr, kNo, false, {25832, 41384, 62088}},
    {5, Pointer, kPtr, kNo, false, {25864, 41416, 62120}},
    {1, Pointer, kPtr, kNo, false, {25904, 41456, 62160}},
    {1, Data, kLane, kNo, true, {25920, 41472, 62176}},
    {1, Data, {0, 12}, kLane, true, {25952, 41504, 62208}},
    {1, Data, {4, 0}, kNo, false, {25964, 41552, 62304}},
    {1, Table, kPtr, kNo, false, {25968, 41556, 62308}},
};

// An area reserved beside the fields, in reservation order, with its published offsets.
struct SArea {
    // A pointer to member, so that one loop can check whichever entry of SLayoutOffsets a row
    // names.
    uint32_t SLayoutOffsets::*Offset;
    uint32_t Section;
    SBytes Size;
    // Zero means the area starts right at the end of the previous one.
    uint32_t Alignment;
    uint32_t Expected[3];
};

const std::vector<SArea> kTyxAreas = {
    {&SLayoutOffsets::RegisterFileOffset, 2, {0, 8200 * 16}, 32, {0, 0, 0}},
    {&SLayoutOffsets::ScratchOffset, 0, {0, 5 * 16}, 32, {4288, 4320, 4384}},
    {&SLayoutOffsets::AuxWordOffset, 0, {8, 0}, 0, {4368, 4640, 5024}},
};
// Order matters, since each area starts from the end of the one before in its section. At width 1
// the scratch area ends at 4368, the large block starts at 4384 and ends at 37168, and the small
// block starts at 37184.
const std::vector<SArea> kComputeAreas = {
    {&SLayoutOffsets::ScratchOffset, 0, {0, 5 * 16}, 32, {4288, 4320, 4384}},
    {&SLayoutOffsets::LargeBlockOffset, 0, {32784, 0}, 32, {4384, 4640, 5024}},
    {&SLayoutOffsets::SmallBlockOffset, 0, {1904, 0}, 32, {37184, 37440, 37824}},
    {&SLayoutOffsets::NestedRecordOffset, 0, {8, 0}, 0, {39088, 39344, 39728}},
    {&SLayoutOffsets::AuxWordOffset, 0, {8, 0}, 0, {39096, 39352, 39736}},
};
// The nested record comes before the scratch area here. Its eight bytes end at 4296 for width 1,
// which pushes the scratch area to 4320.
const std::vector<SArea> kCloakingAreas = {
    {&SLayoutOffsets::RegisterFileOffset, 2, {0, 8200 * 16}, 32, {0, 0, 0}},
    {&SLayoutOffsets::NestedRecordOffset, 0, {8, 0}, 0, {4288, 4320, 4384}},
    {&SLayoutOffsets::ScratchOffset, 0, {0, 5 * 16}, 32, {4320, 4352, 4416}},
    {&SLayoutOffsets::AuxWordOffset, 0, {8, 0}, 0, {4400, 4672, 5056}},
};

struct SFamily {
    const char* Name;
    ContextFamily Family;
    const std::vector<SRange>& Ranges;
    const std::vector<SArea>& Areas;
    // Indexed by section first and width second, the other way round from the loops that read it.
    uint32_t Sections[3][3]; // published sizes of sections 0, 1, 2 at widths 1, 4, 8
};

// Compute has an empty section 2 because its static layout holds no thread data; the size of that
// depends on the shader and is added to a copy.
const SFamily kFamilies[] = {
    {"stage 7",
     ContextFamily::Tyx,
     kTyx,
     kTyxAreas,
     {{4376, 4648, 5032}, {2056, 2248, 2472}, {131200, 524800, 1049600}}},
    {"compute",
     ContextFamily::Compute,
     kCompute,
     kComputeAreas,
     {{39104, 39360, 39744}, {26544, 42096, 62800}, {0, 0, 0}}},
    {"graphics",
     ContextFamily::Cloaking,
     kCloaking,
     kCloakingAreas,
     {{4408, 4680, 5064}, {25976, 41564, 62316}, {131200, 524800, 1049600}}},
};

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    // Division rather than masking, so the alignment need not be a power of two. Zero must be
    // caught first, or it would divide by zero. For example, 956 with 32 gives 987 / 32 = 30, and
    // so 960.
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

uint32_t HeadSize(uint32_t w)
{
    // The size of section 0 before any area is reserved in it. A width other than 1 or 4 gets the
    // value for 8.
    return w == 1 ? 4288 : w == 4 ? 4320 : 4384;
}

// Walks the tables with two running ends, one for the fields and one for each section's areas, and
// checks each step both against the published number and against the built layout.
TEST(StaticLayouts, PlaceEveryFieldAreaAndSectionByTheRule)
{
    BuildStaticLayouts();
    for (const SFamily& family : kFamilies) {
        for (uint32_t wi = 0; wi < 3; ++wi) {
            const uint32_t w = kWidths[wi];
            SCOPED_TRACE(testing::Message() << family.Name << " w" << w);
            const ShaderContextLayout& layout = GetLayout(family.Family, w);
            EXPECT_EQ(layout.GetSimdWidth(), w);
            // Fields start at 256 because the lane-mask table, 16 rows of four 32-bit words, fills
            // the bytes before them.
            uint32_t section1 = 256;
            // Runs on across the ranges and is not reset, since field numbers are continuous
            // through a layout.
            uint32_t number = 0;
            for (const SRange& range : family.Ranges) {
                for (uint32_t k = 0; k < range.Count; ++k, ++number) {
                    const uint32_t size = range.Size.At(w);
                    const uint32_t offset = k == 0 && range.Aligned ? AlignUp(section1, 32) : section1;
                    section1 = offset + size;
                    if (k == 0) {
                        // Checked before the built record, so that a slip in a table's size or
                        // alignment shows up as such and not as an error of the builder. The
                        // assertion ends the test, as every later offset would be off too.
                        ASSERT_EQ(offset, range.FirstOffset[wi]) << "the rule misses the published offset " << number;
                    }
                    const SFieldRecord& field = layout.GetField(number);
                    ASSERT_EQ(field.Offset, offset) << number;
                    ASSERT_EQ(field.Size, size) << number;
                    ASSERT_EQ(field.Kind, range.FieldKind) << number;
                    ASSERT_EQ(field.Number, number);
                    ASSERT_EQ(field.ElementSize, size) << number;
                    ASSERT_EQ(field.ComponentStride, range.Stride.At(w)) << number;
                    ASSERT_EQ(field.DefaultValue, 0u) << number;
                }
            }
            EXPECT_EQ(layout.GetFieldCount(), number);
            // Section 1 enters with the fields already placed, while section 2 starts empty; the
            // areas then extend sections 0 and 2.
            uint32_t sections[3] = {HeadSize(w), section1, 0};
            const SLayoutOffsets& offsets = GetLayoutOffsets(family.Family, w);
            for (const SArea& area : family.Areas) {
                const uint32_t offset = AlignUp(sections[area.Section], area.Alignment);
                sections[area.Section] = offset + area.Size.At(w);
                EXPECT_EQ(offset, area.Expected[wi]);
                EXPECT_EQ(offsets.*area.Offset, offset);
            }
            for (int32_t s = 0; s < 3; ++s) {
                EXPECT_EQ(sections[s], family.Sections[s][wi]) << "section " << s;
                EXPECT_EQ(layout.GetSectionSize(s), sections[s]) << "section " << s;
            }
            EXPECT_EQ(offsets.MxcsrOffset, offsets.AuxWordOffset);
            if (family.Family == ContextFamily::Compute) {
                EXPECT_EQ(offsets.ThreadDataFirstOffset, 0u);
                // kNoFirstOffset marks an area that the family does not reserve. It has to differ
                // from zero, which is a real offset: the register file of the other families
                // starts there.
                EXPECT_EQ(offsets.RegisterFileOffset, kNoFirstOffset);
            } else {
                EXPECT_EQ(offsets.LargeBlockOffset, kNoFirstOffset);
                EXPECT_EQ(offsets.ThreadDataFirstOffset, kNoFirstOffset);
            }
            // Sections follow one another in a single block, each start rounded up to 64. The
            // padding belongs to the start of the next section and is not part of the size that
            // the layout reports.
            const uint32_t start1 = AlignUp(sections[0], 64);
            EXPECT_EQ(GetSectionStart(family.Family, w, 0), 0u);
            EXPECT_EQ(GetSectionStart(family.Family, w, 1), start1);
            EXPECT_EQ(GetSectionStart(family.Family, w, 2), start1 + AlignUp(sections[1], 64));
            // There is no section 3, and asking for it gives zero.
            EXPECT_EQ(GetSectionStart(family.Family, w, 3), 0u);
        }
    }
    // Worked from the published sizes: 4376 rounds up to 4416, and 2056 rounds up to 2112, which
    // gives 6528 for section 2.
    EXPECT_EQ(GetSectionStart(ContextFamily::Tyx, 1, 1), 4416u);
    EXPECT_EQ(GetSectionStart(ContextFamily::Tyx, 1, 2), 6528u);
}

TEST(ShaderContextLayout, StartsSizesAllocatesAndCopies)
{
    ShaderContextLayout layout;
    EXPECT_EQ(layout.GetSimdWidth(), 1u);
    EXPECT_EQ(layout.GetSectionSize(0), 4288u);
    EXPECT_EQ(layout.GetSectionSize(1), 256u);
    EXPECT_EQ(layout.GetSectionSize(2), 0u);
    EXPECT_EQ(layout.GetSectionSize(3), 0u);
    // Nothing allocated: the first offset reads as the size.
    EXPECT_EQ(layout.GetSectionFirstOffset(0), 4288u);
    EXPECT_EQ(layout.GetSectionFirstOffset(2), 0u);
    uint32_t x, y, z;
    layout.GetThreadGroupDims(x, y, z);
    // Folds the three default dimensions of 1 into a single comparison.
    EXPECT_EQ(x * 100 + y * 10 + z, 111u);

    // Width 2 is not one of the supported widths; Init then leaves all sizes at zero, including
    // those the constructor had set.
    layout.Init(2);
    for (int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(layout.GetSectionSize(s), 0u) << s;
    }

    layout.Init(4);
    EXPECT_EQ(layout.GetSectionSize(0), 4320u);
    layout.ResizeFields(4);
    // Fields 0 and 1 take six bytes each without alignment, at 256 and 262, so the range ends at
    // 268.
    layout.AddArrayRange(0, 1, "pair", 6, false, 2);
    layout.AddPointerRange(2, 3, "table", true, true);
    EXPECT_EQ(layout.GetField(1).Offset, 262u);
    EXPECT_EQ(layout.GetField(2).Offset, 288u); // 268 rounded up to 32
    EXPECT_EQ(layout.GetField(3).Offset, 296u);
    EXPECT_EQ(layout.GetField(3).Kind, static_cast<uint32_t>(FieldKind::DefaultedPointer));
    EXPECT_EQ(layout.GetLastField(), 3u);
    EXPECT_EQ(layout.GetSectionFirstOffset(1), 256u);
    // The allocation returns the aligned start and moves the size to the end of the new block: 100
    // rounds up to 128, and ten more bytes make 138. The size itself is not rounded.
    EXPECT_EQ(layout.AllocateInSection2(100, 32), 0u);
    EXPECT_EQ(layout.AllocateInSection2(10, 32), 128u);
    EXPECT_EQ(layout.GetSectionSize(2), 138u);

    ShaderContextLayout copy;
    copy = layout;
    // Emptying the source proves that the copy owns its fields and does not share them.
    layout.ResizeFields(0);
    ASSERT_EQ(copy.GetFieldCount(), 4u);
    EXPECT_EQ(copy.GetField(2).Offset, 288u);
    EXPECT_EQ(copy.GetSectionSize(2), 138u);

    ShaderContextLayout fresh;
    // Sets the size of section 2 directly, without an allocation, and the first offset still reads
    // as zero and not as the size.
    fresh.SetThreadDataSize(576);
    EXPECT_EQ(fresh.GetSectionSize(2), 576u);
    EXPECT_EQ(fresh.GetSectionFirstOffset(2), 0u);
}

TEST(ShaderContextLayout, TracesEachFieldOfARangeWhenAsked)
{
    ShaderContextLayout layout;
    layout.ResizeFields(3);
    layout.SetTrace(true);
    testing::internal::CaptureStdout();
    layout.AddPointerRange(0, 1, "Input Buffer", false, false);
    layout.AddArrayRange(2, 2, "CB size", 4, true, 0);
    // The printed index counts from zero within each range, so field 2 appears as "CB size 0". Its
    // offset is 288 because the two pointers end at 272 and the range is aligned.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Offset 0256 for Input Buffer 0\nOffset 0264 for Input Buffer 1\nOffset 0288 for CB size 0\n");
}

// The first builder is held inside the build until a second caller has had time to come back: the second must wait
// for the first and then find every layout complete.
TEST(StaticLayoutSet, ASecondCallerWaitsUntilTheFirstHasBuilt)
{
    // A set of its own, because the shared one may have been built by an earlier test and would
    // then not call back.
    CStaticLayoutSet set;
    std::atomic<bool> secondReturned = false;
    std::atomic<bool> returnedWhileHeld = false;
    std::atomic<bool> held = false;
    std::thread second;
    // Needs no atomic: the second thread writes it, and it is read only after the join.
    bool complete = false;
    set.Build([&](ContextFamily family, uint32_t width) {
        // The exchange runs only for the chosen layout and lets one call through. Starting a
        // second thread into the same variable while the first is joinable would terminate the
        // program.
        if (family != ContextFamily::Cloaking || width != 1 || held.exchange(true)) {
            return;
        }
        second = std::thread([&] {
            set.Build();
            // 112 is the field count of kTyx and 39360 the published head size of compute at width
            // 4, so both families must be finished when the second call returns.
            complete = set.Layout(ContextFamily::Tyx, 8).GetFieldCount() == 112 &&
                       set.Layout(ContextFamily::Compute, 4).GetSectionSize(0) == 39360;
            secondReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Sampled while the build is still inside this callback; after it returns, the second
        // caller is free to finish.
        returnedWhileHeld = secondReturned.load();
    });
    // Must come before the checks, as the thread writes to locals of this test. Joining would
    // throw if the callback had never met the chosen layout and started the thread.
    second.join();
    EXPECT_FALSE(returnedWhileHeld);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(set.IsBuilt());
}

} // namespace
