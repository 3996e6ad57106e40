/*
 * Gathers what is declared about a stage's registers and works out where the system values lie in
 * the register block. ResetDeclaration must come first, the Declare functions then add to the
 * record, and FinishDeclaration derives the lists and counts from the collected masks. The Declare
 * functions build on one another, so naming a system value also adds its mask and marks the
 * register used. They index the register array directly, so `element` must be below 32.
 */
#include "dudi/objects/element_declaration.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace DUDI {

namespace {

// Returns a reference so that the caller can add bits to the chosen mask; any kind but
// ClipDistance selects a cull mask.
uint32_t& MaskOfKind(SElementDeclaration& declaration, bool second, SystemValue kind)
{
    if (kind == SystemValue::ClipDistance) {
        return second ? declaration.SecondClipMask : declaration.FirstClipMask;
    }
    return second ? declaration.SecondCullMask : declaration.FirstCullMask;
}

// The first register to declare a distance of either kind becomes the first one, and clip and cull
// distances may share it. Clip on register 3 with mask 15, then cull on register 4 with mask 3,
// gives FirstClipMask 15, SecondCullMask 3, a register count of 2, and the second-register marks
// on x and y of register 4.
void DeclareDistance(SElementDeclaration& declaration, uint32_t element, SystemValue kind, uint32_t mask)
{
    if (declaration.FirstClipCullRegister == kNotDeclared) {
        declaration.FirstClipCullRegister = element;
        MaskOfKind(declaration, false, kind) |= mask;
        declaration.ClipCullRegisterCount = 1;
    } else if (declaration.FirstClipCullRegister == element) {
        MaskOfKind(declaration, false, kind) |= mask;
    } else {
        declaration.SecondClipCullRegister = element;
        MaskOfKind(declaration, true, kind) |= mask;
        for (uint32_t component = 0; component < 4; ++component) {
            if (mask & (1u << component)) {
                declaration.Elements[element].InSecondClipCullRegister[component] = 1;
            }
        }
        declaration.ClipCullRegisterCount = 2;
    }
}

void AppendComponents(uint32_t* list, uint32_t& count, uint32_t element, uint32_t mask)
{
    for (uint32_t component = 0; component < 4; ++component) {
        // Components past the eighth entry are dropped. Register 2 with mask 5 (x and z) adds the
        // offsets 32 and 40.
        if ((mask & (1u << component)) && count < kClipListLength) {
            list[count++] = RegisterByteOffset(element) + 4 * component;
        }
    }
}

} // namespace

void ResetDeclaration(SElementDeclaration& declaration)
{
    std::memset(&declaration, 0, sizeof(declaration));
    // Register 0 and offset 0 are valid places, so zero can't mean absent; these words need a
    // marker of their own.
    for (uint32_t* word :
         {&declaration.PositionRegister, &declaration.ViewportIndexRegister,
          &declaration.RenderTargetArrayIndexRegister, &declaration.PositionOffset, &declaration.ViewportIndexOffset,
          &declaration.RenderTargetArrayIndexOffset, &declaration.VertexIdOffset, &declaration.InstanceIdOffset,
          &declaration.PrimitiveIdOffset, &declaration.FrontFaceOffset, &declaration.FirstClipCullRegister,
          &declaration.SecondClipCullRegister}) {
        *word = kNotDeclared;
    }
    std::fill(std::begin(declaration.ClipList), std::end(declaration.ClipList), kNotDeclared);
    std::fill(std::begin(declaration.CullList), std::end(declaration.CullList), kNotDeclared);
}

void DeclareElementUsed(SElementDeclaration& declaration, uint32_t element)
{
    declaration.Elements[element].Used = 1;
    // The count is one past the highest register, not the number in use: declaring only register 5
    // gives 6, with 0 to 4 left unused.
    declaration.ElementCount = std::max(declaration.ElementCount, element + 1);
}

