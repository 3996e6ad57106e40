#include "d3d10/tasks/compute_engine.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "d3d10/tasks/state_snapshot.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "platform/computer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace D3D10 {

namespace {

// A dispatcher thread needs no pipeline's frame, only the compiled program's.
constexpr size_t kDispatcherStackBytes = 0x20000;

// Keeps a table's count at one past its highest bound slot.
void Bind(uint8_t* bound, uint32_t& count, uint32_t slot, bool present)
{
    bound[slot] = present;
    if (present) {
        count = std::max(count, slot + 1);
        return;
    }
    while (count > 0 && !bound[count - 1]) {
        --count;
    }
}

bool ShaderUsesConstantBuffer(const DUDI::CShader& shader, uint32_t slot)
{
    return shader.m_DynamicConstantBufferIndex || shader.m_ConstantBufferDeclared[slot];
}

bool ShaderUsesView(const DUDI::CShader& shader, uint32_t slot)
{
    return shader.m_DynamicResourceIndex || (slot < DUDI::kShaderResourceSlots && shader.m_ResourceSlotDeclared[slot]);
}

} // namespace

CRef<CSWCSState> CSWCSState::Create()
{
    CRef<CSWCSState> state = Plinth::MakeRef<CSWCSState>();
    if (state && DUDI::AllocateStageBindingArrays(state->m_Binding.Stage) != 0) {
        state.Reset();
    }
    if (state) {
        std::fill(std::begin(state->m_Binding.InitialCounts), std::end(state->m_Binding.InitialCounts),
                  DUDI::kKeepCounter);
    }
    return state;
}

CSWCSState::~CSWCSState()
{
    DUDI::FreeStageBindingArrays(m_Binding.Stage);
}

void CSWCSState::SetShader(DUDI::CSWCSShader* shader)
{
    m_Binding.Stage.Shader = shader;
    m_Binding.Stage.InterfaceCount = 0;
}

void CSWCSState::SetShader(DUDI::CSWCSShader* shader, uint32_t count, const uint32_t* tables, const uint32_t* data)
{
    m_Binding.Stage.Shader = shader;
    DUDI::SetStageInterfaces(m_Binding.Stage, count, tables, data);
}

void CSWCSState::SetConstantBuffer(uint32_t slot, DUDI::CBufferBase* copy, CResource* buffer)
{
    DUDI::SStageBinding& stage = m_Binding.Stage;
    if (slot >= DUDI::kConstantBufferSlots) {
        return;
    }
    stage.ConstantBuffers[slot] = {copy, reinterpret_cast<uintptr_t>(buffer)};
    m_ConstantBufferCopies[slot] = copy;
    m_ConstantBufferResources[slot] = buffer;
    Bind(stage.ConstantBufferBound, stage.ConstantBufferCount, slot, copy != nullptr);
}

void CSWCSState::SetConstantBufferOf(uint32_t slot, CResource* buffer)
{
    auto* copy = dynamic_cast<DUDI::CBufferBase*>(SCloakingResource::GetCounterpartOf(buffer));
    SetConstantBuffer(slot, copy, copy ? buffer : nullptr);
}

void CSWCSState::SetConstantBufferCopy(uint32_t slot, DUDI::CBufferBase* copy)
{
    if (slot < DUDI::kConstantBufferSlots) {
        m_Binding.Stage.ConstantBuffers[slot].Buffer = copy;
        m_ConstantBufferCopies[slot] = copy;
    }
}

void CSWCSState::SetSampler(uint32_t slot, DUDI::CSampler* sampler)
{
    DUDI::SStageBinding& stage = m_Binding.Stage;
    if (slot < DUDI::kSamplerSlots) {
        stage.Samplers[slot] = sampler;
        Bind(stage.SamplerBound, stage.SamplerCount, slot, sampler != nullptr);
    }
}

void CSWCSState::SetShaderResource(uint32_t slot, DUDI::CShaderResourceView* view)
{
    DUDI::SStageBinding& stage = m_Binding.Stage;
    if (slot < DUDI::kResourceViewSlots) {
        stage.Views[slot] = {view, 0.0f, 0};
        Bind(stage.ViewBound, stage.ViewCount, slot, view != nullptr);
    }
}

