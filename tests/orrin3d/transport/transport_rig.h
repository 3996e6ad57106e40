#pragma once

#include "host/kernel/session.h"
#include "orrin3d/transport/command_transport.h"
#include "orrin3d/transport/indirect_state_memory.h"
#include "orrin3d/transport/kernel_device.h"
#include "orrin3d/transport/resource_manager.h"
#include "tests/orrin3d/transport/command_streamer.h"

#include <gtest/gtest.h>

#include <vector>

#define EXPECT_OK(status) EXPECT_EQ(status, ::Orrin3D::Status::Success)

namespace Test {

// One device over the kernel stand-in, on an adapter without workarounds. The contexts see changes to `Adapter`.
struct SDeviceRig {
    explicit SDeviceRig(std::string_view profile) : Kernel(profile), Adapter(Kernel.Adapter())
    {
        Adapter.WaTable = {};
        Adapter.Set(Platform::Capability::FlushAfterDraw, false);
        Kernel.SetCommandProcessor(&Streamer);
    }

    CCommandStreamer Streamer;
    Host::CKernel Kernel;
    Host::CKernelSession Session{Kernel};
    Platform::SAdapterInfo Adapter;
    Plinth::CRef<Orrin3D::CKernelDevice> Device =
        Plinth::MakeRef<Orrin3D::CKernelDevice>(Session.Handle(), Session.DeviceCallbacks());
};

// A context of nothing but a resource manager and a transport.
class CBareContext : public Orrin3D::CContextBase {
public:
    explicit CBareContext(SDeviceRig& rig, Orrin3D::ContextKind kind = Orrin3D::ContextKind::Immediate)
        : CContextBase(*rig.Device, rig.Adapter, kind)
    {
        EXPECT_OK(CreateResourceManager());
        EXPECT_OK(CreateCommandTransport());
    }
};

// The state heaps of a context, for an owner that only records which heaps lost their state.
struct SHeapOwner : Orrin3D::IIndirectStateOwner {
    explicit SHeapOwner(Orrin3D::CContextBase& context) : Context(context)
    {
        EXPECT_OK(Orrin3D::CIndirectStateMemoryManager::Create(context, *this, Memory));
    }
    Orrin3D::Status BindHeap(Orrin3D::HeapKind, Orrin3D::CIndirectStateHeap& heap) override
    {
        Orrin3D::SAllocationAddress address;
        return Context.GetResourceManager().ReferenceResource(heap, Orrin3D::Access::Read, address);
    }
    void MarkHeapDirty(Orrin3D::HeapKind kind) override { Dirty.push_back(kind); }
    void InvalidateStateCaches() override {}
    void ReemitAfterSubmission() override { ADD_FAILURE(); }

    Orrin3D::CContextBase& Context;
    std::vector<Orrin3D::HeapKind> Dirty;
    Plinth::CRef<Orrin3D::CIndirectStateMemoryManager> Memory;
};

inline void FlushBatch(const Orrin3D::CContextBase& context)
{
    EXPECT_OK(context.GetTransport().FlushCommandTransport(Orrin3D::Flush::Everything));
}

inline Plinth::CRef<Orrin3D::CPrivateResource> MakeBuffer(const Orrin3D::CContextBase& context, uint32_t size = 4096)
{
    Plinth::CRef<Orrin3D::CPrivateResource> buffer;
    EXPECT_OK(context.GetResourceManager().CreateResource(Orrin3D::PrivateResourceKind::Results, size, 0, buffer));
    EXPECT_NE(buffer->Lock(Orrin3D::LockMode::WriteNoWait), nullptr);
    return buffer;
}

// As the device does it: flushes for as long as the step asks for room. A step that never gets any fails the test.
template <typename Step>
void Retry(const Orrin3D::CContextBase& context, Step&& step)
{
    Orrin3D::Status status = step();
    for (int flushes = 0; status == Orrin3D::Status::NoCommandSpace && flushes < 3; ++flushes) {
        FlushBatch(context);
        status = step();
    }
    EXPECT_OK(status);
}

} // namespace Test
