#include "orrin3d/transport/immediate_transport.h"

#include "orrin3d/transport/kernel_device.h"
#include "orrin3d/transport/resource_manager.h"
#include "platform/adapter_info.h"
#include "platform/context_private_data.h"
#include "platform/process.h"
#include "plinth/arithmetic.h"
#include "plinth/memory_copy.h"
#include "services/process_services.h"

namespace Orrin3D {
namespace {

using Platform::Workaround;

constexpr uint32_t kPreferredPatchLocationCapacity = 10922;

// How often a batch that the kernel refused is offered again before it counts as lost.
constexpr uint32_t kSubmitAttempts = 3;

// The multisample command for one sample, and a no-op after it.
constexpr CCommand<4> kSingleSampleReset = {NonPipelinedStateHeader(0x0D, 3)};

} // namespace

CPrivateCommandTransport::~CPrivateCommandTransport()
{
    if (m_KernelContext) {
        const CKernelDevice& device = m_Context.GetDevice();
        const D3DDDICB_DESTROYCONTEXT request = {m_KernelContext};
        device.GetCallbacks().pfnDestroyContextCb(device.GetRuntimeDevice(), &request);
    }
}

Status CPrivateCommandTransport::Initialize()
{
    constexpr uint32_t kBudgetMarginDivisor = 20;
    RETURN_IF_FAILED(InitializeTransport(kBudgetMarginDivisor));
    return InitCommandTransport();
}

Status CPrivateCommandTransport::InitCommandTransport()
{
    Platform::SContextPrivateData privateData = {};
    privateData.ProcessId = OS::CurrentProcessId();
    privateData.IsCompositor = Services::IsDesktopCompositor();

    D3DDDICB_CREATECONTEXT request = {};
    request.pPrivateDriverData = &privateData;
    request.PrivateDriverDataSize = sizeof(privateData);

    const CKernelDevice& device = m_Context.GetDevice();
    if (device.GetCallbacks().pfnCreateContextCb(device.GetRuntimeDevice(), &request) != S_OK) {
        return Status::Failed;
    }
    m_KernelContext = request.hContext;
    m_Buffer = static_cast<std::byte*>(request.pCommandBuffer);
    m_BufferSize = request.CommandBufferSize;
    m_AllocationList = request.pAllocationList;
    m_AllocationCapacity = request.AllocationListSize;
    m_PatchLocations = {request.pPatchLocationList, request.PatchLocationListSize};
    return Status::Success;
}

// A full list refuses the entry rather than drop it: an address that the list leaves out is never patched, and the
// processor would read the allocation offset that the command holds as an address. The caller submits first, as it
// does for a full command buffer.
Status CPrivateCommandTransport::AddPatchLocation(const SPatchLocationEntry& entry)
{
    if (m_PatchLocationCount == m_PatchLocations.size()) {
        return Status::NoCommandSpace;
    }
    m_PatchLocations[m_PatchLocationCount++] = {.AllocationIndex = entry.AllocationIndex,
                                                .SlotId = entry.SlotId,
                                                .DriverId = 0,
                                                .AllocationOffset = entry.AllocationOffset,
                                                .PatchOffset = entry.PatchOffset,
                                                .SplitOffset = 0};
    return Status::Success;
}

uint32_t CPrivateCommandTransport::GetEndOfBatchSize() const
{
    const uint32_t pipeControl = GetCommandProcessor().GetPipeControlSize();
    uint32_t size = pipeControl;
    if (m_Context.GetAdapter().Has(Workaround::CacheMaintenanceAtBatchEnd)) {
        size += CCommandProcessor::kRegisterLoadImmediateSize;
    }
    if (m_Context.GetAdapter().Has(Workaround::ResetMultisampleAtBatchEnd)) {
        size += pipeControl + kSingleSampleReset.kSize;
    }
    return size;
}

Status CPrivateCommandTransport::WriteEndOfBatch()
{
    CCommandWriter writer;
    RETURN_IF_FAILED(ReserveFreeSpace(GetEndOfBatchSize(), writer));

    CCommandProcessor& commands = GetCommandProcessor();
    if (m_Context.GetAdapter().Has(Workaround::CacheMaintenanceAtBatchEnd)) {
        constexpr uint32_t kMaintenanceRequest = 0x08000000;
        commands.WriteLoadRegisterImmediate(writer, Register::CacheMaintenance, kMaintenanceRequest);
    }
    m_Context.GetResourceManager().WriteResourceValue(writer, 0);
    if (m_Context.GetAdapter().Has(Workaround::ResetMultisampleAtBatchEnd)) {
        commands.WritePipeControl(writer, Flush::WriteCaches | Flush::StreamerStall);
        writer.Write(kSingleSampleReset);
    }
    RETURN_IF_FAILED(CommitCommandSpace(writer));

    if (m_AlternateBatchType) {
        BatchHeader header;
        header.Set(header.Type, BatchType::Compute);
        CCommandWriter(m_Buffer, sizeof(uint32_t)).WriteWord(header.Words()[header.Type.WordIndex]);
    }
    return Status::Success;
}

Status CPrivateCommandTransport::FlushCommandTransport(FlushFlags flags)
{
    NotifyFlush();
    if (HasOpenReservation()) {
        return Status::Failed;
    }

    Status status = Status::Success;
    if (!(flags & Flush::DiscardBatch)) {
        // A buffer too small to take the commands that end the batch cannot send it: its work is lost, and the device
        // with it, as for a batch that the kernel never takes.
        if (Failed(WriteEndOfBatch())) {
            m_Context.GetDevice().MarkRemoved();
            status = Status::Failed;
        } else {
            status = Submit(m_Allocations, true);
        }
    }
    if (Failed(status) || (flags & Flush::DiscardBatch)) {
        NoteDroppedBatch();
    }
    StartOver();
    return status;
}

void CPrivateCommandTransport::StartOver()
{
    m_Allocations.Reset();
    m_PatchLocationCount = 0;
    BeginBatch();
}

Status CPrivateCommandTransport::SubmitBatches(const CCommandList& list)
{
    RETURN_IF_FAILED(FlushCommandTransport(Flush::Submit));

    Status status = Status::Success;
    for (const SRecordedBatch& batch : list.GetBatches()) {
        Status submitted = RunRecordedCpuWork(batch);
        if (Succeeded(submitted) && !batch.Commands.empty() && PassesGate(batch)) {
            submitted = SubmitRecordedBatch(batch);
        }
        if (Failed(submitted)) {
            NoteDroppedBatch();
            status = Status::Failed;
        }
    }
    StartOver();
    return status;
}

// The work runs between submissions, as the immediate context's own calls would, in a batch of the context's own:
// whatever it writes there is submitted before the recorded batch.
Status CPrivateCommandTransport::RunRecordedCpuWork(const SRecordedBatch& batch)
{
    if (batch.CpuWork.empty()) {
        return Status::Success;
    }
    StartOver();
    for (const Plinth::CRef<IRecordedCpuWork>& work : batch.CpuWork) {
        RETURN_IF_FAILED(work->Run());
    }
    return IsEmpty() ? Status::Success : FlushCommandTransport(Flush::Submit);
}

// The test may wait for a query and so submit work of the context's own, as recorded CPU work may: it starts from an
// empty batch, and what it wrote goes before the recorded batch.
bool CPrivateCommandTransport::PassesGate(const SRecordedBatch& batch)
{
    if (!batch.Gate) {
        return true;
    }
    StartOver();
    const bool passes = batch.Gate->Passes();
    if (!IsEmpty()) {
        (void)FlushCommandTransport(Flush::Submit);
    }
    return passes;
}

Status CPrivateCommandTransport::SubmitRecordedBatch(const SRecordedBatch& batch)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    const uint32_t fenceWriteSize = GetCommandProcessor().GetPipeControlSize();
    const auto recordedSize = static_cast<uint32_t>(batch.Commands.size());
    m_BytesUsed = Plinth::AlignUp(recordedSize + fenceWriteSize, kExecutedBatchAlignment);
    m_PatchLocationCount = 0;
    // A buffer that the runtime kept smaller than asked cannot take the batch: it is refused rather than written past
    // its end. The state area keeps the size that the state processor was told, since nothing of it is written here.
    // Its work cannot be split, and the buffer was asked to grow at the submission before: the list's work is lost, and
    // the device with it.
    if (m_BytesUsed + kLargestStateAreaSize + kKernelReserve > m_BufferSize) {
        m_Context.GetDevice().MarkRemoved();
        return Status::Failed;
    }
    // A previous submission of the same batch may still be queued, reading the constants where they are gathered.
    for (const Plinth::CRef<IRecordedConstants>& constants : batch.Constants) {
        resources.WaitForFence(constants->GetLastSubmission());
        RETURN_IF_FAILED(constants->Gather(m_Context));
    }
    for (const Plinth::CRef<IRecordedPatch>& patch : batch.Patches) {
        RETURN_IF_FAILED(patch->Prepare(m_Context));
    }
    Plinth::MemCopyAligned16(m_Buffer, batch.Commands.data(), recordedSize);
    for (const Plinth::CRef<IRecordedPatch>& patch : batch.Patches) {
        patch->Update({m_Buffer, recordedSize});
    }

