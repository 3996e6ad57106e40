/*
 * Turns the runtime's list of vertex elements into an array indexed by input register, in one pass
 * that validates and sizes and a second that fills.
 */
#include "d3d10/states/element_layout.h"

#include <algorithm>

namespace D3D10 {

CRef<CElementLayout> CElementLayout::Create(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments)
{
    const std::span elements(arguments.pVertexElements, arguments.NumElements);
    uint32_t count = 1;
    for (const D3D10DDIARG_INPUT_ELEMENT_DESC& element : elements) {
        // Checked for the whole list before anything is allocated, so the second pass can index
        // the records without a check.
        if (element.InputRegister >= kInputRegisterCount) {
            return nullptr;
        }
        // Elements that name registers 0 and 3 give a count of 4, with records 1 and 2 unused. An
        // empty list still gives one unused record.
        count = std::max(count, element.InputRegister + 1);
    }
    CRef<CElementLayout> layout = Plinth::MakeRef<CElementLayout>();
    if (!layout || !(layout->m_Records = Plinth::AllocateStorage<SRecord>(count))) {
        return nullptr;
    }
    layout->m_Count = count;
    for (const D3D10DDIARG_INPUT_ELEMENT_DESC& element : elements) {
        const bool perInstance = element.InputSlotClass == D3D10_DDI_INPUT_PER_INSTANCE_DATA;
        layout->m_Records[element.InputRegister] = {
            .Used = true,
            .InputSlot = element.InputSlot,
            .AlignedByteOffset = element.AlignedByteOffset,
            .Format = element.Format,
            .Classification =
                perInstance ? Orrin3D::InputClassification::PerInstance : Orrin3D::InputClassification::PerVertex,
            .InstanceDataStepRate = perInstance ? element.InstanceDataStepRate : 0,
        };
    }
    return layout;
}

} // namespace D3D10
