/*
 * Drives a kernel session through the callbacks a display driver would use and checks when memory
 * may be locked, replaced or freed. A test allocates, submits batches with Render and then locks;
 * with batches held, it can look at memory before the work on it has run. The fixture is also the
 * command processor, so a batch that runs leaves a mark in the memory that a later lock can see.
 * Tests call FreeAll before they end, since a session that goes away with an allocation still open
 * reports a leak.
 */
#include "host/kernel/session.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace Tallow;

// Plays a device; its processor marks every allocation that a batch writes.
class Session : public testing::Test, ICommandProcessor {
protected:
    Session()
    {
        m_Kernel.SetCommandProcessor(this);
        // This call fills in the context handle and the allocation list that Render writes to, so
        // it has to come before any submission.
        m_Callbacks.pfnCreateContextCb(m_Device, &m_Context);
    }
    ~Session() override
    {
        const D3DDDICB_DESTROYCONTEXT request{m_Context.hContext};
        m_Callbacks.pfnDestroyContextCb(m_Device, &request);
    }

    void Execute(SSubmittedBatch& batch) override
    {
        for (const SBatchAllocation& allocation : batch.Allocations) {
            // Adds 1 for a written allocation and 0 for one that is just read, so the first byte
            // counts the writing batches that have run.
            allocation.Memory->Bytes()[0] += allocation.Written;
        }
    }

    D3DKMT_HANDLE Allocate(uint32_t placement = Placement::Linear)
    {
        ResourceInfo layout{.Type = ResourceType::Texture2D,
                            .Format = Format::Generic8,
                            .BitsPerElement = 8,
                            .Flags = {placement, Usage::Texture},
                            .Width = 64,
                            .Height = 64,
                            .SampleCount = 1};
        D3DDDI_ALLOCATIONINFO info{.pPrivateDriverData = &layout, .PrivateDriverDataSize = sizeof(layout)};
        // The fixture's address serves as the resource handle. FreeAll passes the same address,
        // which releases the test's allocations in one call.
        D3DDDICB_ALLOCATE request{.hResource = this, .NumAllocations = 1, .pAllocationInfo = &info};
        EXPECT_EQ(m_Callbacks.pfnAllocateCb(m_Device, &request), S_OK);
        // The kernel writes the computed layout back into the driver's private data.
        EXPECT_NE(layout.RenderSize, 0u);
        return info.hAllocation;
    }

    HRESULT FreeAll()
    {
        const D3DDDICB_DEALLOCATE request{this};
        return m_Callbacks.pfnDeallocateCb(m_Device, &request);
    }

    HRESULT Render(D3DKMT_HANDLE allocation, bool written)
    {
        m_Context.pAllocationList[0] = {allocation, written};
        m_Render = {.CommandLength = 16,
                    .NumAllocations = 1,
                    .NewCommandBufferSize = 0x20000,
                    .Flags = D3DDDI_RENDER_RESIZECOMMANDBUFFER,
                    .hContext = m_Context.hContext};
        return m_Callbacks.pfnRenderCb(m_Device, &m_Render);
    }

    HRESULT Lock(D3DKMT_HANDLE allocation, uint32_t flags)
    {
        m_Lock = {.hAllocation = allocation, .Flags = flags};
        return m_Callbacks.pfnLockCb(m_Device, &m_Lock);
    }
    // Valid only after a Lock that returned S_OK, because Lock resets m_Lock before the call.
    uint8_t LockedByte() const { return *static_cast<uint8_t*>(m_Lock.pData); }

    // The order of these members matters: the session is built on the kernel, and the device
    // handle comes from the session. Destruction runs the other way, so the session goes before
    // its kernel.
    CKernel m_Kernel{"ryss0"};
    CKernelSession m_Session{m_Kernel};
    const HANDLE m_Device = m_Session.Handle();
    const D3DDDI_DEVICECALLBACKS& m_Callbacks = CKernelSession::DeviceCallbacks();
    uint32_t m_PrivateData[4] = {};
    D3DDDICB_CREATECONTEXT m_Context{.pPrivateDriverData = m_PrivateData,
                                     .PrivateDriverDataSize = sizeof(m_PrivateData)};
    D3DDDICB_RENDER m_Render{};
    D3DDDICB_LOCK m_Lock{};
};

