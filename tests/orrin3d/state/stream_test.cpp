/*
 * Drives the state stream of a processor that emits nothing by itself, and checks the tables,
 * surface states, constants, samplers and payloads that it writes. Surface records are copied out
 * of the batch and kept by their offset, so that a test can follow a command image to its table
 * and from there to a state; dynamic state is read from the mapped heap. A test describes the
 * kernel and binds objects first, then calls a write method, then reads. The tests at the end need
 * no device: they set pointers on a bare record or write thread identifiers into a block.
 */
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/state_processor.h"
#include "orrin3d/state/stream/state_pointers.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "orrin3d/state/stream/thread_ids.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"

#include <map>

namespace Orrin3D {
namespace {

using Words = std::vector<uint32_t>;
constexpr ShaderStage kPixel = ShaderStage::Pixel;

// The test says what the kernels look like.
struct CGivenKernels : CStateProcessorCache {
    // Lookups and selections succeed without doing anything, so a kernel is whatever the test
    // wrote into Kernels.
    Status LookupKernel(CShader&, const SComparisonSamplingKey*) override { return Status::Success; }
    void ReleaseKernel(CShader&) override {}
    void LookupStreamOutputKernel(CStreamOutput&) override {}
    void ReleaseStreamOutputKernel(CStreamOutput&) override {}
    // Points into Kernels itself, so a change made through CRecordingProcessor::Kernel shows at
    // the next write without another lookup.
    const SKernelDescription* GetCurrentKernel(ShaderStage stage) const override { return &Kernels[stage]; }
    uint32_t GetKernelAddress(ShaderStage) const override { return 0; }
    Status SelectKernel(ShaderStage) override { return Status::Success; }
    Status ProgramStage(ShaderStage) override { return Status::Success; }
    Status AssignScratchSpace() override { return Status::Success; }
    Status AssignComputeScratchSpace() override { return Status::Success; }
    SKernelCode GetKernelCode(ShaderStage, uint32_t) const override { return {}; }

    SPerStage<SKernelDescription> Kernels = {};
};

// A processor that records and has a stream, which the test drives in place of an emission.
struct CRecordingProcessor : CPublicStateProcessor {
    explicit CRecordingProcessor(CContextBase& context) : CPublicStateProcessor(context)
    {
        EXPECT_OK(Initialize(Plinth::MakeRef<CGivenKernels>()));
    }

    // The cast holds because the constructor hands Initialize a CGivenKernels; with another kind
    // of cache there it would be undefined.
    SKernelDescription& Kernel(ShaderStage stage) { return static_cast<CGivenKernels&>(Cache()).Kernels[stage]; }

    // The emission overrides write nothing and report a size of 0, which leaves the test to call
    // the stream's write methods itself, as often as the case needs.
    Status EmitDirtyState() override { return Status::Success; }
    uint32_t GetStateCommandSize() override { return 0; }
    void StampStageResources() override {}
    void EmitAllStateCommands(CCommandWriter&) override {}
    uint32_t GetDirtyStateCommandsSize() override { return 0; }
    void EmitDirtyStateCommands(CCommandWriter&) override {}
};

class Stream : public testing::TestWithParam<const char*> {
protected:
    Stream()
    {
        EXPECT_OK(CPixelShader::Create(ShaderLevel::Model4_1, m_Shader));
        m_State.Bindings().SetPixelShader(m_Shader.Get());
    }

    // Places the recorded states as the kernel-mode driver would.
    void ReadRecords()
    {
        Words words(m_State.Stream().GetRecordedSize() / 4);
        CCommandWriter writer(words.data(), m_State.Stream().GetRecordedSize());
        // Copying also takes the records out of the stream: the recorded size then counts from 0
        // again, which the test of unchanged views relies on.
        m_State.Stream().CopyBatchesToBuffer(writer);
        for (auto word = words.begin(); word < words.end();) {
            // The low half of the second word gives the place in units of 32 bytes, so 3 stands
            // for offset 96.
            const uint32_t offset = (word[1] & 0xFFFF) * 32;
            // A record that starts with 0xF8FE0000 is a table: two words of header, then as many
            // entries as the high half of the second word says, so 4 entries make 6 words. Other
            // records are surface states of 12 words.
            const auto end = word + (*word == 0xF8FE0000 ? 2 + (word[1] >> 16) : 12);
            // emplace reports false for an offset that is taken, so two records at one place fail
            // the test, even when they come from separate reads.
            EXPECT_TRUE(m_Area.emplace(offset, Words(word, end)).second);
            word = end;
        }
    }

