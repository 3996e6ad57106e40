#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/state/emission/depth_buffer_builder.h"
#include "orrin3d/state/emission/stage_builders.h"
#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/state/record/redundancy_filter.h"
#include "orrin3d/transport/command_processor.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace Orrin3D {
namespace {

using Platform::Workaround;

struct SNotedPipeControl {
    uint32_t Offset;
    FlushFlags Flags;
};

// Notes where each pipe control begins and what it waits for.
template <typename Base>
class CNotingCommandProcessor : public Base {
public:
    using Base::Base;

    void WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags, const SPostSync& postSync) override
    {
        PipeControls.push_back({writer.BytesWritten(), flags});
        Base::WritePipeControlToAllocation(writer, flags, postSync);
    }

    std::vector<SNotedPipeControl> PipeControls;
};

// The state commands of a record as one write puts them into a batch.
struct SWrittenState {
    std::vector<uint32_t> Words;
    std::vector<SNotedPipeControl> PipeControls;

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

template <typename Processor>
SWrittenState WriteStateWith(const char* profile, SWelkStateProcessorContext& record, SShadowState& shadow, bool full,
                             Pipeline pipeline)
{
    ::Test::SDeviceRig rig(profile);
    ::Test::CBareContext context(rig);
    const auto commands = Plinth::MakeRef<CNotingCommandProcessor<Processor>>(context);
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

// Into `shadow`, with the command processor of the record's generation.
SWrittenState WriteState(SWelkStateProcessorContext& record, SShadowState& shadow, bool full,
                         Pipeline pipeline = Pipeline::Render)
{
    if (record.Environment->IsRyss()) {
        return WriteStateWith<CRyssCommandProcessor>("ryss0", record, shadow, full, pipeline);
    }
    return WriteStateWith<CWelkCommandProcessor>("welk", record, shadow, full, pipeline);
}

SWrittenState WriteState(SWelkStateProcessorContext& record, bool full, Pipeline pipeline = Pipeline::Render)
{
    SShadowState shadow;
    return WriteState(record, shadow, full, pipeline);
}

constexpr auto kPixel = static_cast<uint32_t>(PipelinePosition::Pixel);

// All Ryss state: the pixel stage's share of pushed constants is waited for, and the hull stage's enable goes to its
// register on every adapter; where the adapter asks, depth stalls bracket the flush before the depth buffers and
// follow the pixel stage's pointers. The size that the write reported is what it wrote.
TEST(RyssStateCommands, AFullWriteWaitsWhereTheAdapterNeedsIt)
{
    struct SCase {
        const char* Name;
        std::vector<Workaround> Workarounds;
        bool AroundDepth, AfterPixel, HullRegister;
    };
    const SCase cases[] = {
        {"no workaround", {}, false, false, true},
        {"around the depth buffers", {Workaround::DepthStallAroundDepthBufferChange}, true, false, true},
        {"after the pixel state", {Workaround::DepthStallAfterPixelStateChange}, false, true, true},
        {"a wait around the hull enable register", {Workaround::HullEnableRegister}, false, false, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss, row.Workarounds);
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
        std::optional<PipelineDirty> PipelineChange; // which the front end follows
        bool FrontEnd;
    };
    const SCase cases[] = {
        {"all state", true, false, true, {}, true},
        {"new descriptors", false, true, true, {}, false},
        {"nothing new", false, false, false, {}, false},
        {"a new pipeline", false, false, false, PipelineDirty::PipelineSelect, true},
        {"a new state base", false, false, false, PipelineDirty::StateBaseAddress, true},
        {"a new cache configuration", false, false, false, PipelineDirty::CacheConfiguration, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        if (row.DescriptorsChanged) {
            state.Record.Dirty.Mark(ComputeDirty::DescriptorLoad);
        }
        if (row.PipelineChange) {
            state.Record.Dirty.Mark(*row.PipelineChange);
        }
        const SRyssImages& images = state.Record.Images.Ryss;
        const SWrittenState written = WriteState(state.Record, row.Full, Pipeline::Compute);
        const int64_t flush = written.Find(MediaStateFlushCommand());
        EXPECT_EQ(flush >= 0, row.Flushed) << row.Name;
        EXPECT_EQ(written.Find(images.FrontEnd) >= 0, row.FrontEnd) << row.Name;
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
        SCleanRecord state(kRyss, row.Workarounds);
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
        SCleanRecord state(kWelk, row.Workarounds);
        for (ImageDirty bit : row.Marked) {
            state.Record.Dirty.Mark(bit);
        }
        SShadowState shadow;
        const CStateCommandWriter writer(state.Record, shadow, context.GetCommandProcessor());
        EXPECT_EQ(writer.GetClosingWrite(row.Full), row.Expected) << row.Name;
    }
}

// Where the adapter has them, Welk tells the hardware whether its depth buffer interleaves the stencil, after the line
// coverage and before the depth buffer, and whether more than 16 attributes reach the pixel stage, right between the
// clip and the setup commands. All state writes both; a delta the one whose value differs from what was last
// written, and waits for the streamer for it. The size of each write counts them exactly.
TEST(WelkStateCommands, TheModeRegistersFollowTheDepthFormatAndTheAttributeCount)
{
    struct SState {
        DriverFormat Depth; // None binds no depth view.
        uint32_t Attributes;
    };
    struct SCase {
        const char* Name;
        bool AdapterHasRegisters;
        SState Written;           // What the last write of all state held.
        std::vector<SState> Then; // Built one after the other before the write.
        bool Full;
        std::optional<uint32_t> DepthMode, AttributeMode;
    };
    constexpr auto kNone = std::nullopt;
    constexpr DriverFormat kNoDepth = DriverFormat::None;
    constexpr DriverFormat kInterleaved = DriverFormat::D24_UNORM_S8_UINT;
    constexpr DriverFormat kSeparate = DriverFormat::R32_FLOAT;
    const SCase cases[] = {
        {"all state where the adapter has neither", false, {kNoDepth, 1}, {{kInterleaved, 17}}, true, kNone, kNone},
        {"all state with interleaved stencil and many attributes",
         true,
         {kNoDepth, 1},
         {{kInterleaved, 17}},
         true,
         0x80008,
         0x30002},
        {"all state with depth alone and 16 attributes",
         true,
         {kNoDepth, 1},
         {{kSeparate, 16}},
         true,
         0x80000,
         0x30001},
        {"a switch to interleaved stencil", true, {kNoDepth, 1}, {{kInterleaved, 1}}, false, 0x80008, kNone},
        {"a switch from interleaved stencil", true, {kInterleaved, 1}, {{kSeparate, 1}}, false, 0x80000, kNone},
        {"a depth format without stencil", true, {kNoDepth, 1}, {{kSeparate, 1}}, false, kNone, kNone},
        {"a switch there and back", true, {kNoDepth, 1}, {{kInterleaved, 1}, {kSeparate, 1}}, false, kNone, kNone},
        {"interleaved stencil where the adapter has no register",
         false,
         {kNoDepth, 1},
         {{kInterleaved, 1}},
         false,
         kNone,
         kNone},
        {"a 17th attribute", true, {kNoDepth, 16}, {{kNoDepth, 17}}, false, kNone, 0x30002},
        {"back to no attributes", true, {kNoDepth, 32}, {{kNoDepth, 0}}, false, kNone, 0x30001},
        {"attributes that stay at most 16", true, {kNoDepth, 3}, {{kNoDepth, 16}}, false, kNone, kNone},
        {"many attributes where the adapter has no register",
         false,
         {kNoDepth, 3},
         {{kNoDepth, 32}},
         false,
         kNone,
         kNone},
    };
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    const auto build = [&](SWelkStateProcessorContext& record, const SShadowState& shadow, const SState& state) {
        const auto view =
            MakeImageView(ResourceKind::Surface2D, {.Pitch = 256, .Tiling = Tiling::TileY}, {.Format = state.Depth});
        record.DepthStencil = state.Depth == kNoDepth ? nullptr : view.Get();
        ASSERT_EQ(BuildDepthBuffer(record, shadow.Images, context.GetResourceManager()), Status::Success);
        record.DepthStencil = nullptr;
        SKernelDescription kernel;
        kernel.Pixel.AttributeCount = state.Attributes;
        BuildSetupAttributes(record, &kernel);
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SCleanRecord state(kWelk);
        state.Adapter.Set(Workaround::StallOnInterleavedStencilSwitch, row.AdapterHasRegisters);
        state.Adapter.Set(Workaround::AttributeCountRegister, row.AdapterHasRegisters);
        SWelkStateProcessorContext& record = state.Record;
        SShadowState shadow;
        build(record, shadow, row.Written);
        WriteState(record, shadow, true);
        state.Clean();
        for (const SState& then : row.Then) {
            build(record, shadow, then);
        }
        FilterRedundantImages(record, shadow.Images);
        const bool changes = row.DepthMode || row.AttributeMode;
        if (!row.Full) {
            const std::optional<FlushFlags> closing =
                CStateCommandWriter(record, shadow, context.GetCommandProcessor()).GetClosingWrite(false);
            EXPECT_EQ(closing.value_or(0) == Flush::StreamerStall, changes) << "the closing write";
        }
        const SWrittenState written = WriteState(record, shadow, row.Full);
        const auto find = [&](Register target, std::optional<uint32_t> value) {
            const RegisterLoadImmediateCommand command(target, value.value_or(0));
            const auto& words = command.Words();
            return value ? written.Find({words[0], words[1], words[2]}) : written.Find({words[0], words[1]});
        };
        const SWelkImages& images = record.Images.Welk;

        const int64_t depthMode = find(Register::WelkDepthStencilMode, row.DepthMode);
        EXPECT_EQ(depthMode >= 0, row.DepthMode.has_value()) << "the depth-stencil mode";
        if (row.DepthMode) {
            EXPECT_LT(depthMode, written.Find(images.DepthBuffer));
            if (row.Full) {
                EXPECT_LT(written.Find(images.ClearParameters), depthMode);
            }
        }
        const int64_t attributeMode = find(Register::WelkAttributeMode, row.AttributeMode);
        EXPECT_EQ(attributeMode >= 0, row.AttributeMode.has_value()) << "the attribute mode";
        if (row.AttributeMode) {
            EXPECT_EQ(attributeMode + RegisterLoadImmediateCommand::kSize, written.Find(images.Setup));
            if (row.Full) {
                EXPECT_EQ(written.Find(record.Images.Clip) + ClipCommand::kSize, attributeMode);
            }
        }
        // A switch there and back still waits, as it asked to on the way there; so does an attribute count that
        // crosses 16 on its way, with or without a register that holds it.
        bool crosses = false;
        uint32_t attributes = row.Written.Attributes;
        for (const SState& then : row.Then) {
            crosses |= (attributes <= 16) != (then.Attributes <= 16);
            attributes = then.Attributes;
        }
        if (!row.Full && (changes || crosses || row.Then.size() == 1)) {
            EXPECT_EQ(!written.PipeControls.empty() && (written.PipeControls.front().Flags & Flush::StreamerStall) != 0,
                      changes || crosses)
                << "the flush before the state";
        }
    }
}

// A write of all Welk state begins with a flush that waits for the streamer, and sets the target tiling right after the
// state base, followed by the sampler's mode where the adapter has that register; a delta waits only when asked to.
TEST(WelkStateCommands, AWriteOfAllStateWaitsForTheStreamerAndSetsTheRegistersAfterTheStateBase)
{
    for (const bool hasSamplerRegister : {false, true}) {
        SCOPED_TRACE(hasSamplerRegister);
        SCleanRecord state(kWelk);
        state.Adapter.Set(Workaround::AnnounceMultisampledTextures, hasSamplerRegister);
        const SWelkImages& images = state.Record.Images.Welk;
        const SWrittenState written = WriteState(state.Record, true);

        ASSERT_FALSE(written.PipeControls.empty());
        EXPECT_EQ(written.PipeControls.front().Offset, 0u);
        EXPECT_NE(written.PipeControls.front().Flags & Flush::StreamerStall, 0u);
        const auto find = [&](Register target) {
            return written.Find({RegisterLoadImmediateCommand(target, 0).Words()[0], static_cast<uint32_t>(target)});
        };
        const int64_t stateBase = written.Find(images.StateBaseAddress);
        ASSERT_GT(stateBase, 0);
        const int64_t tiling = find(Register::WelkTargetTiling);
        EXPECT_EQ(tiling, stateBase + StateBaseAddressCommand::kSize);
        const int64_t samplerMode = find(Register::WelkSamplerMode);
        EXPECT_EQ(samplerMode, hasSamplerRegister ? tiling + RegisterLoadImmediateCommand::kSize : -1);

        state.Clean();
        state.Record.Dirty.Mark(PipelineDirty::Flush);
        const SWrittenState delta = WriteState(state.Record, false);
        ASSERT_EQ(delta.PipeControls.size(), 1u);
        EXPECT_EQ(delta.PipeControls.front().Flags & Flush::StreamerStall, 0u);
    }
}

// A new Welk depth buffer brings the clear parameters along, ahead of it, even when the clear value stays.
TEST(WelkStateCommands, ANewDepthBufferBringsTheClearParameters)
{
    SCleanRecord state(kWelk);
    state.Record.Dirty.Mark(ImageDirty::DepthBuffer);
    const SWelkImages& images = state.Record.Images.Welk;
    const SWrittenState written = WriteState(state.Record, false);
    const int64_t clear = written.Find(images.ClearParameters);
    ASSERT_GE(clear, 0);
    EXPECT_LT(clear, written.Find(images.DepthBuffer));
}

// The vertex elements go out as many as the vertex stage reads, in a command of that length, and not at all while
// none has been built.
// A command's tag travels in its image, and the writer copies what it wrote into the shadow image by image, so the
// shadow holds the allocations last written beside their commands.
TEST(StateCommands, TheShadowHoldsTheTagsLastWritten)
{
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        SCleanRecord state(generation);
        RangeTag& tag = state.Record.Images.IndexBuffer.Tag;
        tag.Set(RangeTag::AllocationIndex, 7);
        tag.Set(RangeTag::Size, 0x100);
        tag.Set(RangeTag::Offset, 0x40);
        SShadowState shadow;
        WriteState(state.Record, shadow, true);
        EXPECT_EQ(shadow.Images.IndexBuffer.Tag, tag) << (generation == kWelk ? "welk" : "ryss");
    }
}

TEST(StateCommands, TheVertexElementCommandCarriesTheBuiltElements)
{
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        for (const uint32_t count : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << (generation == kWelk ? "welk " : "ryss ") << count);
            SCleanRecord state(generation);
            SWelkStateProcessorContext& record = state.Record;
            record.Derived.VertexElementCount = count;
            for (uint32_t element = 0; element < count; ++element) {
                record.Images.VertexElements[element].Set(VertexElementEntry::Valid, true);
                record.Images.VertexElements[element].Set(VertexElementEntry::Offset, 4 * element + 4);
            }
            record.Dirty.Mark(ImageDirty::VertexElements);
            const SWrittenState written = WriteState(record, false);
            if (count == 0) {
                EXPECT_TRUE(written.Words.empty());
                continue;
            }
            ASSERT_EQ(written.Words.size(), 1 + 2 * count);
            EXPECT_EQ(written.Words[0], PipelinedStateHeader(0x09, 1 + 2 * count));
            for (uint32_t element = 0; element < count; ++element) {
                EXPECT_EQ(written.Words[1 + 2 * element], record.Images.VertexElements[element].Words()[0]);
            }
        }
    }
}

