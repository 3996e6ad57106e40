/*
 * Opens a driver's device and its deferred contexts through the DDI tables, reads results back,
 * presents, and takes everything down again. A CDevice sizes its private memory, creates the
 * driver's device, then makes and binds the default states; its destructor flushes and drains
 * before it destroys. A CDeferredContext shares the device's defaults and works in one of two
 * modes, chosen in its constructor: it records calls itself, or it drives the driver's deferred
 * context with local handles that Localize opens on demand. In the second mode Finish and Abandon
 * both end in Recycle, which closes those handles and reuses the private memory.
 */
#include "host/runtime/device.h"

#include "host/runtime/refusal.h"

#include <bit>

namespace Host {
namespace {

// By Interface. The low half of a version is recent enough for all eight DXGI functions.
constexpr SInterfaceVersion kVersions[] = {
    {D3D10_0_DDI_INTERFACE_VERSION, 4 << 16 | 6009},
    {D3D10_1_DDI_INTERFACE_VERSION, 1 << 16 | 6009},
    {D3D11_0_DDI_INTERFACE_VERSION, 2 << 16 | 9},
};

uint32_t CreationFlags(const CAdapter& adapter, Interface interface, std::optional<uint32_t> featureLevel)
{
    if (interface != Interface::Direct3D11 || !adapter.Functions().pfnGetCaps) {
        return 0;
    }
    // Each set bit is a supported level, so the highest bit names the highest level: caps of 0b111
    // have a bit width of 3 and give 2, the field for 11.0. The `| 1` makes caps of zero give 0
    // instead of wrapping to a huge number.
    const uint32_t highestLevel = std::bit_width(adapter.Caps(D3D11DDICAPS_3DPIPELINESUPPORT) | 1) - 1;
    return featureLevel.value_or(highestLevel) << D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_SHIFT;
}

} // namespace

CDevice::CDevice(const CAdapter& adapter, Interface interface, std::optional<uint32_t> featureLevel)
    : CContext(interface), m_Kernel(adapter.Kernel()), m_Session(m_Kernel)
{
    const auto [version, build] = kVersions[static_cast<size_t>(interface)];
    const D3D10DDIARG_CALCPRIVATEDEVICESIZE question = {version, build,
                                                        CreationFlags(adapter, interface, featureLevel)};
    // The size holds only for the version, build and flags it was asked with, so the creation
    // below gets the same three.
    m_Private.resize(adapter.Functions().pfnCalcPrivateDeviceSize(adapter.Handle(), &question));

    D3D10DDIARG_CREATEDEVICE arguments = {{m_Session.Handle()},
                                          version,
                                          build,
                                          &RefusableDeviceCallbacks(),
                                          {&m_Tables.For10_0},
                                          Handle(),
                                          {&m_DxgiCallbacks, {&m_Dxgi}},
                                          CoreLayer().Handle(),
                                          {&CCoreLayer::Callbacks()},
                                          question.Flags};
    Check("CreateDevice", adapter.Functions().pfnCreateDevice(adapter.Handle(), &arguments));
    m_OffersCommandLists = interface == Interface::Direct3D11 && adapter.Functions().pfnGetCaps &&
                           (adapter.Caps(D3D11DDICAPS_THREADING) & D3D11DDICAPS_COMMANDLISTS) != 0;
    // A constructor that throws never runs its destructor, so the driver's device has to be
    // destroyed here. A refused CreateDevice throws before this block and does not reach Destroy.
    try {
        m_Defaults = {CreateBlendState(kDefaultBlend), CreateDepthStencilState(kDefaultDepthStencil),
                      CreateRasterizerState(kDefaultRasterizer)};
        ClearState();
    } catch (...) {
        Destroy();
        throw;
    }
}

CDevice::~CDevice()
{
    // A driver error may not leave the destructor, so it ends as a misuse report. Errors of
    // previous calls are collected first, so that they are not blamed on Flush; if there are any,
    // clearing and flushing are skipped.
    try {
        CheckErrors("an earlier call");
        ClearState();
        Finish();
    } catch (const CDriverError& error) {
        // A removed device answers so to its end, as it must.
        if (error.Result != D3DDDIERR_DEVICEREMOVED) {
            ReportMisuse(error.what());
        }
    }
    Destroy();
}

void CDevice::Destroy()
{
    // Both steps let go of objects that are destroyed through this device's table, so they come
    // before pfnDestroyDevice. Left to the base class, m_Defaults would be released after the
    // driver's device is gone.
    ForgetBindings();
    m_Defaults = {};
    Functions().pfnDestroyDevice(Handle());
}

void CDevice::RequireDirect3D11(const char* feature) const
{
    if (GetInterface() != Interface::Direct3D11) {
        throw std::invalid_argument(std::string(feature) + " needs Direct3D 11");
    }
}

bool CDevice::TryGetData(const CQuery& query, void* data, uint32_t size, uint32_t flags)
{
    Functions().pfnQueryGetData(Handle(), query.Handle(), data, size, flags);
    const std::vector<HRESULT> errors = CoreLayer().TakeErrors();
    for (const HRESULT error : errors) {
        // A result that is not ready is no failure: it passes as S_OK, yet leaves `errors`
        // non-empty, so the answer is false. Other errors throw.
        Check("QueryGetData", error == DXGI_DDI_ERR_WASSTILLDRAWING ? S_OK : error);
    }
    return errors.empty();
}

std::vector<std::byte> CDevice::ReadBytes(const CResource& resource, uint32_t subresource)
{
    SResourceDescription description = resource.Description();
    if (description.Usage != D3D10_DDI_USAGE_STAGING) {
        description.Usage = D3D10_DDI_USAGE_STAGING;
        description.Bind = description.Misc = description.Stride = 0;
        description.Primary.reset();
        // The copy keeps the format, size, mip levels and array size, so the subresource number
        // means the same in it. As its usage is staging, the call below reads it directly and the
        // recursion ends there.
        const CResource staging = CreateResource(description);
        Copy(staging, resource);
        return ReadBytes(staging, subresource);
    }
    const SPackedLayout layout = description.Layout(subresource);
    std::vector<std::byte> bytes(layout.Size());
    // The mapping's pitches may exceed the packed sizes, hence the copy by rows: with a RowSize of
    // 12 and a RowPitch of 16, row 1 is read at byte 16 and stored at byte 12.
    layout.ForEachRow(Map(resource, D3D10_DDI_MAP_READ, subresource),
                      [&](const std::byte* row, size_t offset) { std::memcpy(&bytes[offset], row, layout.RowSize); });
    Unmap(resource, subresource);
    return bytes;
}

void CDevice::Flush()
{
    Functions().pfnFlush(Handle());
    CheckErrors("Flush");
}

void CDevice::Finish()
{
    Flush();
    m_Kernel.DrainBatches();
}

void CDevice::Present(const CResource& surface, const CResource& destination)
{
    DXGI_DDI_ARG_PRESENT present = {Handle(),
                                    surface.Handle(),
                                    0,
                                    destination.Handle(),
                                    0,
                                    this,
                                    destination ? DXGI_DDI_PRESENT_BLT : DXGI_DDI_PRESENT_FLIP,
                                    DXGI_DDI_FLIP_INTERVAL_ONE};
    Check("Present", m_Dxgi.pfnPresent(&present));
    CheckErrors("Present");
}

void CDevice::Blt(const CResource& destination, const D3D10_DDI_RECT& rectangle, const CResource& source,
                  uint32_t flags, DXGI_DDI_MODE_ROTATION rotation)
{
    // The rectangle's edges are signed and the record's are not. The cast keeps the bits, so an
    // edge of -1 arrives as 0xFFFFFFFF.
    const auto [left, top, right, bottom] = std::bit_cast<std::array<uint32_t, 4>>(rectangle);
    DXGI_DDI_ARG_BLT blt = {Handle(), destination.Handle(), 0, left,  top,     right,
                            bottom,   source.Handle(),      0, flags, rotation};
    Check("Blt", m_Dxgi.pfnBlt(&blt));
    CheckErrors("Blt");
}

CDeferredContext::CDeferredContext(CDevice& device, ListRecording recording)
    : CContext(Interface::Direct3D11), m_Device(device)
{
    device.RequireDirect3D11("a deferred context");
    m_Defaults = device.m_Defaults;
    // In this mode no driver context is created, which is why the destructor, Finish and Abandon
    // branch on RecordsItself before they call the driver.
    if (recording == ListRecording::AsTheCapsSay && !device.OffersCommandLists()) {
        StartRecording();
        return;
    }
    const D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE question = {};
    m_Private.resize(device.Functions().pfnCalcPrivateDeferredContextSize(device.Handle(), &question));
    const D3D11DDIARG_CREATEDEFERREDCONTEXT arguments = Arguments();
    device.Functions().pfnCreateDeferredContext(device.Handle(), &arguments);
    device.CheckErrors("CreateDeferredContext");
    ClearState();
}

CDeferredContext::~CDeferredContext()
{
    if (RecordsItself()) {
        ForgetBindings();
        return;
    }
    Functions().pfnAbandonCommandList(Handle());
    CloseLocalHandles();
    Functions().pfnDestroyDevice(Handle());
}

D3D11DDIARG_CREATEDEFERREDCONTEXT CDeferredContext::Arguments()
{
    return {&m_Tables.For11, Handle(), CoreLayer().Handle(), &CCoreLayer::Callbacks(), 0};
}

void* CDeferredContext::Localize(const std::shared_ptr<SObject>& object)
{
    for (const auto& [original, local] : m_LocalHandles) {
        if (original == object) {
            return local->Private.data();
        }
    }
    auto local = std::make_unique<SObject>(*this, object->Private.size());
    // This runs before the entry is stored. Opening a view asks for the context's handle of its
    // resource, so the resource's entry gets into m_LocalHandles ahead of the view's.
    object->Reopen(*this, local->Private.data());
    CheckErrors("opening an object on a deferred context");
    local->Destroy = object->Destroy;
    return m_LocalHandles.emplace_back(object, std::move(local)).second->Private.data();
}

// Views go before their resources, and each local handle before the object that it stands for.
void CDeferredContext::CloseLocalHandles()
{
    ForgetBindings();
    // Popping from the back closes the newest first, an order that clear() does not promise.
    // Within a pair, the second member, the local handle, is destroyed before the reference to the
    // original.
    while (!m_LocalHandles.empty()) {
        m_LocalHandles.pop_back();
    }
}

void CDeferredContext::Recycle()
{
    CloseLocalHandles();
    const D3D11DDIARG_CREATEDEFERREDCONTEXT arguments = Arguments();
    m_Device.Functions().pfnRecycleCreateDeferredContext(m_Device.Handle(), &arguments);
    m_Device.CheckErrors("RecycleCreateDeferredContext");
    ClearState();
}

CCommandList CDeferredContext::Finish()
{
    if (RecordsItself()) {
        return FinishRecordedList();
    }
    ClearState();
    const D3D11DDIARG_CREATECOMMANDLIST arguments = {Handle()};
    const D3D11DDI_DEVICEFUNCS& table = m_Device.Functions();
    const auto list =
        std::make_shared<SObject>(m_Device, table.pfnCalcPrivateCommandListSize(m_Device.Handle(), &arguments));
    table.pfnCreateCommandList(m_Device.Handle(), &arguments, {list->Private.data()}, {list.get()});
    m_Device.CheckErrors("CreateCommandList");

    // The list keeps alive all that its recording has used.
    std::vector<std::shared_ptr<SObject>> used;
    for (const auto& handle : m_LocalHandles) {
        used.push_back(handle.first);
    }
    // The body never reads `used`; the capture alone keeps those objects alive as long as the list
    // has this function. They are gathered before Recycle empties m_LocalHandles.
    list->Destroy = [used](CContext& context, void* memory) {
        context.Functions().pfnDestroyCommandList(context.Handle(), {memory});
    };
    list->Reopen = [source = list->Private.data()](CContext& context, void* memory) {
        context.Functions().pfnCreateCommandList(context.Handle(), nullptr, {memory}, {source});
    };
    Recycle();
    return CCommandList(list);
}

// The list owns the calls, and through them every object that they name.
CCommandList CDeferredContext::FinishRecordedList()
{
    EndBegunQueries();
    const auto list = std::make_shared<SObject>(m_Device, 0);
    list->Calls = TakeRecording();
    return CCommandList(list);
}

void CDeferredContext::Abandon()
{
    if (RecordsItself()) {
        (void)TakeRecording();
        return;
    }
    ClearState();
    Functions().pfnAbandonCommandList(Handle());
    Recycle();
}

} // namespace Host
