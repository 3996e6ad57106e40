/*
 * Checks that the state record is marked dirty when, and only when, something in it really
 * changes. Each test starts from a clean record, changes it through setter objects that work on
 * that record, and then reads the dirty marks, the pending flush or the command images. Setters
 * are the first guard, since they drop repeats and out-of-range values; the redundancy filter is
 * the second, since it compares the marked images with those last written and drops marks that no
 * longer stand for a difference. The binding and predicate tests cover what the record derives
 * from bound objects: hazards, used slots, stream-output positions and whether a stage has any
 * effect. Cleaning the record in the middle of a test takes away the marks but leaves the values,
 * so that later marks come from later calls.
 */
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/record/redundancy_filter.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/state_processor.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

using SRecord = SWelkStateProcessorContext;

// A named call on a record. Set is a plain function pointer, so its lambda can capture nothing,
// and the setter object built inside it ends with the call; whatever has to last must be in the
// record.
struct SSetterCase {
    const char* Name;
    void (*Set)(SRecord&);
};

// Two calls with the same value tell a setter that compares before it marks from one that marks
// blindly.
TEST(Setters, MarkAChangeOnceAndARepeatNever)
{
    // Each value has to differ from what a clean record holds, or the first call would leave no
    // mark and the row would fail. Several rows also sit on the edge of the accepted range:
    // stencil reference 255, step-rate slot 32, swizzle attribute 15 and remap of 31 to 33. The
    // next test goes one past such limits, so the two tables belong together when a limit changes.
    const SSetterCase cases[] = {
        {"blend enable", [](SRecord& r) { COutputMergerSetters(r).SetBlendEnable(3, true); }},
        {"blend constant",
         [](SRecord& r) {
             // NaN is unequal to itself, so a setter that compared the constant as floats would
             // take the repeat for a change and mark it each time. This row passes only if equal
             // bit patterns count as equal.
             COutputMergerSetters(r).SetBlendConstant({NAN, 0, 0, 1});
         }},
        {"stencil reference", [](SRecord& r) { COutputMergerSetters(r).SetStencilReference(StencilFace::Back, 255); }},
        {"sample mask", [](SRecord& r) { COutputMergerSetters(r).SetSampleMask(~0u); }},
        {"cull mode", [](SRecord& r) { CRasterizerSetters(r).SetCullMode(CullMode::Back); }},
        {"depth bias", [](SRecord& r) { CRasterizerSetters(r).SetDepthBias(2.0f); }},
        {"clip mode", [](SRecord& r) { CRasterizerSetters(r).SetClipMode(ClipMode::ScreenSpace); }},
        {"viewport",
         [](SRecord& r) {
             // Index 15 is the last viewport accepted; 16 is ignored in the test below.
             CViewportSetters(r).SetViewport(15, {0, 0, 800, 600, 0, 1});
         }},
        {"scissor",
         [](SRecord& r) {
             // 8191 is the largest coordinate accepted here; the same rectangle with 8192 is
             // ignored below.
             CViewportSetters(r).SetScissorRect(1, {0, 8191, 0, 5});
         }},
        {"step rate", [](SRecord& r) { CInputAssemblerSetters(r).SetVertexBufferStepRate(32, 2); }},
        {"statistics", [](SRecord& r) { CPipelineSetters(r).SetStatisticsEnables(Statistic::All); }},
        {"setup value 12", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue12(7); }},
        {"setup quad 13",
         [](SRecord& r) {
             // This quad of zeros and a one is accepted, while the same quad with 0.5 in first
             // place is ignored in the next test.
             COutputMergerSetters(r).SetSetupQuad13({0, 0, 0, 1});
         }},
        {"setup quad 14",
         [](SRecord& r) {
             COutputMergerSetters(r).SetSetupQuad14({1, 1, 1, 1});
         }},
        {"setup value 15", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue15(true); }},
        {"setup value 16", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue16(true); }},
        {"setup value 17", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue17(true); }},
        {"setup value 21", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue21(3); }},
        {"setup value 23", [](SRecord& r) { COutputMergerSetters(r).SetSetupValue23(3); }},
        {"swizzle mode", [](SRecord& r) { CRasterizerSetters(r).SetAttributeSwizzleMode(15, true, false, true); }},
        {"remap flag", [](SRecord& r) { CRasterizerSetters(r).SetRemapFlag(true); }},
        {"register remap", [](SRecord& r) { CRasterizerSetters(r).SetRegisterRemap(31, 33); }},
    };
    // The record keeps images of its own for each generation, so a setter has to notice the change
    // and the repeat on both.
    for (auto generation : {kWelk, kRyss}) {
        for (const SSetterCase& row : cases) {
            SCleanRecord state(generation);
            row.Set(state.Record);
            EXPECT_FALSE(state.IsClean()) << row.Name;
            // Clean must keep the value just set. If it put the default back, the second call
            // would be a real change and would rightly leave a mark.
            state.Clean();
            row.Set(state.Record);
            EXPECT_TRUE(state.IsClean()) << row.Name;
        }
    }
}

