/*
 * Builds the hardware context and rebuilds it on reset. Initialize first creates the primitive
 * processor, the resource manager, the query processor and the two streams, which live as long as
 * the context, and then CreateRecordingMembers builds the transport and the processors that depend
 * on it. Reinitialize replaces just that second group, so both paths share one build order. The
 * small overrides at the end answer questions about the processors and the generation.
 */
#include "orrin3d/context/context.h"

#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/context/draw/primitive_processor.h"
#include "orrin3d/context/query/query_processor.h"
#include "orrin3d/context/streams/constant_buffer_stream.h"
#include "orrin3d/context/streams/vertex_fetch_stream.h"

namespace Orrin3D {

Status CContext::Create(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind,
                        StateProcessorFactory createStateProcessor, Plinth::CRef<CContext>& context)
{
    return CreateObject<CContext>(context, device, adapter, kind, createStateProcessor);
}

CContext::CContext(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind,
                   StateProcessorFactory createStateProcessor)
    : CContextBase(device, adapter, kind), m_CreateStateProcessor(createStateProcessor)
{
}

// Defaulted here because the header only forward-declares several of the processors, and releasing
// the references needs their complete types.
CContext::~CContext() = default;

// The members that a reset replaces are built last, in the order in which they reach each other: the state processor
// takes the transport's command processor and the streams' views, and the clear and compute processors take the state
// processor. The members built before them need none of these.
Status CContext::Initialize()
{
    RETURN_IF_FAILED(CreatePrimitiveProcessor(*this, m_PrimitiveProcessor));
    RETURN_IF_FAILED(CreateResourceManager());
    RETURN_IF_FAILED(CreateQueryProcessor(*this, m_QueryProcessor));
    RETURN_IF_FAILED(CreateObject<CPrivateVertexFetchStream>(m_VertexFetchStream, *this));
    RETURN_IF_FAILED(CreateObject<CPrivateConstantBufferStream>(m_ConstantBufferStream, *this));
    return CreateRecordingMembers();
}

Status CContext::CreateRecordingMembers()
{
    RETURN_IF_FAILED(CreateCommandTransport());
    RETURN_IF_FAILED(m_CreateStateProcessor(*this, m_StateProcessor));
    RETURN_IF_FAILED(CreateClearProcessor(*this, m_ClearProcessor));
    if (GetGeneration() == Platform::Generation::Welk) {
        return Status::Success;
    }
    return CreateObject<CRyssComputeGroupProcessor>(m_ComputeGroupProcessor, *this);
}

Status CContext::Reinitialize()
{
    // Users go before what they use, the reverse of the build order, and the transport goes last.
    // If the rebuild then fails, some of these stay null while their getters still dereference
    // them.
    m_ComputeGroupProcessor.Reset();
    m_ClearProcessor.Reset();
    m_StateProcessor.Reset();
    ReleaseCommandTransport();
    return CreateRecordingMembers();
}

IFlushListener* CContext::GetFlushListener() const
{
    // Null while the recording members are being built, until the clear processor exists.
    return m_ClearProcessor.Get();
}

uint32_t CContext::GetLastVertexCount() const
{
    return m_PrimitiveProcessor ? m_PrimitiveProcessor->GetLastVertexCount() : 0;
}

bool CContext::FlushesAfterWalker() const
{
    return GetGeneration() != Platform::Generation::Welk;
}

Status ReinitializeContext(Plinth::CRef<CContext>& context)
{
    // A null reference, as an earlier failed reset leaves it, is reported as out of memory.
    const Status status = context ? context->Reinitialize() : Status::OutOfMemory;
    if (Failed(status)) {
        context.Reset();
    }
    return status;
}

} // namespace Orrin3D