    // Follows the pointers as the hardware would: from the stage's command image to the table,
    // from the table's entry to the surface state. ReadRecords must have run since the last write,
    // because at() throws for an offset that was not read.
    SSurfaceImage SurfaceAt(ShaderStage stage, uint32_t entry)
    {
        const SCommandImages& images = m_State.Record().Images;
        // Ryss has one command for each stage, with the pointer in word 1; Welk has one command
        // for all of them, with a word for each stage behind the first.
        const uint32_t table = m_State.Environment().IsRyss()
                                   ? images.Ryss.BindingTablePointers[PositionOf(stage)].Words()[1]
                                   : images.Welk.BindingTablePointers.Words()[1 + static_cast<size_t>(stage)];
        std::array<uint32_t, 12> words = {};
        // The entries start behind the table's two header words, hence 2 + entry.
        std::ranges::copy(m_Area.at(m_Area.at(table).at(2 + entry)), words.begin());
        // bit_cast compiles only while SSurfaceImage is exactly as large as the 12 words, 48
        // bytes.
        return std::bit_cast<SSurfaceImage>(words);
    }

    SurfaceType TypeAt(uint32_t entry)
    {
        return SurfaceAt(kPixel, entry).State.Get<SurfaceType>(SurfaceStateWords::Type);
    }

    // The offset is in bytes and the count in words. Heap and mapping are asked for at each call
    // and not kept, since the heap may have grown or begun again in between.
    Words DynamicState(uint32_t offset, uint32_t count)
    {
        Words words(count);
        std::memcpy(words.data(), m_State.Memory().GetHeap(HeapKind::Dynamic)->GetMapping() + offset, count * 4);
        return words;
    }

    Words PixelConstants(uint32_t count)
    {
        const SCommandImages& images = m_State.Record().Images;
        // The low five bits of the pointer word are no part of the offset and are masked off: 0x45
        // would read from 0x40.
        return DynamicState((m_State.Environment().IsRyss() ? images.Ryss.Constants[2].Words()[3]
                                                            : images.Welk.Constants[2].Words()[1]) &
                                ~31u,
                            count);
    }

    Plinth::CRef<CSurfaceState> BufferView(CResource& buffer, uint32_t offset = 0)
    {
        return Plinth::MakeRef<CBufferState>(ResourceKind::Buffer, DriverFormat::R32_UINT, offset, 4u, &buffer);
    }

