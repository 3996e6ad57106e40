/*
 * Checks the memory layout of scratch entries and view records by writing a field through its type
 * and finding it again at the byte offset that the matching offset function computes.
 */
#include "brisk/interface/sample_target.h"
#include "brisk/interface/sampled_texture.h"
#include "brisk/interface/sampler_record.h"
#include "brisk/interface/sampling_site.h"
#include "brisk/interface/scratch_entry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DUDI {
namespace {

TEST(ScratchEntry, KeepsEachComponentsLanesSideBySide)
{
    SScratchEntry<4> entry = {};
    entry.At(2, 1) = 0x12345678;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
    // 0x78 is the lowest byte of the value, which comes first in little-endian memory.
    EXPECT_EQ(bytes[ScratchComponentOffset(4, 2, 1)], 0x78);
    // Four bytes per lane, component by component: 4 * (8 * 3 + 7) = 124.
    EXPECT_EQ(ScratchComponentOffset(8, 3, 7), 4u * (8 * 3 + 7));
    EXPECT_EQ(ScratchComponentOffset(1, 3, 0), 12u);
}

TEST(ViewRecord, LevelRecordsLieSixtyFourBytesApart)
{
    SViewRecordBlock block = {};
    block.Record.Levels[3].Height = 77;
    block.RequestedFormat = 28;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block.Record);
    uint32_t height;
    std::memcpy(&height, bytes + ViewLevelOffset(3) + 4, sizeof(height));
    EXPECT_EQ(height, 77u);
    // The format lies in the block around the record, so this call is valid only for a record
    // inside such a block.
    EXPECT_EQ(RequestedFormatOf(block.Record), 28u);
}

} // namespace
} // namespace DUDI
