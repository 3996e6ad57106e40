#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/transport/command_processor.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace Orrin3D {
namespace {

using Platform::Workaround;

// Notes where each pipe control begins and what it waits for.
class CNotingCommandProcessor : public CRyssCommandProcessor {
public:
    struct SPipeControl {
        uint32_t Offset;
        FlushFlags Flags;
    };

    using CRyssCommandProcessor::CRyssCommandProcessor;

    void WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags, const SPostSync& postSync) override
    {
        PipeControls.push_back({writer.BytesWritten(), flags});
        CRyssCommandProcessor::WritePipeControlToAllocation(writer, flags, postSync);
    }

    std::vector<SPipeControl> PipeControls;
};

// The state commands of a Ryss record as one write puts them into a batch.
struct SWrittenState {
    std::vector<uint32_t> Words;
    std::vector<CNotingCommandProcessor::SPipeControl> PipeControls;

    // The byte offset at which the words begin, or -1.
    int64_t Find(std::initializer_list<uint32_t> words) const
    {
        const auto found = std::ranges::search(Words, words);
        return found.empty() ? -1 : 4 * (found.begin() - Words.begin());
    }
    int64_t Find(const auto& image) const { return Find({image.Words()[0]}); }

    // The offsets of the pipe controls that wait for exactly `flags`.
    std::vector<int64_t> PipeControlsOf(FlushFlags flags) const
    {
        std::vector<int64_t> offsets;
        for (const auto& pipeControl : PipeControls) {
            if (pipeControl.Flags == flags) {
                offsets.push_back(pipeControl.Offset);
            }
        }
        return offsets;
    }
};

enum class Pipeline { Render, Compute };

SWrittenState WriteState(SWelkStateProcessorContext& record, bool full, Pipeline pipeline = Pipeline::Render)
{
    ::Test::SDeviceRig rig("ryss0");
    ::Test::CBareContext context(rig);
    const auto commands = Plinth::MakeRef<CNotingCommandProcessor>(context);
    SShadowState shadow;
    CStateCommandWriter writer(record, shadow, *commands);
    const bool compute = pipeline == Pipeline::Compute;
    const uint32_t size = compute ? writer.GetComputeSize(full) : writer.GetSize(full);
    std::vector<uint32_t> words(size / sizeof(uint32_t));
    CCommandWriter out(words.data(), size);
    if (compute) {
        writer.WriteCompute(out, full);
    } else {
        writer.Write(out, full);
    }
    EXPECT_EQ(out.BytesWritten(), size);
    EXPECT_FALSE(out.HasOverflowed());
    return {std::move(words), commands->PipeControls};
}

constexpr auto kPixel = static_cast<uint32_t>(PipelinePosition::Pixel);

