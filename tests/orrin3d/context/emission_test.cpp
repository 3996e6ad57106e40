#include "host/gpu/snapshot.h"
#include "host/kernel/graphics_processor.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "tests/orrin3d/context/context_rig.h"

#include <functional>
#include <random>
#include <span>

namespace {

using namespace Orrin3D;
using namespace Test;
using Host::Gpu::Snapshot;

// Writes the state that a draw needs and the draw behind it, as the device does, and checks that the state fills its
// reservation exactly.
Status DrawWithState(CContext& context)
{
    CPublicStateProcessor& state = context.GetStateProcessor();
    CPublicPrimitiveProcessor& primitives = context.GetPrimitiveProcessor();
    RETURN_IF_FAILED(state.EmitDirtyState());
    state.FilterRedundantState();
    const uint32_t stateSize = state.GetDeltaStateCommandSize();
    return context.GetTransport().WriteCommands(stateSize + primitives.GetDrawSize(), [&](CCommandWriter& writer) {
        state.EmitDeltaState(writer);
        EXPECT_EQ(writer.BytesWritten(), stateSize);
        primitives.EmitDraw(writer);
        EXPECT_EQ(writer.BytesLeft(), 0u);
        return Status::Success;
    });
}

// A context over the model of the processor, which checks every batch and tracks state but draws nothing.
struct SModelContext {
    SModelContext(const char* profile, StateProcessorFactory factory, uint32_t allocationBudget = 0) : Rig(profile)
    {
        if (allocationBudget != 0) {
            Rig.Adapter.AllocationBudgets[0].Set(allocationBudget);
            Rig.Adapter.AllocationBudgets[1].Set(allocationBudget);
        }
        Processor.Options.RunsWork = false;
        EXPECT_OK(CContext::Create(*Rig.Device, Rig.Adapter, ContextKind::Immediate, factory, Context));
        Context->GetPrimitiveProcessor().SetParameters({false, 3, 0, 1, 0, 0});
    }

    CPublicStateProcessor& State() const { return Context->GetStateProcessor(); }

    SDeviceRig Rig;
    Host::CGraphicsProcessor Processor{Rig.Kernel};
    Plinth::CRef<CContext> Context;
};

// What the changes bind: a buffer, and depth views of one surface, of a format with stencil and of one without.
struct SObjects {
    CResource& Buffer;
    std::span<const Plinth::CRef<CSurfaceState>> DepthViews;
};

// One change of state, chosen by the generator.
using Change = void (*)(CPublicStateProcessor&, std::mt19937&, const SObjects& objects);

uint32_t Pick(std::mt19937& random, uint32_t count)
{
    return std::uniform_int_distribution<uint32_t>(0, count - 1)(random);
}

constexpr Change kChanges[] = {
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        const auto x = static_cast<int32_t>(Pick(random, 64)) - 16;
        state.Viewports().SetViewport(Pick(random, 2), {x, 3, Pick(random, 300), 200, 0.0f, 1.0f});
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.Viewports().SetScissorRect(0, {2, 2 + static_cast<int32_t>(Pick(random, 100)), 5, 90});
        state.Viewports().SetScissorEnable(Pick(random, 2) != 0);
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.Rasterizer().SetCullMode(static_cast<CullMode>(Pick(random, 3) + 1));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.Rasterizer().SetDepthBias(static_cast<float>(Pick(random, 4)));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.OutputMerger().SetBlendEnable(Pick(random, 8), Pick(random, 2) != 0);
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.OutputMerger().SetBlendConstant({0.25f * static_cast<float>(Pick(random, 4)), 0, 1, 1});
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.OutputMerger().SetStencilReference(StencilFace::Front, Pick(random, 256));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.OutputMerger().SetDepthTestEnable(Pick(random, 2) != 0);
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.OutputMerger().SetSampleMask(Pick(random, 16));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects&) {
        state.InputAssembler().SetPrimitiveTopology(static_cast<PrimitiveTopology>(Pick(random, 5) + 1));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects& objects) {
        const uint32_t slot = Pick(random, 3);
        state.InputAssembler().SetVertexBufferResource(slot, Pick(random, 3) != 0 ? &objects.Buffer : nullptr);
        state.InputAssembler().SetVertexBufferStride(slot, 4 * Pick(random, 8));
        state.InputAssembler().SetVertexBufferOffset(slot, 16 * Pick(random, 4));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects& objects) {
        state.InputAssembler().SetIndexBuffer(Pick(random, 2) != 0 ? &objects.Buffer : nullptr);
        state.InputAssembler().SetIndexFormat(Pick(random, 2) != 0 ? DriverFormat::R16_UINT : DriverFormat::R32_UINT);
        state.InputAssembler().SetIndexBufferOffset(4 * Pick(random, 4));
    },
    [](CPublicStateProcessor& state, std::mt19937& random, const SObjects& objects) {
        const uint32_t choice = Pick(random, static_cast<uint32_t>(objects.DepthViews.size()) + 1);
        state.Bindings().SetDepthStencilView(choice < objects.DepthViews.size() ? objects.DepthViews[choice].Get()
                                                                                : nullptr);
    },
};