    ::Test::SDeviceRig m_Rig{GetParam()};
    ::Test::CBareContext m_Context{m_Rig};
    // Declared after the rig and the context that it is built on, so that it is destroyed before
    // them.
    CRecordingProcessor m_State{m_Context};
    Plinth::CRef<CPixelShader> m_Shader;
    // Keeps the words of each record by byte offset over all reads of a test, since a later table
    // may name a state that an earlier read brought in.
    std::map<uint32_t, Words> m_Area;
};

// The string picks the adapter that m_Rig sets up; where the generations differ, a test asks the
// environment and not the string.
INSTANTIATE_TEST_SUITE_P(Generations, Stream, testing::Values("welk", "ryss0"));

TEST_P(Stream, EveryEntryNamesAStateThatTheBatchHolds)
{
    const auto buffer = ::Test::MakeBuffer(m_Context);
    const auto view = BufferView(*buffer);
    m_Shader->DeclareResource(0, ResourceDimension::Buffer, ResourceReturnType::UInt);
    m_Shader->DeclareResource(2, ResourceDimension::Buffer, ResourceReturnType::UInt);
    // Entries 0 to 2 are resources and 3 is a render target. Only slot 2 gets a view: 0 is
    // declared but unbound, 1 is not declared, and no target is bound. Each of these must still
    // name a null state, or the entry would point at whatever lies there.
    m_State.Kernel(kPixel).Bindings = {.EntryCount = 4, .FirstRenderTarget = 3};
    m_State.Bindings().SetShaderResource(view.Get(), kPixel, 2);

    EXPECT_OK(m_State.Stream().WriteBindingTables());
    ReadRecords();
    EXPECT_EQ((std::array{TypeAt(0), TypeAt(1), TypeAt(2), TypeAt(3)}),
              (std::array{SurfaceType::Null, SurfaceType::Null, SurfaceType::Buffer, SurfaceType::Null}));
    EXPECT_EQ(SurfaceAt(kPixel, 2).Tag.Get(SurfaceTag::AllocationIndex),
              m_Context.GetTransport().GetAllocationTable()->Find(*buffer));

    EXPECT_OK(m_State.Stream().WriteBindingTables());
    // Two header words and four entries make 24 bytes; one surface state recorded again would add
    // 48 more.
    EXPECT_EQ(m_State.Stream().GetRecordedSize(), 8u + 4 * 4) << "unchanged views need only a new table";

    // The view changes while it stays bound, with no new call to bind it, so the stream has to
    // notice the new offset by itself and record another state.
    view->SetOffset(64);
    EXPECT_OK(m_State.Stream().WriteBindingTables());
    ReadRecords();
    EXPECT_EQ(SurfaceAt(kPixel, 2).Tag.Get(SurfaceTag::ResourceOffset), 64u);
}

TEST_P(Stream, AFullStateAreaAsksForANewBatch)
{
    m_State.Kernel(kPixel).Bindings = {.EntryCount = 200};
    Status status = Status::Success;
    // A table of 200 entries takes at least 800 bytes, so 100 passes ask for 80000 or more, and
    // the area must run out before that. The loop ends at the first failure, which keeps its
    // status for the check.
    for (int pass = 0; pass < 100 && Succeeded(status); ++pass) {
        status = m_State.Stream().WriteBindingTables();
    }
    EXPECT_EQ(status, Status::NoHeapSpace);
    EXPECT_LE(m_State.Stream().GetStateAreaUsed(), CPublicCommandTransport::kInitialStateAreaSize);

    m_State.ReemitBatch();
    EXPECT_OK(m_State.Stream().WriteBindingTables());
    ReadRecords();
    // Entry 199 is the last of the 200, so finding a state there shows that the new batch took the
    // table to its end.
    EXPECT_EQ(TypeAt(199), SurfaceType::Null);
}

TEST_P(Stream, GathersConstantsFromWithinTheView)
{
    const auto buffer = ::Test::MakeBuffer(m_Context);
    const uint32_t contents[] = {11, std::bit_cast<uint32_t>(4.0f), 0x80000001, static_cast<uint32_t>(-3), 99};
    std::memcpy(buffer->GetMapping() + 256, contents, sizeof(contents));
    buffer->Unlock();
    // The view starts at byte 256, where the contents were copied, and holds a single register of
    // four words: the 99 behind them lies outside it.
    const auto view = Plinth::MakeRef<CConstantBufferState>(256u, 1u, buffer.Get());
    m_State.Bindings().SetConstantBuffer(view.Get(), kPixel, 5);

    CShaderConstantBufferMap& map = m_Shader->Bindings().ConstantBufferMap;
    // The modifiers are applied on the CPU while gathering: the reciprocal of 4.0 is 0.25
    // (0x3E800000), that of the tiny negative 0x80000001 is negative infinity (0xFF800000), and
    // the integer -3 becomes -3.0 (0xC0400000).
    map.RecordDirectConstantBufferAccess(0, 0, {5, 0, 1, ILOpcode::Rcp});
    map.RecordDirectConstantBufferAccess(0, 1, {5, 0, 2, ILOpcode::Rcp});
    map.RecordDirectConstantBufferAccess(0, 2, {5, 0, 3, ILOpcode::IToF});
    // Register 1 is past the end of the view, so this reads 0 and not 99. Slot 4 in the next line
    // has no buffer and reads 0 too, as do the components that nothing is recorded for.
    map.RecordDirectConstantBufferAccess(1, 0, {5, 1, 0});
    map.RecordDirectConstantBufferAccess(1, 1, {4, 0, 0});
    map.RecordDirectConstantBufferAccess(1, 3, {5, 0, 0});
    m_State.Pipeline().SetStageConstant(kPixel, 4, {1, 2, 3, 4});
    // Bits 0, 1, 4 and 5 choose four constants of four words, which fill the two registers: 0 and
    // 1 come from the map, 4 from SetStageConstant, and 5 was never set and gives zeros.
    m_State.Kernel(kPixel) = {.GatheredRegisterCount = 2, .GatheredConstants = 0b110011};

    EXPECT_OK(m_State.Stream().WriteConstants());
    EXPECT_EQ(PixelConstants(16), (Words{0x3E800000, 0xFF800000, 0xC0400000, 0, 0, 0, 0, 11, 1, 2, 3, 4, 0, 0, 0, 0}));

    // With the buffer listed as written by the batch, its contents cannot be gathered on the CPU
    // before that batch is submitted, so the stream asks for a new one.
    m_Context.GetResourceManager().AddToAllocationList(*buffer, Access::Write);
    EXPECT_EQ(m_State.Stream().WriteConstants(), Status::NoCommandSpace);
}

// A range of a constant buffer read by the hardware itself would need the buffer's graphics address in the constants
// command, which has no tag to have it filled in: a kernel with one fails, with its buffer bound or not, and the
// command keeps what it had. Ranges of no registers are none, and the pushed registers are described as ever.
TEST_P(Stream, AKernelThatReadsAConstantRangeDirectlyIsRefused)
{
    const auto buffer = ::Test::MakeBuffer(m_Context);
    buffer->Unlock();
    const auto view = Plinth::MakeRef<CConstantBufferState>(0u, 4u, buffer.Get());
    const SCommandImages& images = m_State.Record().Images;
    const auto constantsCommand = [&] {
        return m_State.Environment().IsRyss()
                   ? Words(images.Ryss.Constants[2].Words().begin(), images.Ryss.Constants[2].Words().end())
                   : Words(images.Welk.Constants[2].Words().begin(), images.Welk.Constants[2].Words().end());
    };
    // The first range names an offset and a slot but no registers, so it counts as empty and the
    // write succeeds.
    m_State.Kernel(kPixel) = {.GatheredRegisterCount = 1,
                              .ConstantRanges = {{{.StartOffset = 64, .ConstantBufferSlot = 3}, {}, {}}}};
    EXPECT_OK(m_State.Stream().WriteConstants());
    const Words described = constantsCommand();
    EXPECT_EQ(m_State.Record().Derived.PushRegisterCounts[kPixel], 1u);

    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "not bound");
        m_State.Bindings().SetConstantBuffer(bound ? view.Get() : nullptr, kPixel, 3);
        // Marked by hand, so that the write reaches the kernel's ranges whether or not the binding
        // above changed anything.
        m_State.Record().Dirty.Mark(kStageDirtyBits[kPixel].Constants);
        // The third range is used while the two before it stay empty, so a search that ended at
        // the first empty range would miss it.
        m_State.Kernel(kPixel).ConstantRanges[2] = {.RegisterCount = 2, .StartOffset = 32, .ConstantBufferSlot = 3};
        EXPECT_EQ(m_State.Stream().WriteConstants(), Status::Failed);
        EXPECT_EQ(constantsCommand(), described);
    }
}