// All Ryss state: the pixel stage's share of pushed constants is waited for; where the adapter asks, depth stalls
// bracket the flush before the depth buffers and follow the pixel stage's pointers, and the hull stage's enable goes
// to its register as well. The size that the write reported is what it wrote.
TEST(RyssStateCommands, AFullWriteWaitsWhereTheAdapterNeedsIt)
{
    struct SCase {
        const char* Name;
        std::vector<Workaround> Workarounds;
        bool AroundDepth, AfterPixel, HullRegister;
    };
    const SCase cases[] = {
        {"no workaround", {}, false, false, false},
        {"around the depth buffers", {Workaround::DepthStallAroundDepthBufferChange}, true, false, false},
        {"after the pixel state", {Workaround::DepthStallAfterPixelStateChange}, false, true, false},
        {"the hull enable register", {Workaround::HullEnableRegister}, false, false, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        for (Workaround workaround : row.Workarounds) {
            state.Adapter.Set(workaround);
        }
        const SRyssImages& images = state.Record.Images.Ryss;
        const SWrittenState written = WriteState(state.Record, true);

        const std::vector<int64_t> depthStalls = written.PipeControlsOf(Flush::DepthStall);
        const int64_t stencil = written.Find(images.StencilBuffer);
        ASSERT_GT(stencil, 0) << row.Name;
        const auto before = [&](int64_t offset) { return offset < stencil; };
        EXPECT_EQ(std::ranges::count_if(depthStalls, before), row.AroundDepth ? 2 : 0) << row.Name;
        if (row.AroundDepth) {
            EXPECT_EQ(depthStalls.front(), 0) << row.Name;
        }

        const int64_t pixelTable = written.Find(images.BindingTablePointers[kPixel]);
        const int64_t vertexSamplers = written.Find(images.SamplerPointers[0]);
        ASSERT_GT(pixelTable, 0) << row.Name;
        ASSERT_GT(vertexSamplers, pixelTable) << row.Name;
        const auto afterPixel = [&](int64_t offset) { return offset > pixelTable && offset < vertexSamplers; };
        EXPECT_EQ(std::ranges::count_if(depthStalls, afterPixel), row.AfterPixel ? 1 : 0) << row.Name;

        const int64_t allocation = written.Find(images.PushConstantAllocations[kPixel]);
        ASSERT_GT(allocation, 0) << row.Name;
        const std::vector<int64_t> stalls = written.PipeControlsOf(Flush::StreamerStall);
        EXPECT_NE(std::ranges::find(stalls, allocation + PushConstantAllocationCommand::kSize), stalls.end())
            << row.Name;

        const uint32_t hullRegister = static_cast<uint32_t>(Register::HullEnable);
        EXPECT_EQ(written.Find({images.HullEnableRegister.Words()[0], hullRegister}) >= 0, row.HullRegister)
            << row.Name;
    }
}

// A change of one depth command writes only that one, unless the adapter asks for all of them between depth stalls.
TEST(RyssStateCommands, AChangedClearValueBringsTheDepthBuffersWhereTheAdapterStallsAroundThem)
{
    for (const bool stalls : {false, true}) {
        SCleanRecord state(kRyss);
        state.Adapter.Set(Workaround::DepthStallAroundDepthBufferChange, stalls);
        state.Record.Dirty.Mark(ImageDirty::ClearParameters);
        const SRyssImages& images = state.Record.Images.Ryss;
        const SWrittenState written = WriteState(state.Record, false);

        EXPECT_GE(written.Find(images.ClearParameters), 0) << stalls;
        EXPECT_EQ(written.Find(images.DepthBuffer) >= 0, stalls) << stalls;
        EXPECT_EQ(written.Find(images.StencilBuffer) >= 0, stalls) << stalls;
        EXPECT_EQ(written.Find(images.HierarchicalDepthBuffer) >= 0, stalls) << stalls;
        EXPECT_EQ(written.PipeControlsOf(Flush::DepthStall).size(), stalls ? 2u : 0u) << stalls;
    }
}

// The media pipeline is flushed before its front end or its descriptors change, and not without a change.
TEST(RyssStateCommands, TheComputeStateFollowsAMediaStateFlush)
{
    struct SCase {
        const char* Name;
        bool Full, DescriptorsChanged, Flushed;
    };
    const SCase cases[] = {
        {"all state", true, false, true},
        {"new descriptors", false, true, true},
        {"nothing new", false, false, false},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        if (row.DescriptorsChanged) {
            state.Record.Dirty.Mark(ComputeDirty::DescriptorLoad);
        }
        const SRyssImages& images = state.Record.Images.Ryss;
        const SWrittenState written = WriteState(state.Record, row.Full, Pipeline::Compute);
        const int64_t flush = written.Find(MediaStateFlushCommand());
        EXPECT_EQ(flush >= 0, row.Flushed) << row.Name;
        if (row.Full) {
            EXPECT_LT(written.Find(images.StateBaseAddress), flush) << row.Name;
            EXPECT_LT(flush, written.Find(images.FrontEnd)) << row.Name;
        }
        if (row.DescriptorsChanged) {
            EXPECT_LT(flush, written.Find(images.DescriptorLoad)) << row.Name;
        }
    }
}

// Every write of all state ends in a fence write, which waits for the streamer where a register that it reads changes.
// A delta goes without one unless it changes such a register, a programmable stage, its constants or a pointer, or
// a patch topology filters the draws where the adapter asks for it. The compute pipeline's delta has one where its
// front end or its descriptors change.
TEST(RyssStateCommands, AWriteOfTheStateEndsInAFenceWriteWhereItChangesWhatTheDrawsRead)
{
    using Mark = std::function<void(SWelkStateProcessorContext&)>;
    const Mark nothing = [](SWelkStateProcessorContext&) {};
    // With a change that would go without.
    const Mark patches = [](SWelkStateProcessorContext& record) {
        record.Derived.PatchTopology = PatchListTopology(3);
        record.Dirty.Mark(ImageDirty::Clip);
    };
    struct SCase {
        const char* Name;
        bool Full;
        Pipeline Pipe;
        Mark Change;
        std::vector<Workaround> Workarounds;
        std::optional<FlushFlags> Expected;
    };
    constexpr auto kNone = std::nullopt;
    constexpr FlushFlags kStall = Flush::StreamerStall;
    const auto mark = [](auto bit) -> Mark {
        return [bit](SWelkStateProcessorContext& record) { record.Dirty.Mark(bit); };
    };
    const SCase cases[] = {
        {"all state", true, Pipeline::Render, nothing, {}, 0},
        {"all state with a new tiling register", true, Pipeline::Render, mark(ImageDirty::TilingRegister), {}, kStall},
        {"nothing new", false, Pipeline::Render, nothing, {}, kNone},
        {"a new clip command", false, Pipeline::Render, mark(ImageDirty::Clip), {}, kNone},
        {"a new pixel stage", false, Pipeline::Render, mark(ImageDirty::PixelStage), {}, 0},
        {"new vertex constants", false, Pipeline::Render, mark(ImageDirty::VertexConstants), {}, 0},
        {"new domain constants", false, Pipeline::Render, mark(BufferImageDirty::DomainConstants), {}, 0},
        {"a new scissor pointer", false, Pipeline::Render, mark(ImageDirty::ScissorPointer), {}, 0},
        {"new pixel samplers", false, Pipeline::Render, mark(ImageDirty::PixelSamplerPointer), {}, 0},
        {"a new tiling register", false, Pipeline::Render, mark(ImageDirty::TilingRegister), {}, kStall},
        {"a new cache partition", false, Pipeline::Render, mark(PipelineDirty::CacheConfiguration), {}, kStall},
        {"a new captured offset", false, Pipeline::Render, mark(Nth(BufferImageDirty::OffsetCaptures, 3)), {}, kStall},
        {"a hull enable that no register holds",
         false,
         Pipeline::Render,
         mark(ImageDirty::HullEnableRegister),
         {},
         kNone},
        {"a new hull enable register",
         false,
         Pipeline::Render,
         mark(ImageDirty::HullEnableRegister),
         {Workaround::HullEnableRegister},
         kStall},
        {"a new stage enable register",
         false,
         Pipeline::Render,
         mark(PipelineDirty::StageEnableRegister),
         {Workaround::CacheMaintenanceAtBatchEnd},
         kStall},
        {"filtered patches", false, Pipeline::Render, patches, {}, kNone},
        {"filtered patches where the adapter fences them",
         false,
         Pipeline::Render,
         patches,
         {Workaround::FenceStateChangesWithPatchTopology},
         0},
        {"all compute state", true, Pipeline::Compute, nothing, {}, 0},
        {"no new compute state", false, Pipeline::Compute, nothing, {}, kNone},
        {"new descriptors", false, Pipeline::Compute, mark(ComputeDirty::DescriptorLoad), {}, 0},
        {"a new front end", false, Pipeline::Compute, mark(ComputeDirty::FrontEnd), {}, 0},
        {"only a media-state flush", false, Pipeline::Compute, mark(ComputeDirty::StateFlush), {}, kNone},
        {"a new compute cache partition",
         false,
         Pipeline::Compute,
         mark(PipelineDirty::CacheConfiguration),
         {},
         kStall},
        {"a tiling register, which dispatches do not read",
         false,
         Pipeline::Compute,
         mark(ImageDirty::TilingRegister),
         {},
         kNone},
    };
    ::Test::SDeviceRig rig("ryss0");
    ::Test::CBareContext context(rig);
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        for (Workaround workaround : row.Workarounds) {
            state.Adapter.Set(workaround);
        }
        row.Change(state.Record);
        SShadowState shadow;
        const CStateCommandWriter writer(state.Record, shadow, context.GetCommandProcessor());
        const std::optional<FlushFlags> closing =
            row.Pipe == Pipeline::Compute ? writer.GetComputeClosingWrite(row.Full) : writer.GetClosingWrite(row.Full);
        EXPECT_EQ(closing, row.Expected) << row.Name;
    }
}

