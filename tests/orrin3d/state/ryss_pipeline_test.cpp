#include "host/kernel/graphics_processor.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "orrin3d/transport/buffer_resource.h"
#include "tests/orrin3d/context/context_rig.h"

#include <functional>
#include <span>

namespace {

using namespace Orrin3D;
using namespace Test;

// The Ryss processor with one kernel for every stage, which the test describes.
struct CDescribedKernelProcessor : CRyssStateProcessor {
    static Status Create(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
    {
        return CreateObject<CDescribedKernelProcessor>(processor, context);
    }

    using CRyssStateProcessor::CRyssStateProcessor;
    Status Initialize() { return CPublicStateProcessor::Initialize(Plinth::MakeRef<CFixedKernelCache>()); }
    SKernelDescription& Kernel() { return static_cast<CFixedKernelCache&>(Cache()).Kernel; }
};

// Emits the state of the pipeline that `mode` names and writes the work behind it, checking that the state takes
// exactly the size it reported.
template <typename Work>
Status WriteWork(CContext& context, SubmissionMode mode, uint32_t workSize, Work&& work)
{
    CPublicStateProcessor& state = context.GetStateProcessor();
    state.Pipeline().SetSubmissionMode(mode);
    RETURN_IF_FAILED(state.EmitDirtyState());
    state.FilterRedundantState();
    const uint32_t stateSize = state.GetDeltaStateCommandSize();
    return context.GetTransport().WriteCommands(stateSize + workSize, [&](CCommandWriter& writer) {
        state.EmitDeltaState(writer);
        EXPECT_EQ(writer.BytesWritten(), stateSize);
        return work(writer);
    });
}

struct SPipelineRig {
    // Without the model, the test gives the kernel a processor of its own.
    explicit SPipelineRig(const char* profile, bool onModel = true) : Rig(profile)
    {
        if (onModel) {
            ObserveModel();
        }
        EXPECT_OK(CContext::Create(*Rig.Device, Rig.Adapter, ContextKind::Immediate, CDescribedKernelProcessor::Create,
                                   Context));
        Context->GetPrimitiveProcessor().SetParameters({false, 3, 0, 1, 0, 0});
    }

    void ObserveModel()
    {
        Processor.emplace(Rig.Kernel);
        Processor->Options.RunsWork = false;
        Processor->Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand&) {
            Pipelines.push_back(held.Get(Host::Gpu::Command::PipelineSelect)[0] & 3);
            if (Pipelines.back() != kComputePipeline) {
                GeometryRendering.push_back((held.Get(Host::Gpu::Command::GeometryStage)[5] >> 3 & 1) != 0);
            }
            if (Pipelines.back() == kComputePipeline) {
                Descriptors.push_back(held.Get(Host::Gpu::Command::DescriptorLoad)[3]);
                ConstantUnits = (held.Get(Host::Gpu::Command::MediaFrontEnd)[4] & 0xFFFF) + 1;
            }
            if (const Host::Gpu::SCommand* declaration = held.Find(Host::Gpu::Command::StreamOutputDeclaration)) {
                Declaration = declaration->Dwords;
                StreamOutputState = held.Get(Host::Gpu::Command::StreamOutput).Dwords;
                StreamOutputPitch = held.StreamOutputBuffers[0].Pitch;
            }
        };
    }

    // Shaders of both pipelines, whose kernels the processor describes.
    void BindVertexAndComputeShaders()
    {
        CDescribedKernelProcessor& state = State();
        ASSERT_EQ(CVertexShader::Create(state.GetHighestShaderLevel(), Vertex), Status::Success);
        ASSERT_EQ(CComputeShader::Create(state.GetHighestShaderLevel(), Compute), Status::Success);
        Compute->DeclareThreadGroup(8, 1, 1);
        state.Bindings().SetVertexShader(Vertex.Get());
        state.Bindings().SetComputeShader(Compute.Get());
    }

    CDescribedKernelProcessor& State() const
    {
        return static_cast<CDescribedKernelProcessor&>(Context->GetStateProcessor());
    }