TEST_P(Stream, SamplerTablesPointToBorderColors)
{
    Plinth::CRef<CSamplerState> sampler;
    EXPECT_OK(CSamplerState::Create(SamplerUsage::Fixed, sampler));
    sampler->EditDescription() = {.AddressV = TextureAddressMode::Border, .BorderColor = {1, 1, 1, 1}};
    m_State.Bindings().SetSampler(m_State.AcquireSampler(sampler.Get()).Get(), kPixel, 1);
    m_Shader->DeclareSampler(0);
    m_Shader->DeclareSampler(1);

    EXPECT_OK(m_State.Stream().WriteSamplerTables());
    const SCommandImages& images = m_State.Record().Images;
    const Words table = DynamicState(m_State.Environment().IsRyss() ? images.Ryss.SamplerPointers[4].Words()[1]
                                                                    : images.Welk.SamplerPointers.Words()[3],
                                     8);
    // A sampler state takes four words. Slot 0 is declared with nothing bound, and its words are
    // zero: Words(4) is a vector of four zeros, not one word that holds 4.
    EXPECT_EQ(Words(table.begin(), table.begin() + 4), Words(4));
    // Word 6 is the third word of slot 1's state and holds the heap offset of its border color,
    // whose second component is checked here.
    EXPECT_EQ(DynamicState(table[6], 2)[1], std::bit_cast<uint32_t>(1.0f));

    m_State.ReleaseSampler(std::move(sampler));
    // Releasing the sampler must also empty the slot that it is still bound to.
    EXPECT_FALSE(m_State.Record().Stages[kPixel].Samplers[1]);
}

TEST_P(Stream, DynamicStateSurvivesTheHeapsGrowthAndDiscard)
{
    uint32_t restarts = 0;
    for (uint32_t pass = 0; pass < 150000; ++pass) {
        m_State.OutputMerger().SetStencilReference(StencilFace::Front, pass & 0xFF);
        // Marked by hand, so that each pass writes a new state whether or not the setter saw a
        // change.
        m_State.Record().Dirty.Mark(CommandGroup::ColorCalculator);
        if (Failed(m_State.Stream().WriteOutputMergerStates())) {
            ++restarts;
            // When the heap begins again, the states in it are lost. So groups that this pass did
            // not touch, such as blend, have to be marked too, or their pointers would lead into
            // the old contents.
            ASSERT_TRUE(m_State.Record().Dirty.Any(CommandGroup::Blend));
            ::Test::FlushBatch(m_Context);
            ASSERT_EQ(m_State.Stream().WriteOutputMergerStates(), Status::Success);
        }
        // Without this, the groups marked by a restart would be written again in each later pass.
        m_State.Record().Dirty = {};
        const SCommandImages& images = m_State.Record().Images;
        const uint32_t pointer = m_State.Environment().IsRyss() ? images.Ryss.ColorCalculatorPointer.Words()[1]
                                                                : images.Welk.OutputMergerPointers.Words()[3];
        // The pointer word has its lowest bit set beside the offset, hence the - 1. The reference
        // is the top byte of the state's first word: pass 300 must read back as 44.
        ASSERT_EQ(DynamicState(pointer - 1, 1)[0] >> 24, pass & 0xFF);
    }
    // More than one restart shows that a heap that has begun again can also fill up again.
    EXPECT_GT(restarts, 1u);
}