// A depth surface and its views, acquired unless asked not to; on Ryss the stencil view brings a stencil surface of its
// own, and on Welk a hierarchical depth surface, with which the stencil moves into a surface of its own too.
std::vector<Plinth::CRef<CSurfaceState>> MakeDepthViews(CContext& context, bool acquired = true)
{
    Plinth::CRef<CSurfaceResource> surface;
    EXPECT_OK(CPrivate2DResource::Create(context.GetResourceManager(),
                                         {.Use = PrivateSurfaceUse::Color,
                                          .Width = 64,
                                          .Height = 32,
                                          .BitsPerElement = 32,
                                          .Usage = Binding::DepthStencil,
                                          .Tiling = Tiling::TileY},
                                         surface));
    std::vector<Plinth::CRef<CSurfaceState>> views;
    for (const DriverFormat format : {DriverFormat::D24_UNORM_S8_UINT, DriverFormat::R32_FLOAT}) {
        const SImageViewDescription description = {.Format = format, .Range = {.Width = 64, .Height = 32}};
        Plinth::CRef<CSurfaceState> view;
        EXPECT_OK(CSurface2DState::Create(description, surface.Get(), view));
        views.push_back(acquired ? context.GetStateProcessor().AcquireResourceView(view.Get()) : view);
        EXPECT_TRUE(views.back());
    }
    return views;
}

// What makes a context start new batches more often than it would.
struct SPressure {
    const char* Name;
    bool FlushEveryDraw = false;
    bool FlushEveryChange = false;
    uint32_t AllocationBudget = 0; // Bytes; 0 keeps the adapter's.
};

struct SRun {
    std::vector<Snapshot> Snapshots; // The state that the model holds at each draw.
    uint64_t Batches = 0;
};

// A seeded sequence of changes and draws.
SRun RunSequence(const char* profile, uint32_t seed, const SPressure& pressure)
{
    SModelContext model(profile, CreateStateProcessor, pressure.AllocationBudget);
    std::vector<Snapshot> snapshots;
    model.Processor.Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand& work) {
        snapshots.push_back(Host::Gpu::TakeSnapshot(held, work));
    };
    CContext& context = *model.Context;
    std::vector<Plinth::CRef<CPrivateResource>> buffers;
    for (int index = 0; index < 8; ++index) {
        buffers.push_back(MakeBuffer(context));
        buffers.back()->Unlock();
    }

    std::vector<Plinth::CRef<CSurfaceState>> depthViews = MakeDepthViews(context);

    std::mt19937 random(seed);
    for (int draw = 0; draw < 24; ++draw) {
        for (uint32_t count = Pick(random, 4); count != 0; --count) {
            CResource& buffer = *buffers[Pick(random, static_cast<uint32_t>(buffers.size()))];
            kChanges[Pick(random, std::size(kChanges))](model.State(), random, {buffer, depthViews});
            if (pressure.FlushEveryChange) {
                FlushBatch(context);
            }
        }
        Retry(context, [&] { return DrawWithState(context); });
        if (pressure.FlushEveryDraw) {
            FlushBatch(context);
        }
    }
    FlushBatch(context);
    model.State().Bindings().SetDepthStencilView(nullptr);
    // As the device gives back its views, which lets the depth records give back theirs.
    for (Plinth::CRef<CSurfaceState>& view : depthViews) {
        model.State().ReleaseResourceView(std::move(view));
    }
    return {snapshots, model.Processor.Counts.Batches};
}