// A refused call must leave no mark, because a mark would cause state to be written for a value
// that was never taken.
TEST(Setters, IgnoreWhatIsOutOfRange)
{
    // Most rows go just past a limit, such as target 8, stencil mask 256, vertex buffer 33 or
    // remap value 34. The NaN line width fails any ordered comparison, so a range check has to be
    // phrased to reject it. The identity remap is different: 5 is in range both as entry and as
    // value, but mapping a register to itself changes nothing.
    const SSetterCase cases[] = {
        {"target", [](SRecord& r) { COutputMergerSetters(r).SetSrcBlend(8, BlendFactor::Zero); }},
        {"stencil mask", [](SRecord& r) { COutputMergerSetters(r).SetStencilReadMask(StencilFace::Front, 256); }},
        {"dither offset", [](SRecord& r) { COutputMergerSetters(r).SetDitherOffset(1, 4); }},
        {"point width", [](SRecord& r) { CRasterizerSetters(r).SetPointWidth(256.0f); }},
        {"line width", [](SRecord& r) { CRasterizerSetters(r).SetLineWidth(NAN); }},
        {"stipple repeat", [](SRecord& r) { CRasterizerSetters(r).SetLineStippleRepeat(0); }},
        {"viewport",
         [](SRecord& r) {
             // The rectangle is an ordinary one, so it is the index, one past 15, that gets the
             // call ignored.
             CViewportSetters(r).SetViewport(16, {0, 0, 8, 8});
         }},
        {"scissor",
         [](SRecord& r) {
             CViewportSetters(r).SetScissorRect(0, {0, 8192, 0, 5});
         }},
        {"vertex buffer", [](SRecord& r) { CInputAssemblerSetters(r).SetVertexBufferStride(33, 4); }},
        {"element kind", [](SRecord& r) { CInputAssemblerSetters(r).SetVertexElement(0, {.Kind = SystemValue{48}}); }},
        {"setup quad",
         [](SRecord& r) {
             // Compared with the accepted quad above, only the first component differs, so the 0.5
             // is the reason for ignoring it.
             COutputMergerSetters(r).SetSetupQuad13({0.5f, 0, 0, 1});
         }},
        {"swizzle mode attribute", [](SRecord& r) { CRasterizerSetters(r).SetAttributeSwizzleMode(16, true, 0, 0); }},
        {"remap entry", [](SRecord& r) { CRasterizerSetters(r).SetRegisterRemap(32, 0); }},
        {"remap value", [](SRecord& r) { CRasterizerSetters(r).SetRegisterRemap(0, 34); }},
        {"identity remap", [](SRecord& r) { CRasterizerSetters(r).SetRegisterRemap(5, 5); }},
    };
    for (const SSetterCase& row : cases) {
        // A new record for each row keeps a mark left by one setter from being blamed on the next.
        SCleanRecord state(kWelk);
        row.Set(state.Record);
        EXPECT_TRUE(state.IsClean()) << row.Name;
    }
}

