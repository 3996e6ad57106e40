#include "dudi/ia/fetch_program.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/process_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

constexpr uint32_t kClip = static_cast<uint32_t>(SystemValue::ClipDistance);
constexpr uint32_t kCull = static_cast<uint32_t>(SystemValue::CullDistance);

SElementDeclaration Reset()
{
    SElementDeclaration declaration;
    std::memset(&declaration, 0x5A, sizeof(declaration));
    ResetDeclaration(declaration);
    return declaration;
}

std::vector<uint32_t> List(const uint32_t* list, uint32_t count)
{
    return {list, list + count};
}

TEST(ElementDeclaration, ResetLeavesEveryRegisterAndOffsetUndeclared)
{
    const SElementDeclaration d = Reset();
    for (uint32_t word : {d.PositionRegister, d.ViewportIndexRegister, d.RenderTargetArrayIndexRegister,
                          d.PositionOffset, d.ViewportIndexOffset, d.RenderTargetArrayIndexOffset, d.VertexIdOffset,
                          d.InstanceIdOffset, d.PrimitiveIdOffset, d.FrontFaceOffset, d.FirstClipCullRegister,
                          d.SecondClipCullRegister, d.ClipList[0], d.CullList[7]}) {
        EXPECT_EQ(word, kNotDeclared);
    }
    EXPECT_EQ(d.ElementCount + d.TotalComponents + d.ClipComponentCount + d.ClipCullRegisterCount, 0u);
    EXPECT_EQ(d.Elements[31].Used, 0);
}

TEST(ElementDeclaration, ClipAndCullDistancesShareOneRegister)
{
    SElementDeclaration d = Reset();
    DeclareSystemValue(d, 3, kClip, 0x3);
    DeclareSystemValue(d, 3, kCull, 0xC);
    FinishDeclaration(d);
    EXPECT_EQ(d.ClipCullRegisterCount, 1u);
    EXPECT_EQ(List(d.ClipList, d.ClipComponentCount), (std::vector<uint32_t>{48, 52}));
    EXPECT_EQ(List(d.CullList, d.CullComponentCount), (std::vector<uint32_t>{56, 60}));
    EXPECT_EQ(d.ElementCount, 4u);
    EXPECT_EQ(d.TotalComponents, 4u);
}

TEST(ElementDeclaration, ASecondDistanceRegisterIsFlaggedAndListedAfterTheFirst)
{
    SElementDeclaration d = Reset();
    DeclareSystemValue(d, 3, kClip, 0xF);
    DeclareSystemValue(d, 4, kClip, 0x3);
    FinishDeclaration(d);
    EXPECT_EQ(d.ClipCullRegisterCount, 2u);
    EXPECT_EQ(d.SecondClipCullRegister, 4u);
    EXPECT_EQ(List(d.ClipList, d.ClipComponentCount), (std::vector<uint32_t>{48, 52, 56, 60, 64, 68}));
    EXPECT_EQ(d.Elements[4].InSecondClipCullRegister[0] + d.Elements[4].InSecondClipCullRegister[1], 2u);
    EXPECT_EQ(d.Elements[4].InSecondClipCullRegister[2] + d.Elements[3].InSecondClipCullRegister[0], 0u);
}

TEST(ElementDeclaration, ScalarSystemValuesRecordTheirComponentsOffset)
{
    struct SCase {
        SystemValue Name;
        uint32_t Register, Mask, Expected;
        uint32_t SElementDeclaration::*Offset;
    };
    const SCase cases[] = {
        {SystemValue::RenderTargetArrayIndex, 2, 0x4, 40, &SElementDeclaration::RenderTargetArrayIndexOffset},
        {SystemValue::PrimitiveId, 6, 0x1, 96, &SElementDeclaration::PrimitiveIdOffset},
        {SystemValue::ViewportArrayIndex, 1, 0x8, 28, &SElementDeclaration::ViewportIndexOffset},
        {SystemValue::VertexId, 0, 0x2, 4, &SElementDeclaration::VertexIdOffset},
        {SystemValue::InstanceId, 5, 0x1, 80, &SElementDeclaration::InstanceIdOffset},
        {SystemValue::IsFrontFace, 7, 0x3, 112, &SElementDeclaration::FrontFaceOffset}, // not one component: +0
        {SystemValue::Position, 9, 0xF, 144, &SElementDeclaration::PositionOffset},
    };
    for (const SCase& c : cases) {
        SElementDeclaration d = Reset();
        DeclareSystemValue(d, c.Register, static_cast<uint32_t>(c.Name), c.Mask);
        EXPECT_EQ(d.*c.Offset, c.Expected) << static_cast<uint32_t>(c.Name);
        EXPECT_EQ(d.Elements[c.Register].Mask, c.Mask);
    }
}