// Full emission happens in every new batch; a delta in a batch that has state already. Each sequence must end, and
// must leave the model with the same state at every draw however its batches were cut.
void ExpectSameState(const SRun& run, const SRun& full, const char* name, uint32_t seed)
{
    ASSERT_EQ(run.Snapshots.size(), full.Snapshots.size()) << name << ", seed " << seed;
    for (size_t draw = 0; draw < full.Snapshots.size(); ++draw) {
        for (const auto& [part, words] : full.Snapshots[draw]) {
            const auto found = run.Snapshots[draw].find(part);
            EXPECT_EQ(found != run.Snapshots[draw].end() ? found->second : std::vector<uint32_t>{}, words)
                << name << ", seed " << seed << ", draw " << draw << ": " << part;
        }
    }
}

class Emission : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, Emission, testing::Values("welk", "ryss0"));

TEST_P(Emission, EveryWayOfCuttingBatchesLeavesTheModelWithTheSameState)
{
    const SPressure kFull = {"a flush after every draw", true};
    const SPressure pressures[] = {
        {"a flush after every change", false, true},
        {"a low allocation budget", false, false, 3 * 4096},
    };
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const SRun full = RunSequence(GetParam(), seed, kFull);
        const SRun deltas = RunSequence(GetParam(), seed, {"deltas"});
        ASSERT_EQ(full.Snapshots.size(), 24u) << "seed " << seed;
        ExpectSameState(deltas, full, "deltas", seed);
        for (const SPressure& pressure : pressures) {
            const SRun cut = RunSequence(GetParam(), seed, pressure);
            EXPECT_GT(cut.Batches, deltas.Batches) << pressure.Name << ", seed " << seed;
            ExpectSameState(cut, full, pressure.Name, seed);
        }
    }
}

// The emission of either generation, with kernels that the test describes.
template <typename Processor>
struct CGivenKernelProcessor : Processor {
    static Status Create(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return CreateObject<CGivenKernelProcessor>(processor, context);
    }

    using Processor::Processor;
    Status Initialize() { return CPublicStateProcessor::Initialize(Plinth::MakeRef<CFixedKernelCache>()); }
};

Status CreateGivenKernelProcessor(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    return context.GetGeneration() == Platform::Generation::Welk
               ? CGivenKernelProcessor<CWelkStateProcessor>::Create(context, processor)
               : CGivenKernelProcessor<CRyssStateProcessor>::Create(context, processor);
}

// Each new binding table takes room in the state area at the end of the batch; once that is full, the caller must be
// told to flush, as it is for a full command buffer.
TEST_P(Emission, AFullStateAreaAsksForAFlush)
{
    SModelContext model(GetParam(), CreateGivenKernelProcessor);
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    static_cast<CFixedKernelCache&>(state.Cache()).Kernel.Bindings = {.EntryCount =
                                                                          CStateArea::kMaxBindingTableEntries};
    Plinth::CRef<CPixelShader> shader;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
    shader->DeclareResource(0, ResourceDimension::Buffer, ResourceReturnType::UInt);
    state.Bindings().SetPixelShader(shader.Get());
    const auto buffer = MakeBuffer(context);
    buffer->Unlock();
    std::vector<Plinth::CRef<CBufferState>> views;
    for (uint32_t offset = 0; offset < 150 * 16; offset += 16) {
        views.push_back(Plinth::MakeRef<CBufferState>(ResourceKind::Buffer, DriverFormat::R32_UINT, offset, 4u,
                                                      static_cast<CResource*>(buffer.Get())));
    }

    for (uint32_t draw = 0; draw < views.size(); ++draw) {
        static_cast<void>(state.Bindings().SetShaderResource(views[draw].Get(), ShaderStage::Pixel, 0));
        Status status = DrawWithState(context);
        if (HasAny(status, Status::NoCommandSpace)) {
            FlushBatch(context);
            status = DrawWithState(context);
        }
        ASSERT_EQ(status, Status::Success) << "draw " << draw;
    }
    FlushBatch(context);
    EXPECT_GT(model.Processor.Counts.Batches, 1u);
    EXPECT_EQ(model.Processor.Counts.Draws, views.size());
}

