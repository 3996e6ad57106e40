/*
 * Sets up and drops the members through which a hardware context works. The resource manager and
 * the command transport are both built with a reference back to the context, and the kind given at
 * construction decides which transport it gets.
 */
#include "orrin3d/transport/context_base.h"

#include "orrin3d/transport/deferred_transport.h"
#include "orrin3d/transport/immediate_transport.h"
#include "orrin3d/transport/kernel_device.h"
#include "orrin3d/transport/resource_manager.h"
#include "platform/adapter_info.h"

namespace Orrin3D {

CContextBase::CContextBase(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind)
    : m_Device(&device), m_Adapter(adapter), m_Kind(kind)
{
}

CContextBase::~CContextBase() = default;

Platform::Generation CContextBase::GetGeneration() const
{
    return m_Adapter.Platform.Generation;
}

// Dereferences the transport without a test, so it may be called only between a successful
// CreateCommandTransport and ReleaseCommandTransport.
CCommandProcessor& CContextBase::GetCommandProcessor() const
{
    return m_Transport->GetCommandProcessor();
}

Status CContextBase::CreateResourceManager()
{
    return CreateObject<CPrivateResourceManager>(m_ResourceManager, *this);
}

Status CContextBase::CreateCommandTransport()
{
    return IsDeferred() ? CreateObject<CPrivateDeferredCommandTransport>(m_Transport, *this)
                        : CreateObject<CPrivateCommandTransport>(m_Transport, *this);
}

void CContextBase::ReleaseCommandTransport()
{
    m_Transport.Reset();
}

} // namespace Orrin3D