void CSWCSState::SetUnorderedAccessView(uint32_t slot, DUDI::CShaderResourceView* view, uint32_t initialCount)
{
    if (slot < DUDI::kShaderUnorderedAccessSlots) {
        m_Binding.UnorderedViews[slot] = view;
        // The count starts the view's counter at the binding itself; the dispatch then goes on from where it stands.
        if (view && initialCount != DUDI::kKeepCounter) {
            StartHiddenCounter(*view, initialCount);
        }
        m_Binding.InitialCounts[slot] = DUDI::kKeepCounter;
    }
}

DUDI::CShaderResourceView* CpuViewOf(const CResourceView* view)
{
    return view ? dynamic_cast<DUDI::CShaderResourceView*>(view->GetOriginal().CpuView.Get()) : nullptr;
}

DUDI::CSWCSShader* CpuComputeShaderOf(const CShader* shader)
{
    return shader ? dynamic_cast<DUDI::CSWCSShader*>(shader->GetOriginal().CpuShader.Get()) : nullptr;
}

bool ReadDispatchCounts(IDevice& device, CResource& arguments, uint32_t offset, uint32_t counts[3])
{
    constexpr size_t kSize = 3 * sizeof(uint32_t);
    if (static_cast<uint64_t>(offset) + kSize > arguments.GetSubresourceWidthInElements(0)) {
        return false;
    }
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(device.ResourceMap(arguments, 0, D3D10_DDI_MAP_READ, 0, mapped)) || !mapped.pData) {
        return false;
    }
    std::memcpy(counts, static_cast<const uint8_t*>(mapped.pData) + offset, kSize);
    device.ResourceUnmap(arguments, 0);
    return true;
}

void WriteStructureCount(IDevice& device, CResource& destination, uint32_t offset,
                         const DUDI::CShaderResourceView& view)
{
    if (static_cast<uint64_t>(offset) + sizeof(uint32_t) > destination.GetSubresourceWidthInElements(0)) {
        return;
    }
    const auto count = static_cast<uint32_t>(view.GetRecordWord());
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(device.ResourceMap(destination, 0, D3D10_DDI_MAP_WRITE, 0, mapped)) && mapped.pData) {
        std::memcpy(static_cast<uint8_t*>(mapped.pData) + offset, &count, sizeof(count));
        device.ResourceUnmap(destination, 0);
    }
    SCloakingResource::MarkSubresourceDirty(&destination, 0);
}

// The pipeline reads the runtime's filter and address codes as they stand.
void AttachCpuSampler(CSamplerState& sampler, const D3D10_DDI_SAMPLER_DESC& description)
{
    const DUDI::SSamplerDesc copy = {
        .Filter = static_cast<uint32_t>(description.Filter),
        .AddressU = static_cast<uint32_t>(description.AddressU),
        .AddressV = static_cast<uint32_t>(description.AddressV),
        .AddressW = static_cast<uint32_t>(description.AddressW),
        .MipLODBias = description.MipLODBias,
        .MaxAnisotropy = description.MaxAnisotropy,
        .ComparisonFunc = static_cast<uint32_t>(description.ComparisonFunc),
        .BorderColor = {description.BorderColor[0], description.BorderColor[1], description.BorderColor[2],
                        description.BorderColor[3]},
        .MinLOD = description.MinLOD,
        .MaxLOD = description.MaxLOD,
    };
    sampler.CpuSampler.Attach(new (std::nothrow) DUDI::CSampler(&copy));
}

void StartHiddenCounter(DUDI::CShaderResourceView& view, uint32_t count)
{
    view.GetViewRecord()->RecordWord = count;
}

HRESULT CSWCSThreadDispatcher::Create(uint32_t participants, CRef<CSWCSThreadDispatcher>& dispatcher)
{
    if (participants == 0) {
        return E_FAIL;
    }
    dispatcher = Plinth::MakeRef<CSWCSThreadDispatcher>(participants);
    if (!dispatcher) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = dispatcher->StartWorkers();
    if (FAILED(result)) {
        dispatcher.Reset();
    }
    return result;
}