    void Draw()
    {
        CPublicPrimitiveProcessor& primitives = Context->GetPrimitiveProcessor();
        Retry(*Context, [&] {
            return WriteWork(*Context, SubmissionMode::Graphics, primitives.GetDrawSize(), [&](CCommandWriter& writer) {
                primitives.EmitDraw(writer);
                EXPECT_EQ(writer.BytesLeft(), 0u);
                return Status::Success;
            });
        });
    }

    void Dispatch()
    {
        CRyssComputeGroupProcessor& compute = *Context->GetComputeGroupProcessor();
        Retry(*Context, [&] {
            return WriteWork(*Context, SubmissionMode::Compute, compute.GetDispatchSize(),
                             [&](CCommandWriter& writer) { return compute.EmitDispatch(writer, 2, 1, 1); });
        });
    }

    SDeviceRig Rig;
    std::optional<Host::CGraphicsProcessor> Processor;
    Plinth::CRef<CVertexShader> Vertex;
    Plinth::CRef<CComputeShader> Compute;
    Plinth::CRef<CContext> Context;
    static constexpr uint32_t kComputePipeline = 2;

    std::vector<uint32_t> Pipelines;     // What the model had selected at each draw and dispatch.
    std::vector<uint32_t> Descriptors;   // Where each dispatch found its interface descriptor.
    uint32_t ConstantUnits = 0;          // Of 32 bytes, for the dispatches' constants.
    std::vector<bool> GeometryRendering; // Whether the geometry stage was told that anything rasterizes, by draw.
    // What it held for stream output at the last draw.
    std::vector<uint32_t> Declaration;
    std::vector<uint32_t> StreamOutputState;
    uint32_t StreamOutputPitch = 0;
};

// A stream-output buffer in memory of its own, with counters that the test can read.
struct SStreamTarget {
    explicit SStreamTarget(CContext& context) : Memory(MakeBuffer(context)), Counters(MakeBuffer(context, 64))
    {
        EXPECT_OK(CStreamBufferResource::Create(Memory->GetAllocationHandle(), 4096, Binding::StreamOutput, Buffer));
        EXPECT_OK(CStreamBufferState::Create(4096, Buffer.Get(), View));
        std::memset(Counters->GetMapping(), 0xFF, 64);
        Counters->Unlock();
        Plinth::CRef<CBufferState> counters;
        EXPECT_OK(
            CBufferState::Create(DriverFormat::R32_UINT, 0, 16, static_cast<CResource*>(Counters.Get()), counters));
        Buffer->SetCounterBuffer(counters.Get());
    }

    // The write offset last left in the counters.
    uint32_t StoredOffset() const
    {
        uint32_t offset = 0;
        std::memcpy(&offset, Counters->Lock(LockMode::Read), sizeof(offset));
        Counters->Unlock();
        return offset;
    }

    Plinth::CRef<CPrivateResource> Memory;
    Plinth::CRef<CPrivateResource> Counters;
    Plinth::CRef<CStreamBufferResource> Buffer;
    Plinth::CRef<CBufferState> View;
};

// A vertex shader with outputs 0 (the position), 2 and 5, whose output goes to stream output as `entries` say.
struct SStreamOutputShaders {
    SStreamOutputShaders(CPublicStateProcessor& state, const std::vector<SStreamOutputDeclaration>& entries)
    {
        EXPECT_OK(CVertexShader::Create(state.GetHighestShaderLevel(), Vertex));
        Vertex->DeclareOutput(0, SystemValue::Position, 0, 0xF);
        Vertex->DeclareOutput(2, SystemValue::None, 0, 0xF);
        Vertex->DeclareOutput(5, SystemValue::None, 0, 0xF);
        const std::vector<uint32_t> strides = {16};
        EXPECT_OK(CStreamOutput::Create(entries, strides, 0, StreamOutput));
        EXPECT_OK(CGeometryShader::Create(state.GetHighestShaderLevel(), Geometry));
        Geometry->Description().StreamOutput = StreamOutput;
        state.Bindings().SetVertexShader(Vertex.Get());
        state.Bindings().SetGeometryShader(Geometry.Get());
    }