// After the contents of vertex buffers changed behind the fetcher, the first entry rebuilt with them tells it to drop
// its cache, and the entries rebuilt later do not.
TEST_P(Emission, TheFirstVertexBufferEntryAfterAnInvalidationDropsTheFetchCache)
{
    SModelContext model(GetParam(), CreateStateProcessor);
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    const auto buffer = MakeBuffer(context);
    buffer->Unlock();
    for (const uint32_t slot : {1u, 3u}) {
        state.InputAssembler().SetVertexBufferResource(slot, buffer.Get());
        state.InputAssembler().SetVertexBufferStride(slot, 16);
    }
    state.Viewports().SetViewport(0, {0, 0, 64, 64, 0.0f, 1.0f});
    ASSERT_EQ(DrawWithState(context), Status::Success);
    const auto invalidates = [&](uint32_t slot) {
        return state.Record().Images.VertexBuffers[slot].Entry.Get(VertexBufferEntry::InvalidateFetchCache) != 0;
    };

    state.InputAssembler().InvalidateVertexBuffers();
    state.InputAssembler().SetVertexBufferStride(3, 32);
    ASSERT_EQ(DrawWithState(context), Status::Success);
    EXPECT_TRUE(invalidates(1));
    EXPECT_FALSE(invalidates(3));

    state.InputAssembler().SetVertexBufferOffset(1, 16);
    ASSERT_EQ(DrawWithState(context), Status::Success);
    EXPECT_FALSE(invalidates(1));
    FlushBatch(context);
    EXPECT_EQ(model.Processor.Counts.Draws, 3u);
}

// The fetcher reads each vertex buffer where the latest entry for its slot puts it, on both generations.
TEST_P(Emission, TheFetcherFollowsTheVertexBufferEntries)
{
    SModelContext model(GetParam(), CreateStateProcessor);
    std::vector<Host::Gpu::SAddress> places;
    model.Processor.Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand&) {
        places.push_back(held.VertexBuffers.count(1) ? held.VertexBuffers.at(1).Data : Host::Gpu::SAddress{});
    };
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    const auto buffer = MakeBuffer(context);
    buffer->Unlock();
    state.InputAssembler().SetVertexBufferResource(1, buffer.Get());
    state.InputAssembler().SetVertexBufferStride(1, 16);
    state.Viewports().SetViewport(0, {0, 0, 64, 64, 0.0f, 1.0f});
    ASSERT_EQ(DrawWithState(context), Status::Success);
    state.InputAssembler().SetVertexBufferOffset(1, 32);
    ASSERT_EQ(DrawWithState(context), Status::Success);
    FlushBatch(context);

    ASSERT_EQ(places.size(), 2u);
    EXPECT_FALSE(places[0].IsNull());
    EXPECT_EQ(places[0].Size, buffer->GetSize());
    EXPECT_EQ(places[1].Offset, 32u);
    EXPECT_EQ(places[1].Size, buffer->GetSize() - 32);
}

// The views that the stages read carry the fence of the work that reads them; on Ryss the compute stage's too.
TEST_P(Emission, BoundShaderResourcesCarryTheFenceOfTheirReaders)
{
    SModelContext model(GetParam(), CreateStateProcessor);
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    FlushBatch(context);
    std::vector<ShaderStage> stages = {ShaderStage::Vertex, ShaderStage::Pixel};
    if (state.Environment().IsRyss()) {
        stages.push_back(ShaderStage::Compute);
    }
    std::vector<Plinth::CRef<CPrivateResource>> buffers;
    std::vector<Plinth::CRef<CBufferState>> views;
    for (const ShaderStage stage : stages) {
        buffers.push_back(MakeBuffer(context));
        buffers.back()->Unlock();
        views.emplace_back();
        ASSERT_EQ(CBufferState::Create(DriverFormat::R32_UINT, 0, 16, buffers.back().Get(), views.back()),
                  Status::Success);
        state.Bindings().SetShaderResource(views.back().Get(), stage, 2);
    }
    const Fence fence = context.GetResourceManager().GetCurrentFence();
    ASSERT_NE(fence, 0u);

    state.StampStageResources();
    for (size_t index = 0; index < stages.size(); ++index) {
        EXPECT_EQ(buffers[index]->GetFence(Access::Read), fence) << "stage " << static_cast<int>(stages[index]);
    }
}

TEST_P(Emission, NothingChangedWritesNoState)
{
    SModelContext model(GetParam(), CreateStateProcessor);
    CPublicStateProcessor& state = model.State();
    state.Viewports().SetViewport(0, {0, 0, 64, 64, 0.0f, 1.0f});
    ASSERT_EQ(DrawWithState(*model.Context), Status::Success);

    ASSERT_EQ(state.EmitDirtyState(), Status::Success);
    state.FilterRedundantState();
    EXPECT_EQ(state.GetDeltaStateCommandSize(), 0u);

    state.Rasterizer().SetCullMode(CullMode::Front);
    ASSERT_EQ(state.EmitDirtyState(), Status::Success);
    state.FilterRedundantState();
    EXPECT_GT(state.GetDeltaStateCommandSize(), 0u);
}

