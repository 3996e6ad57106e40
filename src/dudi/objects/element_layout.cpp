#include "dudi/objects/element_layout.h"

#include "dudi/ia/fetch_program.h"
#include "dudi/objects/process_state.h"

#include <atomic>
#include <memory>
#include <new>
#include <tuple>

namespace DUDI {

bool SElementOrder::operator()(const SLayoutElement* left, const SLayoutElement* right) const
{
    return std::tie(left->InputSlot, left->AlignedByteOffset, left->InputRegister) <
           std::tie(right->InputSlot, right->AlignedByteOffset, right->InputRegister);
}

CElementLayout::CElementLayout(uint32_t identity) noexcept : m_IdentityNumber(identity) {}

CElementLayout::~CElementLayout()
{
    delete m_FetchProgram;
}

uint32_t CElementLayout::GetInstanceStepRate(uint32_t inputSlot) const
{
    if (inputSlot >= kInputSlots) {
        return 0;
    }
    const SInputSlotRecord& slot = m_SlotRecords[inputSlot];
    return slot.Used && slot.PerInstance ? slot.StepRate : 0;
}

uint32_t CElementLayout::Initialize(const D3D10DDIARG_CREATEELEMENTLAYOUT& layout)
{
    // The layout holds 32 elements and 32 slot records: a longer list, or a slot past the records, would write past
    // them, so the first is refused as an invalid argument and the second keeps no slot record.
    if (layout.NumElements > kLayoutElementLimit) {
        return kInvalidArgument;
    }
    m_ElementCount = layout.NumElements;
    for (uint32_t i = 0; i < m_ElementCount; ++i) {
        const D3D10DDIARG_INPUT_ELEMENT_DESC& element = layout.pVertexElements[i];
        m_Elements[i] = {element.InputSlot,      element.AlignedByteOffset,    element.Format,
                         element.InputSlotClass, element.InstanceDataStepRate, element.InputRegister};
    }
    m_PerInstanceElements.clear();
    m_PerVertexElements.clear();
    try {
        ClassifyElements();
    } catch (const std::bad_alloc&) {
        m_PerInstanceElements.clear();
        m_PerVertexElements.clear();
        return kOutOfMemory;
    }
    return 0;
}

// A change of slot between consecutive elements of one class writes the slot's record, so the first element of a run
// decides the step rate.
void CElementLayout::ClassifyElements()
{
    const SLayoutElement* previousInstance = nullptr;
    const SLayoutElement* previousVertex = nullptr;
    for (uint32_t i = 0; i < m_ElementCount; ++i) {
        const SLayoutElement& element = m_Elements[i];
        const bool perInstance = element.InputSlotClass != 0;
        const SLayoutElement*& previous = perInstance ? previousInstance : previousVertex;
        (perInstance ? m_PerInstanceElements : m_PerVertexElements).insert(&element);
        if (!previous || previous->InputSlot != element.InputSlot) {
            if (element.InputSlot < kInputSlots) {
                m_SlotRecords[element.InputSlot] = {perInstance ? 1u : 0u,
                                                    perInstance ? element.InstanceDataStepRate : 0u, 1};
            }
        }
        previous = &element;
    }
}

// Layouts may be made by several devices at once; each takes its own number, which keys the vertex shaders' caches
// of fetch programs.
uint32_t CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& description, CElementLayout** layout)
{
    static std::atomic<uint32_t> s_NextIdentity{0};
    if (description.NumElements > kLayoutElementLimit) {
        return kInvalidArgument;
    }
    std::unique_ptr<CElementLayout> created(new (std::nothrow) CElementLayout(s_NextIdentity.fetch_add(1)));
    if (!created) {
        return kOutOfMemory;
    }
    if (const uint32_t result = created->Initialize(description)) {
        return result;
    }
    std::unique_ptr<CFetchProgram> program(new (std::nothrow) CFetchProgram);
    if (!program) {
        return kOutOfMemory;
    }
    CStateManager& manager = GetStateManager();
    {
        CBorrowed<SEncoderRecord> record(manager.m_Encoders);
        if (const uint32_t result = record->Fetch.GenerateFetchProgram(
                created.get(), &manager.m_DefaultOutputDeclaration, program.get(), GetLaneCount())) {
            return result;
        }
    }
    program->m_Layout = created.get();
    created->m_FetchProgram = program.release();
    *layout = created.release();
    return kSuccess;
}

} // namespace DUDI
