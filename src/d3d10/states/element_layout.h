// The input layout behind the runtime's element-layout handle.
#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/device/device_interface.h"
#include "orrin3d/hardware/pipeline_state.h"
#include "platform/ddi/states.h"

#include <span>

namespace DUDI {
class IElementLayout;
} // namespace DUDI

namespace D3D10 {

// One record for each input register up to the highest that an element names; a register that no element names is
// unused. Where two elements name one register, the later wins.
class CElementLayout : public Plinth::CObject<CAllocator> {
public:
    struct SRecord {
        bool Used = false;
        uint32_t InputSlot = 0;
        uint32_t AlignedByteOffset = 0;
        DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
        Orrin3D::InputClassification Classification = Orrin3D::InputClassification::PerVertex;
        uint32_t InstanceDataStepRate = 0; // 0 for per-vertex data
    };

    // The registers that an element may name.
    static constexpr uint32_t kInputRegisterCount = 32;

    // Null when memory ran out or an element names a register beyond the last.
    static CRef<CElementLayout> Create(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments);

    std::span<const SRecord> Records() const { return {m_Records.get(), m_Count}; }

    // The software pipeline's layout of the same elements.
    CCpuTwin<DUDI::IElementLayout> CpuLayout;

private:
    Plinth::CStorage<SRecord> m_Records;
    uint32_t m_Count = 0;
};

} // namespace D3D10
