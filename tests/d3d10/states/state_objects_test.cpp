/*
 * Creates blend, depth-stencil, raster and sampler states and element layouts from the runtime's
 * descriptions and reads back the converted ones. Small helpers build a valid description, and a
 * test changes the fields it is about before passing it on. Most table rows pair an input with the
 * expected fields, and the row's name or filter is traced so that a failure can be placed. The
 * tests share only these helpers, so a changed default there moves the expectations of several
 * tests.
 */
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using namespace Orrin3D;
using D3D10::SStateEnvironment;

// Blending is switched on, but source times one plus destination times zero leaves the source as
// it is. Tests can therefore change a single field and still have a complete, valid target.
D3D10_DDI_RENDER_TARGET_BLEND_DESC1 Opaque()
{
    return {1,
            D3D10_DDI_BLEND_ONE,
            D3D10_DDI_BLEND_ZERO,
            D3D10_DDI_BLEND_OP_ADD,
            D3D10_DDI_BLEND_ONE,
            D3D10_DDI_BLEND_ZERO,
            D3D10_DDI_BLEND_OP_ADD,
            D3D10_DDI_COLOR_WRITE_ENABLE_ALL};
}

// Only the first target is filled and IndependentBlendEnable stays 0, so the first target speaks
// for all of them. The others hold zeros, which matters once a test sets that flag.
D3D10_1_DDI_BLEND_DESC Shared(const D3D10_DDI_RENDER_TARGET_BLEND_DESC1& target)
{
    D3D10_1_DDI_BLEND_DESC description = {};
    description.RenderTarget[0] = target;
    return description;
}

TEST(BlendState, TranslatesEachFactorByItsChannel)
{
    struct SCase {
        D3D10_DDI_BLEND Factor;
        BlendFactor Color, Alpha;
    };
    // The two columns differ only for the constant blend factor, which has separate colour and
    // alpha forms. Other colour factors keep their name in the alpha channel too. Code 12 lies in
    // a gap of the runtime's enumeration and must come out as Invalid instead of as a neighbouring
    // factor.
    const SCase cases[] = {
        {D3D10_DDI_BLEND_ZERO, BlendFactor::Zero, BlendFactor::Zero},
        {D3D10_DDI_BLEND_INV_DEST_COLOR, BlendFactor::InverseDestinationColor, BlendFactor::InverseDestinationColor},
        {D3D10_DDI_BLEND_SRC_ALPHASAT, BlendFactor::SourceAlphaSaturate, BlendFactor::SourceAlphaSaturate},
        {D3D10_DDI_BLEND_BLEND_FACTOR, BlendFactor::ConstantColor, BlendFactor::ConstantAlpha},
        {D3D10_DDI_BLEND_INVBLEND_FACTOR, BlendFactor::InverseConstantColor, BlendFactor::InverseConstantAlpha},
        {D3D10_DDI_BLEND_INV_SRC1_ALPHA, BlendFactor::InverseSecondSourceAlpha, BlendFactor::InverseSecondSourceAlpha},
        {static_cast<D3D10_DDI_BLEND>(12), BlendFactor::Invalid, BlendFactor::Invalid},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Factor);
        EXPECT_EQ(D3D10::TranslateColorBlend(test.Factor), test.Color);
        EXPECT_EQ(D3D10::TranslateAlphaBlend(test.Factor), test.Alpha);
    }
}

