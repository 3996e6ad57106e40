/*
 * Tests the analysis of index ranges at three levels. Direct calls compare cache plans, segments
 * and index extremes with worked-out values; a complete indexed draw runs while one allocation
 * after another is refused; and a buffer's stored records are followed through maps and stale
 * marks. SAnalysis supplies the context and frees the arrays, and the draw test gets its fetch
 * program and recording unit from the fixture.
 */
#include "dudi/ia/index_analysis.h"
#include "dudi/ia/input_assembler_unit.h"
#include "dudi/pipeline/draw_parameters.h"
#include "platform/ddi/dxgi_format.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace DUDI {
namespace {

using namespace DUDI::Test;

// Holds what one analysis works with and produces. The context and the record carry raw arrays
// that this object frees, so it must not be copied: two copies would free the record's arrays
// twice.
struct SAnalysis {
    std::unique_ptr<SIndexAnalysisContext> Context = std::make_unique<SIndexAnalysisContext>();
    SIndexRangeRecord Record = {};

    SAnalysis()
    {
        // The destructor frees this list, so it has to be null before the first analysis, even if
        // that analysis never allocates one.
        Context->SegmentList = nullptr;
        Context->SegmentCount = Context->SegmentCapacity = 0;
        Record.SegmentCount = 1;
    }
    ~SAnalysis()
    {
        delete[] Context->SegmentList;
        delete[] Record.Segments;
        delete[] Record.CachePlan;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Segments() const
    {
        // Without an array of its own the record keeps its single segment in InlineSegment;
        // reading Segments unconditionally would follow a null pointer.
        const SIndexSegment* s = Record.Segments ? Record.Segments : &Record.InlineSegment;
        std::vector<std::pair<uint32_t, uint32_t>> segments;
        for (uint32_t i = 0; i < Record.SegmentCount; ++i)
            segments.emplace_back(s[i].Start, s[i].Length);
        return segments;
    }
};

struct SPlanCase {
    const char* Name;
    std::vector<uint16_t> Indices;
    std::vector<uint8_t> Plan; // count + 1 bytes; 0 stands for an unwritten cut position
};

// A fresh model's first misses take records 104, 105, ...; indices never used again are evicted first.
TEST(IndexAnalysis, CachePlansFollowTheCacheModel)
{
    // One element more than the loop fills: element 200 keeps its initial 0, so the sequence is 0
    // to 199 and then 0 again.
    std::vector<uint16_t> distinct(201);
    std::vector<uint8_t> distinctPlan;
    for (uint16_t i = 0; i < 200; ++i)
        distinct[i] = i;
    // In these plans a hit is the record number and a miss is that number plus 0x80, so record 104
    // (0x68) shows as 0xE8 when it is first filled. The extra last byte is the miss that would
    // come next: after records 104 to 106 it is 0xEB. In the third case 2053 = 2048 + 5 shares its
    // low bits with 5, and the second 5 misses again.
    const SPlanCase cases[] = {
        {"misses then hits in reverse", {0, 1, 2, 2, 1, 0}, {0xE8, 0xE9, 0xEA, 0x6A, 0x69, 0x68, 0xEB}},
        {"a hit between misses", {5, 6, 5}, {0xE8, 0xE9, 0x68, 0xEA}},
        {"same low bits, different values", {5, 2053, 5}, {0xE8, 0xE9, 0xEA, 0xEB}},
    };
    for (const SPlanCase& c : cases) {
        // A new context for each case, because the expected numbers start at record 104.
        SAnalysis a;
        const uint32_t count = static_cast<uint32_t>(c.Indices.size());
        ASSERT_EQ(AnalyzeIndexBuffer16(*a.Context, c.Indices.data(), 0, count, 1, a.Record), 0u);
        // Has to stop the test here: the next line reads count + 1 bytes through this pointer.
        ASSERT_NE(a.Record.CachePlan, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(a.Record.CachePlan, a.Record.CachePlan + count + 1), c.Plan) << c.Name;
    }
    SAnalysis a;
    ASSERT_EQ(AnalyzeIndexBuffer16(*a.Context, distinct.data(), 0, 201, 1, a.Record), 0u);
    // Index 0 still hits record 104 after 199 other values. It is used again later, so the model
    // evicts indices without a further use before it.
    EXPECT_EQ(a.Record.CachePlan[200], 0x68);
}

struct SSplitCase {
    const char* Name;
    std::vector<uint32_t> Indices;
    bool Wide;
    std::vector<std::pair<uint32_t, uint32_t>> Segments; // {start, length}, positions from 10
    uint32_t Maximum;
    uint32_t Minimum;
};

TEST(IndexAnalysis, RangesSplitAtTheirCuts)
{
    // n cuts give n + 1 segments, empty ones included, and the cut values stay out of the maximum
    // and minimum. In the first case 7 is at position 10, the cut at 11 and 9 at 12, hence {10, 1}
    // and {12, 1}. A range without real indices reports maximum 0 and minimum 0xFFFFFFFF. In a
    // 32-bit buffer 0xFFFF is an ordinary index.
    const SSplitCase cases[] = {
        {"16-bit cut in the middle", {7, 0xFFFF, 9}, false, {{10, 1}, {12, 1}}, 9, 7},
        {"no cut", {4, 2, 8}, false, {{10, 3}}, 8, 2},
        {"a cut at the end", {3, 0xFFFF}, false, {{10, 1}, {12, 0}}, 3, 3},
        {"a cut at the start", {0xFFFF, 3}, false, {{10, 0}, {11, 1}}, 3, 3},
        {"only cuts", {0xFFFF, 0xFFFF}, false, {{10, 0}, {11, 0}, {12, 0}}, 0, 0xFFFFFFFF},
        {"32-bit cut", {1, 0xFFFFFFFF, 0xFFFF}, true, {{10, 1}, {12, 1}}, 0xFFFF, 1},
        {"32-bit empty range", {}, true, {{10, 0}}, 0, 0xFFFFFFFF},
    };
    for (const SSplitCase& c : cases) {
        SAnalysis a;
        // Ten zeros precede the range, so that a wrong start is noticed: reading them would pull
        // the minimum of the first case from 7 down to 0.
        std::vector<uint32_t> wide(10, 0);
        std::vector<uint16_t> narrow(10, 0);
        for (uint32_t v : c.Indices) {
            wide.push_back(v);
            narrow.push_back(static_cast<uint16_t>(v));
        }
        const uint32_t count = static_cast<uint32_t>(c.Indices.size());
        const uint32_t result = c.Wide ? AnalyzeIndexBuffer32(*a.Context, wide.data(), 10, count, 1, a.Record)
                                       : AnalyzeIndexBuffer16(*a.Context, narrow.data(), 10, count, 1, a.Record);
        ASSERT_EQ(result, 0u) << c.Name;
        EXPECT_EQ(a.Segments(), c.Segments) << c.Name;
        EXPECT_EQ(a.Record.MaximumIndex, c.Maximum) << c.Name;
        EXPECT_EQ(a.Record.MinimumIndex, c.Minimum) << c.Name;
        EXPECT_EQ(a.Record.FirstIndex, 10u);
        EXPECT_EQ(a.Record.IndexCount, count);
    }
}

TEST(IndexAnalysis, RangesOverThePlanLimitGetNoPlan)
{
    std::vector<uint32_t> indices(300000);
    // Positions 999, 1999 and so on up to 299999 are cuts, 300 in all. That makes 301 segments,
    // the last one empty, and 299998 the largest real index. Segments and extremes are expected in
    // full although no plan is made.
    for (uint32_t i = 0; i < indices.size(); ++i)
        indices[i] = i % 1000 == 999 ? 0xFFFFFFFF : i;
    SAnalysis a;
    ASSERT_EQ(AnalyzeIndexBuffer32(*a.Context, indices.data(), 0, 300000, 1, a.Record), 0u);
    EXPECT_EQ(a.Record.CachePlan, nullptr);
    EXPECT_EQ(a.Record.SegmentCount, 301u);
    EXPECT_EQ(a.Record.MaximumIndex, 299998u);
    EXPECT_EQ(a.Record.MinimumIndex, 0u);
}

// Every allocation of an indexed draw with cuts refused in turn: the analysis fails as a whole, the buffer keeps no
// record of it and the draw reports the shortage before it begins; or the draw runs in full.
TEST(IndexAnalysis, ADrawWhoseRangeCannotBeAnalysedFailsWithoutDrawing)
{
    // Ninety indices, each followed by a cut, give 91 segments. These do not fit in the record's
    // one inline segment, so the analysis has to allocate.
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < 90; ++i) {
        indices.push_back(i);
        indices.push_back(0xFFFF);
    }
    const std::vector<uint32_t> vertices = VertexData(100);
    // Each round refuses a later allocation, and everything is built anew so that no analysed
    // range is left over from the round before. The loop ends with the first complete draw in
    // which no refusal struck; the bound of 100 keeps it from running forever.
    for (size_t failing = 0;; ++failing) {
        ASSERT_LT(failing, 100u);
        CStandInFetchProgram fetch({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, 0, 0, 0}});
        auto unit = std::make_unique<CInputAssemblerUnit<4>>();
        ASSERT_EQ(unit->Initialize(), 0u);
        CRecordingUnit next;
        next.Follow(*unit);
        next.VerticesPerPrimitive = 1;
        next.FirstVertexIdsOnly = true;
        // Reserved before the refusals begin, so that the recorder's own vector does not allocate
        // during the draw.
        next.FirstVertexIds.reserve(indices.size());
        CDrawStatePtr state = MakeDrawState(1);
        CTestBuffer vertexBuffer(vertices.data(), static_cast<uint32_t>(vertices.size() * 4));
        CTestBuffer indexBuffer(indices.data(), static_cast<uint32_t>(indices.size() * 2));
        state->VertexBuffers[0] = {vertexBuffer.Twin(), 0, 16, 0};
        state->IndexBuffer = indexBuffer.Twin();
        state->IndexFormat = DXGI_FORMAT_R16_UINT;
        unit->SetState(state.get(), &fetch.Program(), 0, 0xFFFFFFFF, 0, nullptr, OneVertexProgram());
        SDrawParameters draw = {};
        draw.IndexCount = static_cast<uint32_t>(indices.size());
        draw.Kind = DrawKind::DrawIndexed;
        uint32_t result;
        bool struck;
        {
            // The block limits the refusals to the draw. Its outcome is kept in variables outside,
            // because the checks below may allocate memory themselves.
            const ::Test::CFailingAllocation failure(failing);
            result = unit->Draw(&draw);
            struck = failure.Struck();
        }
        // A refused allocation need not fail the draw. If it still reports success, all 90 points
        // must have arrived in order, and the loop goes on to the next allocation.
        if (result == 0) {
            ASSERT_EQ(next.FirstVertexIds.size(), 90u) << failing;
            for (uint32_t i = 0; i < 90; ++i)
                EXPECT_EQ(next.FirstVertexIds[i], i) << failing;
            if (!struck) {
                return;
            }
        } else {
            // 0x8007000E is E_OUTOFMEMORY. It must come with no BeginDraw at all, so a failed draw
            // leaves the next unit untouched.
            EXPECT_EQ(result, 0x8007000Eu) << failing;
            EXPECT_EQ(next.BeginDraws, 0u);
        }
    }
}

