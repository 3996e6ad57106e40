/*
 * Checks the table that describes each format's fields and blocks, and the functions that derive
 * row sizes from it. The sets below restate which codes are block compressed or typeless, so the
 * table is tested against a second listing.
 */
#include "dudi/formats/format_table.h"

#include <gtest/gtest.h>

#include <set>

namespace DUDI {
namespace {

const std::set<uint32_t> kBlockFormats = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
                                          81, 82, 83, 84, 94, 95, 96, 97, 98, 99};
const std::set<uint32_t> kTypeless = {1,  5,  9,  15, 19, 23, 27, 33, 39, 44, 48,
                                      53, 60, 70, 73, 76, 79, 82, 90, 92, 94, 97};

TEST(FormatTable, RowsAreConsistentWithTheirOwnFields)
{
    for (uint32_t code = 0; code < kFormatTableRows; ++code) {
        const SFormatDesc& row = FormatDescTable[code];
        // The table is indexed by format code, so a missing or misplaced row shows here.
        EXPECT_EQ(row.Format, code);
        const uint32_t fieldBits = row.Bits[0] + row.Bits[1] + row.Bits[2] + row.Bits[3];
        const bool blocks = kBlockFormats.contains(code);
        EXPECT_EQ(row.BlockWidth, blocks ? 4u : code == 66 ? 8u : 1u) << code;
        EXPECT_EQ(row.BlockHeight, blocks ? 4u : 1u) << code;
        EXPECT_EQ(row.BlockDepth, 1u) << code;
        // Rows without field widths are skipped. Otherwise the widths describe one texel, and a
        // 4x4 block with 8 bits a texel must come to 128.
        if (fieldBits != 0) {
            EXPECT_EQ(fieldBits * row.BlockWidth * row.BlockHeight, row.ElementBits) << code;
        }
        if (kTypeless.contains(code)) {
            for (ComponentType type : row.Type) {
                EXPECT_EQ(type, ComponentType::None) << code;
            }
        }
        EXPECT_EQ(row.ElementBits % 8, 0u) << code;
    }
}

TEST(FormatTable, RowBytesCoverBlocksPairsAndBits)
{
    // Partial blocks round up: five texels across BC1 need two blocks of 8 bytes, and five rows
    // need two block rows. A code as far out as 1000 yields a row whose Format is 0.
    EXPECT_EQ(RowBytes(28, 5), 20u);
    EXPECT_EQ(RowBytes(71, 5), 16u); // two BC1 blocks
    EXPECT_EQ(RowBytes(98, 4), 16u); // one BC7 block
    EXPECT_EQ(RowBytes(66, 9), 2u);  // R1: eight texels a byte
    EXPECT_EQ(RowBytes(68, 5), 12u); // three 4:2:2 pairs
    EXPECT_EQ(RowBytes(69, 4), 8u);
    EXPECT_EQ(BlockRows(71, 5), 2u);
    EXPECT_EQ(BlockRows(28, 5), 5u);
    EXPECT_EQ(FormatDesc(1000).Format, 0u);
}

} // namespace
} // namespace DUDI