TEST(ElementDeclaration, ComponentCountsFollowTheHighestMaskBit)
{
    SElementDeclaration d = Reset();
    DeclareElementMask(d, 0, 0x1);
    DeclareElementMask(d, 2, 0x5);
    DeclareElementInterpolation(d, 5, 2);
    FinishDeclaration(d);
    EXPECT_EQ(d.Elements[0].ComponentCount, 1u);
    EXPECT_EQ(d.Elements[2].ComponentCount, 3u);
    EXPECT_EQ(d.Elements[5].ComponentCount, 0u);
    EXPECT_EQ(d.Elements[5].InterpolationMode, 2u);
    EXPECT_EQ(d.ElementCount, 6u);
    EXPECT_EQ(d.TotalComponents, 4u);
}

D3D10DDIARG_INPUT_ELEMENT_DESC Element(uint32_t slot, uint32_t perInstance, uint32_t step, uint32_t reg,
                                       uint32_t offset = 0)
{
    return {slot, offset, DXGI_FORMAT_R32G32B32A32_FLOAT, static_cast<D3D10_DDI_INPUT_CLASSIFICATION>(perInstance),
            step, reg};
}

TEST(ElementLayout, TheFirstElementOfASlotsRunDecidesItsStepRate)
{
    const D3D10DDIARG_INPUT_ELEMENT_DESC elements[] = {Element(0, 0, 0, 0), Element(1, 1, 2, 1),
                                                       Element(1, 1, 5, 2, 16), Element(1, 1, 5, 2, 16)};
    CElementLayout layout(7);
    ASSERT_EQ(layout.Initialize({elements, 4}), 0u);
    EXPECT_EQ(layout.GetInstanceStepRate(1), 2u);
    EXPECT_EQ(layout.GetInstanceStepRate(0), 0u);
    EXPECT_EQ(layout.GetInstanceStepRate(5), 0u);
    EXPECT_EQ(layout.GetInstanceStepRate(kInputSlots), 0u);
    EXPECT_EQ(layout.m_PerVertexElements.size(), 1u);
    EXPECT_EQ(layout.m_PerInstanceElements.size(), 2u); // the repeated element is kept once
}

TEST(ElementLayout, RefusesMoreThanThirtyTwoElementsBeforeCopying)
{
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements(33, Element(0, 0, 0, 0));
    CElementLayout layout(1);
    EXPECT_EQ(layout.Initialize({elements.data(), 33}), 0x80070057u);
    EXPECT_EQ(layout.m_ElementCount, 0u);
}

// A created layout has its fetch program, generated for every register with the pooled encoder, and a number of its
// own; a format without a texel fragment fails the creation and leaves nothing.
TEST(ElementLayout, CreationGeneratesTheFetchProgramAndNumbersTheLayout)
{
    CStateManager& manager = GetStateManager();
    SEncoderRecord record;
    ASSERT_EQ(record.Fetch.Initialize(), 0u);
    ASSERT_TRUE(manager.m_Encoders.Push(&record));
    const SElementDeclaration saved = manager.m_DefaultOutputDeclaration;
    for (uint32_t element = 0; element < kDeclarationRegisters; ++element) {
        DeclareElementMask(manager.m_DefaultOutputDeclaration, element, 0xF);
    }
    FinishDeclaration(manager.m_DefaultOutputDeclaration);

    const D3D10DDIARG_INPUT_ELEMENT_DESC elements[] = {Element(0, 0, 0, 0), Element(1, 1, 1, 3)};
    CElementLayout* first = nullptr;
    CElementLayout* second = nullptr;
    ASSERT_EQ(CreateElementLayout({elements, 2}, &first), 0u);
    ASSERT_EQ(CreateElementLayout({elements, 1}, &second), 0u);
    const std::unique_ptr<CElementLayout> a(first), b(second);
    EXPECT_NE(first->m_IdentityNumber, second->m_IdentityNumber);
    ASSERT_NE(first->m_FetchProgram, nullptr);
    EXPECT_EQ(first->m_FetchProgram->m_Layout, first);
    EXPECT_EQ(first->m_FetchProgram->m_HasPerInstanceElements, 1);
    EXPECT_EQ(second->m_FetchProgram->m_HasPerInstanceElements, 0);
    for (uint32_t routine = 0; routine < static_cast<uint32_t>(FetchRoutine::Count); ++routine) {
        EXPECT_NE(first->m_FetchProgram->m_Routines[routine], 0u) << routine;
    }
    EXPECT_EQ(first->m_FetchProgram->m_Registers[3].Fetched, 1);
    EXPECT_EQ(first->m_FetchProgram->m_Registers[3].InputSlot, 1u);

    D3D10DDIARG_INPUT_ELEMENT_DESC depth = Element(0, 0, 0, 0);
    depth.Format = static_cast<DXGI_FORMAT>(40); // a depth format: no texel fragment
    CElementLayout* refused = reinterpret_cast<CElementLayout*>(1);
    EXPECT_EQ(CreateElementLayout({&depth, 1}, &refused), 0x80004005u);
    EXPECT_EQ(refused, reinterpret_cast<CElementLayout*>(1));
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> many(33, Element(0, 0, 0, 0));
    EXPECT_EQ(CreateElementLayout({many.data(), 33}, &refused), 0x80070057u);

    manager.m_DefaultOutputDeclaration = saved;
    EXPECT_EQ(manager.m_Encoders.TryPop(), &record);
}

} // namespace
} // namespace DUDI
