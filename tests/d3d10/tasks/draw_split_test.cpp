/*
 * Checks how SplitDrawWork divides a draw into pieces that can be worked on separately while still
 * yielding the same primitives. Each case builds a draw record and a pipeline state, passes them
 * through the Split helper and compares the pieces and their overlap with a table. Plain draws are
 * cut by vertices, instanced draws by instances, and indexed strips only if an earlier index
 * analysis allows it. That analysis is stored with the index buffer, so the indexed test must run
 * it before the split.
 */
#include "d3d10/tasks/draw_task.h"
#include "dudi/ia/index_analysis.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace D3D10 {

// The fields the split fills; the output estimate is filled only for stream output.
bool operator==(const SDrawPiece& left, const SDrawPiece& right)
{
    // The third value in the tables' initializers takes no part in the comparison. This operator
    // and PrintTo stand in the namespace of SDrawPiece because argument-dependent lookup has to
    // find them from inside the test library and std::vector.
    return left.Start == right.Start && left.Count == right.Count && left.FirstPrimitive == right.FirstPrimitive;
}

void PrintTo(const SDrawPiece& piece, std::ostream* out)
{
    *out << "{" << piece.Start << "," << piece.Count << ",first " << piece.FirstPrimitive << "}";
}

} // namespace D3D10

namespace {

using namespace D3D10;

// The values are those of the Direct3D 10 primitive topology enumeration.
constexpr uint32_t kLineStrip = 3;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kTriangleStrip = 5;
constexpr uint32_t kTriangleStripAdjacency = 13;

// Zeroed at the start, so a piece that the split leaves alone compares equal to an empty one.
struct SPieces {
    std::array<SDrawPiece, kMaxDrawPieces> Pieces = {};
    uint32_t Overlap = 0;
};

// Owns an aligned block and the state record constructed inside it. The destructor must end the
// record before it frees the memory under it.
struct SStateRecord {
    SStateRecord() : Block(DUDI::AllocateAligned64(sizeof(DUDI::SDrawState))), State(*ConstructState(Block)) {}
    ~SStateRecord()
    {
        DUDI::DestroyCloakingStateRecord(&State);
        DUDI::FreeAligned64(Block);
    }
    static DUDI::SDrawState* ConstructState(void* block) { return DUDI::ConstructCloakingStateRecord(block); }