// The processors' own view of a whole resource holds one mip level and every slice, face or depth slice.
TEST_P(Stream, AViewOfAResourceHoldsOneMipLevelAndEverySlice)
{
    // The second number is the array size and so the slices expected: the cube's 12 are two cubes
    // of six faces.
    const std::pair<ResourceKind, uint32_t> cases[] = {{ResourceKind::Surface1D, 4},
                                                       {ResourceKind::Surface2D, 3},
                                                       {ResourceKind::Surface3D, 8},
                                                       {ResourceKind::SurfaceCube, 12}};
    for (const auto& [kind, slices] : cases) {
        const auto resource = Plinth::MakeRef<CSurfaceResource>(
            kind, SSurfaceDescription{.Pitch = 256, .Width = 64, .Height = 32, .MipCount = 4, .ArraySize = slices});
        Plinth::CRef<CSurfaceState> view;
        ASSERT_EQ(m_State.CreateViewOfResource(*resource, DriverFormat::R8G8B8A8_UNORM, 2, view), Status::Success);
        const CImageState* image = AsImageState(view.Get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetKind(), kind);
        EXPECT_EQ(image->GetResource(), resource.Get());
        EXPECT_EQ(image->GetFormat(), DriverFormat::R8G8B8A8_UNORM);
        const SImageRange& range = image->GetRange();
        // The range keeps the size of the top level, 64 by 32, although level 2 measures 16 by 8,
        // and the 3D surface keeps all 8 slices at that level.
        EXPECT_EQ(
            std::tuple(range.Width, range.Height, range.FirstMip, range.LastMip, range.FirstSlice, range.LastSlice),
            std::tuple(64u, 32u, 2u, 2u, 0u, slices - 1));
        EXPECT_EQ(range.FaceMask, kAllCubeFaces);
        m_State.ReleaseResourceView(std::move(view));
    }
}

TEST_P(Stream, RecordsAreSeparateAndAllForgetWhatIsReleased)
{
    auto view = m_State.AcquireResourceView(MakeTextureView().Get());
    const auto target = MakeTextureView();
    m_State.Bindings().SetShaderResource(view.Get(), kPixel, 0);
    m_State.Bindings().SetRenderTargetView(target.Get(), 0);
    m_State.ResolveResourceHazard();

    SWelkStateProcessorContext& working = m_State.GetWorkingContext();
    SWelkStateProcessorContext* other = m_State.CreateContext();
    m_State.SelectContext(*other);
    // A new record starts without the bindings of the old one, but the flush is owed by the
    // hardware and not by a record, so selecting the new one takes it along.
    EXPECT_EQ(other->PixelShader, nullptr);
    EXPECT_TRUE(other->PendingFlush.Flags & Flush::RenderCache);
    // Now both records name the view and the shader, so the releases below have to reach the
    // selected record and the other one.
    EXPECT_TRUE(m_State.CopyContext(working));

    m_State.ReleaseResourceView(std::move(view));
    m_State.ReleaseShader(std::move(m_Shader));
    for (const SWelkStateProcessorContext* record : {&working, other}) {
        EXPECT_EQ(record->Stages[kPixel].Resources.UsedCount, 0u);
        EXPECT_EQ(record->PixelShader, nullptr);
    }

    // Cleared so that the mark found below can only come from selecting this record again.
    working.Dirty = {};
    // Destroying the selected record falls back to the working one and marks its images, since the
    // hardware was last given the state of another.
    m_State.DestroyContext(other);
    EXPECT_EQ(&m_State.Record(), &working);
    EXPECT_TRUE(working.Dirty.Any(ImageDirty::Clip));
    // One reference is the test's and one the working record's; the destroyed record has given
    // back its own.
    EXPECT_EQ(target->GetReferenceCount(), 2u);
}

