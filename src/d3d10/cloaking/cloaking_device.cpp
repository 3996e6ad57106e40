/*
 * Builds, synchronises and tears down a device that wraps an inner hardware device and gives the
 * objects made through it software-pipeline twins. Creation follows one pattern: the inner object
 * is made under the device lock, then its twin or record is attached to the result. On a switching
 * device m_Synchronous tells whether queued work may still be running; Synchronize drains that
 * work and switches the lock off, and destroying or opening a resource and presenting go through
 * it first. Initialize must succeed before objects are made, and Teardown must run before the
 * destructor, which releases the parts in dependency order.
 */
#include "d3d10/cloaking/cloaking_device.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/entry/interface_version.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/shader_creation.h"
#include "dudi/objects/shader_resource_view.h"
#include "services/instrumentation/instrumentation.h"
#include "services/settings.h"

#include <new>
#include <vector>

namespace D3D10 {

namespace {

// The pipeline's object that `create` makes from `arguments`, or null when it refuses.
template <typename TTwin, typename TCreate, typename... TArguments>
TTwin* MakeTwin(TCreate create, const TArguments&... arguments)
{
    // The result code is dropped on purpose: a refusal shows as the pointer still being null. The
    // creators take their output pointer last, after the forwarded arguments. TTwin is named by
    // the caller because `&twin` has to match that parameter's type exactly.
    TTwin* twin = nullptr;
    static_cast<void>(create(arguments..., &twin));
    return twin;
}

// The creation arguments that describe a resource as it stands, for the record of one that was opened rather than
// created.
struct SDescribedResource {
    // Copies the description field by field and gathers one mip entry per level, so a resource
    // with MipCount 3 gives three entries for levels 0, 1 and 2.
    explicit SDescribedResource(const CResource& resource)
    {
        const SResourceDescription& description = resource.Description();
        for (uint32_t level = 0; level < description.MipCount; ++level) {
            Mips.push_back(resource.GetMip(level));
        }
        // Taken only after the loop, because push_back may move the vector's storage and would
        // leave an earlier pointer dangling.
        Arguments.pMipInfoList = Mips.data();
        Arguments.ResourceDimension = description.Dimension;
        Arguments.Usage = description.Usage;
        Arguments.BindFlags = description.BindFlags;
        Arguments.MapFlags = description.MapFlags;
        Arguments.MiscFlags = description.MiscFlags;
        Arguments.Format = description.Format;
        Arguments.SampleDesc = {description.SampleCount, description.SampleQuality};
        Arguments.MipLevels = description.MipCount;
        Arguments.ArraySize = description.ArraySize;
        Arguments.ByteStride = description.ByteStride;
    }

