// The run-time buffer routines on views of known contents: bounds, alignment, masks and lane masks, judged by what
// each access may touch.
#include "brisk/codegen/buffer_access_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace WGFShaderCompiler::BufferAccess;

// No word of a view has this value, so a result that still holds it was not written, while a
// refused load shows as 0.
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kNegativeFour = 0xFFFFFFFC;

// A view over words 0x100 + k, with a guard word on each side that no access may change.
struct SView {
    // A size that is not a multiple of 4 rounds down: 2 bytes give 2 / 4 + 2 = 2 words, both of
    // them guards.
    explicit SView(uint32_t byteSize, uint32_t stride = 0, uint32_t elements = 0) : Words(byteSize / 4 + 2, kUntouched)
    {
        for (uint32_t k = 1; k + 1 < Words.size(); ++k) {
            Words[k] = 0x100 + (k - 1);
        }
        Record.BaseAddress = reinterpret_cast<uint64_t>(&Words[1]);
        // A structured view counts structures, a raw one bytes; elements is ignored when the
        // stride is 0.
        Record.ElementCount = stride ? elements : byteSize;
        Record.StructureStride = stride;
    }
    std::vector<uint32_t> Words;
    DUDI::SampledTexture Record{};
};

struct SOneLaneLoad {
    const char* Name;
    bool Structured;
    uint32_t Offset;
    uint32_t Index;
    // Bit c asks for component c; Expected shows a component left out as kUntouched and a refused
    // one as 0.
    uint32_t Mask;
    std::array<uint32_t, 4> Expected;
};

// A view of 8 structures of 12 bytes (24 words), or a raw view of its 96 bytes.
const SOneLaneLoad kOneLaneLoads[] = {
    {"structured index at the count", true, 0, 8, 0x1, {0, 0, 0, 0}},
    {"structured stride 12, offset 4", true, 4, 2, 0xF, {0x107, 0x108, 0, 0}},
    {"structured mask leaves the rest", true, 0, 1, 0x5, {0x103, kUntouched, 0x105, kUntouched}},
    {"raw misaligned", false, 6, 0, 0x1, {0, 0, 0, 0}},
    {"raw at size - 4", false, 92, 0, 0x3, {0x117, 0, kUntouched, kUntouched}},
    // -4 + 4 wraps to 0 in 32 bits; the access must not reach 4 GB past the view.
    {"raw offset -4", false, kNegativeFour, 0, 0x1, {0, kUntouched, kUntouched, kUntouched}},
    {"structured offset -4", true, kNegativeFour, 0, 0x1, {0, kUntouched, kUntouched, kUntouched}},
};

TEST(BufferAccessRoutines, OneLaneLoadsReadWhatLiesInBounds)
{
    for (const SOneLaneLoad& row : kOneLaneLoads) {
        SView view(96, row.Structured ? 12 : 0, 8);
        std::array<uint32_t, 4> result;
        result.fill(kUntouched);
        const uint32_t mask[4] = {row.Mask};
        // The second row reaches byte 2 * 12 + 4 = 28, word 7, and reads 0x107 and 0x108. Its
        // component 2 would start at byte 12 of the structure and reads 0 although the view goes
        // on: the end of the structure is the bound. In the raw row at 92, component 1 starts at
        // 96, the end of the view.
        if (row.Structured) {
            LoadStructured1(result.data(), &row.Offset, &row.Index, mask, &view.Record);
        } else {
            LoadRaw1(result.data(), &row.Offset, mask, &view.Record);
        }
        EXPECT_EQ(result, row.Expected) << row.Name;
    }
}

TEST(BufferAccessRoutines, OneLaneStoresWriteOnlyInBounds)
{
    SView view(96, 12, 8);
    const uint32_t data[4] = {1, 2, 3, 4};
    const uint32_t mask[4] = {0xF};
    const uint32_t offset = 4;
    const uint32_t index = 7;
    // Structure 7 starts at word 21, so offset 4 puts components 0 and 1 in words 22 and 23.
    // Component 2 would land on the rear guard if the end of the structure did not stop it.
    StoreStructured1(data, &offset, &index, mask, &view.Record);
    EXPECT_EQ(view.Words[1 + 7 * 3 + 1], 1u);
    EXPECT_EQ(view.Words[1 + 7 * 3 + 2], 2u);
    EXPECT_EQ(view.Words.back(), kUntouched);
    const uint32_t past = 8;
    StoreStructured1(data, &offset, &past, mask, &view.Record);
    EXPECT_EQ(view.Words.back(), kUntouched);
    const uint32_t wrapping = kNegativeFour;
    // Component 0 lies at -4, on the front guard. Component 1 lies at -4 + 4, which wraps to 0 and
    // would overwrite the first word of the view if only the wrapped sum were compared.
    StoreRaw1(data, &wrapping, mask, &view.Record);
    EXPECT_EQ(view.Words.front(), kUntouched);
    EXPECT_EQ(view.Words[1], 0x100u);
    StoreRaw1(data, &offset, mask, nullptr);
}