// Every Welk write of all state ends in a fence write, which waits for the streamer where a register that it reads
// changes. A delta goes without one unless it changes a programmable stage, its constants, a pointer or a register.
TEST(WelkStateCommands, AWriteOfTheStateEndsInAFenceWriteWhereItChangesWhatTheDrawsRead)
{
    struct SCase {
        const char* Name;
        bool Full;
        std::vector<ImageDirty> Marked;
        std::vector<Workaround> Workarounds;
        std::optional<FlushFlags> Expected;
    };
    constexpr auto kNone = std::nullopt;
    constexpr FlushFlags kStall = Flush::StreamerStall;
    const SCase cases[] = {
        {"all state", true, {}, {}, 0},
        {"all state with a new tiling register", true, {ImageDirty::TilingRegister}, {}, kStall},
        {"nothing new", false, {}, {}, kNone},
        {"a new clip command", false, {ImageDirty::Clip}, {}, kNone},
        {"new setup", false, {ImageDirty::WelkSetup}, {}, kNone},
        {"a new stencil buffer", false, {ImageDirty::StencilBuffer}, {}, kNone},
        {"a new partition", false, {ImageDirty::WelkUrb}, {}, kNone},
        {"a new vertex stage", false, {ImageDirty::VertexStage}, {}, 0},
        {"new geometry constants", false, {ImageDirty::GeometryConstants}, {}, 0},
        {"a new pixel dispatch", false, {ImageDirty::PixelDispatch}, {}, 0},
        {"new pixel constants", false, {ImageDirty::PixelConstants}, {}, 0},
        {"new output-merger pointers", false, {ImageDirty::WelkOutputMergerPointers}, {}, 0},
        {"a new scissor pointer", false, {ImageDirty::ScissorPointer, ImageDirty::Clip}, {}, 0},
        {"new binding tables", false, {ImageDirty::WelkBindingTablePointers}, {}, 0},
        {"a new tiling register", false, {ImageDirty::TilingRegister}, {}, kStall},
        {"a sampler register that no adapter reads", false, {ImageDirty::WelkSamplerRegister}, {}, 0},
        {"a new sampler register",
         false,
         {ImageDirty::WelkSamplerRegister},
         {Workaround::AnnounceMultisampledTextures},
         kStall},
        {"an attribute count that no register holds", false, {ImageDirty::WelkManyAttributes}, {}, 0},
        {"a new attribute count register",
         false,
         {ImageDirty::WelkManyAttributes},
         {Workaround::AttributeCountRegister},
         kStall},
        {"a depth format switch", false, {ImageDirty::WelkDepthFormat}, {}, 0},
        {"a depth format switch that waits",
         false,
         {ImageDirty::WelkDepthFormat},
         {Workaround::StallOnInterleavedStencilSwitch},
         kStall},
    };
    ::Test::SDeviceRig rig("welk");
    ::Test::CBareContext context(rig);
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        for (Workaround workaround : row.Workarounds) {
            state.Adapter.Set(workaround);
        }
        for (ImageDirty bit : row.Marked) {
            state.Record.Dirty.Mark(bit);
        }
        SShadowState shadow;
        const CStateCommandWriter writer(state.Record, shadow, context.GetCommandProcessor());
        EXPECT_EQ(writer.GetClosingWrite(row.Full), row.Expected) << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
