#pragma once

#include "orrin3d/state/state_processor.h"
#include "orrin3d/transport/command_transport.h"

namespace Orrin3D {

class CPrivateConstantBufferStream;
class CPrivateVertexFetchStream;
class CPublicClearProcessor;
class CPublicPrimitiveProcessor;
class CPublicQueryProcessor;
class CRyssComputeGroupProcessor;

using StateProcessorFactory = Status (*)(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor);

// The hardware context of one device or deferred context: it owns all the processors. One thread uses it at a time.
class CContext : public CContextBase {
public:
    // Fails for a generation that the hardware layer does not serve. The adapter must outlive the context.
    static Status Create(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind,
                         StateProcessorFactory createStateProcessor, Plinth::CRef<CContext>& context);

    CContext(CKernelDevice& device, const Platform::SAdapterInfo& adapter, ContextKind kind,
             StateProcessorFactory createStateProcessor);
    ~CContext() override;
    Status Initialize();

    // Replaces the members that record: all state is forgotten, and a deferred context has a new command list.
    Status Reinitialize();

    CPublicStateProcessor& GetStateProcessor() const { return *m_StateProcessor; }
    CPublicPrimitiveProcessor& GetPrimitiveProcessor() const { return *m_PrimitiveProcessor; }
    CPublicClearProcessor& GetClearProcessor() const { return *m_ClearProcessor; }
    CPublicQueryProcessor& GetQueryProcessor() const { return *m_QueryProcessor; }
    CPrivateVertexFetchStream& GetVertexFetchStream() const { return *m_VertexFetchStream; }
    CPrivateConstantBufferStream& GetConstantBufferStream() const { return *m_ConstantBufferStream; }

    // Null on Welk.
    CRyssComputeGroupProcessor* GetComputeGroupProcessor() const { return m_ComputeGroupProcessor.Get(); }

    IStateClient* GetStateClient() const override { return m_StateProcessor.Get(); }
    IFlushListener* GetFlushListener() const override;
    bool FlushesAfterWalker() const override;
    uint32_t GetLastVertexCount() const override;

private:
    Status CreateRecordingMembers();

    StateProcessorFactory m_CreateStateProcessor;
    Plinth::CRef<CPublicQueryProcessor> m_QueryProcessor;
    Plinth::CRef<CPublicPrimitiveProcessor> m_PrimitiveProcessor;
    Plinth::CRef<CPrivateVertexFetchStream> m_VertexFetchStream;
    Plinth::CRef<CPrivateConstantBufferStream> m_ConstantBufferStream;

    // The state processor's records point to the streams' views, so it has to go before them.
    Plinth::CRef<CPublicStateProcessor> m_StateProcessor;
    Plinth::CRef<CPublicClearProcessor> m_ClearProcessor;
    Plinth::CRef<CRyssComputeGroupProcessor> m_ComputeGroupProcessor;
};

// Reinitializes the context, and drops it if that fails: nobody keeps a half-built context.
Status ReinitializeContext(Plinth::CRef<CContext>& context);

} // namespace Orrin3D