TEST(BlendState, BlendsAlphaSeparatelyOnlyWhenTheAlphaFactorsAskForMore)
{
    struct SCase {
        const char* Name;
        D3D10_DDI_BLEND Source, SourceAlpha;
        D3D10_DDI_BLEND_OP Op, OpAlpha;
        // The expected IndependentAlphaEnable of the converted target.
        bool Separate;
    };
    // In the alpha channel the source colour factor already reads the source's alpha, so the pair
    // SRC_COLOR and SRC_ALPHA needs no separate alpha blend. A factor from the destination's alpha
    // does, and so does a different operation with equal factors.
    const SCase cases[] = {
        {"same factors", D3D10_DDI_BLEND_SRC_ALPHA, D3D10_DDI_BLEND_SRC_ALPHA, D3D10_DDI_BLEND_OP_ADD,
         D3D10_DDI_BLEND_OP_ADD, false},
        {"colour factor in its alpha form", D3D10_DDI_BLEND_SRC_COLOR, D3D10_DDI_BLEND_SRC_ALPHA,
         D3D10_DDI_BLEND_OP_ADD, D3D10_DDI_BLEND_OP_ADD, false},
        {"other alpha factor", D3D10_DDI_BLEND_SRC_COLOR, D3D10_DDI_BLEND_DEST_ALPHA, D3D10_DDI_BLEND_OP_ADD,
         D3D10_DDI_BLEND_OP_ADD, true},
        {"other operation", D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_OP_ADD,
         D3D10_DDI_BLEND_OP_SUBTRACT, true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The destination factors stay at zero for colour and alpha alike, so only the fields set
        // below can cause a difference.
        auto target = Opaque();
        target.SrcBlend = test.Source;
        target.SrcBlendAlpha = test.SourceAlpha;
        target.BlendOp = test.Op;
        target.BlendOpAlpha = test.OpAlpha;
        const auto state = D3D10::CBlendState::Create(Shared(target));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->GetHardwareState().Description.Targets[0].IndependentAlphaEnable, test.Separate);
    }
}

// In Direct3D a minimum or maximum ignores the blend factors. The conversion writes them as One,
// whatever the description asked for.
TEST(BlendState, MinimumAndMaximumBlendWithFactorsOfOne)
{
    auto target = Opaque();
    target.SrcBlend = D3D10_DDI_BLEND_SRC_COLOR;
    target.DestBlend = D3D10_DDI_BLEND_DEST_COLOR;
    target.BlendOp = D3D10_DDI_BLEND_OP_MAX;
    // Only the colour operation is a maximum, the alpha one is still an addition. Its factor must
    // therefore survive, and being the constant one it also makes the state report that it uses
    // the blend factor.
    target.SrcBlendAlpha = D3D10_DDI_BLEND_BLEND_FACTOR;
    const auto state = D3D10::CBlendState::Create(Shared(target));
    ASSERT_TRUE(state);
    const auto& converted = state->GetHardwareState().Description.Targets[0];
    EXPECT_EQ(converted.Op, BlendOp::Maximum);
    EXPECT_EQ(converted.SrcBlend, BlendFactor::One);
    EXPECT_EQ(converted.DestBlend, BlendFactor::One);
    EXPECT_EQ(converted.SrcBlendAlpha, BlendFactor::ConstantAlpha);
    EXPECT_TRUE(state->UsesBlendFactor());
}

TEST(BlendState, IndependentBlendReadsEachTargetAndSharedBlendTheFirst)
{
    D3D10_1_DDI_BLEND_DESC description = Shared(Opaque());
    // Target 3 differs from target 0 in its write mask and its enable, so the result shows which
    // of the two was read. Targets 1 and 2 remain zero.
    description.RenderTarget[3] = Opaque();
    description.RenderTarget[3].RenderTargetWriteMask = D3D10_DDI_COLOR_WRITE_ENABLE_GREEN;
    description.RenderTarget[3].BlendEnable = 0;

    // The same description is converted twice, before and after the flag is set, so the flag is
    // the only difference between the two states.
    const auto shared = D3D10::CBlendState::Create(description);
    description.IndependentBlendEnable = 1;
    const auto independent = D3D10::CBlendState::Create(description);
    ASSERT_TRUE(shared && independent);

    // With shared blending target 3 takes everything from target 0, including the full write mask,
    // and its own entry is ignored.
    const auto& sharedTarget = shared->GetHardwareState().Description.Targets[3];
    EXPECT_TRUE(sharedTarget.BlendEnable);
    EXPECT_EQ(sharedTarget.WriteEnables, (SChannelMask{true, true, true, true}));
    const auto& ownTarget = independent->GetHardwareState().Description.Targets[3];
    EXPECT_FALSE(ownTarget.BlendEnable);
    EXPECT_EQ(ownTarget.WriteEnables, (SChannelMask{false, true, false, false}));
    // The zeroed entry of target 1 is now read as it stands: blending is off there, and its zero
    // factors do not stop the state from being created.
    EXPECT_FALSE(independent->GetHardwareState().Description.Targets[1].BlendEnable);
}

