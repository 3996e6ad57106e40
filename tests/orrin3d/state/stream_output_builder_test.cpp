#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "tests/orrin3d/state/state_fixture.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Orrin3D {
namespace {

// Answers with a fixed count, as if the batch that filled the counters had ended.
class CFixedCounts final : public IStreamedCountReader {
public:
    explicit CFixedCounts(Status status, uint32_t largest = 0) : m_Status(status), m_Largest(largest) {}
    Status TakeLargestCount(const CResource& counters, uint32_t& largest) override
    {
        Asked = &counters;
        largest = m_Largest;
        return m_Status;
    }
    const CResource* Asked = nullptr;

private:
    Status m_Status;
    uint32_t m_Largest;
};

struct STarget {
    uint32_t Size = 0;
    uint32_t Offset = 0;
    SStreamFill Fill;
    bool Counters = true;
    bool PlainBuffer = false; // Bound through a view that is not one of a stream-output buffer.
    bool Streaming = false;   // The slot's index counts for the buffer.
};

struct SStreamOutputFixture {
    explicit SStreamOutputFixture(bool severalBuffers) : State(kWelk)
    {
        // One buffer with a gap and two registers, or two buffers of one element each.
        const std::vector<SStreamOutputDeclaration> packed = {
            {.Buffer = 0, .Register = 0, .Mask = 0xF},
            {.Buffer = 0, .Register = SStreamOutputDeclaration::kNoRegister, .Mask = 0x3},
            {.Buffer = 0, .Register = 1, .Mask = 0x1}};
        const std::vector<SStreamOutputDeclaration> split = {{.Buffer = 0, .Register = 0, .Mask = 0x7},
                                                             {.Buffer = 1, .Register = 1, .Mask = 0x3}};
        const std::vector<uint32_t> strides = {16};
        EXPECT_EQ(CStreamOutput::Create(severalBuffers ? split : packed, strides, 0, Declaration), Status::Success);
        State.Record.GeometryStreamOutput = Declaration.Get();
    }

    void Bind(uint32_t slot, const STarget& target)
    {
        Plinth::CRef<CStreamBufferResource> buffer;
        Plinth::CRef<CBufferState> view;
        ASSERT_EQ(CStreamBufferResource::Create(1, target.Size, Binding::StreamOutput, buffer), Status::Success);
        if (target.PlainBuffer) {
            ASSERT_EQ(CBufferState::Create(DriverFormat::R32_UINT, 0, target.Size / 4, buffer.Get(), view),
                      Status::Success);
        } else {
            ASSERT_EQ(CStreamBufferState::Create(target.Size, buffer.Get(), view), Status::Success);
        }
        buffer->Fill() = target.Fill;
        // As the binding at an offset has it.
        buffer->Fill().PositionKnown |= target.Offset != kAppendOffset;
        SStreamOutputTarget& bound = State.Record.StreamOutTargets[slot];
        bound.Buffer = view.Get();
        bound.Offset = target.Offset;
        bound.OffsetInRegister = target.Streaming;
        if (target.Counters) {
            Plinth::CRef<CBufferResource> memory;
            ASSERT_EQ(CBufferResource::Create(2, 64, Binding::Auxiliary, memory), Status::Success);
            ASSERT_EQ(CBufferState::Create(DriverFormat::R32_UINT, 0, 16, memory.Get(), bound.Counters),
                      Status::Success);
        }
        Buffers[slot] = buffer;
        Views[slot] = view;
        State.Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, slot));
    }

    const StreamedVertexBufferCommand& Image(uint32_t slot) const
    {
        return State.Record.Images.Welk.StreamedVertexBuffers[slot];
    }

    SCleanRecord State;
    Plinth::CRef<CStreamOutput> Declaration;
    std::array<Plinth::CRef<CStreamBufferResource>, kStreamOutputTargetCount> Buffers;
    std::array<Plinth::CRef<CBufferState>, kStreamOutputTargetCount> Views;
};

constexpr uint32_t kUnbounded = 0x80000000;

