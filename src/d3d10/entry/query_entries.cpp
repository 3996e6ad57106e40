// The entries of queries, predication, counters and what the device answers of formats.

#include "d3d10/entry/entry_points.h"

#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/handles.h"
#include "platform/process.h"
#include "services/instrumentation/overrides.h"

namespace D3D10::Entries {
namespace {

// The runtime runs this many of the device's counters at once, on one unit.
constexpr uint32_t kSimultaneousCounters = 50000;

} // namespace

void CreateQuery(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATEQUERY* arguments, D3D10DDI_HQUERY queryHandle,
                 D3D10DDI_HRTQUERY runtimeHandle)
{
    const CEntryTrace<Events::CreateQuery> trace;
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CQuery> query = device->CreateQuery(arguments, arguments ? nullptr : ObjectOf<CQuery>(runtimeHandle));
        // The device has reported why a query could not be made.
        StoreObject(queryHandle, std::move(query));
    }
}

void QueryBegin(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle)
{
    const CEntryTrace<Events::QueryBegin> trace;
    IDevice* device = DeviceOf(handle);
    if (CQuery* query = ObjectOf<CQuery>(queryHandle); device && query) {
        device->QueryBegin(*query);
        device->NoteQueryRange(*query, true);
    }
}

// An End of a query that no Begin has opened since its last End, or since it was made, is a Begin and an End together
// (Direct3D 11.3, 20.3.4): it counts an empty range, where the snapshots alone would count from the last Begin, or from
// none at all.
void QueryEnd(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle)
{
    const CEntryTrace<Events::QueryEnd> trace;
    IDevice* device = DeviceOf(handle);
    if (CQuery* query = ObjectOf<CQuery>(queryHandle); device && query) {
        if (device->IsQueryRangeUnopened(*query)) {
            device->QueryBegin(*query);
        }
        device->QueryEnd(*query);
        device->NoteQueryRange(*query, false);
    }
}

void QueryGetData(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle, void* data, uint32_t /*size*/, uint32_t flags)
{
    IDevice* device = DeviceOf(handle);
    CQuery* query = ObjectOf<CQuery>(queryHandle);
    if (!device || !query || Services::OverrideIsOn(Services::Override::NullQuery, OS::CurrentProcessId())) {
        return;
    }
    if (const HRESULT result = device->QueryGetData(*query, flags, data);
        result == DXGI_DDI_ERR_WASSTILLDRAWING || result == D3DDDIERR_DEVICEREMOVED) {
        device->SetError(result);
    }
}

void SetPredication(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY query, BOOL value)
{
    Forward<Events::SetPredication, &IDevice::SetPredication>(handle, ObjectOf<CQuery>(query), value);
}

void CheckFormatSupport(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t* support)
{
    const CEntryTrace<Events::CheckFormatSupport> trace;
    if (IDevice* device = DeviceOf(handle)) {
        *support = device->CheckFormatSupport(format);
    }
}

void CheckMultisampleQualityLevels(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels)
{
    const CEntryTrace<Events::CheckMultisampleQualityLevels> trace;
    if (IDevice* device = DeviceOf(handle)) {
        *levels = device->CheckMultisampleQualityLevels(format, sampleCount);
    }
}

// Asked of each device rather than kept from the first answer of the process: devices of two adapters of one process
// may offer different counters.
void CheckCounterInfo(D3D10DDI_HDEVICE handle, D3D10DDI_COUNTER_INFO* info)
{
    const CEntryTrace<Events::CheckCounterInfo> trace;
    *info = {};
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    if (const uint32_t count = device->CheckCounterInfo(); count != 0) {
        *info = {static_cast<D3D10DDI_QUERY>(D3D10DDI_COUNTER_DEVICE_DEPENDENT_0 + count - 1), kSimultaneousCounters,
                 1};
    }
}

void CheckCounter(D3D10DDI_HDEVICE handle, D3D10DDI_QUERY counter, D3D10DDI_COUNTER_TYPE* type,
                  uint32_t* activeCounters, char* name, uint32_t* nameLength, char* units, uint32_t* unitsLength,
                  char* description, uint32_t* descriptionLength)
{
    const CEntryTrace<Events::CheckCounter> trace;
    if (IDevice* device = DeviceOf(handle)) {
        device->CheckCounter(
            counter,
            {type, activeCounters, {name, nameLength}, {units, unitsLength}, {description, descriptionLength}});
    }
}

} // namespace D3D10::Entries