TEST(Setters, InternalDrawsAreNotCounted)
{
    SCleanRecord state(kRyss);
    CPipelineSetters pipeline(state.Record);
    // A reference into the record, not a copy, so each check below reads the image as the latest
    // call left it.
    const auto& dispatch = state.Record.Images.Ryss.PixelDispatch;
    pipeline.SetStatisticsEnables(Statistic::Occlusion);
    // False opens the bracket and switches counting off in the image; true closes it and brings
    // back what was asked for before. The request for occlusion statistics therefore has to
    // outlive the upload, or the count would stay off afterwards.
    pipeline.BracketResourceUpload(false);
    EXPECT_FALSE(dispatch.Get(dispatch.StatisticsEnable));
    pipeline.BracketResourceUpload(true);
    EXPECT_TRUE(dispatch.Get(dispatch.StatisticsEnable));
    // Occlusion is counted at the pixel stage, so neither the request nor the end of the bracket
    // may switch on the clipper's statistics.
    EXPECT_FALSE(state.Record.Images.Clip.Get(ClipCommand::StatisticsEnable));
}

TEST(Bindings, ReadingAFormerTargetResolvesTheHazardOnce)
{
    SCleanRecord state(kWelk);
    CBindingSetters bindings(state.Record);
    const auto view = MakeTextureView(DriverFormat::B8G8R8X8_UNORM);
    bindings.SetRenderTargetView(view.Get(), 0);
    EXPECT_TRUE(state.Record.Dirty.Any(BindDirty::BlendValues));
    // Binding as a target is no hazard by itself. It becomes one when the same resource is bound
    // for reading, as happens next.
    EXPECT_FALSE(state.Record.PendingFlush.HazardPending);

    // Slot 127 is the last one for shader resources; the call with 128 at the end of the test
    // returns false.
    bindings.SetShaderResource(view.Get(), ShaderStage::Pixel, 127);
    EXPECT_TRUE(state.Record.PendingFlush.HazardPending);
    state.Clean();
    // The hazard was dealt with when the view was first bound for reading, so the same view in the
    // same slot must not raise it again.
    bindings.SetShaderResource(view.Get(), ShaderStage::Pixel, 127);
    EXPECT_TRUE(state.IsClean());

    // The view pointer stays the same, but its resource is now tracked as changed. Comparing
    // pointers alone would drop the next call as a repeat and leave the stage with outdated state.
    view->GetResource()->Tracker().MarkChanged();
    bindings.SetShaderResource(view.Get(), ShaderStage::Pixel, 127);
    EXPECT_TRUE(state.Record.Dirty.Any(BindDirty::PixelResources));
    EXPECT_FALSE(bindings.SetShaderResource(view.Get(), ShaderStage::Pixel, 128));
}

TEST(Bindings, AForgottenViewLeavesNoTrace)
{
    SCleanRecord state(kRyss);
    CBindingSetters bindings(state.Record);
    const auto kept = MakeTextureView();
    const auto gone = MakeTextureView();
    bindings.SetShaderResource(kept.Get(), ShaderStage::Hull, 2);
    bindings.SetShaderResource(gone.Get(), ShaderStage::Hull, 9);
    // The same view is bound a second time, in another table and for another stage, so a search
    // that stopped at the first match would leave a stale pointer here.
    bindings.SetComputeUnorderedAccessView(gone.Get(), 7);
    state.Clean();

    ForgetView(state.Record, *gone);
    // The count is one more than the highest slot in use, with empty slots below it included. With
    // slots 2 and 9 bound it reaches 10; without slot 9 it has to fall back to slot 2, which gives
    // 3.
    EXPECT_EQ(state.Record.Stages[ShaderStage::Hull].Resources.UsedCount, 3u);
    EXPECT_EQ(state.Record.ComputeUavs[7], nullptr);
    EXPECT_TRUE(state.Record.Dirty.Any(BindDirty::HullResources) && state.Record.Dirty.Any(BindDirty::ComputeUavs));
    // Only tables that held the view are marked, so stages that never saw it are not written
    // again.
    EXPECT_FALSE(state.Record.Dirty.Any(BindDirty::PixelResources));
}