TEST(BufferAccessRoutines, FourLaneLoadsCheckEachLane)
{
    SView view(96, 12, 8);
    std::array<uint32_t, 16> result;
    result.fill(kUntouched);
    // Lane 2 has a negative offset; lane 3 an index of -1, which only an unsigned compare refuses.
    const uint32_t offsets[4] = {0, 4, kNegativeFour, 0};
    const uint32_t indices[4] = {0, 1, 2, 0xFFFFFFFF};
    const uint32_t mask[4] = {0x3};
    // Results lie component by component, at result[4 * c + lane]. Lane 1 reads byte 1 * 12 + 4 =
    // 16, word 4, so 0x104 is at [1] and the following word, 0x105, at [5].
    LoadStructured4(result.data(), offsets, indices, mask, &view.Record);
    const std::array<uint32_t, 16> expected = {0x100,      0x104,      0,          0,          0x101,      0x105,
                                               0,          0,          kUntouched, kUntouched, kUntouched, kUntouched,
                                               kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(result, expected);
    // Without a record the mask does not count: components 2 and 3, still kUntouched after the
    // call before, become 0 as well.
    LoadRaw4(result.data(), offsets, mask, nullptr);
    EXPECT_EQ(result, (std::array<uint32_t, 16>{}));
}

TEST(BufferAccessRoutines, ARawViewSmallerThanAWordAdmitsNothing)
{
    // size - 4 - 4c is negative: taken without sign, it would admit every offset.
    SView view(2);
    std::array<uint32_t, 16> result;
    result.fill(kUntouched);
    const uint32_t offsets[4] = {0, 4, 8, 12};
    const uint32_t mask[4] = {0x1};
    LoadRaw4(result.data(), offsets, mask, &view.Record);
    EXPECT_EQ(result[0], 0u);
    EXPECT_EQ(result[3], 0u);
    const uint32_t data[16] = {9, 9, 9, 9};
    StoreRaw4(data, offsets, mask, &view.Record);
    // The view holds no whole word, so its base is the rear guard, and a store admitted at offset
    // 0 would show here.
    EXPECT_EQ(view.Words[1], kUntouched);
}

TEST(BufferAccessRoutines, MaskedStoresSkipLanesThatAreOff)
{
    SView view(64);
    const uint32_t offsets[8] = {0, 4, 8, 12, 16, 20, 24, 28};
    const uint32_t mask[4] = {0x1};
    // Bit 0 of a lane's word switches the lane on: the word of lane 4 is nonzero but even, and its
    // target stays 0x104.
    const uint32_t laneMask[8] = {1, 0, 1, 0, 0xFFFFFFFE, 1, 0, 1};
    uint32_t data[32] = {};
    for (uint32_t lane = 0; lane < 8; ++lane) {
        data[lane] = 0xA0 + lane;
    }
    StoreRawMasked4(data, offsets, mask, laneMask, &view.Record);
    EXPECT_EQ((std::array<uint32_t, 4>{view.Words[1], view.Words[2], view.Words[3], view.Words[4]}),
              (std::array<uint32_t, 4>{0xA0, 0x101, 0xA2, 0x103}));
    StoreRawMasked8(data, offsets, mask, laneMask, &view.Record);
    EXPECT_EQ(view.Words[5], 0x104u);
    EXPECT_EQ(view.Words[6], 0xA5u);
    EXPECT_EQ(view.Words[8], 0xA7u);
}

TEST(BufferAccessRoutines, EveryAccessHasItsRoutine)
{
    for (const uint32_t lanes : {1u, 4u, 8u}) {
        for (const bool structured : {false, true}) {
            EXPECT_NE(FindRoutine(lanes, structured, false, false), 0u);
            EXPECT_NE(FindRoutine(lanes, structured, true, false), 0u);
            EXPECT_EQ(FindRoutine(lanes, structured, true, true) != 0, lanes != 1);
        }
    }
}

} // namespace