TEST(BlendState, AlphaToCoverageOfTheOlderInterfaceTravelsPerTarget)
{
    // The older description has one set of factors and operations for all targets, and only the
    // enable and the write mask are given per target. Target 2 is set to show that these two are
    // taken from the right index.
    D3D10_DDI_BLEND_DESC legacy = {};
    legacy.AlphaToCoverageEnable = 1;
    legacy.SrcBlend = legacy.SrcBlendAlpha = D3D10_DDI_BLEND_ONE;
    legacy.DestBlend = legacy.DestBlendAlpha = D3D10_DDI_BLEND_ZERO;
    legacy.BlendOp = legacy.BlendOpAlpha = D3D10_DDI_BLEND_OP_ADD;
    legacy.BlendEnable[2] = 1;
    legacy.RenderTargetWriteMask[2] = D3D10_DDI_COLOR_WRITE_ENABLE_ALPHA;
    const auto older = D3D10::CBlendState::Create(legacy);
    ASSERT_TRUE(older);
    const auto& description = older->GetHardwareState().Description;
    // For the older structure the request ends up in the AlphaTestEnable of target 0, and the flag
    // of the whole state stays off. The newer structure below does the opposite, so code that
    // reads the converted state has to look at both places.
    EXPECT_FALSE(description.AlphaToCoverageEnable);
    EXPECT_TRUE(description.Targets[0].AlphaTestEnable);
    EXPECT_TRUE(description.Targets[2].BlendEnable);
    EXPECT_FALSE(description.Targets[1].BlendEnable);
    EXPECT_EQ(description.Targets[2].WriteEnables, (SChannelMask{false, false, false, true}));

    auto later = Shared(Opaque());
    later.AlphaToCoverageEnable = 1;
    // The type of the description selects the conversion, and with it the place where alpha to
    // coverage is stored.
    const auto newer = D3D10::CBlendState::Create(later);
    ASSERT_TRUE(newer);
    EXPECT_TRUE(newer->GetHardwareState().Description.AlphaToCoverageEnable);
    EXPECT_FALSE(newer->GetHardwareState().Description.Targets[0].AlphaTestEnable);
}

// The arguments follow the order of the structure's fields: stencil failure, depth failure, pass,
// comparison.
D3D10_DDI_DEPTH_STENCILOP_DESC Face(D3D10_DDI_STENCIL_OP fail, D3D10_DDI_STENCIL_OP depthFail,
                                    D3D10_DDI_STENCIL_OP pass, D3D10_DDI_COMPARISON_FUNC function)
{
    return {fail, depthFail, pass, function};
}