TEST(Bindings, StreamOutputKeepsTrackOfWhoKnowsTheFillPosition)
{
    SCleanRecord state(kWelk);
    CBindingSetters bindings(state.Record);
    Plinth::CRef<CStreamBufferResource> buffer;
    Plinth::CRef<CBufferState> view;
    ASSERT_EQ(CStreamBufferResource::Create(1, 256, Binding::StreamOutput, buffer), Status::Success);
    ASSERT_EQ(CStreamBufferState::Create(256, buffer.Get(), view), Status::Success);

    bindings.SetStreamOutputTarget(view.Get(), 2);
    bindings.SetStreamOutputWriteOffset(2, 32);
    // Appending means going on from the position already known, so the start offset stays 32
    // instead of being cleared or replaced by the append value.
    bindings.SetStreamOutputWriteOffset(2, kAppendOffset);
    EXPECT_TRUE(buffer->Fill().PositionKnown && buffer->Fill().StartOffset == 32);
    // No draw is emitted in this test, so the flag is set by hand. It has to be set before the
    // next call, which tells the record that streaming has begun.
    state.Record.StreamOutTargets[2].OffsetInRegister = true; // as a draw's emission leaves it
    state.Record.NoteStreamOutputStarted();
    // Once streaming has begun the hardware moves the position on, so the offset of 32 no longer
    // says where the buffer is filled to.
    EXPECT_FALSE(buffer->Fill().PositionKnown);

    // Unbound and bound again before anything was emitted, the slot still counts for the buffer; once a draw has
    // been emitted in between, it no longer does.
    bindings.SetStreamOutputTarget(nullptr, 2);
    // An empty slot must not claim that its register holds an offset for a buffer.
    EXPECT_FALSE(state.Record.StreamOutTargets[2].OffsetInRegister);
    bindings.SetStreamOutputTarget(view.Get(), 2);
    EXPECT_TRUE(state.Record.StreamOutTargets[2].OffsetInRegister);
    // The former buffer is back in its slot, so no previous one is left whose offset would have to
    // be saved.
    EXPECT_EQ(state.Record.StreamOutTargets[2].Previous, nullptr);
    bindings.SetStreamOutputTarget(nullptr, 2);
    // Streaming starts while the slot is empty, which ends the slot's memory of the buffer.
    // Binding it again then counts as a new binding, and the register is not taken to hold its
    // offset.
    state.Record.NoteStreamOutputStarted();
    bindings.SetStreamOutputTarget(view.Get(), 2);
    EXPECT_FALSE(state.Record.StreamOutTargets[2].OffsetInRegister);
}

TEST(InputAssembler, TheEdgeFlagFollowsItsElement)
{
    SCleanRecord state(kWelk);
    CInputAssemblerSetters input(state.Record);
    // Element 33 lies beyond 32 bits, so the test also fails if the mask of valid elements is kept
    // or shifted in a narrower type.
    input.SetVertexElement(33, {.Kind = SystemValue::EdgeFlag, .Valid = true});
    EXPECT_EQ(state.Record.Input.EdgeFlagElement, 33u);
    // Giving the element another kind has to undo the old one in both places that record it, the
    // edge-flag element and the table by kind, while the element itself stays valid.
    input.SetVertexElement(33, {.Kind = SystemValue::Position, .Valid = true});
    EXPECT_FALSE(state.Record.Input.EdgeFlagElement);
    EXPECT_EQ(state.Record.Input.ElementsByKind[static_cast<size_t>(SystemValue::EdgeFlag)], 0u);
    EXPECT_EQ(state.Record.Input.ValidElements, uint64_t{1} << 33);
}

TEST(RedundancyFilter, DropsWhatWasChangedBackAndSeesTags)
{
    SCleanRecord state(kWelk);
    state.Adapter.Set(Platform::Workaround::StallBeforeNonPipelinedState);
    CRasterizerSetters(state.Record).SetCullMode(CullMode::Back);
    CRasterizerSetters(state.Record).SetCullMode(CullMode::None);
    // Both calls changed the value and marked it, but the image is now equal to the default passed
    // as last written, so the filter drops the mark.
    FilterRedundantImages(state.Record, kDefaultImages);
    EXPECT_TRUE(state.IsClean());

    // Only the tag changes, not the words of the command. The tag says which allocation the
    // address refers to, so a filter that compared words alone would lose the move to another
    // allocation.
    state.Record.Update(state.Record.Images.Welk.DepthBuffer.Tag, AddressTag::AllocationIndex, 2,
                        ImageDirty::DepthBuffer);
    FilterRedundantImages(state.Record, kDefaultImages);
    EXPECT_TRUE(state.Record.Dirty.Any(ImageDirty::DepthBuffer));
    // The depth-buffer change survived the filter, and with the workaround set above it must bring
    // a stall with it.
    EXPECT_EQ(state.Record.PendingFlush.Flags, Flush::StreamerStall);
}