TEST(StreamOutput, EachBufferTakesAsManyVerticesAsFitBehindItsOffset)
{
    struct SCase {
        const char* Name;
        bool SeveralBuffers;
        std::optional<STarget> Slot0, Slot1;
        std::array<uint32_t, 4> MaxIndexes;
        uint32_t Slot0Stride;
    };
    const SCase cases[] = {
        {"one buffer", false, STarget{.Size = 1600}, {}, {100, kUnbounded, kUnbounded, kUnbounded}, 16},
        {"offset", false, STarget{.Size = 1600, .Offset = 40}, {}, {97, kUnbounded, kUnbounded, kUnbounded}, 16},
        {"offset past the end",
         false,
         STarget{.Size = 1600, .Offset = 1600},
         {},
         {0, kUnbounded, kUnbounded, kUnbounded},
         16},
        {"no target", false, {}, {}, {0, kUnbounded, kUnbounded, kUnbounded}, 0},
        {"strides from masks",
         true,
         STarget{.Size = 120, .Offset = 24},
         STarget{.Size = 80},
         {8, 10, kUnbounded, kUnbounded},
         12},
        {"append at a known position",
         false,
         STarget{.Size = 1024, .Offset = kAppendOffset, .Fill = {.StartOffset = 64, .PositionKnown = true}},
         {},
         {60, kUnbounded, kUnbounded, kUnbounded},
         16},
    };
    for (const SCase& row : cases) {
        SStreamOutputFixture fixture(row.SeveralBuffers);
        for (const auto& [slot, target] : {std::pair{0u, row.Slot0}, std::pair{1u, row.Slot1}}) {
            if (target) {
                fixture.Bind(slot, *target);
            }
        }
        CFixedCounts counts(Status::Failed);
        EXPECT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, nullptr), Status::Success) << row.Name;
        EXPECT_EQ(counts.Asked, nullptr) << row.Name;
        for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
            EXPECT_EQ(fixture.Image(slot).Get(StreamedVertexBufferCommand::MaxIndex), row.MaxIndexes[slot])
                << row.Name << " slot " << slot;
            EXPECT_EQ(fixture.Image(slot).Get(StreamedVertexBufferCommand::WriteIndex), 0u) << row.Name;
            EXPECT_EQ(fixture.Image(slot).Get(StreamedVertexBufferCommand::Slot), slot) << row.Name;
        }
        if (fixture.Buffers[0]) {
            EXPECT_EQ(fixture.Buffers[0]->Fill().RecordedStride, row.Slot0Stride) << row.Name;
        }
        // A slot with a buffer has its index applied, even where the image holds the values already; a slot without
        // one is marked only for a change, and a new record's images hold 0.
        EXPECT_EQ(fixture.State.Record.Dirty.Any(Nth(ImageDirty::StreamedVertexBuffers, 0)),
                  row.Slot0.has_value() || row.MaxIndexes[0] != 0)
            << row.Name;
    }
}

// Stands for the batches of a command list being recorded.
class CFakeListing final : public IStreamOutputListing {
public:
    Status StartBatch() override
    {
        ++BatchesAsked;
        return BatchEmpty ? Status::Success : Status::NoCommandSpace;
    }
    Status Record(CListedStreamPlacement& placement) override
    {
        Recorded.emplace_back(&placement);
        return Status::Success;
    }
    SStreamedCounterLayout GetCounterLayout() const override { return {}; }

    bool BatchEmpty = true;
    uint32_t BatchesAsked = 0;
    std::vector<Plinth::CRef<CListedStreamPlacement>> Recorded;
};

// A recording cannot know where the buffers stand when its list runs: it leaves their fill positions, which the
// immediate context shares, as they are, and notes a placement for each slot that it sets. Each asks for a batch of its
// own, before any slot changes, since it reads the counters or starts them again; a placement whose command never went
// into a batch is made again, and a slot whose placement did, and so was streamed into, goes on appending.
TEST(StreamOutput, ARecordingLeavesEachBufferToAPlacementMadeWhenItsListRuns)
{
    const SStreamFill before = {.StartOffset = 320, .RecordedStride = 16, .PositionKnown = true};
    for (const uint32_t offset : {kAppendOffset, 64u}) {
        SCOPED_TRACE(offset == kAppendOffset ? "appending" : "at an offset");
        SStreamOutputFixture fixture(false);
        fixture.Bind(0, {.Size = 1024, .Offset = offset, .Fill = before});
        SStreamOutputTarget& target = fixture.State.Record.StreamOutTargets[0];
        CFixedCounts counts(Status::Failed);
        CFakeListing listing;
        listing.BatchEmpty = false;
        EXPECT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, &listing), Status::NoCommandSpace);
        EXPECT_EQ(listing.BatchesAsked, 1u);

        listing.BatchEmpty = true;
        fixture.State.Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, 0));
        target.OffsetInRegister = false;
        listing.Recorded.clear();
        ASSERT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, &listing), Status::Success);
        ASSERT_EQ(listing.Recorded.size(), 1u);
        EXPECT_EQ(target.Placement.Get(), listing.Recorded[0].Get());
        EXPECT_TRUE(target.OffsetInRegister);
        EXPECT_TRUE(fixture.State.Record.Dirty.Any(Nth(ImageDirty::StreamedVertexBuffers, 0)));
        EXPECT_EQ(counts.Asked, nullptr);
        const SStreamFill& fill = fixture.Buffers[0]->Fill();
        EXPECT_EQ(fill.StartOffset, before.StartOffset);
        EXPECT_EQ(fill.RecordedStride, before.RecordedStride);
        EXPECT_TRUE(fill.PositionKnown);

        fixture.State.Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, 0));
        ASSERT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, &listing), Status::Success);
        EXPECT_EQ(listing.Recorded.size(), 2u) << "an unplaced placement went on";
        listing.Recorded.back()->Place(0);
        fixture.State.Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, 0));
        ASSERT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, &listing), Status::Success);
        ASSERT_EQ(listing.Recorded.size(), 3u) << "a slot streamed into was not placed behind its writes";
        EXPECT_EQ(target.Offset, kAppendOffset);
    }
}

