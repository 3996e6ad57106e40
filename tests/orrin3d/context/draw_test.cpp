/*
 * Records draws, dispatches and stream uploads through a context and checks what comes out. The
 * draw and dispatch tests flush the batch and then compare the commands and registers that the
 * rig's streamer collected, so nothing can be compared before the flush. The stream tests look at
 * the uploaded memory and at the bindings in the state record instead. The first test covers
 * creation and reinitialization of the context when memory runs out.
 */
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/context/streams/constant_buffer_stream.h"
#include "orrin3d/context/streams/vertex_fetch_stream.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "tests/orrin3d/context/context_rig.h"
#include "tests/support/failing_allocation.h"

namespace {

using namespace Orrin3D;
using namespace Test;
using Words = std::vector<uint32_t>;

// Copies the words to the start of a mapped buffer and unlocks it. The length is not compared with
// the buffer's size, so callers must keep the list short.
Plinth::CRef<CPrivateResource> MakeWords(const CContext& context, const Words& words)
{
    const auto buffer = MakeBuffer(context);
    std::memcpy(buffer->GetMapping(), words.data(), words.size() * 4);
    buffer->Unlock();
    return buffer;
}

// Returns the status instead of retrying, so that the caller can wrap it in Retry. When
// EmitDrawAuto fails, the callback leaves before the size check, which only holds for a complete
// command.
Status DrawAuto(CContext& context)
{
    CPublicPrimitiveProcessor& primitives = context.GetPrimitiveProcessor();
    return context.GetTransport().WriteCommands(primitives.GetDrawAutoSize(), [&](CCommandWriter& writer) {
        RETURN_IF_FAILED(primitives.EmitDrawAuto(writer));
        EXPECT_EQ(writer.BytesLeft(), 0u);
        return Status::Success;
    });
}

TEST(Context, FailsCleanlyWhereverMemoryRunsOut)
{
    // Each pass lets a later allocation fail, starting from the first. The loop has no bound of
    // its own: it ends with the first pass in which creation succeeds.
    for (size_t index = 0;; ++index) {
        SDeviceRig rig("ryss0");
        Plinth::CRef<CContext> context;
        // Held in an optional so that it can be ended by hand: the steps after reset() must be
        // able to allocate again.
        std::optional<CFailingAllocation> failing(index);
        const Status status =
            CContext::Create(*rig.Device, rig.Adapter, ContextKind::Immediate, CSilentStateProcessor::Create, context);
        // Checks both directions: a failed allocation must not be swallowed, and creation must not
        // fail without one.
        ASSERT_EQ(Succeeded(status), !failing->Struck()) << index;
        failing.reset();
        ASSERT_EQ(Succeeded(status), static_cast<bool>(context));
        if (context) {
            // From here it is graphics memory that runs out. Reinitializing then has to report
            // that and also empty the caller's reference.
            rig.Session.AllocationsUntilFailure = 0;
            EXPECT_EQ(ReinitializeContext(context), Status::OutOfGraphicsMemory);
            EXPECT_FALSE(context);

            // An adapter of this generation gets the general Failed, not the memory status
            // expected above.
            rig.Adapter.Platform.Generation = Platform::Generation::Sarn;
            EXPECT_EQ(CContext::Create(*rig.Device, rig.Adapter, ContextKind::Immediate, CSilentStateProcessor::Create,
                                       context),
                      Status::Failed);
            return;
        }
    }
}

TEST(Draw, CarriesItsParametersInTheGenerationsLayout)
{
    // Both layouts end in the same five values, in the order in which SetParameters takes them: 6,
    // 5, 4, 3 and -2, which appears as ~1u (0xFFFFFFFE). The ryss0 command has one more word in
    // front of them.
    for (const auto& [profile, expected] : {std::pair{"welk", Words{0x7B00A404, 6, 5, 4, 3, ~1u}},
                                            {"ryss0", Words{0x7B000005, 0x109, 6, 5, 4, 3, ~1u}}}) {
        SDeviceRig rig(profile);
        rig.Adapter.Set(Platform::Capability::FlushAfterDraw);
        const auto context = MakeContext(rig);
        context->GetStateProcessor().InputAssembler().SetPrimitiveTopology(static_cast<PrimitiveTopology>(3));
        context->GetPrimitiveProcessor().SetParameters({true, 6, 5, 4, 3, -2});
        Draw(*context);
        FlushBatch(*context);
        EXPECT_EQ(rig.Streamer.Work, std::vector<Words>{expected});
    }
}

TEST(Draw, IndirectArgumentsReachTheirRegistersOrAskForRoom)
{
    SDeviceRig rig("ryss0");
    const auto context = MakeContext(rig);
    CPublicPrimitiveProcessor& primitives = context->GetPrimitiveProcessor();
    // The draw reads from byte 4, so the leading 0 is skipped and 11 is the first argument. If the
    // offset were ignored, the 0 would turn up in a register.
    const auto arguments = MakeWords(*context, {0, 11, 12, 13, 14, 15});
    const auto draw = [&] {
        return context->GetTransport().WriteCommands(primitives.GetDrawIndirectSize(), [&](CCommandWriter& writer) {
            return primitives.EmitDrawIndirect(writer, *arguments, 4);
        });
    };

    // Fills the allocation list until it takes no more, which it reports as 0. The indirect draw
    // has to list its argument buffer too, and so must answer NoCommandSpace.
    while (context->GetResourceManager().AddToAllocationList(*MakeBuffer(*context), Access::Read) != 0) {
    }
    EXPECT_EQ(draw(), Status::NoCommandSpace);

    auto& registers = rig.Streamer.Registers;
    for (bool indexed : {false, true}) {
        primitives.SetParameters({.Indexed = indexed});
        // The list is still full on the first pass, so the draw succeeds only once Retry has made
        // room for it.
        Retry(*context, draw);
        FlushBatch(*context);
        EXPECT_EQ(
            (Words{registers[0x2434], registers[0x2438], registers[0x2430], registers[0x243C], registers[0x2440]}),
            indexed ? (Words{11, 12, 13, 15, 14}) : (Words{11, 12, 13, 14, 0}));
    }
    // One draw for each pass of the loop. The refused attempt must not have left a command behind.
    EXPECT_EQ(rig.Streamer.Work.size(), 2u);
}

TEST(Draw, AutoTakesItsCountFromTheStreamOutputCounters)
{
    // With counters, welk computes the count while recording. The second counter word, 9, gives 9
    // * 16 = 144 bytes from byte 32, so the data ends at 176. Less the vertex offset of 8 that is
    // 168 bytes, or 21 vertices of stride 8. Without counters the count is 0. The ryss0 command is
    // the same in both cases and carries no count.
    const struct {
        const char* Profile;
        ContextKind Kind;
        bool HasCounters;
        Words Command;
    } cases[] = {
        {"welk", ContextKind::Immediate, true, {0x7B000404, (9 * 16 + 32 - 8) / 8, 0, 1, 0, 0}},
        {"welk", ContextKind::Immediate, false, {0x7B000604, 0, 0, 1, 0, 0}},
        // A list counts what was streamed when it runs, as the device does.
        {"welk", ContextKind::Deferred, true, {0x7B000404, (9 * 16 + 32 - 8) / 8, 0, 1, 0, 0}},
        {"ryss0", ContextKind::Immediate, true, {0x7B000005, 0x201, 0, 0, 1, 0, 0}},
        {"ryss0", ContextKind::Immediate, false, {0x7B000005, 0x201, 0, 0, 1, 0, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        SDeviceRig rig(test.Profile);
        // Needed even when the draw goes to a deferred context, because a recorded list is
        // executed on this one.
        const auto immediate = MakeContext(rig);
        const auto context = MakeContext(rig, test.Kind);

        Plinth::CRef<CStreamBufferResource> buffer;
        EXPECT_OK(CStreamBufferResource::Create(0, 4096, Binding::VertexBuffer | Binding::StreamOutput, buffer));
        buffer->Fill() = {.StartOffset = 32, .RecordedStride = 16};
        if (test.HasCounters) {
            Plinth::CRef<CBufferState> counters;
            EXPECT_OK(
                CBufferState::Create(DriverFormat::R32_FLOAT, 0, 64, MakeWords(*context, {3, 9, 6}).Get(), counters));
            buffer->SetCounterBuffer(counters.Get());
            // Lists the counters as written by the work being recorded, so the draw meets them
            // with a write still pending, as it would right after stream output.
            context->GetResourceManager().AddToAllocationList(*counters->GetResource(), Access::Write);
        }
        CInputAssemblerSetters input = context->GetStateProcessor().InputAssembler();
        input.SetVertexBufferResource(0, buffer.Get());
        input.SetVertexBufferStride(0, 8);
        input.SetVertexBufferOffset(0, 8);

        Retry(*context, [&] { return DrawAuto(*context); });
        FlushBatch(*context);
        // Only a context that is recording a list enters here. The list is detached first and then
        // executed on the immediate context, which brings its commands to the streamer.
        if (const Plinth::CRef list = context->GetTransport().GetRecordingCommandList()) {
            context->GetTransport().DetachCommandList();
            EXPECT_OK(immediate->GetTransport().ExecuteCommandList(*list));
        }
        EXPECT_EQ(rig.Streamer.Work, std::vector<Words>{test.Command});
        // The seven-word command is the ryss0 one. There the first counter word, 3, is loaded into
        // the register when the batch runs; in the other cases the register stays 0.
        EXPECT_EQ(rig.Streamer.Registers[0x2420], test.Command.size() == 7 && test.HasCounters ? 3u : 0u);
    }
}

TEST(Dispatch, WalksTheGroupsAndSkipsAnEmptyIndirectWalk)
{
    SDeviceRig rig("ryss0");
    rig.Adapter.Set(Platform::Workaround::SkipEmptyIndirectDispatch);
    Plinth::CRef<CComputeShader> shader;
    const auto context = MakeContext(rig);
    CPublicStateProcessor& state = context->GetStateProcessor();
    CRyssComputeGroupProcessor& compute = *context->GetComputeGroupProcessor();

    EXPECT_OK(CComputeShader::Create(state.GetHighestShaderLevel(), shader));
    // A group has 5 * 2 * 2 = 20 invocations. At width 8 that takes three threads, so the last
    // thread counter is 2, and the third thread has 20 - 16 = 4 lanes in use, which gives the mask
    // 0xF in the expected commands.
    shader->DeclareThreadGroup(5, 2, 2);
    state.Bindings().SetComputeShader(shader.Get());
    SKernelDescription& kernel = static_cast<CFixedKernelCache&>(state.Cache()).Kernel;
    kernel.SimdWidth = 8;
    kernel.ThreadCounters = {0, 0, 2};
    state.Record().MarkAllStateDirty();
    EXPECT_OK(state.Stream().WriteComputePayload());

    EXPECT_OK(context->GetTransport().WriteCommands(
        compute.GetDispatchSize(), [&](CCommandWriter& writer) { return compute.EmitDispatch(writer, 7, 8, 9); }));
    // The offsets pick overlapping triples: byte 0 gives 1, 0, 2 and byte 4 gives 0, 2, 3, both
    // empty because of the zero, while byte 8 gives 2, 3, 4. Only the last may start a walk.
    const auto counts = MakeWords(*context, {1, 0, 2, 3, 4});
    for (uint32_t offset : {0, 4, 8}) {
        EXPECT_OK(context->GetTransport().WriteCommands(compute.GetDispatchIndirectSize(), [&](CCommandWriter& writer) {
            return compute.EmitDispatchIndirect(writer, *counts, offset);
        }));
    }
    // Reset before the batch runs, so that the check below sees what the batch itself leaves in
    // the register.
    rig.Streamer.Registers[0x2418] = 0;
    FlushBatch(*context);

    // The direct walk carries 7, 8 and 9 in the command. The indirect one has zeros in their
    // place, since its counts come from registers: 0x2508 ends up with 4, the last count of the
    // triple at byte 8.
    EXPECT_EQ(rig.Streamer.Work, (std::vector<Words>{{0x71050009, 0, 0x200, 0, 7, 0, 8, 0, 9, ~0u, 0xF},
                                                     {0x71050509, 0, 0x200, 0, 0, 0, 0, 0, 0, ~0u, 0xF}}));
    EXPECT_EQ(rig.Streamer.Registers[0x2508], 4u);
    EXPECT_EQ(rig.Streamer.Registers[0x2418], 0u);
    EXPECT_EQ(rig.Streamer.Batches[0].Header[2], 4u);
}

TEST(Streams, UploadsStayIntactAcrossDiscardAndGrowth)
{
    SDeviceRig rig("welk");
    const auto context = MakeContext(rig);
    CPrivateVertexFetchStream& stream = context->GetVertexFetchStream();
    // A reference into the live record, so it shows the new binding after each upload without
    // being fetched again.
    const SVertexBufferBinding& binding = context->GetStateProcessor().Record().Input.VertexBuffers[3];

    // Sharing ownership keeps each upload's memory readable to the end of the test, even after the
    // stream has moved on to another buffer.
    std::vector<std::pair<std::shared_ptr<Host::CGraphicsMemory>, uint32_t>> places;
    const uint32_t sizes[] = {48, 48, 4000, 4000, 5000, 48};
    for (uint32_t size : sizes) {
        // Each upload is filled with its own number, from 1 to 6, so bytes overwritten by a later
        // upload are noticed.
        const std::vector<uint8_t> data(size, static_cast<uint8_t>(places.size() + 1));
        EXPECT_OK(stream.SetVertexData(3, data.data(), 4, size / 4));
        // Makes the buffer one that the current batch reads, so the stream may not reuse these
        // bytes for the next upload.
        context->GetResourceManager().AddToAllocationList(*binding.Resource, Access::Read);
        places.emplace_back(rig.Session.Allocations.MemoryOf(binding.Resource->GetAllocationHandle()), binding.Offset);
    }
    // Runs only after the last upload, because damage to an early one could come from any that
    // follow.
    for (size_t upload = 0; upload < places.size(); ++upload) {
        const auto bytes = places[upload].first->Bytes().subspan(places[upload].second, sizes[upload]);
        EXPECT_EQ(std::ranges::count(bytes, upload + 1), sizes[upload]);
    }
    // The first upload ends at byte 48, but the second starts at 64: starts are aligned, not
    // packed.
    EXPECT_EQ(places[1].second, 64u);

    EXPECT_FALSE(stream.ReleaseAllBuffers());
    // The size, 0x10000 * 0x10001, is 0x100010000 and does not fit in 32 bits, where it would wrap
    // to 0x10000. The call must succeed by emptying the slot, without reading the null data. Only
    // then can the stream give up all its buffers, which it could not while one was bound.
    EXPECT_OK(stream.SetVertexData(3, nullptr, 0x10000, 0x10001));
    EXPECT_FALSE(binding.Resource);
    EXPECT_TRUE(stream.ReleaseAllBuffers());
}

TEST(Streams, ConstantsAreBoundThroughAViewOfTheUpload)
{
    SDeviceRig rig("welk");
    const auto context = MakeContext(rig);
    CPrivateConstantBufferStream& stream = context->GetConstantBufferStream();
    const auto& slots = context->GetStateProcessor().Record().Stages[ShaderStage::Pixel].ConstantBuffers.Slots;

    // The stream counts in constants of four words, so these eight words are two constants.
    const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_OK(stream.SetConstantData(ShaderStage::Pixel, 2, data, 1));
    // Sets the same slot again with a larger count. The window checked below must be that of this
    // second upload.
    EXPECT_OK(stream.SetConstantData(ShaderStage::Pixel, 2, data, 2));
    ASSERT_NE(slots[2], nullptr);
    EXPECT_EQ(slots[2]->GetWindow(ShaderStage::Pixel).ConstantCount, 2u);
    const auto memory = rig.Session.Allocations.MemoryOf(slots[2]->GetResource()->GetAllocationHandle());
    // The data is looked for at the view's offset, since the upload need not begin at the start of
    // the buffer.
    EXPECT_EQ(std::memcmp(memory->Bytes().data() + slots[2]->GetOffset(), data, sizeof(data)), 0);

    // A count this large with no data leaves the slot empty and still returns success, after which
    // nothing keeps the stream from releasing its buffers.
    EXPECT_OK(stream.SetConstantData(ShaderStage::Pixel, 2, nullptr, 32769));
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_TRUE(stream.ReleaseAllBuffers());
}

} // namespace
