// Compute work that a deferred context records where the adapter computes on the CPU. The processor runs none of it,
// and the recording cannot run it now, for it reads and writes what the list's earlier work leaves: each dispatch,
// unordered-access clear, structure-count copy and counter start becomes CPU work that the list does when it runs,
// between its batches, on the compute engine of the device that runs it, with the application's objects that the
// recording's copies stand for.
#include "d3d10/cloaking/cloaking_query_processor.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/compute_engine.h"
#include "d3d10/tasks/hw_state_tasks.h"
#include "dudi/objects/shader_resource_view.h"

#include <array>
#include <functional>

namespace D3D10 {

// The compute stage's bindings as the engine reads them, with the application's buffer behind each constant-buffer
// slot, and the recording's copy of it.
struct SRecordedComputeBindings {
    DUDI::CSWCSShader* Shader = nullptr;
    CBaseSetShaderWithInterfacesTask Interfaces = {};
    std::array<DUDI::CShaderResourceView*, DUDI::kResourceViewSlots> Views = {};
    std::array<DUDI::CShaderResourceView*, DUDI::kShaderUnorderedAccessSlots> UnorderedViews = {};
    std::array<CResource*, DUDI::kConstantBufferSlots> ConstantBuffers = {};
    std::array<CResource*, DUDI::kConstantBufferSlots> RecordedConstantBuffers = {};
    // The recording's own, which hold the engine's twins.
    std::array<CRef<CSamplerState>, DUDI::kSamplerSlots> Samplers = {};
};

namespace {

// One piece of the engine's work, skipped when the list runs if the predicate recorded with it says so.
class CRecordedComputeWork final : public Orrin3D::IRecordedCpuWork {
public:
    using Work = std::function<void(CDevice& device, CSWComputeEngine& engine)>;

    CRecordedComputeWork(CDevice& device, Orrin3D::IRecordedGate* gate, Work work)
        : m_Device(device), m_Gate(gate), m_Work(std::move(work))
    {
    }

