#include "d3d10/device/device_core.h"
#include "host/kernel/session.h"
#include "tests/d3d10/entry/recording_device.h"

#include <gmock/gmock.h>

#include <thread>

namespace Tests {
namespace {

using Orrin3D::Status;
using testing::ElementsAre;

// A device core over the kernel stand-in, whose other operations only take notes.
class CCoreDevice : public TRecordingDevice<CDeviceCore> {
public:
    using CDeviceCore::CreateContext;
    using TRecordingDevice::TRecordingDevice;
};

// The device gets this object's address as its core layer handle and the callbacks cast it back,
// so a rig must stay where it was built. Device is declared last and is therefore released first,
// while the kernel, session and callback table still exist.
struct SCoreRig {
    explicit SCoreRig(uint32_t interfaceVersion = 0xB000B, const char* profile = "welk") : Kernel(profile)
    {
        Adapter.Info = Kernel.Adapter();
        Adapter.Info.WaTable = {};
        // The callback table takes plain function pointers, so the lambdas capture nothing and
        // find their rig through the layer handle.
        Callbacks.pfnSetErrorCb = [](D3D10DDI_HRTCORELAYER layer, HRESULT error) {
            static_cast<SCoreRig*>(layer.handle)->RuntimeErrors.push_back(error);
        };
        Callbacks.pfnPerformAmortizedProcessingCb = [](D3D10DDI_HRTCORELAYER layer) {
            ++static_cast<SCoreRig*>(layer.handle)->AmortizedProcessing;
        };
        Arguments.Interface = interfaceVersion;
        Arguments.hRTDevice = {Session.Handle()};
        Arguments.pKTCallbacks = &Host::CKernelSession::DeviceCallbacks();
        Arguments.hRTCoreLayer = {this};
        Arguments.p11UMCallbacks = &Callbacks;
        Device = Plinth::MakeRef<CCoreDevice>(Adapter, Arguments);
        // ASSERT macros return from the function and cannot be used in a constructor, so a failure
        // here is recorded and the test runs on.
        EXPECT_EQ(Device->CreateContext(), Status::Success);
    }

    // How often the device submitted.
    size_t Flushes() const { return std::ranges::count(Device->Calls, "Flush"); }

    Host::CKernel Kernel;
    Host::CKernelSession Session{Kernel};
    SAdapter Adapter = {};
    D3D11DDI_CORELAYER_DEVICECALLBACKS Callbacks = {};
    D3D10DDIARG_CREATEDEVICE Arguments = {};
    std::vector<HRESULT> RuntimeErrors;
    int AmortizedProcessing = 0;
    CRef<CCoreDevice> Device;
};

TEST(DeviceCore, GivesUpOnWorkThatNoRecoveryHelps)
{
    struct SCase {
        const char* Name;
        Status Answer;
        size_t Flushes;
        uint32_t Tries;
    };
    // Lack of command or heap space is answered with flushes up to a limit, lack of memory with
    // three repeats and no flush, and a plain failure with neither. The flush column follows the
    // constant while the tries are literal numbers, so changing the limit means revisiting the 5.
    const SCase cases[] = {
        {"no room even in an empty batch", Status::NoCommandSpace, CDeviceCore::kMostFlushesForRoom, 5},
        {"a full state area", Status::NoHeapSpace, CDeviceCore::kMostFlushesForRoom, 5},
        {"no memory after recycling", Status::OutOfMemory, 0, 4},
        {"no graphics memory after recycling", Status::OutOfGraphicsMemory, 0, 4},
        {"a heap that grew for the work every time", Status::NotReady, CDeviceCore::kMostFlushesForRoom, 5},
        {"a heap that was dropped for the work every time", Status::NoHeapSpace | Status::HeapDiscarded,
         CDeviceCore::kMostFlushesForRoom, 5},
        {"a failure", Status::Failed, 0, 1},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        SCoreRig rig;
        uint32_t tries = 0;
        const Status status = rig.Device->Execute(Orrin3D::SubmissionMode::Graphics, 16, [&](Orrin3D::CCommandWriter&) {
            ++tries;
            return test.Answer;
        });
        // Whatever the work answered last, giving up is reported as Failed, so callers do not see
        // the status that caused it.
        EXPECT_EQ(status, Status::Failed);
        EXPECT_EQ(rig.Flushes(), test.Flushes);
        EXPECT_EQ(tries, test.Tries);
    }
}

TEST(DeviceCore, WorkThatFindsRoomAfterAFlushIsWritten)
{
    SCoreRig rig;
    // The first three answers cost one flush each, also the third, which lacks both kinds of space
    // at once. OutOfMemory is retried without a flush and Success ends the loop: 5 tries, 3
    // flushes. The callback indexes this array by try, so Success has to be the last entry that is
    // asked for.
    const Status answers[] = {Status::NoCommandSpace, Status::NoHeapSpace, Status::NoHeapSpace | Status::NoCommandSpace,
                              Status::OutOfMemory, Status::Success};
    uint32_t tries = 0;
    const Status status = rig.Device->Execute(Orrin3D::SubmissionMode::Graphics, 16,
                                              [&](Orrin3D::CCommandWriter&) { return answers[tries++]; });
    EXPECT_EQ(status, Status::Success);
    EXPECT_EQ(tries, 5u);
    EXPECT_EQ(rig.Flushes(), 3u);
    EXPECT_FALSE(rig.Device->GetContext().GetTransport().IsEmpty());
}

TEST(DeviceCore, ErrorsAndSubmissionsReachTheRuntime)
{
    // Errors are reported for both interface versions. The amortized processing callback is
    // expected once per flush for 0xB000B and not at all for 0xA0002.
    for (const auto& [version, amortized] : {std::pair{0xB000Bu, 1}, std::pair{0xA0002u, 0}}) {
        SCOPED_TRACE(version);
        SCoreRig rig(version);
        rig.Device->SetError(E_OUTOFMEMORY);
        EXPECT_THAT(rig.RuntimeErrors, ElementsAre(E_OUTOFMEMORY));
        EXPECT_EQ(rig.Device->Flush(), Status::Success);
        EXPECT_EQ(rig.AmortizedProcessing, amortized);
    }
}

// The runtime takes an error for the call that its thread is making when the error comes. A removal that a thread of
// the device's own work finds is kept on the device, and reaches the runtime with the runtime's next call that
// reports it, a flush here; one found in a call of the runtime's is reported at once.
TEST(DeviceCore, ARemovalFoundByTheDevicesOwnWorkReachesTheRuntimeOnItsNextCall)
{
    SCoreRig rig;
    std::thread worker([&] {
        // Marks this thread as the device's own for as long as the object lives, which makes
        // MarkRemoved keep the error back.
        const CDeviceWorkThreadScope own;
        rig.Device->MarkRemoved();
    });
    // Joining first means the flag and the error list are read after the worker has finished with
    // them.
    worker.join();
    EXPECT_TRUE(rig.Device->IsRemoved());
    EXPECT_THAT(rig.RuntimeErrors, testing::IsEmpty());
    // The status does not matter here. The flush serves as the runtime's next call, which has to
    // deliver the kept error exactly once.
    static_cast<void>(rig.Device->Flush());
    EXPECT_THAT(rig.RuntimeErrors, ElementsAre(D3DDDIERR_DEVICEREMOVED));

    // A second rig is needed because the first device is already removed. This thread has no work
    // scope, so the report comes without a flush.
    SCoreRig inCall;
    inCall.Device->MarkRemoved();
    EXPECT_THAT(inCall.RuntimeErrors, ElementsAre(D3DDDIERR_DEVICEREMOVED));
}

} // namespace
} // namespace Tests