// Each of these Ryss images keeps its mark while it differs from what was written, and loses it once it is changed
// back; a stream-output declaration without entries is written again whatever it equals.
TEST(RedundancyFilter, RyssDropsStreamOutputConstantAndComputeImagesThatWereChangedBack)
{
    using SImages = SRyssImages;
    // Each row fills exactly one of the four masks and leaves the others empty. Change must
    // produce two different images for 0 and 1, since the loop uses 0 as the written state and 1
    // as the difference.
    struct SCase {
        const char* Name;
        void (*Change)(SRecord&, uint32_t value);
        SDirtyMask<ImageDirty> ImageBit;
        SDirtyMask<BufferImageDirty> BufferBit;
        SDirtyMask<ComputeDirty> ComputeBit;
        SDirtyMask<PipelineDirty> PipelineBit;
    };
    constexpr auto kHull = static_cast<uint32_t>(ShaderStage::Hull);
    constexpr auto kDomain = static_cast<uint32_t>(ShaderStage::Domain);
    const SCase cases[] = {
        {"stream-output state",
         [](SRecord& r, uint32_t v) { r.Update(r.Images.Ryss.StreamOutputState, StreamOutputStateCommand::Enable, v); },
         Orrin3D::Run(ImageDirty::StreamOutputState, 1)},
        {"stream-output declaration",
         [](SRecord& r, uint32_t v) {
             // The entries are written directly instead of through Update, so the lambda has to
             // mark the declaration itself, and does so even when nothing differs. The count of 1
             // matters, because a declaration without entries is never dropped; v + 1 gives the
             // masks 1 and 2, so the entry is not empty either way.
             SImages& images = r.Images.Ryss;
             images.StreamOutputEntryCount = 1;
             images.StreamOutputEntries[0].Set(StreamOutputDeclarationEntry::ComponentMask(0), v + 1);
             r.Dirty.Mark(ImageDirty::StreamOutputDeclaration);
         },
         Orrin3D::Run(ImageDirty::StreamOutputDeclaration, 1)},
        {"stream-output buffer",
         [](SRecord& r, uint32_t v) {
             // Several buffers share this command type, so the caller names the bit that belongs
             // to buffer 2. An image that exists once, such as the media front end below, is
             // updated without naming a bit.
             r.Update(r.Images.Ryss.StreamOutputBuffers[2], StreamOutputBufferCommand::Pitch, 16 * v,
                      Nth(BufferImageDirty::StreamOutputBuffers, 2));
         },
         {},
         Orrin3D::Run(Nth(BufferImageDirty::StreamOutputBuffers, 2), 1)},
        {"hull constants",
         [](SRecord& r, uint32_t v) {
             r.Update(r.Images.Ryss.Constants[kHull], RyssConstantsCommand::Length, v, BufferImageDirty::HullConstants);
         },
         {},
         Orrin3D::Run(BufferImageDirty::HullConstants, 1)},
        {"domain constants",
         [](SRecord& r, uint32_t v) {
             r.Update(r.Images.Ryss.Constants[kDomain], RyssConstantsCommand::Length, v,
                      BufferImageDirty::DomainConstants);
         },
         {},
         Orrin3D::Run(BufferImageDirty::DomainConstants, 1)},
        {"pushed-constant share",
         [](SRecord& r, uint32_t v) {
             r.Update(r.Images.Ryss.PushConstantAllocations[3], PushConstantAllocationCommand::SizeKiB, v,
                      Nth(BufferImageDirty::PushConstantAllocations, 3));
         },
         {},
         Orrin3D::Run(Nth(BufferImageDirty::PushConstantAllocations, 3), 1)},
        {"media front end",
         [](SRecord& r, uint32_t v) { r.Update(r.Images.Ryss.FrontEnd, MediaFrontEndCommand::MaxThreadsMinusOne, v); },
         {},
         {},
         Orrin3D::Run(ComputeDirty::FrontEnd, 1)},
        {"descriptor load",
         [](SRecord& r, uint32_t v) {
             r.Update(r.Images.Ryss.DescriptorLoad, InterfaceDescriptorLoadCommand::Pointer, 64 * v);
         },
         {},
         {},
         Orrin3D::Run(ComputeDirty::DescriptorLoad, 1)},
        {"pipeline select",
         [](SRecord& r, uint32_t v) {
             const PipelineKind kind = v == 0 ? PipelineKind::Graphics : PipelineKind::Compute;
             r.Update(r.Images.PipelineSelect, PipelineSelectCommand::Pipeline, static_cast<uint32_t>(kind));
         },
         {},
         {},
         {},
         Orrin3D::Run(PipelineDirty::PipelineSelect, 1)},
        {"state base address",
         [](SRecord& r, uint32_t v) {
             r.Update(r.Images.Ryss.StateBaseAddress, StateBaseAddressCommand::SurfaceBase, 16 * v);
         },
         {},
         {},
         {},
         Orrin3D::Run(PipelineDirty::StateBaseAddress, 1)},
        {"state base address's heaps",
         [](SRecord& r, uint32_t v) {
             // As in the depth-buffer case above, this touches the tag alone: heap 1 becomes heap
             // 2 while the command's words stay equal, and the filter still has to keep the mark.
             r.Update(r.Images.Ryss.StateBaseAddress.Tag, StateBaseAddressTag::InstructionHeap, v + 1,
                      PipelineDirty::StateBaseAddress);
         },
         {},
         {},
         {},
         Orrin3D::Run(PipelineDirty::StateBaseAddress, 1)},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SCleanRecord state(kRyss);
        SRecord& record = state.Record;
        // Value 0 is applied first and the images are copied afterwards, so that the copy stands
        // for what was written. Taken from the bare record, it would differ from value 0 in rows
        // such as the declaration, and changing back would not clear the mark.
        row.Change(record, 0);
        const SCommandImages written = record.Images;
        state.Clean();
        // An empty mask matches nothing, so asking for all four answers for the one bit that the
        // row names.
        const auto marked = [&] {
            return record.Dirty.Any(row.ImageBit, row.BufferBit, row.ComputeBit, row.PipelineBit);
        };
        row.Change(record, 1);
        FilterRedundantImages(record, written);
        EXPECT_TRUE(marked()) << "a change";
        // The mark from the first change is still set here, since the filter kept it. For the
        // stream-output buffer the pitch goes from 0 to 16 and back to 0, equal to the written
        // copy, so this second pass has to clear the mark.
        row.Change(record, 0);
        FilterRedundantImages(record, written);
        EXPECT_FALSE(marked()) << "changed back";
    }

    SCleanRecord state(kRyss);
    state.Record.Dirty.Mark(ImageDirty::StreamOutputDeclaration);
    // The record's own images serve as the written ones, so every comparison finds them equal. The
    // mark can therefore only survive because the declaration has no entries.
    FilterRedundantImages(state.Record, state.Record.Images);
    EXPECT_TRUE(state.Record.Dirty.Any(ImageDirty::StreamOutputDeclaration)) << "without entries";
}