// A map that writes without a discard leaves the buffer clean, yet the ranges analysed before it no longer describe
// its indices: the next analysis sees the largest index written, from which the vertex-fetch guard is set. A read map
// keeps the record it finds.
TEST(IndexAnalysis, EveryWritingMapRenewsTheAnalysedRanges)
{
    const std::vector<uint16_t> indices = {0, 1, 2, 3};
    CTestBuffer buffer(indices.data(), 8);
    SAnalysis analysis;
    const SIndexBinding binding = {buffer.Twin(), DXGI_FORMAT_R16_UINT, 0};
    SDrawParameters draw = {};
    draw.IndexCount = 4;
    ASSERT_EQ(buffer.Twin()->BuildIndexRangeInfo(*analysis.Context, binding, draw), 0u);
    // The reference is held to the end of the test, so the address of this record cannot be reused
    // and comparing pointers later really compares records.
    const CIndexRangeRef before = buffer.Twin()->FindIndexRangeInfo(DXGI_FORMAT_R16_UINT, 0, 0, 4);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->MaximumIndex, 3u);
    auto* data = reinterpret_cast<uint16_t*>(buffer.Data());
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = {data, 8, 8};
    uint16_t largest = 3;
    // Read has to come first, as `before` is current just until the first writing map. The four
    // writing maps then raise the largest index from 3 to 13, 23, 33 and 43, so a record left from
    // the previous map cannot pass.
    for (const MapType type :
         {MapType::Read, MapType::Write, MapType::ReadWrite, MapType::WriteDiscard, MapType::WriteNoOverwrite}) {
        const bool writes = type != MapType::Read;
        buffer.Twin()->MapSubresource(0, static_cast<uint32_t>(type), 0, mapped);
        if (writes) {
            // Written after the map and before the rebuild; the new value reaches MaximumIndex
            // only if the old record is not used again.
            data[2] = largest = static_cast<uint16_t>(largest + 10);
        }
        ASSERT_EQ(buffer.Twin()->BuildIndexRangeInfo(*analysis.Context, binding, draw), 0u);
        const CIndexRangeRef after = buffer.Twin()->FindIndexRangeInfo(DXGI_FORMAT_R16_UINT, 0, 0, 4);
        ASSERT_NE(after, nullptr) << static_cast<uint32_t>(type);
        EXPECT_EQ(after->MaximumIndex, largest) << static_cast<uint32_t>(type);
        if (!writes) {
            EXPECT_EQ(after, before);
        }
    }
}

