// The pipeline's twin of an input layout: the elements the input assembler fetches, sorted by class, and the
// vertex-fetch program generated for them.
#pragma once

#include "dudi/objects/result_codes.h"
#include "platform/ddi/states.h"

#include <cstdint>
#include <set>

namespace DUDI {

class CFetchProgram;

constexpr uint32_t kInputSlots = 32;
constexpr uint32_t kLayoutElementLimit = 32;

// A copy of one DDI input element description.
struct SLayoutElement {
    uint32_t InputSlot;
    uint32_t AlignedByteOffset;
    uint32_t Format;
    uint32_t InputSlotClass; // 0 per vertex, 1 per instance
    uint32_t InstanceDataStepRate;
    uint32_t InputRegister;
};

struct SInputSlotRecord {
    uint32_t PerInstance;
    uint32_t StepRate;
    uint8_t Used;
};

// Orders elements by input slot, then byte offset, then register.
struct SElementOrder {
    bool operator()(const SLayoutElement* left, const SLayoutElement* right) const;
};

using CElementSet = std::set<const SLayoutElement*, SElementOrder>;

class IElementLayout {
public:
    virtual ~IElementLayout() = default;
    // The slot's step rate when the slot is used and per instance, else 0.
    virtual uint32_t GetInstanceStepRate(uint32_t inputSlot) const = 0;
};

class CElementLayout final : public IElementLayout {
public:
    explicit CElementLayout(uint32_t identity) noexcept;
    ~CElementLayout() override;

    uint32_t GetInstanceStepRate(uint32_t inputSlot) const override;

    // Copies and classifies the elements: 0, 0x80070057 for more than 32 elements (nothing is copied then), or
    // 0x8007000E.
    [[nodiscard]] uint32_t Initialize(const D3D10DDIARG_CREATEELEMENTLAYOUT& layout);

    uint32_t m_IdentityNumber;
    SLayoutElement m_Elements[kLayoutElementLimit] = {};
    uint32_t m_ElementCount = 0;
    CElementSet m_PerInstanceElements;
    CElementSet m_PerVertexElements;
    CFetchProgram* m_FetchProgram = nullptr; // owned
    SInputSlotRecord m_SlotRecords[kInputSlots] = {};

private:
    void ClassifyElements();
};

// Creates the layout and its fetch program: 0, 0x8007000E, 0x80070057 for more than 32 elements, or the fetch-program
// generator's failure. On failure nothing stays allocated and `layout` is untouched.
[[nodiscard]] uint32_t CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& description, CElementLayout** layout);

} // namespace DUDI