TEST_F(Session, ALockWaitsForPendingWorkUnlessItsFlagsSayOtherwise)
{
    const D3DKMT_HANDLE allocation = Allocate();
    m_Kernel.HoldBatches(true);
    ASSERT_EQ(Render(allocation, false), S_OK);
    EXPECT_EQ(m_Render.NewCommandBufferSize, 0x20000u);
    EXPECT_EQ(Lock(allocation, D3DDDI_LOCK_DONOTWAIT), D3DERR_WASSTILLDRAWING);
    // The held batch only reads, so a lock that ignores readers need not wait for it. Once a
    // writing batch is pending, as below, the same flags fail.
    EXPECT_EQ(Lock(allocation, D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNOREREADSYNC), S_OK);

    Render(allocation, true);
    EXPECT_EQ(Lock(allocation, D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNOREREADSYNC), D3DERR_WASSTILLDRAWING);
    ASSERT_EQ(Lock(allocation, D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNORESYNC), S_OK);
    EXPECT_EQ(LockedByte(), 0);
    // Without flags the lock waits, which makes the held batches run. The byte goes from 0 to 1,
    // as one of the two batches writes.
    ASSERT_EQ(Lock(allocation, 0), S_OK);
    EXPECT_EQ(LockedByte(), 1);

    EXPECT_EQ(Lock(Allocate(Placement::TiledY), D3DDDI_LOCK_ACQUIREAPERTURE), D3DERR_NOTAVAILABLE);
    FreeAll();
}

TEST_F(Session, ADiscardNeverHandsOutMemoryThatCommandsMayUse)
{
    constexpr uint32_t kUnreferenced = D3DDDI_LOCK_DISCARD | D3DDDI_LOCK_NOEXISTINGREFERENCE;
    const auto handleAfter = [&](D3DKMT_HANDLE handle, uint32_t flags) {
        return Lock(handle, flags) == S_OK ? m_Lock.hAllocation : 0;
    };
    const D3DKMT_HANDLE first = Allocate();
    EXPECT_EQ(handleAfter(first, kUnreferenced), first);
    // Without the claim of no existing reference, the open batch might already name the first
    // allocation, so another one is handed out even though nothing was submitted.
    const D3DKMT_HANDLE second = handleAfter(first, D3DDDI_LOCK_DISCARD);
    EXPECT_NE(second, first);

    m_Kernel.HoldBatches(true);
    Render(first, false);
    Render(second, false);
    // The claim covers the open batch, but held batches still use both the first and the second
    // allocation, so neither can be returned and a new one is made.
    const D3DKMT_HANDLE third = handleAfter(second, kUnreferenced);
    EXPECT_THAT(third, testing::Not(testing::AnyOf(0u, first, second)));
    m_Kernel.DrainBatches();
    EXPECT_EQ(handleAfter(third, D3DDDI_LOCK_DISCARD), first);
    FreeAll();
}

// A discard that does not vouch for the open batch leaves the old memory to that batch, and gets it back once the batch
// has been submitted and has run; naming the old memory in a later batch is the driver's fault.
TEST_F(Session, ReplacedMemoryComesBackOnceNoBatchCanNameIt)
{
    const auto handleAfter = [&](D3DKMT_HANDLE handle) {
        return Lock(handle, D3DDDI_LOCK_DISCARD) == S_OK ? m_Lock.hAllocation : 0;
    };
    const D3DKMT_HANDLE first = Allocate();
    const D3DKMT_HANDLE second = handleAfter(first);
    EXPECT_THAT(second, testing::Not(testing::AnyOf(0u, first)));

    m_Kernel.HoldBatches(true);
    ASSERT_EQ(Render(first, true), S_OK);
    // The batch that names the first allocation has been submitted but not run, so its memory is
    // not free yet.
    const D3DKMT_HANDLE third = handleAfter(second);
    EXPECT_THAT(third, testing::Not(testing::AnyOf(0u, first, second)));
    m_Kernel.DrainBatches();
    // The first allocation is free now. The second is not: it was replaced while the present batch
    // was open, and no batch has been submitted since.
    EXPECT_EQ(handleAfter(third), first);
    m_Kernel.HoldBatches(false);

    // This is the batch that was open when the second allocation was replaced, so it may still
    // name it. Submitting it ends that right, and the same call fails below.
    ASSERT_EQ(Render(second, false), S_OK);
    {
        CMisuseLog log;
        EXPECT_EQ(Render(second, false), E_INVALIDARG);
        EXPECT_THAT(log.Complaints, ElementsAre(HasSubstr("replaced")));
    }

    // A state heap is discarded again and again while each batch names it: the memory behind it stays bounded.
    D3DKMT_HANDLE current = first;
    for (uint32_t discard = 0; discard < 100; ++discard) {
        current = handleAfter(current);
        ASSERT_EQ(Render(current, true), S_OK);
    }
    // The three allocations made above are enough for the hundred discards.
    EXPECT_LE(m_Session.Allocations.HandleCount(), 3u);
    FreeAll();
}