// Workers build and walk the records of one buffer at once. A record that a draw holds outlives the caches that a
// build on another worker drops once the buffer's contents are marked stale, and that build leaves the stale mark to
// the CPU copy's refresh, which the next draw still needs.
TEST(IndexAnalysis, AHeldRecordOutlivesTheDroppedCachesAndTheStaleMarkStays)
{
    std::vector<uint16_t> indices = {0, 1, 2, 3};
    CTestBuffer buffer(indices.data(), 8);
    SAnalysis analysis;
    const SIndexBinding binding = {buffer.Twin(), DXGI_FORMAT_R16_UINT, 0};
    SDrawParameters draw = {};
    draw.IndexCount = 4;
    // Starts from a clean buffer, so that the dirty and stale states checked below come from the
    // later mark.
    buffer.Twin()->SetSubresourceDirty(0, false);
    CIndexRangeRef held;
    ASSERT_EQ(buffer.Twin()->BuildIndexRangeInfo(*analysis.Context, binding, draw, &held), 0u);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held, buffer.Twin()->FindIndexRangeInfo(DXGI_FORMAT_R16_UINT, 0, 0, 4));
    buffer.Twin()->SetSubresourceDirty(0, true);
    EXPECT_TRUE(buffer.Twin()->AreIndexRangesStale());
    // Changes the contents behind the held record: its maximum must stay 3, while the rebuilt one
    // has to report 9.
    reinterpret_cast<uint16_t*>(buffer.Data())[1] = 9;
    CIndexRangeRef rebuilt;
    ASSERT_EQ(buffer.Twin()->BuildIndexRangeInfo(*analysis.Context, binding, draw, &rebuilt), 0u);
    // Both references are alive here, so different pointers prove that there are two records and
    // that the old one was not rewritten in place.
    EXPECT_NE(rebuilt, held);
    EXPECT_EQ(held->MaximumIndex, 3u);
    EXPECT_EQ(rebuilt->MaximumIndex, 9u);
    // Two separate states: the rebuild settles the staleness of the ranges, but the subresource
    // stays dirty. If the build cleared both, the refresh of the CPU copy would be skipped.
    EXPECT_TRUE(buffer.Twin()->IsSubresourceDirty(0));
    EXPECT_FALSE(buffer.Twin()->AreIndexRangesStale());
}

} // namespace
} // namespace DUDI