// A Ryss delta brings the pixel constants with a new share of the pushed constants, and the stream-output state with
// a new declaration, buffer or write offset; a saved offset alone does not touch the state.
TEST(RyssStateCommands, ConstantsAndStreamOutputStateFollowWhatTheyDependOn)
{
    struct SCase {
        const char* Name;
        std::optional<ImageDirty> Image;
        std::optional<BufferImageDirty> Buffer;
        bool PixelConstants, StreamOutputState;
    };
    const SCase cases[] = {
        {"a new pixel share", {}, Nth(BufferImageDirty::PushConstantAllocations, kPixel), true, false},
        {"new pixel constants", ImageDirty::PixelConstants, {}, true, false},
        {"a new declaration", ImageDirty::StreamOutputDeclaration, {}, false, true},
        {"a new buffer", {}, Nth(BufferImageDirty::StreamOutputBuffers, 2), false, true},
        {"an offset from the target", {}, Nth(BufferImageDirty::OffsetsFromTarget, 1), false, true},
        {"an explicit offset", {}, Nth(BufferImageDirty::ExplicitOffsets, 3), false, true},
        {"an offset loaded", {}, BufferImageDirty::OffsetLoads, false, true},
        {"an offset saved", {}, Nth(BufferImageDirty::OffsetCaptures, 1), false, false},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SCleanRecord state(kRyss);
        if (row.Image) {
            state.Record.Dirty.Mark(*row.Image);
        }
        if (row.Buffer) {
            state.Record.Dirty.Mark(*row.Buffer);
        }
        const SRyssImages& images = state.Record.Images.Ryss;
        const SWrittenState written = WriteState(state.Record, false);
        const int64_t constants = written.Find(images.Constants[2]);
        EXPECT_EQ(constants >= 0, row.PixelConstants);
        if (row.Buffer && row.PixelConstants) {
            EXPECT_LT(written.Find(images.PushConstantAllocations[kPixel]), constants);
        }
        EXPECT_EQ(written.Find(images.StreamOutputState) >= 0, row.StreamOutputState);
    }
}

