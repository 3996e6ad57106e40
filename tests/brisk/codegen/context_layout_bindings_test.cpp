// The bindings take each field and area from the static layout of the shader's stage group and lane count, with
// the compute stage's fields addressed from its dispatch and thread records.
#include "brisk/codegen/context_layout_bindings.h"
#include "brisk/codegen/generator_types.h"
#include "brisk/interface/declarations.h"

#include <gtest/gtest.h>

namespace WGFShaderCompiler {
namespace {

using B = ContextBinding;

// Holds what a bindings build needs for one stage, form and width. Mode is declared first, so it
// is initialised before Declarations, which is given its address, and both live as long as the
// shader.
struct SBoundShader {
    SBoundShader(uint32_t stage, GeneratorForm form, uint32_t width) : Mode{ToNumber(form), width, 1}
    {
        // The static layouts must exist before ProcessStaticLayouts() is handed to the builder.
        // The tests also take their expected offsets from those layouts, so they construct a
        // shader before they ask for any.
        BuildStaticLayouts();
        Declarations.SetShaderStage(stage);
        Declarations.SetTarget(&Mode);
        BuildContextLayoutBindings(Bindings, Declarations, Layout, ProcessStaticLayouts());
    }

    CodeGenMode Mode;
    CDeclarations Declarations;
    ShaderContextLayout Layout;
    ContextLayoutBindings Bindings;
};

TEST(ContextLayoutBindings, ScaleTheRegisterFilesAndHeaderByTheLaneCount)
{
    const struct {
        const char* Name;
        uint32_t Stage;
        GeneratorForm Form;
        uint32_t Width;
        uint32_t Lanes;
    } rows[] = {
        {"packed vertex", ShaderStage::Vertex, GeneratorForm::Packed, 1, 1},
        {"four-lane hull", ShaderStage::Hull, GeneratorForm::StructureOfArrays, 4, 4},
        {"eight-lane pixel", ShaderStage::Pixel, GeneratorForm::StructureOfArrays, 8, 8},
        {"four-lane stage 7", ShaderStage::PipelineStage7, GeneratorForm::StructureOfArrays, 4, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        SBoundShader shader(row.Stage, row.Form, row.Width);
        const ContextLayoutBindings& b = shader.Bindings;
        const ContextFamily family =
            row.Stage == ShaderStage::PipelineStage7 ? ContextFamily::Tyx : ContextFamily::Cloaking;
        const uint32_t section2 = GetSectionStart(family, row.Lanes, 2);
        // The register file's offset counts from the start of section 2, while a binding's offset
        // counts from the context's base, so the section start is added.
        const uint32_t registerFile = GetLayoutOffsets(family, row.Lanes).RegisterFileOffset + section2;
        // A register takes 16 bytes a lane and a component 4 bytes a lane. Component 2 of register
        // 3 thus lies 3 * 64 + 2 * 16 = 224 bytes into the file at four lanes, and 48 + 8 = 56 at
        // one.
        EXPECT_EQ(b.GetOffset(B::Temps, 3, 2), registerFile + 3 * 16 * row.Lanes + 2 * 4 * row.Lanes);
        EXPECT_EQ(b.GetScale(B::Scratch), 16 * row.Lanes);
        EXPECT_EQ(b.GetDisplacement(B::LaneMask), InstanceHeadSize(row.Lanes) - 32);
        EXPECT_EQ(b.GetDisplacement(B::MaskStack), 96u);
        // A field that the stage lacks keeps an unset displacement and no base register; the
        // compute test checks the opposite case for the same binding.
        EXPECT_EQ(b.GetDisplacement(B::GroupValue), kUnsetDisplacement);
        EXPECT_EQ(b.GetBaseRegister(B::GroupValue), Reg::None);
        EXPECT_EQ(b.GetOffset(B::MxcsrWords, 0, 1) - b.GetOffset(B::MxcsrWords, 0, 0), 4u);
        EXPECT_EQ(b.GetDisplacement(B::LaneMaskTable), GetSectionStart(family, row.Lanes, 1));
        EXPECT_EQ(shader.Layout.GetSectionSize(0), GetLayout(family, row.Lanes).GetSectionSize(0));
        // Graphics stages address their context through RBX alone, so there is one parameter
        // register and RSI is not taken as a base.
        EXPECT_TRUE(b.UsesBaseRegister(Reg::RBX));
        EXPECT_FALSE(b.UsesBaseRegister(Reg::RSI));
        EXPECT_EQ(b.GetParameterRegister(0), Reg::RBX);
        EXPECT_EQ(b.GetParameterRegister(1), Reg::None);
    }
}

TEST(ContextLayoutBindings, AddressComputeFieldsFromTheDispatchRecord)
{
    SBoundShader shader(ShaderStage::Compute, GeneratorForm::StructureOfArrays, 4);
    const ContextLayoutBindings& b = shader.Bindings;
    for (uint8_t r : {Reg::RBX, Reg::RSI, Reg::RDI}) {
        EXPECT_TRUE(b.UsesBaseRegister(r)) << int(r);
    }
    EXPECT_EQ(b.GetParameterRegister(1), Reg::RDI);
    EXPECT_EQ(b.GetParameterRegister(2), Reg::RSI);
    const ShaderContextLayout& compute = GetLayout(ContextFamily::Compute, 4);
    // The compute resource table is addressed from RDI with the field's own offset, without a
    // section start; the graphics one below needs its section start added.
    EXPECT_EQ(b.GetOffset(B::Resources), compute.GetField(ComputeField::Resource).Offset);
    EXPECT_EQ(b.GetBaseRegister(B::Resources), Reg::RDI);
    // Sampling routines run on a graphics context: its resource table lies past the graphics section 0.
    const ShaderContextLayout& graphics = GetLayout(ContextFamily::Cloaking, 4);
    EXPECT_EQ(b.GetActiveOffset(B::Resources),
              graphics.GetField(CloakingField::Resource).Offset + GetSectionStart(ContextFamily::Cloaking, 4, 1));
    EXPECT_EQ(b.GetDisplacement(B::GroupValue), InstanceHead::ThreadGroupId);
    // At four lanes the entry begins at 16 * 4 = 64, and the second index steps by 4 bytes a lane,
    // so index 1 lands at 64 + 16 = 80.
    EXPECT_EQ(b.GetOffset(B::ThreadValue16L, 0, 1), 16 * 4 + 4 * 4u);
    for (B graphicsOnly : {B::OutputBuffers, B::GeometryEmitCallbacks, B::PrimitiveId, B::QuadMask, B::DomainPoint}) {
        EXPECT_EQ(b.GetBaseRegister(graphicsOnly), Reg::None);
    }
}

} // namespace
} // namespace WGFShaderCompiler
