// The description of a stage's 32 input or output registers: which components each register holds, their system
// values, and where the position, the clip and cull distances and the other system values lie. Shaders, element
// layouts, the clip stage and the pre-raster unit share it and copy it whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DUDI {

constexpr uint32_t kDeclarationRegisters = 32;
constexpr uint32_t kNotDeclared = 0xFFFFFFFF;
constexpr uint32_t kClipListLength = 8;

// System-value names of the tokenized program.
enum class SystemValue : uint32_t {
    None = 0,
    Position = 1,
    ClipDistance = 2,
    CullDistance = 3,
    RenderTargetArrayIndex = 4,
    ViewportArrayIndex = 5,
    VertexId = 6,
    PrimitiveId = 7,
    InstanceId = 8,
    IsFrontFace = 9,
};

struct SElementRecord {
    uint32_t Mask; // bits 0-3: x, y, z, w
    uint32_t SystemValues[4];
    uint32_t InSecondClipCullRegister[4]; // 1 for components of a distance declared in the second clip/cull register
    uint8_t Used;
    uint32_t InterpolationMode;
    uint32_t ComponentCount; // highest mask bit + 1, set when the declaration is finished
};
static_assert(sizeof(SElementRecord) == 48);

struct SElementDeclaration {
    SElementRecord Elements[kDeclarationRegisters];
    uint32_t ElementCount;
    uint32_t TotalComponents;
    uint32_t PositionRegister;
    uint32_t ViewportIndexRegister;
    uint32_t RenderTargetArrayIndexRegister;
    // Byte offsets in the register block: register x 16, plus 4 x component for the scalar system values.
    uint32_t PositionOffset;
    uint32_t ViewportIndexOffset;
    uint32_t RenderTargetArrayIndexOffset;
    uint32_t VertexIdOffset;
    uint32_t InstanceIdOffset;
    uint32_t PrimitiveIdOffset;
    uint32_t FrontFaceOffset;
    uint32_t ClipList[kClipListLength]; // byte offsets of the clip-distance components, in order
    uint32_t CullList[kClipListLength];
    uint32_t FirstClipCullRegister;
    uint32_t FirstClipMask;
    uint32_t FirstCullMask;
    uint32_t SecondClipCullRegister;
    uint32_t SecondClipMask;
    uint32_t SecondCullMask;
    uint32_t ClipComponentCount;
    uint32_t CullComponentCount;
    uint32_t ClipCullRegisterCount; // 0, 1 or 2
};
static_assert(sizeof(SElementDeclaration) == 1684);

void ResetDeclaration(SElementDeclaration& declaration);
void DeclareElementUsed(SElementDeclaration& declaration, uint32_t element);
void DeclareElementMask(SElementDeclaration& declaration, uint32_t element, uint32_t mask);
void DeclareElementInterpolation(SElementDeclaration& declaration, uint32_t element, uint32_t mode);
void DeclareSystemValue(SElementDeclaration& declaration, uint32_t element, uint32_t name, uint32_t mask);
// Builds the clip and cull lists, the component counts and the total.
void FinishDeclaration(SElementDeclaration& declaration);

constexpr uint32_t MaskToComponentCount(uint32_t mask)
{
    return mask & 8 ? 4 : mask & 4 ? 3 : mask & 2 ? 2 : mask & 1;
}

// 0 to 3 for the single-bit masks 1, 2, 4, 8; 0 for any other mask.
constexpr uint32_t MaskToComponentIndex(uint32_t mask)
{
    return mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 0;
}

constexpr uint32_t MaskToByteOffset(uint32_t mask)
{
    return 4 * MaskToComponentIndex(mask);
}

constexpr uint32_t RegisterByteOffset(uint32_t element)
{
    return element * 16;
}

} // namespace DUDI