    for (const SDeferredQuery& end : batch.QueryEnds) {
        CCommandWriter writer(m_Buffer + end.Position, fenceWriteSize);
        resources.WriteResourceValue(writer, end.FlushRenderCache ? Flush::RenderCache : 0);
        end.Query->SetFence(resources.GetCurrentFence());
        resources.AdvanceFence();
    }

    // A deferred context ends its batches without a fence write, and each query end takes a fence of its own, so the
    // batch is closed here with the fence that its submission retires.
    for (const Plinth::CRef<IRecordedConstants>& constants : batch.Constants) {
        constants->SetLastSubmission(resources.GetCurrentFence());
    }
    CCommandWriter writer(m_Buffer + recordedSize, m_BytesUsed - recordedSize);
    resources.WriteResourceValue(writer, 0);
    writer.WriteZeros(writer.BytesLeft());
    return Submit(batch.Allocations, false);
}

void CPrivateCommandTransport::CopyAllocationTable(const CAllocationTable& allocations)
{
    const auto listed = [](AllocationHandle handle, bool write) -> D3DDDI_ALLOCATIONLIST {
        return {handle, write ? uint32_t{D3DDDI_ALLOCATIONLIST_WRITEOPERATION} : 0};
    };

    D3DDDI_ALLOCATIONLIST* next = m_AllocationList;
    *next++ = listed(0, false);
    *next++ = listed(m_Context.GetResourceManager().GetFencePage().GetAllocationHandle(), true);
    for (const SAllocationTableEntry& entry : allocations.GetResourceEntries()) {
        *next++ = listed(entry.Handle ? entry.Handle : entry.Resource->GetParent().GetAllocationHandle(), entry.Write);
    }
}