    Plinth::CRef<CVertexShader> Vertex;
    Plinth::CRef<CStreamOutput> StreamOutput;
    Plinth::CRef<CGeometryShader> Geometry; // Without a program: the vertex shader's output is streamed.
};

// The model refuses work in the wrong pipeline and URB entries beyond what the cache partition gives the URB. A vertex
// kernel of 10-row entries takes all of the render partition's URB, twice what the compute partition leaves it.
TEST(RyssPipeline, DrawsAndDispatchesSelectTheirPipelineAndCachePartition)
{
    for (const char* profile : {"ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        SPipelineRig rig(profile);
        CDescribedKernelProcessor& state = rig.State();
        state.Kernel() = {.UrbEntrySize = 20, .SimdWidth = 8, .ThreadsPerGroup = 1};
        rig.BindVertexAndComputeShaders();

        rig.Draw();
        rig.Dispatch();
        EXPECT_EQ(state.Record().Derived.CacheConfiguration, kComputeCacheConfiguration);
        rig.Dispatch();
        rig.Draw();
        EXPECT_EQ(state.Record().Derived.CacheConfiguration, kRenderCacheConfiguration);
        FlushBatch(*rig.Context);
        rig.Dispatch();
        rig.Draw();
        FlushBatch(*rig.Context);

        EXPECT_EQ(rig.Pipelines, (std::vector<uint32_t>{0, 2, 2, 0, 2, 0}));
        EXPECT_EQ(rig.Processor->Counts.Draws, 3u);
        EXPECT_EQ(rig.Processor->Counts.Dispatches, 3u);
        // Each dispatch finds a descriptor; the constants fill the compute partition's URB, 128 KB on the largest part,
        // as far as the front end reaches.
        ASSERT_EQ(rig.Descriptors.size(), 3u);
        EXPECT_EQ(std::ranges::count(rig.Descriptors, 0u), 0);
        const Platform::SAdapterInfo& adapter = rig.Rig.Adapter;
        const uint32_t urbKiB = adapter.Has(Platform::Capability::MinimalConfiguration) ? 32
                                : adapter.Has(Platform::Capability::SmallConfiguration) ? 64
                                                                                        : 128;
        EXPECT_EQ(rig.ConstantUnits,
                  std::min(urbKiB * 1024 / 32, state.Environment().Hardware.Platform.ComputeUrbUnits.Max));
    }
}

// Declarations of one register are merged, as are neighbouring holes, unless the adapter wants each component apart;
// registers are counted in the vertex's URB entry, where the declared outputs follow the header without gaps.
// The geometry stage hears whether a later stage rasterizes: a pixel shader makes it so, and a draw without one or any
// depth or stencil test does not.
TEST(RyssPipeline, TheGeometryStageKnowsWhetherAnythingRasterizes)
{
    SPipelineRig rig("ryss0");
    CDescribedKernelProcessor& state = rig.State();
    state.Kernel() = {.UrbEntrySize = 2, .SimdWidth = 8, .ThreadsPerGroup = 1};
    Plinth::CRef<CVertexShader> vertex;
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CVertexShader::Create(state.GetHighestShaderLevel(), vertex), Status::Success);
    ASSERT_EQ(CPixelShader::Create(state.GetHighestShaderLevel(), pixel), Status::Success);
    state.Bindings().SetVertexShader(vertex.Get());

    rig.Draw();
    state.Bindings().SetPixelShader(pixel.Get());
    rig.Draw();
    state.Bindings().SetPixelShader(nullptr);
    rig.Draw();
    FlushBatch(*rig.Context);
    EXPECT_EQ(rig.GeometryRendering, (std::vector<bool>{false, true, false}));
}

// Takes note of the first word of each batch, and runs nothing.
struct CBatchHeaders final : Host::ICommandProcessor {
    void Execute(Host::SSubmittedBatch& batch) override
    {
        uint32_t word = 0;
        std::memcpy(&word, batch.Buffer.data(), sizeof(word));
        Words.push_back(word);
    }