// Copying another record's state over the current one keeps the flush that the hardware still owes, as selecting
// another record does.
TEST_P(Stream, ACopiedRecordKeepsTheFlushThatIsDue)
{
    const auto target = MakeTextureView();
    m_State.Bindings().SetRenderTargetView(target.Get(), 0);
    SWelkStateProcessorContext* other = m_State.CreateContext();
    ASSERT_TRUE(other);
    // The new record owes nothing of its own, so the flag found after the copy can only be the one
    // that the current record had.
    EXPECT_FALSE(other->PendingFlush.Flags & Flush::RenderCache);
    m_State.ResolveResourceHazard();
    ASSERT_TRUE(m_State.Record().PendingFlush.Flags & Flush::RenderCache);

    EXPECT_TRUE(m_State.CopyContext(*other));
    EXPECT_TRUE(m_State.Record().PendingFlush.Flags & Flush::RenderCache);
    EXPECT_EQ(m_State.Record().Images.Blend[0].Words(), other->Images.Blend[0].Words());
    m_State.DestroyContext(other);
}

TEST_P(Stream, OnlyRyssComputes)
{
    Plinth::CRef<CComputeShader> shader;
    EXPECT_OK(CComputeShader::Create(ShaderLevel::Model5_0, shader));
    // A compute shader is taken on Ryss only; elsewhere the result is empty and the rest of the
    // test does not apply.
    ASSERT_EQ(static_cast<bool>(m_State.AcquireShader(shader.Get())), m_State.Environment().IsRyss());
    if (!m_State.Environment().IsRyss()) {
        return;
    }
    // A group of 4 by 3 by 1 has 12 invocations, so eight lanes need two threads, and the mask
    // asks for x and y only. The second thread has y = 2 in its first four lanes; the four left
    // over begin again at y = 0.
    shader->DeclareThreadGroup(4, 3, 1);
    shader->Description().ThreadIdInGroupMask = 0b011;
    m_State.Bindings().SetComputeShader(shader.Get());
    m_State.Kernel(ShaderStage::Compute) = {.SimdWidth = 8, .PerThreadRegisterCount = 2};

    CStateProcessorStream::SComputePayload payload;
    EXPECT_OK(m_State.Stream().WriteComputePayload());
    EXPECT_OK(m_State.Stream().GetComputePayload(payload));
    EXPECT_EQ(DynamicState(payload.Offset, payload.Size / 4),
              (Words{0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 2, 3, 0, 1, 2, 3, 2, 2, 2, 2, 0, 0, 0, 0}));

    m_State.Kernel(ShaderStage::Compute).SimdWidth = 12;
    EXPECT_EQ(m_State.Stream().WriteComputePayload(), Status::Failed);
    // A failed write leaves no payload to fetch, not even the one from the earlier success.
    EXPECT_EQ(m_State.Stream().GetComputePayload(payload), Status::Failed);
}

TEST_P(Stream, WelkStreamsOutThroughASurfaceForEachElement)
{
    Plinth::CRef<CStreamBufferResource> buffer;
    Plinth::CRef<CBufferState> view;
    const auto memory = ::Test::MakeBuffer(m_Context);
    EXPECT_OK(CStreamBufferResource::Create(memory->GetAllocationHandle(), 240, Binding::StreamOutput, buffer));
    EXPECT_OK(CStreamBufferState::Create(240, buffer.Get(), view));
    // Acquiring the view is what gives the buffer its counters, on both generations; releasing it
    // at the end takes them away.
    ASSERT_TRUE(m_State.AcquireResourceView(view.Get()) && buffer->GetCounterBuffer());

    if (!m_State.Environment().IsRyss()) {
        Plinth::CRef<CGeometryShader> shader;
        EXPECT_OK(CGeometryShader::Create(ShaderLevel::Model4_1, shader));
        // Three components, a gap of one and two more take 12, 4 and 8 bytes, which makes the
        // stride of 24.
        const SStreamOutputDeclaration entries[] = {
            {0, 0, 0b0111}, {0, SStreamOutputDeclaration::kNoRegister, 0b1}, {0, 1, 0b0011}};
        EXPECT_OK(CStreamOutput::Create(entries, std::array{24u}, 0, shader->Description().StreamOutput));
        m_State.Bindings().SetGeometryShader(shader.Get());
        m_State.Bindings().SetStreamOutputTarget(view.Get(), 0);
        m_State.Bindings().SetStreamOutputWriteOffset(0, 48);
        // The gap gets no surface, so entry 2 is the first element and entry 3 the second.
        m_State.Kernel(ShaderStage::Geometry).Bindings = {
            .EntryCount = 4, .FirstStreamCounter = 1, .FirstStreamElement = 2};

        EXPECT_OK(m_State.Stream().WriteBindingTables());
        ReadRecords();
        const SSurfaceImage second = SurfaceAt(ShaderStage::Geometry, 3);
        // The write offset of 48 and the 16 bytes of the first element and the gap.
        EXPECT_EQ(second.Tag.Get(SurfaceTag::ResourceOffset), 48u + 16);
        EXPECT_EQ(second.State.Get<SurfaceFormat>(SurfaceStateWords::Format), SurfaceFormat::R32G32Float);
        // The field holds the stride of 24 less one.
        EXPECT_EQ(second.State.Get(WelkSurfaceFields::Pitch), 23u);
        EXPECT_EQ(SurfaceAt(ShaderStage::Geometry, 1).State.Get(WelkSurfaceFields::Width), 63u);
    }
    m_State.ReleaseResourceView(std::move(view));
    EXPECT_EQ(buffer->GetCounterBuffer(), nullptr);
}