// What the setters record must reach the hardware through the builders, whichever generation.
TEST_P(Emission, WhatTheSettersRecordReachesTheModel)
{
    SModelContext model(GetParam(), CreateStateProcessor);
    std::vector<Snapshot> snapshots;
    model.Processor.Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand& work) {
        snapshots.push_back(Host::Gpu::TakeSnapshot(held, work));
    };
    CPublicStateProcessor& state = model.State();
    state.OutputMerger().SetDepthTestEnable(true);
    state.OutputMerger().SetDepthFunc(CompareFunction::Less);
    state.OutputMerger().SetBlendConstant({0.25f, 0.5f, 0.75f, 1.0f});
    state.Viewports().SetViewport(0, {-10, 3, 100, 50, 0.0f, 1.0f});
    Retry(*model.Context, [&] { return DrawWithState(*model.Context); });
    FlushBatch(*model.Context);

    ASSERT_EQ(snapshots.size(), 1u);
    const Snapshot& held = snapshots[0];
    const auto word = [&](const char* name, size_t index) {
        return held.count(name) && held.at(name).size() > index ? held.at(name)[index] : ~0u;
    };
    constexpr uint32_t kDepthTest = 1u << 31;
    constexpr uint32_t kDepthFunction = 0x38000000;
    EXPECT_EQ(word("depth-stencil state", 2) & (kDepthTest | kDepthFunction),
              kDepthTest | static_cast<uint32_t>(CompareFunction::Less) << 27);
    EXPECT_EQ(word("colour-calculator state", 2), std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(word("colour-calculator state", 5), std::bit_cast<uint32_t>(1.0f));
    // Both corners are inclusive, y in the upper half: the viewport starts left of the target.
    EXPECT_EQ(word("scissor rectangle", 0), 3u << 16 | 0u);
    EXPECT_EQ(word("scissor rectangle", 1), 52u << 16 | 89u);
}

// Whether the words end in a Welk pipe-control block whose first command writes `fence` to the fence page. Each such
// write waits for the streamer, so what it was asked to wait for shows only in what the state processor passed on.
bool EndsInFenceWrite(const std::vector<uint32_t>& words, uint32_t blockSize, Fence fence)
{
    const size_t blockWords = blockSize / sizeof(uint32_t);
    if (words.size() < blockWords) {
        return false;
    }
    const std::span<const uint32_t> block = std::span(words).last(blockWords);
    PipeControlCommand command;
    for (uint32_t word = 0; word < PipeControlCommand::kWordCount; ++word) {
        command.Set(Word(word), block[AddressTag::kWordCount + word]);
    }
    AddressTag tag(command.Words()[0]);
    tag.Set(AddressTag::AllocationIndex, block[1]);
    tag.Set(AddressTag::Offset, block[2]);
    return block[0] == tag.Words()[0] && tag.Get(AddressTag::AllocationIndex) == CAllocationTable::kFencePageIndex &&
           tag.Get(AddressTag::Offset) == offsetof(SFencePage, Completed) &&
           command.Get<PostSyncOperation>(PipeControlCommand::PostSync) == PostSyncOperation::WriteValue &&
           command.Get(PipeControlCommand::ValueLow) == static_cast<uint32_t>(fence);
}

// All state of a batch, and each delta that changes a stage, its constants, a pointer or a register, ends in a write
// of the current fence.
TEST(WelkEmission, TheStateOfADrawEndsInTheFenceWriteThatItsSizeCounts)
{
    using Change = std::function<void(CContext&)>;
    struct SCase {
        const char* Name;
        Change Then;
        bool Fenced;
    };
    const SCase cases[] = {
        {"all state of a new batch", [](CContext& context) { FlushBatch(context); }, true},
        {"a new viewport",
         [](CContext& context) {
             context.GetStateProcessor().Viewports().SetViewport(0, {0, 0, 32, 32, 0.0f, 1.0f});
         },
         true},
        {"a new cull mode",
         [](CContext& context) { context.GetStateProcessor().Rasterizer().SetCullMode(CullMode::Front); }, false},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SModelContext model("welk", CreateStateProcessor);
        model.State().Viewports().SetViewport(0, {0, 0, 64, 64, 0.0f, 1.0f});
        ASSERT_EQ(DrawWithState(*model.Context), Status::Success);
        row.Then(*model.Context);
        const std::vector<uint32_t> words = WriteStateWords(*model.Context);
        const uint32_t blockSize = model.Context->GetCommandProcessor().GetPipeControlSize();
        EXPECT_EQ(EndsInFenceWrite(words, blockSize, model.Context->GetResourceManager().GetCurrentFence()),
                  row.Fenced);
    }
}