    Orrin3D::Status Run() override
    {
        CSWComputeEngine* engine = m_Device.GetCpuComputeEngine();
        if (engine && (!m_Gate || m_Gate->Passes())) {
            m_Work(m_Device, *engine);
        }
        return Orrin3D::Status::Success;
    }

private:
    CDevice& m_Device;
    CRef<Orrin3D::IRecordedGate> m_Gate;
    Work m_Work;
};

// The engine's bindings for one recorded dispatch.
CRef<CSWCSState> StateOf(const SRecordedComputeBindings& bindings)
{
    CRef<CSWCSState> state = CSWCSState::Create();
    if (!state) {
        return nullptr;
    }
    const CBaseSetShaderWithInterfacesTask& interfaces = bindings.Interfaces;
    state->SetShader(bindings.Shader, interfaces.ClassInstanceCount, interfaces.Tables.data(), interfaces.Data.data());
    for (uint32_t slot = 0; slot < bindings.Views.size(); ++slot) {
        state->SetShaderResource(slot, bindings.Views[slot]);
    }
    for (uint32_t slot = 0; slot < bindings.UnorderedViews.size(); ++slot) {
        state->SetUnorderedAccessView(slot, bindings.UnorderedViews[slot], DUDI::kKeepCounter);
    }
    for (uint32_t slot = 0; slot < bindings.ConstantBuffers.size(); ++slot) {
        state->SetConstantBufferOf(slot, bindings.ConstantBuffers[slot]);
    }
    for (uint32_t slot = 0; slot < bindings.Samplers.size(); ++slot) {
        const CSamplerState* sampler = bindings.Samplers[slot].Get();
        state->SetSampler(slot, sampler ? sampler->CpuSampler.Get() : nullptr);
    }
    return state;
}

} // namespace

bool CDevice::RecordsCpuCompute() const
{
    return IsDeferred() && HasCpuCompute();
}

SRecordedComputeBindings& CDevice::RecordedCompute()
{
    if (!m_RecordedCompute) {
        m_RecordedCompute = std::make_shared<SRecordedComputeBindings>();
    }
    return *m_RecordedCompute;
}

void CDevice::RecordComputeWork(bool predicated, std::function<void(CDevice&, CSWComputeEngine&)> work)
{
    CRef<CRecordedComputeWork> recorded =
        Plinth::MakeRef<CRecordedComputeWork>(GetOwner(), predicated ? GetRecordedGate() : nullptr, std::move(work));
    if (!recorded || Failed(GetContext().GetTransport().RecordCpuWork(*recorded))) {
        SetError(E_OUTOFMEMORY);
    }
}

void CDevice::NoteRecordedComputeShader(CShader* shader)
{
    RecordedCompute().Shader = CpuComputeShaderOf(shader);
    RecordedCompute().Interfaces = {.Shader = shader};
}

// The engine's program has no variants to choose, and is bound with its instances whatever the processor's shader
// made of them.
void CDevice::NoteRecordedComputeInstances(CShader* shader, const SClassInstances& instances)
{
    NoteRecordedComputeShader(shader);
    RecordedCompute().Interfaces = InterfacesOf(shader, instances);
}

void CDevice::NoteRecordedComputeView(uint32_t slot, CResourceView* view)
{
    if (slot < DUDI::kResourceViewSlots) {
        RecordedCompute().Views[slot] = CpuViewOf(view);
    }
}

// A count given with the binding starts the counter when the list runs, in order with the list's other work.
void CDevice::NoteRecordedUnorderedAccessView(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    if (slot >= DUDI::kShaderUnorderedAccessSlots) {
        return;
    }
    DUDI::CShaderResourceView* cpuView = CpuViewOf(view);
    RecordedCompute().UnorderedViews[slot] = cpuView;
    if (cpuView && initialCount != DUDI::kKeepCounter) {
        RecordComputeWork(false, [cpuView, initialCount](CDevice&, CSWComputeEngine&) {
            StartHiddenCounter(*cpuView, initialCount);
        });
    }
}

void CDevice::NoteRecordedComputeSampler(uint32_t slot, CSamplerState* sampler)
{
    if (slot < DUDI::kSamplerSlots) {
        RecordedCompute().Samplers[slot] = sampler;
    }
}

void CDevice::NoteRecordedComputeConstants(uint32_t slot, CResource* buffer)
{
    if (slot < DUDI::kConstantBufferSlots) {
        RecordedCompute().ConstantBuffers[slot] = buffer ? &buffer->GetLayoutOwner() : nullptr;
        RecordedCompute().RecordedConstantBuffers[slot] = buffer;
    }
}

// The bindings of a dispatch. What the recording wrote into a constant buffer before it goes into the buffer itself,
// which the engine reads.
SRecordedComputeBindings CDevice::DispatchBindings()
{
    const SRecordedComputeBindings& bindings = RecordedCompute();
    for (CResource* buffer : bindings.RecordedConstantBuffers) {
        if (buffer && !HandBackRecordedConstants(*buffer)) {
            SetError(E_OUTOFMEMORY);
        }
    }
    return bindings;
}

void CDevice::RecordCpuDispatch(uint32_t x, uint32_t y, uint32_t z)
{
    const SRecordedComputeBindings bindings = DispatchBindings();
    RecordComputeWork(true, [bindings, x, y, z](CDevice&, CSWComputeEngine& engine) {
        if (const CRef<CSWCSState> state = StateOf(bindings)) {
            engine.DispatchWith(*state, x, y, z);
        }
    });
}

// The counts are read when the list runs, from what the work before has written.
void CDevice::RecordCpuDispatchIndirect(CResource& arguments, uint32_t offset)
{
    const SRecordedComputeBindings bindings = DispatchBindings();
    CRef<CResource> source = &arguments.GetLayoutOwner();
    RecordComputeWork(true, [bindings, source, offset](CDevice& device, CSWComputeEngine& engine) {
        uint32_t counts[3] = {};
        const CRef<CSWCSState> state = StateOf(bindings);
        if (state && ReadDispatchCounts(device, *source, offset, counts)) {
            engine.DispatchWith(*state, counts[0], counts[1], counts[2]);
        }
    });
}

template <typename TValue>
void CDevice::RecordCpuClear(CResourceView& view, const TValue values[4])
{
    DUDI::CShaderResourceView* cpuView = CpuViewOf(&view);
    const std::array<TValue, 4> kept = {values[0], values[1], values[2], values[3]};
    RecordComputeWork(true, [cpuView, kept](CDevice&, CSWComputeEngine& engine) {
        if constexpr (std::is_same_v<TValue, float>) {
            engine.ClearUnorderedAccessViewFloat(cpuView, kept.data());
        } else {
            engine.ClearUnorderedAccessViewUint(cpuView, kept.data());
        }
    });
}

template void CDevice::RecordCpuClear(CResourceView& view, const float values[4]);
template void CDevice::RecordCpuClear(CResourceView& view, const uint32_t values[4]);

// The processor never sees the threads that the engine runs, so a statistics query that the recording begins or ends
// takes the engine's count of them as the list runs, in order with the list's dispatches, into the application's
// query. Queries are not predicated.
void CDevice::RecordComputeInvocations(CQuery& query, bool begin)
{
    CQuery& original = query.GetOriginal();
    if (!RecordsCpuCompute() || original.GetType() != D3D11DDI_QUERY_PIPELINESTATS ||
        !dynamic_cast<CCloakingQueryPipelineStats*>(original.CpuQuery.Get())) {
        return;
    }
    RecordComputeWork(false, [kept = CRef<CQuery>(&original), begin](CDevice&, CSWComputeEngine& engine) {
        auto& statistics = static_cast<CCloakingQueryPipelineStats&>(*kept->CpuQuery.Get());
        const uint64_t invocations = engine.GetInvocationCount();
        begin ? statistics.SetBeginCsInvocations(invocations) : statistics.SetEndCsInvocations(invocations);
    });
}

void CDevice::RecordCpuStructureCount(CResource& destination, uint32_t offset, CResourceView& view)
{
    DUDI::CShaderResourceView* cpuView = CpuViewOf(&view);
    CRef<CResource> target = &destination.GetLayoutOwner();
    RecordComputeWork(true, [cpuView, target, offset](CDevice& device, CSWComputeEngine&) {
        if (cpuView) {
            WriteStructureCount(device, *target, offset, *cpuView);
        }
    });
}

} // namespace D3D10