// A pointer field keeps the offset's high bits only, so an offset off its alignment would point into another state.
TEST(StatePointers, AnOffsetOffItsAlignmentLeavesThePointerWhereItWas)
{
    using Merger = WelkOutputMergerPointersCommand;
    using Viewports = WelkViewportPointersCommand;
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    const auto& merger = record.Images.Welk.OutputMergerPointers;
    const auto& viewports = record.Images.Welk.ViewportPointers;
    CStatePointerSetters setters(record);
    setters.SetFixedState(FixedState::Blend, 128);
    setters.SetFixedState(FixedState::ClipViewports, 64);
    setters.SetBindingTable(ShaderStage::Vertex, 96);
    // Clears the marks of the offsets taken above, so that a mark from a refused one would show.
    state.Clean();

    // 224 is a multiple of 32 but not of 64: shifted into the field it would become 3 and point to
    // 192. In the same way 112 would turn into 96, and 140 into 128.
    setters.SetFixedState(FixedState::Blend, 224);
    setters.SetFixedState(FixedState::ClipViewports, 112);
    setters.SetBindingTable(ShaderStage::Vertex, 140);
    EXPECT_EQ(merger.Get(Merger::Blend.Pointer) << 6, 128u);
    EXPECT_EQ(viewports.Get(Viewports::Clip.Pointer) << 5, 64u);
    const auto& tables = record.Images.Welk.BindingTablePointers;
    EXPECT_EQ(tables.Get(WelkBindingTablePointersCommand::Stages[0].Pointer) << 5, 96u);
    EXPECT_TRUE(state.IsClean());

    // The same offsets, aligned, are taken.
    setters.SetFixedState(FixedState::Blend, 192);
    setters.SetFixedState(FixedState::ClipViewports, 96);
    EXPECT_EQ(merger.Get(Merger::Blend.Pointer) << 6, 192u);
    EXPECT_EQ(viewports.Get(Viewports::Clip.Pointer) << 5, 96u);

    // A Ryss binding table lies within the first 64 KB of the state area, which its field covers.
    SCleanRecord ryss(kRyss);
    SRyssImages& images = ryss.Record.Images.Ryss;
    CStatePointerSetters ryssSetters(ryss.Record);
    ryssSetters.SetFixedState(FixedState::DepthStencil, 128);
    ryssSetters.SetFixedState(FixedState::DepthStencil, 200);
    ryssSetters.SetBindingTable(ShaderStage::Vertex, 96);
    // Aligned, but past the 64 KB: cut to the field, it would name the table at 128. The last
    // place that fits, 65536 - 32, is taken below.
    ryssSetters.SetBindingTable(ShaderStage::Vertex, 65536 + 128);
    EXPECT_EQ(images.DepthStencilPointer.Get(RyssPointerCommand::OutputMergerState.Pointer) << 6, 128u);
    EXPECT_EQ(images.BindingTablePointers[0].Get(RyssPointerCommand::BindingTable) << 5, 96u);
    ryssSetters.SetBindingTable(ShaderStage::Vertex, 65536 - 32);
    EXPECT_EQ(images.BindingTablePointers[0].Get(RyssPointerCommand::BindingTable) << 5, 65536u - 32);
}