TEST(StreamOutput, AnAppendingBufferGoesOnWhereItsCountersSayItStopped)
{
    SStreamOutputFixture fixture(false);
    fixture.Bind(0, {.Size = 1024, .Offset = kAppendOffset, .Fill = {.StartOffset = 0, .RecordedStride = 16}});
    CFixedCounts counts(Status::Success, 40);
    ASSERT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, nullptr), Status::Success);

    EXPECT_EQ(counts.Asked, fixture.State.Record.StreamOutTargets[0].Counters->GetResource());
    EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::MaxIndex), (1024u - 640u) / 16u);
    EXPECT_EQ(fixture.State.Record.StreamOutTargets[0].Offset, 640u);
    const SStreamFill& fill = fixture.Buffers[0]->Fill();
    EXPECT_TRUE(fill.PositionKnown);
    EXPECT_EQ(fill.StartOffset, 640u);

    // Counters of more than fit leave no room, and the buffer's end is where the next append goes on.
    SStreamOutputFixture full(false);
    full.Bind(0, {.Size = 1024, .Offset = kAppendOffset, .Fill = {.StartOffset = 0, .RecordedStride = 16}});
    CFixedCounts tooMany(Status::Success, 100);
    ASSERT_EQ(BuildWelkStreamOutput(full.State.Record, tooMany, nullptr), Status::Success);
    EXPECT_EQ(full.Image(0).Get(StreamedVertexBufferCommand::MaxIndex), 0u);
    EXPECT_EQ(full.State.Record.StreamOutTargets[0].Offset, 1024u);
}

// Each append starts the counters again, so the next one goes on from where this one placed the buffer, by the stride
// that it streams with: counts of 40 and then 10 at 16 bytes place the second append at byte 800, behind the first.
// Earlier vertices of another stride still count by theirs.
TEST(StreamOutput, AppendsInTurnEachGoOnBehindTheLast)
{
    struct SCase {
        const char* Name;
        uint32_t EarlierStride;
        uint32_t FirstEnd, SecondEnd;
    };
    const SCase cases[] = {
        {"the same stride", 16, 640, 800},
        {"after vertices of 32 bytes", 32, 1280, 1440},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SStreamOutputFixture fixture(false);
        fixture.Bind(0, {.Size = 4096, .Offset = kAppendOffset, .Fill = {.RecordedStride = row.EarlierStride}});
        SStreamOutputTarget& target = fixture.State.Record.StreamOutTargets[0];
        for (const auto& [largest, end] : {std::pair{40u, row.FirstEnd}, std::pair{10u, row.SecondEnd}}) {
            CFixedCounts counts(Status::Success, largest);
            // Bound again after a draw elsewhere: neither the buffer nor the slot knows where it stands.
            target.Offset = kAppendOffset;
            target.OffsetInRegister = false;
            fixture.Buffers[0]->Fill().PositionKnown = false;
            fixture.State.Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, 0));
            ASSERT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, nullptr), Status::Success);
            EXPECT_EQ(target.Offset, end);
            EXPECT_EQ(fixture.Buffers[0]->Fill().StartOffset, end);
            EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::MaxIndex), (4096u - end) / 16u);
        }
    }
}

