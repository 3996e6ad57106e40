/*
 * Drives the command transport and the resource manager through whole batches, on both adapter
 * profiles. Most tests record a value store into a mapped buffer, flush, and read the buffer to
 * learn whether, when and in what order the work ran. Holding batches in the kernel separates
 * submission from completion, so that fences can be checked between the two, and draining lets the
 * held work run. The rig's streamer keeps the batches, commands and register values it received
 * for tests that look at the commands themselves.
 */
#include "host/kernel/graphics_processor.h"
#include "tests/orrin3d/transport/transport_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

// Has the processor store a value in the buffer, and counts that as a piece of work.
Status StoreValue(const CContextBase& context, CResource& buffer, uint32_t index, uint64_t value)
{
    // The resource is referenced inside the callback, once the space is reserved, and a refusal
    // there leaves before a command is written. The fence advances after the store, so the store
    // counts as work that a later fence value covers. Values are 64 bits wide, hence the 8 bytes
    // for each index.
    return context.GetTransport().WriteCommands(CCommandProcessor::kValueStoreSize, [&](CCommandWriter& writer) {
        SAllocationAddress address;
        RETURN_IF_FAILED(context.GetResourceManager().ReferenceResource(buffer, Access::Write, address));
        context.GetCommandProcessor().WriteValueStore(writer, address + index * 8, value);
        context.GetResourceManager().AdvanceFence();
        return Status::Success;
    });
}

// Reads through the buffer's current mapping, so the buffer must be locked, as MakeBuffer leaves
// it. After a discard this shows the new memory and not the old.
uint64_t ValueAt(const CPrivateResource& buffer, uint32_t index)
{
    return reinterpret_cast<const uint64_t*>(buffer.GetMapping())[index];
}