// Each stage's command tells its threads how many samplers to fetch ahead, in groups of four: the vertex and geometry
// commands none on an adapter that fetches no state ahead, the others always.
TEST(StatePointers, EveryStageCommandCountsItsSamplersInFours)
{
    struct SCase {
        const char* Name;
        Platform::Generation Generation;
        bool NoPrefetch;
        ShaderStage Stage;
        // Groups is the count divided by four and rounded up: 5 samplers give 2, 13 give 4, and 16
        // also give 4.
        uint32_t Samplers, Groups;
        bool Present;
    };
    const SCase cases[] = {
        {"welk vertex", kWelk, false, ShaderStage::Vertex, 5, 2, true},
        {"welk vertex without prefetch", kWelk, true, ShaderStage::Vertex, 5, 0, true},
        {"welk geometry", kWelk, false, ShaderStage::Geometry, 4, 1, true},
        {"welk pixel", kWelk, false, ShaderStage::Pixel, 16, 4, true},
        {"welk pixel without prefetch", kWelk, true, ShaderStage::Pixel, 9, 3, true},
        {"welk pixel without samplers", kWelk, false, ShaderStage::Pixel, 0, 0, false},
        {"ryss vertex", kRyss, false, ShaderStage::Vertex, 1, 1, true},
        {"ryss hull", kRyss, false, ShaderStage::Hull, 7, 2, true},
        {"ryss domain", kRyss, false, ShaderStage::Domain, 13, 4, true},
        {"ryss pixel", kRyss, false, ShaderStage::Pixel, 3, 1, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        if (row.NoPrefetch) {
            state.Adapter.WaTable.Set(Platform::Workaround::NoStatePrefetch);
        }
        SWelkStateProcessorContext& record = state.Record;
        // Start from a count that every row changes, so that a stage whose count is never set shows.
        const auto count = [&]() -> uint32_t {
            SRyssImages& ryss = record.Images.Ryss;
            switch (row.Stage) {
            case ShaderStage::Vertex:
                return record.Images.VertexStage.Get(VertexStageCommand::SamplerCount);
            case ShaderStage::Geometry:
                return row.Generation == kWelk
                           ? record.Images.Welk.GeometryStage.Get(GeometryStageCommand::SamplerCount)
                           : ryss.GeometryStage.Get(GeometryStageCommand::SamplerCount);
            case ShaderStage::Hull:
                return ryss.HullStage.Get(HullStageCommand::SamplerCount);
            case ShaderStage::Domain:
                return ryss.DomainStage.Get(DomainStageCommand::SamplerCount);
            default:
                return row.Generation == kWelk ? record.Images.Welk.PixelDispatch.Get(PixelThreadFields::SamplerCount)
                                               : ryss.PixelStage.Get(PixelThreadFields::SamplerCount);
            }
        };
        const auto present = [&] {
            return row.Generation == kWelk ? record.Images.Welk.PixelDispatch.Get(PixelThreadFields::UsesSamplers)
                                           : record.Images.Ryss.PixelStage.Get(PixelThreadFields::UsesSamplers);
        };
        // Starts from 8 samplers where the row has none and from none where it has some; only
        // where prefetch is off does the count stay 0 in both calls.
        CStatePointerSetters(record).SetSamplerTable(row.Stage, 64, row.Samplers == 0 ? 8 : 0);
        const uint32_t before = count();
        state.Clean();
        CStatePointerSetters(record).SetSamplerTable(row.Stage, 128, row.Samplers);
        EXPECT_EQ(count(), row.Groups) << row.Name;
        // Only the pixel command is asked whether samplers are used at all, which holds without
        // prefetch too.
        if (row.Stage == ShaderStage::Pixel) {
            EXPECT_EQ(present() != 0, row.Present) << row.Name;
        }
        if (row.Groups != before) {
            EXPECT_FALSE(state.IsClean()) << row.Name;
        }
    }
}

TEST(ThreadIds, ShortIdentifiersFillWholeRegisters)
{
    // The places of the last lane's index, x, y and z, which are 23, 1, 2 and 3 in the third thread of eight lanes.
    const struct {
        bool HasIndex;
        ComponentMask Components;
        std::map<uint32_t, uint16_t> Expected;
    } cases[] = {
        {false, 0b010, {{14, 2}}},
        {false, 0b101, {{7, 1}, {15, 3}}},
        {false, 0b111, {{14, 1}, {23, 2}, {31, 3}}},
        {true, 0b011, {{14, 23}, {23, 1}, {31, 2}}},
        {true, 0b111, {{7, 23}, {15, 1}, {23, 2}, {31, 3}}},
    };
    for (const auto& row : cases) {
        SComputeShaderDescription shader;
        // The third thread's last lane is invocation 2 * 8 + 7 = 23 of the 24: x is 23 % 2 = 1, y
        // is 11 % 3 = 2 and z is 23 / 6 = 3.
        shader.ThreadGroupSize = {2, 3, 4};
        shader.ThreadIdMask = row.Components;
        shader.FlattenedThreadIdMask = row.HasIndex;
        // 32 values of 16 bits are two registers of 32 bytes, the most that a row needs.
        std::array<uint16_t, 32> block = {};
        CThreadIdWriter(shader, 8, true).WriteThreadIds(2, std::as_writable_bytes(std::span(block)));
        // Two sets of eight values share a register, with their last lanes at 7 and 15. When the
        // number of sets is odd, the first is spread over a register of its own, which puts lane 7
        // at 14, and the pair behind it ends at 23 and 31.
        for (auto [place, value] : row.Expected) {
            EXPECT_EQ(block[place], value) << +row.Components << " at " << place;
        }
    }
}

} // namespace
} // namespace Orrin3D