// Values that belong to a disabled part must not reach the converted description. Two states with
// different parts switched off show this.
TEST(DepthStencilState, ConvertsOnlyWhatIsEnabled)
{
    D3D10_DDI_DEPTH_STENCIL_DESC description = {};
    description.DepthEnable = 1;
    description.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL;
    description.DepthFunc = D3D10_DDI_COMPARISON_GREATER_EQUAL;
    description.StencilEnable = 1;
    description.BackEnable = 1;
    description.StencilReadMask = 0xF0;
    description.StencilWriteMask = 0x0F;
    // FrontEnable is left at 0. The front face still gets operations other than the neutral ones,
    // because with neutral values the test could not tell an ignored face from a converted one.
    description.FrontFace = Face(D3D10_DDI_STENCIL_OP_INVERT, D3D10_DDI_STENCIL_OP_INVERT, D3D10_DDI_STENCIL_OP_INVERT,
                                 D3D10_DDI_COMPARISON_NEVER);
    // Three different operations, so that a mix-up of the fields would show.
    description.BackFace = Face(D3D10_DDI_STENCIL_OP_INVERT, D3D10_DDI_STENCIL_OP_INCR, D3D10_DDI_STENCIL_OP_DECR_SAT,
                                D3D10_DDI_COMPARISON_LESS_EQUAL);

    const D3D10::CDepthStencilState state(description);
    const SDepthStencilDescription& converted = state.Description();
    EXPECT_TRUE(converted.DepthTestEnable && converted.DepthWriteEnable);
    EXPECT_EQ(converted.DepthFunc, CompareFunction::GreaterEqual);
    EXPECT_TRUE(converted.StencilTestEnable);
    // The front face is off, and keeps the codes of a face that does nothing.
    EXPECT_EQ(converted.Front.FailOp, StencilOp::Keep);
    EXPECT_EQ(converted.Front.Func, CompareFunction::Always);
    EXPECT_EQ(converted.Back.FailOp, StencilOp::Invert);
    EXPECT_EQ(converted.Back.DepthFailOp, StencilOp::Increment);
    EXPECT_EQ(converted.Back.PassOp, StencilOp::DecrementSaturate);
    EXPECT_EQ(converted.Back.Func, CompareFunction::LessEqual);
    // The runtime has one pair of stencil masks for both faces, while the converted description
    // holds them per face.
    EXPECT_EQ(converted.Back.ReadMask, 0xF0u);
    EXPECT_EQ(converted.Back.WriteMask, 0x0Fu);

    // The write mask and the comparison keep their earlier values. With the depth test off the
    // conversion must still drop both, which leaves writes off and the comparison at Never.
    description.DepthEnable = 0;
    description.StencilEnable = 0;
    const D3D10::CDepthStencilState off(description);
    EXPECT_FALSE(off.Description().DepthWriteEnable);
    EXPECT_EQ(off.Description().DepthFunc, CompareFunction::Never);
    // The back face falls back to doing nothing although BackEnable is still 1, since the stencil
    // switch comes before those of the faces.
    EXPECT_EQ(off.Description().Back.FailOp, StencilOp::Keep);
    EXPECT_EQ(off.Description().Back.ReadMask, 0u);
}

// The numbers are the depth bias -3, its clamp 0.5 and the slope-scaled bias 2, followed by depth
// clip on and scissor off. Bias and slope differ so that exchanged fields are noticed.
D3D10_DDI_RASTERIZER_DESC Rasterizer(BOOL multisample, BOOL antialiasedLines)
{
    return {D3D10_DDI_FILL_WIREFRAME, D3D10_DDI_CULL_FRONT, 1, -3, 0.5f, 2.0f, 1, 0, multisample, antialiasedLines};
}

TEST(RasterState, ConvertsTheDescriptionAndPicksTheLineWidth)
{
    struct SCase {
        const char* Name;
        D3D10::InterfaceFamily Family;
        BOOL Multisample, AntialiasedLines;
        // The expected MultisampleEnable, which can be on even when the description did not ask
        // for it.
        bool CoversSamples;
        float LineWidth;
    };
    // The first two rows have the same description and differ only in the interface: 10.0 follows
    // the flag, while 11 covers samples regardless. A line width of 1 appears only with
    // antialiased lines, and the other rows store 0.
    const SCase cases[] = {
        {"plain 10.0", D3D10::InterfaceFamily::Direct3D10_0, 0, 0, false, 0.0f},
        {"plain 11", D3D10::InterfaceFamily::Direct3D11, 0, 0, true, 0.0f},
        {"multisampled 10.0", D3D10::InterfaceFamily::Direct3D10_0, 1, 0, true, 0.0f},
        {"antialiased lines, one pixel wide", D3D10::InterfaceFamily::Direct3D10_1, 0, 1, true, 1.0f},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Only the interface family is set, the other members keep their defaults.
        const SStateEnvironment environment{.Family = test.Family};
        const auto state =
            D3D10::CRasterState::Create(Rasterizer(test.Multisample, test.AntialiasedLines), environment);
        ASSERT_TRUE(state);
        const SRasterDescription& converted = state->GetHardwareState().Description;
        // The runtime has a single fill mode, which must arrive in both the front and the back
        // one.
        EXPECT_EQ(converted.FrontFill, FillMode::Wireframe);
        EXPECT_EQ(converted.BackFill, FillMode::Wireframe);
        EXPECT_EQ(converted.Cull, CullMode::Front);
        EXPECT_TRUE(converted.FrontCounterClockwise);
        // The bias is an integer in the runtime's description and a float in the converted one.
        EXPECT_EQ(converted.DepthBias, -3.0f);
        EXPECT_EQ(converted.SlopeScaledDepthBias, 2.0f);
        EXPECT_TRUE(converted.DepthClipEnable);
        EXPECT_FALSE(converted.ScissorEnable);
        EXPECT_EQ(converted.MultisampleEnable, test.CoversSamples);
        EXPECT_EQ(converted.LineWidth, test.LineWidth);
    }
}

