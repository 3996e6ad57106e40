#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/state/emission/state_commands.h"
#include "orrin3d/transport/command_processor.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"

#include <algorithm>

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

} // namespace
} // namespace Orrin3D