// Each test runs once for each profile name, with a rig of its own, so held batches and changed
// adapter settings do not leak into the next test.
class Transport : public testing::TestWithParam<const char*> {
protected:
    SDeviceRig m_Rig{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(, Transport, testing::Values("welk", "ryss0"));

TEST_P(Transport, TheModelOfTheProcessorAcceptsItsBatches)
{
    // Brings back the workarounds and capabilities that the rig's constructor cleared, so that the
    // batches are those for the adapter as the kernel reports it.
    m_Rig.Adapter = m_Rig.Kernel.Adapter();
    Host::CGraphicsProcessor processor(m_Rig.Kernel);
    const CBareContext context(m_Rig);
    const auto buffer = MakeBuffer(context);
    for (uint32_t index = 0; index < 2; ++index) {
        EXPECT_OK(StoreValue(context, *buffer, index, 7 + index));
        FlushBatch(context);
        EXPECT_EQ(ValueAt(*buffer, index), 7 + index);
    }
    // Two flushes give two batches, so creating the context and the buffer must not submit one of
    // its own.
    EXPECT_EQ(processor.Counts.Batches, 2u);
}

TEST_P(Transport, ABatchThatIsFullToTheLastByteStillEnds)
{
    // Both workarounds are for the end of a batch, where the test has left no available space.
    m_Rig.Adapter.Set(Platform::Workaround::CacheMaintenanceAtBatchEnd);
    m_Rig.Adapter.Set(Platform::Workaround::ResetMultisampleAtBatchEnd);
    const CBareContext context(m_Rig);
    CPublicCommandTransport& transport = context.GetTransport();

    for (int batch = 0; batch < 2; ++batch) {
        CCommandWriter writer;
        // One byte more than the available space is refused, while exactly that space is granted.
        // What the transport needs to end the batch must therefore be held back from the figure it
        // reports.
        EXPECT_EQ(transport.ReserveCommandSpace(transport.GetAvailableSpace() + 1, writer), Status::NoCommandSpace);
        EXPECT_OK(transport.ReserveCommandSpace(transport.GetAvailableSpace(), writer));
        // Asks for three bytes less than are left, yet the available space must be 0 after the
        // commit.
        writer.WriteZeros(writer.BytesLeft() - 3);
        // A flush while a reservation is open fails and must leave the reservation usable, since
        // the commit that follows succeeds.
        EXPECT_EQ(transport.FlushCommandTransport(0), Status::Failed);
        EXPECT_OK(transport.CommitCommandSpace(writer));
        EXPECT_EQ(transport.GetAvailableSpace(), 0u);
        // Only the first batch asks for the alternate type. The headers expected below differ in
        // their first two words, so the choice must not carry over to the second batch.
        if (batch == 0) {
            transport.SetAlternateBatchType();
        }
        FlushBatch(context);
    }

    ASSERT_EQ(m_Rig.Streamer.Batches.size(), 2u);
    EXPECT_EQ(m_Rig.Streamer.Batches[0].Header, (std::array<uint32_t, 4>{0x00060AEB, 16, 0, 0x2003}));
    EXPECT_EQ(m_Rig.Streamer.Batches[1].Header, (std::array<uint32_t, 4>{0x00030AEB, 60, 0, 0x2003}));
    EXPECT_EQ(m_Rig.Streamer.Registers[0xB034], 0x08000000u);
    // The test wrote nothing but zeros, so this last command was added by the transport when it
    // ended the full batch.
    EXPECT_EQ(m_Rig.Streamer.Batches[1].Commands.back().Words[0], 0x790D0001u);
}

// An address left out of the list would never be patched and would reach the processor as the offset it holds, so
// a full list refuses the entry for the caller to submit first, as a full command buffer does.
TEST_P(Transport, AFullPatchLocationListRefusesRatherThanDrops)
{
    const CBareContext context(m_Rig);
    CPublicCommandTransport& transport = context.GetTransport();
    Status status = Status::Success;
    uint32_t added = 0;
    // The bound stops the loop should the list never fill. The counter includes the refused call,
    // so a value above 1 means that at least one entry was accepted before the refusal.
    for (; added < 100000 && status == Status::Success; ++added) {
        status =
            transport.AddPatchLocation({.SlotId = 8, .AllocationIndex = 2, .AllocationOffset = 0, .PatchOffset = 0});
    }
    EXPECT_EQ(status, Status::NoCommandSpace);
    EXPECT_GT(added, 1u);
}

TEST_P(Transport, AResourceIsBusyUntilItsBatchHasRun)
{
    const CBareContext context(m_Rig);
    CPrivateResourceManager& resources = context.GetResourceManager();
    const auto buffer = MakeBuffer(context);
    // Keeps submitted batches from running until they are drained, which makes the state between
    // submitted and complete observable.
    m_Rig.Kernel.HoldBatches(true);

    const uint32_t index = resources.AddToAllocationList(*buffer, Access::Read);
    EXPECT_OK(StoreValue(context, *buffer, 0, 42));
    // Within a batch a resource keeps one entry: adding it again gives the same index, even after
    // the store referenced it for writing.
    EXPECT_EQ(resources.AddToAllocationList(*buffer, Access::Read), index);
    EXPECT_FALSE(resources.IsResourceSubmitted(buffer.Get(), Access::Write));

    // A fence in the middle of the batch says nothing about the bindings that later draws go on using.
    EXPECT_OK(context.GetTransport().WriteCommands(256, [&](CCommandWriter& writer) {
        resources.WriteResourceValue(writer, 0);
        resources.AdvanceFence();
        // Serves as a marker behind the fence in mid-batch. The hook below knows it by its first
        // word and asks, while the batch is still being run, whether the buffer is complete.
        context.GetCommandProcessor().WriteLoadRegisterImmediate(writer, Register::ContextId, 1);
        return Status::Success;
    }));
    m_Rig.Streamer.OnCommand = [&](const SStreamedCommand& command) {
        if (command.Words[0] == 0x11000001) {
            EXPECT_FALSE(resources.IsResourceComplete(buffer.Get(), Access::Write));
        }
    };

    FlushBatch(context);
    // The three stages in order: recorded but not submitted before the flush, submitted but not
    // complete while the batch is held, and complete once it has run.
    EXPECT_TRUE(resources.IsResourceSubmitted(buffer.Get(), Access::Write));
    EXPECT_FALSE(resources.IsResourceComplete(buffer.Get(), Access::Write));
    m_Rig.Kernel.DrainBatches();
    EXPECT_TRUE(resources.IsResourceComplete(buffer.Get(), Access::Write));
    EXPECT_EQ(ValueAt(*buffer, 0), 42u);
}

TEST_P(Transport, AReleasedResourceLivesUntilTheProcessorIsDone)
{
    const CBareContext context(m_Rig);
    const size_t before = m_Rig.Session.Allocations.HandleCount();
    m_Rig.Kernel.HoldBatches(true);

    auto buffer = MakeBuffer(context);
    EXPECT_OK(StoreValue(context, *buffer, 0, 1));
    // The test gives up its reference here, so from now on only the manager decides how long the
    // allocation lives.
    context.GetResourceManager().ReleaseResource(std::move(buffer));
    FlushBatch(context);
    // A second flush gives the manager another chance to free the buffer, which it must not take
    // while the batch using it is held.
    FlushBatch(context);
    EXPECT_EQ(m_Rig.Session.Allocations.HandleCount(), before + 1);

    m_Rig.Kernel.DrainBatches();
    // The release is expected after one more flush, not from the drain alone.
    FlushBatch(context);
    EXPECT_EQ(m_Rig.Session.Allocations.HandleCount(), before);
}

TEST_P(Transport, AFencePageWithoutItsMarkerIsNotTrusted)
{
    const CBareContext context(m_Rig);
    CPrivateResourceManager& resources = context.GetResourceManager();
    const auto buffer = MakeBuffer(context);
    m_Rig.Kernel.HoldBatches(true);
    EXPECT_OK(StoreValue(context, *buffer, 0, 1));
    FlushBatch(context);

    // Goes to the page's bytes through the session, as the kernel side sees them, to clear the
    // marker while the batch is still held.
    const std::span<uint8_t> page =
        m_Rig.Session.Allocations.MemoryOf(resources.GetFencePage().GetAllocationHandle())->Bytes();
    uint8_t* marker = page.data() + offsetof(SFencePage, Marker);
    std::array<uint8_t, sizeof(uint64_t)> saved;
    std::copy_n(marker, saved.size(), saved.begin());
    std::fill_n(marker, saved.size(), uint8_t{0});
    m_Rig.Kernel.DrainBatches();
    // The store has run, so the only thing that keeps the buffer from being complete is the
    // missing marker.
    EXPECT_EQ(ValueAt(*buffer, 0), 1u);
    EXPECT_FALSE(resources.IsResourceComplete(buffer.Get(), Access::Write));

    std::copy(saved.begin(), saved.end(), marker);
    // Putting the marker back is enough to change the answer, so an earlier refusal must not be
    // remembered.
    EXPECT_TRUE(resources.IsResourceComplete(buffer.Get(), Access::Write));
}

// The fences of a recording context say nothing about when the executing context will run its work.
TEST_P(Transport, ADeferredContextNeverCallsAResourceDone)
{
    const CBareContext context(m_Rig, ContextKind::Deferred);
    CPrivateResourceManager& resources = context.GetResourceManager();
    const auto buffer = MakeBuffer(context);
    EXPECT_FALSE(resources.IsResourceSubmitted(buffer.Get(), Access::Read));
    EXPECT_FALSE(resources.IsResourceComplete(buffer.Get(), Access::Write));
    EXPECT_FALSE(resources.IsResourceIdle(buffer->GetFence(Access::Read)));
    // Having no resource means having nothing to wait for, even in a deferred context.
    EXPECT_TRUE(resources.IsResourceComplete(nullptr, Access::Write));
}

TEST_P(Transport, TheBudgetEndsABatchButNeverStarvesWork)
{
    m_Rig.Adapter.AllocationBudgets[0].Set(0x4000);
    m_Rig.Adapter.AllocationBudgets[1].Set(0x1000);
    const CBareContext context(m_Rig);
    const auto first = MakeBuffer(context, 0x2000), second = MakeBuffer(context, 0x2000);
    // At 0x10000 bytes this buffer is larger than either budget, so no amount of flushing makes it
    // fit. It has to be let into a fresh batch, or Retry would run out of attempts.
    const auto huge = MakeBuffer(context, 0x10000);

    EXPECT_OK(StoreValue(context, *first, 0, 1));
    // The first buffer was accepted; a second of 0x2000 bytes would bring the two to 0x4000, and
    // is refused for the caller to flush.
    EXPECT_EQ(StoreValue(context, *second, 0, 2), Status::NoCommandSpace);
    Retry(context, [&] { return StoreValue(context, *huge, 0, 3); });
    EXPECT_EQ(StoreValue(context, *second, 0, 2), Status::NoCommandSpace);
    FlushBatch(context);
    EXPECT_EQ(ValueAt(*first, 0), 1u);
    // Both attempts on the second buffer were refused, and neither may leave a store behind in the
    // batch.
    EXPECT_EQ(ValueAt(*second, 0), 0u);
    EXPECT_EQ(ValueAt(*huge, 0), 3u);
}

TEST_P(Transport, ADiscardMovesLaterCommandsToTheNewMemory)
{
    const CBareContext context(m_Rig);
    const auto buffer = MakeBuffer(context);
    // Fetched before the discard, while the buffer's handle still leads to the memory that the
    // first store addresses.
    const auto oldMemory = m_Rig.Session.Allocations.MemoryOf(buffer->GetAllocationHandle());
    // Set by hand, because no draw binds the buffer here. After the discard the same bit must turn
    // up as pending, since the binding has to be written again with the new address.
    buffer->Tracker().BoundMask = Binding::VertexBuffer;

    EXPECT_OK(StoreValue(context, *buffer, 0, 1));
    buffer->Unlock();
    ASSERT_NE(buffer->Lock(LockMode::WriteDiscard), nullptr);
    EXPECT_OK(StoreValue(context, *buffer, 0, 2));
    FlushBatch(context);

    // The first store keeps the address it was recorded with. Its value 1 sits in the lowest byte,
    // which comes first in memory.
    EXPECT_EQ(oldMemory->Bytes()[0], 1);
    EXPECT_EQ(ValueAt(*buffer, 0), 2u);
    EXPECT_EQ(buffer->Tracker().PendingMask, Binding::VertexBuffer);
}

TEST_P(Transport, ADiscardedBatchNeverRuns)
{
    const CBareContext context(m_Rig);
    const auto buffer = MakeBuffer(context);
    EXPECT_OK(StoreValue(context, *buffer, 0, 1));
    context.GetTransport().SetStateWritten();
    EXPECT_OK(context.GetTransport().FlushCommandTransport(Flush::DiscardBatch));
    EXPECT_FALSE(context.GetTransport().IsStateWritten());
    // An ordinary flush afterwards must not bring the dropped store back.
    FlushBatch(context);
    EXPECT_EQ(ValueAt(*buffer, 0), 0u);
}

TEST_P(Transport, NestedListsOfManyBatchesRunInOrderOnTheSourcesOfTheirClones)
{
    constexpr uint32_t kStores = 2000;
    const CBareContext immediate(m_Rig);
    const auto buffer = MakeBuffer(immediate, kStores * 8);

    // Records on a deferred context that is destroyed, with its clone, before the list is
    // executed. The list therefore has to hold on to what its commands need by itself.
    const auto record = [&](auto&& commands) {
        const CBareContext deferred(m_Rig, ContextKind::Deferred);
        Plinth::CRef<CResource> clone;
        EXPECT_OK(CResource::CreateFrom(*buffer, clone));
        commands(deferred, *clone);
        // The reference is taken before the detach, after which the transport has no list to
        // record into and the store below fails.
        const Plinth::CRef list = deferred.GetTransport().GetRecordingCommandList();
        deferred.GetTransport().DetachCommandList();
        EXPECT_EQ(StoreValue(deferred, *clone, 0, 0), Status::Failed);
        return list;
    };
    auto inner = record([&](const CContextBase& deferred, CResource& clone) {
        for (uint32_t index = 0; index < kStores; ++index) {
            // So many stores overflow a batch, and each refused one is repeated after a flush has
            // begun the next.
            Retry(deferred, [&] { return StoreValue(deferred, clone, index, index + 1); });
        }
    });
    auto outer = record([&](const CContextBase& deferred, CResource& clone) {
        // Slot 0 gets 77 and then 1 from the inner list; slot 1 gets 2 from the inner list and
        // then 88. The final values 1 and 88 come out only if the inner list runs between the two
        // outer stores.
        EXPECT_OK(StoreValue(deferred, clone, 0, 77));
        EXPECT_OK(deferred.GetTransport().ExecuteCommandList(*inner));
        EXPECT_OK(StoreValue(deferred, clone, 1, 88));
    });
    EXPECT_GT(inner->GetBatches().size(), 2u);
    // Given up before the outer list runs, so the outer list must keep the inner batches alive.
    ReleaseCommandList(inner, immediate.GetResourceManager());

    m_Rig.Kernel.HoldBatches(true);
    EXPECT_OK(immediate.GetTransport().ExecuteCommandList(*outer));
    // The commands were recorded against clones, but the immediate context must mark their source
    // as busy.
    EXPECT_FALSE(immediate.GetResourceManager().IsResourceComplete(buffer.Get(), Access::Write));
    m_Rig.Kernel.DrainBatches();
    EXPECT_TRUE(immediate.GetResourceManager().IsResourceComplete(buffer.Get(), Access::Write));
    for (uint32_t index = 0; index < kStores; ++index) {
        ASSERT_EQ(ValueAt(*buffer, index), index == 1 ? 88 : index + 1);
    }
}

} // namespace