// The three address modes all differ, so that exchanged axes show in the result. The comparison is
// set to LESS for every filter, including those that do not compare. The numbers after the modes
// are a level bias of 0.25 and an anisotropy of 8, and the last two are the lowest and highest
// level.
D3D10_DDI_SAMPLER_DESC Sampler(D3D10_DDI_FILTER filter)
{
    return {filter,
            D3D10_DDI_TEXTURE_ADDRESS_WRAP,
            D3D10_DDI_TEXTURE_ADDRESS_BORDER,
            D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE,
            0.25f,
            8,
            D3D10_DDI_COMPARISON_LESS,
            {1, 0, 0.5f, 1},
            0.0f,
            4.0f};
}

TEST(SamplerState, SplitsTheFilterIntoItsFields)
{
    struct SCase {
        D3D10_DDI_FILTER Filter;
        TextureFilter Min, Mag;
        MipFilter Mip;
        CompareFunction Comparison;
    };
    // The runtime packs minification, magnification, mip and comparison into one filter code. The
    // mixed rows have different filters for minification and magnification, which catches the two
    // being swapped. Without a comparison filter the LESS of the description is dropped and Never
    // is stored. Anisotropic filters also give linear mips, and the text filter gives point mips.
    const SCase cases[] = {
        {D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, TextureFilter::Point, TextureFilter::Point, MipFilter::Point,
         CompareFunction::Never},
        {D3D10_DDI_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR, TextureFilter::Linear, TextureFilter::Point,
         MipFilter::Linear, CompareFunction::Never},
        {D3D10_DDI_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT, TextureFilter::Point, TextureFilter::Linear,
         MipFilter::Point, CompareFunction::Less},
        {D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC, TextureFilter::Anisotropic, TextureFilter::Anisotropic,
         MipFilter::Linear, CompareFunction::Less},
        {D3D10_DDI_FILTER_TEXT_1BIT, TextureFilter::Text, TextureFilter::Text, MipFilter::Point,
         CompareFunction::Never},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Filter);
        const auto state = D3D10::CSamplerState::Create(Sampler(test.Filter), {});
        ASSERT_TRUE(state);
        const SSamplerDescription& converted = state->GetHardwareState().GetDescription();
        EXPECT_EQ(converted.MinFilter, test.Min);
        EXPECT_EQ(converted.MagFilter, test.Mag);
        EXPECT_EQ(converted.Mip, test.Mip);
        EXPECT_EQ(converted.Comparison, test.Comparison);
        EXPECT_EQ(converted.AddressV, TextureAddressMode::Border);
        EXPECT_EQ(converted.AddressW, TextureAddressMode::MirrorOnce);
        // The third component is the only one with the value 0.5, so it also shows that the border
        // colour keeps its order.
        EXPECT_EQ(converted.BorderColor[2], 0.5f);
    }
}