Status CPrivateCommandTransport::Submit(const CAllocationTable& allocations, bool requestPreferredSizes)
{
    GetCommandProcessor().ResetPipeControlCounter();
    // A batch whose allocations do not all fit the runtime's list would reach memory the list does not name: it is
    // refused whole, never submitted with entries left out. Only a recorded batch can name more than the list holds,
    // and the list was asked to grow at the submission before it: the work is lost, and the device with it, since a
    // flush or a list's execution may report no other failure than a removed device.
    if (allocations.GetCount() > m_AllocationCapacity) {
        m_Context.GetDevice().MarkRemoved();
        return Status::Failed;
    }
    CopyAllocationTable(allocations);

    D3DDDICB_RENDER render = {};
    render.CommandLength = m_BytesUsed;
    render.NumAllocations = allocations.GetCount();
    render.NumPatchLocations = m_PatchLocationCount;
    render.hContext = m_KernelContext;
    if (requestPreferredSizes && m_AllocationCapacity != kPreferredAllocationCapacity) {
        render.Flags |= D3DDDI_RENDER_RESIZEALLOCATIONLIST;
        render.NewAllocationListSize = kPreferredAllocationCapacity;
    }
    if (requestPreferredSizes && m_BufferSize != kPreferredBufferSize) {
        render.Flags |= D3DDDI_RENDER_RESIZECOMMANDBUFFER | D3DDDI_RENDER_RESIZEPATCHLOCATIONLIST;
        render.NewCommandBufferSize = kPreferredBufferSize;
        render.NewPatchLocationListSize = kPreferredPatchLocationCapacity;
    }

    const CKernelDevice& device = m_Context.GetDevice();
    // A refusal that handed nothing back leaves the batch ours, whole, and it is offered again: a kernel short of
    // memory for a moment takes it at the next try. A batch that still cannot be sent, or whose buffers the kernel
    // took, is lost, and the device with it: its later work would build on what never ran, and a flush, a draw or a
    // clear may report no other failure than a removed device.
    HRESULT result = E_FAIL;
    for (uint32_t attempt = 0; attempt < kSubmitAttempts; ++attempt) {
        render.pNewCommandBuffer = nullptr;
        result = device.Ask([&] { return device.GetCallbacks().pfnRenderCb(device.GetRuntimeDevice(), &render); });
        const bool handedBack = render.pNewCommandBuffer != nullptr;
        TakeNextBuffers(render);
        if (result == S_OK || result == D3DDDIERR_DEVICEREMOVED || handedBack) {
            break;
        }
    }
    if (result != S_OK) {
        device.MarkRemoved();
        return Status::Failed;
    }

    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    m_LastSubmissionNumber = static_cast<uint32_t>(resources.GetCurrentFence());
    resources.RetireFence(allocations);
    return Status::Success;
}

void CPrivateCommandTransport::TakeNextBuffers(const D3DDDICB_RENDER& render)
{
    // A call that fails early hands nothing back, and what we have stays ours.
    if (!render.pNewCommandBuffer) {
        return;
    }
    if (render.NewCommandBufferSize != m_BufferSize) {
        constexpr uint32_t kKilobyte = 1024;
        const uint32_t half = render.NewCommandBufferSize / 2 - kKilobyte;
        m_TailReserve = half > kLargestStateAreaSize + kKilobyte ? kLargestStateAreaSize : half;
        if (IStateClient* state = m_Context.GetStateClient()) {
            state->SetStateAreaSize(m_TailReserve);
        }
    }
    m_Buffer = static_cast<std::byte*>(render.pNewCommandBuffer);
    m_BufferSize = render.NewCommandBufferSize;
    m_AllocationList = render.pNewAllocationList;
    m_AllocationCapacity = render.NewAllocationListSize;
    m_PatchLocations = {render.pNewPatchLocationList, render.NewPatchLocationListSize};
}

} // namespace Orrin3D
