#pragma once

#include "orrin3d/hardware/status.h"
#include "orrin3d/transport/state_client.h"
#include "plinth/object.h"

namespace Platform {
enum class Generation : uint32_t;
struct SAdapterInfo;
} // namespace Platform

namespace Orrin3D {

class CCommandProcessor;
class CKernelDevice;
class CPrivateResourceManager;
class CPublicCommandTransport;

// An immediate context submits its batches; a deferred one records them into a command list.
enum class ContextKind : uint32_t { Immediate, Deferred };

// The part of a hardware context that the floors below CContext see. The members of a context keep a plain reference
// to it, and reach each other through it.
class CContextBase : public Plinth::CObject<CAllocator> {
public:
    ~CContextBase() override;

    CKernelDevice& GetDevice() const { return *m_Device; }
    const Platform::SAdapterInfo& GetAdapter() const { return m_Adapter; }
    Platform::Generation GetGeneration() const;
    ContextKind GetKind() const { return m_Kind; }
    bool IsDeferred() const { return m_Kind == ContextKind::Deferred; }

    CPrivateResourceManager& GetResourceManager() const { return *m_ResourceManager; }
    CPublicCommandTransport& GetTransport() const { return *m_Transport; }
    CCommandProcessor& GetCommandProcessor() const;

    // Each of these is null while the context lacks the processor behind it.
    virtual IStateClient* GetStateClient() const { return nullptr; }
    virtual IFlushListener* GetFlushListener() const { return nullptr; }

    // Whether a media-state flush follows every walker; the batch header tells the kernel-mode driver.
    virtual bool FlushesAfterWalker() const { return false; }

    // The vertex count of the last draw written, 0 before the first one or without a primitive processor.
    virtual uint32_t GetLastVertexCount() const { return 0; }

protected:
    // The adapter must outlive the context.
    CContextBase(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind);

    Status CreateResourceManager();
    Status CreateCommandTransport();
    void ReleaseCommandTransport();

private:
    Plinth::CRef<CKernelDevice> m_Device;
    const Platform::SAdapterInfo& m_Adapter;
    ContextKind m_Kind;
    Plinth::CRef<CPublicCommandTransport> m_Transport;
    Plinth::CRef<CPrivateResourceManager> m_ResourceManager;
};

} // namespace Orrin3D
