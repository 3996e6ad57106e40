// How the device describes its device-dependent counters to the runtime.
#pragma once

#include "d3d10/device/device_interface.h"
#include "orrin3d/context/query/query.h"

namespace D3D10 {

// The name of a counter kind, which is its description too; null for a kind that is no counter.
const char* CounterName(Orrin3D::QueryKind kind);

// Fills what the runtime asked about a counter of this kind. The answer is DXGI_DDI_ERR_UNSUPPORTED for a kind that is
// no counter, with every count and length 0, and E_INVALIDARG for a buffer too short for its text, with nothing
// written; either is the device's to report.
HRESULT DescribeCounter(Orrin3D::QueryKind kind, const SCounterAnswer& answer);

} // namespace D3D10