TEST(Predicates, BackFaceStencilCountsOnlyWhenTwoSided)
{
    SCleanRecord state(kWelk);
    COutputMergerSetters merger(state.Record);
    merger.SetStencilWriteEnable(true);
    // Invert would change the stencil buffer, but it is set for the back face alone, so it has an
    // effect only once two-sided stencil is on.
    merger.SetStencilOps(StencilFace::Back, StencilOp::Keep, StencilOp::Invert, StencilOp::Keep);
    EXPECT_FALSE(IsStencilWriteEffective(state.Record));
    merger.SetTwoSidedStencilEnable(true);
    EXPECT_TRUE(IsStencilWriteEffective(state.Record));

    Plinth::CRef<CDepthStencilState> object = Plinth::MakeRef<CDepthStencilState>();
    // Binding a state object replaces the stencil settings made one by one above, so the write
    // that was effective a moment ago no longer is.
    merger.SetDepthStencilState(CPublicStateProcessor::AcquireDepthStencilStateImage(object.Get()).Get());
    // The test now holds no reference to the object, so the checks below have to work from what
    // the record keeps.
    object.Reset();
    EXPECT_FALSE(IsStencilWriteEffective(state.Record));
    // With no pixel shader bound and no depth or stencil work left, there is nothing to rasterize
    // for.
    EXPECT_FALSE(IsRasterizationNeeded(state.Record));
}