void DeclareElementMask(SElementDeclaration& declaration, uint32_t element, uint32_t mask)
{
    DeclareElementUsed(declaration, element);
    // Masks add up over repeated calls, so a register can be declared in parts, while the
    // interpolation mode below is replaced by the latest call.
    declaration.Elements[element].Mask |= mask;
}

void DeclareElementInterpolation(SElementDeclaration& declaration, uint32_t element, uint32_t mode)
{
    DeclareElementUsed(declaration, element);
    declaration.Elements[element].InterpolationMode = mode;
}

void DeclareSystemValue(SElementDeclaration& declaration, uint32_t element, uint32_t name, uint32_t mask)
{
    DeclareElementMask(declaration, element, mask);
    SElementRecord& record = declaration.Elements[element];
    // Names are kept per component, since one register may carry different system values in
    // different components.
    for (uint32_t component = 0; component < 4; ++component) {
        if (mask & (1u << component)) {
            record.SystemValues[component] = name;
        }
    }
    // Right for a scalar value, whose mask has one bit: register 3 with mask 4 gives 48 + 8 = 56.
    // A mask of several bits gives the start of the register.
    const uint32_t offset = RegisterByteOffset(element) + MaskToByteOffset(mask);
    switch (static_cast<SystemValue>(name)) {
    case SystemValue::Position:
        declaration.PositionRegister = element;
        // The position is read as a whole vector, so its offset ignores the mask.
        declaration.PositionOffset = RegisterByteOffset(element);
        break;
    case SystemValue::ClipDistance:
    case SystemValue::CullDistance:
        DeclareDistance(declaration, element, static_cast<SystemValue>(name), mask);
        break;
    case SystemValue::RenderTargetArrayIndex:
        declaration.RenderTargetArrayIndexRegister = element;
        declaration.RenderTargetArrayIndexOffset = offset;
        break;
    case SystemValue::ViewportArrayIndex:
        declaration.ViewportIndexRegister = element;
        declaration.ViewportIndexOffset = offset;
        break;
    case SystemValue::VertexId:
        declaration.VertexIdOffset = offset;
        break;
    case SystemValue::InstanceId:
        declaration.InstanceIdOffset = offset;
        break;
    case SystemValue::PrimitiveId:
        declaration.PrimitiveIdOffset = offset;
        break;
    case SystemValue::IsFrontFace:
        declaration.FrontFaceOffset = offset;
        break;
    // Other names get no offset; they are still recorded in the component table above.
    default:
        break;
    }
}

void FinishDeclaration(SElementDeclaration& declaration)
{
    // Starting again from 0 lets a second call rebuild the lists instead of appending to them.
    declaration.ClipComponentCount = 0;
    declaration.CullComponentCount = 0;
    const struct {
        uint32_t Register, ClipMask, CullMask;
    } registers[] = {
        {declaration.FirstClipCullRegister, declaration.FirstClipMask, declaration.FirstCullMask},
        {declaration.SecondClipCullRegister, declaration.SecondClipMask, declaration.SecondCullMask},
    };
    // The lists follow the order of declaration, not register numbers: if register 5 was declared
    // before register 2, the components of 5 come first.
    for (const auto& entry : registers) {
        if (entry.Register != kNotDeclared) {
            AppendComponents(declaration.ClipList, declaration.ClipComponentCount, entry.Register, entry.ClipMask);
            AppendComponents(declaration.CullList, declaration.CullComponentCount, entry.Register, entry.CullMask);
        }
    }
    declaration.TotalComponents = 0;
    for (uint32_t element = 0; element < declaration.ElementCount && element < kDeclarationRegisters; ++element) {
        SElementRecord& record = declaration.Elements[element];
        if (record.Used) {
            // The count reaches up to the highest bit and includes gaps: mask 8 counts as 4.
            // Registers with masks 15 and 2 therefore total 4 + 2 = 6.
            record.ComponentCount = MaskToComponentCount(record.Mask);
            declaration.TotalComponents += record.ComponentCount;
        }
    }
}

} // namespace DUDI