// Ryss writes the text filter with every write of all state, not only the first, and its first flush waits for the
// streamer where the adapter changes the depth buffers only then.
TEST(RyssStateCommands, EveryWriteOfAllStateHasTheTextFilter)
{
    for (const bool stallsForDepth : {false, true}) {
        SCOPED_TRACE(stallsForDepth);
        SCleanRecord state(kRyss);
        state.Adapter.Set(Workaround::StallOnDepthBufferChange, stallsForDepth);
        const uint32_t textFilter = state.Record.Images.TextFilter.Words()[0];
        for (uint32_t write = 0; write < 2; ++write) {
            const SWrittenState written = WriteState(state.Record, true);
            EXPECT_EQ(std::ranges::count(written.Words, textFilter), 1) << write;
            ASSERT_FALSE(written.PipeControls.empty());
            EXPECT_EQ((written.PipeControls.front().Flags & Flush::StreamerStall) != 0, stallsForDepth);
        }
    }
}

// Where the adapter asks for it, every write of the Welk URB division is preceded by a division of 24 vertex entries of
// one row and none for the geometry stage, and a draw of no points that makes it take effect; the shadow keeps the
// division that was asked for.
TEST(WelkStateCommands, ANewUrbDivisionFollowsAMinimalOneAndAnEmptyDrawWhereTheAdapterAsks)
{
    constexpr uint32_t kUrbHeader = 0x78050001;
    constexpr uint32_t kMinimalUrb[] = {kUrbHeader, 24, 0};
    constexpr uint32_t kEmptyDraw[] = {0x7B000404, 0, 0, 0, 0, 0, 0};
    struct SCase {
        const char* Name;
        bool HasWorkaround;
        bool Full;
        bool UrbMarked;
        bool Expected;
    };
    const SCase cases[] = {
        {"all state", true, true, false, true},
        {"a new division", true, false, true, true},
        {"a delta without a new division", true, false, false, false},
        {"all state where the adapter does not ask", false, true, false, false},
        {"a new division where the adapter does not ask", false, false, true, false},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SCleanRecord state(kWelk);
        state.Adapter.Set(Workaround::EmptyDrawBeforeUrbChange, row.HasWorkaround);
        WelkUrbCommand& urb = state.Record.Images.Welk.Urb;
        urb.Set(urb.VertexEntries, 64);
        urb.Set(urb.VertexSizeMinusOne, 3);
        urb.Set(urb.GeometryEntries, 8);
        urb.Set(urb.GeometrySizeMinusOne, 1);
        if (row.UrbMarked) {
            state.Record.Dirty.Mark(ImageDirty::WelkUrb);
        }
        SShadowState shadow;
        const SWrittenState written = WriteState(state.Record, shadow, row.Full);

        const auto find = [&](std::span<const uint32_t> words) {
            const auto found = std::ranges::search(written.Words, words);
            return found.empty() ? -1 : 4 * (found.begin() - written.Words.begin());
        };
        const int64_t minimal = find(kMinimalUrb);
        const int64_t draw = find(kEmptyDraw);
        const int64_t requested = find(urb.Words());
        ASSERT_EQ(requested >= 0, row.Full || row.UrbMarked);
        EXPECT_EQ(minimal >= 0, row.Expected);
        EXPECT_EQ(draw >= 0, row.Expected);
        if (row.Expected) {
            EXPECT_EQ(minimal + 12, draw);
            EXPECT_EQ(draw + 28, requested);
        }
        EXPECT_EQ(std::ranges::count(written.Words, kUrbHeader), row.Expected ? 2 : requested >= 0 ? 1 : 0);
        if (requested >= 0) {
            EXPECT_EQ(shadow.Images.Welk.Urb.Words(), urb.Words());
        }
    }
}

