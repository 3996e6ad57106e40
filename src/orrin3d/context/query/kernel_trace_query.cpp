/*
 * Traces kernels by giving chosen shaders variants that append records to a buffer, and reads the
 * records back. Attach makes the buffer, its view and a buffer for the count; Begin resets the
 * count and hands this query to the tracer as its handle. CollectTraceHandles switches the bound
 * shaders over, and End switches them back and copies the count out for Resolve. A null m_View
 * means that nothing is attached, and Begin, End and Detach then do nothing. m_TracedShaders holds
 * the shaders that are switched over, so selecting and releasing must stay paired.
 */
#include "orrin3d/context/query/kernel_trace_query.h"

#include "orrin3d/context/context.h"
#include "orrin3d/context/draw/compute_group_processor.h"
#include "orrin3d/shaders/compute_shader.h"
#include "services/escapes.h"
#include "services/instrumentation/instrumentation.h"

#include <algorithm>

namespace Orrin3D {
namespace {

constexpr uint32_t kRecordSize = 32;

const std::byte* MapForReading(CPrivateResource& buffer)
{
    constexpr uint32_t kAttempts = 4;
    // The mapping decides, not the result of Lock: a buffer that is already mapped is not locked
    // again, and null comes back after four vain attempts.
    for (uint32_t attempt = 0; attempt < kAttempts && !buffer.GetMapping(); ++attempt) {
        buffer.Lock(LockMode::Read);
    }
    return buffer.GetMapping();
}

} // namespace

Status CKernelTraceQuery::Attach(CContext& context)
{
    const std::optional<Services::STraceBufferParameters> parameters = Services::QueryTraceBufferEscape();
    if (!parameters) {
        return Status::Failed;
    }
    CPrivateResourceManager& resources = context.GetResourceManager();
    Plinth::CRef<CSurfaceState> view;
    if (Failed(CreateObject<CJournalResource>(m_Buffer, resources, parameters->Count * uint32_t{sizeof(uint32_t)})) ||
        Failed(resources.CreateResource(PrivateResourceKind::Results, sizeof(uint32_t), Binding::Auxiliary,
                                        m_CountBuffer)) ||
        Failed(CStructuredBufferState::Create(DriverFormat::R32_FLOAT, 0, parameters->Count, true, m_Buffer.Get(),
                                              view))) {
        return Status::Failed;
    }
    m_View = context.GetStateProcessor().AcquireResourceView(view.Get());
    m_Context = &context;
    m_StageMask = parameters->First;
    m_OpensWithKernel = parameters->Third != 0;
    return m_View ? Status::Success : Status::Failed;
}

void CKernelTraceQuery::Detach()
{
    if (!m_View) {
        return;
    }
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    // The handle is withdrawn only while this query's view is the bound counter view; otherwise
    // the tracer may be serving another query.
    if (IKernelTracer* tracer = state.GetKernelTracer(); tracer && state.Record().CounterView == m_View.Get()) {
        tracer->SetKernelTraceHandle(nullptr);
    }
    ReleaseTraceHandles();
    state.ReleaseResourceView(std::move(m_View));
    m_Context->GetResourceManager().ReleaseResource(std::move(m_Buffer));
    m_Context->GetResourceManager().ReleaseResource(std::move(m_CountBuffer));
}

Status CKernelTraceQuery::Begin()
{
    if (!m_View) {
        return Status::Success;
    }
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    state.Bindings().SetCounterView(m_View.Get());
    // A repeated begin drops the shaders of the earlier run, and the buffer that Resolve left
    // mapped is unlocked before kernels write to it again.
    ReleaseTraceHandles();
    m_Buffer->Unlock();
    RETURN_IF_FAILED(
        m_Context->GetTransport().WriteCommands(state.GetSetStructureCountSize(), [&](CCommandWriter& writer) {
            return state.SetStructureCount(writer, *m_View, 0);
        }));

    IKernelTracer* tracer = state.GetKernelTracer();
    if (!tracer) {
        return Status::Success;
    }
    tracer->SetKernelTraceHandle(this);
    const bool opensWithKernel = m_OpensWithKernel && Services::InstrumentationIsActive() &&
                                 m_Context->GetAdapter().Has(Platform::Workaround::PrimeKernelTrace);
    return opensWithKernel ? RunTraceKernel(*tracer) : Status::Success;
}

Status CKernelTraceQuery::End()
{
    if (!m_View) {
        return Status::Success;
    }
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    ReleaseTraceHandles();
    if (IKernelTracer* tracer = state.GetKernelTracer()) {
        tracer->SetKernelTraceHandle(nullptr);
    }
    return m_Context->GetTransport().WriteCommands(state.GetCopyStructureCountSize(), [&](CCommandWriter& writer) {
        return state.CopyStructureCount(writer, *m_CountBuffer, 0, *m_View);
    });
}

SKernelTraceResult CKernelTraceQuery::Resolve() const
{
    if (!m_View) {
        return {};
    }
    uint32_t count = 0;
    if (const std::byte* stored = MapForReading(*m_CountBuffer)) {
        std::memcpy(&count, stored, sizeof(count));
        m_CountBuffer->Unlock();
    }
    const uint32_t size = m_Buffer->GetByteWidth();
    // The count is capped by what the buffer holds: 4096 bytes have room for 128 records, so a
    // stored count of 200 becomes 128.
    return {MapForReading(*m_Buffer), size, std::min(count, size / kRecordSize), true};
}

void CKernelTraceQuery::CollectTraceHandles()
{
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    for (ShaderStage stage : kShaderStages) {
        CShader* shader = state.Record().GetShader(stage);
        // A mask of 0x12 chooses the stages numbered 1 and 4.
        const bool isChosen = (m_StageMask >> static_cast<uint32_t>(stage) & 1) != 0;
        // A shader already in the list is skipped, since a second entry would release it twice.
        if (!shader || !isChosen || std::ranges::count(m_TracedShaders, shader, &Plinth::CRef<CShader>::Get) != 0) {
            continue;
        }
        // The shader is listed before it is switched. If the list cannot grow, nothing is
        // switched, and if the switch fails, the entry goes again, so the list matches the shaders
        // that need switching back.
        if (m_TracedShaders.PushBack(shader) && !state.GetKernelTracer()->SelectKernelVariant(*shader, true)) {
            m_TracedShaders.PopBack();
        }
    }
}

void CKernelTraceQuery::ReleaseTraceHandles()
{
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    while (!m_TracedShaders.IsEmpty()) {
        // The shader is switched back while the list still holds it, and released after that.
        state.GetKernelTracer()->SelectKernelVariant(*m_TracedShaders.Front(), false);
        state.ReleaseShader(m_TracedShaders.PopFront());
    }
}

Status CKernelTraceQuery::RunTraceKernel(IKernelTracer& tracer)
{
    CComputeShader* kernel = tracer.GetInstrumentationKernel();
    if (!kernel) {
        return Status::Success;
    }
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    // The borrowed state is saved here and put back below in the reverse order, also when the
    // dispatch fails; its status is returned after that.
    CComputeShader* const savedShader = state.Record().ComputeShader;
    const SubmissionMode savedMode = state.Record().Submission;
    const bool savedStatistics = state.Record().StatisticsAllowed;

    tracer.SelectKernelVariant(*kernel, true);
    state.Pipeline().BracketResourceUpload(false);
    state.Pipeline().SetSubmissionMode(SubmissionMode::Compute);
    state.Bindings().SetComputeShader(kernel);
    const Status status = Dispatch();
    state.Bindings().SetComputeShader(savedShader);
    state.Pipeline().SetSubmissionMode(savedMode);
    state.Pipeline().BracketResourceUpload(savedStatistics);
    return status;
}

Status CKernelTraceQuery::Dispatch()
{
    constexpr uint32_t kAttempts = 3;
    constexpr uint32_t kGroupCount = 2;
    CPublicStateProcessor& state = m_Context->GetStateProcessor();
    CPublicCommandTransport& transport = m_Context->GetTransport();
    CRyssComputeGroupProcessor& compute = *m_Context->GetComputeGroupProcessor();

    Status prepared = Status::NotReady;
    // A status with neither Success nor Failed is tried again, up to three attempts in total.
    for (uint32_t attempt = 0; attempt < kAttempts && !HasAny(prepared, Status::Success | Status::Failed); ++attempt) {
        prepared = state.EmitDirtyState();
    }
    RETURN_IF_FAILED(prepared);
    // One reservation covers both the state and the dispatch of 2 by 1 by 1 groups, so its size
    // must match what the two emit together.
    RETURN_IF_FAILED(
        transport.WriteCommands(state.GetStateCommandSize() + compute.GetDispatchSize(), [&](CCommandWriter& writer) {
            state.EmitState(writer);
            return compute.EmitDispatch(writer, kGroupCount, 1, 1);
        }));
    return transport.FlushCommandTransport(Flush::Everything);
}

} // namespace Orrin3D