    // Owns the array that Arguments.pMipInfoList points to, so this struct must outlive every use
    // of Arguments. A copy of the struct would still point into the original's array.
    std::vector<D3D10DDI_MIPINFO> Mips;
    // Value initialisation leaves the fields that the constructor does not set, such as the
    // initial data pointer, null or zero.
    D3D11DDIARG_CREATERESOURCE Arguments = {};
};

} // namespace

// Also runs after an Initialize that stopped part way, so each member may still be null here. The
// state record, the snapshots and the draw task blocks are not released in the body; they go
// afterwards as ordinary members.
template <CloakingKind Kind>
CCloakingDevice<Kind>::~CCloakingDevice()
{
    // The workers were joined by Teardown; what they shared goes before the inner device that owns its buffers.
    m_FrameTracker.reset();
    m_Workers = {};
    m_Backend = nullptr;
    m_StateTasks.reset();
    m_TaskQueue = nullptr;
    m_HWGPState = nullptr;
    m_OutputBuffers = nullptr;
    // The inner device is told to forget the compute engine before the reference to the engine is
    // dropped, so it is not left with a pointer to a dead object. m_Lock is null when Initialize
    // failed early.
    if (m_Lock && m_Lock->pDevice) {
        m_Lock->pDevice->SetCpuComputeEngine(nullptr);
    }
    m_ComputeEngine = nullptr;
    // The forwarding base lets go of the inner device before the lock record that holds it is
    // destroyed.
    SetInner(nullptr);
    DestroyLockedDevice(m_Lock);
}

// The record is constructed inside storage from AllocateAligned64, so plain delete would be wrong:
// it is destroyed in place first and its storage is then given back to the matching free function.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SStateRecordDeleter::operator()(DUDI::SDrawState* record) const
{
    DUDI::DestroyCloakingStateRecord(record);
    DUDI::FreeAligned64(record);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Teardown()
{
    // The queue exists only on a switching device that got that far in initialisation. If a later
    // part failed, m_Backend may be null, but m_Synchronous still has its initial true, so
    // Synchronize returns before it touches the back end.
    if (m_TaskQueue) {
        Synchronize();
        // Stopping comes after the drain, so the workers have no queued task left when they are
        // asked to end.
        StopWorkerThreads(*m_TaskQueue, m_Workers);
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Synchronize()
{
    // Nothing has been queued since the last drain, so repeated calls cost one test.
    // MarkAsynchronous clears the flag before work is queued.
    if (m_Synchronous) {
        return;
    }
    m_TaskQueue->Flush();
    // A state task carries the number that the next piece of work would take. After pieces 0, 1
    // and 2, a state task holds 3 and no piece 3 may ever follow to set it off, so the limit is
    // the largest number and everything left over runs here.
    m_Backend->ExecuteTasksUpTo(UINT32_MAX);
    m_Synchronous = true;
    // Cleared last: once the queue is empty and the state tasks have run, this thread no longer
    // shares the inner device with workers, and lock scopes need not lock until MarkAsynchronous
    // sets it again.
    m_Lock->Enabled = false;
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::UsesCpuCompute(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    // Both conditions must hold. A Direct3D 10 interface on an adapter that has the capability
    // still answers false.
    return FamilyOfInterface(arguments.Interface) == InterfaceFamily::Direct3D11 &&
           adapter.Info.Has(Platform::Capability::CpuComputeShaders);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::Initialize(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    // Decided before the inner device is made, because the paths passed to its creation depend on
    // it. View and sampler creation test the same flag later.
    m_CpuCompute = UsesCpuCompute(adapter, arguments);
    const SCpuPaths paths = {.Geometry = Kind == CloakingKind::Switching, .Compute = m_CpuCompute};
    const HRESULT result = CreateLockedDevice(adapter, arguments, paths, m_Lock);
    if (FAILED(result)) {
        return result;
    }
    // The forwarding base needs its inner device before the parts are built around it.
    SetInner(m_Lock->pDevice.Get());
    CDevice& inner = *m_Lock->pDevice;
    inner.HoldErrors(true);
    // The result is kept rather than returned at once, so that HoldErrors(false) runs after a
    // failed build as well as after a good one.
    const HRESULT parts = InitializeParts();
    inner.HoldErrors(false);
    return parts;
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::InitializeParts()
{
    // Comes first because either kind of device may compute on the CPU; the rest applies to a
    // switching device alone.
    if (const HRESULT compute = InitializeCpuCompute(); FAILED(compute)) {
        return compute;
    }
    if constexpr (Kind == CloakingKind::Switching) {
        // Some of the parts allocate in their constructors through containers that throw.
        try {
            // The exception is turned into a result code here, so Initialize still reaches the
            // line that ends the holding of errors.
            return InitializeCpuPath();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Each step runs only if all before it succeeded, so `result` carries the first failure and the
// later members stay null. The order follows the dependencies: output buffers need the queue,
// workers need both, and the back end needs the queue, the recorded hardware state and the state
// task list.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::InitializeCpuPath()
{
    CDevice& inner = *m_Lock->pDevice;
    const uint32_t workers = GetCpuGeometryWorkerCount();
    HRESULT result = CTaskQueue::Create(m_TaskQueue, workers);
    if (SUCCEEDED(result)) {
        result = COutputBufferManager::Create(*m_Lock, m_TaskQueue.Get(), workers, m_OutputBuffers);
    }
    if (SUCCEEDED(result)) {
        result = StartWorkerThreads(*m_Lock, *m_TaskQueue, *m_OutputBuffers, workers, inner.GetFeatureLevelClass(),
                                    m_Workers);
    }
    if (SUCCEEDED(result)) {
        m_HWGPState = CHWGPState::Create(inner.GetFeatureLevelClass() > 0);
        result = m_HWGPState ? S_OK : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result)) {
        m_StateTasks = std::make_unique<CHWStateTaskList>();
    }
    if (SUCCEEDED(result)) {
        result = CSWGPBackend::Create(*m_Lock, *m_HWGPState, *m_StateTasks, *m_TaskQueue, m_Backend);
        // The queue and the back end refer to each other. Create takes the queue, so the link back
        // can only be set afterwards.
        m_TaskQueue->SetBackend(m_Backend.Get());
        if (m_Backend) {
            // The back end gets a plain pointer to this device for its draw setup callbacks. The
            // destructor drops the back end while the device's members are still alive.
            m_Backend->SetDrawSetup(this);
        }
    }
    if (SUCCEEDED(result)) {
        m_FrameTracker = CFrameTracker::Create(m_Lock.get());
        result = m_FrameTracker ? S_OK : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result)) {
        // The pool is filled up front, so a lack of memory for the 5000 snapshots fails the
        // device's creation instead of a later draw. The same constant sizes the draw task pool.
        result = m_Snapshots.Fill(kSnapshotPoolCapacity) ? S_OK : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result)) {
        void* storage = DUDI::AllocateAligned64(sizeof(DUDI::SDrawState));
        // Failed storage leaves m_CpuState null, which the check below reports. From here on the
        // deleter owns the record, so a failing initialisation needs no cleanup of its own.
        m_CpuState.reset(storage ? DUDI::ConstructCloakingStateRecord(storage) : nullptr);
        const float guardBand = inner.State().Environment().Hardware.GuardbandSize;
        // Groups as (record exists and initialisation returned 0) ? S_OK : E_OUTOFMEMORY, so any
        // nonzero code from the initialisation is reported as out of memory.
        result = m_CpuState && DUDI::InitializeCloakingStateRecord(*m_CpuState, guardBand) == 0 ? S_OK : E_OUTOFMEMORY;
    }
    return result;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CheckStreamOutputBinding(uint32_t bindFlags)
{
    constexpr uint32_t kAsyncBindings = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    // Only bits outside the two permitted uses matter. Stream output with vertex buffer is 0x10 |
    // 0x1 = 0x11, which leaves 0, and nothing changes; stream output with shader resource is 0x10
    // | 0x8 = 0x18, which leaves 0x8, and asynchronous stream output ends. The flag in the test
    // makes the change and its log line happen once per device.
    if ((bindFlags & D3D10_DDI_BIND_STREAM_OUTPUT) && m_AsyncStreamOutputAllowed && (bindFlags & ~kAsyncBindings)) {
        m_AsyncBindMask &= ~static_cast<uint32_t>(D3D10_DDI_BIND_STREAM_OUTPUT);
        m_AsyncStreamOutputAllowed = false;
        DUDI::LogPrintf("Async SO draws disabled! resource created with bind flags 0x%x\r\n", bindFlags);
    }
}

// Shared by the three ways of getting a resource. `inner` makes the inner device's resource and
// may answer null, which is passed on as it is; `initialize` fills the record and answers 0 for
// success, any other value meaning failure.
template <CloakingKind Kind>
template <typename TInner, typename TInitialize>
CRef<CResource> CCloakingDevice<Kind>::CreateResourceWithRecord(TInner inner, TInitialize initialize)
{
    CRef<CResource> resource;
    {
        // The scope ends before the record is made, so workers that need the inner device are not
        // held up while the software copy is set up.
        const CDeviceLockScope scope(*m_Lock);
        resource = inner();
    }
    if (!resource) {
        return resource;
    }
    auto* record = new SCloakingResource(*m_Lock, *resource);
    if (!record) {
        return resource;
    }
    resource->Cloaking.Attach(record);
    if (initialize(*record) != 0) {
        // The record refers to the resource and goes first. The base class's DestroyResource is
        // then named explicitly, which passes by this class's override with its wait for queued
        // work: no caller has seen this resource yet, so no queued work can use it.
        resource->Cloaking.Reset();
        {
            const CDeviceLockScope scope(*m_Lock);
            CForwardingDevice::DestroyResource(std::move(resource));
        }
        SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    return resource;
}

template <CloakingKind Kind>
CRef<CResource> CCloakingDevice<Kind>::CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments,
                                                      HANDLE runtimeResource, CResource* source)
{
    // The bind flags are looked at before the creation, so they count even if the creation then
    // fails.
    if (Kind == CloakingKind::Switching && arguments) {
        CheckStreamOutputBinding(arguments->BindFlags);
    }
    // The lambdas capture by reference, which holds because both are run before
    // CreateResourceWithRecord returns. Null arguments count as success and leave the record
    // attached but not initialised.
    return CreateResourceWithRecord(
        [&] { return CForwardingDevice::CreateResource(arguments, runtimeResource, source); },
        [&](SCloakingResource& record) { return arguments ? record.Initialize(*arguments) : 0u; });
}

template <CloakingKind Kind>
CRef<CResource> CCloakingDevice<Kind>::CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments,
                                                        HANDLE runtimeResource, CResource* source)
{
    if (Kind == CloakingKind::Switching && arguments) {
        CheckStreamOutputBinding(arguments->BindFlags);
    }
    // Differs from CreateResource only in the argument structure and in the record's matching
    // Initialize10.
    return CreateResourceWithRecord(
        [&] { return CForwardingDevice::CreateResource10(arguments, runtimeResource, source); },
        [&](SCloakingResource& record) { return arguments ? record.Initialize10(*arguments) : 0u; });
}

template <CloakingKind Kind>
CRef<CResource> CCloakingDevice<Kind>::OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                                    CResource* source)
{
    if constexpr (Kind == CloakingKind::Switching) {
        Synchronize();
    }
    return CreateResourceWithRecord([&] { return CForwardingDevice::OpenResource(arguments, runtimeResource, source); },
                                    [](SCloakingResource& record) {
                                        // Gathering the mip entries grows a vector, which may
                                        // throw. Catching it inside the lambda sends it through
                                        // the ordinary failure path, which closes the resource
                                        // again.
                                        try {
                                            const SDescribedResource described(*record.GetResource());
                                            return record.Initialize(described.Arguments);
                                        } catch (const std::bad_alloc&) {
                                            // The cast gives both returns one type, as a lambda
                                            // with a deduced return type requires. The value is
                                            // nonzero, so CreateResourceWithRecord treats it as a
                                            // failure.
                                            return static_cast<uint32_t>(E_OUTOFMEMORY);
                                        }
                                    });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyResource(CRef<CResource> resource)
{
    if constexpr (Kind == CloakingKind::Switching) {
        // Must come first: the steps below change the inner device's bindings and the CPU state
        // without taking the lock, which is right only while no worker is running tasks.
        Synchronize();
        if (resource) {
            UnbindInnerGeometryInputs(*resource);
        }
        // Minimum level-of-detail entries are keyed by the address of the software copy, so they
        // are removed while the record that knows this address is still attached.
        DUDI::EraseResourceMinLod(m_CpuState->MinLods,
                                  reinterpret_cast<uint64_t>(SCloakingResource::GetCounterpartOf(resource.Get())));
        // Ends mappings while the record still exists, before the reset below.
        SCloakingResource::UnmapAllSubresources(resource.Get());
        // The map is keyed by plain address. An entry left behind would have a later write-back
        // use a destroyed resource.
        m_WriteBackBuffers.erase(resource.Get());
    }
    // The engine keeps its own entries under the same key and can exist on either kind of device,
    // so this stands outside the switching branch and also before the reset.
    if (m_ComputeEngine) {
        m_ComputeEngine->ForgetResourceMinLod(
            reinterpret_cast<uint64_t>(SCloakingResource::GetCounterpartOf(resource.Get())));
    }
    if (resource) {
        resource->Cloaking.Reset();
    }
    CForwardingDevice::DestroyResource(std::move(resource));
}

// The inner device keeps its stream-output targets, vertex buffers and index buffer by address, for the runtime
// unbinds a buffer before it destroys it. A switching device hands input-assembly and geometry-stage changes to the
// inner device only when it applies what it recorded, so the inner device may still bind a buffer that the
// application unbound, and would name the buffer's freed memory in the next work it sends: it lets go of it here, and
// the recorded binding, which differs and is marked to be sent, reaches it as before.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::UnbindInnerGeometryInputs(CResource& resource)
{
    CDevice& inner = *m_Lock->pDevice;
    // Every slot is tried, since one buffer may be bound to several targets. The vertex and index
    // bindings are left to ReleaseInputBuffer.
    for (uint32_t slot = 0; slot < kHWGPStreamOutputTargets; ++slot) {
        if (inner.GetStreamOutputTarget(slot) == &resource) {
            inner.SoSetTargets(slot, nullptr, 0);
        }
    }
    inner.ReleaseInputBuffer(resource);
}

// `twin` is called only on a switching device and only when the inner shader was made. It runs
// after the lock scope has ended, so translating a shader does not keep workers from the inner
// device. A null twin is no error; the shader is returned without one.
template <CloakingKind Kind>
template <typename TInner, typename TTwin>
CRef<CShader> CCloakingDevice<Kind>::CreateShaderWithTwin(TInner inner, TTwin twin)
{
    CRef<CShader> shader;
    {
        const CDeviceLockScope scope(*m_Lock);
        shader = inner();
    }
    if constexpr (Kind == CloakingKind::Switching) {
        if (shader) {
            shader->CpuShader.Attach(twin());
        }
    }
    return shader;
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateVertexShader(const uint32_t* code,
                                                        const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                                        CShader* source)
{
    return CreateShaderWithTwin([&] { return CForwardingDevice::CreateVertexShader(code, signatures, source); },
                                [&] { return MakeTwin<DUDI::CVertexShader>(DUDI::CreateVertexShader, code); });
}

// The twin is of the stream-output type even here, the same type that both stream-output creators
// below hand back.
template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateGeometryShader(const uint32_t* code,
                                                          const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                                          CShader* source)
{
    return CreateShaderWithTwin(
        [&] { return CForwardingDevice::CreateGeometryShader(code, signatures, source); },
        [&] { return MakeTwin<DUDI::CShaderWithStreamOutput>(DUDI::CreateGeometryShader, code); });
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreatePixelShader(const uint32_t* code,
                                                       const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                                       CShader* source)
{
    return CreateShaderWithTwin([&] { return CForwardingDevice::CreatePixelShader(code, signatures, source); },
                                [&] { return MakeTwin<DUDI::CSWGPShader>(DUDI::CreatePixelShader, code); });
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateHullShader(const uint32_t* code,
                                                      const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                                      CShader* source)
{
    return CreateShaderWithTwin([&] { return CForwardingDevice::CreateHullShader(code, signatures, source); },
                                [&] { return MakeTwin<DUDI::CHullShader>(DUDI::CreateHullShader, code); });
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateDomainShader(const uint32_t* code,
                                                        const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                                        CShader* source)
{
    return CreateShaderWithTwin([&] { return CForwardingDevice::CreateDomainShader(code, signatures, source); },
                                [&] { return MakeTwin<DUDI::CDomainShader>(DUDI::CreateDomainShader, code); });
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateGeometryShaderWithStreamOutput(
    const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
    const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return CreateShaderWithTwin(
        [&] { return CForwardingDevice::CreateGeometryShaderWithStreamOutput(arguments, signatures, source); },
        [&] {
            // Null arguments have no code to translate, so the shader gets no twin. This form
            // passes an array of strides with its length and the stream to rasterise.
            return arguments
                       ? MakeTwin<DUDI::CShaderWithStreamOutput>(DUDI::CreateGeometryShaderWithStreamOutput,
                                                                 arguments->pShaderCode, arguments->pOutputStreamDecl,
                                                                 arguments->NumEntries, arguments->BufferStridesInBytes,
                                                                 arguments->NumStrides, arguments->RasterizedStream)
                       : nullptr;
        });
}

template <CloakingKind Kind>
CRef<CShader> CCloakingDevice<Kind>::CreateGeometryShaderWithStreamOutput10(
    const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
    const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source)
{
    return CreateShaderWithTwin(
        [&] { return CForwardingDevice::CreateGeometryShaderWithStreamOutput10(arguments, signatures, source); },
        [&] {
            // The Direct3D 10 form has a single stride for the whole declaration and no choice of
            // stream.
            return arguments
                       ? MakeTwin<DUDI::CShaderWithStreamOutput>(
                             DUDI::CreateGeometryShaderWithStreamOutput10, arguments->pShaderCode,
                             arguments->pOutputStreamDecl, arguments->NumEntries, arguments->StreamOutputStrideInBytes)
                       : nullptr;
        });
}

template <CloakingKind Kind>
CRef<CElementLayout> CCloakingDevice<Kind>::CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments)
{
    CRef<CElementLayout> layout;
    {
        const CDeviceLockScope scope(*m_Lock);
        layout = CForwardingDevice::CreateElementLayout(arguments);
    }
    if constexpr (Kind == CloakingKind::Switching) {
        DUDI::CElementLayout* twin = nullptr;
        // Attached only when the inner layout exists and the twin's creation returned 0; otherwise
        // CpuLayout stays as it was and the layout is still returned.
        if (layout && DUDI::CreateElementLayout(arguments, &twin) == 0) {
            layout->CpuLayout.Attach(twin);
        }
    }
    return layout;
}

// `twin` receives the software copy of the view's resource, or null when there is none, and may
// answer null itself. The copy is looked up through the finished inner view, so the inner view
// must be made first.
template <CloakingKind Kind>
template <typename TView, typename TInner, typename TTwin>
CRef<TView> CCloakingDevice<Kind>::CreateViewWithTwin(TInner inner, TTwin twin)
{
    CRef<TView> view;
    {
        const CDeviceLockScope scope(*m_Lock);
        view = inner();
    }
    // The compute engine of a pass-through device reads and writes through the views' twins too.
    if (Kind == CloakingKind::Switching || m_CpuCompute) {
        if (view) {
            view->CpuView.Attach(twin(SCloakingResource::GetCounterpartOf(&view->GetResource())));
        }
    }
    return view;
}

template <CloakingKind Kind>
CRef<CResourceView>
CCloakingDevice<Kind>::CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                CResourceView* source)
{
    return CreateViewWithTwin<CResourceView>(
        [&] { return CForwardingDevice::CreateShaderResourceView(arguments, source); },
        [&](DUDI::IResource* copy) {
            // Without a software copy there is nothing to view, so the creator is not called and
            // the view has no twin.
            return copy ? MakeTwin<DUDI::CShaderResourceView>(DUDI::CreateShaderResourceView, arguments, copy)
                        : nullptr;
        });
}

template <CloakingKind Kind>
CRef<CResourceView>
CCloakingDevice<Kind>::CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                    CResourceView* source)
{
    return CreateViewWithTwin<CResourceView>(
        [&] { return CForwardingDevice::CreateShaderResourceView10_1(arguments, source); },
        [&](DUDI::IResource* copy) {
            return MakeTwin<DUDI::CShaderResourceView>(DUDI::CreateShaderResourceView10_1, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CResourceView>
CCloakingDevice<Kind>::CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                  CResourceView* source)
{
    return CreateViewWithTwin<CResourceView>(
        [&] { return CForwardingDevice::CreateShaderResourceView10(arguments, source); },
        [&](DUDI::IResource* copy) {
            return MakeTwin<DUDI::CShaderResourceView>(DUDI::CreateShaderResourceView10, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CResourceView>
CCloakingDevice<Kind>::CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                 CResourceView* source)
{
    return CreateViewWithTwin<CResourceView>(
        [&] { return CForwardingDevice::CreateUnorderedAccessView(arguments, source); },
        [&](DUDI::IResource* copy) {
            // Unordered access views and shader resource views share CResourceView and its one
            // CpuView field, so their twins have the same type as well.
            return MakeTwin<DUDI::CShaderResourceView>(DUDI::CreateUnorderedAccessView, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CRenderTargetView>
CCloakingDevice<Kind>::CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                              CRenderTargetView* source)
{
    return CreateViewWithTwin<CRenderTargetView>(
        [&] { return CForwardingDevice::CreateRenderTargetView(arguments, source); },
        [&](DUDI::IResource* copy) {
            return MakeTwin<DUDI::IResourceView>(DUDI::CreateRenderTargetView, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CDepthStencilView>
CCloakingDevice<Kind>::CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                              CDepthStencilView* source)
{
    return CreateViewWithTwin<CDepthStencilView>(
        [&] { return CForwardingDevice::CreateDepthStencilView(arguments, source); },
        [&](DUDI::IResource* copy) {
            return MakeTwin<DUDI::IResourceView>(DUDI::CreateDepthStencilView, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CDepthStencilView>
CCloakingDevice<Kind>::CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                CDepthStencilView* source)
{
    return CreateViewWithTwin<CDepthStencilView>(
        [&] { return CForwardingDevice::CreateDepthStencilView10(arguments, source); },
        [&](DUDI::IResource* copy) {
            return MakeTwin<DUDI::IResourceView>(DUDI::CreateDepthStencilView10, arguments, copy);
        });
}

template <CloakingKind Kind>
CRef<CSamplerState> CCloakingDevice<Kind>::CreateSampler(const D3D10_DDI_SAMPLER_DESC& description)
{
    CRef<CSamplerState> sampler;
    {
        const CDeviceLockScope scope(*m_Lock);
        sampler = CForwardingDevice::CreateSampler(description);
    }
    // The same condition as for views: a pass-through device needs the software sampler only for
    // CPU compute, while a switching device needs it for its geometry stages too.
    if (Kind == CloakingKind::Switching || m_CpuCompute) {
        if (sampler) {
            AttachCpuSampler(*sampler, description);
        }
    }
    return sampler;
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                                       CResource* destination)
{
    // This return keeps a pass-through device away from the frame tracker, which is created only
    // with the CPU path.
    if constexpr (Kind == CloakingKind::PassThrough) {
        return CForwardingDevice::Present(interval, dxgiContext, surface, destination);
    }
    // Draws still in the queue belong to the frame being shown, so they must reach the inner
    // device first. Draining before OnPresentBegin also keeps that wait outside the span between
    // the tracker's two calls, and leaves the lock switched off for the forwarded present.
    Synchronize();
    m_FrameTracker->OnPresentBegin();
    const HRESULT result = CForwardingDevice::Present(interval, dxgiContext, surface, destination);
    m_FrameTracker->OnPresentEnd();
    return result;
}

// The header declares both instantiations extern, so code that uses the class links against these.
// A further CloakingKind would need a line here and one there.
template class CCloakingDevice<CloakingKind::PassThrough>;
template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