// Where the adapter asks for it, new pixel-stage constants bring the pixel dispatch command along, once and before
// them.
TEST(WelkStateCommands, NewPixelConstantsBringThePixelDispatchWhereTheAdapterAsks)
{
    constexpr uint32_t kDispatchHeader = 0x78140007;
    struct SCase {
        const char* Name;
        bool HasWorkaround;
        std::vector<ImageDirty> Marked;
        bool Dispatch, Constants;
    };
    const SCase cases[] = {
        {"new constants", true, {ImageDirty::PixelConstants}, true, true},
        {"new constants and a new dispatch", true, {ImageDirty::PixelConstants, ImageDirty::PixelDispatch}, true, true},
        {"a new dispatch alone", true, {ImageDirty::PixelDispatch}, true, false},
        {"new vertex constants", true, {ImageDirty::VertexConstants}, false, false},
        {"new constants where the adapter does not ask", false, {ImageDirty::PixelConstants}, false, true},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SCleanRecord state(kWelk);
        state.Adapter.Set(Workaround::PixelDispatchWithPixelConstants, row.HasWorkaround);
        for (ImageDirty bit : row.Marked) {
            state.Record.Dirty.Mark(bit);
        }
        const uint32_t kPixelConstantsHeader = state.Record.Images.Welk.Constants[2].Words()[0];
        const SWrittenState written = WriteState(state.Record, false);
        EXPECT_EQ(std::ranges::count(written.Words, kDispatchHeader), row.Dispatch ? 1 : 0);
        EXPECT_EQ(std::ranges::count(written.Words, kPixelConstantsHeader), row.Constants ? 1 : 0);
        if (row.Dispatch && row.Constants) {
            EXPECT_LT(written.Find({kDispatchHeader}), written.Find({kPixelConstantsHeader}));
        }
    }
}

} // namespace
} // namespace Orrin3D