TEST(SamplerState, LimitsAnisotropyAndTheLevelsOfDetail)
{
    struct SCase {
        const char* Name;
        // What the application asks for, what the user's setting forces, where 0 forces nothing,
        // and the highest value allowed.
        uint32_t Asked, Override, Limit;
        float MinLod, MaxLod;
        uint32_t Anisotropy;
        float StoredMin, StoredMax;
    };
    // A request for 32 is cut to the limit of 16, an override of 4 replaces the 2 that was asked
    // for, and 0 is raised to 1. Levels of detail are held between 0 and 13, so -2 becomes 0 and
    // 20 becomes 13, while values inside the range are stored unchanged.
    const SCase cases[] = {
        {"as asked", 8, 0, 16, 1.0f, 4.0f, 8, 1.0f, 4.0f},
        {"beyond the limit", 32, 0, 16, -2.0f, 20.0f, 16, 0.0f, 13.0f},
        {"forced by the user", 2, 4, 16, 0.0f, 13.0f, 4, 0.0f, 13.0f},
        {"none asked", 0, 0, 16, 0.0f, 0.0f, 1, 0.0f, 0.0f},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The anisotropic filter is needed here, as the subject is the degree of anisotropy.
        auto description = Sampler(D3D10_DDI_FILTER_ANISOTROPIC);
        description.MaxAnisotropy = test.Asked;
        description.MinLOD = test.MinLod;
        description.MaxLOD = test.MaxLod;
        const auto state = D3D10::CSamplerState::Create(
            description, {.AnisotropyLimit = test.Limit, .AnisotropyOverride = test.Override});
        ASSERT_TRUE(state);
        const SSamplerDescription& converted = state->GetHardwareState().GetDescription();
        EXPECT_EQ(converted.MaxAnisotropy, test.Anisotropy);
        EXPECT_EQ(converted.MinLod, test.StoredMin);
        EXPECT_EQ(converted.MaxLod, test.StoredMax);
    }
}

TEST(ElementLayout, KeepsOneRecordPerRegisterUpToTheHighest)
{
    // The last two numbers of an element are its instance step rate and its input register. The
    // first element has a rate of 7 although it advances per vertex, and the other two both name
    // register 5.
    const D3D10DDIARG_INPUT_ELEMENT_DESC elements[] = {
        {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 7, 0},
        {1, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 3, 5},
        {2, 4, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 2, 5},
    };
    const auto layout = D3D10::CElementLayout::Create({elements, 3});
    ASSERT_TRUE(layout);
    const auto records = layout->Records();
    // The highest register is 5, so there are six records, indexed by register and not by element.
    // The assertion also keeps the indexing below within bounds.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_TRUE(records[0].Used);
    EXPECT_EQ(records[0].Classification, InputClassification::PerVertex);
    // A step rate has no meaning for per-vertex data, so the 7 of the description is stored as 0.
    EXPECT_EQ(records[0].InstanceDataStepRate, 0u);
    // Registers 1 to 4 are named by no element. They keep a record marked unused, so that a
    // register number can serve as the index.
    for (size_t unused = 1; unused < 5; ++unused) {
        EXPECT_FALSE(records[unused].Used) << unused;
    }
    // The later element naming register 5 wins.
    EXPECT_EQ(records[5].InputSlot, 2u);
    EXPECT_EQ(records[5].AlignedByteOffset, 4u);
    EXPECT_EQ(records[5].Format, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(records[5].Classification, InputClassification::PerInstance);
    EXPECT_EQ(records[5].InstanceDataStepRate, 2u);

    // A layout without elements is valid and still has one record, an unused one, so the list is
    // not empty.
    const auto empty = D3D10::CElementLayout::Create({nullptr, 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Records().size(), 1u);
    EXPECT_FALSE(empty->Records()[0].Used);

    // Register numbers run from 0 to 31. Here 32 is the first one past the end, and the whole
    // layout is refused.
    const D3D10DDIARG_INPUT_ELEMENT_DESC beyond = {0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 32};
    EXPECT_FALSE(D3D10::CElementLayout::Create({&beyond, 1}));
}

} // namespace
} // namespace Tests