// Where the adapter asks for it, the real Welk processor writes the URB division of a new batch after a minimal one and
// a draw of nothing, which the model takes as a draw of its own.
TEST(WelkEmission, TheModelTakesTheEmptyDrawBeforeANewUrbDivision)
{
    for (const bool hasWorkaround : {false, true}) {
        SCOPED_TRACE(hasWorkaround ? "where the adapter asks" : "where it does not");
        SModelContext model("welk", CreateStateProcessor);
        model.Rig.Adapter.Set(Platform::Workaround::EmptyDrawBeforeUrbChange, hasWorkaround);
        model.State().Viewports().SetViewport(0, {0, 0, 64, 64, 0.0f, 1.0f});
        ASSERT_EQ(DrawWithState(*model.Context), Status::Success);
        FlushBatch(*model.Context);
        EXPECT_EQ(model.Processor.Counts.Batches, 1u);
        EXPECT_EQ(model.Processor.Counts.Draws, hasWorkaround ? 2u : 1u);
    }
}

// Where the adapter has the registers, the real Welk processor writes the depth-stencil mode whenever the bound depth
// view starts or stops interleaving the stencil, and the attribute mode whenever the pixel stage's attributes cross
// 16, within the size that it reported; the model takes the batch.
TEST(WelkEmission, TheModeRegistersFollowTheDepthViewAndThePixelAttributes)
{
    struct SStep {
        const char* Name;
        std::optional<size_t> DepthView; // Into the views of MakeDepthViews.
        uint32_t Attributes;
        std::optional<uint32_t> DepthMode, AttributeMode;
    };
    constexpr auto kNone = std::nullopt;
    constexpr size_t kInterleaved = 0, kDepthAlone = 1;
    const SStep steps[] = {
        {"all state of a new batch", kInterleaved, 17, 0x80008, 0x30002},
        {"depth alone", kDepthAlone, 17, 0x80000, kNone},
        {"16 attributes", kDepthAlone, 16, kNone, 0x30001},
        {"interleaved stencil again", kInterleaved, 3, 0x80008, kNone},
        {"no depth view and 32 attributes", kNone, 32, 0x80000, 0x30002},
    };
    SModelContext model("welk", CreateGivenKernelProcessor);
    model.Rig.Adapter.Set(Platform::Workaround::StallOnInterleavedStencilSwitch);
    model.Rig.Adapter.Set(Platform::Workaround::AttributeCountRegister);
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    // Without hierarchical depth the first view keeps the stencil in the depth buffer.
    const std::vector<Plinth::CRef<CSurfaceState>> views = MakeDepthViews(context, false);
    // A new pixel shader brings the attributes of its kernel.
    std::array<Plinth::CRef<CPixelShader>, 2> shaders;
    for (auto& shader : shaders) {
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
    }
    state.Viewports().SetViewport(0, {0, 0, 64, 32, 0.0f, 1.0f});
    const auto find = [](const std::vector<uint32_t>& words, Register target) -> std::optional<uint32_t> {
        const RegisterLoadImmediateCommand command(target);
        const auto found = std::ranges::search(words, std::span(command.Words()).first(2));
        return found.empty() || found.end() == words.end() ? kNone : std::optional(*found.end());
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        const SStep& row = steps[step];
        SCOPED_TRACE(row.Name);
        state.Bindings().SetDepthStencilView(row.DepthView ? views[*row.DepthView].Get() : nullptr);
        static_cast<CFixedKernelCache&>(state.Cache()).Kernel.Pixel.AttributeCount = row.Attributes;
        state.Bindings().SetPixelShader(shaders[step % 2].Get());
        const std::vector<uint32_t> words = WriteStateWords(context);
        EXPECT_EQ(find(words, Register::WelkDepthStencilMode), row.DepthMode);
        EXPECT_EQ(find(words, Register::WelkAttributeMode), row.AttributeMode);
    }
    FlushBatch(context);
    EXPECT_EQ(model.Processor.Counts.Batches, 1u);
}

