/*
 * Checks how BuildVertexElements turns an input layout and the inputs a vertex shader declares
 * into the entries the vertex fetcher reads. A test fills the layout in a fresh record, binds a
 * shader or leaves it out, builds, and compares the entries, their count and the returned status.
 * With a shader its declared registers decide the elements; without one a header and a position
 * come before the layout's own elements. A refused build is still inspected, because its entries
 * are written all the same.
 */
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/vertex_element_builder.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

using enum ComponentControl;

// The controls say for each component whether it is read from the buffer, filled with a constant
// or taken from a counter of the fetch unit.
struct SExpectedElement {
    DriverFormat Format;
    uint32_t Slot;
    uint32_t Offset;
    std::array<ComponentControl, 4> Controls;
};

constexpr DriverFormat kFloat4 = DriverFormat::R32G32B32A32_FLOAT;
// An input that nothing supplies reads this constant. No component is a Source, so slot and offset
// stay zero.
constexpr SExpectedElement kOne = {kFloat4, 0, 0, {Zero, Zero, Zero, FloatOne}};

struct SDeclaredInput {
    uint32_t Register;
    SystemValue Value;
    ComponentMask Mask = kMaskXYZW; // the one component of an id
};

struct SElementCase {
    const char* Name;
    // The position in the list is the register: the first element feeds register 0, the second
    // register 1.
    std::vector<SVertexElement> Layout; // By input register.
    // No value means that no vertex shader is bound, while an empty list means a bound shader
    // without inputs. The two give different elements, as the last two cases show.
    std::optional<std::vector<SDeclaredInput>> VertexShaderInputs;
    std::vector<SExpectedElement> Expected;
};

TEST(VertexElements, FollowTheShadersInputsAndFillWhatTheLayoutLacks)
{
    const SVertexElement position = {SystemValue::Position, kFloat4, 1, 16, 0, true};
    const SVertexElement coordinates = {SystemValue::TextureCoordinate, DriverFormat::R32G32_FLOAT, 0, 4, 0, true};
    // The offset field holds 11 bits, so 0x900 keeps only 0x900 & 0x7FF = 0x100. The build still
    // succeeds, unlike one whose header lies past the largest offset.
    const SVertexElement index = {SystemValue::None, DriverFormat::R32_UINT, 2, 0x900, 0, true};
    const SElementCase cases[] = {
        {"inputs in register order, a missing one reads (0, 0, 0, 1)",
         {coordinates, position},
         {{{0, SystemValue::None}, {1, SystemValue::None}, {2, SystemValue::None}}},
         {{DriverFormat::R32G32_FLOAT, 0, 4, {Source, Source, Zero, FloatOne}},
          {kFloat4, 1, 16, {Source, Source, Source, Source}},
          kOne}},
        {"an integer element ends in an integer one, and its offset is cut to the field",
         {index},
         {{{0, SystemValue::None}}},
         {{DriverFormat::R32_UINT, 2, 0x100, {Source, Zero, Zero, IntegerOne}}}},
        {"vertex and instance numbers come from the fetch unit",
         {},
         {{{0, SystemValue::VertexId, kMaskX}, {1, SystemValue::InstanceId, kMaskX}}},
         {{DriverFormat::R32_UINT, 0, 0, {VertexIndex, Zero, Zero, Zero}},
          {DriverFormat::R32_UINT, 0, 0, {InstanceIndex, Zero, Zero, Zero}}}},
        {"an id takes the component it is declared in, after the layout's components in the same register",
         {SVertexElement{SystemValue::None, DriverFormat::R32G32B32_FLOAT, 1, 16, 0, true}},
         {{{0, SystemValue::None, kMaskXYZ}, {0, SystemValue::VertexId, kMaskW}, {1, SystemValue::InstanceId, kMaskZ}}},
         {{DriverFormat::R32G32B32_FLOAT, 1, 16, {Source, Source, Source, VertexIndex}},
          {DriverFormat::R32_UINT, 0, 0, {Zero, Zero, InstanceIndex, Zero}}}},
        {"a shader without inputs still fetches one element", {position}, {{}}, {kOne}},
        {"without shaders an empty header and the position lead the layout",
         {position},
         std::nullopt,
         {{kFloat4, 0, 0, {Zero, Zero, Zero, Zero}},
          {kFloat4, 1, 16, {Source, Source, Source, Source}},
          {kFloat4, 1, 16, {Source, Source, Source, Source}}}},
    };
    for (const SElementCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        // A layout element is recorded in three places that have to agree: the element itself, its
        // bit among the valid ones and its bit in the mask of its kind. The 64-bit one keeps the
        // shift defined for registers from 32 on.
        for (uint32_t input = 0; input < row.Layout.size(); ++input) {
            record.Input.Elements[input] = row.Layout[input];
            record.Input.ValidElements |= uint64_t{1} << input;
            record.Input.ElementsByKind[static_cast<uint32_t>(row.Layout[input].Kind)] |= uint64_t{1} << input;
        }
        Plinth::CRef<CVertexShader> shader;
        if (row.VertexShaderInputs) {
            ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
            // Declarations of the same register share one element. The case with an id in the
            // fourth component declares three inputs but expects two elements.
            for (const SDeclaredInput& input : *row.VertexShaderInputs) {
                shader->DeclareInput(input.Register, input.Value, input.Mask);
            }
            record.VertexShader = shader.Get();
        }
        ASSERT_EQ(BuildVertexElements(record), Status::Success) << row.Name;

        // This has to stop the test on a mismatch, since the loop below uses the expected count to
        // index the entries.
        ASSERT_EQ(record.Derived.VertexElementCount, row.Expected.size()) << row.Name;
        EXPECT_TRUE(record.Dirty.Any(ImageDirty::VertexElements)) << row.Name;
        for (size_t element = 0; element < row.Expected.size(); ++element) {
            const VertexElementEntry& entry = record.Images.VertexElements[element];
            const SExpectedElement& expected = row.Expected[element];
            EXPECT_TRUE(entry.Get(VertexElementEntry::Valid)) << row.Name << ", element " << element;
            // The entry holds the surface format, so the expected driver format goes through the
            // same conversion before they are compared.
            EXPECT_EQ(entry.Get(VertexElementEntry::Format), static_cast<uint32_t>(ToSurfaceFormat(expected.Format)))
                << row.Name << ", element " << element;
            EXPECT_EQ(entry.Get(VertexElementEntry::Slot), expected.Slot) << row.Name << ", element " << element;
            EXPECT_EQ(entry.Get(VertexElementEntry::Offset), expected.Offset) << row.Name << ", element " << element;
            for (uint32_t component = 0; component < 4; ++component) {
                EXPECT_EQ(entry.Get<ComponentControl>(VertexElementEntry::Components[component]),
                          expected.Controls[component])
                    << row.Name << ", element " << element << ", component " << component;
            }
        }
    }
}

