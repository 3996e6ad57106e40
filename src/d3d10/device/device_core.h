#pragma once

#include "d3d10/device/device_interface.h"
#include "d3d10/entry/adapter.h"
#include "d3d10/entry/interface_version.h"
#include "d3d10/queries/query.h"
#include "orrin3d/context/context.h"
#include "orrin3d/transport/kernel_device.h"
#include "platform/escape_packets.h"

namespace D3D10 {

// Marks the thread that runs it as one of a device's own, which runs queued work after its calls were answered: what it
// finds is reported to the runtime on the runtime's own calls, never from here.
class CDeviceWorkThreadScope {
public:
    CDeviceWorkThreadScope() { ++t_Depth; }
    ~CDeviceWorkThreadScope() { --t_Depth; }
    CDeviceWorkThreadScope(const CDeviceWorkThreadScope&) = delete;
    CDeviceWorkThreadScope& operator=(const CDeviceWorkThreadScope&) = delete;

    static bool IsCurrent() { return t_Depth != 0; }

private:
    static inline thread_local uint32_t t_Depth = 0;
};

// The ground floor of a device: its ways back to the runtime, its hardware context, and the loops that get commands
// into a batch. One thread uses it at a time.
class CDeviceCore : public IDevice, public IQueryHost {
public:
    // Work that finds no room in an empty batch never will.
    static constexpr uint32_t kMostFlushesForRoom = 4;

    const Platform::SAdapterInfo& GetAdapter() const override { return m_Adapter.Info; }
    InterfaceFamily GetInterfaceFamily() const { return m_Family; }
    bool IsDeferred() const { return m_Kind == Orrin3D::ContextKind::Deferred; }

    HANDLE GetRuntimeDevice() const { return m_RuntimeDevice; }
    const D3DDDI_DEVICECALLBACKS& GetKernelCallbacks() const { return m_KernelCallbacks; }
    Platform::SEscapeRoute GetEscapeRoute() const;
    D3D10DDI_HRTCORELAYER GetCoreLayer() const { return m_CoreLayer; }
    // Below Direct3D 11, that version's entries are null.
    const D3D11DDI_CORELAYER_DEVICECALLBACKS& GetCoreLayerCallbacks() const { return m_CoreLayerCallbacks; }

    Orrin3D::CContext& GetContext() const { return *m_Context; }
    // A deferred context whose start over for the next recording failed has none until a start over succeeds.
    bool HasContext() const { return m_Context.Get() != nullptr; }
    Orrin3D::CPublicStateProcessor& State() const { return m_Context->GetStateProcessor(); }
    bool HasHardwarePredication() const override { return m_HardwarePredication; }
    // Where the processor predicates by itself, whether its draws, the clear processor's among them, skip on the
    // predicate that the device loaded.
    void EnableHardwarePredication(bool enable);
    bool IsHardwarePredicationEnabled() const;
    // On a deferred context whose processor does not predicate: the test that the batches recorded from now on have to
    // pass when the list runs, for a predicate that only the run can answer; null for none.
    Orrin3D::IRecordedGate* GetRecordedGate() const { return m_RecordedGate.Get(); }
    void SetRecordedGate(CRef<Orrin3D::IRecordedGate> gate);
    Orrin3D::CPublicQueryProcessor& GetQueryProcessor() const override { return m_Context->GetQueryProcessor(); }

    // Every draw counts, skipped or not, and so do clears and the driver's own draws.
    void CountDraw() { ++m_DrawsSincePresent; }
    uint32_t GetDrawsSincePresent() const { return m_DrawsSincePresent; }
    uint32_t GetPresentCount() const { return m_PresentCount; }

    // On a removed device every failure is reported as the removal, which is what the runtime must hear.
    void SetError(HRESULT error) override;
    // The device's removed state, which both device kinds and every thread of a switching device share.
    bool IsRemoved() const override { return m_Context && m_Context->GetDevice().IsRemoved(); }
    // Gives the device up for work that is lost: work that could not be finished after its call was answered, or that a
    // call which may report no other failure than a removed device could not take, as the processor's timeout does
    // with a shader that runs too long. The device is removed for both device kinds, every worker of a switching
    // device and every context: every later call that needs the kernel answers as a removed device, and the queries of
    // the lost work answer the removal. In a call of the runtime's the runtime hears of the removal now. A worker
    // calls it under the device lock (`D3D10::MarkRemoved` of the lock record), on a thread of the device's own work,
    // where the runtime is not told: it would take the error for the call that its own thread makes at that moment, and
    // a creation that it holds failed is never destroyed, though the driver made the object. The removal stays on the
    // device, and the runtime hears of it from its own next call that needs the kernel, the first flush among them.
    void MarkRemoved();
    // While errors are held the runtime's error callback hears of none: a cloaking device that builds its parts on
    // this device answers their failures by the building, which then gives the runtime another device, and one that
    // sends its recorded state at a draw answers them as a draw may. Holding them again forgets the one kept.
    void HoldErrors(bool held)
    {
        if (held) {
            m_HeldError = S_OK;
        }
        m_ErrorsHeld = held;
    }
    // The first error reported since errors were last held, or S_OK.
    HRESULT HeldError() const { return m_HeldError; }
    Status Flush() override;