HRESULT CSWCSThreadDispatcher::StartWorkers()
{
    try {
        m_Workers.reserve(m_Participants - 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (uint32_t index = 0; index + 1 < m_Participants; ++index) {
        auto worker = std::unique_ptr<SWorker>(new (std::nothrow) SWorker{.Dispatcher = this, .Participant = index});
        if (!worker) {
            return E_OUTOFMEMORY;
        }
        if (worker->Thread.Start(WorkerLoop, worker.get(), kDispatcherStackBytes) != 0) {
            return E_OUTOFMEMORY;
        }
        m_Workers.push_back(std::move(worker));
    }
    return S_OK;
}

CSWCSThreadDispatcher::~CSWCSThreadDispatcher()
{
    {
        const std::lock_guard lock(m_Section);
        m_Stop = true;
    }
    for (const std::unique_ptr<SWorker>& worker : m_Workers) {
        worker->Wake.Release();
    }
    for (const std::unique_ptr<SWorker>& worker : m_Workers) {
        worker->Thread.Join();
    }
}

void CSWCSThreadDispatcher::WorkerLoop(void* argument)
{
    auto& worker = *static_cast<SWorker*>(argument);
    CSWCSThreadDispatcher& dispatcher = *worker.Dispatcher;
    for (;;) {
        worker.Wake.Acquire();
        {
            const std::lock_guard lock(dispatcher.m_Section);
            if (dispatcher.m_Stop) {
                return;
            }
        }
        dispatcher.RunGroups(worker.Participant);
    }
}

void CSWCSThreadDispatcher::RunGroups(uint32_t participant)
{
    std::unique_lock lock(m_Section);
    while (m_SlicesLeft != 0) {
        const uint32_t group[3] = {m_NextX, m_NextY, m_NextZ};
        if (++m_NextX == m_GroupsX) {
            m_NextX = 0;
            if (++m_NextY == m_GroupsY) {
                m_NextY = 0;
                ++m_NextZ;
                --m_SlicesLeft;
            }
        }
        m_InvocationTotal += m_InvocationsPerGroup;
        const GroupRunner run = m_Run;
        void* context = m_RunContext;
        lock.unlock();
        run(context, group, participant);
        m_GroupsUnfinished.fetch_sub(1, std::memory_order_acq_rel);
        lock.lock();
    }
}

void CSWCSThreadDispatcher::Dispatch(uint32_t x, uint32_t y, uint32_t z, uint32_t invocationsPerGroup, GroupRunner run,
                                     void* context)
{
    if (x == 0 || y == 0 || z == 0) {
        return;
    }
    {
        const std::lock_guard lock(m_Section);
        m_Stop = false;
        m_GroupsX = x;
        m_GroupsY = y;
        m_SlicesLeft = z;
        m_GroupsUnfinished.store(x * y * z, std::memory_order_release);
        m_InvocationsPerGroup = invocationsPerGroup;
        m_NextX = m_NextY = m_NextZ = 0;
        m_Run = run;
        m_RunContext = context;
    }
    for (const std::unique_ptr<SWorker>& worker : m_Workers) {
        worker->Wake.Release();
    }
    RunGroups(GetWorkerCount());
    while (m_GroupsUnfinished.load(std::memory_order_acquire) != 0) {
        OS::YieldThread();
    }
}

uint64_t CSWCSThreadDispatcher::GetInvocationCount()
{
    const std::lock_guard lock(m_Section);
    return m_InvocationTotal;
}

HRESULT CSWComputeEngine::Create(SDeviceLock& lock, CRef<CSWComputeEngine>& engine, uint32_t participants)
{
    engine = Plinth::MakeRef<CSWComputeEngine>(lock);
    if (!engine) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = engine->Initialize(participants != 0 ? participants : std::max(OS::GetProcessorCount(), 1u));
    if (FAILED(result)) {
        engine.Reset();
    } else if (DUDI::LogEnabled()) {
        DUDI::OpenLogFile();
    }
    return result;
}

HRESULT CSWComputeEngine::Initialize(uint32_t participants)
{
    m_State = CSWCSState::Create();
    if (!m_State) {
        return E_OUTOFMEMORY;
    }
    m_Unit.reset(new (std::nothrow) DUDI::CSWCSShaderUnit);
    if (!m_Unit) {
        return E_OUTOFMEMORY;
    }
    if (const uint32_t result = m_Unit->Initialize(DUDI::ShaderUnitStage::Compute, 4, participants)) {
        return static_cast<HRESULT>(result);
    }
    return CSWCSThreadDispatcher::Create(participants, m_Dispatcher);
}

// The threads go before the unit whose records they run on.
CSWComputeEngine::~CSWComputeEngine()
{
    m_Dispatcher.Reset();
    m_Unit.reset();
}

void CSWComputeEngine::LoseWork()
{
    MarkRemoved(m_Lock);
}

// Each used slot takes the current counterpart of its buffer, which a rename may have replaced since the binding, and
// holds one use of it for the dispatch.
void CSWComputeEngine::PinConstantBuffers()
{
    DUDI::SStageBinding& stage = m_State->Binding().Stage;
    for (uint32_t slot = 0; slot < stage.ConstantBufferCount; ++slot) {
        CResource* buffer = m_State->GetConstantBufferResource(slot);
        SCloakingResource* record = buffer ? buffer->Cloaking.Get() : nullptr;
        if (!record || !ShaderUsesConstantBuffer(*stage.Shader, slot)) {
            continue;
        }
        auto* copy = dynamic_cast<DUDI::CBufferBase*>(record->GetCpuResource());
        m_State->SetConstantBufferCopy(slot, copy);
        if (copy) {
            static_cast<void>(copy->AcquireSubresource(0));
        }
    }
}

// A copy that is filled (`CopiesConstantsIn`) and has no current contents takes them from the buffer: the bytes are
// copied in before the buffer is unmapped, as the mapping is not the CPU's to read once it has ended. Any other copy
// is mapped through its record, and the first map that fails leaves the later slots unmapped.
bool CSWComputeEngine::MapConstantBuffers()
{
    const DUDI::SStageBinding& stage = m_State->Binding().Stage;
    m_MappedConstantBuffers = 0;
    for (uint32_t slot = 0; slot < stage.ConstantBufferCount; ++slot) {
        DUDI::CBufferBase* copy = m_State->GetConstantBufferCopy(slot);
        CResource* buffer = m_State->GetConstantBufferResource(slot);
        if (!copy || !buffer || !ShaderUsesConstantBuffer(*stage.Shader, slot)) {
            continue;
        }
        if (!CopiesConstantsIn(*copy)) {
            if (!buffer->Cloaking.Get()->BeginCpuAccess(*copy, 0, D3D10_DDI_MAP_READ)) {
                // The pin stays until the release, which ends every map begun here.
                m_MappedConstantBuffers = slot + 1;
                LoseWork();
                return false;
            }
            m_MappedConstantBuffers = slot + 1;
            continue;
        }
        if (copy->GetSubresourceOverride(0) && !copy->IsSubresourceDirty(0)) {
            continue;
        }
        if (FAILED(CopyConstantBufferIn(m_Lock, *copy, *buffer))) {
            LoseWork();
            return false;
        }
    }
    return true;
}

// Ends the maps that MapConstantBuffers began, then gives back each slot's use and clears the slot until the next
// dispatch takes the counterpart again.
void CSWComputeEngine::ReleaseConstantBuffers()
{
    const DUDI::SStageBinding& stage = m_State->Binding().Stage;
    for (uint32_t slot = 0; slot < stage.ConstantBufferCount; ++slot) {
        DUDI::CBufferBase* copy = m_State->GetConstantBufferCopy(slot);
        CResource* buffer = m_State->GetConstantBufferResource(slot);
        SCloakingResource* record = buffer ? buffer->Cloaking.Get() : nullptr;
        if (!copy || !record || !ShaderUsesConstantBuffer(*stage.Shader, slot)) {
            continue;
        }
        if (slot < m_MappedConstantBuffers && !CopiesConstantsIn(*copy)) {
            record->EndCpuAccess(*copy, 0);
        }
        m_State->SetConstantBufferCopy(slot, nullptr);
        record->ReleaseCpuResource(*copy, 0);
    }
    m_MappedConstantBuffers = 0;
}

// A buffer's copy reaches the inner device's buffer through a map of it, in place; a texture's copy is separate
// storage, laid out for the CPU, which is brought up to date as a whole and written back as a whole.
bool CSWComputeEngine::IsSynchronizedWhole(const DUDI::IResource& copy)
{
    const auto dimension = static_cast<DUDI::ResourceDimension>(copy.GetDimension());
    return dimension != DUDI::ResourceDimension::Buffer && dimension != DUDI::ResourceDimension::BufferEx;
}

template <typename Visit>
void CSWComputeEngine::ForEachViewSubresource(const DUDI::CShaderResourceView& view, Visit visit)
{
    const uint32_t levels = view.GetResource()->GetMipLevels();
    const uint32_t count = view.GetResource()->GetSubresourceCount();
    for (uint32_t slice = 0; slice < view.GetArraySize(); ++slice) {
        for (uint32_t mip = 0; mip < view.GetMipLevels(); ++mip) {
            const uint32_t subresource = (view.GetFirstArraySlice() + slice) * levels + view.GetMostDetailedMip() + mip;
            if (subresource < count) {
                visit(subresource);
            }
        }
    }
}

bool CSWComputeEngine::AcquireView(DUDI::CShaderResourceView* view, D3D10_DDI_MAP type)
{
    DUDI::IResource* copy = view ? view->GetResource() : nullptr;
    SCloakingResource* record = copy ? SCloakingResource::OwnerOf(*copy) : nullptr;
    if (!record) {
        return true;
    }
    if (IsSynchronizedWhole(*copy)) {
        const bool synchronized = SUCCEEDED(SyncViewCpuCopy(m_Lock, *view, true));
        if (!synchronized) {
            LoseWork();
        }
        // The program reads and writes the copy where it now lies.
        view->UpdateAddresses();
        return synchronized;
    }
    std::optional<uint64_t> held;
    bool mapped = true;
    ForEachViewSubresource(*view, [&](uint32_t subresource) {
        if (void* data = record->BeginCpuAccess(*copy, subresource, type)) {
            held = reinterpret_cast<uintptr_t>(data);
        } else {
            mapped = false;
            LoseWork();
        }
    });
    // The program reads and writes the buffer where the access put it: the device's buffer, unless the CPU's own copy
    // is the current one. A copy that draws on the CPU keep beside the buffer may be older than the buffer.
    view->UpdateAddresses(held);
    if (held) {
        m_AcquiredBuffers.emplace_back(view, *held);
    }
    return mapped;
}

// Binding the program refreshes the addresses of its shader resources from their resources, which for a buffer is
// the copy that draws on the CPU keep, older than the buffer where the application wrote it since without a discard:
// the dispatch read what the last such draw had seen. Each buffer view goes back to the memory that its access gave.
void CSWComputeEngine::RepointAcquiredBuffers()
{
    for (const auto& [view, held] : m_AcquiredBuffers) {
        const std::lock_guard lock(view->m_Lock);
        view->UpdateAddresses(held);
    }
}

void CSWComputeEngine::ReleaseView(DUDI::CShaderResourceView* view, bool written)
{
    DUDI::IResource* copy = view ? view->GetResource() : nullptr;
    SCloakingResource* record = copy ? SCloakingResource::OwnerOf(*copy) : nullptr;
    if (!record) {
        return;
    }
    if (IsSynchronizedWhole(*copy)) {
        if (written && FAILED(SyncViewCpuCopy(m_Lock, *view, false))) {
            LoseWork();
        }
        return;
    }
    ForEachViewSubresource(*view, [&](uint32_t subresource) {
        // A program that the map handed the CPU's own copy wrote that copy, which stays the newest, whatever the map
        // marked; otherwise the buffer itself took the writes, and a copy that the CPU keeps elsewhere is older now.
        const uint64_t own = copy->GetSubresourceOverride(subresource);
        const bool wroteOwnCopy = own != 0 && view->GetBufferData() == own;
        record->EndCpuAccess(*copy, subresource);
        if (written) {
            copy->SetSubresourceDirty(subresource, !wroteOwnCopy);
        }
    });
}

template <typename Visit>
void CSWComputeEngine::ForEachUsedView(Visit visit)
{
    const DUDI::SComputeBinding& binding = m_State->Binding();
    const auto& shader = *static_cast<const DUDI::CSWCSShader*>(binding.Stage.Shader);
    for (uint32_t slot = 0; slot < binding.Stage.ViewCount; ++slot) {
        if (binding.Stage.ViewBound[slot] && ShaderUsesView(shader, slot)) {
            visit(binding.Stage.Views[slot].View, false);
        }
    }
    for (uint32_t slot = 0; slot < DUDI::kShaderUnorderedAccessSlots; ++slot) {
        if (shader.m_UnorderedAccessDeclared[slot]) {
            visit(binding.UnorderedViews[slot], true);
        }
    }
}

void CSWComputeEngine::RunGroup(void* engine, const uint32_t group[3], uint32_t participant)
{
    auto& self = *static_cast<CSWComputeEngine*>(engine);
    // Once one group has run past the bound on its loops, the dispatch is lost with the device: the others are not run.
    if (self.m_LoopOverrun.load(std::memory_order_relaxed)) {
        return;
    }
    self.m_Unit->RunThreadGroup(group, participant);
    if (DUDI::TakeLoopOverrun()) {
        self.m_LoopOverrun.store(true, std::memory_order_relaxed);
    }
}

void CSWComputeEngine::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    DUDI::SComputeBinding& binding = m_State->Binding();
    const auto* shader = static_cast<const DUDI::CSWCSShader*>(binding.Stage.Shader);
    if (!shader) {
        return;
    }
    PinConstantBuffers();
    m_AcquiredBuffers.clear();
    // A view or a constant buffer whose memory could not be mapped, for want of memory or because the device is lost,
    // has no address that the program may read or write: the dispatch is dropped, and the device was lost with it.
    bool mapped = true;
    ForEachUsedView([&](DUDI::CShaderResourceView* view, bool unordered) {
        mapped = AcquireView(view, unordered ? D3D10_DDI_MAP_READWRITE : D3D10_DDI_MAP_READ) && mapped;
    });
    mapped = mapped && MapConstantBuffers();
    // Each view reads no level below its resource's clamp as it stands when the dispatch runs (Direct3D 11.3, 5.8).
    ComputeViewLodClamps(binding.Stage, m_MinLods);
    if (mapped && m_Unit->SetShader(&binding)) {
        RepointAcquiredBuffers();
        // A count given with the binding starts the view's counter once; later dispatches go on from where it stands.
        std::fill(std::begin(binding.InitialCounts), std::end(binding.InitialCounts), DUDI::kKeepCounter);
        m_LoopOverrun = false;
        m_Dispatcher->Dispatch(x, y, z, shader->m_ThreadCount, RunGroup, this);
        if (m_LoopOverrun) {
            m_Lock.pDevice->MarkRemoved();
        }
    }
    // What the program wrote reaches the device's resources.
    ForEachUsedView([&](DUDI::CShaderResourceView* view, bool unordered) { ReleaseView(view, unordered); });
    m_AcquiredBuffers.clear();
    ReleaseConstantBuffers();
}

void CSWComputeEngine::DispatchWith(CSWCSState& bindings, uint32_t x, uint32_t y, uint32_t z)
{
    const CRef<CSWCSState> own = std::exchange(m_State, CRef<CSWCSState>(&bindings));
    Dispatch(x, y, z);
    m_State = own;
}

bool CSWComputeEngine::SetResourceMinLod(uint64_t resource, float minLod)
{
    return DUDI::StoreResourceMinLod(m_MinLods, resource, minLod) == 0;
}

void CSWComputeEngine::ForgetResourceMinLod(uint64_t resource)
{
    DUDI::EraseResourceMinLod(m_MinLods, resource);
}

template <typename TValue>
void CSWComputeEngine::ClearUnorderedAccessView(DUDI::CShaderResourceView* view, const TValue values[4])
{
    if (!view || !view->GetResource()) {
        return;
    }
    // A view that could not be mapped is not cleared: it has no address to write (the device was lost with it).
    const bool mapped = AcquireView(view, D3D10_DDI_MAP_WRITE);
    if (mapped) {
        if constexpr (std::is_same_v<TValue, float>) {
            view->ClearUnorderedAccessViewFloat(values);
        } else {
            view->ClearUnorderedAccessViewUint(values);
        }
    }
    ReleaseView(view, mapped);
}

void CSWComputeEngine::ClearUnorderedAccessViewFloat(DUDI::CShaderResourceView* view, const float values[4])
{
    ClearUnorderedAccessView(view, values);
}

void CSWComputeEngine::ClearUnorderedAccessViewUint(DUDI::CShaderResourceView* view, const uint32_t values[4])
{
    ClearUnorderedAccessView(view, values);
}

} // namespace D3D10