    // Block has to stay declared before State, because members are initialized in this order and
    // State is constructed in Block.
    void* Block;
    DUDI::SDrawState& State;
};

// The result has room for kMaxDrawPieces pieces, so count must not exceed that.
SPieces Split(const SDrawRecord& draw, const DUDI::SDrawState& state, uint32_t count)
{
    SPieces result;
    SplitDrawWork(draw, state, result.Pieces.data(), count, result.Overlap);
    return result;
}

SDrawRecord Draw(uint32_t vertices)
{
    SDrawRecord draw = {};
    draw.Kind = DUDI::DrawKind::Draw;
    draw.VertexCount = vertices;
    return draw;
}

TEST(DrawSplit, PiecesOfListsAndStripsShareWhatTheTopologyNeeds)
{
    struct SCase {
        const char* Name;
        uint32_t Topology;
        uint32_t Vertices;
        uint32_t Count;
        std::vector<SDrawPiece> Pieces;
        uint32_t Overlap;
    };
    // A line strip shares one vertex at each cut: 1000 / 4 = 250, so the pieces start at 249, 498
    // and 747, the last takes the remaining 253, and three cuts give an overlap of 3. A triangle
    // strip shares two: the first piece's 500 vertices make 498 triangles, so the second starts at
    // vertex and primitive 498. An even start keeps the winding of the triangles. Lists share
    // nothing: 1000 / 3 gives 333 vertices, or 111 triangles, and the last piece takes the odd
    // vertex.
    const SCase cases[] = {
        {"line strip of 1000 in 4",
         kLineStrip,
         1000,
         4,
         {{0, 250, 0, 0}, {249, 250, 0, 249}, {498, 250, 0, 498}, {747, 253, 0, 747}},
         3},
        {"triangle strip of 1001 in 2, on even starts",
         kTriangleStrip,
         1001,
         2,
         {{0, 500, 0, 0}, {498, 503, 0, 498}},
         2},
        {"triangle list of 2: all in the first piece",
         kTriangleList,
         2,
         3,
         {{0, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         0},
        {"triangle list of 1000 in 3, the rest in the last",
         kTriangleList,
         1000,
         3,
         {{0, 333, 0, 0}, {333, 333, 0, 111}, {666, 334, 0, 222}},
         0},
        {"triangle strip with adjacency stays whole",
         kTriangleStripAdjacency,
         1200,
         4,
         {{0, 1200, 0, 0}, {}, {}, {}},
         0},
    };
    for (const SCase& c : cases) {
        SStateRecord record;
        record.State.Topology = c.Topology;
        const SPieces split = Split(Draw(c.Vertices), record.State, c.Count);
        EXPECT_EQ(std::vector<SDrawPiece>(split.Pieces.begin(), split.Pieces.begin() + c.Count), c.Pieces) << c.Name;
        EXPECT_EQ(split.Overlap, c.Overlap) << c.Name;
    }
}

// A layout with one float element per slot, per instance at the given step rate, or per vertex for a rate of 0.
struct SStepRates {
    // The vector's index is the input slot, and an empty vector gives a layout without elements.
    explicit SStepRates(const std::vector<uint32_t>& rates) : Layout(0)
    {
        std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
        for (uint32_t slot = 0; slot < rates.size(); ++slot) {
            elements.push_back({slot, 0, DXGI_FORMAT_R32_FLOAT,
                                rates[slot] ? D3D10_DDI_INPUT_PER_INSTANCE_DATA : D3D10_DDI_INPUT_PER_VERTEX_DATA,
                                rates[slot], slot});
        }
        EXPECT_EQ(Layout.Initialize({elements.data(), static_cast<uint32_t>(elements.size())}), 0u);
    }
    DUDI::CElementLayout Layout;
};

TEST(DrawSplit, InstancedPiecesStartOnAMultipleOfEveryStepRate)
{
    struct SCase {
        uint32_t Instances;
        uint32_t Count;
        std::vector<uint32_t> Rates;
        std::vector<SDrawPiece> Pieces;
    };
    // The even share is rounded down to a multiple of the step rates. For 100 instances in 4
    // pieces, 25 becomes 24 with rates 2 and 4, and the last piece takes 28; the per-vertex slot's
    // rate of 0 sets no limit. For 10 instances in 3 pieces, 3 rounds down to 0 with a rate of 4,
    // so the first piece takes all.
    const SCase cases[] = {
        {10, 3, {4}, {{0, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {100, 4, {2, 0, 4}, {{0, 24, 0, 0}, {24, 24, 0, 0}, {48, 24, 0, 0}, {72, 28, 0, 0}}},
        {100, 4, {}, {{0, 25, 0, 0}, {25, 25, 0, 0}, {50, 25, 0, 0}, {75, 25, 0, 0}}},
    };
    for (const SCase& c : cases) {
        SStateRecord record;
        SStepRates layout(c.Rates);
        record.State.InputLayout = &layout.Layout;
        SDrawRecord draw = {};
        draw.Kind = DUDI::DrawKind::DrawInstanced;
        draw.InstanceCount = c.Instances;
        draw.VertexCount = 3;
        record.State.Topology = kTriangleList;
        const SPieces split = Split(draw, record.State, c.Count);
        EXPECT_EQ(std::vector<SDrawPiece>(split.Pieces.begin(), split.Pieces.begin() + c.Count), c.Pieces)
            << c.Instances << " instances";
    }
}

// An indexed triangle strip over a 16-bit index buffer twin holding `indices`.
struct SIndexedStrip {
    explicit SIndexedStrip(const std::vector<uint16_t>& indices)
    {
        const D3D10DDI_MIPINFO level = {static_cast<uint32_t>(indices.size() * 2), 1, 1, 0, 0, 0};
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = &level;
        arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        arguments.BindFlags = D3D10_DDI_BIND_INDEX_BUFFER;
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        arguments.SampleDesc = {1, 0};
        EXPECT_EQ(Buffer->Initialize(arguments), 0u);
        EXPECT_EQ(Buffer->SetData(0, indices.data()), 0u);
        // The copy holds the indices, as the refresh before a draw's analysis leaves it.
        Buffer->SetSubresourceDirty(0, false);
        record.State.Topology = kTriangleStrip;
        record.State.IndexBuffer = Buffer.get();
        record.State.IndexFormat = DUDI::kIndexFormat16;
        Draw.Kind = DUDI::DrawKind::DrawIndexed;
        Draw.IndexCount = static_cast<uint32_t>(indices.size());
    }
    void Analyse()
    {
        auto context = std::make_unique<DUDI::SIndexAnalysisContext>();
        context->SegmentList = nullptr;
        context->SegmentCount = 0;
        context->SegmentCapacity = 0;
        const DUDI::SIndexBinding binding = {Buffer.get(), DUDI::kIndexFormat16, 0};
        EXPECT_EQ(Buffer->BuildIndexRangeInfo(*context, binding, Draw), 0u);
        // The caller frees the segment list that the analysis may have allocated. If there is
        // none, the pointer is still null and delete[] does nothing.
        delete[] context->SegmentList;
    }

    // Declared before the record, so it is destroyed after it: the record's state holds a plain
    // pointer to this buffer.
    std::unique_ptr<DUDI::CBuffer> Buffer = std::make_unique<DUDI::CBuffer>();
    SStateRecord record;
    SDrawRecord Draw = {};
};

// Numbers the vertices in order and, on request, puts the 16-bit strip cut value 0xFFFF a third of
// the way in, at 400 for 1200 indices. The count must stay below 65536, or an ordinary index would
// equal the cut value.
std::vector<uint16_t> Strip(uint32_t count, bool withCut)
{
    std::vector<uint16_t> indices(count);
    for (uint32_t index = 0; index < count; ++index) {
        indices[index] = static_cast<uint16_t>(index);
    }
    if (withCut) {
        indices[count / 3] = 0xFFFF;
    }
    return indices;
}

TEST(DrawSplit, AnIndexedStripIsCutOnlyWhenACurrentRecordShowsOneSegment)
{
    struct SCase {
        const char* Name;
        bool Cut;
        bool Analysed;
        bool WrittenSince;
        bool Splits;
    };
    // Only the second case may split. The first has no cut either, but without a record nothing
    // shows that, and a piece starting after an unseen cut would number its primitives wrongly.
    const SCase cases[] = {
        {"no record yet", false, false, false, false},
        {"a record of one segment", false, true, false, true},
        {"a record that shows the cut", true, true, false, false},
        {"a record the data changed under", false, true, true, false},
    };
    for (const SCase& c : cases) {
        SIndexedStrip strip(Strip(1200, c.Cut));
        if (c.Analysed) {
            strip.Analyse();
        }
        if (c.WrittenSince) {
            D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
            // No byte is changed through this mapping. Mapping for writing is enough to make the
            // earlier record out of date.
            strip.Buffer->MapSubresource(0, static_cast<uint32_t>(DUDI::MapType::Write), 0, mapped);
            strip.Buffer->UnmapSubresource(0);
        }
        EXPECT_EQ(IsIndexedStripOneSegment(strip.Draw, strip.record.State), c.Splits) << c.Name;
        const SPieces split = Split(strip.Draw, strip.record.State, 4);
        // A second piece with any work in it is the sign that the strip was cut.
        EXPECT_EQ(split.Pieces[1].Count != 0, c.Splits) << c.Name;
        if (!c.Splits) {
            EXPECT_EQ(split.Pieces[0].Count, 1200u) << c.Name;
            EXPECT_EQ(split.Overlap, 0u) << c.Name;
        }
    }
}

} // namespace