// Past the bound the oldest batch runs; a lock that waits runs the batches up to the last that uses its memory, and
// leaves the later ones held.
TEST_F(Session, HeldBatchesRunOnlyWhenTheBoundOrAWaitAsks)
{
    const D3DKMT_HANDLE first = Allocate(), second = Allocate(), third = Allocate();
    const auto ran = [&](D3DKMT_HANDLE handle) {
        // These flags look at the memory without waiting, so the check itself does not make a held
        // batch run.
        EXPECT_EQ(Lock(handle, D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_DONOTWAIT), S_OK);
        return LockedByte() != 0;
    };
    m_Kernel.HoldBatches(true);
    m_Kernel.BoundHeldBatches(2);
    for (const D3DKMT_HANDLE allocation : {first, second, third}) {
        ASSERT_EQ(Render(allocation, true), S_OK);
    }
    EXPECT_EQ(m_Kernel.HeldBatchCount(), 2u);
    EXPECT_TRUE(ran(first));
    EXPECT_FALSE(ran(second));

    // Even a read-only lock must wait for the pending write. It runs the second batch and leaves
    // the third held.
    ASSERT_EQ(Lock(second, D3DDDI_LOCK_READONLY), S_OK);
    EXPECT_EQ(LockedByte(), 1);
    EXPECT_EQ(m_Kernel.HeldBatchCount(), 1u);
    EXPECT_FALSE(ran(third));
    // Lowering the bound takes effect at once, without another submission.
    m_Kernel.BoundHeldBatches(0);
    EXPECT_TRUE(ran(third));
    FreeAll();
}

// The claim of "no existing reference" is about the commands not yet submitted: a batch that is held may still use
// the memory, and gets it untouched, but a batch that was open at the claim must not name it.
TEST_F(Session, AFalseClaimOfNoReferenceIsReported)
{
    const D3DKMT_HANDLE first = Allocate();
    m_Kernel.HoldBatches(true);
    ASSERT_EQ(Render(first, false), S_OK);
    ASSERT_EQ(Lock(first, D3DDDI_LOCK_DISCARD | D3DDDI_LOCK_NOEXISTINGREFERENCE), S_OK);
    const D3DKMT_HANDLE second = m_Lock.hAllocation;
    EXPECT_NE(second, first);
    {
        CMisuseLog log;
        // After a plain discard the open batch could still name the old memory. Here the driver
        // has said that it does not, so the same use is refused.
        EXPECT_EQ(Render(first, false), E_INVALIDARG);
        EXPECT_THAT(log.Complaints, ElementsAre(HasSubstr("unsubmitted")));
    }
    EXPECT_EQ(Render(second, false), S_OK);
    FreeAll();
}

TEST_F(Session, ASharedAllocationOutlivesItsCreatorAndALeakIsReported)
{
    // The log is declared before the other session so that it still listens when that session is
    // destroyed and complains.
    CMisuseLog log;
    {
        CKernelSession other(m_Kernel);
        const D3DKMT_HANDLE shared = Allocate(Placement::Linear | Placement::Shared);
        const D3DDDI_OPENALLOCATIONINFO opened = other.Allocations.Open(m_Session.Allocations.MemoryOf(shared), &other);
        // The write must come before FreeAll, after which the creator's handle is gone. The opened
        // handle still reaches the byte.
        Render(shared, true);
        FreeAll();
        EXPECT_EQ(static_cast<const ResourceInfo*>(opened.pPrivateDriverData)->RenderPitch, 64u);
        EXPECT_EQ(other.Allocations.MemoryOf(opened.hAllocation)->Bytes()[0], 1);
    }
    EXPECT_THAT(log.Complaints, ElementsAre(HasSubstr("leaked")));
}

TEST_F(Session, MisuseIsReported)
{
    CMisuseLog log;
    const D3DKMT_HANDLE allocation = Allocate();
    const D3DDDICB_UNLOCK unlock{1, &allocation};
    EXPECT_EQ(m_Callbacks.pfnUnlockCb(m_Device, &unlock), E_INVALIDARG);
    EXPECT_EQ(FreeAll(), S_OK);
    EXPECT_EQ(FreeAll(), E_INVALIDARG);
    EXPECT_EQ(Render(allocation, false), E_INVALIDARG);
    // Even a refused submission hands back a command buffer, so the driver has somewhere to write
    // next.
    EXPECT_NE(m_Render.pNewCommandBuffer, nullptr);
    EXPECT_THAT(log.Complaints,
                ElementsAre(HasSubstr("unlocked"), HasSubstr("no allocation"), HasSubstr("no allocation")));
}

} // namespace
} // namespace Host