    std::vector<uint32_t> Words;
};

// The kernel-mode driver schedules batches that dispatch apart from those that only draw.
TEST(RyssPipeline, BatchesThatDispatchCarryTheComputeType)
{
    constexpr uint32_t kRenderBatch = 0x00030AEB, kComputeBatch = 0x00060AEB;
    SPipelineRig rig("ryss0", false);
    CBatchHeaders headers;
    rig.Rig.Kernel.SetCommandProcessor(&headers);
    CDescribedKernelProcessor& state = rig.State();
    state.Kernel() = {.UrbEntrySize = 2, .SimdWidth = 8, .ThreadsPerGroup = 1};
    rig.BindVertexAndComputeShaders();

    rig.Draw();
    FlushBatch(*rig.Context);
    rig.Draw();
    rig.Dispatch();
    FlushBatch(*rig.Context);
    rig.Draw();
    FlushBatch(*rig.Context);
    EXPECT_EQ(headers.Words, (std::vector<uint32_t>{kRenderBatch, kComputeBatch, kRenderBatch}));
    rig.Rig.Kernel.SetCommandProcessor(&rig.Rig.Streamer);
}

// Some parts want everything flushed after each draw, others a stall whenever stream output changes.
TEST(RyssPipeline, DrawsAskForTheFlushesThatTheAdapterNeeds)
{
    constexpr FlushFlags kAfterDraw = Flush::DataCache | Flush::InstructionCache | Flush::RenderCache |
                                      Flush::ConstantCache | Flush::TextureCache | Flush::StreamerStall;
    using Configure = void (*)(Platform::SAdapterInfo&);
    const Configure nothing = [](Platform::SAdapterInfo&) {};
    const Configure flushes = [](Platform::SAdapterInfo& adapter) {
        adapter.Set(Platform::Capability::FlushAfterDraw);
    };
    const Configure stalls = [](Platform::SAdapterInfo& adapter) {
        adapter.Set(Platform::Workaround::StallAfterStreamOutputChange);
    };
    const Configure depthStalls = [](Platform::SAdapterInfo& adapter) {
        adapter.Set(Platform::Workaround::StallOnDepthBufferChange);
    };
    using Change = void (*)(CDescribedKernelProcessor&);
    const Change keep = [](CDescribedKernelProcessor&) {};
    const Change unbindStreamOutput = [](CDescribedKernelProcessor& state) {
        state.Bindings().SetStreamOutputTarget(nullptr, 0);
    };
    const Change clearValue = [](CDescribedKernelProcessor& state) {
        state.Pipeline().SetDepthClearValue(0.5f, DriverFormat::R32_FLOAT);
    };
    struct SCase {
        const char* Name;
        Configure Adapter;
        Change Then;
        FlushFlags Expected;
    };
    const SCase cases[] = {
        {"an unchanged draw", nothing, keep, 0},
        {"a flush after each draw", flushes, keep, kAfterDraw},
        {"unchanged stream output", stalls, keep, 0},
        {"changed stream output", stalls, unbindStreamOutput, Flush::StreamerStall},
        {"a changed clear value", nothing, clearValue, 0},
        {"a changed clear value where depth changes stall", depthStalls, clearValue, Flush::StreamerStall},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SPipelineRig rig("ryss0");
        CDescribedKernelProcessor& state = rig.State();
        const SStreamOutputShaders shaders(state, {{.Register = 5, .Mask = 0xF}});
        const SStreamTarget target(*rig.Context);
        state.Bindings().SetStreamOutputTarget(target.View.Get(), 0);
        state.Bindings().SetStreamOutputWriteOffset(0, 0);
        rig.Draw();
        row.Adapter(rig.Rig.Adapter);
        row.Then(state);
        ASSERT_EQ(state.EmitDirtyState(), Status::Success);
        EXPECT_EQ(state.Record().PendingFlush.Flags & kAfterDraw, row.Expected);
    }
}

// A stall that is due when the pipeline changes also waits for depth writes.
TEST(RyssPipeline, AStallAtAPipelineSwitchWaitsForDepthWrites)
{
    for (const bool stalls : {false, true}) {
        SPipelineRig rig("ryss0");
        CDescribedKernelProcessor& state = rig.State();
        state.Kernel() = {.UrbEntrySize = 2, .SimdWidth = 8, .ThreadsPerGroup = 1};
        Plinth::CRef<CComputeShader> compute;
        ASSERT_EQ(CComputeShader::Create(state.GetHighestShaderLevel(), compute), Status::Success);
        compute->DeclareThreadGroup(8, 1, 1);
        state.Bindings().SetComputeShader(compute.Get());
        rig.Dispatch();
        if (stalls) {
            state.Record().RequestFlush(Flush::StreamerStall);
        }
        state.Pipeline().SetSubmissionMode(SubmissionMode::Graphics);
        ASSERT_EQ(state.EmitDirtyState(), Status::Success);
        EXPECT_EQ((state.Record().PendingFlush.Flags & Flush::DepthStall) != 0, stalls);
    }
}

// Writes the state of the pipeline that `mode` names, as marked, and returns its words.
std::vector<uint32_t> WriteStateOf(CContext& context, SubmissionMode mode)
{
    context.GetStateProcessor().Pipeline().SetSubmissionMode(mode);
    return WriteStateWords(context);
}

// When the words end in a pipe control that writes `fence` to the fence page: whether it waits for the streamer.
std::optional<bool> FindClosingFenceWrite(const std::vector<uint32_t>& words, Fence fence)
{
    constexpr size_t kTagWords = AddressTag::kWordCount;
    constexpr size_t kWords = kTagWords + PipeControlCommand::kWordCount;
    if (words.size() < kWords) {
        return std::nullopt;
    }
    const std::span<const uint32_t> tail = std::span(words).last(kWords);
    PipeControlCommand command;
    for (uint32_t word = 0; word < PipeControlCommand::kWordCount; ++word) {
        command.Set(Word(word), tail[kTagWords + word]);
    }
    AddressTag tag(command.Words()[0]);
    tag.Set(AddressTag::AllocationIndex, tail[1]);
    tag.Set(AddressTag::Offset, tail[2]);
    const bool isFenceWrite =
        tail[0] == tag.Words()[0] && command.Words()[0] == PipeControlCommand().Words()[0] &&
        tag.Get(AddressTag::AllocationIndex) == CAllocationTable::kFencePageIndex &&
        tag.Get(AddressTag::Offset) == offsetof(SFencePage, Completed) &&
        command.Get<PostSyncOperation>(PipeControlCommand::PostSync) == PostSyncOperation::WriteValue &&
        command.Get(PipeControlCommand::ValueLow) == static_cast<uint32_t>(fence);
    if (!isFenceWrite) {
        return std::nullopt;
    }
    return command.Get(PipeControlCommand::StreamerStall) != 0;
}

// What a test changes between two writes of the state: a mark of one image, or a new batch, which takes all state.
using Change = std::function<void(SPipelineRig&)>;

Change Mark(auto bit)
{
    return [bit](SPipelineRig& rig) { rig.State().Record().Dirty.Mark(bit); };
}

void StartNewBatch(SPipelineRig& rig)
{
    FlushBatch(*rig.Context);
}

// Each write of all state, and each delta that changes a stage or a register that the streamer reads, ends in a
// write of the current fence, after the stream's segments; a register change makes it wait for the streamer.
TEST(RyssStateCommands, TheStateOfADrawOrDispatchEndsInTheFenceWriteThatItsSizeCounts)
{
    struct SCase {
        const char* Name;
        SubmissionMode Mode;
        Change Then;
        std::optional<bool> Stalls;
    };
    const SCase cases[] = {
        {"all state of a new batch", SubmissionMode::Graphics, StartNewBatch, true},
        {"a new pixel stage", SubmissionMode::Graphics, Mark(ImageDirty::PixelStage), false},
        {"a new tiling register", SubmissionMode::Graphics, Mark(ImageDirty::TilingRegister), true},
        {"a new clip command", SubmissionMode::Graphics, Mark(ImageDirty::Clip), std::nullopt},
        {"all compute state of a new batch", SubmissionMode::Compute, StartNewBatch, true},
        {"new descriptors", SubmissionMode::Compute, Mark(ComputeDirty::DescriptorLoad), false},
        {"only a media-state flush", SubmissionMode::Compute, Mark(ComputeDirty::StateFlush), std::nullopt},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SPipelineRig rig("ryss0");
        rig.State().Kernel() = {.UrbEntrySize = 2, .SimdWidth = 8, .ThreadsPerGroup = 1};
        rig.BindVertexAndComputeShaders();
        if (row.Mode == SubmissionMode::Compute) {
            rig.Dispatch();
        } else {
            rig.Draw();
        }
        row.Then(rig);
        const std::vector<uint32_t> words = WriteStateOf(*rig.Context, row.Mode);
        EXPECT_EQ(FindClosingFenceWrite(words, rig.Context->GetResourceManager().GetCurrentFence()), row.Stalls);
    }
}

// The pipe controls among the words that write to memory.
size_t CountWritingPipeControls(const std::vector<uint32_t>& words)
{
    const uint32_t header = PipeControlCommand().Words()[0];
    size_t writes = 0;
    for (size_t word = 0; word + 1 < words.size(); ++word) {
        PipeControlCommand command;
        command.Set(Word(1), words[word + 1]);
        writes += words[word] == header && command.Get(PipeControlCommand::PostSync) != 0;
    }
    return writes;
}

// Where the adapter asks, the state of the vertex stage changes after a draw of more than 63 vertices only behind a
// pipe control that writes to memory; a write of all state changes all of it. The state is written twice, on an
// adapter with and without the workaround, and the writes are compared.
TEST(RyssStateCommands, TheVertexStageChangesAfterALongDrawBehindAWrite)
{
    struct SCase {
        const char* Name;
        uint32_t Vertices;
        Change Then;
        bool Writes;
    };
    const SCase cases[] = {
        {"after 63 vertices", 63, Mark(ImageDirty::VertexStage), false},
        {"the vertex stage after 64", 64, Mark(ImageDirty::VertexStage), true},
        {"its constants", 64, Mark(ImageDirty::VertexConstants), true},
        {"its binding table", 64, Mark(ImageDirty::VertexBindingTable), true},
        {"its samplers", 64, Mark(ImageDirty::VertexSamplerPointer), true},
        {"the URB division", 64, Mark(BufferImageDirty::Urb), true},
        {"the pixel stage", 64, Mark(ImageDirty::PixelStage), false},
        {"all state of a new batch", 64, StartNewBatch, true},
        {"all state after 63 vertices", 63, StartNewBatch, false},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const auto writes = [&](bool workaround) {
            SPipelineRig rig("ryss0");
            rig.State().Kernel() = {.UrbEntrySize = 2, .SimdWidth = 8, .ThreadsPerGroup = 1};
            rig.BindVertexAndComputeShaders();
            rig.Context->GetPrimitiveProcessor().SetParameters({.VertexCount = row.Vertices});
            rig.Draw();
            rig.Rig.Adapter.Set(Platform::Workaround::WriteBeforeVertexStateAfterLongDraws, workaround);
            row.Then(rig);
            return CountWritingPipeControls(WriteStateOf(*rig.Context, SubmissionMode::Graphics));
        };
        EXPECT_EQ(writes(true), writes(false) + (row.Writes ? 1 : 0));
    }
}

TEST(RyssStreamOutput, DeclarationsNameTheRegistersOfTheVertexEntry)
{
    constexpr uint32_t kHole = SStreamOutputDeclaration::kNoRegister;
    constexpr uint32_t kEnable = 1u << 31;
    constexpr uint32_t kRenderingDisable = 1u << 30;
    constexpr uint32_t kBuffer0 = 1u << 8;
    constexpr uint32_t kReadOffset = 1u << 5;
    struct SCase {
        const char* Name;
        std::vector<SStreamOutputDeclaration> Entries;
        bool Splits;
        std::vector<uint32_t> Declarations; // Of stream 0, as the hardware reads them.
        uint32_t ReadLengthMinusOne;
    };
    const SCase cases[] = {
        {"the last output", {{.Register = 5, .Mask = 0xF}}, false, {0xF | 2 << 4}, 1},
        {"halves of a register and two holes",
         {{.Register = 2, .Mask = 0x3},
          {.Register = 2, .Mask = 0xC},
          {.Register = kHole, .Mask = 0x1},
          {.Register = kHole, .Mask = 0x3}},
         false,
         {0xF | 1 << 4, 0x7 | 1 << 11},
         0},
        {"a component each", {{.Register = 5, .Mask = 0xB}}, true, {0x1 | 2 << 4, 0x2 | 2 << 4, 0x8 | 2 << 4}, 1},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SPipelineRig rig("ryss0");
        rig.Rig.Adapter.Set(Platform::Workaround::SplitStreamOutputComponents, row.Splits);
        CDescribedKernelProcessor& state = rig.State();
        const SStreamOutputShaders shaders(state, row.Entries);
        const SStreamTarget target(*rig.Context);
        state.Bindings().SetStreamOutputTarget(target.View.Get(), 0);
        state.Bindings().SetStreamOutputWriteOffset(0, 0);
        rig.Draw();
        FlushBatch(*rig.Context);

        const auto count = static_cast<uint32_t>(row.Declarations.size());
        ASSERT_EQ(rig.Declaration.size(), 3 + 2 * count);
        EXPECT_EQ(rig.Declaration[1], 1u) << "stream 0 writes buffer 0";
        EXPECT_EQ(rig.Declaration[2], count);
        for (uint32_t index = 0; index < count; ++index) {
            EXPECT_EQ(rig.Declaration[3 + 2 * index], row.Declarations[index]) << index;
        }
        // Nothing is rasterized without a pixel shader or a depth test.
        EXPECT_EQ(rig.StreamOutputState[1], kEnable | kRenderingDisable | kBuffer0);
        EXPECT_EQ(rig.StreamOutputState[2], kReadOffset | row.ReadLengthMinusOne);
        EXPECT_EQ(rig.StreamOutputPitch, 16u);
    }
}

// Where the hardware needs the declaration command whole, it has every entry, also before anything streams out.
TEST(RyssStreamOutput, AFullDeclarationHasEveryEntryWithOrWithoutStreamOutput)
{
    constexpr uint32_t kEntries = StreamOutputDeclarationCommand::kMaxEntries;
    SPipelineRig rig("ryss0");
    rig.Rig.Adapter.Set(Platform::Workaround::FullStreamOutputDeclarations, true);
    CDescribedKernelProcessor& state = rig.State();
    rig.BindVertexAndComputeShaders();
    rig.Draw();
    EXPECT_EQ(state.Record().Images.Ryss.StreamOutputEntryCount, kEntries) << "without stream output";

    const SStreamOutputShaders shaders(state, {{.Register = 5, .Mask = 0xF}});
    const SStreamTarget target(*rig.Context);
    state.Bindings().SetStreamOutputTarget(target.View.Get(), 0);
    state.Bindings().SetStreamOutputWriteOffset(0, 0);
    rig.Draw();
    FlushBatch(*rig.Context);
    ASSERT_EQ(rig.Declaration.size(), 3 + 2 * kEntries);
    EXPECT_EQ(rig.Declaration[2], 1u) << "stream 0 has one declaration";
    EXPECT_EQ(rig.Declaration[3], 0xF | 2u << 4);
    EXPECT_EQ(rig.Declaration[5], 0u) << "the entries after it are empty";
}

TEST(RyssStreamOutput, WhatCannotBeStreamedIsRefused)
{
    SPipelineRig rig("ryss0");
    CDescribedKernelProcessor& state = rig.State();
    const SStreamOutputShaders shaders(state, {{.Register = 5, .Mask = 0xF}});
    Plinth::CRef<CHullShader> hull;
    ASSERT_EQ(CHullShader::Create(hull), Status::Success);
    state.Bindings().SetHullShader(hull.Get());
    EXPECT_EQ(state.EmitDirtyState(), Status::Failed) << "a hull shader without a domain shader";
    state.Bindings().SetHullShader(nullptr);

    // A buffer view that is not one of stream output.
    const auto memory = MakeBuffer(*rig.Context);
    Plinth::CRef<CBufferState> view;
    ASSERT_EQ(CBufferState::Create(DriverFormat::R32_UINT, 0, 64, static_cast<CResource*>(memory.Get()), view),
              Status::Success);
    state.Bindings().SetStreamOutputTarget(view.Get(), 0);
    EXPECT_EQ(state.EmitDirtyState(), Status::Failed) << "a target that is no stream-output buffer";
}

// A write offset that was given is set once: after a flush the buffer goes on where the hardware stands. A buffer that
// leaves its slot leaves its offset in its counters, from which it continues in another slot.
TEST(RyssStreamOutput, AGivenOffsetIsSetOnceAndAMovedBufferAppendsWhereItStopped)
{
    SPipelineRig rig("ryss0");
    CDescribedKernelProcessor& state = rig.State();
    const SStreamOutputShaders shaders(state, {{.Buffer = 0, .Register = 5, .Mask = 0xF},
                                               {.Buffer = 1, .Register = 2, .Mask = 0xF},
                                               {.Buffer = 2, .Register = 2, .Mask = 0xF}});
    const SStreamTarget first(*rig.Context);
    const SStreamTarget second(*rig.Context);
    state.Bindings().SetStreamOutputTarget(first.View.Get(), 0);
    state.Bindings().SetStreamOutputWriteOffset(0, 64);
    state.Bindings().SetStreamOutputTarget(second.View.Get(), 1);
    state.Bindings().SetStreamOutputWriteOffset(1, 32);
    ASSERT_EQ(state.EmitDirtyState(), Status::Success);
    EXPECT_TRUE(state.Record().Dirty.Any(Orrin3D::Run(BufferImageDirty::ExplicitOffsets, 2)));
    rig.Draw();
    FlushBatch(*rig.Context);
    ASSERT_EQ(state.EmitDirtyState(), Status::Success);
    EXPECT_FALSE(state.Record().Dirty.Any(Orrin3D::Run(BufferImageDirty::ExplicitOffsets, 4))) << "after a flush";
    rig.Draw();

    // The first buffer changes places with the second, both appending; then both are unbound.
    state.Bindings().SetStreamOutputTarget(second.View.Get(), 0);
    state.Bindings().SetStreamOutputWriteOffset(0, kAppendOffset);
    state.Bindings().SetStreamOutputTarget(first.View.Get(), 2);
    state.Bindings().SetStreamOutputWriteOffset(2, kAppendOffset);
    state.Bindings().SetStreamOutputTarget(nullptr, 1);
    rig.Draw();
    FlushBatch(*rig.Context);
    EXPECT_EQ(first.StoredOffset(), 64u);
    EXPECT_EQ(second.StoredOffset(), 32u);

    state.Bindings().SetStreamOutputTarget(nullptr, 0);
    state.Bindings().SetStreamOutputTarget(nullptr, 2);
    rig.Draw();
    FlushBatch(*rig.Context);
    EXPECT_EQ(first.StoredOffset(), 64u) << "taken up from the counters, and left there again";
    EXPECT_EQ(second.StoredOffset(), 32u);
}

} // namespace