TEST(StreamOutput, WhatCannotBeStreamedToOrReadYetIsRefused)
{
    struct SCase {
        const char* Name;
        STarget Target;
        Status Counters, Expected;
    };
    const SCase cases[] = {
        {"not a stream-output view",
         {.Size = 256, .Offset = kAppendOffset, .PlainBuffer = true},
         Status::Success,
         Status::Failed},
        {"append without counters",
         {.Size = 256, .Offset = kAppendOffset, .Counters = false},
         Status::Success,
         Status::Failed},
        {"counters not yet submitted",
         {.Size = 256, .Offset = kAppendOffset},
         Status::NoCommandSpace,
         Status::NoCommandSpace},
    };
    for (const SCase& row : cases) {
        SStreamOutputFixture fixture(false);
        fixture.Bind(0, row.Target);
        CFixedCounts counts(row.Counters, 3);
        EXPECT_EQ(BuildWelkStreamOutput(fixture.State.Record, counts, nullptr), row.Expected) << row.Name;
        EXPECT_FALSE(fixture.Buffers[0]->Fill().PositionKnown) << row.Name;
        EXPECT_EQ(fixture.State.Record.StreamOutTargets[0].Offset, row.Target.Offset) << row.Name;
    }
}

// After a draw only the counters know where the buffer's writes stopped: the slot's index moves on by what each
// geometry thread needs, also where there was no room. So the buffer is placed again behind them before the next draw,
// also while it stays in its slot; an offset given again starts the counters again, which would otherwise count the
// vertices of the earlier place behind the new one.
TEST(StreamOutput, ABufferStreamedIntoGoesOnBehindItsWrites)
{
    SStreamOutputFixture fixture(false);
    fixture.Bind(0, {.Size = 1600});
    SWelkStateProcessorContext& record = fixture.State.Record;
    SStreamOutputTarget& target = record.StreamOutTargets[0];
    const SStreamFill& fill = fixture.Buffers[0]->Fill();
    CFixedCounts fresh(Status::Failed);
    ASSERT_EQ(BuildWelkStreamOutput(record, fresh, nullptr), Status::Success);
    EXPECT_EQ(fresh.Asked, nullptr);
    fixture.State.Clean();

    NoteWelkStreamOutputDrawn(record);
    EXPECT_TRUE(record.Dirty.Any(Nth(BindDirty::StreamOutputOffsets, 0)));
    EXPECT_FALSE(fill.PositionKnown);
    EXPECT_TRUE(fill.Counting);
    CFixedCounts written(Status::Success, 3);
    ASSERT_EQ(BuildWelkStreamOutput(record, written, nullptr), Status::Success);
    EXPECT_EQ(written.Asked, target.Counters->GetResource());
    EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::WriteIndex), 0u);
    EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::MaxIndex), (1600u - 48u) / 16u);
    EXPECT_EQ(target.Offset, 48u);
    EXPECT_FALSE(fill.Counting);

    NoteWelkStreamOutputDrawn(record);
    target.Offset = 16;
    fixture.Buffers[0]->Fill().PositionKnown = true;
    CFixedCounts earlier(Status::Success, 5);
    ASSERT_EQ(BuildWelkStreamOutput(record, earlier, nullptr), Status::Success);
    EXPECT_EQ(earlier.Asked, target.Counters->GetResource());
    EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::MaxIndex), (1600u - 16u) / 16u);
    EXPECT_FALSE(fill.Counting);
}

