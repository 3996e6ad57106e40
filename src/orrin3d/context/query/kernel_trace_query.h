#pragma once

#include "orrin3d/context/query/query.h"
#include "orrin3d/shaders/shader.h"
#include "orrin3d/state/kernel_tracer.h"
#include "orrin3d/transport/buffer_state.h"

namespace Orrin3D {

class CContext;

// All zero when the query has no trace buffer.
struct SKernelTraceResult {
    const std::byte* Records;
    uint32_t BufferSize;
    uint32_t RecordCount;
    uint32_t Valid;
};
static_assert(sizeof(SKernelTraceResult) == 24);

// While it runs, the shaders of the stages that the metrics tool has chosen use kernels that append records to a
// buffer.
class CKernelTraceQuery : public CPrivateQuery, private IKernelTraceHandle {
public:
    CKernelTraceQuery() : CPrivateQuery(QueryKind::KernelTrace) {}

    // Makes the buffers. An attached query must be detached before it goes.
    Status Attach(CContext& context);
    void Detach();

    Status Begin();
    Status End();

    // Leaves the trace buffer mapped.
    SKernelTraceResult Resolve() const;

private:
    void CollectTraceHandles() override;
    void ReleaseTraceHandles();
    Status RunTraceKernel(IKernelTracer& tracer);
    Status Dispatch();

    CContext* m_Context = nullptr;
    uint32_t m_StageMask = 0; // bit n is the stage numbered n
    bool m_OpensWithKernel = false;
    Plinth::CRef<CPrivateResource> m_Buffer;
    Plinth::CRef<CPrivateResource> m_CountBuffer;
    Plinth::CRef<CSurfaceState> m_View;
    Plinth::CLinkedList<Plinth::CRef<CShader>, CAllocator> m_TracedShaders;
};

// Null for a query of another kind.
inline CKernelTraceQuery* AsKernelTrace(CPrivateQuery& query)
{
    return query.GetKind() == QueryKind::KernelTrace ? static_cast<CKernelTraceQuery*>(&query) : nullptr;
}

} // namespace Orrin3D