    // Repeats `operation()`, with a flush in between, for as long as it asks for room.
    template <typename Operation>
    Status RetryAfterFlush(Operation&& operation)
    {
        SRecovery recovery = {.RecyclesLeft = 0};
        return Retry(recovery, operation);
    }

    // Brings the current record's state into the batch.
    Status PrepareForExecution() override;

    // Writes the state of a draw or a dispatch and then, in the same batch, up to `size` bytes through
    // `Status write(CCommandWriter&)`. It makes room and recycles memory as needed.
    template <typename Writer>
    Status Execute(Orrin3D::SubmissionMode mode, uint32_t size, Writer&& write)
    {
        State().Pipeline().SetSubmissionMode(mode);
        SRecovery recovery;
        return Retry(recovery, [&] {
            RETURN_IF_FAILED(WriteState());
            return m_Context->GetTransport().WriteCommands(size, write);
        });
    }

protected:
    CDeviceCore(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);
    CDeviceCore(const CDeviceCore& immediate, const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments);

    Status CreateContext();
    // Gives a deferred context fresh recording members and a new command list; on failure the context is gone.
    Status ReinitializeContext();

    PFNDDXGIDDI_PRESENTCB m_PresentCallback;
    uint32_t m_DrawsSincePresent = 0;
    uint32_t m_PresentCount = 0;

private:
    // How much patience is left for one piece of work.
    struct SRecovery {
        uint32_t FlushesLeft = kMostFlushesForRoom;
        uint32_t RecyclesLeft = 3;
    };

    template <typename Operation>
    Status Retry(SRecovery& recovery, Operation&& operation)
    {
        for (;;) {
            const Status status = operation();
            if (Succeeded(status)) [[likely]] {
                return status;
            }
            RETURN_IF_FAILED(Recover(status, recovery));
        }
    }

    // Succeeds if it has done something that makes another try worthwhile.
    Status Recover(Status failure, SRecovery& recovery);
    // Ends work for which no batch has room.
    Status GiveUpRoom(Status reason);
    Status WriteState();
    Status ResolvePendingDepth(Orrin3D::DepthAuxOperation operation);
    Status SelectComparisonVariant();

    const SAdapter& m_Adapter;
    InterfaceFamily m_Family;
    Orrin3D::ContextKind m_Kind;
    HANDLE m_RuntimeDevice;
    const D3DDDI_DEVICECALLBACKS& m_KernelCallbacks;
    D3D10DDI_HRTCORELAYER m_CoreLayer;
    D3D11DDI_CORELAYER_DEVICECALLBACKS m_CoreLayerCallbacks = {};
    CRef<Orrin3D::CContext> m_Context;
    // A deferred context's way to the kernel is its device's, so that the two share one removed state: a removal that
    // either meets is the device's.
    CRef<Orrin3D::CKernelDevice> m_Kernel;
    CRef<Orrin3D::IRecordedGate> m_RecordedGate;
    bool m_HardwarePredication = false;
    bool m_ErrorsHeld = false;
    HRESULT m_HeldError = S_OK;
};

// Keeps the driver's own draws out of the pipeline statistics while it lives.
class CStatisticsPause {
public:
    explicit CStatisticsPause(CDeviceCore& device);
    ~CStatisticsPause();
    CStatisticsPause(const CStatisticsPause&) = delete;
    CStatisticsPause& operator=(const CStatisticsPause&) = delete;

private:
    CDeviceCore& m_Device;
    bool m_WasAllowed;
};

// Records what it lives around in batches that no recorded predicate skips.
class CRecordedGatePause {
public:
    explicit CRecordedGatePause(CDeviceCore& device);
    ~CRecordedGatePause();
    CRecordedGatePause(const CRecordedGatePause&) = delete;
    CRecordedGatePause& operator=(const CRecordedGatePause&) = delete;

private:
    CDeviceCore& m_Device;
    CRef<Orrin3D::IRecordedGate> m_Gate;
};

// Lets the driver's own draws, which no predicate is meant to skip, run while it lives.
class CPredicationPause {
public:
    explicit CPredicationPause(CDeviceCore& device);
    ~CPredicationPause();
    CPredicationPause(const CPredicationPause&) = delete;
    CPredicationPause& operator=(const CPredicationPause&) = delete;

private:
    CDeviceCore& m_Device;
    bool m_WasEnabled;
    CRecordedGatePause m_Ungated;
};

} // namespace D3D10