// What a Welk draw's state changes beyond its own commands: the depth cache is flushed when the depth, stencil or
// hierarchical depth buffers or what they are read with change; the streamer waits where the adapter asks when the
// vertex stage comes or goes; the state cache is invalidated where the adapter asks when the viewport transform or the
// scissor test is turned on; and the URB command is written again when the geometry stage's thread count changes.
TEST(WelkEmission, WhatTheImagesChangeReachesTheCachesAndTheUrb)
{
    using Change = std::function<void(CPublicStateProcessor&)>;
    struct SStep {
        const char* Name;
        Change Then;
        FlushFlags Flushes; // Of those that the changes decide.
        bool WritesUrb;
    };
    constexpr FlushFlags kDecided = Flush::DepthCache | Flush::StreamerStall | Flush::InstructionCache;
    SModelContext model("welk", CreateGivenKernelProcessor);
    model.Rig.Adapter.Set(Platform::Workaround::StallOnVertexStageSwitch);
    model.Rig.Adapter.Set(Platform::Workaround::InvalidateStateOnViewportOrScissorEnable);
    CContext& context = *model.Context;
    CPublicStateProcessor& state = model.State();
    static_cast<CFixedKernelCache&>(state.Cache()).Kernel.UrbEntrySize = 8;
    // Two surfaces, whose depth views keep the stencil in the same place.
    std::vector<Plinth::CRef<CSurfaceState>> views = MakeDepthViews(context);
    for (Plinth::CRef<CSurfaceState>& view : MakeDepthViews(context)) {
        views.push_back(std::move(view));
    }
    Plinth::CRef<CVertexShader> vertex;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, vertex), Status::Success);
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);
    state.Viewports().SetViewport(0, {0, 0, 64, 32, 0.0f, 1.0f});
    ASSERT_EQ(DrawWithState(context), Status::Success);

    const SStep steps[] = {
        {"a vertex shader, whose entries take another share of the URB",
         [&](CPublicStateProcessor& s) { s.Bindings().SetVertexShader(vertex.Get()); }, Flush::StreamerStall, true},
        {"a pixel shader, with which fewer geometry threads run",
         [&](CPublicStateProcessor& s) { s.Bindings().SetPixelShader(pixel.Get()); }, 0, true},
        {"a new cull mode", [](CPublicStateProcessor& s) { s.Rasterizer().SetCullMode(CullMode::Front); }, 0, false},
        {"no viewport transform", [](CPublicStateProcessor& s) { s.Rasterizer().SetClipMode(ClipMode::ScreenSpace); },
         0, false},
        {"the viewport transform again",
         [](CPublicStateProcessor& s) { s.Rasterizer().SetClipMode(ClipMode::ClipSpace); }, Flush::InstructionCache,
         false},
        {"a depth view", [&](CPublicStateProcessor& s) { s.Bindings().SetDepthStencilView(views[0].Get()); },
         Flush::DepthCache, false},
        {"a depth view like it on another surface",
         [&](CPublicStateProcessor& s) { s.Bindings().SetDepthStencilView(views[2].Get()); }, Flush::DepthCache, false},
        {"no depth view", [](CPublicStateProcessor& s) { s.Bindings().SetDepthStencilView(nullptr); },
         Flush::DepthCache, false},
        {"no vertex shader", [](CPublicStateProcessor& s) { s.Bindings().SetVertexShader(nullptr); },
         Flush::StreamerStall, true},
    };
    const WelkUrbCommand urb;
    for (const SStep& row : steps) {
        SCOPED_TRACE(row.Name);
        row.Then(state);
        ASSERT_EQ(state.EmitDirtyState(), Status::Success);
        EXPECT_EQ(state.Record().PendingFlush.Flags & kDecided, row.Flushes);
        const std::vector<uint32_t> words = WriteStateWords(context);
        EXPECT_EQ(std::ranges::count(words, urb.Words()[0]) != 0, row.WritesUrb);
    }
    FlushBatch(context);
    EXPECT_EQ(model.Processor.Counts.Batches, 1u);
    // As the device gives back its views.
    for (Plinth::CRef<CSurfaceState>& view : views) {
        state.ReleaseResourceView(std::move(view));
    }
}

} // namespace