// A stage declares objects when its shader declares internal registers. The pixel stage also does while fog is on,
// bound shader or not, and, with a shader bound, when that shader reads the sample index or the adapter clamps the
// colours that it writes.
TEST(Predicates, AStageDeclaresObjectsThroughItsInternalRegistersAndThePixelStageAlsoThroughItsConstants)
{
    struct SCase {
        const char* Name;
        ShaderStage Stage;
        bool Bound, Registers, Fog, SampleIndex, ClampsColors;
        bool Expected;
    };
    using enum ShaderStage;
    // Apart from the vertex row with fog and clamping, each row turns on at most one cause, so a
    // failure points to it. That vertex row shows that causes meant for the pixel stage do not
    // count for another one.
    const SCase cases[] = {
        {"no vertex shader", Vertex, false, false, false, false, false, false},
        {"a vertex shader without registers", Vertex, true, false, false, false, false, false},
        {"a vertex shader with a register", Vertex, true, true, false, false, false, true},
        {"a hull shader with a register", Hull, true, true, false, false, false, true},
        {"a compute shader with a register", Compute, true, true, false, false, false, true},
        {"a vertex shader with fog and clamped colours", Vertex, true, false, true, false, true, false},
        {"fog without a pixel shader", Pixel, false, false, true, false, false, true},
        {"clamped colours without a pixel shader", Pixel, false, false, false, false, true, false},
        {"a bare pixel shader", Pixel, true, false, false, false, false, false},
        {"a pixel shader that reads the sample index", Pixel, true, false, false, true, false, true},
        {"a pixel shader whose colours are clamped", Pixel, true, false, false, false, true, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        state.Adapter.Set(Platform::Workaround::ClampColorNaN, row.ClampsColors);
        SRecord& record = state.Record;
        record.Fog.Enable = row.Fog;
        // The record's shader slots are plain pointers, so this reference keeps the shader alive
        // until the predicate has read it. Declared inside the block below, it would release the
        // shader first and leave the slot dangling.
        Plinth::CRef<CShader> shader;
        if (row.Bound) {
            // The type of the slot decides which reference type is created, so one helper serves
            // all four stages. A failed assertion returns from the lambda only, and the slot then
            // stays as it was.
            const auto bind = [&]<typename Shader>(Shader*& slot, auto create) {
                Plinth::CRef<Shader> made;
                ASSERT_EQ(create(made), Status::Success);
                // The pointer must be taken before the move, which leaves the local reference
                // empty.
                slot = made.Get();
                shader = std::move(made);
            };
            constexpr ShaderLevel kLevel = ShaderLevel::Model5_0;
            switch (row.Stage) {
            case Vertex:
                bind(record.VertexShader, [](auto& made) { return CVertexShader::Create(kLevel, made); });
                break;
            case Hull:
                bind(record.HullShader, [](auto& made) { return CHullShader::Create(made); });
                break;
            case Compute:
                bind(record.ComputeShader, [](auto& made) { return CComputeShader::Create(kLevel, made); });
                break;
            default:
                bind(record.PixelShader, [](auto& made) { return CPixelShader::Create(kLevel, made); });
                // This goes through the slot that was just filled, so it has to come after the
                // bind.
                record.PixelShader->Description().UsesSampleIndex = row.SampleIndex;
                break;
            }
            if (row.Registers) {
                // One register of any number is enough for the stage to declare objects. The rows
                // that ask for it all bind a shader, so there is one to declare it on.
                shader->DeclareInternalRegister(3);
            }
        }
        EXPECT_EQ(ShaderDeclaresObjects(record, row.Stage), row.Expected) << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