// An automatic draw from vertex buffer 0 takes the count that slot 0 streamed, when slot 0 was set anew or streams
// nothing; a buffer whose fill position is known, or that has no counters, leaves the load bit alone.
TEST(StreamOutput, SlotZeroHandsAnAutomaticDrawItsCountWhileItsIndexesAreFresh)
{
    struct SCase {
        const char* Name;
        bool Declaration;
        std::optional<STarget> Slot0, Slot1;
        SStreamFill DrawnFill;
        bool DrawnCounters;
        bool LoadBefore;
        bool Load, Marked;
    };
    const SCase cases[] = {
        {"nothing streams", false, {}, {}, {}, true, false, true, true},
        {"slot 0 given an offset", true, STarget{.Size = 1600}, {}, {}, true, false, true, true},
        {"slot 0 goes on streaming",
         true,
         STarget{.Size = 1600, .Offset = kAppendOffset, .Streaming = true},
         {},
         {},
         true,
         true,
         false,
         true},
        {"only slot 1 streams", true, {}, STarget{.Size = 80}, {}, true, false, true, true},
        {"fill position known", false, {}, {}, {.PositionKnown = true}, true, false, false, false},
        {"no counters", false, {}, {}, {}, false, false, false, false},
    };
    for (const SCase& row : cases) {
        SStreamOutputFixture fixture(true);
        SWelkStateProcessorContext& record = fixture.State.Record;
        for (const auto& [slot, target] : {std::pair{0u, row.Slot0}, std::pair{1u, row.Slot1}}) {
            if (target) {
                fixture.Bind(slot, *target);
            }
        }
        if (!row.Declaration) {
            record.GeometryStreamOutput = nullptr;
        }
        Plinth::CRef<CStreamBufferResource> drawn;
        ASSERT_EQ(CStreamBufferResource::Create(3, 512, Binding::StreamOutput | Binding::VertexBuffer, drawn),
                  Status::Success);
        drawn->Fill() = row.DrawnFill;
        record.Input.VertexBuffers[0].Resource = drawn.Get();
        if (row.DrawnCounters) {
            Plinth::CRef<CBufferResource> memory;
            ASSERT_EQ(CBufferResource::Create(4, 64, Binding::Auxiliary, memory), Status::Success);
            ASSERT_EQ(
                CBufferState::Create(DriverFormat::R32_UINT, 0, 16, memory.Get(), record.Input.VertexBuffer0Counters),
                Status::Success);
        }
        record.Images.Welk.StreamedVertexBuffers[0].Set(StreamedVertexBufferCommand::LoadVertexCount, row.LoadBefore);
        const auto indexes = [&] {
            return std::pair{fixture.Image(0).Get(StreamedVertexBufferCommand::WriteIndex),
                             fixture.Image(0).Get(StreamedVertexBufferCommand::MaxIndex)};
        };
        const auto before = indexes();

        CFixedCounts counts(Status::Success);
        ASSERT_EQ(BuildWelkStreamOutput(record, counts, nullptr), Status::Success) << row.Name;
        EXPECT_EQ(fixture.Image(0).Get(StreamedVertexBufferCommand::LoadVertexCount), uint32_t{row.Load}) << row.Name;
        EXPECT_EQ(record.Dirty.Any(Nth(ImageDirty::StreamedVertexBuffers, 0)), row.Marked) << row.Name;
        if (!row.Declaration) {
            EXPECT_EQ(indexes(), before) << row.Name; // Only the load bit changes.
        }
    }
}

// The most vertices that a draw streams into each buffer: its whole primitives as lists, without adjacency, or those of
// each geometry shader invocation's strips of its declared maximum, for each of its instances (Direct3D 11.3, 13.3,
// 14). Without counts known on the CPU, or where the product passes 64 bits, there is none.
TEST(StreamOutput, ADrawStreamsAtMostItsWholePrimitivesAsLists)
{
    struct SGeometry {
        PrimitiveTopology Output;
        uint32_t MaxVertices;
        uint32_t Instances = 1;
    };
    struct SCase {
        PrimitiveTopology Topology;
        std::optional<SWelkStateProcessorContext::SDrawCounts> Draw;
        std::optional<SGeometry> Geometry;
        std::optional<uint64_t> Most;
    };
    using enum PrimitiveTopology;
    const SCase cases[] = {
        {TriangleStrip, {{5, 2}}, {}, 18},
        {LineStripAdjacency, {{5, 1}}, {}, 4},
        {TriangleStripAdjacency, {{8, 1}}, {}, 6},
        {TriangleList, {{8, 1}}, {}, 6},
        {PointList, {{7, 2}}, {{TriangleStrip, 4, 3}}, 7 * 2 * 3 * 6},
        {LineList, {{5, 1}}, {{LineStrip, 3}}, 2 * 4},
        {PointList, {{3, 1}}, {{TriangleStrip, 2}}, 0},
        {PointList, {}, {}, std::nullopt},
        {PointList, {{UINT32_MAX, UINT32_MAX}}, {{TriangleStrip, 1024, 32}}, std::nullopt},
    };
    for (const SCase& each : cases) {
        SStreamOutputFixture fixture(false);
        SWelkStateProcessorContext& record = fixture.State.Record;
        record.Input.Topology = each.Topology;
        record.DrawCounts = each.Draw;
        Plinth::CRef<CGeometryShader> shader;
        if (each.Geometry) {
            ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
            shader->SetOutputTopology(each.Geometry->Output);
            shader->SetMaximumOutputVertexCount(each.Geometry->MaxVertices);
            shader->SetInstanceCount(each.Geometry->Instances);
            record.GeometryShader = shader.Get();
        }
        EXPECT_EQ(GetMostStreamedVertices(record), each.Most) << static_cast<uint32_t>(each.Topology);
    }
}

} // namespace
} // namespace Orrin3D