// Both builds use one record, so entries 1 and 2 are still valid from the first when the second
// begins. The builder has to clear them itself, as the lower count alone would leave them marked
// valid.
TEST(VertexElements, ThoseBeyondAShorterLayoutAreNoLongerValid)
{
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    Plinth::CRef<CVertexShader> shader;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
    // The layout is empty, but each declared input still takes an element, which gives the count
    // of 3.
    for (uint32_t input = 0; input < 3; ++input) {
        shader->DeclareInput(input, SystemValue::None, kMaskXYZW);
    }
    record.VertexShader = shader.Get();
    ASSERT_EQ(BuildVertexElements(record), Status::Success);
    ASSERT_EQ(record.Derived.VertexElementCount, 3u);

    Plinth::CRef<CVertexShader> shorter;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shorter), Status::Success);
    shorter->DeclareInput(0, SystemValue::None, kMaskXYZW);
    record.VertexShader = shorter.Get();
    ASSERT_EQ(BuildVertexElements(record), Status::Success);
    EXPECT_EQ(record.Derived.VertexElementCount, 1u);
    EXPECT_TRUE(record.Images.VertexElements[0].Get(VertexElementEntry::Valid));
    EXPECT_FALSE(record.Images.VertexElements[1].Get(VertexElementEntry::Valid));
    EXPECT_FALSE(record.Images.VertexElements[2].Get(VertexElementEntry::Valid));
}

// What the fetcher cannot take as it stands refuses the draw, though every element is still written: a header whose
// source lies past the last slot or the largest offset, which also leaves the position constant, and more elements
// than there is room for.
TEST(VertexElements, WhatTheFetcherCannotTakeRefusesTheDraw)
{
    const SVertexElement position = {SystemValue::Position, kFloat4, 1, 16, 0, true};
    // Registers one layout element in the record, with its valid bit and the bit of its kind.
    const auto supply = [](SWelkStateProcessorContext& record, uint32_t input, const SVertexElement& element) {
        record.Input.Elements[input] = element;
        record.Input.ValidElements |= uint64_t{1} << input;
        record.Input.ElementsByKind[static_cast<uint32_t>(element.Kind)] |= uint64_t{1} << input;
    };
    // No shader is bound in these cases, so entry 0 is the header and entry 1 the position,
    // wherever their sources stand in the layout.
    struct SHeaderCase {
        const char* Name;
        SVertexElement Header;
        Status Expected;
    };
    // 2047 is the largest value an 11-bit offset can hold and 2048 the first that does not fit. A
    // point size is refused in the same way because it too serves as a source of the header.
    const SHeaderCase headers[] = {
        {"a header at the largest offset", {SystemValue::VertexHeader, kFloat4, 0, 2047, 0, true}, Status::Success},
        {"a header past the largest offset", {SystemValue::VertexHeader, kFloat4, 0, 2048, 0, true}, Status::Failed},
        {"a point size past the last slot",
         {SystemValue::PointSize, DriverFormat::R32_FLOAT, 33, 0, 0, true},
         Status::Failed},
    };
    for (const SHeaderCase& row : headers) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        supply(record, 0, row.Header);
        supply(record, 1, position);
        EXPECT_EQ(BuildVertexElements(record), row.Expected) << row.Name;
        const VertexElementEntry& second = record.Images.VertexElements[1];
        // The position is supplied from slot 1. Slot 0 therefore shows that the entry became a
        // constant, which is expected when the header is refused.
        EXPECT_EQ(second.Get(VertexElementEntry::Slot), row.Expected == Status::Success ? 1u : 0u) << row.Name;
    }

    // Without shaders the header and the position lead the layout's own elements.
    for (const uint32_t supplied : {kVertexElementCount - 2, kVertexElementCount - 1}) {
        // The two leading elements plus kVertexElementCount - 2 supplied ones fill the table
        // exactly. One more has no entry left, so that build must fail.
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        for (uint32_t input = 0; input < supplied; ++input) {
            // Each element is four floats, 16 bytes, so the offsets pack them one after another.
            // Their kind is None, so none of them is a source for the header or the position.
            supply(record, input, {SystemValue::None, kFloat4, 0, 16 * input, 0, true});
        }
        EXPECT_EQ(BuildVertexElements(record), supplied == kVertexElementCount - 2 ? Status::Success : Status::Failed)
            << supplied << " elements";
        // The count stops at the size of the table in both cases, so after the refused build it
        // does not include the element that found no room.
        EXPECT_EQ(record.Derived.VertexElementCount, kVertexElementCount);
    }
}

} // namespace
} // namespace Orrin3D
